#pragma once

// The GL half of the sprite loaders: prepared frames (sprite_sheet.h) become textures,
// one per non-empty frame. Main thread, GL context current.

#include "appearance/sprite_sheet.h"

#include <functional>
#include <vector>

// Resizes frames to the sheet's frame count (all zero) and uploads every non-empty
// frame: GL_TEXTURE_2D, level 0, RGBA unsigned bytes, nearest filtering both ways,
// clamp-to-edge on S and T, no mipmaps. Element i takes the texture name, the size and
// the frame's v_feet. after_each, when set, runs after every uploaded frame.
void upload_sheet_frames(const PreparedSheet& sheet, std::vector<SpriteTex>& frames,
                         const std::function<void()>& after_each = {});

// Deletes every non-zero texture of frames (one call each) and sets its name to 0.
void delete_frame_textures(std::vector<SpriteTex>& frames);

// One texture from width × height RGBA bytes with the sprite filtering above; the
// texture is left bound.
uint32_t upload_sprite_texture(const uint8_t* rgba, int32_t width, int32_t height);
