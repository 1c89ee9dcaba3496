#pragma once

// Images and texture upload.
//
// The game's pictures arrive as file bytes: mostly BMP, some JPEG or PNG. load_bmp is
// our own BMP decoder (8, 24 and 32 bits per pixel, magenta made transparent, colour
// bled into transparent pixels); load_image sends "BM" data there and everything else
// to stb_image, built with its JPEG, PNG and BMP readers only. The upload helpers need
// the OpenGL context of the main thread.
//
// BMP files also come from other players (guild emblems), so every header field is
// treated as hostile: sizes are computed in 64 bits and a file whose pixel rows do not
// fit in its data is rejected with a "BMP: " error before anything is allocated.

#include <cstdint>
#include <vector>

// A decoded picture: width × height × 4 bytes of R, G, B, A, top row first, rows packed.
struct ImageData {
    int width = 0;               // pixels per row
    int height = 0;              // rows, always the absolute value of the file's height
    std::vector<uint8_t> pixels; // width × height × 4 bytes
};

// Decodes a BMP file. Throws std::runtime_error whose text starts with "BMP: ":
// "BMP: file too small", "BMP: invalid header", "BMP: 8-bit image too small for palette",
// "BMP: unsupported bpp <n>", "BMP: invalid width", "BMP: invalid height",
// "BMP: pixel data past end of file".
ImageData load_bmp(const std::vector<uint8_t>& bytes);

// Data that begins with "BM" goes to load_bmp; anything else to stb_image with four
// channels (JPEG and PNG; other formats fail). Throws std::runtime_error: the BMP errors,
// or "stb_image: " followed by stb_image's failure reason. A JPEG Huffman table of more
// than 256 codes, which Debian's stb_image 2.27 would write past its arrays for, is
// refused before stb_image sees it: "stb_image: bad DHT header"; data of more than
// INT_MAX bytes, which stb_image cannot take, fails with "stb_image: image data too large".
ImageData load_image(const std::vector<uint8_t>& bytes);

// The colour bleeding of load_bmp: passes × (copy the picture, then give every pixel
// whose alpha is 0 the truncated mean colour of its non-zero neighbours, alpha kept 0).
// rgba holds width × height × 4 bytes.
void dilate_edges(std::vector<uint8_t>& rgba, int width, int height, int passes = 4);

// Creates a GL_TEXTURE_2D (internal format RGBA8) from width × height RGBA bytes and
// returns its name. nearest: GL_NEAREST both ways, no mipmaps; otherwise linear with
// generated mipmaps. clamp: GL_CLAMP_TO_EDGE on S and T; otherwise GL_REPEAT. Leaves
// texture 0 bound. OpenGL errors are not queried.
uint32_t upload_rgba_texture(const uint8_t* pixels, int width, int height, bool nearest, bool clamp);

// When GLEW reports GL_EXT_texture_filter_anisotropic: sets the texture's maximum
// anisotropy to the smaller of level and the device maximum, and leaves texture 0
// bound. Without the extension it does nothing.
void set_texture_anisotropy(uint32_t texture, float level);
