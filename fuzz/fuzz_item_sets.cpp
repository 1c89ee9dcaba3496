// The saved equipment sets file: any bytes give a list of sets, and writing that list and
// reading it back gives the same sets where the names hold no line break or "]".

#include "ui/windows/item_sets.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<ItemSet> sets = item_sets::parse(text);
    const std::string written = item_sets::format(sets);
    bool plain = true;
    for (const ItemSet& s : sets)
        plain = plain && s.name.find_first_of("]\r\n") == std::string::npos && s.name.size() < 200;
    if (plain && item_sets::parse(written) != sets)
        __builtin_trap();
    std::vector<InventoryItem> inv(sets.empty() ? 0 : sets[0].entries.size());
    for (size_t i = 0; i < inv.size(); ++i) {
        inv[i].index = static_cast<int16_t>(i);
        inv[i].item_id = sets[0].entries[i].item_id;
        inv[i].location = sets[0].entries[i].mask;
        inv[i].worn = static_cast<uint8_t>(i & 1);
    }
    if (!sets.empty())
        (void)item_sets::plan_apply(sets[0], inv);
    return 0;
}
