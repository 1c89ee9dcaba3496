#pragma once

// The skill bar: five bars of nine slots with icons, counts, cooldown sweeps, drag and
// drop, clicks and right-click clear, saved to the character's hotbar file. The rules are plain functions; hotbar.cpp
// draws and acts.

#include <cstddef>
#include <cstdint>
#include <vector>

struct Game;
struct SkillCooldown;

// ---- geometry --------------------------------------------------------------------------------

struct SkillBarGeometry {
    float inner_h = 0;  // H = max(47, 47 x bars - 6)
    float window_h = 0; // H + 20
};
SkillBarGeometry skill_bar_geometry(int bars);
// The bar's default place, its bottom centre (pivot (0.5, 1)). Where the display leaves room
// for it beside the chat panel's default place (8 px between them and from the display's
// edge), 8 px above the display's bottom: at the display's centre, or as far right of it as
// keeps it clear of the chat panel. On a narrower display it sits on the chat panel (chat_h
// high), 8 px above it, their left edges in line.
inline constexpr float SKILL_BAR_W = 328.0f;
struct SkillBarPlace {
    float x = 0.0f; // bottom centre
    float y = 0.0f;
};
SkillBarPlace skill_bar_default(float display_w, float display_h, float chat_h);
// Offset of a bar's row below the content top (bar 0 is the bottom row).
float skill_bar_row_offset(int bars, int bar);
// Offset of a slot from the content's left edge.
inline float skill_bar_slot_offset(int slot) { return 31.0f * slot; }

// ---- drops -----------------------------------------------------------------------------------

struct HotbarEntry {
    uint8_t kind = 0; // 0 empty, 1 skill, 2 item
    uint16_t id = 0;
    bool operator==(const HotbarEntry&) const = default;
};

// What a drop of a payload (type, bytes) onto a slot stores; false when the slot ignores it.
bool hotbar_accept_drop(const char* type, const void* data, size_t size, HotbarEntry* out);

// ---- cooldown --------------------------------------------------------------------------------

struct SlotCooldown {
    uint32_t remaining_ms = 0; // 0: no sweep
    uint32_t total_ms = 0;
};
// The sweep of a skill slot: the skill's running cooldown entry or the own cast, whichever
// has more left (a tie keeps the skill's entry).
SlotCooldown slot_cooldown(uint16_t skill_id, const std::vector<SkillCooldown>& cooldowns, uint32_t now,
                           uint32_t own_cast_end_ms, uint32_t own_cast_duration_ms);

// ---- key labels ------------------------------------------------------------------------------

// "-" for key 0; else the key's name ("?" when it has none), at most 15 characters.
void hotbar_key_label(int32_t key, const char* key_name, char out[16]);

// ---- the bar ---------------------------------------------------------------------------------

void draw_skill_bar(Game& g);
// Emote previews, emote wheel, chat shortcut window and the achievements poll.
void draw_emote_and_shortcuts(Game& g);
