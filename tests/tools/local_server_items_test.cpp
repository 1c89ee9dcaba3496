// Trade and the containers on the local server: the merchant's deal (his goods, his offer on
// what the player carries, a purchase and a sale taken whole with the inventory and zeny that
// follow), refusals that change nothing, the storage and the cart moving items to and from the
// inventory, identification of what was offered, the bounds of the containers, the weight
// carried, items used, dropped, taken off, and items on the ground: a monster's drop, picked
// up, and what a player drops, seen by the others on the map and by one who arrives later.
#include "local_server.h"
#include "raw_client.h"

#include "fixtures/client_requests.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace test_support;

constexpr uint32_t MERCHANT = LocalServer::MERCHANT_ID;
constexpr uint16_t TONIC = sample_world::TONIC_ID;
constexpr uint16_t PEBBLE = sample_world::PEBBLE_ID;
constexpr uint16_t GARMENT = sample_world::GARMENT_ID;

// A server on a free port with one player on its map.
struct OnMap : PlayerOnMap {
    // Sends a request and waits for the report line that answers it; the whole line.
    std::string act(const Bytes& request, const std::string& line)
    {
        const size_t mark = report.size();
        if (!PlayerOnMap::act(request, line))
            return "no line \"" + line + "\" in:\n" + all(report, mark);
        for (size_t i = mark; i < report.size(); ++i)
            if (report[i].rfind(line, 0) == 0)
                return report[i];
        return "";
    }
    std::string say(const std::string& command, const std::string& line)
    {
        return act(fixtures::chat_00f3("Wanderer : " + command).take(), line);
    }
    // The last zeny the server sent (0x00B1, parameter 20).
    int32_t zeny() const
    {
        for (auto a = map->answers().rbegin(); a != map->answers().rend(); ++a)
            if (u16_at(*a, 0) == 0x00B1 && u16_at(*a, 2) == 20)
                return static_cast<int32_t>(u32_at(*a, 4));
        return -1;
    }
};

Bytes buy(std::vector<std::pair<uint16_t, uint16_t>> amount_item, int length = -1)
{
    return fixtures::trade_lines(0x00C8, amount_item, length).take();
}
Bytes sell(std::vector<std::pair<uint16_t, uint16_t>> index_amount, int length = -1)
{
    return fixtures::trade_lines(0x00C9, index_amount, length).take();
}

TEST(LocalServerItems, TheMerchantSellsHisGoodsAndBuysBackWhatThePlayerCarries)
{
    OnMap on;
    EXPECT_EQ(on.zeny(), LocalServer::START_ZENY);
    // The merchant stands on the map, and a click on him opens his deal.
    bool spawned = false;
    for (const Bytes& a : on.map->answers())
        spawned = spawned || (u16_at(a, 0) == 0x09FF && u32_at(a, 5) == MERCHANT);
    EXPECT_TRUE(spawned) << on.map->answer_ids();
    EXPECT_EQ(on.act(fixtures::npc_click_0090(MERCHANT).take(), "deal opened"), "deal opened npc=110000101");
    EXPECT_EQ(u32_at(on.next(0x00C4, 0), 2), MERCHANT);

    // His goods: the tonic, the pebble, the buckler and the cape with their prices (11-byte
    // records from +4).
    EXPECT_EQ(on.act(fixtures::buy_sell_00c5(MERCHANT, 0).take(), "0x00C5"),
              "0x00C5 deal list npc=110000101 side=0 items=4");
    const Bytes goods = on.next(0x00C6, 0);
    ASSERT_EQ(goods.size(), 4u + 4 * 11);
    EXPECT_EQ(u32_at(goods, 4), 50u);
    EXPECT_EQ(u32_at(goods, 8), 50u);
    EXPECT_EQ(goods[12], 0); // healing
    EXPECT_EQ(u16_at(goods, 13), TONIC);
    EXPECT_EQ(u32_at(goods, 15), 12u);
    EXPECT_EQ(goods[23], 3); // etc
    EXPECT_EQ(u16_at(goods, 24), PEBBLE);
    EXPECT_EQ(u32_at(goods, 26), 120u);
    EXPECT_EQ(goods[34], 5); // armour
    EXPECT_EQ(u16_at(goods, 35), sample_world::BUCKLER_ID);
    EXPECT_EQ(u32_at(goods, 37), 150u);
    EXPECT_EQ(goods[45], 5);
    EXPECT_EQ(u16_at(goods, 46), sample_world::CAPE_ID);

    // Three tonics and two pebbles for 174 zeny: each a place of its own, then the zeny left
    // and the result.
    EXPECT_EQ(on.act(buy({{3, TONIC}, {2, PEBBLE}}), "0x00C8 buy"),
              "0x00C8 buy item=501 count=3 item=909 count=2 total=174 zeny=326");
    EXPECT_TRUE(on.map->wait_count(0x00CA, 1)) << on.map->answer_ids();
    EXPECT_EQ(on.map->last(0x00CA)[2], 0);
    ASSERT_EQ(on.map->count(0x0A0C), 2u);
    size_t added = 0;
    for (const Bytes& a : on.map->answers())
        if (u16_at(a, 0) == 0x0A0C) {
            const bool tonic = added++ == 0;
            EXPECT_EQ(u16_at(a, 2), tonic ? 3 : 4); // its place
            EXPECT_EQ(u16_at(a, 4), tonic ? 3 : 2); // amount
            EXPECT_EQ(u16_at(a, 6), tonic ? TONIC : PEBBLE);
            EXPECT_EQ(a[8], 1);              // identified
            EXPECT_EQ(a[23], tonic ? 0 : 3); // type
            EXPECT_EQ(a[24], 0);             // added
        }
    EXPECT_EQ(on.zeny(), 326);

    // Another purchase of tonics joins their stack.
    EXPECT_EQ(on.act(buy({{1, TONIC}}), "0x00C8 buy"), "0x00C8 buy item=501 count=1 total=50 zeny=276");
    EXPECT_EQ(u16_at(on.next(0x0A0C, 2), 2), 3);

    // His offer: half the price of each thing carried (the knife is gear, not for sale).
    EXPECT_EQ(on.act(fixtures::buy_sell_00c5(MERCHANT, 1).take(), "0x00C5"),
              "0x00C5 deal list npc=110000101 side=1 items=2");
    const Bytes offer = on.next(0x00C7, 0);
    ASSERT_EQ(offer.size(), 4u + 2 * 10);
    EXPECT_EQ(u16_at(offer, 4), 3);
    EXPECT_EQ(u32_at(offer, 10), 25u); // the overcharge price the window charges
    EXPECT_EQ(u16_at(offer, 14), 4);
    EXPECT_EQ(u32_at(offer, 20), 6u);

    // Two of the four tonics and both pebbles sold: the amounts leave, the zeny comes.
    EXPECT_EQ(on.act(sell({{3, 2}, {4, 2}}), "0x00C9 sell"),
              "0x00C9 sell index=3 count=2 index=4 count=2 total=62 zeny=338");
    EXPECT_EQ(on.next(0x00CB, 0)[2], 0);
    ASSERT_EQ(on.map->count(0x00AF), 2u);
    EXPECT_EQ(on.zeny(), 338);
    // The offer now holds the two tonics left; the pebbles' place is empty.
    on.act(fixtures::buy_sell_00c5(MERCHANT, 1).take(), "0x00C5");
    const Bytes after = on.next(0x00C7, 1);
    ASSERT_EQ(after.size(), 4u + 10);
    EXPECT_EQ(u16_at(after, 4), 3);
    EXPECT_EQ(on.act(sell({{4, 1}}), "0x00C9 sell"), "0x00C9 sell index=4 count=1 refused: nothing at place 4");
}

TEST(LocalServerItems, ARefusedPurchaseOrSaleChangesNothing)
{
    OnMap on;
    // Nothing is traded before the deal is open, nor listed for another NPC.
    EXPECT_EQ(on.act(buy({{1, TONIC}}), "0x00C8 buy"), "0x00C8 buy item=501 count=1 refused: no deal open");
    EXPECT_EQ(on.next(0x00CA, 0)[2], 3);
    EXPECT_EQ(on.act(fixtures::buy_sell_00c5(MERCHANT, 0).take(), "0x00C5"),
              "0x00C5 deal list npc=110000101 side=0 refused: no deal open");
    EXPECT_EQ(on.say("@shop", "deal opened"), "deal opened npc=110000101"); // the deal from anywhere
    EXPECT_EQ(on.act(fixtures::buy_sell_00c5(LocalServer::NPC_ID, 0).take(), "0x00C5"),
              "0x00C5 deal list npc=110000100 side=0 refused: no merchant");
    EXPECT_EQ(on.act(fixtures::buy_sell_00c5(MERCHANT, 2).take(), "0x00C5"),
              "0x00C5 deal list npc=110000101 side=2 refused: no such side");
    // One pebble bought, for the sales below.
    EXPECT_EQ(on.act(buy({{1, PEBBLE}}), "0x00C8 buy"), "0x00C8 buy item=909 count=1 total=12 zeny=488");
    EXPECT_EQ(on.next(0x00CA, 1)[2], 0);

    std::vector<std::pair<uint16_t, uint16_t>> too_many(101, {1, PEBBLE});
    struct Case {
        const char* what;
        Bytes request;
        std::string line;
        uint16_t answer;
        uint8_t result;
    } cases[] = {
        {"an item he does not sell", buy({{1, sample_world::KNIFE_ID}}),
         "0x00C8 buy item=1201 count=1 refused: item 1201 is not sold here", 0x00CA, 3},
        {"a count of 0", buy({{0, TONIC}}), "0x00C8 buy item=501 count=0 refused: count 0 out of 1..30000", 0x00CA, 3},
        {"a count past a stack", buy({{30001, PEBBLE}}),
         "0x00C8 buy item=909 count=30001 refused: count 30001 out of 1..30000", 0x00CA, 3},
        {"two lines past a stack", buy({{20000, PEBBLE}, {20000, PEBBLE}}),
         "0x00C8 buy item=909 count=20000 item=909 count=20000 refused: no room in the inventory", 0x00CA, 3},
        {"too little zeny, the good lines bought neither", buy({{1, PEBBLE}, {10, TONIC}}),
         "0x00C8 buy item=909 count=1 item=501 count=10 refused: not enough zeny", 0x00CA, 1},
        {"an empty list", buy({}), "0x00C8 buy refused: not a list of items", 0x00CA, 3},
        {"a list with a broken line", buy({{1, PEBBLE}}, 6), "0x00C8 buy refused: not a list of items", 0x00CA, 3},
        {"more lines than a purchase takes", buy(too_many), "0x00C8 buy item=909 count=1", 0x00CA, 3},
        {"an empty place", sell({{9, 1}}), "0x00C9 sell index=9 count=1 refused: nothing at place 9", 0x00CB, 1},
        {"the knife, kept apart", sell({{2, 1}}), "0x00C9 sell index=2 count=1 refused: nothing at place 2", 0x00CB, 1},
        {"more than the place holds", sell({{3, 2}}), "0x00C9 sell index=3 count=2 refused: count 2 out of 1..1",
         0x00CB, 1},
        {"one place twice, more than it holds", sell({{3, 1}, {3, 1}}),
         "0x00C9 sell index=3 count=1 index=3 count=1 refused: nothing at place 3", 0x00CB, 1},
        {"a count of 0", sell({{3, 0}}), "0x00C9 sell index=3 count=0 refused: count 0 out of 1..1", 0x00CB, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t results = on.map->count(c.answer);
        const std::string line = on.act(c.request, c.line);
        EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
        EXPECT_NE(line.find("refused"), std::string::npos) << line;
        EXPECT_EQ(on.next(c.answer, results)[2], c.result);
    }
    // Nothing moved: one purchase's item and zeny, no sale.
    EXPECT_EQ(on.map->count(0x0A0C), 1u);
    EXPECT_EQ(on.map->count(0x00AF), 0u);
    EXPECT_EQ(on.zeny(), 488);
    EXPECT_EQ(on.act(sell({{3, 1}}), "0x00C9 sell"), "0x00C9 sell index=3 count=1 total=6 zeny=494");
}

TEST(LocalServerItems, StorageTakesAndGivesBackItemsWhileItIsOpen)
{
    OnMap on;
    EXPECT_EQ(on.act(fixtures::item_move(0x0364, 1, 1).take(), "0x0364"),
              "0x0364 storage take index=1 count=1 item=0 refused: the storage is closed");
    EXPECT_EQ(on.say("@storage", "storage opened"), "storage opened items=2");
    const Bytes opened = on.next(0x00F2, 0);
    EXPECT_EQ(u16_at(opened, 2), 2);
    EXPECT_EQ(u16_at(opened, 4), 100);
    // A tonic at place 1 and five pebbles at 2 (24-byte records); no gear.
    const Bytes normal = on.next(0x0995, 0);
    ASSERT_EQ(normal.size(), 4u + 2 * 24);
    EXPECT_EQ(u16_at(normal, 4 + 24), 2);
    EXPECT_EQ(u16_at(normal, 6 + 24), PEBBLE);
    EXPECT_EQ(u16_at(normal, 9 + 24), 5);
    EXPECT_EQ(on.next(0x0A10, 0).size(), 4u);

    // Three pebbles out: two stay in storage, three come into the inventory's first free place.
    EXPECT_EQ(on.act(fixtures::item_move(0x0364, 2, 3).take(), "0x0364"),
              "0x0364 storage take index=2 count=3 item=909");
    const Bytes left = on.next(0x00F6, 0);
    EXPECT_EQ(u16_at(left, 2), 2);
    EXPECT_EQ(u32_at(left, 4), 2u);
    const Bytes got = on.next(0x0A0C, 0);
    EXPECT_EQ(u16_at(got, 2), 3);
    EXPECT_EQ(u16_at(got, 4), 3);
    EXPECT_EQ(u16_at(got, 6), PEBBLE);
    // One back: onto its stack in storage.
    EXPECT_EQ(on.act(fixtures::item_move(0x088B, 3, 1).take(), "0x088B"),
              "0x088B storage put index=3 count=1 item=909");
    const Bytes removed = on.next(0x00AF, 0);
    EXPECT_EQ(u16_at(removed, 2), 3);
    EXPECT_EQ(u16_at(removed, 4), 1);
    const Bytes stored = on.next(0x0A0A, 0);
    EXPECT_EQ(u16_at(stored, 2), 2);
    EXPECT_EQ(u32_at(stored, 4), 1u);
    EXPECT_EQ(u16_at(stored, 8), PEBBLE);
    // The last tonic out: its place empties (amount 0).
    EXPECT_EQ(on.act(fixtures::item_move(0x0364, 1, 1).take(), "0x0364"),
              "0x0364 storage take index=1 count=1 item=501");
    EXPECT_EQ(u32_at(on.next(0x00F6, 1), 4), 0u);

    struct Case {
        const char* what;
        Bytes request;
        std::string line;
    } cases[] = {
        {"an empty storage place", fixtures::item_move(0x0364, 1, 1).take(),
         "0x0364 storage take index=1 count=1 item=0 refused: nothing at place 1"},
        {"more than the storage place holds", fixtures::item_move(0x0364, 2, 4).take(),
         "0x0364 storage take index=2 count=4 item=0 refused: count 4 out of 1..3"},
        {"a negative count", fixtures::item_move(0x0364, 2, -1).take(),
         "0x0364 storage take index=2 count=-1 item=0 refused: count -1 out of 1..3"},
        {"an empty inventory place", fixtures::item_move(0x088B, 40, 1).take(),
         "0x088B storage put index=40 count=1 item=0 refused: nothing at place 40"},
        {"more than the inventory place holds", fixtures::item_move(0x088B, 3, 3).take(),
         "0x088B storage put index=3 count=3 item=0 refused: count 3 out of 1..2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(on.act(c.request, "0x"), c.line);
    }
    EXPECT_EQ(on.map->count(0x00F6), 2u);
    EXPECT_EQ(on.map->count(0x0A0A), 1u);

    // Closed: the client learns it, and nothing more moves.
    EXPECT_EQ(on.act(fixtures::storage_close_0193().take(), "0x0193"), "0x0193 storage close");
    on.next(0x00F8, 0);
    EXPECT_EQ(on.act(fixtures::item_move(0x088B, 3, 1).take(), "0x088B"),
              "0x088B storage put index=3 count=1 item=0 refused: the storage is closed");
}

TEST(LocalServerItems, ACartFittedByCommandTakesItemsAndGivesThemBack)
{
    OnMap on;
    on.say("@storage", "storage opened");
    on.act(fixtures::item_move(0x0364, 2, 5).take(), "0x0364"); // five pebbles at inventory place 3
    EXPECT_EQ(on.act(fixtures::item_move(0x0126, 3, 1).take(), "0x0126"),
              "0x0126 cart put index=3 count=1 item=0 refused: no cart");
    EXPECT_EQ(on.say("@cart", "cart fitted"), "cart fitted items=0");
    const Bytes empty = on.next(0x0121, 0);
    EXPECT_EQ(u16_at(empty, 2), 0);
    EXPECT_EQ(u16_at(empty, 4), 100); // a cart: the client shows it
    EXPECT_EQ(on.next(0x0993, 0).size(), 4u);

    EXPECT_EQ(on.act(fixtures::item_move(0x0126, 3, 4).take(), "0x0126"), "0x0126 cart put index=3 count=4 item=909");
    EXPECT_EQ(u16_at(on.next(0x00AF, 0), 4), 4);
    EXPECT_EQ(u16_at(on.next(0x0121, 1), 2), 1);
    const Bytes cart = on.next(0x0993, 1);
    ASSERT_EQ(cart.size(), 4u + 24);
    EXPECT_EQ(u16_at(cart, 4), 1);
    EXPECT_EQ(u16_at(cart, 6), PEBBLE);
    EXPECT_EQ(u16_at(cart, 9), 4);

    EXPECT_EQ(on.act(fixtures::item_move(0x0127, 1, 5).take(), "0x0127"),
              "0x0127 cart take index=1 count=5 item=0 refused: count 5 out of 1..4");
    EXPECT_EQ(on.act(fixtures::item_move(0x0127, 1, 4).take(), "0x0127"), "0x0127 cart take index=1 count=4 item=909");
    const Bytes change = on.next(0x0125, 0);
    EXPECT_EQ(u16_at(change, 2), 1);
    EXPECT_EQ(u32_at(change, 4), 0u);
    const Bytes back = on.next(0x0A0C, 0 + 1);
    EXPECT_EQ(u16_at(back, 2), 3); // onto the pebble left in the inventory
    EXPECT_EQ(u16_at(back, 4), 4);
    EXPECT_EQ(u16_at(on.next(0x0121, 2), 2), 0);
}

TEST(LocalServerItems, OnlyAnOfferedUnidentifiedItemIsIdentified)
{
    OnMap on;
    EXPECT_EQ(on.act(fixtures::identify_0178(3).take(), "0x0178"), "0x0178 identify index=3 refused: not offered");
    EXPECT_EQ(on.next(0x0179, 0)[4], 1);
    EXPECT_EQ(on.say("@identify", "identify offered"), "identify offered items=1");
    const Bytes garment = on.next(0x0A0C, 0);
    EXPECT_EQ(u16_at(garment, 2), 3);
    EXPECT_EQ(u16_at(garment, 6), GARMENT);
    EXPECT_EQ(garment[8], 0); // unidentified
    EXPECT_EQ(u32_at(garment, 19), sample_world::GARMENT_POSITIONS);
    const Bytes list = on.next(0x0177, 0);
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(u16_at(list, 4), 3);

    EXPECT_EQ(on.act(fixtures::identify_0178(3).take(), "0x0178"), "0x0178 identify index=3 item=2301");
    const Bytes done = on.next(0x0179, 1);
    EXPECT_EQ(u16_at(done, 2), 3);
    EXPECT_EQ(done[4], 0);
    // The offer is used up; a second garment is offered alone, and only it.
    EXPECT_EQ(on.act(fixtures::identify_0178(3).take(), "0x0178"), "0x0178 identify index=3 refused: not offered");
    EXPECT_EQ(on.say("@identify", "identify offered"), "identify offered items=1");
    EXPECT_EQ(u16_at(on.next(0x0177, 1), 4), 4);
    EXPECT_EQ(on.act(fixtures::identify_0178(2).take(), "0x0178"), "0x0178 identify index=2 refused: not offered");
    EXPECT_EQ(on.next(0x0179, 3)[4], 1);
}

// The last value the server sent of an own number (0x00B0); -1 when none was sent.
int32_t param(const RawClient& client, uint16_t id)
{
    for (auto a = client.answers().rbegin(); a != client.answers().rend(); ++a)
        if (u16_at(*a, 0) == 0x00B0 && u16_at(*a, 2) == id)
            return static_cast<int32_t>(u32_at(*a, 4));
    return -1;
}

// Steps the server until the last value of that own number it sent is `value`; false when it
// sends none more within the bound.
bool sent(RawClient& client, uint16_t id, int32_t value)
{
    while (param(client, id) != value)
        if (!client.wait_count(0x00B0, client.count(0x00B0) + 1))
            return false;
    return true;
}

constexpr uint16_t WEIGHT = 24, WEIGHT_LIMIT = 25, HP = 5;
constexpr int32_t KNIFE_WEIGHT = 400, TONIC_WEIGHT = 70, PEBBLE_WEIGHT = 10; // tenths

TEST(LocalServerItems, AFelledMonstersDropIsPickedUpATonicIsDrunkAndTheWeightFollows)
{
    OnMap on;
    // At the map load: the limit of a STR of 5 and the knife's weight, and the knife's reach.
    EXPECT_TRUE(sent(*on.map, WEIGHT_LIMIT, 10 * (LocalServer::WEIGHT_LIMIT + 5 * LocalServer::WEIGHT_PER_STR)))
        << param(*on.map, WEIGHT_LIMIT);
    EXPECT_TRUE(sent(*on.map, WEIGHT, KNIFE_WEIGHT)) << param(*on.map, WEIGHT);
    EXPECT_EQ(u16_at(on.map->last(0x013A), 2), sample_world::KNIFE_RANGE);

    // The first monster felled: its drop falls on its cell.
    const uint32_t monster = 110000001;
    const std::string line = on.act(fixtures::action_0369(monster, 0).take(), "ground item");
    const Bytes fell = on.next(0x084B, 0);
    EXPECT_EQ(u32_at(fell, 2), 130000001u);
    EXPECT_EQ(u16_at(fell, 6), sample_world::MONSTER_DROP_ID);
    EXPECT_EQ(fell[10], 1); // identified
    const uint16_t x = u16_at(fell, 11), y = u16_at(fell, 13);
    EXPECT_EQ(u16_at(fell, 17), 1); // amount
    EXPECT_EQ(line, "ground item 130000001 item=909 count=1 at=" + std::string(sample_world::MAP_NAME) + " " +
                        std::to_string(x) + "," + std::to_string(y));
    EXPECT_TRUE(on.map->wait_line("monster died " + std::to_string(monster))) << all(on.report, 0);

    // Out of reach it stays; from its cell it is picked up: into the inventory, off the
    // ground, the weight up by its own.
    EXPECT_EQ(on.act(fixtures::pick_up_0964(130000001).take(), "0x0964"),
              "0x0964 pick up id=130000001 refused: out of reach");
    EXPECT_EQ(on.act(fixtures::walk_0363(x, y).take(), "0x0363"),
              "0x0363 walk to=" + std::to_string(x) + "," + std::to_string(y));
    EXPECT_EQ(on.act(fixtures::pick_up_0964(130000001).take(), "0x0964"),
              "0x0964 pick up id=130000001 index=3 count=1 item=909 by Wanderer");
    const Bytes got = on.next(0x0A0C, 0);
    EXPECT_EQ(u16_at(got, 2), 3);
    EXPECT_EQ(u16_at(got, 6), PEBBLE);
    EXPECT_EQ(got[24], 0);
    EXPECT_EQ(u32_at(on.next(0x00A1, 0), 2), 130000001u);
    EXPECT_TRUE(sent(*on.map, WEIGHT, KNIFE_WEIGHT + PEBBLE_WEIGHT)) << param(*on.map, WEIGHT);
    EXPECT_EQ(on.act(fixtures::pick_up_0964(130000001).take(), "0x0964"),
              "0x0964 pick up id=130000001 refused: nothing of that id on the map");

    // Two tonics from storage (one bought): one drunk, the HP rises and the stack shrinks by
    // one; the second empties the place and HP stops at its maximum. The weight follows.
    on.say("@storage", "storage opened");
    on.act(fixtures::item_move(0x0364, 1, 1).take(), "0x0364"); // the stored tonic, at place 4
    on.say("@shop", "deal opened");
    on.act(buy({{1, TONIC}}), "0x00C8 buy");
    EXPECT_TRUE(sent(*on.map, WEIGHT, KNIFE_WEIGHT + PEBBLE_WEIGHT + 2 * TONIC_WEIGHT)) << param(*on.map, WEIGHT);
    const int32_t hp = LocalServer::STATUS_HP + sample_world::TONIC_HEAL;
    EXPECT_EQ(on.act(fixtures::use_item_0439(4, account(0)).take(), "0x0439"),
              "0x0439 use index=4 item=501 left=1 hp=" + std::to_string(hp));
    const Bytes used = on.next(0x01C8, 0);
    EXPECT_EQ(u16_at(used, 2), 4);
    EXPECT_EQ(u16_at(used, 4), TONIC);
    EXPECT_EQ(u16_at(used, 10), 1);
    EXPECT_EQ(used[12], 1);
    EXPECT_TRUE(sent(*on.map, HP, hp)) << param(*on.map, HP);
    EXPECT_TRUE(sent(*on.map, WEIGHT, KNIFE_WEIGHT + PEBBLE_WEIGHT + TONIC_WEIGHT)) << param(*on.map, WEIGHT);
    EXPECT_EQ(on.act(fixtures::use_item_0439(4, account(0)).take(), "0x0439"),
              "0x0439 use index=4 item=501 left=0 hp=" + std::to_string(LocalServer::STATUS_MAX_HP));
    EXPECT_EQ(u16_at(on.next(0x01C8, 1), 10), 0);
    EXPECT_TRUE(sent(*on.map, WEIGHT, KNIFE_WEIGHT + PEBBLE_WEIGHT)) << param(*on.map, WEIGHT);

    // What cannot be drunk is refused (result 0), and nothing changes.
    struct Case {
        const char* what;
        uint16_t index;
        std::string line;
    } cases[] = {
        {"a pebble", 3, "0x0439 use index=3 item=909 refused: not usable"},
        {"the knife", 2, "0x0439 use index=2 item=0 refused: nothing there"},
        {"an emptied place", 4, "0x0439 use index=4 item=0 refused: nothing there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t acks = on.map->count(0x01C8);
        EXPECT_EQ(on.act(fixtures::use_item_0439(c.index, account(0)).take(), "0x0439"), c.line);
        EXPECT_EQ(on.next(0x01C8, acks)[12], 0);
    }
    EXPECT_TRUE(sent(*on.map, WEIGHT, KNIFE_WEIGHT + PEBBLE_WEIGHT)) << param(*on.map, WEIGHT);
}

TEST(LocalServerItems, ADroppedItemLiesOnTheGroundForEveryoneOnTheMap)
{
    Stage stage;
    auto first = stage.enter();
    auto second = stage.enter();
    const size_t mark = stage.report.size();
    ASSERT_TRUE(stage.say(*first, "Wanderer", "@storage"));
    ASSERT_TRUE(first->wait_line("storage opened", mark));
    ASSERT_TRUE(first->send(fixtures::item_move(0x0364, 2, 5).take())); // five pebbles, at place 3
    ASSERT_TRUE(first->wait_line("0x0364 storage take", mark));

    // Two of them dropped: they leave the inventory (0x07FA, reason 0), the weight follows, and
    // both players see them fall on the dropper's cell.
    ASSERT_TRUE(first->send(fixtures::drop_item_0437(3, 2).take()));
    ASSERT_TRUE(first->wait_line("ground item", mark)) << all(stage.report, mark);
    EXPECT_TRUE(first->wait_line("0x0437 drop index=3 count=2 item=909", mark)) << all(stage.report, mark);
    ASSERT_TRUE(first->wait_count(0x07FA, 1));
    const Bytes removed = first->last(0x07FA);
    EXPECT_EQ(u16_at(removed, 2), 0);
    EXPECT_EQ(u16_at(removed, 4), 3);
    EXPECT_EQ(u16_at(removed, 6), 2);
    EXPECT_TRUE(sent(*first, WEIGHT, KNIFE_WEIGHT + 3 * PEBBLE_WEIGHT)) << param(*first, WEIGHT);
    for (RawClient* client : {first.get(), second.get()}) {
        ASSERT_TRUE(client->wait_count(0x084B, 1)) << client->answer_ids();
        const Bytes fell = client->last(0x084B);
        EXPECT_EQ(u16_at(fell, 6), PEBBLE);
        EXPECT_EQ(u16_at(fell, 11), sample_world::SPAWN_X);
        EXPECT_EQ(u16_at(fell, 13), sample_world::SPAWN_Y);
        EXPECT_EQ(u16_at(fell, 17), 2);
    }
    const uint32_t id = u32_at(first->last(0x084B), 2);

    // Refused drops take nothing (0x00AF of none).
    struct Case {
        const char* what;
        Bytes request;
        std::string line;
    } cases[] = {
        {"the knife", fixtures::drop_item_0437(2, 1).take(),
         "0x0437 drop index=2 count=1 item=0 refused: the knife stays with its owner"},
        {"more than the place holds", fixtures::drop_item_0437(3, 4).take(),
         "0x0437 drop index=3 count=4 item=0 refused: count 4 out of 1..3"},
        {"an empty place", fixtures::drop_item_0437(9, 1).take(),
         "0x0437 drop index=9 count=1 item=0 refused: nothing at place 9"},
        {"a count of 0", fixtures::drop_item_0437(3, 0).take(),
         "0x0437 drop index=3 count=0 item=0 refused: count 0 out of 1..3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t at = stage.report.size(), acks = first->count(0x00AF);
        ASSERT_TRUE(first->send(c.request));
        ASSERT_TRUE(first->wait_line("0x0437", at));
        EXPECT_EQ(stage.report[at], c.line) << all(stage.report, at);
        ASSERT_TRUE(first->wait_count(0x00AF, acks + 1));
        EXPECT_EQ(u16_at(first->last(0x00AF), 4), 0);
    }

    // A player who arrives later sees them lying there (0x009D); the second player picks them
    // up and both see them go.
    auto third = stage.enter();
    ASSERT_TRUE(third->wait_count(0x009D, 1)) << third->answer_ids();
    EXPECT_EQ(u32_at(third->last(0x009D), 2), id);
    EXPECT_EQ(u16_at(third->last(0x009D), 6), PEBBLE);
    EXPECT_EQ(u16_at(third->last(0x009D), 13), 2); // amount
    const size_t pick = stage.report.size();
    ASSERT_TRUE(second->send(fixtures::pick_up_0964(id).take()));
    ASSERT_TRUE(second->wait_line("0x0964 pick up", pick));
    EXPECT_EQ(stage.report[pick], "0x0964 pick up id=" + std::to_string(id) + " index=3 count=2 item=909 by Wanderer2");
    for (RawClient* client : {first.get(), second.get(), third.get()}) {
        ASSERT_TRUE(client->wait_count(0x00A1, 1)) << client->answer_ids();
        EXPECT_EQ(u32_at(client->last(0x00A1), 2), id);
    }
    EXPECT_TRUE(sent(*second, WEIGHT, KNIFE_WEIGHT + 2 * PEBBLE_WEIGHT)) << param(*second, WEIGHT);
}

TEST(LocalServerItems, TheWornKnifeIsTakenOffAndNothingElse)
{
    OnMap on;
    EXPECT_EQ(on.act(fixtures::unequip_00ab(2).take(), "0x00AB"), "0x00AB unequip index=2 refused: nothing worn there");
    EXPECT_EQ(on.next(0x099A, 0)[8], 1);
    on.act(fixtures::equip_0998(2, sample_world::KNIFE_POSITIONS).take(), "0x0998");
    EXPECT_EQ(on.act(fixtures::unequip_00ab(2).take(), "0x00AB"), "0x00AB unequip index=2 positions=2");
    const Bytes off = on.next(0x099A, 1);
    EXPECT_EQ(u16_at(off, 2), 2);
    EXPECT_EQ(u32_at(off, 4), sample_world::KNIFE_POSITIONS);
    EXPECT_EQ(off[8], 0);
    EXPECT_EQ(on.act(fixtures::unequip_00ab(2).take(), "0x00AB"), "0x00AB unequip index=2 refused: nothing worn there");
}

// One request of a run: the report line that answers it and, when `answer` is not 0, that
// answer with its result byte at `at`.
struct Exchange {
    const char* what;
    Bytes request;
    std::string line;
    uint16_t answer = 0;
    size_t at = 0;
    uint8_t result = 0;
};

// Sends each step's request in turn and checks what answers it.
void run(OnMap& on, const std::vector<Exchange>& steps)
{
    for (const Exchange& step : steps) {
        SCOPED_TRACE(step.what);
        const size_t answers = step.answer ? on.map->count(step.answer) : 0;
        EXPECT_EQ(on.act(step.request, step.line.substr(0, 6)), step.line);
        if (step.answer != 0) {
            const Bytes answer = on.next(step.answer, answers);
            ASSERT_GT(answer.size(), step.at);
            EXPECT_EQ(answer[step.at], step.result);
        }
    }
}

// A felled player puts nothing on, the knife no more than the garment: each is refused (0x0999
// result 1) and nothing is worn. Brought back at the save point, it wears them again.
TEST(LocalServerItems, AFelledPlayerPutsNothingOn)
{
    OnMap on;
    const uint32_t body = sample_world::GARMENT_POSITIONS, hand = sample_world::KNIFE_POSITIONS;
    ASSERT_EQ(on.say("@identify", "identify offered"), "identify offered items=1");
    ASSERT_EQ(on.act(fixtures::identify_0178(3).take(), "0x0178"), "0x0178 identify index=3 item=2301");
    ASSERT_EQ(on.say("@die", "player died"), "player died 2000001");
    const std::vector<Exchange> steps = {
        {"the knife, dead", fixtures::equip_0998(2, hand).take(),
         "0x0998 equip index=2 positions=2 refused: the dead wear nothing new", 0x0999, 10, 1},
        {"the garment, dead", fixtures::equip_0998(3, body).take(),
         "0x0998 equip index=3 positions=16 refused: the dead wear nothing new", 0x0999, 10, 1},
        {"the knife not worn", fixtures::unequip_00ab(2).take(), "0x00AB unequip index=2 refused: nothing worn there",
         0x099A, 8, 1},
        {"the garment not worn", fixtures::unequip_00ab(3).take(), "0x00AB unequip index=3 refused: nothing worn there",
         0x099A, 8, 1},
        {"back at the save point", cat({fixtures::restart_00b2(0).take(), fixtures::map_loaded_007d().take()}),
         "0x007D map loaded map=sample", 0, 0, 0},
        {"the knife, alive", fixtures::equip_0998(2, hand).take(), "0x0998 equip index=2 positions=2", 0x0999, 10, 0},
        {"the garment, alive", fixtures::equip_0998(3, body).take(), "0x0998 equip index=3 positions=16", 0x0999, 10,
         0},
    };
    run(on, steps);
}

// The garment "@identify" gives is worn once identified, at its place, and taken off again;
// worn, it stays with its wearer (no drop, no storage, no sale); unidentified, or asked to be
// worn elsewhere, it is refused.
TEST(LocalServerItems, TheIdentifiedGarmentIsWornAndTakenOff)
{
    OnMap on;
    const uint32_t body = sample_world::GARMENT_POSITIONS;
    ASSERT_EQ(on.say("@identify", "identify offered"), "identify offered items=1");
    const Bytes equip = fixtures::equip_0998(3, body).take();
    const std::vector<Exchange> steps = {
        {"unidentified", equip, "0x0998 equip index=3 positions=16 refused: not identified", 0x0999, 10, 1},
        {"identified", fixtures::identify_0178(3).take(), "0x0178 identify index=3 item=2301", 0x0179, 4, 0},
        {"elsewhere", fixtures::equip_0998(3, sample_world::KNIFE_POSITIONS).take(),
         "0x0998 equip index=3 positions=2 refused: not worn there", 0x0999, 10, 1},
        {"worn", equip, "0x0998 equip index=3 positions=16", 0x0999, 10, 0},
        {"dropped while worn", fixtures::drop_item_0437(3, 1).take(),
         "0x0437 drop index=3 count=1 item=0 refused: worn"},
        {"taken off", fixtures::unequip_00ab(3).take(), "0x00AB unequip index=3 positions=16", 0x099A, 8, 0},
        {"taken off again", fixtures::unequip_00ab(3).take(), "0x00AB unequip index=3 refused: nothing worn there",
         0x099A, 8, 1},
        {"dropped", fixtures::drop_item_0437(3, 1).take(), "0x0437 drop index=3 count=1 item=2301"},
    };
    run(on, steps);
}

// What a player wears shows on it. Each piece put on or taken off (the knife, and the buckler
// and the cape bought from the merchant) sends its look (0x01D7: the weapon with the shield, the
// garment) after the answer to the request, to the wearer and to every other player on its map;
// a request refused shows nothing. A player who comes later sees the pieces with the wearer's
// spawn (the weapon and the garment in it, the weapon's look with the shield after it), and the
// wearer, back from a new login, gets its own looks at its map load.
TEST(LocalServerItems, WhatAPlayerPutsOnOrTakesOffShowsOnItForEveryoneOnItsMap)
{
    using sample_world::BUCKLER_ID, sample_world::CAPE_ID, sample_world::CAPE_VIEW, sample_world::KNIFE_ID;
    using Look = std::tuple<uint8_t, uint16_t, uint16_t>; // type, first value, second value
    constexpr uint8_t WEAPON = 2, ROBE = 12;              // the look types: weapon and shield, garment
    Stage stage;
    auto wearer = stage.enter();
    auto other = stage.enter();

    // The buckler and the cape bought: each at a place of its own, wearable where it is worn.
    const size_t mark = stage.report.size();
    ASSERT_TRUE(stage.say(*wearer, "Wanderer", "@shop"));
    ASSERT_TRUE(wearer->wait_line("deal opened", mark));
    ASSERT_TRUE(wearer->send(buy({{1, BUCKLER_ID}, {1, CAPE_ID}})));
    ASSERT_TRUE(wearer->wait_line("0x00C8 buy item=2101 count=1 item=2501 count=1 total=270", mark))
        << all(stage.report, mark);
    ASSERT_TRUE(wearer->wait_count(0x0A0C, 2)) << wearer->answer_ids();
    std::map<uint16_t, std::pair<uint16_t, uint32_t>> bought; // item id: its place and positions
    for (const Bytes& a : wearer->answers())
        if (u16_at(a, 0) == 0x0A0C)
            bought[u16_at(a, 6)] = {u16_at(a, 2), u32_at(a, 19)};
    const uint16_t buckler = 3, cape = 4;
    EXPECT_EQ(bought[BUCKLER_ID], std::pair(buckler, sample_world::BUCKLER_POSITIONS));
    EXPECT_EQ(bought[CAPE_ID], std::pair(cape, sample_world::CAPE_POSITIONS));

    // The wearer's looks a client has read, in order.
    const auto looks = [](const RawClient& client) {
        std::vector<Look> out;
        for (const Bytes& a : client.answers())
            if (u16_at(a, 0) == 0x01D7 && u32_at(a, 2) == account(0))
                out.emplace_back(a[6], u16_at(a, 7), u16_at(a, 9));
        return out;
    };
    struct Step {
        const char* what;
        Bytes request;
        std::string line;
        uint16_t answer; // the answer to the request, which comes before the look
        std::optional<Look> shows;
    } steps[] = {
        {"the knife put on", fixtures::equip_0998(2, sample_world::KNIFE_POSITIONS).take(), "0x0998 equip index=2",
         0x0999, Look{WEAPON, KNIFE_ID, 0}},
        {"the buckler put on", fixtures::equip_0998(buckler, sample_world::BUCKLER_POSITIONS).take(),
         "0x0998 equip index=3", 0x0999, Look{WEAPON, KNIFE_ID, BUCKLER_ID}},
        {"the cape asked for elsewhere", fixtures::equip_0998(cape, sample_world::BUCKLER_POSITIONS).take(),
         "0x0998 equip index=4 positions=32 refused: not worn there", 0x0999, std::nullopt},
        {"the cape put on", fixtures::equip_0998(cape, sample_world::CAPE_POSITIONS).take(), "0x0998 equip index=4",
         0x0999, Look{ROBE, CAPE_VIEW, 0}},
        {"nothing taken off", fixtures::unequip_00ab(5).take(), "0x00AB unequip index=5 refused: nothing worn there",
         0x099A, std::nullopt},
        {"the buckler taken off", fixtures::unequip_00ab(buckler).take(), "0x00AB unequip index=3", 0x099A,
         Look{WEAPON, KNIFE_ID, 0}},
    };
    std::vector<Look> shown;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const size_t at = stage.report.size(), answers = wearer->count(step.answer);
        ASSERT_TRUE(wearer->send(step.request));
        ASSERT_TRUE(wearer->wait_line(step.line, at)) << all(stage.report, at);
        ASSERT_TRUE(wearer->wait_count(step.answer, answers + 1));
        if (!step.shows)
            continue;
        shown.push_back(*step.shows);
        for (RawClient* client : {wearer.get(), other.get()}) {
            ASSERT_TRUE(client->wait_count(0x01D7, shown.size())) << client->answer_ids();
            EXPECT_EQ(looks(*client), shown);
        }
        const std::vector<Bytes>& read = wearer->answers();
        size_t at_look = read.size() - 1;
        while (at_look > 0 && u16_at(read[at_look], 0) != 0x01D7)
            --at_look;
        EXPECT_EQ(u16_at(read[at_look - 1], 0), step.answer) << wearer->answer_ids();
    }

    // A player who comes later: the knife and the cape in the wearer's spawn, then the weapon's
    // look (the knife, no buckler now) and the garment's.
    auto later = stage.enter();
    ASSERT_TRUE(later->wait_count(0x01D7, 2)) << later->answer_ids();
    Bytes spawn;
    for (const Bytes& a : later->answers())
        if (u16_at(a, 0) == 0x09FF && u32_at(a, 5) == account(0))
            spawn = a;
    ASSERT_FALSE(spawn.empty()) << later->answer_ids();
    EXPECT_EQ(u32_at(spawn, 27), KNIFE_ID);
    EXPECT_EQ(u16_at(spawn, 43), CAPE_VIEW);
    std::vector<Look> later_shown = {Look{WEAPON, KNIFE_ID, 0}, Look{ROBE, CAPE_VIEW, 0}};
    EXPECT_EQ(looks(*later), later_shown);

    // The rest taken off: all three see each go.
    for (const auto& [place, gone] : {std::pair{cape, Look{ROBE, 0, 0}}, {uint16_t{2}, Look{WEAPON, 0, 0}}}) {
        ASSERT_TRUE(wearer->send(fixtures::unequip_00ab(place).take()));
        shown.push_back(gone);
        later_shown.push_back(gone);
        for (RawClient* client : {wearer.get(), other.get(), later.get()}) {
            const std::vector<Look>& expected = client == later.get() ? later_shown : shown;
            ASSERT_TRUE(client->wait_count(0x01D7, expected.size())) << client->answer_ids();
            EXPECT_EQ(looks(*client), expected);
        }
    }

    // The buckler worn again, then a new login: the wearer's own map load brings its look.
    ASSERT_TRUE(wearer->send(fixtures::equip_0998(buckler, sample_world::BUCKLER_POSITIONS).take()));
    ASSERT_TRUE(other->wait_count(0x01D7, shown.size() + 1)) << other->answer_ids();
    stage.log_in(0);
    auto back = stage.on_map(0);
    ASSERT_TRUE(back->wait_count(0x01D7, 1)) << back->answer_ids();
    EXPECT_EQ(looks(*back), std::vector<Look>{Look(WEAPON, 0, BUCKLER_ID)});
}

TEST(LocalServerItems, TheInventoryAndTheStorageHoldABoundedNumberOfPlaces)
{
    OnMap on;
    on.server.chat_lines_per_second = 1000; // the commands that fill the inventory come faster than typed
    // Garments do not stack: each takes a place until the inventory's 100 are taken.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(on.say("@identify", "identify offered"), "identify offered items=" + std::to_string(i + 1));
    const size_t lines = on.report.size();
    ASSERT_TRUE(on.map->send(fixtures::chat_00f3("Wanderer : @identify").take()));
    EXPECT_TRUE(on.map->wait_answer(0x02C1, 12, "Your inventory is full.")) << all(on.report, lines);
    EXPECT_EQ(on.act(fixtures::npc_click_0090(MERCHANT).take(), "deal opened"), "deal opened npc=110000101");
    EXPECT_EQ(on.act(buy({{1, TONIC}}), "0x00C8 buy"), "0x00C8 buy item=501 count=1 refused: no room in the inventory");
    // A garment dropped and another given: the one on the ground finds no room either.
    on.act(fixtures::drop_item_0437(3, 1).take(), "0x0437");
    on.say("@identify", "identify offered");
    const uint32_t dropped = u32_at(on.next(0x084B, 0), 2);
    ASSERT_TRUE(on.map->wait_count(0x0177, 101)) << on.map->answer_ids();
    const size_t added = on.map->count(0x0A0C);
    EXPECT_EQ(on.act(fixtures::pick_up_0964(dropped).take(), "0x0964"),
              "0x0964 pick up id=" + std::to_string(dropped) + " refused: no room in the inventory");
    EXPECT_EQ(on.next(0x0A0C, added)[24], 4); // "Your inventory is full."

    // The storage holds its two stacks and 98 garments more.
    on.say("@storage", "storage opened");
    for (uint16_t place = 3; place < 3 + 98; ++place)
        ASSERT_EQ(on.act(fixtures::item_move(0x088B, place, 1).take(), "0x088B"),
                  "0x088B storage put index=" + std::to_string(place) + " count=1 item=2301");
    EXPECT_EQ(on.act(fixtures::item_move(0x088B, 101, 1).take(), "0x088B"),
              "0x088B storage put index=101 count=1 item=2301 refused: no room in the storage");
}

} // namespace
