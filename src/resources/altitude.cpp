#include "resources/altitude.h"

#include "resources/binary_reader.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

// ---- internal helpers ------------------------------------------------------------

namespace {

constexpr size_t CELL_RECORD_SIZE = 20;
// A height that holds NaN or an infinity.
constexpr const char* BAD_NUMBER = "GAT: invalid number";

// Flags by file type 0..6; 7 and above give 0x01.
constexpr uint8_t FLAGS_BY_TYPE[7] = {0x0A, 0x01, 0x0A, 0x0E, 0x0A, 0x08, 0x0A};

} // namespace

// ---- public functions ------------------------------------------------------------

uint8_t altitude_flags_for_type(uint32_t type) { return type < 7 ? FLAGS_BY_TYPE[type] : 0x01; }

// Altitude file, little-endian:
//   0  char[4]  magic "ZOAT"
//   4  u8       major version
//   5  u8       minor version (no field depends on the version)
//   6  i32      width
//  10  i32      height
//  14  width * height cell records of 20 bytes, row by row, x fastest:
//        f32 heights[4]  (corners 0..3, down is positive)
//        u32 type        (flags by altitude_flags_for_type)
// Bytes after the last cell are ignored.
void Altitude::load(const std::vector<uint8_t>& data)
{
    BinaryReader r(data);
    char magic[4];
    for (char& c : magic)
        c = static_cast<char>(r.read_u8());
    if (std::memcmp(magic, "ZOAT", 4) != 0)
        throw std::runtime_error("GAT: invalid header");

    uint8_t major = r.read_u8();
    uint8_t minor = r.read_u8();
    int32_t new_width = r.read_i32();
    int32_t new_height = r.read_i32();
    if (new_width < 0 || new_height < 0)
        throw std::runtime_error("GAT: invalid map size");

    // Users index with x + y * width in int, so the count must fit there; the data
    // must hold every record before anything is allocated.
    uint64_t count = static_cast<uint64_t>(new_width) * static_cast<uint64_t>(new_height);
    if (count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        throw std::runtime_error("GAT: invalid map size");
    r.check(static_cast<size_t>(count) * CELL_RECORD_SIZE);

    // Parse into a fresh vector and take it over only when every cell was read, so a
    // failed load never leaves a grid mixing two maps.
    std::vector<Cell> parsed(static_cast<size_t>(count));
    for (Cell& cell : parsed) {
        for (float& h : cell.heights)
            h = r.read_f32(BAD_NUMBER) * 0.2f;
        cell.flags = altitude_flags_for_type(r.read_u32());
    }

    version = static_cast<float>(major) + static_cast<float>(minor) / 10.0f;
    width = new_width;
    height = new_height;
    cells = std::move(parsed);
}
