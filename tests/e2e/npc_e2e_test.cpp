// A conversation with the ferryman beside the spawn point, answered as a person would: Enter
// for "next", a click on the second destination of the menu and Enter to confirm it, Enter
// for "close". The server reports each answer; the screenshots show the cut-in picture and
// the menu.
#include "e2e_support.h"

#include "local_server.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace e2e;
using NpcEndToEnd = Flow;

const uint8_t* pixel(const ImageData& image, int x, int y)
{
    return image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
}

// The highlighted menu row in a screenshot: in the column x, the tallest run of one warm,
// dark, even colour (the highlight over the dark window) with dark window pixels right above
// and below it. Returns its first and last row, or (-1, -1).
std::pair<int, int> highlighted_row(const ImageData& image, int x)
{
    auto warm = [&](int y) {
        const uint8_t* p = pixel(image, x, y);
        return p[0] > 25 && p[0] < 140 && p[0] >= p[1] && p[0] > p[2] + 12;
    };
    auto dark = [&](int y) {
        const uint8_t* p = pixel(image, x, y);
        return p[0] + p[1] + p[2] < 100;
    };
    std::pair<int, int> best(-1, -1);
    for (int y = 1; y < image.height - 1;) {
        if (!warm(y)) {
            ++y;
            continue;
        }
        int end = y;
        const uint8_t* first = pixel(image, x, y);
        while (end + 1 < image.height - 1 && warm(end + 1) && std::abs(pixel(image, x, end + 1)[0] - first[0]) < 8)
            ++end;
        if (dark(y - 1) && dark(end + 1) && end - y >= 10 && end - y > best.second - best.first)
            best = {y, end};
        y = end + 1;
    }
    return best;
}

TEST_F(NpcEndToEnd, ConversationWithTheFerrymanAnsweredByKeysAndAClick)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; }); // nothing wanders behind the menu
    ASSERT_TRUE(start_on_map()) << why;

    // A click on the ferryman would start the conversation; picking entities on the map is
    // not in the client yet, so the server starts it as it would after that click.
    server.with_server([](LocalServer& s) { s.start_npc_talk(); });
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] \xE2\x86\x90 0x00b5 npc wait-next"); }))
        << install.log();

    // The greeting with its cut-in picture in the bottom-right corner.
    ASSERT_TRUE(client.frames(2)) << install.log();
    {
        const ImageData shot = client.last_screenshot();
        ASSERT_EQ(shot.width, 1280);
        const uint8_t* p = pixel(shot, shot.width - 16, shot.height - 28); // the portrait's light backdrop
        EXPECT_NEAR(p[0], 250, 12) << client.last_screenshot_path();
        EXPECT_NEAR(p[1], 240, 12) << client.last_screenshot_path();
        EXPECT_NEAR(p[2], 220, 12) << client.last_screenshot_path();
        EXPECT_FALSE(install.logged("[Cutin] ")) << "the cut-in was found and decoded:\n" << install.log();
    }

    // "Next" by Enter.
    client.key("Return");
    ASSERT_TRUE(wait_for([&] { return server.has("0x00B9 npc next npc=" + std::to_string(LocalServer::NPC_ID)); }))
        << server.all() << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x00b7 npc menu (3 options"); })) << install.log();

    // The menu shows with its first option highlighted; the second lies one row below it.
    ASSERT_TRUE(client.frames(2)) << install.log();
    const int column = 860;
    const std::pair<int, int> row = highlighted_row(client.last_screenshot(), column);
    ASSERT_GE(row.first, 0) << "no highlighted menu row in " << client.last_screenshot_path();
    const int pitch = row.second - row.first + 1;
    client.click(column, row.first + pitch + pitch / 2);
    ASSERT_TRUE(client.frames(2)) << install.log();
    // Then the pointer leaves the menu, so the chosen row shows as chosen rather than hovered.
    client.move(column, 40);
    ASSERT_TRUE(client.frames(2)) << install.log();
    const std::pair<int, int> moved = highlighted_row(client.last_screenshot(), column);
    EXPECT_EQ(moved.first, row.first + pitch)
        << "the click highlights the second option: " << client.last_screenshot_path();
    client.key("Return");
    ASSERT_TRUE(wait_for([&] {
        return server.has("0x00B8 npc menu npc=" + std::to_string(LocalServer::NPC_ID) + " option=2");
    })) << server.all()
        << install.log();

    // The farewell, closed by Enter.
    ASSERT_TRUE(wait_for([&] { return install.logged("0x00b6 npc close-button"); })) << install.log();
    ASSERT_TRUE(client.frames(1)) << install.log();
    client.key("Return");
    ASSERT_TRUE(wait_for([&] { return server.has("0x0146 npc close npc=" + std::to_string(LocalServer::NPC_ID)); }))
        << server.all() << install.log();

    // Each answer once, in order.
    const std::string all = server.all();
    EXPECT_EQ(count(all, "0x00B9 npc next"), 1u) << all;
    EXPECT_EQ(count(all, "0x00B8 npc menu"), 1u) << all;
    EXPECT_EQ(count(all, "0x0146 npc close"), 1u) << all;
    EXPECT_LT(server.index_of("0x00B9 npc next"), server.index_of("0x00B8 npc menu"));
    EXPECT_LT(server.index_of("0x00B8 npc menu"), server.index_of("0x0146 npc close"));
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
