#pragma once

// The per-frame lighting record. The game loop starts each frame from a fresh record,
// overwrites what it computes and hands it by const reference to the ground and model
// renderers; the sprite and water renderers receive values taken from it.

#include <cstdint>

constexpr int MAX_POINT_LIGHTS = 16;       // point lights the world shaders declare
constexpr int MAX_POINT_LIGHT_SHADOWS = 4; // point-light shadow slots (samplers) they declare

struct LightParams {
    float light_dir[3] = {0, 1, 0}; // unit vector toward the sun or moon
    float ambient[3] = {0.3f, 0.3f, 0.3f};
    float diffuse[3] = {1, 1, 1};   // directional light colour
    float env_light[3] = {1, 1, 1}; // overall multiplier, each channel clamped to 0..1 in the shaders
    float opacity = 1;              // weight of the directional term: (1 - opacity) + N.L * opacity
    uint32_t shadow_tex = 0;        // depth texture of the sun shadow map; 0 = none
    float light_vp[16] = {};        // column-major view-projection of the sun shadow map
    float shadow_intensity = 0;     // strength of sun shadows; 0 disables sampling
    float fog_density = 0;          // exponential fog per world unit
    float fog_color[3] = {0.55f, 0.65f, 0.8f};
    float fog_near = 0; // linear fog band, used when fog_far > 0
    float fog_far = 0;
    float cloud_strength = 0;       // drifting cloud shadows 0..1; off at 0.001 or below
    float cloud_wind[2] = {0, 0};   // cloud drift in noise units per second (x, z)
    float time = 0;                 // seconds of world time
    float torch_pos[3] = {0, 0, 0}; // world position of the player's torch
    float torch_color[3] = {1, 0.85f, 0.55f};
    float torch_radius = 6;       // world units
    float torch_strength = 0;     // 0..1; off at 0.001 or below
    float clip_y = -1e9f;         // geometry below is clipped (clip distance 0); -1e9 = none
    float water_level = -10000;   // water surface height; caustics only above -9000
    float wave_speed = 2;         // drives the caustic animation
    int32_t num_point_lights = 0; // valid entries of the point-light arrays, 0..16
    float pl_pos[MAX_POINT_LIGHTS][3] = {};
    float pl_color[MAX_POINT_LIGHTS][3] = {};
    float pl_range[MAX_POINT_LIGHTS] = {};                             // world units
    int32_t num_pl_shadows = 0;                                        // shadow slots in use, 0..4
    int32_t pl_shadow_idx[MAX_POINT_LIGHT_SHADOWS] = {-1, -1, -1, -1}; // point light of each slot; -1 = free
    uint32_t pl_shadow_tex[MAX_POINT_LIGHT_SHADOWS] = {};              // depth texture of each slot
    float pl_shadow_vp[MAX_POINT_LIGHT_SHADOWS][16] = {};              // view-projection of each slot
};

// The sun shadow strength the shaders may use: a frame without a sun shadow map (shadow
// quality 0) has nothing to sample, whatever intensity its lighting computed, so it
// draws unshadowed.
inline float effective_shadow_intensity(float intensity, uint32_t shadow_tex)
{
    return shadow_tex != 0 ? intensity : 0.0f;
}
