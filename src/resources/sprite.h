#pragma once

// Sprite sheet format, ".spr".
//
// A sheet holds palette-indexed frames, true-colour (RGBA) frames and a 256-colour
// palette. Sprite::load decodes every frame to RGBA, ready for upload; with keep_indexed
// the palette indices stay so that the sheet can be recoloured (reapply_palette).
// Frames form one list: the indexed frames first, then the RGBA frames; animation
// layers refer to frames by their number in it.
//
// Failures: a short read throws std::out_of_range "BinaryReader: read past end of data",
// an encoded block running past the data "BinaryReader::seek past end", a wrong magic
// std::runtime_error "SPR: invalid header", frames that together pass
// Sprite::MAX_SHEET_PIXELS std::runtime_error "SPR: frames too large". Every count and
// frame size is checked against the bytes left, or for zero-run frames (whose blocks
// may be shorter than the frame) against that cap, before anything is allocated for
// it. After a failure the object is partly filled.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// One decoded frame.
struct SpriteFrame {
    int32_t width = 0;         // copied from the raw frame
    int32_t height = 0;        // copied from the raw frame
    std::vector<uint8_t> rgba; // width × height × 4 bytes R, G, B, A; first row in memory is
                               // the bottom row of the image; empty when width or height <= 0
};

struct Sprite {
    // One frame as stored in the file.
    struct RawFrame {
        int32_t width = 0;           // pixels
        int32_t height = 0;          // pixels
        bool is_rgba = false;        // false: palette indices; true: RGBA bytes in file order
        std::vector<uint8_t> pixels; // indexed: width × height indices, rows from the top;
                                     // RGBA: width × height × 4 bytes A, B, G, R, rows from the top
    };

    // The most pixels the frames of one sheet may hold together (indexed and RGBA): 32 Mi,
    // far above any sheet of the game, so a few bytes cannot make a load allocate gigabytes.
    static constexpr uint64_t MAX_SHEET_PIXELS = uint64_t{1} << 25;

    float version = 0.0f;                // major + minor / 10, in single precision
    uint16_t indexed_count = 0;          // palette-indexed frames
    uint16_t rgba_count = 0;             // true-colour frames
    std::array<uint8_t, 1024> palette{}; // 256 × R, G, B, unused (the fourth byte is ignored)
    std::vector<RawFrame> raw_frames;    // indexed frames, then RGBA frames; empty after a
                                         // load that does not keep them
    std::vector<SpriteFrame> frames;     // decoded, same count and order as the raw frames

    // Parses and decodes the whole sheet; throws on failure (see above). With
    // keep_indexed false the raw frames are dropped after decoding.
    void load(const std::vector<uint8_t>& bytes, bool keep_indexed);

    // Decodes raw frame n (an indexed frame) into frames[n] with the current palette.
    // Does nothing when either vector lacks frame n.
    void decode_palette_frame(size_t n);

    // Replaces the palette with 1024 bytes and decodes every kept indexed frame again.
    // A null pointer does nothing.
    void reapply_palette(const uint8_t* new_palette);

    // Entry i is true when some pixel of some kept indexed frame has index i.
    std::vector<bool> used_palette_indices() const;
};
