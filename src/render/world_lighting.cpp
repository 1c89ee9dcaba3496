#include "render/world_lighting.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>

// ---- GLSL pieces ----------------------------------------------------------------

namespace world_glsl {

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

const std::string_view POINT_LIGHTS = R"(
#define MAX_POINT_LIGHTS 16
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
    if (s == 1)
        return texture(u_pl_shadow1, r);
    if (s == 2)
        return texture(u_pl_shadow2, r);
    return texture(u_pl_shadow3, r);
}

vec3 point_light_sum(vec3 world)
{
    vec3 sum = vec3(0.0);
    for (int i = 0; i < MAX_POINT_LIGHTS; ++i) {
        if (i >= u_num_point_lights)
            break;
        float d = distance(world, u_pl_pos[i]);
        if (d < u_pl_range[i]) {
            float a = 1.0 - d / u_pl_range[i];
            float visibility = 1.0;
            for (int s = 0; s < 4; ++s)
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
    char name[32];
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
        std::snprintf(name, sizeof name, "u_pl_shadow%d", s);
        loc_pl_shadow[s] = glGetUniformLocation(program, name);
        std::snprintf(name, sizeof name, "u_pl_shadow_vp[%d]", s);
        loc_pl_shadow_vp[s] = glGetUniformLocation(program, name);
    }
}

int used_shadow_slots(const LightParams& light) { return std::clamp(light.num_pl_shadows, 0, MAX_POINT_LIGHT_SHADOWS); }

void PointLightUniforms::upload(const LightParams& light, int first_unit) const
{
    const int lights = std::clamp(light.num_point_lights, 0, MAX_POINT_LIGHTS);
    glUniform1i(loc_num_point_lights, lights);
    for (int i = 0; i < lights; ++i) {
        glUniform3fv(loc_pl_pos[i], 1, light.pl_pos[i]);
        glUniform3fv(loc_pl_color[i], 1, light.pl_color[i]);
        glUniform1f(loc_pl_range[i], light.pl_range[i]);
    }
    const int slots = used_shadow_slots(light);
    glUniform1i(loc_num_pl_shadows, slots);
    for (int s = 0; s < MAX_POINT_LIGHT_SHADOWS; ++s) {
        glUniform1i(loc_pl_shadow[s], first_unit + s);
        glUniform1i(loc_pl_shadow_idx[s], s < slots ? light.pl_shadow_idx[s] : -1);
        if (s < slots)
            glUniformMatrix4fv(loc_pl_shadow_vp[s], 1, GL_FALSE, light.pl_shadow_vp[s]);
    }
}
