#pragma once

// Where the player has put each movable HUD window. Each window is placed at its
// remembered position (or its caller's default), kept inside the screen once its size is
// known, may be dragged anywhere inside the screen, snaps to the screen edges and the other
// windows' edges while Shift is held (with a 32 px grid and guide lines drawn during that
// drag), and the positions are written to "hud_layout.ini" when a drag ends. A window the
// player has not moved stays at its default: when the display size changes (and, for a
// window anchored by its pivot at another point than its top-left corner, when its default
// or its size changes) it is placed by the default again, and it is not written to the file,
// so that it follows the display in later runs too; a window the player moved keeps its place:
// a smaller display pushes it inside, and it returns to that place once the display has room
// for it again. One object, owned by the game loop and passed to every HUD window's draw
// call; game-loop thread only, inside the GUI frame.
//
// A game window opens inside the display and clear of the HUD's own elements (status and
// chat panels, skill bar, launcher, minimap, Debug window) where the display has room for it:
// its first shown frame is placed at the size it has in that frame.
//
// Per window and frame: [adjust_for_resize | begin_size] -> begin_pos -> ImGui::Begin ->
// track -> body -> ImGui::End; after all windows one draw_overlay.

#include "ui/screen_rect.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct ImVec2;
namespace ui_files {
class LineReader;
}

// Keeps a window of size w x h at (x, y) inside a display of display_w x display_h: x
// limited to 0 .. display_w - w, y likewise; a window larger than the display keeps its
// top-left corner at 0.
void clamp_into_display(float& x, float& y, float w, float h, float display_w, float display_h);

// Moves a window of size w x h at (x, y) to the nearest place inside the display that covers
// none of the rectangles (touching edges do not count); where the display has no such place,
// the window is only kept inside it, as clamp_into_display keeps it.
void place_clear_of(float& x, float& y, float w, float h, float display_w, float display_h,
                    const std::vector<ScreenRect>& keep_clear);

class HudLayout {
  public:
    enum Id : int {
        STATUS = 0,
        CHAT = 1,
        SKILL_BAR = 2,
        LAUNCHER = 3,
        MINIMAP = 4,
        INVENTORY = 5,
        CHARACTER = 6,
        SKILLS = 7,
        DATABASE = 8,
        ACHIEVEMENTS = 9,
        WORLD_MAP = 10,
        SHORTCUTS = 11,
        SHOP = 12,
        STORAGE = 13,
        QUESTS = 14,
        DEBUG = 15, // the map's Debug (environment) window
        COUNT = 16,
    };

    struct Slot {
        float x = -1.0f;                // top-left corner last seen, screen px; x < 0: no position yet
        float y = -1.0f;                //
        float drag_x = 0.0f;            // where the drag in progress wants the window
        float drag_y = 0.0f;            //
        float w = 0.0f;                 // size last seen, px
        float h = 0.0f;                 //
        uint8_t dragging = 0;           // a drag of this window is in progress
        uint8_t force_position = 0;     // apply the position unconditionally at the next begin_pos
        uint8_t at_default = 0;         // placed by its caller's default, not moved by the player since
        float default_x = 0.0f;         // the default point (before the pivot) it was last placed by
        float default_y = 0.0f;         //
        float default_w = 0.0f;         // its size when it was last placed by the default
        float default_h = 0.0f;         //
        float default_display_w = 0.0f; // the display size it was last placed by the default for
        float default_display_h = 0.0f; //
        float given_w = 0.0f;           // the size begin_size gave it last; 0: none
        float given_h = 0.0f;           //
        uint8_t player_sized = 0;       // resized by the player since begin_size gave it a size
        uint8_t placed = 0;             // begin_pos moved it this frame: a move that is no drag
        float chosen_x = -1.0f;         // the place the player chose (a drag, or the file), which a
        float chosen_y = -1.0f;         //   smaller display may push it from; x < 0: none
        uint32_t window = 0;            // the GUI's id of the window, once track has seen it; 0: none
        float seen_display_w = 0.0f;    // the display size track last saw it at
        float seen_display_h = 0.0f;    //
    };

    // The file is "hud_layout.ini" in the working folder unless another is given.
    explicit HudLayout(std::filesystem::path file = "hud_layout.ini");

    // Reads the file ("hud_<id>=<x>,<y>" lines); a missing file changes nothing.
    void load();
    // The same over the text of such a file.
    void parse(std::string_view text);
    void parse(ui_files::LineReader& lines);
    // Writes the place the player chose of every slot that has one (a window at its default
    // is left out). False, with one logged line, on failure.
    bool save() const;
    std::string format() const;

    // For a window whose size, not only its place, follows the display: gives it
    // default_size (applied every frame) until the player resizes it, after which it keeps the
    // size the player gave it. Called right before begin_pos, which then keeps the window
    // inside the display at that size.
    void begin_size(int id, const ImVec2& default_size);
    // Places the window of slot id (see the class comment); a window that opens for the first
    // time is placed by its default at the size it opens with (the size given to the GUI for it
    // just before, or its contents' size), clear of the HUD for a game window.
    void begin_pos(int id, const ImVec2& default_pos, const ImVec2& pivot);
    // For a game window without a slot, which the GUI's own settings file keeps in its place:
    // sets the place of the window of this name (as passed to ImGui::Begin) by its default, the
    // pivot applied at its size, inside the display and clear of the HUD, whenever it opens by
    // `cond` (ImGuiCond_FirstUseEver: the first time ever, with no place in the GUI's settings
    // file; ImGuiCond_Appearing: each time it appears). Called right before ImGui::Begin, after
    // the window's size is given.
    void place_window(const char* name, const ImVec2& default_pos, const ImVec2& pivot, int cond) const;
    void track(int id);
    void adjust_for_resize(int id, float new_height, float anchor);
    void snap_to_edges(int id, float display_w, float display_h, float& x, float& y, float w, float h);
    void draw_overlay(float display_w, float display_h);
    static int filter_flags(int flags);

    const Slot& slot(int id) const { return slots_[id]; }
    Slot& slot(int id) { return slots_[id]; }
    bool grid_visible() const { return grid_visible_; }
    bool save_pending() const { return save_pending_; }
    bool snap_x_active() const { return snap_x_active_; }
    bool snap_y_active() const { return snap_y_active_; }
    float guide_x() const { return guide_x_; }
    float guide_y() const { return guide_y_; }
    const std::filesystem::path& file() const { return file_; }

  private:
    static bool valid_(int id) { return id >= 0 && id < COUNT; }
    static void remember_default_(Slot& s, const ImVec2& default_pos, const ImVec2& display);
    // The rectangles of the HUD's elements as track last saw them at the display's present
    // size, the slot `except` left out.
    std::vector<ScreenRect> hud_rects_(int except) const;
    // The top-left corner of a window of this size placed by its default: inside the display,
    // and for a game window (not a HUD element) clear of the HUD where there is room.
    ImVec2 default_place_(int id, const ImVec2& default_pos, const ImVec2& pivot, const ImVec2& size,
                          const ImVec2& display) const;

    Slot slots_[COUNT];          // by Id
    bool grid_visible_ = false;  // a drag is under way this frame
    bool save_pending_ = false;  // write the file once the button is up
    bool snap_x_active_ = false; // the last snap moved x
    bool snap_y_active_ = false; // the last snap moved y
    float guide_x_ = 0.0f;       // vertical guide: the x edge the last snap used
    float guide_y_ = 0.0f;       // horizontal guide: the y edge the last snap used
    std::filesystem::path file_; // where positions are kept
};
