// KeshNet: the cart and the storage. Both are lists of InventoryItem built from the same list
// records as the inventory (without its ammunition rule and without random options), plus the
// cart totals in status_ and the storage's open state and counts; the requests move items
// between them and the inventory.

#include "net/kesh_net.h"
#include "net/packet_read.h"

#include "services/log.h"

#include <algorithm>
#include <unordered_set>

namespace {

// ---------------------------------------------------------------------------------------------
// Record layouts
// ---------------------------------------------------------------------------------------------

constexpr size_t LIST_HEADER = 4; // u16 id, u16 length
constexpr size_t NORMAL_RECORD = packet_read::NORMAL_ITEM_RECORD;
constexpr size_t EQUIP_RECORD = packet_read::EQUIP_ITEM_RECORD;

// The records of a list packet p[0..len), whole records only (an incomplete tail is ignored).
std::vector<InventoryItem> read_records(const uint8_t* p, size_t len, size_t record,
                                        InventoryItem (*read)(const uint8_t*))
{
    std::vector<InventoryItem> out;
    if (len <= LIST_HEADER)
        return out;
    out.reserve((len - LIST_HEADER) / record);
    for (size_t off = LIST_HEADER; len - off >= record; off += record)
        out.push_back(read(p + off));
    return out;
}

// Removes the records matching `drop` (order of the rest kept).
template <class Pred> void remove_if_record(std::vector<InventoryItem>& list, Pred drop)
{
    list.erase(std::remove_if(list.begin(), list.end(), drop), list.end());
}

// Appends a list's records. A list that arrives again replaces what it covers: a record already
// held under an index the list names is dropped first, so no item is listed twice.
void replace_listed(std::vector<InventoryItem>& list, std::vector<InventoryItem>&& incoming)
{
    std::unordered_set<int16_t> indices;
    for (const InventoryItem& item : incoming)
        indices.insert(item.index);
    remove_if_record(list, [&](const InventoryItem& item) { return indices.count(item.index) != 0; });
    list.insert(list.end(), incoming.begin(), incoming.end());
}

// Sets the amount of the first record with the index (amount > 0) or removes every record
// with it (amount <= 0).
void change_amount(std::vector<InventoryItem>& list, int16_t index, int32_t amount)
{
    if (amount > 0) {
        for (InventoryItem& item : list) {
            if (item.index == index) {
                item.amount = packet_read::stack_amount(amount);
                return;
            }
        }
        return;
    }
    remove_if_record(list, [&](const InventoryItem& item) { return item.index == index; });
}

uint16_t list_count(const std::vector<InventoryItem>& list)
{
    return static_cast<uint16_t>(std::min<size_t>(list.size(), 0xFFFF));
}

} // namespace

// =============================================================================================
// Requests
// =============================================================================================

namespace {

// The 8-byte move request: u16 id, i16 index at 2, i32 amount at 4.
void build_move(uint8_t (&pkt)[8], uint16_t id, int16_t index, int32_t amount)
{
    KeshNet::wu16(pkt, id);
    KeshNet::wu16(pkt + 2, static_cast<uint16_t>(index));
    KeshNet::wu32(pkt + 4, static_cast<uint32_t>(amount));
}

} // namespace

void KeshNet::send_cart_to_inv(int16_t index, int32_t amount)
{
    if (state_ != IN_GAME)
        return;
    uint8_t pkt[8];
    build_move(pkt, 0x0127, index, amount);
    send_raw(pkt, sizeof pkt);
    log_write("[KeshNet] -> 0x0127 cart_to_inv idx=%d amt=%d\n", static_cast<int>(index), static_cast<int>(amount));
}

void KeshNet::send_storage_to_inv(int16_t index, int32_t amount)
{
    if (state_ != IN_GAME)
        return;
    uint8_t pkt[8];
    build_move(pkt, 0x0364, index, amount);
    send_raw(pkt, sizeof pkt);
    log_write("[KeshNet] → 0x0364 storage_to_inv idx=%d amt=%d\n", static_cast<int>(index), static_cast<int>(amount));
}

void KeshNet::send_inv_to_cart(int16_t index, int32_t amount)
{
    if (state_ != IN_GAME)
        return;
    uint8_t pkt[8];
    build_move(pkt, 0x0126, index, amount);
    send_raw(pkt, sizeof pkt);
    log_write("[KeshNet] -> 0x0126 inv_to_cart idx=%d amt=%d\n", static_cast<int>(index), static_cast<int>(amount));
}

void KeshNet::send_inv_to_storage(int16_t index, int32_t amount)
{
    if (state_ != IN_GAME)
        return;
    uint8_t pkt[8];
    build_move(pkt, 0x088B, index, amount);
    send_raw(pkt, sizeof pkt);
    log_write("[KeshNet] → 0x088B inv_to_storage idx=%d amt=%d\n", static_cast<int>(index), static_cast<int>(amount));
}

void KeshNet::send_storage_close()
{
    if (state_ != IN_GAME)
        return;
    uint8_t pkt[2];
    wu16(pkt, 0x0193);
    send_raw(pkt, sizeof pkt);
    // The counts stay until the server's close or the next open replaces them.
    storage_.open = false;
    storage_.items.clear();
    log_write("[KeshNet] → 0x0193 storage_close\n");
}

// =============================================================================================
// Packet handlers
// =============================================================================================

// 0x0993 cart normal items (variable): 24-byte records from +4. Every unworn record goes first.
void KeshNet::on_cart_normal_(const uint8_t* p, size_t len)
{
    remove_if_record(cart_, [](const InventoryItem& item) { return item.worn == 0; });
    replace_listed(cart_, read_records(p, len, NORMAL_RECORD, &packet_read::read_normal_item));
    log_write("[KeshNet] <- 0x0993 cart normal items (%zu)\n", cart_.size());
}

// 0x0A0F cart equipment (variable): 57-byte records from +4. Every worn record goes first.
void KeshNet::on_cart_equip_(const uint8_t* p, size_t len)
{
    remove_if_record(cart_, [](const InventoryItem& item) { return item.worn != 0; });
    replace_listed(cart_, read_records(p, len, EQUIP_RECORD, &packet_read::read_equip_item));
    log_write("[KeshNet] <- 0x0A0F cart equip items (%zu)\n", cart_.size());
}

// 0x0121 cart totals (14): +2 u16 item count, +4 u16 item limit, +6 u32 weight, +10 u32 weight
// limit.
void KeshNet::on_cart_totals_(const uint8_t* p, size_t)
{
    status_.cart_count = ru16(p + 2);
    status_.cart_limit = ru16(p + 4);
    status_.cart_weight = ru32(p + 6);
    status_.cart_max_weight = ru32(p + 10);
}

// 0x0125 cart change (8): +2 i16 index, +4 i32 amount left (0 or less removes the item).
void KeshNet::on_cart_change_(const uint8_t* p, size_t)
{
    change_amount(cart_, static_cast<int16_t>(ru16(p + 2)), static_cast<int32_t>(ru32(p + 4)));
}

// 0x0995 storage normal items (variable): 24-byte records from +4. Every unworn record goes first.
void KeshNet::on_storage_normal_(const uint8_t* p, size_t len)
{
    remove_if_record(storage_.items, [](const InventoryItem& item) { return item.worn == 0; });
    replace_listed(storage_.items, read_records(p, len, NORMAL_RECORD, &packet_read::read_normal_item));
    storage_.count = list_count(storage_.items);
    log_write("[KeshNet] ← 0x0995 STORAGE_NORMAL (%zu items)\n", storage_.items.size());
}

// 0x0A10 storage equipment (variable): 57-byte records from +4.
void KeshNet::on_storage_equip_(const uint8_t* p, size_t len)
{
    replace_listed(storage_.items, read_records(p, len, EQUIP_RECORD, &packet_read::read_equip_item));
    storage_.count = list_count(storage_.items);
    log_write("[KeshNet] ← 0x0a10 STORAGE_EQUIP (%zu items)\n", storage_.items.size());
}

// 0x0A0A item stored (47): +2 i16 index, +4 u32 amount (low 16 bits used), +8 u16 item id,
// +10 u8 type, +11 u8 identified, +12 not read, +13 u8 refine, +14 u16 cards[4], +22..46
// random options (not read).
void KeshNet::on_storage_add_(const uint8_t* p, size_t)
{
    const int16_t index = static_cast<int16_t>(ru16(p + 2));
    const uint16_t amount = static_cast<uint16_t>(ru32(p + 4));
    const uint16_t item_id = ru16(p + 8);
    auto it = std::find_if(storage_.items.begin(), storage_.items.end(),
                           [&](const InventoryItem& item) { return item.index == index; });
    if (it != storage_.items.end()) {
        it->amount = packet_read::stack_amount(static_cast<int64_t>(it->amount) + amount);
    } else {
        InventoryItem item;
        item.index = index;
        item.amount = packet_read::stack_amount(amount);
        item.item_id = item_id;
        item.type = p[10];
        item.identified = p[11];
        item.refine = p[13];
        for (int i = 0; i < 4; ++i)
            item.cards[i] = ru16(p + 14 + 2 * i);
        storage_.items.push_back(item);
    }
    storage_.count = list_count(storage_.items);
    log_write("[KeshNet] ← 0x0a0a STORAGE_ADD idx=%d id=%u amt=%d\n", static_cast<int>(index),
              static_cast<unsigned>(item_id), static_cast<int>(amount));
}

// 0x00F6 storage change (8): +2 i16 index, +4 i32 amount left (0 or less removes the item).
void KeshNet::on_storage_change_(const uint8_t* p, size_t)
{
    const int16_t index = static_cast<int16_t>(ru16(p + 2));
    const int32_t amount = static_cast<int32_t>(ru32(p + 4));
    change_amount(storage_.items, index, amount);
    storage_.count = list_count(storage_.items);
    log_write("[KeshNet] ← 0x00f6 STORAGE_DEL idx=%d amt=%d\n", static_cast<int>(index), static_cast<int>(amount));
}

// 0x00F2 storage opened (6): +2 u16 count, +4 u16 capacity. The lists follow.
void KeshNet::on_storage_open_(const uint8_t* p, size_t)
{
    storage_.open = true;
    storage_.count = ru16(p + 2);
    storage_.limit = ru16(p + 4);
    log_write("[KeshNet] ← 0x00f2 STORAGE_COUNT cur=%u max=%u\n", static_cast<unsigned>(storage_.count),
              static_cast<unsigned>(storage_.limit));
}

// 0x00F8 and 0xE803 storage closed (2).
void KeshNet::on_storage_closed_(const uint8_t* p, size_t)
{
    storage_.open = false;
    storage_.count = 0;
    storage_.limit = 0;
    std::vector<InventoryItem>().swap(storage_.items);
    log_write("[KeshNet] ← 0x%04X STORAGE_CLOSE\n", static_cast<unsigned>(ru16(p)));
}

// ---------------------------------------------------------------------------------------------
// Handler table
// ---------------------------------------------------------------------------------------------

KeshNet::PacketHandlerTable KeshNet::storage_handlers_()
{
    static const PacketHandler TABLE[] = {
        {0x0993, 4, &KeshNet::on_cart_normal_},    {0x0A0F, 4, &KeshNet::on_cart_equip_},
        {0x0121, 14, &KeshNet::on_cart_totals_},   {0x0125, 8, &KeshNet::on_cart_change_},
        {0x0995, 4, &KeshNet::on_storage_normal_}, {0x0A10, 4, &KeshNet::on_storage_equip_},
        {0x0A0A, 47, &KeshNet::on_storage_add_},   {0x00F6, 8, &KeshNet::on_storage_change_},
        {0x00F2, 6, &KeshNet::on_storage_open_},   {0x00F8, 2, &KeshNet::on_storage_closed_},
        {0xE803, 2, &KeshNet::on_storage_closed_},
    };
    return {TABLE, sizeof TABLE / sizeof TABLE[0]};
}
