#include "data/item_db.h"

#include "data/candidate_file.h"
#include "services/log.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

// The item-info text, as far as this reader cares:
//
//   tbl = {
//       [501] = {
//           unidentifiedDisplayName = "Red Potion",
//           unidentifiedResourceName = "빨간포션",
//           unidentifiedDescriptionName = { "..." },
//           identifiedDisplayName = "Red Potion",
//           identifiedResourceName = "빨간포션",
//           identifiedDescriptionName = {
//               "A potion made from",
//               "red herbs."
//           },
//           slotCount = 0,
//           ClassNum = 0
//       },
//       ...
//   }
//
// A block opens on a "[<digits>] = {" line and ends at its own closing brace. Braces
// outside quoted strings are counted, so a nested list of another key (closed by a
// line that starts with '}') does not end the block, and a list line that ends in a
// quoted string and '}' closes the list. Only lines at the block's own level are
// matched against the keys. Quoted strings have no escapes: a backslash is a byte.

ItemDb g_item_db;

// =====================================================================================
// Internal helpers
// =====================================================================================

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* skip_blanks(const char* p)
{
    while (is_blank(*p))
        ++p;
    return p;
}

// When p (after its leading blanks) reads key, optional blanks and '=', the value
// text: the first byte after the '=' that is not a blank. Otherwise null.
const char* match_key(const char* p, const char* key)
{
    const size_t n = std::strlen(key);
    if (std::strncmp(p, key, n) != 0)
        return nullptr;
    p = skip_blanks(p + n);
    if (*p != '=')
        return nullptr;
    return skip_blanks(p + 1);
}

// The bytes between the first double quote in text and the next one into out; out is
// left as it was when there are not two quotes.
void quoted_value(const char* text, std::string& out)
{
    const char* open = std::strchr(text, '"');
    if (!open)
        return;
    const char* close = std::strchr(open + 1, '"');
    if (!close)
        return;
    out.assign(open + 1, static_cast<size_t>(close - open - 1));
}

// The first digit or '-' in text, read as a decimal integer (a '-' without digits is
// 0). Values beyond 32 bits are clamped rather than left to overflow. The field keeps
// its value when text holds neither.
void number_value(const char* text, int32_t& out)
{
    const char* p = text;
    while (*p && !is_digit(*p) && *p != '-')
        ++p;
    if (!*p)
        return;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    int64_t value = 0;
    for (; is_digit(*p); ++p) {
        value = value * 10 + (*p - '0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    out = static_cast<int32_t>(value);
}

// Whether a value text is empty up to the line end or a "--" comment, so the value
// itself (a list's '{') follows on the next line.
bool value_left_open(const char* v)
{
    while (is_blank(*v) || *v == '\r')
        ++v;
    return *v == '\0' || *v == '\n' || (v[0] == '-' && v[1] == '-');
}

} // namespace

// =====================================================================================
// The line parser
// =====================================================================================

void ItemDb::reset_parse_()
{
    state_ = 0;
    depth_ = 0;
    list_depth_ = 0;
    list_next_ = false;
    pending_ = ItemInfo{};
}

// p at the first non-blank byte: "[" digit {digit} blanks "]" blanks "=" blanks "{".
// Opens the block and returns true when it matches.
bool ItemDb::open_block_(const char* p)
{
    if (*p != '[' || !is_digit(p[1]))
        return false;
    ++p;
    uint32_t id = 0; // wraps like the 32-bit id it becomes; the low 16 bits stay exact
    for (; is_digit(*p); ++p)
        id = id * 10u + static_cast<uint32_t>(*p - '0');
    p = skip_blanks(p);
    if (*p != ']')
        return false;
    p = skip_blanks(p + 1);
    if (*p != '=')
        return false;
    p = skip_blanks(p + 1);
    if (*p != '{')
        return false;
    current_id_ = static_cast<int32_t>(id);
    pending_ = ItemInfo{};
    state_ = 1;
    depth_ = 1;
    list_depth_ = 0;
    list_next_ = false;
    // Keys after the '{' are not read, but its braces count, so "[501] = {}," closes.
    scan_braces_(p + 1, false);
    return true;
}

// Walks the rest of a line in a block: counts braces outside quoted strings, appends
// the quoted strings that lie directly in the open description list, and commits the
// block at its own closing brace. take_list: a '{' at the block's level opens the
// description list (the line holds the identifiedDescriptionName key). A "--" outside
// quotes starts a Lua comment and ends the scan.
void ItemDb::scan_braces_(const char* p, bool take_list)
{
    while (*p) {
        const char c = *p;
        if (c == '"') {
            const char* close = std::strchr(p + 1, '"');
            if (!close)
                return; // an unterminated string: nothing after it can be read
            if (state_ == 2 && depth_ == list_depth_)
                pending_.identifiedDescriptionName.emplace_back(p + 1, static_cast<size_t>(close - p - 1));
            p = close + 1;
            continue;
        }
        if (c == '-' && p[1] == '-')
            return;
        if (c == '{') {
            ++depth_;
            if (take_list && state_ == 1 && depth_ == 2) {
                state_ = 2;
                list_depth_ = depth_;
            }
        } else if (c == '}') {
            if (state_ == 2 && depth_ == list_depth_) {
                state_ = 1;
                list_depth_ = 0;
            }
            if (--depth_ == 0) {
                commit_();
                return; // whatever follows the block's closing brace is ignored
            }
        }
        ++p;
    }
}

void ItemDb::commit_()
{
    const uint16_t key = static_cast<uint16_t>(static_cast<uint32_t>(current_id_) & 0xFFFFu);
    auto found = table_.find(key);
    if (found != table_.end()) {
        const ItemInfo& stored = found->second;
        if (pending_.identifiedResourceName.empty())
            pending_.identifiedResourceName = stored.identifiedResourceName;
        if (pending_.unidentifiedResourceName.empty())
            pending_.unidentifiedResourceName = stored.unidentifiedResourceName;
        if (pending_.ClassNum == 0)
            pending_.ClassNum = stored.ClassNum;
        found->second = std::move(pending_);
    } else {
        table_.emplace(key, std::move(pending_));
    }
    pending_ = ItemInfo{};
    state_ = 0;
    depth_ = 0;
    list_depth_ = 0;
    list_next_ = false;
}

void ItemDb::parse_line(const char* line)
{
    if (line)
        parse_line_(line);
}

void ItemDb::parse_line_(const char* line)
{
    const char* p = skip_blanks(line);
    if (state_ == 0) {
        open_block_(p);
        return;
    }
    if (state_ == 2) {
        scan_braces_(p, true);
        return;
    }
    // State 1: keys are read only at the block's own level, not inside nested tables.
    if (depth_ == 1) {
        // "identifiedDescriptionName =" alone on its line, its '{' on the next one.
        const bool list_next = list_next_;
        list_next_ = false;
        if (list_next && *p == '{') {
            scan_braces_(p, true);
            return;
        }
        if (const char* v = match_key(p, "identifiedDisplayName")) {
            quoted_value(v, pending_.identifiedDisplayName);
        } else if ((v = match_key(p, "unidentifiedDisplayName"))) {
            quoted_value(v, pending_.unidentifiedDisplayName);
        } else if ((v = match_key(p, "identifiedResourceName"))) {
            quoted_value(v, pending_.identifiedResourceName);
        } else if ((v = match_key(p, "unidentifiedResourceName"))) {
            quoted_value(v, pending_.unidentifiedResourceName);
        } else if ((v = match_key(p, "identifiedDescriptionName"))) {
            list_next_ = value_left_open(v);
            scan_braces_(v, true);
            return;
        } else if ((v = match_key(p, "slotCount"))) {
            number_value(v, pending_.slotCount);
        } else if ((v = match_key(p, "ClassNum"))) {
            number_value(v, pending_.ClassNum);
        }
    }
    scan_braces_(p, false);
}

// =====================================================================================
// Loading
// =====================================================================================

// Lines end at a line feed (a carriage return before it stays in the line); the bytes
// after the last line feed are a line of their own. A line longer than MAX_LINE bytes
// reaches the parser as several pieces, as the file loader's line reader gives them.
void ItemDb::parse_buffer_(const uint8_t* data, size_t size)
{
    reset_parse_();
    if (!data)
        return;
    const char* p = reinterpret_cast<const char*>(data);
    const char* const end = p + size;
    char line[MAX_LINE + 1];
    for (;;) {
        const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
        const char* line_end = lf ? static_cast<const char*>(lf) : end;
        do {
            const size_t n = std::min(static_cast<size_t>(line_end - p), MAX_LINE);
            std::memcpy(line, p, n);
            line[n] = '\0';
            parse_line_(line);
            p += n;
        } while (p < line_end);
        if (!lf)
            break;
        p = line_end + 1;
    }
}

size_t ItemDb::load_from_buffer(const uint8_t* data, size_t size, const char* name)
{
    table_.clear();
    parse_buffer_(data, size);
    log_write("ItemDb: loaded %zu items from %s\n", table_.size(), name ? name : "");
    return table_.size();
}

size_t ItemDb::merge_from_buffer(const uint8_t* data, size_t size, const char* name)
{
    const size_t before = table_.size();
    parse_buffer_(data, size);
    log_write("ItemDb: merged from %s (%zu new entries, %zu total)\n", name ? name : "", table_.size() - before,
              table_.size());
    return table_.size();
}

size_t ItemDb::load(const char* const* paths, size_t count)
{
    table_.clear();
    reset_parse_();
    const char* path = nullptr;
    std::FILE* f = open_first_candidate(paths, count, path);
    if (!f) {
        log_write("ItemDb: no itemInfo.lua found (tried %zu paths)\n", count);
        return 0;
    }
    char line[MAX_LINE + 1];
    while (std::fgets(line, sizeof line, f))
        parse_line_(line);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        log_write("ItemDb: read error in %s\n", path);
        table_.clear();
        reset_parse_();
        return 0;
    }
    log_write("ItemDb: loaded %zu items from %s\n", table_.size(), path);
    return table_.size();
}

// =====================================================================================
// Lookups
// =====================================================================================

const ItemInfo* ItemDb::find(uint16_t id) const
{
    auto found = table_.find(id);
    return found == table_.end() ? nullptr : &found->second;
}
