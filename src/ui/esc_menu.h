#pragma once

// The in-game game menu: a modal "Menu" opened and closed with Escape by the game loop,
// whose five buttons return the player's choice; the game loop carries it out. With
// the title logo loaded it hangs above the menu with a pulsing glow. Game-loop thread
// only, inside the GUI frame.

#include <imgui.h>

#include <cstdint>

enum EscMenuResult : int {
    ESC_NONE = 0,
    ESC_RESUME = 1,
    ESC_SETTINGS = 2,
    ESC_CHARACTER_SELECT = 3,
    ESC_LOGOUT = 4,
    ESC_QUIT = 5,
};

// How far the menu moves down to make room for a logo of this aspect (0 without one).
float esc_menu_logo_drop(uint32_t logo_texture, float logo_aspect);

class EscMenu {
  public:
    // The button pressed this frame (EscMenuResult), else 0.
    int draw(ImFont* title_font, ImFont* body_font, float screen_w, float screen_h);

    bool open = false;
    bool open_request = false;
    bool close_request = false;
    uint32_t logo_texture = 0; // GL texture of the title logo, 0 none
    float logo_aspect = 1.0f;  // its width / height
};
