#pragma once

// The party window (members with leader mark, online state, HP bar and map; right-click
// "Kick" on other members; "Leave Party") and the party invitation popup.

struct ImFont;
class KeshNet;
class HudLayout;

class PartyWindow {
  public:
    bool open = false; // window shown

    // w and h are the display's size; the window grows to hold its members as far as h allows.
    // It opens clear of the HUD elements in `layout` where there is room.
    void draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, const HudLayout& layout);
    // Drawn whatever open is, while an invitation waits.
    void draw_invite_popup(KeshNet& net);
};
