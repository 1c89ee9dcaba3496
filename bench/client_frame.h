#pragma once

// The set-up shared by the benches of the client's whole frame: a run folder of its own, the
// local game server of tools/ on a thread of its own, the client's start-up into a 1280 x 720
// window on the sample world, and the login that brings it onto the sample map with every
// monster in view. The benches then call run_frame themselves.
//
// Needs an X display (Xvfb) and LIBGL_ALWAYS_SOFTWARE=1 for Mesa's software rasteriser.

#include "app/asset_reader.h"
#include "app/game.h"
#include "app/hud/screen_overlays.h"
#include "app/phases.h"
#include "app/screens/login_screen.h"
#include "app/world/world_passes.h"
#include "resources/tbx_crypto.h"
#include "sample_world.h"
#include "server_thread.h"
#include "services/log.h"
#include "ui/ui_style.h"

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdlib.h> // mkdtemp
#include <string>
#include <thread>

namespace client_frame {

constexpr int WIDTH = 1280, HEIGHT = 720;

// A folder of its own under the system's temp folder, the working folder of the run (the
// client writes its credentials, log and window layout there).
inline std::filesystem::path make_run_folder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quenmar-crowd-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

// The client's start-up without the network services (update check, patch notes, crash
// reports) and with the sound effects on a loopback engine: window, interface, overlays,
// game data of the sample world. after_gl runs once the GL context exists, after_gui once
// the interface's back ends have started (a bench's GL call counters hook in there).
inline bool start_client(Game& g, const std::filesystem::path& folder, std::string& why, void (*after_gl)() = nullptr,
                         void (*after_gui)() = nullptr)
{
    log_open((folder / "keshClient.log").string().c_str());
    g.exe_folder = folder.string() + "/";
    RendererConfig config;
    config.title = "Quenmar";
    config.width = WIDTH;
    config.height = HEIGHT;
    config.vsync = false;
    try {
        g.renderer.init(config);
    } catch (const std::exception& e) {
        why = std::string("no window: ") + e.what();
        return false;
    }
    if (after_gl)
        after_gl();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    io.IniFilename = nullptr;
    ui_style::load_fonts(g.exe_folder);
    g.plates.text_cache.reserve(io.Fonts);
    ui_style::apply(g.settings.ui_theme);
    if (!ImGui_ImplSDL2_InitForOpenGL(g.renderer.window, g.renderer.context) ||
        !ImGui_ImplOpenGL3_Init("#version 330 core")) {
        why = "the interface back ends did not start";
        return false;
    }
    g.gui_ready = true;
    g.plates.text_cache.init();
    if (after_gui)
        after_gui();
    audio::EngineConfig loopback;
    loopback.loopback = true;
    g.sfx.init(loopback);
    init_screen_renderers(g);
    g.hud_layout.load();
    g.frame.app_state = LOGIN;
    resolve_archive_paths(g.archives, [folder = g.exe_folder](const char* name) { return folder + name; });
    g.sfx.reader = [&g](const std::string& path) { return read_asset(g.archives, path); };
    g.pack_key_material = tbx::default_key_material();
    load_game_data(g.archives, g.data, tbx::shared_key(g.pack_key_material), [](const char*) {});
    upload_game_data_textures(g.data);
    init_screen_overlays(g);
    load_world_assets(g);
    g.frame.chat_height = 240;
    read_frame_clock(g.frame); // the first frame's time step counts from here
    return true;
}

// Logs in through the local server, plays the first character and runs frames until the map
// is loaded and every monster has arrived. False (with the reason) after a generous bound.
inline bool enter_map(Game& g, uint16_t port, size_t monsters, std::string& why)
{
    std::snprintf(g.login.user, sizeof g.login.user, "%s", "bench");
    std::snprintf(g.login.password, sizeof g.login.password, "%s", "bench");
    g.login.server = "127.0.0.1:" + std::to_string(port);
    connect(g);
    bool selected = false;
    size_t seen = 0;
    // Ten minutes: a frame of the busiest machine takes seconds, the crowd arrives in a few.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
    while (std::chrono::steady_clock::now() < deadline) {
        run_frame(g);
        if (g.frame.app_state == CHAR_SELECT && !selected && g.net && !g.net->char_select_.chars.empty()) {
            g.net->select_char(g.net->char_select_.chars.front().slot);
            g.frame.app_state = CONNECTING;
            selected = true;
        }
        if (g.frame.app_state == RENDERING && g.map.map_ready && g.net) {
            seen = 0;
            for (const auto& [id, e] : g.net->world_.entities)
                seen += e.type == 5 ? 1 : 0;
            if (seen >= monsters)
                return true;
        }
        if (g.frame.app_state == LOGIN && selected) {
            why = "back at the login screen: " + g.frame.status_text;
            return false;
        }
    }
    why = "the map or its monsters did not arrive (" + std::to_string(seen) + " of " + std::to_string(monsters) +
          " monsters seen)";
    return false;
}

} // namespace client_frame
