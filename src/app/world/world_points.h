#pragma once

// World points of the map and their place on the screen. A cell (x, y) stands at
// (x + 0.5, h, -(y + 0.5)), h being minus the mean of the cell's four corner heights in the
// walk grid (0 when the map has none). Every phase that places something on the map or on
// the screen goes through these.

#include <cstdint>

struct Altitude;
struct Camera;
class KeshNet;

// The world point of a (fractional) cell. The height comes from the cell at
// (trunc(cx), trunc(cy)) clamped into the grid; 0 when the grid is empty.
void cell_to_world(const Altitude& altitude, float cx, float cy, float& x, float& y, float& z);

// The world point above which effects of an entity are placed: the own id uses the
// smoothed player position (sp_x, sp_y, cells); another id is looked up in the entities in
// view, then in the ground skill units. False (outputs untouched) when not found.
bool entity_world_pos(const KeshNet& net, const Altitude& altitude, float sp_x, float sp_y, uint32_t id, float& x,
                      float& y, float& z);

// Screen position (pixels, y down) of world point p for a target of w x h pixels; depth
// (0..1) when asked for. False, writing nothing, for a point at or behind the camera's
// plane; a point in front but off screen gives coordinates outside 0..w, 0..h.
bool world_to_screen(const Camera& camera, const float p[3], float w, float h, float& sx, float& sy,
                     float* depth = nullptr);
// The same with a view-projection computed once by the caller (column-major).
bool world_to_screen(const float view_projection[16], const float p[3], float w, float h, float& sx, float& sy,
                     float* depth = nullptr);
