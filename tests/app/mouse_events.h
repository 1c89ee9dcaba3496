#pragma once

// The mouse events of SDL that the tests feed the event loop: a move of the pointer, or a press
// or release of the left button, at a point of the window.

#include <SDL2/SDL_events.h>
#include <imgui.h>

#include <cstdint>
#include <cstring>

namespace app_test {

inline SDL_Event mouse_event(uint32_t type, ImVec2 at)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = static_cast<int>(at.x);
        e.motion.y = static_cast<int>(at.y);
    } else {
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = static_cast<int>(at.x);
        e.button.y = static_cast<int>(at.y);
    }
    return e;
}

} // namespace app_test
