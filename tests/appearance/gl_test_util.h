#pragma once

// Read-back helpers of the appearance GL tests (a current GL 3.3 core context).

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <vector>

// Level 0 of a 2D texture as RGBA bytes.
inline std::vector<uint8_t> texels(uint32_t texture)
{
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

inline std::array<int, 4> texel(const std::vector<uint8_t>& px, size_t i)
{
    return {px[i * 4], px[i * 4 + 1], px[i * 4 + 2], px[i * 4 + 3]};
}

inline GLint tex_parameter(uint32_t texture, GLenum name)
{
    GLint v = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &v);
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
}

// The whole contents of a buffer as floats.
inline std::vector<float> buffer_floats(uint32_t buffer)
{
    GLint size = 0;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    std::vector<float> out(static_cast<size_t>(size) / sizeof(float));
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, size, out.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return out;
}
