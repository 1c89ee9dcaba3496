#pragma once

// The status panel (name, HP, SP, base and job experience, weight and money), the strip
// of the own character's status icons with their timers, and the death overlay with its
// respawn request. The rules are plain functions; hud_status.cpp draws.

#include "app/world/overhead.h" // OverlayBox: a screen rectangle an overhead text took this frame
#include <cstdint>
#include <string>
#include <vector>

struct Game;
struct StatusIcon;

// ---- status panel --------------------------------------------------------------------------

// value / maximum within 0..1; 0 when the maximum is 0 or less.
float hud_bar_fraction(int64_t value, int64_t maximum);
// The weight line turns red from 90 % of a positive maximum.
bool weight_is_heavy(uint32_t weight, uint32_t max_weight);

// ---- status icons --------------------------------------------------------------------------

struct StatusName {
    uint16_t id;
    const char* name;
    uint8_t r, g, b; // icon colour, alpha 220
};
inline constexpr int STATUS_NAME_COUNT = 53;
extern const StatusName EFST_NAME_TABLE[STATUS_NAME_COUNT];
// The first row for the id, null when none.
const StatusName* status_name(uint16_t id);

// The strip's top edge: 8 px below the minimap's default place (8 px from the top, 256 high),
// which it would otherwise cover.
inline constexpr float BUFF_STRIP_TOP = 8.0f + 256.0f + 8.0f;
// Where icon i of n lies: the window and the icon's top-left corner, screen pixels. Eight
// icons a row; a row holds the 28 px icon and, 1 px under it, its timer line of timer_h px
// (the height of a line of the strip's font), with 1 px to spare: rows are 41 px apart, more
// where the timer line needs it, so that the window holds each timer whole.
struct BuffCell {
    float window_x = 0, window_y = BUFF_STRIP_TOP; // the strip's window
    float window_w = 0, window_h = 0;
    float x = 0, y = 0; // the icon's top-left corner (28 x 28)
    float timer_y = 0;  // the top of its timer line
    float row_h = 0;    // from one row's icons to the next's
};
BuffCell buff_cell(int index, int count, float display_w, float timer_h);
// The height of a line of the strip's font (the body font, else the GUI's current one).
float buff_timer_line_h();

// Timing of one icon at now (SDL ticks).
struct BuffTiming {
    bool timed = false;          // both durations above 0
    uint32_t remaining_ms = 0;   // left of the received duration; 0 once expired
    float shaded_fraction = 0.f; // top part of the icon shaded: elapsed / received duration, at most 1
};
BuffTiming buff_timing(const StatusIcon& s, uint32_t now);
// "%ds" up to 59,999 ms, "%d:%02d" (minutes, seconds) up to 99:59, then the hours begun "%dh"
// up to 99 h and the days begun "%dd" beyond, so that no timer is longer than five characters.
std::string buff_timer_text(uint32_t remaining_ms);
// The side of a status icon, px: a timer text is at most as wide, so that the timers of two
// neighbouring icons (31 px apart) keep 3 px between them.
inline constexpr float BUFF_ICON = 28.0f;
// The size a timer text of width text_w, measured at font_size, is drawn at: font_size, or
// smaller for a text wider than an icon, so that it is as wide as the icon.
float buff_timer_font_size(float text_w, float font_size);
// "Time: %d:%02d / %d:%02d" (remaining, total).
std::string buff_time_tooltip(uint32_t remaining_ms, uint32_t total_ms);

// ---- drawing ---------------------------------------------------------------------------------

void draw_status_panel(Game& g);
void draw_buff_strip(Game& g);
void draw_death_overlay(Game& g);

// ---- own speech bubble -----------------------------------------------------------------------

// The bubble's top edge: from its first place, moved above every box it overlaps vertically
// (2 pixels clear), at most 8 passes; h is the bubble's height.
float place_own_bubble(float y0, float h, const std::vector<OverlayBox>& boxes);
// The own bubble over the own character this frame (near the end of the in-game frame).
void draw_own_bubble(Game& g);
