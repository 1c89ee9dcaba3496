/*
 * Brings the client up in one pass and takes it down again, with Game carrying the state between
 * the steps. startup opens the log, reads the settings, then starts the window, the GUI and the
 * audio before load_archives fills the game data; a failed window or GUI start ends it with 1. The
 * order matters because later steps use what earlier ones leave in Game, such as exe_folder, the
 * settings and the GL context. shutdown releases graphics resources while that context still
 * exists and closes the log last. The other functions look up files beside the program and write
 * simple tones for sounds that are not there.
 */
#include "app/startup.h"

#include "app/credentials.h"
#include "app/game.h"
#include "app/hud/settings_apply.h"
#include "app/phases.h"
#include "app/screens/login_screen.h"
#include "app/sounds.h"
#include "app/world/environment.h"
#include "app/world/world_passes.h"
#include "data/achievements.h"
#include "data/entity_preview.h"
#include "data/item_icons.h"
#include "data/quest_db.h"
#include "data/skill_db.h"
#include "data/skill_tree_db.h"
#include "platform/ascii.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "services/api_client.h"
#include "services/crash_reporter.h"
#include "services/http.h"
#include "services/log.h"
#include "ui/ui_style.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <numbers>
#include <system_error>

// =============================================================================================
// Paths
// =============================================================================================

std::string resolve_data_path(const char* name) { return platform::exe_dir() + name; }

// The last four characters are cut without a look at what they are, so path needs a three-letter
// extension: "open.wav" is tried as "open.mp3". An error during the check counts as no MP3 and
// gives path back.
std::string prefer_mp3(const std::string& path)
{
    std::string mp3 = path.size() < 4 ? path + ".mp3" : path.substr(0, path.size() - 4) + ".mp3";
    std::error_code ec;
    return std::filesystem::exists(mp3, ec) ? mp3 : path;
}

std::vector<std::string> find_login_videos(const std::string& folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code overloads keep a missing folder from throwing: ec is set, the loop is not
    // entered and the list stays empty.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // An entry whose type cannot be read is skipped here, and increment then overwrites ec, so
        // that entry alone does not end the scan.
        if (!it->is_regular_file(ec))
            continue;
        const std::string ext = ascii::lower(it->path().extension().string());
        if (ext == ".mp4" || ext == ".webm" || ext == ".avi")
            out.push_back(it->path().string());
    }
    // Directory iteration has no specified order; sorting gives the same list for the same files.
    std::sort(out.begin(), out.end());
    return out;
}

// =============================================================================================
// Placeholder sounds
// =============================================================================================

// clang-format off
const PlaceholderSound PLACEHOLDER_SOUNDS[PLACEHOLDER_SOUND_COUNT] = {
    {"assets/audio/ambient/temperate.wav",  220, 2.0f},
    {"assets/audio/ambient/desert.wav",     180, 2.0f},
    {"assets/audio/ambient/tropical.wav",   260, 2.0f},
    {"assets/audio/ambient/rainforest.wav", 300, 2.0f},
    {"assets/audio/ambient/cold.wav",       160, 2.0f},
    {"assets/audio/ambient/underwater.wav", 120, 2.0f},
    {"assets/audio/ambient/volcanic.wav",   100, 2.0f},
    {"assets/audio/step/step_01.wav",       800, 0.08f},
    {"assets/audio/step/step_02.wav",       850, 0.08f},
    {"assets/audio/step/step_03.wav",       750, 0.08f},
    {"assets/audio/step/water_01.wav",      400, 0.12f},
    {"assets/audio/ui/click.wav",          1200, 0.04f},
    {"assets/audio/ui/tick.wav",           1400, 0.03f},
    {"assets/audio/ui/cancel.wav",          400, 0.08f},
    {"assets/audio/ui/equip.wav",           600, 0.15f},
    {"assets/audio/ui/unequip.wav",         500, 0.12f},
    {"assets/audio/ui/open.wav",            700, 0.10f},
    {"assets/audio/ui/close.wav",           550, 0.08f},
    {"assets/audio/ui/stat_up.wav",         660, 0.10f},
    {"assets/audio/ui/skill_up.wav",        770, 0.12f},
};
// clang-format on

namespace {

// Shared by the sample count, the header's rate fields and the tone's time step, which must agree
// or pitch and duration would be off.
constexpr uint32_t SAMPLE_RATE = 22050;

// WAV numbers are little-endian. Shifting writes the low byte first whatever the host's byte
// order: 22050 (0x5622) becomes 22 56 00 00.
void put_u32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_u16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// The terminating zero is left out, since a chunk tag in the header is exactly four bytes.
void put_text(std::vector<uint8_t>& b, const char* text)
{
    for (const char* p = text; *p; ++p)
        b.push_back(static_cast<uint8_t>(*p));
}

} // namespace

std::vector<uint8_t> placeholder_wav(float hz, float seconds)
{
    // Sample count in single precision, truncated (44100 for 2 s, 882 for 0.04 s).
    const float exact = seconds * static_cast<float>(SAMPLE_RATE);
    // The range is checked before the cast because converting a float that does not fit is
    // undefined. A zero, negative, NaN or huge duration gives 0 samples, so only the 44-byte
    // header comes back, and the limit keeps the byte sizes below within 32 bits.
    const uint32_t count = exact > 0.0f && exact < 1.0e8f ? static_cast<uint32_t>(exact) : 0;
    std::vector<uint8_t> b;
    b.reserve(44 + size_t{count} * 2);
    put_text(b, "RIFF");
    // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes, hence 36. For
    // 882 samples it is 1764 + 36 = 1800.
    put_u32(b, count * 2 + 36);
    put_text(b, "WAVEfmt ");
    put_u32(b, 16);
    put_u16(b, 1); // PCM
    put_u16(b, 1); // mono
    put_u32(b, SAMPLE_RATE);
    // Bytes per second: one channel of two bytes gives 44100. The block size of 2 and the 16 bits
    // per sample that follow must match it.
    put_u32(b, SAMPLE_RATE * 2);
    put_u16(b, 2);
    put_u16(b, 16);
    put_text(b, "data");
    put_u32(b, count * 2);
    const float two_pi = 2.0f * std::numbers::pi_v<float>;
    for (uint32_t i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(SAMPLE_RATE);
        // The loop runs only for a positive duration, so the division is defined, and t stays
        // below seconds, so the fade factor stays above 0. The peak is about 0.3 x 32767 = 9830,
        // well inside int16_t.
        const float v = (1.0f - t / seconds) * 0.3f * std::sin(two_pi * hz * t) * 32767.0f;
        // Going through int16_t first keeps the sign: -1 is stored as FF FF.
        put_u16(b, static_cast<uint16_t>(static_cast<int16_t>(v)));
    }
    return b;
}

void create_placeholder_audio(const std::string& base)
{
    for (const PlaceholderSound& s : PLACEHOLDER_SOUNDS) {
        const std::filesystem::path path = std::filesystem::path(base) / s.path;
        std::error_code ec;
        // A path that cannot be checked is skipped like an existing one, so a file that may be
        // there is not overwritten.
        if (std::filesystem::exists(path, ec) || ec)
            continue;
        // Folders that already exist are no error here, so ec alone decides, not the return value.
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) {
            log_write("[Sound] cannot create %s: %s\n", path.parent_path().string().c_str(), ec.message().c_str());
            continue;
        }
        // Binary mode stops Windows from turning each 0A byte of the samples into 0D 0A.
        std::ofstream out(path, std::ios::binary);
        if (!out)
            continue;
        const std::vector<uint8_t> wav = placeholder_wav(s.hz, s.seconds);
        out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    }
}

// =============================================================================================
// Start-up and shutdown
// =============================================================================================

namespace {

constexpr const char* CLIENT_VERSION = "0.1.170";

// Indexed by the chat_height_preset setting, which startup checks against the four entries first.
constexpr float CHAT_HEIGHT_PRESETS[4] = {170, 240, 360, 480};

// Paths under the program's folder come first in the skill and skill tree lists, then ones
// relative to the working directory. The count passed with each list must be changed together with
// its array.
void load_databases(const std::string& exe)
{
    const std::string skill_a = exe + "assets/db/skill_db.yml", skill_b = exe + "db/pre-re/skill_db.yml";
    const char* skill_paths[] = {skill_a.c_str(), skill_b.c_str(), "db/pre-re/skill_db.yml",
                                 "../Halvek/db/pre-re/skill_db.yml"};
    g_skill_db.load(skill_paths, 4);
    const std::string tree_a = exe + "assets/db/skill_tree.txt";
    const char* tree_paths[] = {tree_a.c_str(), "assets/db/skill_tree.txt", "../Halvek/db/re/skill_tree.txt"};
    g_skill_tree_db.load(tree_paths, 3);
    const char* achievement_paths[] = {"assets/db/achievements.txt", "data/achievements.txt"};
    g_achievements.load_defs(achievement_paths, 2);
    g_quest_db.load("quest_db.yml");
}

} // namespace

// Needs a current ImGui context for GetIO, so init_gui calls it after CreateContext and before it
// starts the back ends.
void init_gui_fonts(Game& g)
{
    ui_style::load_fonts(g.exe_folder);
    g.plates.text_cache.reserve(ImGui::GetIO().Fonts); // a part of the font texture for the name plates' texts
    ui_style::apply(g.settings.ui_theme);
}

// On failure it undoes what it had started, in reverse order, so the caller has only the renderer
// to shut down. gui_ready is set once both back ends run, and shutdown relies on it.
bool init_gui(Game& g)
{
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange; // the client draws its own cursor
    // ImGui keeps this pointer and does not copy the text, so it must stay valid as long as the
    // context; a literal does.
    io.IniFilename = "ui_layout.ini";
    init_gui_fonts(g);
    if (!ImGui_ImplSDL2_InitForOpenGL(g.renderer.window, g.renderer.context)) {
        ImGui::DestroyContext();
        return false;
    }
    // The context is 3.3 core: its shader language version.
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        return false;
    }
    g.gui_ready = true;
    // A failure here is not fatal: the client goes on with plain texts.
    if (!g.plates.text_cache.init())
        log_write("[Plates] outlined text pictures unavailable; texts drawn as they are\n");
    log_write("ImGui initialised\n");
    return true;
}

// Expects the archive paths to be resolved already. The reader set first holds a reference to g,
// so g must outlive its use by the effect player.
void load_archives(Game& g)
{
    g.sfx.reader = [&g](const std::string& path) { return read_asset(g.archives, path); };
    g.pack_key_material = settings_key_material(g.settings);
    draw_boot_frame(g, "Initializing...");
    load_game_data(g.archives, g.data, tbx::shared_key(g.pack_key_material),
                   [&g](const char* caption) { draw_boot_frame(g, caption); });
    use_loaded_game_data(g);
    g.windows.database.prefetch(); // the first page of its web lists, ready when it opens
    g.windows.world_map.init(make_asset_reader(g.archives));
}

// Runs after load_game_data has filled g.data and while the GL context exists, because it uploads
// textures; shutdown releases them.
void use_loaded_game_data(Game& g)
{
    upload_game_data_textures(g.data);
    load_backdrop_assets(g);
    init_screen_overlays(g); // the cursor and damage sprites
    load_world_assets(g);    // the ground-skill area picture, the indoor map table
}

int startup(Game& g)
{
    log_open("keshClient.log");
    log_write("keshClient starting\n");
    platform::watch_status_requests(); // "[Frame] <n> drawn" at the end of the next frame
    // Installed before the settings are read, so it begins with the built-in URL and takes the one
    // from the settings right after they load.
    crash_reporter::install(crash_reporter::DEFAULT_WEBHOOK_URL, CLIENT_VERSION, "keshClient.log");

    g.settings = settings_load("settings.ini");
    crash_reporter::set_webhook_url(g.settings.crash_webhook_url);
    http::global_init();
    api::set_base_url(g.settings.api_base_url);
    log_write("Quenmar client version %s\n", CLIENT_VERSION);
    g.updater.set_manifest_url(g.settings.update_manifest_url);
    g.updater.start_check();

    // Set before the databases, fonts, videos, music and placeholder sounds, which all build their
    // paths from it.
    g.exe_folder = platform::exe_dir();
    load_databases(g.exe_folder);

    RendererConfig config;
    config.title = "Quenmar";
    window_size_for(g.settings.res_index, &config.width, &config.height);
    config.vsync = g.settings.vsync != 0;
    // A renderer that throws is turned into the return value 1, with the reason in the log.
    try {
        g.renderer.init(config);
    } catch (const std::exception& e) {
        log_write("Renderer init failed: %s\n", e.what());
        return 1;
    }
    if (!init_gui(g)) {
        log_write("Renderer init failed: GUI back ends could not start\n");
        g.renderer.shutdown();
        return 1;
    }

    // Login fields: the server from the settings, the remembered login.
    g.login.server = g.settings.server_url;
    const SavedLogin saved = load_credentials(CREDENTIALS_FILE);
    // snprintf cuts a saved text that is too long for the field and still ends it with a zero.
    std::snprintf(g.login.user, sizeof g.login.user, "%s", saved.user.c_str());
    std::snprintf(g.login.password, sizeof g.login.password, "%s", saved.password.c_str());
    g.login.login_remember = saved.remember ? 1 : 0;
    g.login_bg.init();

    const std::vector<std::string> videos = find_login_videos(g.exe_folder + "assets/splash");
    if (!videos.empty()) {
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        const size_t pick = static_cast<size_t>(std::rand()) % videos.size();
        log_write("Login video: %s (%zu available)\n", videos[pick].c_str(), videos.size());
    }

    start_audio(g); // music (the login track) and effects
    create_placeholder_audio(g.exe_folder);
    analyse_thunder_sounds(g); // the lightning flashes follow these
    // Mode 2 covers the screen at the desktop's resolution and 1 maximises; other values leave the
    // window at the size chosen by res_index.
    if (g.settings.window_mode == 2)
        SDL_SetWindowFullscreen(g.renderer.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    else if (g.settings.window_mode == 1)
        SDL_MaximizeWindow(g.renderer.window);
    g.login.whats_new.begin_fetch(g.settings.api_base_url);
    init_screen_renderers(g); // post-processing and the ground overlays
    g.hud_layout.load();
    g.hud.chat_window.load_tabs("chat_tabs.ini");
    g.hud.chat_window.tab_file_path = "chat_tabs.ini"; // from now on the window saves its own changes
    g.hud.shortcuts.load();
    g.hud.lofi_given = g.settings.lofi_audio;
    g.frame.app_state = LOGIN;
    // The hook keeps pointers into g rather than copies, so a changed ui_sounds setting counts
    // from the next sound. g has to stay alive until stop_audio clears them.
    install_ui_sound_hook(&g.sfx, &g.settings, g.exe_folder);

    resolve_archive_paths(g.archives, resolve_data_path); // beside the program
    load_archives(g);

    // A preset outside 0 to 3 falls back to index 1: a stored 7 gives a height of 240.
    g.frame.chat_height_index =
        g.settings.chat_height_preset >= 0 && g.settings.chat_height_preset < 4 ? g.settings.chat_height_preset : 1;
    g.frame.chat_height = CHAT_HEIGHT_PRESETS[g.frame.chat_height_index];
    g.frame.frame_ticks = g.frame.clock.ticks(); // the first frame's time step counts from here
    return 0;
}

// Everything down to the renderer goes before it, since textures and other GL objects need its
// context to be freed.
void shutdown(Game& g)
{
    if (g.map.map_ready)
        teardown_map(g);
    entity_pass_shutdown(g);
    npc_screens_shutdown(g);
    release_game_data_textures(g.data);
    shutdown_screen_overlays(g);
    clear_char_previews(g.charsel);
    release_create_preview(g.charsel.create);
    g.windows.world_map.shutdown();
    g.hud.chat_window.save_tabs("chat_tabs.ini");
    // Skipped when the GUI never came up. The text cache goes first, then the back ends in reverse
    // order of their start, then the context they belong to; its font atlas goes with it, so
    // ui_style must drop its fonts.
    if (g.gui_ready) {
        g.plates.text_cache.shutdown();
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        ui_style::forget_fonts();
        g.gui_ready = false;
    }
    g_item_icons.shutdown();
    g_entity_previews.shutdown();
    g.login_bg.shutdown(); // while the GL context still exists
    shutdown_screen_renderers(g);
    g.renderer.shutdown();
    // Takes the interface sound hook out before the players stop, so a late sound request finds no
    // player.
    stop_audio(g);
    http::global_shutdown();
    log_close();
}
