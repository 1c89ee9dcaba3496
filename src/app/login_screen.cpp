// The login and character-select screens in their plainest form (fields, Connect, the
// character list, Enter), and following the network client's connection state until the
// map is entered.
#include "app/credentials.h"
#include "app/game.h"
#include "app/phases.h"
#include "services/log.h"
#include "ui/ui_style.h"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <charconv>

namespace {

constexpr uint16_t LOGIN_PORT = 6900;
constexpr uint32_t CLIENT_VERSION = 55;

// A server string: "ws://..." or "wss://..." goes through the WebSocket gateway; otherwise
// "host" or "host:port" (default port 6900).
void connect(Game& g)
{
    // These copies turn the screen's character buffers into strings once; the saved credentials
    // and the login below then use the same values.
    const std::string user = g.login.user;
    const std::string password = g.login.password;
    save_credentials(CREDENTIALS_FILE, user, password, g.login.login_remember != 0);
    // A new client replaces any earlier one, which is destroyed here, so nothing of a failed or
    // finished connection carries over into this attempt.
    g.net = std::make_unique<KeshNet>();
    std::string host = g.login.server;
    uint16_t port = LOGIN_PORT;
    // A WebSocket address is kept whole, path and port included: the colon search below would cut
    // it at the wrong place. The port passed on then stays 6900.
    if (host.starts_with("ws://") || host.starts_with("wss://")) {
        g.net->use_websocket_ = true;
        g.net->ws_url_ = host;
    } else {
        // The port is taken only when everything after the last colon is a number from 1 to 65535.
        // "host:7000" gives host "host" and port 7000; "host:70x", "host:0" and "host:70000" leave
        // the string uncut and the port at 6900.
        const size_t colon = host.rfind(':');
        if (colon != std::string::npos) {
            unsigned value = 0;
            const auto [end, ec] = std::from_chars(host.data() + colon + 1, host.data() + host.size(), value);
            if (ec == std::errc() && end == host.data() + host.size() && value > 0 && value < 65536) {
                port = static_cast<uint16_t>(value);
                host.resize(colon);
            }
        }
    }
    g.frame.status_text = "Connecting to login server...";
    g.frame.login_error_pending = 0;
    g.frame.app_state = CONNECTING;
    g.net->connect_login(host, port, user, password, CLIENT_VERSION);
}

void in_game_transition(Game& g, const StateStep& step)
{
    KeshNet& net = *g.net;
    log_write("IN_GAME: map='%s' spawn=(%u,%u)\n", net.character_.map_name.c_str(),
              static_cast<unsigned>(net.walk_.pos_x), static_cast<unsigned>(net.walk_.pos_y));
    // The state step decides whether the command list is asked for on this entry.
    if (step.request_commands)
        net.request_available_commands();
    // The old character's bar is saved under its own id before the id changes; the other order
    // would write it to the new character. An id of 0 means no bar has been loaded yet, so there
    // is nothing to save. Coming back with the same character keeps the bar in memory.
    if (net.character_.char_id != g.frame.hotbar_char_id) {
        if (g.frame.hotbar_char_id != 0)
            hotbar_save(g.settings, g.frame.hotbar_char_id);
        g.frame.hotbar_char_id = net.character_.char_id;
        hotbar_load(g.settings, net.character_.char_id);
    }
    // Restarts the two frames that loading_phase lets pass before its blocking load.
    g.map.loading_frames_waited = 0;
}

} // namespace

void follow_connection(Game& g)
{
    AppState state = g.frame.app_state;
    if (state == CHAR_SELECT && !g.data.game_data_loaded) {
        // Without game data the loader tries again, at most once a second.
        const uint32_t now = SDL_GetTicks();
        // Zero means no attempt yet, so the first one runs at once. After a try at 5000 the next
        // comes at 6000; the unsigned difference also holds when the tick counter wraps.
        if (g.frame.data_retry_ticks == 0 || now - g.frame.data_retry_ticks >= 1000) {
            g.frame.data_retry_ticks = now;
            load_game_data(g.archives, g.data, tbx::shared_key(g.pack_key_material),
                           [&g](const char* caption) { draw_boot_frame(g, caption); });
            upload_game_data_textures(g.data);
        }
    }
    if ((state != CONNECTING && state != CHAR_SELECT) || !g.net)
        return;
    // Polling comes first, so that the step below judges the state the client has after this
    // frame's packets.
    g.net->poll();
    const StateStep step = step_app_state(state, g.net->state());
    if (step.status)
        g.frame.status_text = step.status;
    if (step.enter_game)
        in_game_transition(g, step);
    // Handled after step.status, so the error text is the one that stays on screen.
    if (step.net_error) {
        log_write("NET_ERROR: %s\n", g.net->error_text().c_str());
        g.frame.status_text = "Error: " + g.net->error_text();
        g.frame.login_error_pending = 1;
    }
    g.frame.app_state = step.next;
}

void login_screen(Game& g)
{
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.55f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(340, 0), ImGuiCond_Always);
    ImGui::Begin("Login##login", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    // The focus call applies to the next widget, so it must stand directly before the User field.
    if (ImGui::IsWindowAppearing() || g.frame.login_focus_request) {
        ImGui::SetKeyboardFocusHere();
        g.frame.login_focus_request = 0;
    }
    ImGui::InputText("User", g.login.user, sizeof g.login.user);
    ImGui::InputText("Password", g.login.password, sizeof g.login.password, ImGuiInputTextFlags_Password);
    bool remember = g.login.login_remember != 0;
    if (ImGui::Checkbox("Remember me", &remember))
        g.login.login_remember = remember ? 1 : 0;
    // Both fields need at least one character; otherwise the button and the Enter key do nothing.
    const bool ready = g.login.user[0] != '\0' && g.login.password[0] != '\0';
    if ((ImGui::Button("Connect", ImVec2(-1, 0)) || g.frame.login_enter) && ready)
        connect(g);
    // The flag keeps ordinary progress texts, such as the connecting line, from showing in red.
    if (g.frame.login_error_pending && !g.frame.status_text.empty())
        ImGui::TextColored(ui_style::COL_RED, "%s", g.frame.status_text.c_str());
    if (!g.data.data_warning.empty())
        ImGui::TextColored(ui_style::COL_RED, "%s", g.data.data_warning.c_str());
    if (!g.data.game_data_loaded)
        ImGui::TextWrapped("No game data found beside the program.");
    ImGui::End();
}

void char_select_screen(Game& g)
{
    if (!g.net)
        return;
    KeshNet& net = *g.net;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(340, 0), ImGuiCond_Always);
    ImGui::Begin("Characters##charsel", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    // The list can be shorter than when the selection was made; an index past its end falls back
    // to the first entry.
    if (g.charsel.selected >= static_cast<int>(net.char_select_.chars.size()))
        g.charsel.selected = 0;
    for (size_t i = 0; i < net.char_select_.chars.size(); ++i) {
        const CharEntry& c = net.char_select_.chars[i];
        char label[64];
        // ImGui hides what follows "##" but uses it for the widget's id, so two equal names stay
        // separate rows.
        std::snprintf(label, sizeof label, "%s##char%zu", c.name, i);
        if (ImGui::Selectable(label, g.charsel.selected == static_cast<int>(i)))
            g.charsel.selected = static_cast<int>(i);
    }
    // The button stands first in the condition so that it is drawn even when the key flag is set.
    // The flag is cleared on each pass, so a key press counts once.
    const bool enter = ImGui::Button("Enter", ImVec2(160, 0)) || g.frame.charsel_enter;
    g.frame.charsel_enter = 0;
    if (enter && !net.char_select_.chars.empty()) {
        // The client wants the character's slot, which need not equal its row in this list. The
        // emptiness test above guards the index.
        net.select_char(net.char_select_.chars[static_cast<size_t>(g.charsel.selected)].slot);
        g.frame.status_text = "Selecting character...";
        // CONNECTING keeps follow_connection polling while the server answers.
        g.frame.app_state = CONNECTING;
    }
    ImGui::SameLine();
    if (ImGui::Button("< Back", ImVec2(160, 0)))
        g.frame.back_to_login = 1;
    ImGui::End();
}
