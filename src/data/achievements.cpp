#include "data/achievements.h"

#include "data/line_pieces.h"
#include "services/log.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

Achievements g_achievements;

namespace fs = std::filesystem;

// =====================================================================================
// Internal helpers
// =====================================================================================

namespace {

constexpr size_t MAX_DEF_PIECE = 511; // bytes of a definitions line read at once

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// text without its trailing run of line ends and blanks.
std::string_view strip_line_end(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || is_blank(text.back())))
        text.remove_suffix(1);
    return text;
}

// A decimal number at text[pos] in the manner of strtol: leading white space, an
// optional sign, then digits. On success pos is past the digits and the value is
// clamped to ±2^40 (far outside int32, so clamping never turns a bad number into a
// valid one). No value, and pos unchanged, when no digit follows.
std::optional<int64_t> read_decimal(std::string_view text, size_t& pos)
{
    constexpr int64_t LIMIT = int64_t{1} << 40;
    size_t at = pos;
    while (at < text.size() && is_space(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at >= text.size() || text[at] < '0' || text[at] > '9')
        return std::nullopt;
    int64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (value < LIMIT)
            value = value * 10 + (text[at] - '0');
        ++at;
    }
    if (value > LIMIT)
        value = LIMIT;
    pos = at;
    return negative ? -value : value;
}

// atoi: the leading number of text, 0 when there is none; clamped to the int32 range.
int32_t atoi_like(std::string_view text)
{
    size_t pos = 0;
    const std::optional<int64_t> value = read_decimal(text, pos);
    if (!value)
        return 0;
    if (*value > INT32_MAX)
        return INT32_MAX;
    if (*value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(*value);
}

// The whole lines of text, each without its line feed.
template <typename Line> void for_each_line(std::string_view text, Line&& line)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t feed = text.find('\n', pos);
        if (feed == std::string_view::npos)
            feed = text.size();
        line(text.substr(pos, feed - pos));
        pos = feed + 1;
    }
}

// The name a "[" line of the progress file heads: the text after "[" up to the first
// "]", or to the end when there is none, of the line without its trailing line end and
// blanks. Taken the same way when reading and when merging, so a name read back always
// matches the one that was written.
std::string_view section_name(std::string_view stripped_line)
{
    std::string_view name = stripped_line.substr(1);
    const size_t close = name.find(']');
    return close == std::string_view::npos ? name : name.substr(0, close);
}

std::optional<std::string> read_file(const fs::path& path)
{
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// =====================================================================================
// Decisions
// =====================================================================================

int32_t achievement_trigger_type(std::string_view keyword)
{
    if (keyword == "base_level")
        return AchievementDef::TRIGGER_BASE_LEVEL;
    if (keyword == "job_level")
        return AchievementDef::TRIGGER_JOB_LEVEL;
    if (keyword == "zeny")
        return AchievementDef::TRIGGER_ZENY;
    if (keyword == "map")
        return AchievementDef::TRIGGER_MAP;
    if (keyword == "item")
        return AchievementDef::TRIGGER_ITEM;
    return AchievementDef::TRIGGER_NONE;
}

bool achievement_trigger_met(const AchievementDef& def, const AchievementInputs& inputs,
                             const std::unordered_set<std::string>& visited_maps)
{
    const uint16_t level_needed = static_cast<uint16_t>(static_cast<uint32_t>(def.trigger_value) & 0xFFFFu);
    switch (def.trigger_type) {
    case AchievementDef::TRIGGER_BASE_LEVEL:
        return inputs.base_level >= level_needed;
    case AchievementDef::TRIGGER_JOB_LEVEL:
        return inputs.job_level >= level_needed;
    case AchievementDef::TRIGGER_ZENY:
        return inputs.zeny >= def.trigger_value;
    case AchievementDef::TRIGGER_MAP:
        return visited_maps.count(def.trigger_extra) != 0;
    case AchievementDef::TRIGGER_ITEM: {
        const int32_t item_id = atoi_like(def.trigger_extra);
        int64_t held = 0;
        for (const AchievementItem& item : inputs.items)
            if (static_cast<int32_t>(item.item_id) == item_id)
                held += item.amount;
        return held >= def.trigger_value;
    }
    default:
        return false;
    }
}

std::string achievement_section_key(std::string_view name)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string key;
    key.reserve(name.size());
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '%' || c == ']' || byte < 0x20 || byte == 0x7F) {
            key += '%';
            key += HEX[byte >> 4];
            key += HEX[byte & 0x0F];
        } else {
            key += c;
        }
    }
    return key;
}

bool achievement_map_name_storable(std::string_view map)
{
    if (map.empty() || is_blank(map.front()) || is_blank(map.back()))
        return false;
    return map.find_first_of(",\r\n") == std::string_view::npos;
}

// =====================================================================================
// The definitions file
// =====================================================================================
//
//   # comment            (also "; comment"; empty lines are skipped as well)
//   [<id>]               starts a definition; id read as by atoi, 0 or no number drops it
//   name=<text>          keys compared exactly; a later line replaces an earlier one
//   desc=<text>
//   title=<text>
//   trigger_type=<base_level|job_level|zeny|map|item>
//   trigger_value=<n>    read as by atoi
//   trigger_extra=<text> map name, or the item id
//
// Lines are read in pieces of at most 511 bytes, each without its trailing run of line
// ends and blanks. A "[" line without "]" starts no section: what follows it is passed
// over until the next valid header, as is everything before the first header.

std::vector<AchievementDef> parse_achievement_defs(std::string_view text)
{
    std::vector<AchievementDef> defs;
    AchievementDef current;  // the definition under construction
    bool in_section = false; // current lies in a valid section
    auto finish = [&] {
        if (in_section && current.id != 0)
            defs.push_back(std::move(current));
        current = AchievementDef{};
    };

    for_each_line_piece(text, MAX_DEF_PIECE, [&](std::string_view piece) {
        const std::string_view line = strip_line_end(piece);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            return;
        if (line.front() == '[') {
            finish();
            const size_t close = line.find(']');
            in_section = close != std::string_view::npos;
            if (in_section)
                current.id = atoi_like(line.substr(1, close - 1));
            return;
        }
        if (!in_section)
            return;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return;
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (key == "name")
            current.name = value;
        else if (key == "desc")
            current.desc = value;
        else if (key == "title")
            current.title = value;
        else if (key == "trigger_type")
            current.trigger_type = achievement_trigger_type(value);
        else if (key == "trigger_value")
            current.trigger_value = atoi_like(value);
        else if (key == "trigger_extra")
            current.trigger_extra = value;
    });
    finish();
    return defs;
}

// =====================================================================================
// The progress file
// =====================================================================================
//
// "achievements.ini", binary, lines end with "\n". One section per character:
//
//   [<key>]              the character name as achievement_section_key writes it
//   unlocked=<id>,<id>   decimal ids; nothing after "=" when none
//   title=<text>         the active title; may be empty
//   maps=<map>,<map>     visited map names; nothing after "=" when none
//   (empty line)
//
// Lines are read whole, however long. Items come in no particular order; several
// sections of one name are all read.

void read_achievement_progress(std::string_view text, std::string_view key, AchievementProgress& progress)
{
    bool mine = false; // inside a section headed by key
    for_each_line(text, [&](std::string_view raw) {
        const std::string_view line = strip_line_end(raw);
        if (line.empty())
            return;
        if (line.front() == '[') {
            if (line.find(']') != std::string_view::npos)
                mine = section_name(line) == key;
            return;
        }
        if (!mine)
            return;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return;
        const std::string_view name = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (name == "unlocked") {
            size_t pos = 0;
            while (const std::optional<int64_t> id = read_decimal(value, pos)) {
                if (*id > 0 && *id <= INT32_MAX)
                    progress.unlocked.insert(static_cast<int32_t>(*id));
                if (pos < value.size() && value[pos] == ',')
                    ++pos;
                while (pos < value.size() && is_blank(value[pos]))
                    ++pos;
            }
        } else if (name == "title") {
            progress.title = value;
        } else if (name == "maps") {
            size_t pos = 0;
            while (pos <= value.size()) {
                size_t comma = value.find(',', pos);
                if (comma == std::string_view::npos)
                    comma = value.size();
                if (comma > pos)
                    progress.visited_maps.emplace(value.substr(pos, comma - pos));
                pos = comma + 1;
                while (pos < value.size() && is_blank(value[pos]))
                    ++pos;
            }
        }
    });
}

std::string format_achievement_section(std::string_view key, const AchievementProgress& progress)
{
    std::string out = "[";
    out += key;
    out += "]\nunlocked=";
    bool first = true;
    for (int32_t id : progress.unlocked) {
        if (!first)
            out += ',';
        out += std::to_string(id);
        first = false;
    }
    out += "\ntitle=";
    out += progress.title;
    out += "\nmaps=";
    first = true;
    for (const std::string& map : progress.visited_maps) {
        if (!first)
            out += ',';
        out += map;
        first = false;
    }
    out += "\n\n";
    return out;
}

std::string merge_achievement_section(std::string_view text, std::string_view key, std::string_view section)
{
    struct Section {
        std::string name; // header text
        std::string body; // the header line and every line up to the next header, verbatim
    };
    std::vector<Section> sections;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(pos, end - pos);
        pos = end;
        if (line.front() == '[')
            sections.push_back({std::string(section_name(strip_line_end(line))), {}});
        if (!sections.empty())
            sections.back().body += line;
    }

    bool replaced = false;
    for (Section& s : sections) {
        if (s.name == key) {
            s.body = section;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        sections.push_back({std::string(key), std::string(section)});

    std::string out;
    for (const Section& s : sections) {
        out += s.body;
        // A last line cut short of its line feed would run into the next header.
        if (!out.empty() && out.back() != '\n')
            out += '\n';
    }
    return out;
}

// =====================================================================================
// Achievements: definitions
// =====================================================================================

void Achievements::load_defs(const char* const* paths, size_t count)
{
    defs_.clear();
    for (size_t i = 0; i < count; ++i) {
        if (!paths || !paths[i])
            continue;
        const std::optional<std::string> text = read_file(fs::path(paths[i]));
        if (!text)
            continue;
        log_write("[Achv] loading defs from %s\n", paths[i]);
        defs_ = parse_achievement_defs(*text);
        log_write("[Achv] loaded %zu definitions\n", defs_.size());
        return;
    }
    log_write("[Achv] no definitions file found\n");
}

// =====================================================================================
// Achievements: progress
// =====================================================================================

void Achievements::bind_character(const char* name)
{
    const std::string wanted = name ? name : "";
    if (bound_ && wanted == character_)
        return;
    character_ = wanted;
    unlocked_.clear();
    visited_maps_.clear();
    active_title_.clear();
    bound_ = !character_.empty();
    if (bound_)
        load_progress_();
}

void Achievements::load_progress_()
{
    const std::optional<std::string> text = read_file(fs::path(PROGRESS_FILE));
    if (!text)
        return; // a new character
    AchievementProgress progress;
    read_achievement_progress(*text, achievement_section_key(character_), progress);
    unlocked_ = std::move(progress.unlocked);
    visited_maps_ = std::move(progress.visited_maps);
    active_title_ = std::move(progress.title);
}

// Rewrites the whole file through a temporary file beside it, renamed over the old one,
// so a crash mid-write leaves either the old or the new file.
void Achievements::save_()
{
    if (character_.empty())
        return;
    const fs::path path(PROGRESS_FILE);
    std::error_code ec;
    const std::optional<std::string> old_text = read_file(path);
    if (!old_text && fs::exists(path, ec)) {
        // Writing now would drop every other character's section.
        log_write("[Achv] save: could not read %s\n", PROGRESS_FILE);
        return;
    }

    const std::string key = achievement_section_key(character_);
    const AchievementProgress progress{unlocked_, visited_maps_, active_title_};
    const std::string text =
        merge_achievement_section(old_text.value_or(std::string()), key, format_achievement_section(key, progress));

    fs::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            log_write("[Achv] save: could not open %s for write\n", PROGRESS_FILE);
            return;
        }
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) {
            log_write("[Achv] save: could not open %s for write\n", PROGRESS_FILE);
            out.close();
            fs::remove(temp, ec);
            return;
        }
    }
    fs::rename(temp, path, ec);
    if (ec) {
        log_write("[Achv] save: could not open %s for write\n", PROGRESS_FILE);
        fs::remove(temp, ec);
    }
}

void Achievements::on_map_visit(const char* map)
{
    if (!bound_ || !map || !achievement_map_name_storable(map))
        return;
    if (visited_maps_.insert(map).second)
        save_();
}

bool Achievements::is_map_visited(const char* map) const
{
    if (!map || !*map)
        return false;
    return visited_maps_.count(map) != 0;
}

void Achievements::set_active_title(const std::string& title)
{
    active_title_ = title.substr(0, title.find_first_of("\r\n"));
    save_();
}

// =====================================================================================
// Achievements: triggers
// =====================================================================================

void Achievements::poll(const AchievementInputs& inputs)
{
    if (!bound_ || defs_.empty())
        return;
    bool any = false;
    for (const AchievementDef& def : defs_) {
        if (unlocked_.count(def.id) != 0)
            continue;
        if (!achievement_trigger_met(def, inputs, visited_maps_))
            continue;
        unlocked_.insert(def.id);
        log_write("[Achv] unlocked '%s' (id=%d)\n", def.name.c_str(), static_cast<int>(def.id));
        any = true;
    }
    if (any)
        save_();
}
