#pragma once

// GL textures of the overlay sprites (cursor, damage burst): RGBA uploads with
// clamp-to-edge wrapping and no mipmaps. Main thread, with the GL context current.

#include <cstdint>

namespace ui_texture {

// A new texture of width x height RGBA pixels, nearest or linear filtering; 0 when the
// size is not positive or the pixels are missing.
uint32_t upload_rgba(const uint8_t* pixels, int width, int height, bool nearest);

// Deletes the texture (0 does nothing) and sets it to 0.
void release(uint32_t& texture);

} // namespace ui_texture
