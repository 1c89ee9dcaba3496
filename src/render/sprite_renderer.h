#pragma once

// The 2D sprite layers of characters, monsters, NPCs and items, drawn as textured quads
// in window pixels (x right, y down, origin top left) over the 3D world. Each quad
// carries a window-space depth (0 near .. 1 far) that can slope from the feet to the
// head, and is lit like the world at its feet: colour from the caller, the sun shadow
// sampled at the foot, clouds, the torch, fog and a darkening below a water line. A
// second program draws soft silhouette shadows.
//
// Every setter binds the sprite program and sets uniforms on it; they persist until
// changed. Draw calls bind what they sample, leave texture unit 0 active and unbind the
// vertex array; their program stays in use.

#include "render/shader.h"

#include <cstdint>

class SpriteRenderer {
  public:
    Shader shader;        // sprite program
    Shader shadow_shader; // soft-shadow program
    uint32_t vao = 0;     // one quad of 6 vertices (x, y, u, v)
    uint32_t vbo = 0;     // 96 bytes, dynamic

    // Sprite program locations.
    int loc_projection = -1;
    int loc_depth = -1;
    int loc_depth_gradient = -1;
    int loc_sprite_y_top = -1;
    int loc_sprite_y_bot = -1;
    int loc_color = -1;
    int loc_texture = -1;
    int loc_fog_density = -1;
    int loc_fog_color = -1;
    int loc_fog_dist = -1;
    int loc_shadow_map = -1;
    int loc_light_vp = -1;
    int loc_world_foot = -1;
    int loc_shadow_intensity = -1;
    int loc_torch_pos = -1;
    int loc_torch_color = -1;
    int loc_torch_radius = -1;
    int loc_torch_strength = -1;
    int loc_lightmap = -1;
    int loc_lm_cells = -1;
    int loc_additive_light = -1;
    int loc_cloud_strength = -1;
    int loc_cloud_wind = -1;
    int loc_cloud_time = -1;
    int loc_water_clip_y = -1;
    int loc_depth_pass = -1;

    bool linear_filter = false; // texture filtering of draw and draw_rotated: nearest or linear
    float depth_gradient = 0;   // last value given to set_depth_gradient
    float shadow_intensity = 0; // last intensity given to set_shadow_env (0 without a shadow map)
    uint32_t shadow_tex = 0;    // sun shadow depth texture, not owned
    uint32_t lightmap = 0;      // ground lightmap atlas, not owned; 0 = none

    // Soft-shadow program locations.
    int loc_shadow_projection = -1;
    int loc_shadow_depth = -1;
    int loc_shadow_color = -1;
    int loc_shadow_texture = -1;
    int loc_shadow_texel = -1;
    int loc_shadow_feather = -1;

    SpriteRenderer() = default;
    ~SpriteRenderer(); // as shutdown
    SpriteRenderer(const SpriteRenderer&) = delete;
    SpriteRenderer& operator=(const SpriteRenderer&) = delete;

    // Compiles both programs, sets the uniform defaults, creates the quad buffer.
    // Throws the Shader errors.
    void init();
    // Pixel-space projection of both programs: x' = 2x / w - 1, y' = 1 - 2y / h, z' = -z.
    void set_projection(int w, int h);
    void set_fog(float density, const float* color);
    // Keeps shadow_tex and the intensity (0 when shadow_tex is 0: no map, no shadow);
    // uploads the matrix only when light_vp is not null and the intensity is above 0.
    void set_shadow_env(const float* light_vp, uint32_t shadow_tex, float intensity);
    void set_torch(const float* pos, const float* color, float radius, float strength);
    void set_cloud_shadow(float strength, const float* wind, float time);
    void set_lightmap(uint32_t texture, int cells_w, int cells_h);

    // Per sprite. set_foot_world also turns the shadow sample back on (when there is a
    // shadow) and binds the shadow map to unit 4 and the lightmap to unit 5.
    void set_foot_world(float x, float y, float z);
    void set_depth_gradient(float gradient, float y_bottom, float height);
    void set_depth_pass(bool depth_pass);
    void set_additive_light(float r, float g, float b);
    void set_water_clip(float y); // window y of the water line; negative disables
    void clear_shadow_sample();

    // Axis-aligned quad with top-left (x, y), size w x h.
    void draw(uint32_t texture, float x, float y, float w, float h, bool mirror, float r, float g, float b, float a,
              float depth, float fog_dist, bool flip_v = false);
    // Quad centred on (cx, cy) with half extents, rotated by angle radians.
    void draw_rotated(uint32_t texture, float cx, float cy, float half_w, float half_h, float angle, float r, float g,
                      float b, float a, float depth, float fog_dist);
    // Black sheared silhouette with the sprite program.
    void draw_shadow(uint32_t texture, float x, float y, float w, float h, bool mirror, float skew, float y_offset,
                     float scale, float alpha, float depth);
    // The same silhouette, blurred, with the soft-shadow program.
    void draw_shadow_soft(uint32_t texture, float x, float y, float w, float h, bool mirror, float skew, float y_offset,
                          float scale, float alpha, float depth, float feather);
    // The soft silhouette on a quadrilateral: corners (x, y) bottom-left, bottom-right,
    // top-right, top-left.
    void draw_shadow_quad(uint32_t texture, const float* corners, bool mirror, float alpha, float depth, float feather);

    // Deletes the buffer, the vertex array and both programs.
    void shutdown();

  private:
    // Uploads 6 vertices of (x, y, u, v) and draws them with the vertex array.
    void draw_quad_(const float* vertices);
    // Binds the texture on unit 0 with the filter of linear_filter.
    void bind_sprite_texture_(uint32_t texture);
    // The soft-shadow draw shared by draw_shadow_soft and draw_shadow_quad.
    void draw_soft_(uint32_t texture, const float* vertices, float alpha, float depth, float feather);
};
