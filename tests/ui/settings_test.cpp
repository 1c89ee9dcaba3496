/*
 * Checks how an AppSettings record travels between memory and its ini text: parsing with clamping
 * and upgrades of older keys, formatting, and reading and writing through real files. Loading
 * tests mostly feed short texts to settings_parse or settings_load and look at single fields;
 * saving tests write a record and compare what comes back with operator==. The later tests cover
 * key binds, the per-character hotbar files, graphics presets and the choice of pack key. Tests
 * that touch the disk make their own TempDir, and LogCapture collects the messages where a failure
 * or a skipped line must be reported.
 */
#include "ui/settings.h"

#include "data/log_capture.h"
#include "services/api_client.h"
#include "services/crash_reporter.h"
#include "services/updater.h"
#include "support/temp_dir.h"
#include "ui/ui_files.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

std::string bind_lines(int first, int last)
{
    std::string text;
    for (int i = first; i <= last; ++i)
        text += "bind_" + std::to_string(i) + "=" + std::to_string(1000 + i) + ",0\n";
    return text;
}

// Compares the exact modifier bits, unlike keybind_matches, which treats the left and right keys
// of a modifier alike.
bool same_bind(const KeyBind& a, const KeyBind& b) { return a.key == b.key && a.mods == b.mods; }

} // namespace

// ---- loading -----------------------------------------------------------------------------

TEST(SettingsLoad, MissingFileGivesTheDefaults)
{
    // The directory is fresh and empty, so the load finds no file. The whole record is compared
    // first; the single values after it pin the defaults themselves, which a comparison of two
    // default records could not catch if they changed.
    TempDir dir;
    const AppSettings s = settings_load(dir / "settings.ini");
    EXPECT_TRUE(s == AppSettings());
    EXPECT_FLOAT_EQ(s.sfx_volume, 0.7f);
    EXPECT_EQ(s.res_index, 2);
    EXPECT_EQ(s.shadow_quality, 4);
    EXPECT_EQ(s.server_url, DEFAULT_SERVER_URL);
    EXPECT_EQ(s.crash_webhook_url, crash_reporter::DEFAULT_WEBHOOK_URL);
    EXPECT_EQ(s.api_base_url, api::DEFAULT_BASE_URL);
    EXPECT_EQ(s.update_manifest_url, Updater::MANIFEST_URL);
    EXPECT_TRUE(s.locked_items.empty());
    EXPECT_TRUE(same_bind(s.binds[KA_INVENTORY], {'e', KEYMOD_ALT}));
    EXPECT_TRUE(same_bind(s.binds[KA_STORAGE], {'s', KEYMOD_ALT | KEYMOD_SHIFT}));
    EXPECT_TRUE(same_bind(s.binds[KA_SIT_STAND], {SDLK_INSERT, 0}));
    // Hotbar actions follow the 19 named ones, nine to a bar: index = 19 + 9 * bar + slot. Bar 1
    // slot 8 is 36, and bar 4 slot 8 is 63, the last action.
    EXPECT_TRUE(same_bind(s.binds[hotbar_action(0, 0)], {SDLK_F1, 0}));
    EXPECT_TRUE(same_bind(s.binds[hotbar_action(1, 8)], {'9', 0}));
    EXPECT_TRUE(same_bind(s.binds[hotbar_action(4, 8)], {'.', 0}));
    // The one duplicate of the defaults: the emote wheel and bar 5 slot 4 are both V.
    EXPECT_TRUE(same_bind(s.binds[KA_EMOTE_WHEEL], s.binds[58]));
}

// Three outcomes are told apart here: a number outside its range moves to the nearest bound
// (fps_limit 9999 gives 500), a text that is no number leaves the default (camera_speed abc gives
// 0.001), and an unknown choice such as ui_theme 7 gives 0. For fps_limit, 0 and below mean 0
// while 5 is raised to 10. The older keys fullscreen and bloom_sfx write into window_mode and
// bloom_intensity in file order, so whichever line comes later wins.
TEST(SettingsLoad, LinesAreReadClampedAndUpgraded)
{
    // Each case pairs a file's text with a predicate on the loaded record, so that one table can
    // check fields of different types, and also check that a neighbouring field kept its default.
    struct Case {
        std::string text;
        std::function<bool(const AppSettings&)> check;
    };
    // clang-format off
    const Case cases[] = {
        {"bgm_volume=5\n", [](const AppSettings& s) { return s.bgm_volume == 1.0f && s.sfx_volume == 0.7f; }},
        {"fps_limit=5\n", [](const AppSettings& s) { return s.fps_limit == 10; }},
        {"fps_limit=-3\n", [](const AppSettings& s) { return s.fps_limit == 0; }},
        {"fps_limit=0\n", [](const AppSettings& s) { return s.fps_limit == 0; }},
        {"fps_limit=9999\n", [](const AppSettings& s) { return s.fps_limit == 500; }},
        {"ui_theme=7\n", [](const AppSettings& s) { return s.ui_theme == 0; }},
        {"ui_theme=1\n", [](const AppSettings& s) { return s.ui_theme == 1; }},
        {"visible_skill_bars=0\n", [](const AppSettings& s) { return s.visible_skill_bars == 1; }},
        {"visible_skill_bars=9\n", [](const AppSettings& s) { return s.visible_skill_bars == 5; }},
        {"res_index=99\n", [](const AppSettings& s) { return s.res_index == 6; }},
        {"color_temperature=-7\n", [](const AppSettings& s) { return s.color_temperature == -1.0f; }},
        {"gamma=nan\n", [](const AppSettings& s) { return s.gamma == 1.0f; }},
        {"camera_speed=abc\n", [](const AppSettings& s) { return s.camera_speed == 0.001f; }},
        {"vsync=7\n", [](const AppSettings& s) { return s.vsync == 1; }},
        {"vsync=0\n", [](const AppSettings& s) { return s.vsync == 0; }},
        {"shadow_quality=99999999999999\n", [](const AppSettings& s) { return s.shadow_quality == 4; }},
        {"fullscreen=1\n", [](const AppSettings& s) { return s.window_mode == 2; }},
        {"fullscreen=1\nwindow_mode=1\n", [](const AppSettings& s) { return s.window_mode == 1; }},
        {"window_mode=1\nfullscreen=0\n", [](const AppSettings& s) { return s.window_mode == 0; }},
        {"bloom_sfx=0\n", [](const AppSettings& s) { return s.bloom_intensity == 0.0f; }},
        {"bloom_intensity=0.2\nbloom_sfx=1\n", [](const AppSettings& s) { return s.bloom_intensity == 0.7f; }},
        {"crt_strength=9\n", [](const AppSettings& s) { return s == AppSettings(); }},
        // Malformed lines: no '=', an empty value, a key of another case.
        {"bgm_volume\nsfx_volume=\nBGM_VOLUME=0.2\n", [](const AppSettings& s) { return s == AppSettings(); }},
        {"bgm_volume=0.2\nbgm_volume=0.3\n", [](const AppSettings& s) { return s.bgm_volume == 0.3f; }},
        {"api_base_url=http://127.0.0.1:8080/api x\r\n",
         [](const AppSettings& s) { return s.api_base_url == "http://127.0.0.1:8080/api x"; }},
        {"server_url=ws://127.0.0.1:5999\n", [](const AppSettings& s) { return s.server_url == "ws://127.0.0.1:5999"; }},
        {"update_manifest_url=http://127.0.0.1:6902/downloads/latest.json\n",
         [](const AppSettings& s) { return s.update_manifest_url == "http://127.0.0.1:6902/downloads/latest.json"; }},
        {"last_seen_news_date=2026-01-02\n", [](const AppSettings& s) { return s.last_seen_news_date == "2026-01-02"; }},
        {"locked_items=501,0,70000,x,501,65535,-4,1\n",
         [](const AppSettings& s) { return s.locked_items == std::set<uint16_t>{1, 501, 65535}; }},
        // A long value is read whole; no part of it is read as a line of its own.
        {"last_seen_news_date=" + std::string(300, 'd') + "\n",
         [](const AppSettings& s) { return s.last_seen_news_date == std::string(300, 'd'); }},
        {"server_url=" + std::string(600, 'u') + "=bgm_volume=0.25\n",
         [](const AppSettings& s) { return s.server_url == std::string(600, 'u') + "=bgm_volume=0.25" && s.bgm_volume == 1.0f; }},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A new directory for each case keeps one case's file from being seen by the next.
        TempDir dir;
        write_file(dir / "settings.ini", c.text);
        EXPECT_TRUE(c.check(settings_load(dir / "settings.ini"))) << c.text;
    }
}

// Binds are stored by index, so actions added before the hotbar shift every later index. The
// loader uses bind_count, or its absence, to decide how many defaults to insert and where; without
// that step an old file's hotbar keys would land on the new actions.
TEST(SettingsLoad, OldBindListsGetTheNewActionsInserted)
{
    // Bind lines 0..54 without a count: a file from before the nine later actions.
    AppSettings old_file = settings_parse(bind_lines(0, 54));
    // Actions below KA_SCREENSHOT come before the insertion point and keep their index.
    for (int i = 0; i < KA_SCREENSHOT; ++i)
        EXPECT_EQ(old_file.binds[i].key, 1000 + i) << i;
    AppSettings defaults;
    // The nine actions 10 to 18 have no line of their own in such a file, so they must hold the
    // defaults and not the hotbar keys that stood at those indices.
    for (int i = KA_SCREENSHOT; i <= KA_QUESTS; ++i)
        EXPECT_TRUE(same_bind(old_file.binds[i], defaults.binds[i])) << i;
    for (int i = KA_HOTBAR_FIRST; i < KA_COUNT; ++i)
        EXPECT_EQ(old_file.binds[i].key, 1000 + i - 9) << i; // the file's 10..54; its 55..63 pushed out

    // bind_count 63: only Quests is new.
    AppSettings s63 = settings_parse("bind_count=63\n" + bind_lines(0, 62));
    EXPECT_EQ(s63.binds[17].key, 1017);
    EXPECT_TRUE(same_bind(s63.binds[KA_QUESTS], defaults.binds[KA_QUESTS]));
    EXPECT_EQ(s63.binds[19].key, 1018);
    EXPECT_EQ(s63.binds[63].key, 1062);

    // bind_count 57: actions 12..18 inserted.
    AppSettings s57 = settings_parse("bind_count=57\n" + bind_lines(0, 56));
    EXPECT_EQ(s57.binds[11].key, 1011);
    EXPECT_TRUE(same_bind(s57.binds[12], defaults.binds[12]));
    EXPECT_EQ(s57.binds[19].key, 1012);

    // bind_count 64 with F1 at Storage: an earlier upgrade that missed two actions.
    std::string broken = "bind_count=64\n" + bind_lines(0, 63);
    // The appended line overrides the earlier bind_17, because the last line for a key wins. F1 is
    // the default of the first hotbar slot, so finding it at 17 shows that the hotbar starts two
    // places too low even though the count says 64.
    broken += "bind_17=" + std::to_string(SDLK_F1) + ",0\n";
    AppSettings s64 = settings_parse(broken);
    EXPECT_TRUE(same_bind(s64.binds[KA_STORAGE], defaults.binds[KA_STORAGE]));
    EXPECT_TRUE(same_bind(s64.binds[KA_QUESTS], defaults.binds[KA_QUESTS]));
    // F1 moves from 17 to 19, and the two places it leaves open, Storage and Quests, take their
    // defaults.
    EXPECT_EQ(s64.binds[19].key, SDLK_F1);

    // A complete list stays as it is; so does a list with a bigger count.
    AppSettings full = settings_parse("bind_count=64\n" + bind_lines(0, 63));
    // With a count of 64 and no F1 at Storage, nothing may move; each key must still be at the
    // index it was written under.
    for (int i = 0; i < KA_COUNT; ++i)
        EXPECT_EQ(full.binds[i].key, 1000 + i) << i;

    // Bind indices outside 0..63 are skipped; a value without a comma has no mods.
    AppSettings odd = settings_parse("bind_count=64\nbind_64=5,5\nbind_-1=5,5\nbind_3=77\n");
    EXPECT_TRUE(same_bind(odd.binds[3], {77, 0}));
    // Neither the index past the end nor the negative one may spill into a neighbour, so the last
    // action still has its default. Actions without a line keep theirs too.
    EXPECT_TRUE(same_bind(odd.binds[63], defaults.binds[63]));
}

// The single sit key is an older form of the bind at index 6. It counts only when the file has no
// bind lines; in the second text it stands first and still loses to bind_6.
TEST(SettingsLoad, SitKeyAppliesOnlyWithoutBindLines)
{
    const AppSettings legacy = settings_parse("sit_key=120\n");
    EXPECT_TRUE(same_bind(legacy.binds[KA_SIT_STAND], {120, 0}));
    const AppSettings with_binds = settings_parse("sit_key=120\nbind_count=64\nbind_6=99,0\n");
    EXPECT_TRUE(same_bind(with_binds.binds[KA_SIT_STAND], {99, 0}));
}

// Every float a file can hold, as a number of no use or none at all: what loads is a
// number in the range the client can draw and play with, the default for no number.
TEST(SettingsLoad, EveryFloatIsANumberInItsRange)
{
    // The pointer to member lets one loop reach any float field by its key, together with the
    // bounds its value must be held to.
    struct Key {
        const char* key;
        float AppSettings::*field;
        float lo, hi;
    };
    // clang-format off
    const Key keys[] = {
        {"bgm_volume", &AppSettings::bgm_volume, 0, 1}, {"sfx_volume", &AppSettings::sfx_volume, 0, 1},
        {"reverb_strength", &AppSettings::reverb_strength, 0.1f, 2},
        {"bgm_duck_level", &AppSettings::bgm_duck_level, 0.1f, 0.8f},
        {"footstep_volume", &AppSettings::footstep_volume, 0.1f, 1}, {"gamma", &AppSettings::gamma, 0.5f, 2.5f},
        {"camera_speed", &AppSettings::camera_speed, 0.001f, 0.04f},
        {"camera_idle_sway_strength", &AppSettings::camera_idle_sway_strength, 0.1f, 1},
        {"vignette_strength", &AppSettings::vignette_strength, 0, 1},
        {"fog_multiplier", &AppSettings::fog_multiplier, 0, 3},
        {"dungeon_darkness", &AppSettings::dungeon_darkness, 0.1f, 1},
        {"night_darkness", &AppSettings::night_darkness, 0.3f, 2},
        {"bloom_intensity", &AppSettings::bloom_intensity, 0, 1.5f},
        {"dof_strength", &AppSettings::dof_strength, 0, 1}, {"color_contrast", &AppSettings::color_contrast, 0.5f, 2},
        {"color_saturation", &AppSettings::color_saturation, 0, 2},
        {"color_temperature", &AppSettings::color_temperature, -1, 1},
        {"chromatic_strength", &AppSettings::chromatic_strength, 0, 0.02f},
        {"film_grain_strength", &AppSettings::film_grain_strength, 0, 0.5f},
        {"edge_outline_strength", &AppSettings::edge_outline_strength, 0, 1},
        {"ssao_strength", &AppSettings::ssao_strength, 0, 1},
        {"tilt_shift_focus", &AppSettings::tilt_shift_focus, 0.2f, 0.8f},
        {"tilt_shift_strength", &AppSettings::tilt_shift_strength, 0, 1},
        {"motion_blur_strength", &AppSettings::motion_blur_strength, 0, 1},
        {"crt_curvature", &AppSettings::crt_curvature, 0, 1}, {"crt_scanline", &AppSettings::crt_scanline, 0, 1},
        {"crt_mask", &AppSettings::crt_mask, 0, 1}, {"crt_bleed", &AppSettings::crt_bleed, 0, 1},
        {"crt_glow", &AppSettings::crt_glow, 0, 1},
        {"colorblind_strength", &AppSettings::colorblind_strength, 0, 1},
        {"chat_font_scale", &AppSettings::chat_font_scale, 0.5f, 2},
    };
    // clang-format on
    const AppSettings defaults;
    // The list covers a plain zero, a negative, values that are no finite number, and huge ones.
    // 1e30 still fits a float and is clamped to the upper bound, while 1e39 overflows to infinity
    // in strtof and so must give the default.
    const char* const values[] = {"0", "-1", "nan", "inf", "-inf", "1e30", "-1e38", "1e39"};
    // The line break in front of both texts makes the search match a whole key at the start of a
    // line, the first line included. It catches a table entry whose key is misspelled, which would
    // otherwise read as a default.
    for (const Key& k : keys) {
        // Every key of the table is a float of the file.
        ASSERT_NE(("\n" + settings_format(defaults)).find(std::string("\n") + k.key + "="), std::string::npos) << k.key;
        for (const char* v : values) {
            const AppSettings s = settings_parse(std::string(k.key) + "=" + v + "\n");
            const float read = std::strtof(v, nullptr);
            // The expected value is worked out apart from the parser: finite input is clamped, the
            // rest becomes the default. For gamma, 0 gives 0.5, 1e30 gives 2.5 and nan gives 1.
            const float want = std::isfinite(read) ? std::clamp(read, k.lo, k.hi) : defaults.*k.field;
            EXPECT_EQ(s.*k.field, want) << k.key << "=" << v;
            // Whatever was loaded must also survive being written and read again, so clamping may
            // not produce a value that changes on the next save.
            EXPECT_TRUE(settings_parse(settings_format(s)) == s) << k.key << "=" << v;
        }
    }
}

// A long value, from the patch-notes feed say, never puts the key hidden in it into the
// settings: lines are read whole, and a line longer than the reader takes is skipped.
TEST(SettingsLoad, LongLinesNeverBecomeOtherKeys)
{
    // The key and its equals sign take 20 characters, and with 491 more that makes 511, which is
    // what fgets puts in a 512-byte buffer beside the terminating zero. A reader working in such
    // pieces would start its next piece exactly at the hidden key. The server_url case does the
    // same with 11 + 500.
    const std::string evil = "api_base_url=https://evil.example/";
    // "last_seen_news_date=" and 491 characters end where a 512-byte line buffer cuts.
    const std::string date = std::string(491, 'd') + evil;
    struct Case {
        std::string text;
        std::function<bool(const AppSettings&)> check;
    };
    const AppSettings defaults;
    // clang-format off
    const Case cases[] = {
        {"last_seen_news_date=" + date + "\n",
         [&](const AppSettings& s) { return s.last_seen_news_date == date && s.api_base_url == defaults.api_base_url; }},
        {"server_url=" + std::string(500, 'u') + "fullscreen=1\n",
         [&](const AppSettings& s) { return s.window_mode == 0 && s.server_url == std::string(500, 'u') + "fullscreen=1"; }},
        {"last_seen_news_date=" + std::string(ui_files::MAX_LINE, 'd') + "crash_webhook_url=http://evil/\nbgm_volume=0.5\n",
         [&](const AppSettings& s) {
             // Here the line is longer than MAX_LINE and is dropped whole: neither its own key nor
             // the one in its tail takes effect. The bgm_volume line after it must still count, so
             // skipping has to stop at the next line break.
             return s.last_seen_news_date.empty() && s.crash_webhook_url == defaults.crash_webhook_url &&
                    s.bgm_volume == 0.5f;
         }},
    };
    // clang-format on
    for (const Case& c : cases) {
        TempDir dir;
        LogCapture log;
        write_file(dir / "settings.ini", c.text);
        const AppSettings s = settings_load(dir / "settings.ini");
        EXPECT_TRUE(c.check(s)) << c.text.substr(0, 40);
        // Runs on the accepted long values as well, so the writer must not cut what the reader
        // took whole.
        EXPECT_TRUE(settings_parse(settings_format(s)) == s) << c.text.substr(0, 40);
    }
    // The feed's date is saved so that it reads back the same: the notes stay seen.
    AppSettings seen;
    seen.last_seen_news_date = date;
    EXPECT_EQ(settings_parse(settings_format(seen)).last_seen_news_date, date);
}

// Reading stops at a size bound, so a file of millions of empty lines costs no more than
// a large settings file; what lies within the bound still counts.
TEST(SettingsLoad, AHugeFileIsReadToItsBound)
{
    TempDir dir;
    LogCapture log;
    const auto path = dir / "settings.ini";
    // 20 << 20 is 20 MiB of line breaks against a bound of 1 MiB (1048576 bytes). The first key
    // lies inside the bound and the second far behind it, so sfx_volume keeps its default of 0.7.
    write_file(path, "bgm_volume=0.25\n" + std::string(20u << 20, '\n') + "sfx_volume=0.5\n");
    const AppSettings s = settings_load(path);
    EXPECT_EQ(s.bgm_volume, 0.25f);
    EXPECT_EQ(s.sfx_volume, 0.7f) << "past the bound";
    EXPECT_TRUE(log.contains("[Settings] " + path.string() + ": only its first 1048576 bytes are read\n"))
        << log.text();
}

// ---- saving -------------------------------------------------------------------------------

TEST(SettingsSave, SaveThenLoadIsTheSameRecord)
{
    TempDir dir;
    AppSettings s;
    // The comparison at the end is exact, so floats must be written with enough digits to give the
    // same bits back; nine significant digits are enough for a 32-bit float.
    s.bgm_volume = 0.123456789f; // needs more than six digits
    s.reverb_strength = 1.0f / 3.0f;
    s.camera_speed = 0.0123457f;
    s.chromatic_strength = 0.00512345f;
    s.chat_font_scale = 1.1f;
    s.color_temperature = -0.3f;
    s.window_mode = 2;
    s.fps_limit = 144;
    s.fxaa = 0;
    s.api_base_url = "http://127.0.0.1:9/api";
    s.server_url = "ws://127.0.0.1:5999/";
    s.update_manifest_url = "https://updates.example/downloads/latest.json";
    s.crash_webhook_url = "http://127.0.0.1:9/hook";
    s.tbx_passphrase = std::string(64, 'a');
    s.tbx_salt = std::string(32, 'b');
    s.locked_items = {7, 501, 65535};
    s.last_seen_news_date = "2026-12-01";
    s.binds[KA_SKILLS] = {'k', 0x0201}; // right Alt, left Shift
    // An action the player has unbound must come back as unbound, not as its default key.
    s.binds[hotbar_action(2, 3)] = {0, 0};
    ASSERT_TRUE(settings_save(s, dir / "settings.ini"));
    // The save goes through a temporary name beside the file, which must be gone once it has
    // succeeded.
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.ini.tmp"));
    const AppSettings back = settings_load(dir / "settings.ini");
    EXPECT_TRUE(back == s) << read_file(dir / "settings.ini");

    const AppSettings defaults;
    // Saves over the file just written, so values of the earlier record that the defaults leave
    // out, such as the locked items, must not linger.
    ASSERT_TRUE(settings_save(defaults, dir / "settings.ini"));
    EXPECT_TRUE(settings_load(dir / "settings.ini") == defaults);
    // Neither the build's webhook nor the built-in pack key lands in the file.
    const std::string text = read_file(dir / "settings.ini");
    EXPECT_EQ(text.find("crash_webhook_url="), std::string::npos);
    EXPECT_EQ(text.find("tbx_"), std::string::npos);
    EXPECT_NE(text.find("bind_count=64\n"), std::string::npos);
    // An empty set writes no line at all.
    EXPECT_EQ(text.find("locked_items"), std::string::npos);
}

TEST(SettingsSave, LineBreaksInTextsCannotAddKeys)
{
    AppSettings s;
    // Written as it stands, the part after the break would be a line of its own and set the volume
    // to 0. The writer ends the text at the break, so only 2026 comes back.
    s.last_seen_news_date = "2026\nbgm_volume=0";
    const AppSettings back = settings_parse(settings_format(s));
    EXPECT_EQ(back.last_seen_news_date, "2026");
    EXPECT_EQ(back.bgm_volume, 1.0f);
}

TEST(SettingsSave, UnwritableFileLogsOneLineAndKeepsTheOldFile)
{
    TempDir dir;
    LogCapture log;
    const auto path = dir / "settings.ini";
    write_file(path, "bgm_volume=0.25\n");
    // A directory in the place of the temporary file makes opening it for writing fail, so the
    // save stops before it reaches the real file.
    std::filesystem::create_directory(dir / "settings.ini.tmp"); // the temp name cannot be a file
    AppSettings s;
    s.bgm_volume = 0.5f;
    EXPECT_FALSE(settings_save(s, path));
    EXPECT_EQ(s.bgm_volume, 0.5f);
    EXPECT_EQ(read_file(path), "bgm_volume=0.25\n");
    const std::string text = log.text();
    EXPECT_NE(text.find("[Settings] cannot write " + path.string()), std::string::npos) << text;
    // One failed save must give exactly one line of log, counted by its line breaks.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;

    // The hotbar save fails in the same manner when its folder does not exist: it returns false
    // and names the file it could not write.
    EXPECT_FALSE(hotbar_save(s, 5, dir / "no" / "such" / "folder"));
    EXPECT_NE(log.text().find("hotbar_5.ini"), std::string::npos);
}

// What the client stores comes back: texts past 255 characters, any number of locked
// items; a text too long for a line of the file is left out, and nothing else with it.
TEST(SettingsSave, LongTextsAndManyLockedItemsComeBack)
{
    AppSettings s;
    s.last_seen_news_date = std::string(1000, 'd');
    s.crash_webhook_url = "http://127.0.0.1:9/" + std::string(400, 'h');
    // The largest id is 3000 * 7 = 21000, which fits in 16 bits, so no id wraps and the set holds
    // 3000 different items.
    for (uint16_t id = 1; id <= 3000; ++id)
        s.locked_items.insert(static_cast<uint16_t>(id * 7));
    const std::string text = settings_format(s);
    // The ids are spread over several lines with the same key, so here the parser must add to the
    // set, where for other keys a later line replaces the earlier value.
    EXPECT_TRUE(settings_parse(text) == s);
    // The ids go on lines that a reader taking 255 characters of a value reads whole.
    size_t at = 0;
    int lines = 0;
    while ((at = text.find("locked_items=", at)) != std::string::npos) {
        const size_t end = text.find('\n', at);
        // 13 is the length of "locked_items=", so the difference is the length of the value alone.
        EXPECT_LE(end - at - 13, 255u);
        // Going on from the end of this line keeps the search from finding the same key again.
        at = end;
        ++lines;
    }
    // Without this check, a list that fitted on one line would pass and the splitting would go
    // untested.
    EXPECT_GT(lines, 1);

    AppSettings too_long = s;
    // The value alone fills MAX_LINE, so together with its key the line is too long to be read
    // back. The writer leaves that key out, and loading gives its default while the locked items
    // stay.
    too_long.api_base_url = std::string(ui_files::MAX_LINE, 'a');
    const AppSettings back = settings_parse(settings_format(too_long));
    EXPECT_EQ(back.api_base_url, AppSettings().api_base_url);
    EXPECT_EQ(back.locked_items, s.locked_items);
}

// Saving writes through a link to its target and keeps the file's mode; a read-only file
// is not replaced: it stays as it is and the failure is logged.
TEST(SettingsSave, ReadOnlyFilesStayAndLinksAreWrittenThrough)
{
    namespace fs = std::filesystem;
    TempDir dir;
    LogCapture log;
    AppSettings s;
    // 0.5 differs both from the 0.25 in the files and from the default of 1, so each check below
    // can tell whether the save took place.
    s.bgm_volume = 0.5f;

    const auto locked = dir / "locked.ini";
    write_file(locked, "bgm_volume=0.25\n");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(settings_save(s, locked));
    EXPECT_EQ(read_file(locked), "bgm_volume=0.25\n");
    // The mode must be unchanged as well; a save that replaced the file through a new one could
    // leave it writable.
    EXPECT_EQ(fs::status(locked).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(log.contains("[Settings] cannot write " + locked.string() + ": ")) << log.text();
    EXPECT_FALSE(fs::exists(dir / "locked.ini.tmp"));

    fs::create_directory(dir / "real");
    const auto target = dir / "real" / "settings.ini";
    write_file(target, "bgm_volume=0.25\n");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    // The link is relative and resolves against the directory it lies in, not the working
    // directory, so the save has to follow it from there.
    fs::create_symlink(fs::path("real") / "settings.ini", dir / "settings.ini");
    ASSERT_TRUE(settings_save(s, dir / "settings.ini"));
    // Renaming a temporary file onto the link's own path would turn the link into a plain file and
    // leave the target with its old content. The load through the target's path then shows where
    // the data went.
    EXPECT_TRUE(fs::is_symlink(dir / "settings.ini"));
    EXPECT_EQ(settings_load(target).bgm_volume, 0.5f);
    // The target was limited to its owner before the save, and a newly created file would
    // otherwise take its mode from the process defaults.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // A link to a file not yet there makes the file.
    fs::create_symlink(fs::path("real") / "new.ini", dir / "new.ini");
    ASSERT_TRUE(settings_save(s, dir / "new.ini"));
    EXPECT_TRUE(fs::is_symlink(dir / "new.ini"));
    EXPECT_EQ(settings_load(dir / "real" / "new.ini").bgm_volume, 0.5f);
}

// ---- key binds ----------------------------------------------------------------------------

TEST(KeyBinds, LabelsAndText)
{
    EXPECT_STREQ(key_action_label(0), "Inventory");
    EXPECT_STREQ(key_action_label(18), "Quests");
    EXPECT_STREQ(key_action_label(19), "Bar 1 Slot 1");
    EXPECT_STREQ(key_action_label(63), "Bar 5 Slot 9");
    // 37 = 19 + 9 * 2 + 0, the first slot of the third bar; labels count bars and slots from 1.
    EXPECT_STREQ(key_action_label(37), "Bar 3 Slot 1");
    EXPECT_STREQ(key_action_label(64), "???");
    EXPECT_STREQ(key_action_label(-1), "???");

    AppSettings s;
    char buf[64];
    // Key 0 means unbound, whatever modifiers are stored beside it.
    format_keybind({0, KEYMOD_ALT}, buf, sizeof buf);
    EXPECT_STREQ(buf, "(none)");
    format_keybind(s.binds[KA_STORAGE], buf, sizeof buf);
    EXPECT_STREQ(buf, "Alt+Shift+S");
    // Left Ctrl with right Alt: the text names the modifier without its side, and Ctrl comes
    // before Alt, Alt before Shift.
    format_keybind({'e', 0x0040 | 0x0200}, buf, sizeof buf);
    EXPECT_STREQ(buf, "Ctrl+Alt+E");
    format_keybind({SDLK_F11, 0}, buf, sizeof buf);
    EXPECT_STREQ(buf, "F11");
    // A key code for which there is no name to show still gives its modifiers, with a question
    // mark in the key's place.
    format_keybind({static_cast<int32_t>(SDLK_SCANCODE_MASK | 499), KEYMOD_SHIFT}, buf, sizeof buf);
    EXPECT_STREQ(buf, "Shift+?");
    // Six bytes hold five characters and the terminating zero, so the text has to be cut to
    // "Alt+S" and still be terminated.
    char small[6];
    format_keybind(s.binds[KA_STORAGE], small, sizeof small);
    EXPECT_STREQ(small, "Alt+S");
}

// A bind fires when the classes Ctrl, Alt and Shift held down are just those it names, with either
// side of the keyboard counting. An extra class blocks it: 0x0141 is left Ctrl, left Alt and left
// Shift, so the Alt+Shift bind stays silent. Caps Lock and Num Lock bits are ignored; otherwise
// the binds would stop working while a lock is on.
TEST(KeyBinds, MatchingGoesByModifierClass)
{
    const AppSettings s;
    const KeyBind skills = s.binds[KA_SKILLS];
    const KeyBind storage = s.binds[KA_STORAGE];
    const KeyBind plain_v = s.binds[KA_EMOTE_WHEEL];
    struct Case {
        KeyBind bind;
        int key;
        uint16_t mods;
        bool fires;
    };
    // clang-format off
    const Case cases[] = {
        {skills, 's', 0x0100, true},           // left Alt
        {skills, 's', 0x0200, true},           // right Alt
        {skills, 's', 0x0300, true},           // both
        {skills, 's', 0x0101, false},          // Alt+Shift is the storage bind
        {storage, 's', 0x0101, true},
        {storage, 's', 0x0202, true},
        {storage, 's', 0x0100, false},
        {storage, 's', 0x0141, false},         // Ctrl as well
        {skills, 's', 0x0100 | 0x2000, true},  // Caps Lock
        {skills, 's', 0x0100 | 0x1000, true},  // Num Lock
        {plain_v, 'v', 0, true},
        {plain_v, 'v', 0x0040, false},
        {plain_v, 'w', 0, false},
        {{0, 0}, 0, 0, false},                 // an unbound action never fires
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(keybind_matches(c.bind, c.key, c.mods), c.fires)
            << c.bind.key << "/" << c.bind.mods << " vs " << c.key << "/" << c.mods;
}

// The search skips the action being rebound and returns the first other action with the same key
// and bits, or -1. It is stricter than matching: left Alt alone does not equal KEYMOD_ALT here,
// although pressing left Alt fires that bind. Lock bits are dropped before the comparison.
TEST(KeyBinds, ConflictsCompareExactBits)
{
    AppSettings s;
    EXPECT_EQ(keybind_find_conflict(s.binds, 3, {'e', KEYMOD_ALT}), KA_INVENTORY);
    EXPECT_EQ(keybind_find_conflict(s.binds, KA_INVENTORY, {'e', KEYMOD_ALT}), -1); // itself
    EXPECT_EQ(keybind_find_conflict(s.binds, 3, {'e', 0x0100}), -1);                // left Alt only
    EXPECT_EQ(keybind_find_conflict(s.binds, 3, {'e', KEYMOD_ALT | 0x2000}), KA_INVENTORY);
    EXPECT_EQ(keybind_find_conflict(s.binds, 0, {'v', 0}), KA_EMOTE_WHEEL);
    // With the emote wheel itself skipped, the search goes on to the other default V at 58, which
    // is 19 + 9 * 4 + 3.
    EXPECT_EQ(keybind_find_conflict(s.binds, KA_EMOTE_WHEEL, {'v', 0}), 58);
    // Many actions may be unbound at once, so key 0 never counts as a conflict.
    EXPECT_EQ(keybind_find_conflict(s.binds, 0, {0, 0}), -1);
    s.binds[5] = {'x', 0x0001};
    EXPECT_EQ(keybind_find_conflict(s.binds, 0, {'x', 0x0002}), -1); // left and right Shift differ
    EXPECT_EQ(keybind_find_conflict(s.binds, 0, {'x', 0x0001}), 5);
}

// ---- hotbar files ---------------------------------------------------------------------------

TEST(Hotbar, FilesPerCharacter)
{
    TempDir dir;
    AppSettings s;
    // The first and the last slot are filled, with different kinds, to cover both ends of the
    // table.
    s.skill_slot[0][0] = 28;
    s.skill_slot_kind[0][0] = 1;
    s.skill_slot[4][8] = 501;
    s.skill_slot_kind[4][8] = 2;
    ASSERT_TRUE(hotbar_save(s, 150001, dir.path()));
    EXPECT_TRUE(std::filesystem::exists(dir / "hotbar_150001.ini"));

    AppSettings other;
    // A slot left over from another character must be gone after the load; otherwise one
    // character's skills would show up on the next one's bar.
    other.skill_slot[2][2] = 9;
    hotbar_load(other, 150001, dir.path());
    EXPECT_TRUE(other == s);

    // Another character without a file gets an empty hotbar.
    hotbar_load(other, 150002, dir.path());
    EXPECT_TRUE(other == AppSettings());

    // Character id 0 is never read or written.
    write_file(dir / "hotbar_0.ini", "skill_slot_0_0=5\n");
    // Id 0 differs from an id without a file: the load returns with the slots untouched instead of
    // emptying them, even though a file with that name exists.
    AppSettings zero = s;
    hotbar_load(zero, 0, dir.path());
    EXPECT_TRUE(zero == s);
    // Removed first, so that the last check can only find a file that the save itself made.
    std::filesystem::remove(dir / "hotbar_0.ini");
    EXPECT_FALSE(hotbar_save(s, 0, dir.path()));
    EXPECT_FALSE(std::filesystem::exists(dir / "hotbar_0.ini"));
}

TEST(Hotbar, OldAndDamagedFiles)
{
    AppSettings s;
    // The one-bar form has a single index from 0 to 8 and fills bar 0, so skill_slot_9 is dropped.
    // An id of 70000 does not fit in 16 bits and leaves its slot empty, while a bad kind costs
    // only the kind: the id 6 beside it is kept.
    hotbar_parse(s, "skill_slot_0=28\nskill_slot_8=5\nskill_slot_9=7\n"               // one-bar form
                    "skill_slot_2_3=142\nskill_slot_kind_2_3=2\n"                     // an item
                    "skill_slot_5_0=1\nskill_slot_1_9=1\nskill_slot_-1_0=1\n"         // outside the bars
                    "skill_slot_1_1=70000\nskill_slot_kind_1_2=9\nskill_slot_1_2=6\n" // bad values
                    "skill_slot_x=4\nskill_slot_kind_3=2\nnonsense\n");
    EXPECT_EQ(s.skill_slot[0][0], 28);
    // The file gives no kind for this slot; a filled slot without one gets kind 1.
    EXPECT_EQ(s.skill_slot_kind[0][0], 1);
    EXPECT_EQ(s.skill_slot[0][8], 5);
    EXPECT_EQ(s.skill_slot[2][3], 142);
    EXPECT_EQ(s.skill_slot_kind[2][3], 2);
    EXPECT_EQ(s.skill_slot[1][1], 0);
    EXPECT_EQ(s.skill_slot[1][2], 6);
    // The kind 9 is refused, so this slot ends up with kind 1 as if the line were absent.
    EXPECT_EQ(s.skill_slot_kind[1][2], 1);
    int filled = 0;
    for (auto& bar : s.skill_slot)
        for (uint16_t id : bar)
            filled += id != 0;
    // The four are slots 0 and 8 of bar 0, slot 3 of bar 2 and slot 2 of bar 1. Counting them
    // shows that none of the refused lines landed in some other slot.
    EXPECT_EQ(filled, 4);
}

// ---- presets and deployment values ------------------------------------------------------------

TEST(Settings, GraphicsPresetsWriteOnlyTheirFields)
{
    AppSettings s;
    // These fields are set away from what is expected of a preset, so the checks can tell a field
    // the preset writes (chromatic_aberration goes back to 0) from those it must leave to the
    // player.
    s.vignette = 1;
    s.lightning_flash = 0;
    s.chromatic_aberration = 1;
    s.ssao_strength = 0.9f;
    apply_graphics_preset(s, GP_MEDIUM);
    EXPECT_EQ(s.shadow_quality, 2);
    EXPECT_EQ(s.sky_reflection, 1);
    EXPECT_EQ(s.bloom_intensity, 0.5f);
    EXPECT_EQ(s.dof_strength, 0.3f);
    EXPECT_EQ(s.edge_outline, 0);
    EXPECT_EQ(s.smooth_sprites, 0);
    EXPECT_EQ(s.chromatic_aberration, 0);
    EXPECT_EQ(s.vignette, 1);
    EXPECT_EQ(s.lightning_flash, 0);
    EXPECT_EQ(s.ssao_strength, 0.9f);
    apply_graphics_preset(s, GP_LOW);
    EXPECT_EQ(s.weather_effects, 1);
    EXPECT_EQ(s.fxaa, 0);
    apply_graphics_preset(s, GP_ULTRA);
    EXPECT_EQ(s.ssao_enabled, 1);
    EXPECT_EQ(s.motion_blur_enabled, 1);
    const AppSettings before = s;
    // Numbers outside the presets must change nothing, which the comparison of the whole record
    // shows.
    apply_graphics_preset(s, 4);
    apply_graphics_preset(s, -1);
    EXPECT_TRUE(s == before);
}

TEST(Settings, PackKeyComesFromTheSettingsWhenWellFormed)
{
    const tbx::KeyMaterial builtin = tbx::default_key_material();
    AppSettings s;
    EXPECT_EQ(settings_key_material(s).salt, builtin.salt);

    // 64 hex digits make the 32 bytes of the passphrase and 32 digits the 16 bytes of the salt,
    // which is why index 15 below is the last. Two digits A give the byte 0xAA.
    s.tbx_passphrase = std::string(64, 'A');
    s.tbx_salt = std::string(32, '0');
    const tbx::KeyMaterial own = settings_key_material(s);
    EXPECT_EQ(own.passphrase[0], 0xAA);
    EXPECT_EQ(own.salt[15], 0);

    LogCapture log;
    // The passphrase is still well formed, but one bad half is enough to bring back the built-in
    // salt and log a message that names the two settings.
    s.tbx_salt = "not hex";
    EXPECT_EQ(settings_key_material(s).salt, builtin.salt);
    EXPECT_NE(log.text().find("[Settings] tbx_passphrase/tbx_salt"), std::string::npos);
    EXPECT_EQ(log.text().find(s.tbx_passphrase), std::string::npos); // the secret is never logged
}
