// The world's render passes of an in-game frame, in their order: the frame's light record,
// the sun and point-light shadow maps, the water reflection, the sky, terrain and models,
// water, the ground overlays, warp portals, then (after the entity pass) the effects, the
// glow pass, weather, clouds and post-processing. Also the screen filters after the
// interface and the set-up of post-processing and the overlays.
#include "app/world/world_passes.h"

#include "app/game.h"
#include "app/play/walking.h"
#include "app/world/act_choice.h"
#include "app/world/entity_pass.h"
#include "app/world/environment.h"
#include "app/world/own_character.h"
#include "app/world/sprite_casters.h"
#include "app/world/world_points.h"
#include "appearance/entity_sprite.h"
#include "data/entity_db.h"
#include "net/walk_path.h"
#include "render/texture_upload.h"
#include "resources/ground.h"
#include "services/log.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <algorithm>
#include <cmath>
#include <imgui.h>
#include <numbers>
#include <numeric>

// =============================================================================================
// Decisions
// =============================================================================================

void nearest_point_lights(const std::vector<WorldPointLight>& lights, const float eye[3], LightParams& out,
                          std::vector<int>* chosen)
{
    // Pairs of squared distance to the eye and light index. Squares sort in the same order as
    // distances, so no root is taken.
    std::vector<std::pair<float, int>> order;
    order.reserve(lights.size());
    for (size_t i = 0; i < lights.size(); ++i) {
        const float dx = lights[i].x - eye[0], dy = lights[i].y - eye[1], dz = lights[i].z - eye[2];
        order.emplace_back(dx * dx + dy * dy + dz * dz, static_cast<int>(i));
    }
    // Only the first n places are put in order, nearest first; the rest of the list is not needed.
    const size_t n = std::min<size_t>(MAX_POINT_LIGHTS, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n), order.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    // Entries from this count on keep what they held, so readers must stop at num_point_lights.
    out.num_point_lights = static_cast<int32_t>(n);
    if (chosen)
        chosen->clear();
    for (size_t k = 0; k < n; ++k) {
        const WorldPointLight& l = lights[static_cast<size_t>(order[k].second)];
        out.pl_pos[k][0] = l.x;
        out.pl_pos[k][1] = l.y;
        out.pl_pos[k][2] = l.z;
        out.pl_color[k][0] = l.r;
        out.pl_color[k][1] = l.g;
        out.pl_color[k][2] = l.b;
        out.pl_range[k] = l.range;
        // chosen[k] is the place in the map's list of the light behind record entry k.
        if (chosen)
            chosen->push_back(order[k].second);
    }
}

// Ranks the lights already in the record by an estimate of their strength at the eye and gives up
// to four of them a slot, strongest first. The slots hold indexes into the record, not into the
// map's list; unused ones are -1. Returns how many are filled.
int point_light_shadow_slots(const LightParams& light, const float eye[3], int slots[4])
{
    for (int s = 0; s < 4; ++s)
        slots[s] = -1;
    // Held to the size of the record's arrays, whatever count the record carries.
    const int n = std::clamp(light.num_point_lights, 0, MAX_POINT_LIGHTS);
    std::vector<std::pair<float, int>> scores;
    for (int i = 0; i < n; ++i) {
        const float* p = light.pl_pos[i];
        const float* c = light.pl_color[i];
        const float dx = p[0] - eye[0], dy = p[1] - eye[1], dz = p[2] - eye[2];
        // At least 0.01, so that a light right at the eye gets a large but finite score.
        const float d2 = std::max(dx * dx + dy * dy + dz * dz, 0.01f);
        const float lum = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
        // Brightness times range squared over distance squared: a white light of range 10 at
        // distance 20 scores 100 / 400 = 0.25, one of range 30 at distance 40 scores 900 / 1600 =
        // 0.5625 and goes first.
        scores.emplace_back(lum * light.pl_range[i] * light.pl_range[i] / d2, i);
    }
    const int k = std::min(4, n);
    std::partial_sort(scores.begin(), scores.begin() + k, scores.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    for (int s = 0; s < k; ++s)
        slots[s] = scores[static_cast<size_t>(s)].second;
    return k;
}

// Splits the ground into blocks of 16 x 16 cells and keeps for each the box around the tiles where
// water could show. The camera plays no part, so the result holds until the ground, the level or
// the wave height changes; visible_water tests the boxes against each view.
std::vector<WaterBlock> water_blocks(const Ground& ground, float level, float wave_height)
{
    std::vector<WaterBlock> out;
    const int w = ground.width, h = ground.height;
    // The lambda below indexes the cells by x + y * w, so a list shorter than the grid gives no
    // blocks.
    if (w <= 0 || h <= 0 || ground.cells.size() < static_cast<size_t>(w) * static_cast<size_t>(h))
        return out;
    // The highest point the waves are taken to reach: level 0 with wave height 1 gives 2.2. A cell
    // can show water when its lowest corner lies below this.
    const float crest = level + 2.1f * std::fabs(wave_height) + 0.1f;
    // Whether the water can show over cell (x, y) of the ground grid.
    auto shows = [&](int x, int y) {
        if (x >= w || y >= h)
            return true; // the water's last tile reaches past the ground
        const Ground::Cell& c = ground.cells[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(w)];
        // A cell without a valid top surface has no ground to hide the water.
        if (c.top < 0 || static_cast<size_t>(c.top) >= ground.surfaces.size())
            return true;
        return std::min(std::min(c.heights[0], c.heights[1]), std::min(c.heights[2], c.heights[3])) < crest;
    };
    // The water mesh's tiles are 2 x 2 cells; blocks gather 8 x 8 tiles.
    constexpr int TILE = 2, BLOCK = 16;
    for (int by = 0; by < h; by += BLOCK)
        for (int bx = 0; bx < w; bx += BLOCK) {
            bool any = false;
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // tiles that show, in cells
            // The std::min cuts the last block at the ground's edge when the size is no multiple
            // of 16.
            for (int ty = by; ty < std::min(by + BLOCK, h); ty += TILE)
                for (int tx = bx; tx < std::min(bx + BLOCK, w); tx += TILE) {
                    // A tile is dropped only when all four of its cells hide the water. On a
                    // ground of odd size tx + 1 or ty + 1 can lie outside, where shows answers
                    // true.
                    if (!shows(tx, ty) && !shows(tx + 1, ty) && !shows(tx, ty + 1) && !shows(tx + 1, ty + 1))
                        continue;
                    // The first tile sets the box, since the starting zeros are no real bounds;
                    // later ones widen it. Tiles at (4, 2) and (8, 6) give columns 4..10 and rows
                    // 2..8.
                    x0 = any ? std::min(x0, tx) : tx;
                    y0 = any ? std::min(y0, ty) : ty;
                    x1 = any ? std::max(x1, tx + TILE) : tx + TILE;
                    y1 = any ? std::max(y1, ty + TILE) : ty + TILE;
                    any = true;
                }
            if (!any)
                continue;
            // Ground cells are 2 world units; rows run toward negative z. The modern water's
            // waves also shift the surface sideways, by less than its wave height.
            const float side = std::fabs(wave_height) + 1.0f;
            WaterBlock b;
            // Columns 4..10 and rows 2..8 with wave height 1 have a side of 2 and give x 6..22 and
            // z -18..-2. The larger row makes the smaller z, so y1 goes into z0.
            b.x0 = 2.0f * static_cast<float>(x0) - side;
            b.x1 = 2.0f * static_cast<float>(x1) + side;
            b.z0 = -2.0f * static_cast<float>(y1) - side;
            b.z1 = -2.0f * static_cast<float>(y0) + side;
            out.push_back(b);
        }
    return out;
}

// Fills out with the rectangles of a w by h view where water may show. An empty list means no
// water in view, and the reflection and the refraction snapshot are then skipped; where the bounds
// cannot be told, the answer is one rectangle over the whole view. It may report too much water
// but should not miss any.
void visible_water(const Camera& camera, const std::vector<WaterBlock>& blocks, float level, float wave_height,
                   float ground_x, float ground_z, float w, float h, std::vector<ScreenRect>& out)
{
    out.clear();
    if (!(w > 0.0f) || !(h > 0.0f))
        return;
    // The water lies under the whole ground: from beyond the ground's edge it shows under the
    // rim, wherever the ground stands above it.
    float eye[3];
    camera.get_eye_position(eye);
    // The ground spans x from 0 to ground_x and z from -ground_z to 0. The test is negated so that
    // a NaN eye position also takes the whole view.
    if (!(eye[0] >= 0.0f && eye[0] <= ground_x && eye[2] <= 0.0f && eye[2] >= -ground_z)) {
        out.assign(1, ScreenRect{0, 0, w, h});
        return;
    }
    if (blocks.empty())
        return;
    float vp[16];
    camera.get_view_projection(vp);
    // The same reach as the crest in water_blocks, used upward and downward, because the waves
    // also fall below the level.
    const float reach = 2.1f * std::fabs(wave_height) + 0.1f;
    for (const WaterBlock& b : blocks) {
        // Starts inside out, so that the first projected corner sets all four sides.
        ScreenRect r{1e30f, 1e30f, -1e30f, -1e30f};
        bool behind = false;
        // The bits of corner choose the side on each axis: corner 5, binary 101, is x1, the lower
        // height and z1.
        for (int corner = 0; corner < 8 && !behind; ++corner) {
            const float p[3] = {(corner & 1) ? b.x1 : b.x0, (corner & 2) ? level + reach : level - reach,
                                (corner & 4) ? b.z1 : b.z0};
            float sx = 0, sy = 0;
            if (!world_to_screen(vp, p, w, h, sx, sy)) {
                behind = true;
                break;
            }
            r.x0 = std::min(r.x0, sx);
            r.y0 = std::min(r.y0, sy);
            r.x1 = std::max(r.x1, sx);
            r.y1 = std::max(r.y1, sy);
        }
        // With one corner behind the camera the box has no bounded outline on screen, so the whole
        // view is taken and the other blocks no longer matter.
        if (behind) {
            out.assign(1, ScreenRect{0, 0, w, h});
            return;
        }
        r.x0 = std::max(r.x0, 0.0f);
        r.y0 = std::max(r.y0, 0.0f);
        r.x1 = std::min(r.x1, w);
        r.y1 = std::min(r.y1, h);
        // A box wholly outside the view has crossed or equal sides after the clipping and is left
        // out.
        if (r.x0 < r.x1 && r.y0 < r.y1)
            out.push_back(r);
    }
}

// Converts a rectangle of a w by h view, y downward, into a target of rw by rh, y upward, widened
// by shift as a share of the target plus one pixel. For (100, 50)-(200, 150) in 800 x 600, a 400 x
// 300 target and shift 0.01, the result is x 45..105 and y 221..279.
ScreenRect water_sample_area(const ScreenRect& r, float w, float h, float rw, float rh, float shift)
{
    const float mx = shift * rw + 1.0f, my = shift * rh + 1.0f;
    ScreenRect a;
    a.x0 = r.x0 / w * rw - mx;
    a.x1 = r.x1 / w * rw + mx;
    a.y0 = (1.0f - r.y1 / h) * rh - my;
    a.y1 = (1.0f - r.y0 / h) * rh + my;
    return a;
}

ScreenRect water_sample_bounds(const std::vector<ScreenRect>& water, float w, float h, float rw, float rh, float shift)
{
    // Starts inside out, so an empty water list fails the last test and gives a default rectangle.
    ScreenRect u{rw, rh, 0, 0};
    for (const ScreenRect& r : water) {
        const ScreenRect a = water_sample_area(r, w, h, rw, rh, shift);
        u = {std::min(u.x0, a.x0), std::min(u.y0, a.y0), std::max(u.x1, a.x1), std::max(u.y1, a.y1)};
    }
    // The margins can reach past the target's edges, so the union is cut to the target before it
    // is used.
    u = {std::max(u.x0, 0.0f), std::max(u.y0, 0.0f), std::min(u.x1, rw), std::min(u.y1, rh)};
    return u.x0 < u.x1 && u.y0 < u.y1 ? u : ScreenRect{};
}

// Picks one way to fill the background, testing the strongest condition first. A sky map has no
// water to reflect, so a setting of 2 gives the plain sky there. prepare_world_programs asks the
// same question ahead of time, so both must keep using this function.
SkyStep sky_step(bool fixed_light, bool sky_map, int sky_reflection)
{
    if (fixed_light)
        return SkyStep::FixedLight;
    if (sky_reflection >= 2 && !sky_map)
        return SkyStep::Reflection;
    if (sky_reflection >= 1)
        return SkyStep::Sky;
    return SkyStep::LoadingBackdrop;
}

// Finds where the camera's target may stand so that the view stays 3 units inside the map. It
// sends rays through the four corners of the view to the level plane through the target and turns
// their extent into limits for x and z. The pitch is a parameter so that clamp_camera_to_map can
// try others without changing the camera.
ViewBounds view_bounds(const Camera& camera, float pitch, int map_width, int map_height)
{
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    const float sy = std::sin(camera.yaw), cy = std::cos(camera.yaw);
    const float d = camera.distance;
    // Eye relative to the target, and the camera's basis.
    const float eye[3] = {d * cp * sy, -d * sp, d * cp * cy};
    const float f[3] = {-cp * sy, sp, -cp * cy};
    // This vector is zero when the camera looks straight up or down and cannot be normalised then;
    // the x axis takes its place below.
    float s[3] = {-f[2], 0, f[0]}; // f x (0, 1, 0)
    const float sl = std::sqrt(s[0] * s[0] + s[2] * s[2]);
    if (sl > 1e-6f) {
        s[0] /= sl;
        s[2] /= sl;
    } else {
        s[0] = 1;
    }
    const float u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    // Half the view's height and width at distance 1. fov is the vertical angle in degrees: 90
    // gives t = tan(45 degrees) = 1.
    const float t = std::tan(std::numbers::pi_v<float> * camera.fov / 360.0f), ta = t * camera.aspect;
    float min_x = 1e30f, max_x = -1e30f, min_z = 1e30f, max_z = -1e30f;
    for (int corner = 0; corner < 4; ++corner) {
        const float a = (corner & 1) ? ta : -ta, b = (corner & 2) ? t : -t;
        float r[3];
        for (int i = 0; i < 3; ++i)
            r[i] = f[i] + a * s[i] + b * u[i];
        float px, pz;
        if (-r[1] >= 1e-4f) {
            // The number of ray lengths down to the plane: from height 20, a ray that falls 0.5
            // per length needs 40.
            const float k = eye[1] / -r[1]; // down to the plane through the target
            px = eye[0] + r[0] * k;
            pz = eye[2] + r[2] * k;
        } else {
            // A ray that is level or rises never meets the plane, so a point six camera distances
            // along it is used in its place.
            const float len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
            px = eye[0] + r[0] / len * 6.0f * d;
            pz = eye[2] + r[2] / len * 6.0f * d;
        }
        min_x = std::min(min_x, px);
        max_x = std::max(max_x, px);
        min_z = std::min(min_z, pz);
        max_z = std::max(max_z, pz);
    }
    ViewBounds v;
    // The map runs from 0 to map_width in x and from 0 to -map_height in z. A view reaching 20 to
    // either side on a map 200 wide lets the target's x go from 23 to 177.
    v.x_lo = 3.0f - min_x;
    v.x_hi = static_cast<float>(map_width) - 3.0f - max_x;
    v.z_lo = -(static_cast<float>(map_height) - 3.0f) - min_z;
    v.z_hi = -3.0f - max_z;
    // The view is wider than the map here, so the limits have crossed and both become their
    // middle: 153 and 47 give 100.
    if (v.x_lo > v.x_hi)
        v.x_lo = v.x_hi = (v.x_lo + v.x_hi) * 0.5f;
    if (v.z_lo > v.z_hi)
        v.z_lo = v.z_hi = (v.z_lo + v.z_hi) * 0.5f;
    return v;
}

namespace {

// How far clamping the point (x, z) into b moves it.
float clamp_move(float x, float z, const ViewBounds& b)
{
    // Gives 0 for a point that already lies within the bounds.
    return std::hypot(std::clamp(x, b.x_lo, b.x_hi) - x, std::clamp(z, b.z_lo, b.z_hi) - z);
}

// Whether the ground point (x, target height, z) lies in the middle half of the camera's view
// (within half the way from the view's centre to each of its edges).
bool in_middle_of_view(const Camera& camera, float x, float z)
{
    // A view of size 2 x 2 has its centre at (1, 1), so 0.5 away from it is half the way to an
    // edge. A point that does not project counts as outside.
    const float p[3] = {x, camera.target[1], z};
    float sx = 0, sy = 0; // 0..2 across the view
    return world_to_screen(camera, p, 2.0f, 2.0f, sx, sy) && std::fabs(sx - 1.0f) <= 0.5f &&
           std::fabs(sy - 1.0f) <= 0.5f;
}

} // namespace

// Works in up to three steps: lower the pitch, clamp the target, then bring the target back if the
// followed point has left the middle of the view. follow holds world x and z, or is null, which
// leaves out the last step.
void clamp_camera_to_map(Camera& camera, int map_width, int map_height, const float* follow)
{
    // The pitch is lowered (a smaller view) while the view inside the map would lie more than
    // a fifth of the distance from the point the camera follows (from the target while it
    // follows none).
    const float follow_x = follow ? follow[0] : camera.target[0], follow_z = follow ? follow[1] : camera.target[2];
    ViewBounds b = view_bounds(camera, camera.pitch, map_width, map_height);
    const float limit = 0.2f * camera.distance;
    if (clamp_move(follow_x, follow_z, b) > limit) {
        float lo = camera.pitch_min, hi = camera.pitch;
        // Twelve halvings narrow the pitch to 1/4096 of the range. lo moves only to pitches that
        // meet the limit, so the result either meets it or is pitch_min itself.
        for (int i = 0; i < 12; ++i) {
            const float mid = (lo + hi) * 0.5f;
            if (clamp_move(follow_x, follow_z, view_bounds(camera, mid, map_width, map_height)) <= limit)
                lo = mid;
            else
                hi = mid;
        }
        camera.pitch = lo;
        // The limits belong to one pitch, so they must be worked out again before the target is
        // clamped.
        b = view_bounds(camera, lo, map_width, map_height);
    }
    camera.target[0] = std::clamp(camera.target[0], b.x_lo, b.x_hi);
    camera.target[2] = std::clamp(camera.target[2], b.z_lo, b.z_hi);
    // A fifth of the distance can be more than the view shows below its middle, and the
    // lowest pitch may not get there: the followed point is kept in the middle half of the
    // view, the target brought back toward it as far as that needs (the view then shows some
    // of what lies beyond the map's edge).
    if (!follow || in_middle_of_view(camera, follow_x, follow_z))
        return;
    const float cx = camera.target[0], cz = camera.target[2];
    // At 0 the followed point was just found outside the middle; at 1 it is the target itself and
    // so in the centre. The search keeps one end on each side of that border.
    float out = 0, in = 1; // of the way from the clamped target to the followed point
    for (int i = 0; i < 12; ++i) {
        // The conditional below chooses which end to move: a passing fraction moves in, a failing
        // one moves out.
        const float mid = (out + in) * 0.5f;
        camera.target[0] = cx + (follow_x - cx) * mid;
        camera.target[2] = cz + (follow_z - cz) * mid;
        (in_middle_of_view(camera, follow_x, follow_z) ? in : out) = mid;
    }
    // Uses in rather than out, because in is the end at which the followed point lies in the
    // middle of the view.
    camera.target[0] = cx + (follow_x - cx) * in;
    camera.target[2] = cz + (follow_z - cz) * in;
}

// Ambient plus half the diffuse light, held to 0.65..1 so that effects stay readable in the dark:
// ambient 0.3 with diffuse 0.4 gives 0.5, raised to 0.65.
void effect_light_color(const LightParams& light, float out[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = std::clamp(light.ambient[i] + 0.5f * light.diffuse[i], 0.65f, 1.0f);
}

// Turns the settings into strengths, where 0 stands for an effect that is switched off; the
// strength in the settings itself stays as it is.
PostFxEffects post_fx_effects(const AppSettings& s, bool prev_vp_valid, bool inverse_ok, const float* prev_vp,
                              bool underwater_biome, float fog_density)
{
    PostFxEffects e;
    e.contrast = s.color_contrast;
    e.saturation = s.color_saturation;
    e.temperature = s.color_temperature;
    e.chromatic = s.chromatic_aberration ? s.chromatic_strength : 0.0f;
    e.grain = s.film_grain ? s.film_grain_strength : 0.0f;
    e.outline = s.edge_outline ? s.edge_outline_strength : 0.0f;
    e.ssao = s.ssao_enabled ? s.ssao_strength : 0.0f;
    e.tilt_focus = s.tilt_shift_focus;
    e.tilt_strength = s.tilt_shift ? s.tilt_shift_strength : 0.0f;
    // Motion blur needs the last frame's matrix and the inverse of this one. On the first frame
    // there is no last matrix yet, so the strength is 0.
    e.motion_blur = s.motion_blur_enabled && prev_vp_valid && inverse_ok ? s.motion_blur_strength : 0.0f;
    e.prev_vp = prev_vp_valid ? prev_vp : nullptr;
    e.underwater = s.underwater_fx && underwater_biome ? 1.0f : 0.0f;
    e.fog_density = fog_density;
    return e;
}

// Gathers all that the post-processing needs for one frame. The play state is a parameter of its
// own so that composite_reach can ask about states the player is not in. Either matrix may be
// null, which turns motion blur off.
PostFxFrame post_fx_frame(const Game& g, const AppSettings& s, const CompositePlay& play, const float* inv_vp,
                          const float* prev_vp)
{
    const LightParams& l = g.world.light_params;
    const EnvironmentState& e = g.env;
    PostFxFrame f;
    f.width = g.renderer.width;
    f.height = g.renderer.height;
    f.fxaa = s.fxaa != 0;
    f.gamma = s.gamma;
    f.vignette = s.vignette != 0;
    f.vignette_strength = s.vignette_strength;
    // 1 is full health, so a dead player or a switched-off pulse is treated as unhurt.
    f.hp_ratio = s.low_hp_pulse && !play.dead ? play.hp_ratio : 1.0f;
    f.time = static_cast<float>(g.frame.frame_ticks) * 0.001f;
    f.heat_haze = s.heat_haze ? e.weather.heat_haze() : 0.0f;
    f.lightning = s.lightning_flash ? play.flash : 0.0f;
    f.godrays = play.godrays;
    std::copy(e.sun_screen, e.sun_screen + 2, f.sun_uv);
    f.near_plane = g.map.camera.near_plane;
    f.far_plane = g.map.camera.far_plane;
    f.bloom_strength = s.bloom_enabled ? s.bloom_intensity : 0.0f;
    std::copy(e.godray_color, e.godray_color + 3, f.ray_color);
    f.shadow_tex = l.shadow_tex;
    // A pointer into the light record, not a copy: the record must stay in place while the frame
    // is in use.
    f.light_vp = l.light_vp;
    f.inv_vp = inv_vp;
    f.dof_strength = s.dof_strength;
    f.dead = play.dead ? 1.0f : 0.0f;
    f.effects = post_fx_effects(s, prev_vp != nullptr, inv_vp != nullptr, prev_vp,
                                g.map.biome == WeatherRenderer::Underwater, l.fog_density);
    return f;
}

// Lists the composite programs that this map and these settings can call for. It builds a frame
// for each mix of health, lightning and light shafts and asks PostFx::composite_steps what that
// frame uses, so the list follows the rules of real frames.
CompositeReach composite_reach(const Game& g, const AppSettings& s)
{
    // Stands for both matrices, so that the frames are built as those that have an inverse and a
    // previous matrix.
    static const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Fixed-light maps have no weather of their own to flash and no sun; elsewhere light
    // shafts come in clear weather by day, where the settings let them.
    const bool fixed = g.map.map_is_indoor != 0;
    const bool flashes = !fixed;
    const bool shafts =
        !fixed && god_rays(s.godrays == 1, fixed, WeatherRenderer::Clear, 12.0f, 1.0f, IDENTITY).strength > 0.0f;
    std::vector<uint32_t> reached;
    // At most 3 * 2 * 2 = 12 frames, and 3 on a fixed-light map, which has neither lightning nor
    // shafts.
    for (int life = 0; life < 3; ++life) // full health, below 35 %, dead
        for (int flash = 0; flash <= (flashes ? 1 : 0); ++flash)
            for (int rays = 0; rays <= (shafts ? 1 : 0); ++rays) {
                CompositePlay p;
                p.hp_ratio = life == 1 ? 0.0f : 1.0f;
                p.dead = life == 2;
                p.flash = static_cast<float>(flash);
                p.godrays = static_cast<float>(rays);
                reached.push_back(PostFx::composite_steps(post_fx_frame(g, s, p, IDENTITY, IDENTITY)));
            }
    CompositeReach r;
    // Low health, death and lightning come and go in play, so the ones that can occur are held in
    // every program and need no switch. This loop must finish before the next one, which adds the
    // full set to each entry.
    for (uint32_t steps : reached)
        r.held |= steps & (STEP_LOW_HEALTH | STEP_DEATH | STEP_LIGHTNING);
    // With the held steps added, frames that differ only in those become equal and are kept once.
    for (uint32_t steps : reached)
        if (std::find(r.programs.begin(), r.programs.end(), steps | r.held) == r.programs.end())
            r.programs.push_back(steps | r.held);
    return r;
}

// Names the steps and textures that the ground's programs can need on this map. The targets they
// draw into are added by prepare_world_programs.
GroundReach terrain_reach(const Game& g)
{
    const MapState& m = g.map;
    GroundReach r;
    r.water_level = m.map_water.level;
    // The point lights nearest the eye fill the light record (at most 16), the first four of
    // them with shadow maps: as many as the map has, up to four, wherever the camera is.
    r.shadow_slots = static_cast<int>(
        std::min<size_t>(MAX_POINT_LIGHT_SHADOWS, std::min<size_t>(MAX_POINT_LIGHTS, m.world_point_lights.size())));
    // The torch (all the time under a fixed light, else by night) and the cloud shadows (in
    // most weathers outdoors) are held in every program: arithmetic alone. The sun's shadow (nine
    // shadow-map samples a pixel) comes and goes with the hour and the weather.
    r.held = GROUND_TORCH;
    if (!m.map_is_indoor) {
        r.held |= GROUND_CLOUD_SHADOWS;
        // Without a shadow map, or under a fixed light, the sun casts no shadow, and nothing
        // varies.
        if (g.world.shadow_map.depth_tex != 0)
            r.varying = GROUND_SUN_SHADOW;
    }
    // What the frames bind with it.
    r.shadow_tex = g.world.shadow_map.depth_tex;
    std::copy(g.world.point_shadows.depth_tex, g.world.point_shadows.depth_tex + MAX_POINT_LIGHT_SHADOWS,
              r.pl_shadow_tex);
    return r;
}

// Has the composite and the ground programs prepared for what the map and the settings can reach.
// The map, its lights and the shadow maps must already be in g, because both lists are worked out
// from them.
void prepare_world_programs(Game& g, const AppSettings& s, const std::function<void()>& between)
{
    WorldRender& w = g.world;
    if (!w.screen_ready)
        return; // the composite and the scene buffer come with the screen renderers
    const CompositeReach composites = composite_reach(g, s);
    w.post_fx.prepare(composites.programs, composites.held, w.shadow_map.depth_tex, between);
    GroundReach reach = terrain_reach(g);
    reach.targets.push_back({w.post_fx.scene_fbo, false});
    // The same decision as in sky_and_reflection. The target must be made before its framebuffer
    // is read for the list, or the entry would name an older one.
    if (sky_step(g.map.map_is_indoor != 0, g.map.map_is_sky, s.sky_reflection) == SkyStep::Reflection) {
        w.water.make_reflection_target(w.post_fx.width, w.post_fx.height);
        reach.targets.push_back({w.water.reflect_fbo, true}); // the water reflection pass
    }
    // Comes last, when the reach holds all its targets.
    w.ground.prepare(reach, between);
}

// Takes a screen point as nx and ny in -1..1, finds the line through it in the world and meets it
// with the level plane at ground_y. x and z are written only when the result is true.
bool screen_point_on_ground(const float inv_vp[16], float nx, float ny, float ground_y, float& x, float& z)
{
    float p[2][3];
    for (int k = 0; k < 2; ++k) {
        const float depth = k == 0 ? -1.0f : 1.0f;
        float v[4];
        // The column-major matrix times (nx, ny, depth, 1). Depth -1 is the near plane and 1 the
        // far one, which gives two points of the line.
        for (int r = 0; r < 4; ++r)
            v[r] = inv_vp[r] * nx + inv_vp[4 + r] * ny + inv_vp[8 + r] * depth + inv_vp[12 + r];
        if (std::fabs(v[3]) < 1e-9f)
            return false;
        for (int r = 0; r < 3; ++r)
            p[k][r] = v[r] / v[3];
    }
    const float dy = p[1][1] - p[0][1];
    // A level line meets the plane nowhere or everywhere, so there is no single point to give.
    if (std::fabs(dy) < 1e-6f)
        return false;
    // The share of the way from the near to the far point: heights 30 and -70 with the ground at 0
    // give 0.3. It is not held to 0..1, so a meeting point outside the two planes is given as
    // well.
    const float t = (ground_y - p[0][1]) / dy;
    x = p[0][0] + (p[1][0] - p[0][0]) * t;
    z = p[0][2] + (p[1][2] - p[0][2]) * t;
    return true;
}

// Screen pixels for one sprite pixel, from the screen length of one world unit: 50 pixels give
// 1.17. When the second point does not project, the camera distance gives an estimate, 60 making
// 2; a distance of 0 makes the sprite vanish.
float reflection_sprite_scale(bool right_projects, float screen_distance, float camera_distance)
{
    if (right_projects)
        return 0.0234f * screen_distance;
    return camera_distance != 0.0f ? 120.0f / camera_distance : 0.0f;
}

// Knows only standing and walking, without the attack, hurt and dying actions of
// pick_entity_caster. For an action without frames the frame keeps its default, so the caller must
// test the frames before indexing.
ReflPick reflection_object_pick(const Action& act, uint8_t dir8, bool moving, uint32_t ticks)
{
    ReflPick p;
    const size_t n = act.actions.size();
    if (n == 0)
        return p;
    const size_t d = std::max<size_t>(1, act_directions(n));
    // With 8 directions, facing 3 is action 3 standing and 11 walking. A sheet with one block only
    // stays at 3.
    size_t action = (dir8 % d) + (moving && d < n ? d : 0);
    if (action >= n)
        action %= n;
    p.action = static_cast<int>(action);
    const ActAction& a = act.actions[action];
    if (!a.frames.empty()) {
        // A delay between 0 and 1 would be cut to 0 and then divide by zero, hence the minimum of
        // 1.
        const uint32_t delay = a.delay > 0 ? std::max<uint32_t>(1, static_cast<uint32_t>(a.delay)) : 100;
        p.frame = static_cast<int>((ticks / delay) % a.frames.size());
    }
    return p;
}

// Picks the body's action and frame for the own character and for other players alike. valid is
// set only at the end, when there is a frame to draw, so callers test it before they index with
// the pick.
ReflPick reflection_player_pick(const Action& body, uint8_t dir8, bool sitting, bool moving, int idle_frame,
                                uint32_t ticks)
{
    ReflPick p;
    const int n = static_cast<int>(body.actions.size());
    const int dir = dir8 & 7;
    // Direction 3 gives 3 standing, 11 walking and 19 sitting. Sitting needs a sheet of at least
    // 24 actions.
    int action = sitting && n > 23 ? dir + 16 : dir + 8 * (moving ? 1 : 0);
    if (action >= n)
        action = 0;
    // The test of n must come first: in an empty sheet even action 0 does not exist.
    if (n == 0 || body.actions[static_cast<size_t>(action)].frames.empty())
        return p;
    const ActAction& a = body.actions[static_cast<size_t>(action)];
    const int count = static_cast<int>(a.frames.size());
    const uint32_t delay = a.delay > 0 ? std::max<uint32_t>(1, static_cast<uint32_t>(a.delay)) : 150;
    p.action = action;
    // Callers pass the head direction as idle_frame, so a body that stands still shows the frame
    // for the way its head looks, held to the frames there are.
    p.frame = moving ? static_cast<int>((ticks / delay) % static_cast<uint32_t>(count))
                     : std::clamp(idle_frame, 0, count - 1);
    p.valid = true;
    return p;
}

// Appends the own character, then the other entities, each with its body before the parts that
// follow the body's frame. It does not clear the list; its callers do. own, sprites and players
// may each be null, and the sprites that need them are then left out.
void collect_reflection_sprites(Game& g, const OwnCasterView* own, EntitySpriteCache* sprites,
                                const PlayerLookSource* players)
{
    std::vector<ReflSpr>& out = g.sprite_lists.refl_sprites;
    const Altitude& alt = g.map.altitude;
    const int octant = camera_octant(g.map.camera.yaw);
    const uint32_t ticks = g.frame.frame_ticks;
    // Sets the feet 0.12 above the ground of the cell. The cast drops the fraction: (10.7, 20.2)
    // takes its height from cell (10, 20) but stands at x = 11.2, z = -20.7.
    auto foot = [&](float cx, float cy, float p[3]) {
        p[0] = cx + 0.5f;
        p[1] = cell_ground(alt.cells.empty() ? nullptr : &alt, static_cast<int>(cx), static_cast<int>(cy)) + 0.12f;
        p[2] = -(cy + 0.5f);
    };
    if (own && own->body_act && own->body_textures) {
        const uint8_t dir = static_cast<uint8_t>((own->body_dir + octant) & 7);
        const ReflPick pick =
            reflection_player_pick(*own->body_act, dir, own->sitting, own->walking, own->head_dir, ticks);
        if (pick.valid) {
            float P[3];
            foot(own->pos_x, own->pos_y, P);
            const ActFrame& f =
                own->body_act->actions[static_cast<size_t>(pick.action)].frames[static_cast<size_t>(pick.frame)];
            collect_refl_frame(out, f, *own->body_textures, P, 0, 0);
            const ActAnchor* ref = f.anchors.empty() ? nullptr : &f.anchors[0];
            if (own->head_act && own->head_textures)
                collect_refl_action(out, *own->head_act, *own->head_textures, pick.action, own->head_dir, own->walking,
                                    pick.frame, ref, P);
            if (own->garment)
                collect_refl_hat(out, *own->garment, pick.action, own->head_dir, own->walking, pick.frame, ref, P);
            // From the last hat to the first, that is middle, top, bottom: the same order as the
            // other players' headgear below.
            for (int h = 2; h >= 0; --h)
                if (own->hats[h])
                    collect_refl_hat(out, *own->hats[h], pick.action, own->head_dir, own->walking, pick.frame, ref, P);
        }
    }
    if (!g.net)
        return;
    const uint32_t own_id = g.net->character_.entity_id;
    for (const auto& [id, e] : g.net->world_.entities) {
        // An entity whose removal time is set has no reflection, while its shadow fades out in
        // pick_entity_caster.
        if (id == own_id || e.type == 2 || e.type == 3 || e.type == 4 ||
            EntityDb::classify(e.job) == EntityDb::WARP_PORTAL || e.remove_at != 0)
            continue;
        if (e.type == 0 && (!players || !players->body)) // no sheet loaders bound yet
            continue;
        if (e.type != 0 && !sprites)
            continue;
        float x = e.x, y = e.y;
        uint8_t dir = e.dir;
        bool moving = false;
        // x, y and facing start with the entity's own values and are handed over to receive the
        // place on the path.
        if (e.moving && e.path.count >= 4) {
            uint8_t facing = dir;
            moving = walk_path_visual_pos_at(e.path, e.speed ? e.speed : 150.0f, g.frame.frame_steady, x, y, facing);
            dir = facing;
        }
        const uint8_t dir8 = static_cast<uint8_t>((dir + octant) & 7);
        float P[3];
        if (e.type == 0) {
            // Another player character: its body (without the body palette), head, headgear
            // and garment, posed as the own character is.
            PlayerLookCache& looks = g.entity_state.player_looks[id];
            const CachedSprite* body = plain_player_body(*players, e, looks);
            if (!body || !body->loaded || body->act.actions.empty())
                continue;
            const int head_dir = e.head_dir;
            // State 2 counts as sitting, and the head direction serves as the idle frame, as for
            // the own character.
            const ReflPick pick = reflection_player_pick(body->act, dir8, e.state == 2, moving, head_dir, ticks);
            if (!pick.valid)
                continue;
            foot(x, y, P);
            const ActFrame& f =
                body->act.actions[static_cast<size_t>(pick.action)].frames[static_cast<size_t>(pick.frame)];
            collect_refl_frame(out, f, body->frames, P, 0, 0);
            const ActAnchor* ref = f.anchors.empty() ? nullptr : &f.anchors[0];
            // Parts that are null are passed on too, since collect_refl_cached leaves them out.
            for (const CachedSprite* worn : {looks.head, looks.mid, looks.top, looks.bottom, looks.garment})
                collect_refl_cached(out, worn, pick.action, head_dir, moving, pick.frame, ref, P);
            continue;
        }
        // Monsters, NPCs and other sprite objects.
        EntitySprite* sprite = sprites->fetch(e.job);
        if (!sprite || !sprite->loaded || sprite->act.actions.empty())
            continue;
        const ReflPick pick = reflection_object_pick(sprite->act, dir8, moving, ticks);
        // The index is valid because the sheet was just found to have at least one action.
        const ActAction& a = sprite->act.actions[static_cast<size_t>(pick.action)];
        if (a.frames.empty())
            continue;
        foot(x, y, P);
        collect_refl_frame(out, a.frames[static_cast<size_t>(pick.frame)], sprite->frames, P, 0, 0);
    }
}

void collect_frame_reflections(Game& g)
{
    // The collection only appends, so the list must be emptied first.
    g.sprite_lists.refl_sprites.clear();
    const OwnCasterView own = own_caster_view(g);
    collect_reflection_sprites(g, own.body_act ? &own : nullptr, &g.entity_looks.entity_sprites,
                               &g.entity_looks.targets.looks);
}

// =============================================================================================
// The passes
// =============================================================================================

namespace {

bool in_game(const Game& g) { return g.net && g.net->state() == IN_GAME; }

// The map's indoor flag decides this. The torch, the choice of sky and the weather particles go by
// it.
bool fixed_light(const Game& g) { return g.map.map_is_indoor != 0; }

// The camera (which the walking step moves after the own character) follows the window's
// shape and stays inside the map.
void follow_own_character(Game& g)
{
    MapState& m = g.map;
    if (!g.net)
        return;
    // A window of height 0 keeps the last aspect instead of dividing by zero.
    if (g.renderer.height > 0)
        m.camera.aspect = static_cast<float>(g.renderer.width) / static_cast<float>(g.renderer.height);
    // Indoor maps, sky maps and maps without a height grid get the aspect only; their camera is
    // not held inside the edges.
    if (m.altitude.width <= 0 || m.altitude.height <= 0 || m.map_is_indoor || m.map_is_sky)
        return;
    // The point the target follows (Walking), once the walking step has placed the character.
    const float own[2] = {g.walking.sp_x + 0.5f, -(g.walking.sp_y + 0.5f)};
    // A position below -9000 means that the character has no place yet; null then makes the
    // camera's own target the point to go by.
    clamp_camera_to_map(m.camera, m.altitude.width, m.altitude.height, g.walking.sp_x >= -9000.0f ? own : nullptr);
}

// Builds the light values from the map alone, anew for each frame. environment_and_light works on
// a copy, so changes made for one frame do not pile up in the next.
void fill_light_template(Game& g)
{
    const MapState& m = g.map;
    LightParams& t = g.world.light_template;
    std::copy(m.light_dir, m.light_dir + 3, t.light_dir);
    std::copy(m.map_ambient, m.map_ambient + 3, t.ambient);
    std::copy(m.map_diffuse, m.map_diffuse + 3, t.diffuse);
    std::copy(m.sprite_light, m.sprite_light + 3, t.env_light);
    t.opacity = m.map_opacity;
    t.fog_color[0] = 0.55f;
    t.fog_color[1] = 0.65f;
    t.fog_color[2] = 0.8f;
    t.torch_color[0] = 1;
    t.torch_color[1] = 0.85f;
    t.torch_color[2] = 0.55f;
    t.torch_radius = 6;
    // So far down that nothing is clipped or under water until real values are set:
    // water_reflection sets clip_y in its own copy, environment_and_light the water level.
    t.clip_y = -1e9f;
    t.water_level = -10000;
    t.wave_speed = 2;
    for (int& i : t.pl_shadow_idx)
        i = -1;
}

// Makes the frame's light record in steps that build on each other: the map's template, the water,
// the environment, then the torch and the point lights. Later passes read this record, so it must
// be complete before the shadow maps are drawn.
void environment_and_light(Game& g, float frame_ms)
{
    MapState& m = g.map;
    WorldRender& w = g.world;
    fill_light_template(g);
    w.light_params = w.light_template;
    LightParams& l = w.light_params;
    l.water_level = m.map_water.level;
    l.wave_speed = m.map_water.wave_speed;
    EnvironmentFrame env;
    env.fixed_light = fixed_light(g);
    env.dungeon = m.map_is_dungeon;
    env.town = m.map_is_town;
    env.fog = m.map_fog;
    env.water = &w.water;
    env.frame_ms = frame_ms;
    env.world_time_ms = w.world_time_ms;
    update_environment(g, l, env);

    // The torch around the player.
    l.torch_radius = 14;
    // A constant 0.7 under a fixed light. Elsewhere the torch fades as the sun climbs: at sun
    // height 0.5 it is 0.2, and from 0.7 on it is 0.
    l.torch_strength = fixed_light(g) ? 0.7f : std::max(0.0f, 0.7f - g.env.sun_height);
    cell_to_world(m.altitude, g.walking.sp_x, g.walking.sp_y, l.torch_pos[0], l.torch_pos[1], l.torch_pos[2]);

    float eye[3];
    m.camera.get_eye_position(eye);
    // Must run before point_light_shadows, which chooses its slots from the lights selected here.
    nearest_point_lights(m.world_point_lights, eye, l);
}

// Draws the ground, the models and then the sprite casters into one depth map as seen from the
// sun. The caster list is emptied first, so no casters of an earlier frame remain when the pass is
// left out.
void sun_shadow(Game& g)
{
    WorldRender& w = g.world;
    LightParams& l = w.light_params;
    std::vector<SpriteShadowCasterRecord>& casters = g.sprite_lists.sprite_shadow_casters;
    casters.clear();
    if (l.shadow_intensity > 0.01f && w.shadow_map.fbo != 0) {
        if (g.frame.app_state == RENDERING && in_game(g))
            collect_game_sprite_casters(g, l.shadow_intensity); // the own sprite set, monsters and NPCs
        w.shadow_map.begin_pass(l.light_dir, g.map.camera.target, 80.0f);
        w.ground.draw_depth(w.shadow_map.light_vp, w.draw_mode);
        w.models.draw_depth(w.shadow_map.light_vp);
        if (!casters.empty()) {
            w.sprite_caster.begin(w.shadow_map.light_vp, l.light_dir);
            for (const SpriteShadowCasterRecord& c : casters)
                w.sprite_caster.cast(c.texture, c.x, c.y, c.z, c.w, c.h, c.mirror != 0, c.alpha);
            w.sprite_caster.end();
        }
        w.shadow_map.end_pass();
        glClear(GL_DEPTH_BUFFER_BIT);
    }
    // Done whether or not the pass ran, so the record holds the shadow map's texture and matrix as
    // they now stand.
    l.shadow_tex = w.shadow_map.depth_tex;
    std::copy(w.shadow_map.light_vp, w.shadow_map.light_vp + 16, l.light_vp);
}

// Gives the slots chosen by point_light_shadow_slots their shadow maps and enters index, texture
// and matrix for each in the light record.
void point_light_shadows(Game& g)
{
    WorldRender& w = g.world;
    LightParams& l = w.light_params;
    float eye[3];
    g.map.camera.get_eye_position(eye);
    int slots[4];
    const int k = point_light_shadow_slots(l, eye, slots);
    // All four are reset first, so slots beyond k hold index -1 and texture 0, not those of
    // another light.
    for (int s = 0; s < 4; ++s) {
        l.pl_shadow_idx[s] = -1;
        l.pl_shadow_tex[s] = 0;
    }
    l.num_pl_shadows = k;
    if (l.num_point_lights <= 0)
        return;
    // s numbers the shadow map and i the light in the record: slots of 5, 2, -1, -1 put light 5
    // into map 0 and light 2 into map 1. vp[s] is read only after begin_pass has been given the
    // light's position and range.
    for (int s = 0; s < k; ++s) {
        const int i = slots[s];
        l.pl_shadow_idx[s] = i;
        w.point_shadows.begin_pass(s, l.pl_pos[i], l.pl_range[i]);
        w.models.draw_depth(w.point_shadows.vp[s]);
        w.ground.draw_depth(w.point_shadows.vp[s], w.draw_mode);
        w.point_shadows.end_pass();
        l.pl_shadow_tex[s] = w.point_shadows.depth_tex[s];
        std::copy(w.point_shadows.vp[s], w.point_shadows.vp[s] + 16, l.pl_shadow_vp[s]);
    }
    glClear(GL_DEPTH_BUFFER_BIT);
}

// Draws the sky for the main camera or for the one mirrored at the water. The mode is set each
// time because the fixed-light case uses the same skybox with mode 0.
void draw_sky(Game& g, const Camera& camera, bool black_ground)
{
    WorldRender& w = g.world;
    const EnvironmentState& e = g.env;
    const LightParams& l = w.light_params;
    w.skybox.mode = 1;
    w.skybox.black_ground = black_ground;
    w.skybox.draw(camera, e.sky_color, l.fog_color, e.sun_dir, e.sun_color, e.sun_height, e.weather_amount,
                  e.sky_biome_style, w.world_time_ms * 0.001f, e.night_dim);
}

// The reflected sprites that the water on screen can show, in batches.
void draw_reflection_sprites(Game& g, const Camera& mirrored)
{
    WorldRender& w = g.world;
    const std::vector<ReflSpr>& list = g.sprite_lists.refl_sprites;
    if (list.empty() || !g.map.sprite_renderer_ready)
        return;
    // Three quarters of the scene's size: 1920 x 1080 gives 1440 x 810. Projection, areas and
    // quads below all count in these pixels.
    const int rw = 3 * w.post_fx.width / 4, rh = 3 * w.post_fx.height / 4;
    const float frw = static_cast<float>(rw), frh = static_cast<float>(rh);
    ScreenRect areas[16];
    size_t area_count = 0;
    for (const ScreenRect& r : w.water_on_screen) {
        const ScreenRect a =
            water_sample_area(r, static_cast<float>(w.post_fx.width), static_cast<float>(w.post_fx.height), frw, frh);
        // From the seventeenth area on, the last entry grows to take in the rest. The test below
        // may then pass a sprite between two pieces of water, but it drops none that touches one.
        if (area_count < std::size(areas)) {
            areas[area_count++] = a;
        } else { // many pieces of water: their common bounds
            ScreenRect& u = areas[std::size(areas) - 1];
            u = {std::min(u.x0, a.x0), std::min(u.y0, a.y0), std::max(u.x1, a.x1), std::max(u.y1, a.y1)};
        }
    }
    SpriteRenderer& sr = w.sprites;
    sr.clear_shadow_sample();
    float vp[16], view[16];
    mirrored.get_view_projection(vp);
    mirrored.get_view_matrix(view);
    // The first row of the column-major view matrix, which is the camera's right in the world.
    const float right[3] = {view[0], view[4], view[8]};
    const float level = g.map.map_water.level;
    std::vector<SpriteQuad>& quads = w.refl_quads;
    std::vector<SpriteGroup>& groups = w.refl_groups;
    quads.clear();
    groups.clear();
    for (const ReflSpr& s : list) {
        // The foot point mirrored at the water level: a height of 5 over water at 3 becomes 1.
        const float p[3] = {s.x, 2.0f * level - s.y, s.z};
        float px, py;
        if (!world_to_screen(vp, p, frw, frh, px, py))
            continue;
        // A second point one world unit to the camera's right shows how many pixels a unit takes
        // at this depth.
        const float q[3] = {p[0] + right[0], p[1] + right[1], p[2] + right[2]};
        float qx, qy;
        const bool q_ok = world_to_screen(vp, q, frw, frh, qx, qy);
        const float scale = reflection_sprite_scale(q_ok, std::hypot(qx - px, qy - py), mirrored.distance);
        const float sw = s.width * s.scale_x * scale, sh = s.height * s.scale_y * scale;
        // Centres the quad on the offset foot point, with offset and size scaled alike: px 300,
        // offset 10, width 40 and scale 2 put the left edge at 300 + 20 - 40 = 280.
        const SpriteQuad quad =
            sr.make_quad(s.texture, px + s.offset_x * scale - sw * 0.5f, py + s.offset_y * scale - sh * 0.5f, sw, sh,
                         s.mirror != 0, 1, 1, 1, 0.8f, 0.5f, 0, false);
        float x0, y0, x1, y1;
        quad.bounds(x0, y0, x1, y1);
        // Two rectangles overlap when, on both axes, each starts before the other ends. A sprite
        // that meets no area is never sampled by the water and is left out.
        const bool seen = std::any_of(areas, areas + area_count, [&](const ScreenRect& a) {
            return x0 < a.x1 && a.x0 < x1 && y0 < a.y1 && a.y0 < y1;
        });
        if (!seen)
            continue;
        // Each sprite forms a group with its one quad, so schedule_sprite_groups can order and
        // batch them one by one.
        SpriteGroup group;
        group.first[0] = static_cast<uint32_t>(quads.size());
        group.count[0] = 1;
        quads.push_back(quad);
        groups.push_back(group);
    }
    if (quads.empty())
        return;
    // The renderer is shared with the other sprite passes. Torch, fog and cloud shadow are set to
    // zero for these sprites, and the projection goes back to the window's size at the end.
    sr.set_projection(rw, rh);
    const float zero[3] = {0, 0, 0};
    sr.set_torch(zero, zero, 0, 0);
    sr.set_fog(0, zero);
    sr.set_cloud_shadow(0, zero, 0);
    // Without a depth test the order of the draws alone decides which sprite covers another. The
    // blending expects colours already multiplied by their alpha.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    schedule_sprite_groups(quads, groups, w.refl_schedule);
    sr.upload_quads(quads.data(), w.refl_schedule.order.size(), w.refl_schedule.order.data());
    for (const SpriteStep& step : w.refl_schedule.steps)
        sr.draw_uploaded(step.first, step.count);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    sr.set_projection(g.renderer.width, g.renderer.height);
}

// Draws the sky, the ground, the models, the clouds and the sprites into the water's own target,
// seen by the camera mirrored at the water level. It then returns to the scene's target and size,
// which the passes after it expect.
void water_reflection(Game& g, const float sprite_light[3])
{
    WorldRender& w = g.world;
    const Camera mirrored = g.map.camera.mirrored(g.map.map_water.level);
    float vp[16];
    mirrored.get_view_projection(vp);
    w.water.set_reflect_vp(vp);
    w.water.begin_reflection_pass(w.post_fx.width, w.post_fx.height);
    // Only the part of the target that the water in view samples is drawn (the reference way
    // draws it whole).
    if (w.draw_mode != DrawMode::Reference && !w.water_on_screen.empty()) {
        const ScreenRect a = water_sample_bounds(
            w.water_on_screen, static_cast<float>(w.post_fx.width), static_cast<float>(w.post_fx.height),
            static_cast<float>(w.water.reflect_w), static_cast<float>(w.water.reflect_h));
        // Rounded outward, so that pixels sampled only in part are drawn too: 45.3..104.2 becomes
        // 45..105.
        const int x0 = static_cast<int>(std::floor(a.x0)), y0 = static_cast<int>(std::floor(a.y0));
        glEnable(GL_SCISSOR_TEST);
        glScissor(x0, y0, static_cast<int>(std::ceil(a.x1)) - x0, static_cast<int>(std::ceil(a.y1)) - y0);
    }
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    draw_sky(g, mirrored, false);
    glEnable(GL_CLIP_DISTANCE0);
    // The clip height goes into a copy, because the main pass reads w.light_params and must stay
    // unclipped. It cuts the ground and the models at the water level.
    LightParams clipped = w.light_params;
    clipped.clip_y = g.map.map_water.level;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    w.ground.draw(mirrored, clipped, w.draw_mode);
    w.models.draw(mirrored, clipped);
    glDisable(GL_BLEND);
    glDisable(GL_CLIP_DISTANCE0);
    if (w.cloud_effects.profile() >= 0) {
        // The clouds as the main pass keeps them: none is born around the mirrored camera.
        float view[16], proj[16], eye[3];
        mirrored.get_view_matrix(view);
        mirrored.get_projection_matrix(proj);
        mirrored.get_eye_position(eye);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        w.cloud_effects.render_reflection(view, proj, g.frame.frame_ticks, sprite_light, mirrored.near_plane,
                                          mirrored.far_plane, w.light_params.fog_density, w.light_params.fog_color,
                                          eye);
        glDisable(GL_BLEND);
    }
    // Sprites only where the water on screen can show their reflection.
    g.sprite_lists.refl_sprites.clear();
    if (g.frame.app_state == RENDERING && in_game(g) && !w.water_on_screen.empty()) {
        collect_frame_reflections(g);
        draw_reflection_sprites(g, mirrored);
    }
    // Must be off before the scene is drawn again, or the scene would be cut to the water's part.
    glDisable(GL_SCISSOR_TEST);
    w.water.end_reflection_pass(w.post_fx.scene_fbo);
    glViewport(0, 0, w.post_fx.width, w.post_fx.height);
}

// The sky (draw) only where the ground leaves it uncovered, unless the frame is drawn the
// reference way: the stencil marks those pixels (GroundRenderer::mark_sky), the sky fills
// them, and depth and stencil are cleared again for the terrain's own draw, whose opaque
// surfaces cover the rest whatever lies under them.
template <typename Draw> void sky_where_uncovered(Game& g, Draw draw)
{
    WorldRender& w = g.world;
    // Without a cover mesh nothing can mark the open pixels, so the sky is drawn whole.
    if (w.draw_mode == DrawMode::Reference || w.ground.cover_vao == 0) {
        draw();
        return;
    }
    w.ground.mark_sky(g.map.camera, w.draw_mode);
    glEnable(GL_STENCIL_TEST);
    // Draws only where the stencil is 1, while the mask of 0 keeps the sky from changing the
    // marks.
    glStencilFunc(GL_EQUAL, 1, 0xFF);
    glStencilMask(0x00);
    draw();
    glDisable(GL_STENCIL_TEST);
    // glClear obeys the stencil mask, so the mask must be open again first, or the marks would
    // survive the clear.
    glStencilMask(0xFF);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void sky_and_reflection(Game& g)
{
    WorldRender& w = g.world;
    const LightParams& l = w.light_params;
    float sprite_light[3];
    // The sum of effect_light_color without its lower limit. The clouds in the water's reflection
    // are lit with it.
    for (int i = 0; i < 3; ++i)
        sprite_light[i] = std::min(l.ambient[i] + 0.5f * l.diffuse[i], 1.0f);
    switch (sky_step(fixed_light(g), g.map.map_is_sky, g.frame.view_settings->sky_reflection)) {
    case SkyStep::FixedLight: {
        // A fixed-light map has no sun or sky colours, so these are zero and the fog colour is the
        // only one given.
        const float zero[3] = {0, 0, 0};
        w.skybox.mode = 0;
        sky_where_uncovered(g, [&] {
            w.skybox.draw(g.map.camera, zero, l.fog_color, zero, zero, 0, 0, 0, w.world_time_ms * 0.001f, 1);
        });
        break;
    }
    case SkyStep::Reflection:
        // Nothing samples the reflection while no water is in view.
        if (w.draw_mode == DrawMode::Reference || !w.water_on_screen.empty())
            water_reflection(g, sprite_light);
        sky_where_uncovered(g, [&] { draw_sky(g, g.map.camera, !g.map.map_is_sky); });
        break;
    case SkyStep::Sky:
        sky_where_uncovered(g, [&] { draw_sky(g, g.map.camera, !g.map.map_is_sky); });
        break;
    case SkyStep::LoadingBackdrop:
        // The animated loading backdrop in place of a sky. It neither tests nor writes depth,
        // so it is drawn before the terrain, which covers it.
        g.login_bg.draw_loading(static_cast<float>(g.frame.frame_ticks), g.renderer.width, g.renderer.height);
        break;
    }
}

// Draws the ground, the models and then the water. The order matters for the refraction: the
// snapshot must hold the ground and the models but not the water surface itself.
void terrain_models_water(Game& g)
{
    WorldRender& w = g.world;
    const Camera& cam = g.map.camera;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    w.ground.draw(cam, w.light_params, w.draw_mode);
    // Static models mark stencil 1 for the entity pass.
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    // Writes 1 only where a model's pixel passes the depth test, so a model hidden behind the
    // ground leaves no mark.
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glStencilMask(0xFF);
    w.models.draw(cam, w.light_params);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    if (g.map.map_is_sky)
        return;
    // The refraction snapshot only when some water can show, and only of the part that the
    // water in view samples (the reference way copies it whole).
    if (g.settings.water_quality > 0 && !w.water_on_screen.empty()) {
        // The size of params[2] widens the copied part as a share of the scene: 0.02 on 1000
        // pixels adds 21 on each side, the extra one coming from water_sample_area.
        const float sw = static_cast<float>(w.post_fx.width), sh = static_cast<float>(w.post_fx.height);
        const ScreenRect part = w.draw_mode == DrawMode::Reference
                                    ? ScreenRect{0, 0, sw, sh}
                                    : water_sample_bounds(w.water_on_screen, sw, sh, sw, sh,
                                                          std::fabs(water_material(g.map.map_water.type).params[2]));
        w.water.snapshot_refraction(w.post_fx.scene_fbo, w.post_fx.width, w.post_fx.height,
                                    static_cast<int>(std::floor(part.x0)), static_cast<int>(std::floor(part.y0)),
                                    static_cast<int>(std::ceil(part.x1)), static_cast<int>(std::ceil(part.y1)));
    }
    w.water.draw(cam, w.world_time_ms, g.map.map_water, g.settings.water_quality, cam.near_plane, cam.far_plane);
}

void ground_overlays(Game& g)
{
    WorldRender& w = g.world;
    const MapState& m = g.map;
    int col = 0, row = 0;
    // The highlight is left out while the interface claims the mouse, so pointing at a window does
    // not mark the cell behind it.
    if (!ImGui::GetIO().WantCaptureMouse && m.altitude.width > 0) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        if (walking::pick_cell(m.camera, m.altitude, static_cast<int>(mouse.x), static_cast<int>(mouse.y),
                               g.renderer.width, g.renderer.height, col, row)) {
            const Altitude::Cell& c = m.altitude.cells[static_cast<size_t>(row) * m.altitude.width + col];
            if (c.flags & ALTITUDE_WALKABLE)
                w.cell_highlight.draw(m.camera, m.altitude, col, row, 1, 0.85f, 0.25f, 0.35f);
        }
    }
    // The aimed ground-skill area, as the entity pass last worked it out.
    const EntityPassState& es = g.entity_state;
    // The entity pass runs later in the frame, so this is the cell it found in the frame before. A
    // negative cell or a size of 0 means that there is no area to draw.
    if (g.walking.frame.ground_target_mode && es.aoe_cell_x >= 0 && es.aoe_size != 0)
        w.aoe_indicator.draw(m.camera, m.altitude, es.aoe_cell_x, es.aoe_cell_y, es.aoe_size, g.frame.frame_ticks);
    w.nav_trail.draw(m.camera, w.world_time_ms * 0.001f);
}

void warp_portals(Game& g)
{
    if (g.frame.app_state != RENDERING || !in_game(g))
        return;
    WorldRender& w = g.world;
    const auto& entities = g.net->world_.entities;
    // Comes before the return for a map without heights, so the effects are matched with the
    // entities in every frame in the game.
    w.effects.sync_warps(entities);
    if (g.map.altitude.width <= 0)
        return;
    for (const auto& [id, e] : entities) {
        if (EntityDb::classify(e.job) != EntityDb::WARP_PORTAL)
            continue;
        float x, y, z;
        cell_to_world(g.map.altitude, e.x, e.y, x, y, z);
        w.effects.spawn_warp(id, x, y, z);
    }
}

// Runs a second time when bloom is on, into the emissive target. Both runs use the same ticks and
// so show the same moment. Only the last two renderers take the light colour.
void effects_pass(Game& g, const float view[16], const float proj[16], const float colour[3])
{
    WorldRender& w = g.world;
    w.effects.render(view, proj, g.frame.frame_ticks);
    w.str_effects.render(view, proj, g.frame.frame_ticks, colour);
    w.spr_effects.render(view, proj, g.frame.frame_ticks, colour);
}

// Sends the finished scene through the post-processing and keeps this frame's matrix for the
// motion blur of the next.
void post_processing(Game& g)
{
    WorldRender& w = g.world;
    const AppSettings& s = *g.frame.view_settings;
    CompositePlay play;
    play.dead = g.frame.player_dead != 0;
    // Outside the game, or with a maximum of 0, the default ratio stays, which also avoids a
    // division by zero.
    if (in_game(g) && g.net->status_.max_hp > 0)
        play.hp_ratio = static_cast<float>(g.net->status_.hp) / static_cast<float>(g.net->status_.max_hp);
    play.flash = g.env.weather.flash;
    play.godrays = g.env.godray_strength;
    float vp[16], inv[16];
    g.map.camera.get_view_projection(vp);
    // A matrix without an inverse is passed on as null, and post_fx_frame then leaves out the
    // motion blur.
    const bool inverse_ok = mat4::inverse(vp, inv);
    w.post_fx.render(post_fx_frame(g, s, play, inverse_ok ? inv : nullptr, w.prev_vp_valid ? w.prev_vp : nullptr),
                     w.draw_mode);
    // Stored only after the render, which still needs the matrix of the frame before.
    std::copy(vp, vp + 16, w.prev_vp);
    w.prev_vp_valid = 1;
    // Applied here, the filter covers the world only. When it should cover the interface too,
    // screen_filters applies it later instead, so it runs once a frame at most.
    if (s.crt_enabled && !s.crt_affect_ui)
        w.post_fx.apply_crt(g.renderer.width, g.renderer.height, s.crt_curvature, s.crt_scanline, s.crt_mask,
                            s.crt_bleed, s.crt_glow, static_cast<float>(g.frame.frame_ticks) * 0.001f);
}

} // namespace

// Runs the passes of one frame in an order they depend on. The camera comes first, then the light
// record made from it, then the shadow maps that complete the record, and only then the scene that
// reads them. It does nothing until both the map and the screen renderers are ready.
void world_passes(Game& g)
{
    MapState& m = g.map;
    WorldRender& w = g.world;
    if (!m.map_ready || !w.screen_ready)
        return;
    const uint32_t now = g.frame.frame_ticks;
    // The first frame counts as 0 ms. A long pause is cut to one second, so that water and clouds
    // do not leap: 5000 ms count as 1000.
    const float frame_ms =
        w.last_frame_ticks != 0 ? static_cast<float>(std::min<uint32_t>(now - w.last_frame_ticks, 1000)) : 0.0f;
    w.last_frame_ticks = now;
    w.world_time_ms += frame_ms;
    // Must come before everything that reads the camera: the choice of lights, the water on screen
    // and all the draws.
    follow_own_character(g);

    w.post_fx.bind_scene_fbo();         // the scene is drawn off screen, for the post-processing
    environment_and_light(g, frame_ms); // environment, torch, point lights
    // Where the water can show with this frame's camera (the reflection and the water read it).
    if (m.map_is_sky)
        w.water_on_screen.clear();
    else
        visible_water(m.camera, m.water_blocks, m.map_water.level, m.map_water.wave_height,
                      2.0f * static_cast<float>(m.ground_w), 2.0f * static_cast<float>(m.ground_h),
                      static_cast<float>(w.post_fx.width), static_cast<float>(w.post_fx.height), w.water_on_screen);
    sun_shadow(g); // the shadow maps first: the passes below read them
    point_light_shadows(g);
    sky_and_reflection(g); // the sky behind everything
    terrain_models_water(g);
    ground_overlays(g); // after the terrain they lie on
    warp_portals(g);
    // The attached effects, the own character and the entity pass, over the ground and under
    // the effects.
    attached_effects(g);   // auras, casts, headgear, spheres, statuses, placed before the entities draw
    entity_pass_setup(g);  // sprite light, hover pick
    draw_own_character(g); // the own character, between the pass's set-up and the other entities
    entity_pass(g);        // every other entity
    float view[16], proj[16], colour[3];
    m.camera.get_view_matrix(view);
    m.camera.get_projection_matrix(proj);
    effect_light_color(w.light_params, colour);
    effects_pass(g, view, proj, colour);
    const AppSettings& s = *g.frame.view_settings;
    if (s.bloom_enabled && s.bloom_intensity > 0) { // glow of effects and lava
        w.post_fx.bind_emissive_fbo();
        if (m.map_water.type == 4 || m.map_water.type == 6) {
            // The lava is drawn again at the depth it already has. Accepting equal depth and
            // pulling it slightly toward the viewer lets it pass; both settings are put back for
            // the draws that follow.
            glDepthFunc(GL_LEQUAL);
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(-2, -2);
            w.water.draw_emissive(m.camera, w.world_time_ms, m.map_water);
            glDisable(GL_POLYGON_OFFSET_FILL);
            glDepthFunc(GL_LESS);
        }
        effects_pass(g, view, proj, colour);
        // Weather and clouds still belong to the scene, so its target must be bound again.
        w.post_fx.rebind_scene_fbo();
    }
    // The volcanic vent shows its particles whatever the setting and the light; other maps need
    // the setting and no fixed light.
    if ((s.weather_effects && !fixed_light(g)) || m.biome == WeatherRenderer::VolcanicVent) // weather particles
        g.env.weather.draw(m.camera);
    if (w.cloud_effects.profile() >= 0) { // the map's cloud layer
        float eye[3];
        m.camera.get_eye_position(eye);
        w.cloud_effects.render(view, proj, m.camera.target, g.frame.frame_ticks, colour, w.post_fx.scene_depth,
                               w.post_fx.width, w.post_fx.height, m.camera.near_plane, m.camera.far_plane,
                               w.light_params.fog_density, w.light_params.fog_color, eye);
    }
    post_processing(g);                           // the scene onto the screen
    g.sprite_lists.sprite_shadow_casters.clear(); // gathered anew by the next frame's passes
}

// Creates the sprite renderer when it is first needed and tells whether it can be used. After a
// failure the flag stays 0, so the next call tries again; once it is ready, a call only sets the
// projection.
bool ensure_sprite_renderer(Game& g)
{
    MapState& m = g.map;
    SpriteRenderer& sr = g.world.sprites;
    if (!m.sprite_renderer_ready) {
        try {
            sr.init();
        } catch (const std::exception& e) {
            log_write("[Sprites] sprite renderer init failed: %s\n", e.what());
            // Called after a failed init so that the next attempt does not start from a half-built
            // renderer.
            sr.shutdown();
            return false;
        }
        m.sprite_renderer_ready = 1;
        // The map's lightmap was handed out before the renderer existed.
        if (m.lightmap_texture != 0)
            sr.set_lightmap(m.lightmap_texture, m.ground_w, m.ground_h);
    }
    sr.set_projection(g.renderer.width, g.renderer.height);
    return true;
}

// =============================================================================================
// Start-up, shutdown, screen filters
// =============================================================================================

void init_screen_renderers(Game& g)
{
    WorldRender& w = g.world;
    try {
        w.post_fx.init(g.renderer.width, g.renderer.height, w.programs);
        w.cell_highlight.init();
        w.aoe_indicator.init();
        w.nav_trail.init();
        // Set last, so that an exception from any init above leaves it unset; the world passes,
        // the screen filters and the program preparation then return at once.
        w.screen_ready = 1;
    } catch (const std::exception& e) {
        log_write("[PostFx] init failed: %s\n", e.what());
    }
}

void shutdown_screen_renderers(Game& g)
{
    WorldRender& w = g.world;
    w.post_fx.shutdown();
    w.programs.clear();
    w.cell_highlight.shutdown();
    w.aoe_indicator.shutdown();
    w.nav_trail.shutdown();
    w.effects.shutdown();
    w.str_effects.shutdown();
    w.spr_effects.shutdown();
    w.cloud_effects.shutdown();
    // The flag tells whether there is a sprite renderer to shut down, and resetting it keeps a
    // second call from doing so again.
    if (g.map.sprite_renderer_ready) { // a map left without its teardown
        w.sprites.shutdown();
        g.map.sprite_renderer_ready = 0;
    }
    w.screen_ready = 0;
}

void screen_filters(Game& g)
{
    const AppSettings& s = *g.frame.view_settings;
    if (!g.world.screen_ready)
        return;
    // The counterpart of the test in post_processing: here the interface is already on the screen
    // and is filtered along with the world.
    if (s.crt_enabled && s.crt_affect_ui)
        g.world.post_fx.apply_crt(g.renderer.width, g.renderer.height, s.crt_curvature, s.crt_scanline, s.crt_mask,
                                  s.crt_bleed, s.crt_glow, static_cast<float>(g.frame.frame_ticks) * 0.001f);
    // Runs after the CRT filter, so that it adjusts the picture as it is finally seen.
    if (s.colorblind_mode > 0)
        g.world.post_fx.apply_colorblind(g.renderer.width, g.renderer.height, s.colorblind_mode, s.colorblind_strength);
}

// Each effect renderer gets an asset reader of its own, all made from the same archives.
WorldRender::WorldRender(const GameArchives& archives)
    : effects(make_asset_reader(archives)), str_effects(make_asset_reader(archives)),
      spr_effects(make_asset_reader(archives)), cloud_effects(make_asset_reader(archives))
{}

void load_world_assets(Game& g)
{
    // The indicator is initialised together with the screen renderers, so its texture is loaded
    // only once they are ready.
    if (g.data.aoe_target_texture && g.world.screen_ready) {
        g.world.aoe_indicator.load_texture(*g.data.aoe_target_texture);
        const int a = g.settings.aniso_filtering;
        // The setting is a power of two: 3 gives 1 << 3 = 8. Values above 4 give 1, and at 0 or
        // below the texture is left as it was loaded.
        if (g.world.aoe_indicator.texture != 0 && a > 0)
            set_texture_anisotropy(g.world.aoe_indicator.texture, a <= 4 ? static_cast<float>(1 << a) : 1.0f);
        log_write("AoE indicator: magic_target.tga loaded\n");
    }
    if (g.data.indoor_table_loaded)
        WeatherRenderer::set_indoor_table(g.data.indoor_maps);
}

// Brings the camera, the sprite projection and the post-processing to the new size. The last two
// are touched only once they exist; they take the window's size when they are created.
void on_window_resized(Game& g, int width, int height)
{
    g.map.camera.aspect = static_cast<float>(width) / static_cast<float>(height);
    if (g.map.sprite_renderer_ready)
        g.world.sprites.set_projection(width, height);
    if (g.world.screen_ready)
        g.world.post_fx.resize(width, height);
}
