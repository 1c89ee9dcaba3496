#pragma once

// The in-game "Settings" window: edits a working copy of the whole settings record
// over five tabs (Sound, Display, Shortcuts, Graphics, HUD). Apply copies the working
// copy into the caller's record and raises `applied`; Cancel raises `cancelled`. The
// panel saves and applies nothing itself; while it is open the game loop renders with
// the working copy. A key bind is captured in two halves: the panel marks the bind
// that waits (`capture_slot`), the game loop's key handling stores the key or leaves
// a conflict message here. Game-loop thread only, inside the GUI frame.

#include "ui/settings.h"

#include <imgui.h>

#include <cstdint>

// ---- rules -----------------------------------------------------------------------------

// The FPS field's value after an edit: below 0 is 0, above 500 is 500, 1..9 is 10.
int32_t fps_limit_corrected(int32_t value);
// The expanded hotbar section after drawing section `bar` whose header is now open or not.
int hotbar_section_after(int open_bar, int bar, bool header_open);

class SettingsPanel {
  public:
    // Takes the live settings as the working copy, clears the capture and opens.
    void open_with(const AppSettings& live);

    void draw(ImFont* title_font, ImFont* body_font, AppSettings& target, bool& applied, bool& cancelled,
              float screen_w, float screen_h);

    // What the buttons and bind rows do.
    void apply_(AppSettings& target, bool& applied);
    void cancel_(bool& cancelled);
    void bind_left_click_(int action);  // start, move or stop the capture
    void bind_right_click_(int action); // unbind and end any capture
    void reset_all_binds_();
    void tick_message_(float dt); // the conflict message's countdown (Shortcuts tab shown)

    bool open = false;
    bool focus_request = false;
    int32_t capture_slot = -1;
    char message[256] = {};
    float message_seconds = 0.0f;
    // The bind row the message answers: the row that waited for a key last. The message shows
    // beside that row, over the free space right of the key buttons, and moves no row.
    int message_row = -1;
    AppSettings working;
    AppSettings opened;   // the live settings when the panel opened: what the working copy changed
    int open_bar = -1;    // the expanded "Hotbar %d Keys" section, -1 none
    int tab_request = -1; // 0..4: select that tab on the next draw, then -1
    int shown_tab = -1;   // the tab drawn last, -1 none

  private:
    void sound_tab_();
    void display_tab_();
    void shortcuts_tab_();
    void graphics_tab_();
    void hud_tab_();
    void tab_body_(int tab);     // the controls of tab 0..4
    float measure_tab_(int tab); // the height its region needs, laid out unseen
    float tab_height_(int tab);  // its region's height when last drawn (measured when never)
    void set_tab_height_(int tab, float h);
    void bind_row_(int action);
    void draw_message_(const ImVec2& visible_min, const ImVec2& visible_max);

    bool measuring_ = false;         // a tab is being laid out unseen: it shows and counts nothing
    float next_window_h_ = 0.0f;     // the window's height in the next frame; 0: the GUI fits it
    bool message_row_drawn_ = false; // the message's row was drawn this frame: its key button's
    ImVec2 message_row_min_;         // rectangle
    ImVec2 message_row_max_;
};
