#pragma once

// A flat-coloured quad over the map cell under the mouse cursor, 0.15 above the
// terrain, drawn in the overlay state (render/overlay_state.h).

#include "render/shader.h"

#include <cstdint>

struct Altitude;
struct Camera;

// The six positions (18 floats) of the highlight of cell (col, row); false, and nothing
// written, when the cell lies outside the grid.
bool cell_highlight_vertices(const Altitude& grid, int col, int row, float out[18]);

class CellHighlight {
  public:
    Shader shader;
    uint32_t vao = 0;
    uint32_t vbo = 0;
    int32_t loc_mvp = -1;
    int32_t loc_color = -1;

    CellHighlight() = default;
    ~CellHighlight(); // as shutdown
    CellHighlight(const CellHighlight&) = delete;
    CellHighlight& operator=(const CellHighlight&) = delete;

    // Program, vertex array and the 72-byte buffer. Throws the Shader errors.
    void init();
    // The quad of cell (col, row) in colour (r, g, b, a); nothing for a cell outside.
    void draw(const Camera& camera, const Altitude& grid, int col, int row, float r, float g, float b, float a);
    void shutdown();
};
