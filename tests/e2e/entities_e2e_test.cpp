// The entities of the map on screen: the local server's wandering monsters are drawn, and
// they move on screen between two screenshots of the real client.
#include "e2e_support.h"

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

    client.key("Escape");
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
