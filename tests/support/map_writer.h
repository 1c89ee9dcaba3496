#pragma once

// Writers for the map files (altitude, ground, world) built from small structs, so a
// test states the values it cares about and gets the bytes of a file. Counts are
// written from the vectors unless a test overrides them, and the records are written
// exactly as given, so a cut or inconsistent file is one changed field away.
//
// Heights and positions are in file units: the readers scale them (altitude * 0.2,
// ground -1/5, world positions and scales / 5).
//
// For walk path tests, an altitude grid can be drawn as text rows:
//   auto grid = test_support::altitude_grid({
//       "S..#",
//       ".#.#",
//       "...G",
//   });
// Row i of the picture is the grid's row y = i; column j is x = j.

#include "resources/altitude.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace test_support {

// ---- altitude --------------------------------------------------------------------

struct AltitudeCellRecord {
    float heights[4] = {0, 0, 0, 0}; // file units (down is positive)
    uint32_t type = 0;               // 0 walkable, 1 blocked, 3 walkable water, 5 not walkable
};

struct AltitudeFile {
    std::string magic = "ZOAT"; // written as its first four bytes (NUL padded)
    uint8_t major = 1;
    uint8_t minor = 2;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<AltitudeCellRecord> cells; // written as given, whatever width * height is
};

std::vector<uint8_t> write_altitude(const AltitudeFile& file);

// The picture's cell types: '#' blocked (type 1), '~' walkable water (type 3), '%'
// not walkable (type 5), any other character walkable (type 0), so letters can mark
// cells. Rows shorter than the longest are padded with blocked cells.
AltitudeFile altitude_from_rows(const std::vector<std::string>& rows);

struct CellPosition {
    int x = -1;
    int y = -1;
    bool operator==(const CellPosition&) const = default;
};

// Where mark first appears in the picture (row y, column x); (-1, -1) when nowhere.
CellPosition find_mark(const std::vector<std::string>& rows, char mark);

// The loaded grid of a picture.
inline Altitude altitude_grid(const std::vector<std::string>& rows)
{
    Altitude grid;
    grid.load(write_altitude(altitude_from_rows(rows)));
    return grid;
}

// ---- ground ----------------------------------------------------------------------

struct GroundSurfaceRecord {
    float u[4] = {0, 1, 0, 1};
    float v[4] = {0, 0, 1, 1};
    uint16_t texture_slot = 0;
    uint16_t lightmap = 0;
    uint8_t blue = 255; // the file stores blue, green, red, alpha
    uint8_t green = 255;
    uint8_t red = 255;
    uint8_t alpha = 255;
};

struct GroundCellRecord {
    float heights[4] = {0, 0, 0, 0}; // file units (down is positive)
    int32_t top = -1;
    int32_t front = -1;
    int32_t right = -1;
};

struct GroundFile {
    std::string magic = "ZOGN";
    uint8_t major = 1;
    uint8_t minor = 7;
    int32_t width = 0;
    int32_t height = 0;
    float zoom = 10.0f;
    std::vector<std::string> texture_names; // one per slot, each in a field of name_length bytes
    uint32_t name_length = 80;
    uint32_t lightmap_count = 0;
    uint32_t lightmap_width = 8;
    uint32_t lightmap_height = 8;
    uint32_t lightmap_multiplier = 1;
    std::vector<uint8_t> lightmap_bytes;   // written as given (see lightmap_tile)
    std::optional<uint32_t> surface_count; // written instead of surfaces.size() when set
    std::vector<GroundSurfaceRecord> surfaces;
    std::vector<GroundCellRecord> cells; // written as given, whatever width * height is
};

std::vector<uint8_t> write_ground(const GroundFile& file);

// The bytes of one lightmap tile of width x height texels, every texel the same:
// the intensities, then the red, green, blue triples.
std::vector<uint8_t> lightmap_tile(uint32_t width, uint32_t height, uint8_t intensity, uint8_t red, uint8_t green,
                                   uint8_t blue);

// ---- world -----------------------------------------------------------------------

struct WorldModelRecord {
    std::string name; // written from 1.3
    int32_t first_int = 0;
    float factor = 1.0f;
    int32_t second_int = 0;
    std::string model_file;
    std::string second_name;
    float position[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};
    float scale[3] = {5, 5, 5};
};

struct WorldLightRecord {
    std::string name;
    float position[3] = {0, 0, 0};
    float color[3] = {1, 1, 1};
    float range = 0;
};

struct WorldSoundRecord {
    std::string name;
    std::string file;
    float position[3] = {0, 0, 0};
    float volume = 1.0f;
    int32_t first_int = 0;
    int32_t second_int = 0;
    float range = 0;
    uint32_t last_value = 0; // written from 2.0
};

struct WorldEffectRecord {
    std::string name;
    float position[3] = {0, 0, 0};
    int32_t id = 0;
    float delay = 0;
    float parameters[4] = {0, 0, 0, 0};
};

// An object of a type without a record (anything but 1 to 4).
struct WorldOtherObject {
    uint32_t type = 9;
};

using WorldObjectRecord =
    std::variant<WorldModelRecord, WorldLightRecord, WorldSoundRecord, WorldEffectRecord, WorldOtherObject>;

// Blocks are written by the version as the format has them (compared on major * 10
// + minor, so the writer does not share the reader's arithmetic).
struct WorldFile {
    std::string magic = "ZOSW";
    uint8_t major = 2;
    uint8_t minor = 1;
    uint32_t unused_u32 = 0; // from 2.5
    uint8_t unused_byte = 0; // from 2.2
    std::string names[4];    // the fourth from 1.4
    float water_level = 0;   // 1.3 to 2.5
    uint32_t water_type = 0; // 1.8 to 2.5, with the wave values
    float wave_height = 5.0f;
    float wave_speed = 2.0f;
    float wave_pitch = 50.0f;
    uint32_t water_anim_speed = 3; // 1.9 to 2.5
    int32_t longitude = 45;        // from 1.5, with latitude, diffuse and ambient
    int32_t latitude = 45;
    float diffuse[3] = {1, 1, 1};
    float ambient[3] = {0, 0, 0};
    float shadow_opacity = 1.0f;             // from 1.7
    int32_t unused_bounds[4] = {0, 0, 0, 0}; // from 1.6
    std::vector<uint32_t> unused_values;     // from 2.7, after their count
    std::optional<uint32_t> object_count;    // written instead of objects.size() when set
    std::vector<WorldObjectRecord> objects;
};

std::vector<uint8_t> write_world(const WorldFile& file);

} // namespace test_support
