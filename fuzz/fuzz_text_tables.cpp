// The three map text tables over arbitrary bytes: none of them may throw, a lookup after
// loading must be safe, and every number kept must be one.
#include "resources/fog_table.h"
#include "resources/map_name_table.h"
#include "resources/viewpoint_table.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);

    FogTable fog;
    const bool fog_ok = fog.load(bytes);
    if (fog_ok != !fog.entries.empty())
        __builtin_trap();
    // Keys are lower-case without ".rsw": the name with ".RSW" put back finds its entry.
    for (const auto& [key, entry] : fog.entries) {
        if (fog.find(key + ".RSW") != &entry)
            __builtin_trap();
        if (!std::isfinite(entry.near) || !std::isfinite(entry.far) || !std::isfinite(entry.factor))
            __builtin_trap(); // a number that is no number was kept
    }

    ViewPointTable view;
    const bool view_ok = view.load(bytes);
    if (view_ok != !view.entries.empty())
        __builtin_trap();
    for (const auto& [key, entry] : view.entries) {
        if (view.find(key + ".RSW") != &entry)
            __builtin_trap();
        for (float v : entry.values)
            if (!std::isfinite(v))
                __builtin_trap(); // a number that is no number was kept
    }

    MapNameTable names;
    names.load(data, size);
    for (const auto& [key, entry] : names.entries)
        if (entry.name.empty() && entry.subtitle.empty())
            __builtin_trap(); // a value of blanks only is skipped, so something is kept
    return 0;
}
