/*
 * Draws the entities of the map other than the own character and the warp portals, together with
 * the effects of ground skill units, and records screen boxes for mouse picking. entity_pass_setup
 * runs first each frame: it binds caches and players, fills the frame record, picks the hovered
 * entity from the previous frame's boxes and prunes state of entities that are gone. entity_pass
 * then calls run_entity_pass, which places, colours and draws a list sorted by row, with sprites
 * going through a shared batch that flush_sprites empties. entity_pass_markers comes afterwards,
 * since it shows markers the pass collected. EntityPassState carries what lasts between frames,
 * such as effect handles, sound positions and boxes.
 */
#include "app/world/entity_pass.h"

#include "app/asset_reader.h"
#include "app/game.h"
#include "app/play/combat_step.h"
#include "app/play/walking.h"
#include "app/sounds.h"
#include "app/world/entity_pass_internal.h"
#include "app/world/world_passes.h"
#include "app/world/world_points.h"
#include "data/entity_db.h"
#include "net/kesh_net.h"
#include "render/camera.h"
#include "render/light_params.h"
#include "render/spr_effect_renderer.h"
#include "render/str_renderer.h"
#include "render/texture_upload.h"
#include "resources/altitude.h"
#include "services/log.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <imgui.h>
#include <numbers>

// ---- tables ------------------------------------------------------------------------------

namespace {

// A row uses one of its two sources: unit type 126 loops effect 315 with a null file, while 143
// has -1 and names ef_trap_03_3.str. ground_units tests the id first.
struct UnitEffectRow {
    uint32_t unit_type;
    int32_t effect_id; // -1: the file
    const char* file;  // under "data\texture\effect\"; null: the effect id
};

// clang-format off
constexpr UnitEffectRow SKILL_UNIT_EFFECT_TABLE[] = {
    {126, 315, nullptr},
    {127, 25, nullptr},
    {128, 317, nullptr},
    {129, 316, nullptr},
    {131, 319, nullptr},
    {132, 318, nullptr},
    {133, 141, nullptr},
    {135, 138, nullptr},
    {141, 74, nullptr},
    {142, 95, nullptr},
    {146, 171, nullptr},
    {154, 239, nullptr},
    {155, 240, nullptr},
    {156, 241, nullptr},
    {157, 242, nullptr},
    {177, 302, nullptr},
    {180, 374, nullptr},
    {183, 404, nullptr},
    {185, 517, nullptr},
    {187, 620, nullptr},
    {188, 631, nullptr},
    {189, 634, nullptr},
    {199, 674, nullptr},
    {202, 754, nullptr},
    {203, 732, nullptr},
    {204, 822, nullptr},
    {205, 825, nullptr},
    {206, 827, nullptr},
    {207, 828, nullptr},
    {208, 829, nullptr},
    {218, 856, nullptr},
    {220, 920, nullptr},
    {221, 926, nullptr},
    {222, 860, nullptr},
    {230, 912, nullptr},
    {143, -1, "ef_trap_03_3.str"},
    {144, -1, "ef_trap_02.str"},
    {145, -1, "ef_trap_01.str"},
    {147, -1, "ef_trap_03.str"},
    {148, -1, "ef_trap_03_6.str"},
    {149, -1, "ef_trap_03_4.str"},
    {150, -1, "ef_trap_03_5.str"},
    {151, -1, "ef_trap_03_2.str"},
    {152, -1, "ef_trap_04.str"},
    {153, -1, "ef_trap_05.str"},
    {158, -1, "278_ground.str"},
    {159, -1, "279_ground.str"},
    {160, -1, "280_ground.str"},
    {161, -1, "281_ground.str"},
    {162, -1, "282_ground.str"},
    {163, -1, "283_ground.str"},
    {164, -1, "284_ground.str"},
    {165, -1, "285_ground.str"},
    {166, -1, "277_ground.str"},
    {167, -1, "286_ground.str"},
    {168, -1, "287_ground.str"},
    {169, -1, "288_ground.str"},
    {170, -1, "289_ground.str"},
    {171, -1, "290_ground.str"},
    {172, -1, "291_ground.str"},
    {173, -1, "292_ground.str"},
    {174, -1, "293_ground.str"},
    {175, -1, "294_ground.str"},
    {179, -1, "370_ground.str"},
    {181, -1, "394_ground.str"},
    {182, -1, "405_ground.str"},
    {184, -1, "522_ground.str"},
    {210, -1, "ef_trap_3_magenta.str"},
    {211, -1, "ef_trap_3_cobalt.str"},
    {212, -1, "ef_trap_3_maze.str"},
    {213, -1, "ef_trap_3_verdure.str"},
    {214, -1, "ef_trap_3_fire.str"},
    {215, -1, "ef_trap_3_ice.str"},
    {216, -1, "ef_trap_3_shock.str"},
    {217, -1, "ef_trap_3_cluster.str"},
    {229, -1, "ef_trap_3_thorn.str"}
};
// clang-format on
static_assert(std::size(SKILL_UNIT_EFFECT_TABLE) == 76);

// Side lengths in cells, by skill level. levels is the number of entries filled in; the rest of
// side is zero and is not reached, because aoe_side clamps to levels. It must be at least 1, or
// the clamped index would be -1.
struct AoeRow {
    uint16_t skill;
    uint8_t levels;
    uint8_t side[11];
};

// clang-format off
constexpr AoeRow SKILL_AOE_TABLE[] = {
    {18, 1, {1}},
    {21, 1, {5}},
    {25, 1, {3}},
    {47, 10, {3, 3, 3, 3, 3, 5, 5, 5, 5, 5}},
    {69, 1, {3}},
    {70, 1, {5}},
    {79, 1, {7}},
    {83, 1, {7}},
    {85, 1, {11}},
    {89, 1, {11}},
    {91, 1, {5}},
    {92, 1, {5}},
    {120, 1, {3}},
    {123, 1, {5}},
    {130, 1, {3}},
    {140, 1, {2}},
    {220, 1, {5}},
    {229, 1, {3}},
    {285, 1, {7}},
    {286, 1, {7}},
    {287, 1, {7}},
    {288, 5, {7, 7, 9, 9, 11}},
    {404, 1, {3}},
    {478, 1, {7}},
    {483, 1, {3}},
    {484, 1, {5}},
    {538, 10, {3, 3, 3, 5, 5, 5, 7, 7, 7, 9}},
    {541, 5, {3, 3, 5, 5, 7}},
    {670, 1, {11}},
    {708, 1, {19}},
    {733, 1, {7}},
    {736, 5, {7, 7, 9, 9, 11}},
    {737, 1, {11}},
    {739, 1, {7}},
    {2008, 10, {3, 3, 3, 5, 5, 5, 7, 7, 9, 9}},
    {2032, 1, {5}},
    {2044, 1, {5}},
    {2211, 1, {7}},
    {2213, 1, {19}},
    {2253, 1, {5}},
    {2260, 3, {5, 7, 9}},
    {2261, 3, {7, 5, 3}},
    {2299, 1, {3}},
    {2300, 1, {1}},
    {2301, 1, {5}},
    {2302, 1, {5}},
    {2303, 1, {7}},
    {2317, 1, {3}},
    {2321, 1, {11}},
    {2418, 1, {11}},
    {2419, 1, {3}},
    {2429, 5, {9, 9, 11, 13, 15}},
    {2446, 5, {7, 7, 7, 9, 9}},
    {2447, 5, {7, 7, 7, 9, 9}},
    {2449, 5, {7, 7, 9, 9, 11}},
    {2450, 1, {7}},
    {2452, 1, {7}},
    {2453, 5, {3, 3, 5, 5, 7}},
    {2455, 5, {3, 3, 5, 5, 7}},
    {2465, 1, {3}},
    {2466, 1, {3}},
    {2467, 1, {3}},
    {2468, 1, {3}},
    {2483, 1, {9}},
    {2485, 1, {5}},
    {2486, 1, {5}},
    {2490, 1, {3}},
    {2518, 5, {3, 3, 5, 5, 7}},
    {2571, 1, {5}},
    {3006, 1, {3}},
    {3008, 9, {3, 3, 3, 3, 3, 3, 3, 3, 5}},
    {3009, 1, {7}},
    {3020, 1, {5}},
    {5004, 10, {3, 3, 3, 5, 5, 5, 7, 7, 9, 9}},
    {5006, 1, {7}},
    {8020, 1, {7}},
    {8025, 10, {3, 3, 3, 5, 5, 5, 7, 7, 7, 9}},
    {8041, 10, {3, 3, 3, 5, 5, 5, 7, 7, 7, 9}},
    {8043, 1, {3}}
};
// clang-format on
static_assert(std::size(SKILL_AOE_TABLE) == 79);

// Ground height (world y) under a point of the grid, bilinear over its cell's corners.
float ground_bilinear(const Altitude& alt, float fx, float fz)
{
    // The caller keeps fx and fz inside the grid, as nothing is checked here. Heights 0 and 1 lie
    // on the edge v = 0, heights 2 and 3 on v = 1. Stored heights have the opposite sign of world
    // y: with {-4, -8, -4, -8} and u = 0.25 both edges give -5, and the result is 5.
    const int x = static_cast<int>(fx), y = static_cast<int>(fz);
    const Altitude::Cell& cell =
        alt.cells[static_cast<size_t>(y) * static_cast<size_t>(alt.width) + static_cast<size_t>(x)];
    const float u = fx - static_cast<float>(x), v = fz - static_cast<float>(y);
    const float top = cell.heights[0] + (cell.heights[1] - cell.heights[0]) * u;
    const float bottom = cell.heights[2] + (cell.heights[3] - cell.heights[2]) * u;
    return -(top + (bottom - top) * v);
}

} // namespace

// ---- decisions ---------------------------------------------------------------------------

void compute_status_tint(uint16_t opt1, uint16_t opt2, float& r, float& g, float& b)
{
    // Starts from white, so whatever the caller had in r, g and b is lost. The health bits add up
    // by multiplication: 0x0001 with 0x0004 gives r = 0.75 × 0.85 = 0.6375, g = 0.90 and b = 0.75.
    r = g = b = 1.0f;
    // Health-state bits first, in this order; then at most one body state.
    if (opt2 & 0x0001) {
        r *= 0.75f;
        b *= 0.75f;
    }
    if (opt2 & 0x0040) {
        g *= 0.55f;
        b *= 0.55f;
    }
    if (opt2 & 0x0002) {
        r *= 0.55f;
        g *= 0.45f;
        b *= 0.65f;
    }
    if (opt2 & 0x0010) {
        r *= 0.70f;
        g *= 0.70f;
        b *= 0.78f;
    }
    if (opt2 & 0x0004) {
        r *= 0.85f;
        g *= 0.90f;
    }
    // opt1 is compared as a whole value, not as bits, so one body state applies at a time. Values
    // outside 1, 2, 3, 4 and 6 leave the tint alone.
    switch (opt1) {
    case 1:
    case 6:
        r *= 0.55f;
        g *= 0.50f;
        b *= 0.45f;
        break;
    case 2:
        r *= 0.55f;
        g *= 0.75f;
        // This factor is above 1, so a tint can leave the range 0 to 1.
        b *= 1.05f;
        break;
    case 3:
        r *= 0.95f;
        g *= 0.92f;
        b *= 0.55f;
        break;
    case 4:
        r *= 0.65f;
        g *= 0.70f;
        b *= 0.95f;
        break;
    default:
        break;
    }
}

// Moves a depth toward the viewer so that an upright sprite wins against the ground it stands on.
// The bias falls with the square of the camera distance: 0.0002 at 60, 0.00005 at 120, 0.0008 at
// 30.
float entity_depth_bias(float depth, float camera_distance)
{
    // The lower bound of 1 avoids a division by zero and limits the bias to 0.0002 × 3600 = 0.72.
    const float k = 60.0f / std::max(1.0f, camera_distance);
    return std::max(0.0f, depth - 0.0002f * k * k);
}

// Gives entities of the OTHER class a size between 0.92 and 1.08 that depends on the id alone, so
// it stays the same from frame to frame.
float entity_size_factor(uint32_t id, int32_t class_kind)
{
    if (class_kind != EntityDb::OTHER)
        return 1.0f;
    // Multiplying by a large odd constant scatters neighbouring ids. Id 1 gives 0x79B1 = 31153, a
    // factor of about 0.996.
    const uint32_t h = (id * 0x9E3779B1u) & 0xFFFFu;
    return 1.0f + 0.16f * (static_cast<float>(h) / 65535.0f) - 0.08f;
}

// Multiplies the fade after death with the fade of leaving or appearing. A time of 0 means that
// the event has not been set.
float entity_alpha(const FadeTimes& t, uint32_t now_steady)
{
    float a = 1.0f;
    if (t.removal_time != 0 && static_cast<int32_t>(now_steady - t.death_time) > 0) {
        const float e = static_cast<float>(static_cast<int32_t>(now_steady - t.death_time));
        // The body stays opaque for the delay, 800 ms by default, and then fades over 400 ms: 1000
        // ms after death it is at 1 - 200 / 400 = 0.5. Once the removal time is reached it is 0,
        // however far the fade has got.
        const float fd = t.fade_delay ? static_cast<float>(t.fade_delay) : 800.0f;
        if (e > fd) {
            if (static_cast<int32_t>(now_steady - t.removal_time) >= 0)
                a = 0.0f;
            else
                a = std::max(0.0f, 1.0f - (e - fd) / 400.0f);
        }
    }
    // Signed, so a start that lies ahead counts as 0 ms elapsed instead of a huge unsigned number.
    auto since = [&](uint32_t start) {
        return static_cast<float>(std::max(0, static_cast<int32_t>(now_steady - start)));
    };
    // Leaving takes precedence over appearing, so an entity that vanishes during its fade-in uses
    // the fade-out alone.
    if (t.fade_out != 0)
        a *= 1.0f - std::min(1.0f, since(t.fade_out) / 400.0f);
    else if (t.fade_in != 0)
        a *= std::min(1.0f, since(t.fade_in) / 400.0f);
    return a;
}

// Brightens during the last 120 ms before end, from 2.0 down to 1.0; with 60 ms left the factor is
// 1.5.
float hit_flash_factor(uint32_t now, uint32_t end)
{
    // The min keeps the subtraction from wrapping: for end = 50 the window starts at 0.
    if (end == 0 || now >= end || now < end - std::min<uint32_t>(end, 120))
        return 1.0f;
    return 1.0f + static_cast<float>(end - now) / 120.0f;
}

// Three sines a third of a turn apart vary each channel between 0.88 and 1.0. Id 0 gives about
// 0.94, 0.99 and 0.89, and ids 360 apart look the same.
void hue_variation(uint32_t id, float& r, float& g, float& b)
{
    const float phase = static_cast<float>(id % 360) * std::numbers::pi_v<float> / 180.0f;
    r *= 0.94f + 0.06f * std::sin(phase);
    g *= 0.94f + 0.06f * std::sin(phase + 2.094f);
    b *= 0.94f + 0.06f * std::sin(phase + 4.189f);
}

// Skills missing from the table give 0, which colour() reads as no area.
int32_t aoe_side(uint16_t skill_id, int32_t level)
{
    for (const AoeRow& row : SKILL_AOE_TABLE) {
        if (row.skill != skill_id)
            continue;
        // A level outside the row uses the nearest entry. For skill 288, level 0 gives 7, level 3
        // gives 9 and level 9 gives 11.
        const int32_t i = std::min(std::max(level, 1) - 1, static_cast<int32_t>(row.levels) - 1);
        return row.side[i];
    }
    return 0;
}

bool in_aoe(float cx, float cy, int32_t ax, int32_t ay, int32_t size)
{
    // Integer division: side 5 reaches 2 cells either way, and side 2 reaches 1, the same as side
    // 3. The area is a square, and an entity walking between cells is tested at its fractional
    // position.
    const float half = static_cast<float>(size / 2);
    return std::fabs(cx - static_cast<float>(ax)) <= half && std::fabs(cy - static_cast<float>(ay)) <= half;
}

bool skill_unit_effect(uint32_t unit_type, UnitEffect& out)
{
    for (const UnitEffectRow& row : SKILL_UNIT_EFFECT_TABLE) {
        if (row.unit_type == unit_type) {
            out.effect_id = row.effect_id;
            out.file = row.file;
            return true;
        }
    }
    // A miss resets out, so no row of an earlier lookup stays in it.
    out = UnitEffect{};
    return false;
}

// The first match decides: aiming beats hovering, the hovered object's type beats its class, and
// near_warp counts when nothing is hovered. A hovered portal and a near one give the same 7.
int32_t cursor_kind(bool targeting, bool hovered_present, uint8_t hovered_type, int32_t hovered_class_kind,
                    bool near_warp)
{
    if (targeting)
        return 10;
    if (hovered_present) {
        if (hovered_type == 2)
            return 9;
        if (hovered_type == 5)
            return 5;
        if (hovered_class_kind == EntityDb::WARP_PORTAL)
            return 7;
        return 1;
    }
    return near_warp ? 7 : 0;
}

// Lowers the pitch when the eye is less than 4 units above the ground. The new angle solves
// target_y - distance × sin(pitch) = ground_y + 4: with target 10, ground 8 and distance 40, v is
// -0.05 and so is the angle, nearly.
float clearance_pitch(float pitch, float eye_y, float ground_y, float target_y, float distance)
{
    // The negated comparisons also return the old pitch for NaN heights or distances.
    if (!(eye_y < ground_y + 4.0f) || !(distance > 0.0f))
        return pitch;
    // The clamp keeps asin inside its domain when the target is further from the wanted height
    // than the distance allows.
    const float v = std::clamp((target_y - ground_y - 4.0f) / distance, -1.0f, 1.0f);
    return std::min(pitch, std::asin(v));
}

float eye_clearance_pitch(const Camera& camera, const Altitude& altitude)
{
    // ground_bilinear indexes the cells without a check, so a map whose cell list is shorter than
    // its size is turned away here.
    if (altitude.width <= 0 || altitude.height <= 0 ||
        altitude.cells.size() < static_cast<size_t>(altitude.width) * static_cast<size_t>(altitude.height))
        return camera.pitch;
    float eye[3];
    camera.get_eye_position(eye);
    // An eye that is no point has no ground under it (and no cell to index).
    if (!std::isfinite(eye[0]) || !std::isfinite(eye[1]) || !std::isfinite(eye[2]))
        return camera.pitch;
    // The margin of 1.001 keeps the truncated index below the last column: width 200 allows up to
    // 198.999, so cell 198. A map one cell wide gets 0.
    const float last_x = std::max(0.0f, static_cast<float>(altitude.width) - 1.001f);
    const float last_z = std::max(0.0f, static_cast<float>(altitude.height) - 1.001f);
    const float fx = std::clamp(eye[0], 0.0f, last_x);
    // World z runs against the grid's y, hence the minus sign.
    const float fz = std::clamp(-eye[2], 0.0f, last_z);
    return clearance_pitch(camera.pitch, eye[1], ground_bilinear(altitude, fx, fz), camera.target[1], camera.distance);
}

// A smooth step from day to night: 0 for a sun height of 0.3 or more, 0.5 at 0.15, and 1 at 0 or
// below.
float night_lightmap_weight(float sun_height)
{
    const float t = std::clamp(1.0f - sun_height / 0.3f, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// The limit of 1 applies before env_light is multiplied in: ambient 0.5 with diffuse 0.8 gives
// 1.1, cut to 1.0 and then scaled.
void sprite_light(const LightParams& light, float out[3])
{
    for (int ch = 0; ch < 3; ++ch)
        out[ch] = std::min(1.0f, light.ambient[ch] + 0.75f * light.diffuse[ch]) * light.env_light[ch];
}

void sprite_additive_light(const EntityPassFrame& f, const float foot[3], float out[3])
{
    // Cleared first, because the early returns below hand out whatever has been summed so far.
    out[0] = out[1] = out[2] = 0.0f;
    if (!f.light)
        return;
    // The point lights that reach the feet, under the map's light.
    const LightParams& L = *f.light;
    // The count is held to the size of the light arrays before it is used as a loop bound.
    const int n = std::clamp(L.num_point_lights, 0, MAX_POINT_LIGHTS);
    for (int i = 0; i < n; ++i) {
        // The falloff is cubed, so light gathers near its source: at half the range it adds 0.125
        // × 0.8 = 0.1 of the light's colour.
        const float k = entity_pass_internal::point_light_falloff(L, i, foot);
        for (int ch = 0; k > 0.0f && ch < 3; ++ch)
            out[ch] += k * k * k * 0.8f * L.pl_color[i][ch];
    }
    // Done before the lightmap is added, so env_light scales the point lights but not the
    // lightmap's share.
    for (int ch = 0; ch < 3; ++ch)
        out[ch] *= L.env_light[ch];
    // At night, the terrain's lightmap under the feet.
    const float night = night_lightmap_weight(f.sun_height);
    const std::vector<uint8_t>* lm = f.lightmap_pixels;
    if (!(night > 0.001f) || !lm || f.lightmap_w <= 0 || f.lightmap_h <= 0 || f.ground_w <= 0 || f.ground_h <= 0)
        return;
    // The texel whose truncated coordinates lie inside the image.
    const float u = 0.5f * foot[0] / static_cast<float>(f.ground_w) * static_cast<float>(f.lightmap_w);
    // A ground tile spans two world units, hence the 0.5. With ground_w 100 and lightmap_w 1024, a
    // foot at x = 100 lands on column 512.
    const float v = 0.5f * -foot[2] / static_cast<float>(f.ground_h) * static_cast<float>(f.lightmap_h);
    // Values between -1 and 0 are let through because they truncate to texel 0. NaN fails the
    // comparisons and leaves.
    if (!(u > -1.0f && v > -1.0f && u < static_cast<float>(f.lightmap_w) && v < static_cast<float>(f.lightmap_h)))
        return;
    // The max comes before the cast, since converting a negative float to an unsigned type is
    // undefined.
    const size_t px = static_cast<size_t>(std::max(0.0f, u)), py = static_cast<size_t>(std::max(0.0f, v));
    const size_t at = (py * static_cast<size_t>(f.lightmap_w) + px) * 4;
    // Guards against a pixel buffer shorter than its stated width and height; a texel takes four
    // bytes.
    if (at + 3 >= lm->size())
        return;
    for (int ch = 0; ch < 3; ++ch)
        out[ch] += (*lm)[at + static_cast<size_t>(ch)] / 255.0f * night;
}

// ---- the pass: helpers -------------------------------------------------------------------

namespace entity_pass_internal {

// World height of the ground at a cell position, or 0 when there is no altitude map.
float ground_at(const Altitude* alt, float cx, float cy)
{
    if (!alt)
        return 0.0f;
    float x = 0, y = 0, z = 0;
    cell_to_world(*alt, cx, cy, x, y, z);
    return y;
}

// 1 - distance / range of point light i at p; 0 at or beyond its range.
float point_light_falloff(const LightParams& L, int i, const float p[3])
{
    const float dx = L.pl_pos[i][0] - p[0], dy = L.pl_pos[i][1] - p[1], dz = L.pl_pos[i][2] - p[2];
    const float d2 = dx * dx + dy * dy + dz * dz, range = L.pl_range[i];
    // Comparing squares saves the root for lights out of reach. The separate range test is needed
    // because the square of a negative range would be positive.
    if (!(d2 < range * range) || !(range > 0.0f))
        return 0.0f;
    return 1.0f - std::sqrt(d2) / range;
}

// Gathers the entity's times for the animation choice. Two clocks are involved: hurt, attack and
// skill times go with now, while the death time goes with now_steady.
ActTimers timers_of(const Entity& e, const PassContext& c, bool still_moving)
{
    ActTimers t;
    t.now = c.f.now;
    t.now_steady = c.f.now_steady;
    // A scheduled removal is what marks an entity as dying.
    t.dying = e.remove_at != 0;
    t.death_time = e.died_at;
    t.sitting = e.state == 2;
    t.hurt_start = e.hurt_started;
    t.hurt_end = e.hurt_until;
    t.casting = e.casting != 0;
    t.skill_start = e.skill_anim_started;
    t.skill_end = e.skill_anim_until;
    t.skill_id = e.skill_anim_id;
    t.attack_start = e.attack_started;
    t.attack_end = e.attack_until;
    t.attack_duration = e.attack_motion_ms;
    t.still_moving = still_moving;
    t.walk_speed = e.speed;
    // walking is the entity's own flag, while still_moving says whether place() found it still
    // under way on its path; the two can differ.
    t.walking = e.moving != 0;
    t.head_dir = e.head_dir;
    return t;
}

// ---- sprite batches ----

void add_group(PassContext& c, const SpriteGroup& group)
{
    // Without a queue no quads were collected, so a group would have nothing to refer to.
    if (!c.out.queue)
        return;
    c.s.batch.groups.push_back(group);
    // With batching off each group is flushed at once, through the same code path.
    if (!c.t.batch_sprites)
        flush_sprites(c);
}

// Draws the queued groups in batches (the order of schedule_sprite_groups keeps the picture
// of drawing them one by one): colour without depth writes, colour with depth writes, depth
// without colour. Leaves depth and colour writes on.
void flush_sprites(PassContext& c)
{
    SpriteBatch& b = c.s.batch;
    if (c.sr && !b.quads.empty()) {
        schedule_sprite_groups(b.quads, b.groups, b.schedule);
        // The quads go up once, in scheduled order, so each step below can draw a contiguous
        // range.
        c.sr->upload_quads(b.quads.data(), b.schedule.order.size(), b.schedule.order.data());
        // -1 matches no phase, so the first step sets the write masks; later steps touch them when
        // the phase changes.
        int mode = -1;
        for (const SpriteStep& step : b.schedule.steps) {
            const int phase = static_cast<int>(step.phase);
            if (c.t.gl_state && phase != mode) {
                const GLboolean colour = step.phase == SpritePhase::Depth ? GL_FALSE : GL_TRUE;
                glDepthMask(step.phase == SpritePhase::Colour ? GL_FALSE : GL_TRUE);
                glColorMask(colour, colour, colour, colour);
                mode = phase;
            }
            c.sr->draw_uploaded(step.first, step.count);
        }
        // mode is still -1 when GL state is not managed here, and then the masks are left alone.
        if (mode != -1) {
            glDepthMask(GL_TRUE);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
    }
    // Emptied even without a renderer, or the queue would grow from frame to frame.
    b.quads.clear();
    b.groups.clear();
}

// ---- frame sounds ----

void frame_sound(PassContext& c, const Entity& e, const EntityFrame& ef, const Action& act, size_t a, size_t fr,
                 size_t group, bool clean_up)
{
    // The entity's entry follows every frame shown: a sound frame sounds as it is reached, once
    // while it stays, and again when it comes round (the next blow, a loop).
    const bool reached = frame_sound_due(c.s.ent_sound_state[e.id], a, fr, group);
    // The sound state has already been updated at this point, so frames without a sound are
    // followed as well. a and fr must be valid indices.
    const ActFrame& frame = act.actions[a].frames[fr];
    if (!reached || frame.event < 0 || static_cast<size_t>(frame.event) >= act.sound_names.size())
        return;
    const std::string& name = act.sound_names[static_cast<size_t>(frame.event)];
    if (!name.empty() && c.t.play_sound)
        c.t.play_sound(name, c.eye, ef.foot);
    // Turns an action index into its group: with 8 directions per group, action 17 gives 2. The
    // max avoids a division by zero.
    const size_t g = a / std::max<size_t>(1, group);
    if (clean_up && (g == 2 || g == 3) && c.t.drop_fallback_sounds)
        c.t.drop_fallback_sounds(e.id);
}

// ---- placement and colour ----

// Foot, depth gradient and water clip of the sprite renderer for this entity.
void sprite_setup(PassContext& c, const EntityFrame& ef, bool gradient)
{
    if (!c.sr)
        return;
    c.sr->set_foot_world(ef.foot[0], ef.foot[1], ef.foot[2]);
    if (gradient) {
        // A point 2.5 units above the feet stands for the head. The depth difference between the
        // two is spread over 120 scaled pixels, so an upright sprite gets nearly the depth a
        // standing body would have.
        const float head[3] = {ef.foot[0], ef.foot[1] + 2.5f, ef.foot[2]};
        float hx = 0, hy = 0, dh = 0;
        if (world_to_screen(c.vp, head, c.f.screen_w, c.f.screen_h, hx, hy, &dh))
            c.sr->set_depth_gradient(std::max(0.0f, ef.depth - dh), ef.sy, 120.0f * ef.scale);
        else
            c.sr->set_depth_gradient(0.0f, ef.sy, 120.0f * ef.scale);
    } else {
        c.sr->set_depth_gradient(0.0f, 0.0f, 1.0f);
    }
    // Stays -1 when the water is not above the feet or its surface does not project to the screen.
    float wy = -1.0f;
    if (c.f.water_level > ef.foot[1]) {
        const float w[3] = {ef.foot[0], c.f.water_level, ef.foot[2]};
        float wx = 0, sy = 0;
        if (world_to_screen(c.vp, w, c.f.screen_w, c.f.screen_h, wx, sy))
            wy = sy;
    }
    // Set on each call, so an entity on dry land does not inherit the clip of the one before.
    c.sr->set_water_clip(wy);
}

ActDrawParams params_of(const EntityFrame& ef)
{
    ActDrawParams p;
    p.scale = ef.scale;
    p.base_x = ef.sx;
    p.base_y = ef.sy;
    p.r = ef.r;
    p.g = ef.g;
    p.b = ef.b;
    p.alpha = ef.alpha;
    p.depth = ef.depth;
    p.fog_dist = ef.fog;
    return p;
}

} // namespace entity_pass_internal

using namespace entity_pass_internal;

namespace {

// ---- effects on entities and ground units ----

void remove_effect(const PassContext& c, const AttachedEffect& fx)
{
    // A handle of 0 means none. The record itself is not changed, so the caller has to erase it
    // afterwards.
    if (fx.str_handle && c.t.str_effects)
        c.t.str_effects->remove(fx.str_handle);
    if (fx.spr_handle && c.t.spr_effects)
        c.t.spr_effects->remove(fx.spr_handle);
}

void move_effect(const PassContext& c, const AttachedEffect& fx, const float p[3])
{
    if (fx.str_handle && c.t.str_effects)
        c.t.str_effects->update_position(fx.str_handle, p[0], p[1], p[2]);
    if (fx.spr_handle && c.t.spr_effects)
        c.t.spr_effects->update_position(fx.spr_handle, p[0], p[1], p[2]);
}

// Spawns effect id at p, looping: the keyframed renderer first, then the sprite renderer.
AttachedEffect spawn_effect_id(const PassContext& c, int32_t id, const float p[3])
{
    AttachedEffect fx;
    // At most one of the two handles is set. If both stay 0 the spawn failed, and the callers
    // store nothing.
    if (c.t.str_effects)
        fx.str_handle = c.t.str_effects->spawn(id, p[0], p[1], p[2], true);
    if (!fx.str_handle && c.t.spr_effects)
        fx.spr_handle = c.t.spr_effects->spawn(id, p[0], p[1], p[2], true);
    return fx;
}

// ---- ground skill units ----

void ground_units(PassContext& c)
{
    // Keeps one looping effect per visible unit: units already known are moved, new ones spawned,
    // and the rest removed at the end. Markers are rebuilt from scratch each frame.
    EntityPassState& s = c.s;
    s.scratch_ids.clear();
    s.unit_markers.clear();
    const Altitude* alt = c.f.altitude;
    for (const auto& [uid, unit] : c.net.skills_.units) {
        // A hidden unit does not enter scratch_ids, so the loop at the end removes its effect.
        if (!unit.visible)
            continue;
        s.scratch_ids.push_back(uid);
        float p[3] = {unit.x + 0.5f, 0.0f, -(unit.y + 0.5f)};
        // Outside the map the height stays 0, which avoids looking up a cell that does not exist.
        if (alt && unit.x >= 0 && unit.y >= 0 && unit.x < alt->width && unit.y < alt->height)
            p[1] = ground_at(alt, unit.x, unit.y);
        if (auto fx = s.unit_effects.find(uid); fx != s.unit_effects.end()) {
            move_effect(c, fx->second, p);
            continue;
        }
        UnitEffect row;
        const bool has_row = skill_unit_effect(unit.unit_type, row);
        if (has_row && row.effect_id >= 0) {
            const AttachedEffect fx = spawn_effect_id(c, row.effect_id, p);
            if (fx.str_handle || fx.spr_handle)
                s.unit_effects[uid] = fx;
            continue; // both failed: tried again next frame
        }
        // Units with a file row do not fall through to a marker, even when the spawn fails; the
        // next frame tries again.
        if (has_row && row.file) {
            if (c.t.str_effects) {
                const std::string path = std::string("data\\texture\\effect\\") + row.file;
                const uint32_t h = c.t.str_effects->spawn_str_path(path.c_str(), p[0], p[1], p[2], true);
                if (h)
                    s.unit_effects[uid] = AttachedEffect{h, 0};
            }
            continue;
        }
        // Units without a table row are marked by a circle instead. The point is lifted 0.15 above
        // the ground, and its screen position is kept for entity_pass_markers.
        const float q[3] = {p[0], p[1] + 0.15f, p[2]};
        float mx = 0, my = 0;
        if (world_to_screen(c.vp, q, c.f.screen_w, c.f.screen_h, mx, my))
            s.unit_markers.push_back(UnitMarker{mx, my, unit.owner_id == c.own_id});
    }
    // Effects of units no longer listed.
    for (auto it = s.unit_effects.begin(); it != s.unit_effects.end();) {
        if (std::find(s.scratch_ids.begin(), s.scratch_ids.end(), it->first) == s.scratch_ids.end()) {
            remove_effect(c, it->second);
            it = s.unit_effects.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- aimed area ----

void aimed_area(PassContext& c)
{
    EntityPassState& s = c.s;
    const Altitude* alt = c.f.altitude;
    // Size 0 and cell -1 switch off the red tint in colour().
    if (!c.f.ground_targeting || !alt || alt->width <= 0) {
        s.aoe_size = 0;
        s.aoe_cell_x = s.aoe_cell_y = -1;
        return;
    }
    // When the pointer hits no cell, the last cell stays, so the area does not jump away.
    if (alt->height > 0 && c.f.mouse_cell_ok) {
        s.aoe_cell_x = c.f.mouse_cell_x;
        s.aoe_cell_y = c.f.mouse_cell_y;
    }
    int32_t level = c.f.target_level;
    // Without a level in the aim, the learned level of the skill is used. If the skill is not in
    // the list either, the level stays at 0 or below and aoe_side takes its first entry.
    if (level <= 0) {
        for (const SkillEntry& sk : c.net.skills_.list)
            if (sk.skill_id == c.f.target_skill) {
                level = sk.level;
                break;
            }
    }
    s.aoe_size = aoe_side(c.f.target_skill, level);
}

// ---- placement and colour ----

bool place(PassContext& c, const Entity& e, EntityFrame& ef)
{
    // Fills the position, screen point, depth, scale and fog distance of ef. False means the feet
    // do not project into the visible depth range, and the caller then skips the entity for this
    // frame.
    const Camera& cam = *c.f.camera;
    ef.cx = e.x;
    ef.cy = e.y;
    if (e.type == 2) {
        ef.cx += e.item_offset_x;
        ef.cy += e.item_offset_y;
    }
    ef.move_dir = e.dir;
    ef.still_moving = false;
    // A walking entity is shown between cells: the path replaces the cell position and the
    // direction set above. A speed of 0 is read as 150.
    if (e.moving && e.path.count > 3)
        ef.still_moving =
            walk_path_visual_pos_at(e.path, e.speed ? e.speed : 150.0f, c.f.steady_now, ef.cx, ef.cy, ef.move_dir);
    ef.foot[0] = ef.cx + 0.5f;
    // The small lift keeps the feet from lying exactly in the ground surface.
    ef.foot[1] = ground_at(c.f.altitude, ef.cx, ef.cy) + 0.03f;
    ef.foot[2] = -(ef.cy + 0.5f);
    float d = 0;
    if (!world_to_screen(c.vp, ef.foot, c.f.screen_w, c.f.screen_h, ef.sx, ef.sy, &d) || d < 0.0f || d > 1.0f)
        return false;
    ef.depth = entity_depth_bias(d, cam.distance);
    // The first row of the view matrix is the camera's right axis. One world unit along it,
    // measured on the screen, gives the pixels per unit at this depth: a distance of 40 pixels
    // makes the scale 40 × ACT_PIXEL_WORLD.
    const float right[3] = {ef.foot[0] + c.view[0], ef.foot[1] + c.view[4], ef.foot[2] + c.view[8]};
    float rx = 0, ry = 0;
    if (world_to_screen(c.vp, right, c.f.screen_w, c.f.screen_h, rx, ry))
        ef.scale = ACT_PIXEL_WORLD * std::hypot(rx - ef.sx, ry - ef.sy);
    else
        ef.scale = 160.0f / std::max(0.001f, cam.distance);
    ef.scale *= entity_size_factor(e.id, EntityDb::classify(e.job));
    // Measured from the eye to the feet, so entities off the centre of view get their own fog
    // distance.
    const float dx = c.eye[0] - ef.foot[0], dy = c.eye[1] - ef.foot[1], dz = c.eye[2] - ef.foot[2];
    ef.fog = std::sqrt(dx * dx + dy * dy + dz * dz);
    return true;
}

void freeze_effect(PassContext& c, const Entity& e, const EntityFrame& ef)
{
    // Brings the effect in line with the body state: state 2 has one, and another state removes
    // it. A failed spawn is not stored, so it is tried again while the state lasts.
    auto it = c.s.freeze_effects.find(e.id);
    if (e.body_state == 2) {
        if (it != c.s.freeze_effects.end()) {
            move_effect(c, it->second, ef.foot);
            return;
        }
        const AttachedEffect fx = spawn_effect_id(c, 134, ef.foot);
        if (fx.str_handle || fx.spr_handle) {
            c.s.freeze_effects[e.id] = fx;
            log_write("[Freeze] spawn aid=%u str_id=%u\n", e.id, fx.str_handle ? fx.str_handle : fx.spr_handle);
        }
    } else if (it != c.s.freeze_effects.end()) {
        remove_effect(c, it->second);
        c.s.freeze_effects.erase(it);
        log_write("[Freeze] despawn aid=%u\n", e.id);
    }
}

// Builds the entity's colour and alpha, and on the way updates its freeze effect and the
// renderer's additive light. It needs the position from place() and must run before the draw
// functions, which read ef.r, ef.g, ef.b and ef.alpha.
void colour(PassContext& c, const Entity& e, EntityFrame& ef)
{
    float r = 1, g = 1, b = 1;
    compute_status_tint(e.body_state, e.health_state, r, g, b);
    for (const StatusIcon& st : e.statuses)
        if (st.status_id == 31) {
            r *= 0.72f;
            g *= 0.65f;
            b *= 1.12f;
            break;
        }
    // The time of the last line is shared between entities, so the log gets at most one line in 2
    // seconds.
    if ((e.body_state || e.health_state) && c.f.now - c.s.last_tint_log > 2000) {
        log_write("[Tint] aid=%u opt1=%u opt2=%u \xE2\x86\x92 r=%.2f g=%.2f b=%.2f\n", e.id,
                  static_cast<unsigned>(e.body_state), static_cast<unsigned>(e.health_state), r, g, b);
        c.s.last_tint_log = c.f.now;
    }
    freeze_effect(c, e, ef);
    if (c.sr) {
        float add[3];
        sprite_additive_light(c.f, ef.foot, add);
        c.sr->set_additive_light(add[0], add[1], add[2]);
    }
    // The tint, the hit flash and the map light are multiplied, so a flash brightens a tinted
    // entity without hiding its tint.
    const float flash = hit_flash_factor(c.f.now, e.hit_until);
    ef.r = r * flash * c.light[0];
    ef.g = g * flash * c.light[1];
    ef.b = b * flash * c.light[2];
    if (e.type == 5 && !e.boss)
        hue_variation(e.id, ef.r, ef.g, ef.b);
    // Players and monsters inside the aimed square turn red. This comes after the other factors,
    // and a cell of -1 means that nothing has been aimed at yet.
    if (c.s.aoe_size != 0 && c.s.aoe_cell_x >= 0 && c.f.ground_targeting && (e.type == 0 || e.type == 5) &&
        in_aoe(ef.cx, ef.cy, c.s.aoe_cell_x, c.s.aoe_cell_y, c.s.aoe_size)) {
        ef.r *= 1.6f;
        ef.g *= 0.35f;
        ef.b *= 0.35f;
    }
    FadeTimes ft;
    ft.death_time = e.died_at;
    ft.removal_time = e.remove_at;
    ft.fade_delay = e.death_anim_ms;
    ft.fade_in = e.appeared_at;
    ft.fade_out = e.vanish_at;
    ef.alpha = entity_alpha(ft, c.f.now_steady);
}

} // namespace

// ---- the pass ----------------------------------------------------------------------------

void run_entity_pass(EntityPassState& s, KeshNet& net, const EntityPassFrame& f, const EntityPassTargets& t)
{
    // One run of the pass: ground units and the aimed area first, then the sorted entities, then
    // the last flush and the reset of shared state. Boxes collected here are read by
    // entity_hover_pick.
    if (!f.in_game || !f.camera)
        return;
    PassContext c{s, net, f, t};
    c.sr = t.sprites.renderer;
    c.out = t.sprites;
    // The queue is connected when a renderer exists; without one add_group drops its groups, and
    // the decisions and pick records still take place.
    if (c.sr)
        c.out.queue = &s.batch.quads;
    s.batch.quads.clear();
    s.batch.groups.clear();
    f.camera->get_view_projection(c.vp);
    f.camera->get_view_matrix(c.view);
    f.camera->get_eye_position(c.eye);
    c.octant = camera_octant(f.camera->yaw);
    c.own_id = net.character_.entity_id;
    if (f.light)
        sprite_light(*f.light, c.light);
    ++s.frame_count;

    // The blend function expects colours already multiplied by alpha. GL_LEQUAL lets layers of
    // equal depth be drawn over one another.
    if (t.gl_state) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
    }
    ground_units(c);
    aimed_area(c);

    // Draw list: back rows first; a ground item before the other entities of its row.
    const auto& entities = net.world_.entities;
    // The old boxes are dropped here, so the hover pick has to be finished before the pass starts.
    s.draw_list.clear();
    s.entity_hits.clear();
    s.draw_list.reserve(entities.size());
    for (const auto& [id, e] : entities) {
        if (id == c.own_id || e.type == 3 || e.type == 4)
            continue;
        // The type is tested first so that an item's job is not read as an entity class.
        if (e.type != 2 && EntityDb::classify(e.job) == EntityDb::WARP_PORTAL)
            continue;
        // An item in row 50 gets the key 49 and so comes before the entities of row 50. Entities
        // with equal keys have no fixed order, because std::sort is not stable.
        s.draw_list.push_back(DrawEnt{id, e.type == 2 ? static_cast<float>(e.y) - 1.0f : static_cast<float>(e.y)});
    }
    std::sort(s.draw_list.begin(), s.draw_list.end(), [](const DrawEnt& a, const DrawEnt& b) { return a.key < b.key; });

    for (const DrawEnt& de : s.draw_list) {
        // The list holds ids rather than pointers, so each entity is looked up again, and one that
        // is no longer there is skipped.
        auto found = entities.find(de.id);
        if (found == entities.end())
            continue;
        const Entity& e = found->second;
        EntityFrame ef;
        if (!place(c, e, ef))
            continue;
        // Items leave before the shared sprite setup and colouring, which are meant for upright
        // figures.
        if (e.type == 2) {
            draw_ground_item(c, e, ef);
            continue;
        }
        ef.dir8 = draw_direction(e.moving ? ef.move_dir : e.dir, c.octant);
        sprite_setup(c, ef, true);
        colour(c, e, ef);
        SpriteBounds bounds;
        bool drawn = false;
        if (e.type == 0)
            drawn = draw_player(c, e, ef, bounds);
        else if (EntityModelCache::is_3d_entity(e.job)) {
            draw_model(c, e, ef, bounds);
            drawn = true; // a model entity keeps its pick record even when it cannot be drawn
        } else
            drawn = draw_sprite_object(c, e, ef, bounds);
        // Dying and vanishing entities are still drawn but get no box, so they can no longer be
        // picked.
        if (!drawn || e.remove_at != 0 || e.vanish_at != 0)
            continue;
        if (e.type != 0 && e.type != 1 && e.type != 5 && e.type != 6)
            continue;
        EntityHit hit;
        hit.id = e.id;
        hit.anchor_x = ef.sx;
        hit.anchor_y = ef.sy;
        hit.x0 = bounds.x0;
        hit.y0 = bounds.y0;
        hit.x1 = bounds.x1;
        hit.y1 = bounds.y1;
        hit.has_box = bounds.valid;
        hit.object_type = e.type;
        s.entity_hits.push_back(hit);
    }

    // The last groups must go out while the pass's blending and depth function are still set.
    flush_sprites(c);
    // The sprite renderer is shared, so whoever draws next must not inherit the last entity's
    // shadow sample or depth gradient.
    if (c.sr) {
        c.sr->clear_shadow_sample();
        c.sr->set_depth_gradient(0.0f, 0.0f, 1.0f);
    }
    if (t.gl_state) {
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
}

void entity_hover_pick(EntityPassState& s, const KeshNet& net, const EntityPassFrame& f)
{
    s.hover = hover_pick(s.entity_hits, f.mouse_x, f.mouse_y, f.sticky_targeting, f.gui_wants_mouse);
    const auto& entities = net.world_.entities;
    bool present = false;
    uint8_t type = 0;
    int32_t kind = 0;
    if (s.hover.hover_entity_id != 0) {
        // The boxes are one frame old, so the hovered entity may have left the map since; it then
        // counts as not present.
        if (auto it = entities.find(s.hover.hover_entity_id); it != entities.end()) {
            present = true;
            type = it->second.type;
            kind = EntityDb::classify(it->second.job);
        }
    }
    bool near_warp = false;
    // Portals are left out of the pass and have no boxes. The pointer is near one when it is less
    // than 90 pixels from its centre: 8100 is 90 squared.
    if (!present && !f.gui_wants_mouse && f.camera) {
        float vp[16];
        f.camera->get_view_projection(vp);
        for (const auto& [id, e] : entities) {
            if (EntityDb::classify(e.job) != EntityDb::WARP_PORTAL)
                continue;
            const float p[3] = {e.x + 0.5f, ground_at(f.altitude, e.x, e.y), -(e.y + 0.5f)};
            float px = 0, py = 0;
            if (!world_to_screen(vp, p, f.screen_w, f.screen_h, px, py))
                continue;
            const float dx = px - f.mouse_x, dy = py - f.mouse_y;
            if (dx * dx + dy * dy < 8100.0f) {
                near_warp = true;
                break;
            }
        }
    }
    s.cursor_kind = cursor_kind(f.ground_targeting || f.entity_targeting, present, type, kind, near_warp);
}

// Drops state kept for entities the map no longer lists. Effects of ground units are not handled
// here, as ground_units cleans up its own.
void prune_entity_state(EntityPassState& s, const KeshNet& net, StrEffectRenderer* str, SprEffectRenderer* spr)
{
    const auto& entities = net.world_.entities;
    auto gone = [&](uint32_t id) { return entities.find(id) == entities.end(); };
    // The own character's frame sounds are followed under its id, whether or not the map
    // lists it.
    const uint32_t own = net.character_.entity_id;
    std::erase_if(s.ent_sound_state, [&](const auto& kv) { return kv.first != own && gone(kv.first); });
    std::erase_if(s.player_looks, [&](const auto& kv) { return gone(kv.first); });
    std::erase_if(s.items.drop_start, [&](const auto& kv) { return gone(kv.first); });
    std::erase_if(s.items.drop_origins, [&](const auto& kv) { return gone(kv.first); });
    // A loop instead of erase_if, because the effect has to be taken from its player before the
    // handle is forgotten.
    for (auto it = s.freeze_effects.begin(); it != s.freeze_effects.end();) {
        if (!gone(it->first)) {
            ++it;
            continue;
        }
        if (it->second.str_handle && str)
            str->remove(it->second.str_handle);
        if (it->second.spr_handle && spr)
            spr->remove(it->second.spr_handle);
        log_write("[Freeze] despawn aid=%u\n", it->first);
        it = s.freeze_effects.erase(it);
    }
}

// ---- phases ------------------------------------------------------------------------------

namespace {

// The loaders of other characters' sheets, over the player sprite cache.
PlayerLookSource player_look_source(PlayerSpriteCache& cache)
{
    // The loaders hold a reference to the cache, so the cache must outlive them.
    PlayerLookSource src;
    src.body = [&cache](const std::string& path, const Entity::Palette* pal) -> const CachedSprite* {
        return cache.get_body_sprite(path, pal);
    };
    src.head = [&cache](const std::string& path, const std::string& pal_path, const Entity::Palette* pal,
                        uint16_t style) -> const CachedSprite* {
        return cache.get_head_sprite(path, pal_path, pal, style);
    };
    src.cached = [&cache](const std::string& path) -> const CachedSprite* { return cache.get_cached_sprite(path); };
    return src;
}

uint32_t ground_item_icon(uint16_t id, bool identified)
{
    uint32_t t = identified ? g_item_icons.fetch(id) : g_item_icons.fetch_unidentified(id);
    // An item without a picture for its unidentified form falls back to the normal icon.
    if (t == 0)
        t = g_item_icons.fetch(id);
    return t;
}

} // namespace

void forget_map_effect_handles(EntityPassState& s)
{
    // The handles are forgotten without being removed from the effect players. An entry that
    // stayed would make ground_units move an old handle instead of spawning a new effect.
    s.unit_effects.clear();
    s.freeze_effects.clear();
    s.unit_markers.clear();
}

void entity_pass_setup(Game& g)
{
    EntityPassState& s = g.entity_state;
    EntityLooks& looks = g.entity_looks;
    // Cleared first and set again on the last line, so after any early return entity_pass draws
    // nothing.
    s.frame_ready = 0;
    if (!g.net || !g.map.map_ready || g.frame.app_state != RENDERING) {
        // Dropping the boxes and the hover keeps a pick from the old map from reaching the next
        // one.
        s.entity_hits.clear();
        s.hover = HoverPick{};
        s.cursor_kind = 0;
        return;
    }
    KeshNet& net = *g.net;
    if (!looks.entity_sprites.reader) {
        // The archives are open once a map has loaded.
        looks.entity_sprites.reader = make_asset_reader(g.archives);
        looks.entity_models.reader = make_asset_reader(g.archives);
        looks.entity_models.base_dir = g.exe_folder;
        looks.player_sprites.init(make_asset_reader(g.archives));
    }
    // The caches and loaders, bound once; the quads go through the world's one sprite
    // renderer (made with the own body, or here when no body loaded on this map).
    EntityPassTargets& t = looks.targets;
    // Bound once, with pointers into g and lambdas that capture it, so g must stay in place for as
    // long as the targets are used.
    if (!looks.targets_bound) {
        t.entity_sprites = &looks.entity_sprites;
        t.entity_models = &looks.entity_models;
        t.looks = player_look_source(looks.player_sprites);
        t.item_icon = ground_item_icon;
        t.gl_state = true;
        // Ground-unit and freeze effects, 3D entity models and frame sounds go through the
        // world's effect players, its model renderer and the sound-effect player.
        t.str_effects = &g.world.str_effects;
        t.spr_effects = &g.world.spr_effects;
        t.models = &g.world.models;
        t.play_sound = [&g](const std::string& name, const float listener[3], const float pos[3]) {
            const std::string path = "data\\wav\\" + name;
            const std::optional<std::vector<uint8_t>> bytes = read_asset(g.archives, path);
            if (!bytes || bytes->empty())
                return;
            float at[3];
            place_sound_listener(g, at); // the listener on this map, also in the frame that entered it
            g.sfx.play_3d(path, *bytes, listener, pos, 35.0f, 0.7f);
        };
        t.drop_fallback_sounds = [&g](uint32_t id) { drop_fallback_sounds(g.combat.deferred_sounds, id); };
        looks.targets_bound = 1;
    }
    // Without a renderer the old sprite output is dropped too, and the frame is skipped.
    if (!ensure_sprite_renderer(g)) {
        t.sprites = SpriteOut();
        return;
    }
    create_glow_resources(s.items); // makes only what does not exist yet
    t.sprites = SpriteOut(g.world.sprites);

    // The frame's light record, water and night lightmap from the world passes.
    EntityPassFrame& f = s.frame;
    // Starts from defaults, so a map without lightmap pixels leaves that pointer null and
    // sprite_additive_light stops before the lightmap.
    f = EntityPassFrame{};
    f.camera = &g.map.camera;
    f.altitude = &g.map.altitude;
    f.light = &g.world.light_params;
    f.sun_height = g.env.sun_height;
    f.water_level = g.map.map_water.level;
    if (!g.map.atlas_pixels.empty()) {
        f.lightmap_pixels = &g.map.atlas_pixels;
        f.lightmap_w = g.map.atlas_w;
        f.lightmap_h = g.map.atlas_h;
        f.ground_w = g.map.ground_w;
        f.ground_h = g.map.ground_h;
    }
    f.screen_w = static_cast<float>(g.renderer.width);
    f.screen_h = static_cast<float>(g.renderer.height);
    f.now = g.frame.frame_ticks;
    f.now_steady = frame_steady_ms(g.frame);
    f.steady_now = g.frame.frame_steady;
    f.in_game = net.state() == static_cast<int>(NetState::IN_GAME);
    f.sticky_targeting = g.settings.sticky_targeting != 0;
    f.rare_drop_sound = g.settings.rare_drop_sound != 0;
    int mx = 0, my = 0;
    SDL_GetMouseState(&mx, &my);
    f.mouse_x = static_cast<float>(mx);
    f.mouse_y = static_cast<float>(my);
    // The context is tested before GetIO, which may not be called without one.
    f.gui_wants_mouse = g.gui_ready && ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureMouse;
    // The player's aim: the area and its tint follow the ground aim's skill and the cell under
    // the pointer; either aim turns the cursor into the aiming one.
    const WalkingFrame& aim = g.walking.frame;
    f.ground_targeting = aim.ground_target_mode != 0;
    f.entity_targeting = aim.entity_target_mode != 0;
    // The ground aim goes first; skill and level are taken from the same aim, so they belong
    // together.
    f.target_skill = f.ground_targeting ? aim.ground_target_skill : aim.entity_target_skill;
    f.target_level = f.ground_targeting ? aim.ground_target_level : aim.entity_target_level;

    // The camera keeps 4 units above the ground under its eye.
    g.map.camera.pitch = eye_clearance_pitch(g.map.camera, g.map.altitude);
    // The cell the ground aim points at, under the camera the frame draws with.
    if (f.ground_targeting && g.map.altitude.width > 0 && g.map.altitude.height > 0)
        f.mouse_cell_ok = walking::pick_cell(g.map.camera, g.map.altitude, mx, my, g.renderer.width, g.renderer.height,
                                             f.mouse_cell_x, f.mouse_cell_y);
    // The sprite environment of the frame (the own character is drawn with it too), with the
    // texture filter the settings ask for (previewed live while the settings panel is open).
    SpriteRenderer& sr = g.world.sprites;
    // While the settings panel offers a preview its values count; otherwise the saved settings do.
    const AppSettings& view = g.frame.view_settings ? *g.frame.view_settings : g.settings;
    sr.linear_filter = view.smooth_sprites != 0;
    sr.set_fog(f.light->fog_density, f.light->fog_color);
    // An intensity of 0.01 or less is passed as 0.
    sr.set_shadow_env(f.light->light_vp, f.light->shadow_tex,
                      f.light->shadow_intensity > 0.01f ? f.light->shadow_intensity : 0.0f);
    sr.set_torch(f.light->torch_pos, f.light->torch_color, f.light->torch_radius, f.light->torch_strength);
    sr.set_cloud_shadow(f.light->cloud_strength, f.light->cloud_wind, f.light->time);
    // The hover pick over the previous frame's records: once per frame, for everyone.
    entity_hover_pick(s, net, f);
    // After the pick and before drawing, so the pass starts without leftovers of entities that are
    // gone.
    prune_entity_state(s, net, looks.targets.str_effects, looks.targets.spr_effects);
    s.frame_ready = 1;
}

void entity_pass(Game& g)
{
    EntityPassState& s = g.entity_state;
    if (!s.frame_ready || !g.net)
        return;
    run_entity_pass(s, *g.net, s.frame, g.entity_looks.targets);
}

// Draws the circles on ImGui's foreground list, so an ImGui frame must be open. The screen points
// come from ground_units.
void entity_pass_markers(Game& g)
{
    const EntityPassState& s = g.entity_state;
    if (s.unit_markers.empty() || g.frame.app_state != RENDERING)
        return;
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    for (const UnitMarker& m : s.unit_markers) {
        // Green marks the own units and red those of others, both half transparent.
        dl->AddCircleFilled(ImVec2(m.x, m.y), 14.0f, m.own ? IM_COL32(60, 200, 120, 120) : IM_COL32(200, 60, 60, 120));
        dl->AddCircle(ImVec2(m.x, m.y), 14.0f, IM_COL32(255, 255, 255, 80), 0, 1.5f);
    }
}

// Releases the emblem and glow textures and empties the sprite and model caches. It must run while
// the GL context still exists.
void entity_pass_shutdown(Game& g)
{
    EntityPassState& s = g.entity_state;
    EntityLooks& looks = g.entity_looks;
    for (auto& [guild, tex] : s.emblems.textures)
        delete_texture(tex);
    // Reset right after the deletion, so no deleted texture name remains for emblem_step to find.
    s.emblems = EmblemCache{};
    release_glow_resources(s.items);
    s.player_looks.clear();
    looks.entity_sprites.clear();
    looks.entity_models.clear();
    looks.player_sprites.shutdown();
}
