// The entities of the map on screen: the local server's wandering monsters are drawn, and
// they move on screen between two screenshots of the real client; in the yard the drake
// resting there is drawn as its 3D model, in its violet scales, where it lies.
#include "e2e_support.h"
#include "play_support.h"
#include "sample_view.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace e2e;
using EntitiesEndToEnd = Flow;

// Pixels of the sample world's monster sheet (a reddish disc), with the lighting and the
// small hue variation of monsters: strongly red, little green and blue.
struct RedPixels {
    size_t count = 0;
    double cx = 0, cy = 0; // centroid, pixels
};

RedPixels red_pixels(const ImageData& image)
{
    RedPixels out;
    // The map area only: the interface lies along the edges.
    for (int y = image.height / 8; y < image.height * 7 / 8; ++y)
        for (int x = image.width / 8; x < image.width * 7 / 8; ++x) {
            const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
            if (p[0] > 150 && p[1] < 110 && p[2] < 100 && p[0] > p[1] + 80) {
                ++out.count;
                out.cx += x;
                out.cy += y;
            }
        }
    if (out.count) {
        out.cx /= static_cast<double>(out.count);
        out.cy /= static_cast<double>(out.count);
    }
    return out;
}

// The drake's violet scales under the yard's warm light: blue and red well above green.
bool drake_violet(const uint8_t* p) { return p[2] > 90 && p[0] > 60 && p[2] > p[1] + 50 && p[0] > p[1] + 25; }

TEST_F(EntitiesEndToEnd, WanderingMonstersAreDrawnAndMoveOnScreen)
{
    ASSERT_TRUE(start_on_map()) << why;

    // The monsters are spawned once the map is acknowledged; wait until they are drawn.
    RedPixels first;
    ASSERT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        first = red_pixels(client.last_screenshot());
        return first.count > 30;
    })) << "no monster on screen: "
        << client.last_screenshot_path() << "\n"
        << install.log();
    const std::string first_shot = client.last_screenshot_path();

    // They wander every 1.5 s or so: a later picture shows them elsewhere.
    RedPixels later;
    ASSERT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        later = red_pixels(client.last_screenshot());
        return later.count > 30 && std::hypot(later.cx - first.cx, later.cy - first.cy) > 3.0;
    })) << "the monsters did not move on screen: "
        << first_shot << " and " << client.last_screenshot_path();

    // In the yard the drake lies on its cell, drawn as its model: nothing else there has its
    // colour, and the class has no sprite in the data at all.
    server.with_server([](LocalServer& s) {
        s.warp_all(sample_world::MAP2_NAME, sample_world::MAP2_SPAWN_X, sample_world::MAP2_SPAWN_Y);
    });
    ASSERT_TRUE(wait_for([&] { return server.has("0x007D map loaded map=sample2"); })) << server.all();
    float dx = 0, dy = 0;
    ASSERT_TRUE(cell_screen_point(
        camera_over(sample_world::MAP2_SPAWN_X, sample_world::MAP2_SPAWN_Y, 1280, 720, sample_world::MAP2_NAME),
        sample_world::DRAKE_X, sample_world::DRAKE_Y, 1280, 720, dx, dy, sample_world::MAP2_NAME));
    std::vector<ImageData> settled;
    ASSERT_TRUE(settled_pictures(client, 2, settled)) << install.log();
    Patch drake;
    EXPECT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        const std::vector<Patch> found = colour_patches(client.last_screenshot(), 0, 0, 1280, 720, drake_violet, 200);
        if (found.empty())
            return false;
        drake = found.front();
        return true;
    })) << "no drake on screen: "
        << client.last_screenshot_path() << "\n"
        << install.log();
    // Its foot stands on its cell: the model rises from there.
    EXPECT_LT(std::abs(drake.x - dx), 80)
        << drake.x << "," << drake.y << " for " << dx << "," << dy << " " << client.last_screenshot_path();
    EXPECT_LT(drake.y, dy + 20) << client.last_screenshot_path();
    EXPECT_GT(drake.y1, dy - 80) << client.last_screenshot_path();

    client.key("Escape");
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
