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

} // namespace gl_objects
