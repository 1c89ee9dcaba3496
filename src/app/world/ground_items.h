#pragma once

// Ground items in the entity pass: the icon standing on the ground, its short fly-in when
// dropped, the chime for rare drops, the blink of old items and the rarity glow with its
// GL resources (made at the map load, kept for the run).

#include <cstdint>
#include <unordered_map>
#include <vector>

struct VanishMark;

// Where a dropped item flies in from.
struct DropOrigin {
    float x = 0.0f; // cell x
    float y = 0.0f; // cell y
};

// Ground item state (entity pass).
struct GroundItemState {
    std::unordered_map<uint32_t, uint32_t> drop_start;     // entity id -> SDL tick when first drawn
    std::unordered_map<uint32_t, DropOrigin> drop_origins; // entity id -> origin of its fly-in
    uint32_t glow_texture = 0;                             // 128 x 128 glow disc; 0 none
    uint32_t glow_program = 0;                             // glow program; 0 none
    int32_t loc_proj = -1, loc_depth = -1, loc_color = -1, loc_tex = -1;
    uint32_t glow_vao = 0, glow_vbo = 0; // six vertices of (x, y, u, v)
};

// Icon size in pixels: 60 / camera distance × 38.
float item_icon_size(float camera_distance);

// The fly-in offset of a dropped item's icon (added to its top-left), for age_s seconds
// since first drawn; (0, 0) from 0.45 s on. With an origin on screen at (px, py) the icon
// slides from there; without one it slides in from the right (odd ids) or left (even ids).
struct FlyIn {
    float dx = 0.0f, dy = 0.0f;
};
FlyIn item_fly_in(float age_s, float size, bool has_origin, float px, float py, float sx, float sy, uint32_t id);

// The age blink: intensity 0 until 40 s, then lit while the phase is below 0.55 - 0.2 × ramp.
float item_blink(float age_s, uint32_t id);
// Applies the blink intensity to a colour: r toward 1, g and b dimmed.
void apply_item_blink(float intensity, float& r, float& g, float& b);

// Glow parameters of a rarity tier (tier 0: none).
struct GlowParams {
    float r = 0, g = 0, b = 0;
    float alpha = 0;
    float beam_height = 0; // in icon sizes
    int sparkles = 0;
};
GlowParams item_glow_params(uint8_t tier);

// One sparkle of the glow: centre and alpha.
struct Sparkle {
    float x = 0, y = 0, alpha = 0;
};
Sparkle item_sparkle(int i, float age_s, float cx, float cy, float beam_half_width, float beam_height_px);

// The nearest recent drop origin to cell (cx, cy) within 3 cells (squared distance below 9;
// the earliest wins ties). False when none.
bool nearest_drop_origin(const std::vector<VanishMark>& marks, float cx, float cy, DropOrigin& out);

// The glow resources: the disc texture and the program with its buffer (GL context current).
// Logs shader errors; keeps a program that failed to link.
void create_glow_resources(GroundItemState& s);
void release_glow_resources(GroundItemState& s);

// The 128 x 128 glow disc (RGBA): white, alpha trunc(exp(-2.5 d²) × 255) inside the unit disc.
std::vector<uint8_t> glow_disc_pixels();
