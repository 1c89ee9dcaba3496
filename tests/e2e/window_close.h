#pragma once

// What a window manager does for a window's close button: it sends the window the window
// protocol's delete message. Apart from the rest of the flows' support, as the X headers define
// names (None, Status, Bool) that clash with ours.

#include <string>

namespace e2e {

// Sends the delete message to the window (its id, as xdotool prints it) on the display; false
// when the display could not be opened or the message not sent.
bool ask_window_to_close(const std::string& display, const std::string& window);

} // namespace e2e
