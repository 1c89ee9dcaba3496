#pragma once

// What the ground overlays (cell highlight, area indicator, route trail) share: the
// drawing state around their draw call and the heights of the altitude grid.
//
// Overlay state: culling off, blending source alpha / one minus source alpha, depth test
// on, depth writes off, polygon offset fill (-1, -1) so the overlay wins depth ties with
// the terrain. Afterwards polygon offset is off, depth writes on, and culling, blending
// and depth testing as they were; the program stays in use and the blend function as set.

#include <cstdint>

struct Altitude;

namespace overlay {

// Draws count triangles' vertices of vao in the overlay state.
void draw_in_overlay_state(uint32_t vao, int32_t count);

// The point (px, py) on the grid, in cells, lifted 0.15 above the terrain: heights are
// interpolated bilinearly in the cell floor(p) clamped into the grid, so points past the
// border take the heights of the edge cells. The grid must hold at least one cell.
float lifted_height(const Altitude& grid, float px, float py);

// The six positions (18 floats) of the quad of cell (col, row), 0.15 above its corners.
// The cell must lie inside the grid.
void cell_quad(const Altitude& grid, int col, int row, float out[18]);

} // namespace overlay
