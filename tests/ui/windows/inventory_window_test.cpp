// Inventory window: filters and search, sort order and the header sort, where card slots come
// from, the INV_ITEM payload bytes, the weight line, the double-click action, locks, the drop
// handshake; in the GUI, the drop dialog's clamped amount and the Cart tab kept selected while
// its count changes.

#include "ui/windows/inventory_window.h"

#include "services/api_client.h"
#include "services/http.h"
#include "support/gui_harness.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "ui/item_detail.h"
#include "ui/settings.h"
#include "window_test_util.h"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using namespace window_test;
using item_rules::InvPayload;
using SortBy = InventoryWindow::SortBy;

std::vector<uint16_t> ids(const std::vector<const InventoryItem*>& items)
{
    std::vector<uint16_t> out;
    for (const InventoryItem* it : items)
        out.push_back(it->item_id);
    return out;
}

} // namespace

TEST(ItemRules, FilterTabsByType)
{
    struct Case {
        uint8_t filter;
        uint8_t type;
        bool pass;
    };
    const Case cases[] = {
        {0, 6, true}, {1, 0, true},  {1, 2, true},   {1, 11, true},  {1, 18, true}, {1, 3, false},
        {2, 4, true}, {2, 5, true},  {2, 10, false}, {3, 10, true},  {4, 3, true},  {4, 6, false},
        {5, 6, true}, {5, 4, false}, {6, 99, true},  {255, 3, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(item_rules::filter_passes(c.filter, c.type), c.pass)
            << "filter " << int(c.filter) << " type " << int(c.type);
}

TEST(ItemRules, SearchFoldsOnlyAsciiLetters)
{
    EXPECT_TRUE(item_rules::contains_folded("Red Potion", "POT"));
    EXPECT_TRUE(item_rules::contains_folded("Red Potion", ""));
    EXPECT_FALSE(item_rules::contains_folded("Red Potion", "potions"));
    EXPECT_FALSE(item_rules::contains_folded("", "a"));
    EXPECT_FALSE(item_rules::contains_folded(nullptr, "a"));
    EXPECT_FALSE(item_rules::contains_folded("\xC3\x89p\xC3\xA9", "\xC3\xA9P\xC3\x89")); // no folding past ASCII
}

TEST(ItemRules, PayloadBytesAndSizeCheck)
{
    InventoryItem it = item({-3, 0x1234, 5, 0x0102, 0x00A0B0C0, true, 7, true});
    const auto bytes = item_rules::encode_payload(item_rules::payload_of(it, true));
    const std::array<uint8_t, 16> want = {0xFD, 0xFF, 0x34, 0x12, 0xC0, 0xB0, 0xA0, 0x00,
                                          0x05, 0x01, 0x01, 0x00, 0x02, 0x01, 0x00, 0x00};
    EXPECT_EQ(bytes, want);

    InvPayload back;
    ASSERT_TRUE(item_rules::decode_payload(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.index, -3);
    EXPECT_EQ(back.item_id, 0x1234);
    EXPECT_EQ(back.location, 0x00A0B0C0u);
    EXPECT_EQ(back.type, 5);
    EXPECT_EQ(back.worn, 1);
    EXPECT_EQ(back.identified, 1);
    EXPECT_EQ(back.amount, 0x0102);
    EXPECT_FALSE(item_rules::decode_payload(bytes.data(), 15, &back));
    EXPECT_FALSE(item_rules::decode_payload(bytes.data(), 17, &back));

    it.identified = 5; // any non-zero reads as identified and is written as 1
    EXPECT_EQ(item_rules::encode_payload(item_rules::payload_of(it, false))[10], 1);
    EXPECT_EQ(item_rules::encode_payload(item_rules::payload_of(it, false))[9], 0);
}

TEST(ItemRules, WeightLineCutsToWholeUnits)
{
    struct Case {
        int64_t weight, limit;
        int32_t cur, lim;
        float ratio;
    };
    const Case cases[] = {
        {15, 19, 1, 1, 1.0f}, // truncated values give 100 percent
        {3, 5, 0, 0, 0.0f},   // a limit of 9 tenths or less: no division
        {0, 9, 0, 0, 0.0f},   //
        {12345, 200000, 1234, 20000, 0.0617f},
        {500, 100, 50, 10, 1.0f}, // over the limit is cut to 1
    };
    for (const Case& c : cases) {
        const auto line = item_rules::weight_line(c.weight, c.limit);
        EXPECT_EQ(line.cur, c.cur) << c.weight << "/" << c.limit;
        EXPECT_EQ(line.lim, c.lim) << c.weight << "/" << c.limit;
        EXPECT_NEAR(line.ratio, c.ratio, 1e-3) << c.weight << "/" << c.limit;
    }
}

TEST(ItemRules, AmountsAreClampedIntoOneToMax)
{
    EXPECT_EQ(item_rules::clamp_amount(0, 5), 1);
    EXPECT_EQ(item_rules::clamp_amount(-7, 5), 1);
    EXPECT_EQ(item_rules::clamp_amount(3, 5), 3);
    EXPECT_EQ(item_rules::clamp_amount(999, 5), 5);
    EXPECT_EQ(item_rules::clamp_amount(4, 0), 1);
}

TEST(InventoryRules, FiltersAndSearchByNameOrIdDigits)
{
    load_items();
    const std::vector<InventoryItem> inv = {
        item({1, 501, 0, 5}),
        item({2, 1201, 5, 1, 0x2}),
        item({3, 909, 3, 10}),
        item({4, 30000, 3, 1}), // not in the item database
        item({5, 1201, 5, 1, 0x2, false, 0, false}),
    };
    InventoryWindow w;
    w.set_search("12"); // the id digits of 1201; "Knife" holds none
    EXPECT_EQ(ids(w.shown_items_(inv)), (std::vector<uint16_t>{30000, 1201, 1201}));
    w.set_search("kNI");
    EXPECT_EQ(ids(w.shown_items_(inv)), (std::vector<uint16_t>{30000, 1201}));
    w.set_search("");
    w.set_filter(1);
    EXPECT_EQ(ids(w.shown_items_(inv)), (std::vector<uint16_t>{501}));
    w.set_filter(4);
    w.set_search("jell");
    EXPECT_EQ(ids(w.shown_items_(inv)), (std::vector<uint16_t>{30000, 909}));
}

TEST(InventoryRules, SortKeysAndDirection)
{
    load_items();
    std::vector<InventoryItem> inv = {
        item({1, 909, 3, 10}),    item({2, 1201, 5, 1, 0x2, false, 4}),
        item({3, 501, 0, 5}),     item({4, 2101, 5, 2, 0x20, false, 9}),
        item({5, 1750, 10, 300}),
    };
    inv[1].options[0].id = 1;
    inv[1].options[3].id = 7;
    inv[3].options[0].id = 2;
    InventoryWindow w;
    struct Case {
        SortBy key;
        bool desc;
        std::vector<uint16_t> want;
    };
    const Case cases[] = {
        {SortBy::Type, false, {501, 909, 2101, 1201, 1750}}, // ties by name: Guard before Knife
        {SortBy::Name, false, {1750, 2101, 909, 1201, 501}},
        {SortBy::Name, true, {501, 1201, 909, 2101, 1750}},
        {SortBy::Quantity, true, {1750, 909, 501, 2101, 1201}},
        {SortBy::Refine, true, {2101, 1201}},  // first two only; the rest tie at 0
        {SortBy::Slots, true, {1201, 2101}},   // 3 slots, then 1
        {SortBy::Options, true, {1201, 2101}}, // 2 options, then 1
    };
    for (const Case& c : cases) {
        w.set_sort(c.key, c.desc);
        std::vector<uint16_t> got = ids(w.shown_items_(inv));
        got.resize(c.want.size());
        EXPECT_EQ(got, c.want) << "key " << int(c.key) << (c.desc ? " desc" : " asc");
    }
    EXPECT_EQ(compare(inv[2], inv[2], SortBy::Quantity), 0);
}

// Card slots (the slot dots and the Slots sort) come from the game's own item table, which
// answers at once and needs no web API; only an item the table does not know asks the web
// item details, and has their count once they have come.
TEST(InventoryRules, CardSlotsComeFromTheItemTableAndFromTheWebOnlyForItemsItDoesNotKnow)
{
    load_items(); // 1201 Knife with 3 slots, 909 Jellopy without; 1301 is not in it
    http::global_init();
    test_support::HttpServer web([](const test_support::HttpRequest& r) {
        if (r.query == "id=1201")
            return test_support::HttpResponse::text(200, R"({"item":{"slots":1}})", "application/json");
        if (r.query == "id=1301")
            return test_support::HttpResponse::text(200, R"({"item":{"slots":2}})", "application/json");
        return test_support::HttpResponse::text(404, "none");
    });
    ui_style::reset_item_cache();
    api::set_base_url(web.base_url());

    EXPECT_EQ(item_rules::total_slots(1201), 3) << "the table's count, not the web's";
    EXPECT_EQ(item_rules::total_slots(909), 0);
    EXPECT_EQ(item_rules::total_slots(1301), 0) << "not known here: asked for, not come yet";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ui_style::item_cache_state(1301) == 1 && std::chrono::steady_clock::now() < until) {
        ui_style::poll_item_cache();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(item_rules::total_slots(1301), 2);
    EXPECT_EQ(web.request_count(), 1u) << "only the item the table does not know is asked for";

    // Without a web API such an item has no slots and nothing is asked.
    ui_style::reset_item_cache();
    api::set_base_url("");
    EXPECT_EQ(item_rules::total_slots(1301), 0);
    EXPECT_EQ(web.request_count(), 1u);
    ui_style::reset_item_cache();
}

TEST(InventoryRules, HeaderSortFollowsTheComboTable)
{
    InventoryWindow w;
    struct Case {
        int column;
        bool desc;
        SortBy key;
        bool want_desc;
    };
    // Item, Slots, Opts, Qty; the lock (5) and action (4) columns and no sort key leave it as it was.
    const Case cases[] = {
        {0, false, SortBy::Name, false},   {1, false, SortBy::Slots, false},    {1, true, SortBy::Slots, true},
        {5, false, SortBy::Slots, true},   {4, false, SortBy::Slots, true},     {2, false, SortBy::Options, false},
        {3, true, SortBy::Quantity, true}, {-1, false, SortBy::Quantity, true},
    };
    for (const Case& c : cases) {
        w.apply_header_sort_(c.column, c.desc);
        EXPECT_EQ(w.sort_by(), c.key) << "column " << c.column;
        EXPECT_EQ(w.sort_desc(), c.want_desc) << "column " << c.column;
    }
}

TEST(InventoryRules, DoubleClickAction)
{
    using A = InventoryWindow::ClickAction;
    struct Case {
        ItemSpec made;
        A want;
    };
    const Case cases[] = {
        {{1, 501, 0, 5}, A::Use},
        {{2, 1201, 5, 1, 0x2}, A::Equip},
        {{3, 1201, 5, 1, 0x2, true}, A::Unequip},
        {{4, 1201, 5, 1, 0x2, false, 0, false}, A::None}, // unidentified weapon
        {{5, 909, 3, 1}, A::None},
        {{6, 12000, 2, 1, 0x100, true}, A::Unequip}, // worn and usable: taken off
    };
    for (const Case& c : cases)
        EXPECT_EQ(InventoryWindow::double_click_action(item(c.made)), c.want) << "index " << c.made.index;
}

TEST(InventoryRules, LocksBelongToTheItemIdAndAreSaved)
{
    test_support::TempDir dir;
    const std::string path = (dir / "settings.ini").string();
    AppSettings settings;
    InventoryWindow::toggle_lock(settings, 1201, path.c_str());
    InventoryWindow::toggle_lock(settings, 501, path.c_str());
    EXPECT_EQ(settings.locked_items, (std::set<uint16_t>{501, 1201}));
    std::string text = test_support::read_file(dir / "settings.ini");
    EXPECT_NE(text.find("locked_items=501,1201"), std::string::npos) << text;
    InventoryWindow::toggle_lock(settings, 1201, path.c_str());
    text = test_support::read_file(dir / "settings.ini");
    EXPECT_NE(text.find("locked_items=501"), std::string::npos) << text;
    EXPECT_EQ(text.find("1201"), std::string::npos) << text;
}

TEST(InventoryRules, DropHandshake)
{
    load_items();
    InventoryWindow w;
    EXPECT_EQ(w.take_drop_request_(), InventoryWindow::DropStep::None);

    w.file_drop_request(item_rules::payload_of(item({7, 501, 0, 1}), false));
    EXPECT_TRUE(w.open);
    EXPECT_STREQ(w.drop_name, "Red Potion");
    EXPECT_EQ(w.take_drop_request_(), InventoryWindow::DropStep::SendOne);
    EXPECT_FALSE(w.drop_pending);
    EXPECT_EQ(w.take_drop_request_(), InventoryWindow::DropStep::None); // one frame only

    w.file_drop_request(item_rules::payload_of(item({8, 909, 3, 5}), false));
    EXPECT_EQ(w.drop_index, 8);
    EXPECT_EQ(w.drop_max, 5);
    EXPECT_EQ(w.drop_amount, 1);
    EXPECT_EQ(w.take_drop_request_(), InventoryWindow::DropStep::OpenDialog);

    w.file_drop_request(item_rules::payload_of(item({9, 31000, 3, 0}), false)); // unknown, amount 0
    EXPECT_EQ(w.drop_max, 1);
    EXPECT_STREQ(w.drop_name, "item");
}

// ---- in the GUI, against the fake map server ----

class InventoryGui : public InGamePeer {
  protected:
    void draw()
    {
        gui.frame([&] { win.draw(nullptr, nullptr, net, 1280, 720, layout, nullptr); });
    }
    test_support::GuiHarness gui;
    InventoryWindow win;
};

TEST_F(InventoryGui, DropDialogSendsTheClampedAmount)
{
    net.inventory_.items = {item({12, 909, 3, 5})};
    win.open = true;
    win.file_drop_request(item_rules::payload_of(net.inventory_.items[0], false));
    draw();
    draw();
    EXPECT_NE(ImGui::FindWindowByName("Drop item?"), nullptr);
    win.drop_amount = 4000; // what Ctrl+click typing can leave in the slider
    draw();
    EXPECT_EQ(win.drop_amount, 5);
    gui.key_down(imgui_compat::Key::Enter);
    draw();
    gui.key_up(imgui_compat::Key::Enter);
    draw();
    const std::vector<uint8_t> want = {0x37, 0x04, 0x0C, 0x00, 0x05, 0x00};
    const auto got = received(want.size());
    EXPECT_EQ(got, want) << hex(got);
}

TEST_F(InventoryGui, ASingleItemDropsWithoutADialog)
{
    net.inventory_.items = {item({3, 501, 0, 1})};
    win.file_drop_request(item_rules::payload_of(net.inventory_.items[0], false));
    draw();
    const std::vector<uint8_t> want = {0x37, 0x04, 0x03, 0x00, 0x01, 0x00};
    const auto got = received(want.size());
    EXPECT_EQ(got, want) << hex(got);
}

TEST_F(InventoryGui, CartTabStaysSelectedWhileItsCountChanges)
{
    net.status_.cart_limit = 100;
    net.status_.cart_count = 1;
    net.cart_ = {item({0, 501, 0, 3})};
    win.open = true;
    draw();
    win.select_cart_tab();
    draw();
    draw();
    ASSERT_EQ(win.tab(), 1);
    for (uint16_t count = 2; count < 6; ++count) {
        net.status_.cart_count = count;
        draw();
        EXPECT_EQ(win.tab(), 1) << "count " << count;
    }
}

// A right-click on an item opens the shared item detail for it, in the list as in the grid.
TEST_F(InventoryGui, RightClickOpensTheItemDetail)
{
    // The detail fetches the item's web document: from a closed loopback port here.
    http::global_init();
    api::set_base_url("http://127.0.0.1:9/api");
    InventoryItem knife = item({4, 1201, 5, 1});
    knife.identified = 1;
    knife.refine = 7;
    net.inventory_.items = {knife};
    win.open = true;
    for (int pass = 0; pass < 2; ++pass) {
        win.set_grid_view(pass == 1);
        ui_style::reset_item_cache();
        draw();
        draw();
        const ImGuiWindow* w = nullptr;
        for (const ImGuiWindow* x : ImGui::GetCurrentContext()->Windows)
            if (x->Active && !w && std::strstr(x->Name, "Inventory"))
                w = x;
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(gui.right_click_down(
            w->Pos.x + 40, w->Pos.y + 20, w->Pos.y + w->Size.y, 6,
            [&] { win.draw(nullptr, nullptr, net, 1280, 720, layout, nullptr); },
            [] { return ui_style::item_detail_open(); }))
            << "pass " << pass;
        EXPECT_EQ(ui_style::item_detail_id(), 1201);
        // The fetch ends (refused) before the next pass or the test's end.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ui_style::item_cache_state(1201) == 1 && std::chrono::steady_clock::now() < until) {
            ui_style::poll_item_cache();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(ui_style::item_cache_state(1201), 1);
    }
    ui_style::reset_item_cache();
}
