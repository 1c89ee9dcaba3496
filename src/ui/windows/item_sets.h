#pragma once

// Saved equipment sets ("item_sets.ini", shared by every character of the installation): the
// file's reader and writer, capturing what is worn, and the plan of take-off and equip requests
// that puts a set on. Plain functions over the inventory as the network client reports it.

#include "net/inventory_item.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct ItemSetEntry {
    uint32_t mask = 0;      // equipment location mask of the slot it was captured from
    uint16_t item_id = 0;   // item id
    uint8_t refine = 0;     // refine level
    uint16_t cards[4] = {}; // card item ids, 0 = empty
    bool operator==(const ItemSetEntry&) const = default;
};

struct ItemSet {
    std::string name;                  // as typed; compared byte for byte
    std::vector<ItemSetEntry> entries; // worn items captured, in slot order
    bool operator==(const ItemSet&) const = default;
};

namespace item_sets {

// The standard slots in capture order, and the costume slots (label, mask).
struct SlotDef {
    const char* label;
    uint32_t mask;
};
extern const SlotDef SLOTS[11];
extern const SlotDef COSTUME_SLOTS[4];

// The first worn item whose location shares a bit with mask, or null.
const InventoryItem* worn_in(const std::vector<InventoryItem>& inventory, uint32_t mask);

// The file: "[name]" headers, "mask=item:refine:c0:c1:c2:c3" entries, an empty line after each
// set. The reader cuts a name at the first "]", drops sets with an empty name, skips lines it
// cannot read and entries outside a set, and cuts numbers to their field widths.
std::vector<ItemSet> parse(std::string_view text);
std::string format(const std::vector<ItemSet>& sets);
// A missing or unreadable file gives no sets.
std::vector<ItemSet> load(const std::filesystem::path& path);
// Written to a temporary name and renamed over the old file; false (and one log line) on failure.
bool save(const std::filesystem::path& path, const std::vector<ItemSet>& sets);

// A set of what is worn in the standard slots (costume slots are never captured).
ItemSet capture(const std::vector<InventoryItem>& inventory, const std::string& name);
// Replaces the entries of the first set of that name in place, else appends the set.
void store(std::vector<ItemSet>& sets, ItemSet set);
// Erases the first set of that name; false when there is none.
bool erase(std::vector<ItemSet>& sets, const std::string& name);

// One request of an apply plan.
struct Request {
    bool equip = false; // false: take off
    int16_t index = 0;  // inventory index
    uint32_t mask = 0;  // equip: the slot mask
    bool operator==(const Request&) const = default;
};
struct Plan {
    std::vector<Request> requests;      // in sending order
    std::vector<std::string> log_lines; // the no-match lines, each ending in "\n"
};
// The requests that put the set on, decided on the inventory as it stands (before any reply):
// take off what the set does not hold, then equip each entry not already in place. An inventory
// index taken by an earlier entry is never picked again, so twin items both go on.
Plan plan_apply(const ItemSet& set, const std::vector<InventoryItem>& inventory);

} // namespace item_sets
