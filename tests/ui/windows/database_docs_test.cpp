// The database window's document record, JSON member readers, URLs, pager and row
// rules, without a window or a network.

#include "services/api_client.h"
#include "ui/windows/database_docs.h"
#include "ui/windows/database_window_impl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

using dbdoc::Json;

namespace {

// A finished request, as the HTTP worker leaves it.
std::shared_ptr<http::Request> finished(http::RequestState state, long status, std::string body, std::string error = {})
{
    // Builds the request by hand, so the document record can be tested without a worker thread or
    // a network.
    auto req = std::make_shared<http::Request>();
    req->status = status;
    req->body = std::move(body);
    req->error = std::move(error);
    // The state is stored last and with release order: a reader that sees the finished state
    // through an acquire load then also sees status, body and error complete.
    req->state.store(state, std::memory_order_release);
    return req;
}

} // namespace

// ---- readers -------------------------------------------------------------------------------

TEST(DatabaseReaders, IntReadsEveryKindOfValue)
{
    // One member for each kind of value the reader may meet, with numbers on both sides of the int
    // range and texts with and without a leading number.
    const Json v = Json::parse(R"({"n": 3.9, "neg": -3.9, "s": "12abc", "sp": "  -7", "abc": "abc", "t": true,
        "f": false, "big": 1e20, "bigint": 3000000000, "min": -2147483648, "bigs": "99999999999",
        "sign": "-", "arr": [1], "obj": {}, "nul": null})");
    struct Case {
        const char* key;
        int want;
    };
    // 42 is the default passed in, so it marks what can't be read as an int. Fractions are cut
    // toward zero (3.9 to 3, -3.9 to -3), and a text gives its leading number, so "12abc" is 12.
    // Values outside the int range, such as 3000000000, give the default and do not wrap, while
    // INT_MIN itself still fits.
    const Case cases[] = {{"n", 3},    {"neg", -3}, {"s", 12},      {"sp", -7},       {"abc", 42},  {"t", 1},
                          {"f", 0},    {"big", 42}, {"bigint", 42}, {"min", INT_MIN}, {"bigs", 42}, {"sign", 42},
                          {"arr", 42}, {"obj", 42}, {"nul", 42},    {"missing", 42}};
    for (const Case& c : cases)
        EXPECT_EQ(dbdoc::j_int(v, c.key, 42), c.want) << c.key;
    // A document that is an array or a bare number has no members, so the default comes back
    // instead of an exception.
    EXPECT_EQ(dbdoc::j_int(Json::parse("[1,2]"), "n", 5), 5); // not an object
    EXPECT_EQ(dbdoc::j_int(Json::parse("7"), "n", 5), 5);
}

TEST(DatabaseReaders, DoubleTextAndFlag)
{
    const Json v = Json::parse(R"({"d": 2.5, "s": " 2.5", "x": "x", "t": true, "huge": "1e999", "five": 5,
        "two": 2, "half": 0.5, "big": 1e20, "strue": "true", "nul": null, "arr": [],
        "snan": "nan", "sinf": "-inf"})");
    EXPECT_DOUBLE_EQ(dbdoc::j_dbl(v, "d", -1), 2.5);
    EXPECT_DOUBLE_EQ(dbdoc::j_dbl(v, "s", -1), 2.5);
    EXPECT_DOUBLE_EQ(dbdoc::j_dbl(v, "x", -1), -1);
    // Unlike the int reader, which takes true as 1, this one gives the default for a flag.
    EXPECT_DOUBLE_EQ(dbdoc::j_dbl(v, "t", -1), -1);
    // The text overflows a double, and the default is returned rather than infinity.
    EXPECT_DOUBLE_EQ(dbdoc::j_dbl(v, "huge", -1), -1);
    EXPECT_DOUBLE_EQ(dbdoc::j_dbl(v, "five", -1), 5);
    EXPECT_DOUBLE_EQ(dbdoc::j_dbl(v, "arr", -1), -1);
    // A chance or rate that is no number: spelt so in a text, or a number value that is not finite.
    for (const char* key : {"snan", "sinf"})
        EXPECT_DOUBLE_EQ(dbdoc::j_dbl(v, key, -1), -1) << key;
    // JSON text has no spelling for infinity or NaN, so these two values are put into the document
    // directly.
    const Json inf = {{"n", std::numeric_limits<double>::infinity()}, {"m", std::nan("")}};
    EXPECT_DOUBLE_EQ(dbdoc::j_dbl(inf, "n", -1), -1);
    EXPECT_DOUBLE_EQ(dbdoc::j_dbl(inf, "m", -1), -1);

    EXPECT_STREQ(dbdoc::j_cstr(v, "x", "def"), "x");
    // A number is not turned into text: the reader gives the default for whatever is not a string.
    EXPECT_STREQ(dbdoc::j_cstr(v, "five", "def"), "def");
    EXPECT_STREQ(dbdoc::j_cstr(v, "nul", "def"), "def");
    // A null default is handed back as it is, so a caller can tell a missing member from an empty
    // text.
    EXPECT_EQ(dbdoc::j_cstr(v, "missing", nullptr), nullptr);

    // Numbers go by their whole part: 2 is true and 0.5 is false. The default is always set to the
    // opposite of the expected value here, so a pass can't come from the default.
    EXPECT_TRUE(dbdoc::j_bool(v, "two", false));
    EXPECT_FALSE(dbdoc::j_bool(v, "half", true)); // truncates to 0
    EXPECT_TRUE(dbdoc::j_bool(v, "big", false));  // too large for an int, still not 0
    EXPECT_TRUE(dbdoc::j_bool(v, "t", false));
    EXPECT_FALSE(dbdoc::j_bool(v, "strue", false));
    // An array is neither flag nor number, so the default decides.
    EXPECT_TRUE(dbdoc::j_bool(v, "arr", true));
}

// ---- the document record -------------------------------------------------------------------

TEST(DatabaseAsyncDoc, GoesThroughItsStates)
{
    struct Case {
        const char* name;
        http::RequestState state;
        long status;
        const char* body;
        const char* error;
        dbdoc::DocState want;
        const char* want_error; // prefix
    };
    // The status is checked before the body: a 500 fails even though its body is valid JSON. A
    // failed transfer passes on the request's own error text. Parsing is strict, so text after the
    // value, a comment or an empty body is an error as well.
    const Case cases[] = {
        {"ok", http::Done, 200, R"({"a":1})", "", dbdoc::DocState::Loaded, ""},
        {"404", http::Done, 404, "nope", "", dbdoc::DocState::Failed, "HTTP 404"},
        {"500 with body", http::Done, 500, R"({"a":1})", "", dbdoc::DocState::Failed, "HTTP 500"},
        {"transfer", http::Failed, 0, "", "Timeout was reached", dbdoc::DocState::Failed, "Timeout was reached"},
        {"not json", http::Done, 200, "<html>", "", dbdoc::DocState::Failed, "parse: "},
        {"trailing", http::Done, 200, "{} x", "", dbdoc::DocState::Failed, "parse: "},
        {"comment", http::Done, 200, "/* c */ {}", "", dbdoc::DocState::Failed, "parse: "},
        {"empty", http::Done, 200, "", "", dbdoc::DocState::Failed, "parse: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dbdoc::AsyncDoc doc;
        EXPECT_EQ(doc.state(), dbdoc::DocState::Empty);
        // A new request is still pending. Polling must leave it in place, since a worker may yet
        // fill it in.
        auto pending = std::make_shared<http::Request>();
        doc.req = pending;
        doc.poll();
        EXPECT_EQ(doc.state(), dbdoc::DocState::Pending);
        EXPECT_TRUE(doc.pending());
        doc.req = finished(c.state, c.status, c.body, c.error);
        doc.poll();
        // Polling lets go of a finished request, so the next poll has nothing to read twice and
        // the state comes from the result alone.
        EXPECT_EQ(doc.req, nullptr);
        EXPECT_EQ(doc.state(), c.want);
        EXPECT_EQ(doc.status, c.status);
        // Finding the text at position 0 is a prefix test; for parse errors the parser's own
        // wording follows the prefix.
        EXPECT_EQ(doc.error.rfind(c.want_error, 0), 0u) << doc.error;
        // A failure leaves no half-read document behind, so code that reads members gets its
        // defaults.
        if (c.want == dbdoc::DocState::Failed) {
            EXPECT_TRUE(doc.doc.is_null());
        }
        doc.reset();
        EXPECT_EQ(doc.state(), dbdoc::DocState::Empty);
        EXPECT_EQ(doc.status, 0);
    }
}

TEST(DatabaseAsyncDoc, AGoodResponseReplacesAnEarlierError)
{
    // The record is used again for the next request without a reset between, so the error of the
    // first answer has to be cleared by the second.
    dbdoc::AsyncDoc doc;
    doc.req = finished(http::Done, 503, "");
    doc.poll();
    ASSERT_EQ(doc.error, "HTTP 503");
    doc.req = finished(http::Done, 200, R"({"items":[]})");
    doc.poll();
    EXPECT_EQ(doc.state(), dbdoc::DocState::Loaded);
    EXPECT_TRUE(doc.error.empty());
}

// ---- URLs ----------------------------------------------------------------------------------

TEST(DatabaseUrls, ListsCarryTheirFiltersInOrder)
{
    api::set_base_url("http://127.0.0.1:1/api");
    DatabaseWindow w;
    auto& s = w.impl();
    const std::string base = "http://127.0.0.1:1/api";
    // Filters at their defaults are left out of the URL, and so is page 1. The map list has no
    // sort at all.
    EXPECT_EQ(s.items_list_url(), base + "/database/items.php?limit=50&sort=id&dir=asc");
    EXPECT_EQ(s.mobs_list_url(), base + "/database/monsters.php?limit=50&sort=id&dir=asc");
    EXPECT_EQ(s.maps_list_url(), base + "/database/maps.php?limit=50");

    std::strcpy(s.items_query, "red potion");
    s.items_type = 1; // Weapon
    s.items_page = 3;
    // The return value says whether the sort changed, so a second identical call reports false.
    // Setting the sort does not touch the page: the URL below still has page=3.
    EXPECT_TRUE(s.set_items_sort(5, true));
    EXPECT_FALSE(s.set_items_sort(5, true));
    EXPECT_EQ(s.items_list_url(),
              base + "/database/items.php?q=red%20potion&type=Weapon&page=3&limit=50&sort=weight&dir=desc");

    // The first entry of each combo means "any", so an index is one above the value the server
    // gets. Element index 1 sends element=0, and that 0 must not be dropped as if it were unset.
    s.mobs_element = 1; // Neutral: 0 is sent
    s.mobs_race = 8;    // Demi-Human: 7
    s.mobs_size = 0;    // Any: nothing
    s.mobs_mvp = true;
    // A negative level is raised to 0, which means no limit, so lv_min is missing from the URL
    // while lv_max=40 is there.
    s.set_mobs_level(s.mobs_lv_min, -5); // becomes 0: nothing sent
    s.set_mobs_level(s.mobs_lv_max, 40);
    s.set_mobs_sort(9, false);
    EXPECT_EQ(s.mobs_list_url(),
              base + "/database/monsters.php?element=0&race=7&mvp=1&lv_max=40&limit=50&sort=speed&dir=asc");
    EXPECT_EQ(s.mobs_lv_min, 0);
}

TEST(DatabaseUrls, SortKeysAndTypes)
{
    // The item list has seven sort keys; columns 7 to 9 fall back to "id". The monster list uses
    // all ten.
    const char* const items[] = {"id", "name", "type", "atkdef", "slots", "weight", "buy", "id", "id", "id"};
    const char* const mobs[] = {"id", "name", "lv", "hp", "atk", "def", "race", "element", "size", "speed"};
    for (int i = 0; i < 10; ++i) {
        EXPECT_STREQ(dbdoc::items_sort_key(i), items[i]) << i;
        EXPECT_STREQ(dbdoc::mobs_sort_key(i), mobs[i]) << i;
    }
    for (int other : {-1, 10, 99}) {
        EXPECT_STREQ(dbdoc::items_sort_key(other), "id");
        EXPECT_STREQ(dbdoc::mobs_sort_key(other), "id");
    }
    // Type 0 is "any" and 11 is past the last type. Both give an empty text, which leaves the
    // filter out.
    EXPECT_EQ(dbdoc::item_type_param(0), "");
    EXPECT_EQ(dbdoc::item_type_param(10), "Cash");
    EXPECT_EQ(dbdoc::item_type_param(11), "");
}

// ---- pager and list pages ------------------------------------------------------------------

TEST(DatabasePaging, ListPageAndButtons)
{
    struct Case {
        const char* body;
        bool table;
        int total, pages;
    };
    // Without a total, the number of rows on the page stands in for it, here 2. Page counts of 0
    // or -4 become 1, so there is always a page to show. When the list is not an array, nothing is
    // read and both numbers stay as they were.
    const Case cases[] = {
        {R"({"items":[{},{}],"total":120,"pages":3})", true, 120, 3},
        {R"({"items":[{},{}],"pages":0})", true, 2, 1},
        {R"({"items":[{}],"pages":-4,"total":"9"})", true, 9, 1},
        {R"({"items":{}})", false, 77, 7},
        {R"({"total":5})", false, 77, 7},
        {R"([1,2])", false, 77, 7},
    };
    for (const Case& c : cases) {
        // Starting values that no good case expects, so an untouched number can be told from one
        // that was read.
        int total = 77, pages = 7;
        const Json doc = Json::parse(c.body);
        EXPECT_EQ(dbdoc::read_list_page(doc, "items", total, pages) != nullptr, c.table) << c.body;
        EXPECT_EQ(total, c.total) << c.body;
        EXPECT_EQ(pages, c.pages) << c.body;
    }
    struct Btn {
        int page, pages;
        bool prev, next;
    };
    // Page 5 of 2 can arise when the list shrinks: "prev" stays on to lead back, and "next" is
    // off.
    const Btn buttons[] = {{1, 1, false, false}, {1, 3, false, true}, {3, 3, true, false}, {5, 2, true, false}};
    for (const Btn& b : buttons) {
        const auto got = dbdoc::pager_buttons(b.page, b.pages);
        EXPECT_EQ(got.prev, b.prev) << b.page << "/" << b.pages;
        EXPECT_EQ(got.next, b.next) << b.page << "/" << b.pages;
    }
}

// ---- rows and links ------------------------------------------------------------------------

TEST(DatabaseRows, CellsChancesAndLinks)
{
    // Weights are stored in tenths, so 15 is 1.5. The table cell leaves a weight of 0 blank, while
    // the detail text below spells out "0.0".
    EXPECT_EQ(dbdoc::weight_cell(15), "1.5");
    EXPECT_EQ(dbdoc::weight_cell(1500), "150.0");
    EXPECT_EQ(dbdoc::weight_cell(0), "");
    EXPECT_EQ(dbdoc::weight_text(400), "40.0");
    EXPECT_EQ(dbdoc::weight_text(0), "0.0");
    EXPECT_EQ(dbdoc::item_type_cell(Json::parse(R"({"type":"Weapon","subtype":"Dagger"})")), "Dagger");
    EXPECT_EQ(dbdoc::item_type_cell(Json::parse(R"({"type":"Weapon","subtype":""})")), "Weapon");
    // An attack of 0 gives way to the defense, so one column serves both weapons and armor.
    EXPECT_EQ(dbdoc::item_atkdef(Json::parse(R"({"attack":0,"defense":4})")), 4);

    // A negative rate counts as not given and the other member is used. A rate of 0 is a real
    // answer and stays 0, as the third case shows.
    EXPECT_DOUBLE_EQ(dbdoc::item_drop_chance(Json::parse(R"({"drop_rate_pct":-1,"chance_pct":2.5})")), 2.5);
    EXPECT_DOUBLE_EQ(dbdoc::item_drop_chance(Json::parse(R"({})")), 0.0);
    EXPECT_DOUBLE_EQ(dbdoc::item_drop_chance(Json::parse(R"({"drop_rate_pct":0,"chance_pct":2.5})")), 0.0);
    // An item id of 0 is no id, so the second member name is tried.
    EXPECT_EQ(dbdoc::mob_drop_item_id(Json::parse(R"({"item_id":0,"id":512})")), 512);
    EXPECT_DOUBLE_EQ(dbdoc::mob_drop_chance(Json::parse(R"({"chance_pct":1.25})")), 1.25);

    // An entry that is not text becomes an empty one but keeps its place, so two bullets follow
    // each other. The joined list two lines down drops such an entry together with its separator.
    EXPECT_EQ(dbdoc::mode_line(Json::parse(R"({"mode":["Aggressive",5,"Boss"]})")),
              "Aggressive \xE2\x80\xA2  \xE2\x80\xA2 Boss");
    EXPECT_EQ(dbdoc::join_texts(Json::parse(R"(["Head",1,"Armor"])")), "Head, Armor");
    // A minimum of 0 hides the whole range, even with a maximum given.
    EXPECT_EQ(dbdoc::respawn_text(Json::parse(R"({"respawn_min":0,"respawn_max":5000})")), "");
    EXPECT_EQ(dbdoc::respawn_text(Json::parse(R"({"respawn_min":1000,"respawn_max":5000})")), "1000-5000ms");
    EXPECT_EQ(dbdoc::json_size(Json::parse(R"({"a":1,"b":2})")), 2);
    EXPECT_EQ(dbdoc::json_size(Json()), 0);
    // A plain value counts as one element, null as none.
    EXPECT_EQ(dbdoc::json_size(Json::parse("\"x\"")), 1);

    // Repeated entries (one map twice in a monster's spawns) get different hidden ids.
    const Json spawn = Json::parse(R"({"map":"prt_fild08","amount":5})");
    EXPECT_NE(dbdoc::spawn_label(spawn, 0), dbdoc::spawn_label(spawn, 1));
    EXPECT_EQ(dbdoc::spawn_label(spawn, 0).substr(0, 20), "prt_fild08          ");
    const Json drop = Json::parse(R"({"ID":1002,"iName":"Poring","LV":1,"chance_pct":2.5})");
    const std::string label = dbdoc::item_drop_label(drop, "dropped_by", 3);
    // ImGui shows a label up to "##" and uses the rest for the id, so just the visible part is
    // compared, with its columns padded by spaces.
    EXPECT_EQ(label.substr(0, label.find("##")), " 1002  Poring                    Lv1    2.50%");
    // Long names are cut to the label buffer, never overflow it.
    Json long_name = drop;
    long_name["iName"] = std::string(1000, 'x');
    EXPECT_LT(dbdoc::item_drop_label(long_name, "dropped_by", 0).size(), 160u);
}

// ---- click decisions -----------------------------------------------------------------------

TEST(DatabaseClicks, RowsRequestOnlyANewSelectionLinksAlways)
{
    // The HTTP library has to be set up before the first request starts.
    http::global_init();
    api::set_base_url("http://127.0.0.1:1/api"); // nothing listens: each request fails at once
    DatabaseWindow w;
    auto& s = w.impl();
    // Every request started, so that the test ends only after their workers have.
    std::vector<std::shared_ptr<http::Request>> started;
    // Holds a share of each request, since the document drops its own when it is reset or asks for
    // something else. A document without a request adds nothing.
    auto keep = [&](const dbdoc::AsyncDoc& doc) {
        if (doc.req)
            started.push_back(doc.req);
    };

    s.select_item_row(501);
    keep(s.item_doc);
    // The selection is recorded when the request starts, not when the answer comes. That is what
    // lets a second click on the row be ignored while the first request is still running.
    EXPECT_EQ(s.item_loaded, 501);
    ASSERT_NE(s.item_doc.req, nullptr);
    // Keeping this share also keeps the object alive, so a later request can't get the same
    // address and make the comparison below pass or fail by chance.
    const auto first = s.item_doc.req;
    s.select_item_row(501);
    EXPECT_EQ(s.item_doc.req, first); // the same row again: nothing new

    s.follow_item_link(501); // a link always requests
    keep(s.item_doc);
    EXPECT_NE(s.item_doc.req, first);
    // A link also moves the window to the tab of its target: 0 for items, 1 for monsters, 2 for
    // maps.
    EXPECT_EQ(s.force_tab, 0);

    s.follow_item_link(0); // id 0: the document is reset, no request
    EXPECT_EQ(s.item_doc.req, nullptr);
    EXPECT_EQ(s.item_doc.state(), dbdoc::DocState::Empty);

    s.follow_mob_link(1002);
    keep(s.mob_doc);
    EXPECT_EQ(s.force_tab, 1);
    EXPECT_EQ(s.mob_loaded, 1002);
    s.follow_map_link("prt_fild08");
    keep(s.map_doc);
    EXPECT_EQ(s.force_tab, 2);
    EXPECT_EQ(s.map_loaded, "prt_fild08");
    const auto map_req = s.map_doc.req;
    // A selection made by a link counts for the rows too, so a click on the same map starts
    // nothing new.
    s.select_map_row("prt_fild08");
    EXPECT_EQ(s.map_doc.req, map_req);

    // One limit of 20 seconds for all the requests together, so a stuck worker fails the check
    // below instead of hanging the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (const auto& req : started)
        while (req->state.load(std::memory_order_acquire) == http::Pending && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
    for (const auto& req : started)
        EXPECT_EQ(req->state.load(), http::Failed);
}
