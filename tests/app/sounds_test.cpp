// Interface sounds through the hook and the window-sound call, on a player that renders
// without a device: which file is chosen, which setting silences which call, that the hook is
// taken down with the players, and the sounds of the window binds.
#include "app/game.h"
#include "app/hud/window_hosting.h"
#include "app/sounds.h"
#include "app/startup.h"
#include "support/drawn_text.h"
#include "support/gui_harness.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/ui_style.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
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

// A window bind sounds "open.wav" as its window opens and "close.wav" as it closes; the Chat
// Room bind does so with the creation dialog while the player is in no room, and does nothing
// in one. Each file is put in its own folder in turn, so a play shows which it was.
TEST(InterfaceSounds, WindowBindsOpenAndCloseWithTheirSounds)
{
    test_support::TempDir dir;
    for (const char* name : {"open", "close"})
        write_bytes(dir / name / "assets/audio/ui" / (std::string(name) + ".wav"), placeholder_wav(700, 0.1f));
    auto g = std::make_unique<Game>();
    audio::EngineConfig loopback;
    loopback.loopback = true;
    ASSERT_TRUE(g->sfx.init(loopback));
    g->settings.ui_sounds = 1;
    g->net = std::make_unique<KeshNet>();
    g->windows.skills.presets_path = dir / "skill_presets.ini";
    g->windows.character.set_sets_path(dir / "item_sets.ini");
    g->hud.shortcuts.loaded = true; // no shortcuts file to read
    // Plays of one press with only `sound` (open or close) present.
    auto plays = [&](int action, const char* sound) {
        install_ui_sound_hook(&g->sfx, &g->settings, (dir / sound).string() + "/");
        g->sfx.stop_all_oneshots();
        toggle_window_bind(*g, action);
        return g->sfx.oneshot_count();
    };

    struct Case {
        const char* what;
        int action;
        size_t open_then_close[4]; // only open.wav there: open, close; only close.wav: open, close
    };
    // clang-format off
    const Case cases[] = {
        {"character",      KA_CHARACTER_STATS, {1, 0, 0, 1}},
        {"skills",         KA_SKILLS,          {1, 0, 0, 1}},
        {"inventory",      KA_INVENTORY,       {1, 0, 0, 1}},
        {"world map",      KA_WORLD_MAP,       {1, 0, 0, 1}},
        {"chat shortcuts", KA_CHAT_SHORTCUTS,  {1, 0, 0, 1}},
        {"party",          KA_PARTY,           {1, 0, 0, 1}},
        {"quests",         KA_QUESTS,          {1, 0, 0, 1}},
        {"chat room",      KA_CHAT_ROOM,       {1, 0, 0, 1}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const char* sounds[4] = {"open", "open", "close", "close"};
        for (int press = 0; press < 4; ++press)
            EXPECT_EQ(plays(c.action, sounds[press]), c.open_then_close[press]) << c.what << ", press " << press;
    }
    EXPECT_TRUE(g->windows.world_map.open == false && g->hud.shortcuts.open == false);
    EXPECT_FALSE(g->hud.chat_room.create_open);

    g->net->chat_rooms_.current.in_room = true;
    EXPECT_EQ(plays(KA_CHAT_ROOM, "open"), 0u) << "in a room";
    EXPECT_FALSE(g->hud.chat_room.create_open);
    stop_audio(*g);
}

// The launcher's buttons, clicked: a window's button sounds as its bind does, while Chat opens
// the chat-room creation dialog in silence.
TEST(InterfaceSounds, TheLaunchersChatButtonOpensTheRoomDialogInSilence)
{
    test_support::TempDir dir;
    write_bytes(dir / "assets/audio/ui/open.wav", placeholder_wav(700, 0.1f));
    auto g = std::make_unique<Game>();
    audio::EngineConfig loopback;
    loopback.loopback = true;
    ASSERT_TRUE(g->sfx.init(loopback));
    g->settings.ui_sounds = 1;
    g->net = std::make_unique<KeshNet>();
    install_ui_sound_hook(&g->sfx, &g->settings, dir.path().string() + "/");
    test_support::GuiHarness gui;
    auto draw = [&] { draw_launcher(*g); };
    for (int i = 0; i < 2; ++i)
        gui.frame(draw);

    struct Case {
        const char* button;
        size_t plays;
        std::function<bool()> opened;
    };
    const Case cases[] = {
        {"Items", 1, [&] { return g->windows.inventory.open; }},
        {"Chat", 0, [&] { return g->hud.chat_room.create_open; }},
    };
    for (const Case& c : cases) {
        ImVec2 min, max;
        ASSERT_TRUE(test_support::find_drawn(test_support::drawn_texts(), c.button, &min, &max)) << c.button;
        g->sfx.stop_all_oneshots();
        gui.click(ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f), draw);
        EXPECT_TRUE(c.opened()) << c.button;
        EXPECT_EQ(g->sfx.oneshot_count(), c.plays) << c.button;
    }
    stop_audio(*g);
}

// A file beside the program says in the log, once in a run, that it was first heard, or that it
// is not there or does not play: a second request for the same file adds no line. Nothing is
// said of a request at the volume floor, which could not have played, nor of a loop that plays
// until its file is missing.
TEST(LooseSounds, EachFileIsReportedOnceAsHeardMissingOrUnplayable)
{
    test_support::TempDir dir;
    const std::string heard = (dir / "heard.wav").string(), broken = (dir / "broken.wav").string();
    const std::string gone = (dir / "gone.wav").string(), quiet = (dir / "quiet.wav").string();
    const std::string loop = (dir / "loop.wav").string(), lost_loop = (dir / "lost_loop.mp3").string();
    write_bytes(heard, placeholder_wav(700, 0.1f));
    write_bytes(loop, placeholder_wav(300, 0.5f));
    write_bytes(broken, {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd'});
    test_support::LogCapture log;
    SfxPlayer sfx;
    audio::EngineConfig loopback;
    loopback.loopback = true;
    ASSERT_TRUE(sfx.init(loopback));

    struct Case {
        const char* what;
        std::string path;
        float volume;
        bool plays;
        std::string line; // logged once after two requests; empty: nothing of the file
    };
    const Case cases[] = {
        {"a file there", heard, 0.5f, true, "[Sound] first play of " + heard + "\n"},
        {"a file not there", gone, 0.5f, false, "[Sound] loose sound not found: " + gone + "\n"},
        {"a file that is no sound", broken, 0.5f, false, "[Sound] loose sound cannot play: " + broken + "\n"},
        {"at the volume floor", quiet, 0.0001f, false, ""},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(play_loose_sound(sfx, c.path, c.volume), c.plays) << c.what;
            EXPECT_EQ(play_loose_sound(sfx, c.path, c.volume, 1.05f), c.plays) << c.what << ", pitched";
        }
        EXPECT_EQ(log.count(c.path), c.line.empty() ? 0u : 1u) << c.what << "\n" << log.text();
        if (!c.line.empty()) {
            EXPECT_TRUE(log.contains(c.line)) << c.what << "\n" << log.text();
        }
    }

    for (int frame = 0; frame < 3; ++frame) {
        sfx.set_ambient(loop, 0.3f);
        report_loose_loop(sfx, loop, sfx.has_ambient());
        sfx.set_weather_ambient(lost_loop, 0.3f);
        report_loose_loop(sfx, lost_loop, sfx.has_weather_ambient());
    }
    EXPECT_EQ(log.count("[Sound] first play of " + loop + "\n"), 1u) << log.text();
    EXPECT_EQ(log.count("[Sound] loose sound not found: " + lost_loop + "\n"), 1u) << log.text();
}

TEST(MapSounds, GainFallsOffWithTheGroundDistanceToSilenceAtTheRange)
{
    const float listener[3] = {10, 5, -10};
    struct Case {
        float x, y, z, volume, range, gain;
    };
    // clang-format off
    const Case cases[] = {
        {10, 50, -10, 0.8f, 30, 0.8f},            // straight above: the height does not count
        {13, 5,  -14, 1.0f, 10, 0.25f},           // 5 away of 10: (1/2)^2
        {40, 5,  -10, 1.0f, 30, 0.0f},            // at the range: silent
        {50, 5,  -10, 1.0f, 30, 0.0f},
        {10, 5,  -10, 1.0f, 0,  0.0f},            // no range: silent
    };
    // clang-format on
    for (const Case& c : cases) {
        const float pos[3] = {c.x, c.y, c.z};
        EXPECT_NEAR(map_sound_gain(c.volume, c.range, listener, pos), c.gain, 1e-5f) << c.x << "," << c.z;
    }
}

} // namespace
