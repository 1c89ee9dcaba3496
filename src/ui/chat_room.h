#pragma once

// The chat-room dialogs: the form that creates a room, the window of the room the
// player is in (its log, members, input, and the owner's kick and hand-over menu), and
// the password prompt for joining a private room. Requests leave through KeshNet; the
// room itself changes when the server answers. Owned by the game loop; game-loop
// thread only.

#include <cstdint>
#include <string>

class KeshNet;
class HudLayout;

// ---- rules -----------------------------------------------------------------------------

// The member limit kept in 2..20.
int32_t chat_room_limit(int32_t typed);
// Whether the player's right-click menu (Kick, Make Owner) is offered on a member.
bool chat_room_member_menu(bool own_room, const std::string& own_name, const std::string& member_name);

class ChatRoom {
  public:
    // Each dialog appears centred on the display, moved clear of the HUD elements in `layout`
    // where there is room.
    void draw_create_dialog(KeshNet& net, float display_w, float display_h, const HudLayout& layout);
    void draw_room_window(KeshNet& net, float display_w, float display_h, const HudLayout& layout);
    void draw_password_popup(KeshNet& net);

    // Opens the creation form while the player is in no room, with what was typed into it
    // before (the session's end empties it).
    void open_create(const KeshNet& net);
    // Opens the password prompt for a room (a click on a private room's sign).
    void open_password_prompt(uint32_t room_id);

    // The requests behind the buttons.
    void create_(KeshNet& net);         // the form's room; closes the form
    void send_room_line_(KeshNet& net); // the room input as chat; clears it
    void join_(KeshNet& net);           // the prompt's room and password; closes the prompt

    bool create_open = false;
    char title[36] = {};
    char password[9] = {};
    int32_t limit = 20;
    int32_t is_public = 1;
    char room_input[256] = {};
    uint32_t join_room_id = 0;
    bool password_prompt_open = false;
    char join_password[9] = {};
};
