/*
 * Checks how the web API's base address is set and normalised, and how the URL builders append
 * escaped parameters to it. No request is sent: the tests compare strings only. Because the
 * builders read the base from shared state, a test sets the base it needs before building a URL,
 * and the fixture restores the earlier one.
 */
#include "services/api_client.h"

#include <gtest/gtest.h>

namespace {

// The base is process-wide: each test sets its own and puts the default back.
class ApiTest : public ::testing::Test {
  protected:
    void SetUp() override { default_base_ = api::base_url(); }
    // An empty text keeps the base; one made only of slashes empties it.
    void TearDown() override { api::set_base_url(default_base_.empty() ? "/" : default_base_); }
    std::string default_base_;
};

// The built-in base is the build's; a build that names none has no web API, so nothing is
// requested from it until the settings name one.
TEST_F(ApiTest, TheBuiltInBaseIsTheBuildsAndWithoutOneThereIsNoWebApi)
{
    EXPECT_EQ(api::base_url(), deployment::API_BASE_URL);
    // The base counts as configured exactly when it has at least one character.
    EXPECT_EQ(api::configured(), *deployment::API_BASE_URL != '\0');
    api::set_base_url("/");
    EXPECT_FALSE(api::configured());
    api::set_base_url("http://127.0.0.1:8080/api/");
    EXPECT_TRUE(api::configured());
}

TEST_F(ApiTest, SetBaseUrlStripsEveryTrailingSlashAndIgnoresAnEmptyText)
{
    api::set_base_url("http://127.0.0.1:8080/api///");
    EXPECT_EQ(api::base_url(), "http://127.0.0.1:8080/api");
    api::set_base_url("");
    EXPECT_EQ(api::base_url(), "http://127.0.0.1:8080/api");
    api::set_base_url("/");
    EXPECT_EQ(api::base_url(), "");
    // With an empty base the builders still return a path, so a caller has to ask configured()
    // before sending anything.
    EXPECT_EQ(api::url_item_detail(3), "/database/items.php?id=3");
}

TEST_F(ApiTest, UrlencodeKeepsUnreservedBytesAndEncodesTheRestInUpperCase)
{
    struct Case {
        // std::string and not a C string, because one case contains a NUL byte and needs its
        // explicit length of 3.
        std::string in, out;
    };
    const Case cases[] = {
        {"a b/c", "a%20b%2Fc"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"&=+?#%", "%26%3D%2B%3F%23%25"},
        {"\xC3\xA9", "%C3%A9"},                      // two bytes of one UTF-8 letter
        {std::string("\0\x1f\x7f", 3), "%00%1F%7F"}, // control bytes, the NUL included
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(api::urlencode(c.in), c.out) << c.in;
}

TEST_F(ApiTest, ListBuildersAddOnlyThePresentParametersInTheirOrder)
{
    api::set_base_url("https://h/api/");
    struct Case {
        std::string got, want;
    };
    // The builders run while this array is filled, so the base must be set before it. Page 1 or
    // below and a limit of 0 or below are left out. For element, race and size -1 means not given,
    // while 0 is a real value and is sent.
    const Case cases[] = {
        {api::url_items_list("", "", 1, 0, "", ""), "https://h/api/database/items.php"},
        {api::url_items_list("", "", 0, -1, "name", "asc"), "https://h/api/database/items.php?sort=name&dir=asc"},
        {api::url_items_list("red potion", "Healing Item", 2, 50, "id", "desc"),
         "https://h/api/database/items.php?q=red%20potion&type=Healing%20Item&page=2&limit=50&sort=id&dir=desc"},
        {api::url_mobs_list("", -1, -1, -1, false, false, 0, 0, 1, 0, "", ""), "https://h/api/database/monsters.php"},
        {api::url_mobs_list("", 0, -1, 2, true, false, 0, 0, 1, 0, "", ""),
         "https://h/api/database/monsters.php?element=0&size=2&mvp=1"},
        {api::url_mobs_list("p&q", 3, 4, 0, true, true, 10, 99, 3, 25, "lv", "asc"),
         "https://h/api/database/monsters.php?q=p%26q&element=3&race=4&size=0&mvp=1&natural=1&lv_min=10&lv_max=99"
         "&page=3&limit=25&sort=lv&dir=asc"},
        {api::url_maps_list("", 1, 0), "https://h/api/database/maps.php"},
        {api::url_maps_list("prt", 4, 10), "https://h/api/database/maps.php?q=prt&page=4&limit=10"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST_F(ApiTest, DetailBuilders)
{
    api::set_base_url("https://h/api");
    EXPECT_EQ(api::url_item_detail(501), "https://h/api/database/items.php?id=501");
    // The builder does not check the range of an id: a negative one and the largest 32-bit int are
    // written out as they are.
    EXPECT_EQ(api::url_item_detail(-5), "https://h/api/database/items.php?id=-5");
    EXPECT_EQ(api::url_mob_detail(2147483647), "https://h/api/database/monsters.php?id=2147483647");
    // A map id is text, so it is escaped, its slash included.
    EXPECT_EQ(api::url_map_detail("new zone/01"), "https://h/api/database/maps.php?id=new%20zone%2F01");
}

} // namespace
