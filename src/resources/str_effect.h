#pragma once

// Keyframed effect files (".str", magic "STRM"): a frame rate, a length in frames and
// a stack of layers, each with texture names and key frames for one textured quad.
//
// load_str returns no value for a rejected file (a key frame float that is NaN or
// infinite among the reasons), and throws
// std::out_of_range("BinaryReader: read past end of data") only for a header of 28 to
// 35 bytes and for a last key frame record cut to 120-123 bytes. Interpolation,
// texture animation and blending are the renderer's business.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct StrKeyFrame {
    int32_t frame = 0;     // frame at which the key applies
    uint32_t type = 0;     // 0: sets values; otherwise carries per-frame changes
    float pos[2] = {};     // position x, y
    float uv[8] = {};      // texture coordinates of the four corners, file order
    float xy[8] = {};      // corner offsets, file order
    float aniframe = 0.0f; // texture index (as a number) for texture animation
    uint32_t anitype = 0;  // texture animation mode
    float delay = 0.0f;    // texture animation delay
    float angle = 0.0f;    // degrees (the file counts 1024 units per turn)
    float color[4] = {};   // red, green, blue, alpha in 0-1 (file values / 255)
    uint32_t src = 0;      // source blend code
    uint32_t dst = 0;      // destination blend code
    uint32_t tail = 0;     // as read; unused
};

struct StrLayer {
    std::vector<std::string> textures;  // texture file names
    std::vector<StrKeyFrame> keyframes; // file order
};

struct StrFile {
    uint32_t fps = 0;     // frames per second as stored (0 means the player's default)
    uint32_t max_key = 0; // length in frames
    std::vector<StrLayer> layers;
};

std::optional<StrFile> load_str(const std::vector<uint8_t>& data);
