#pragma once

// The friends window: friends with their online state, right-click "Remove", adding a
// friend by name and answering a pending friend request.

struct ImFont;
class KeshNet;
class HudLayout;

class FriendsWindow {
  public:
    bool open = false;      // window shown
    char add_name[24] = {}; // the "Add friend:" name typed and not yet sent; the session's own

    // w is the display width (h is not used). It opens clear of the HUD elements in `layout`
    // where there is room.
    void draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, const HudLayout& layout);
};
