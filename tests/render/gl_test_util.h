#pragma once

// Small GL fixtures of the renderer tests: textures from a few texels, and the colour
// arithmetic of 8-bit read-back.

#include "resources/ground.h"
#include "resources/model.h"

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

// A flat ground square at height y from -half to half on x and z, facing up, texture
// coordinates 0..1, lightmap coordinates (0.5, 0.5), every vertex of the given colour.
inline Ground::MeshGroup flat_ground_group(uint16_t texture, float half, float y, const uint8_t color[4])
{
    Ground::MeshGroup g;
    g.texture = texture;
    const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    for (int i : {0, 1, 2, 0, 2, 3}) {
        GroundVertex v{};
        v.position[0] = corners[i][0];
        v.position[1] = y;
        v.position[2] = corners[i][1];
        v.normal[1] = 1;
        v.uv[0] = corners[i][0] > 0 ? 1.0f : 0.0f;
        v.uv[1] = corners[i][1] > 0 ? 1.0f : 0.0f;
        v.lm_uv[0] = 0.5f;
        v.lm_uv[1] = 0.5f;
        for (int c = 0; c < 4; ++c)
            v.color[c] = color[c];
        g.vertices.push_back(v);
    }
    return g;
}

// A flat, upward-facing model square from (x0, z0) to (x1, z1) at height y.
inline std::vector<RsmVertex> flat_model_quad(float x0, float z0, float x1, float z1, float y = 0, float alpha = 1)
{
    const float corners[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
    std::vector<RsmVertex> out;
    for (int i : {0, 1, 2, 0, 2, 3}) {
        RsmVertex v{};
        v.position[0] = corners[i][0];
        v.position[1] = y;
        v.position[2] = corners[i][1];
        v.normal[1] = 1;
        v.alpha = alpha;
        out.push_back(v);
    }
    return out;
}

} // namespace render_test
