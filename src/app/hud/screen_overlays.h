#pragma once

// The last drawing steps of the GUI frame: the own character's HP, SP and cast bars under
// its name plate and its emotion bubble, the floating combat texts, the pruning of
// per-entity overlay state, the animated mouse cursor (its kind chosen by the entity pass's
// hover pick), the skill-targeting hint, the "Screenshot saved" toast and the map title
// banner.
//
// The rules are plain functions below, tested without a window; screen_overlays draws them.
// Game-loop thread only; times are SDL ticks unless a name says otherwise.

#include "ui/cursor.h"
#include "ui/damage_popup.h"
#include "ui/hp_bar.h"

#include <cstdint>
#include <unordered_map>

struct Entity;
struct Game;

// ---- rules -------------------------------------------------------------------------------

// Skills whose cast shows no cast bar (57, 62 and 8203).
bool skill_hides_cast_bar(uint16_t skill_id);

// One frame of a cast: its progress, whether it has run out (the casting flag is then
// cleared) and whether a bar is drawn.
struct CastStep {
    float progress = 0; // 0..1
    bool finished = false;
    bool draw = false;
};
// Nothing while not casting or without a duration; at full progress finished, no bar;
// else a bar unless the skill hides it.
CastStep cast_step(bool casting, uint32_t now, uint32_t start, uint32_t duration, uint16_t skill_id);

// Which own bars show with bars_self (0 never, 1 when not full, 2 always). While dead the
// HP bar shows 0.
struct OwnBars {
    bool hp = false;
    int64_t hp_value = 0; // the HP the bar tweens toward
    bool sp = false;
};
OwnBars own_bars(int32_t bars_self, bool dead, int64_t hp, int64_t max_hp, int64_t sp, int64_t max_sp);

// The cursor's drawn position: with sticky targeting, Shift held and an entity hovered it
// glides toward the entity's point by min(1, frame ms x 0.025) of the way; else it is the
// mouse.
void cursor_glide(float& x, float& y, float mouse_x, float mouse_y, bool sticky, bool shift, bool hovered,
                  float point_x, float point_y, float frame_ms);

// The targeting hint's text; null when none is shown.
const char* targeting_hint(bool ground_targeting, bool entity_targeting, bool in_game);

// The toast's opacity t seconds after the shot: fading in over 0.15 s, out from 1.5 s;
// negative from 2 s on (the toast ends).
float toast_alpha(float t);
// The map banner's opacity t seconds after entering: in over 0.5 s, out from 3 s; negative
// from 4 s on (the banner ends).
float banner_alpha(float t);

// The banner's box for a title of (tw, th) and a subtitle of (sw, sh) on a W x H display.
struct BannerLayout {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0; // the dark box
    float title_x = 0, title_y = 0;
    float sub_x = 0, sub_y = 0;
};
BannerLayout banner_layout(float W, float H, float tw, float th, float sw, float sh, bool subtitle);

// ---- state -------------------------------------------------------------------------------

// The screen overlays' state (screen_overlays.cpp). The name plates tween other entities'
// bars in hp_tweens too.
struct ScreenOverlayState {
    std::unordered_map<uint32_t, HpBarTween> hp_tweens; // HP bars by entity id
    std::unordered_map<uint32_t, HpBarTween> sp_tweens; // SP bars (only the own entry)
    CursorOverlay cursor;                               // the animated cursor; inactive without its sprite
    DamageSprites damage_sprites;                       // the critical burst of the combat texts
    uint8_t assets_tried = 0;                           // the cursor and damage sprites were loaded once
    float cursor_x = 0, cursor_y = 0;                   // the drawn cursor position, pixels
};

// Loads the cursor and damage sprites once the game data are there (GL context current);
// the frame tries again while they were not.
void init_screen_overlays(Game& g);
// Releases their textures (GL context current).
void shutdown_screen_overlays(Game& g);

// Drops the tweens of entities no longer in view (the own entries stay).
void prune_overlay_tweens(ScreenOverlayState& s, const std::unordered_map<uint32_t, Entity>& entities, uint32_t own_id);

// ---- the phase ---------------------------------------------------------------------------

// The frame's screen overlays, after the world overlay pass: in game the own bars, the own
// emotion bubble, the combat texts and the pruning; in every state the cursor, the hint, the
// toast; in game the map banner.
void screen_overlays(Game& g);
