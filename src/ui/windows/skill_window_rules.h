#pragma once

// The skill window's rules, kept apart from its drawing: cooldown display, cast routing,
// the "HOTBAR_SLOT" drag payload, the name filter and the saved presets
// ("skill_presets.ini").

#include "net/kesh_net_types.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ui_files {
class LineReader;
}

namespace skill_rules {

// Remaining wait of a skill and the length its overlay is measured against.
struct Cooldown {
    uint32_t remaining_ms = 0;
    uint32_t full_ms = 0;
    uint32_t seconds() const { return (remaining_ms + 999) / 1000; }
    float fraction() const { return full_ms ? static_cast<float>(remaining_ms) / static_cast<float>(full_ms) : 0.0f; }
};

// The longer of the skill's own cooldown (first record with its id) and the after-cast
// delay ending at cast_delay_end_ms; the global delay is measured against 1500 ms.
Cooldown cooldown_for(uint16_t skill_id, const std::vector<SkillCooldown>& cooldowns, uint32_t cast_delay_end_ms,
                      uint32_t now_ms);

// Target-flag bits of a learned skill.
constexpr uint32_t TARGET_ATTACK = 0x01;
constexpr uint32_t TARGET_GROUND = 0x02;
constexpr uint32_t TARGET_SELF = 0x04;
constexpr uint32_t TARGET_SUPPORT = 0x10;

enum class CastRoute { Ground, Target, Self };
CastRoute cast_route(uint32_t target_flags);

// The level a skill is cast at: the chosen level (when above 0) cut to the learned one,
// else the learned level.
int16_t shown_level(int16_t learned, int16_t chosen);

constexpr uint8_t HOTBAR_KIND_SKILL = 1;
std::array<uint8_t, 4> hotbar_payload(uint16_t skill_id);

// Case-insensitive substring match; an empty needle matches everything.
bool contains_nocase(const std::string& haystack, const char* needle);

struct PresetEntry {
    uint16_t id = 0;
    uint8_t level = 0;
};

// A named snapshot of skill levels. Entries keep insertion order; a repeated id
// overwrites the earlier level in place.
struct SkillPreset {
    std::string name;
    std::vector<PresetEntry> levels;
    void set(uint16_t id, uint8_t level);
};

// Reads the presets file's text with its grammar; malformed lines are skipped.
std::vector<SkillPreset> parse_presets(const std::string& text);
std::vector<SkillPreset> parse_presets(ui_files::LineReader& lines);
std::string format_presets(const std::vector<SkillPreset>& presets);

// Stores the current levels under name (replacing the levels of the first preset of
// that name in place, or appending one). False for an empty name.
bool capture_preset(std::vector<SkillPreset>& presets, const std::string& name, const std::vector<SkillEntry>& skills);

// The skill ids Apply raises by one level, at most skill_points of them.
std::vector<uint16_t> apply_preset(const SkillPreset& preset, const std::vector<SkillEntry>& skills,
                                   uint16_t skill_points);

} // namespace skill_rules
