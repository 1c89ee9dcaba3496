// Walking on the sample map as a person would: a click on the ground beside the character
// sends the walk, the server accepts it and the character arrives (its walk ends there); a
// click on the interface is the interface's and walks nowhere.
#include "e2e_support.h"
#include "play_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace e2e;
using WalkingEndToEnd = Flow;

TEST_F(WalkingEndToEnd, ClickOnTheGroundWalksThereAndArrives)
{
    // The monsters and the wandering player hold still: the cell clicked stays free.
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start_on_map()) << why;

    // A free cell beside the character, who stands in the middle of the view: the walk goes
    // there, and the character arrives (its walk ends on that cell).
    const Cell spawn{sample_world::SPAWN_X, sample_world::SPAWN_Y};
    Cell clicked;
    ASSERT_TRUE(click_free_ground(client, server, spawn, 0, &clicked)) << server.all() << install.log();
    const std::string target = std::to_string(clicked.x) + "," + std::to_string(clicked.y);
    // One walk, to the cell under the pointer, accepted.
    EXPECT_EQ(count(server.all(), "0x0363 walk to="), 1u) << server.all();
    ASSERT_EQ(count(server.all(), "0x0363 walk to=" + target + "\n"), 1u) << target << "\n" << server.all();
    EXPECT_TRUE(wait_for([&] { return install.logged("[WALK-DONE] at (" + target + ")"); })) << target << "\n"
                                                                                             << install.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

// Orange text pixels (the system lines "Screenshot saved to ...") in the chat panel's log.
int orange_lines_pixels(const ImageData& image)
{
    int n = 0;
    for (int y = 505; y < std::min(660, image.height); ++y)
        for (int x = 20; x < std::min(530, image.width); ++x) {
            const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
            n += p[0] > 200 && p[1] > 120 && p[1] < 200 && p[2] < 110 ? 1 : 0;
        }
    return n;
}

TEST_F(WalkingEndToEnd, AClickOnAChatTabRightAfterEnteringTheMapIsTheTabsAndWalksNowhere)
{
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(client.frames(2)) << install.log();
    // The General tab lists the screenshot lines of those frames.
    ASSERT_GT(orange_lines_pixels(client.last_screenshot()), 200) << client.last_screenshot_path();

    // The pointer rests over the ground, where the login left it; in one move it reaches the
    // chat panel's Battle tab and clicks. The Battle tab shows no system lines, and no walk was
    // sent before the next frames (the client handles the click before the frames' key).
    const size_t before_click = install.log().size();
    client.click(110, 492);
    ASSERT_TRUE(client.frames(2)) << install.log();
    EXPECT_LT(orange_lines_pixels(client.last_screenshot()), 20) << client.last_screenshot_path();
    EXPECT_EQ(install.log().find("[WALK-SEND]", before_click), std::string::npos) << install.log();

    // From the tab, in one move, a click on the ground beside the character walks there: the
    // only walk the server receives.
    client.click(900, 400);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0363 walk to="); })) << server.all() << install.log();
    EXPECT_EQ(count(server.all(), "0x0363 walk to="), 1u) << server.all();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
