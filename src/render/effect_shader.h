#pragma once

// The small program builder shared by the effect players, and the resource reader
// they read their files through.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The resource reader: an archive path (code page 949 bytes, backslash separators) to
// the entry's whole bytes, or no value when no archive holds it.
using AssetReader = std::function<std::optional<std::vector<uint8_t>>(const std::string&)>;

namespace effect_shader {

// Compiles a vertex and a fragment stage and links them. Returns the program, or 0 on
// any failure after logging the stage's or the program's log (at most 1024 bytes) as
// "[<tag>] shader compile: ..." or "[<tag>] link: ...". Never throws.
uint32_t compile(const char* vertex_source, const char* fragment_source, const char* tag);

// The quad program of the keyframed and sprite effect players: clip = u_vp x position,
// colour = texel of u_tex x vertex colour with rgb x u_ambient, discarded below alpha
// 0.004. Vertices are 36 bytes: position (3 floats), uv (2), colour (4).
extern const char* const QUAD_VERTEX_SOURCE;
extern const char* const QUAD_FRAGMENT_SOURCE;

// Creates a vertex array over one 216-byte stream buffer in the quad vertex format.
void create_quad_vertex_array(uint32_t& vao, uint32_t& vbo);
// Deletes whichever of the three exist and sets them to 0.
void release(uint32_t& vao, uint32_t& vbo, uint32_t& program);
// Uploads one quad (six vertices) and draws it twice with texture bound on unit 0: where
// the stencil is 0 without the depth test, then where it is 1 with it, so that effects
// are hidden by models (stencil 1) but never cut by the terrain.
void draw_stenciled_quad(const float vertices[54], uint32_t texture);

// The GL state an effect pass changes, saved before it and put back after it: blending
// and its factors, the depth test and write mask, the stencil test with its function and
// write mask, polygon offset fill, the program, the vertex array and texture unit 0's
// 2D texture.
struct SavedState {
    bool blend = false;
    int blend_src_rgb = 0, blend_dst_rgb = 0, blend_src_alpha = 0, blend_dst_alpha = 0;
    bool depth_test = false;
    bool depth_mask = true;
    bool stencil_test = false;
    int stencil_func = 0, stencil_ref = 0, stencil_value_mask = 0, stencil_write_mask = 0;
    bool polygon_offset_fill = false;
    float polygon_offset_factor = 0, polygon_offset_units = 0;
    int program = 0;
    int vertex_array = 0;
    int active_texture = 0;
    int texture = 0;
};

SavedState save_state();
void restore_state(const SavedState& state);

// The quad program with its uniforms and its vertex array, as both effect players hold it.
struct QuadProgram {
    uint32_t program = 0, vao = 0, vbo = 0;
    int loc_vp = -1, loc_tex = -1, loc_ambient = -1;

    // Compiles the quad program and makes its vertex array; logs "[<tag>] ready", or
    // "[<tag>] shader compile failed" and gives false.
    bool make(const char* tag);
    // Deletes whatever exists.
    void release();
    // The effect pass's state (save it first): blending on, no depth writes, the stencil
    // test on with a zero write mask, the program with u_vp, u_tex on unit 0 and u_ambient
    // (white without one), the vertex array and its buffer bound.
    void begin_pass(const float vp[16], const float* ambient) const;
};

} // namespace effect_shader
