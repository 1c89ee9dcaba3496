// The interface's small text files as they may be found on disk: the input is read as
// "settings.ini", as a hotbar file and as "hud_layout.ini". Nothing may crash or read
// out of bounds, and what is saved from a loaded settings or hotbar record loads back
// to the same text.
#include "ui/hud_layout.h"
#include "ui/settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string saved = settings_format(settings_parse(text));
    if (settings_format(settings_parse(saved)) != saved)
        std::abort();

    AppSettings hotbar;
    hotbar_parse(hotbar, text);
    const std::string bars = hotbar_format(hotbar);
    AppSettings again;
    hotbar_parse(again, bars);
    if (hotbar_format(again) != bars)
        std::abort();

    HudLayout layout("unused.ini");
    layout.parse(text);
    (void)layout.format();
    return 0;
}
