// The in-game interface of the real client against the local server: the status bars show
// the numbers the server sent, a typed chat line reaches the server, "/sit" sends the sit
// request, and the character, inventory, world map and quest windows open by their keys.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using namespace e2e;
using HudEndToEnd = Flow;

// The longest run of pixels of one colour (within 3 per channel) on any row of the
// status panel's corner.
int longest_run(const ImageData& image, int r, int g, int b)
{
    int best = 0;
    for (int y = 0; y < 200 && y < image.height; ++y) {
        int run = 0;
        for (int x = 0; x < 320 && x < image.width; ++x) {
            const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
            const bool same = std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3;
            run = same ? run + 1 : 0;
            best = std::max(best, run);
        }
    }
    return best;
}

TEST_F(HudEndToEnd, StatusBarsChatSitAndWindowKeys)
{
    ASSERT_TRUE(start_on_map()) << why;

    // HP 432 / 500 and SP 60 / 120: each bar's fill has the colour of its fraction, and
    // the fills' lengths keep the fractions' ratio.
    ASSERT_TRUE(client.frames(2)) << install.log();
    const ImageData image = client.last_screenshot();
    const float hp = 432.0f / 500, sp = 60.0f / 120;
    const auto channel = [](float a, float b, float t) { return static_cast<int>((a + (b - a) * t) * 255 + 0.5f); };
    const int hp_run = longest_run(image, channel(0.55f, 0.1f, hp), channel(0.1f, 0.5f, hp), channel(0.1f, 0.18f, hp));
    const int sp_run =
        longest_run(image, channel(0.05f, 0.15f, sp), channel(0.15f, 0.35f, sp), channel(0.55f, 0.55f, sp));
    ASSERT_GT(hp_run, 20) << client.last_screenshot_path();
    ASSERT_GT(sp_run, 20) << client.last_screenshot_path();
    // Text over a fill shortens its longest clean run a little; the ratio stays near 1.728.
    EXPECT_NEAR(static_cast<float>(hp_run) / sp_run, hp / sp, 0.2f) << hp_run << " / " << sp_run;

    // Enter opens the chat line; a typed line is sent with Enter.
    client.key("Return");
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    client.type("hello there");
    client.key("Return");
    ASSERT_TRUE(wait_for([&] { return server.has("0x00F3 chat text=Wanderer : hello there"); }))
        << server.all() << install.log();

    // "/sit" is no chat line: the sit request goes out. The line takes the keyboard back in
    // the second frame after it sent (as after Enter opened it): what is typed before is lost.
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    client.type("/sit");
    client.key("Return");
    ASSERT_TRUE(wait_for([&] { return server.has("0x0369 action type=2"); })) << server.all() << install.log();
    EXPECT_FALSE(server.has("0x00F3 chat text=Wanderer : /sit")) << server.all();

    // With the chat closed the window keys open the character and inventory windows.
    client.key("Escape");
    ASSERT_TRUE(client.wait_frames(1)) << install.log();
    client.key("alt+a");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] character opened"); })) << install.log();
    client.key("alt+e");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] inventory opened"); })) << install.log();
    client.key("alt+m");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] world map opened"); })) << install.log();
    client.key("alt+j");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] quest opened"); })) << install.log();
    ASSERT_TRUE(client.wait_frames(1)) << install.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
