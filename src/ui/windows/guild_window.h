#pragma once

// The guild window: level, master, EXP and notice, the member table and "Leave Guild".

struct ImFont;
class KeshNet;

class GuildWindow {
  public:
    bool open = false; // window shown

    // w is the display width (h is not used).
    void draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h);
};
