#pragma once

// Input dispatch decisions: who takes a key press (the bind capture, a text field, a modal
// dialog, the chat line or the game), the Escape priority chain, the Enter key, bind capture
// for the settings panel, and the order in which a key press in game reaches the binds. The
// event loop (input.cpp) carries the decisions out.

#include "app/app_states.h"
#include "ui/settings.h"

#include <SDL2/SDL_events.h>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct Game;

// Key actions by index into the settings' 64 binds: 0..18 named, then the hotbar slots.
namespace bind {
inline constexpr int INVENTORY = 0;
inline constexpr int CHARACTER_STATS = 1;
inline constexpr int EQUIPMENT = 2;
inline constexpr int SKILLS = 3;
inline constexpr int WORLD_MAP = 4;
inline constexpr int CHAT_SHORTCUTS = 5;
inline constexpr int SIT_STAND = 6;
inline constexpr int EMOTE_WHEEL = 7;
inline constexpr int CHAT_HEIGHT_CYCLE = 8;
inline constexpr int SKILL_BAR_CYCLE = 9;
inline constexpr int SCREENSHOT = 10;
inline constexpr int CHAT_ROOM = 11;
inline constexpr int HIDE_UI = 12;
inline constexpr int PARTY = 13;
inline constexpr int FRIENDS = 14;
inline constexpr int GUILD = 15;
inline constexpr int CART = 16;
inline constexpr int STORAGE = 17;
inline constexpr int QUESTS = 18;
inline constexpr int HOTBAR_FIRST = 19; // 19 + 9 x bar + slot
inline constexpr int COUNT = 64;
} // namespace bind

// ---- Escape --------------------------------------------------------------------------------

struct EscapeContext {
    AppState state = LOGIN;
    bool loading_from_game = false;  // in LOADING: the map changed in the game (else the game is being entered)
    bool ground_target_mode = false; // ground-skill targeting on
    bool entity_target_mode = false; // entity-skill targeting on
    int chase_mode = 0;              // 0 none, 1 attack, 2 pickup, 3 entity skill, 4 ground skill
    bool emote_wheel_open = false;   // the emote wheel lies over the screen
    bool chat_closed = true;         // the chat input line is closed
    bool settings_open = false;      // the settings panel is open
    bool menu_open = false;          // the game menu is open
};

enum class EscapeAction {
    LeaveGroundTargeting, // and drop a ground-skill chase
    LeaveEntityTargeting, // and drop an entity-skill chase
    DropChase,
    CloseEmoteWheel,
    CloseChat,
    CloseSettings, // without applying, with the cancel sound
    CloseMenu,
    OpenMenu,
    BackToLogin,
    Quit,
    None,
};

// The first of the chain that applies.
EscapeAction escape_action(const EscapeContext& c);
// Escape pressed (the event loop): the first of the chain that applies, carried out.
void act_on_escape(Game& g);

// ---- Enter ---------------------------------------------------------------------------------

struct EnterContext {
    AppState state = LOGIN;
    bool in_game = false;         // the network client is IN_GAME
    bool npc_dialog_open = false; // an NPC conversation is open
    bool chat_closed = true;
    bool gui_wants_keyboard = false; // a text field has the keyboard
    bool gui_takes_enter = false;    // a text field other than the chat line has it, or a dialog is modal
};

enum class EnterAction {
    OpenChat,        // focus the chat line; the GUI does not see the key
    CloseChat,       // close the empty, unfocused line; the GUI does not see the key
    GuiFirst,        // the GUI gets the key as usual (the chat line sends its text, a field or dialog confirms)
    LoginConnect,    // login_enter
    CharSelectEnter, // charsel_enter
    None,
};

// Return pressed (not a repeat). A field or a modal dialog takes it; otherwise in game it
// opens or closes the chat line, and then the GUI does not see it.
EnterAction enter_action(const EnterContext& c);

// ---- who takes a key -------------------------------------------------------------------------

// A key press has one owner, decided before anything acts on it.
enum class KeyOwner {
    Capture,  // the settings panel waits for a bind: the key becomes it and does nothing else
    Field,    // a text field other than the chat line has the keyboard: the key is typing
    Modal,    // a modal dialog other than the game menu is open: the key is the dialog's
    ChatLine, // the chat line is open: the window binds and Hide UI act, the rest is typing
    Game,     // the game loop: Escape, Enter, and in play every bind, the hotbar and W/A/S/D
};

// A key press and what stands open when it comes.
struct KeyPress {
    AppState state = LOGIN;
    int32_t key = 0;   // SDL key code
    uint16_t mods = 0; // the event's own modifiers
    bool repeat = false;
    bool in_game = false;         // the network client is IN_GAME
    bool npc_dialog_open = false; // an NPC conversation is open
    bool capturing = false;       // the settings panel waits for a bind
    bool field_active = false;    // a text field other than the chat line has the keyboard
    bool modal_open = false;      // a modal dialog other than the game menu is open
    bool chat_open = false;       // the chat line is open
    bool chat_typing = false;     // the GUI has the keyboard (the chat line, or an item held)
    bool screenshot_key = false;  // the key fires the Screenshot bind
    bool chat_room_key = false;   // the key fires the Chat Room bind
};

// What the event loop does with the press, in this order.
struct KeyRoute {
    KeyOwner owner = KeyOwner::Game;
    EnterAction enter = EnterAction::None; // Return's own effect
    bool gui = true;                       // the GUI gets the key
    bool capture = false;                  // the key becomes the bind waited for
    bool escape = false;                   // the Escape chain runs
    bool screenshot = false;               // a screenshot is taken at the end of the frame
    bool binds = false;                    // on to the binds of play (in_game_key_uses)
    bool chat_room = false;                // the Chat Room bind toggles its dialog from a text field
    bool operator==(const KeyRoute&) const = default;
};

// The Chat Room bind held with Alt acts from a text field too (its dialog's own title among
// them, where it closes the dialog), and its letter goes into no field; every other bind
// leaves a field's keys to the field.
KeyRoute route_key(const KeyPress& k);

// ---- the order of input events -----------------------------------------------------------------

// Where the keyboard stands for the open chat line, for a key press or text at the head.
enum class KeyboardWait {
    None,     // the event goes now
    OnItsWay, // the line is taking the keyboard back: the event waits, a few frames at most
    LineAway, // a map changes and the line is not drawn until it is up: the event waits for it
};

// Who a press of the left mouse button belongs to, asked as it reaches the head of the queue.
enum class PressOwner {
    Gui,       // a window's, or no one's outside play: the GUI reads the button by its state
    World,     // the world's (the ground, a monster, an item, a person): the GUI does not read it
    WorldKept, // the world's, and it acts on its own (an aimed skill goes off): never replaced
};

// Input reaches its owner (a text field, the chat line, a dialog, the binds, the world) in the
// order it came, at any frame rate, and each event is judged with the pointer, the buttons and
// the modifiers of its own moment. The event loop judges a key's owner when it dispatches the
// key, by where the keyboard stands then; the GUI reads the keys, the modifiers, the mouse
// buttons and the pointer as they stand once a frame, types a frame's text before it acts on
// the frame's keys, and moves the keyboard between its fields only while it draws them. So each
// frame takes events from the head of the queue until one could be taken or judged only after
// the GUI has drawn a frame with the events before it; that one and all that follow it wait, in
// order, for a later frame:
// - a press or release of a key the GUI reads by its state (Enter, Tab, Escape, Backspace,
//   Delete, Home, End, the page keys, the arrows, Insert with Ctrl or Shift, any key with Ctrl)
//   or of a mouse button that already changed for the GUI in this frame (a quick click is down
//   for one frame, up in the next, where its release happened);
// - a modifier pressed or let go in the frame in which such a key went down or a mouse button
//   changed (Ctrl+A typed within a frame reaches the GUI as Ctrl+A, not as a bare A; Shift let
//   go right after a click leaves the click a Shift+click);
// - a move of the pointer after a mouse button changed or the wheel turned in the frame: the
//   GUI sees the press, the release or the turn where it happened, not where the pointer went;
// - a mouse press on a window away from where the pointer stood when the frame began: the GUI
//   lets some widgets (a tab, a row that others may overlap) take a press only when the pointer
//   was over them in the frame before, so a pointer that comes and presses within one frame (any
//   click at a slow frame rate) is there for one frame first: its moves go, the press waits, and
//   a press that no move brought the pointer to gets a move of its own to its point;
// - text after such a key in the frame (Backspace between two letters takes the first);
// - Enter, Tab, Escape or a mouse press the GUI sees after text or such a key in the frame: a
//   field has taken its text before its confirming key or click comes, whichever it reads first;
// - after Enter, Tab, Escape or a mouse press on a window, for FOCUS_SETTLE_FRAMES frames, key
//   presses and text: by then the keyboard is where it went (the field a click hit, the chat line
//   Enter opened, none after Escape), so what was typed next is judged and typed there. The
//   longest road is a line that sends on Enter and stays open: it lets the keyboard go in the
//   frame of the Enter, asks for it back in the next and has it in the one after. A press held
//   down on the world lets the keyboard go in its own frame, so that one frame is enough;
// - key presses and text while the keyboard is on its way to the chat line (the event loop
//   tells, KeyboardOnItsWay): a window that opened or closed, a popup that appeared or a list
//   that was chosen from took it, and the open line is taking it back. They wait, in order,
//   until the line has it, at most KEYBOARD_TRANSIT_FRAMES frames (a keyboard that never comes
//   holds nothing for longer);
// - key presses and text while the open chat line is away because a map changes: the frames
//   that wait for the change, the loading frames and the blocking load draw no line. They wait,
//   in order, however long that takes, and then for the keyboard to reach the line as above.
// What the GUI does not read by its state needs no frame of its own, so it goes as fast as the
// frames allow whatever the frame rate: a key that types text carries it in its text event, and
// the line Enter sends holds everything typed before it; a key no field reads (an F key, a letter
// with Alt) acts as it is dispatched; and a click on the world (a press of the left button that
// no window takes, with its release behind it) goes with its release in one frame, the GUI never
// seeing the button down, as the world acts on the events themselves.
// Nothing typed is ever dropped, but what waits longer than LATE_FRAMES frames and LATE_MS
// milliseconds (a burst of clicks on windows at a slow frame rate) gives way where a later event
// supersedes it: a move of the pointer merges into the move after it, and a click on the world
// is replaced by a later click on the world that follows it with nothing but moves between,
// unless it acts on its own (PressOwner::WorldKept).
class InputQueue {
  public:
    using Dispatch = std::function<void(const SDL_Event&)>;
    // Asked before a key press or text is dispatched: whether it waits for the chat line.
    // `typing`: the event is text, or the press of a key that types it.
    using KeyboardOnItsWay = std::function<KeyboardWait(const SDL_Event& e, bool typing)>;
    // Asked for a press of the left button at the head of the queue, and for the later presses a
    // late one may be replaced by: whose it is. Without it every press is the GUI's.
    using PressJudge = std::function<PressOwner(const SDL_Event& press)>;
    static constexpr uint32_t FOCUS_SETTLE_FRAMES = 3;
    static constexpr uint32_t KEYBOARD_TRANSIT_FRAMES = 4;
    static constexpr uint32_t LATE_FRAMES = 3;
    static constexpr uint32_t LATE_MS = 500;
    // An event as it came from SDL (its timestamp in SDL milliseconds).
    void push(const SDL_Event& event) { queue_.push_back({event, frame_ + 1}); }
    // A new frame at now_ms (the SDL clock of the events' timestamps): dispatches, from the head
    // of the queue and in order, what this frame can take.
    void run_frame(const Dispatch& dispatch, const KeyboardOnItsWay& keyboard_on_its_way = {},
                   const PressJudge& press_owner = {}, uint32_t now_ms = 0);
    size_t waiting() const { return queue_.size(); }
    // Text or a key the GUI reads by its state was dispatched in the frame under way.
    bool typed_this_frame() const { return typed_; }

  private:
    struct Waiting {
        SDL_Event event;
        uint32_t frame; // the first frame that could take it
    };
    // A press of the left button, as it stands at the head: whose it is, and for the world's
    // whether its release waits right behind it, with nothing but moves between (the index of
    // the release), so that the two go together.
    struct Press {
        PressOwner owner = PressOwner::Gui;
        size_t release = 0; // 0: its release has not come, or something else came before it
    };
    Press judge_press_(size_t at, const PressJudge& press_owner) const;
    bool late_(const Waiting& w, uint32_t now_ms) const;
    // What waits too long gives way to what supersedes it, at the head.
    void give_way_(const PressJudge& press_owner, uint32_t now_ms);
    bool must_wait_(const SDL_Event& e, bool text_follows, const Press& press) const;
    void take_(const SDL_Event& e, bool text_follows, const Press& press);
    // The pointer stood at (x, y) when the frame began, or no mouse event had placed it yet.
    bool rested_at_(int32_t x, int32_t y) const { return !rested_known_ || (x == rested_x_ && y == rested_y_); }

    std::deque<Waiting> queue_;        // events not yet dispatched, in arrival order
    std::vector<int32_t> changed_;     // keys (scan codes) and mouse buttons (negated) changed in this frame
    std::vector<int32_t> typing_keys_; // keys whose last press typed text or is read by no field (scan codes)
    uint32_t frame_ = 0;               // frames begun
    uint32_t hold_until_ = 0;          // key presses and text wait until this frame
    uint32_t transit_frames_ = 0;      // frames in a row the head waited for the keyboard to reach the chat line
    bool typed_ = false;               // text or a key the GUI reads by its state was dispatched in this frame
    bool state_key_pressed_ = false;   // a key the GUI reads by its state went down in this frame
    bool button_changed_ = false;      // a mouse button went down or up for the GUI in this frame
    bool wheel_turned_ = false;        // the mouse wheel turned in this frame
    bool world_click_ = false;         // a click on the world went down, its release not yet dispatched
    bool pointer_known_ = false;       // a dispatched mouse event placed the pointer
    int32_t pointer_x_ = 0;            // where the dispatched mouse events left it
    int32_t pointer_y_ = 0;
    bool rested_known_ = false; // the pointer was placed when this frame began
    int32_t rested_x_ = 0;      // where it stood then: the GUI's last frame saw it there
    int32_t rested_y_ = 0;
};

// ---- the pointer for the GUI -------------------------------------------------------------------

struct ImGuiIO;

// The text of a key a bind (or the settings panel's wait for a key) took goes nowhere. SDL sends
// a key's text as an event of its own after the key's press (again with every repeat), and the
// GUI would type it into the chat line, which is open while the window binds work: Alt+J would
// open the quests and type "j". So from a press a bind took until that key is let go, or another
// key (not a modifier) is pressed, text is dropped.
class BoundKeyText {
  public:
    // A key went down (its scan code); `taken`: a bind acted on it.
    void key_down(int32_t scancode, bool taken);
    void key_up(int32_t scancode);
    bool drops_text() const { return held_ >= 0; }

  private:
    int32_t held_ = -1; // scan code of the key a bind took, while it is down; -1 none
};

// The pointer and its buttons where the dispatched mouse events put them. The GUI's SDL back
// end asks SDL each frame for the desktop-wide pointer position, which SDL refreshes on some X
// servers (a virtual one among them) only on relative motion or clicks, so an absolute move of
// the pointer goes unseen there and neither hover nor drag follows it; and it asks SDL for the
// buttons as they stand now, ahead of the keys and text still waiting before a press (a click
// on Send would come before the line's last letters). The events always carry the position, and
// a button is down for the GUI from its press's dispatch to its release's (the queue lets a
// button change once a frame, so a quick click is down for one frame and counts). The GUI also
// tells a double click by its own clock, the frames' time between the two presses, while the
// queue gives the presses of a quick double click frames of their own: at a slow frame rate
// they would lie a second or more apart. So a press is a double click as the events' own times
// and places say, by the GUI's bounds (MouseDoubleClickTime, MouseDoubleClickMaxDist).
// An event's time is when the event loop took it from the system, not when it happened: a frame
// takes everything that came while the frame before it ran, and stamps it all with one time. At
// a slow frame rate the two clicks of a double click that the start of a frame falls between are
// stamped a whole frame apart. What is known is that an event happened after the event loop of
// the frame before the one that took it; so the second press is a double click when, counted
// from there, it could have come within the double-click time of the first.
class GuiPointer {
  public:
    // A frame begins, at SDL ticks `ticks`, before its event loop takes what came meanwhile.
    void frame_began(uint32_t ticks);
    void on_event(const SDL_Event& e);
    // Where the dispatched mouse events left the pointer (window pixels); false before the first.
    bool position(float& x, float& y) const
    {
        x = x_;
        y = y_;
        return known_;
    }
    // After the back end's new frame: the buttons of the dispatched events and, when the back
    // end found the window under the pointer or holding the keyboard (the position stays unknown
    // otherwise), the position of the last mouse event.
    void apply(ImGuiIO& io);

  private:
    // The earliest a mouse event stamped `stamp` can have happened: the start of the frame before
    // the one whose event loop took it; the stamp itself when that frame is not known.
    uint32_t earliest_(uint32_t stamp) const;

    static constexpr int BUTTONS = 3;    // left, right, middle
    static constexpr int FRAMES = 16;    // frame starts kept: a press waits a few frames in the queue at most
    uint32_t frame_starts_[FRAMES] = {}; // SDL ticks of the latest frame starts, a ring
    int frames_known_ = 0;               // how many of them are filled
    int newest_frame_ = 0;               // the ring's slot of the latest one
    bool known_ = false;                 // a mouse event has come
    float x_ = 0, y_ = 0;                // window pixels
    bool held_[BUTTONS] = {};            // down since the last dispatched press
    // The last press of each button that was not the second of a double click: its time (SDL
    // milliseconds) and place; and whether the latest press is the second of a double click.
    bool pressed_[BUTTONS] = {};
    uint32_t press_ms_[BUTTONS] = {};
    float press_x_[BUTTONS] = {}, press_y_[BUTTONS] = {};
    bool double_[BUTTONS] = {};
};

// What the event loop keeps from frame to frame.
struct InputState {
    InputQueue queue;        // events not yet dispatched
    GuiPointer pointer;      // the pointer and buttons of the dispatched mouse events
    BoundKeyText bound_text; // the text of a key a bind took
    // A map change the server sent waited a frame for the open chat line to take what the
    // frame had dispatched to it (see map_change_waits_for_typing).
    bool map_change_waited = false;
    // Keys (scan codes) whose press the GUI did not get (the Enter that opened or closed the
    // chat line), while they are down: their repeats would reach it as a new press.
    std::vector<int32_t> kept_from_gui;
    // The modifiers (SDL bits) as the dispatched key events left them. Mouse events carry none,
    // and SDL's present state runs ahead of the events still waiting in the queue: a Shift let go
    // right after a click is up there before the click is judged.
    uint16_t mods = 0;
};

// The modifiers of the moment of the event being dispatched (after the whole batch: of the last
// one dispatched), for the world's judgement of a click, a key or a frame's held keys.
bool shift_dispatched(const Game& g);
bool ctrl_dispatched(const Game& g);
// Where the dispatched mouse events left the pointer, in window pixels (SDL's present place
// before the first mouse event).
void pointer_dispatched(const Game& g, int& x, int& y);

// The game menu or a modal dialog stands open: the keys that walk are not the world's meanwhile,
// and no key waits for the chat line, which does not take the keyboard while a dialog holds it.
bool modal_stands(const Game& g);

// Whether a key press or text waits for the open chat line, asked before it is dispatched, when
// no text field, dialog or bind capture holds the keyboard:
// - LineAway while a map change keeps the line from being drawn: the server's change waits for
//   the next frame, the loading frames before the load, the load itself. The line is back with
//   the new map, and what was typed meanwhile reaches it, its Enter too, instead of no one.
// - OnItsWay while the line, drawn, does not have the keyboard yet and is taking it back: it
//   asked for it (Enter opened the line, a line was sent), or it had it when it was last drawn
//   and something drawn after it (a window that opened, a popup that appeared) or a frame that
//   drew no line (a map's loading frames) took it. Typing (`typing`: text, or the press of a key
//   that types it) with the line open and the keyboard nowhere asks the line for it. Then what
//   is typed waits for the line instead of reaching no one, and an Enter sends the line instead
//   of closing it.
KeyboardWait keyboard_on_its_way_to_chat(Game& g, const SDL_Event& e, bool typing);

// Asked once the network poll found that the server moved the player to another map: whether
// the map change waits for the next frame. It does when this frame dispatched typing with the
// chat line open: the change would leave the frame without the line, and the line would never
// take it. The next frame holds its typing for the new map (LineAway), so the change waits once.
bool map_change_waits_for_typing(Game& g);

// The event loop's pointer into the GUI frame that has just begun (after the back end's new frame).
void gui_pointer_to_frame(Game& g);

// ---- the mouse ------------------------------------------------------------------------------

// Whether the GUI takes a press or a wheel turn at (x, y) rather than the world. The GUI's own
// flag (WantCaptureMouse) is worked out when a frame starts, from where the pointer was then: a
// pointer that reaches a window (or leaves one) and presses within one frame would be judged by
// where it was. So the point itself is looked up among the windows of the last frame; an open
// popup or a button the GUI holds takes every press.
bool gui_takes_mouse_at(float x, float y);
// Whose a press of the left button is, by the same judgement the world makes of it (a window
// under the point, an open popup, a room sign, the state of play, an aimed skill).
PressOwner press_owner(const Game& g, const SDL_Event& press);

// ---- bind capture --------------------------------------------------------------------------

// SDL modifier bits: Shift 0x0003, Ctrl 0x00C0, Alt 0x0300; other bits are ignored.
uint16_t widen_capture_mods(uint16_t sdl_mods);
// Left or right Ctrl, Shift or Alt (SDL key codes): a capture keeps waiting.
bool is_modifier_key(int32_t sdl_key);
// The settings panel's message when the candidate is already bound to another action.
std::string bind_conflict_message(const std::string& candidate_text, const std::string& other_label);
// A plain W, A, S or D (no Shift, Ctrl or Alt): the keys walking takes while the WASD Movement
// setting is on, so that a hotbar slot bound to one never fires.
bool is_walking_key(const KeyBind& bind);
// Who holds the candidate bind for the action `slot` in the settings being edited: the label of
// another action bound to it, "WASD Movement" for a plain W, A, S or D wanted for a hotbar slot
// while walking takes those keys; empty when it is free.
std::string capture_holder(const AppSettings& working, int slot, const KeyBind& candidate);

// ---- binds in game ---------------------------------------------------------------------------

struct KeyContext {
    bool repeat = false;        // an auto-repeated key down
    bool chat_open = false;     // the chat input line is open
    bool in_game = false;       // the network client is IN_GAME
    bool alt_held = false;      // the key was pressed with Alt (the event's own modifiers)
    bool wasd_movement = false; // the WASD movement setting
    int digit = -1;             // 0..9 when the key is a digit key, else -1
    char wasd = 0;              // 'w', 'a', 's' or 'd' when the key is one of them, else 0
    bool own_walking = false;   // the own character is walking
    bool modal_open = false;    // the game menu or a modal dialog stands: the keys that walk are not the world's
};

enum class KeyUseKind {
    WindowBind,   // value: the window bind's action
    ChatShortcut, // value: shortcut slot 0..9 (Alt + digit)
    HideUi,
    EmoteWheel,
    SkillBarCycle,
    ChatHeightCycle,
    SitStand,
    Hotbar, // value: the hotbar action (19 + 9 x bar + slot)
    Wasd,   // value: the key's letter
};

struct KeyUse {
    KeyUseKind kind = KeyUseKind::WindowBind;
    int value = 0;
    bool operator==(const KeyUse&) const = default;
};

// The window binds in the order they are tested.
inline constexpr int WINDOW_BIND_ORDER[13] = {
    bind::CHARACTER_STATS, bind::EQUIPMENT, bind::SKILLS,  bind::INVENTORY, bind::WORLD_MAP, bind::CHAT_SHORTCUTS,
    bind::CHAT_ROOM,       bind::PARTY,     bind::FRIENDS, bind::GUILD,     bind::CART,      bind::STORAGE,
    bind::QUESTS,
};

// What a key down does in RENDERING, in order. matches(action) tells whether the event
// fires that bind; plain_wasd(action) whether the bind is W, A, S or D without modifiers.
std::vector<KeyUse> in_game_key_uses(const KeyContext& c, const std::function<bool(int)>& matches,
                                     const std::function<bool(int)>& plain_wasd);
