#pragma once

// Image decoding.
//
// The game's pictures arrive as file bytes: mostly BMP, some JPEG, PNG or TGA (the
// effect textures). load_bmp is our own BMP decoder (8, 24 and 32 bits per pixel,
// magenta made transparent, colour bled into transparent pixels); load_image sends "BM"
// data there and everything else to stb_image, built with its JPEG, PNG, BMP and TGA
// readers only. Decoding needs no GL: the pixels are uploaded by render/texture_upload.h.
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

// The widest and tallest picture load_image hands to stb_image, in pixels.
inline constexpr int MAX_IMAGE_SIDE = 8192;

// Data that begins with "BM" goes to load_bmp; anything else to stb_image with four
// channels (JPEG, PNG and TGA; other formats fail). Throws std::runtime_error: the BMP
// errors, or "stb_image: " followed by stb_image's failure reason. A picture whose header
// gives a width or height above MAX_IMAGE_SIDE is refused from its header, before
// anything is decoded: "stb_image: image too large". A JPEG Huffman table of more
// than 256 codes, which Debian's stb_image 2.27 would write past its arrays for, is
// refused before stb_image sees it: "stb_image: bad DHT header"; so is a TGA whose pixels
// cannot fit in the data (stb_image would fill the missing rows of an uncompressed one with
// whatever its buffer held): "stb_image: TGA pixel data past end of file"; data of more than
// INT_MAX bytes, which stb_image cannot take, fails with "stb_image: image data too large".
ImageData load_image(const std::vector<uint8_t>& bytes);

// The colour bleeding of load_bmp: passes × (copy the picture, then give every pixel
// whose alpha is 0 the truncated mean colour of its non-zero neighbours, alpha kept 0).
// rgba holds width × height × 4 bytes.
void dilate_edges(std::vector<uint8_t>& rgba, int width, int height, int passes = 4);
