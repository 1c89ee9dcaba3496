#pragma once

// The windows through which the server's NPC scripts talk to the player: the conversation
// box with its option menu and its number or text prompt, and the small in-game prompts of
// the server (the item-identify chooser, the timed progress bar and the large digit
// display), with the hint that tells how to bring a hidden interface back. The conversation
// itself lives in the network client (KeshNet::npc_.dialog); this file keeps only what the
// windows need from frame to frame. The stylist and the cut-in picture have files of their
// own (stylist.h, cutins.h); npc_screens runs all of them in their order.
//
// The rules are plain functions over small records, tested without a window; the drawing
// code calls them and sends the answers through KeshNet.

#include "app/screens/cutins.h"
#include "app/screens/stylist.h"
#include "data/item_icons.h"    // AssetReader
#include "net/kesh_net_types.h" // NpcDialog
#include "ui/content_generation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class KeshNet;
struct Game;
struct ImFont;

// =============================================================================================
// Types
// =============================================================================================

// The text scripts put into a conversation to mark a spot the player never sees.
inline constexpr std::string_view NPC_TEXT_MARKER = "UNIQUE_MARKER_12345";

// Presentation state of the conversation windows; the prompt fields are reset when a
// conversation with another NPC arrives and after each answer.
struct NpcDialogScreen {
    uint32_t npc_last_id = 0;           // NPC id of the conversation drawn last; 0 when none
    int32_t npc_menu_highlight = -1;    // highlighted menu option; -1 when none
    bool npc_input_focused = false;     // the prompt's field has had its first keyboard focus
    char npc_input_text[256] = {};      // text prompt buffer, NUL-terminated
    int32_t npc_input_number = 0;       // number prompt value
    bool box_active_last_frame = false; // the box window was active in the previous frame
    float box_center_x = 0.0f;          // horizontal centre of the box in the previous frame
    ContentGeneration box_content;      // number of the page the box shows; its items are keyed by it
    ContentGeneration menu_content;     // number of the menu shown; its items are keyed by it
    ContentGeneration prompt_content;   // number of the prompt shown; its items are keyed by it
};

// What a player's action in the conversation windows answers, in the order the windows
// offer them.
enum class NpcAction {
    BoxButton,    // "Next  >" or "Close" (or Enter while the box shows one of them)
    MenuChoose,   // a double click on an option, or "OK" / Enter with an option highlighted
    MenuCancel,   // "Cancel" under the menu
    PromptOk,     // "OK" of the prompt, Enter in its field, or the number field left after an edit
    PromptCancel, // "Cancel" of the prompt
};

// The request an action sends.
struct NpcReply {
    enum Kind { None, Next, Close, MenuSelect, MenuCancel, InputInt, InputStr };
    Kind kind = None;
    uint8_t option = 0; // MenuSelect: the option counted from 1
    int32_t number = 0; // InputInt
    std::string text;   // InputStr
    bool operator==(const NpcReply&) const = default;
};

// What the progress bar does in a frame.
struct ProgressStep {
    bool complete = false; // the time is up: end the record and tell the server (nothing drawn)
    bool draw = false;     // draw the bar at `fraction`
    float fraction = 0.0f; // 0..1
};

// =============================================================================================
// Decisions
// =============================================================================================

// The dialog text as shown: every marker removed with one line feed directly after it, then
// the line feeds at both ends.
std::string strip_npc_text(std::string_view text);

// The answer an action gives in the dialog's current state; None when the dialog does not
// offer it (no button, no option in range, no prompt). `option` is the menu option counted
// from 0; the prompt values are the number field and the text field.
NpcReply npc_reply(const NpcDialog& dialog, NpcAction action, int32_t option, int32_t number, std::string_view text);

// Sends the reply through the network client's requests (nothing for None).
void send_npc_reply(KeshNet& net, uint32_t npc_id, const NpcReply& reply);

// The menu highlight after the arrow keys of a frame (up and down pressed, count options):
// -1 becomes 0 first; then up moves towards 0 and down towards count - 1, never past them.
int32_t npc_menu_highlight_step(int32_t highlight, int32_t count, bool up, bool down);

// The number the digit display shows `elapsed_ms` after its message arrived; none once it is
// gone. Type 5 counts down from value seconds and goes at value seconds; every display goes
// after 29,999 ms.
std::optional<int32_t> digit_display_value(uint8_t type, int32_t value, uint32_t elapsed_ms);

// Milliseconds from `start_ms` to `now_ms` on a 32-bit clock that wraps; 0 when the start lies
// after now (a packet stamped when it arrived, later in the frame than the frame's own clock).
uint32_t ms_since(uint32_t now_ms, uint32_t start_ms);

// The progress bar at now_ms for a record started at start_ms lasting duration_ms (SDL
// ticks). A duration of 0 never completes and draws nothing.
ProgressStep progress_step(uint32_t now_ms, uint32_t start_ms, uint32_t duration_ms);

// =============================================================================================
// The windows (main thread, inside the GUI frame)
// =============================================================================================

// What the conversation windows need from the frame.
struct NpcScreenEnv {
    float width = 0.0f; // display size
    float height = 0.0f;
    ImFont* text_font = nullptr;   // NPC text: the dialog font, else the body font (may be null)
    ImFont* header_font = nullptr; // window titles (may be null)
    ImFont* body_font = nullptr;   // window contents (may be null)
};

// The NPC box, menu and prompt of an open conversation; resets the prompt state when the
// conversation changes or ends. Call every frame with a client whose stylist is closed.
void draw_npc_conversation(NpcDialogScreen& s, KeshNet& net, const NpcScreenEnv& env);
// A frame without a conversation drawn.
void npc_conversation_absent(NpcDialogScreen& s);

// The in-game prompts (RENDERING, in game, interface shown): identify chooser, progress bar
// and digit display. now_ticks is SDL ticks, steady_ms32 the low 32 bits of the steady clock.
// content numbers the candidate lists the chooser shows.
void draw_identify_chooser(KeshNet& net, const NpcScreenEnv& env, ContentGeneration& content);
// The progress bar's first frame is logged ("[Progress] bar shown"); shown_start keeps the start
// tick of the bar last logged.
void draw_progress_bar(KeshNet& net, const NpcScreenEnv& env, uint32_t now_ticks, std::optional<uint32_t>& shown_start);
void draw_digit_display(const KeshNet& net, const NpcScreenEnv& env, uint32_t steady_ms32);
// "<bind> to restore UI" while the interface is hidden.
void draw_hidden_ui_hint(const char* bind_text, const NpcScreenEnv& env);

// ---- the frame's phase (npc_dialog.cpp) ------------------------------------------------------

// Everything the phase keeps from frame to frame.
struct NpcScreens {
    NpcDialogScreen dialog;                       // conversation box, menu and prompt
    CutinState cutin;                             // the cut-in picture
    StylistState stylist;                         // the stylist window; stylist.stylist_open stops walking
    ContentGeneration identify_content;           // number of the identify list shown; its items are keyed by it
    std::optional<uint32_t> progress_shown_start; // start tick of the progress bar whose first frame was logged
};

// What the phase takes from the frame besides the network client.
struct NpcScreensFrame {
    NpcScreenEnv env;
    const AssetReader* reader = nullptr;    // the resource reader (null: nothing is read)
    bool game_data_loaded = false;          // the archives are open
    bool in_game_prompts = false;           // RENDERING: the hint and the in-game prompts may show
    bool hide_ui = false;                   // the interface is hidden
    const char* hide_ui_bind = "";          // text of the Hide UI bind
    uint32_t now_ticks = 0;                 // SDL ticks
    uint32_t steady_ms32 = 0;               // low 32 bits of the steady clock in ms
    PlayerSpriteSet* own_sprites = nullptr; // the own sprite set the stylist recolours (null: none)
    CharacterBox own_box;                   // the own character on the screen, which the stylist opens beside
    ScreenBox launcher;                     // the HUD launcher as last drawn, which the stylist opens clear of
};

// Stylist request and cut-in, stylist window and own sprite rebuild, conversation windows,
// then (in game) the hint or the in-game prompts.
void run_npc_screens(NpcScreens& ui, KeshNet& net, const NpcScreensFrame& f);

// The phase: run_npc_screens with the frame's values; nothing without a network client.
// Runs right after the state screens.
void npc_screens(Game& g);
// Releases the cut-in picture and what the stylist rebuilt (shutdown, GL context current).
void npc_screens_shutdown(Game& g);
