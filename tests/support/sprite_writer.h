#pragma once

// Writers of sprite sheet (".spr") and action (".act") files
// from small structs, for tests of the readers and of everything that loads sprites.
// They know nothing of the readers: every field is written from the version as the
// format gives it (versions are compared as integer tenths, major × 10 + minor), so a
// test can build a valid file, then break one field of it.
//
//   SprFile spr;                       // version 2.1 unless set
//   spr.indexed.push_back({2, 1, {1, 0}});
//   spr.palette = make_palette({{1, {255, 0, 0}}});
//   std::vector<uint8_t> bytes = write_spr(spr);

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// ---------------------------------------------------------------------------------
// Sprite sheets
// ---------------------------------------------------------------------------------

// One palette-indexed frame.
struct SprIndexedFrame {
    SprIndexedFrame() = default;
    SprIndexedFrame(uint16_t w, uint16_t h, std::vector<uint8_t> pixel_indices)
        : width(w), height(h), indices(std::move(pixel_indices))
    {
    }
    // A frame whose version 2.1 block is given as written, with its size field when set.
    static SprIndexedFrame with_block(uint16_t w, uint16_t h, std::vector<uint8_t> block,
                                      std::optional<uint16_t> size = std::nullopt)
    {
        SprIndexedFrame f(w, h, {});
        f.encoded = std::move(block);
        f.encoded_size = size;
        return f;
    }

    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint8_t> indices; // width × height palette indices, rows from the top
    // Version 2.1 and later: the encoded block as written; unset: encode_zero_runs(indices).
    std::optional<std::vector<uint8_t>> encoded;
    // Version 2.1 and later: the encoded size field; unset: the block's length.
    std::optional<uint16_t> encoded_size;
};

// One true-colour frame; its bytes are written as they stand.
struct SprRgbaFrame {
    int16_t width = 0;
    int16_t height = 0;
    std::vector<uint8_t> abgr; // per pixel alpha, blue, green, red; rows from the top
};

struct SprFile {
    uint8_t major = 2;
    uint8_t minor = 1;
    std::vector<SprIndexedFrame> indexed;
    std::vector<SprRgbaFrame> rgba; // written only when the version is above 1.1
    // Version above 1.0: written as the file's final 1024 bytes (cut or padded with 0);
    // entries of red, green, blue, unused.
    std::vector<uint8_t> palette;
    size_t gap = 0;        // bytes of 0xEE between the last frame and the palette
    uint8_t gap_byte = 0xEE;
    std::optional<uint16_t> indexed_count; // header field; unset: indexed.size()
    std::optional<uint16_t> rgba_count;    // header field; unset: rgba.size()
};

// The zero-run encoding of version 2.1: non-zero indices as they stand; a run of n
// zeros (1 to 255) as the bytes 0, n; longer runs are split.
std::vector<uint8_t> encode_zero_runs(const std::vector<uint8_t>& indices);

std::vector<uint8_t> write_spr(const SprFile& file);

// A 1024-byte palette, all zero but for the given entries (index, {red, green, blue});
// the fourth byte of each given entry is 0.
std::vector<uint8_t> make_palette(std::initializer_list<std::pair<uint8_t, std::array<uint8_t, 3>>> entries);

// ---------------------------------------------------------------------------------
// Actions
// ---------------------------------------------------------------------------------

struct ActFileLayer {
    int32_t x = 0;
    int32_t y = 0;
    int32_t sprite_index = 0;
    uint32_t mirror = 0;
    // From version 2.0:
    uint8_t r = 255, g = 255, b = 255, a = 255;
    float scale_x = 1.0f;
    float scale_y = 1.0f; // written from version 2.4
    int32_t angle = 0;
    int32_t sprite_type = 0;
    int32_t width = 0;  // written from version 2.5
    int32_t height = 0; // written from version 2.5
};

struct ActFileFrame {
    std::vector<ActFileLayer> layers;
    int32_t event = -1;                               // written from version 2.0
    std::vector<std::pair<int32_t, int32_t>> anchors; // x, y; written from version 2.3
};

struct ActFileAction {
    std::vector<ActFileFrame> frames;
    float delay = 6.0f; // the stored value (milliseconds / 25), written from version 2.2
};

struct ActFile {
    uint8_t major = 2;
    uint8_t minor = 5;
    std::vector<ActFileAction> actions;
    std::vector<std::string> sound_names; // written from version 2.1, each in 40 bytes
    std::optional<uint16_t> action_count; // header field; unset: actions.size()
    uint8_t filler = 0xAB;                // value of the bytes the reader skips
};

std::vector<uint8_t> write_act(const ActFile& file);

} // namespace test_support
