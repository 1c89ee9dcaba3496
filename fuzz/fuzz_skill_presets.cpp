// The skill presets file as it may be found on disk. Nothing may crash or read out of
// bounds, and what is saved from loaded presets loads back to the same text.
#include "ui/windows/skill_window_rules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string saved = skill_rules::format_presets(skill_rules::parse_presets(text));
    if (skill_rules::format_presets(skill_rules::parse_presets(saved)) != saved)
        std::abort();
    return 0;
}
