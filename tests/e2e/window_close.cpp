/*
 * Plays the window manager's part in one call: opens a display connection, builds a WM_PROTOCOLS
 * client message naming WM_DELETE_WINDOW, sends it and closes the connection.
 */
#include "window_close.h"

#include <X11/Xlib.h>

namespace e2e {

bool ask_window_to_close(const std::string& display_name, const std::string& window)
{
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display)
        return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = static_cast<Window>(std::stoul(window));
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // An empty event mask addresses the client that created the window, whatever events it has
    // selected.
    const Status sent = XSendEvent(display, e.xclient.window, False, NoEventMask, &e);
    XFlush(display);
    XCloseDisplay(display);
    return sent != 0;
}

} // namespace e2e
