// The login screen and Connect, the backdrop behind the screens before the game, and the
// follow-up of the network client's connection state until the map is entered.
#include "app/screens/login_screen.h"

#include "app/credentials.h"
#include "app/game.h"
#include "app/phases.h"
#include "app/screens/char_select.h"
#include "services/log.h"
#include "ui/ui_style.h"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <charconv>
#include <utility>

// =============================================================================================
// Rules
// =============================================================================================

ConnectTarget connect_target(const std::string& server)
{
    ConnectTarget t;
    // compare with a length looks only at the characters that exist, so an empty or very short
    // server text simply fails both tests.
    if (server.compare(0, 6, "wss://") == 0 || server.compare(0, 5, "ws://") == 0) {
        t.websocket = true;
        t.ws_url = server;
        t.host = "127.0.0.1";
        return t;
    }
    t.host = server;
    // The last colon is taken as the start of the port: "host:7000" gives host "host" and port
    // 7000.
    const size_t colon = server.rfind(':');
    if (colon != std::string::npos) {
        unsigned value = 0;
        const char* first = server.data() + colon + 1;
        const char* last = server.data() + server.size();
        const auto [end, ec] = std::from_chars(first, last, value);
        // The whole rest must be a number from 1 to 65535. "host:70000", "host:7000x" and "host:"
        // all fail, and then the text stays whole as the host and the port keeps its default.
        if (first != last && ec == std::errc() && end == last && value > 0 && value < 65536) {
            t.port = static_cast<uint16_t>(value);
            t.host.resize(colon);
        }
    }
    return t;
}

const char* login_input_error(const char* user, const char* password)
{
    return user[0] == '\0' || password[0] == '\0' ? "Enter username and password." : nullptr;
}

Backdrop backdrop_for(AppState state)
{
    switch (state) {
    case LOGIN:
    case CONNECTING:
        return Backdrop::Login;
    case CHAR_SELECT:
        return Backdrop::NoLogo;
    case LOADING:
        return Backdrop::Loading;
    case RENDERING:
        return Backdrop::None;
    }
    return Backdrop::None;
}

Parallax parallax_point(float mouse_x, float mouse_y, float display_w, float display_h, bool mouse_valid)
{
    Parallax p;
    // Fractions of the display: a mouse at x 480 on a width of 1920 gives 0.25. With no valid
    // mouse, or a display without size, the Parallax defaults stand, which also avoids a division
    // by zero.
    if (mouse_valid && display_w > 0)
        p.x = mouse_x / display_w;
    if (mouse_valid && display_h > 0)
        p.y = mouse_y / display_h;
    return p;
}

// =============================================================================================
// Connect and the backdrop
// =============================================================================================

void play_click_sound(Game& g)
{
    static const std::string NAME = "data\\wav\\\xB9\xF6\xC6\xB0\xBC\xD2\xB8\xAE.wav";
    // The click belongs to the screens before the game; once the state is RENDERING this returns
    // without even a log line.
    if (g.frame.app_state == RENDERING)
        return;
    if (!g.data.game_data_loaded) {
        log_write("[UI Sound] zoths not loaded yet, skipping '%s'\n", NAME.c_str());
        return;
    }
    const std::optional<std::vector<uint8_t>> bytes = read_asset(g.archives, NAME);
    if (!bytes || bytes->empty()) {
        log_write("[UI Sound] file not in ZOTH: '%s'\n", NAME.c_str());
        return;
    }
    g.sfx.play_bytes(NAME, *bytes, 0.9f);
}

void connect(Game& g)
{
    play_click_sound(g);
    g.frame.status_text.clear();
    // Checked before anything is saved or replaced, so incomplete input leaves the stored
    // credentials, the current client and the state as they were.
    if (const char* error = login_input_error(g.login.user, g.login.password)) {
        log_write("Connect: %s\n", error);
        g.frame.status_text = error;
        g.frame.login_error_pending = 1;
        return;
    }
    const std::string user = g.login.user;
    const std::string password = g.login.password;
    save_credentials(CREDENTIALS_FILE, user, password, g.login.login_remember != 0);
    const ConnectTarget target = connect_target(g.login.server);
    log_write("Connect: %s:%d user='%s'\n", target.websocket ? target.ws_url.c_str() : target.host.c_str(),
              static_cast<int>(target.port), user.c_str());
    // The old client goes only once the new one is in place.
    std::unique_ptr<KeshNet> previous = std::exchange(g.net, std::make_unique<KeshNet>());
    // Destroys the old client here instead of at the end of the function, so it is gone before the
    // new one starts to connect.
    previous.reset();
    g.net->load_pending_palettes();
    // The address has to be set before connect_login, which starts the connection.
    if (target.websocket) {
        g.net->ws_url_ = target.ws_url;
        g.net->use_websocket_ = !target.ws_url.empty();
    }
    g.net->connect_login(target.host, target.port, user, password, LOGIN_PROTOCOL_VERSION);
    g.frame.status_text = "Connecting...";
    g.frame.login_error_pending = 0;
    // From this state on, follow_connection polls the new client in each frame.
    g.frame.app_state = CONNECTING;
}

void draw_backdrop(Game& g)
{
    const Backdrop kind = backdrop_for(g.frame.app_state);
    const float now = static_cast<float>(g.frame.frame_ticks);
    if (kind == Backdrop::Loading) {
        g.login_bg.draw_loading(now, g.renderer.width, g.renderer.height);
        return;
    }
    if (kind == Backdrop::None)
        return;
    // ImGui's mouse can be read only once the GUI exists; until then the backdrop is drawn with
    // the mouse point it already has.
    if (g.gui_ready) {
        const ImGuiIO& io = ImGui::GetIO();
        const Parallax p = parallax_point(io.MousePos.x, io.MousePos.y, io.DisplaySize.x, io.DisplaySize.y,
                                          ImGui::IsMousePosValid(&io.MousePos));
        g.login_bg.mouse[0] = p.x;
        g.login_bg.mouse[1] = p.y;
    }
    g.login_bg.draw(now, g.renderer.width, g.renderer.height, kind == Backdrop::Login);
}

void load_backdrop_assets(Game& g)
{
    if (g.data.game_data_loaded)
        g.login_bg.load_assets(make_asset_reader(g.archives));
}

namespace {

void in_game_transition(Game& g, const StateStep& step)
{
    KeshNet& net = *g.net;
    log_write("IN_GAME: map='%s' spawn=(%u,%u)\n", net.character_.map_name.c_str(),
              static_cast<unsigned>(net.walk_.pos_x), static_cast<unsigned>(net.walk_.pos_y));
    if (step.request_commands)
        net.request_available_commands();
    // Changes the hotbar only when another character enters. The old one is saved under its own id
    // first, because loading fills the same folder; id 0 means no character had a hotbar yet, so
    // nothing is saved. Coming back with the same character keeps the hotbar in memory.
    if (net.character_.char_id != g.frame.hotbar_char_id) {
        if (g.frame.hotbar_char_id != 0)
            hotbar_save(g.settings, g.frame.hotbar_char_id, g.hud.hotbar_folder);
        g.frame.hotbar_char_id = net.character_.char_id;
        hotbar_load(g.settings, net.character_.char_id, g.hud.hotbar_folder);
    }
    // The count of waited frames starts from zero for this map load, and the load is marked as not
    // coming from within the game.
    g.map.loading_frames_waited = 0;
    g.frame.loading_from_game = 0;
}

} // namespace

void follow_connection(Game& g)
{
    AppState state = g.frame.app_state;
    if (state == CHAR_SELECT && !g.data.game_data_loaded) {
        // Without game data the loader tries again, at most once a second.
        const uint32_t now = g.frame.frame_ticks;
        // Zero means no attempt yet. The unsigned difference stays right when the tick counter
        // wraps: after an attempt at 5000 the next is allowed from 6000 on.
        if (g.frame.data_retry_ticks == 0 || now - g.frame.data_retry_ticks >= 1000) {
            // Stamped before the load, so the second is counted from the start of an attempt, and
            // a failed one does not start again in the next frame.
            g.frame.data_retry_ticks = now;
            if (load_game_data(g.archives, g.data, tbx::shared_key(g.pack_key_material),
                               [&g](const char* caption) { draw_boot_frame(g, caption); }))
                use_loaded_game_data(g);
        }
    }
    // Only these two states follow the network here, and the client may not exist yet.
    if ((state != CONNECTING && state != CHAR_SELECT) || !g.net)
        return;
    // Polling comes first, so the step below is worked out from what arrived in this frame.
    g.net->poll();
    const StateStep step = step_app_state(state, g.net->state());
    if (step.status)
        g.frame.status_text = step.status;
    // Runs while app_state still holds the old state; the new one is written at the end.
    if (step.enter_game)
        in_game_transition(g, step);
    // Leaves before the assignment below, which would otherwise overwrite the state that
    // end_session has set.
    if (step.net_error) {
        log_write("NET_ERROR: %s\n", g.net->error_text().c_str());
        end_session(g, SessionEnd::ConnectFailed); // the login screen with the error
        return;
    }
    g.frame.app_state = step.next;
}

void login_screen(Game& g)
{
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.7f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(360, 0), ImGuiCond_Always);
    // Begin draws the title bar, so the title font is in force only around that call and the
    // contents use the body font.
    ui_style::push_title_font(ui_font_header);
    ImGui::Begin("Quenmar  |  Login", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoScrollbar);
    ui_style::pop_title_font(ui_font_header);
    ui_style::gold_top_strip();
    if (ui_font_body)
        ImGui::PushFont(ui_font_body);
    // SetKeyboardFocusHere acts on the next widget, so it has to stand directly before the
    // Username field.
    if (ImGui::IsWindowAppearing() || g.frame.login_focus_request) {
        ImGui::SetKeyboardFocusHere();
        g.frame.login_focus_request = 0;
        g.login.select_user = 1;
    }
    // The keyboard comes to the name with its whole text selected, so what is typed replaces
    // it: the field would otherwise keep the cursor where it last stood when it was the last
    // one edited.
    ImGui::InputText("Username", g.login.user, sizeof g.login.user,
                     g.login.select_user ? ImGuiInputTextFlags_AutoSelectAll : ImGuiInputTextFlags_None);
    // Once the field is active its text has been selected, so the request is dropped; a later
    // click then places the cursor as usual.
    if (ImGui::IsItemActive())
        g.login.select_user = 0;
    ImGui::InputText("Password", g.login.password, sizeof g.login.password, ImGuiInputTextFlags_Password);
    // ImGui needs a bool, so the stored flag is copied out and written back only when the box is
    // clicked.
    bool remember = g.login.login_remember != 0;
    if (ImGui::Checkbox("Remember credentials", &remember)) {
        g.login.login_remember = remember ? 1 : 0;
        if (ui_style::ui_sound_fn)
            ui_style::ui_sound_fn("tick");
    }
    ImGui::Spacing();
    // Connect replaces the client and changes the state; the rest of the window is still drawn.
    if (ImGui::Button("CONNECT", ImVec2(-1, 0)) || g.frame.login_enter)
        connect(g);
    const ImVec4 red(1.0f, 0.35f, 0.35f, 1.0f);
    // Shown apart from the status text, so a data problem stays visible while a connection message
    // changes below it.
    if (!g.data.data_warning.empty()) {
        ImGui::Spacing();
        ImGui::PushStyleColor(ImGuiCol_Text, red);
        ImGui::TextWrapped("%s", g.data.data_warning.c_str());
        ImGui::PopStyleColor();
    }
    if (!g.frame.status_text.empty()) {
        ImGui::Spacing();
        // Red while login_error_pending is set, as after empty input; amber for progress such as
        // "Connecting...", where connect clears the flag.
        ImGui::PushStyleColor(ImGuiCol_Text, g.frame.login_error_pending ? red : ImVec4(1.0f, 0.698f, 0.251f, 1.0f));
        ImGui::TextWrapped("%s", g.frame.status_text.c_str());
        ImGui::PopStyleColor();
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::TextColored(ui_style::themed(ImVec4(0.65f, 0.65f, 0.65f, 1.0f)), "Client v%s", Updater::LOCAL_VERSION);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Puts the next item against the right edge by taking off the label's width and the padding on
    // both sides: with an edge at 350, a label of 70 and a padding of 4, it starts at 272.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x -
                    (ImGui::CalcTextSize("What's New").x + 2 * style.FramePadding.x));
    // The news date seen is saved as soon as opening the notes changes it.
    static std::string s_seen_news = g.settings.last_seen_news_date;
    g.login.whats_new.draw_inline(ui_font_header, ui_font_body, g.settings.last_seen_news_date);
    // draw_inline can change the date through the reference it gets; comparing with the remembered
    // copy writes the settings file once per change and not in each frame.
    if (g.settings.last_seen_news_date != s_seen_news) {
        settings_save(g.settings, "settings.ini");
        s_seen_news = g.settings.last_seen_news_date;
    }
    if (ui_font_body)
        ImGui::PopFont();
    ImGui::End();
}
