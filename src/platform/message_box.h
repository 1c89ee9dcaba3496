#pragma once

#include <string>

namespace platform {

// Shows an error message to the player and waits until it is closed: a simple message
// box (through SDL, when a display is there and the SDL library can be loaded),
// otherwise the text goes to standard error. Usable in a process that has no window.
void show_error_message(const std::string& title, const std::string& text);

} // namespace platform
