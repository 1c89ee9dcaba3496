/*
 * Holds the state of a JSON document fetched over HTTP and turns its contents into the cell text,
 * labels and links that a database browser shows. The owner calls poll() until the request has
 * finished; poll() then moves the outcome into doc or error and drops the request, and state() is
 * worked out from those three fields. The j_ readers sit between the parsed document and the
 * formatters: a missing, null or wrongly typed member gives the caller's default, so a malformed
 * row still yields text. The tables translate filter and column indexes into request parameters.
 * The skill functions at the end work on the local skill databases instead of JSON.
 */
#include "ui/windows/database_docs.h"

#include "data/skill_db.h"
#include "data/skill_tree_db.h"
#include "platform/ascii.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dbdoc {

// ---- the document record ---------------------------------------------------------------

void AsyncDoc::reset()
{
    req.reset();
    doc = Json();
    error.clear();
    status = 0;
}

bool AsyncDoc::pending() const { return req && req->state.load(std::memory_order_acquire) == http::Pending; }

// The order of the tests matters. A held request wins over an old error or document, so a reload
// shows as Pending even while doc still has the previous data. A body that is the JSON literal
// null parses without error yet leaves doc null, so it counts as Empty, not Loaded.
DocState AsyncDoc::state() const
{
    if (req)
        return DocState::Pending; // running, or finished and not polled yet
    if (!error.empty())
        return DocState::Failed;
    return doc.is_null() ? DocState::Empty : DocState::Loaded;
}

void AsyncDoc::poll()
{
    if (!req)
        return;
    // The acquire load comes before the reads of status, body and error, so those reads cannot be
    // moved ahead of the check that the request is finished.
    const int32_t state_now = req->state.load(std::memory_order_acquire);
    if (state_now == http::Pending)
        return;
    status = static_cast<int>(req->status);
    // Only status 200 is parsed. Another success code, such as 204, takes the error branch and
    // becomes "HTTP 204" if the request has no error text of its own.
    if (state_now == http::Done && req->status == 200) {
        try {
            doc = Json::parse(req->body);
            error.clear();
        } catch (const Json::exception& e) {
            // The prefix keeps error non-empty, which state() needs to report Failed.
            error = std::string("parse: ") + e.what();
            // A parse that throws never reaches the assignment, so the document from an earlier
            // load would still be here.
            doc = Json();
        }
    } else {
        error = !req->error.empty() ? req->error : "HTTP " + std::to_string(req->status);
        doc = Json();
    }
    // Dropped last because body, status and error are read through it. From here on state() stops
    // reporting Pending.
    req.reset();
}

// ---- member readers ------------------------------------------------------------------------

namespace {

// A member that is present but null is treated as missing, so every reader built on this falls
// back to its default for both. The result points into v and must not outlive it or a change to
// it.
const Json* member(const Json& v, const char* key)
{
    if (!v.is_object() || !key)
        return nullptr;
    auto it = v.find(key);
    if (it == v.end() || it->is_null())
        return nullptr;
    return &*it;
}

// A double truncated toward zero, when it fits an int.
bool double_to_int(double d, int& out)
{
    if (!std::isfinite(d))
        return false;
    // Truncating before the range test lets 2147483647.5 through as 2147483647. The test itself
    // has to precede the cast, since converting an out-of-range double to int is undefined. On
    // failure out is left alone.
    const double t = std::trunc(d);
    if (t < static_cast<double>(INT_MIN) || t > static_cast<double>(INT_MAX))
        return false;
    out = static_cast<int>(t);
    return true;
}

bool number_to_int(const Json& n, int& out)
{
    // Unsigned values must be tested first, because is_number_integer() is also true for them.
    // Read as int64_t, 18446744073709551615 would become -1 and pass the range check below.
    if (n.is_number_unsigned()) {
        const auto u = n.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT_MAX))
            return false;
        out = static_cast<int>(u);
        return true;
    }
    if (n.is_number_integer()) {
        const auto i = n.get<int64_t>();
        if (i < INT_MIN || i > INT_MAX)
            return false;
        out = static_cast<int>(i);
        return true;
    }
    return double_to_int(n.get<double>(), out);
}

} // namespace

// The returned pointer is either def or the buffer of the string inside v, so it is good only
// while that JSON value stays alive and unchanged. AsyncDoc::poll() and reset() both replace the
// document.
const char* j_cstr(const Json& v, const char* key, const char* def)
{
    const Json* m = member(v, key);
    if (!m || !m->is_string())
        return def;
    return m->get_ref<const std::string&>().c_str();
}

// Accepts booleans as 1 or 0, numbers truncated toward zero, and strings with a leading decimal
// number: " 42abc" gives 42. A value that does not fit an int gives def and is not clamped.
int j_int(const Json& v, const char* key, int def)
{
    const Json* m = member(v, key);
    if (!m)
        return def;
    if (m->is_boolean())
        return m->get<bool>() ? 1 : 0;
    if (m->is_number()) {
        int out = 0;
        return number_to_int(*m, out) ? out : def;
    }
    if (m->is_string()) {
        const std::string& s = m->get_ref<const std::string&>();
        const char* p = s.c_str();
        while (*p && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        // strtoll returns 0 when it finds no number, which would look like a real zero. Checking
        // for a digit after the optional sign makes "", "-" and "abc" return def instead.
        const char* digits = p;
        if (*digits == '+' || *digits == '-')
            ++digits;
        if (!std::isdigit(static_cast<unsigned char>(*digits)))
            return def;
        // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
        // reject a good value.
        errno = 0;
        const long long value = std::strtoll(p, nullptr, 10);
        if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
            return def;
        return static_cast<int>(value);
    }
    return def;
}

double j_dbl(const Json& v, const char* key, double def)
{
    const Json* m = member(v, key);
    if (!m)
        return def;
    if (m->is_number()) {
        const double value = m->get<double>();
        return std::isfinite(value) ? value : def;
    }
    if (m->is_string()) {
        const char* p = m->get_ref<const std::string&>().c_str();
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(p, &end);
        // end == p means nothing was converted. The finite check is needed as well, because strtod
        // accepts texts such as "inf" and "nan" without a range error.
        if (end == p || errno == ERANGE || !std::isfinite(value))
            return def;
        return value;
    }
    return def;
}

bool j_bool(const Json& v, const char* key, bool def)
{
    const Json* m = member(v, key);
    if (!m)
        return def;
    if (m->is_boolean())
        return m->get<bool>();
    if (m->is_number()) {
        int out = 0;
        // A number too large for an int is still not 0.
        return number_to_int(*m, out) ? out != 0 : true;
    }
    return def;
}

const Json* object_member(const Json& v, const char* key)
{
    const Json* m = member(v, key);
    return m && m->is_object() ? m : nullptr;
}

// An empty array gives null too, so one pointer test tells the caller whether there is anything to
// show.
const Json* nonempty_array(const Json& v, const char* key)
{
    const Json* m = member(v, key);
    return m && m->is_array() && !m->empty() ? m : nullptr;
}

// ---- filter and sort tables ----------------------------------------------------------------

// clang-format off
const char* const ITEM_TYPES[ITEM_TYPE_COUNT] = {
    "All", "Weapon", "Armor", "Card", "Usable", "Healing", "Etc", "Ammo", "Delay_Consume", "Shadow_Gear", "Cash"};
const char* const MOB_ELEMENTS[MOB_ELEMENT_COUNT] = {
    "Any", "Neutral", "Water", "Earth", "Fire", "Wind", "Poison", "Holy", "Shadow", "Ghost", "Undead"};
const char* const MOB_RACES[MOB_RACE_COUNT] = {
    "Any", "Formless", "Undead", "Brute", "Plant", "Insect", "Fish", "Demon", "Demi-Human", "Angel", "Dragon"};
const char* const MOB_SIZES[MOB_SIZE_COUNT] = {"Any", "Small", "Medium", "Large"};

// The position in each sort table is the column id, so a change in column order has to be made
// here as well. Ids outside the table sort by "id".
static const char* const ITEM_SORT_KEYS[] = {"id", "name", "type", "atkdef", "slots", "weight", "buy"};
static const char* const MOB_SORT_KEYS[]  = {"id", "name", "lv", "hp", "atk", "def", "race", "element", "size", "speed"};
// clang-format on

std::string item_type_param(int index)
{
    // Index 0 is "All", which means no type filter and so yields an empty parameter, as does an
    // index out of range.
    if (index <= 0 || index >= ITEM_TYPE_COUNT)
        return {};
    return ITEM_TYPES[index];
}

const char* items_sort_key(int column_id)
{
    constexpr int n = static_cast<int>(sizeof(ITEM_SORT_KEYS) / sizeof(ITEM_SORT_KEYS[0]));
    return column_id >= 0 && column_id < n ? ITEM_SORT_KEYS[column_id] : "id";
}

const char* mobs_sort_key(int column_id)
{
    constexpr int n = static_cast<int>(sizeof(MOB_SORT_KEYS) / sizeof(MOB_SORT_KEYS[0]));
    return column_id >= 0 && column_id < n ? MOB_SORT_KEYS[column_id] : "id";
}

// ---- lists and pager -----------------------------------------------------------------------

const Json* read_list_page(const Json& doc, const char* key, int& total, int& pages)
{
    const Json* m = member(doc, key);
    if (!m || !m->is_array())
        return nullptr;
    const size_t n = m->size();
    // The element count stands in when the document has no usable total: 20 elements with "total":
    // 57 gives 57, without it 20. When the list is missing, the function has already returned null
    // with total and pages untouched.
    total = j_int(doc, "total", n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n));
    pages = std::max(1, j_int(doc, "pages", 1));
    return m;
}

// Pages count from 1: page 1 of 3 enables only next, page 3 of 3 only prev.
PagerButtons pager_buttons(int page, int pages)
{
    PagerButtons b;
    b.prev = page > 1;
    b.next = page < pages;
    return b;
}

int json_size(const Json& v)
{
    if (v.is_null())
        return 0;
    if (v.is_array() || v.is_object())
        return v.size() > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(v.size());
    return 1;
}

// ---- rows and links ------------------------------------------------------------------------

std::string item_type_cell(const Json& element)
{
    // An empty subtype is handled like a missing one and falls through to type.
    const char* sub = j_cstr(element, "subtype", "");
    return *sub ? sub : j_cstr(element, "type", "?");
}

int item_atkdef(const Json& element)
{
    const int attack = j_int(element, "attack", 0);
    return attack > 0 ? attack : j_int(element, "defense", 0);
}

std::string weight_text(int tenths)
{
    // Weights are stored in tenths, so 25 prints as "2.5".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", tenths / 10.0);
    return buf;
}

std::string weight_cell(int tenths) { return tenths <= 0 ? std::string() : weight_text(tenths); }

double item_drop_chance(const Json& entry)
{
    // The -1 default marks an absent rate, so a real drop rate of 0 is kept and does not fall back
    // to chance_pct.
    const double rate = j_dbl(entry, "drop_rate_pct", -1.0);
    return rate < 0 ? j_dbl(entry, "chance_pct", 0.0) : rate;
}

int mob_drop_item_id(const Json& entry)
{
    const int id = j_int(entry, "item_id", 0);
    return id < 1 ? j_int(entry, "id", 0) : id;
}

double mob_drop_chance(const Json& entry) { return j_dbl(entry, "rate_pct", j_dbl(entry, "chance_pct", 0.0)); }

std::string mode_line(const Json& monster)
{
    std::string text;
    const Json* modes = nonempty_array(monster, "mode");
    if (!modes)
        return text;
    for (const Json& m : *modes) {
        if (!text.empty())
            text += " \xE2\x80\xA2 ";
        if (m.is_string())
            text += m.get_ref<const std::string&>();
    }
    return text;
}

std::string join_texts(const Json& array)
{
    std::string text;
    if (!array.is_array())
        return text;
    for (const Json& e : array) {
        // Skipping before the separator is added avoids stray commas: ["a", 1, "b"] gives "a, b".
        if (!e.is_string())
            continue;
        if (!text.empty())
            text += ", ";
        text += e.get_ref<const std::string&>();
    }
    return text;
}

std::string respawn_text(const Json& entry)
{
    const int lo = j_int(entry, "respawn_min", -1);
    const int hi = j_int(entry, "respawn_max", -1);
    if (lo <= 0 || hi <= 0)
        return {};
    return std::to_string(lo) + "-" + std::to_string(hi) + "ms";
}

// The tail after ## carries the list key and row number, so two rows with the same visible text
// still get different labels, for example "##dr_drops_3". The other label builders do the same
// with their own prefixes.
std::string item_drop_label(const Json& entry, const char* key, size_t row)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "%5d  %-24s  Lv%-3d  %.2f%%##dr_%s_%zu", j_int(entry, "ID", 0),
                  j_cstr(entry, "iName", "?"), j_int(entry, "LV", 0), item_drop_chance(entry), key, row);
    return buf;
}

std::string item_source_label(const Json& entry, size_t row)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "%5d  %-30s  %.2f%%##src_%zu", j_int(entry, "source_id", 0),
                  j_cstr(entry, "source_name", "?"), j_dbl(entry, "chance_pct", 0.0), row);
    return buf;
}

std::string npc_sell_label(const Json& entry, size_t row)
{
    char buf[200];
    std::snprintf(buf, sizeof buf, "%-20s  %s (%d,%d)  %dz##nsell_%zu", j_cstr(entry, "npc_name", "?"),
                  j_cstr(entry, "map", "?"), j_int(entry, "x", 0), j_int(entry, "y", 0), j_int(entry, "price", 0), row);
    return buf;
}

std::string spawn_label(const Json& entry, size_t row)
{
    char buf[200];
    const int lo = j_int(entry, "respawn_min", -1);
    const int hi = j_int(entry, "respawn_max", -1);
    // Both limits must be positive for the respawn part to appear, the same rule as in
    // respawn_text().
    if (lo > 0 && hi > 0)
        std::snprintf(buf, sizeof buf, "%-20s  x%-3d  respawn %d-%dms##sp_%zu", j_cstr(entry, "map", "?"),
                      j_int(entry, "amount", 0), lo, hi, row);
    else
        std::snprintf(buf, sizeof buf, "%-20s  x%-3d##sp_%zu", j_cstr(entry, "map", "?"), j_int(entry, "amount", 0),
                      row);
    return buf;
}

std::string mob_drop_label(const Json& entry, const char* key, size_t row)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "%5d  %-30s  %.2f%%##drp_%s_%zu", mob_drop_item_id(entry),
                  j_cstr(entry, "item_name", "?"), mob_drop_chance(entry), key, row);
    return buf;
}

// ---- skills tab ----------------------------------------------------------------------------

namespace {

// Only hay is folded here; the caller must pass the needle already in lower case.
bool contains_folded(const std::string& hay, const std::string& needle_lower)
{
    if (needle_lower.empty())
        return true;
    return ascii::lower(hay).find(needle_lower) != std::string::npos;
}

} // namespace

std::vector<int> filter_skill_ids(const SkillDb& db, const char* filter)
{
    const std::string f = ascii::lower(filter ? filter : "");
    // The limit of nine digits keeps the value within a 32-bit long. A filter of "12" matches id
    // 12 but not 120, plus any skill whose name or description contains "12". Otherwise id_value
    // is -1, which no id equals.
    const bool digits =
        !f.empty() && f.size() <= 9 && std::all_of(f.begin(), f.end(), [](char c) { return c >= '0' && c <= '9'; });
    const long id_value = digits ? std::strtol(f.c_str(), nullptr, 10) : -1;
    std::vector<int> ids;
    // Skill ids are 16-bit; walking them in order gives the list sorted.
    for (int id = 1; id <= 0xFFFF; ++id) {
        const SkillInfo* s = db.find(static_cast<uint16_t>(id));
        if (!s)
            continue;
        if (f.empty() || contains_folded(s->name, f) || contains_folded(s->description, f) || id == id_value)
            ids.push_back(id);
    }
    return ids;
}

// Searches jobs 0 to 4999 in ascending order and returns the first row of the skill that has a
// nonzero prerequisite. A job whose row has none does not end the search; the next job is tried.
// Null means no job in that range lists one.
const SkillTreeEntry* find_prereq_row(const SkillTreeDb& tree, int skill_id)
{
    for (int job = 0; job < 5000; ++job) {
        for (const SkillTreeEntry& row : tree.for_job(job)) {
            if (row.skill_id != skill_id)
                continue;
            for (const SkillTreePrereq& p : row.prereqs)
                if (p.prereq_skill != 0)
                    return &row;
            break; // only the job's first row of the skill counts
        }
    }
    return nullptr;
}

const char* skill_type_text(int type)
{
    switch (type) {
    case 1:
        return "Physical";
    case 2:
        return "Magic";
    case 3:
        return "Misc";
    default:
        return "Passive";
    }
}

const char* skill_target_text(int target)
{
    switch (target) {
    case 1:
        return "Enemy";
    case 2:
        return "Ground";
    case 3:
        return "Self";
    case 4:
        return "Support";
    case 5:
        return "Trap";
    default:
        return "Passive";
    }
}

} // namespace dbdoc
