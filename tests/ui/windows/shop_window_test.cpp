#include "ui/windows/shop_window.h"

#include "../../net/map_phase_fixture.h"
#include "support/gui_harness.h"
#include "ui/hud_layout.h"

#include <gtest/gtest.h>

namespace {

class ShopWindowGui : public net_test::MapPhase {
  protected:
    void run_frames(int n, uint32_t now)
    {
        for (int i = 0; i < n; ++i)
            gui.frame([&] { shop.draw(nullptr, nullptr, net, 1280, 720, layout, nullptr, now); });
    }
    test_support::GuiHarness gui;
    HudLayout layout;
    ShopWindow shop;
};

} // namespace

TEST_F(ShopWindowGui, SessionAsksForTheBuyListOnceAndClosesLocally)
{
    enter_game();
    run_frames(2, 0);
    EXPECT_TRUE(sent(20).empty()) << "no session, no request";

    net.shop_.open = true;
    net.shop_.npc_id = 77;
    run_frames(3, 100);
    EXPECT_EQ(sent_n(7), (std::vector<uint8_t>{0xC5, 0x00, 77, 0, 0, 0, 0}));

    // The list arrives; a second deal packet empties it again: asked for once more.
    net.shop_.buy_ready = true;
    net.shop_.buy_list = {{501, 50, 40, 0}};
    run_frames(2, 200);
    net.shop_.buy_ready = false;
    net.shop_.buy_list.clear();
    run_frames(3, 300);
    EXPECT_EQ(sent_n(7), (std::vector<uint8_t>{0xC5, 0x00, 77, 0, 0, 0, 0}));

    // A sale result that succeeds re-requests the sell list.
    net.shop_.buy_ready = true;
    net.shop_.sell_result = 0;
    net.shop_.sell_result_new = true;
    run_frames(2, 400);
    EXPECT_EQ(sent_n(7), (std::vector<uint8_t>{0xC5, 0x00, 77, 0, 0, 0, 1}));
    EXPECT_EQ(shop.session().message, "Items sold.");

    net.shop_.open = false;
    run_frames(1, 500);
    EXPECT_TRUE(shop.session().message.empty());
    EXPECT_TRUE(sent(20).empty());
}
