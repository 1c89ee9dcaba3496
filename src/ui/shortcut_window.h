#pragma once

// The chat shortcut window: ten text slots run by Alt+1 .. Alt+0, kept in
// "shortcuts.ini", with a list of chat commands suggested while a slot is edited.
// "/sit" and "/stand" toggle sitting; any other text is said as public chat. Owned by
// the game loop; game-loop thread only.

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class KeshNet;
class HudLayout;
namespace ui_files {
class LineReader;
}

// ---- types ---------------------------------------------------------------------------

struct ShortcutSuggestion {
    const char* command;
    const char* description;
};

inline constexpr int SHORTCUT_SLOTS = 10;
inline constexpr int SHORTCUT_SUGGESTION_COUNT = 26;
extern const ShortcutSuggestion SUGGESTIONS[SHORTCUT_SUGGESTION_COUNT];

// What running a shortcut text does.
enum class ShortcutAction { None, SitToggle, Chat };

// ---- rules -----------------------------------------------------------------------------

// The action of text for a client in game (or not) whose own character walks (or not).
ShortcutAction shortcut_action(const char* text, bool in_game, bool walking);
// The suggestion rows matching an input (at most 8, in table order): a row matches when
// it agrees with the input, ignoring ASCII case, on every position both have.
std::vector<int> shortcut_suggestions(const char* input);
// The slot of a key press: Alt with 1..9 gives 0..8, Alt with 0 gives 9; -1 otherwise.
// key is the SDL key code, mods the SDL modifier bits.
int shortcut_slot_for_key(int32_t key, uint16_t mods);

class ShortcutWindow {
  public:
    // The file is "shortcuts.ini" in the working folder unless another is given.
    explicit ShortcutWindow(std::filesystem::path file = "shortcuts.ini");

    void load(); // once: clears the slots and reads the file
    void parse(std::string_view text);
    void parse(ui_files::LineReader& lines);
    std::string format() const;
    void save_();
    void execute_(KeshNet& net, const char* text);
    void execute_slot(KeshNet& net, int index);
    void draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float display_w, float display_h,
              HudLayout& layout);

    bool open = false;
    bool loaded = false;
    char slots[SHORTCUT_SLOTS][128] = {};
    static const char* const key_labels[SHORTCUT_SLOTS];

  private:
    std::filesystem::path file_;
    int suggest_slot_ = -1; // slot whose suggestion list was shown last frame, -1 none
    ImVec2 suggest_min_;    // that list's rectangle, screen px
    ImVec2 suggest_max_;
};
