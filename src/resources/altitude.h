#pragma once

// A map's altitude grid: square cells with four corner heights and a terrain flag
// byte each. Loaded once per map from the map's altitude file; read by the walk path
// search, navigation, the network client and the ground overlays.
//
// The cell (x, y) is cells[x + y * width]. Users check 0 <= x < width and
// 0 <= y < height (or clamp into that range) before indexing.

#include <cstdint>
#include <vector>

// ---- flag bits -------------------------------------------------------------------

constexpr uint8_t ALTITUDE_WALKABLE = 0x02; // the only bit path searches test
constexpr uint8_t ALTITUDE_WATER = 0x04;    // water footsteps, minimap water colour

// ---- types -----------------------------------------------------------------------

struct Altitude {
    struct Cell {
        float heights[4] = {0, 0, 0, 0}; // file value * 0.2, down is positive; corner 0 at (x, y),
                                         // 1 at (x + 1, y), 2 at (x, y + 1), 3 at (x + 1, y + 1)
        uint8_t flags = 1;               // from the file's type (see ALTITUDE_WALKABLE, ALTITUDE_WATER)
    };

    float version = 0;       // major + minor / 10 of the last successful load
    int32_t width = 0;       // cells along x, never negative
    int32_t height = 0;      // cells along y, never negative
    std::vector<Cell> cells; // exactly width * height cells, row by row

    // Parses the whole file into this object, replacing the previous map. Throws
    // std::runtime_error("GAT: invalid header") on a bad magic, "GAT: invalid map
    // size" on a negative size, "GAT: invalid number" on a height that is NaN or
    // infinite, and the binary reader's std::out_of_range when the data is cut short. On failure the object keeps the
    // previous map unchanged.
    void load(const std::vector<uint8_t>& data);
};

// Flags for a type value of the altitude file.
uint8_t altitude_flags_for_type(uint32_t type);
