#pragma once

// The world map's table, compiled in: four worlds, each with its picture, its maps (field
// maps drawn as rectangles, dungeon maps listed under their marker) and its dungeon
// markers. Rectangles are in pixels of the world's picture, top before left.

#include <cstdint>

struct WmMap {
    const char* key;     // map name as the network client holds it (no extension)
    const char* display; // name shown to the player; empty: the key is shown
    int16_t group;       // 100 and up: a field map (a rectangle); below: the id of its dungeon marker
    int16_t top;
    int16_t left;
    int16_t width;
    int16_t height;
};

struct WmDungeon {
    const char* name; // tooltip title
    int16_t id;       // matched against WmMap::group
    int16_t top;
    int16_t left;
    int16_t width;
    int16_t height;
};

struct WmWorld {
    const char* texture; // archive path of the picture (code page 949, backslashes)
    const char* label;   // tab label
    const WmMap* maps;
    int32_t map_count;
    const WmDungeon* dungeons;
    int32_t dungeon_count;
};

constexpr int WM_WORLD_COUNT = 4;
extern const WmWorld WM_WORLDS[WM_WORLD_COUNT];

// Groups of 100 and up mark field maps.
constexpr int16_t WM_FIELD_GROUP = 100;
