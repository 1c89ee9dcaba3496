#pragma once

// Writers for model fixtures: static model files ("ZOSM") of any version, keyframed
// effect files ("STRM") and own-format model files ("GR2M"), built from small descriptions
// so that each test can show one field or one fault. Counts are written from the
// lists unless an override is set (for negative or lying counts).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// ---------------------------------------------------------------------------
// Static model files
// ---------------------------------------------------------------------------

struct RsmTexCoordDesc {
    uint8_t color[4] = {0, 0, 0, 0}; // written from version 1.2 on
    float u = 0.0f;
    float v = 0.0f;
};

struct RsmFaceDesc {
    uint16_t vertex_ids[3] = {0, 1, 2};
    uint16_t tex_coord_ids[3] = {0, 0, 0};
    uint16_t texture_slot = 0;
    int32_t two_sided = 0;
    int32_t smooth_group = 0; // written from version 1.2 on
    int32_t length = 24;      // record length, written from version 2.2 on (4 + max(length, 24) bytes follow)
};

struct RsmRotKeyDesc {
    uint32_t frame = 0;
    float quat[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

struct RsmNodeDesc {
    std::string name;
    std::string parent_name;
    std::vector<uint32_t> texture_ids;      // below 2.3
    std::vector<std::string> texture_names; // 2.3 and later
    float offset_matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float offset[3] = {0, 0, 0};
    float position[3] = {0, 0, 0}; // below 2.2
    float rotation_angle = 0.0f;   // below 2.2
    float rotation_axis[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
    std::vector<std::array<float, 3>> vertices;
    std::vector<RsmTexCoordDesc> tex_coords;
    std::vector<RsmFaceDesc> faces;
    uint32_t skipped_keys = 0; // 20-byte entries written from 1.6 on
    std::vector<RsmRotKeyDesc> rot_keys;
    uint32_t skipped_pos_keys = 0; // 20-byte entries written from 2.2 on
    // 2.3 and later: per texture animation, the entry count Z of each of its tracks.
    std::vector<std::vector<uint32_t>> texture_anims;

    // Written in place of the list sizes when set.
    std::optional<uint32_t> slot_count, vertex_count, tex_coord_count, face_count, rot_key_count;
    // Written in place of the skipped counts when set, with no entries after them.
    std::optional<uint32_t> skipped_key_count, skipped_pos_key_count, texture_anim_count;
};

struct RsmFileDesc {
    std::string magic = "ZOSM"; // written as 4 bytes
    uint8_t major = 1;
    uint8_t minor = 4;
    uint32_t anim_length = 0;
    uint32_t shading = 0;
    uint8_t alpha = 255;                // written from 1.4 on
    std::vector<std::string> textures;  // header list (the first list for 2.2)
    std::vector<std::string> textures2; // second list of 2.2
    std::string root_name;              // below 2.2
    std::vector<RsmNodeDesc> nodes;
    std::optional<uint32_t> texture_count, node_count; // written in place of the sizes when set
    // The two optional trailing blocks: entry counts, left out when not set.
    std::optional<uint32_t> trailing_keys;    // 20-byte entries, below 1.6 only
    std::optional<uint32_t> trailing_volumes; // 36-byte entries (40 from 1.3)
    bool trailing_entries = true;             // false: the trailing counts alone
};

std::vector<uint8_t> write_rsm(const RsmFileDesc& desc);

// ---------------------------------------------------------------------------
// Keyframed effect files
// ---------------------------------------------------------------------------

struct StrKeyDesc {
    int32_t frame = 0;
    uint32_t type = 0;
    float pos[2] = {0, 0};
    float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    float xy[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    float aniframe = 0.0f;
    uint32_t anitype = 0;
    float delay = 0.0f;
    float angle = 0.0f;                // file units (1024 per turn)
    float color[4] = {255, 255, 255, 255}; // file values 0-255
    uint32_t src = 5;
    uint32_t dst = 2;
    uint32_t tail = 0;
};

struct StrLayerDesc {
    std::vector<std::string> textures; // each written as a 128-byte field
    std::vector<StrKeyDesc> keys;
};

struct StrFileDesc {
    std::string magic = "STRM";
    uint32_t version = 148;
    uint32_t fps = 60;
    uint32_t max_key = 30;
    std::vector<StrLayerDesc> layers;
    std::optional<uint32_t> layer_count; // written in place of the size when set
};

std::vector<uint8_t> write_str(const StrFileDesc& desc);

// ---------------------------------------------------------------------------
// Own-format model files
// ---------------------------------------------------------------------------

struct Gr2mTextureDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t nearest = 0;
    std::vector<uint8_t> pixels; // written as given (normally width * height * 4 bytes)
};

struct Gr2mMaterialDesc {
    std::string name; // written as a 64-byte field
    int32_t texture = -1;
};

struct Gr2mSubmeshDesc {
    std::vector<std::array<float, 8>> vertices; // position, normal, uv
    std::vector<uint16_t> indices;              // 2 padding bytes follow an odd count
    int32_t material = -1;
};

struct Gr2mAnimDesc {
    std::string name;
    float fps = 15.0f;
    uint32_t frame_count = 0;
};

struct Gr2mFileDesc {
    std::string magic = "GR2M";
    uint32_t version = 2;
    std::vector<Gr2mTextureDesc> textures;
    std::vector<Gr2mMaterialDesc> materials;
    std::vector<Gr2mSubmeshDesc> submeshes;
    bool has_anim_block = false;
    std::vector<Gr2mAnimDesc> anims;
    // Per frame, per submesh: the floats written (normally 6 per vertex).
    std::vector<std::vector<std::vector<float>>> frames;
    std::optional<uint32_t> submesh_count, texture_count, anim_count; // in place of the sizes when set
};

std::vector<uint8_t> write_gr2m(const Gr2mFileDesc& desc);

} // namespace test_support
