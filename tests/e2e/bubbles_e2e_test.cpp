// A monster of the sample map speaks: its speech bubble appears above it in the picture,
// on its side of the player, and is gone again a few seconds later.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using namespace e2e;

// The screen rectangle of the pixels that differ by more than 40 in some channel.
struct Changed {
    int count = 0;
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int bright = 0; // changed pixels that became near white (bubble text)
    int dark = 0;   // changed pixels that became much darker (the bubble's fill)
};

Changed changed_pixels(const ImageData& before, const ImageData& after)
{
    Changed c;
    if (before.width != after.width || before.height != after.height)
        return c;
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x) {
            const size_t i = (static_cast<size_t>(y) * after.width + x) * 4;
            const uint8_t* a = before.pixels.data() + i;
            const uint8_t* b = after.pixels.data() + i;
            const int d = std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
            if (d <= 40)
                continue;
            ++c.count;
            c.x0 = std::min(c.x0, x);
            c.y0 = std::min(c.y0, y);
            c.x1 = std::max(c.x1, x);
            c.y1 = std::max(c.y1, y);
            if (b[0] > 220 && b[1] > 220 && b[2] > 220)
                ++c.bright;
            if (b[0] + b[1] + b[2] + 120 < a[0] + a[1] + a[2])
                ++c.dark;
        }
    return c;
}

std::string describe(const Changed& c)
{
    return std::to_string(c.count) + " changed pixels in (" + std::to_string(c.x0) + "," + std::to_string(c.y0) +
           ")-(" + std::to_string(c.x1) + "," + std::to_string(c.y1) + "), " + std::to_string(c.bright) + " bright, " +
           std::to_string(c.dark) + " darker";
}

TEST(BubblesEndToEnd, AMonstersChatLineShowsAsABubbleAboveItThenGoes)
{
    if (!have("xdotool"))
        GTEST_SKIP() << "needs xdotool and Xvfb (scripts/setup.sh installs them)";
    OwnDisplay display;
    ASSERT_TRUE(display.ready()) << "no virtual display could be started";
    ServerThread server;
    ASSERT_TRUE(server.started());
    // The monsters stay on their cells: the second stands at (24, 22), east and north of
    // the player's (20, 20), so on the right of the screen's centre and above it.
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    Install install(server.port());
    isolate_network();
    Client client(install);
    std::string why;
    ASSERT_TRUE(client.start(&why)) << why;
    ASSERT_TRUE(client.reach_map(server, &why)) << why;
    ASSERT_TRUE(wait_for([&] { return server.has("0x007D map loaded"); })) << server.all();

    // The picture before anyone speaks (two frames, so the monsters are in it).
    ASSERT_TRUE(client.frames(2)) << install.log();
    const ImageData before = client.last_screenshot();
    ASSERT_GT(before.width, 0);
    server.with_server([](LocalServer& s) { s.monster_say(1, "Fine weather for a walk"); });

    // The bubble: a compact box of changed pixels, dark behind bright text, above and to the
    // right of the player in the middle of the screen.
    Changed bubble;
    const bool shown = wait_for([&] {
        if (!client.frames(1))
            return false;
        bubble = changed_pixels(before, client.last_screenshot());
        return bubble.bright > 20 && bubble.dark > 200;
    });
    ASSERT_TRUE(shown) << describe(bubble) << "\n" << client.last_screenshot_path() << "\n" << install.log();
    const int cx = before.width / 2, cy = before.height / 2;
    EXPECT_GT((bubble.x0 + bubble.x1) / 2, cx + 10) << describe(bubble) << " " << client.last_screenshot_path();
    EXPECT_LT(bubble.y1, cy) << describe(bubble) << " " << client.last_screenshot_path();
    EXPECT_LT(bubble.x1 - bubble.x0, 420) << describe(bubble);
    EXPECT_LT(bubble.y1 - bubble.y0, 60) << describe(bubble);
    EXPECT_GT(bubble.x1 - bubble.x0, 60) << "the text is there: " << describe(bubble);

    // Five seconds on the bubble is gone, and the line does not stay as a second box.
    Changed after;
    const bool gone = wait_for([&] {
        if (!client.frames(1))
            return false;
        after = changed_pixels(before, client.last_screenshot());
        return after.count < 20;
    });
    EXPECT_TRUE(gone) << describe(after) << " " << client.last_screenshot_path();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
