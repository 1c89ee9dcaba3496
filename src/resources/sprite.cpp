#include "resources/sprite.h"

#include "resources/binary_reader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

// ---------------------------------------------------------------------------------
// Internal helpers
// ---------------------------------------------------------------------------------

namespace {

constexpr const char* READ_ERROR = "BinaryReader: read past end of data";

// Zero-run rule (version >= 2.1): a non-zero byte is one pixel; a zero byte is followed
// by a count c: 0 means two transparent pixels, 1 one, c >= 2 c of them; a run is cut at
// the end of the frame. Reads from data[in] while in < block_end and the frame has room;
// a byte past the data throws the read error. Returns the input position reached.
uint64_t decode_zero_runs(const uint8_t* data, uint64_t size, uint64_t in, uint64_t block_end, uint8_t* out,
                          uint64_t area)
{
    uint64_t o = 0;
    while (in < block_end && o < area) {
        if (in >= size)
            throw std::out_of_range(READ_ERROR);
        // A span of non-zero bytes is copied as it stands.
        const uint64_t limit = std::min({block_end, size, in + (area - o)});
        const void* zero = std::memchr(data + in, 0, static_cast<size_t>(limit - in));
        const uint64_t span =
            zero ? static_cast<uint64_t>(static_cast<const uint8_t*>(zero) - (data + in)) : limit - in;
        std::memcpy(out + o, data + in, static_cast<size_t>(span));
        in += span;
        o += span;
        if (!zero)
            continue;
        // A zero byte and its count.
        ++in;
        if (in >= size)
            throw std::out_of_range(READ_ERROR);
        const uint8_t c = data[in++];
        const uint64_t run = c == 0 ? 2 : c;
        o += std::min(run, area - o);
    }
    return in;
}

// Palette entry i as R, G, B, 255; index 0 is transparent black.
void build_colour_table(const std::array<uint8_t, 1024>& palette, uint8_t (&table)[256][4])
{
    std::memset(table[0], 0, 4);
    for (int i = 1; i < 256; ++i) {
        table[i][0] = palette[static_cast<size_t>(i) * 4 + 0];
        table[i][1] = palette[static_cast<size_t>(i) * 4 + 1];
        table[i][2] = palette[static_cast<size_t>(i) * 4 + 2];
        table[i][3] = 255;
    }
}

// Indexed pixels to RGBA, the rows flipped (output row k is source row height - 1 - k).
// Pixels that the raw frame lacks stay transparent.
void decode_indexed(const Sprite::RawFrame& raw, const std::array<uint8_t, 1024>& palette, std::vector<uint8_t>& rgba)
{
    const size_t w = static_cast<size_t>(raw.width);
    const size_t h = static_cast<size_t>(raw.height);
    rgba.assign(w * h * 4, 0);
    uint8_t table[256][4];
    build_colour_table(palette, table);
    const size_t have = raw.pixels.size();
    for (size_t k = 0; k < h; ++k) {
        const size_t src_row = (h - 1 - k) * w;
        if (src_row >= have)
            continue;
        const size_t n = std::min(w, have - src_row);
        const uint8_t* src = raw.pixels.data() + src_row;
        uint8_t* out = rgba.data() + k * w * 4;
        for (size_t x = 0; x < n; ++x)
            std::memcpy(out + x * 4, table[src[x]], 4);
    }
}

// RGBA pixels stored A, B, G, R to R, G, B, A, rows flipped; alpha 0 gives 0, 0, 0, 0.
void decode_true_colour(const Sprite::RawFrame& raw, std::vector<uint8_t>& rgba)
{
    const size_t w = static_cast<size_t>(raw.width);
    const size_t h = static_cast<size_t>(raw.height);
    rgba.assign(w * h * 4, 0);
    const size_t have = raw.pixels.size() / 4;
    for (size_t k = 0; k < h; ++k) {
        const size_t src_row = (h - 1 - k) * w;
        if (src_row >= have)
            continue;
        const size_t n = std::min(w, have - src_row);
        const uint8_t* src = raw.pixels.data() + src_row * 4;
        uint8_t* out = rgba.data() + k * w * 4;
        for (size_t x = 0; x < n; ++x, src += 4, out += 4) {
            if (src[0] == 0)
                continue; // already 0, 0, 0, 0
            out[0] = src[3];
            out[1] = src[2];
            out[2] = src[1];
            out[3] = src[0];
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------------

// Sheet file, little-endian:
//   0  2   "SP"
//   2  1   u8 minor version
//   3  1   u8 major version            version = major + minor / 10 (single precision)
//   4  2   u16 indexed frame count
//   6  2   u16 RGBA frame count, only when version > 1.1
//   6 or 8 the indexed frames, then the RGBA frames
//   size - 1024  1024  palette (R, G, B, unused), only when version > 1.0; always the
//                      file's final bytes, whatever lies between the frames and it
// Indexed frame, version < 2.1: u16 width, u16 height, width × height indices.
// Indexed frame, version >= 2.1: u16 width, u16 height, u16 encoded size, zero-run data.
// RGBA frame: i16 width, i16 height, width × height × 4 bytes A, B, G, R; rows from the top.
void Sprite::load(const std::vector<uint8_t>& bytes, bool keep_indexed)
{
    BinaryReader r(bytes);
    const uint8_t magic0 = r.read_u8();
    const uint8_t magic1 = r.read_u8();
    if (magic0 != 'S' || magic1 != 'P')
        throw std::runtime_error("SPR: invalid header");

    const uint8_t minor = r.read_u8();
    const uint8_t major = r.read_u8();
    version = static_cast<float>(major) + static_cast<float>(minor) / 10.0f;
    indexed_count = r.read_u16();
    rgba_count = version > 1.1f ? r.read_u16() : 0;

    const bool has_palette = version > 1.0f;
    const bool zero_runs = version >= 2.1f;
    // Nothing is allocated before the counts are known to fit: every indexed frame has
    // at least its 4 or 6 header bytes and every RGBA frame its 4, and the palette is
    // the final 1024 bytes of the data.
    if (has_palette && bytes.size() < 1024)
        throw std::out_of_range(READ_ERROR);
    r.check(static_cast<uint64_t>(indexed_count) * (zero_runs ? 6 : 4) + static_cast<uint64_t>(rgba_count) * 4);

    const size_t total = static_cast<size_t>(indexed_count) + rgba_count;
    raw_frames.clear();
    raw_frames.resize(total);

    // A zero-run block may be far shorter than its frame (the rest is transparent), so
    // the bytes do not bound what a sheet decodes to: its frames together may hold at
    // most MAX_SHEET_PIXELS, checked before each frame is allocated.
    uint64_t sheet_pixels = 0;
    auto count_pixels = [&sheet_pixels](uint64_t area) {
        sheet_pixels += area;
        if (sheet_pixels > Sprite::MAX_SHEET_PIXELS)
            throw std::runtime_error("SPR: frames too large");
    };

    for (size_t i = 0; i < indexed_count; ++i) {
        RawFrame& frame = raw_frames[i];
        frame.width = r.read_u16();
        frame.height = r.read_u16();
        frame.is_rgba = false;
        const uint64_t area = static_cast<uint64_t>(frame.width) * static_cast<uint64_t>(frame.height);
        if (!zero_runs) {
            const uint8_t* p = r.read_bytes(area);
            count_pixels(area);
            frame.pixels.assign(p, p + area);
            continue;
        }
        const uint64_t encoded = r.read_u16();
        const uint64_t block_start = r.pos;
        const uint64_t block_end = block_start + encoded;
        count_pixels(area);
        frame.pixels.assign(area, 0);
        decode_zero_runs(r.data, r.size, block_start, block_end, frame.pixels.data(), area);
        r.seek(block_end); // a block past the end of the data throws the seek error here
    }

    for (size_t i = 0; i < rgba_count; ++i) {
        RawFrame& frame = raw_frames[indexed_count + i];
        frame.width = static_cast<int16_t>(r.read_u16());
        frame.height = static_cast<int16_t>(r.read_u16());
        frame.is_rgba = true;
        const int64_t length = static_cast<int64_t>(frame.width) * frame.height * 4;
        if (length < 0)
            throw std::out_of_range(READ_ERROR);
        const uint8_t* p = r.read_bytes(static_cast<uint64_t>(length));
        count_pixels(static_cast<uint64_t>(length) / 4);
        frame.pixels.assign(p, p + length);
    }

    if (has_palette)
        std::memcpy(palette.data(), bytes.data() + bytes.size() - 1024, 1024);

    frames.clear();
    frames.resize(total);
    for (size_t i = 0; i < total; ++i) {
        const RawFrame& raw = raw_frames[i];
        SpriteFrame& out = frames[i];
        out.width = raw.width;
        out.height = raw.height;
        if (raw.width <= 0 || raw.height <= 0) {
            out.rgba.clear();
            continue;
        }
        if (raw.is_rgba)
            decode_true_colour(raw, out.rgba);
        else
            decode_indexed(raw, palette, out.rgba);
    }

    if (!keep_indexed) {
        raw_frames.clear();
        raw_frames.shrink_to_fit();
    }
}

// ---------------------------------------------------------------------------------
// Recolouring
// ---------------------------------------------------------------------------------

void Sprite::decode_palette_frame(size_t n)
{
    if (n >= raw_frames.size() || n >= frames.size())
        return;
    const RawFrame& raw = raw_frames[n];
    if (raw.width <= 0 || raw.height <= 0) {
        frames[n].rgba.clear();
        return;
    }
    decode_indexed(raw, palette, frames[n].rgba);
}

void Sprite::reapply_palette(const uint8_t* new_palette)
{
    if (!new_palette)
        return;
    std::memcpy(palette.data(), new_palette, palette.size());
    for (size_t i = 0; i < raw_frames.size(); ++i)
        if (!raw_frames[i].is_rgba)
            decode_palette_frame(i);
}

std::vector<bool> Sprite::used_palette_indices() const
{
    bool used[256] = {};
    for (const RawFrame& raw : raw_frames) {
        if (raw.is_rgba)
            continue;
        for (uint8_t index : raw.pixels)
            used[index] = true;
    }
    return std::vector<bool>(used, used + 256);
}
