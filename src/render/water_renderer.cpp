/*
 * Draws a map's liquid surface as one flat grid whose waves are made in the vertex shader. init
 * compiles the programs, build uploads the grid, and set_textures and set_env store what draw
 * later reads. For the modern look a frame first fills the reflection target between
 * begin_reflection_pass and end_reflection_pass and copies the scene with snapshot_refraction;
 * draw then samples both. Without a modern program or a scene copy, draw uses the classic program.
 * draw_emissive draws the same grid again in a flat colour for glowing liquids.
 */
#include "render/water_renderer.h"

#include "render/camera.h"
#include "render/world_lighting.h"
#include "resources/world.h"
#include "services/log.h"

#include "render/gl_objects.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

// ---- material table -----------------------------------------------------------------

// clang-format off
const WaterMaterial WATER_MATERIALS[WATER_MATERIAL_COUNT] = {
    //  tint                   deep                   absorption          emissive caustic refract tint amount
    {{0.15f, 0.35f, 0.55f}, {0.04f, 0.10f, 0.22f}, {1.2f, 0.3f, 0.15f}, {0, 1, 0.025f, 0.35f}},
    {{0.15f, 0.35f, 0.55f}, {0.04f, 0.10f, 0.22f}, {1.2f, 0.3f, 0.15f}, {0, 1, 0.025f, 0.35f}},
    {{0.15f, 0.30f, 0.10f}, {0.06f, 0.10f, 0.04f}, {0.4f, 0.8f, 1.5f},  {0, 0, 0.012f, 0.55f}},
    {{0.15f, 0.30f, 0.10f}, {0.06f, 0.10f, 0.04f}, {0.4f, 0.8f, 1.5f},  {0, 0, 0.012f, 0.55f}},
    {{1.0f,  0.4f,  0.08f}, {0.8f,  0.2f,  0.05f}, {0.1f, 0.1f, 0.1f},  {1, 0, 0,      0}},
    {{0.15f, 0.35f, 0.55f}, {0.04f, 0.10f, 0.22f}, {1.2f, 0.3f, 0.15f}, {0, 1, 0.025f, 0.35f}},
    {{0.95f, 0.35f, 0.06f}, {0.7f,  0.15f, 0.03f}, {0.1f, 0.1f, 0.1f},  {1, 0, 0,      0}},
    {{0.18f, 0.28f, 0.08f}, {0.07f, 0.12f, 0.05f}, {0.5f, 0.7f, 1.3f},  {0, 0, 0.015f, 0.5f}},
    {{0.12f, 0.32f, 0.58f}, {0.03f, 0.08f, 0.20f}, {1.0f, 0.25f, 0.12f},{0, 1, 0.025f, 0.35f}},
    {{0.18f, 0.38f, 0.52f}, {0.05f, 0.12f, 0.24f}, {1.3f, 0.35f, 0.18f},{0, 1, 0.025f, 0.35f}},
};
// clang-format on

const WaterMaterial& water_material(int32_t type)
{
    // A type outside the table, such as -1, gets row 0, so callers can index with a value straight
    // from map data and need no check of their own.
    return type >= 0 && type < WATER_MATERIAL_COUNT ? WATER_MATERIALS[type] : WATER_MATERIALS[0];
}

// Reads the first of the four params, the emissive one, which is 1 in rows 4 and 6 and 0 in the
// other listed rows. A type outside the table does not glow.
bool water_glows(int32_t type)
{
    return type >= 0 && type < WATER_MATERIAL_COUNT && WATER_MATERIALS[type].params[0] > 0;
}

// Picks the animation frame by dividing the clock by the time one frame lasts and wrapping at the
// frame count. With anim_speed 3 a frame lasts 180 ms, so at 6000 ms with 32 frames the quotient
// is 33 and the result is frame 1.
int water_frame_index(float time, int32_t anim_speed, size_t frame_count)
{
    // An empty list would make the modulo below divide by zero. The 0 returned here is not a valid
    // index either, so a caller must check for an empty list itself, as draw does.
    if (frame_count == 0)
        return 0;
    // Widened before multiplying so that a large anim_speed cannot overflow 32 bits. A zero or
    // negative speed falls back to 180 ms, the same as speed 3, which also keeps the divisor
    // positive.
    int64_t period = static_cast<int64_t>(anim_speed) * 60;
    if (period <= 0)
        period = 180;
    // The world clock in whole milliseconds; a value no int64 holds counts as 0.
    const int64_t t = std::isfinite(time) && time > 0 && time < 9.0e18f ? static_cast<int64_t>(time) : 0;
    return static_cast<int>((t / period) % static_cast<int64_t>(frame_count));
}

// Builds an unindexed triangle list with one quad for every 2 × 2 cells. A cell is 2 world units
// wide, so a quad is 4 units on a side; x grows with the column and z falls with the row.
// edge_alpha, when given, holds width × height bytes row by row; null means full alpha everywhere.
// A zero width or height gives an empty mesh.
std::vector<WaterVertex> build_water_mesh(uint32_t width, uint32_t height, const unsigned char* edge_alpha)
{
    std::vector<WaterVertex> out;
    // Rounds up so that an odd last column still gets a quad: width 5 gives 3 quads, the last
    // reaching corner 6, one cell past the map. The sum is made in 64 bits so that the largest
    // width cannot wrap to 0.
    const uint64_t qx = (static_cast<uint64_t>(width) + 1) / 2;
    const uint64_t qy = (static_cast<uint64_t>(height) + 1) / 2;
    if (qx == 0 || qy == 0)
        return out;
    out.reserve(static_cast<size_t>(qx * qy * 6));
    // Alpha of a grid corner: the least of the four cells that share it, 0 outside.
    const auto cell = [&](int64_t x, int64_t y) -> float {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0.0f;
        return edge_alpha[static_cast<size_t>(x + y * static_cast<int64_t>(width))] / 255.0f;
    };
    // Corners lie two cells apart, yet each of a quad's four cells touches one of its corners, so
    // no cell of the mask goes unread. One cell of 0 pulls the corner it touches to 0, and with a
    // mask the corners on the map's border are 0 too, because the cells outside count as 0.
    const auto corner = [&](int64_t x, int64_t y) -> float {
        if (edge_alpha == nullptr)
            return 1.0f;
        return std::fmin(std::fmin(cell(x - 1, y - 1), cell(x, y - 1)), std::fmin(cell(x - 1, y), cell(x, y)));
    };
    for (uint64_t ty = 0; ty < qy; ++ty) {
        for (uint64_t tx = 0; tx < qx; ++tx) {
            const int64_t i = static_cast<int64_t>(tx * 2), j = static_cast<int64_t>(ty * 2);
            const int64_t cx[4] = {i, i + 2, i + 2, i};
            const int64_t cy[4] = {j, j, j + 2, j + 2};
            float a[4];
            for (int k = 0; k < 4; ++k)
                a[k] = corner(cx[k], cy[k]);
            // Alpha is interpolated between the corners, so four zeros give 0 over the whole quad,
            // and the fragment shaders discard below 0.02. Leaving the quad out saves its vertices
            // and changes nothing on screen.
            if (edge_alpha != nullptr && a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0)
                continue;
            // Two triangles that share the diagonal from corner 0 to corner 2. As z runs negative
            // with the row, this order is counter-clockwise seen from above.
            for (int k : {0, 1, 2, 2, 3, 0}) {
                WaterVertex v{};
                v.position[0] = 2.0f * static_cast<float>(cx[k]);
                // The height is left at 0 because the vertex shaders overwrite y with the water
                // level plus the waves; a change of level therefore needs no new mesh.
                v.position[1] = 0;
                v.position[2] = -2.0f * static_cast<float>(cy[k]);
                // The texture coordinate gains 1 every 8 cells, so one repeat covers 16 world
                // units or four quads. Coordinates run past 1 on larger maps and rely on the
                // texture wrapping.
                v.uv[0] = static_cast<float>(cx[k]) * 0.125f;
                v.uv[1] = static_cast<float>(cy[k]) * 0.125f;
                v.alpha = a[k];
                out.push_back(v);
            }
        }
    }
    return out;
}

// ---- programs -----------------------------------------------------------------------

namespace {

// The vertex stage's inputs, wave uniforms and outputs, shared by the classic and modern
// waves (and the lava, which moves as the classic water does).
const char* const WATER_VS_HEAD = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in float a_alpha;
uniform mat4 u_mvp;
uniform float u_time;
uniform float u_wave_height;
uniform float u_wave_speed;
uniform float u_wave_pitch;
uniform float u_water_level;
out vec2 v_uv;
out vec3 v_world;
out vec3 v_normal;
out float v_alpha;
)";

// Adds two sine waves, one along x and a weaker one along z, so the surface stays within 1.7 times
// the wave height of the water level. The normal comes from the exact derivatives of those sines;
// a change to a wave's factor or frequency must be made in dydx or dydz as well, or the light no
// longer fits the shape. The pitch is held at 1 or more to keep the divisions finite. The lava
// program uses this stage too.
const char* const CLASSIC_VS_MAIN = R"(void main()
{
    float phase = u_time * u_wave_speed * 0.001;
    float pitch = max(u_wave_pitch, 1.0);
    float h = u_wave_height;
    vec3 p = a_position;
    float px = p.x / pitch;
    float pz = p.z / pitch;
    p.y = u_water_level + h * sin(px + phase) + 0.7 * h * sin(1.3 * pz + 0.9 * phase);
    float dydx = h * cos(px + phase) / pitch;
    float dydz = 0.7 * h * cos(1.3 * pz + 0.9 * phase) * 1.3 / pitch;
    v_normal = normalize(vec3(-dydx, 1.0, -dydz));
    v_uv = a_uv + vec2(phase * 0.003, phase * 0.002);
    v_world = p;
    v_alpha = a_alpha;
    gl_Position = u_mvp * vec4(p, 1.0);
}
)";

const char* const MODERN_VS_MAIN = R"(void main()
{
    float t = u_time * u_wave_speed * 0.001;
    float L = max(u_wave_pitch, 10.0);
    float h = u_wave_height;
    vec2 dirs[4] = vec2[4](vec2(0.857, 0.515), vec2(-0.371, 0.929), vec2(0.814, -0.581), vec2(-0.351, -0.937));
    float ks[4] = float[4](2.0, 1.2, 0.7, 0.4);
    float amps[4] = float[4](h, 0.6 * h, 0.35 * h, 0.15 * h);
    float steeps[4] = float[4](0.35, 0.25, 0.20, 0.15);
    float phases[4] = float[4](t, 0.8 * t, 1.3 * t, 1.7 * t);
    vec3 disp = vec3(0.0);
    vec3 n = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        float freq = 6.2831853 / (L * ks[i]);
        float phi = dot(dirs[i], a_position.xz) * freq + phases[i];
        float c = cos(phi);
        float s = sin(phi);
        disp.xz += steeps[i] * amps[i] * dirs[i] * c;
        disp.y += amps[i] * s;
        n.xz += dirs[i] * freq * amps[i] * c;
        n.y += steeps[i] * freq * amps[i] * s;
    }
    vec3 p = a_position;
    p.xz += disp.xz;
    p.y = u_water_level + disp.y;
    v_normal = normalize(vec3(-n.x, 1.0 - n.y, -n.z));
    v_uv = a_uv + vec2(t * 0.003, t * 0.002);
    v_world = p;
    v_alpha = a_alpha;
    gl_Position = u_mvp * vec4(p, 1.0);
}
)";

// Shared by both fragment stages: uniforms, value noise, ripples, procedural sky, edge.
const char* const WATER_FS_COMMON = R"(
in vec2 v_uv;
in vec3 v_world;
in vec3 v_normal;
in float v_alpha;
out vec4 frag_color;
uniform sampler2D u_texture;
uniform float u_time;
uniform float u_alpha;
uniform vec3 u_cam_pos;
uniform vec3 u_sun_dir;
uniform vec3 u_sun_color;
uniform vec3 u_sky_color;
uniform float u_weather;
uniform vec2 u_map_size;
uniform float u_edge_fade;
float whash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float wnoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    float a = whash(i);
    float b = whash(i + vec2(1.0, 0.0));
    float c = whash(i + vec2(0.0, 1.0));
    float d = whash(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}
// Rain ripples: xy = normal offset, z = splash.
vec3 ripples(vec2 xz, float w)
{
    vec2 ripple = vec2(0.0);
    float splash = 0.0;
    float scale = 1.8;
    for (int i = 0; i < 4; ++i) {
        float fi = float(i);
        vec2 cell = floor(xz * scale);
        vec2 centre = (cell + 0.3 + 0.4 * vec2(whash(cell + 17.3 * fi), whash(cell + 31.7 * fi))) / scale;
        float age = fract(u_time * 0.001 * (0.4 + 0.4 * w) + whash(cell + 53.1 * fi));
        vec2 offset = xz - centre;
        float r = length(offset);
        float x = (r - age * 0.25 / scale) / (0.015 / scale);
        float ring = exp(-x * x);
        float fade = (1.0 - age) * (1.0 - age);
        ripple += (offset / (r + 0.001)) * ring * fade * 0.08;
        splash += ring * fade;
        scale *= 1.6;
    }
    return vec3(ripple, splash);
}
vec3 sky_reflection(vec3 R)
{
    R.y = max(R.y, 0.01);
    vec3 base = mix(u_sky_color * 0.35, u_sky_color, clamp(R.y, 0.0, 1.0)) +
                u_sun_color * pow(max(dot(R, u_sun_dir), 0.0), 24.0) * 0.8;
    float cw = u_weather * 0.7;
    if (cw > 0.01) {
        vec2 uv = R.xz / max(R.y, 0.15) * 0.25 + v_world.xz * 0.001;
        float drift = u_time * 0.00004;
        float c = 0.5 * wnoise(uv * 2.0 + drift) + 0.3 * wnoise(uv * 4.3 + drift) + 0.2 * wnoise(uv * 8.1 + drift);
        base = mix(base, mix(u_sky_color * 0.8, vec3(0.85), 0.4 * c), cw * c);
    }
    return base;
}
float edge_alpha()
{
    float edge = v_alpha;
    if (u_map_size.x > 0.0 && u_edge_fade > 0.0) {
        float dx = min(v_world.x, u_map_size.x - v_world.x);
        float dz = min(-v_world.z, u_map_size.y + v_world.z);
        edge *= smoothstep(0.0, u_edge_fade, min(dx, dz));
    }
    return edge;
}
)";

// Mixes the animated texture with a computed sky by a Fresnel factor, then adds sun glint, rain
// splashes and fog. Looking straight down gives 0.04 * 2 + 0.05 = 0.13, mostly texture; at a
// grazing angle the sum passes 1 and is clamped to 0.92, mostly sky. Weather above 0.01 turns on
// the ripples, widens the glint and dulls it. The edge factor scales the colour and leaves alpha
// alone, and fragments under 0.02 are dropped.
const char* const CLASSIC_FS_MAIN = R"(
void main()
{
    vec3 N = normalize(v_normal);
    vec3 V = normalize(u_cam_pos - v_world);
    float w = u_weather;
    float splash = 0.0;
    if (w > 0.01) {
        vec3 r = ripples(v_world.xz, w);
        N = normalize(N + vec3(r.x, 0.0, r.y) * w);
        splash = r.z * w * 0.25;
    }
    float fresnel = clamp((0.04 + 0.96 * pow(1.0 - max(dot(N, V), 0.0), 5.0)) * 2.0 + 0.05, 0.03, 0.92);
    vec3 sky = sky_reflection(reflect(-V, N));
    vec3 H = normalize(V + u_sun_dir);
    float shine = pow(max(dot(N, H), 0.0), mix(256.0, 16.0, w));
    vec3 spec_color = mix(u_sun_color * 1.5, u_sun_color * 0.4, smoothstep(0.0, 0.35, u_sun_dir.y)) * (1.0 - 0.85 * w);
    vec3 water = texture(u_texture, v_uv).rgb * mix(vec3(1.0), vec3(0.55, 0.65, 0.75), 0.5 * w);
    vec3 color = mix(water, sky, fresnel) + spec_color * shine + vec3(0.7, 0.75, 0.85) * splash;
    color = mix(color, u_fog_color, fog_factor(distance(v_world, u_cam_pos)));
    float alpha = mix(mix(u_alpha, 0.88, fresnel * 0.5), 0.9, w * 0.3);
    float edge = edge_alpha();
    if (edge < 0.02)
        discard;
    color *= edge;
    frag_color = vec4(clamp(color, 0.0, 1.5), alpha);
}
)";

// Looks up the copied scene behind the surface, shifted by the normal. linear_depth turns depth 0
// into the near distance and 1 into the far one, so u_near_far must match the projection. If the
// shifted texel lies less than 0.3 behind the surface it may show something in front, so the
// unshifted one is taken. raw_depth drives foam and the fade at the shore; depth is raised towards
// 1.5 in open water for the absorption. A first material parameter above 0.01 selects the glowing
// branch, which ignores refraction and reflection colours.
const char* const MODERN_FS_MAIN = R"(
uniform vec3 u_ambient;
uniform sampler2D u_scene_color;
uniform sampler2D u_scene_depth;
uniform vec2 u_screen_size;
uniform vec2 u_near_far;
uniform vec3 u_mat_tint;
uniform vec3 u_mat_deep;
uniform vec3 u_mat_absorb;
uniform vec4 u_mat_params;
uniform sampler2D u_reflect_tex;
uniform int u_reflect_enabled;
uniform mat4 u_reflect_vp;
float linear_depth(float d)
{
    float n = u_near_far.x;
    float f = u_near_far.y;
    return 2.0 * n * f / (f + n - (2.0 * d - 1.0) * (f - n));
}
float fbm3(vec2 p)
{
    return 0.5 * wnoise(p) + 0.25 * wnoise(p * 2.13) + 0.125 * wnoise(p * 4.37);
}
float caustic_pattern(vec2 q, float t)
{
    float c1 = sin(15.0 * q.x + 0.8 * t) * sin(17.0 * q.y - 0.7 * t);
    float c2 = sin(9.0 * q.x - 0.5 * t) * sin(21.0 * q.y + 0.3 * t);
    float c3 = sin(12.0 * q.x + 0.3 * t) * sin(11.0 * q.y + 0.6 * t);
    float c4 = sin(23.0 * q.x - 0.4 * t) * sin(29.0 * q.y + 0.55 * t);
    float c5 = sin(31.0 * q.x + 0.65 * t) * sin(19.0 * q.y - 0.35 * t);
    float c = mix((c1 + c2 + c3) / 3.0, (c4 + c5) / 2.0, 0.35) + 0.5;
    return pow(max(c, 0.0), 3.0) * 0.3;
}
void main()
{
    float edge = edge_alpha();
    if (edge < 0.02)
        discard;
    vec3 N = normalize(v_normal);
    vec3 V = normalize(u_cam_pos - v_world);
    float w = u_weather;
    float s = u_time * 0.001;
    float splash = 0.0;
    if (w > 0.01) {
        vec3 r = ripples(v_world.xz, w);
        N = normalize(N + vec3(r.x, 0.0, r.y) * w);
        splash = r.z * w * 0.25;
    }
    // detail normals
    vec2 offs[3] = vec2[3](vec2(0.05, 0.035), vec2(-0.025, 0.03), vec2(0.08, -0.06));
    float scales[3] = float[3](0.35, 0.12, 0.8);
    vec2 adds[3] = vec2[3](vec2(0.0), vec2(200.0), vec2(400.0));
    float weights[3] = float[3](1.0, 0.5, 0.25);
    float dx = 0.0;
    float dz = 0.0;
    for (int i = 0; i < 3; ++i) {
        vec2 p = v_world.xz * scales[i] + adds[i] + u_time * 0.001 * offs[i];
        float c = wnoise(p);
        dx += (wnoise(p + vec2(0.08, 0.0)) - c) / 0.08 * weights[i];
        dz += (wnoise(p + vec2(0.0, 0.08)) - c) / 0.08 * weights[i];
    }
    N = normalize(N + vec3(-dx * 0.25, 0.0, -dz * 0.25));
    // refraction
    vec2 uv = gl_FragCoord.xy / u_screen_size;
    vec2 ruv = clamp(uv + N.xz * u_mat_params.z, 0.002, 0.998);
    float water_z = linear_depth(gl_FragCoord.z);
    float depth = max(0.0, linear_depth(texture(u_scene_depth, ruv).r) - water_z);
    if (depth < 0.3) {
        ruv = uv;
        depth = max(0.0, linear_depth(texture(u_scene_depth, uv).r) - water_z);
    }
    float raw_depth = depth;
    float shore = smoothstep(0.0, 1.5, raw_depth);
    depth = max(depth, 1.5 * smoothstep(0.5, 1.0, edge));
    float strength = mix(0.01, 0.07, smoothstep(0.0, 4.0, depth));
    vec3 absorption = exp(-u_mat_absorb * depth * strength);
    vec3 refracted = mix(texture(u_scene_color, ruv).rgb * absorption, u_mat_tint, u_mat_params.w);
    float deep = 1.0 - exp(-depth * 0.025);
    refracted = mix(refracted, u_mat_deep, deep);
    float c = caustic_pattern(v_world.xz * 0.025, s);
    refracted += c * (1.0 - deep) * absorption.g * u_mat_params.y * u_sun_color * 0.35;
    float fresnel = clamp((0.04 + 0.96 * pow(1.0 - max(dot(N, V), 0.0), 5.0)) * 1.6 + 0.06, 0.06, 0.88);
    vec3 reflected;
    if (u_reflect_enabled == 1) {
        vec4 p = u_reflect_vp * vec4(v_world, 1.0);
        vec2 q = clamp(p.xy / p.w * 0.5 + 0.5 + N.xz * 0.012, 0.002, 0.998);
        reflected = texture(u_reflect_tex, q).rgb;
    } else {
        reflected = sky_reflection(reflect(-V, N));
    }
    vec3 H = normalize(V + u_sun_dir);
    float shine = pow(max(dot(N, H), 0.0), mix(64.0, 16.0, w));
    vec3 specular = u_sun_color * shine * (1.0 - 0.85 * w) * 1.2;
    vec3 tex = texture(u_texture, v_uv).rgb;
    vec3 color;
    float alpha;
    if (u_mat_params.x > 0.01) {
        float pulse = 0.88 + 0.12 * sin(1.5 * s);
        float flow1 = wnoise(v_world.xz * 0.3 + vec2(s * 0.2, s * 0.1));
        float flow2 = wnoise(v_world.xz * 0.8 - vec2(s * 0.15, s * 0.25));
        color = mix(u_mat_tint * pulse, tex * 1.5, 0.25) + vec3(1.0, 0.5, 0.05) * flow1 * flow1 * 0.8 +
                vec3(0.8, 0.3, 0.02) * flow2 * flow2 * 0.5 + u_mat_deep * (1.0 - max(N.y, 0.0)) * 0.4;
        alpha = shore;
    } else {
        color = mix(refracted, reflected, fresnel) + specular;
        color = mix(color, tex, 0.18);
        float foam = smoothstep(5.0, 0.0, raw_depth) *
                     max(fbm3(v_world.xz * 2.5 + s * 0.3), 0.7 * fbm3(v_world.xz * 5.0 - s * 0.15));
        color = mix(color, vec3(0.88, 0.93, 0.98), foam * 0.6) + vec3(0.7, 0.75, 0.85) * splash;
        alpha = mix(0.82, 0.95, fresnel * 0.5);
        alpha = mix(alpha, 0.98, deep);
        alpha = mix(alpha, 0.95, w * 0.3);
        alpha *= shore;
    }
    color *= u_ambient;
    color = mix(color, u_fog_color, fog_factor(distance(v_world, u_cam_pos)));
    color *= edge;
    frag_color = vec4(clamp(color, 0.0, 1.5), alpha);
}
)";

// One flat colour without light or fog. It is scaled by the edge alpha, so the glow darkens
// towards the shore, with the same 0.02 cut-off as the water shaders use.
const char* const LAVA_FS = R"(#version 330 core
in vec2 v_uv;
in vec3 v_world;
in vec3 v_normal;
in float v_alpha;
uniform vec3 u_lava_color;
uniform float u_alpha;
out vec4 frag_color;
void main()
{
    if (v_alpha < 0.02)
        discard;
    frag_color = vec4(u_lava_color * v_alpha, u_alpha);
}
)";

// The head must come first because it opens with the #version line, which GLSL accepts only ahead
// of the other code.
std::string vertex(const char* main_part) { return std::string(WATER_VS_HEAD) + main_part; }

// The order matters: #version leads, then the fog code, which supplies the u_fog_color and
// fog_factor that the main parts use, then the shared helpers they call.
std::string fragment(const char* main_part)
{
    return std::string("#version 330 core\n") + std::string(world_glsl::FOG) + WATER_FS_COMMON + main_part;
}

} // namespace

// One set of names serves both the classic and the modern program. A uniform that a program lacks,
// such as u_ambient in the classic one, gets -1, and OpenGL silently ignores a write to location
// -1. Locations belong to one linked program, so this has to run again after a recompile.
void WaterRenderer::Locations::lookup(uint32_t p)
{
    mvp = glGetUniformLocation(p, "u_mvp");
    texture = glGetUniformLocation(p, "u_texture");
    time = glGetUniformLocation(p, "u_time");
    wave_height = glGetUniformLocation(p, "u_wave_height");
    wave_speed = glGetUniformLocation(p, "u_wave_speed");
    wave_pitch = glGetUniformLocation(p, "u_wave_pitch");
    water_level = glGetUniformLocation(p, "u_water_level");
    alpha = glGetUniformLocation(p, "u_alpha");
    cam_pos = glGetUniformLocation(p, "u_cam_pos");
    sun_dir = glGetUniformLocation(p, "u_sun_dir");
    sun_color = glGetUniformLocation(p, "u_sun_color");
    sky_color = glGetUniformLocation(p, "u_sky_color");
    weather = glGetUniformLocation(p, "u_weather");
    fog_density = glGetUniformLocation(p, "u_fog_density");
    fog_color = glGetUniformLocation(p, "u_fog_color");
    fog_near = glGetUniformLocation(p, "u_fog_near");
    fog_far = glGetUniformLocation(p, "u_fog_far");
    map_size = glGetUniformLocation(p, "u_map_size");
    edge_fade = glGetUniformLocation(p, "u_edge_fade");
    ambient = glGetUniformLocation(p, "u_ambient");
    scene_color = glGetUniformLocation(p, "u_scene_color");
    scene_depth = glGetUniformLocation(p, "u_scene_depth");
    screen_size = glGetUniformLocation(p, "u_screen_size");
    near_far = glGetUniformLocation(p, "u_near_far");
    mat_tint = glGetUniformLocation(p, "u_mat_tint");
    mat_deep = glGetUniformLocation(p, "u_mat_deep");
    mat_absorb = glGetUniformLocation(p, "u_mat_absorb");
    mat_params = glGetUniformLocation(p, "u_mat_params");
    reflect_tex = glGetUniformLocation(p, "u_reflect_tex");
    reflect_enabled = glGetUniformLocation(p, "u_reflect_enabled");
    reflect_vp = glGetUniformLocation(p, "u_reflect_vp");
}

// ---- set-up -------------------------------------------------------------------------

WaterRenderer::~WaterRenderer() { shutdown(); }

// Compiles the three programs and needs a current OpenGL context. An exception while compiling the
// classic or the lava program leaves the function, since water cannot do without the classic one;
// the modern program alone may fail.
void WaterRenderer::init()
{
    shader.compile(vertex(CLASSIC_VS_MAIN), fragment(CLASSIC_FS_MAIN));
    loc_classic.lookup(shader.program);
    // A failure here is logged and swallowed. draw checks modern_shader.program before it picks
    // the modern path, so water still appears with the classic look.
    try {
        // A modern_fragment_source set before init replaces the entire fragment stage. It does not
        // pass through fragment(), so it must bring its own #version line, fog code and helpers.
        modern_shader.compile(vertex(MODERN_VS_MAIN), modern_fragment_source != nullptr
                                                          ? std::string(modern_fragment_source)
                                                          : fragment(MODERN_FS_MAIN));
        loc_modern.lookup(modern_shader.program);
        log_write("Water: modern shader compiled OK\n");
    } catch (const std::exception& e) {
        log_write("Water: modern shader failed (%s) — using classic\n", e.what());
    }
    // Shares the classic vertex stage, so with equal wave uniforms the glow lies exactly on the
    // classic surface. Its few locations are kept in separate fields and not in a Locations.
    lava_shader.compile(vertex(CLASSIC_VS_MAIN), LAVA_FS);
    const GLuint p = lava_shader.program;
    loc_lava_mvp = glGetUniformLocation(p, "u_mvp");
    loc_lava_time = glGetUniformLocation(p, "u_time");
    loc_lava_wave_height = glGetUniformLocation(p, "u_wave_height");
    loc_lava_wave_speed = glGetUniformLocation(p, "u_wave_speed");
    loc_lava_wave_pitch = glGetUniformLocation(p, "u_wave_pitch");
    loc_lava_water_level = glGetUniformLocation(p, "u_water_level");
    loc_lava_color = glGetUniformLocation(p, "u_lava_color");
    loc_lava_alpha = glGetUniformLocation(p, "u_alpha");
}

// Replaces the mesh of an earlier map. The old buffers go first and vertex_count drops to 0 before
// the early return, so a map whose mesh comes out empty leaves draw and draw_emissive with nothing
// to do.
void WaterRenderer::build(uint32_t width, uint32_t height, const RswWater& /*water*/, const unsigned char* edge_alpha)
{
    gl_objects::delete_buffer(vbo);
    gl_objects::delete_vertex_array(vao);
    vertex_count = 0;
    const std::vector<WaterVertex> mesh = build_water_mesh(width, height, edge_alpha);
    if (mesh.empty())
        return;
    // Floats per attribute: position, uv and alpha, in the order of the shader's locations 0, 1
    // and 2. This list, WaterVertex and WATER_VS_HEAD must agree, or the shader reads the wrong
    // floats.
    const int sizes[3] = {3, 2, 1};
    gl_objects::make_float_vertex_array(vao, vbo, static_cast<long>(mesh.size() * sizeof(WaterVertex)), mesh.data(),
                                        GL_STATIC_DRAW, sizes, 3);
    vertex_count = static_cast<int32_t>(mesh.size());
}

// Takes the animation frames in playing order. The names are used but not deleted here, not even
// in shutdown, so whoever made the textures has to free them. An empty list makes draw return at
// once.
void WaterRenderer::set_textures(std::vector<uint32_t> list) { textures = std::move(list); }

// Copies the lighting, weather and fog, so the pointers need to stay valid only during the call.
// The values hold for later draws until the next call.
void WaterRenderer::set_env(const float* sun_dir_in, const float* sun_color_in, const float* sky_color_in,
                            const float* ambient_in, float weather_in, float fog_density_in, const float* fog_color_in,
                            float fog_near_in, float fog_far_in)
{
    for (int i = 0; i < 3; ++i) {
        sun_dir[i] = sun_dir_in[i];
        sun_color[i] = sun_color_in[i];
        sky_color[i] = sky_color_in[i];
        ambient[i] = ambient_in[i];
        // A null fog colour keeps the previous one. The other four pointers are read without a
        // check and must point to three floats.
        if (fog_color_in != nullptr)
            fog_color[i] = fog_color_in[i];
    }
    weather = weather_in;
    fog_density = fog_density_in;
    fog_near = fog_near_in;
    fog_far = fog_far_in;
}

// ---- refraction and reflection targets ----------------------------------------------

void WaterRenderer::snapshot_refraction(uint32_t scene_fbo, int w, int h, int x0, int y0, int x1, int y1)
{
    // A window without area, as when minimised, has nothing to copy, and the old targets stay as
    // they are.
    if (w <= 0 || h <= 0)
        return;
    // The textures are rebuilt only when the size changes or none exist yet; on other frames the
    // copy reuses them.
    if (w != refract_w || h != refract_h || refract_fbo == 0) {
        gl_objects::delete_texture(refract_color);
        gl_objects::delete_texture(refract_depth);
        gl_objects::delete_framebuffer(refract_fbo);
        refract_color = gl_objects::make_target_texture(GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, w, h, GL_LINEAR);
        // The same format as the scene's depth-stencil attachment, or the blit fails.
        refract_depth = gl_objects::make_target_texture(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, w,
                                                        h, GL_NEAREST);
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        refract_fbo = fbo;
        refract_w = w;
        refract_h = h;
    }
    // The copy exists because a shader may not sample a texture attached to the framebuffer it
    // draws into, and the water needs the colour and depth of the scene behind it.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, scene_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, refract_fbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, refract_color, 0);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, refract_depth, 0);
    // The rectangle may hang over the screen: with w 1280, x from -20 to 300 becomes 0 to 300. One
    // that lies wholly outside collapses to zero width or height, and the test below then skips
    // the blit, leaving the earlier contents in place.
    x0 = std::clamp(x0, 0, w);
    y0 = std::clamp(y0, 0, h);
    x1 = std::clamp(x1, 0, w);
    y1 = std::clamp(y1, 0, h);
    // OpenGL allows only GL_NEAREST when depth is part of a blit. Source and destination are the
    // same rectangle, so a texel keeps its screen position and the shader can find it from
    // gl_FragCoord.
    if (x0 < x1 && y0 < y1)
        glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    // Binds the scene for both reading and drawing again. Later draws would otherwise land in the
    // copy, and the water would sample the textures it was writing to.
    glBindFramebuffer(GL_FRAMEBUFFER, scene_fbo);
}

// Keeps a copy of the matrix the mirrored scene is drawn with. The modern shader projects each
// water point through it to find its texel, so a matrix from another frame or camera would shift
// the reflection.
void WaterRenderer::set_reflect_vp(const float* vp)
{
    for (int i = 0; i < 16; ++i)
        reflect_vp[i] = vp[i];
}

// Makes the reflection three quarters of the screen's size each way, so 1920 × 1080 becomes 1440 ×
// 810, a little over half the pixels. The lower limit of 1 keeps the storage valid for tiny sizes.
// Existing objects are reused while the size holds.
void WaterRenderer::make_reflection_target(int w, int h)
{
    const int tw = std::max(1, 3 * w / 4);
    const int th = std::max(1, 3 * h / 4);
    if (tw != reflect_w || th != reflect_h || reflect_fbo == 0) {
        gl_objects::delete_texture(reflect_tex);
        gl_objects::delete_framebuffer(reflect_fbo);
        gl_objects::delete_renderbuffer(reflect_depth_rb);
        reflect_tex = gl_objects::make_target_texture(GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, tw, th, GL_LINEAR);
        GLuint rb = 0;
        glGenRenderbuffers(1, &rb);
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, tw, th);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        reflect_depth_rb = rb;
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, reflect_tex, 0);
        // Depth goes into a renderbuffer because it serves only the depth test of the reflection
        // pass; the water shader samples the colour alone.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb);
        reflect_fbo = fbo;
        reflect_w = tw;
        reflect_h = th;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
}

// Everything drawn between this call and end_reflection_pass lands in the reflection texture. The
// viewport is set to the smaller target, so the caller must set its own again afterwards.
void WaterRenderer::begin_reflection_pass(int w, int h)
{
    make_reflection_target(w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, reflect_fbo);
    glViewport(0, 0, reflect_w, reflect_h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Rebinds the given framebuffer and nothing else; the viewport keeps the reflection's size.
void WaterRenderer::end_reflection_pass(uint32_t fbo) { glBindFramebuffer(GL_FRAMEBUFFER, fbo); }

// ---- drawing ------------------------------------------------------------------------

void WaterRenderer::draw(const Camera& camera, float time, const RswWater& water, int modern, float near_plane,
                         float far_plane)
{
    if (vertex_count == 0 || textures.empty())
        return;
    const uint32_t frame_tex =
        textures[static_cast<size_t>(water_frame_index(time, water.anim_speed, textures.size()))];
    // refract_color is 0 until snapshot_refraction has made its textures, so a modern draw before
    // the first copy falls back to classic. The locations and the program are chosen by the same
    // flag because locations of one program mean nothing in the other.
    const bool use_modern = modern > 0 && modern_shader.program != 0 && refract_color != 0;
    const Locations& loc = use_modern ? loc_modern : loc_classic;
    glUseProgram(use_modern ? modern_shader.program : shader.program);

    float vp[16], eye[3];
    camera.get_view_projection(vp);
    camera.get_eye_position(eye);
    glUniformMatrix4fv(loc.mvp, 1, GL_FALSE, vp);
    glUniform1i(loc.texture, 0);
    glUniform1f(loc.time, time);
    glUniform1f(loc.wave_height, water.wave_height);
    glUniform1f(loc.wave_speed, water.wave_speed);
    // A pitch of 0 or less becomes 50. draw_emissive applies the same rule, which it must to keep
    // its waves on this surface.
    glUniform1f(loc.wave_pitch, water.wave_pitch > 0 ? water.wave_pitch : 50.0f);
    glUniform1f(loc.water_level, water.level);
    glUniform1f(loc.alpha, 0.6f);
    glUniform3fv(loc.cam_pos, 1, eye);
    glUniform3fv(loc.sun_dir, 1, sun_dir);
    glUniform3fv(loc.sun_color, 1, sun_color);
    glUniform3fv(loc.sky_color, 1, sky_color);
    glUniform1f(loc.weather, weather);
    glUniform1f(loc.fog_density, fog_density);
    glUniform3fv(loc.fog_color, 1, fog_color);
    glUniform1f(loc.fog_near, fog_near);
    glUniform1f(loc.fog_far, fog_far);
    // The shader fades the map's border only when both the map width and the fade distance are
    // above 0; otherwise the mesh alpha alone decides.
    glUniform2fv(loc.map_size, 1, map_size);
    glUniform1f(loc.edge_fade, edge_fade);

    if (use_modern) {
        const WaterMaterial& m = water_material(water.type);
        glUniform3fv(loc.ambient, 1, ambient);
        glUniform1i(loc.scene_color, 1);
        glUniform1i(loc.scene_depth, 2);
        // The shader divides gl_FragCoord by this size to address the scene copy, so the viewport
        // during the draw has to match the size given to snapshot_refraction.
        glUniform2f(loc.screen_size, static_cast<float>(refract_w), static_cast<float>(refract_h));
        glUniform2f(loc.near_far, near_plane, far_plane);
        glUniform3fv(loc.mat_tint, 1, m.tint);
        glUniform3fv(loc.mat_deep, 1, m.deep);
        glUniform3fv(loc.mat_absorb, 1, m.absorb);
        glUniform4fv(loc.mat_params, 1, m.params);
        // Without a reflection target the shader falls back to its computed sky. Once a target
        // exists the texture is used in every modern draw, so it should be refreshed whenever the
        // view changes.
        glUniform1i(loc.reflect_enabled, reflect_tex != 0 ? 1 : 0);
        glUniform1i(loc.reflect_tex, 3);
        // Units 1, 2 and 3 match the sampler numbers set above. They keep these textures after the
        // draw; only unit 0 is cleared at the end.
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, refract_color);
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, refract_depth);
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, reflect_tex);
        if (reflect_tex != 0)
            glUniformMatrix4fv(loc.reflect_vp, 1, GL_FALSE, reflect_vp);
    }

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // With depth writes off, the surface is still tested against the scene but does not hide what
    // is drawn behind it later.
    if (!water_writes_depth(water.type))
        glDepthMask(GL_FALSE);
    // Back to unit 0, where u_texture looks, since the modern path leaves unit 3 active.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, frame_tex);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, vertex_count);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Restored whatever the type was: with the mask off, later draws would write no depth and
    // glClear would leave the depth buffer untouched.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

// Draws the mesh once more for glowing types, with the wave values of draw and the material tint
// as its colour. It turns blending on but sets neither the blend function nor the depth mask, so
// the result depends on those in force when it is called.
void WaterRenderer::draw_emissive(const Camera& camera, float time, const RswWater& water)
{
    if (vertex_count == 0 || lava_shader.program == 0 || !water_glows(water.type))
        return;
    const WaterMaterial& m = water_material(water.type);
    glUseProgram(lava_shader.program);
    float vp[16];
    camera.get_view_projection(vp);
    glUniformMatrix4fv(loc_lava_mvp, 1, GL_FALSE, vp);
    glUniform1f(loc_lava_time, time);
    glUniform1f(loc_lava_wave_height, water.wave_height);
    glUniform1f(loc_lava_wave_speed, water.wave_speed);
    glUniform1f(loc_lava_wave_pitch, water.wave_pitch > 0 ? water.wave_pitch : 50.0f);
    glUniform1f(loc_lava_water_level, water.level);
    glUniform3fv(loc_lava_color, 1, m.tint);
    glUniform1f(loc_lava_alpha, 0.6f);
    glEnable(GL_BLEND);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, vertex_count);
    glBindVertexArray(0);
    glDisable(GL_BLEND);
}

// Frees the mesh, the programs and the off-screen targets. The destructor calls it too, so an
// OpenGL context must be current whenever the renderer is destroyed. The water frame textures are
// left to their owner.
void WaterRenderer::shutdown()
{
    gl_objects::delete_buffer(vbo);
    gl_objects::delete_vertex_array(vao);
    vertex_count = 0;
    shader.destroy();
    modern_shader.destroy();
    lava_shader.destroy();
    gl_objects::delete_texture(refract_color);
    gl_objects::delete_texture(refract_depth);
    gl_objects::delete_framebuffer(refract_fbo);
    // Sizes of 0 match no valid request, so the next snapshot_refraction builds its targets
    // afresh.
    refract_w = refract_h = 0;
    gl_objects::delete_texture(reflect_tex);
    gl_objects::delete_framebuffer(reflect_fbo);
    gl_objects::delete_renderbuffer(reflect_depth_rb);
    // The reflection size is at least 1 when requested, so 0 here likewise forces a rebuild on the
    // next pass.
    reflect_w = reflect_h = 0;
}
