#pragma once

// Readers shared by the KeshNet packet handlers: fixed text fields and the item records the
// inventory, cart and storage lists have in common. All of them read little-endian bytes that
// the caller has already checked are there.

#include "net/inventory_item.h"
#include "net/kesh_net.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace packet_read {

// Copies at most `cut` bytes of a fixed text field into `dst` (never more than N - 1) and zeroes
// the rest, so `dst` is always terminated. By default the field is as long as `dst`.
template <size_t N> void copy_text_field(char (&dst)[N], const uint8_t* src, size_t cut = N - 1)
{
    static_assert(N > 0);
    std::memset(dst, 0, N);
    std::memcpy(dst, src, std::min(cut, N - 1));
}

// A fixed text field that ends at its first NUL or after `size` bytes.
inline std::string field_to_nul(const uint8_t* p, size_t size)
{
    const char* s = reinterpret_cast<const char*>(p);
    return std::string(s, strnlen(s, size));
}

// A stack's amount as the inventory, cart and storage lists hold it (16 bits, signed): an
// amount the server reports, or a stack grown by one, is kept within that range (a stack of
// more than 32,767 is held as 32,767) rather than wrapped into a negative amount.
inline int16_t stack_amount(int64_t amount)
{
    return static_cast<int16_t>(std::clamp<int64_t>(amount, INT16_MIN, INT16_MAX));
}

constexpr size_t NORMAL_ITEM_RECORD = 24; // one record of a normal item list
constexpr size_t EQUIP_ITEM_RECORD = 57;  // one record of an equipment list

// Normal item record (24 bytes):
//   +0 u16 index  +2 u16 item id  +4 u8 type  +5 u16 amount  +7 u32 location (wear state)
//   +11 u16 cards[4]  +19 u32 not read  +23 u8 flags (bit 0 identified)
// The location is kept as sent.
inline InventoryItem read_normal_item(const uint8_t* r)
{
    InventoryItem it;
    it.index = static_cast<int16_t>(KeshNet::ru16(r));
    it.item_id = KeshNet::ru16(r + 2);
    it.type = r[4];
    it.amount = stack_amount(KeshNet::ru16(r + 5));
    it.location = KeshNet::ru32(r + 7);
    for (size_t i = 0; i < 4; ++i)
        it.cards[i] = KeshNet::ru16(r + 11 + 2 * i);
    it.identified = r[23] & 1;
    return it;
}

// Equipment record (57 bytes):
//   +0 u16 index  +2 u16 item id  +4 u8 type  +5 u32 wearable positions  +9 u32 worn positions
//   (0 unworn)  +13 u8 refine  +14 u16 cards[4]  +22 u32 not read  +26 u16 not read  +28 u16 sprite
//   +30 u8 option count (not read)  +31 five options of 5 bytes  +56 u8 flags (bit 0 identified)
// The options are left to the caller (EQUIP_OPTIONS is their offset).
constexpr size_t EQUIP_OPTIONS = 31;
inline InventoryItem read_equip_item(const uint8_t* r)
{
    InventoryItem it;
    it.index = static_cast<int16_t>(KeshNet::ru16(r));
    it.item_id = KeshNet::ru16(r + 2);
    it.type = r[4];
    it.amount = 1;
    const uint32_t wearable = KeshNet::ru32(r + 5);
    const uint32_t worn = KeshNet::ru32(r + 9);
    it.worn = worn != 0 ? 1 : 0;
    it.location = worn != 0 ? worn : wearable;
    it.refine = r[13];
    for (size_t i = 0; i < 4; ++i)
        it.cards[i] = KeshNet::ru16(r + 14 + 2 * i);
    it.sprite = KeshNet::ru16(r + 28);
    it.identified = r[56] & 1;
    return it;
}

} // namespace packet_read
