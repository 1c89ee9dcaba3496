/*
 * Turns decoded pixels into a texture name, raises its filtering quality and deletes it. The name
 * is all that links the three functions, so the caller holds it between calls. Uploading and
 * setting anisotropy both go through the GL_TEXTURE_2D binding of the active texture unit and
 * replace what was bound there.
 */
#include "render/texture_upload.h"

#include <GL/glew.h>

#include <algorithm>

uint32_t upload_rgba_texture(const uint8_t* pixels, int width, int height, bool nearest, bool clamp)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // The minifying filter is set in both branches because OpenGL's default samples mipmaps, and a
    // texture without them would be incomplete.
    if (nearest) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    const GLint wrap = clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

void set_texture_anisotropy(uint32_t texture, float level)
{
    if (!GLEW_EXT_texture_filter_anisotropic)
        return;
    // Stays at 1, which means no anisotropy, if the query writes nothing.
    GLfloat maximum = 1.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maximum);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(maximum, level));
    glBindTexture(GL_TEXTURE_2D, 0);
}

void delete_texture(uint32_t texture)
{
    if (texture == 0)
        return;
    const GLuint name = texture;
    glDeleteTextures(1, &name);
}
