// Trade and storage as a person does them, with the chat line left open after a line said (as
// it stays). A click on the merchant opens his deal: the shop window asks for his goods, the
// tonic's "Add" puts one into the buy cart and "Purchase" (over the chat panel's place at 1280 x
// 720) buys it; on the "Sell" tab its "Add" puts it into the sell cart and "Sell" sells it;
// "Close" ends the deal. "@storage" typed in the chat line opens the storage window: "To Inv"
// moves the single tonic at once, the five pebbles through the amount dialog's "All", and
// "Close Storage" closes it. Held: the server's report of each request with its items, counts
// and zeny, and the client's log of each answer (items added and removed, zeny, results).
#include "e2e_support.h"
#include "play_support.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using ShopStorageEndToEnd = Flow;

// The shop window's first place (540 x 600 at (370, 108), larger than the room the HUD leaves)
// and the storage window's (440 x 500 at (568, 72), right of the chat panel) on the 1280 x 720
// screen.
constexpr int SHOP_X = 370, SHOP_Y = 108, SHOP_W = 540, SHOP_H = 600;
constexpr int STORAGE_X = 568, STORAGE_Y = 72, STORAGE_W = 440, STORAGE_H = 500;

TEST_F(ShopStorageEndToEnd, BuyAndSellAtTheMerchantThenTakeFromStorage)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; }); // nothing wanders over the merchant
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    // A line said: the chat line stays open for the whole visit.
    ASSERT_TRUE(say(client, "hello", true)) << client.log();
    ASSERT_TRUE(wait_for([&] { return count(server.all(), " : hello\n") == 1; })) << server.all();

    // A click on the merchant, on his body above his cell.
    float sx = 0, sy = 0;
    ASSERT_TRUE(sample_map_on_screen(sample_world::SPAWN_X, sample_world::SPAWN_Y, sample_world::MERCHANT_X,
                                     sample_world::MERCHANT_Y, 1280, 720, sx, sy));
    client.move(static_cast<int>(sx), static_cast<int>(sy) - 30);
    ASSERT_TRUE(client.wait_frames(1)) << install.log();
    client.click(static_cast<int>(sx), static_cast<int>(sy) - 30);
    ASSERT_TRUE(wait_for([&] {
        return server.has("0x0090 npc click npc=" + std::to_string(LocalServer::MERCHANT_ID));
    })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x00c6 buy list (4 items)"); })) << server.all() << install.log();

    // Buy: the goods sorted by name, the tonic first; its "Add", then "Purchase" (the first of
    // the buttons at the window's foot, before "Close"), which lies over the chat panel's place.
    std::vector<Patch> rows = buttons(client, SHOP_X + SHOP_W - 120, SHOP_Y + 120, SHOP_X + SHOP_W, SHOP_Y + 400);
    ASSERT_EQ(rows.size(), 4u) << boxes(rows) << " " << client.last_screenshot_path();
    press(client, rows[0].x, rows[0].y);
    std::vector<Patch> foot = buttons(client, SHOP_X, SHOP_Y + SHOP_H - 60, SHOP_X + 300, SHOP_Y + SHOP_H);
    ASSERT_EQ(foot.size(), 2u) << boxes(foot) << " " << client.last_screenshot_path();
    press(client, foot[0].x, foot[0].y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x00C8 buy item=501 count=1 total=50 zeny=450"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x00ca buy result=0"); })) << install.log();
    EXPECT_TRUE(install.logged("0x0a0c ADD_ITEM idx=3 id=501 +1")) << install.log();
    EXPECT_TRUE(install.logged("zeny updated: 450")) << install.log();

    // Sell: the tab beside the selected "Buy"; the tonic's "Add", then "Sell".
    press(client, SHOP_X + 77, SHOP_Y + 75);
    ASSERT_TRUE(wait_for([&] { return install.logged("0x00c7 sell list (1 items)"); }))
        << server.all() << install.log();
    rows = buttons(client, SHOP_X + SHOP_W - 120, SHOP_Y + 120, SHOP_X + SHOP_W, SHOP_Y + 360);
    ASSERT_EQ(rows.size(), 1u) << boxes(rows) << " " << client.last_screenshot_path();
    press(client, rows[0].x, rows[0].y);
    foot = buttons(client, SHOP_X, SHOP_Y + SHOP_H - 60, SHOP_X + 300, SHOP_Y + SHOP_H);
    ASSERT_EQ(foot.size(), 2u) << boxes(foot) << " " << client.last_screenshot_path();
    press(client, foot[0].x, foot[0].y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x00C9 sell index=3 count=1 total=25 zeny=475"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x00cb sell result=0"); })) << install.log();
    EXPECT_TRUE(install.logged("0x00af DELETE_ITEM idx=3 -1")) << install.log();
    EXPECT_TRUE(install.logged("zeny updated: 475")) << install.log();
    // "Close" ends the deal ("Sell" is off with the sell cart empty).
    foot = buttons(client, SHOP_X, SHOP_Y + SHOP_H - 60, SHOP_X + 300, SHOP_Y + SHOP_H);
    ASSERT_FALSE(foot.empty()) << client.last_screenshot_path();
    press(client, foot.back().x, foot.back().y);

    // The storage, by the chat line, which is still open and stays so: with the pointer back
    // on the world (off the skill bar, where "Close" was) it takes the keyboard back.
    client.move(200, 300);
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    ASSERT_TRUE(say(client, "@storage", false)) << client.log();
    ASSERT_TRUE(wait_for([&] { return server.has("storage opened items=2"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("STORAGE_COUNT cur=2 max=100"); })) << install.log();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    rows = buttons(client, STORAGE_X + STORAGE_W - 120, STORAGE_Y + 130, STORAGE_X + STORAGE_W, STORAGE_Y + 260);
    ASSERT_EQ(rows.size(), 2u) << boxes(rows) << " " << client.last_screenshot_path();
    // The single tonic moves at once.
    press(client, rows[0].x, rows[0].y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0364 storage take index=1 count=1 item=501"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x00f6 STORAGE_DEL idx=1 amt=0"); })) << install.log();
    // The pebbles, now the first row, through the amount dialog: its middle button, "All".
    rows = buttons(client, STORAGE_X + STORAGE_W - 120, STORAGE_Y + 130, STORAGE_X + STORAGE_W, STORAGE_Y + 260);
    ASSERT_EQ(rows.size(), 1u) << boxes(rows) << " " << client.last_screenshot_path();
    press(client, rows[0].x, rows[0].y);
    std::vector<Patch> dialog = buttons(client, 300, 150, 980, 600);
    ASSERT_GE(dialog.size(), 3u) << boxes(dialog) << " " << client.last_screenshot_path();
    // The dialog's row of three buttons: the last row holding three.
    int all_x = -1, all_y = -1;
    for (size_t i = 0; i + 2 < dialog.size(); ++i)
        if (std::abs(dialog[i].y - dialog[i + 2].y) <= 6) {
            all_x = dialog[i + 1].x;
            all_y = dialog[i + 1].y;
        }
    ASSERT_GE(all_x, 0) << boxes(dialog) << " " << client.last_screenshot_path();
    press(client, all_x, all_y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0364 storage take index=2 count=5 item=909"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0a0c ADD_ITEM idx=4 id=909 +5"); })) << install.log();
    // "Close Storage": the full-width button at the window's foot.
    rows = buttons(client, STORAGE_X, STORAGE_Y + 130, STORAGE_X + STORAGE_W, STORAGE_Y + STORAGE_H);
    ASSERT_FALSE(rows.empty()) << client.last_screenshot_path();
    const Patch close = rows.back();
    EXPECT_GT(close.width(), 300) << boxes(rows) << " " << client.last_screenshot_path();
    press(client, close.x, close.y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0193 storage close"); })) << server.all();

    // Each request once.
    const std::string all = server.all();
    EXPECT_EQ(count(all, "0x00C8 buy"), 1u) << all;
    EXPECT_EQ(count(all, "0x00C9 sell"), 1u) << all;
    EXPECT_EQ(count(all, "0x0364 storage take"), 2u) << all;
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
