#pragma once

// The chat panel of the HUD: the chat window's tabs and log, the font and height buttons,
// the channel selector, the input line with its history and command suggestions, and what
// a sent line does (slash commands, emotes, stat allocation, the location line, chat by
// channel). The rules are plain functions over small records; chat_panel.cpp draws the
// panel and carries the decisions out through KeshNet.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Game;
class KeshNet;
class MapNameTable;

// ---- tables --------------------------------------------------------------------------------

inline constexpr float CHAT_HEIGHT_PRESET_PX[4] = {170, 240, 360, 480};
// The chat panel's default place: its left edge 8 px from the display's, 560 px wide.
inline constexpr float CHAT_PANEL_X = 8.0f;
inline constexpr float CHAT_PANEL_W = 560.0f;
inline constexpr size_t CHAT_HISTORY_MAX = 64;

// Stat names by stat index (STR, AGI, VIT, INT, DEX, LUK).
inline constexpr const char* STAT_COMMAND_NAMES[6] = {"str", "agi", "vit", "int", "dex", "luk"};

struct EmoteCommand {
    const char* text; // "/!", "/?", ...
    uint8_t emote_id; // sent with KeshNet::send_emote
};
inline constexpr int EMOTE_COMMAND_COUNT = 53;
extern const EmoteCommand EMOTE_CMDS[EMOTE_COMMAND_COUNT];

// The suggestion texts: the nine commands, then the emote commands in their order.
inline constexpr int SLASH_COMMAND_COUNT = 62;
extern const char* const SLASH_CMDS[SLASH_COMMAND_COUNT];

// ---- channels --------------------------------------------------------------------------------

enum ChatChannel : int32_t { CH_NORMAL = 0, CH_PARTY = 1, CH_GUILD = 2, CH_WHISPER = 3, CH_NAMED = 4 };

// ---- sending ---------------------------------------------------------------------------------

// What the sender needs to know about the session.
struct ChatSendContext {
    int32_t channel = CH_NORMAL;
    std::string named_channel;               // channel name when the channel is CH_NAMED
    std::string whisper_target;              // whisper target when the channel is CH_WHISPER
    bool own_walking = false;                // the own character walks
    bool in_party = false;                   // the player is in a party
    uint32_t guild_id = 0;                   // own guild; 0 none
    uint16_t stats[6] = {};                  // base STR..LUK
    uint32_t status_points = 0;              // unspent status points
    std::string map_name;                    // current map, without extension
    const MapNameTable* map_names = nullptr; // display names; null: none known
    float pos_x = 0.0f;                      // drawn own position, cells
    float pos_y = 0.0f;
};

enum class ChatSendKind {
    Nothing,    // nothing is sent (a sit command while walking, a named channel without name)
    SitToggle,  // send_sit_stand_toggle
    StatPlan,   // set_stat_plan(plan), then the note
    Emote,      // send_emote(emote)
    Chat,       // send_chat(text)
    PartyChat,  // send_party_chat(text)
    GuildChat,  // send_guild_chat(text)
    Whisper,    // send_whisper(target, text)
    SystemLine, // only the note
};

struct ChatSend {
    ChatSendKind kind = ChatSendKind::Nothing;
    std::string text;                 // chat text
    std::string target;               // whisper target or channel name
    uint8_t emote = 0;                // emote id
    std::array<int32_t, 6> plan = {}; // stat targets
    std::string note;                 // a system line for the chat log; empty when none
    bool operator==(const ChatSend&) const = default;
};

// What sending the (non-empty) text does.
ChatSend chat_send_decision(const std::string& text, const ChatSendContext& c);
// Carries the decision out (requests and the note).
void apply_chat_send(KeshNet& net, const ChatSend& s);

// The emote id of an emote command (the whole text, any letter case), -1 when none.
int emote_command_id(std::string_view text);

// Stat allocation: "/str+ 10" and its kin (the text starts with one of the six prefixes).
struct StatAllocation {
    bool plan_sent = false;           // the plan holds a raise
    std::array<int32_t, 6> plan = {}; // the six base stats with the raise
    int32_t points = 0;               // points taken
    int32_t cost = 0;                 // status points they cost
    std::string line;                 // the line for the chat log
};
// The stat the prefix names (0..5), -1 when the text does not start with a prefix.
int stat_command_index(std::string_view text);
StatAllocation allocate_stat(std::string_view text, const uint16_t stats[6], uint32_t status_points);
// Status points to raise a stat from value to value + 1.
int32_t stat_raise_cost(int32_t value);

// The "/where" line.
std::string where_line(const std::string& map_name, const MapNameTable* names, float x, float y);

// ---- history ---------------------------------------------------------------------------------

// Newest first; the same line twice in a row is kept once; at most CHAT_HISTORY_MAX.
void push_chat_history(std::vector<std::string>& history, const std::string& text);
// Up (older = true) or Down from position; returns the new position (-1: a new line).
int chat_history_step(int position, bool older, size_t history_size);

// ---- suggestions -----------------------------------------------------------------------------

// Whether the candidate and the text agree (ASCII case ignored) on every position both have.
bool suggestion_matches(std::string_view candidate, std::string_view text);
// Indices of the matching candidates, in order.
std::vector<int> matching_suggestions(const std::vector<std::string>& candidates, std::string_view text);
// The candidates: the server's command listing, then SLASH_CMDS.
std::vector<std::string> suggestion_candidates(const std::vector<std::string>* server_commands);
// Whether Enter completes the selection instead of sending: only while the text is a proper
// prefix (ASCII case ignored) of the selected candidate and holds no blank.
bool enter_completes(std::string_view text, std::string_view selected);
// Up / Down inside the popup: Up from the first selects the last, Down from the last the first.
int suggestion_step(int selected, bool up, int count);

// ---- the line's keyboard ---------------------------------------------------------------------

// Where the pointer is, by the window the GUI finds under it.
struct ChatPointer {
    bool on_panel = false;     // over the chat panel (not over a window drawn above its place)
    bool on_no_window = false; // over no window at all
    bool modal_open = false;   // a modal dialog stands open
    bool popup_open = false;   // a popup list stands open (the channel choice, a tab's filters)
};
// Whether the open chat line, not being edited, takes the keyboard back: the pointer is over
// the chat panel, or over no window while no modal dialog is open (the player looks at the
// world), and no popup list is open (taking the keyboard would close it the frame it opened).
// Anything else is another window's: one above the panel, or a dialog.
bool chat_takes_keyboard(const ChatPointer& p);

// ---- height ----------------------------------------------------------------------------------

// The preset nearest to a height (ties go to the smaller preset).
int nearest_chat_height_preset(float height);
// The chat height kept within 170 and display height - 80 (the upper bound wins).
float clamp_chat_height(float height, float display_h);

// ---- the panel -------------------------------------------------------------------------------

// The state the chat panel keeps across frames (owned by Game).
struct ChatPanelState {
    int32_t channel = CH_NORMAL;                 // 0 Normal .. 4 named channel
    std::string named_channel;                   // channel name while channel is 4
    char whisper_target[24] = {};                // at most 23 typed
    char input[256] = {};                        // the input line
    std::vector<std::string> history;            // sent lines, newest first, at most 64
    int history_pos = -1;                        // -1 while editing a new line
    std::string suggest_prev;                    // the input text the selection belongs to
    std::vector<int> suggest_matches;            // matching candidate indices
    std::vector<std::string> suggest_candidates; // this frame's candidates
    int suggest_selected = 0;                    // selected match
    bool suggest_active = false;                 // the popup shows
    bool resize_active = false;                  // the height grip is held
    uint8_t death_overlay_hovered = 0;           // the pointer was over the death overlay (last frame)
    uint32_t input_gui_id = 0;                   // the input line's GUI id: keys typed there are the line's
    bool had_keyboard = false;                   // the input line had the keyboard when the panel was last drawn
    bool taking_keyboard = false;                // the last draw asked the GUI to give the line the keyboard
};

// Status panel and chat panel with what follows them (detached tabs, whisper pick,
// chat-room dialogs); in game with the interface shown.
void draw_chat_panel(Game& g);
void after_chat_panel(Game& g);
// Sends the input line as the Send button does (public for the tests and the panel).
void chat_panel_send(Game& g);
