#include "resources/ground.h"

#include "resources/binary_reader.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>

// ---- internal helpers ------------------------------------------------------------

namespace {

constexpr uint64_t SURFACE_RECORD_SIZE = 40;
constexpr uint64_t CELL_RECORD_SIZE = 28;
constexpr uint32_t MAX_EMPTY_NAME_SLOTS = 65536;
// A float field that holds NaN or an infinity.
constexpr const char* BAD_NUMBER = "GND: invalid number";

// a * b, or false when the product does not fit in 64 bits.
bool mul_u64(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

// Throws the reader's truncation error unless count records of record_size bytes
// are left. The product is taken in 64 bits and cannot wrap.
void check_records(const BinaryReader& r, uint64_t count, uint64_t record_size)
{
    uint64_t bytes;
    if (!mul_u64(count, record_size, bytes) || bytes > r.remaining())
        r.check(r.remaining() + 1);
}

} // namespace

// ---- loading ---------------------------------------------------------------------

// Ground file, little-endian:
//   0  char[4]  magic "ZOGN"
//   4  u8 major, u8 minor (stored; no field depends on them)
//   6  i32 width, i32 height, f32 zoom
//  18  u32 texture slot count N, u32 name length L (present also when N is 0)
//  26  N names of L bytes, each cut at its first NUL
//   P  u32 lightmap count C, u32 tile width w, u32 tile height h, u32 tile multiplier g
//      C * w * h * g * 4 lightmap bytes, stored unchanged
//   Q  u32 surface count S, then S records of 40 bytes:
//        f32 u[4], f32 v[4], u16 texture slot, u16 lightmap tile, u8 blue, green, red, alpha
//      width * height cell records of 28 bytes, row by row, x fastest:
//        f32 heights[4] (down is positive), i32 top, i32 front, i32 right surface
// Bytes after the last cell are ignored.
void Ground::load(const std::vector<uint8_t>& data)
{
    BinaryReader r(data);
    char magic[4];
    for (char& c : magic)
        c = static_cast<char>(r.read_u8());
    if (std::memcmp(magic, "ZOGN", 4) != 0)
        throw std::runtime_error("GND: invalid header");

    uint8_t major = r.read_u8();
    uint8_t minor = r.read_u8();
    version = static_cast<float>(major) + static_cast<float>(minor) / 10.0f;
    int32_t new_width = r.read_i32();
    int32_t new_height = r.read_i32();
    if (new_width < 0 || new_height < 0)
        throw std::runtime_error("GND: invalid map size");
    width = new_width;
    height = new_height;
    zoom = r.read_f32(BAD_NUMBER);

    // Texture names, deduplicated by exact bytes in order of first appearance.
    uint32_t slot_count = r.read_u32();
    uint32_t name_length = r.read_u32();
    check_records(r, slot_count, name_length);
    // Empty names take no bytes; surfaces name slots with 16 bits, so a slot count
    // beyond that with nothing behind it is no ground file.
    if (name_length == 0 && slot_count > MAX_EMPTY_NAME_SLOTS)
        throw std::runtime_error("GND: invalid texture count");
    texture_slots.assign(slot_count, 0);
    std::unordered_map<std::string, uint32_t> index_of;
    for (uint32_t slot = 0; slot < slot_count; ++slot) {
        std::string name = r.read_string(name_length);
        auto [it, added] = index_of.try_emplace(name, static_cast<uint32_t>(textures.size()));
        if (added)
            textures.push_back(std::move(name));
        texture_slots[slot] = it->second;
    }

    // Lightmap tiles: C * w * h * g * 4 bytes, all of which the data must hold.
    lightmap_count = r.read_u32();
    lightmap_width = r.read_u32();
    lightmap_height = r.read_u32();
    uint32_t multiplier = r.read_u32();
    uint64_t lightmap_bytes = 0;
    if (!mul_u64(uint64_t{lightmap_width} * lightmap_height, multiplier, lightmap_bytes) ||
        !mul_u64(lightmap_bytes, lightmap_count, lightmap_bytes))
        lightmap_bytes = std::numeric_limits<uint64_t>::max();
    check_records(r, lightmap_bytes, 4);
    if (lightmap_bytes != 0)
        lightmap_data = r.read_vector(static_cast<size_t>(lightmap_bytes * 4));

    uint32_t surface_count = r.read_u32();
    check_records(r, surface_count, SURFACE_RECORD_SIZE);
    surfaces.resize(surface_count);
    for (Surface& s : surfaces) {
        for (float& u : s.u)
            u = r.read_f32(BAD_NUMBER);
        for (float& v : s.v)
            v = r.read_f32(BAD_NUMBER);
        uint16_t slot = r.read_u16();
        s.lightmap = r.read_u16();
        uint8_t blue = r.read_u8();
        uint8_t green = r.read_u8();
        uint8_t red = r.read_u8();
        uint8_t alpha = r.read_u8();
        s.color[0] = red;
        s.color[1] = green;
        s.color[2] = blue;
        s.color[3] = alpha;
        s.texture = slot < slot_count ? static_cast<uint16_t>(texture_slots[slot]) : 0;
    }

    // The grid: users index it with x + y * width in int.
    uint64_t cell_count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (cell_count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        throw std::runtime_error("GND: invalid map size");
    check_records(r, cell_count, CELL_RECORD_SIZE);
    cells.resize(static_cast<size_t>(cell_count));
    for (Cell& c : cells) {
        for (float& h : c.heights)
            h = -r.read_f32(BAD_NUMBER) / 5.0f;
        c.top = r.read_i32();
        c.front = r.read_i32();
        c.right = r.read_i32();
    }
}
