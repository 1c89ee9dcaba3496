// The achievement definitions reader and the progress-file reader and merger. The input
// is split in two: the first part is read as a definitions file, the second as
// "achievements.ini". Nothing may crash, hang or read out of bounds; no definition of id
// 0 may survive; and a character's progress written into the file must read back whole.
#include "data/achievements.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t split = size > 1 ? (static_cast<size_t>(data[0]) * (size - 1)) / 255 : 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view defs_text = text.substr(0, split);
    const std::string_view progress_text = text.substr(split);

    for (const AchievementDef& def : parse_achievement_defs(defs_text)) {
        if (def.id == 0 || def.trigger_type < 0 || def.trigger_type > 5)
            std::abort();
        AchievementInputs in;
        in.items = {{1, 2}, {0, -3}};
        achievement_trigger_met(def, in, {"town01"});
    }

    // The character: the first few bytes of the progress text, so names with "]", "%"
    // and line breaks come up.
    const std::string name(progress_text.substr(0, 12));
    const std::string key = achievement_section_key(name);
    AchievementProgress progress;
    read_achievement_progress(progress_text, key, progress);

    AchievementProgress saved = progress;
    saved.visited_maps.clear();
    for (const std::string& map : progress.visited_maps)
        if (achievement_map_name_storable(map))
            saved.visited_maps.insert(map);
    const std::string merged = merge_achievement_section(progress_text, key, format_achievement_section(key, saved));

    AchievementProgress again;
    read_achievement_progress(merged, key, again);
    for (int32_t id : saved.unlocked)
        if (!again.unlocked.count(id))
            std::abort();
    for (const std::string& map : saved.visited_maps)
        if (!again.visited_maps.count(map))
            std::abort();
    return 0;
}
