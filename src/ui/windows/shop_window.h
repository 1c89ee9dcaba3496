#pragma once

// The NPC shop window: Buy, Sell and Buyback tabs. Shown exactly while the network
// client holds an open shop session; its rules are in shop_rules.h.

#include "ui/windows/shop_rules.h"

#include <cstdint>

struct ImFont;
class KeshNet;
class HudLayout;
struct AppSettings;

class ShopWindow {
  public:
    // Whole per-frame work; shows nothing while no shop session is open. now_ms is the
    // SDL tick of the frame. settings may be null (then no item is locked).
    void draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, HudLayout& layout,
              AppSettings* settings, uint32_t now_ms);

    const shop_rules::ShopSession& session() const { return s_; }
    // The carts are filled through shop_rules on this record.
    shop_rules::ShopSession& session() { return s_; }

  private:
    void draw_buy_tab_(KeshNet& net, uint32_t now_ms);
    void draw_sell_tab_(KeshNet& net, AppSettings* settings, uint32_t now_ms);
    void draw_buyback_tab_(KeshNet& net, uint32_t now_ms);
    void top_line_(const char* search_id, const bool* codes_present);
    void read_sort_specs_();
    void send_lists_(KeshNet& net, const shop_rules::ListRequests& req);

    shop_rules::ShopSession s_;
    uint8_t tab_ = 0;
    char search_[64] = {};
    uint8_t sort_mode_ = 0;
    int32_t type_filter_ = -1;
};
