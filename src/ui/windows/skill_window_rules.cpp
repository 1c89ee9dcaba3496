/*
 * Pure functions behind the skill list, keeping no state between calls. The parsers turn preset
 * text into named lists of id and level pairs and format_presets writes that form back;
 * capture_preset fills such a list from the learned skills, and apply_preset compares one with
 * them. The cooldown, routing, payload and search functions stand alone.
 */
#include "ui/windows/skill_window_rules.h"

#include "platform/ascii.h"
#include "ui/ui_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace skill_rules {

Cooldown cooldown_for(uint16_t skill_id, const std::vector<SkillCooldown>& cooldowns, uint32_t cast_delay_end_ms,
                      uint32_t now_ms)
{
    uint32_t own = 0;
    uint32_t duration = 0;
    for (const SkillCooldown& c : cooldowns) {
        if (c.skill_id != skill_id)
            continue;
        duration = c.duration_ms;
        // The unsigned difference stays right when the tick counter wraps after the start. Started
        // at 1000 for 5000 ms, a skill at tick 3000 has 2000 elapsed and 3000 left.
        if (now_ms - c.started_at < c.duration_ms)
            own = c.started_at + c.duration_ms - now_ms;
        break;
    }
    const uint32_t global = now_ms < cast_delay_end_ms ? cast_delay_end_ms - now_ms : 0;
    Cooldown out;
    out.remaining_ms = std::max(own, global);
    // The length must belong to the wait that won, or the overlay's fraction would be off: own 400
    // against global 1200 gives 1200 of 1500, or 0.8.
    out.full_ms = own >= global ? duration : 1500;
    return out;
}

// The self bit beats the ground bit, which beats attack and support: 0x03 gives Ground, 0x11
// Target and 0x06 Self. Flags with none of these bits also give Self.
CastRoute cast_route(uint32_t flags)
{
    const bool self = flags & TARGET_SELF;
    if ((flags & TARGET_GROUND) && !self)
        return CastRoute::Ground;
    if (!(flags & TARGET_GROUND) && !self && (flags & (TARGET_ATTACK | TARGET_SUPPORT)))
        return CastRoute::Target;
    return CastRoute::Self;
}

int16_t shown_level(int16_t learned, int16_t chosen)
{
    if (chosen > 0)
        return std::min(chosen, learned);
    return learned;
}

// The id goes low byte first: 0x0123 gives {1, 0, 0x23, 0x01}.
std::array<uint8_t, 4> hotbar_payload(uint16_t skill_id)
{
    return {HOTBAR_KIND_SKILL, 0, static_cast<uint8_t>(skill_id & 0xFF), static_cast<uint8_t>(skill_id >> 8)};
}

bool contains_nocase(const std::string& haystack, const char* needle)
{
    const size_t n = std::strlen(needle);
    if (n == 0)
        return true;
    if (n > haystack.size())
        return false;
    for (size_t i = 0; i + n <= haystack.size(); ++i) {
        size_t k = 0;
        while (k < n && ascii::lower(haystack[i + k]) == ascii::lower(needle[k]))
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

void SkillPreset::set(uint16_t id, uint8_t level)
{
    for (PresetEntry& e : levels)
        if (e.id == id) {
            e.level = level;
            return;
        }
    levels.push_back({id, level});
}

std::vector<SkillPreset> parse_presets(const std::string& text)
{
    ui_files::LineReader lines(text);
    return parse_presets(lines);
}

std::vector<SkillPreset> parse_presets(ui_files::LineReader& lines)
{
    std::vector<SkillPreset> out;
    SkillPreset* current = nullptr;
    std::string_view whole;
    while (lines.next(whole)) {
        // A string_view need not end in a NUL, which atoi below relies on, hence the copy.
        const std::string line(whole);
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos)
            continue;
        const char c = line[i];
        if (c == '\0' || c == '\n' || c == '\r' || c == ';')
            continue;
        if (c == '[') {
            const size_t close = line.find(']', i);
            if (close == std::string::npos)
                continue;
            out.push_back({line.substr(i + 1, close - i - 1), {}});
            // push_back may move the presets, so the pointer is taken anew after each one.
            current = &out.back();
            continue;
        }
        if (!current)
            continue;
        const size_t eq = line.find('=', i);
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(i, eq - i);
        const int id = std::atoi(key.c_str());
        const int level = std::atoi(line.c_str() + eq + 1);
        // atoi gives 0 for text without a leading number, so such lines drop out here too; the
        // upper level limit keeps the uint8_t cast exact.
        if (level < 1 || level > 255 || id < 1)
            continue;
        current->set(static_cast<uint16_t>(id), static_cast<uint8_t>(level));
    }
    return out;
}

std::string format_presets(const std::vector<SkillPreset>& presets)
{
    std::string out;
    char buf[32];
    for (const SkillPreset& p : presets) {
        out += "[" + p.name + "]\n";
        for (const PresetEntry& e : p.levels) {
            std::snprintf(buf, sizeof buf, "%u=%u\n", static_cast<unsigned>(e.id), static_cast<unsigned>(e.level));
            out += buf;
        }
        out += "\n";
    }
    return out;
}

bool capture_preset(std::vector<SkillPreset>& presets, const std::string& name, const std::vector<SkillEntry>& skills)
{
    if (name.empty())
        return false;
    auto it = std::find_if(presets.begin(), presets.end(), [&](const SkillPreset& p) { return p.name == name; });
    if (it == presets.end()) {
        presets.push_back({name, {}});
        it = presets.end() - 1;
    }
    // Without this, skills missing from the new list would keep their old entries.
    it->levels.clear();
    for (const SkillEntry& s : skills)
        it->set(s.skill_id, static_cast<uint8_t>(s.level & 0xFF));
    return true;
}

// An entry yields its id once, however many levels are lacking, so a full raise takes repeated
// calls with updated levels. Preset order decides who gets the points: 10=5, 11=3, 12=2 against
// levels 3, 3, 1 gives {10} for one point and {10, 12} for two.
std::vector<uint16_t> apply_preset(const SkillPreset& preset, const std::vector<SkillEntry>& skills,
                                   uint16_t skill_points)
{
    std::vector<uint16_t> out;
    if (skills.empty())
        return out;
    for (const PresetEntry& e : preset.levels) {
        auto it = std::find_if(skills.begin(), skills.end(), [&](const SkillEntry& s) { return s.skill_id == e.id; });
        if (it != skills.end() && it->level < e.level && out.size() < skill_points)
            out.push_back(e.id);
    }
    return out;
}

} // namespace skill_rules
