/*
 * Copies caller-held pixels into a new GL texture and returns its bare name, which the caller
 * keeps until it passes it to release.
 */
#include "ui/ui_texture.h"

#include <GL/glew.h>

namespace ui_texture {

uint32_t upload_rgba(const uint8_t* pixels, int width, int height, bool nearest)
{
    if (!pixels || width <= 0 || height <= 0)
        return 0;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
    // GL's default minifying filter reads mipmaps; with only level 0 uploaded, the texture would
    // be incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Leaves 2D binding 0, not the one from before the call.
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

void release(uint32_t& texture)
{
    if (texture != 0) {
        const GLuint t = texture;
        glDeleteTextures(1, &t);
    }
    texture = 0;
}

} // namespace ui_texture
