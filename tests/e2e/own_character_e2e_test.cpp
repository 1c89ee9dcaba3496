// The own character in the middle of the screen follows what the server says of its look:
// a body palette recolours it, a new headgear appears on its head.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using OwnCharacterEndToEnd = Flow;

// Pixels within 30 of a colour in each channel inside a rectangle around the screen's
// centre: dx to either side, from dy_top above the centre to dy_bottom below it.
int pixels_near(const ImageData& image, const int rgb[3], int dx, int dy_top, int dy_bottom)
{
    int n = 0;
    const int cx = image.width / 2, cy = image.height / 2;
    for (int y = std::max(0, cy - dy_top); y < std::min(image.height, cy + dy_bottom); ++y)
        for (int x = std::max(0, cx - dx); x < std::min(image.width, cx + dx); ++x) {
            const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
            if (std::abs(p[0] - rgb[0]) <= 30 && std::abs(p[1] - rgb[1]) <= 30 && std::abs(p[2] - rgb[2]) <= 30)
                ++n;
        }
    return n;
}

TEST_F(OwnCharacterEndToEnd, APaletteFromTheServerRecoloursTheBodyAndANewHeadgearAppears)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; }); // away from the centre
    ASSERT_TRUE(start_on_map()) << why;
    // A clear sky: the character is lit by the hour's light, not tinted by rain or darkened by
    // drifting cloud shadows.
    server.with_server([](LocalServer& s) { s.send_weather(0, 0); });
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0b68 WEATHER type=0 int=0.00"); })) << install.log();

    // The sample body: a blue fill with a lighter band. The sample map is small: at the
    // camera's first distance the map edge holds the camera off the player, so the player
    // zooms in (one wheel step) until the camera follows the character onto the screen's
    // centre; the pointer then leaves the character.
    const int blue[3] = {60, 90, 170};
    const int pink[3] = {255, 90, 170}; // the same fill with 5 x 40 more red
    const int goggles[3] = {240, 200, 40};
    client.click(640, 360, 4);
    client.move(640, 120);
    ImageData image;
    const bool centred = wait_for([&] {
        if (!client.frames(1))
            return false;
        image = client.last_screenshot();
        return pixels_near(image, blue, 40, 90, 10) > 100;
    });
    ASSERT_GT(image.width, 0) << install.log();
    EXPECT_TRUE(centred) << client.last_screenshot_path() << "\n" << install.log();
    EXPECT_LT(pixels_near(image, pink, 40, 90, 10), 10) << client.last_screenshot_path();
    EXPECT_LT(pixels_near(image, goggles, 40, 120, 0), 10) << client.last_screenshot_path();

    // Body palette: channel 0 (the fill and band) 40 steps more red.
    std::vector<uint8_t> offsets(48, 0);
    offsets[0] = 40;
    server.with_server([&](LocalServer& s) { s.send_own_palette(offsets); });
    const bool recoloured = wait_for([&] {
        if (!client.frames(1))
            return false;
        image = client.last_screenshot();
        return pixels_near(image, pink, 40, 90, 10) > 100;
    });
    EXPECT_TRUE(recoloured) << client.last_screenshot_path() << "\n" << install.log();
    EXPECT_LT(pixels_near(image, blue, 40, 90, 10), 10) << client.last_screenshot_path();
    EXPECT_EQ(count(install.log(), "[Palette] hot-reload triggered"), 1u) << install.log();

    // Top headgear 1: the goggles, hot-loaded and drawn over the head.
    server.with_server([](LocalServer& s) { s.send_own_look(4, 1); });
    const bool worn = wait_for([&] {
        if (!client.frames(1))
            return false;
        image = client.last_screenshot();
        return pixels_near(image, goggles, 40, 120, 0) > 40;
    });
    EXPECT_TRUE(worn) << client.last_screenshot_path() << "\n" << install.log();
    EXPECT_TRUE(install.logged("Hat 1 hot-loaded (")) << install.log();
    EXPECT_GT(pixels_near(image, pink, 40, 90, 10), 100) << "the body keeps its colour";
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
