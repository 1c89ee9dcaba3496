#include "ui/windows/shop_window.h"

#include "../../net/map_phase_fixture.h"
#include "support/gui_harness.h"
#include "ui/hud_layout.h"
#include "window_test_util.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

class ShopWindowGui : public net_test::MapPhase {
  protected:
    void run_frames(int n, uint32_t now)
    {
        for (int i = 0; i < n; ++i)
            gui.frame([&] { shop.draw(nullptr, nullptr, net, 1280, 720, layout, nullptr, now); });
    }
    // A shop session of NPC 77 selling goods, with both lists in, and a stack of an Etc
    // item (inventory index 5, item 909) that the NPC buys for 6; the stack is returned.
    InventoryItem open_shop(const std::vector<ShopBuyItem>& goods, int16_t stack)
    {
        net.shop_.open = true;
        net.shop_.npc_id = 77;
        net.shop_.buy_ready = true;
        net.shop_.buy_list = goods;
        InventoryItem jellopy;
        jellopy.index = 5;
        jellopy.item_id = 909;
        jellopy.type = 3;
        jellopy.amount = stack;
        jellopy.identified = 1;
        net.inventory_.items = {jellopy};
        net.shop_.sell_ready = true;
        net.shop_.sell_list = {{5, 6, 6}};
        return jellopy;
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

namespace {

using window_test::tab_button;
using window_test::TabButton;

const ImGuiWindow* shop_window()
{
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && !w->ParentWindow && std::strstr(w->Name, "Shop"))
            return w;
    return nullptr;
}

} // namespace

// However often Purchase is pressed before the result, one purchase goes out; the result
// frees the button again.
TEST_F(ShopWindowGui, PurchasePressedRepeatedlySendsOnce)
{
    enter_game();
    net.status_.zeny = 10000;
    net.shop_.open = true;
    net.shop_.npc_id = 77;
    net.shop_.buy_ready = true;
    net.shop_.buy_list = {{501, 50, 40, 0}};
    run_frames(3, 100);
    sent(50); // the list request
    ASSERT_TRUE(shop_rules::buy_cart_add(shop.session(), 501, 3, 40));
    run_frames(1, 200);
    const ImGuiWindow* w = shop_window();
    ASSERT_NE(w, nullptr);
    const TabButton purchase = tab_button("Buy", "Purchase");
    ASSERT_NE(purchase.id, 0u);
    auto body = [&] { shop.draw(nullptr, nullptr, net, 1280, 720, layout, nullptr, 300); };
    ImVec2 at;
    ASSERT_TRUE(gui.locate(purchase.id, w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y), 8, body, &at));
    for (int i = 0; i < 3; ++i)
        gui.click(at, body);
    EXPECT_EQ(sent_n(8), (std::vector<uint8_t>{0xC8, 0x00, 8, 0, 3, 0, 0xF5, 0x01}));
    EXPECT_TRUE(sent(200).empty()) << "one purchase only";

    net.shop_.buy_result = 0;
    net.shop_.buy_result_new = true;
    run_frames(2, 400);
    ASSERT_TRUE(shop_rules::buy_cart_add(shop.session(), 501, 1, 40));
    gui.click(at, body);
    EXPECT_EQ(sent_n(8), (std::vector<uint8_t>{0xC8, 0x00, 8, 0, 1, 0, 0xF5, 0x01})) << "free again after the result";
}

// A sale goes out once and the buyback list holds exactly what was sold, even when the
// cart is touched before the result.
TEST_F(ShopWindowGui, SellSendsOnceAndBuybackHoldsWhatWasSold)
{
    enter_game();
    const InventoryItem jellopy = open_shop({{909, 10, 10, 3}}, 8);
    run_frames(3, 100);
    sent(50);
    auto body = [&] { shop.draw(nullptr, nullptr, net, 1280, 720, layout, nullptr, 300); };
    const TabButton sell = tab_button("Sell", "Sell");
    ASSERT_NE(sell.id, 0u);
    gui.click(sell.tab_at, body);
    run_frames(2, 300);
    sent(50); // the Sell tab may ask for its list again
    ASSERT_TRUE(shop_rules::sell_cart_add(shop.session(), jellopy, 5, 6, nullptr));
    run_frames(1, 300);
    const ImGuiWindow* w = shop_window();
    ASSERT_NE(w, nullptr);
    ImVec2 at;
    ASSERT_TRUE(gui.locate(sell.id, w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y), 8, body, &at));
    gui.click(at, body);
    gui.click(at, body);
    EXPECT_EQ(sent_n(8), (std::vector<uint8_t>{0xC9, 0x00, 8, 0, 5, 0, 5, 0}));
    EXPECT_TRUE(sent(200).empty()) << "one sale only";
    shop_rules::sell_cart_add(shop.session(), jellopy, 3, 6, nullptr); // refused or not: the sale stands

    net.shop_.sell_result = 0;
    net.shop_.sell_result_new = true;
    run_frames(2, 400);
    EXPECT_EQ(shop.session().buyback, (std::vector<BuybackEntry>{{909, 5}}));
}

namespace {

// The id of an item labelled label in row `row` of the list table table_id inside the
// named tab (the row's position pushed as its ID, as the window does).
ImGuiID row_item(const char* tab, const char* table_id, const std::vector<int>& row, const char* label)
{
    ImGuiID id = tab_button(tab, table_id).id; // the table's id within the tab
    if (!id)
        return 0;
    for (const int pushed : row)
        id = ImHashData(&pushed, sizeof pushed, id);
    return ImHashStr(label, 0, id);
}

} // namespace

// A quantity typed into a row's field is the one "Add" puts in the cart, on Buy (5, not
// 1) and on Sell (1 of a stack of 100, not the whole stack).
TEST_F(ShopWindowGui, TheTypedQuantityIsWhatAddPutsInTheCart)
{
    enter_game();
    net.status_.zeny = 100000;
    const InventoryItem jellopy = open_shop({{501, 50, 40, 0}}, 100);
    auto body = [&] { shop.draw(nullptr, nullptr, net, 1280, 720, layout, nullptr, 300); };
    run_frames(3, 300);
    const ImGuiWindow* w = shop_window();
    ASSERT_NE(w, nullptr);
    const ImVec2 min = w->Pos;
    const ImVec2 max(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);

    struct Step {
        const char* tab;
        const char* table;
        std::vector<int> row; // the IDs the row pushes: Buy its item and the offers of it before it, Sell its index
        const char* typed;
        std::function<std::vector<ShopCartEntry>()> cart;
        ShopCartEntry want;
    };
    const Step steps[] = {
        {"Buy", "##buy_tbl", {501, 0}, "5", [&] { return shop.session().buy_cart; }, {501, 5, 40, 0}},
        {"Sell", "##sell_tbl", {5}, "1", [&] { return shop.session().sell_cart; }, {5, 1, 6, 909}},
    };
    for (const Step& s : steps) {
        gui.click(tab_button(s.tab, s.tab).tab_at, body);
        run_frames(2, 300);
        ImVec2 field;
        ASSERT_TRUE(gui.locate(row_item(s.tab, s.table, s.row, "##q"), min, max, 8, body, &field)) << s.tab;
        gui.click(field, body);
        ImGui::GetIO().AddInputCharactersUTF8(s.typed);
        gui.frame(body);
        run_frames(3, 300); // the field keeps what was typed over frames
        ImVec2 add;
        ASSERT_TRUE(gui.locate(row_item(s.tab, s.table, s.row, "Add"), min, max, 8, body, &add)) << s.tab;
        gui.click(add, body);
        EXPECT_EQ(s.cart(), std::vector<ShopCartEntry>{s.want}) << s.tab;
    }
    // Once added, the Buy row's field shows the cart line's amount again.
    EXPECT_EQ(shop_rules::buy_row_quantity(shop.session(), 501), 5);
    EXPECT_EQ(shop_rules::sell_row_quantity(shop.session(), jellopy), 99);
}
