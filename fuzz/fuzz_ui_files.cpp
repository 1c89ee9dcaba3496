// The interface's small text files as they may be found on disk: the input is read as
// "settings.ini", as a hotbar file and as "hud_layout.ini". Nothing may crash or read
// out of bounds; what is saved from each loads back to the same text, and every float
// setting loads as a finite number.
#include "ui/hud_layout.h"
#include "ui/settings.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const AppSettings settings = settings_parse(text);
    const std::string saved = settings_format(settings);
    if (settings_format(settings_parse(saved)) != saved)
        std::abort();
    for (float v : {settings.bgm_volume, settings.reverb_strength, settings.gamma, settings.bloom_intensity,
                    settings.chat_font_scale, settings.color_temperature, settings.night_darkness})
        if (!std::isfinite(v))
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
    const std::string places = layout.format();
    HudLayout layout_again("unused.ini");
    layout_again.parse(places);
    if (layout_again.format() != places)
        std::abort();
    return 0;
}
