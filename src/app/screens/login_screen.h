#pragma once

// The login screen (user name, password, the remember box, CONNECT), the backdrop behind the
// screens before the game (the animated login background with mouse parallax, the loading
// background) and the connection follow-up until the map is entered.

#include "app/app_states.h"

#include <cstdint>
#include <string>

struct Game;

inline constexpr uint16_t LOGIN_PORT = 6900;           // login server port unless the server string names one
inline constexpr uint32_t LOGIN_PROTOCOL_VERSION = 55; // protocol version sent with the login

// ---- rules ---------------------------------------------------------------------------------

// Where Connect goes for a server string: "ws://..." or "wss://..." through the WebSocket
// gateway (the host handed on is 127.0.0.1); otherwise "host" or "host:port".
struct ConnectTarget {
    bool websocket = false;
    std::string ws_url; // the whole server string when websocket
    std::string host;
    uint16_t port = LOGIN_PORT;
};
ConnectTarget connect_target(const std::string& server);

// The message for fields Connect cannot use; null when both are filled.
const char* login_input_error(const char* user, const char* password);

// What the background phase draws before the game.
enum class Backdrop {
    None,    // RENDERING: the world
    Login,   // login background with the title logo (LOGIN, CONNECTING)
    NoLogo,  // login background without the logo (CHAR_SELECT)
    Loading, // loading background (LOADING)
};
Backdrop backdrop_for(AppState state);

// The parallax point: the mouse as a fraction of the display, 0.5 on an axis whose display
// size is 0 or while the mouse is outside the window.
struct Parallax {
    float x = 0.5f, y = 0.5f;
};
Parallax parallax_point(float mouse_x, float mouse_y, float display_w, float display_h, bool mouse_valid);

// ---- phases --------------------------------------------------------------------------------

// Connect: checks the fields, remembers the login when asked, replaces the network client and
// starts the login (state CONNECTING).
void connect(Game& g);
// The background phase outside RENDERING.
void draw_backdrop(Game& g);
// The backdrop's pictures, once the game data are there.
void load_backdrop_assets(Game& g);
// The button click of the screens before the game.
void play_click_sound(Game& g);
