#pragma once

// The cart window: the cart's items in a window of their own, each moved back whole into the
// inventory. Shows the same content as the inventory window's Cart tab, with its own search.

struct ImFont;
struct AppSettings;
class KeshNet;
class HudLayout;

class CartWindow {
  public:
    bool open = false; // window shown

    // `settings` is not used. The cart window has no HUD slot: it opens clear of the HUD
    // elements in `layout` where there is room.
    void draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, HudLayout& layout,
              AppSettings* settings);

  private:
    char search_[64] = {}; // search text
};
