// The inventory as the map server reports it: normal and equipment lists (which never
// duplicate an item), add, remove, use, equip, unequip, ammunition, identification, trade flags,
// items on the ground, the cooldown message, the progress bar and the item requests.

#include "status_test_util.h"
#include "support/map_packets.h"

#include "data/item_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using namespace status_test;
using test_support::ByteWriter;

// ---------------------------------------------------------------------------------------------
// Packet builders
// ---------------------------------------------------------------------------------------------

struct Normal {
    // One record of the 0x0991 list. The fields that tests vary come first; write_normal fills the
    // rest with constants.
    uint16_t index;
    uint16_t item_id;
    uint8_t type;
    uint16_t amount;
    // Equip position as a bit mask. Zero is a meaningful input: for type 10 the handler is
    // expected to replace it with 0x8000.
    uint32_t location;
    // The tests expect 1 here to come out as identified and 0 as unidentified.
    uint8_t flags = 1;
};

// Writes 24 bytes: 11 for the varying fields, 8 for four cards, 4 for a filler value and 1 for the
// flags. The length tests depend on this size, so a change to the layout moves their boundaries
// too.
void write_normal(ByteWriter& w, const Normal& n)
{
    w.u16(n.index).u16(n.item_id).u8(n.type).u16(n.amount).u32(n.location);
    // Four different card values show a reader that is off by one slot. The 32-bit filler is a
    // non-zero pattern, so a flags byte read from the wrong offset would not look like a plausible
    // 0 or 1.
    w.u16(4001).u16(4002).u16(4003).u16(4004).u32(0xDEADBEEF).u8(n.flags);
}

// Passes declared on as the packet's length field, which lets a test announce a length that
// differs from the bytes written.
std::vector<uint8_t> normal_list(const std::vector<Normal>& items, int declared = -1)
{
    ByteWriter b;
    for (const Normal& n : items)
        write_normal(b, n);
    return var_packet(0x0991, b, declared);
}

struct Equip {
    uint16_t index;
    uint16_t item_id;
    // wearable is the mask of positions the item could take, worn the mask it occupies now. A worn
    // of 0 marks a spare, whose location is then expected to come from wearable.
    uint32_t wearable;
    uint32_t worn;
    uint8_t refine = 0;
    uint16_t sprite = 0;
    uint8_t flags = 1;
};

// Fills cards and options with values derived from their slot, so that a test can check one slot
// and still notice shifted or swapped fields.
void write_equip(ByteWriter& w, const Equip& e)
{
    fixtures::EquipEntry entry{.index = e.index,
                               .item_id = e.item_id,
                               .wearable = e.wearable,
                               .worn = e.worn,
                               .refine = e.refine,
                               .cards = {11, 12, 13, 14},
                               .sprite = e.sprite,
                               .option_count = 5,
                               .flags = e.flags};
    // Each option gets a different id, value and param. Slot 4 becomes id 104, value -4 and param
    // 4; the value travels as 0xFFFC and has to be read back as signed.
    for (int i = 0; i < 5; ++i)
        entry.options[i] = {static_cast<uint16_t>(100 + i), static_cast<uint16_t>(-i), static_cast<uint8_t>(i)};
    fixtures::write_equip_entry(w, entry);
}

std::vector<uint8_t> equip_list(const std::vector<Equip>& items)
{
    ByteWriter b;
    for (const Equip& e : items)
        write_equip(b, e);
    return var_packet(0x0A0D, b);
}

// Builds the 0x0A0C report of an added item. A result of 0 means the item was received; other
// values are refusals with a reason.
std::vector<uint8_t> item_added(uint16_t index, uint16_t amount, uint16_t item_id, uint8_t type, uint32_t location,
                                uint8_t result = 0, uint8_t refine = 0)
{
    ByteWriter b;
    // The identified byte is 2 rather than 1, which checks that the client reduces a non-zero
    // value to 1.
    b.u16(index).u16(amount).u16(item_id).u8(2).u8(0).u8(refine);
    b.u16(21).u16(22).u16(23).u16(24).u32(location).u8(type).u8(result).zeros(6);
    // Option values are multiples of 7, so slot 3 carries id 203 and value 21.
    for (int i = 0; i < 5; ++i)
        b.u16(static_cast<uint16_t>(200 + i)).u16(static_cast<uint16_t>(7 * i)).u8(9);
    return packet(0x0A0C, b);
}

// Index, worn flag and location of every record, in order.
std::string inventory_text(const KeshNet& net)
{
    std::string s;
    for (const InventoryItem& it : net.inventory_.items)
        s += std::to_string(it.index) + (it.worn ? "W" : "") + "@" + std::to_string(it.location) + "x" +
             std::to_string(it.amount) + " ";
    return s;
}

// The same, sorted by index: for comparing what a list holds regardless of order.
std::string inventory_set(const KeshNet& net)
{
    // Sorts a copy in a scratch KeshNet, because sorting net's own list would change the state
    // that the following packets act on.
    KeshNet copy;
    copy.inventory_.items = net.inventory_.items;
    std::sort(copy.inventory_.items.begin(), copy.inventory_.items.end(),
              [](const InventoryItem& a, const InventoryItem& b) { return a.index < b.index; });
    return inventory_text(copy);
}

// Replacement for net.connect_ipv4_ that fails at once without touching the network. It writes
// through error unconditionally, so the caller must pass a valid pointer.
platform::SocketHandle no_connect(uint32_t, uint16_t, std::string* error)
{
    *error = "connect() failed";
    return platform::INVALID_SOCKET_HANDLE;
}

// Adds nothing to InGame; it gives these tests a suite name of their own.
class Items : public InGame {};

// ---------------------------------------------------------------------------------------------
// Lists
// ---------------------------------------------------------------------------------------------

TEST_F(Items, NormalListRecordsAndTheAmmunitionRule)
{
    // The three records cover the ammunition rule: type 0 at position 0 stays at 0, type 10 at
    // position 0 moves to 0x8000, and type 10 at 0x20 keeps 0x20.
    feed(normal_list({{2, 501, 0, 7, 0, 1}, {3, 1750, 10, 300, 0, 0}, {4, 1751, 10, 10, 0x20, 1}}));
    ASSERT_EQ(net.inventory_.items.size(), 3u) << inventory_text(net);
    const InventoryItem& a = net.inventory_.items[0];
    EXPECT_EQ(a.index, 2);
    EXPECT_EQ(a.item_id, 501);
    EXPECT_EQ(a.amount, 7);
    EXPECT_EQ(a.location, 0u);
    EXPECT_EQ(a.identified, 1);
    EXPECT_EQ(a.worn, 0);
    EXPECT_EQ(a.cards[0], 4001);
    EXPECT_EQ(a.cards[3], 4004);
    EXPECT_EQ(net.inventory_.items[1].location, 0x8000u) << "ammunition without a position";
    EXPECT_EQ(net.inventory_.items[1].identified, 0);
    EXPECT_EQ(net.inventory_.items[2].location, 0x20u) << "a position already given stays";
}

TEST_F(Items, NormalListLengthDecidesTheRecordCount)
{
    struct Case {
        int declared;
        size_t records;
    };
    // With a 4-byte header and 24 bytes per record, the count is (length - 4) / 24 rounded down:
    // 27 gives 0, 28 gives 1, 51 still gives 1 and 52 gives 2. An incomplete last record must be
    // ignored.
    for (const Case c : {Case{27, 0}, Case{28, 1}, Case{51, 1}, Case{52, 2}}) {
        // A leftover item with index 99 is in place before each case. It must disappear even when
        // the list holds no complete record, otherwise the counts would be one too high.
        net.inventory_.items.assign(1, InventoryItem{});
        net.inventory_.items[0].index = 99;
        ByteWriter b;
        for (uint16_t i = 0; i < 2; ++i)
            write_normal(b, {i, 501, 0, 1, 0});
        std::vector<uint8_t> p = var_packet(0x0991, b, c.declared);
        // Cuts the buffer to the declared length. Bytes left behind it would be parsed as the
        // start of another packet.
        p.resize(static_cast<size_t>(c.declared));
        feed(p);
        EXPECT_EQ(net.inventory_.items.size(), c.records) << "length " << c.declared << ": " << inventory_text(net);
    }
}

TEST_F(Items, EquipmentListRecords)
{
    // The first item is worn and has every varied field set; the second is unworn and
    // unidentified, so its location has to come from the wearable mask.
    feed(equip_list({{10, 1201, 0x02, 0x02, 7, 1201, 1}, {11, 2301, 0x10, 0, 0, 0, 0}}));
    ASSERT_EQ(net.inventory_.items.size(), 2u);
    const InventoryItem& worn = net.inventory_.items[0];
    EXPECT_EQ(worn.worn, 1);
    EXPECT_EQ(worn.location, 0x02u);
    // Equip has no amount to set, yet the item must count as one piece.
    EXPECT_EQ(worn.amount, 1);
    EXPECT_EQ(worn.refine, 7);
    EXPECT_EQ(worn.sprite, 1201);
    EXPECT_EQ(worn.type, 4);
    EXPECT_EQ(worn.cards[1], 12);
    EXPECT_EQ(worn.options[4].id, 104);
    // Sent as the unsigned 16-bit value 0xFFFC, so a reader that forgets the sign would report
    // 65532.
    EXPECT_EQ(worn.options[4].value, -4);
    EXPECT_EQ(worn.options[4].param, 4);
    EXPECT_EQ(worn.identified, 1);
    const InventoryItem& spare = net.inventory_.items[1];
    EXPECT_EQ(spare.worn, 0);
    EXPECT_EQ(spare.location, 0x10u) << "the wearable positions of an unworn item";
    EXPECT_EQ(spare.identified, 0);
}

TEST_F(Items, EquipmentListKeepsWornAmmunitionOnly)
{
    // Three items meet an empty equipment list: worn ammunition, a worn weapon and an unworn
    // stack. The weapon's location 0x8002 includes the ammunition bit, so a test of that bit alone
    // would wrongly keep it.
    net.inventory_.items.resize(3);
    net.inventory_.items[0] = {.index = 1, .item_id = 1750, .type = 10, .amount = 50, .location = 0x8000, .worn = 1};
    net.inventory_.items[1] = {.index = 2, .item_id = 1201, .location = 0x8002, .worn = 1};
    net.inventory_.items[2] = {.index = 3, .item_id = 501, .amount = 4};
    feed(equip_list({}));
    // The weapon is gone because an equipment list replaces the equipment. The ammunition and the
    // potions stay, since they belong to the normal list. 32768 is 0x8000 in decimal.
    EXPECT_EQ(inventory_text(net), "1W@32768x50 3@0x4 ");
}

TEST_F(Items, RepeatedListsNeverDuplicateAnItem)
{
    // Equipped arrows, a worn sword, a spare shield and potions: the normal list carries the
    // arrows and the potions, the equipment list the sword and the shield.
    const auto normal = normal_list({{1, 1750, 10, 50, 0x8000}, {3, 501, 0, 4, 0}});
    const auto equips = equip_list({{10, 1201, 0x02, 0x02}, {11, 2101, 0x20, 0}});
    // The normal list has no worn flag, so the client must carry it over from the record it
    // already holds. The old amount of 60 differs from the 50 in the list, which shows that the
    // amount is taken from the packet and the flag from the old record.
    net.inventory_.items.push_back(
        {.index = 1, .item_id = 1750, .type = 10, .amount = 60, .location = 0x8000, .worn = 1});

    feed(concat({normal, equips}));
    const std::string once = inventory_text(net);
    EXPECT_EQ(once, "1W@32768x50 3@0x4 10W@2x1 11@32x1 ");
    EXPECT_TRUE(net.has_ammo_equipped());

    feed(concat({normal, equips}));
    // Compared through inventory_set from here on, because a refresh may change the order of the
    // records without changing what is held. The first result was already in index order, so it
    // serves as the reference.
    EXPECT_EQ(inventory_set(net), once) << "a second full refresh";
    // The sword is worn and already in the inventory. If worn items in general survived an
    // equipment list, index 10 would now appear twice.
    feed(equips);
    EXPECT_EQ(inventory_set(net), once) << "an equipment list on its own";
    feed(equips);
    EXPECT_EQ(inventory_set(net), once) << "and again";
    feed(normal); // drops the unworn equipment until the equipment list follows
    feed(equips);
    EXPECT_EQ(inventory_set(net), once) << "a normal list, then an equipment list";
    EXPECT_TRUE(net.has_ammo_equipped());
}

// ---------------------------------------------------------------------------------------------
// Single-item changes
// ---------------------------------------------------------------------------------------------

class ItemsWithNames : public Items {
  protected:
    // Loads a small item table with two cases that matter for messages: 501 has a name and 502 has
    // an empty one. Item 9999 is absent altogether.
    void SetUp() override
    {
        Items::SetUp();
        const std::string text = "tbl = {\n"
                                 "\t[501] = {\n\t\tidentifiedDisplayName = \"Herb Tonic\",\n\t},\n"
                                 "\t[502] = {\n\t\tidentifiedDisplayName = \"\",\n\t\tslotCount = 0\n\t}\n"
                                 "}\n";
        g_item_db.load_from_buffer(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "test/itemInfo.lub");
    }
    // g_item_db is global and outlives the fixture, so names left in it would be visible to later
    // tests.
    void TearDown() override { g_item_db.load_from_buffer(nullptr, 0, "none"); }
};

TEST_F(ItemsWithNames, AddedItemsAppendOrGrowTheirStack)
{
    feed(item_added(5, 3, 501, 0, 0, 0, 4));
    ASSERT_EQ(net.inventory_.items.size(), 1u);
    const InventoryItem& it = net.inventory_.items[0];
    EXPECT_EQ(it.item_id, 501);
    EXPECT_EQ(it.amount, 3);
    EXPECT_EQ(it.identified, 1) << "any non-zero value";
    EXPECT_EQ(it.refine, 4);
    EXPECT_EQ(it.cards[2], 23);
    EXPECT_EQ(it.options[3].id, 203);
    EXPECT_EQ(it.options[3].value, 21);
    // Reading the pickup flag also clears it: the first call returns true and the second false, so
    // one pickup is reported once.
    EXPECT_TRUE(net.consume_pickup_success());
    EXPECT_FALSE(net.consume_pickup_success());

    // The second packet carries refine 9, but the stack keeps its 4 while the amount goes from 3
    // to 5.
    feed(item_added(5, 2, 501, 0, 0, 0, 9)); // same index: only the amount grows
    ASSERT_EQ(net.inventory_.items.size(), 1u);
    EXPECT_EQ(net.inventory_.items[0].amount, 5);
    EXPECT_EQ(net.inventory_.items[0].refine, 4);
    EXPECT_TRUE(net.consume_pickup_success());

    // A single added item follows the same ammunition rule as the normal list: type 10 without a
    // position is placed at 0x8000.
    feed(item_added(6, 30, 1750, 10, 0));
    EXPECT_EQ(net.inventory_.items.back().location, 0x8000u);
    // An empty name and a missing table entry must both fall back to the item number in the chat
    // line.
    feed(item_added(7, 1, 502, 0, 0));
    feed(item_added(8, 1, 9999, 0, 0));
    // The stack holds 5, and 5 + 32767 = 32772 does not fit a signed 16-bit amount. The total
    // stops at 32767.
    feed(item_added(5, 32767, 501, 0, 0));
    EXPECT_EQ(net.inventory_.items[0].amount, 32767) << "a stack never wraps below zero";

    ASSERT_GE(net.chat_.log.size(), 4u);
    EXPECT_EQ(net.chat_.log[0].type, ChatEntry::ITEMS);
    // The number in each line is the amount just received, not the new total: the second tonic
    // line says 2 although the stack then holds 5.
    EXPECT_EQ(chat(), (std::vector<std::string>{"You got Herb Tonic (3)", "You got Herb Tonic (2)",
                                                "You got item #1750 (30)", "You got item #502 (1)",
                                                "You got item #9999 (1)", "You got Herb Tonic (32767)"}));
}

TEST_F(Items, RefusedAdditionsShowTheirReason)
{
    // Results 3 and 6 and the unlisted 200 share one general text, so an unfamiliar code still
    // gives the player a message.
    const std::pair<uint8_t, const char*> cases[] = {
        {1, "Item does not exist."},           {2, "You are overweight."},
        {3, "Cannot pick up item."},           {4, "Your inventory is full."},
        {5, "Cannot hold more of this item."}, {6, "Cannot pick up item."},
        {7, "Item stack limit reached."},      {200, "Cannot pick up item."},
    };
    for (const auto& [result, text] : cases) {
        feed(item_added(5, 3, 501, 0, 0, result));
        EXPECT_EQ(net.chat_.log.back().text, text) << "result " << int(result);
        EXPECT_EQ(net.chat_.log.back().type, ChatEntry::BROADCAST);
    }
    // A refusal must neither create a record nor raise the pickup flag, even though the packet
    // names a complete item.
    EXPECT_TRUE(net.inventory_.items.empty());
    EXPECT_FALSE(net.consume_pickup_success());
}

TEST_F(Items, RemovalsUseAndIdentification)
{
    net.inventory_.items.push_back({.index = 2, .item_id = 501, .amount = 10});
    net.inventory_.items.push_back({.index = 3, .item_id = 502, .amount = 5});
    net.inventory_.items.push_back({.index = 4, .item_id = 503, .amount = 1});

    // This packet gives the amount to take away, so 10 becomes 6.
    feed(packet(0x00AF, ByteWriter().u16(2).u16(4)));
    // The index is the second field here, after a leading 16-bit value. Removing 9 from a stack of
    // 5 deletes the record instead of leaving a negative amount.
    feed(packet(0x07FA, ByteWriter().u16(1).u16(3).u16(9))); // more than the stack
    feed(packet(0x00AF, ByteWriter().u16(77).u16(1)));       // unknown index
    EXPECT_EQ(inventory_text(net), "2@0x6 4@0x1 ");

    // Unlike the removals, this packet states what is left: the stack is set from 6 to 5.
    // Subtracting the 5 would leave 1.
    feed(packet(0x01C8, ByteWriter().u16(2).u16(501).u32(AID).u16(5).u8(1))); // amount left
    // The final 0 means refused. The amount field is 0 as well, so a handler that looked at it
    // before the result would delete the item.
    feed(packet(0x01C8, ByteWriter().u16(4).u16(503).u32(AID).u16(0).u8(0))); // refused
    EXPECT_EQ(inventory_text(net), "2@0x5 4@0x1 ");
    EXPECT_EQ(net.chat_.log.back().text, "Cannot use this item right now.");
    // An amount left of 0 deletes the record, and this also holds when the id field is 999 instead
    // of AID.
    feed(packet(0x01C8, ByteWriter().u16(4).u16(503).u32(999).u16(0).u8(1))); // the last one
    EXPECT_EQ(inventory_text(net), "2@0x5 ");

    net.inventory_.items[0].identified = 0;
    // The result is inverted compared with 0x01C8: 1 leaves the item unidentified and 0 identifies
    // it.
    feed(packet(0x0179, ByteWriter().u16(2).u8(1)));
    EXPECT_EQ(net.inventory_.items[0].identified, 0);
    feed(packet(0x0179, ByteWriter().u16(2).u8(0)));
    EXPECT_EQ(net.inventory_.items[0].identified, 1);
}

TEST_F(Items, IdentifyListLengthDecidesTheEntries)
{
    struct Case {
        int declared;
        std::vector<int16_t> entries;
    };
    // Entries are 2 bytes after the 4-byte header, so length 9 gives (9 - 4) / 2 = 2 entries and
    // the odd byte is dropped. The entries are signed: 0xFFFE is read as -2.
    for (const Case& c : {Case{4, {}}, Case{5, {}}, Case{9, {7, -2}}, Case{10, {7, -2, 9}}}) {
        // The old entry 55 must be replaced in every case, including those where the new list
        // turns out empty.
        net.inventory_.identify_list = {55};
        std::vector<uint8_t> p = var_packet(0x0177, ByteWriter().u16(7).u16(0xFFFE).u16(9), c.declared);
        p.resize(static_cast<size_t>(c.declared));
        feed(p);
        EXPECT_EQ(net.inventory_.identify_list, c.entries) << "length " << c.declared;
    }
}

TEST_F(Items, EquipUnequipAndAmmunitionAcknowledgements)
{
    // Positions are bit masks. The two-handed 0x22 is 0x02 | 0x20 and overlaps both hands, but
    // neither the armour at 0x10 nor the ammunition at 0x8000.
    net.inventory_.items.push_back({.index = 1, .item_id = 1201, .location = 0x02, .worn = 1}); // right hand
    net.inventory_.items.push_back({.index = 2, .item_id = 2101, .location = 0x20, .worn = 1}); // left hand
    net.inventory_.items.push_back({.index = 3, .item_id = 2301, .location = 0x10, .worn = 1}); // armour
    net.inventory_.items.push_back({.index = 4, .item_id = 1301, .location = 0x22});            // two-handed
    net.inventory_.items.push_back({.index = 5, .item_id = 1750, .type = 10, .location = 0x8000, .worn = 1});
    net.inventory_.items.push_back({.index = 6, .item_id = 1751, .type = 10, .location = 0x8000});

    auto equip_ack = [](uint16_t index, uint32_t pos, uint8_t result) {
        return fixtures::equip_ack_0999(index, pos, 0, result).take();
    };
    // Equipping item 4 takes off items 1 and 2, whose masks share a bit with 0x22, and leaves 3
    // and 5 worn.
    feed(equip_ack(4, 0x22, 0));
    EXPECT_EQ(inventory_text(net), "1@2x0 2@32x0 3W@16x0 4W@34x0 5W@32768x0 6@32768x0 ");
    // Item 4 occupies 0x22 at this point and must stay worn, so nothing may be taken off before
    // the index has been found.
    feed(equip_ack(99, 0x22, 0)); // unknown index: nothing changes, the event still comes
    feed(equip_ack(1, 0x02, 1));  // refused
    EXPECT_EQ(net.chat_.log.back().text, "Cannot equip this item.");
    // In this acknowledgement 0 is success, as in the equip one. The refusal that follows leaves
    // item 4 worn and adds no chat line.
    feed(packet(0x099A, ByteWriter().u16(3).u32(0x10).u8(0)));
    feed(packet(0x099A, ByteWriter().u16(4).u32(0x22).u8(1))); // refused: silent
    // Names the ammunition now in use by index alone. Item 6 becomes worn and item 5, worn until
    // then, is cleared.
    feed(packet(0x013C, ByteWriter().u16(6)));
    EXPECT_EQ(inventory_text(net), "1@2x0 2@32x0 3@16x0 4W@34x0 5@32768x0 6W@32768x0 ");

    // The three events are the two successful equips, one of them for the unknown index 99, and
    // the one successful unequip. Refusals and the ammunition change produce none.
    const auto events = net.drain_combat_events();
    ASSERT_EQ(events.size(), 3u) << describe(events);
    EXPECT_EQ(describe(events[0]), describe(KeshNet::CombatEvent{.kind = 9, .hits = 1}));
    EXPECT_EQ(describe(events[1]), describe(KeshNet::CombatEvent{.kind = 9, .hits = 1}));
    EXPECT_EQ(describe(events[2]), describe(KeshNet::CombatEvent{.kind = 10, .hits = 1}));
    EXPECT_EQ(net.chat_.log.size(), 1u);
}

TEST_F(Items, RangeRefusalsAndTradeFlags)
{
    feed(packet(0x013A, ByteWriter().u16(9)));
    EXPECT_EQ(net.status_.attack_range, 9);

    // Codes 0 and 1 each add a chat line; code 2 adds nothing, so two lines are expected from
    // three packets.
    feed(packet(0x013B, ByteWriter().u16(0)));
    feed(packet(0x013B, ByteWriter().u16(1)));
    feed(packet(0x013B, ByteWriter().u16(2)));
    EXPECT_EQ(chat(), (std::vector<std::string>{
                          "Please equip the proper ammunition first.",
                          "You can't attack or use skills because your weight limit has been exceeded."}));

    net.inventory_.items.push_back({.index = 2, .item_id = 501});
    net.inventory_.items.push_back({.index = 3, .item_id = 502});
    // The body is pairs of index and flags. Index 42 is not in the inventory, and its pair must be
    // skipped without stopping the ones after it.
    feed(var_packet(0x0B66, ByteWriter().u16(3).u16(0x0003).u16(42).u16(0x3F).u16(2).u16(0x10)));
    EXPECT_EQ(net.inventory_.items[0].trade_flags, 0x10);
    EXPECT_EQ(net.inventory_.items[1].trade_flags, 0x03);
    // A trailing partial entry is not read.
    std::vector<uint8_t> p = var_packet(0x0B66, ByteWriter().u16(3).u16(0x20).u16(2).u16(0x30), 11);
    // Length 11 is the 4-byte header, one complete 4-byte pair and 3 bytes of the next. Item 3
    // changes to 0x20, while item 2 keeps 0x10 from the packet before.
    p.resize(11);
    feed(p);
    EXPECT_EQ(net.inventory_.items[0].trade_flags, 0x10);
    EXPECT_EQ(net.inventory_.items[1].trade_flags, 0x20);
}

// ---------------------------------------------------------------------------------------------
// Ground items
// ---------------------------------------------------------------------------------------------

TEST_F(Items, GroundItemsBecomeEntitiesWithAStableScatter)
{
    // An entity with the same id already exists and has a status icon. The ground item replaces
    // that record, and the icon must survive the replacement.
    net.world_.entities[700].id = 700;
    net.world_.entities[700].statuses.push_back({.status_id = 3});
    feed(packet(0x009D, ByteWriter().u32(700).u16(501).u8(1).u16(40).u16(41).zeros(4)));
    // Uses id 0, which must be accepted like any other, and type 0x0105, of which item_type is
    // expected to hold the low byte, 5.
    feed(packet(0x084B, ByteWriter().u32(0).u16(1201).u16(0x0105).u8(0).u16(50).u16(51).zeros(4).u8(3)));

    const Entity& lying = net.world_.entities.at(700);
    EXPECT_EQ(lying.type, 2);
    EXPECT_EQ(lying.char_id, 700u);
    EXPECT_EQ(lying.job, 501);
    EXPECT_EQ(lying.identified, 1);
    EXPECT_EQ(lying.x, 40);
    EXPECT_EQ(lying.y, 41);
    // 0x009D describes an item already lying there, so it does not fall; 0x084B and 0x009E
    // describe one being dropped and set the flag.
    EXPECT_EQ(lying.item_falling, 0);
    ASSERT_EQ(lying.statuses.size(), 1u) << "icons carry over to the replacing record";
    EXPECT_LE(std::abs(lying.item_offset_x), 0.4f);
    EXPECT_LE(std::abs(lying.item_offset_y), 0.4f);

    const Entity& fallen = net.world_.entities.at(0);
    EXPECT_EQ(fallen.item_type, 5);
    EXPECT_EQ(fallen.identified, 0);
    EXPECT_EQ(fallen.x, 50);
    EXPECT_EQ(fallen.drop_effect, 3);
    EXPECT_EQ(fallen.item_falling, 1);
    // The scatter runs from -0.4 to 0.4 and id 0 lands exactly on the lower end, which makes the
    // value predictable without repeating the formula.
    EXPECT_FLOAT_EQ(fallen.item_offset_x, -0.4f);
    EXPECT_FLOAT_EQ(fallen.item_offset_y, -0.4f);

    // Copied as values because lying refers to the entry in the map. After the next packet the
    // reference could show the new record, and the comparison would then compare it with itself.
    const float x = lying.item_offset_x, y = lying.item_offset_y;
    // Same id, but another item and another cell. The offsets must not change, so they may depend
    // on neither the item nor the position.
    feed(packet(0x009E, ByteWriter().u32(700).u16(502).u8(0).u16(10).u16(11).zeros(4)));
    EXPECT_EQ(net.world_.entities.at(700).item_falling, 1);
    EXPECT_EQ(net.world_.entities.at(700).job, 502);
    EXPECT_FLOAT_EQ(net.world_.entities.at(700).item_offset_x, x);
    EXPECT_FLOAT_EQ(net.world_.entities.at(700).item_offset_y, y);

    feed(packet(0x00A1, ByteWriter().u32(700)));
    // Removal marks the entity with the current time in milliseconds, cut to 32 bits, and leaves
    // it in the map at this point.
    EXPECT_EQ(net.world_.entities.at(700).vanish_at,
              static_cast<uint32_t>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(net_test::now().time_since_epoch()).count()));
    feed(packet(0x00A1, ByteWriter().u32(4242)));
    // Guards against a lookup with operator[], which would insert an empty entity for an unknown
    // id.
    EXPECT_EQ(net.world_.entities.count(4242), 0u);
}

// ---------------------------------------------------------------------------------------------
// Cooldown message and progress bar
// ---------------------------------------------------------------------------------------------

TEST_F(Items, CooldownMessageSpellsTheSeconds)
{
    // The singular is used for exactly 1. Zero and negative values take the plural, and the
    // negative number is printed as it came.
    const std::pair<int32_t, const char*> cases[] = {
        {1, "Item is on cooldown. Wait 1 second."},
        {0, "Item is on cooldown. Wait 0 seconds."},
        {2, "Item is on cooldown. Wait 2 seconds."},
        {-5, "Item is on cooldown. Wait -5 seconds."},
    };
    for (const auto& [value, text] : cases) {
        feed(packet(0x07E2, ByteWriter().u16(0x0746).i32(value)));
        EXPECT_EQ(net.chat_.log.back().text, text);
    }
    const size_t lines = net.chat_.log.size();
    // Only the message id differs from the packets above, and it must not add a line.
    feed(packet(0x07E2, ByteWriter().u16(0x0747).i32(3)));
    EXPECT_EQ(net.chat_.log.size(), lines);
}

TEST_F(Items, ProgressBarStartsAndACancelIsAnswered)
{
    feed(packet(0x02F0, ByteWriter().u32(0x00FF8800).u32(5)));
    EXPECT_TRUE(net.cues_.progress_active);
    EXPECT_EQ(net.cues_.progress_color, 0x00FF8800u);
    EXPECT_EQ(net.cues_.progress_duration_ms, 5000u);
    // The duration arrives in seconds and is kept in milliseconds. 0xFFFFFFFF times 1000 does not
    // fit 32 bits, so the result is expected to stop at the largest value.
    feed(packet(0x02F0, ByteWriter().u32(1).u32(0xFFFFFFFF)));
    EXPECT_EQ(net.cues_.progress_duration_ms, 0xFFFFFFFFu) << "a huge duration does not wrap to a short one";

    feed(packet(0x02F2, ByteWriter()));
    EXPECT_FALSE(net.cues_.progress_active);
    EXPECT_EQ(net.cues_.progress_duration_ms, 0u);
    // The answer to a cancel is the bare 0x02F1 opcode, low byte first, the same bytes that
    // send_progress_complete sends.
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0xF1, 0x02}));

    // Repeats the cancel in another state, with the packet put straight into the receive buffer.
    // The bar still has to disappear; only the answer depends on being in the game.
    net.cues_.progress_active = true;
    KeshNetProbe::set_state(net, MAP_ENTER_SENT);
    KeshNetProbe::rx(net) = {0xF2, 0x02};
    KeshNetProbe::process_map(net);
    EXPECT_FALSE(net.cues_.progress_active);
    EXPECT_TRUE(sent_nothing().empty()) << "no answer outside the game";
}

// ---------------------------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------------------------

TEST_F(Items, RequestsSendTheirExactBytes)
{
    struct Case {
        const char* name;
        std::function<void(KeshNet&)> call;
        std::vector<uint8_t> bytes;
    };
    // Numbers are written low byte first, so index -3 becomes FD FF and position 0x8022 fills four
    // bytes. The use request ends with 2000001 (81 84 1E 00), which is not an argument of the call
    // but added by the client.
    const Case cases[] = {
        {"equip", [](KeshNet& n) { n.send_equip_item(-3, 0x8022); }, {0x98, 0x09, 0xFD, 0xFF, 0x22, 0x80, 0, 0}},
        {"unequip", [](KeshNet& n) { n.send_unequip_item(7); }, {0xAB, 0x00, 7, 0}},
        {"use", [](KeshNet& n) { n.send_use_item(2); }, {0x39, 0x04, 2, 0, 0x81, 0x84, 0x1E, 0x00}},
        {"drop", [](KeshNet& n) { n.send_drop_item(4, 12); }, {0x37, 0x04, 4, 0, 12, 0}},
        {"pickup", [](KeshNet& n) { n.send_pickup_item(0x01020304); }, {0x64, 0x09, 4, 3, 2, 1}},
        {"progress", [](KeshNet& n) { n.send_progress_complete(); }, {0xF1, 0x02}},
    };
    for (const Case& c : cases) {
        c.call(net);
        EXPECT_EQ(net_test::hex(sent()), net_test::hex(c.bytes)) << c.name;
    }

    // Choosing an item ends the identification, so sending the request also empties the list.
    net.inventory_.identify_list = {1, 2};
    net.send_identify_item(2);
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0x78, 0x01, 2, 0}));
    EXPECT_TRUE(net.inventory_.identify_list.empty());

    // An amount of -1 would become 65535 in the unsigned 16-bit field, which is why it has to be
    // stopped before the packet is built.
    net.send_drop_item(4, 0);
    net.send_drop_item(4, -1);
    EXPECT_TRUE(sent_nothing().empty()) << "no drop of fewer than one";

    // The same calls are repeated in the character list state, where each of them must stay
    // silent.
    KeshNetProbe::set_state(net, CHAR_LIST);
    for (const Case& c : cases)
        c.call(net);
    net.send_identify_item(2);
    EXPECT_TRUE(sent_nothing().empty()) << "requests outside the game";
}

TEST_F(Items, PickupIsRefusedFromNinetyPercentWeight)
{
    struct Case {
        uint32_t weight, max_weight;
        bool sent;
    };
    // The limit is inclusive: 900 of 1000 is refused and 899 is sent. A maximum of 0 does not
    // block the pickup, whatever the weight is.
    for (const Case c : {Case{900, 1000, false}, Case{899, 1000, true}, Case{5000, 0, true}, Case{2000, 1000, false}}) {
        net.chat_.log.clear();
        net.status_.weight = c.weight;
        net.status_.max_weight = c.max_weight;
        net.send_pickup_item(77);
        // Both helpers return the bytes that went out, so the check below covers either
        // expectation.
        const std::vector<uint8_t> out = c.sent ? sent() : sent_nothing();
        EXPECT_EQ(!out.empty(), c.sent) << c.weight << " of " << c.max_weight;
        if (c.sent)
            EXPECT_TRUE(net.chat_.log.empty());
        else
            EXPECT_EQ(chat(), (std::vector<std::string>{"You are overweight and cannot pick up items."}));
    }
}

TEST_F(Items, ReturnToCharacterSelectEmptiesTheInventoryAndSkills)
{
    // Puts something into each container and flag first, as the checks at the end would pass
    // trivially on an empty session.
    net.inventory_.items.push_back({.index = 1});
    net.inventory_.identify_list = {1};
    net.skills_.list.push_back({.skill_id = 5});
    net.skills_.cooldowns.push_back({.skill_id = 5});
    net.skills_.units[9].id = 9;
    net.cues_.effect_requests.push_back({});
    net.cues_.ground_skill_events.push_back({});
    net.status_.ext_status_valid = true;
    net.status_.ext_status.attack_range = 4;
    // The reconnect is made to fail at once. The session data has to be cleared all the same, not
    // just after a successful connection.
    net.connect_ipv4_ = &no_connect;
    net.reconnect_to_charserver();
    EXPECT_TRUE(net.inventory_.items.empty());
    EXPECT_TRUE(net.inventory_.identify_list.empty());
    EXPECT_TRUE(net.skills_.list.empty());
    EXPECT_TRUE(net.skills_.cooldowns.empty());
    EXPECT_TRUE(net.skills_.units.empty());
    EXPECT_TRUE(net.cues_.effect_requests.empty());
    EXPECT_TRUE(net.cues_.ground_skill_events.empty());
    EXPECT_FALSE(net.status_.ext_status_valid);
    // Clearing the valid flag is not enough; the stored values must be reset too.
    EXPECT_EQ(net.status_.ext_status.attack_range, 0);
}

// ---------------------------------------------------------------------------------------------
// Against a fake map server
// ---------------------------------------------------------------------------------------------

class ItemsFromServer : public MapPeer {};

TEST_F(ItemsFromServer, FullRefreshInOddPiecesThenAnEquipRequest)
{
    // Three packets in the order of a full refresh. The trade flags come last because they refer
    // to item 11, which the equipment list has to create first.
    const std::vector<uint8_t> bytes = concat({
        normal_list({{1, 1750, 10, 50, 0x8000}, {3, 501, 0, 4, 0}}),
        equip_list({{10, 1201, 0x02, 0x02}, {11, 2101, 0x20, 0}}),
        var_packet(0x0B66, ByteWriter().u16(11).u16(0x01)),
    });
    test_support::ConnectionScript script;
    // Pieces of 5 bytes cut through headers and records, so the client must keep incomplete
    // packets until the rest arrives. The script then waits for the 8 bytes of the equip request.
    script.send(bytes, 5).expect(8);
    start(script);
    // The flag on the last item is set by the last packet, so seeing it means the whole refresh
    // has been handled. The empty check comes first because back() on an empty vector is
    // undefined.
    ASSERT_TRUE(poll_until([&] {
        return !net.inventory_.items.empty() && net.inventory_.items.back().trade_flags == 1;
    })) << net.error_text()
        << " " << inventory_text(net);
    // Item 1 has no W here: no earlier record exists from which its worn flag could be carried
    // over.
    EXPECT_EQ(inventory_text(net), "1@32768x50 3@0x4 10W@2x1 11@32x1 ");

    net.send_equip_item(11, 0x20);
    ASSERT_TRUE(wait_received(8)) << server.failures();
    EXPECT_EQ(received(), (std::vector<uint8_t>{0x98, 0x09, 11, 0, 0x20, 0, 0, 0}));
}

} // namespace
