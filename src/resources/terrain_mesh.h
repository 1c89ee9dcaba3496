#pragma once

// Terrain mesh and lightmap atlas: what a loaded Ground turns into for the GPU. The
// builders are const members of Ground (resources/ground.h); this header holds the
// vertex layout they produce and the limits they keep.
//
// World coordinates: a cell is 2 x 2 world units; the grid point (gx, gy) lies at
// world x = 2 * gx, z = -2 * gy, and world y is up (the ground's corner heights).

#include <cstdint>

// One interleaved vertex of the ground renderer, 44 bytes.
struct GroundVertex {
    float position[3]; // world position (shader location 0)
    float normal[3];   // unit normal, or the unnormalised sum where it is near zero (location 1)
    float uv[2];       // texture coordinates (location 2)
    float lm_uv[2];    // lightmap atlas coordinates (location 3)
    uint8_t color[4];  // red, green, blue, alpha; normalised unsigned bytes (location 4)
};
static_assert(sizeof(GroundVertex) == 44, "the ground renderer's vertex layout is 44 bytes");

// Largest side of the lightmap atlas, in texels: the texture size every GL 3.3 driver
// we target accepts. A ground whose atlas would be larger gets the 1 x 1 grey atlas.
constexpr int64_t GROUND_ATLAS_MAX_SIZE = 16384;

// Edge fade width, in cells, that build_mesh uses when fading the map's edges.
constexpr unsigned GROUND_EDGE_BAND = 3;
