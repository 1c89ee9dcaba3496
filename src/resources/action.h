#pragma once

// Action (animation) format, ".act".
//
// Numbered actions, each a list of frames; each frame a list of layers that place sheet
// frames with an offset, mirroring, colour, scale and rotation, plus a sound
// event and anchor points; a frame delay per action and the event sound names.
//
// Failures: a short read throws std::out_of_range "BinaryReader: read past end of data",
// a wrong magic std::runtime_error "ACT: invalid header", a scale or delay that is NaN or
// infinite (or a delay whose milliseconds are) std::runtime_error "ACT: invalid number". Every count is checked against
// the bytes left before its vector is sized. After a failure the object is partly filled.

#include <cstdint>
#include <string>
#include <vector>

struct ActLayer {
    int32_t x = 0;            // offset of the layer's centre from the sprite's position, pixels
    int32_t y = 0;            // vertical offset, pixels
    int32_t sprite_index = 0; // frame number in the sheet; negative: no frame
    bool mirror = false;      // drawn mirrored horizontally
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    float r = 1.0f; // colour multipliers 0 to 1 (the file's byte / 255)
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;
    int32_t angle = 0;       // rotation, degrees
    int32_t sprite_type = 0; // 0: sprite_index counts indexed frames; 1: RGBA frames
    int32_t width = 0;       // from version 2.5
    int32_t height = 0;      // from version 2.5
};

struct ActAnchor {
    int32_t x = 0;
    int32_t y = 0;
};

struct ActFrame {
    std::vector<ActLayer> layers;   // drawn in this order
    int32_t event = -1;             // index into Action::sound_names; -1 none
    std::vector<ActAnchor> anchors; // from version 2.3
};

struct ActAction {
    std::vector<ActFrame> frames;
    float delay = 150.0f; // milliseconds per frame
};

struct Action {
    float version = 0.0f;                 // major + minor / 10, in single precision
    std::vector<ActAction> actions;       // in file order, indexed by action number
    std::vector<std::string> sound_names; // event sound file names, in file order

    // Parses the whole file into the object; throws on failure (see above).
    void load(const std::vector<uint8_t>& bytes);

    // Adds n (the sheet's indexed frame count) to the sprite index of every layer whose
    // sprite type is 1 and whose index is 0 or more, so that the index addresses the
    // sheet's single frame list. A sum above INT32_MAX saturates there.
    void apply_indexed_offset(uint64_t n);
};
