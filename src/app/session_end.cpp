// The end of a session. The game menu's Logout and Character Select, a network error in play,
// a map load that failed, character select's "< Back" and a connection that fails before the
// game all take the one step here, so what the session left behind (the map and its sounds,
// the player's aim, chase and held keys, the route the server asked for and its trail, the
// figures of the character list, an open stylist, a pending return to character select, the
// windows the character had open, the chat line's channel, whisper target and draft, its own
// speech bubble and chat rooms) is gone before the next session begins. On the way back to the
// login screen the next login may be another account's: the account's password (unless it is
// remembered), its sent lines, the channels its log revealed and the highlighted slot of
// character select go too, and the name field takes the keyboard with its text selected whole.
#include "app/app_states.h"
#include "app/game.h"
#include "app/hud/window_hosting.h"
#include "app/phases.h"
#include "app/play/walking.h"
#include "app/screens/char_select.h"
#include "app/sounds.h"
#include "services/log.h"

#include <cstring>

namespace {

// A road back to the login screen: the next login may be another account's, whose character
// select starts on its own first page with nothing highlighted yet (the middle slot is taken
// then); a return to character select keeps the account's.
void forget_selection(CharSelectScreen& s)
{
    s.selected = -1;
    s.page = 0;
}

// Every session, the next character's too, starts with the chat line as the first one did:
// closed, on the Normal channel with no named channel and no whisper target, nothing drafted.
// A channel kept would send the next character's first line to a party or guild it is not in.
void forget_chat_line(Game& g)
{
    ChatPanelState& c = g.hud.chat;
    c.channel = CH_NORMAL;
    c.named_channel.clear();
    std::memset(c.whisper_target, 0, sizeof c.whisper_target);
    std::memset(c.input, 0, sizeof c.input);
    c.history_pos = -1;
    c.suggest_prev.clear();
    c.suggest_matches.clear();
    c.suggest_selected = 0;
    c.suggest_active = false;
    c.resize_active = false;
    c.death_overlay_hovered = 0;
    g.frame.chat_closed = 1;
    g.frame.chat_focus_request = 0;
    // The own line's bubble, and the chat rooms with their typed titles, passwords and lines.
    g.overhead.own_bubble_text.clear();
    g.overhead.own_bubble_until = 0;
    g.hud.chat_room = ChatRoom{};
    g.overhead.chat_room = ChatRoom{};
}

// A road back to the login screen: what belongs to the account that played goes, what the
// player keeps across accounts (settings, chat tabs, shortcuts, windows' places) stays.
void forget_account(Game& g)
{
    forget_selection(g.charsel);
    // The password stays only when the player asked to remember it; the name stays, and the
    // keyboard comes to it with its whole text selected, so the next name typed replaces it.
    if (!g.login.login_remember)
        std::memset(g.login.password, 0, sizeof g.login.password);
    g.frame.login_focus_request = 1;
    // The lines the account sent (its whispers among them), and the channels its log revealed.
    g.hud.chat.history.clear();
    g.hud.chat_window.forget_revealed_channels();
}

// The audio the player hears: the music (and the track it fades to), the loops, the sounds.
void log_audio_state(const Game& g, const char* when)
{
    log_write("[Audio] %s: music '%s' -> '%s', ambient loop %d, weather loop %d, one-shots %zu, map sounds %zu\n", when,
              g.bgm.current_track().c_str(),
              g.bgm.changing() ? g.bgm.pending_track().c_str() : g.bgm.current_track().c_str(),
              g.sfx.has_ambient() ? 1 : 0, g.sfx.has_weather_ambient() ? 1 : 0, g.sfx.oneshot_count(),
              g.sfx.map_sound_count());
}

const char* road_name(SessionEnd road)
{
    switch (road) {
    case SessionEnd::Logout:
        return "logout";
    case SessionEnd::CharacterSelect:
        return "character select";
    case SessionEnd::Disconnected:
        return "disconnected";
    case SessionEnd::FailedLoad:
        return "failed load";
    case SessionEnd::BackToLogin:
        return "back to login";
    case SessionEnd::ConnectFailed:
        return "connect failed";
    }
    return "?";
}

} // namespace

void end_session(Game& g, SessionEnd road)
{
    log_audio_state(g, road == SessionEnd::BackToLogin     ? "leaving character select"
                       : road == SessionEnd::ConnectFailed ? "connection failed"
                                                           : "leaving the map");
    play_login_music(g); // and the ambient and weather loops and the one-shots stop
    teardown_map(g);

    // Nothing the player was doing carries over: aiming, a chase, the keys, the own pose,
    // nor the frame time of the last walk step.
    reset_player_actions(g);
    g.walking.frame.frame_dt_ms = 0;
    g.walking.prev_frame_ms = 0;
    // The route the server asked for belongs to this session's character.
    g.data.navigation.cancel();
    g.world.nav_trail.clear();
    // The next character list may be another account's, or a server's whose ids coincide.
    clear_char_previews(g.charsel);
    g.npc_ui.stylist.stylist_open = false; // it would keep the next session standing
    // The windows the character had open are its own: the next character opens its own.
    close_session_windows(g);
    g.frame.char_switch_pending = 0;
    g.frame.logout_pending = 0;
    forget_chat_line(g);
    if (road != SessionEnd::CharacterSelect)
        forget_account(g);

    switch (road) {
    case SessionEnd::Logout:
    case SessionEnd::BackToLogin:
        g.net.reset();
        g.frame.status_text.clear(); // no caption of the last connection on the login screen
        g.frame.login_error_pending = 0;
        g.frame.app_state = LOGIN;
        break;
    case SessionEnd::CharacterSelect:
        g.net->reconnect_to_charserver();
        g.frame.status_text = "Switching character...";
        g.frame.login_error_pending = 0;
        g.frame.app_state = CONNECTING;
        break;
    case SessionEnd::Disconnected:
        // The failed client stays (its error text is shown) until the next Connect replaces
        // it; the conversation it had open went with the connection.
        g.frame.status_text = "Disconnected: " + g.net->error_text();
        g.net->npc_.dialog = NpcDialog{};
        g.frame.login_error_pending = 1;
        g.frame.app_state = LOGIN;
        break;
    case SessionEnd::FailedLoad:
        // The session cannot go on without its map: the connection closes rather than stay
        // connected, unpolled, behind the login screen.
        g.net.reset();
        g.frame.status_text = "Failed to load map \xE2\x80\x94 check keshClient.log";
        g.frame.login_error_pending = 1;
        g.frame.app_state = LOGIN;
        break;
    case SessionEnd::ConnectFailed:
        // As after a network error in play, the failed client stays until the next Connect.
        g.frame.status_text = "Error: " + g.net->error_text();
        g.frame.login_error_pending = 1;
        g.frame.app_state = LOGIN;
        break;
    }
    log_resource_counts(g, road_name(road));
    log_audio_state(g, road == SessionEnd::CharacterSelect ? "character select" : "login screen");
}
