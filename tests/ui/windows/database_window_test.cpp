// The database window against a local web API: lists, paging, details, links between
// the tabs, and the errors of a 500, a time-out and a body that is not JSON.

#include "services/api_client.h"
#include "services/http.h"
#include "support/drawn_text.h"
#include "support/gui_harness.h"
#include "support/http_server.h"
#include "ui/hud_layout.h"
#include "ui/item_detail.h"
#include "ui/ui_style.h"
#include "ui/windows/database_window.h"
#include "ui/windows/database_window_impl.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using test_support::HttpRequest;
using test_support::HttpResponse;
using test_support::HttpServer;

namespace {

int query_int(const std::string& query, const std::string& name, int def)
{
    const std::string key = name + "=";
    size_t at = 0;
    while ((at = query.find(key, at)) != std::string::npos) {
        if (at == 0 || query[at - 1] == '&')
            return static_cast<int>(std::strtol(query.c_str() + at + key.size(), nullptr, 10));
        at += key.size();
    }
    return def;
}

HttpResponse json(std::string body) { return HttpResponse::text(200, std::move(body), "application/json"); }

// The web API: three pages of items, one of monsters and maps; item 500 fails with a
// 500, monster 666 never answers, map "broken" is not JSON.
HttpResponse serve(const HttpRequest& req)
{
    const int id = query_int(req.query, "id", -1);
    if (req.path == "/api/database/items.php") {
        if (id == 500)
            return HttpResponse::text(500, "internal error");
        if (id > 0)
            return json(R"({"item":{"id":)" + std::to_string(id) +
                        R"(,"name":"Knife","type":"Weapon","subtype":"Dagger","weight":400,"weapon_level":1,
                           "script":"bonus bStr,1;","locations":["Right Hand"]},
                           "dropped_by":[{"ID":1002,"iName":"Poring","LV":1,"chance_pct":2.5},
                                         {"ID":1002,"iName":"Poring","LV":1,"chance_pct":2.5}],
                           "item_sources":[{"source_id":603,"source_name":"Old Blue Box","chance_pct":1}],
                           "sold_by_npc":[{"npc_name":"Tool Dealer","map":"prontera","x":1,"y":2,"price":50}]})");
        const int page = query_int(req.query, "page", 1);
        return json(R"({"items":[{"id":)" + std::to_string(500 + page) +
                    R"(,"name_english":"Knife","weight":15},{"id":0},{"id":"x"}],"total":120,"pages":3})");
    }
    if (req.path == "/api/database/monsters.php") {
        if (id == 666) {
            HttpResponse held = json("{}");
            held.stall_after = 0;
            return held;
        }
        if (id > 0)
            return json(R"({"monster":{"id":)" + std::to_string(id) +
                        R"(,"name":"Poring","is_mvp":false,"mode":["Looter",1,"Plant"]},
                           "spawns_in":[{"map":"prt_fild08","amount":5},{"map":"prt_fild08","amount":3}],
                           "drops":[{"item_id":0,"id":512,"item_name":"Apple","rate_pct":10}]})");
        return json(R"({"monsters":[{"id":1002,"name":"Poring","is_mvp":1}],"pages":1})");
    }
    if (req.path == "/api/database/maps.php") {
        if (req.query == "id=broken")
            return json(R"({"spawns": [)");
        if (req.query.rfind("id=", 0) == 0)
            return json(R"({"spawns":[{"mob_id":1002,"name":"Poring","amount":5},
                                      {"mob_id":1002,"name":"Poring","amount":3,"respawn_min":0}]})");
        return json(R"({"maps":[{"map":"prt_fild08","total_amount":8,"distinct_mobs":1}]})");
    }
    return HttpResponse::text(404, "no such page");
}

class DatabaseWindowWeb : public ::testing::Test {
  protected:
    void SetUp() override
    {
        test_support::reveal_cut_glyphs(); // a label cut between two glyphs shows as cut
        http::global_init();
        api::set_base_url(server.url("/api"));
        window.open();
    }
    void TearDown() override { http::set_limits(http::Limits{}); }
    ~DatabaseWindowWeb() override { ui_style::forget_fonts(); } // they go with the harness's atlas

    // A frame of the window in the client's fonts.
    void draw()
    {
        gui.frame([&] { window.draw(ui_font_header, ui_font_body, 1280, 720, layout, nullptr); });
    }

    // Draws frames until done holds, for at most 20 s.
    bool frames_until(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            draw();
            if (done())
                return true;
        }
        return false;
    }

    bool requested(const std::string& target) const
    {
        for (const HttpRequest& r : server.requests())
            if (r.target == target)
                return true;
        return false;
    }

    HttpServer server{serve};
    test_support::GuiHarness gui{1280, 720, [] {
                                     ui_style::load_fonts(std::string(QUENMAR_TEST_BINARY_DIR) + "/src/");
                                     ui_style::apply(0);
                                 }};
    HudLayout layout{std::filesystem::temp_directory_path() / "quenmar_db_test_hud.ini"};
    DatabaseWindow window;
    DatabaseWindow::Impl& s = window.impl();
};

} // namespace

TEST_F(DatabaseWindowWeb, ItemsListPageAndDetail)
{
    ASSERT_TRUE(frames_until([&] { return s.items_list.state() == dbdoc::DocState::Loaded; }));
    EXPECT_TRUE(requested("/api/database/items.php?limit=50&sort=id&dir=asc"));
    draw(); // the table reads the page's totals
    EXPECT_EQ(s.items_total, 120);
    EXPECT_EQ(s.items_pages, 3);
    // Only the Items tab was drawn: the other lists wait for their tabs.
    EXPECT_FALSE(s.mobs_list.req);
    EXPECT_TRUE(s.mobs_dirty);

    s.items_page = 2; // as "Next >" does
    s.items_dirty = true;
    ASSERT_TRUE(frames_until(
        [&] { return s.items_list.state() == dbdoc::DocState::Loaded && s.items_list.doc["items"][0]["id"] == 502; }));
    EXPECT_TRUE(requested("/api/database/items.php?page=2&limit=50&sort=id&dir=asc"));

    s.select_item_row(502);
    ASSERT_TRUE(frames_until([&] { return s.item_doc.state() == dbdoc::DocState::Loaded; }));
    EXPECT_TRUE(requested("/api/database/items.php?id=502"));
    draw();
}

// The pager counts the page it is drawn over from the frame that takes the page in (it read
// the totals of the page before, none at first).
TEST_F(DatabaseWindowWeb, ThePagerCountsThePageItIsDrawnOver)
{
    ASSERT_TRUE(frames_until([&] { return s.items_list.state() == dbdoc::DocState::Loaded; }));
    const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
    ASSERT_TRUE(test_support::find_drawn(texts, "501")) << test_support::drawn_lines(texts);
    EXPECT_TRUE(test_support::find_drawn(texts, "Page 1 / 3")) << test_support::drawn_lines(texts);
    EXPECT_TRUE(test_support::find_drawn(texts, "(120 total)")) << test_support::drawn_lines(texts);
}

// Texts of the Database window in the last frame that its clipping cut, or that a table
// header shortened to an ellipsis.
std::string cut_texts()
{
    std::string out;
    for (const test_support::DrawnText& t : test_support::drawn_texts()) {
        const ImGuiWindow* w = test_support::window_of(t.list);
        if ((!t.cut.empty() || t.text.find("\xE2\x80\xA6") != std::string::npos) && w &&
            std::strstr(w->RootWindow->Name, "Database"))
            out += " \"" + t.text + "\"";
    }
    return out;
}

// In the client's fonts at 1280 x 720, the list's headers and rows and the item's stat grid
// show their texts whole, from the first frame each table is drawn in.
TEST_F(DatabaseWindowWeb, ListAndStatGridShowTheirTextsWholeFromTheirFirstFrame)
{
    ASSERT_TRUE(frames_until([&] { return s.items_list.state() == dbdoc::DocState::Loaded; }));
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(cut_texts(), "") << "the list, frame " << frame;
        draw();
    }
    s.select_item_row(501);
    ASSERT_TRUE(frames_until([&] { return s.item_doc.state() == dbdoc::DocState::Loaded; }));
    for (int frame = 0; frame < 2; ++frame) {
        const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
        EXPECT_TRUE(test_support::find_drawn(texts, "Min Lv")) << test_support::drawn_lines(texts);
        EXPECT_EQ(cut_texts(), "") << "the detail, frame " << frame;
        draw();
    }
}

// The details read the knife's weight (400 tenths) as the list and the Item Detail window do:
// 40.0, not 400.
TEST_F(DatabaseWindowWeb, TheDetailsReadTheWeightInWholeUnitsAsTheListDoes)
{
    s.select_item_row(501);
    ASSERT_TRUE(frames_until([&] { return s.item_doc.state() == dbdoc::DocState::Loaded; }));
    draw();
    const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
    ImVec2 label_min, label_max;
    ASSERT_TRUE(test_support::find_drawn(texts, "Weight", &label_min, &label_max)) << test_support::drawn_lines(texts);
    // The value: the nearest text right of the label on its line.
    const test_support::DrawnText* value = nullptr;
    for (const test_support::DrawnText& t : texts)
        if (t.min.x > label_max.x && t.min.y < label_max.y && t.max.y > label_min.y &&
            (!value || t.min.x < value->min.x))
            value = &t;
    ASSERT_NE(value, nullptr) << test_support::drawn_lines(texts);
    EXPECT_EQ(value->text, "40.0");
}

TEST_F(DatabaseWindowWeb, LinksMoveBetweenTabs)
{
    s.select_item_row(501);
    ASSERT_TRUE(frames_until([&] { return s.item_doc.state() == dbdoc::DocState::Loaded; }));

    // "Dropped by" -> the monster in the Monsters tab, whose body now polls and lists.
    s.follow_mob_link(1002);
    ASSERT_TRUE(frames_until([&] {
        return s.mob_doc.state() == dbdoc::DocState::Loaded && s.mobs_list.state() == dbdoc::DocState::Loaded;
    }));
    EXPECT_TRUE(requested("/api/database/monsters.php?id=1002"));
    EXPECT_TRUE(requested("/api/database/monsters.php?limit=50&sort=id&dir=asc"));
    EXPECT_EQ(s.force_tab, -1);

    // "Spawns in" -> the map roster in the Maps tab.
    s.follow_map_link("prt_fild08");
    ASSERT_TRUE(frames_until([&] { return s.map_doc.state() == dbdoc::DocState::Loaded; }));
    EXPECT_TRUE(requested("/api/database/maps.php?id=prt_fild08"));
    draw();

    // The roster's monster -> back to Monsters, requested again though it is loaded.
    const size_t before = server.request_count();
    s.follow_mob_link(1002);
    ASSERT_TRUE(frames_until([&] { return s.mob_doc.state() == dbdoc::DocState::Loaded; }));
    EXPECT_GT(server.request_count(), before);
}

namespace {

// The label of the selected tab of the window's tab bar; empty when there is none.
std::string selected_tab()
{
    ImGuiContext& ctx = *ImGui::GetCurrentContext();
    for (int i = 0; i < ctx.TabBars.GetMapSize(); ++i)
        if (const ImGuiTabBar* bar = ctx.TabBars.TryGetMapData(i))
            for (const ImGuiTabItem& t : bar->Tabs)
                if (t.ID == bar->SelectedTabId && std::string(bar->GetTabName(&t)) != "")
                    return bar->GetTabName(&t);
    return "";
}

// Whether the last frame drew `text` as a detail pane draws an entry's name: in gold.
bool drawn_as_name(const char* text)
{
    const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
    for (const test_support::DrawnMatch& m : test_support::find_all_drawn(texts, text))
        if (m.text->colour == ImGui::GetColorU32(ui_style::COL_GOLD))
            return true;
    return false;
}

} // namespace

// A link clicked in the body of a tab that comes after the one it names: a monster's drop
// (Monsters, to Items) and a map roster's monster (Maps, to Monsters). The window moves to the
// tab the link names, whose detail pane draws the linked entry.
TEST_F(DatabaseWindowWeb, ALinkToAnEarlierTabSelectsThatTab)
{
    struct Case {
        const char* what;
        std::function<void()> open;              // the later tab with the link in its pane
        std::function<bool()> opened;            // its document in
        const char* link;                        // the link's drawn text
        const char* tab;                         // the tab it names
        const char* name;                        // the linked entry's name, as its detail pane draws it
        std::function<dbdoc::DocState()> linked; // the linked entry's document
    };
    const Case cases[] = {
        {"a monster's drop", [&] { s.follow_mob_link(1002); },
         [&] { return s.mob_doc.state() == dbdoc::DocState::Loaded; }, "Apple", "Items", "Knife",
         [&] { return s.item_doc.state(); }},
        {"a map roster's monster", [&] { s.follow_map_link("prt_fild08"); },
         [&] { return s.map_doc.state() == dbdoc::DocState::Loaded; }, "1002", "Monsters", "Poring",
         [&] { return s.mob_doc.state(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.open();
        ASSERT_TRUE(frames_until(c.opened));
        draw();
        ASSERT_NE(selected_tab(), c.tab);
        ImVec2 min, max;
        ASSERT_TRUE(test_support::find_drawn(test_support::drawn_texts(), c.link, &min, &max)) << c.link;
        gui.click(ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f),
                  [&] { window.draw(nullptr, nullptr, 1280, 720, layout, nullptr); });
        ASSERT_TRUE(frames_until([&] { return c.linked() == dbdoc::DocState::Loaded && drawn_as_name(c.name); }))
            << "on the " << selected_tab() << " tab";
        EXPECT_EQ(selected_tab(), c.tab);
        EXPECT_EQ(s.force_tab, -1);
    }
}

TEST_F(DatabaseWindowWeb, ErrorsShowAndLeaveTheWindowUsable)
{
    s.select_item_row(500);
    ASSERT_TRUE(frames_until([&] { return s.item_doc.state() == dbdoc::DocState::Failed; }));
    EXPECT_EQ(s.item_doc.error, "HTTP 500");
    EXPECT_EQ(s.item_doc.status, 500);
    s.select_item_row(500); // the failed row again: nothing is retried
    EXPECT_EQ(s.item_doc.state(), dbdoc::DocState::Failed);
    s.select_item_row(501);
    ASSERT_TRUE(frames_until([&] { return s.item_doc.state() == dbdoc::DocState::Loaded; }));

    s.follow_map_link("broken");
    ASSERT_TRUE(frames_until([&] { return s.map_doc.state() == dbdoc::DocState::Failed; }));
    EXPECT_EQ(s.map_doc.error.rfind("parse: ", 0), 0u) << s.map_doc.error;
    EXPECT_TRUE(s.map_doc.doc.is_null());

    http::Limits limits;
    limits.get_timeout_s = 1;
    http::set_limits(limits);
    s.follow_mob_link(666);
    ASSERT_TRUE(frames_until([&] { return s.mob_doc.state() == dbdoc::DocState::Failed; }));
    EXPECT_NE(s.mob_doc.error.find("Timeout"), std::string::npos) << s.mob_doc.error;
    http::set_limits(http::Limits{});

    s.follow_mob_link(1002);
    ASSERT_TRUE(frames_until([&] { return s.mob_doc.state() == dbdoc::DocState::Loaded; }));
    EXPECT_TRUE(window.is_open());
}

TEST_F(DatabaseWindowWeb, PrefetchedListsWaitForTheirTabs)
{
    window.close();
    window.prefetch();
    ASSERT_TRUE(server.wait_for_requests(3, 20000));
    draw(); // closed: nothing is polled
    EXPECT_TRUE(s.maps_list.req);
    window.open();
    s.force_tab = 2;
    ASSERT_TRUE(frames_until([&] { return s.maps_list.state() == dbdoc::DocState::Loaded; }));
    EXPECT_EQ(server.request_count(), 3u); // the prefetched pages were taken in, not asked again
}

// A right-click on an item row opens the shared item detail for that id and leaves the
// list's selection as it was.
TEST_F(DatabaseWindowWeb, RightClickOnAnItemRowOpensTheItemDetail)
{
    ui_style::reset_item_cache();
    ASSERT_TRUE(frames_until([&] { return s.items_list.state() == dbdoc::DocState::Loaded; }));
    draw();
    // The list's table (its scrolling region is a window of its own).
    const ImGuiWindow* w = nullptr;
    for (const ImGuiWindow* x : ImGui::GetCurrentContext()->Windows)
        if (x->Active && std::strstr(x->Name, "##items_tbl"))
            w = x;
    ASSERT_NE(w, nullptr);
    const int selected_before = s.item_selected;
    ASSERT_TRUE(gui.right_click_down(
        w->Pos.x + 60, w->Pos.y + 2, w->Pos.y + w->Size.y, 6,
        [&] { window.draw(ui_font_header, ui_font_body, 1280, 720, layout, nullptr); },
        [] { return ui_style::item_detail_open(); }));
    ASSERT_TRUE(ui_style::item_detail_open());
    EXPECT_EQ(ui_style::item_detail_id(), 501);
    EXPECT_EQ(s.item_selected, selected_before);
    // The detail's own fetch of the item ends before the test does.
    EXPECT_TRUE(frames_until([] {
        ui_style::poll_item_cache();
        return ui_style::item_cache_state(501) != 1;
    }));
    ui_style::reset_item_cache();
}
