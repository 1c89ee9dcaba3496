#pragma once

// Small HP, SP and cast bars under entities, and the eased HP value each entity's bar
// shows. Bars are centred on x; each returns the y below it (the given y when it
// draws nothing). Game-loop thread.

#include <imgui.h>

#include <cstdint>

// The eased HP fraction of one entity (the game loop keeps one per entity id).
struct HpBarTween {
    float shown = 0.0f;   // fraction drawn at the last update
    uint32_t last_ms = 0; // SDL ticks of the last update; 0 = never updated
};

// The fraction to draw now: the exact fraction on the first update, then 6 x elapsed
// seconds of the way to it (all of it after 1/6 s).
float hp_bar_tween(HpBarTween& tween, int hp, int max_hp, uint32_t now);

float hp_bar_draw(ImDrawList* dl, float centre_x, float top_y, int max_hp, float fraction, bool large);
float cast_bar_draw(ImDrawList* dl, float centre_x, float top_y, float fraction);
float sp_bar_draw(ImDrawList* dl, float centre_x, float top_y, int max_sp, float fraction);

// The fill colour of an HP bar: green above one half, yellow above one quarter, else red.
ImU32 hp_bar_colour(float fraction);

// Where one bar's parts go.
struct BarRects {
    ImVec2 outer_min, outer_max; // frame, one pixel larger on every side
    ImVec2 inner_min, inner_max; // background
    float fill_width = 0.0f;     // from inner_min.x; 0 draws no fill
};
BarRects bar_rects(float centre_x, float top_y, float width, float height, float fraction);
