#include "resources/texture.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

// ---------------------------------------------------------------------------------
// Internal helpers
// ---------------------------------------------------------------------------------

namespace {

[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The colour key of 24-bit and 8-bit pictures: magenta becomes transparent black.
void put_keyed(uint8_t* out, uint8_t r, uint8_t g, uint8_t b)
{
    if (r == 255 && g == 0 && b == 255) {
        out[0] = out[1] = out[2] = out[3] = 0;
    } else {
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out[3] = 255;
    }
}

// stb_image 2.27 (Debian 12's libstb-dev) builds a JPEG Huffman table from its 16 code
// counts without checking that they add up to at most 256, and then writes past the
// table's arrays (found by fuzz/fuzz_image.cpp; later stb_image versions refuse such a
// table as "bad DHT header"). This walks the JPEG markers as stb_image does (a byte that
// is not 0xFF between segments is skipped, entropy-coded data ends at the first 0xFF
// that is neither stuffing nor a restart marker) and reports whether every table of
// every DHT segment has at most 256 codes. Data that is not a JPEG passes.
bool jpeg_huffman_tables_fit(const uint8_t* d, size_t n)
{
    size_t pos = 0;
    auto byte = [&](size_t at) -> unsigned { return at < n ? d[at] : 0u; }; // stb reads 0 at the end
    // SOI: one or more 0xFF, then 0xD8.
    if (byte(0) != 0xFF)
        return true;
    while (pos < n && d[pos] == 0xFF)
        ++pos;
    if (byte(pos) != 0xD8)
        return true;
    ++pos;

    while (pos < n) {
        if (d[pos] != 0xFF) {
            ++pos; // not a marker: stb_image skips it looking for one
            continue;
        }
        while (pos < n && d[pos] == 0xFF)
            ++pos;
        if (pos >= n)
            break;
        const unsigned marker = d[pos++];
        if (marker == 0xD9)
            break; // EOI
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x00)
            continue; // no length
        const size_t length = (byte(pos) << 8) | byte(pos + 1);
        const size_t segment = pos + 2;
        if (marker == 0xC4) {
            // DHT: tables of a class/id byte, 16 code counts and the codes' values.
            long left = static_cast<long>(length) - 2;
            size_t at = segment;
            while (left > 0 && at < n) {
                const unsigned q = byte(at++);
                if ((q >> 4) > 1 || (q & 15) > 3)
                    break; // stb_image refuses the header itself
                unsigned codes = 0;
                for (int i = 0; i < 16; ++i)
                    codes += byte(at++);
                if (codes > 256)
                    return false;
                at += codes;
                left -= 17 + static_cast<long>(codes);
            }
        }
        pos = length >= 2 ? pos + length : segment;
        if (marker == 0xDA) {
            // SOS: entropy-coded data up to the next real marker.
            while (pos < n) {
                if (d[pos] != 0xFF) {
                    ++pos;
                    continue;
                }
                const unsigned next = byte(pos + 1);
                if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                    pos += 2;
                    continue;
                }
                break;
            }
        }
    }
    return true;
}

// TGA as stb_image reads it (little-endian):
//   0   1  id length: bytes between the header and the colour map
//   1   1  colour-map type: 0 none, 1 present (image type 1 or 9)
//   2   1  image type: 1 colour-mapped, 2 true colour, 3 grey; + 8 run-length coded
//   3   2  u16 first colour-map entry (bytes skipped before the map)
//   5   2  u16 colour-map entry count
//   7   1  bits per colour-map entry
//   8   4  origin
//   12  2  u16 width
//   14  2  u16 height
//   16  1  bits per pixel (a colour index's size when colour-mapped)
//   17  1  descriptor: bit 5 set = rows stored top row first
// then the id, the colour map and the pixels; a run-length packet is one header byte and
// one pixel (a run of up to 128) or up to 128 pixels. stb_image copies the rows of an
// uncompressed true-colour or grey picture straight from the data and, when the data ends
// early, leaves the rest of its pixel buffer uninitialised; the other kinds read zeros past
// the end, so a few bytes claiming a large picture make it decode one of zeros. This
// reports whether the data can hold the picture its header claims: every row, or for
// run-length coding the fewest packets that can cover the pixels. Data that is not a TGA
// stb_image would decode passes.
bool tga_pixels_fit(const uint8_t* d, size_t n)
{
    if (n < 18)
        return true;
    const unsigned type = d[2] & ~8u;
    const bool run_length = (d[2] & 8u) != 0;
    const bool mapped = type == 1;
    if ((d[1] == 1) != mapped || (d[1] == 0 && type != 2 && type != 3) || d[1] > 1)
        return true; // stb_image does not take it for a TGA
    auto bytes_of = [](unsigned bits) -> uint64_t {
        return bits == 8 ? 1 : bits == 15 || bits == 16 ? 2 : bits == 24 ? 3 : bits == 32 ? 4 : 0;
    };
    const uint64_t pixel = bytes_of(d[16]);
    const uint64_t width = le16(d + 12), height = le16(d + 14);
    if (pixel == 0 || width == 0 || height == 0 || (mapped && pixel > 2))
        return true; // stb_image refuses it
    uint64_t need = 18 + uint64_t{d[0]};
    if (mapped)
        need += le16(d + 3) + uint64_t{le16(d + 5)} * bytes_of(d[7]);
    const uint64_t pixels = width * height;
    need += run_length ? (pixels + 127) / 128 * (1 + pixel) : pixels * pixel;
    return need <= n;
}

} // namespace

// ---------------------------------------------------------------------------------
// Decoding
// ---------------------------------------------------------------------------------

void dilate_edges(std::vector<uint8_t>& rgba, int width, int height, int passes)
{
    static const int DX[8] = {-1, 1, 0, 0, -1, -1, 1, 1};
    static const int DY[8] = {0, 0, -1, 1, -1, 1, -1, 1};
    if (width <= 0 || height <= 0)
        return;
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    if (rgba.size() < w * h * 4)
        return;
    std::vector<uint8_t> copy;
    for (int pass = 0; pass < passes; ++pass) {
        copy = rgba;
        for (size_t y = 0; y < h; ++y) {
            for (size_t x = 0; x < w; ++x) {
                const size_t at = (y * w + x) * 4;
                if (copy[at + 3] != 0)
                    continue;
                int sum_r = 0, sum_g = 0, sum_b = 0, count = 0;
                for (int k = 0; k < 8; ++k) {
                    const long nx = static_cast<long>(x) + DX[k];
                    const long ny = static_cast<long>(y) + DY[k];
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    const uint8_t* n = &copy[(static_cast<size_t>(ny) * w + static_cast<size_t>(nx)) * 4];
                    if ((n[0] | n[1] | n[2] | n[3]) == 0)
                        continue;
                    sum_r += n[0];
                    sum_g += n[1];
                    sum_b += n[2];
                    ++count;
                }
                if (count > 0) {
                    rgba[at + 0] = static_cast<uint8_t>(sum_r / count);
                    rgba[at + 1] = static_cast<uint8_t>(sum_g / count);
                    rgba[at + 2] = static_cast<uint8_t>(sum_b / count);
                }
            }
        }
    }
}

// BMP as this decoder reads it (little-endian; every other field is ignored, the
// compression field, the colour count and the header size among them):
//   0   2     "BM"
//   10  4     u32 offset of the pixel rows from the start of the file
//   18  4     i32 width
//   22  4     i32 height; > 0 rows stored bottom row first, < 0 top row first
//   28  2     u16 bits per pixel: 8, 24 or 32
//   54  1024  8 bits per pixel: 256 palette entries of blue, green, red, unused
// Row lengths: 8 bpp (width + 3) & ~3; 24 bpp (3 × width + 3) & ~3; 32 bpp 4 × width.
// Pixels: 24 bpp blue, green, red; 32 bpp blue, green, red, alpha; 8 bpp a palette index.
ImageData load_bmp(const std::vector<uint8_t>& bytes)
{
    const uint8_t* data = bytes.data();
    const uint64_t size = bytes.size();
    if (size < 54)
        fail("BMP: file too small");
    if (data[0] != 'B' || data[1] != 'M')
        fail("BMP: invalid header");

    const uint64_t offset = le32(data + 10);
    const int32_t header_width = static_cast<int32_t>(le32(data + 18));
    const int32_t header_height = static_cast<int32_t>(le32(data + 22));
    const uint16_t bpp = le16(data + 28);

    if (bpp != 8 && bpp != 24 && bpp != 32)
        fail("BMP: unsupported bpp " + std::to_string(bpp));
    if (bpp == 8 && size < 54 + 1024)
        fail("BMP: 8-bit image too small for palette");
    if (header_width < 0)
        fail("BMP: invalid width");
    if (header_height == INT32_MIN)
        fail("BMP: invalid height");

    const bool bottom_up = header_height > 0;
    const uint64_t width = static_cast<uint64_t>(header_width);
    const uint64_t height = static_cast<uint64_t>(bottom_up ? header_height : -header_height);

    ImageData image;
    image.width = header_width;
    image.height = static_cast<int>(height);
    if (width == 0 || height == 0)
        return image;

    // Every product below fits in 64 bits: width and height are below 2^31.
    const uint64_t bytes_per_pixel = bpp / 8;
    const uint64_t row_pixels = width * bytes_per_pixel;
    const uint64_t row_length = bpp == 32 ? row_pixels : (row_pixels + 3) & ~uint64_t(3);
    if (offset > size || (height - 1) * row_length + row_pixels > size - offset)
        fail("BMP: pixel data past end of file");

    image.pixels.assign(width * height * 4, 0);
    const uint8_t* palette = data + 54;
    for (uint64_t i = 0; i < height; ++i) {
        const uint64_t file_row = bottom_up ? height - 1 - i : i;
        const uint8_t* src = data + offset + file_row * row_length;
        uint8_t* out = image.pixels.data() + i * width * 4;
        switch (bpp) {
        case 24:
            for (uint64_t x = 0; x < width; ++x, src += 3, out += 4)
                put_keyed(out, src[2], src[1], src[0]);
            break;
        case 32:
            for (uint64_t x = 0; x < width; ++x, src += 4, out += 4) {
                out[0] = src[2];
                out[1] = src[1];
                out[2] = src[0];
                out[3] = src[3];
            }
            break;
        default: // 8
            for (uint64_t x = 0; x < width; ++x, ++src, out += 4) {
                const uint8_t* entry = palette + static_cast<size_t>(*src) * 4;
                put_keyed(out, entry[2], entry[1], entry[0]);
            }
            break;
        }
    }

    dilate_edges(image.pixels, image.width, image.height, 4);
    return image;
}

ImageData load_image(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return load_bmp(bytes);

    if (bytes.size() > static_cast<size_t>(INT_MAX))
        fail("stb_image: image data too large");
    if (!jpeg_huffman_tables_fit(bytes.data(), bytes.size()))
        fail("stb_image: bad DHT header");
    static const stbi_uc NO_DATA = 0;
    const stbi_uc* data = bytes.empty() ? &NO_DATA : bytes.data();
    int width = 0, height = 0, channels = 0;
    // The header alone tells the size: a picture larger than any the game draws is
    // refused before its pixels are allocated. Data whose header stb_image cannot read
    // goes on to the decoder, which reports why.
    if (stbi_info_from_memory(data, static_cast<int>(bytes.size()), &width, &height, &channels) &&
        (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE))
        fail("stb_image: image too large");
    if (!tga_pixels_fit(bytes.data(), bytes.size()))
        fail("stb_image: TGA pixel data past end of file");
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(data, static_cast<int>(bytes.size()), &width, &height, &channels, 4), stbi_image_free);
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        fail(std::string("stb_image: ") + (reason ? reason : "unknown error"));
    }

    ImageData image;
    image.width = width;
    image.height = height;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    image.pixels.assign(pixels.get(), pixels.get() + count);
    return image;
}
