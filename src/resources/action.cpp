#include "resources/action.h"

#include "resources/binary_reader.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

// ---------------------------------------------------------------------------------
// Internal helpers
// ---------------------------------------------------------------------------------

namespace {

// A float field that holds NaN or an infinity (or a delay too large to hold in milliseconds).
constexpr const char* BAD_NUMBER = "ACT: invalid number";

// Throws the read error unless count elements of at least min_size bytes each can
// still follow; called before a vector is sized from a count read from the file.
void check_count(const BinaryReader& r, uint64_t count, uint64_t min_size)
{
    r.check(count * min_size); // count < 2^32 and min_size < 2^8: no wrap
}

} // namespace

// ---------------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------------

// Animation file, little-endian:
//   0   2   "AC"
//   2   1   u8 minor version
//   3   1   u8 major version             version = major + minor / 10 (single precision)
//   4   2   u16 action count
//   6   10  not read
//   16      actions: u32 frame count, then the frames
//           u32 sound name count, then 40-byte names      (version >= 2.1)
//           f32 delay of each action (× 25 = ms)          (version >= 2.2)
// Frame: 32 bytes not read, u32 layer count, layers, i32 event (>= 2.0),
//        u32 anchor count and 16-byte anchors (>= 2.3).
// Anchor: 4 bytes not read, i32 x, i32 y, 4 bytes not read.
// Layer < 2.0: i32 x, i32 y, i32 sprite index, u32 mirror.
// Layer >= 2.0: i32 x, i32 y, i32 sprite index, u32 mirror, u8 r, g, b, a, f32 scale x,
//        f32 scale y (> 2.3, else scale x), i32 angle, i32 sprite type,
//        i32 width, i32 height (>= 2.5).
void Action::load(const std::vector<uint8_t>& bytes)
{
    BinaryReader r(bytes);
    const uint8_t magic0 = r.read_u8();
    const uint8_t magic1 = r.read_u8();
    if (magic0 != 'A' || magic1 != 'C')
        throw std::runtime_error("ACT: invalid header");

    const uint8_t minor = r.read_u8();
    const uint8_t major = r.read_u8();
    version = static_cast<float>(major) + static_cast<float>(minor) / 10.0f;
    const uint16_t action_count = r.read_u16();
    r.skip(10);

    const bool full_layers = version >= 2.0f; // colour, scale, angle, type; frame events
    const bool has_sounds = version >= 2.1f;
    const bool has_delays = version >= 2.2f;
    const bool has_anchors = version >= 2.3f;
    const bool own_scale_y = version > 2.3f;
    const bool has_size = version >= 2.5f;

    const uint64_t layer_size = !full_layers ? 16 : 32 + (own_scale_y ? 4 : 0) + (has_size ? 8 : 0);
    const uint64_t frame_size = 32 + 4 + (full_layers ? 4 : 0) + (has_anchors ? 4 : 0);

    check_count(r, action_count, 4);
    actions.clear();
    actions.resize(action_count);
    for (ActAction& action : actions) {
        const uint32_t frame_count = r.read_u32();
        check_count(r, frame_count, frame_size);
        action.frames.resize(frame_count);
        for (ActFrame& frame : action.frames) {
            r.skip(32);
            const uint32_t layer_count = r.read_u32();
            check_count(r, layer_count, layer_size);
            frame.layers.resize(layer_count);
            for (ActLayer& layer : frame.layers) {
                layer.x = r.read_i32();
                layer.y = r.read_i32();
                layer.sprite_index = r.read_i32();
                layer.mirror = r.read_u32() != 0;
                if (!full_layers)
                    continue;
                layer.r = static_cast<float>(r.read_u8() / 255.0);
                layer.g = static_cast<float>(r.read_u8() / 255.0);
                layer.b = static_cast<float>(r.read_u8() / 255.0);
                layer.a = static_cast<float>(r.read_u8() / 255.0);
                layer.scale_x = r.read_f32(BAD_NUMBER);
                layer.scale_y = own_scale_y ? r.read_f32(BAD_NUMBER) : layer.scale_x;
                layer.angle = r.read_i32();
                layer.sprite_type = r.read_i32();
                if (has_size) {
                    layer.width = r.read_i32();
                    layer.height = r.read_i32();
                }
            }
            frame.event = full_layers ? r.read_i32() : -1;
            if (has_anchors) {
                const uint32_t anchor_count = r.read_u32();
                check_count(r, anchor_count, 16);
                frame.anchors.resize(anchor_count);
                for (ActAnchor& anchor : frame.anchors) {
                    r.skip(4);
                    anchor.x = r.read_i32();
                    anchor.y = r.read_i32();
                    r.skip(4);
                }
            }
        }
        action.delay = 150.0f;
    }

    sound_names.clear();
    if (has_sounds) {
        const uint32_t sound_count = r.read_u32();
        check_count(r, sound_count, 40);
        sound_names.resize(sound_count);
        for (std::string& name : sound_names)
            name = r.read_string(40);
    }

    if (has_delays) {
        for (ActAction& action : actions) {
            action.delay = r.read_f32(BAD_NUMBER) * 25.0f;
            if (!std::isfinite(action.delay))
                throw std::runtime_error(BAD_NUMBER);
        }
    }
}

// ---------------------------------------------------------------------------------
// Frame numbering
// ---------------------------------------------------------------------------------

void Action::apply_indexed_offset(uint64_t n)
{
    constexpr int64_t MAX = std::numeric_limits<int32_t>::max();
    const int64_t shift = n > static_cast<uint64_t>(MAX) ? MAX : static_cast<int64_t>(n);
    for (ActAction& action : actions)
        for (ActFrame& frame : action.frames)
            for (ActLayer& layer : frame.layers)
                if (layer.sprite_type == 1 && layer.sprite_index >= 0) {
                    const int64_t sum = layer.sprite_index + shift;
                    layer.sprite_index = static_cast<int32_t>(sum > MAX ? MAX : sum);
                }
}
