#include "resources/world.h"

#include "resources/binary_reader.h"

#include <stdexcept>

// ---- internal helpers ------------------------------------------------------------

namespace {

// A float field that holds NaN or an infinity.
constexpr const char* BAD_NUMBER = "World::load() - Invalid number";

float read_number(BinaryReader& r) { return r.read_f32(BAD_NUMBER); }

void read_vec3(BinaryReader& r, float out[3], float divisor)
{
    for (int i = 0; i < 3; ++i)
        out[i] = read_number(r) / divisor;
}

RswModel read_model(BinaryReader& r, float version)
{
    RswModel m;
    if (version >= 1.3f) {
        m.name = r.read_string(40);
        m.first_int = r.read_i32();
        m.factor = read_number(r);
        m.second_int = r.read_i32();
    }
    m.model_file = r.read_string(80);
    m.second_name = r.read_string(80);
    read_vec3(r, m.position, 5.0f);
    read_vec3(r, m.rotation, 1.0f);
    read_vec3(r, m.scale, 5.0f);
    return m;
}

RswLight read_light(BinaryReader& r)
{
    RswLight l;
    l.name = r.read_string(80);
    read_vec3(r, l.position, 5.0f);
    read_vec3(r, l.color, 1.0f);
    l.range = read_number(r);
    return l;
}

RswSound read_sound(BinaryReader& r, float version)
{
    RswSound s;
    s.name = r.read_string(80);
    s.file = r.read_string(80);
    read_vec3(r, s.position, 5.0f);
    s.volume = read_number(r);
    s.first_int = r.read_i32();
    s.second_int = r.read_i32();
    s.range = read_number(r);
    if (version >= 2.0f)
        s.last_value = r.read_u32();
    return s;
}

RswEffect read_effect(BinaryReader& r)
{
    RswEffect e;
    e.name = r.read_string(80);
    read_vec3(r, e.position, 5.0f);
    e.id = r.read_i32();
    e.delay = read_number(r);
    for (float& p : e.parameters)
        p = read_number(r);
    return e;
}

} // namespace

// ---- public functions ------------------------------------------------------------

// World file, little-endian; texts are fixed fields cut at their first NUL. Versions
// (major + minor / 10, single precision) are compared with the decimals shown.
//   char[4] magic "ZOSW"; u8 major; u8 minor
//   u32 unused (>= 2.5); u8 unused (>= 2.2)
//   char[40] name fields 1..3; char[40] name field 4 (>= 1.4)
//   water (1.3 <= v < 2.6): f32 level; from 1.8: u32 type, f32 wave height, f32 wave
//     speed, f32 wave pitch; from 1.9: u32 animation speed
//   light (>= 1.5): i32 longitude, i32 latitude, f32 diffuse[3], f32 ambient[3];
//     f32 shadow opacity (>= 1.7); 16 unused bytes (>= 1.6)
//   u32 n, n * 4 unused bytes (>= 2.7)
//   u32 object count, then objects: u32 type and its record
//     1 model:  (>= 1.3: char[40] name, i32, f32 factor, i32) char[80] file,
//               char[80] second name, f32 position[3], rotation[3], scale[3]
//     2 light:  char[80] name, f32 position[3], colour[3], range
//     3 sound:  char[80] name, char[80] file, f32 position[3], f32 volume, i32, i32,
//               f32 range, (>= 2.0) u32 last value
//     4 effect: char[80] name, f32 position[3], i32 id, f32 delay, f32 parameters[4]
//     other types have no record but count as objects
// Bytes after the last object are ignored.
void World::load(const std::vector<uint8_t>& data)
{
    BinaryReader r(data);
    std::string magic = r.read_string(4);
    if (magic != "ZOSW")
        throw std::runtime_error("World::load() - Invalid header \"" + magic + "\", expected \"ZOSW\"");

    uint8_t major = r.read_u8();
    uint8_t minor = r.read_u8();
    version = static_cast<float>(major) + static_cast<float>(minor) / 10.0f;

    if (version >= 2.5f)
        r.read_u32();
    if (version >= 2.2f)
        r.skip(1);

    for (int i = 0; i < 3; ++i)
        name_fields[i] = r.read_string(40);
    if (version >= 1.4f)
        name_fields[3] = r.read_string(40);

    if (version >= 1.3f && version < 2.6f) {
        water.level = -read_number(r) / 5.0f;
        if (version >= 1.8f) {
            water.type = r.read_i32();
            water.wave_height = read_number(r) / 5.0f;
            water.wave_speed = read_number(r);
            water.wave_pitch = read_number(r);
        }
        if (version >= 1.9f)
            water.anim_speed = r.read_i32();
    }

    if (version >= 1.5f) {
        longitude = r.read_i32();
        latitude = r.read_i32();
        read_vec3(r, diffuse, 1.0f);
        read_vec3(r, ambient, 1.0f);
        if (version >= 1.7f)
            shadow_opacity = read_number(r);
    }
    if (version >= 1.6f)
        r.skip(16);
    if (version >= 2.7f) {
        uint32_t n = r.read_u32();
        r.skip(static_cast<size_t>(n) * 4);
    }

    // No reservation from the count: each object is appended as it is read, so a
    // huge count ends at the end of the data.
    uint32_t object_count = r.read_u32();
    for (uint32_t i = 0; i < object_count; ++i) {
        switch (r.read_u32()) {
        case 1:
            models.push_back(read_model(r, version));
            break;
        case 2:
            lights.push_back(read_light(r));
            break;
        case 3:
            sounds.push_back(read_sound(r, version));
            break;
        case 4:
            effects.push_back(read_effect(r));
            break;
        default:
            break;
        }
    }
}
