// A conversation with the ferryman beside the spawn point, answered as a person would: Enter
// for "next", a click on the second destination of the menu and Enter to confirm it, Enter
// for "close". The server reports each answer; the screenshots show the cut-in picture and
// the menu. Then his passage booked with the mouse alone, each prompt answered by a click on
// its OK while the next one follows at once.
#include "e2e_support.h"
#include "play_support.h"

#include "local_server.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace e2e;
using NpcEndToEnd = Flow;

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

// A column through the menu's rows, right of their texts.
constexpr int MENU_COLUMN = 860;

// The highlighted row of the menu (the first option, as the menu opens) and the rows' pitch,
// on a fresh screenshot; false when no row is highlighted.
bool first_menu_row(Client& client, std::pair<int, int>& row, int& pitch)
{
    if (!client.frames(2))
        return false;
    row = highlighted_row(client.last_screenshot(), MENU_COLUMN);
    pitch = row.second - row.first + 1;
    return row.first >= 0;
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

    // The greeting with its cut-in picture in the bottom-right corner, drawn at its own size:
    // the portrait's light backdrop runs up its right edge and across its top.
    ASSERT_TRUE(client.frames(2)) << install.log();
    {
        const ImageData shot = client.last_screenshot();
        ASSERT_EQ(shot.width, 1280);
        const auto backdrop = [&](int x, int y) {
            const uint8_t* p = pixel(shot, x, y);
            return std::abs(p[0] - 250) <= 12 && std::abs(p[1] - 240) <= 12 && std::abs(p[2] - 220) <= 12;
        };
        int high = 0, wide = 0;
        while (high < shot.height && backdrop(shot.width - 4, shot.height - 1 - high))
            ++high;
        while (high > 0 && wide < shot.width && backdrop(shot.width - 1 - wide, shot.height - high + 4))
            ++wide;
        EXPECT_EQ(high, sample_world::NPC_CUTIN_H) << client.last_screenshot_path();
        EXPECT_EQ(wide, sample_world::NPC_CUTIN_W) << client.last_screenshot_path();
        EXPECT_FALSE(install.logged("[Cutin] ")) << "the cut-in was found and decoded:\n" << install.log();
    }

    // "Next" by Enter.
    client.key("Return");
    ASSERT_TRUE(wait_for([&] { return server.has("0x00B9 npc next npc=" + std::to_string(LocalServer::NPC_ID)); }))
        << server.all() << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x00b7 npc menu (3 options"); })) << install.log();

    // The menu shows with its first option highlighted; the second lies one row below it.
    std::pair<int, int> row;
    int pitch = 0;
    ASSERT_TRUE(first_menu_row(client, row, pitch)) << "no highlighted menu row in " << client.last_screenshot_path();
    client.click(MENU_COLUMN, row.first + pitch + pitch / 2);
    ASSERT_TRUE(client.frames(2)) << install.log();
    // Then the pointer leaves the menu, so the chosen row shows as chosen rather than hovered.
    client.move(MENU_COLUMN, 40);
    ASSERT_TRUE(client.frames(2)) << install.log();
    const std::pair<int, int> moved = highlighted_row(client.last_screenshot(), MENU_COLUMN);
    EXPECT_EQ(moved.first, row.first + pitch)
        << "the click highlights the second option: " << client.last_screenshot_path();
    client.key("Return");
    ASSERT_TRUE(wait_for([&] {
        return server.has("0x00B8 npc menu npc=" + std::to_string(LocalServer::NPC_ID) + " option=2");
    })) << server.all()
        << install.log();

    // The farewell, closed by Enter.
    ASSERT_TRUE(wait_for([&] { return install.logged("0x00b6 npc close-button"); })) << install.log();
    ASSERT_TRUE(client.wait_frames(1)) << install.log();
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

// The conversation windows' part of the screen at 1280 x 720: the box from a third of the width,
// 480 wide, and the menu or prompt under it, above the chat panel.
constexpr int TALK_X0 = 420, TALK_Y0 = 100, TALK_X1 = 910, TALK_Y1 = 470;

// The buttons of the conversation windows on a fresh screenshot, top to bottom, left to right.
std::vector<Patch> talk_buttons(Client& client) { return buttons(client, TALK_X0, TALK_Y0, TALK_X1, TALK_Y1); }

// The state: on the map with the monsters held, in the ferryman's conversation from its
// greeting; the pointer does everything and no key but the letters of the name is pressed. A
// click on a prompt's OK sends its answer as the button goes down; the next prompt follows
// before it comes up, and must wait for a click of its own.
TEST_F(NpcEndToEnd, PassageBookedWithTheMouseAlone)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start_on_map()) << why;
    const std::string npc = std::to_string(LocalServer::NPC_ID);
    server.with_server([](LocalServer& s) { s.start_npc_talk(); });
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] \xE2\x86\x90 0x00b5 npc wait-next"); }))
        << install.log();

    // "Next  >", the box's one button.
    std::vector<Patch> found = talk_buttons(client);
    ASSERT_EQ(found.size(), 1u) << boxes(found) << client.last_screenshot_path();
    press(client, found[0].x, found[0].y);
    ASSERT_TRUE(wait_for([&] { return install.logged("0x00b7 npc menu (3 options"); })) << install.log();

    // The third choice clicked (the first is highlighted as the menu opens), then the menu's OK.
    std::pair<int, int> row;
    int pitch = 0;
    ASSERT_TRUE(first_menu_row(client, row, pitch)) << "no highlighted menu row in " << client.last_screenshot_path();
    press(client, MENU_COLUMN, row.first + 2 * pitch + pitch / 2);
    found = talk_buttons(client);
    ASSERT_EQ(found.size(), 2u) << "OK and Cancel under the menu: " << boxes(found) << client.last_screenshot_path();
    press(client, found[0].x, found[0].y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x00B8 npc menu npc=" + npc + " option=3"); }))
        << server.all() << install.log();

    // The days: the field (left of OK) clicked at its right end, 3 typed after its 0, OK.
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] \xE2\x86\x90 0x0142 INPUT_INT npc=" + npc); }))
        << install.log();
    found = talk_buttons(client);
    ASSERT_EQ(found.size(), 2u) << "OK and Cancel of the prompt: " << boxes(found) << client.last_screenshot_path();
    const Patch ok = found[0];
    press(client, ok.x0 - 24, ok.y);
    client.type("3");
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    press(client, ok.x, ok.y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0143 npc number npc=" + npc + " value=3"); }))
        << server.all() << install.log();

    // The name: its prompt comes while OK is still held, and waits for the name and its own OK.
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] \xE2\x86\x90 0x01d4 INPUT_STR npc=" + npc); }))
        << install.log();
    found = talk_buttons(client);
    ASSERT_EQ(found.size(), 2u) << "OK and Cancel of the prompt: " << boxes(found) << client.last_screenshot_path()
                                << "\n"
                                << server.all();
    EXPECT_FALSE(server.has("0x01D5 npc text")) << "the click on the days' OK answered the name:\n" << server.all();
    press(client, found[0].x0 - 24, found[0].y);
    client.type("Ada");
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    press(client, found[0].x, found[0].y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x01D5 npc text npc=" + npc + " text=Ada"); }))
        << server.all() << install.log();

    // The booking repeated with "Next  >", clicked: he ends the conversation with his farewell.
    ASSERT_TRUE(wait_for([&] { return install.logged("text='Booked: Ada, sailing in 3 days.'"); })) << install.log();
    ASSERT_TRUE(wait_for([&] { return count(install.log(), "[KeshNet] \xE2\x86\x90 0x00b5 npc wait-next") == 2; }))
        << install.log();
    found = talk_buttons(client);
    ASSERT_EQ(found.size(), 1u) << boxes(found) << client.last_screenshot_path();
    press(client, found[0].x, found[0].y);
    ASSERT_TRUE(wait_for([&] {
        return server.has("npc farewell npc=" + npc + " line=Fair winds, see you in 3 days!");
    })) << server.all()
        << install.log();

    // Each answer once.
    const std::string all = server.all();
    EXPECT_EQ(count(all, "0x00B9 npc next"), 2u) << all;
    EXPECT_EQ(count(all, "0x0143 npc number"), 1u) << all;
    EXPECT_EQ(count(all, "0x01D5 npc text"), 1u) << all;
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
