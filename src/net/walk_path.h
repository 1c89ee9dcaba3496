#pragma once

// Walk paths of every walker on the map and the facing convention shared by the network
// client and the game loop. Free functions without state: a walk is interpolated on demand
// from its stored cells and the clock.
//
// Facings are indices 0..7 in the order of the sprite actions: 0 south (towards decreasing
// y), 1 south-west, 2 west, 3 north-west, 4 north (increasing y), 5 north-east, 6 east,
// 7 south-east.

#include <chrono>
#include <cstdint>

// One walk: up to 32 cells as x, y pairs, the first pair being the start cell.
struct WalkPath {
    int16_t cells[64] = {}; // x, y pairs in walking order
    int count = 0;          // int16 values used (twice the cells); 0 = empty
    float start_x = 0.0f;   // where the walker is drawn when the walk starts, cells
    float start_y = 0.0f;
    std::chrono::steady_clock::time_point started_at{}; // start of the walk; interpolation measures from here
    bool operator==(const WalkPath&) const = default;
};

// Position (cells, fractional) and facing at which a walker on `path` is drawn at `now`;
// true while the walk is under way.
bool walk_path_visual_pos_at(const WalkPath& path, float ms_per_cell, std::chrono::steady_clock::time_point now,
                             float& x, float& y, uint8_t& facing);

// Facing (0..7) of a step; each component within ±0.01 counts as zero; (0, 0) gives 0.
uint8_t dir_from_delta(float dx, float dy);

// A direction the server sends for an object: players (object type 0) keep it, every other
// object type counts the other way round from north: (12 - d) & 7.
uint8_t facing_from_server_dir(uint8_t object_type, uint8_t server_dir);

// The protocol's packed cells (10-bit coordinates).
struct PackedPos {
    uint16_t x = 0;
    uint16_t y = 0;
    uint8_t dir = 0;
};
struct PackedMove {
    uint16_t from_x = 0;
    uint16_t from_y = 0;
    uint16_t to_x = 0;
    uint16_t to_y = 0;
};

// 3 bytes b0 b1 b2: x = b0 << 2 | b1 >> 6; y = (b1 & 0x3F) << 4 | b2 >> 4; dir = b2 & 0x0F.
PackedPos unpack_pos(const uint8_t* b);
// The reverse with direction 0 (the walk request's form).
void pack_pos(uint16_t x, uint16_t y, uint8_t* out);
// 6 bytes: from x, from y, to x, to y as 10-bit fields; b5 (sub-cell offsets) is not read.
PackedMove unpack_move(const uint8_t* b);
