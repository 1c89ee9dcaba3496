// KeshNet: the inventory as the map server reports it (normal and equipment lists, add, remove,
// use, equip, unequip, ammunition, identification, trade flags), the items lying on the ground,
// the item-cooldown message, the server's progress bar and the item requests.

#include "net/kesh_net.h"
#include "net/packet_read.h"

#include "data/item_db.h"
#include "services/log.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

// ---------------------------------------------------------------------------------------------
// Constants and texts
// ---------------------------------------------------------------------------------------------

constexpr size_t NORMAL_RECORD = packet_read::NORMAL_ITEM_RECORD;
constexpr size_t EQUIP_RECORD = packet_read::EQUIP_ITEM_RECORD;
constexpr size_t LIST_FIRST = 4;               // offset of the first record in a list packet
constexpr uint16_t MSG_ITEM_COOLDOWN = 0x0746; // 0x07E2 message id shown as the cooldown line
constexpr float SCATTER_CELLS = 0.8f;          // spread of ground items inside their cell

const char* add_refusal_text(uint8_t result)
{
    switch (result) {
    case 1:
        return "Item does not exist.";
    case 2:
        return "You are overweight.";
    case 4:
        return "Your inventory is full.";
    case 5:
        return "Cannot hold more of this item.";
    case 7:
        return "Item stack limit reached.";
    default:
        return "Cannot pick up item.";
    }
}

// An item of type ammunition without a position is worn at the ammunition position.
uint32_t ammo_location(uint8_t type, uint32_t location)
{
    return (type == InventoryItem::AMMO_TYPE && location == 0) ? InventoryItem::AMMO_POSITION : location;
}

// Five random options of 5 bytes each: i16 id, i16 value, u8 param.
void read_options(const uint8_t* p, ItemOption (&out)[5])
{
    for (size_t i = 0; i < 5; ++i) {
        const uint8_t* o = p + 5 * i;
        out[i].id = static_cast<int16_t>(KeshNet::ru16(o));
        out[i].value = static_cast<int16_t>(KeshNet::ru16(o + 2));
        out[i].param = o[4];
    }
}

// The inventory's reading of the shared list records: ammunition without a position is worn at
// the ammunition position, and equipment keeps its random options.
InventoryItem read_normal_record(const uint8_t* r)
{
    InventoryItem it = packet_read::read_normal_item(r);
    it.location = ammo_location(it.type, it.location);
    return it;
}

InventoryItem read_equip_record(const uint8_t* r)
{
    InventoryItem it = packet_read::read_equip_item(r);
    read_options(r + packet_read::EQUIP_OPTIONS, it.options);
    return it;
}

InventoryItem* find_index(std::vector<InventoryItem>& items, int16_t index)
{
    for (InventoryItem& it : items)
        if (it.index == index)
            return &it;
    return nullptr;
}

// A list record replaces the record already held under its index, so an item never appears
// twice; a new index is appended. A normal record for an item that is worn (equipped
// ammunition) keeps the worn state and position the client holds.
void put_list_record(std::vector<InventoryItem>& items, const InventoryItem& incoming, bool normal_list)
{
    InventoryItem* held = find_index(items, incoming.index);
    if (!held) {
        items.push_back(incoming);
        return;
    }
    const InventoryItem before = *held;
    *held = incoming;
    if (normal_list && before.worn) {
        held->worn = before.worn;
        held->location = before.location;
    }
}

// Scatter inside the cell, the same for the same id: within 0.4 cells of the centre.
void scatter_offset(uint32_t id, float& x, float& y)
{
    const uint32_t h = id * 0x9E3779B1u;
    x = (static_cast<float>(h & 0xFF) / 255.0f - 0.5f) * SCATTER_CELLS;
    y = (static_cast<float>((h >> 8) & 0xFF) / 255.0f - 0.5f) * SCATTER_CELLS;
}

} // namespace

// =============================================================================================
// Requests
// =============================================================================================

void KeshNet::send_equip_item(int16_t index, uint32_t location)
{
    if (state_ != IN_GAME)
        return;
    uint8_t p[8];
    wu16(p, 0x0998);
    wu16(p + 2, static_cast<uint16_t>(index));
    wu32(p + 4, location);
    send_raw(p, sizeof p);
    log_write("[KeshNet] → 0x0998 equip idx=%d slot=0x%x\n", index, location);
}

void KeshNet::send_unequip_item(int16_t index)
{
    if (state_ != IN_GAME)
        return;
    uint8_t p[4];
    wu16(p, 0x00AB);
    wu16(p + 2, static_cast<uint16_t>(index));
    send_raw(p, sizeof p);
    log_write("[KeshNet] → 0x00ab unequip idx=%d\n", index);
}

void KeshNet::send_use_item(int16_t index)
{
    if (state_ != IN_GAME)
        return;
    uint8_t p[8];
    wu16(p, 0x0439);
    wu16(p + 2, static_cast<uint16_t>(index));
    wu32(p + 4, account_.account_id);
    send_raw(p, sizeof p);
    log_write("[KeshNet] → 0x0439 use_item idx=%d\n", index);
}

void KeshNet::send_identify_item(int16_t index)
{
    if (state_ != IN_GAME)
        return;
    uint8_t p[4];
    wu16(p, 0x0178);
    wu16(p + 2, static_cast<uint16_t>(index));
    send_raw(p, sizeof p);
    inventory_.identify_list.clear();
    log_write("[KeshNet] -> 0x0178 identify idx=%d\n", index);
}

void KeshNet::send_drop_item(int16_t index, int16_t amount)
{
    if (state_ != IN_GAME || amount < 1)
        return;
    uint8_t p[6];
    wu16(p, 0x0437);
    wu16(p + 2, static_cast<uint16_t>(index));
    wu16(p + 4, static_cast<uint16_t>(amount));
    send_raw(p, sizeof p);
    log_write("[KeshNet] → 0x0437 drop_item idx=%d amount=%d\n", index, amount);
}

void KeshNet::send_pickup_item(uint32_t ground_item_id)
{
    if (state_ != IN_GAME)
        return;
    if (overweight_()) {
        push_system_message("You are overweight and cannot pick up items.");
        return;
    }
    uint8_t p[6];
    wu16(p, 0x0964);
    wu32(p + 2, ground_item_id);
    send_raw(p, sizeof p);
    log_write("[KeshNet] → 0x0964 pickup_item aid=%u\n", ground_item_id);
}

void KeshNet::send_progress_complete()
{
    if (state_ != IN_GAME)
        return;
    uint8_t p[2];
    wu16(p, 0x02F1);
    send_raw(p, sizeof p);
    log_write("[KeshNet] → 0x02f1 CZ_PROGRESS\n");
}

// =============================================================================================
// Inventory lists
// =============================================================================================

// 0x0991 (variable): u16 id, u16 length, 24-byte normal records from +4
void KeshNet::on_inventory_normal_(const uint8_t* p, size_t len)
{
    std::erase_if(inventory_.items, [](const InventoryItem& it) { return it.worn == 0; });
    for (size_t at = LIST_FIRST; at + NORMAL_RECORD <= len; at += NORMAL_RECORD)
        put_list_record(inventory_.items, read_normal_record(p + at), true);
    log_write("[KeshNet] ← 0x0991 ZC_INVENTORY_LIST_NORMAL (now %zu items)\n", inventory_.items.size());
}

// 0x0A0D (variable): u16 id, u16 length, 57-byte equipment records from +4
void KeshNet::on_inventory_equip_(const uint8_t* p, size_t len)
{
    // Equipped ammunition comes with the normal list and survives the equipment list.
    std::erase_if(inventory_.items,
                  [](const InventoryItem& it) { return it.worn != 0 && it.location != InventoryItem::AMMO_POSITION; });
    for (size_t at = LIST_FIRST; at + EQUIP_RECORD <= len; at += EQUIP_RECORD)
        put_list_record(inventory_.items, read_equip_record(p + at), false);
    log_write("[KeshNet] ← 0x0a0d ZC_INVENTORY_LIST_EQUIP (now %zu items)\n", inventory_.items.size());
}

// =============================================================================================
// Single-item changes
// =============================================================================================

// 0x0A0C (56): u16 index @2, u16 amount @4, u16 item id @6, u8 identified @8, u8 @9 unused,
// u8 refine @10, u16 cards[4] @11, u32 location @19, u8 type @23, u8 result @24, @25..30 unused,
// five options @31
void KeshNet::on_item_added_(const uint8_t* p, size_t)
{
    const uint8_t result = p[24];
    if (result != 0) {
        log_write("[KeshNet] ← 0x0a0c ADD_ITEM rejected (result=%u)\n", static_cast<unsigned>(result));
        push_system_message(add_refusal_text(result));
        return;
    }
    const int16_t index = static_cast<int16_t>(ru16(p + 2));
    const uint16_t amount = ru16(p + 4);
    const uint16_t item_id = ru16(p + 6);
    if (InventoryItem* held = find_index(inventory_.items, index)) {
        held->amount = packet_read::stack_amount(static_cast<int64_t>(held->amount) + amount);
    } else {
        InventoryItem it;
        it.index = index;
        it.item_id = item_id;
        it.type = p[23];
        it.identified = p[8] != 0 ? 1 : 0;
        it.amount = packet_read::stack_amount(amount);
        it.location = ammo_location(it.type, ru32(p + 19));
        it.refine = p[10];
        for (size_t i = 0; i < 4; ++i)
            it.cards[i] = ru16(p + 11 + 2 * i);
        read_options(p + 31, it.options);
        inventory_.items.push_back(it);
    }
    map_.pickup_success = true;

    char line[256];
    const ItemInfo* info = g_item_db.find(item_id);
    if (info && !info->identifiedDisplayName.empty())
        std::snprintf(line, sizeof line, "You got %s (%d)", info->identifiedDisplayName.c_str(), amount);
    else
        std::snprintf(line, sizeof line, "You got item #%u (%d)", static_cast<unsigned>(item_id), amount);
    push_battle_message(ChatEntry::ITEMS, line);
    log_write("[KeshNet] ← 0x0a0c ADD_ITEM idx=%d id=%u +%d\n", index, static_cast<unsigned>(item_id), amount);
}

// 0x00AF (6): i16 index @2, i16 amount @4.  0x07FA (8): u16 reason @2 unused, i16 index @4,
// i16 amount @6
void KeshNet::on_item_removed_(const uint8_t* p, size_t)
{
    const uint16_t id = ru16(p);
    const size_t at = id == 0x07FA ? 4 : 2;
    const int16_t index = static_cast<int16_t>(ru16(p + at));
    const int16_t amount = static_cast<int16_t>(ru16(p + at + 2));
    auto it = std::find_if(inventory_.items.begin(), inventory_.items.end(),
                           [index](const InventoryItem& i) { return i.index == index; });
    if (it != inventory_.items.end()) {
        const int64_t left = static_cast<int64_t>(it->amount) - amount;
        if (left <= 0)
            inventory_.items.erase(it);
        else
            it->amount = packet_read::stack_amount(left);
    }
    log_write(id == 0x07FA ? "[KeshNet] ← 0x07fa DELETE_ITEM idx=%d -%d\n"
                           : "[KeshNet] ← 0x00af DELETE_ITEM idx=%d -%d\n",
              index, amount);
}

// 0x0999 (11): i16 index @2, u32 positions @4, u16 @8 unused, u8 result @10
void KeshNet::on_equip_ack_(const uint8_t* p, size_t)
{
    const int16_t index = static_cast<int16_t>(ru16(p + 2));
    const uint32_t positions = ru32(p + 4);
    const uint8_t result = p[10];
    if (result != 0) {
        push_system_message("Cannot equip this item.");
    } else {
        if (InventoryItem* target = find_index(inventory_.items, index)) {
            for (InventoryItem& other : inventory_.items)
                if (&other != target && other.worn && (other.location & positions) != 0)
                    other.worn = 0;
            target->worn = 1;
            target->location = positions;
        }
        CombatEvent ev;
        ev.kind = 9;
        ev.hits = 1;
        map_.combat_events.push_back(ev);
    }
    log_write("[KeshNet] ← 0x0999 EQUIP_ACK idx=%d pos=0x%x flag=%u\n", index, positions,
              static_cast<unsigned>(result));
}

// 0x099A (9): i16 index @2, u32 @4 unused, u8 result @8
void KeshNet::on_unequip_ack_(const uint8_t* p, size_t)
{
    const int16_t index = static_cast<int16_t>(ru16(p + 2));
    const uint8_t result = p[8];
    if (result == 0) {
        if (InventoryItem* it = find_index(inventory_.items, index))
            it->worn = 0;
        CombatEvent ev;
        ev.kind = 10;
        ev.hits = 1;
        map_.combat_events.push_back(ev);
    }
    log_write("[KeshNet] ← 0x099a UNEQUIP_ACK idx=%d result=%u\n", index, static_cast<unsigned>(result));
}

// 0x01C8 (13): i16 index @2, u16 item id @4 and u32 account @6 unused, i16 amount left @10,
// u8 result @12
void KeshNet::on_use_item_ack_(const uint8_t* p, size_t)
{
    const int16_t index = static_cast<int16_t>(ru16(p + 2));
    const int16_t amount = static_cast<int16_t>(ru16(p + 10));
    const uint8_t result = p[12];
    if (result == 0) {
        push_system_message("Cannot use this item right now.");
    } else {
        auto it = std::find_if(inventory_.items.begin(), inventory_.items.end(),
                               [index](const InventoryItem& i) { return i.index == index; });
        if (it != inventory_.items.end()) {
            if (amount <= 0)
                inventory_.items.erase(it);
            else
                it->amount = amount;
        }
    }
    log_write("[KeshNet] ← 0x01c8 USE_ITEM_ACK2 idx=%d amt=%d result=%u\n", index, amount,
              static_cast<unsigned>(result));
}

// 0x013A (4): u16 attack range @2
void KeshNet::on_attack_range_(const uint8_t* p, size_t) { status_.attack_range = ru16(p + 2); }

// 0x013B (4): u16 type @2
void KeshNet::on_action_refused_(const uint8_t* p, size_t)
{
    const uint16_t type = ru16(p + 2);
    if (type == 0)
        push_system_message("Please equip the proper ammunition first.");
    else if (type == 1)
        push_system_message("You can't attack or use skills because your weight limit has been exceeded.");
    log_write("[KeshNet] <- 0x013b ARROW_FAIL type=%u\n", static_cast<unsigned>(type));
}

// 0x013C (4): i16 index @2
void KeshNet::on_ammo_equipped_(const uint8_t* p, size_t)
{
    const int16_t index = static_cast<int16_t>(ru16(p + 2));
    for (InventoryItem& it : inventory_.items)
        if (it.worn && it.location == InventoryItem::AMMO_POSITION)
            it.worn = 0;
    if (InventoryItem* it = find_index(inventory_.items, index)) {
        it->worn = 1;
        it->location = InventoryItem::AMMO_POSITION;
    }
    log_write("[KeshNet] ← 0x013c EQUIP_ARROW idx=%d\n", index);
}

// =============================================================================================
// Identification and trade flags
// =============================================================================================

// 0x0177 (variable): u16 id, u16 length, i16 inventory indices from +4
void KeshNet::on_identify_list_(const uint8_t* p, size_t len)
{
    inventory_.identify_list.clear();
    for (size_t at = 4; at + 2 <= len; at += 2)
        inventory_.identify_list.push_back(static_cast<int16_t>(ru16(p + at)));
    log_write("[KeshNet] <- 0x0177 ITEMIDENTIFY_LIST (%d items)\n", static_cast<int>(inventory_.identify_list.size()));
}

// 0x0179 (5): i16 index @2, u8 result @4
void KeshNet::on_identify_result_(const uint8_t* p, size_t)
{
    const int16_t index = static_cast<int16_t>(ru16(p + 2));
    if (p[4] == 0) {
        if (InventoryItem* it = find_index(inventory_.items, index))
            it->identified = 1;
        log_write("[KeshNet] <- 0x0179 ITEMIDENTIFY success idx=%d\n", index);
    } else {
        log_write("[KeshNet] <- 0x0179 ITEMIDENTIFY failed idx=%d\n", index);
    }
}

// 0x0B66 (variable): u16 id, u16 length, then {i16 index, u16 flags} entries from +4
void KeshNet::on_trade_flags_(const uint8_t* p, size_t len)
{
    const size_t count = len >= 8 ? len / 4 - 1 : 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = p + 4 + 4 * i;
        if (InventoryItem* it = find_index(inventory_.items, static_cast<int16_t>(ru16(e))))
            it->trade_flags = ru16(e + 2);
    }
    log_write("[KeshNet] ← 0x0b66 TRADE_FLAGS count=%d\n", static_cast<int>(count));
}

// =============================================================================================
// Ground items
// =============================================================================================

// 0x009D / 0x009E (17): u32 id @2, u16 item id @6, u8 identified @8, u16 x @9, u16 y @11,
// @13..16 unused.  0x084B (20): u32 id @2, u16 item id @6, u16 type @8, u8 identified @10,
// u16 x @11, u16 y @13, @15..18 unused, u8 drop effect @19
void KeshNet::on_ground_item_(const uint8_t* p, size_t)
{
    const uint16_t packet = ru16(p);
    const bool fall = packet == 0x084B;
    Entity e;
    e.id = ru32(p + 2);
    e.char_id = e.id;
    e.type = 2;
    const uint16_t item_id = ru16(p + 6);
    e.job = static_cast<int16_t>(item_id);
    if (fall) {
        e.item_type = p[8];
        e.identified = p[10];
        e.x = ru16(p + 11);
        e.y = ru16(p + 13);
        e.drop_effect = p[19];
    } else {
        e.identified = p[8];
        e.x = ru16(p + 9);
        e.y = ru16(p + 11);
    }
    e.item_falling = packet == 0x009D ? 0 : 1;
    scatter_offset(e.id, e.item_offset_x, e.item_offset_y);
    auto held = world_.entities.find(e.id);
    if (held != world_.entities.end())
        e.statuses = std::move(held->second.statuses);
    const uint32_t id = e.id;
    const unsigned x = e.x, y = e.y, ident = e.identified, item_type = e.item_type, effect = e.drop_effect;
    world_.entities[id] = std::move(e);
    if (fall)
        log_write("[KeshNet] ← 0x084b ITEM_FALL aid=%u nameid=%d type=%u ident=%u rarity=%u (%u,%u)\n", id,
                  static_cast<int>(item_id), item_type, ident, effect, x, y);
    else
        log_write("[KeshNet] ← 0x%04X ITEM_ENTRY aid=%u nameid=%d ident=%u (%u,%u)\n", static_cast<unsigned>(packet),
                  id, static_cast<int>(item_id), ident, x, y);
}

// 0x00A1 (6): u32 id @2
void KeshNet::on_ground_item_gone_(const uint8_t* p, size_t)
{
    const uint32_t id = ru32(p + 2);
    auto it = world_.entities.find(id);
    if (it != world_.entities.end())
        it->second.vanish_at = steady_now_ms_();
    log_write("[KeshNet] ← 0x00a1 ITEM_DISAPPEAR aid=%u\n", id);
}

// =============================================================================================
// Item cooldown message and progress bar
// =============================================================================================

// 0x07E2 (8): u16 message id @2, i32 value @4
void KeshNet::on_msg_value_(const uint8_t* p, size_t)
{
    const uint16_t msg = ru16(p + 2);
    const int32_t value = static_cast<int32_t>(ru32(p + 4));
    if (msg == MSG_ITEM_COOLDOWN) {
        char line[128];
        std::snprintf(line, sizeof line, "Item is on cooldown. Wait %d second%s.", value, value == 1 ? "" : "s");
        push_system_message(line);
    }
    log_write("[KeshNet] ← 0x07e2 MSG_VALUE msg=0x%04x val=%d\n", static_cast<unsigned>(msg), value);
}

// 0x02F0 (10): u32 colour @2, u32 seconds @6
void KeshNet::on_progress_start_(const uint8_t* p, size_t)
{
    const uint32_t color = ru32(p + 2);
    const uint32_t seconds = ru32(p + 6);
    cues_.progress_active = true;
    cues_.progress_color = color;
    cues_.progress_duration_ms =
        static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(seconds) * 1000u, UINT32_MAX));
    cues_.progress_start_ms = sdl_now_();
    log_write("[KeshNet] ← 0x02f0 PROGRESS color=0x%08X time=%us\n", color, seconds);
}

// 0x02F2 (2)
void KeshNet::on_progress_cancel_(const uint8_t*, size_t)
{
    cues_.progress_active = false;
    cues_.progress_color = 0;
    cues_.progress_duration_ms = 0;
    cues_.progress_start_ms = 0;
    if (state_ == IN_GAME)
        send_progress_complete();
    log_write("[KeshNet] ← 0x02f2 PROGRESS_CANCEL (replied 0x02f1)\n");
}

// =============================================================================================
// Handler table
// =============================================================================================

KeshNet::PacketHandlerTable KeshNet::item_handlers_()
{
    static const PacketHandler TABLE[] = {
        {0x0991, 4, &KeshNet::on_inventory_normal_, true},
        {0x0A0D, 4, &KeshNet::on_inventory_equip_, true},
        {0x0A0C, 56, &KeshNet::on_item_added_},
        {0x00AF, 6, &KeshNet::on_item_removed_},
        {0x07FA, 8, &KeshNet::on_item_removed_},
        {0x0999, 11, &KeshNet::on_equip_ack_},
        {0x099A, 9, &KeshNet::on_unequip_ack_},
        {0x01C8, 13, &KeshNet::on_use_item_ack_},
        {0x013A, 4, &KeshNet::on_attack_range_},
        {0x013B, 4, &KeshNet::on_action_refused_},
        {0x013C, 4, &KeshNet::on_ammo_equipped_},
        {0x0177, 4, &KeshNet::on_identify_list_, true},
        {0x0179, 5, &KeshNet::on_identify_result_},
        {0x009D, 17, &KeshNet::on_ground_item_},
        {0x009E, 17, &KeshNet::on_ground_item_},
        {0x084B, 20, &KeshNet::on_ground_item_},
        {0x00A1, 6, &KeshNet::on_ground_item_gone_},
        {0x07E2, 8, &KeshNet::on_msg_value_},
        {.id = 0x0B66, .min_len = 4, .fn = &KeshNet::on_trade_flags_, .variable = true, .drop_short = true},
        {0x02F0, 10, &KeshNet::on_progress_start_},
        {0x02F2, 2, &KeshNet::on_progress_cancel_},
    };
    return {TABLE, sizeof TABLE / sizeof TABLE[0]};
}
