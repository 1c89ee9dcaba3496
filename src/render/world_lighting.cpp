/*
 * Holds GLSL source fragments for world shading and the code that feeds their uniforms. The
 * fragments are plain text to be joined into a program, so a fragment that calls another's
 * function has to come after it. On the C++ side, a lookup on a linked program stores its uniform
 * locations, and an upload with that program in use copies the camera and light values to them.
 * The shared world upload runs the point-light upload, then binds the shadow textures to the same
 * units its samplers were given. Both steps take the slot count from one clamping helper, so the
 * shader's count and the bound textures agree.
 */
#include "render/world_lighting.h"

#include "render/camera.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>

// ---- GLSL pieces ----------------------------------------------------------------

namespace world_glsl {

// The four octave weights 0.5, 0.25, 0.125 and 0.0625 add up to 0.9375, so cloud_noise stays below
// 1. A threshold applied to it has to allow for that.
const std::string_view CLOUD_NOISE = R"(
float hash12(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453123); }
float value_noise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash12(i);
    float b = hash12(i + vec2(1.0, 0.0));
    float c = hash12(i + vec2(0.0, 1.0));
    float d = hash12(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}
float cloud_noise(vec2 p)
{
    float v = 0.0;
    float amplitude = 0.5;
    for (int i = 0; i < 4; ++i) {
        v += amplitude * value_noise(p);
        p *= 2.0;
        amplitude *= 0.5;
    }
    return v;
}
)";

const std::string_view CAUSTICS = R"(
float voronoi_distance(vec2 p, float t)
{
    vec2 cell = floor(p);
    vec2 f = fract(p);
    float best = 8.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            vec2 g = vec2(float(x), float(y));
            vec2 c = cell + g;
            vec2 jitter = vec2(hash12(c), hash12(c + vec2(7.13, 17.81)));
            vec2 centre = g + jitter + 0.4 * sin(t + 6.2831 * jitter);
            best = min(best, length(centre - f));
        }
    return best;
}
float caustics(vec2 xz, float t)
{
    vec2 p = xz * 0.5;
    float c1 = voronoi_distance(p, t);
    float c2 = voronoi_distance(mat2(0.866, 0.5, -0.5, 0.866) * p * 1.3, 1.3 * t);
    float c = min(c1, c2);
    return c * c * c * 1.8;
}
)";

// The range test comes before the division, so a light of range 0 adds nothing and never divides
// by zero. At distance 5 with range 10 the falloff is 0.5 cubed, or 0.125. pl_shadow_lookup
// returns visibility, 1 for lit, and rejects w <= 0 before dividing by w. The literal 16 and the
// four-element arrays must match MAX_POINT_LIGHTS and MAX_POINT_LIGHT_SHADOWS, which bound the C++
// loops.
const std::string_view POINT_LIGHTS = R"(
#define MAX_POINT_LIGHTS 16
#ifndef PL_SHADOW_SLOTS
#define PL_SHADOW_SLOTS 4
#endif
uniform int u_num_point_lights;
uniform vec3 u_pl_pos[MAX_POINT_LIGHTS];
uniform vec3 u_pl_color[MAX_POINT_LIGHTS];
uniform float u_pl_range[MAX_POINT_LIGHTS];
uniform int u_num_pl_shadows;
uniform int u_pl_shadow_idx[4];
uniform mat4 u_pl_shadow_vp[4];
uniform sampler2DShadow u_pl_shadow0;
uniform sampler2DShadow u_pl_shadow1;
uniform sampler2DShadow u_pl_shadow2;
uniform sampler2DShadow u_pl_shadow3;

float pl_shadow_lookup(int s, vec3 world)
{
    if (s >= u_num_pl_shadows)
        return 1.0;
    vec4 p = u_pl_shadow_vp[s] * vec4(world, 1.0);
    if (p.w <= 0.0)
        return 1.0;
    vec3 q = p.xyz / p.w * 0.5 + 0.5;
    if (q.x < 0.0 || q.x > 1.0 || q.y < 0.0 || q.y > 1.0 || q.z > 1.0)
        return 1.0;
    vec3 r = vec3(q.xy, q.z - 0.003);
    if (s == 0)
        return texture(u_pl_shadow0, r);
#if PL_SHADOW_SLOTS > 1
    if (s == 1)
        return texture(u_pl_shadow1, r);
#endif
#if PL_SHADOW_SLOTS > 2
    if (s == 2)
        return texture(u_pl_shadow2, r);
#endif
#if PL_SHADOW_SLOTS > 3
    return texture(u_pl_shadow3, r);
#else
    return 1.0;
#endif
}

vec3 point_light_sum(vec3 world)
{
    vec3 sum = vec3(0.0);
#ifdef PL_LOOP_TO_COUNT
    // The count as the loop's bound: a loop the compiler cannot unroll into 16 rounds that all
    // run (a software rasteriser runs every round that any pixel of its batch runs).
    for (int i = 0; i < min(u_num_point_lights, MAX_POINT_LIGHTS); ++i) {
#else
    for (int i = 0; i < MAX_POINT_LIGHTS; ++i) {
        if (i >= u_num_point_lights)
            break;
#endif
        float d = distance(world, u_pl_pos[i]);
        if (d < u_pl_range[i]) {
            float a = 1.0 - d / u_pl_range[i];
            float visibility = 1.0;
            for (int s = 0; s < PL_SHADOW_SLOTS; ++s)
                if (u_pl_shadow_idx[s] == i) {
                    visibility = pl_shadow_lookup(s, world);
                    break;
                }
            sum += u_pl_color[i] * (a * a * a) * visibility;
        }
    }
    return sum;
}
)";

// Returns the amount of shadow, not of light, the reverse of pl_shadow_lookup: 0 means fully lit.
// With 3 of 9 samples lit and intensity 0.6 the result is (1 - 3/9) * 0.6 = 0.4.
const std::string_view SUN_SHADOW = R"(
uniform sampler2DShadow u_shadow_map;
uniform float u_shadow_intensity;
float sun_shadow(vec4 light_pos, float bias)
{
    if (u_shadow_intensity <= 0.0 || light_pos.w <= 0.0)
        return 0.0;
    vec3 q = light_pos.xyz / light_pos.w * 0.5 + 0.5;
    if (q.x < 0.0 || q.x > 1.0 || q.y < 0.0 || q.y > 1.0 || q.z > 1.0)
        return 0.0;
    vec2 texel = 1.0 / vec2(textureSize(u_shadow_map, 0));
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            lit += texture(u_shadow_map, vec3(q.xy + vec2(float(x), float(y)) * texel, q.z - bias));
    return (1.0 - lit / 9.0) * u_shadow_intensity;
}
)";

// The stronger of the two fogs wins. Density 0.01 at distance 100 gives 1 - exp(-1), about 0.63.
// The band eases in with smoothstep, 0 at near and 1 at far, and needs near below far, as
// smoothstep is undefined otherwise.
const std::string_view FOG = R"(
uniform float u_fog_density;
uniform vec3 u_fog_color;
uniform float u_fog_near;
uniform float u_fog_far;
float fog_factor(float dist)
{
    float f = 1.0 - exp(-u_fog_density * dist);
    if (u_fog_far > 0.0)
        f = max(f, smoothstep(u_fog_near, u_fog_far, dist));
    return clamp(f, 0.0, 1.0);
}
)";

} // namespace world_glsl

// ---- point-light uniforms --------------------------------------------------------

void PointLightUniforms::lookup(uint32_t program)
{
    // The longest name built here, "u_pl_shadow_idx[3]", takes 19 bytes with its terminator.
    char name[32];
    // A name the linker dropped yields -1, and glUniform calls ignore that location, so programs
    // built with fewer shadow slots need no special case.
    loc_num_point_lights = glGetUniformLocation(program, "u_num_point_lights");
    for (int i = 0; i < MAX_POINT_LIGHTS; ++i) {
        std::snprintf(name, sizeof name, "u_pl_pos[%d]", i);
        loc_pl_pos[i] = glGetUniformLocation(program, name);
        std::snprintf(name, sizeof name, "u_pl_color[%d]", i);
        loc_pl_color[i] = glGetUniformLocation(program, name);
        std::snprintf(name, sizeof name, "u_pl_range[%d]", i);
        loc_pl_range[i] = glGetUniformLocation(program, name);
    }
    loc_num_pl_shadows = glGetUniformLocation(program, "u_num_pl_shadows");
    for (int s = 0; s < MAX_POINT_LIGHT_SHADOWS; ++s) {
        std::snprintf(name, sizeof name, "u_pl_shadow_idx[%d]", s);
        loc_pl_shadow_idx[s] = glGetUniformLocation(program, name);
        // No brackets here: the samplers are four separate uniforms, not an array.
        std::snprintf(name, sizeof name, "u_pl_shadow%d", s);
        loc_pl_shadow[s] = glGetUniformLocation(program, name);
        std::snprintf(name, sizeof name, "u_pl_shadow_vp[%d]", s);
        loc_pl_shadow_vp[s] = glGetUniformLocation(program, name);
    }
}

// The clamp keeps the slot loops inside the fixed-size arrays, whatever count the light record
// carries.
int used_shadow_slots(const LightParams& light) { return std::clamp(light.num_pl_shadows, 0, MAX_POINT_LIGHT_SHADOWS); }

// Run lookup first: the location arrays start at 0, which can be a real uniform, and not at the
// ignored -1.
void PointLightUniforms::upload(const LightParams& light, int first_unit) const
{
    const int lights = std::clamp(light.num_point_lights, 0, MAX_POINT_LIGHTS);
    glUniform1i(loc_num_point_lights, lights);
    // Entries past the count keep their old values, which the shader never reads because its loop
    // stops at u_num_point_lights.
    for (int i = 0; i < lights; ++i) {
        glUniform3fv(loc_pl_pos[i], 1, light.pl_pos[i]);
        glUniform3fv(loc_pl_color[i], 1, light.pl_color[i]);
        glUniform1f(loc_pl_range[i], light.pl_range[i]);
    }
    const int slots = used_shadow_slots(light);
    glUniform1i(loc_num_pl_shadows, slots);
    for (int s = 0; s < MAX_POINT_LIGHT_SHADOWS; ++s) {
        // Set for unused slots too. A sampler left at its default unit 0 could share that unit
        // with a sampler of another type, and OpenGL then rejects the draw.
        glUniform1i(loc_pl_shadow[s], first_unit + s);
        // -1 equals no light index, so an unused slot is never picked in point_light_sum.
        glUniform1i(loc_pl_shadow_idx[s], s < slots ? light.pl_shadow_idx[s] : -1);
        if (s < slots)
            glUniformMatrix4fv(loc_pl_shadow_vp[s], 1, GL_FALSE, light.pl_shadow_vp[s]);
    }
}

// ---- shared world uniforms ------------------------------------------------------

void WorldLightUniforms::lookup(uint32_t program)
{
    // Locations belong to one linked program; after a relink they must be looked up again.
    loc_mvp = glGetUniformLocation(program, "u_mvp");
    loc_light_dir = glGetUniformLocation(program, "u_light_dir");
    loc_ambient = glGetUniformLocation(program, "u_ambient");
    loc_diffuse = glGetUniformLocation(program, "u_diffuse");
    loc_env_light = glGetUniformLocation(program, "u_env_light");
    loc_opacity = glGetUniformLocation(program, "u_opacity");
    loc_light_vp = glGetUniformLocation(program, "u_light_vp");
    loc_shadow_intensity = glGetUniformLocation(program, "u_shadow_intensity");
    loc_fog_density = glGetUniformLocation(program, "u_fog_density");
    loc_fog_color = glGetUniformLocation(program, "u_fog_color");
    loc_fog_near = glGetUniformLocation(program, "u_fog_near");
    loc_fog_far = glGetUniformLocation(program, "u_fog_far");
    loc_cam_pos = glGetUniformLocation(program, "u_cam_pos");
    loc_map_size = glGetUniformLocation(program, "u_map_size");
    loc_edge_fade = glGetUniformLocation(program, "u_edge_fade");
    loc_torch_pos = glGetUniformLocation(program, "u_torch_pos");
    loc_torch_color = glGetUniformLocation(program, "u_torch_color");
    loc_torch_radius = glGetUniformLocation(program, "u_torch_radius");
    loc_torch_strength = glGetUniformLocation(program, "u_torch_strength");
    loc_clip_y = glGetUniformLocation(program, "u_clip_y");
    point_lights.lookup(program);
}

// map_size must point to two floats. The sun's shadow map is neither bound nor given a unit here,
// so the caller has to do both.
void WorldLightUniforms::upload(const Camera& camera, const LightParams& light, const float* map_size, float edge_fade,
                                int first_pl_unit) const
{
    float vp[16], eye[3];
    camera.get_view_projection(vp);
    camera.get_eye_position(eye);
    glUniformMatrix4fv(loc_mvp, 1, GL_FALSE, vp);
    glUniform3fv(loc_cam_pos, 1, eye);
    glUniformMatrix4fv(loc_light_vp, 1, GL_FALSE, light.light_vp);
    glUniform3fv(loc_light_dir, 1, light.light_dir);
    glUniform3fv(loc_ambient, 1, light.ambient);
    glUniform3fv(loc_diffuse, 1, light.diffuse);
    glUniform3fv(loc_env_light, 1, light.env_light);
    glUniform1f(loc_opacity, light.opacity);
    // When this comes out as 0, sun_shadow returns before it samples the map.
    glUniform1f(loc_shadow_intensity, effective_shadow_intensity(light.shadow_intensity, light.shadow_tex));
    glUniform1f(loc_fog_density, light.fog_density);
    glUniform3fv(loc_fog_color, 1, light.fog_color);
    glUniform1f(loc_fog_near, light.fog_near);
    glUniform1f(loc_fog_far, light.fog_far);
    glUniform3fv(loc_torch_pos, 1, light.torch_pos);
    glUniform3fv(loc_torch_color, 1, light.torch_color);
    glUniform1f(loc_torch_radius, light.torch_radius);
    glUniform1f(loc_torch_strength, light.torch_strength);
    glUniform1f(loc_clip_y, light.clip_y);
    glUniform2fv(loc_map_size, 1, map_size);
    glUniform1f(loc_edge_fade, edge_fade);
    point_lights.upload(light, first_pl_unit);
    const int slots = used_shadow_slots(light);
    // Units of unused slots keep their earlier textures; pl_shadow_lookup returns 1 for those
    // slots without sampling. With no slot in use the active texture unit stays unchanged.
    for (int s = 0; s < slots; ++s) {
        glActiveTexture(GL_TEXTURE0 + first_pl_unit + s);
        glBindTexture(GL_TEXTURE_2D, light.pl_shadow_tex[s]);
    }
}
