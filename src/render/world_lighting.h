#pragma once

// What the ground and model programs share: the GLSL pieces (cloud noise, caustics,
// point lights with their shadow slots, sun shadow lookup, fog) and the point-light
// uniforms with their upload from LightParams. The sprite program takes the cloud
// noise too.

#include "render/light_params.h"

#include <cstdint>
#include <string_view>

struct Camera;

namespace world_glsl {

// float cloud_noise(vec2 p): four octaves of value noise (amplitude 0.5 halving,
// frequency doubling, smooth cubic interpolation) over hash12.
extern const std::string_view CLOUD_NOISE;
// float caustics(vec2 xz, float t): min of two animated Voronoi distance fields, cubed,
// times 1.8. Needs CLOUD_NOISE (for hash12).
extern const std::string_view CAUSTICS;
// The point-light uniforms and vec3 point_light_sum(vec3 world): per light within its
// range (1 - d / range)^3 times its colour, times the visibility of the first shadow
// slot that belongs to it (one comparison at z - 0.003; lit outside the slot's map).
// A program that defines PL_SHADOW_SLOTS (0 to 4, 4 when not defined) looks only at that
// many slots: the same sum while no more are in use.
extern const std::string_view POINT_LIGHTS;
// float sun_shadow(vec4 light_pos, float bias): the 3 x 3 filtered sun shadow at the
// light-space position (uniforms u_shadow_map, u_shadow_intensity), times the
// intensity; 0 outside the map or with intensity 0.
extern const std::string_view SUN_SHADOW;
// float fog_factor(float dist): exponential fog, raised to the linear band when
// u_fog_far > 0, clamped to 0..1.
extern const std::string_view FOG;

} // namespace world_glsl

// Locations of the point-light uniforms of one program and their upload.
struct PointLightUniforms {
    int loc_num_point_lights = -1;
    int loc_pl_pos[MAX_POINT_LIGHTS] = {};
    int loc_pl_color[MAX_POINT_LIGHTS] = {};
    int loc_pl_range[MAX_POINT_LIGHTS] = {};
    int loc_num_pl_shadows = -1;
    int loc_pl_shadow_idx[MAX_POINT_LIGHT_SHADOWS] = {};
    int loc_pl_shadow[MAX_POINT_LIGHT_SHADOWS] = {};
    int loc_pl_shadow_vp[MAX_POINT_LIGHT_SHADOWS] = {};

    // Looks every location up in the program ("u_pl_pos[%d]" ... element by element).
    void lookup(uint32_t program);
    // On the program in use: the point lights below num_point_lights (clamped to 0..16),
    // the shadow slot count (clamped to 0..4), the samplers "u_pl_shadow0".. on units
    // first_unit.., each slot's index (-1 for a slot not in use) and the matrices of the
    // slots in use.
    void upload(const LightParams& light, int first_unit) const;
};

// Shadow slots in use: num_pl_shadows clamped to 0..4.
int used_shadow_slots(const LightParams& light);

// The uniforms that the ground and model programs share: the camera, the sun and
// ambient light, sun shadow strength, fog, torch, clipping, the map border and the
// point lights.
struct WorldLightUniforms {
    int loc_mvp = -1;
    int loc_light_dir = -1;
    int loc_ambient = -1;
    int loc_diffuse = -1;
    int loc_env_light = -1;
    int loc_opacity = -1;
    int loc_light_vp = -1;
    int loc_shadow_intensity = -1;
    int loc_fog_density = -1;
    int loc_fog_color = -1;
    int loc_fog_near = -1;
    int loc_fog_far = -1;
    int loc_cam_pos = -1;
    int loc_map_size = -1;
    int loc_edge_fade = -1;
    int loc_torch_pos = -1;
    int loc_torch_color = -1;
    int loc_torch_radius = -1;
    int loc_torch_strength = -1;
    int loc_clip_y = -1;
    PointLightUniforms point_lights;

    void lookup(uint32_t program);
    // On the program in use: "u_mvp" = the camera's view-projection, "u_cam_pos" = its
    // eye, the light record's values (a sun shadow only with a shadow map), the map
    // border, and the point lights with their shadow samplers on units first_pl_unit..;
    // binds the textures of the used shadow slots there and leaves that last unit active.
    void upload(const Camera& camera, const LightParams& light, const float* map_size, float edge_fade,
                int first_pl_unit) const;
};
