// The local server's web API stand-in speaks what the client reads: its documents go
// through the client's own readers (item detail, item classification, patch notes, the
// database window's lists and details, and the describer for the bonus scripts); its lists
// filter, sort and page as the window asks; a bad request gets an HTTP error and the
// stand-in goes on serving.
#include "local_server/web_api.h"
#include "raw_client.h"

#include "app/hud/name_plates.h"
#include "describe/script_format.h"
#include "fixtures/client_requests.h"
#include "sample_world.h"
#include "services/api_client.h"
#include "services/http.h"
#include "support/gui_harness.h"
#include "ui/hud_layout.h"
#include "ui/item_detail.h"
#include "ui/whats_new_panel.h"
#include "ui/windows/database_window.h"
#include "ui/windows/database_window_impl.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using fixtures::HttpRequest;
using fixtures::HttpResponse;

// Splits the target as an HTTP server would and hands it straight to WebApi::answer, so no socket
// or running server is needed. Percent escapes are passed on undecoded, which leaves the decoding,
// and the refusal of bad escapes, to the code under test.
HttpResponse get(const std::string& target, const std::string& method = "GET")
{
    HttpRequest r;
    r.method = method;
    r.target = target;
    // With no '?' in the target, q is npos: substr(0, npos) keeps the whole target as the path,
    // and the query must be set empty by hand because q + 1 would wrap to 0. For
    // "/database/items.php?id=501", q is 19, the path is the 19 characters before it and the query
    // is "id=501".
    const size_t q = target.find('?');
    r.path = target.substr(0, q);
    r.query = q == std::string::npos ? "" : target.substr(q + 1);
    return WebApi::answer(r);
}

// Runs a script through the client's describer and keeps only the text of its lines, dropping the
// tones, for checks that care only whether a script describes to anything at all.
std::vector<std::string> script_texts(const std::string& script)
{
    std::vector<std::string> out;
    for (const ScriptLine& l : format_item_script(script.c_str(), nullptr))
        out.push_back(l.text);
    return out;
}

TEST(WebApiStandIn, ItemDetailsReadBackAndTheKnifesScriptWritesTheThreeSigns)
{
    const HttpResponse knife = get("/database/items.php?id=" + std::to_string(sample_world::KNIFE_ID));
    // Fatal on purpose: an error answer has no item to parse, and the body in the message says why
    // it was refused.
    ASSERT_EQ(knife.status, 200) << knife.body;
    const ui_style::WebItem item = ui_style::parse_web_item(knife.body);
    EXPECT_EQ(item.name, "Knife");
    EXPECT_EQ(item.slots, 3);
    EXPECT_EQ(item.location, "Weapon");
    // The describer writes each comparison as its sign, each line a bonus (a good tone).
    const std::vector<ScriptLine> lines = format_item_script(item.script.c_str(), nullptr);
    std::vector<std::string> texts;
    for (const ScriptLine& l : lines) {
        texts.push_back(l.text);
        EXPECT_GT(l.tone, 0) << l.text;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"ATK +5", "Refine \u2265 7: Critical +3", "STR \u2264 50: HIT +10",
                                               "LUK \u2260 0: FLEE +2"}));

    const ui_style::WebItem card =
        ui_style::parse_web_item(get("/database/items.php?id=" + std::to_string(sample_world::KNIFE_CARD)).body);
    EXPECT_EQ(card.name, "Hornet Card");
    EXPECT_FALSE(script_texts(card.script).empty());
    EXPECT_FALSE(script_texts(ui_style::parse_web_item(get("/database/items.php?id=501").body).script).empty());

    // Every item of the sample world's item table has its details, under the table's name.
    for (const sample_world::Item& i : sample_world::ITEMS) {
        // The trace of a failure carries the table's name for the item, because an id alone says
        // little when one row of many breaks.
        const HttpResponse detail = get("/database/items.php?id=" + std::to_string(i.id));
        ASSERT_EQ(detail.status, 200) << i.name << ": " << detail.body;
        EXPECT_EQ(ui_style::parse_web_item(detail.body).name, i.name);
    }
}

// What the web API says of each item is what the sample world holds (its name, weight, slots and
// view), and of the merchant's wares what he asks and pays in the game.
TEST(WebApiStandIn, WhatItSaysOfEachItemIsWhatTheSampleWorldHolds)
{
    using test_support::u16_at;
    using test_support::u32_at;
    // Parses the raw JSON instead of using the client's reader, so numbers are compared as the API
    // sends them. at() throws when "item" is missing, which gtest reports as a failure of the
    // test.
    const auto item_doc = [](uint16_t id) {
        return nlohmann::json::parse(get("/database/items.php?id=" + std::to_string(id)).body).at("item");
    };
    // One classification document covers all items, so it is fetched once before the loop. Its
    // "items" object is keyed by the id as decimal text, and element 1 of an entry is the value
    // compared with class_num.
    const nlohmann::json classes = nlohmann::json::parse(get("/database/item_classify.php").body).at("items");
    for (const sample_world::Item& i : sample_world::ITEMS) {
        SCOPED_TRACE(i.name);
        const nlohmann::json doc = item_doc(i.id);
        EXPECT_EQ(doc.at("name"), i.name);
        EXPECT_EQ(doc.at("weight"), i.weight);
        EXPECT_EQ(doc.at("slots"), i.slots);
        EXPECT_EQ(classes.at(std::to_string(i.id)).at(1), i.class_num);
    }

    // The merchant's prices: what he sells, then his offer on one of each ware carried (the
    // garment as "@identify" gives it).
    test_support::PlayerOnMap on;
    // The steps of the trade depend on each other: the merchant is clicked first, then a deal list
    // is asked for, with 0 for what he sells and, further down, 1 for what he buys.
    ASSERT_TRUE(on.act(fixtures::npc_click_0090(LocalServer::MERCHANT_ID).take(), "deal opened"));
    ASSERT_TRUE(on.act(fixtures::buy_sell_00c5(LocalServer::MERCHANT_ID, 0).take(), "0x00C5 deal list"));
    const test_support::Bytes goods = on.next(0x00C6, 0);
    // The packet is a 4-byte head followed by 11-byte records, and checking the exact length first
    // keeps the reads in the loop inside the buffer. In each record the price is the first four
    // bytes and the item id the last two, so the second record starts at 15 and has its id at 24.
    ASSERT_EQ(goods.size(), 4 + 11 * sample_world::MERCHANT_GOODS);
    std::vector<std::pair<uint16_t, uint16_t>> one_each;
    for (size_t at = 4; at < goods.size(); at += 11) {
        const uint16_t id = u16_at(goods, at + 9);
        SCOPED_TRACE(id);
        EXPECT_EQ(item_doc(id).at("price_buy"), u32_at(goods, at));
        // The amount comes before the id in each pair, so this builds an order for one of every
        // good on offer.
        one_each.push_back({1, id});
    }
    ASSERT_TRUE(on.act(fixtures::trade_lines(0x00C8, one_each).take(), "0x00C8 buy"));
    ASSERT_TRUE(on.act(fixtures::chat_00f3("Wanderer : @identify").take(), "identify offered"));
    // One 0x0A0C is expected for each good bought and one more for the garment. Waiting for all of
    // them matters because the map below is built from the answers received so far, and a late one
    // would leave its place without an id.
    ASSERT_TRUE(on.map->wait_count(0x0A0C, one_each.size() + 1)) << on.map->answer_ids();
    std::map<uint16_t, uint16_t> carried; // inventory place: item id
    for (const test_support::Bytes& a : on.map->answers())
        if (u16_at(a, 0) == 0x0A0C)
            carried[u16_at(a, 2)] = u16_at(a, 6);
    ASSERT_TRUE(on.act(fixtures::buy_sell_00c5(LocalServer::MERCHANT_ID, 1).take(), "0x00C5 deal list"));
    const test_support::Bytes offers = on.next(0x00C7, 0);
    // Offers are 10-byte records after the same 4-byte head: an inventory place in the first two
    // bytes and the merchant's price in the four after it. The count also proves that every ware
    // is carried by now.
    ASSERT_EQ(offers.size(), 4 + 10 * std::size(sample_world::WARES));
    for (size_t at = 4; at < offers.size(); at += 10) {
        // An offer names only the inventory place, so the id has to come from the pick-up answers
        // gathered above. A place that none of them named would read as id 0.
        const uint16_t id = carried[u16_at(offers, at)];
        SCOPED_TRACE(id);
        EXPECT_EQ(item_doc(id).at("price_sell"), u32_at(offers, at + 2));
    }
}

// Feeds two more documents to the client's readers. The loop checks that every id is present
// before the lookups by operator[], which would quietly insert a default entry for a missing one.
TEST(WebApiStandIn, ClassificationAndPatchNotesReadBack)
{
    ItemClassifyMap classes;
    bool walked = false;
    ASSERT_TRUE(parse_item_classify(get("/database/item_classify.php").body, classes, &walked));
    EXPECT_TRUE(walked);
    for (const sample_world::Item& i : sample_world::ITEMS)
        EXPECT_EQ(classes.count(i.id), 1u) << i.name;
    EXPECT_EQ(classes[sample_world::KNIFE_ID].location, sample_world::KNIFE_POSITIONS);
    EXPECT_EQ(classes[sample_world::GARMENT_ID].location, sample_world::GARMENT_POSITIONS);

    WhatsNewPanel news;
    // The body is given to the panel's parser directly, so no download takes part. The count is
    // then asserted before entries 0 and 1 are compared, since indexing past the end would be
    // undefined.
    news.parse_body_(get("/news.json").body);
    ASSERT_EQ(news.state, 2) << news.error;
    ASSERT_GE(news.entries.size(), 2u);
    EXPECT_GT(news.entries[0].date, news.entries[1].date) << "newest first";
    EXPECT_TRUE(whats_new_has_news(news.state, news.entries, ""));
}

// The ids of a list document's rows, in its order, and its total and page count.
struct Listed {
    std::vector<int> ids;
    // No real count is negative, so an unfilled Listed cannot pass for a result. From C++14 on,
    // these defaults still allow brace initialisation, which the table of cases relies on: ids,
    // total, pages.
    int total = -1, pages = -1;
};

// The key names the array of rows, "items" or "monsters". A missing member or a value of the wrong
// type throws, so a malformed document fails the test instead of reading as an empty list.
Listed listed(const HttpResponse& r, const char* key)
{
    Listed out;
    const nlohmann::json doc = nlohmann::json::parse(r.body);
    for (const auto& row : doc.at(key))
        out.ids.push_back(row.at("id").get<int>());
    out.total = doc.at("total").get<int>();
    out.pages = doc.at("pages").get<int>();
    return out;
}

TEST(WebApiStandIn, ListsFilterSortAndPageAsTheWindowAsks)
{
    const int knife = sample_world::KNIFE_ID, card = sample_world::KNIFE_CARD, pebble = sample_world::PEBBLE_ID,
              coat = sample_world::GARMENT_ID, buckler = sample_world::BUCKLER_ID, cape = sample_world::CAPE_ID;
    struct Case {
        std::string target;
        Listed expected;
    };
    // The total counts the rows that match before paging, and pages is that total divided by the
    // limit, rounded up: 7 items at limit 2 make 4 pages. No match still makes 1 page, and a page
    // past the end has no rows but keeps the same total and page count.
    const Case cases[] = {
        // The window's first request, and its sorts (equal weights keep the table's order).
        {"/database/items.php?limit=50&sort=id&dir=asc", {{501, pebble, knife, buckler, coat, cape, card}, 7, 1}},
        {"/database/items.php?limit=50&sort=id&dir=desc", {{card, cape, coat, buckler, knife, pebble, 501}, 7, 1}},
        {"/database/items.php?limit=50&sort=weight&dir=desc", {{knife, buckler, coat, cape, 501, pebble, card}, 7, 1}},
        {"/database/items.php?limit=50&sort=name&dir=asc", {{coat, card, knife, 501, pebble, buckler, cape}, 7, 1}},
        // Search by name (any case, percent-encoded) or by id; a type filter.
        {"/database/items.php?q=KNI&limit=50&sort=id&dir=asc", {{knife}, 1, 1}},
        {"/database/items.php?q=hornet%20card&limit=50", {{card}, 1, 1}},
        {"/database/items.php?q=501", {{501}, 1, 1}},
        {"/database/items.php?type=Card&limit=50&sort=id&dir=asc", {{card}, 1, 1}},
        {"/database/items.php?type=Armor", {{buckler, coat, cape}, 3, 1}},
        {"/database/items.php?type=Ammo", {{}, 0, 1}},
        // Pages of two: the last holds the rest, one past the last is empty.
        {"/database/items.php?limit=2&sort=id&dir=asc", {{501, pebble}, 7, 4}},
        {"/database/items.php?page=4&limit=2&sort=id&dir=asc", {{card}, 7, 4}},
        {"/database/items.php?page=5&limit=2", {{}, 7, 4}},
        // Monsters with the filters the window sends.
        {"/database/monsters.php?limit=50&sort=id&dir=asc", {{sample_world::MONSTER_CLASS}, 1, 1}},
        {"/database/monsters.php?element=2&race=4&size=0&natural=1&lv_min=1&lv_max=10&limit=50",
         {{sample_world::MONSTER_CLASS}, 1, 1}},
        {"/database/monsters.php?mvp=1&limit=50", {{}, 0, 1}},
        {"/database/monsters.php?element=3", {{}, 0, 1}},
    };
    for (const Case& c : cases) {
        const HttpResponse r = get(c.target);
        ASSERT_EQ(r.status, 200) << c.target << ": " << r.body;
        const char* key = c.target.find("monsters") != std::string::npos ? "monsters" : "items";
        const Listed got = listed(r, key);
        // Vector equality checks the order too, which is what tests the sorting; the count of ids
        // alone would not.
        EXPECT_EQ(got.ids, c.expected.ids) << c.target;
        EXPECT_EQ(got.total, c.expected.total) << c.target;
        EXPECT_EQ(got.pages, c.expected.pages) << c.target;
    }
    // The maps list names both maps; the first has the monsters.
    const nlohmann::json maps = nlohmann::json::parse(get("/database/maps.php?limit=50").body);
    // Asserted before the indexing below, because operator[] past the end of a const JSON array is
    // undefined.
    ASSERT_EQ(maps.at("maps").size(), 2u);
    EXPECT_EQ(maps["maps"][0]["map"], sample_world::MAP_NAME);
    EXPECT_GT(maps["maps"][0]["total_amount"].get<int>(), 0);
}

// The answers keep two kinds of mistake apart. A value that cannot be read or is out of range gets
// 400, while a well-formed one that names nothing gets 404: "-5" is a readable number but no item,
// whereas "1201x" and "99999999999999" are refused as ids. A wrong method gets 405.
TEST(WebApiStandIn, ABadRequestGetsAnHttpError)
{
    struct Case {
        std::string target;
        int status;
        // Kept last with a default, so that only the rows about a wrong method need to spell one
        // out.
        std::string method = "GET";
    };
    const Case cases[] = {
        {"/database/items.php?id=abc", 400},
        {"/database/items.php?id=", 400},
        {"/database/items.php?id=1201x", 400},
        {"/database/items.php?id=99999999999999", 400},
        {"/database/items.php?id=999", 404},
        {"/database/items.php?id=-5", 404},
        {"/database/items.php?page=0", 400},
        {"/database/items.php?limit=101", 400},
        {"/database/items.php?limit=-1", 400},
        {"/database/items.php?sort=price", 400},
        {"/database/items.php?dir=up", 400},
        {"/database/items.php?type=Sword", 400},
        {"/database/items.php?q=%zz", 400},
        {"/database/items.php?q=%4", 400},
        {"/database/items.php?=1", 400},
        {"/database/items.php?limit", 400},
        {"/database/monsters.php?element=10", 400},
        {"/database/monsters.php?mvp=2", 400},
        {"/database/monsters.php?size=-2", 400},
        {"/database/monsters.php?id=1", 404},
        {"/database/maps.php?id=nowhere", 404},
        {"/database/maps.php?id=%ff%fe", 404}, // not UTF-8: still one JSON answer
        {"/database/other.php", 404},
        {"/", 404},
        {"/news.json", 405, "POST"},
        {"/database/items.php?id=1201", 405, "DELETE"},
    };
    for (const Case& c : cases) {
        const HttpResponse r = get(c.target, c.method);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << ": " << r.body;
        // With exceptions turned off, a body that is not JSON gives a discarded value, which is
        // not an object. The row then fails with its target and body in the message, and the rows
        // after it still run.
        const nlohmann::json doc = nlohmann::json::parse(r.body, nullptr, false);
        EXPECT_TRUE(doc.is_object() && doc.contains("error")) << c.target << ": " << r.body;
    }
}

// The database window, drawn headless, against the stand-in on loopback: the first page of
// each list and a detail of each kind load and are read.
TEST(WebApiStandIn, TheDatabaseWindowLoadsItsListsAndDetails)
{
    // Guards the list of reported lines, which the callback fills and the end of the test reads.
    // Both are declared before the server so that they outlive it, as its callback refers to them.
    std::mutex mutex;
    std::vector<std::string> reported;
    WebApi web([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        reported.push_back(line);
    });
    std::string error;
    ASSERT_TRUE(web.start(0, &error)) << error;
    http::global_init();
    // The address is known only once the server has started, and it must be set before the window
    // opens and prefetches, or those requests would go elsewhere.
    api::set_base_url(web.base_url());

    test_support::GuiHarness gui;
    HudLayout layout{std::filesystem::temp_directory_path() / "quenmar_web_api_test_hud.ini"};
    DatabaseWindow window;
    // Through the window's internals the test can select rows, switch tabs and look at the loaded
    // documents without simulating mouse input.
    DatabaseWindow::Impl& s = window.impl();
    window.open();
    window.prefetch();
    // Draws frame after frame until the condition holds, testing it after each frame, and gives up
    // with false after 30 seconds. The steady clock keeps the deadline unaffected by changes to
    // the system time.
    const auto frames_until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            gui.frame([&] { window.draw(nullptr, nullptr, 1280, 720, layout, nullptr); });
            if (done())
                return true;
        }
        return false;
    };
    using dbdoc::DocState;
    // Only Loaded counts, so a load that ends in any other state keeps the frames going to the
    // deadline, after which the assertion prints the document's error.
    const auto loaded = [](const dbdoc::AsyncDoc& d) { return d.state() == DocState::Loaded; };

    ASSERT_TRUE(frames_until([&] {
        return loaded(s.items_list) && s.items_total == static_cast<int>(std::size(sample_world::ITEMS));
    })) << s.items_list.error;
    s.select_item_row(sample_world::KNIFE_ID);
    ASSERT_TRUE(frames_until([&] { return loaded(s.item_doc); })) << s.item_doc.error;
    EXPECT_STREQ(dbdoc::j_cstr(*dbdoc::object_member(s.item_doc.doc, "item"), "name", ""), "Knife");

    // The tab request is a plain field, so it needs drawn frames to take effect; the wait that
    // follows supplies them. Tab 1 leads to the monster list and tab 2, later, to the maps.
    s.force_tab = 1;
    ASSERT_TRUE(frames_until([&] { return loaded(s.mobs_list) && s.mobs_total == 1; })) << s.mobs_list.error;
    s.follow_mob_link(sample_world::MONSTER_CLASS);
    ASSERT_TRUE(frames_until([&] { return loaded(s.mob_doc); })) << s.mob_doc.error;
    // A detail must arrive with rows in both arrays: a document that loads but has no spawns or
    // drops would fail here.
    EXPECT_NE(dbdoc::nonempty_array(s.mob_doc.doc, "spawns_in"), nullptr);
    EXPECT_NE(dbdoc::nonempty_array(s.mob_doc.doc, "drops"), nullptr);

    s.force_tab = 2;
    ASSERT_TRUE(frames_until([&] { return loaded(s.maps_list) && s.maps_total == 2; })) << s.maps_list.error;
    s.follow_map_link(sample_world::MAP_NAME);
    ASSERT_TRUE(frames_until([&] { return loaded(s.map_doc); })) << s.map_doc.error;
    EXPECT_NE(dbdoc::nonempty_array(s.map_doc.doc, "spawns"), nullptr);

    // Each request was reported with its answer.
    std::lock_guard<std::mutex> lock(mutex);
    // The search is for a whole line, made of "web", the method, the target with its query, and
    // the status. Its position does not matter, so other requests the window makes around it
    // cannot upset the check.
    EXPECT_NE(std::find(reported.begin(), reported.end(),
                        "web GET /database/items.php?id=" + std::to_string(sample_world::KNIFE_ID) + " 200"),
              reported.end());
    EXPECT_NE(std::find(reported.begin(), reported.end(), "web GET /database/maps.php?id=sample 200"), reported.end());
}

} // namespace
