#pragma once

// Where the client shows the sample map in a flow's pictures: its camera over the character, as
// the map load sets it up and the world passes keep it inside the map, and the screen point of
// a cell under it.

#include "render/camera.h"
#include "resources/altitude.h"

namespace e2e {

// The first sample map's walk grid.
const Altitude& sample_altitude();

// The camera over the character standing on cell (x, y) of the first sample map, for a picture
// of width x height.
Camera camera_over(int x, int y, int width, int height);

// Where the middle of cell (x, y), on the ground, shows under the camera; false behind it.
bool cell_screen_point(const Camera& camera, int x, int y, int width, int height, float& sx, float& sy);

} // namespace e2e
