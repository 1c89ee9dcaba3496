#pragma once

// The 2D sprite layers of characters, monsters, NPCs and items, drawn as textured quads
// in window pixels (x right, y down, origin top left) over the 3D world. Each quad
// carries a window-space depth (0 near .. 1 far) that can slope from the feet to the
// head, and is lit like the world at its feet: colour from the caller, the sun shadow
// sampled at the foot, clouds, the torch, fog and a darkening below a water line. A
// second program draws soft silhouette shadows.
//
// Quads go out in batches: every value a quad is drawn with (its corners, colour, depth,
// fog distance and the per-sprite state set before it: foot point, depth slope, water
// line, additive light, shadow sample, depth pass) travels in its vertices, so quads made
// one after another with different states still share one draw when they share a texture.
// make_quad and make_rotated_quad build a quad from the current per-sprite state;
// draw_quads streams a list into one buffer and draws it in order, one draw per run of
// quads with the same texture and filter. draw and draw_rotated are the same for one quad.
//
// The environment setters (projection, fog, shadow map, torch, clouds) set uniforms of the
// sprite program that apply to every quad drawn after them. Draw calls bind what they
// sample, leave texture unit 0 active and unbind the vertex array; the program stays in
// use.

#include "render/shader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The per-sprite state a quad is drawn with.
struct SpriteState {
    float foot[3] = {0, 0, 0}; // world point of the feet: shadow sample, clouds, torch
    float depth_gradient = 0;  // depth taken off from the feet (y_bottom) to the head (y_top)
    float y_bottom = 0;        // window y of the feet
    float y_top = 0;           // window y of the head: y_bottom - max(1, height)
    float water_clip_y = -1;   // window y of the water line; negative: none
    float additive[3] = {0, 0, 0};
    float shadow = 0;     // intensity of the sun shadow sampled at the foot; 0: none
    float depth_pass = 0; // 1: depth-only drawing (only the solid body writes depth)
};

// One quad ready to draw: corners in window pixels with their texture coordinates, in
// the order of its two triangles' pattern.
struct SpriteQuad {
    uint32_t texture = 0;
    uint8_t linear = 0;      // linear texture filtering (else nearest)
    uint8_t silhouette = 0;  // triangles (0, 1, 2), (0, 2, 3); else (0, 1, 2), (1, 3, 2)
    float corner[4][4] = {}; // x, y, u, v
    float color[4] = {1, 1, 1, 1};
    float depth = 0;    // window-space depth at the feet
    float fog_dist = 0; // eye to feet, world units
    SpriteState state;

    // The screen rectangle the quad covers (its corners' bounds).
    void bounds(float& x0, float& y0, float& x1, float& y1) const;
};

class SpriteRenderer {
  public:
    Shader shader;         // sprite program
    Shader shadow_shader;  // soft-shadow program
    uint32_t vao = 0;      // streamed sprite vertices (see SpriteVertex in the source)
    uint32_t vbo = 0;      // their buffer, refilled by every draw_quads
    uint32_t soft_vao = 0; // one quad of 6 vertices (x, y, u, v) for the soft-shadow program
    uint32_t soft_vbo = 0; // 96 bytes, dynamic

    // Sprite program locations (the environment; the rest travels in the vertices).
    int loc_projection = -1;
    int loc_texture = -1;
    int loc_fog_density = -1;
    int loc_fog_color = -1;
    int loc_shadow_map = -1;
    int loc_light_vp = -1;
    int loc_torch_pos = -1;
    int loc_torch_color = -1;
    int loc_torch_radius = -1;
    int loc_torch_strength = -1;
    int loc_lightmap = -1;
    int loc_lm_cells = -1;
    int loc_cloud_strength = -1;
    int loc_cloud_wind = -1;
    int loc_cloud_time = -1;

    bool linear_filter = false; // texture filtering of the quads made next: nearest or linear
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

    // Compiles both programs, sets the uniform defaults, creates the buffers. Throws the
    // Shader errors.
    void init();
    // Pixel-space projection of both programs: x' = 2x / w - 1, y' = 1 - 2y / h, z' = -z.
    void set_projection(int w, int h);
    void set_fog(float density, const float* color);
    // Keeps shadow_tex and the intensity (0 when shadow_tex is 0: no map, no shadow), which
    // becomes the shadow sample of the quads made next; uploads the matrix only when
    // light_vp is not null and the intensity is above 0.
    void set_shadow_env(const float* light_vp, uint32_t shadow_tex, float intensity);
    void set_torch(const float* pos, const float* color, float radius, float strength);
    void set_cloud_shadow(float strength, const float* wind, float time);
    void set_lightmap(uint32_t texture, int cells_w, int cells_h);

    // Per sprite: the state of the quads made next. set_foot_world also turns the shadow
    // sample back on (when there is a shadow).
    void set_foot_world(float x, float y, float z);
    void set_depth_gradient(float gradient, float y_bottom, float height);
    void set_depth_pass(bool depth_pass);
    void set_additive_light(float r, float g, float b);
    void set_water_clip(float y); // window y of the water line; negative disables
    void clear_shadow_sample();   // no shadow sample, no additive light, no water line
    const SpriteState& state() const { return state_; }

    // Axis-aligned quad with top-left (x, y), size w x h.
    SpriteQuad make_quad(uint32_t texture, float x, float y, float w, float h, bool mirror, float r, float g, float b,
                         float a, float depth, float fog_dist, bool flip_v = false) const;
    // Quad centred on (cx, cy) with half extents, rotated by angle radians.
    SpriteQuad make_rotated_quad(uint32_t texture, float cx, float cy, float half_w, float half_h, float angle, float r,
                                 float g, float b, float a, float depth, float fog_dist) const;

    // Streams the quads into the buffer and draws them in order: one draw per run of quads
    // with the same texture and filter.
    void draw_quads(const SpriteQuad* quads, size_t count);
    // The two halves of draw_quads, for callers that draw parts of one list with GL state
    // changes in between: upload_quads fills the buffer (with quads[order[i]] for
    // i < count when an order is given), draw_uploaded draws quads [first, first + count)
    // of it.
    void upload_quads(const SpriteQuad* quads, size_t count, const uint32_t* order = nullptr);
    void draw_uploaded(size_t first, size_t count);
    // Draws this frame's batches so far: draw calls of the sprite program since the last
    // reset_draw_count (for measurements and tests).
    uint32_t draw_count() const { return draw_count_; }
    void reset_draw_count() { draw_count_ = 0; }

    // One quad at once (make_quad or make_rotated_quad, then draw_quads).
    void draw(uint32_t texture, float x, float y, float w, float h, bool mirror, float r, float g, float b, float a,
              float depth, float fog_dist, bool flip_v = false);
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

    // Deletes the buffers, the vertex arrays and both programs.
    void shutdown();

  private:
    SpriteState state_;              // the per-sprite state of the quads made next
    std::vector<float> staging_;     // vertices of the last upload, expanded from its quads
    size_t uploaded_ = 0;            // quads in the buffer
    std::vector<uint64_t> run_keys_; // texture << 1 | linear filter of each uploaded quad
    uint32_t draw_count_ = 0;        // draws since reset_draw_count

    // Binds the texture on unit 0 with the given filter.
    void bind_sprite_texture_(uint32_t texture, bool linear);
    // The soft-shadow draw shared by draw_shadow_soft and draw_shadow_quad.
    void draw_soft_(uint32_t texture, const float* vertices, float alpha, float depth, float feather);
};
