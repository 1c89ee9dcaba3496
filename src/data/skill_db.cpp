#include "data/skill_db.h"

#include "data/candidate_file.h"
#include "services/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

SkillDb g_skill_db;

// =====================================================================================
// Internal helpers
// =====================================================================================

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

const char* skip_blanks(const char* p)
{
    while (is_blank(*p))
        ++p;
    return p;
}

// A line of skill_db.yml (trailing blanks and line ends already cut) against key:
// leading blanks are skipped, then a '-' and one space after it (dash is set), then
// the key's bytes directly followed by ':'. Returns the value (after the ':' and its
// blanks, to the end of the line) or null when the line is not that key.
const char* yaml_key(const char* line, const char* key, bool* dash = nullptr)
{
    const char* p = skip_blanks(line);
    bool had_dash = false;
    if (*p == '-') {
        had_dash = true;
        ++p;
        if (*p == ' ')
            ++p;
    }
    const size_t n = std::strlen(key);
    if (std::strncmp(p, key, n) != 0 || p[n] != ':')
        return nullptr;
    if (dash)
        *dash = had_dash;
    return skip_blanks(p + n + 1);
}

uint32_t unsigned_value(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 10)); }

// A run of decimal digits at p, modulo 2^32 (0 when there is none); p moves past it.
uint32_t read_digits(const char*& p)
{
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10u + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    return value;
}

struct Record {
    bool in_progress = false; // a "- Id:" line with a non-zero id opened it
    uint16_t id = 0;          // the record's id, valid while in_progress
    SkillInfo info;           // the keys read so far
};

} // namespace

// =====================================================================================
// skill_db.yml
// =====================================================================================

std::vector<std::string> SkillDb::candidate_paths(const std::filesystem::path& exe_dir)
{
    std::vector<std::string> out;
    if (!exe_dir.empty()) {
        out.push_back((exe_dir / "assets" / "db" / "skill_db.yml").string());
        out.push_back((exe_dir / "db" / "pre-re" / "skill_db.yml").string());
    }
    out.push_back((std::filesystem::path("db") / "pre-re" / "skill_db.yml").string());
    out.push_back((std::filesystem::path("..") / "Halvek" / "db" / "pre-re" / "skill_db.yml").string());
    return out;
}

// The file, as far as this reader cares:
//
//   Body:
//     - Id: 5
//       Name: SM_BASH
//       Description: Bash
//       Type: Weapon
//       TargetType: Attack
//       DamageFlags:
//         NoDamage: true
//       AfterCastActDelay: 500
//       Cooldown:
//         - Level: 1
//           Time: 1000
//
// Indentation is not looked at: every key line inside a record counts.
bool SkillDb::load(const char* const* paths, size_t count)
{
    skills_.clear();
    by_name_.clear();

    const char* path = nullptr;
    std::FILE* f = open_first_candidate(paths, count, path);
    if (!f) {
        log_write("SkillDb: no skill_db.yml found in %zu candidate path(s)\n", count);
        return false;
    }

    Record rec;
    auto commit = [&]() {
        if (rec.in_progress && rec.id != 0 && !rec.info.name.empty())
            skills_.try_emplace(rec.id, std::move(rec.info)); // the first record of an id stays
        rec = Record{};
    };

    char line[MAX_LINE + 1];
    while (std::fgets(line, sizeof line, f)) {
        size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == '\t' || line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' '))
            line[--n] = '\0';
        if (n == 0 || line[0] == '#')
            continue;

        bool dash = false;
        if (const char* v = yaml_key(line, "Id", &dash)) {
            if (dash) {
                commit();
                rec.id = static_cast<uint16_t>(unsigned_value(v) & 0xFFFFu);
                rec.in_progress = rec.id != 0;
            }
            continue;
        }
        if (!rec.in_progress)
            continue;
        SkillInfo& s = rec.info;
        if (const char* v = yaml_key(line, "Name")) {
            s.name = v;
        } else if ((v = yaml_key(line, "Description"))) {
            s.description = v;
        } else if ((v = yaml_key(line, "TargetType"))) {
            s.target_type_text = v;
            static const char* const TARGETS[] = {"Attack", "Ground", "Self", "Support", "Trap"};
            for (uint8_t k = 0; k < 5; ++k)
                if (std::strcmp(v, TARGETS[k]) == 0)
                    s.target_type = static_cast<uint8_t>(k + 1);
        } else if ((v = yaml_key(line, "Type"))) {
            static const char* const TYPES[] = {"Weapon", "Magic", "Misc"};
            for (uint8_t k = 0; k < 3; ++k)
                if (std::strcmp(v, TYPES[k]) == 0)
                    s.type = static_cast<uint8_t>(k + 1);
        } else if ((v = yaml_key(line, "NoDamage"))) {
            s.no_damage = 1;
        } else if ((v = yaml_key(line, "Cooldown"))) {
            s.cooldown = unsigned_value(v);
        } else if ((v = yaml_key(line, "AfterCastActDelay"))) {
            s.after_cast_act_delay = unsigned_value(v);
        }
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        log_write("SkillDb: read error in %s\n", path);
        skills_.clear();
        return false;
    }
    commit();

    for (auto& [id, info] : skills_)
        by_name_[info.name] = &info;
    log_write("SkillDb: loaded %zu skills from %s\n", skills_.size(), path);
    return !skills_.empty();
}

// =====================================================================================
// Lookups
// =====================================================================================

const SkillInfo* SkillDb::find(uint16_t id) const
{
    auto found = skills_.find(id);
    return found == skills_.end() ? nullptr : &found->second;
}

const SkillInfo* SkillDb::find_by_name(const char* name) const
{
    if (!name)
        return nullptr;
    auto found = by_name_.find(name);
    return found == by_name_.end() ? nullptr : found->second;
}

// =====================================================================================
// Help texts from the archives
// =====================================================================================

// skillid.lub:        SKID = { NV_BASIC = 1, SM_SWORD = 2, ... }
// skilldescript.lub:  SKILL_DESCRIPT = { [SKID.NV_BASIC] = { "line", "line" }, ... }
// Both are read as C strings: an embedded NUL ends the text.
void SkillDb::load_descriptions(const uint8_t* skid, size_t skid_size, const uint8_t* desc, size_t desc_size)
{
    if (!skid || !desc || skid_size == 0 || desc_size == 0)
        return;
    const std::string ids_text(reinterpret_cast<const char*>(skid), skid_size);
    const std::string desc_text(reinterpret_cast<const char*>(desc), desc_size);

    // Part one: name = number pairs inside the first pair of braces.
    std::unordered_map<std::string, uint16_t> ids;
    const char* p = std::strchr(ids_text.c_str(), '{');
    if (p && p[1]) {
        ++p;
        for (;;) {
            while (is_space(*p) || *p == ',')
                ++p;
            if (!*p || *p == '}')
                break;
            const char* name = p;
            while (*p && !is_blank(*p) && *p != '=')
                ++p;
            const std::string key(name, static_cast<size_t>(p - name));
            p = skip_blanks(p);
            if (*p == '=')
                p = skip_blanks(p + 1);
            const uint16_t id = static_cast<uint16_t>(read_digits(p) & 0xFFFFu);
            while (*p && *p != ',' && *p != '\n' && *p != '\r' && *p != '}')
                ++p;
            if (!key.empty() && id != 0)
                ids[key] = id;
        }
    }
    log_write("SkillDb: parsed %zu SKID entries\n", ids.size());

    // Part two: [SKID.NAME] = { "line", ... } entries.
    int matched = 0;
    p = std::strchr(desc_text.c_str(), '{');
    if (p && p[1]) {
        ++p;
        for (;;) {
            const char c = *p;
            if (!c || c == '}')
                break;
            if (c != '[') {
                ++p; // blanks, line ends, commas and anything else between entries
                continue;
            }
            ++p;
            if (std::strncmp(p, "SKID.", 5) == 0)
                p += 5;
            const char* name = p;
            while (*p && *p != ']')
                ++p;
            const std::string key(name, static_cast<size_t>(p - name));
            if (*p == ']')
                ++p;
            p = skip_blanks(p);
            if (*p == '=')
                p = skip_blanks(p + 1);
            if (*p != '{')
                continue; // not an entry: go on from this byte
            ++p;
            std::string text;
            bool first = true;
            for (;;) {
                const char b = *p;
                if (!b)
                    break;
                if (b == '}') {
                    ++p;
                    break;
                }
                if (b != '"') {
                    ++p;
                    continue;
                }
                ++p;
                if (!first)
                    text += '\n';
                first = false;
                while (*p && *p != '"') {
                    if (*p == '\\' && p[1]) {
                        text += p[1]; // the next byte, literally
                        p += 2;
                    } else {
                        text += *p++;
                    }
                }
                if (*p == '"')
                    ++p;
            }
            auto id = ids.find(key);
            if (id != ids.end() && !text.empty()) {
                auto skill = skills_.find(id->second);
                if (skill != skills_.end()) {
                    skill->second.long_description = std::move(text);
                    ++matched;
                }
            }
        }
    }
    log_write("SkillDb: loaded %d skill descriptions from skilldescript.lub\n", matched);
}

// skilldesctable.txt: records of a name line ending in '#', body lines, and a line
// holding '#' before the next name:
//
//   NV_BASIC#
//   Basic Skill
//   [Lv 1]: ...
//   #
//   SM_SWORD#
//   ...
void SkillDb::load_desc_table(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return;
    const std::string copy(reinterpret_cast<const char*>(data), size);
    const char* p = copy.c_str();
    int matched = 0;
    for (;;) {
        while (is_space(*p))
            ++p;
        if (!*p)
            break;
        const char* name = p;
        if (*p != '#')
            while (*p && *p != '#' && *p != '\r' && *p != '\n')
                ++p;
        const std::string key(name, static_cast<size_t>(p - name));
        if (*p == '#')
            ++p;
        while (*p == '\r' || *p == '\n')
            ++p;

        std::string body;
        bool level_gap = false; // the two empty lines before the level table were put in
        while (*p) {
            const char* line = p;
            if (*line == '#') {
                const char* q = line + 1;
                while (is_space(*q))
                    ++q;
                if (!*q || is_letter(*q) || *q == '_') {
                    p = line + 1; // the record ends; the next name follows
                    break;
                }
            }
            while (*p && *p != '\r' && *p != '\n')
                ++p;
            const size_t n = static_cast<size_t>(p - line);
            if (!level_gap && !body.empty() && n >= 3 && std::strncmp(line, "[Lv", 3) == 0) {
                body += "\n\n";
                level_gap = true;
            }
            if (!body.empty())
                body += '\n';
            body.append(line, n);
            while (*p == '\r' || *p == '\n')
                ++p;
        }
        if (!key.empty()) {
            auto found = by_name_.find(key);
            if (found != by_name_.end()) { // id 0 never enters the table
                found->second->long_description = std::move(body);
                ++matched;
            }
        }
    }
    log_write("SkillDb: loaded %d descriptions from skilldesctable.txt\n", matched);
}
