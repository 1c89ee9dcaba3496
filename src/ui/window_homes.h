#pragma once

// Keeps the GUI windows on the display when its size changes, and brings each back to where
// it was once the display has room for it again: a window that a smaller display pushed
// inside keeps its place from before, and returns there when the display grows, unless the
// player has moved it meanwhile. Game-loop thread only, right after the GUI's new frame.

#include <imgui.h>

#include <unordered_map>

class WindowHomes {
  public:
    // Moves every window the GUI knows that can be moved (no child, tooltip or popup windows,
    // none with the no-move flag), shown or closed, inside the display: x limited to
    // 0 .. display width - min(window width, display width), y likewise. A window that an
    // earlier call moved and that is still where it was put is placed from its place before
    // that move instead. Runs when requested (a change of window mode or size was applied)
    // and whenever the display's size differs from the previous call's.
    void frame_start(ImVec2 display, bool requested);

  private:
    struct Home {
        ImVec2 home;   // where the window was before it was moved inside
        ImVec2 placed; // where it was put
    };
    std::unordered_map<ImGuiID, Home> homes_;
    ImVec2 last_display_{0.0f, 0.0f};
};
