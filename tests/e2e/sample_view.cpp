/*
 * Works out where a cell of the sample maps lands in a screenshot and measures how the colours
 * there differ between pictures. A cell becomes a world point through the map's altitude, then a
 * pixel through a camera rebuilt for the player's cell and the window's size. The colour measures
 * build on that projection, except the band comparison, which reads a fixed strip of the screen.
 * Pictures compared by cell must share one player cell, since a single camera serves them both.
 */
#include "sample_view.h"

#include "app/world/map_load.h"
#include "app/world/world_passes.h"
#include "app/world/world_points.h"

#include <map>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace e2e {

const Altitude& sample_altitude(const std::string& map)
{
    // Loaded once, on the first call, so the returned references stay valid until the program
    // exits. A name other than the two sample maps makes at() throw.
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
    // The clamp comes after the setup because it adjusts the finished camera; it gets the target's
    // ground position, x and z without the height.
    const float own[2] = {setup.target[0], setup.target[2]};
    clamp_camera_to_map(camera, altitude.width, altitude.height, own);
    return camera;
}

bool cell_screen_point(const Camera& camera, int x, int y, int width, int height, float& sx, float& sy,
                       const std::string& map)
{
    float p[3];
    cell_to_world(sample_altitude(map), static_cast<float>(x), static_cast<float>(y), p[0], p[1], p[2]);
    return world_to_screen(camera, p, static_cast<float>(width), static_cast<float>(height), sx, sy);
}

bool screen_point(Cell at, Cell cell, int width, int height, float& sx, float& sy)
{
    return cell_screen_point(camera_over(at.x, at.y, width, height), cell.x, cell.y, width, height, sx, sy);
}

namespace {

const uint8_t* pixel_at(const ImageData& image, int x, int y)
{
    return image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
}

} // namespace

double bluer(const ImageData& before, const ImageData& after, Cell at, Cell cell)
{
    float sx = 0, sy = 0;
    // Zero also stands for a cell that does not project or pictures of unequal size, so it does
    // not prove that nothing changed.
    if (!screen_point(at, cell, after.width, after.height, sx, sy) || before.width != after.width ||
        before.height != after.height)
        return 0;
    double sum = 0;
    int n = 0;
    for (int y = static_cast<int>(sy) - 2; y <= static_cast<int>(sy) + 2; ++y)
        for (int x = static_cast<int>(sx) - 2; x <= static_cast<int>(sx) + 2; ++x) {
            if (x < 0 || y < 0 || x >= after.width || y >= after.height)
                continue;
            const uint8_t* b = pixel_at(before, x, y);
            const uint8_t* a = pixel_at(after, x, y);
            // Blue's gain less red's, so an equal brightening of both cancels out: blue 100 to 130
            // with red 100 to 90 gives 30 + 10 = 40.
            sum += (a[2] - b[2]) - (a[0] - b[0]);
            ++n;
        }
    return n ? sum / n : 0;
}

int trail_cells(const ImageData& before, const ImageData& after, Cell at, int y, int x0, int x1, std::string& text)
{
    int n = 0;
    for (int x = x0; x <= x1; ++x) {
        const double d = bluer(before, after, at, {x, y});
        char line[48];
        std::snprintf(line, sizeof line, " (%d,%d):%.0f", x, y, d);
        text += line;
        // Compares the unrounded value: 20.4 is printed as 20 and still counts.
        n += d > 20 ? 1 : 0;
    }
    return n;
}

double band_change(const ImageData& a, const ImageData& b)
{
    const int y = 400;
    // 255 is the largest mean possible, so pictures that can't be compared read as wholly changed.
    if (a.width != b.width || a.height != b.height || a.width < 450 || a.height <= y)
        return 255;
    double sum = 0;
    int n = 0;
    for (int x = 100; x < 450; ++x)
        for (int k = 0; k < 3; ++k) {
            sum += std::abs(pixel_at(a, x, y)[k] - pixel_at(b, x, y)[k]);
            ++n;
        }
    return sum / n;
}

int pulsing_cells(const std::vector<ImageData>& shots, Cell at, int y, int x0, int x1, std::string& text)
{
    int n = 0;
    for (int x = x0; x <= x1; ++x) {
        double most = 0;
        // Every pair is tried because a pulse may be back where it began by the last shot: with
        // blueness 0, 30, 0 the ends differ by 0 but neighbours by 30. Fewer than two shots count
        // no cell.
        for (size_t i = 0; i < shots.size(); ++i)
            for (size_t j = i + 1; j < shots.size(); ++j)
                most = std::max(most, std::abs(bluer(shots[i], shots[j], at, {x, y})));
        char line[48];
        std::snprintf(line, sizeof line, " (%d,%d):%.0f", x, y, most);
        text += line;
        n += most > 20 ? 1 : 0;
    }
    return n;
}

} // namespace e2e
