/*
 * Turns prepared RGBA frames into GL textures and releases them again, with 0 standing for a frame
 * that has no texture. Upload leaves 0 for the frames it skips and deletion passes over those, so
 * deleting twice from the same vector does no harm.
 */
#include "appearance/sprite_upload.h"

#include <GL/glew.h>

uint32_t upload_sprite_texture(const uint8_t* rgba, int32_t width, int32_t height)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

void upload_sheet_frames(const PreparedSheet& sheet, std::vector<SpriteTex>& frames,
                         const std::function<void()>& after_each)
{
    // The assignment forgets any texture names frames still holds, so a vector that is reused goes
    // through delete_frame_textures first.
    frames.assign(sheet.frames.size(), SpriteTex{});
    for (size_t i = 0; i < sheet.frames.size(); ++i) {
        const PreparedFrame& f = sheet.frames[i];
        if (f.width <= 0 || f.height <= 0 || f.rgba.empty())
            continue;
        frames[i] = {upload_sprite_texture(f.rgba.data(), f.width, f.height), f.width, f.height, f.v_feet};
        if (after_each)
            after_each();
    }
}

void delete_frame_textures(std::vector<SpriteTex>& frames)
{
    for (SpriteTex& f : frames) {
        if (f.texture != 0) {
            const GLuint name = f.texture;
            glDeleteTextures(1, &name);
            f.texture = 0;
        }
    }
}
