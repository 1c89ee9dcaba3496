// The map music table over arbitrary bytes: every value it keeps is a bare file name
// (no folder, not "." or "..", no NUL) that a lookup of its key finds again.
#include "audio/bgm.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BgmPlayer player;
    player.load_name_table(std::vector<uint8_t>(data, data + size));
    // Look up each line's first field as a map name.
    const std::string text(data, data + size);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\n#\t", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string track = player.bgm_for_map(text.substr(start, end - start));
        if (!track.empty() && (track.find_first_of("/\\") != std::string::npos || track == "." || track == ".." ||
                               track.find('\0') != std::string::npos))
            __builtin_trap();
        start = end + 1;
    }
    return 0;
}
