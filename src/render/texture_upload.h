#pragma once

// Texture upload: decoded RGBA pixels (resources/texture.h) become OpenGL textures. Every
// call needs the OpenGL context of the main thread.

#include <cstdint>

// Creates a GL_TEXTURE_2D (internal format RGBA8) from width × height RGBA bytes and
// returns its name. nearest: GL_NEAREST both ways, no mipmaps; otherwise linear with
// generated mipmaps. clamp: GL_CLAMP_TO_EDGE on S and T; otherwise GL_REPEAT. Leaves
// texture 0 bound. OpenGL errors are not queried.
uint32_t upload_rgba_texture(const uint8_t* pixels, int width, int height, bool nearest, bool clamp);

// When GLEW reports GL_EXT_texture_filter_anisotropic: sets the texture's maximum
// anisotropy to the smaller of level and the device maximum, and leaves texture 0
// bound. Without the extension it does nothing.
void set_texture_anisotropy(uint32_t texture, float level);

// Deletes a texture made by upload_rgba_texture; 0 is ignored.
void delete_texture(uint32_t texture);
