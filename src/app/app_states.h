#pragma once

// The client's five states and how a frame moves between them as the network client's
// connection state changes; the frame tail's character-switch wait.

#include <cstdint>
#include <string>

enum AppState : uint32_t {
    LOGIN = 0,       // login screen over the login background, update popup
    CONNECTING = 1,  // polls the network client; "##connecting" window with status_text
    CHAR_SELECT = 2, // polls the network client; character select and creation
    LOADING = 3,     // two frames of loading screen, then the blocking map load
    RENDERING = 4,   // the game: world, HUD, windows
};

const char* app_state_name(AppState state);

// What following the connection state asks the frame to do.
struct StateStep {
    AppState next = LOGIN;         // the state after the step
    const char* status = nullptr;  // new status_text; null keeps it
    bool enter_game = false;       // the in-game transition: log, hotbar swap, map load next
    bool request_commands = false; // ask the server for the available commands
    bool net_error = false;        // the error transition: "Error: " + text, login_error_pending
};

// The step of a frame in CONNECTING or CHAR_SELECT with a network client in net_state
// (NetState values 0..10). Other states are returned unchanged.
StateStep step_app_state(AppState state, int net_state);

// The ways a session ends. Each takes the one session-end step (end_session), so nothing of
// the session (its map, the player's aim and chase, the server's route, the character
// previews, an open stylist, the chat line's channel and whisper target) is there for the next
// one; every road to the login screen also forgets the password unless it is remembered.
enum class SessionEnd {
    Logout,          // the game menu's Logout: the connection closes, the login screen
    CharacterSelect, // the game menu's Character Select: back to the character server
    Disconnected,    // the connection failed in play: the login screen with the error
    FailedLoad,      // the map could not be loaded: the login screen with the error
    BackToLogin,     // character select's "< Back" or Escape: the connection closes, the login screen
    ConnectFailed,   // the connection failed before the game (a refused login, a server that ends the
                     // session on character select): the login screen with the error
};

// The frame tail's return to character select, asked for at request_ms.
enum class CharSwitch {
    Wait,    // nothing yet
    Refused, // the server refused: the wait message goes to the chat log
    Switch,  // acknowledged, or 3000 ms passed: tear the map down and reconnect
};
CharSwitch char_switch_step(bool refused, bool acknowledged, uint32_t now_ms, uint32_t request_ms);

// Seconds the player must wait after the last combat action before leaving the map: 10
// with none recorded or under a second ago, 10 - whole seconds passed up to 9999 ms, then 1.
int combat_wait_seconds(uint32_t last_combat_ms, uint32_t now_ms);
std::string combat_wait_message(uint32_t last_combat_ms, uint32_t now_ms);

// The own character's death as the own status tells it, once a frame in game: it dies when
// its HP (the server's value as a signed number) is 0 or less while a maximum is known, and
// comes back when HP returns or the maximum is gone.
enum class DeathChange {
    None,    // as it was
    Died,    // the death overlay and the death pose begin
    Revived, // they end
};
DeathChange death_change(bool dead, int32_t hp, int32_t max_hp);
