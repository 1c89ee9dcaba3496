#include "resources/str_effect.h"

#include "resources/binary_reader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

constexpr uint32_t STR_VERSION = 148;
constexpr uint32_t MAX_TEXTURES = 256;     // per layer; more rejects the file
constexpr uint32_t MAX_KEYFRAMES = 100000; // per layer; more rejects the file
constexpr size_t TEXTURE_NAME_BYTES = 128;
constexpr size_t KEYFRAME_BYTES = 124;
constexpr size_t KEYFRAME_GUARD = 120;               // bytes a record needs before it is read field by field
constexpr float ANGLE_UNITS_PER_DEGREE = 2.8444445f; // 1024 / 360
// Thrown by a key frame's float that is NaN or infinite; load_str turns it into a rejection.
constexpr const char* BAD_NUMBER = "STR: invalid number";

float read_number(BinaryReader& r) { return r.read_f32(BAD_NUMBER); }

void read_floats(BinaryReader& r, float* out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = read_number(r);
}

// Key frame record, 124 bytes: i32 frame, u32 type, f32 pos[2], f32 uv[8], f32 xy[8],
// f32 aniframe, u32 anitype, f32 delay, f32 angle (1024 per turn), f32 color[4]
// (0-255), u32 src, u32 dst, u32 tail.
void read_keyframe(BinaryReader& r, StrKeyFrame& k)
{
    k.frame = r.read_i32();
    k.type = r.read_u32();
    read_floats(r, k.pos, 2);
    read_floats(r, k.uv, 8);
    read_floats(r, k.xy, 8);
    k.aniframe = read_number(r);
    k.anitype = r.read_u32();
    k.delay = read_number(r);
    k.angle = read_number(r) / ANGLE_UNITS_PER_DEGREE;
    for (float& c : k.color)
        c = read_number(r) / 255.0f;
    k.src = r.read_u32();
    k.dst = r.read_u32();
    k.tail = r.read_u32();
}

} // namespace

// File: "STRM", u32 version (148), u32 fps, u32 max_key, u32 layer count L,
// 16 reserved bytes, then L layers back to back:
//   u32 T (at most 256), T x 128-byte name, u32 K (at most 100,000), K x 124-byte key.
// Bytes after the last layer are ignored.
std::optional<StrFile> load_str(const std::vector<uint8_t>& data)
{
    if (data.size() <= 27)
        return std::nullopt;
    BinaryReader r(data);
    if (std::memcmp(data.data(), "STRM", 4) != 0)
        return std::nullopt;
    r.skip(4);
    if (r.read_u32() != STR_VERSION)
        return std::nullopt;

    StrFile file;
    file.fps = r.read_u32();
    file.max_key = r.read_u32();
    uint32_t layer_count = r.read_u32();
    r.skip(16); // reserved; a header of 28 to 35 bytes fails here

    // Every layer takes at least 8 bytes, so only that many are set aside up front;
    // a count beyond the data still ends in a layer that finds nothing to read.
    file.layers.reserve(std::min<size_t>(layer_count, r.remaining() / 8));
    for (uint32_t l = 0; l < layer_count; ++l) {
        StrLayer& layer = file.layers.emplace_back();

        if (r.remaining() < 4)
            return std::nullopt;
        uint32_t texture_count = r.read_u32();
        if (texture_count > MAX_TEXTURES)
            return std::nullopt;
        layer.textures.reserve(texture_count);
        for (uint32_t t = 0; t < texture_count; ++t) {
            if (r.remaining() < TEXTURE_NAME_BYTES)
                return std::nullopt;
            layer.textures.push_back(r.read_string(TEXTURE_NAME_BYTES));
        }

        if (r.remaining() < 4)
            return std::nullopt;
        uint32_t key_count = r.read_u32();
        if (key_count > MAX_KEYFRAMES)
            return std::nullopt;
        layer.keyframes.reserve(std::min<size_t>(key_count, r.remaining() / KEYFRAME_BYTES + 1));
        for (uint32_t k = 0; k < key_count; ++k) {
            if (r.remaining() < KEYFRAME_GUARD)
                return std::nullopt;
            try {
                read_keyframe(r, layer.keyframes.emplace_back()); // 120-123 bytes left: throws at tail
            } catch (const std::runtime_error&) {
                return std::nullopt; // a float that is no number
            }
        }
    }
    return file;
}
