#pragma once

// Where the client shows a sample map in a flow's pictures: its camera over the character, as
// the map load sets it up and the world passes keep it inside the map, and the screen point of
// a cell under it.

#include "render/camera.h"
#include "resources/altitude.h"
#include "sample_world.h"

#include <string>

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

} // namespace e2e
