// The real client through a map change: in the sample map the server warps the player to
// the second map of the sample world; the client tears down, loads it, acknowledges it and
// draws it.
#include "e2e_support.h"

#include "sample_world.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace e2e;
using MapEndToEnd = Flow;

// Counts the different colours in the middle half of the picture, taking every fourth pixel both
// ways: at 1280 x 720 that is 160 x 90 = 14400 samples. A view of one flat colour gives 1, so a
// count above 20 tells that something is drawn there.
size_t distinct_colours(const ImageData& image)
{
    std::set<uint32_t> colours;
    for (int y = image.height / 4; y < image.height * 3 / 4; y += 4)
        for (int x = image.width / 4; x < image.width * 3 / 4; x += 4) {
            // Four bytes a pixel, rows without padding; the fourth byte stays out of the colour.
            // The cast makes the offset a size_t before it is multiplied.
            const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
            colours.insert(static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]);
        }
    return colours.size();
}

TEST_F(MapEndToEnd, AWarpToTheSecondMapReloadsAndAcknowledgesIt)
{
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(client.frames(1)) << install.log();
    EXPECT_GT(distinct_colours(client.last_screenshot()), 20u) << client.last_screenshot_path();

    server.with_server([](LocalServer& s) {
        s.warp_all(sample_world::MAP2_NAME, sample_world::MAP2_SPAWN_X, sample_world::MAP2_SPAWN_Y);
    });
    ASSERT_TRUE(wait_for([&] { return install.logged("Map loaded: sample2 (24x24 cells)"); })) << install.log();
    ASSERT_TRUE(wait_for([&] { return server.has("0x007D map loaded map=sample2"); })) << server.all();
    // Copied after both waits, so the load line is already in it and the positions found below
    // belong to one text.
    const std::string log = install.log();
    const size_t change = log.find("Map change: tearing down renderers, reloading 'sample2'");
    ASSERT_NE(change, std::string::npos) << log;
    // A missing load line would give npos, the largest size_t, and pass here; the wait for it
    // above rules that out.
    EXPECT_LT(change, log.find("Map loaded: sample2")) << log;
    EXPECT_EQ(log.find("Load error"), std::string::npos) << log;
    EXPECT_GT(server.index_of("0x007D map loaded map=sample2"), server.index_of("warp to=sample2"));

    // A new frame first, or the picture would still be the one taken before the warp.
    ASSERT_TRUE(client.frames(1)) << install.log();
    const ImageData second = client.last_screenshot();
    EXPECT_EQ(second.width, 1280);
    EXPECT_GT(distinct_colours(second), 20u) << client.last_screenshot_path();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
