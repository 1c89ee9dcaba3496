#include "sample_view.h"

#include "app/world/map_load.h"
#include "app/world/world_passes.h"
#include "app/world/world_points.h"
#include "sample_world.h"

namespace e2e {

const Altitude& sample_altitude()
{
    static const Altitude altitude = [] {
        Altitude a;
        for (const fixtures::ZothFileDesc& f : sample_world::describe().files)
            if (f.name == "data\\sample.gat")
                a.load(f.content);
        return a;
    }();
    return altitude;
}

Camera camera_over(int x, int y, int width, int height)
{
    const Altitude& altitude = sample_altitude();
    CameraSetup setup;
    cell_to_world(altitude, static_cast<float>(x), static_cast<float>(y), setup.target[0], setup.target[1],
                  setup.target[2]);
    setup.aspect = static_cast<float>(width) / static_cast<float>(height);
    Camera camera;
    set_up_camera(camera, setup);
    clamp_camera_to_map(camera, altitude.width, altitude.height);
    return camera;
}

bool cell_screen_point(const Camera& camera, int x, int y, int width, int height, float& sx, float& sy)
{
    float p[3];
    cell_to_world(sample_altitude(), static_cast<float>(x), static_cast<float>(y), p[0], p[1], p[2]);
    return world_to_screen(camera, p, static_cast<float>(width), static_cast<float>(height), sx, sy);
}

} // namespace e2e
