/*
 * Turns worn equipment into named sets, keeps those sets as text, and works out the requests that
 * put one back on. Text from memory and text from disk go through the same line parser, and saving
 * formats the complete list again before replacing the file. Capturing and planning both find worn
 * items by location mask in the inventory they are handed, and neither changes it. The planner
 * returns requests and log lines for the caller to act on.
 */
#include "ui/windows/item_sets.h"

#include "ui/ui_files.h"

#include <algorithm>
#include <cstdio>

namespace item_sets {

// clang-format off
const SlotDef SLOTS[11] = {
    {"Upper Headgear", 0x100}, {"Mid Headgear", 0x200}, {"Lower Headgear", 0x1}, {"Armor", 0x10},
    {"Weapon", 0x2},           {"Shield", 0x20},        {"Garment", 0x4},        {"Footgear", 0x40},
    {"Acc. Right", 0x8},       {"Acc. Left", 0x80},     {"Ammunition", 0x8000},
};
const SlotDef COSTUME_SLOTS[4] = {
    {"Costume Top", 0x400}, {"Costume Mid", 0x800}, {"Costume Low", 0x1000}, {"Costume Garment", 0x2000},
};
// clang-format on

const InventoryItem* worn_in(const std::vector<InventoryItem>& inventory, uint32_t mask)
{
    // An item that spans slots matches the mask of each: a location of 0x300 is found for 0x100
    // and for 0x200. The result points into the caller's vector, so it dies with any change that
    // reallocates it.
    for (const InventoryItem& it : inventory)
        if (it.worn && (it.location & mask))
            return &it;
    return nullptr;
}

// ---- file ------------------------------------------------------------------------------------

namespace {

constexpr const char* TAG = "[ItemSet] ";

// Has to run at each header and once more after the last line, since a set has no end mark of its
// own. The reset matters because a moved-from set has no promised contents.
void close_set(std::vector<ItemSet>& sets, ItemSet& cur, bool& open)
{
    if (open && !cur.name.empty())
        sets.push_back(std::move(cur));
    cur = ItemSet{};
    open = false;
}

std::vector<ItemSet> parse_lines(ui_files::LineReader& lines)
{
    std::vector<ItemSet> sets;
    ItemSet cur;
    bool open = false;
    std::string_view line;
    while (lines.next(line)) {
        if (line.empty())
            continue;
        // A '[' ends the current set even when no ']' follows. In that case open stays false and
        // the entries below are skipped instead of joining the previous set.
        if (line.front() == '[') {
            close_set(sets, cur, open);
            const size_t close = line.find(']', 1);
            if (close != std::string_view::npos) {
                // For "[Tank]" close is 5, so four characters from position 1 are taken. "[]"
                // gives an empty name, and close_set then drops the set with its entries.
                cur.name = std::string(line.substr(1, close - 1));
                open = true;
            }
            continue;
        }
        if (!open)
            continue;
        // sscanf needs a terminating null, which a string_view does not promise, hence the copy.
        const std::string s(line);
        unsigned v[7];
        if (std::sscanf(s.c_str(), "%u=%u:%u:%u:%u:%u:%u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]) != 7)
            continue;
        ItemSetEntry e;
        e.mask = v[0];
        // The casts keep the low bits: an item id of 65537 becomes 1 and a refine of 256 becomes
        // 0.
        e.item_id = static_cast<uint16_t>(v[1]);
        e.refine = static_cast<uint8_t>(v[2]);
        for (int i = 0; i < 4; ++i)
            e.cards[i] = static_cast<uint16_t>(v[3 + i]);
        cur.entries.push_back(e);
    }
    close_set(sets, cur, open);
    return sets;
}

} // namespace

std::vector<ItemSet> parse(std::string_view text)
{
    ui_files::LineReader lines(text);
    return parse_lines(lines);
}

std::string format(const std::vector<ItemSet>& sets)
{
    std::string out;
    // The longest entry is 45 characters: 38 digits, six separators and the newline.
    char line[96];
    for (const ItemSet& set : sets) {
        out += "[" + set.name + "]\n";
        for (const ItemSetEntry& e : set.entries) {
            std::snprintf(line, sizeof line, "%u=%u:%u:%u:%u:%u:%u\n", e.mask, unsigned(e.item_id), unsigned(e.refine),
                          unsigned(e.cards[0]), unsigned(e.cards[1]), unsigned(e.cards[2]), unsigned(e.cards[3]));
            out += line;
        }
        out += "\n";
    }
    return out;
}

std::vector<ItemSet> load(const std::filesystem::path& path)
{
    ui_files::LineReader lines(path, TAG);
    return parse_lines(lines);
}

bool save(const std::filesystem::path& path, const std::vector<ItemSet>& sets)
{
    return ui_files::replace_text(path, format(sets), TAG);
}

// ---- capture and apply ---------------------------------------------------------------------

ItemSet capture(const std::vector<InventoryItem>& inventory, const std::string& name)
{
    ItemSet set;
    set.name = name;
    // An empty slot adds no entry. Applying the set later therefore takes off whatever is worn
    // there.
    for (const SlotDef& slot : SLOTS)
        if (const InventoryItem* it = worn_in(inventory, slot.mask)) {
            ItemSetEntry e;
            // The slot's mask is stored, not the item's location, so an item spanning two slots
            // gives two entries with one bit each.
            e.mask = slot.mask;
            e.item_id = it->item_id;
            e.refine = it->refine;
            for (int i = 0; i < 4; ++i)
                e.cards[i] = it->cards[i];
            set.entries.push_back(e);
        }
    return set;
}

void store(std::vector<ItemSet>& sets, ItemSet set)
{
    for (ItemSet& s : sets)
        if (s.name == set.name) {
            // Only the entries are replaced, so the set keeps its place in the list.
            s.entries = std::move(set.entries);
            return;
        }
    sets.push_back(std::move(set));
}

bool erase(std::vector<ItemSet>& sets, const std::string& name)
{
    for (auto it = sets.begin(); it != sets.end(); ++it)
        if (it->name == name) {
            sets.erase(it);
            return true;
        }
    return false;
}

namespace {

// Cards are compared position by position, so the same cards in another order make a different
// item.
bool same_item(const InventoryItem& it, const ItemSetEntry& e)
{
    if (it.item_id != e.item_id || it.refine != e.refine)
        return false;
    for (int i = 0; i < 4; ++i)
        if (it.cards[i] != e.cards[i])
            return false;
    return true;
}

std::string no_match_line(const ItemSet& set, const ItemSetEntry& e)
{
    char line[320];
    std::snprintf(line, sizeof line, "[ItemSet] '%s': no inventory match for item %u +%u\n", set.name.c_str(),
                  unsigned(e.item_id), unsigned(e.refine));
    return line;
}

} // namespace

Plan plan_apply(const ItemSet& set, const std::vector<InventoryItem>& inventory)
{
    Plan plan;
    for (const InventoryItem& it : inventory) {
        if (!it.worn)
            continue;
        bool kept = false;
        // Both tests must hold for the same entry: the right item in a slot the set does not want
        // it in is still taken off.
        for (const ItemSetEntry& e : set.entries)
            kept = kept || ((it.location & e.mask) && same_item(it, e));
        if (!kept)
            plan.requests.push_back({false, it.index, 0});
    }

    std::vector<int16_t> taken; // indices an earlier entry already put on or found in place
    auto is_taken = [&](int16_t index) { return std::find(taken.begin(), taken.end(), index) != taken.end(); };
    for (const ItemSetEntry& e : set.entries) {
        if (inventory.empty()) {
            plan.log_lines.push_back(no_match_line(set, e));
            continue;
        }
        const InventoryItem* in_slot = worn_in(inventory, e.mask);
        if (in_slot && same_item(*in_slot, e)) {
            // Nothing is sent for an item already in place, but its index is claimed so that a
            // twin entry must find another one.
            taken.push_back(in_slot->index);
            continue;
        }
        const InventoryItem* candidate = nullptr;
        bool sent = false;
        for (const InventoryItem& it : inventory) {
            if (!same_item(it, e) || is_taken(it.index))
                continue;
            // Reached when worn_in returned a different item that comes earlier in the inventory
            // and shares the mask.
            if (it.worn && (it.location & e.mask)) {
                plan.requests.push_back({true, it.index, e.mask});
                taken.push_back(it.index);
                sent = true;
                break;
            }
            // There is no break, so a worn match further on still wins and otherwise the last
            // unworn match is used. With twins at indices 4 and 9, the first entry takes 9 and the
            // second takes 4.
            if (!it.worn)
                candidate = &it;
        }
        if (sent)
            continue;
        if (candidate) {
            plan.requests.push_back({true, candidate->index, e.mask});
            taken.push_back(candidate->index);
        } else {
            plan.log_lines.push_back(no_match_line(set, e));
        }
    }
    return plan;
}

} // namespace item_sets
