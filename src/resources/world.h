#pragma once

// A map's world file: the placed models, point lights, ambient sound sources and
// effect spots, the sun and ambient light and the water. The game loop builds one per
// map load, loads it, hands the parts to their users and drops it.
//
// Positions keep the file's axes; only the scale changes (divided by 5). The one value
// whose sign changes on load is the water level.

#include <cstdint>
#include <string>
#include <vector>

// ---- types -----------------------------------------------------------------------

struct RswModel {
    std::string name;              // empty before version 1.3
    int32_t first_int = 0;         // as stored, from 1.3; unused
    float factor = 1.0f;           // as stored, from 1.3; unused
    int32_t second_int = 0;        // as stored, from 1.3; unused
    std::string model_file;        // relative to the model folder
    std::string second_name;       // as stored; unused
    float position[3] = {0, 0, 0}; // file value / 5
    float rotation[3] = {0, 0, 0}; // degrees, as stored
    float scale[3] = {0, 0, 0};    // file value / 5
};

struct RswLight {
    std::string name;
    float position[3] = {0, 0, 0}; // file value / 5
    float color[3] = {0, 0, 0};    // red, green, blue, as stored
    float range = 0;               // file units, as stored
};

struct RswSound {
    std::string name;              // unused
    std::string file;              // the sound file's name
    float position[3] = {0, 0, 0}; // file value / 5
    float volume = 0;              // as stored
    int32_t first_int = 0;         // as stored; unused
    int32_t second_int = 0;        // as stored; unused
    float range = 0;               // as stored
    uint32_t last_value = 0;       // the four bytes stored from version 2.0, 0 before; unused
};

struct RswEffect {
    std::string name;
    float position[3] = {0, 0, 0};      // file value / 5
    int32_t id = 0;                     // effect number for the effect players' tables
    float delay = 0;                    // as stored
    float parameters[4] = {0, 0, 0, 0}; // as stored
};

struct RswWater {
    float level = 0;          // world height: -(file value) / 5
    int32_t type = 0;         // water texture set
    float wave_height = 1.0f; // file value / 5
    float wave_speed = 2.0f;  // as stored
    float wave_pitch = 50.0f; // as stored
    int32_t anim_speed = 3;   // texture animation rate, as stored
};

struct World {
    float version = 0;              // major + minor / 10
    std::string name_fields[4];     // the header's text fields; the fourth from 1.4
    std::vector<RswModel> models;   // type 1 objects, in file order
    std::vector<RswLight> lights;   // type 2 objects
    std::vector<RswSound> sounds;   // type 3 objects
    std::vector<RswEffect> effects; // type 4 objects
    int32_t longitude = 45;         // degrees; light direction with latitude (from 1.5)
    int32_t latitude = 45;          // degrees (from 1.5)
    float diffuse[3] = {1, 1, 1};   // red, green, blue (from 1.5)
    float ambient[3] = {0, 0, 0};   // red, green, blue (from 1.5)
    float shadow_opacity = 1.0f;    // (from 1.7)
    RswWater water;                 // (1.3 to 2.5; defaults from 2.6 on)

    // Parses the file into this object: overwrites the version and names, writes the
    // light and water members only when the version carries them, appends the objects.
    // Throws std::runtime_error("World::load() - Invalid header \"<magic>\", expected
    // \"ZOSW\"") on a bad magic, "World::load() - Invalid number" on a float field that is
    // NaN or infinite, and the binary reader's std::out_of_range when the data is cut short. A failed load leaves the
    // object partly filled.
    void load(const std::vector<uint8_t>& data);
};
