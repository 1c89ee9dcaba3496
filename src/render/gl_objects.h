#pragma once

// Small helpers for the GL objects our renderers own: each delete takes the name by
// reference, does nothing for 0 and leaves 0 behind, so shutdown can run twice.

#include <cstdint>

namespace gl_objects {

void delete_vertex_array(uint32_t& name);
void delete_buffer(uint32_t& name);
void delete_texture(uint32_t& name);
void delete_framebuffer(uint32_t& name);
void delete_renderbuffer(uint32_t& name);

// A 2D texture of w × h without data (internal format, source format and type as GL
// takes them), filter both ways, clamped to the edge. Leaves texture 0 bound.
uint32_t make_target_texture(int internal_format, uint32_t format, uint32_t type, int w, int h, int filter);

// A vertex array with one buffer of bytes (null data: storage only) and the attribute
// layout of floats: sizes[i] floats for attribute i, tightly packed in that order.
// Leaves vertex array and buffer 0 bound.
void make_float_vertex_array(uint32_t& vao, uint32_t& vbo, long bytes, const void* data, uint32_t usage,
                             const int* sizes, int attributes);

// Draws that must write nothing (a program's first draws, for the machine code the software
// rasteriser makes at them): while it lives the scissor test is on with an empty box. It keeps
// the framebuffer bindings, the viewport, the program, the scissor test and box, the depth
// test, function and write mask, blending and its function, the stencil test and clip plane 0
// of the moment, and puts them back when it goes.
class InvisibleDraws {
  public:
    InvisibleDraws();
    ~InvisibleDraws();
    InvisibleDraws(const InvisibleDraws&) = delete;
    InvisibleDraws& operator=(const InvisibleDraws&) = delete;

  private:
    int draw_fbo_ = 0, read_fbo_ = 0, program_ = 0, viewport_[4] = {}, box_[4] = {}, depth_func_ = 0, blend_src_ = 0,
        blend_dst_ = 0;
    bool depth_mask_ = true, scissor_ = false, depth_ = false, blend_ = false, stencil_ = false, clip_ = false;
};

} // namespace gl_objects
