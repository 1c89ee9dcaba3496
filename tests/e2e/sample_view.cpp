#include "sample_view.h"

#include "app/world/map_load.h"
#include "app/world/world_passes.h"
#include "app/world/world_points.h"

#include <map>

namespace e2e {

const Altitude& sample_altitude(const std::string& map)
{
    static const std::map<std::string, Altitude> altitudes = [] {
        std::map<std::string, Altitude> out;
        for (const fixtures::ZothFileDesc& f : sample_world::describe().files)
            for (const char* name : {sample_world::MAP_NAME, sample_world::MAP2_NAME})
                if (f.name == std::string("data\\") + name + ".gat")
                    out[name].load(f.content);
        return out;
    }();
    return altitudes.at(map);
}

Camera camera_over(int x, int y, int width, int height, const std::string& map)
{
    const Altitude& altitude = sample_altitude(map);
    CameraSetup setup;
    cell_to_world(altitude, static_cast<float>(x), static_cast<float>(y), setup.target[0], setup.target[1],
                  setup.target[2]);
    setup.aspect = static_cast<float>(width) / static_cast<float>(height);
    Camera camera;
    set_up_camera(camera, setup);
    clamp_camera_to_map(camera, altitude.width, altitude.height);
    return camera;
}

bool cell_screen_point(const Camera& camera, int x, int y, int width, int height, float& sx, float& sy,
                       const std::string& map)
{
    float p[3];
    cell_to_world(sample_altitude(map), static_cast<float>(x), static_cast<float>(y), p[0], p[1], p[2]);
    return world_to_screen(camera, p, static_cast<float>(width), static_cast<float>(height), sx, sy);
}

} // namespace e2e
