#pragma once

// Where the client shows a sample map in a flow's pictures: its camera over the character, as
// the map load sets it up and the world passes keep it inside the map, and the screen point of
// a cell under it; and how the route's trail shows on the ground in a flow's pictures.

#include "render/camera.h"
#include "resources/altitude.h"
#include "resources/texture.h"
#include "sample_world.h"

#include <string>
#include <vector>

namespace e2e {

// A sample map's walk grid (the first map's unless another is named).
const Altitude& sample_altitude(const std::string& map = sample_world::MAP_NAME);

// The camera over the character standing on cell (x, y) of a sample map, for a picture of
// width x height.
Camera camera_over(int x, int y, int width, int height, const std::string& map = sample_world::MAP_NAME);

// Where the middle of cell (x, y) of a sample map, on the ground, shows under the camera;
// false behind it.
bool cell_screen_point(const Camera& camera, int x, int y, int width, int height, float& sx, float& sy,
                       const std::string& map = sample_world::MAP_NAME);

// A cell of the first sample map.
struct Cell {
    int x = 0, y = 0;
    bool operator==(const Cell&) const = default;
};

// Where a cell's middle shows with the camera over the character standing on `at`.
bool screen_point(Cell at, Cell cell, int width, int height, float& sx, float& sy);

// How much bluer a cell's middle (5 x 5 pixels) became from one picture to the other: the
// rise of blue minus the rise of red. The trail's cyan lifts blue and lowers red; light,
// shadow and haze move both alike.
double bluer(const ImageData& before, const ImageData& after, Cell at, Cell cell);

// The cells of row y from x0 to x1 that became bluer by more than 20, and a line for a failure.
int trail_cells(const ImageData& before, const ImageData& after, Cell at, int y, int x0, int x1, std::string& text);

// The mean difference of two pictures along a stretch of grass left of the character (no trail,
// no sprite, no window there), where the camera's easing shows.
double band_change(const ImageData& a, const ImageData& b);

// The cells of row y from x0 to x1 whose colour pulses over a few pictures taken with the
// camera at rest (it changes by more than 20 between some two of them): the trail's glow runs
// along it, plain ground stays as it is.
int pulsing_cells(const std::vector<ImageData>& shots, Cell at, int y, int x0, int x1, std::string& text);

} // namespace e2e
