/*
 * Turns the drawn scene into the final picture: blurs the glow and distance buffers, merges them
 * with the scene in one composite shader, then optionally applies the CRT and colour-blind passes
 * to the output. A frame runs bind_scene_fbo and the scene's draws, for glow bind_emissive_fbo,
 * its draws and rebind_scene_fbo, then render and the screen passes. render takes from the program
 * cache a composite cut to the steps in use, with COMPOSITE_STEPS choosing the steps and
 * COMPOSITE_UNIFORMS feeding them. init must run before all of this, and resize rebuilds the
 * scene, glow and distance-blur buffers together.
 */
#include "render/post_fx.h"

#include "render/gl_objects.h"
#include "services/log.h"

#include <GL/glew.h>

#include <algorithm>
#include <iterator>
#include <string>

// ---- programs -------------------------------------------------------------------------

namespace {

// The full-screen triangle: uv (0,0), (2,0), (0,2) from the vertex index, no vertex data.
const char* const FULLSCREEN_VS = R"(#version 330 core
out vec2 v_uv;
void main()
{
    // (id << 1) & 2, id & 2: a triangle that covers the screen
    vec2 uv = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = uv;
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
)";

// One direction of a nine-tap blur, run once horizontally and once vertically to cover a 9 x 9
// area with 18 reads instead of 81. The weights add up to 1 (0.227027 + 2 * 0.386488), so a flat
// area keeps its brightness. Changing one weight without the others would brighten or darken the
// picture with each pass.
const char* const BLUR_FS = R"(#version 330 core
in vec2 v_uv;
out vec4 frag_color;
uniform sampler2D u_source;
uniform int u_horizontal;
uniform vec2 u_texel_size;
const float W[5] = float[5](0.227027, 0.194596, 0.121622, 0.054054, 0.016216);
void main()
{
    vec2 step = u_horizontal == 1 ? vec2(u_texel_size.x, 0.0) : vec2(0.0, u_texel_size.y);
    vec3 sum = texture(u_source, v_uv).rgb * W[0];
    for (int i = 1; i < 5; ++i) {
        sum += texture(u_source, v_uv + step * float(i)).rgb * W[i];
        sum += texture(u_source, v_uv - step * float(i)).rgb * W[i];
    }
    frag_color = vec4(sum, 1.0);
}
)";

// The composite. Each step sits between #ifdef STEP_<name> and #endif (the names of
// COMPOSITE_STEPS) and behind its own uniform test: the program with every step defined is
// the reference, and a program cut to the steps in use gives the same picture (a step is left
// out only when its test would fail).
const char* const COMPOSITE_FS = R"(
in vec2 v_uv;
out vec4 frag_color;
uniform sampler2D u_scene;
uniform sampler2D u_depth;
uniform sampler2D u_bloom_tex;
uniform sampler2DShadow u_shadow_map;
uniform sampler2D u_dof_tex;
uniform int u_fxaa;
uniform float u_gamma;
uniform int u_vignette;
uniform float u_vig_strength;
uniform vec2 u_resolution;
uniform float u_hp_ratio;
uniform float u_time;
uniform float u_heat_haze;
uniform vec2 u_near_far;
uniform float u_lightning;
uniform float u_godrays;
uniform vec2 u_sun_uv;
uniform vec3 u_ray_color;
uniform mat4 u_light_vp;
uniform mat4 u_inv_vp;
uniform float u_bloom_str;
uniform float u_dof_str;
uniform float u_dead;
uniform float u_contrast;
uniform float u_saturation;
uniform float u_temperature;
uniform float u_chromatic;
uniform float u_grain;
uniform float u_outline;
uniform float u_ssao;
uniform float u_tilt_focus;
uniform float u_tilt_str;
uniform float u_motion_blur;
uniform mat4 u_prev_vp;
uniform float u_underwater;
uniform float u_fog_density;
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
float lin(float z) { return u_near_far.x * u_near_far.y / (u_near_far.y - z * (u_near_far.y - u_near_far.x)); }
vec3 S(vec2 p) { return texture(u_scene, p).rgb; }
float D(vec2 p) { return texture(u_depth, p).r; }
vec3 world_at(vec2 p, float z)
{
    vec4 w = u_inv_vp * vec4(2.0 * p - 1.0, 2.0 * z - 1.0, 1.0);
    return w.xyz / w.w;
}
void main()
{
    vec2 v = v_uv;
    vec2 px = 1.0 / u_resolution;
    float t = u_time;
    float far = u_near_far.y;
    vec2 uv = v;
#ifdef STEP_HEAT_HAZE
    if (u_heat_haze > 0.0) {
        float d = smoothstep(50.0, 350.0, lin(D(v)));
        uv.x = v.x + (sin(50.0 * v.y - 2.5 * t) + 0.4 * sin(130.0 * v.y + 4.0 * t)) * u_heat_haze * d;
    }
#endif
#ifdef STEP_UNDERWATER
    float u = u_underwater;
    if (u > 0.0) {
        vec2 warp;
        warp.x = 0.003 * sin(12.0 * v.y + 1.2 * t) + 0.002 * sin(7.3 * v.y - 0.8 * t);
        warp.y = 0.002 * cos(10.0 * v.x + 0.9 * t) + 0.0015 * cos(5.7 * v.x + 1.1 * t);
        uv = clamp(uv + warp * u, 0.001, 0.999);
    }
#endif
    vec3 color;
#ifdef STEP_FXAA
    if (u_fxaa == 1) {
        vec3 cM = S(uv);
        float lN = luma(S(uv + vec2(0.0, px.y)));
        float lS = luma(S(uv - vec2(0.0, px.y)));
        float lE = luma(S(uv + vec2(px.x, 0.0)));
        float lW = luma(S(uv - vec2(px.x, 0.0)));
        float lM = luma(cM);
        float lmin = min(lM, min(min(lN, lS), min(lE, lW)));
        float lmax = max(lM, max(max(lN, lS), max(lE, lW)));
        float reduce = max((lN + lS + lE + lW) * 0.25 / 8.0, 1.0 / 128.0);
        vec2 dir = vec2(-(lN + lS) + (lE + lW), (lN + lE) - (lS + lW));
        dir = clamp(dir / (max(abs(dir.x), abs(dir.y)) + reduce), -8.0, 8.0) * px;
        vec3 A = 0.5 * (S(uv - dir / 6.0) + S(uv + dir / 6.0));
        vec3 B = 0.5 * A + 0.25 * (S(uv - dir / 2.0) + S(uv + dir / 2.0));
        float lB = luma(B);
        color = (lB < lmin || lB > lmax) ? A : B;
    } else {
        color = S(uv);
    }
#else
    color = S(uv);
#endif
#ifdef STEP_CHROMATIC
    if (u_chromatic > 0.0) {
        vec2 c = uv - 0.5;
        vec2 shift = c * u_chromatic * dot(c, c) * 4.0;
        color.r = S(uv + shift).r;
        color.b = S(uv - shift).b;
    }
#endif
#ifdef STEP_MOTION_BLUR
    if (u_motion_blur > 0.0) {
        vec4 prev = u_prev_vp * vec4(world_at(v, D(v)), 1.0);
        vec2 prev_uv = prev.xy / prev.w * 0.5 + 0.5;
        vec2 velocity = (v - prev_uv) * u_motion_blur * smoothstep(0.15, 0.7, 2.0 * length(v - 0.5));
        float n = length(velocity * u_resolution);
        if (n > 4.0)
            velocity *= min(n, 40.0) / n;
        vec3 sum = color;
        for (int i = 1; i <= 7; ++i)
            sum += S(v + velocity * (float(i) / 7.0 - 0.5));
        color = mix(color, sum / 8.0, smoothstep(4.0, 16.0, n));
    }
#endif
#ifdef STEP_SSAO
    if (u_ssao > 0.0) {
        float cz = lin(D(uv));
        float radius = 60.0 * 3.0 / max(cz, 1.0);
        float angle0 = fract(sin(dot(floor(uv * u_resolution), vec2(12.9898, 78.233))) * 43758.5453) * 6.28318;
        float sum = 0.0;
        for (int i = 0; i < 16; ++i) {
            float a = float(i) * 6.28318 / 16.0 + angle0;
            float dist = (1.0 + 0.75 * float(i % 4)) * radius;
            vec2 p = uv + vec2(cos(a), sin(a)) * dist * px;
            float d = cz - lin(D(p));
            sum += smoothstep(0.0, 5.0, d) * (1.0 - smoothstep(0.0, 50.0, d));
        }
        float ao = sum / 16.0;
        if (u_fog_density > 0.0)
            ao *= exp(-0.008 * cz * u_fog_density);
        color *= 1.0 - ao * u_ssao;
    }
#endif
#ifdef STEP_OUTLINE
    if (u_outline > 0.0) {
        float cz = lin(D(uv));
        if (cz < 0.95 * far) {
            float cap = 0.95 * far;
            float zN = min(lin(D(uv + vec2(0.0, px.y))), cap);
            float zS = min(lin(D(uv - vec2(0.0, px.y))), cap);
            float zE = min(lin(D(uv + vec2(px.x, 0.0))), cap);
            float zW = min(lin(D(uv - vec2(px.x, 0.0))), cap);
            float zNE = min(lin(D(uv + px)), cap);
            float zNW = min(lin(D(uv + vec2(-px.x, px.y))), cap);
            float zSE = min(lin(D(uv + vec2(px.x, -px.y))), cap);
            float zSW = min(lin(D(uv - px)), cap);
            float gx = 2.0 * (zE - zW) + (zNE - zNW) + (zSE - zSW);
            float gy = 2.0 * (zN - zS) + (zNE - zSE) + (zNW - zSW);
            float e = sqrt(gx * gx + gy * gy) / max(cz, 0.1);
            float k = smoothstep(0.01, 0.04, e);
            if (u_fog_density > 0.0)
                k *= exp(-0.008 * cz * u_fog_density);
            color = mix(color, vec3(0.0), k * u_outline * 0.8);
        }
    }
#endif
#ifdef STEP_GLOW
    if (u_bloom_str > 0.0)
        color += texture(u_bloom_tex, v).rgb * u_bloom_str;
#endif
#ifdef STEP_DISTANCE_BLUR
    if (u_dof_str > 0.0)
        color = mix(color, texture(u_dof_tex, v).rgb, smoothstep(30.0, 300.0, lin(D(v))) * u_dof_str);
#endif
#ifdef STEP_TILT_SHIFT
    if (u_tilt_str > 0.0) {
        float k = smoothstep(0.0, 0.4, abs(v.y - u_tilt_focus));
        if (k > 0.0) {
            float radius = k * u_tilt_str * 8.0;
            vec3 sum = color;
            float weight = 1.0;
            for (int i = 0; i < 16; ++i) {
                float a = float(i) * 6.28318 / 16.0;
                vec2 dir = vec2(cos(a), sin(a)) * px;
                sum += S(v + dir * radius);
                sum += 0.5 * S(v + dir * 2.0 * radius);
                weight += 1.5;
            }
            color = mix(color, sum / weight, k * u_tilt_str);
        }
    }
#endif
#ifdef STEP_UNDERWATER
    if (u > 0.0) {
        float uz = lin(D(uv));
        float f = 1.0 - exp(-0.006 * uz);
        color = mix(color, vec3(0.05, 0.18, 0.28), f * u * 0.7);
        color *= vec3(mix(1.0, 0.55, u), mix(1.0, 0.85, u), mix(1.0, 1.10, u));
        color *= mix(1.0, 0.7, (1.0 - v.y) * u);
        vec2 q = world_at(uv, D(uv)).xz * 0.025;
        float c1 = sin(15.0 * q.x + 0.8 * t) * sin(17.0 * q.y - 0.7 * t);
        float c2 = sin(9.0 * q.x - 0.5 * t) * sin(21.0 * q.y + 0.3 * t);
        float c3 = sin(12.0 * q.x + 0.3 * t) * sin(11.0 * q.y + 0.6 * t);
        float c4 = sin(23.0 * q.x - 0.4 * t) * sin(29.0 * q.y + 0.55 * t);
        float c5 = sin(31.0 * q.x + 0.65 * t) * sin(19.0 * q.y - 0.35 * t);
        float lo = (c1 + c2 + c3) / 3.0 + 0.5;
        float hi = (c4 + c5) / 2.0 + 0.5;
        float caustic = pow(max(0.0, mix(lo, hi, 0.35)), 3.0) * 0.3;
        color += vec3(0.08, 0.18, 0.28) * caustic * max(1.0 - f, 0.15) * u;
    }
#endif
#ifdef STEP_GAMMA
    color = pow(max(color, vec3(0.0)), vec3(1.0 / u_gamma));
#endif
#ifdef STEP_GRADING
    if (u_contrast != 1.0)
        color = mix(vec3(0.5), color, u_contrast);
    if (u_saturation != 1.0)
        color = mix(vec3(luma(color)), color, u_saturation);
    if (u_temperature != 0.0)
        color += vec3(0.08, 0.02, -0.08) * u_temperature;
#endif
#ifdef STEP_LIGHT_SHAFTS
    if (u_godrays > 0.0) {
        vec2 delta = (v - u_sun_uv) / 32.0;
        vec2 p = v;
        float weight = 1.0;
        float sum = 0.0;
        for (int i = 0; i < 32; ++i) {
            p -= delta;
            vec2 pc = clamp(p, 0.001, 0.999);
            vec4 l = u_light_vp * vec4(world_at(pc, D(pc)), 1.0);
            vec3 s = l.xyz / l.w;
            sum += texture(u_shadow_map, vec3(s.xy * 0.5 + 0.5, s.z * 0.5 + 0.5 - 0.002)) * weight;
            weight *= 0.97;
        }
        sum /= 32.0;
        vec2 e = smoothstep(0.0, 0.1, min(v, 1.0 - v));
        color += u_ray_color * sum * exp(-1.5 * length(v - u_sun_uv)) * e.x * e.y * u_godrays;
    }
#endif
#ifdef STEP_VIGNETTE
    if (u_vignette == 1)
        color = mix(color, color * (1.0 - smoothstep(0.5, 1.4, length(2.0 * v - 1.0))), u_vig_strength);
#endif
#ifdef STEP_GRAIN
    if (u_grain > 0.0)
        color += (fract(sin(dot(v * u_resolution + vec2(743.31 * t, 291.57 * t), vec2(12.9898, 78.233))) * 43758.5453) - 0.5) * u_grain;
#endif
#ifdef STEP_LOW_HEALTH
    float h = 1.0 - smoothstep(0.05, 0.30, clamp(u_hp_ratio, 0.0, 1.0));
    if (h > 0.0)
        color = mix(color, vec3(1.0, 0.0, 0.0),
                    h * smoothstep(0.35, 1.05, length(2.0 * v - 1.0)) * mix(0.4, 0.9, h) * (0.5 + 0.5 * sin(t * mix(4.0, 12.0, h))));
#endif
#ifdef STEP_DEATH
    if (u_dead > 0.0) {
        color = mix(color, vec3(luma(color)), u_dead * 0.75);
        color = mix(color, vec3(1.0), u_dead * 0.2);
    }
#endif
#ifdef STEP_LIGHTNING
    if (u_lightning > 0.0) {
        float L = luma(color);
        float s = 0.9 * u_lightning;
        color = mix(color, vec3(L), 0.25 * s);
        vec3 tint = vec3(0.92, 0.93, 1.0);
        vec3 overlay;
        for (int i = 0; i < 3; ++i)
            overlay[i] = color[i] < 0.5 ? 2.0 * color[i] * tint[i] : 1.0 - 2.0 * (1.0 - color[i]) * (1.0 - tint[i]);
        color = mix(color, overlay, s);
        color += tint * s * smoothstep(0.4, 0.9, L) * 0.3;
    }
#endif
    frag_color = vec4(color, 1.0);
}
)";

// Bends the picture outward from the centre, then shades it like a tube. With curvature 1 the
// screen corner, 0.5 from the centre on both axes, looks up 0.5 + 0.5 * 0.5 * 0.35 = 0.5875 from
// it, which lies outside the picture and comes out black. At curvature 0 and scanline 1 the pixel
// rows alternate between factors 1 and 0.65, as the sine turns half a period per row. At mask 1 a
// dimmed channel is multiplied by 1 - 0.6 * 0.4 = 0.76.
const char* const CRT_FS = R"(#version 330 core
in vec2 v_uv;
out vec4 frag_color;
uniform sampler2D u_scene;
uniform vec2 u_resolution;
uniform float u_time;
uniform float u_curvature;
uniform float u_scanline;
uniform float u_mask;
uniform float u_bleed;
uniform float u_glow;
void main()
{
    vec2 uv = v_uv;
    vec2 c = uv - 0.5;
    vec2 p = uv + c * dot(c, c) * u_curvature * 0.35;
    if (p.x < -0.01 || p.x > 1.01 || p.y < -0.01 || p.y > 1.01) {
        frag_color = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    vec2 e = smoothstep(vec2(0.0), vec2(0.02 + 0.04 * u_curvature), min(p, 1.0 - p));
    float corner = e.x * e.y;
    float off = 0.003 * u_bleed;
    vec3 color = vec3(texture(u_scene, p + vec2(off, 0.0)).r, texture(u_scene, p).g, texture(u_scene, p - vec2(off, 0.0)).b);
    if (u_glow > 0.0) {
        vec3 sum = vec3(0.0);
        for (int i = 0; i < 8; ++i) {
            float a = float(i) * 0.785398;
            sum += texture(u_scene, p + vec2(cos(a), sin(a)) * 3.0 / u_resolution).rgb;
        }
        color += sum / 8.0 * u_glow * 0.35;
    }
    float s = pow(0.5 + 0.5 * sin(p.y * u_resolution.y * 3.14159), 1.8);
    color *= mix(1.0, 0.65 + 0.35 * s, u_scanline);
    if (u_mask > 0.0) {
        int m = int(mod(floor(uv.x * u_resolution.x), 3.0));
        vec3 pattern = m == 0 ? vec3(1.0, 0.6, 0.6) : (m == 1 ? vec3(0.6, 1.0, 0.6) : vec3(0.6, 0.6, 1.0));
        color *= mix(vec3(1.0), pattern, 0.6 * u_mask);
    }
    color *= 1.0 + 0.008 * sin(8.3 * u_time) + 0.003 * sin(120.7 * u_time);
    vec2 q = 2.0 * p - 1.0;
    color *= max(0.0, 1.0 - 0.18 * dot(q, q));
    color.r *= 1.04;
    color.b *= 0.96;
    color *= corner;
    color *= 1.25;
    frag_color = vec4(clamp(color, 0.0, 1.0), 1.0);
}
)";

// Shifts the difference between a colour and its simulated version into other channels: modes 1
// and 2 change green and blue, mode 3 red and green. Each row of simulation factors adds up to 1,
// so greys have no difference and stay as they are. Pure red in mode 1 simulates to (0.567, 0.558,
// 0), leaves the error (0.433, -0.558, 0) and at strength 1 comes out as (1, 0, 0.303) after
// clamping.
const char* const COLORBLIND_FS = R"(#version 330 core
in vec2 v_uv;
out vec4 frag_color;
uniform sampler2D u_scene;
uniform int u_cb_mode;
uniform float u_cb_strength;
void main()
{
    vec4 src = texture(u_scene, v_uv);
    vec3 c = src.rgb;
    if (u_cb_mode < 1 || u_cb_mode > 3) {
        frag_color = src;
        return;
    }
    vec3 sim;
    if (u_cb_mode == 1)
        sim = vec3(0.56667 * c.r + 0.43333 * c.g, 0.55833 * c.r + 0.44167 * c.g, 0.24167 * c.g + 0.75833 * c.b);
    else if (u_cb_mode == 2)
        sim = vec3(0.625 * c.r + 0.375 * c.g, 0.7 * c.r + 0.3 * c.g, 0.3 * c.g + 0.7 * c.b);
    else
        sim = vec3(0.95 * c.r + 0.05 * c.g, 0.433 * c.g + 0.567 * c.b, 0.475 * c.g + 0.525 * c.b);
    vec3 err = c - sim;
    vec3 fix;
    if (u_cb_mode == 3)
        fix = vec3(0.7 * err.b + err.r, 0.7 * err.b + err.g, 0.0);
    else
        fix = vec3(0.0, 0.7 * err.r + err.g, 0.7 * err.r + err.b);
    frag_color = vec4(clamp(c + fix * u_cb_strength, 0.0, 1.0), src.a);
}
)";

// Also makes the scene's depth-stencil texture: GL accepts the GL_DEPTH_STENCIL format only with a
// packed type, here 24 bits of depth and 8 of stencil, while the colour formats take plain bytes.
uint32_t color_texture(GLint internal, GLenum format, int32_t w, int32_t h, GLint filter)
{
    return gl_objects::make_target_texture(
        internal, format, format == GL_DEPTH_STENCIL ? GL_UNSIGNED_INT_24_8 : GL_UNSIGNED_BYTE, w, h, filter);
}

void delete_textures(uint32_t* names, int n)
{
    for (int i = 0; i < n; ++i)
        gl_objects::delete_texture(names[i]);
}

void delete_framebuffers(uint32_t* names, int n)
{
    for (int i = 0; i < n; ++i)
        gl_objects::delete_framebuffer(names[i]);
}

// A framebuffer with one colour texture; reports an incomplete one with message.
uint32_t color_framebuffer(uint32_t tex, const char* message, int index)
{
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    // An incomplete framebuffer is logged and still returned, so set-up goes on and the caller
    // owns the name either way. message needs one %d for index.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        log_write(message, index);
    return fbo;
}

// ---- the composite's table -------------------------------------------------------------

// One step of the composite: its bit, the name of its #define (STEP_<name>) and its switch,
// whether the frame's values can let the step's own test pass.
struct CompositeStepRow {
    CompositeStep bit;
    const char* define;
    bool (*on)(const PostFxFrame& f);
};

// The gamma the composite uses: 0.01 or less is taken as 1.
float used_gamma(float gamma) { return gamma <= 0.01f ? 1.0f : gamma; }

// The steps in their order (row i is bit i). Each switch passes whenever the step's test in
// the program could (a NaN keeps a step in).
constexpr CompositeStepRow COMPOSITE_STEPS[] = {
    {STEP_HEAT_HAZE, "HEAT_HAZE", [](const PostFxFrame& f) { return f.heat_haze > 0; }},
    {STEP_UNDERWATER, "UNDERWATER", [](const PostFxFrame& f) { return f.effects.underwater > 0; }},
    {STEP_FXAA, "FXAA", [](const PostFxFrame& f) { return f.fxaa; }},
    {STEP_CHROMATIC, "CHROMATIC", [](const PostFxFrame& f) { return f.effects.chromatic > 0; }},
    {STEP_MOTION_BLUR, "MOTION_BLUR", [](const PostFxFrame& f) { return f.effects.motion_blur > 0; }},
    {STEP_SSAO, "SSAO", [](const PostFxFrame& f) { return f.effects.ssao > 0; }},
    {STEP_OUTLINE, "OUTLINE", [](const PostFxFrame& f) { return f.effects.outline > 0; }},
    {STEP_GLOW, "GLOW", [](const PostFxFrame& f) { return f.bloom_strength > 0; }},
    {STEP_DISTANCE_BLUR, "DISTANCE_BLUR", [](const PostFxFrame& f) { return f.dof_strength > 0; }},
    {STEP_TILT_SHIFT, "TILT_SHIFT", [](const PostFxFrame& f) { return f.effects.tilt_strength > 0; }},
    // Also on whenever an earlier step is (composite_steps).
    {STEP_GAMMA, "GAMMA", [](const PostFxFrame& f) { return used_gamma(f.gamma) != 1.0f; }},
    {STEP_GRADING, "GRADING",
     [](const PostFxFrame& f) {
         const PostFxEffects& e = f.effects;
         return e.contrast != 1.0f || e.saturation != 1.0f || e.temperature != 0.0f;
     }},
    {STEP_LIGHT_SHAFTS, "LIGHT_SHAFTS", [](const PostFxFrame& f) { return f.godrays > 0; }},
    {STEP_VIGNETTE, "VIGNETTE", [](const PostFxFrame& f) { return f.vignette; }},
    {STEP_GRAIN, "GRAIN", [](const PostFxFrame& f) { return f.effects.grain > 0; }},
    // The pulse's strength is 0 from 30 % health up; below 35 % the step stays in and its own
    // test decides (no doubt about where a rounded edge falls).
    {STEP_LOW_HEALTH, "LOW_HEALTH", [](const PostFxFrame& f) { return !(f.hp_ratio >= 0.35f); }},
    {STEP_DEATH, "DEATH", [](const PostFxFrame& f) { return f.dead > 0; }},
    {STEP_LIGHTNING, "LIGHTNING", [](const PostFxFrame& f) { return f.lightning > 0; }},
};
// With the 18 rows here the mask must be (1 << 18) - 1 = 0x3FFFF. A step added to the mask without
// a row, or a row without a bit, stops the build instead of being dropped from the programs.
static_assert(EVERY_COMPOSITE_STEP == (1u << std::size(COMPOSITE_STEPS)) - 1);

// Catches what the count above cannot: two rows swapped, or a bit used twice. The order matters,
// since composite_steps walks the rows and turns the gamma step on by what the rows before it set.
constexpr bool steps_in_bit_order()
{
    for (size_t i = 0; i < std::size(COMPOSITE_STEPS); ++i)
        if (COMPOSITE_STEPS[i].bit != 1u << i)
            return false;
    return true;
}
static_assert(steps_in_bit_order());

// What the composite's uniforms are given: the frame with the gamma it uses and the
// matrices it keeps (a null one leaves its uniform as it was).
struct CompositeValues {
    const PostFxFrame& f;
    float gamma;
    // Takes a world position into the sun's shadow map, where the light-shaft step tests 32 points
    // between the pixel and the sun.
    const float* light_vp;
    // Turns a screen position and its depth back into a world position; the motion blur,
    // underwater and light-shaft steps need it.
    const float* inv_vp;
    // Projects that world position a second time; motion blur takes the offset between the two
    // screen positions as the pixel's velocity.
    const float* prev_vp;
};

// One uniform of the composite: its name and its upload at a location.
struct CompositeUniformRow {
    const char* name;
    void (*upload)(GLint at, const CompositeValues& v);
};

// Uniform values belong to the program and start at zero after linking, so a skipped upload leaves
// whatever this program was given last, not what another build of the composite holds. GL_FALSE:
// the 16 floats are taken column by column as they are.
void upload_matrix(GLint at, const float* m)
{
    if (m != nullptr)
        glUniformMatrix4fv(at, 1, GL_FALSE, m);
}

// Every uniform of the composite. The samplers take the units render binds: 0 scene colour,
// 1 scene depth, 2 glow, 3 sun shadow map, 4 distance blur.
const CompositeUniformRow COMPOSITE_UNIFORMS[] = {
    {"u_scene", [](GLint at, const CompositeValues&) { glUniform1i(at, 0); }},
    {"u_depth", [](GLint at, const CompositeValues&) { glUniform1i(at, 1); }},
    {"u_bloom_tex", [](GLint at, const CompositeValues&) { glUniform1i(at, 2); }},
    {"u_shadow_map", [](GLint at, const CompositeValues&) { glUniform1i(at, 3); }},
    {"u_dof_tex", [](GLint at, const CompositeValues&) { glUniform1i(at, 4); }},
    {"u_fxaa", [](GLint at, const CompositeValues& v) { glUniform1i(at, v.f.fxaa ? 1 : 0); }},
    {"u_gamma", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.gamma); }},
    {"u_vignette", [](GLint at, const CompositeValues& v) { glUniform1i(at, v.f.vignette ? 1 : 0); }},
    {"u_vig_strength", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.vignette_strength); }},
    {"u_resolution",
     [](GLint at, const CompositeValues& v) {
         glUniform2f(at, static_cast<float>(v.f.width), static_cast<float>(v.f.height));
     }},
    {"u_hp_ratio", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.hp_ratio); }},
    {"u_time", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.time); }},
    {"u_heat_haze", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.heat_haze); }},
    {"u_near_far", [](GLint at, const CompositeValues& v) { glUniform2f(at, v.f.near_plane, v.f.far_plane); }},
    {"u_lightning", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.lightning); }},
    {"u_godrays", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.godrays); }},
    {"u_sun_uv", [](GLint at, const CompositeValues& v) { glUniform2fv(at, 1, v.f.sun_uv); }},
    {"u_ray_color", [](GLint at, const CompositeValues& v) { glUniform3fv(at, 1, v.f.ray_color); }},
    {"u_light_vp", [](GLint at, const CompositeValues& v) { upload_matrix(at, v.light_vp); }},
    {"u_inv_vp", [](GLint at, const CompositeValues& v) { upload_matrix(at, v.inv_vp); }},
    {"u_bloom_str", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.bloom_strength); }},
    {"u_dof_str", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.dof_strength); }},
    {"u_dead", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.dead); }},
    {"u_contrast", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.effects.contrast); }},
    {"u_saturation", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.effects.saturation); }},
    {"u_temperature", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.effects.temperature); }},
    {"u_chromatic", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.effects.chromatic); }},
    {"u_grain", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.effects.grain); }},
    {"u_outline", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.effects.outline); }},
    {"u_ssao", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.effects.ssao); }},
    {"u_tilt_focus", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.effects.tilt_focus); }},
    {"u_tilt_str", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.effects.tilt_strength); }},
    {"u_motion_blur", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.effects.motion_blur); }},
    {"u_prev_vp", [](GLint at, const CompositeValues& v) { upload_matrix(at, v.prev_vp); }},
    {"u_underwater", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.effects.underwater); }},
    {"u_fog_density", [](GLint at, const CompositeValues& v) { glUniform1f(at, v.f.effects.fog_density); }},
};

// One build of the composite: its uniform locations, in the order of COMPOSITE_UNIFORMS.
struct CompositeProgram : CachedProgram {
    GLint at[std::size(COMPOSITE_UNIFORMS)] = {};
};

// The composite's source for the steps: the version line, a definition per step, the body.
std::string composite_source(uint32_t steps)
{
    // GLSL wants #version ahead of everything else, so COMPOSITE_FS carries none and the
    // definitions go between the two. STEP_FXAA | STEP_GAMMA, for instance, gives the version
    // line, #define STEP_FXAA, #define STEP_GAMMA and then the shared body.
    std::string source = "#version 330 core\n";
    for (const CompositeStepRow& step : COMPOSITE_STEPS)
        if (steps & step.bit)
            source += std::string("#define STEP_") + step.define + "\n";
    return source + COMPOSITE_FS;
}

// The builder named in COMPOSITE below. It returns the base type but always makes a
// CompositeProgram, and the static_cast in init and the find_as calls in prepare and render rely
// on that.
std::unique_ptr<CachedProgram> build_composite(uint32_t steps)
{
    auto c = std::make_unique<CompositeProgram>();
    c->shader.compile(FULLSCREEN_VS, composite_source(steps));
    // A uniform whose step was cut is not in the program, and its location is -1. GL ignores
    // uploads to -1, so draw_composite can run the whole table for each build without asking which
    // steps it has.
    for (size_t i = 0; i < std::size(COMPOSITE_UNIFORMS); ++i)
        c->at[i] = glGetUniformLocation(c->shader.program, COMPOSITE_UNIFORMS[i].name);
    return c;
}

const ProgramFamily COMPOSITE = {"[PostFx] ", "composite", EVERY_COMPOSITE_STEP, build_composite};

// The composite through the program into the bound framebuffer: its textures (the glow and
// distance-blur results only while their strengths are above 0), uniforms and triangle, with
// depth test and blending off (the depth test on again after it).
void draw_composite(const PostFx& post, const CompositeProgram& c, const CompositeValues& values)
{
    const PostFxFrame& f = values.f;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glUseProgram(c.shader.program);
    // The position in this array is the texture unit and must agree with the sampler rows of
    // COMPOSITE_UNIFORMS. Index 1 of each blur pair is the finished result, as both blurs end with
    // a vertical pass into their second target. A 0 leaves the unit empty when the step will not
    // read it.
    const GLuint units[5] = {post.scene_color, post.scene_depth, f.bloom_strength > 0 ? post.blur_tex[1] : 0u,
                             f.shadow_tex, f.dof_strength > 0 ? post.dof_tex[1] : 0u};
    for (int i = 4; i >= 0; --i) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glBindTexture(GL_TEXTURE_2D, units[i]);
    }
    for (size_t i = 0; i < std::size(COMPOSITE_UNIFORMS); ++i)
        COMPOSITE_UNIFORMS[i].upload(c.at[i], values);
    // The vertices come from gl_VertexID, but a core profile still needs some vertex array bound
    // to draw.
    glBindVertexArray(post.vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    // The scene and blur textures become render targets again next frame, and GL leaves reading a
    // texture that is also the target undefined. Counting down leaves unit 0 active.
    for (int i = 4; i >= 0; --i) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glEnable(GL_DEPTH_TEST);
}

// A matrix argument of the composite: a given one is kept as the last, a null one stands
// for the last given (none yet: nothing is uploaded).
const float* matrix_or_last(const float* m, float last[16], bool& have)
{
    // The composite program changes with the steps in use, and each program holds its own
    // uniforms. Keeping the last matrix on this side lets whichever program draws next get the
    // same one. It is copied, so later frames do not depend on the caller's array.
    if (m != nullptr) {
        std::copy(m, m + 16, last);
        have = true;
        return m;
    }
    return have ? last : nullptr;
}

} // namespace

// ---- set-up ---------------------------------------------------------------------------

PostFx::~PostFx() { shutdown(); }

// Compiles the programs, reads their locations and builds the buffers for a w x h scene. The cache
// is only pointed to and has to outlive this object, since shutdown, which the destructor also
// runs, releases the composites through it. On a second call the vertex array is kept and the
// rebuild functions delete what they replace.
void PostFx::init(int32_t w, int32_t h, ProgramCache& cache)
{
    programs = &cache;
    last_composite = nullptr;
    // The build with every step is made up front: DrawMode::Reference asks for it, and a cut build
    // might lack the distance-blur uniforms that the log line below reports. The cast holds
    // because COMPOSITE builds nothing but CompositeProgram objects.
    const CompositeProgram& reference =
        static_cast<const CompositeProgram&>(cache.make(COMPOSITE, EVERY_COMPOSITE_STEP));
    blur.compile(FULLSCREEN_VS, BLUR_FS);
    colorblind.compile(FULLSCREEN_VS, COLORBLIND_FS);
    crt.compile(FULLSCREEN_VS, CRT_FS);

    loc_blur_source = glGetUniformLocation(blur.program, "u_source");
    loc_blur_horizontal = glGetUniformLocation(blur.program, "u_horizontal");
    loc_blur_texel_size = glGetUniformLocation(blur.program, "u_texel_size");
    loc_cb_scene = glGetUniformLocation(colorblind.program, "u_scene");
    loc_cb_mode = glGetUniformLocation(colorblind.program, "u_cb_mode");
    loc_cb_strength = glGetUniformLocation(colorblind.program, "u_cb_strength");
    loc_crt_scene = glGetUniformLocation(crt.program, "u_scene");
    loc_crt_resolution = glGetUniformLocation(crt.program, "u_resolution");
    loc_crt_time = glGetUniformLocation(crt.program, "u_time");
    loc_crt_curvature = glGetUniformLocation(crt.program, "u_curvature");
    loc_crt_scanline = glGetUniformLocation(crt.program, "u_scanline");
    loc_crt_mask = glGetUniformLocation(crt.program, "u_mask");
    loc_crt_bleed = glGetUniformLocation(crt.program, "u_bleed");
    loc_crt_glow = glGetUniformLocation(crt.program, "u_glow");
    log_write("[PostFx] DoF uniform locations: tex=%d str=%d\n",
              glGetUniformLocation(reference.shader.program, "u_dof_tex"),
              glGetUniformLocation(reference.shader.program, "u_dof_str"));

    if (vao == 0) {
        GLuint a = 0;
        glGenVertexArrays(1, &a);
        vao = a;
    }
    width = w;
    height = h;
    rebuild_fbo();
    rebuild_bloom_fbos();
    rebuild_dof_fbos();
}

void PostFx::resize(int32_t w, int32_t h)
{
    // An unchanged size costs nothing, so this can be called each frame. A changed one loses the
    // textures' contents, so it belongs before bind_scene_fbo.
    if (w == width && h == height)
        return;
    width = w;
    height = h;
    rebuild_fbo();
    rebuild_bloom_fbos();
    rebuild_dof_fbos();
}

void PostFx::rebuild_fbo()
{
    // Deleted before the size check, so a window without area keeps no buffers; the other two
    // rebuild functions do the same.
    delete_framebuffers(&scene_fbo, 1);
    delete_textures(&scene_color, 1);
    delete_textures(&scene_depth, 1);
    if (width <= 0 || height <= 0)
        return;
    scene_color = color_texture(GL_RGB8, GL_RGB, width, height, GL_LINEAR);
    // A texture and not a renderbuffer, since the composite reads the depth. Nearest filtering
    // keeps an edge from yielding a depth halfway between object and background, where nothing was
    // drawn.
    scene_depth = color_texture(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, width, height, GL_NEAREST);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scene_color, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, scene_depth, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        log_write("[PostFx] Framebuffer incomplete!\n");
    scene_fbo = fbo;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void PostFx::rebuild_bloom_fbos()
{
    delete_framebuffers(&emissive_fbo, 1);
    delete_textures(&emissive_tex, 1);
    gl_objects::delete_renderbuffer(emissive_depth);
    delete_framebuffers(blur_fbo, 2);
    delete_textures(blur_tex, 2);
    if (width <= 0 || height <= 0)
        return;
    // The glow is drawn at the first size and blurred at the second, smaller one, which makes the
    // blur cheaper and, seen at full size, wider. blur_emissive divides by all four, so none may
    // be 0.
    half_width = reduced_size(width, 2);
    half_height = reduced_size(height, 2);
    quarter_width = reduced_size(width, 4);
    quarter_height = reduced_size(height, 4);
    emissive_tex = color_texture(GL_RGB8, GL_RGB, half_width, half_height, GL_LINEAR);
    GLuint rb = 0;
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    // The depth-stencil format of the scene buffer: a blit between differing formats is an
    // error on strict drivers. Both halves are copied in: the depth hides glow behind the
    // scene, and the model marks in the stencil let the effect players draw each quad once,
    // hidden by models as in the scene.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, half_width, half_height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    emissive_depth = rb;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, emissive_tex, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        log_write("[PostFx] Emissive FBO incomplete!\n");
    emissive_fbo = fbo;
    for (int i = 0; i < 2; ++i) {
        blur_tex[i] = color_texture(GL_RGB8, GL_RGB, quarter_width, quarter_height, GL_LINEAR);
        blur_fbo[i] = color_framebuffer(blur_tex[i], "[PostFx] Blur FBO %d incomplete!\n", i);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void PostFx::rebuild_dof_fbos()
{
    delete_framebuffers(dof_fbo, 2);
    delete_textures(dof_tex, 2);
    if (width <= 0 || height <= 0)
        return;
    dof_width = reduced_size(width, 8);
    dof_height = reduced_size(height, 8);
    for (int i = 0; i < 2; ++i) {
        dof_tex[i] = color_texture(GL_RGB8, GL_RGB, dof_width, dof_height, GL_LINEAR);
        dof_fbo[i] = color_framebuffer(dof_tex[i], "[PostFx] DoF FBO %d incomplete!\n", i);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// ---- scene and glow buffers -----------------------------------------------------------

void PostFx::bind_scene_fbo()
{
    glBindFramebuffer(GL_FRAMEBUFFER, scene_fbo);
    glViewport(0, 0, width, height);
    // glClear obeys the stencil mask, so a mask left narrowed by an earlier draw would keep old
    // model marks. It obeys the depth mask and the scissor too, which are not set here and must
    // already let the clear through. The clear colour is the one set last, and bind_emissive_fbo
    // sets it to black, so a caller that wants another background sets it beforehand.
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void PostFx::bind_emissive_fbo()
{
    // Called once the scene's depth and stencil are drawn, because this copies them as they stand;
    // models drawn later would not hide any glow. GL allows only GL_NEAREST when depth or stencil
    // is copied, also while the size shrinks.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, scene_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, emissive_fbo);
    glBlitFramebuffer(0, 0, width, height, 0, 0, half_width, half_height, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, emissive_fbo);
    glViewport(0, 0, half_width, half_height);
    glClearColor(0, 0, 0, 0);
    // Colour only: clearing depth or stencil would throw away what was just copied in. Black adds
    // nothing in the composite.
    glClear(GL_COLOR_BUFFER_BIT);
}

void PostFx::rebind_scene_fbo()
{
    glBindFramebuffer(GL_FRAMEBUFFER, scene_fbo);
    glViewport(0, 0, width, height);
}

// ---- blurs ----------------------------------------------------------------------------

void PostFx::blur_pass(uint32_t source, uint32_t target, bool horizontal, float texel_x, float texel_y)
{
    // Sets only what differs between passes. The caller has the blur program, the vertex array,
    // the target's viewport and texture unit 0 in place. source must not be the texture behind
    // target, as GL leaves the result undefined; both blurs swap between two buffers for this
    // reason.
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glBindTexture(GL_TEXTURE_2D, source);
    glUniform1i(loc_blur_horizontal, horizontal ? 1 : 0);
    glUniform2f(loc_blur_texel_size, texel_x, texel_y);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// Two rounds of horizontal and vertical passes, ending in blur_tex[1], which the composite reads.
// Depth test and blending are off so that each pass replaces its target completely, and both are
// still off on return.
void PostFx::blur_emissive()
{
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glUseProgram(blur.program);
    glUniform1i(loc_blur_source, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao);
    glViewport(0, 0, quarter_width, quarter_height);
    // Steps are one texel of the texture being read, not of the target. The first pass reads the
    // larger glow buffer, so it takes hx and hy and shrinks the picture at the same time; the
    // later ones read the smaller buffers. With half_width 960 and quarter_width 480, hx is 1/960
    // and qx 1/480.
    const float hx = 1.0f / static_cast<float>(half_width), hy = 1.0f / static_cast<float>(half_height);
    const float qx = 1.0f / static_cast<float>(quarter_width), qy = 1.0f / static_cast<float>(quarter_height);
    blur_pass(emissive_tex, blur_fbo[0], true, hx, hy);
    blur_pass(blur_tex[0], blur_fbo[1], false, qx, qy);
    blur_pass(blur_tex[1], blur_fbo[0], true, qx, qy);
    blur_pass(blur_tex[0], blur_fbo[1], false, qx, qy);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
}

void PostFx::blur_dof()
{
    // Step lengths per round, in texels of the distance-blur buffer: the outermost tap lies 4, 8
    // and then 16 texels away. With dof_width 240 the last round reaches 16/240, about 7 % of the
    // picture's width. The short steps come first, so that the wide gaps between later taps fall
    // on a picture that is already smooth.
    static const float SCALES[3] = {1, 2, 4};
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glUseProgram(blur.program);
    glUniform1i(loc_blur_source, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao);
    glViewport(0, 0, dof_width, dof_height);
    const float tx = 1.0f / static_cast<float>(dof_width), ty = 1.0f / static_cast<float>(dof_height);
    for (int round = 0; round < 3; ++round) {
        const float k = SCALES[round];
        // Round 0 takes the full scene and shrinks it into the small buffer; later rounds go on
        // from the last vertical result. The texel size stays that of the small buffer even when
        // the scene is read.
        blur_pass(round == 0 ? scene_color : dof_tex[1], dof_fbo[0], true, tx * k, ty * k);
        blur_pass(dof_tex[0], dof_fbo[1], false, tx * k, ty * k);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
}

// ---- composite ------------------------------------------------------------------------

uint32_t PostFx::composite_steps(const PostFxFrame& frame)
{
    uint32_t steps = 0;
    // FXAA alone with gamma 1 gives STEP_FXAA | STEP_GAMMA, while the vignette alone gives just
    // STEP_VIGNETTE, as its row comes after gamma. The gamma step counts even at 1 because it also
    // cuts negative values to 0, as the reference does; with no earlier step the colour comes
    // straight from an RGB8 texture and cannot be negative.
    for (const CompositeStepRow& step : COMPOSITE_STEPS)
        if (step.on(frame) || (step.bit == STEP_GAMMA && steps != 0))
            steps |= step.bit;
    return steps;
}

// Builds the composites for the given combinations ahead of time and draws once with each, because
// drivers often finish a program only at its first draw, which would show as a hitch. render looks
// up composite_steps(f) | held_steps, so a combination has to include the held bits to be the one
// a frame asks for.
void PostFx::prepare(const std::vector<uint32_t>& step_combinations, uint32_t held, uint32_t shadow_tex,
                     const std::function<void()>& between)
{
    if (programs == nullptr)
        return;
    // Held steps stay in the program even when a frame's values do not call for them, so one that
    // switches on and off does not change the program.
    held_steps = held;
    programs->prepare(COMPOSITE, step_combinations, between);
    // The first draws of each, where they write nothing (an empty scissor box), with the
    // textures its frames bind: the glow and distance-blur results for the steps that read them.
    const gl_objects::InvisibleDraws invisible;
    uint32_t any = 0;
    for (uint32_t steps : step_combinations) {
        if (!programs->has(COMPOSITE, steps))
            continue;
        any |= steps;
        // A default frame is enough, since no pixel is written; the two strengths only make
        // draw_composite bind the blur results. The null matrices upload nothing and leave the
        // ones render keeps untouched.
        PostFxFrame f;
        f.bloom_strength = (steps & STEP_GLOW) ? 1.0f : 0.0f;
        f.dof_strength = (steps & STEP_DISTANCE_BLUR) ? 1.0f : 0.0f;
        f.shadow_tex = shadow_tex;
        glBindFramebuffer(GL_FRAMEBUFFER, output_fbo);
        draw_composite(*this, *programs->find_as<CompositeProgram>(COMPOSITE, steps),
                       CompositeValues{f, 1.0f, nullptr, nullptr, nullptr});
    }
    // The blurs have a program of their own that also needs its first draw. Without buffers their
    // target would be framebuffer 0, the window itself, so they are left out then.
    if ((any & STEP_GLOW) && emissive_fbo != 0)
        blur_emissive();
    if ((any & STEP_DISTANCE_BLUR) && dof_fbo[0] != 0)
        blur_dof();
}

// Blurs first, then the composite, as the blurs bind their own framebuffers and viewports. Each
// runs only while its strength is above 0, the same test by which draw_composite binds its result.
// The frame's size may differ from the scene's, since the composite samples by 0..1 coordinates.
void PostFx::render(const PostFxFrame& f, DrawMode mode)
{
    if (f.bloom_strength > 0 && emissive_fbo != 0)
        blur_emissive();
    if (f.dof_strength > 0 && dof_fbo[0] != 0) {
        static bool s_dof_reported = false;
        if (!s_dof_reported) {
            s_dof_reported = true;
            log_write("[PostFx] DoF running: str=%.3f fbo=%u tex=%u %dx%d\n", static_cast<double>(f.dof_strength),
                      dof_fbo[0], dof_tex[1], dof_width, dof_height);
        }
        blur_dof();
    }
    // Reference mode ignores both the frame's values and the held steps and runs the full program,
    // whose picture the cut ones have to match.
    const uint32_t steps = mode == DrawMode::Reference ? EVERY_COMPOSITE_STEP : composite_steps(f) | held_steps;
    const CompositeProgram* c = programs ? programs->find_as<CompositeProgram>(COMPOSITE, steps) : nullptr;
    last_composite = c;
    if (c == nullptr)
        return; // init did not run, or failed
    glBindFramebuffer(GL_FRAMEBUFFER, output_fbo);
    glViewport(0, 0, f.width, f.height);
    // All three matrices are kept here whether or not this frame's steps read them, so a step that
    // turns on later finds the newest ones given. used_gamma keeps the shader from dividing by 0:
    // a gamma of 0 draws like 1.
    const CompositeValues values = {f, used_gamma(f.gamma), matrix_or_last(f.light_vp, last_light_vp_, have_light_vp_),
                                    matrix_or_last(f.inv_vp, last_inv_vp_, have_inv_vp_),
                                    matrix_or_last(f.effects.prev_vp, last_prev_vp_, have_prev_vp_)};
    draw_composite(*this, *c, values);
}

// ---- screen passes --------------------------------------------------------------------

void PostFx::copy_back_buffer(uint32_t& copy, int32_t& copy_w, int32_t& copy_h, int32_t w, int32_t h, int filter)
{
    // The texture is made again only when the size changes. A copy is needed at all because the
    // pass writes to the same framebuffer whose picture it reads.
    if (copy == 0 || copy_w != w || copy_h != h) {
        delete_textures(&copy, 1);
        copy = color_texture(GL_RGBA8, GL_RGBA, w, h, filter);
        copy_w = w;
        copy_h = h;
    }
    // glCopyTexSubImage2D reads from the framebuffer bound here into the texture on the active
    // unit. The callers use both bindings as they are left: output_fbo is the target of their
    // draw, and their sampler is set to unit 0.
    glBindFramebuffer(GL_FRAMEBUFFER, output_fbo);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, copy);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
}

// Runs after render, on what output_fbo holds by then. With the colour-blind pass also on, the one
// called second works on the result of the first, since each takes a fresh copy.
void PostFx::apply_crt(int32_t w, int32_t h, float curvature, float scanline, float mask, float bleed, float glow,
                       float time)
{
    if (w <= 0 || h <= 0 || crt.program == 0)
        return;
    // Linear, since the bent lookups fall between pixels; nearest would break lines into steps.
    copy_back_buffer(crt_copy, crt_copy_width, crt_copy_height, w, h, GL_LINEAR);
    glViewport(0, 0, w, h);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glUseProgram(crt.program);
    glUniform1i(loc_crt_scene, 0);
    glUniform2f(loc_crt_resolution, static_cast<float>(w), static_cast<float>(h));
    glUniform1f(loc_crt_time, time);
    glUniform1f(loc_crt_curvature, curvature);
    glUniform1f(loc_crt_scanline, scanline);
    glUniform1f(loc_crt_mask, mask);
    glUniform1f(loc_crt_bleed, bleed);
    glUniform1f(loc_crt_glow, glow);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glEnable(GL_DEPTH_TEST);
}

void PostFx::apply_colorblind(int32_t w, int32_t h, int mode, float strength)
{
    // The shader makes the same mode check and would pass the picture through unchanged, so
    // returning here saves the copy and the draw.
    if (mode < 1 || mode > 3 || w <= 0 || h <= 0 || colorblind.program == 0)
        return;
    // Nearest, because the output and the copy have the same size and each pixel reads just its
    // own texel.
    copy_back_buffer(colorblind_copy, colorblind_copy_width, colorblind_copy_height, w, h, GL_NEAREST);
    glViewport(0, 0, w, h);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glUseProgram(colorblind.program);
    glUniform1i(loc_cb_scene, 0);
    glUniform1i(loc_cb_mode, mode);
    glUniform1f(loc_cb_strength, strength);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glEnable(GL_DEPTH_TEST);
}

// Needs the GL context current, and so does the destructor, which runs it. programs stays set, so
// the cache must still exist when the destructor runs this again after an explicit call.
void PostFx::shutdown()
{
    delete_framebuffers(&scene_fbo, 1);
    delete_textures(&scene_color, 1);
    delete_textures(&scene_depth, 1);
    delete_framebuffers(&emissive_fbo, 1);
    delete_textures(&emissive_tex, 1);
    gl_objects::delete_renderbuffer(emissive_depth);
    delete_framebuffers(blur_fbo, 2);
    delete_textures(blur_tex, 2);
    delete_framebuffers(dof_fbo, 2);
    delete_textures(dof_tex, 2);
    delete_textures(&crt_copy, 1);
    delete_textures(&colorblind_copy, 1);
    gl_objects::delete_vertex_array(vao);
    if (programs != nullptr)
        programs->release(COMPOSITE);
    // It pointed into the cache, whose composites were just released.
    last_composite = nullptr;
    held_steps = 0;
    blur.destroy();
    colorblind.destroy();
    crt.destroy();
    // Without this, a later resize to the old size would take the early return and build nothing.
    width = height = half_width = half_height = quarter_width = quarter_height = dof_width = dof_height = 0;
    crt_copy_width = crt_copy_height = colorblind_copy_width = colorblind_copy_height = 0;
}
