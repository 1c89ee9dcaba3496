// One frame of the client, as the ordered list of its phases (run_frame at the end): input
// and the network client, combat and walking, the world passes, the screens, the in-game
// interface and the overlays, then the swap, the frame cap and the frame tail. It is the one
// place where the order of a frame can be read; the phases themselves live in
// screens/, world/, play/ and hud/. Here too are the small steps that belong to no topic: the
// loop head, the update popup and the connecting window, the swap with its screenshot, and
// the frame tail's logout and character switch.
#include "app/game.h"
#include "app/hud/hud_status.h"
#include "app/hud/name_plates.h"
#include "app/hud/screen_overlays.h"
#include "app/hud/settings_apply.h"
#include "app/hud/window_hosting.h"
#include "app/input.h"
#include "app/pacing.h"
#include "app/phases.h"
#include "app/play/combat_step.h"
#include "app/play/walking.h"
#include "app/screens/login_screen.h"
#include "app/screens/npc_dialog.h"
#include "app/screenshot.h"
#include "app/sounds.h"
#include "app/world/environment.h"
#include "app/world/world_passes.h"
#include "app/world/world_points.h"
#include "data/entity_preview.h"
#include "data/item_icons.h"
#include "platform/process.h"
#include "services/log.h"
#include "ui/ui_style.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <algorithm>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>

void read_frame_clock(FrameState& f)
{
    f.prev_frame_ticks = f.frame_ticks;
    f.frame_ticks = f.clock.ticks();
    f.frame_steady = f.clock.steady();
}

void reread_frame_clock(FrameState& f)
{
    const uint32_t since_last = f.frame_ticks - f.prev_frame_ticks;
    read_frame_clock(f);
    f.prev_frame_ticks = f.frame_ticks - since_last;
}

uint32_t frame_steady_ms(const FrameState& f)
{
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(f.frame_steady.time_since_epoch()).count());
}

uint32_t net_steady_ms(const KeshNet& net)
{
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(net.clock_().time_since_epoch()).count());
}

namespace {

// ---- loop head ---------------------------------------------------------------------------

void loop_head(Game& g)
{
    // The settings panel's working copy while it is open, so settings preview live.
    g.frame.view_settings = g.hud.settings_panel.open ? &g.hud.settings_panel.working : &g.settings;
    read_frame_clock(g.frame);
    g.input.pointer.frame_began(g.frame.frame_ticks); // before the event loop stamps what came meanwhile
    ++g.frame.frame_number;
    g.frame.frame_report = platform::take_status_request() ? 1 : 0;
    audio_loop_head(g); // music ducking, players' update, listener
    g.frame.running = 1;
    g.frame.back_to_login = 0;
}

// ---- render begin and background ---------------------------------------------------------

void render_begin(Game& g)
{
    g.updater.tick();
    g.renderer.begin_frame();
    g_item_icons.begin_frame();
    g_entity_previews.begin_frame();
    if (g.frame.app_state == RENDERING) {
        world_passes(g); // the world, once a map is ready (the entity pass at its place inside)
    } else {
        g.walking.frame.frame_dt_ms = 0; // no world time passes outside the game
        draw_backdrop(g);                // login backdrop with the mouse parallax; the loading one in LOADING
    }
}

// ---- GUI frame start ---------------------------------------------------------------------

void gui_frame_start(Game& g)
{
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    gui_pointer_to_frame(g); // where the mouse events put the pointer
    gui_new_frame(g);
}

} // namespace

void gui_new_frame(Game& g)
{
    ImGui::NewFrame();
    ui_style::ui_sound_played_this_frame = false;
    // Windows moved back inside the display after a change of window mode or size, and back
    // to their places when the display has room again.
    g.hud.window_homes.frame_start(ImGui::GetIO().DisplaySize, g.frame.window_clamp_request != 0);
    g.frame.window_clamp_request = 0;
    hand_player_stats_to_ui(g);
}

namespace {

// ---- state screens -----------------------------------------------------------------------

// The update popup's title says what the popup shows; the part after "###" keeps it one popup
// through the states.
const char* update_popup_title(int state)
{
    switch (state) {
    case 4:
        return "Downloading update###updater";
    case 5:
        return "Update ready###updater";
    case 6:
        return "Update failed###updater";
    default:
        return "Update available###updater";
    }
}

void update_popup(Game& g)
{
    UpdatePopup& p = g.update_popup;
    const int state = static_cast<int>(g.updater.state.load());
    const char* title = update_popup_title(state);
    if (p.update_skipped || state < 3 || state > 6) {
        p.open_tried = false;
    } else if (!p.open_tried) {
        ImGui::OpenPopup(title);
        p.open_tried = true;
        log_write("[updater] update popup shown (state %d)\n", state);
    }
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(380, 0), ImGuiCond_Always);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove))
        return;
    if (ui_font_body)
        ImGui::PushFont(ui_font_body);
    switch (state) {
    case 3:
        ImGui::TextWrapped("A new client version is available.");
        ImGui::Text("Installed: v%s", Updater::LOCAL_VERSION);
        ImGui::Text("Latest:    %s", g.updater.remote_tag.c_str());
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
        if (ImGui::Button("Update & Restart", ImVec2(-1, 0)))
            g.updater.begin_download();
        if (ImGui::Button("Skip for now", ImVec2(-1, 0))) {
            p.update_skipped = true;
            g.frame.login_focus_request = 1;
            log_write("[updater] update skipped for this run\n");
            ImGui::CloseCurrentPopup();
        }
        break;
    case 4: {
        ImGui::TextWrapped("Downloading %s ...", g.updater.remote_tag.c_str());
        const float fraction = g.updater.progress.load();
        if (fraction < 0.0f) {
            ImGui::ProgressBar(-static_cast<float>(g.frame.frame_ticks % 1000) / 1000.0f, ImVec2(-1, 0), "working...");
        } else {
            char text[32];
            std::snprintf(text, sizeof text, "%.0f%%", fraction * 100.0f);
            ImGui::ProgressBar(fraction, ImVec2(-1, 0), text);
        }
        break;
    }
    case 5:
        ImGui::TextWrapped("Download complete. Click to apply and restart.");
        if (ImGui::Button("Apply & Restart", ImVec2(-1, 0)))
            g.updater.apply_and_restart();
        break;
    case 6:
        // A light red on the dark theme's panel; darker on the Classic theme's light one.
        ImGui::PushStyleColor(ImGuiCol_Text, ui_style::themed(ImVec4(1.0f, 0.45f, 0.45f, 1.0f)));
        ImGui::TextWrapped("Update failed: %s", g.updater.error.c_str());
        ImGui::PopStyleColor();
        if (ImGui::Button("Continue without updating", ImVec2(-1, 0))) {
            p.update_skipped = true;
            g.frame.login_focus_request = 1;
            log_write("[updater] update skipped for this run\n");
            ImGui::CloseCurrentPopup();
        }
        break;
    default:
        break;
    }
    if (ui_font_body)
        ImGui::PopFont();
    ImGui::EndPopup();
}

void connecting_window(Game& g)
{
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(360, 0), ImGuiCond_Always);
    ImGui::Begin("##connecting", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse);
    ImGui::TextColored(ui_style::COL_GOLD, "%s", g.frame.status_text.c_str());
    ImGui::End();
}

} // namespace

void state_screens(Game& g)
{
    switch (g.frame.app_state) {
    case LOGIN:
        login_screen(g);
        if (g.frame.app_state == LOGIN)
            update_popup(g);
        g.frame.login_enter = 0;
        break;
    case CONNECTING:
        if (g.net)
            connecting_window(g);
        break;
    case CHAR_SELECT:
        char_select_screen(g);
        break;
    case LOADING:
        if (g.net) {
            const ImVec2 display = ImGui::GetIO().DisplaySize;
            draw_loading_ui(g.net->character_.map_name.c_str(), ui_font_header, ui_font_body, display.x, display.y,
                            g.frame.frame_ticks);
        }
        break;
    case RENDERING:
        if (g.map.map_ready && !g.frame.hide_ui)
            draw_environment_debug(g); // an in-game window: once the map is ready, hidden with the interface
        entity_pass_markers(g);        // ground units without an effect, on the foreground list
        break;
    }
}

namespace {

// ---- GUI render, screen filters, screenshot, swap ----------------------------------------

void gui_render_and_swap(Game& g)
{
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    screen_filters(g); // CRT over the interface, then the colour-blind filter
    // The finished picture (interface and filters included) is read before the swap.
    if (g.frame.screenshot_request) {
        g.frame.screenshot_request = 0;
        const std::string name = take_screenshot(g.exe_folder, g.renderer.width, g.renderer.height);
        if (!name.empty()) {
            g.frame.screenshot_ticks = g.frame.frame_ticks;
            if (g.net)
                g.net->push_system_message("Screenshot saved to " + name);
        }
    }
    g.renderer.end_frame();
}

// ---- frame tail --------------------------------------------------------------------------

// The game menu's Logout: the map and its sounds go, the session ends, the login screen comes.
void log_out(Game& g)
{
    log_write("Logout: returning to the login screen\n");
    end_session(g, SessionEnd::Logout);
}

void frame_tail(Game& g)
{
    if (g.frame.logout_pending) {
        log_out(g);
        return;
    }
    if (g.frame.char_switch_pending && g.net) {
        KeshNet& net = *g.net;
        const bool refused = net.map_.restart_refused;
        const bool acknowledged = !refused && net.map_.restart_ack;
        if (refused)
            net.map_.restart_refused = false;
        else
            net.map_.restart_ack = false;
        const uint32_t now = g.frame.frame_ticks;
        const CharSwitch s = char_switch_step(refused, acknowledged, now, g.frame.char_switch_ticks);
        if (s == CharSwitch::Refused) {
            g.frame.status_text.clear();
            net.push_battle_message(ChatEntry::SYSTEM, combat_wait_message(g.map.last_combat_ms, now));
            g.frame.char_switch_pending = 0;
        } else if (s == CharSwitch::Switch) {
            end_session(g, SessionEnd::CharacterSelect);
        }
    }
    if (g.frame.back_to_login)
        end_session(g, SessionEnd::BackToLogin); // "< Back" or Escape on character select
}

} // namespace

void hand_player_stats_to_ui(Game& g) { ui_style::set_player_stats(g.net ? &g.net->status_ : nullptr); }

bool run_frame(Game& g)
{
    loop_head(g);               // view settings, frame time, audio
    handle_events(g);           // GUI first (Enter taken before it in game), keys, window, quit
    if (g.frame.quit_requested) // the window closed or the process told to end: no more of the frame
        return false;
    follow_connection(g);      // CONNECTING and CHAR_SELECT poll the network client
    loading_phase(g);          // LOADING: the map load from its third frame; ends in RENDERING
    in_game_events(g);         // RENDERING (also in the frame the load finished): poll, one-shot events
    walking_after_poll(g);     // after the poll: the server's aiming requests become targeting modes
    walking_hold_repeat(g);    // the left button held walks or re-targets every 200 ms
    combat_step(g);            // the combat queues taken whole, after the one-shot events, before walking
    walking_step(g);           // own walk, smoothed position and camera, footsteps, chase, keys
    render_begin(g);           // frame start, background and the world passes
    gui_frame_start(g);        // the GUI's new frame, the pointer where this frame's events put it
    state_screens(g);          // login and update popup, connecting, character select, loading
    npc_screens(g);            // stylist, cut-in, NPC dialogs (any state with a client), server prompts
    draw_in_game_interface(g); // status, chat, windows, skill bar, launcher, minimap (after the screens)
    {                          // HUD layout overlay
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        g.hud_layout.draw_overlay(display.x, display.y);
    }
    draw_in_game_late(g);   // status icons, second windows, outside drop, item detail, menu, death overlay
    run_settings_panel(g);  // every state; after the menu that opens it
    world_overlay_pass(g);  // name plates, labels and others' bars, with the icons and bubbles above them
    screen_overlays(g);     // own bars under the own plate, combat texts, cursor, hint, toast, map banner
    draw_own_bubble(g);     // the own speech bubble, above the plates and bubbles placed this frame
    gui_render_and_swap(g); // GUI, screen filters, the screenshot before the swap
    apply_frame_cap(g.settings.fps_limit, g.map.prev_frame_ms); // the frame-rate limit
    frame_tail(g);                                              // character switch, return to login
    // A status request that came before this frame began is answered once the frame is done:
    // everything sent to the window before the request has been handled and drawn by then.
    if (g.frame.frame_report)
        log_write("[Frame] %llu drawn\n", static_cast<unsigned long long>(g.frame.frame_number));
    return g.frame.running != 0;
}
