/*
 * Builds complete BMP, PNG and TGA files in memory from plain pixel bytes. For PNG, write_png
 * assembles a header body and a zlib stream, and put_chunk frames each one with its length and
 * CRC. BMP and PNG fill in 0 for pixel bytes the caller left out, while TGA appends the pixels
 * exactly as given. The functions share no state, so calls are independent of each other.
 */
#include "support/image_writer.h"

#include "support/byte_writer.h"

#include <algorithm>
#include <cstdlib>

namespace test_support {

namespace {

void put_be32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// The bitwise form of the CRC that PNG chunks carry. In the inner step 0u - (crc & 1u) is all ones
// when the low bit is set and 0 otherwise, so the polynomial is mixed in without a branch.
uint32_t crc32(const uint8_t* data, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint32_t adler32(const std::vector<uint8_t>& data)
{
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        // Reducing after every byte keeps both sums below 65521, so neither addition can overflow
        // and b fits the upper 16 bits of the result. The single byte 1 gives a = 2 and b = 2,
        // hence 0x00020002.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void put_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& body)
{
    put_be32(out, static_cast<uint32_t>(body.size()));
    // Taken after the length is written, because the CRC covers the type and the body but not the
    // length field.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    put_be32(out, crc32(out.data() + start, out.size() - start));
}

} // namespace

std::vector<uint8_t> write_bmp(const BmpFile& file)
{
    const uint32_t headers = 54 + (file.bpp == 8 ? 1024 : 0);
    const uint32_t offset = file.pixel_offset.value_or(headers);
    const uint64_t width = file.width > 0 ? static_cast<uint64_t>(file.width) : 0;
    // Widened before taking the absolute value, so even the lowest int32_t height has a valid
    // positive counterpart.
    const uint64_t rows = static_cast<uint64_t>(std::llabs(static_cast<long long>(file.height)));
    const uint64_t pixel_bytes = file.bpp == 8 ? 1 : file.bpp == 32 ? 4 : 3;
    const uint64_t row_pixels = width * pixel_bytes;
    // Three 24 bpp pixels take 9 bytes and are stored as 12; 32 bpp rows are multiples of 4
    // already.
    const uint64_t row_length = file.bpp == 32 ? row_pixels : (row_pixels + 3) / 4 * 4;

    ByteWriter w;
    w.raw("BM").u32(static_cast<uint32_t>(offset + rows * row_length)).u32(0).u32(offset);
    w.u32(40).i32(file.width).i32(file.height).u16(1).u16(file.bpp);
    w.u32(0).u32(static_cast<uint32_t>(rows * row_length)).i32(2835).i32(2835).u32(0).u32(0);
    if (file.bpp == 8) {
        std::vector<uint8_t> palette = file.palette;
        palette.resize(1024, 0);
        w.raw(palette);
    }
    // Fills the gap when pixel_offset lies beyond the headers; an offset at or below the current
    // size adds nothing.
    while (w.size() < offset)
        w.u8(0);

    for (uint64_t i = 0; i < rows; ++i) {
        // With 3 rows and a positive height, i = 0, 1, 2 picks picture rows 2, 1, 0.
        const uint64_t top_row = file.height > 0 ? rows - 1 - i : i; // the picture row stored i-th
        for (uint64_t b = 0; b < row_length; ++b) {
            if (b >= row_pixels) {
                w.u8(file.pad_byte);
                continue;
            }
            const uint64_t at = top_row * row_pixels + b;
            w.u8(at < file.pixels.size() ? file.pixels[at] : 0);
        }
    }
    return w.take();
}

std::vector<uint8_t> write_png(int width, int height, const std::vector<uint8_t>& pixels, int channels)
{
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

    std::vector<uint8_t> ihdr;
    put_be32(ihdr, static_cast<uint32_t>(width));
    put_be32(ihdr, static_cast<uint32_t>(height));
    ihdr.push_back(8);                          // bit depth
    ihdr.push_back(channels == 4 ? 6 : 2);      // colour type
    ihdr.insert(ihdr.end(), {0, 0, 0});         // compression, filter, interlace
    put_chunk(out, "IHDR", ihdr);

    // Scanlines, each behind filter type 0, in a zlib stream of stored blocks.
    std::vector<uint8_t> raw;
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (size_t x = 0; x < stride; ++x) {
            const size_t at = static_cast<size_t>(y) * stride + x;
            raw.push_back(at < pixels.size() ? pixels[at] : 0);
        }
    }
    std::vector<uint8_t> zlib = {0x78, 0x01};
    size_t pos = 0;
    // A stored block holds at most 65535 bytes, so 70000 bytes become blocks of 65535 and 4465.
    // Testing at the end still emits one final, empty block when there are no scanlines, which the
    // stream needs to be complete.
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        zlib.push_back(last ? 1 : 0);
        // The block length goes low byte first, then its ones' complement as deflate requires,
        // unlike the big-endian numbers around it.
        zlib.push_back(static_cast<uint8_t>(n));
        zlib.push_back(static_cast<uint8_t>(n >> 8));
        zlib.push_back(static_cast<uint8_t>(~n));
        zlib.push_back(static_cast<uint8_t>(~n >> 8));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
                    raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    } while (pos < raw.size());
    // The checksum covers the uncompressed scanlines, filter bytes included, not the block
    // headers.
    put_be32(zlib, adler32(raw));
    put_chunk(out, "IDAT", zlib);
    put_chunk(out, "IEND", {});
    return out;
}

std::vector<uint8_t> write_tga(int width, int height, const std::vector<uint8_t>& pixels)
{
    ByteWriter w;
    w.u8(0).u8(0).u8(2);                         // no id, no colour map, uncompressed true colour
    w.zeros(5);                                  // colour map fields
    w.u16(0).u16(0);                             // origin
    w.u16(static_cast<uint16_t>(width)).u16(static_cast<uint16_t>(height));
    w.u8(24).u8(0x20);                           // bits per pixel, top-left origin
    w.raw(pixels);
    return w.take();
}

} // namespace test_support
