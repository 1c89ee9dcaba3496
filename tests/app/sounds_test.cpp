// Interface sounds through the hook and the window-sound call, on a player that renders
// without a device: which file is chosen, which setting silences which call, and that the
// hook is taken down with the players.
#include "app/game.h"
#include "app/sounds.h"
#include "app/startup.h"
#include "support/temp_dir.h"
#include "ui/ui_style.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace {

void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(InterfaceSounds, AnMp3BesideTheWavWins)
{
    test_support::TempDir dir;
    const std::string ui = dir.path().string() + "/";
    write_bytes(dir / "click.wav", placeholder_wav(1200, 0.04f));
    EXPECT_EQ(ui_sound_path(ui, "click"), ui + "click.wav");
    write_bytes(dir / "click.mp3", {1, 2, 3});
    EXPECT_EQ(ui_sound_path(ui, "click"), ui + "click.mp3");
    EXPECT_EQ(ui_sound_path(ui, "tick"), ui + "tick.wav") << "neither exists: the WAV name";
}

TEST(InterfaceSounds, TheHookAndWindowSoundsFollowTheSetting)
{
    test_support::TempDir dir;
    const std::string exe = dir.path().string() + "/";
    create_placeholder_audio(exe);
    auto g = std::make_unique<Game>();
    audio::EngineConfig loopback;
    loopback.loopback = true;
    ASSERT_TRUE(g->sfx.init(loopback));
    install_ui_sound_hook(&g->sfx, &g->settings, exe);
    ASSERT_EQ(ui_style::ui_sound_fn, &ui_sound_hook);

    struct Case {
        const char* what;
        uint8_t ui_sounds;
        bool hook; // true: the hook with a key, false: a window sound by file name
        const char* name;
        size_t plays;
    };
    // clang-format off
    const Case cases[] = {
        {"hook, sounds on",           1, true,  "click",     1},
        {"hook, sounds off",          0, true,  "click",     0},
        {"hook, other value",         2, true,  "click",     0}, // the hook wants exactly 1
        {"hook, null key",            1, true,  nullptr,     0},
        {"hook, missing file",        1, true,  "nothing",   0},
        {"window sound, on",          1, false, "open.wav",  1},
        {"window sound, other value", 2, false, "close.wav", 1}, // any value but 0
        {"window sound, off",         0, false, "open.wav",  0},
    };
    // clang-format on
    for (const Case& c : cases) {
        g->sfx.stop_all_oneshots();
        g->settings.ui_sounds = c.ui_sounds;
        if (c.hook)
            ui_style::ui_sound_fn(c.name);
        else
            play_ui_sound(c.name, 0.5f);
        EXPECT_EQ(g->sfx.oneshot_count(), c.plays) << c.what;
    }

    stop_audio(*g);
    EXPECT_EQ(ui_style::ui_sound_fn, nullptr) << "no hook into a stopped player";
    play_ui_sound("open.wav", 0.5f); // nothing to play through: no crash
}

} // namespace
