/*
 * Checks how item details are read from JSON, turned into texts and colours, cached by item id and
 * drawn in the detail window. The first tests call the parsing and text functions directly with
 * tables of cases. The ItemCache tests run real fetches against a local HttpServer: asking for an
 * item or opening its window starts a fetch, settle polls the cache until that fetch ends, and
 * then the entry, the request count or the drawn texts are checked. The cache, the base URL and
 * the HTTP limits outlive a single test, so the fixture sets them up anew for each one.
 */
#include "ui/item_detail.h"

#include "data/item_db.h"
#include "net/inventory_item.h"
#include "platform/time.h"
#include "services/api_client.h"
#include "services/http.h"
#include "support/drawn_text.h"
#include "support/gui_harness.h"
#include "support/http_server.h"
#include "ui/ui_style.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using test_support::GuiHarness;
using test_support::HttpResponse;
using test_support::HttpServer;

// ---- document reading ------------------------------------------------------------------

TEST(ItemDetailDocument, NumberMembersAsInt)
{
    // Fractions are cut toward zero (12.9 gives 12, -3.7 gives -3) and a string counts by its
    // leading digits ("15abc" gives 15). A value of another type gives 0, as does a number outside
    // the int range.
    struct Case {
        const char* value; // JSON of the "attack" member
        int32_t expected;
    };
    // clang-format off
    const Case cases[] = {
        {"42", 42}, {"-7", -7}, {"12.9", 12}, {"-3.7", -3}, {"\"15\"", 15}, {"\"15abc\"", 15},
        {"\"abc\"", 0}, {"null", 0}, {"true", 0}, {"[1]", 0}, {"{}", 0},
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        // outside the int range: the default, not a wrapped or saturated value
        {"2147483648", 0}, {"-2147483649", 0}, {"18446744073709551615", 0}, {"1e300", 0},
        {"\"99999999999\"", 0}, {"\"-99999999999\"", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The value goes in as raw JSON, so a case can be of any type: the text 42 makes
        // {"item":{"attack":42}}, while a case with its own quotes makes a string member.
        const std::string doc = std::string("{\"item\":{\"attack\":") + c.value + "}}";
        EXPECT_EQ(ui_style::parse_web_item(doc).attack, c.expected) << c.value;
    }
}

TEST(ItemDetailDocument, AllFieldsAndMissingOnes)
{
    // The numbers are given in mixed forms on purpose: magic_attack is the string "5" and
    // weapon_level the fraction 2.5, which is read as 2. The location is not the raw "Right Hand"
    // but the text made from it, "Weapon".
    const ui_style::WebItem full = ui_style::parse_web_item(
        R"({"item":{"name":"Blade","type":"Weapon","subtype":"Dagger","attack":35,"magic_attack":"5",)"
        R"("defense":1,"slots":3,"weight":150,"equip_level_min":12,"weapon_level":2.5,)"
        R"("locations":["Right Hand"],"script":"bonus bStr,1;","equip_script":"a","unequip_script":"b"}})");
    EXPECT_EQ(full.name, "Blade");
    EXPECT_EQ(full.type, "Weapon");
    EXPECT_EQ(full.subtype, "Dagger");
    EXPECT_EQ(full.attack, 35);
    EXPECT_EQ(full.magic_attack, 5);
    EXPECT_EQ(full.defense, 1);
    EXPECT_EQ(full.slots, 3);
    EXPECT_EQ(full.weight, 150);
    EXPECT_EQ(full.equip_level_min, 12);
    EXPECT_EQ(full.weapon_level, 2);
    EXPECT_EQ(full.location, "Weapon");
    EXPECT_EQ(full.script, "bonus bStr,1;");
    EXPECT_EQ(full.equip_script, "a");
    EXPECT_EQ(full.unequip_script, "b");

    // A missing or null item and members of the wrong type are no errors: they leave the defaults.
    // Callers therefore can't tell such a document from an item that has no data.
    for (const char* doc : {"{}", R"({"item":null})", R"({"item":{"name":5,"script":[]}})", R"({"other":1})"}) {
        const ui_style::WebItem empty = ui_style::parse_web_item(doc);
        EXPECT_EQ(empty.name, "") << doc;
        EXPECT_EQ(empty.script, "") << doc;
        EXPECT_EQ(empty.slots, 0) << doc;
    }
}

TEST(ItemDetailDocument, MalformedDocumentsThrow)
{
    // The document itself must be an object, so even valid JSON such as [] or 42 throws. A wrong
    // type inside locations throws too, unlike one in name or script, and so does a string that is
    // not valid UTF-8.
    for (const char* doc : {"", "{", "not json", "[]", "42", "\"x\"", R"({"item":{"locations":["Head", 3]}})",
                            "{\"item\":{\"name\":\"\xff\xfe\"}}"}) {
        EXPECT_THROW(ui_style::parse_web_item(doc), std::exception) << doc;
    }
}

TEST(ItemDetailRules, LocationText)
{
    // The hands are taken together and come first: both make "Two-Handed Weapon", the left alone
    // "Shield", the right alone "Weapon". That is why Armor before Right Hand still gives "Weapon,
    // Armor". The two accessories merge into one entry at the place of the first, and the other
    // names keep their order.
    struct Case {
        std::vector<std::string> names;
        const char* expected;
    };
    const Case cases[] = {
        {{"Right Hand", "Left Hand"}, "Two-Handed Weapon"},
        {{"Both Hands"}, "Two-Handed Weapon"},
        {{"Left Hand", "Armor"}, "Shield, Armor"},
        {{"Armor", "Right Hand"}, "Weapon, Armor"},
        {{"Right Accessory", "Left Accessory"}, "Accessory"},
        {{"Upper Head", "Left Accessory", "Garment", "Right Accessory"}, "Upper Head, Accessory, Garment"},
        {{}, ""},
    };
    // For the empty list data() may be null, so the size of 0 has to keep it from being read.
    for (const Case& c : cases)
        EXPECT_EQ(ui_style::location_text(c.names.data(), c.names.size()), c.expected) << c.expected;
}

TEST(ItemDetailRules, LocationColourFirstMatchingWord)
{
    EXPECT_EQ(ui_style::loc_color("Two-Handed Weapon").y, 0.55f);
    EXPECT_EQ(ui_style::loc_color("Shield, Armor").x, 0.55f); // shield before armor
    EXPECT_EQ(ui_style::loc_color("Shield, Armor").y, 0.85f);
    EXPECT_EQ(ui_style::loc_color("Upper Head").z, 0.9f);
    EXPECT_EQ(ui_style::loc_color("Costume Garment").x, 0.85f);
    EXPECT_EQ(ui_style::loc_color("Ammo").w, 0.5f);
}

TEST(ItemDetailRules, RandomOptionTexts)
{
    struct Case {
        // Many ids run in blocks ordered by element, race or size. From 36 to 55 each element has
        // a pair, damage then resistance: 55 is 19 past the start, 19 / 2 = 9 with remainder 1, so
        // it is the tenth element's resistance, "Undead Phys Resistance". An id without a text of
        // its own, such as 86 or 173 between two blocks, falls back to "Option #" and its number.
        int id;
        // Printed with its sign, so 100 gives "+100" and -2 gives "-2". Options that reduce
        // something take a positive value and show it negated (170 with 10 gives "-10%"), and
        // those that only name a property, such as 175 or 185, show no value.
        int value;
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        {1, 100, "Max HP +100"}, {8, -2, "LUK -2"}, {9, 5, "Max HP +5%"}, {13, 3, "ATK +3%"}, {14, 3, "MATK +3%"},
        {15, 1, "ASPD +1"}, {16, 10, "ASPD +10%"}, {17, 20, "ATK +20"}, {23, 1, "Perfect Dodge +1"},
        {25, 5, "Neutral Resistance +5%"}, {34, 5, "Undead Resistance +5%"},
        {35, 4, "All Element Resistance +4%"}, {193, 4, "All Element Resistance +4%"},
        {36, 5, "Neutral Phys Damage +5%"}, {37, 5, "Neutral Phys Resistance +5%"}, {55, 1, "Undead Phys Resistance +1%"},
        {56, 2, "Neutral Magic Damage +2%"}, {59, 2, "Water Magic Resistance +2%"},
        {76, 1, "Neutral Armor Lv 1"}, {87, 3, "Formless Resistance +3%"}, {104, 3, "Demi-Human Phys Damage +3%"},
        {116, 3, "Dragon Magic Damage +3%"}, {117, 3, "Formless Critical +3%"}, {136, 3, "Dragon Ignore DEF +3%"},
        {146, 3, "Dragon Ignore MDEF +3%"},
        {147, 5, "Normal Phys Damage +5%"}, {148, 5, "Normal Phys Resistance +5%"}, {149, 5, "Boss Phys Damage +5%"},
        {150, 5, "Boss Phys Resistance +5%"}, {152, 5, "Boss Magic Damage +5%"}, {153, 5, "Normal Ignore DEF +5%"},
        {156, 5, "Boss Ignore MDEF +5%"}, {157, 2, "Small Phys Damage +2%"}, {162, 2, "Large Phys Resistance +2%"},
        {163, 1, "No Size Penalty +1%"}, {164, 1, "Crit Damage +1%"}, {167, 1, "Ranged Resistance +1%"},
        {168, 50, "Heal +50"}, {169, 5, "Heal +5%"}, {170, 10, "Variable Cast Time -10%"},
        {171, 10, "After Cast Delay -10%"}, {172, 10, "SP Cost -10%"}, {175, 0, "Neutral Weapon"},
        {184, 0, "Undead Weapon"}, {185, 0, "Weapon Indestructible"}, {186, 0, "Armor Indestructible"},
        {188, 3, "Medium Magic Damage +3%"}, {192, 3, "Large Magic Resistance +3%"},
        {194, 3, "Formless Weapon Resistance +3%"}, {206, 1, "Human Player Resistance +1%"},
        {209, 1, "Doram Player Phys Damage +1%"}, {211, 1, "Doram Player Magic Damage +1%"},
        {212, 1, "Human Player Critical +1%"}, {215, 1, "Doram Player Ignore DEF +1%"},
        {217, 1, "Doram Player Ignore MDEF +1%"}, {219, 2, "Melee Damage +2%"}, {220, 2, "Melee Resistance +2%"},
        {86, 5, "Option #86 +5"}, {173, 5, "Option #173 +5"}, {204, 5, "Option #204 +5"}, {218, 5, "Option #218 +5"},
        {999, 5, "Option #999 +5"}, {-4, -1, "Option #-4 -1"}, {0, 0, "Option #0 +0"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(ui_style::fmt_random_option(c.id, c.value), c.expected) << c.id;
}

TEST(ItemDetailRules, CostumeLocation)
{
    // Where several bits are set, the head top wins over the head mid; with none of them set, the
    // plain word is left.
    EXPECT_STREQ(ui_style::costume_location(0x0400 | 0x0800), "Costume Head Top");
    EXPECT_STREQ(ui_style::costume_location(0x0800), "Costume Head Mid");
    EXPECT_STREQ(ui_style::costume_location(0x1000), "Costume Head Low");
    EXPECT_STREQ(ui_style::costume_location(0x2000), "Costume Garment");
    EXPECT_STREQ(ui_style::costume_location(0), "Costume");
}

// ---- the cache against a local server ------------------------------------------------------

namespace {

class ItemCache : public ::testing::Test {
  protected:
    void SetUp() override
    {
        http::global_init();
        // A loaded machine can keep a loopback answer back for long: the fetches wait for it
        // (settle waits longer still).
        http::Limits generous;
        generous.get_timeout_s = 120;
        generous.get_connect_timeout_s = 60;
        http::set_limits(generous);
        ui_style::reset_item_cache();
        // Each test has a server of its own, so the address must be set again every time.
        api::set_base_url(server_.base_url());
    }
    void TearDown() override
    {
        // The gate opens first, since a handler still waiting at it could otherwise hold up the
        // server's stop for as long as 30 s. The cache is reset while the server is still up, and
        // the limits go back to their defaults last.
        release();
        ui_style::reset_item_cache();
        server_.stop();
        http::set_limits(http::Limits{});
    }

    // The answer to the query waits until release() (30 s at most), so the test sees the
    // fetch running however soon the server could have answered.
    void hold(const std::string& query)
    {
        // The handler compares the query when a request arrives, so hold has to be called before
        // the fetch starts. The lock is needed because the handler reads held_query_ as well.
        std::lock_guard<std::mutex> lock(gate_mutex_);
        held_query_ = query;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(gate_mutex_);
            // Nothing closes the gate again, so a test can hold back one query and release it
            // once.
            gate_open_ = true;
        }
        // Notified after the lock is gone, so a woken handler can take the mutex at once.
        gate_.notify_all();
    }

    // Polls until the id's entry has left the fetching state (150 s bound, beyond the fetch's).
    int settle(uint16_t id)
    {
        const uint64_t start = platform::steady_ms();
        // State 1 is a running fetch; the tests expect 2 for a loaded item and 3 for a failed one.
        // When the time is up the loop ends and 1 is returned, so the caller's check fails instead
        // of the test hanging. An id that was never asked for isn't waited for either.
        while (ui_style::item_cache_state(id) == 1 && platform::steady_ms() - start < 150000) {
            ui_style::poll_item_cache();
            platform::sleep_ms(2);
        }
        return ui_style::item_cache_state(id);
    }

    // id -> (status, body); anything else 404.
    std::map<std::string, std::pair<int, std::string>> pages_;
    std::mutex gate_mutex_;
    std::condition_variable gate_;
    std::string held_query_; // answered once gate_open_ is set
    bool gate_open_ = false;
    // Declared last, so the pages, the mutex and the gate that its handler uses are built before
    // it and destroyed after it.
    HttpServer server_{[this](const test_support::HttpRequest& r) {
        {
            std::unique_lock<std::mutex> lock(gate_mutex_);
            // Requests with another query pass straight through. The wait gives up the mutex, so
            // release can take it, and the predicate lets a request that arrives after release go
            // on without waiting.
            if (r.query == held_query_)
                gate_.wait_for(lock, std::chrono::seconds(30), [this] { return gate_open_; });
        }
        // Looked up without a lock: a test must fill pages_ before it starts its first fetch.
        const auto it = pages_.find(r.query);
        return it == pages_.end() ? HttpResponse::text(404, "none")
                                  : HttpResponse::text(it->second.first, it->second.second, "application/json");
    }};
};

} // namespace

TEST_F(ItemCache, FetchedOncePerIdAndFailuresStay)
{
    // One good page and four ways to fail: an error status, JSON that breaks off, a location that
    // is not a string, and id 1205, which has no page and gets a 404. All four must end in state
    // 3.
    pages_["id=1201"] = {200, R"({"item":{"name":"Knife","slots":3,"locations":["Right Hand"]}})"};
    pages_["id=1202"] = {500, "oops"};
    pages_["id=1203"] = {200, "{\"item\": {\"name\": "}; // cut short
    pages_["id=1204"] = {200, R"({"item":{"locations":[1]}})"};

    hold("id=1201");
    EXPECT_EQ(ui_style::item_total_slots(1201), 0); // starts the fetch: nothing while it runs
    EXPECT_EQ(ui_style::item_cache_state(1201), 1);
    // The returned slot counts don't matter here; the calls are made to start the four fetches.
    for (uint16_t id : {1202, 1203, 1204, 1205})
        ui_style::item_total_slots(id);
    release();
    EXPECT_EQ(settle(1201), 2);
    for (uint16_t id : {1202, 1203, 1204, 1205})
        EXPECT_EQ(settle(id), 3) << id;
    EXPECT_EQ(ui_style::item_total_slots(1201), 3);
    // An ASSERT, as the pointer is dereferenced right after.
    ASSERT_NE(ui_style::cached_item(1201), nullptr);
    EXPECT_EQ(ui_style::cached_item(1201)->name, "Knife");
    EXPECT_EQ(ui_style::cached_item(1201)->location, "Weapon");

    // Asking again, opening the window and drawing it start nothing new.
    for (uint16_t id : {1201, 1202, 1203})
        ui_style::open_item_detail(id, nullptr);
    // Five ids make five requests, although 1201 was asked for its slots twice and 1201 to 1203
    // were opened as well. A failed entry isn't fetched again.
    EXPECT_EQ(server_.request_count(), 5u);
    const auto reqs = server_.requests();
    EXPECT_EQ(reqs[0].path, "/database/items.php");
}

TEST_F(ItemCache, WindowOpensForIdentifiedItemsAndFetchesCards)
{
    pages_["id=1301"] = {200, R"({"item":{"name":"Costume Hat","slots":0,"equip_level_min":50,"weight":150,)"
                              R"("script":"bonus bStr,2;","equip_script":"bonus bAgi,1;"}})"};
    pages_["id=4001"] = {200, R"({"item":{"name":"Card A","script":"bonus bLuk,1;"}})"};

    // Zeroed, so identified is 0: opening such an item must neither show the window nor send a
    // request.
    InventoryItem unidentified{};
    unidentified.item_id = 1301;
    ui_style::open_item_detail(1301, &unidentified);
    EXPECT_FALSE(ui_style::item_detail_open());
    EXPECT_EQ(server_.request_count(), 0u);

    InventoryItem item{};
    item.item_id = 1301;
    item.identified = 1;
    item.refine = 4;
    // The first card slot stays empty, so the card must be found behind a gap.
    item.cards[1] = 4001;
    // Option 36 with value 5 reads "Neutral Phys Damage +5%" in the table of option texts above.
    item.options[0] = {36, 5, 0};
    item.trade_flags = InventoryItem::NO_DROP;
    ui_style::open_item_detail(1301, &item);
    EXPECT_TRUE(ui_style::item_detail_open());
    EXPECT_EQ(ui_style::item_detail_id(), 1301);
    EXPECT_EQ(settle(1301), 2);
    // settle waits only while the state is 1, so this passes only if the card's fetch had begun by
    // now without the test asking for it. That makes two requests, one for the item and one for
    // its card.
    EXPECT_EQ(settle(4001), 2);
    EXPECT_TRUE(server_.wait_for_requests(2, 30000));

    // Drawing the loaded window (with cards, options, restrictions; then as a costume,
    // then a failed entry) keeps the GUI consistent.
    GuiHarness gui;
    for (int i = 0; i < 3; ++i)
        gui.frame([] { ui_style::draw_item_detail(); });
    // The head top bit from the costume test above, which turns the same item into a costume for
    // the next frame.
    item.location = 0x0400;
    ui_style::open_item_detail(1301, &item);
    gui.frame([] { ui_style::draw_item_detail(); });
    // This id has no page, and no inventory item comes with it. The failed fetch must leave the
    // window open.
    ui_style::open_item_detail(1399, nullptr); // 404
    EXPECT_EQ(settle(1399), 3);
    gui.frame([] { ui_style::draw_item_detail(); });
    EXPECT_TRUE(ui_style::item_detail_open());
}

// While the item's details load, the window shows "Loading..." under its whole title.
TEST_F(ItemCache, TheTitleStaysWholeWhileTheItemLoads)
{
    HttpResponse held = HttpResponse::text(200, "{}", "application/json");
    held.stall_after = 0;
    // Takes the place of the fixture's server through the base URL. The handler refers to held,
    // which is declared before the server and so outlives it.
    test_support::HttpServer stalling([&](const test_support::HttpRequest&) { return held; });
    api::set_base_url(stalling.base_url());
    GuiHarness gui;
    test_support::reveal_cut_glyphs();
    ui_style::open_item_detail(1201, nullptr);
    for (int i = 0; i < 3; ++i)
        gui.frame([] { ui_style::draw_item_detail(); });
    // The frames above only prove something if the item was still loading when they were drawn.
    ASSERT_EQ(ui_style::item_cache_state(1201), 1);
    const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
    const test_support::DrawnText* title = nullptr;
    ASSERT_TRUE(test_support::find_drawn(texts, "Loading..."));
    // The search uses just the start of the title; the checks on text and cut then make sure that
    // the rest was drawn too.
    ASSERT_TRUE(test_support::find_drawn(texts, "Item", nullptr, nullptr, &title));
    EXPECT_EQ(title->text, "ItemDetail");
    EXPECT_TRUE(title->cut.empty()) << title->text << " is cut";
    // The running fetch belongs to this local server, so the cache is reset here, before the
    // server stops, and not left to TearDown, which runs after the server is gone.
    ui_style::reset_item_cache();
    stalling.stop();
}

// The card slots of an inventory item: a card the item table knows shows its name, one it
// does not know "???", both in blue; an empty slot "(empty)" in the dim text colour.
TEST_F(ItemCache, CardSlotsNameTheirCardsInBlue)
{
    // Holds 4058 and leaves out 4999, so one card has a name to show and the other has none.
    static const char* const ITEMS = "tbl = {\n\t[4058] = {\n\t\tidentifiedDisplayName = \"Thara Card\",\n\t},\n}\n";
    // The item table is a global that the fixture doesn't reset, so these names stay loaded after
    // this test.
    g_item_db.load_from_buffer(reinterpret_cast<const uint8_t*>(ITEMS), std::strlen(ITEMS), "test items");
    // Three slots with two cards set leave exactly one to show as "(empty)". The cards have no
    // pages, so the name can't come from the server.
    pages_["id=1201"] = {200, R"({"item":{"name":"Knife","slots":3}})"};
    InventoryItem item{};
    item.item_id = 1201;
    item.identified = 1;
    item.cards[0] = 4058;
    item.cards[1] = 4999;
    ui_style::open_item_detail(1201, &item);
    ASSERT_EQ(settle(1201), 2);
    GuiHarness gui;
    for (int i = 0; i < 3; ++i)
        gui.frame([] { ui_style::draw_item_detail(); });

    const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
    struct Case {
        const char* text;
        ImVec4 colour;
    };
    const Case cases[] = {
        {"Thara Card", ui_style::COL_BLUE},
        {"???", ui_style::COL_BLUE},
        {"(empty)", ui_style::COL_TEXT_DIM},
    };
    for (const Case& c : cases) {
        const test_support::DrawnText* found = nullptr;
        ASSERT_TRUE(test_support::find_drawn(texts, c.text, nullptr, nullptr, &found)) << c.text;
        // Drawn text carries a packed 32-bit colour, so the expected ImVec4 is packed the same way
        // before the two are compared.
        EXPECT_EQ(found->colour, ImGui::GetColorU32(c.colour)) << c.text;
    }
}
