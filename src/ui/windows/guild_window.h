#pragma once

// The guild window: level, master, EXP and notice, the member table and "Leave Guild".

struct ImFont;
class KeshNet;
class HudLayout;

class GuildWindow {
  public:
    bool open = false; // window shown

    // w is the display width (h is not used). It opens clear of the HUD elements in `layout`
    // where there is room.
    void draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, const HudLayout& layout);
};
