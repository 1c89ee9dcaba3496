// The client's own effects on the sample map: a warp portal's rings, drawn with the sample
// world's ring picture (a TGA), rise where the client's projection puts the portal.
#include "e2e_support.h"

#include "local_server.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace e2e;
using EffectsEndToEnd = Flow;

// Pixels of a ring: the rings add their picture's pale blue times (0.5, 0.5, 1), so blue
// stands well above red and green, which no ground, crate or sprite of the map shows.
bool ring_blue(const uint8_t* p) { return p[2] > p[0] + 50 && p[2] > p[1] + 15; }

// Ring pixels within a box of half-size `half` around (cx, cy).
int ring_pixels(const ImageData& image, float cx, float cy, int half)
{
    int n = 0;
    const int x0 = std::max(0, static_cast<int>(cx) - half), x1 = std::min(image.width, static_cast<int>(cx) + half);
    const int y0 = std::max(0, static_cast<int>(cy) - half), y1 = std::min(image.height, static_cast<int>(cy) + half);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += ring_blue(image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4) ? 1 : 0;
    return n;
}

TEST_F(EffectsEndToEnd, APortalsRingsRiseWhereThePortalStands)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start_on_map()) << why;
    // A clear sky: no rain tints the ground blue.
    server.with_server([](LocalServer& s) { s.send_weather(0, 0); });
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0b68 WEATHER type=0 int=0.00"); })) << install.log();
    ASSERT_TRUE(client.frames(1)) << install.log();
    ImageData image = client.last_screenshot();

    // The map's own portal lies in the corner of the view the map's edge holds the camera
    // to; a second one stands on the path six steps from the player, clear of the player
    // and of the interface.
    const int cell_x = sample_world::SPAWN_X - 6, cell_y = sample_world::SPAWN_Y;
    float px = 0, py = 0;
    ASSERT_TRUE(sample_map_on_screen(sample_world::SPAWN_X, sample_world::SPAWN_Y, cell_x, cell_y, image.width,
                                     image.height, px, py));
    ASSERT_TRUE(px > 300 && px < image.width - 300 && py > 80 && py < image.height - 80)
        << "the portal at (" << px << ", " << py << ") is well inside the view";
    EXPECT_EQ(ring_pixels(image, px, py, 70), 0) << "no portal there yet: " << client.last_screenshot_path();
    server.with_server(
        [&](LocalServer& s) { s.show_portal(static_cast<uint16_t>(cell_x), static_cast<uint16_t>(cell_y)); });
    ASSERT_TRUE(wait_for([&] { return server.has("portal shown"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("[Effects] loaded ring_blue.tga (32x32)"); })) << install.log();

    // The rings grow, fade and start again every 4 s; a frame shows some of them around
    // the portal, and the same box on the other side of the screen shows none.
    int near = 0;
    const bool shown = wait_for([&] {
        if (!client.frames(1))
            return false;
        image = client.last_screenshot();
        near = ring_pixels(image, px, py, 70);
        return near > 300;
    });
    EXPECT_TRUE(shown) << near << " ring pixels around (" << px << ", " << py << ") in "
                       << client.last_screenshot_path() << "\n"
                       << install.log();
    EXPECT_LT(ring_pixels(image, static_cast<float>(image.width) - px, py, 70), 10) << client.last_screenshot_path();
    EXPECT_EQ(install.log().find("ring_blue.tga not in ZOTH"), std::string::npos);
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
