#pragma once

// Small GL fixtures of the renderer tests: textures from a few texels, and the colour
// arithmetic of 8-bit read-back.

#include <GL/glew.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace render_test {

// An RGBA8 texture of w x h texels (rows from v = 0), nearest filtering, clamped, no
// mipmaps. Leaves texture 0 bound on unit 0.
inline GLuint make_texture(int w, int h, const std::vector<uint8_t>& rgba, GLint wrap = GL_CLAMP_TO_EDGE)
{
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

// One texel of one colour.
inline GLuint solid_texture(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return make_texture(1, 1, {r, g, b, a}); }

inline void delete_texture(GLuint tex) { glDeleteTextures(1, &tex); }

// The byte a shader output of value v (0..1) is stored as.
inline int to_byte(float v) { return static_cast<int>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); }

// Byte values agree within tolerance.
inline bool near_byte(int actual, int expected, int tolerance = 2) { return std::abs(actual - expected) <= tolerance; }

} // namespace render_test
