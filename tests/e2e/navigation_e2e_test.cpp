// The route the server asks for, as a player sees it: a request to a cell of the second map
// lays a pulsing trail on the ground from the character to the warp portal, and when the
// character walks the trail is laid again from where it stands.
#include "e2e_support.h"
#include "sample_view.h"

#include "local_server.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using NavigationEndToEnd = Flow;

struct Cell {
    int x = 0, y = 0;
    bool operator==(const Cell&) const = default;
};

// Where a cell's middle shows with the camera over the character standing on `at`.
bool screen_point(Cell at, Cell cell, int width, int height, float& sx, float& sy)
{
    return cell_screen_point(camera_over(at.x, at.y, width, height), cell.x, cell.y, width, height, sx, sy);
}

const uint8_t* pixel(const ImageData& image, int x, int y)
{
    return image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
}

// How much bluer a cell's middle (5 x 5 pixels) became from one picture to the other: the
// rise of blue minus the rise of red. The trail's cyan lifts blue and lowers red; light,
// shadow and haze move both alike.
double bluer(const ImageData& before, const ImageData& after, Cell at, Cell cell)
{
    float sx = 0, sy = 0;
    if (!screen_point(at, cell, after.width, after.height, sx, sy) || before.width != after.width ||
        before.height != after.height)
        return 0;
    double sum = 0;
    int n = 0;
    for (int y = static_cast<int>(sy) - 2; y <= static_cast<int>(sy) + 2; ++y)
        for (int x = static_cast<int>(sx) - 2; x <= static_cast<int>(sx) + 2; ++x) {
            if (x < 0 || y < 0 || x >= after.width || y >= after.height)
                continue;
            const uint8_t* b = pixel(before, x, y);
            const uint8_t* a = pixel(after, x, y);
            sum += (a[2] - b[2]) - (a[0] - b[0]);
            ++n;
        }
    return n ? sum / n : 0;
}

// The cells of row y from x0 to x1 that became bluer by more than 20, and a line for a failure.
int trail_cells(const ImageData& before, const ImageData& after, Cell at, int y, int x0, int x1, std::string& text)
{
    int n = 0;
    for (int x = x0; x <= x1; ++x) {
        const double d = bluer(before, after, at, {x, y});
        char line[48];
        std::snprintf(line, sizeof line, " (%d,%d):%.0f", x, y, d);
        text += line;
        n += d > 20 ? 1 : 0;
    }
    return n;
}

// The mean difference of two pictures along a stretch of grass left of the character (no trail,
// no sprite, no window there), where the camera's easing shows.
double band_change(const ImageData& a, const ImageData& b)
{
    const int y = 400;
    if (a.width != b.width || a.height != b.height || a.width < 450 || a.height <= y)
        return 255;
    double sum = 0;
    int n = 0;
    for (int x = 100; x < 450; ++x)
        for (int k = 0; k < 3; ++k) {
            sum += std::abs(pixel(a, x, y)[k] - pixel(b, x, y)[k]);
            ++n;
        }
    return sum / n;
}

// The cells of row y from x0 to x1 whose colour pulses over a few pictures taken with the
// camera at rest: the trail's glow runs along it, plain ground stays as it is.
int pulsing_cells(const std::vector<ImageData>& shots, Cell at, int y, int x0, int x1, std::string& text)
{
    int n = 0;
    for (int x = x0; x <= x1; ++x) {
        double most = 0;
        for (size_t i = 1; i < shots.size(); ++i)
            most = std::max(most, std::abs(bluer(shots[i - 1], shots[i], at, {x, y})));
        char line[48];
        std::snprintf(line, sizeof line, " (%d,%d):%.0f", x, y, most);
        text += line;
        n += most > 20 ? 1 : 0;
    }
    return n;
}

TEST_F(NavigationEndToEnd, TheRouteTrailShowsOnTheGroundAndFollowsThePlayer)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    // A still picture apart from the trail: no sway of an idle camera, no weather, no glow
    // around bright pixels, no banner.
    install.add_settings("camera_idle_sway=0\nweather_effects=0\nlightning_flash=0\nbloom_enabled=0\n"
                         "show_map_titles=0\n");
    ASSERT_TRUE(start_on_map()) << why;
    server.with_server([](LocalServer& s) { s.send_weather(0, 0); });
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0b68 WEATHER type=0 int=0.00"); })) << install.log();

    Cell at{sample_world::SPAWN_X, sample_world::SPAWN_Y};
    // Pictures once the camera has come to rest over the character: the last `n` of a run in
    // which a stretch of grass beside the route no longer changes.
    auto settled_shots = [&](size_t n, std::vector<ImageData>& shots) {
        shots.clear();
        return wait_for([&] {
            if (!client.frames(1))
                return false;
            ImageData shot = client.last_screenshot();
            if (shot.width <= 0 || shot.pixels.size() != static_cast<size_t>(shot.width) * shot.height * 4)
                return false; // read while it was being written
            if (!shots.empty() && band_change(shots.back(), shot) >= 0.5)
                shots.clear();
            shots.push_back(std::move(shot));
            if (shots.size() > n)
                shots.erase(shots.begin());
            return shots.size() == n;
        });
    };
    // Walks to a cell by a click on it, as a person would: the click lands on the cell under the
    // pointer, and once the character has arrived the next click is aimed from there. The
    // camera is at rest when it is called.
    auto walk_to = [&](Cell goal) {
        std::vector<ImageData> shots;
        for (int attempt = 0; attempt < 4 && !(at == goal); ++attempt) {
            if (attempt > 0 && !settled_shots(2, shots))
                return false;
            float sx = 0, sy = 0;
            if (!screen_point(at, goal, 1280, 720, sx, sy))
                return false;
            const size_t before = count(server.all(), "0x0363 walk to=");
            client.click(static_cast<int>(sx), static_cast<int>(sy));
            if (!wait_for([&] { return count(server.all(), "0x0363 walk to=") > before; }, 10000))
                continue;
            const std::string all = server.all();
            const size_t start = all.rfind("0x0363 walk to=");
            const std::string line = all.substr(start, all.find('\n', start) - start);
            Cell target;
            if (std::sscanf(line.c_str(), "0x0363 walk to=%d,%d", &target.x, &target.y) != 2 ||
                line.find("refused") != std::string::npos)
                continue;
            char done[64];
            std::snprintf(done, sizeof done, "[WALK-DONE] at (%d,%d)", target.x, target.y);
            if (!wait_for([&] { return install.logged(done); }))
                return false;
            at = target;
        }
        return at == goal;
    };

    // The plain ground around the character on the spawn cell.
    std::vector<ImageData> plain;
    ASSERT_TRUE(settled_shots(2, plain)) << install.log();

    // The server asks for a cell of the second map: the route leads over the portal, west of
    // the character on its row.
    server.with_server([](LocalServer& s) { s.send_navigation(sample_world::MAP2_NAME, 4, 5); });
    ASSERT_TRUE(wait_for([&] { return install.logged("[Nav] Route has 1 portal steps\n"); })) << install.log();
    // The camera has not moved: the next picture shows the trail. Between the portal and the
    // character the ground turns bluer; behind the character not.
    ASSERT_TRUE(client.frames(1)) << install.log();
    const ImageData routed = client.last_screenshot();
    std::string text;
    const int row = sample_world::SPAWN_Y;
    const int ahead =
        trail_cells(plain.back(), routed, at, row, sample_world::WARP_X + 3, sample_world::SPAWN_X - 4, text);
    EXPECT_GE(ahead, 7) << text << "\n" << client.last_screenshot_path();
    text.clear();
    const int behind =
        trail_cells(plain.back(), routed, at, row, sample_world::SPAWN_X + 2, sample_world::SPAWN_X + 5, text);
    EXPECT_EQ(behind, 0) << text << "\n" << client.last_screenshot_path();

    // The character walks six cells toward the portal: the trail starts where it stands now,
    // and the ground it has left behind no longer pulses.
    const Cell near_portal{sample_world::SPAWN_X - 6, sample_world::SPAWN_Y};
    ASSERT_TRUE(walk_to(near_portal)) << server.all() << install.log();
    std::vector<ImageData> walked;
    ASSERT_TRUE(settled_shots(3, walked)) << install.log();
    text.clear();
    const int still_ahead = pulsing_cells(walked, at, row, sample_world::WARP_X + 5, near_portal.x - 2, text);
    EXPECT_GE(still_ahead, 2) << text << "\n" << client.last_screenshot_path();
    text.clear();
    const int left_behind = pulsing_cells(walked, at, row, near_portal.x + 2, sample_world::SPAWN_X - 1, text);
    EXPECT_EQ(left_behind, 0) << text << "\n" << client.last_screenshot_path();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
