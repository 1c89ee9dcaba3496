#pragma once

// One item of the inventory, the cart or the storage, exactly as the map server reports it.
// A plain, trivially copyable record kept by value in vectors; every later packet names an
// item by its `index`.

#include <cstdint>
#include <type_traits>

// One random option of an item.
struct ItemOption {
    int16_t id = 0;    // option id
    int16_t value = 0; // option value
    uint8_t param = 0; // option parameter
    bool operator==(const ItemOption&) const = default;
};

struct InventoryItem {
    // Equip position of ammunition in `location`.
    static constexpr uint32_t AMMO_POSITION = 0x8000;
    // Item type of ammunition.
    static constexpr uint8_t AMMO_TYPE = 10;
    // Bits of `trade_flags`, as the item tooltip labels them.
    enum TradeFlag : uint16_t {
        NO_DROP = 1 << 0,     // "Cannot Drop"
        NO_TRADE = 1 << 1,    // "Cannot Trade"
        NO_SELL = 1 << 2,     // "Cannot Sell"
        NO_CART = 1 << 3,     // "Cannot Cart"
        NO_STORAGE = 1 << 4,  // "Cannot Storage"
        NO_GSTORAGE = 1 << 5, // "Cannot GStorage"
    };

    int16_t index = 0;          // the server's slot index; later packets name the item by it
    uint16_t item_id = 0;       // item id (item database key)
    uint8_t type = 0;           // item type as sent; 10 is ammunition
    uint8_t identified = 0;     // 1 when identified
    int16_t amount = 0;         // stack size; equipment from the equipment list is always 1
    uint32_t location = 0;      // worn: the positions it occupies; unworn: where it can be worn
    uint8_t worn = 0;           // 1 while equipped
    uint8_t refine = 0;         // refine level
    uint16_t sprite = 0;        // view id of its look (equipment records only)
    uint16_t cards[4] = {};     // card / slot item ids
    ItemOption options[5] = {}; // random options (equipment list and the add packet only)
    uint16_t trade_flags = 0;   // TradeFlag bits
    bool operator==(const InventoryItem&) const = default;
};
static_assert(std::is_trivially_copyable_v<InventoryItem>, "inventory records are copied as values");
