// Cart and storage: the list packets (normal and equipment records, lists that arrive again),
// totals, amount changes, items stored, opening and closing, and the exact bytes of the move
// requests.

#include "support/map_packets.h"
#include "world_test_util.h"

#include <sstream>

namespace {

using namespace world_test;
using net_test::hex;

// ---------------------------------------------------------------------------------------------
// Record builders
// ---------------------------------------------------------------------------------------------

struct Normal {
    // The brace lists in the tests fill these fields in wire order, so reordering them changes
    // every test record. For example {2, 501, 0, 12, 0, 0, 1} is index 2, item 501, type 0, amount
    // 12, location 0, first card 0 and flags 1.
    uint16_t index;
    uint16_t item_id;
    uint8_t type;
    // Unsigned on the wire, so a test can send 40000 although the parsed item stops at 32,767.
    uint16_t amount;
    uint32_t location;
    uint16_t card0;
    // The value 1 is expected to parse as identified 1, and 0 as identified 0.
    uint8_t flags;
};

// Writes a 24-byte record: 11 bytes up to the location, four 16-bit cards, one 32-bit constant and
// the flags byte. The length cases of the cart lists count on this size. Only the first card can
// be chosen; the other three are 0.
void write_normal(ByteWriter& b, const Normal& r)
{
    b.u16(r.index).u16(r.item_id).u8(r.type).u16(r.amount).u32(r.location);
    b.u16(r.card0).u16(0).u16(0).u16(0).u32(0xDEADBEEF).u8(r.flags);
}

struct Equip {
    uint16_t index;
    uint16_t item_id;
    uint8_t type;
    uint32_t wearable;
    // A nonzero mask must parse as worn 1. With 0 the item is not worn and its location is the
    // wearable mask, as with the knife in the cart test (wearable 0x02, location 0x02).
    uint32_t worn;
    uint8_t refine;
    uint16_t sprite;
    uint8_t flags;
    bool with_options;
};

// The cards are the same for every equipment record, 4001 and 4002 in the first two slots, so a
// test can check cards[1] without setting it.
void write_equip(ByteWriter& b, const Equip& r)
{
    fixtures::EquipEntry entry{.index = r.index,
                               .item_id = r.item_id,
                               .type = r.type,
                               .wearable = r.wearable,
                               .worn = r.worn,
                               .refine = r.refine,
                               .cards = {4001, 4002, 0, 0},
                               .sprite = r.sprite,
                               .option_count = static_cast<uint8_t>(r.with_options ? 2 : 0),
                               .flags = r.flags};
    // All five option slots get nonzero ids, 100 to 104, although the count says 2. An option
    // copied from any slot would therefore show up in a test that expects them to be dropped.
    if (r.with_options)
        for (int i = 0; i < 5; ++i)
            entry.options[i] = {static_cast<uint16_t>(100 + i), 5, 1};
    fixtures::write_equip_entry(b, entry);
}

// Joins whole records behind the packet header and then adds `extra` zero bytes, which gives a
// body that does not end on a record boundary. With one record and 23 extra bytes the packet is 4
// + 24 + 23 = 51 bytes long.
std::vector<uint8_t> normal_list(uint16_t id, const std::vector<Normal>& records, size_t extra = 0)
{
    ByteWriter b;
    for (const Normal& r : records)
        write_normal(b, r);
    b.zeros(extra);
    return var_packet(id, b);
}

// Same shape as normal_list, but each record takes 57 bytes, so a packet with one record is 61
// bytes long.
std::vector<uint8_t> equip_list(uint16_t id, const std::vector<Equip>& records, size_t extra = 0)
{
    ByteWriter b;
    for (const Equip& r : records)
        write_equip(b, r);
    b.zeros(extra);
    return var_packet(id, b);
}

// Both values are signed because the tests send amounts below 0. The amount is what is left in the
// stack, not the difference: 3 sent for a stack of 10 leaves 3.
std::vector<uint8_t> amount_change(uint16_t id, int16_t index, int32_t amount)
{
    ByteWriter b;
    b.u16(static_cast<uint16_t>(index)).i32(amount);
    return fixed_packet(id, b);
}

// The count is only what the server announces. The list packets that follow put the real number of
// items in its place.
std::vector<uint8_t> storage_open(uint16_t count, uint16_t limit)
{
    ByteWriter b;
    b.u16(count).u16(limit);
    return fixed_packet(0x00F2, b);
}

std::vector<uint8_t> storage_add(int16_t index, uint32_t amount, uint16_t item_id, uint8_t type, uint8_t identified,
                                 uint8_t refine)
{
    ByteWriter b;
    // The byte 0xEE sits between identified and refine. A parser that is off by one there would
    // read 0xEE for one of them, and the checks on 1 and 6 would fail.
    b.u16(static_cast<uint16_t>(index)).u32(amount).u16(item_id).u8(type).u8(identified).u8(0xEE).u8(refine);
    // Four different card values, so swapped or shifted slots are noticed.
    b.u16(11).u16(12).u16(13).u16(14).zeros(25);
    return fixed_packet(0x0A0A, b);
}

// The list as "index:item x amount [w location]" for failure messages and comparisons.
std::string describe(const std::vector<InventoryItem>& list)
{
    // Locations are printed in hex, so 16 appears as "@10". The stream has to go back to decimal
    // after each one, because std::hex stays in force and would change the next index and amount.
    // Every entry ends with a space, and so do the expected strings in the tests.
    std::ostringstream s;
    for (const InventoryItem& i : list) {
        s << i.index << ':' << i.item_id << 'x' << i.amount;
        if (i.worn)
            s << 'w';
        s << '@' << std::hex << i.location << std::dec << ' ';
    }
    return s.str();
}

class CartAndStorage : public InGame {};

// ---------------------------------------------------------------------------------------------
// Cart lists
// ---------------------------------------------------------------------------------------------

TEST_F(CartAndStorage, CartNormalRecordsKeepTheirFieldsAndNoAmmunitionRule)
{
    feed(normal_list(0x0993, {{2, 501, 0, 12, 0, 0, 1}, {3, 1750, 10, 300, 0, 4001, 0}}));
    ASSERT_EQ(net.cart_.size(), 2u) << describe(net.cart_);
    const InventoryItem& potion = net.cart_[0];
    EXPECT_EQ(potion.index, 2);
    EXPECT_EQ(potion.item_id, 501);
    EXPECT_EQ(potion.amount, 12);
    EXPECT_EQ(potion.identified, 1);
    EXPECT_EQ(potion.worn, 0);
    const InventoryItem& arrows = net.cart_[1];
    EXPECT_EQ(arrows.type, 10);
    EXPECT_EQ(arrows.location, 0u); // type 10 with location 0 stays 0 in the cart
    EXPECT_EQ(arrows.cards[0], 4001);
    EXPECT_EQ(arrows.identified, 0);
}

TEST_F(CartAndStorage, CartEquipmentRecordsTakeWornPositionsAndDropOptions)
{
    // The first record has options and is not worn; the second is worn at 0x10 and unidentified.
    // Together they cover both values of each flag in one packet.
    feed(equip_list(0x0A0F, {{7, 1201, 4, 0x02, 0, 4, 13, 1, true}, {8, 2301, 5, 0x10, 0x10, 0, 0, 0, false}}));
    ASSERT_EQ(net.cart_.size(), 2u) << describe(net.cart_);
    const InventoryItem& knife = net.cart_[0];
    EXPECT_EQ(knife.amount, 1);
    EXPECT_EQ(knife.worn, 0);
    EXPECT_EQ(knife.location, 0x02u);
    EXPECT_EQ(knife.refine, 4);
    EXPECT_EQ(knife.sprite, 13);
    EXPECT_EQ(knife.cards[1], 4002);
    EXPECT_EQ(knife.identified, 1);
    // This record was sent with filled option slots, so zeros here mean that the parser dropped
    // them.
    for (const ItemOption& o : knife.options)
        EXPECT_TRUE(o.id == 0 && o.value == 0 && o.param == 0) << "option " << o.id << " kept";
    EXPECT_EQ(net.cart_[1].worn, 1);
    EXPECT_EQ(net.cart_[1].location, 0x10u);
}

// The sizes lie on both sides of one record. With a 4-byte header a normal list needs 28 bytes for
// its first item and an equipment list needs 61; one byte less must give no item at all.
TEST_F(CartAndStorage, CartListLengthsHoldOnlyWholeRecords)
{
    struct Case {
        std::vector<uint8_t> packet;
        size_t want;
    };
    const Normal n{1, 501, 0, 1, 0, 0, 1};
    const Equip e{1, 1201, 4, 2, 0, 0, 0, 1, false};
    const Case cases[] = {
        {normal_list(0x0993, {}, 23), 0},  // L = 27
        {normal_list(0x0993, {n}), 1},     // L = 28
        {normal_list(0x0993, {n}, 23), 1}, // an incomplete tail is ignored
        {equip_list(0x0A0F, {}, 56), 0},   // L = 60
        {equip_list(0x0A0F, {e}), 1},      // L = 61
    };
    for (const Case& c : cases) {
        // Each case starts from an empty cart, so the size afterwards comes from this packet
        // alone.
        net.cart_.clear();
        feed(c.packet);
        EXPECT_EQ(net.cart_.size(), c.want) << "L=" << c.packet.size() << " " << describe(net.cart_);
    }
}

TEST_F(CartAndStorage, CartListsArrivingAgainNeverDuplicateItems)
{
    const auto normals = normal_list(0x0993, {{1, 501, 0, 5, 0, 0, 1}, {2, 502, 0, 6, 0, 0, 1}});
    const auto equips = equip_list(0x0A0F, {{3, 1201, 4, 2, 0, 0, 0, 1, false}, {4, 2301, 5, 16, 0, 0, 0, 1, false}});
    feed(concat({normals, equips}));
    // The text of the whole cart serves as the reference. Comparing it later catches duplicates as
    // well as a changed order or amount, which the size alone would miss.
    const std::string first = describe(net.cart_);
    EXPECT_EQ(net.cart_.size(), 4u) << first;

    // The equipment list again, then the pair again: the same four items.
    feed(equips);
    EXPECT_EQ(describe(net.cart_), first);
    feed(concat({normals, equips}));
    EXPECT_EQ(describe(net.cart_), first);
}

TEST_F(CartAndStorage, CartTotalsAndAmountChanges)
{
    ByteWriter t;
    // Two 16-bit numbers (count, limit) come before two 32-bit ones (weight, maximum weight). All
    // four values differ, so a mix-up cannot pass.
    t.u16(3).u16(100).u32(1500).u32(8000);
    feed(fixed_packet(0x0121, t));
    EXPECT_EQ(net.status_.cart_count, 3);
    EXPECT_EQ(net.status_.cart_limit, 100);
    EXPECT_EQ(net.status_.cart_weight, 1500u);
    EXPECT_EQ(net.status_.cart_max_weight, 8000u);

    struct Case {
        int16_t index;
        int32_t amount;
        const char* want;
    };
    // Cart: index 1 twice (10 and 4), index 2 (7).
    const Case cases[] = {
        {1, 3, "1:501x3@0 1:501x4@0 2:502x7@0 "},  // the amount left, on the first record only
        {9, 5, "1:501x10@0 1:501x4@0 2:502x7@0 "}, // unknown index: nothing
        {1, 0, "2:502x7@0 "},                      // 0 removes every record with the index
        {2, -1, "1:501x10@0 1:501x4@0 "},          // below 0 too
        {9, -1, "1:501x10@0 1:501x4@0 2:502x7@0 "},
    };
    // The cart is not cleared between cases. The normal list at the top of each pass brings back
    // the same three records, whatever the case before changed or removed. Two records with the
    // same index inside one list are both kept, which the first and third cases need.
    for (const Case& c : cases) {
        feed(normal_list(0x0993, {{1, 501, 0, 10, 0, 0, 1}, {1, 501, 0, 4, 0, 0, 1}, {2, 502, 0, 7, 0, 0, 1}}));
        feed(amount_change(0x0125, c.index, c.amount));
        EXPECT_EQ(describe(net.cart_), c.want) << "index " << c.index << " amount " << c.amount;
    }
}

// ---------------------------------------------------------------------------------------------
// Storage
// ---------------------------------------------------------------------------------------------

TEST_F(CartAndStorage, StorageOpensFillsAndCountsItsList)
{
    feed(storage_open(5, 600));
    EXPECT_TRUE(net.storage_.open);
    EXPECT_EQ(net.storage_.count, 5);
    EXPECT_EQ(net.storage_.limit, 600);

    // The server announced 5 items, but this list holds 2, and the count must follow the list. The
    // equipment list then adds to it, giving 3.
    feed(normal_list(0x0995, {{10, 501, 0, 30, 0, 0, 1}, {11, 1750, 10, 99, 0, 0, 1}}));
    EXPECT_EQ(net.storage_.count, 2);
    feed(equip_list(0x0A10, {{12, 1201, 4, 2, 0, 7, 13, 1, true}}));
    ASSERT_EQ(net.storage_.items.size(), 3u) << describe(net.storage_.items);
    EXPECT_EQ(net.storage_.count, 3);
    EXPECT_EQ(net.storage_.items[1].location, 0u); // no ammunition rule
    EXPECT_EQ(net.storage_.items[2].refine, 7);
    EXPECT_EQ(net.storage_.items[2].options[0].id, 0);

    // The equipment list again replaces the item it names; nothing is listed twice.
    feed(equip_list(0x0A10, {{12, 1201, 4, 2, 0, 8, 13, 1, false}}));
    EXPECT_EQ(net.storage_.items.size(), 3u) << describe(net.storage_.items);
    EXPECT_EQ(net.storage_.items.back().refine, 8);
    // A second piece of the equipment list with other items adds them.
    feed(equip_list(0x0A10, {{13, 2301, 5, 16, 0, 0, 0, 1, false}}));
    EXPECT_EQ(describe(net.storage_.items), "10:501x30@0 11:1750x99@0 12:1201x1@2 13:2301x1@10 ");
    EXPECT_EQ(net.storage_.count, 4);
}

// One rule for the inventory, cart and storage lists, which hold a stack's amount in 16 bits:
// a stack past 32,767 stays at 32,767 rather than wrapping negative, whether the server lists
// it, sets it or adds to it.
TEST_F(CartAndStorage, AStackPast32767StaysAt32767InEveryList)
{
    enum Which { INVENTORY, CART, STORAGE };
    fixtures::ItemAdded added;
    added.index = 4;
    added.item_id = 909;
    // Read as a signed 16-bit number, 40000 would be -25536. The index 4 matches the stack listed
    // in the growing case, so 3 + 40000 is capped there, while the last case finds no stack and
    // adds a new one.
    added.amount = 40000;
    struct Case {
        const char* what;
        Which list;
        std::vector<std::vector<uint8_t>> packets;
    };
    // Each case ends with exactly one stack in the list it names. In the first, the low 16 bits of
    // 70000 are 4464, and 30000 + 4464 = 34464 goes past the limit although neither part does.
    const Case cases[] = {
        {"a stored stack grown by the low 16 bits of 70000",
         STORAGE,
         {normal_list(0x0995, {{4, 909, 3, 30000, 0, 0, 1}}), storage_add(4, 70000, 909, 3, 1, 0)}},
        {"a new stored stack of 40000", STORAGE, {storage_add(4, 40000, 909, 3, 1, 0)}},
        {"a storage list of 40000", STORAGE, {normal_list(0x0995, {{4, 909, 3, 40000, 0, 0, 1}})}},
        {"a stored stack set to 40000",
         STORAGE,
         {normal_list(0x0995, {{4, 909, 3, 1, 0, 0, 1}}), amount_change(0x00F6, 4, 40000)}},
        {"a cart list of 40000", CART, {normal_list(0x0993, {{4, 909, 3, 40000, 0, 0, 1}})}},
        {"a cart stack set to 40000",
         CART,
         {normal_list(0x0993, {{4, 909, 3, 1, 0, 0, 1}}), amount_change(0x0125, 4, 40000)}},
        {"an inventory list of 40000", INVENTORY, {normal_list(0x0991, {{4, 909, 3, 40000, 0, 0, 1}})}},
        {"an inventory stack grown by 40000",
         INVENTORY,
         {normal_list(0x0991, {{4, 909, 3, 3, 0, 0, 1}}), test_support::item_added_0a0c(added).bytes()}},
        {"a new inventory stack of 40000", INVENTORY, {test_support::item_added_0a0c(added).bytes()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All three lists are emptied, because several cases share a list and index 4. A stack
        // left over from the case before would be grown or replaced instead of created.
        net.inventory_.items.clear();
        net.cart_.clear();
        net.storage_.items.clear();
        for (const std::vector<uint8_t>& packet : c.packets)
            feed(packet);
        const std::vector<InventoryItem>& list = c.list == INVENTORY ? net.inventory_.items
                                                 : c.list == CART    ? net.cart_
                                                                     : net.storage_.items;
        ASSERT_EQ(list.size(), 1u) << describe(list);
        EXPECT_EQ(list[0].amount, 32767);
    }
}

TEST_F(CartAndStorage, StorageAddGrowsAStackByTheLow16BitsOrAppends)
{
    feed(normal_list(0x0995, {{10, 501, 0, 30, 0, 0, 1}}));
    feed(storage_add(10, 70000, 501, 0, 1, 0));
    ASSERT_EQ(net.storage_.items.size(), 1u);
    // 70000 is 0x11170, and its low 16 bits, 0x1170, are 4464. The existing 30 is kept and grown,
    // so the stack ends at 4494.
    EXPECT_EQ(net.storage_.items[0].amount, 30 + 4464);

    // No stack has index 20, so a new item is appended. The packet carries no location, worn state
    // or sprite, and these must be 0 in the new item.
    feed(storage_add(20, 3, 2301, 5, 1, 6));
    ASSERT_EQ(net.storage_.items.size(), 2u);
    const InventoryItem& added = net.storage_.items[1];
    EXPECT_EQ(added.index, 20);
    EXPECT_EQ(added.amount, 3);
    EXPECT_EQ(added.item_id, 2301);
    EXPECT_EQ(added.type, 5);
    EXPECT_EQ(added.identified, 1);
    EXPECT_EQ(added.refine, 6);
    EXPECT_EQ(added.cards[0], 11);
    EXPECT_EQ(added.cards[3], 14);
    EXPECT_EQ(added.location, 0u);
    EXPECT_EQ(added.worn, 0);
    EXPECT_EQ(added.sprite, 0);
    EXPECT_EQ(net.storage_.count, 2);
}

TEST_F(CartAndStorage, StorageChangeSetsTheAmountLeftOrRemovesEveryRecord)
{
    // Index 1 is listed twice on purpose: a removal has to take both records, not just the first
    // match, and the count must drop from 3 to 1 with them.
    feed(normal_list(0x0995, {{1, 501, 0, 10, 0, 0, 1}, {1, 501, 0, 4, 0, 0, 1}, {2, 502, 0, 7, 0, 0, 1}}));
    feed(amount_change(0x00F6, 2, 3));
    EXPECT_EQ(describe(net.storage_.items), "1:501x10@0 1:501x4@0 2:502x3@0 ");
    feed(amount_change(0x00F6, 1, -1));
    EXPECT_EQ(describe(net.storage_.items), "2:502x3@0 ");
    EXPECT_EQ(net.storage_.count, 1);
}

TEST_F(CartAndStorage, BothCloseIdsCloseTheStorageAndLogTheirOwnId)
{
    for (uint16_t id : {uint16_t{0x00F8}, uint16_t{0xE803}}) {
        // A new capture for each id, so the single expected log line belongs to this pass and
        // names the id that was really received.
        net_test::LogCapture log;
        feed(storage_open(1, 300));
        feed(normal_list(0x0995, {{1, 501, 0, 10, 0, 0, 1}}));
        // The close packet has no body; it consists of the 2-byte id alone.
        ByteWriter none;
        feed(fixed_packet(id, none));
        EXPECT_FALSE(net.storage_.open);
        EXPECT_EQ(net.storage_.count, 0);
        EXPECT_EQ(net.storage_.limit, 0);
        EXPECT_TRUE(net.storage_.items.empty());
        char line[64];
        std::snprintf(line, sizeof line, "0x%04X STORAGE_CLOSE", id);
        EXPECT_EQ(log.count(line), 1u) << log.text();
    }
}

// ---------------------------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------------------------

TEST_F(CartAndStorage, MoveRequestsSendTheirExactBytes)
{
    net.send_cart_to_inv(5, 3);
    // 70000 is 0x00011170 and goes out low byte first as 70 11 01 00, which shows that the amount
    // is sent in 32 bits. The index -2 becomes FE FF. Neither negative values nor large ones are
    // refused here.
    net.send_storage_to_inv(-2, 70000);
    net.send_inv_to_cart(7, 1);
    net.send_inv_to_storage(9, -1);
    const std::vector<uint8_t> want = {
        0x27, 0x01, 0x05, 0x00, 0x03, 0x00, 0x00, 0x00, // cart -> inventory
        0x64, 0x03, 0xFE, 0xFF, 0x70, 0x11, 0x01, 0x00, // storage -> inventory
        0x26, 0x01, 0x07, 0x00, 0x01, 0x00, 0x00, 0x00, // inventory -> cart
        0x8B, 0x08, 0x09, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, // inventory -> storage
    };
    // Four requests of 8 bytes each: a 16-bit id, a 16-bit index and a 32-bit amount.
    const auto got = sent_n(want.size());
    EXPECT_EQ(got, want) << hex(got);
}

TEST_F(CartAndStorage, StorageCloseEmptiesTheListButKeepsTheCountsUntilTheNextOpen)
{
    feed(storage_open(2, 600));
    feed(normal_list(0x0995, {{1, 501, 0, 10, 0, 0, 1}, {2, 502, 0, 1, 0, 0, 1}}));
    // The client closes its own view at once, without waiting for an answer. Count and limit stay
    // until the next packet from the server that sets them.
    net.send_storage_close();
    const auto got = sent();
    EXPECT_EQ(got, (std::vector<uint8_t>{0x93, 0x01})) << hex(got);
    EXPECT_FALSE(net.storage_.open);
    EXPECT_TRUE(net.storage_.items.empty());
    EXPECT_EQ(net.storage_.count, 2);
    EXPECT_EQ(net.storage_.limit, 600);

    feed(storage_open(7, 600));
    EXPECT_TRUE(net.storage_.open);
    EXPECT_EQ(net.storage_.count, 7);
}

TEST_F(CartAndStorage, RequestsOutsideTheGameSendNothing)
{
    KeshNetProbe::set_state(net, MAP_ENTER_SENT);
    // The storage is made open and non-empty, so a close request that got past the state check
    // would be visible here even if no byte were sent.
    net.storage_.open = true;
    net.storage_.items.push_back({});
    net.send_cart_to_inv(1, 1);
    net.send_storage_to_inv(1, 1);
    net.send_inv_to_cart(1, 1);
    net.send_inv_to_storage(1, 1);
    net.send_storage_close();
    EXPECT_TRUE(sent_nothing().empty());
    EXPECT_TRUE(net.storage_.open); // nothing at all happened
    EXPECT_EQ(net.storage_.items.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Against a fake map server
// ---------------------------------------------------------------------------------------------

class CartPeer : public MapPeer {};

TEST_F(CartPeer, CartMoveAgainstTheServer)
{
    test_support::ConnectionScript script;
    // The script runs in order: it sends both lists, waits for the 8 bytes of the move request,
    // and only then reports the new amount. The gate holds it until the test has made its checks.
    script
        .send(concat({normal_list(0x0993, {{4, 501, 0, 10, 0, 0, 1}}),
                      equip_list(0x0A0F, {{5, 1201, 4, 2, 0, 0, 0, 1, false}})}))
        .expect(8)
        .send(amount_change(0x0125, 4, 7))
        .gate(1);
    start(std::move(script));

    ASSERT_TRUE(poll_until([&] { return net.cart_.size() == 2; })) << net.error_text() << " " << describe(net.cart_);
    EXPECT_EQ(describe(net.cart_), "4:501x10@0 5:1201x1@2 ");
    net.send_cart_to_inv(4, 3);
    ASSERT_TRUE(wait_received(8));
    EXPECT_EQ(received(), (std::vector<uint8_t>{0x27, 0x01, 0x04, 0x00, 0x03, 0x00, 0x00, 0x00})) << hex(received());
    // The server's answer names the amount left, 10 - 3 = 7. It arrives some time after the
    // request, hence the polling.
    ASSERT_TRUE(poll_until([&] { return net.cart_[0].amount == 7; })) << describe(net.cart_);
    EXPECT_EQ(describe(net.cart_), "4:501x7@0 5:1201x1@2 ");
    server.open_gate(1);
    EXPECT_EQ(server.failures(), "");
}

TEST_F(CartPeer, StorageMoveAgainstTheServer)
{
    ByteWriter none;
    test_support::ConnectionScript script;
    // The two expected lengths match the requests in order: 8 bytes for taking out, 2 for closing.
    // The server's own close is sent only after the second one.
    script
        .send(concat({storage_open(2, 600), normal_list(0x0995, {{1, 501, 0, 10, 0, 0, 1}}),
                      equip_list(0x0A10, {{2, 1201, 4, 2, 0, 0, 0, 1, false}})}))
        .expect(8) // take out
        .send(amount_change(0x00F6, 1, 0))
        .expect(2) // close
        .send(fixed_packet(0x00F8, none))
        .gate(1);
    start(std::move(script));

    ASSERT_TRUE(poll_until([&] { return net.storage_.items.size() == 2; })) << describe(net.storage_.items);
    EXPECT_TRUE(net.storage_.open);
    EXPECT_EQ(net.storage_.limit, 600);
    net.send_storage_to_inv(1, 10);
    // Taking all 10 pieces makes the server answer with amount 0, which removes the item instead
    // of leaving an empty stack.
    ASSERT_TRUE(poll_until([&] { return net.storage_.items.size() == 1; })) << describe(net.storage_.items);
    EXPECT_EQ(describe(net.storage_.items), "2:1201x1@2 ");
    EXPECT_EQ(net.storage_.count, 1);
    net.send_storage_close();
    EXPECT_FALSE(net.storage_.open);
    // This has to be checked before the next poll, which may already handle the server's close and
    // set the count to 0.
    EXPECT_EQ(net.storage_.count, 1); // until the server's close
    ASSERT_TRUE(poll_until([&] { return net.storage_.count == 0; }));
    EXPECT_EQ(net.storage_.limit, 0);

    // Both requests add up to 10 bytes, so one comparison covers their contents and their order.
    ASSERT_TRUE(wait_received(10));
    EXPECT_EQ(received(), (std::vector<uint8_t>{0x64, 0x03, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x93, 0x01}))
        << hex(received());
    server.open_gate(1);
    EXPECT_EQ(server.failures(), "");
}

} // namespace
