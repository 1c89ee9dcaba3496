#include "render/post_fx.h"

#include "render/gl_objects.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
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
// CompositeStep) and behind its own uniform test: the program with every step defined is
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
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        std::fprintf(stderr, message, index);
    return fbo;
}

// The composite's source for the steps: the version line, a definition per step, the body.
std::string composite_source(uint32_t steps)
{
    static const char* const NAMES[] = {"HEAT_HAZE",  "UNDERWATER", "FXAA",         "CHROMATIC",     "MOTION_BLUR",
                                        "SSAO",       "OUTLINE",    "GLOW",         "DISTANCE_BLUR", "TILT_SHIFT",
                                        "GAMMA",      "GRADING",    "LIGHT_SHAFTS", "VIGNETTE",      "GRAIN",
                                        "LOW_HEALTH", "DEATH",      "LIGHTNING"};
    static_assert(EVERY_COMPOSITE_STEP == (1u << std::size(NAMES)) - 1);
    std::string source = "#version 330 core\n";
    for (size_t i = 0; i < std::size(NAMES); ++i)
        if (steps & (1u << i))
            source += std::string("#define STEP_") + NAMES[i] + "\n";
    return source + COMPOSITE_FS;
}

// Compiles the composite for its steps and looks up its uniforms. Throws the Shader errors.
void build_composite(CompositeProgram& c)
{
    c.shader.compile(FULLSCREEN_VS, composite_source(c.steps));
    const GLuint p = c.shader.program;
    const auto at = [p](const char* name) { return glGetUniformLocation(p, name); };
    c.loc_scene = at("u_scene");
    c.loc_depth = at("u_depth");
    c.loc_fxaa = at("u_fxaa");
    c.loc_gamma = at("u_gamma");
    c.loc_vignette = at("u_vignette");
    c.loc_vig_strength = at("u_vig_strength");
    c.loc_resolution = at("u_resolution");
    c.loc_hp_ratio = at("u_hp_ratio");
    c.loc_time = at("u_time");
    c.loc_heat_haze = at("u_heat_haze");
    c.loc_near_far = at("u_near_far");
    c.loc_lightning = at("u_lightning");
    c.loc_godrays = at("u_godrays");
    c.loc_sun_uv = at("u_sun_uv");
    c.loc_ray_color = at("u_ray_color");
    c.loc_shadow_map = at("u_shadow_map");
    c.loc_light_vp = at("u_light_vp");
    c.loc_inv_vp = at("u_inv_vp");
    c.loc_bloom_tex = at("u_bloom_tex");
    c.loc_bloom_str = at("u_bloom_str");
    c.loc_dof_tex = at("u_dof_tex");
    c.loc_dof_str = at("u_dof_str");
    c.loc_dead = at("u_dead");
    c.loc_contrast = at("u_contrast");
    c.loc_saturation = at("u_saturation");
    c.loc_temperature = at("u_temperature");
    c.loc_chromatic = at("u_chromatic");
    c.loc_grain = at("u_grain");
    c.loc_outline = at("u_outline");
    c.loc_ssao = at("u_ssao");
    c.loc_tilt_focus = at("u_tilt_focus");
    c.loc_tilt_str = at("u_tilt_str");
    c.loc_motion_blur = at("u_motion_blur");
    c.loc_prev_vp = at("u_prev_vp");
    c.loc_underwater = at("u_underwater");
    c.loc_fog_density = at("u_fog_density");
}

// A matrix argument of the composite: a given one is kept as the last, a null one stands
// for the last given (none yet: nothing is uploaded).
const float* matrix_or_last(const float* m, float last[16], bool& have)
{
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

void PostFx::init(int32_t w, int32_t h)
{
    composite.steps = EVERY_COMPOSITE_STEP;
    build_composite(composite);
    composite_cuts.clear();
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
    std::fprintf(stderr, "[PostFx] DoF uniform locations: tex=%d str=%d\n", composite.loc_dof_tex,
                 composite.loc_dof_str);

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
    delete_framebuffers(&scene_fbo, 1);
    delete_textures(&scene_color, 1);
    delete_textures(&scene_depth, 1);
    if (width <= 0 || height <= 0)
        return;
    scene_color = color_texture(GL_RGB8, GL_RGB, width, height, GL_LINEAR);
    scene_depth = color_texture(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, width, height, GL_NEAREST);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scene_color, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, scene_depth, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        std::fprintf(stderr, "[PostFx] Framebuffer incomplete!\n");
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
        std::fprintf(stderr, "[PostFx] Emissive FBO incomplete!\n");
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
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void PostFx::bind_emissive_fbo()
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, scene_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, emissive_fbo);
    glBlitFramebuffer(0, 0, width, height, 0, 0, half_width, half_height, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, emissive_fbo);
    glViewport(0, 0, half_width, half_height);
    glClearColor(0, 0, 0, 0);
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
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glBindTexture(GL_TEXTURE_2D, source);
    glUniform1i(loc_blur_horizontal, horizontal ? 1 : 0);
    glUniform2f(loc_blur_texel_size, texel_x, texel_y);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

void PostFx::blur_emissive()
{
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glUseProgram(blur.program);
    glUniform1i(loc_blur_source, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao);
    glViewport(0, 0, quarter_width, quarter_height);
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
        blur_pass(round == 0 ? scene_color : dof_tex[1], dof_fbo[0], true, tx * k, ty * k);
        blur_pass(dof_tex[0], dof_fbo[1], false, tx * k, ty * k);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
}

// ---- composite ------------------------------------------------------------------------

uint32_t PostFx::composite_steps(bool fxaa, float gamma, bool vignette, float hp_ratio, float heat_haze,
                                 float lightning, float godrays, float bloom_strength, float dof_strength, float dead,
                                 const PostFxEffects& e)
{
    uint32_t steps = 0;
    const auto on = [&steps](bool test, CompositeStep step) { steps |= test ? step : 0u; };
    on(heat_haze > 0, STEP_HEAT_HAZE);
    on(e.underwater > 0, STEP_UNDERWATER);
    on(fxaa, STEP_FXAA);
    on(e.chromatic > 0, STEP_CHROMATIC);
    on(e.motion_blur > 0, STEP_MOTION_BLUR);
    on(e.ssao > 0, STEP_SSAO);
    on(e.outline > 0, STEP_OUTLINE);
    on(bloom_strength > 0, STEP_GLOW);
    on(dof_strength > 0, STEP_DISTANCE_BLUR);
    on(e.tilt_strength > 0, STEP_TILT_SHIFT);
    on(gamma != 1.0f || steps != 0, STEP_GAMMA);
    on(e.contrast != 1.0f || e.saturation != 1.0f || e.temperature != 0.0f, STEP_GRADING);
    on(godrays > 0, STEP_LIGHT_SHAFTS);
    on(vignette, STEP_VIGNETTE);
    on(e.grain > 0, STEP_GRAIN);
    // The pulse's strength is 0 from 30 % health up; below 35 % the step stays in and its own
    // test decides (no doubt about where a rounded edge falls).
    on(!(hp_ratio >= 0.35f), STEP_LOW_HEALTH);
    on(dead > 0, STEP_DEATH);
    on(lightning > 0, STEP_LIGHTNING);
    return steps;
}

CompositeProgram& PostFx::composite_program(uint32_t steps)
{
    if (every_step || steps == EVERY_COMPOSITE_STEP)
        return composite;
    for (const auto& cut : composite_cuts)
        if (cut->steps == steps)
            return cut->shader.program != 0 ? *cut : composite;
    auto cut = std::make_unique<CompositeProgram>();
    cut->steps = steps;
    try {
        build_composite(*cut);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[PostFx] composite of steps 0x%x failed, the full one stands in: %s\n", steps, e.what());
    }
    composite_cuts.push_back(std::move(cut));
    CompositeProgram& made = *composite_cuts.back();
    return made.shader.program != 0 ? made : composite;
}

void PostFx::render(int32_t w, int32_t h, bool fxaa, float gamma, bool vignette, float vignette_strength,
                    float hp_ratio, float time, float heat_haze, float lightning, float godrays, float sun_u,
                    float sun_v, float near_plane, float far_plane, float bloom_strength, float ray_r, float ray_g,
                    float ray_b, uint32_t shadow_tex, const float* light_vp, const float* inv_vp, float dof_strength,
                    float dead, const PostFxEffects& effects)
{
    if (bloom_strength > 0 && emissive_fbo != 0)
        blur_emissive();
    if (dof_strength > 0 && dof_fbo[0] != 0) {
        static bool s_dof_reported = false;
        if (!s_dof_reported) {
            s_dof_reported = true;
            std::fprintf(stderr, "[PostFx] DoF running: str=%.3f fbo=%u tex=%u %dx%d\n", dof_strength, dof_fbo[0],
                         dof_tex[1], dof_width, dof_height);
        }
        blur_dof();
    }
    const float gamma_used = gamma <= 0.01f ? 1.0f : gamma;
    const CompositeProgram& c =
        composite_program(composite_steps(fxaa, gamma_used, vignette, hp_ratio, heat_haze, lightning, godrays,
                                          bloom_strength, dof_strength, dead, effects));
    glBindFramebuffer(GL_FRAMEBUFFER, output_fbo);
    glViewport(0, 0, w, h);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glUseProgram(c.shader.program);

    const GLuint units[5] = {scene_color, scene_depth, bloom_strength > 0 ? blur_tex[1] : 0u, shadow_tex,
                             dof_strength > 0 ? dof_tex[1] : 0u};
    for (int i = 4; i >= 0; --i) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glBindTexture(GL_TEXTURE_2D, units[i]);
    }
    glUniform1i(c.loc_scene, 0);
    glUniform1i(c.loc_depth, 1);
    glUniform1i(c.loc_bloom_tex, 2);
    glUniform1i(c.loc_shadow_map, 3);
    glUniform1i(c.loc_dof_tex, 4);

    glUniform1i(c.loc_fxaa, fxaa ? 1 : 0);
    glUniform1f(c.loc_gamma, gamma_used);
    glUniform1i(c.loc_vignette, vignette ? 1 : 0);
    glUniform1f(c.loc_vig_strength, vignette_strength);
    glUniform2f(c.loc_resolution, static_cast<float>(w), static_cast<float>(h));
    glUniform1f(c.loc_hp_ratio, hp_ratio);
    glUniform1f(c.loc_time, time);
    glUniform1f(c.loc_heat_haze, heat_haze);
    glUniform2f(c.loc_near_far, near_plane, far_plane);
    glUniform1f(c.loc_lightning, lightning);
    glUniform1f(c.loc_godrays, godrays);
    glUniform2f(c.loc_sun_uv, sun_u, sun_v);
    glUniform3f(c.loc_ray_color, ray_r, ray_g, ray_b);
    if (const float* m = matrix_or_last(light_vp, last_light_vp_, have_light_vp_))
        glUniformMatrix4fv(c.loc_light_vp, 1, GL_FALSE, m);
    if (const float* m = matrix_or_last(inv_vp, last_inv_vp_, have_inv_vp_))
        glUniformMatrix4fv(c.loc_inv_vp, 1, GL_FALSE, m);
    glUniform1f(c.loc_bloom_str, bloom_strength);
    glUniform1f(c.loc_dof_str, dof_strength);
    glUniform1f(c.loc_dead, dead);
    glUniform1f(c.loc_contrast, effects.contrast);
    glUniform1f(c.loc_saturation, effects.saturation);
    glUniform1f(c.loc_temperature, effects.temperature);
    glUniform1f(c.loc_chromatic, effects.chromatic);
    glUniform1f(c.loc_grain, effects.grain);
    glUniform1f(c.loc_outline, effects.outline);
    glUniform1f(c.loc_ssao, effects.ssao);
    glUniform1f(c.loc_tilt_focus, effects.tilt_focus);
    glUniform1f(c.loc_tilt_str, effects.tilt_strength);
    glUniform1f(c.loc_motion_blur, effects.motion_blur);
    if (const float* m = matrix_or_last(effects.prev_vp, last_prev_vp_, have_prev_vp_))
        glUniformMatrix4fv(c.loc_prev_vp, 1, GL_FALSE, m);
    glUniform1f(c.loc_underwater, effects.underwater);
    glUniform1f(c.loc_fog_density, effects.fog_density);

    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    for (int i = 4; i >= 0; --i) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glEnable(GL_DEPTH_TEST);
}

// ---- screen passes --------------------------------------------------------------------

void PostFx::copy_back_buffer(uint32_t& copy, int32_t& copy_w, int32_t& copy_h, int32_t w, int32_t h, int filter)
{
    if (copy == 0 || copy_w != w || copy_h != h) {
        delete_textures(&copy, 1);
        copy = color_texture(GL_RGBA8, GL_RGBA, w, h, filter);
        copy_w = w;
        copy_h = h;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, output_fbo);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, copy);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
}

void PostFx::apply_crt(int32_t w, int32_t h, float curvature, float scanline, float mask, float bleed, float glow,
                       float time)
{
    if (w <= 0 || h <= 0 || crt.program == 0)
        return;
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
    if (mode < 1 || mode > 3 || w <= 0 || h <= 0 || colorblind.program == 0)
        return;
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
    composite.shader.destroy();
    composite_cuts.clear();
    blur.destroy();
    colorblind.destroy();
    crt.destroy();
    width = height = half_width = half_height = quarter_width = quarter_height = dof_width = dof_height = 0;
    crt_copy_width = crt_copy_height = colorblind_copy_width = colorblind_copy_height = 0;
}
