#pragma once

// The chat window: the network client's chat log in tabbed views. Each tab shows the
// lines whose type bit is in its mask and whose channel it does not hide; tabs can be
// added, renamed, filtered, reset or deleted through a right-click popup, swapped by
// dragging, dragged out of the strip into windows of their own and docked again. The
// tabs are kept in "chat_tabs.ini". One object owned by the game loop; game-loop thread
// only, inside the GUI frame. The chat log is read, never changed.

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct ChatEntry;
namespace ui_files {
class LineReader;
}

// ---- types ---------------------------------------------------------------------------

struct ChatTab {
    std::string name;
    uint16_t channel_mask = 0xFFFF; // bit n shows lines of ChatEntry::Type n
    int32_t scroll_frames = 2;      // > 0: follow the bottom for this many more frames
    size_t last_log_size = 0;       // log size at the last draw
    bool detached = false;          // shown as a window of its own
    float dx = 200.0f;              // that window's rectangle, screen px
    float dy = 200.0f;
    float dw = 420.0f;
    float dh = 300.0f;
    std::set<std::string> hidden_channels; // channel names ("#trade") this tab does not show

    bool operator==(const ChatTab&) const = default;
};

// The text and colour of one log line.
struct ChatLineStyle {
    std::string text;
    ImVec4 colour;
};

// One docked tab's button in the strip this frame (for drops).
struct ChatTabSpan {
    int tab = -1;
    float x0 = 0.0f;
    float x1 = 0.0f;
};

inline constexpr int CHAT_FILTER_COUNT = 9;
extern const char* const FILTER_LABELS[CHAT_FILTER_COUNT];
extern const int FILTER_TYPES[CHAT_FILTER_COUNT];
inline constexpr int CHAT_DEFAULT_TABS = 5;
inline constexpr size_t CHAT_MAX_TABS = 64;     // "+" adds no more; a tab file asking for more is not followed
inline constexpr size_t CHAT_HIDDEN_LINE = 255; // bytes of channel names on one "hidden" line of the tab file

// ---- rules -----------------------------------------------------------------------------

// Whether the tab shows the entry (a channel line by its channel only, others by type).
bool chat_entry_visible(const ChatTab& tab, const ChatEntry& entry);
// Adds every "#word" (ASCII letters, digits, underscores) of text to known, but for colour
// codes ("#FF8800", "#RRGGBB").
void collect_channels(std::string_view text, std::set<std::string>& known);
// Prefix and colour by entry type.
ChatLineStyle chat_line_style(const ChatEntry& entry);
// The mask bits of one filter checkbox (both whisper bits for "Whisper").
uint16_t chat_filter_bits(int filter_index);

class ChatWindow {
  public:
    ChatWindow();

    // ---- tab file
    void load_tabs(const char* path);
    void save_tabs(const char* path) const;
    // What load_tabs does with the file's text; false when it defines no tab.
    bool parse_tabs(std::string_view text);
    std::string format_tabs() const;

    // ---- drawing
    void draw_tab_bar(const std::vector<ChatEntry>& log);
    void draw_chat_log(const std::vector<ChatEntry>& log);
    void draw_detached_windows(const std::vector<ChatEntry>& log);

    // ---- edits (what the strip and the popups do)
    void add_tab();             // "Tab N", all types, active; saved when the path is set; none past CHAT_MAX_TABS
    void delete_tab(int index); // tabs past the defaults only
    void reset_tab(int index);  // default tabs only
    void select_tab(int index); // a click on a docked tab
    void detach_tab(int index, float pointer_x, float pointer_y);
    void redock_tab(int index);
    // The end of a drag of drag_tab at the pointer over this frame's buttons.
    void drop_dragged_tab(float pointer_x, float pointer_y, const std::vector<ChatTabSpan>& spans);
    void set_filter(int index, int filter_index, bool on);
    void set_channel_shown(int index, const std::string& channel, bool shown);
    void show_all(int index);
    void show_none(int index);
    void rename_tab(int index, const char* name); // tabs past the defaults, non-empty names
    // Absorbs the channels a log line reveals.
    void note_entry(const ChatEntry& entry);
    // Back to the channels known at start: those an account's log revealed are not offered
    // to the next account.
    void forget_revealed_channels();

    // ---- state the game loop reads
    std::vector<ChatTab> tabs;
    int active_tab = 0;
    float font_scale = 1.0f;
    int drag_tab = -1;
    float tab_strip_y = 0.0f;
    bool popup_open = false;
    int popup_tab = -1;
    char rename_buf[32] = {};
    ImVec2 popup_pos;
    bool whisper_pick = false;
    std::string whisper_pick_name;
    std::set<std::string> known_channels;
    std::string tab_file_path; // empty: the window saves nothing itself

  private:
    bool parse_tabs_(ui_files::LineReader& lines);
    void draw_chat_log_(const std::vector<ChatEntry>& log, ChatTab& tab);
    void draw_filter_popup_();
    void draw_filter_popup_detached_(int index);
    void draw_filter_contents_(int index, bool detached, bool& closed);
    void ensure_active_tab_valid_();
    void save_if_set_() const;
    bool valid_(int index) const { return index >= 0 && index < static_cast<int>(tabs.size()); }

    bool popup_requested_ = false; // position the docked popup on its next open
};
