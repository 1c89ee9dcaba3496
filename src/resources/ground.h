#pragma once

// A map's terrain as stored in its ground file: the ground texture names, the baked
// lightmap tiles, the surface table and the cell grid (four corner heights and up to
// three surfaces per cell: its top, the wall on its front edge and the wall on its
// right edge). The game loop loads one per map and turns it into the terrain mesh
// and the lightmap atlas with the const builders below (resources/terrain_mesh.cpp).

#include "resources/terrain_mesh.h"

#include <cstdint>
#include <string>
#include <vector>

struct Ground {
    // ---- types -------------------------------------------------------------------

    struct Surface {
        float u[4] = {0, 0, 0, 0};       // texture u at corners 0..3
        float v[4] = {0, 0, 0, 0};       // texture v at corners 0..3
        uint16_t texture = 0;            // index into textures (0 when the file's slot was out of range)
        uint16_t lightmap = 0;           // lightmap tile index as stored; absent when >= lightmap_count
        uint8_t color[4] = {0, 0, 0, 0}; // red, green, blue, alpha
    };

    struct Cell {
        float heights[4] = {0, 0, 0, 0}; // world heights (up is positive): corner 0 at (x, y),
                                         // 1 at (x + 1, y), 2 at (x, y + 1), 3 at (x + 1, y + 1)
        int32_t top = -1;                // surface of the horizontal face; present when 0 <= top < surfaces.size()
        int32_t front = -1;              // surface of the wall towards (x, y + 1); same test
        int32_t right = -1;              // surface of the wall towards (x + 1, y); same test
    };

    struct MeshGroup {
        uint16_t texture = 0;               // index into textures, or 0xFFFF for the untextured group
        std::vector<GroundVertex> vertices; // three per triangle, no index buffer
    };

    struct LightmapAtlas {
        std::vector<uint8_t> rgba; // width * height texels of 4 bytes, row ty = 0 first
        int32_t width = 0;         // texels
        int32_t height = 0;        // texels
    };

    // ---- state -------------------------------------------------------------------

    float version = 0;                   // major + minor / 10, stored only
    int32_t width = 0;                   // cells along x, never negative after a load
    int32_t height = 0;                  // cells along y, never negative after a load
    float zoom = 10.0f;                  // as stored
    std::vector<std::string> textures;   // distinct texture names, in order of first appearance
    std::vector<uint32_t> texture_slots; // per file slot: its index in textures
    std::vector<Surface> surfaces;       // the surface table, in file order
    std::vector<Cell> cells;             // width * height cells, row by row: (x, y) at x + y * width
    uint32_t lightmap_count = 0;         // lightmap tiles announced by the file
    uint32_t lightmap_width = 8;         // texels per tile along x
    uint32_t lightmap_height = 8;        // texels per tile along y
    std::vector<uint8_t> lightmap_data;  // the tiles' bytes as stored: per tile w*h intensities,
                                         // then w*h red, green, blue triples

    // ---- loading -----------------------------------------------------------------

    // Parses the file into this freshly constructed object. Throws
    // std::runtime_error("GND: invalid header") on a bad magic, "GND: invalid map
    // size" on a negative width or height, "GND: invalid texture count" for more than
    // 65536 slots of empty names, "GND: invalid number" on a float field (zoom, texture
    // coordinate, height) that is NaN or infinite, and the binary reader's std::out_of_range when the
    // data cannot hold what the file announces. A failed load leaves the
    // object partly filled; build nothing from it.
    void load(const std::vector<uint8_t>& data);

    // ---- terrain mesh and lightmap atlas (terrain_mesh.cpp) ----------------------

    // Vertex groups by texture: top quads, fill quads for cells without a top (unless
    // skip_fill), walls and black walls closing open height steps. fade_edges fades
    // the alpha towards the map border and holes. Empty for an empty grid.
    std::vector<MeshGroup> build_mesh(bool fade_edges, bool skip_fill) const;

    // All lightmap tiles in one RGBA image laid out like the cell grid, so the grid
    // point (gx, gy) is at (gx / width, gy / height). A 1 x 1 grey atlas when there is
    // nothing to lay out, or the tiles are not all stored, or the atlas would be
    // larger than GROUND_ATLAS_MAX_SIZE on a side.
    LightmapAtlas build_lightmap_atlas() const;

    // Per cell: 0 at the map border and at holes (cells without a top), rising to
    // 255 at band cells inside. Indexed like cells.
    std::vector<uint8_t> compute_edge_alpha_map(unsigned band) const;
};
