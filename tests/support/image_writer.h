#pragma once

// Writers of small picture files for the image decoder's tests: BMP in the layout the
// game's decoder reads, PNG with stored (uncompressed) deflate blocks, and
// uncompressed TGA (a format the client's stb_image build does not read).

#include <cstdint>
#include <optional>
#include <vector>

namespace test_support {

struct BmpFile {
    int32_t width = 0;
    int32_t height = 0;  // as written: positive stores rows bottom first, negative top first
    uint16_t bpp = 24;   // 8, 24 and 32 lay out pixels; any other value is written as is
    // Top row first, rows without padding, in the file's pixel layout: 8 bpp one index,
    // 24 bpp blue, green, red, 32 bpp blue, green, red, alpha. Missing bytes are written as 0.
    std::vector<uint8_t> pixels;
    // 8 bpp: entries of blue, green, red, unused at offset 54, padded with 0 to 1024 bytes.
    std::vector<uint8_t> palette;
    std::optional<uint32_t> pixel_offset; // unset: right after the headers (and palette)
    uint8_t pad_byte = 0;                 // value of the row padding bytes
};

// A BITMAPFILEHEADER and BITMAPINFOHEADER (54 bytes), the palette when bpp is 8, then the
// rows, each padded to a multiple of 4 bytes.
std::vector<uint8_t> write_bmp(const BmpFile& file);

// An 8-bit PNG: channels 4 is colour type 6 (R, G, B, A), 3 is colour type 2 (R, G, B).
// pixels holds width × height × channels bytes, top row first.
std::vector<uint8_t> write_png(int width, int height, const std::vector<uint8_t>& pixels, int channels = 4);

// An uncompressed 24-bit TGA, top row first; pixels are blue, green, red.
std::vector<uint8_t> write_tga(int width, int height, const std::vector<uint8_t>& pixels);

} // namespace test_support
