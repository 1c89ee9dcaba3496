#pragma once

// The inventory window: the own inventory with weight and zeny, filter tabs, search, sorting,
// a list and a grid view, per-item locks, the "INV_ITEM" drag source, the drop dialog and a Cart
// tab. It owns no game state: each frame reads the network client, and every change leaves as a
// request through it. The rules (filters, sort order, payload bytes, weight line, double-click
// action, the drop handshake) are plain functions below, used by the drawing code.

#include "net/inventory_item.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct ImFont;
struct AppSettings;
class KeshNet;
class HudLayout;

// =============================================================================================
// Rules shared by the item windows
// =============================================================================================

namespace item_rules {

// Item type codes by group.
bool is_usable_type(uint8_t type);    // 0, 2, 11, 18
bool is_equipment_type(uint8_t type); // 4, 5
// Filter tab 0..5 (All, Use, Equip, Ammo, Etc, Cards); a value above 5 passes everything.
bool filter_passes(uint8_t filter, uint8_t type);
// Byte-wise substring test after folding A..Z to lower case; an empty needle matches.
bool contains_folded(const char* haystack, const char* needle);
// Colour (RGBA) of an item's name; `worn` only counts where the list shows worn items.
std::array<float, 4> name_colour(const InventoryItem& item, bool with_worn_row);
// Number of the five random options that are present (non-zero id).
int option_count(const InventoryItem& item);
// Total card slots of an item: the item table's count; for an item the table does not know,
// the web item details' count once fetched (0 before, and without a web API).
int total_slots(uint16_t item_id);
// An amount typed into a slider (Ctrl+click lets any number through) brought into 1..max.
int32_t clamp_amount(int32_t amount, int32_t max);

// A weight line: weight and limit in tenths, cut to whole units, and the fill ratio.
struct WeightLine {
    int32_t cur = 0;   // weight / 10
    int32_t lim = 0;   // limit / 10
    float ratio = 0.f; // cur / lim in 0..1; 0 when the raw limit is 9 or less
};
WeightLine weight_line(int64_t weight_tenths, int64_t limit_tenths);

// "INV_ITEM" drag-and-drop payload, 16 bytes little-endian:
//   +0 int16 index, +2 uint16 item id, +4 uint32 location, +8 uint8 type,
//   +9 uint8 worn, +10 uint8 identified (0/1), +11 reserved, +12 int16 amount, +14 reserved(2)
struct InvPayload {
    static constexpr size_t SIZE = 16;
    int16_t index = 0;
    uint16_t item_id = 0;
    uint32_t location = 0;
    uint8_t type = 0;
    uint8_t worn = 0;
    uint8_t identified = 0;
    int16_t amount = 0;
};
inline constexpr const char* INV_PAYLOAD_TYPE = "INV_ITEM";
InvPayload payload_of(const InventoryItem& item, bool worn);
std::array<uint8_t, InvPayload::SIZE> encode_payload(const InvPayload& p);
// False for any size other than 16.
bool decode_payload(const void* data, size_t size, InvPayload* out);

// ---- drawing shared by the item windows ----

// The item table of the cart and storage lists: Item, Qty, ##ref, ##act with a frozen header.
bool begin_item_table(const char* id);
// The cart's content (weight line, count, search, list with "To Inv" buttons, each keyed by its
// cart entry): `search_id` and `table_id` keep the inventory's Cart tab and the cart window apart.
void draw_cart_body(KeshNet& net, char* search, size_t search_size, const char* search_id, const char* hint,
                    const char* table_id);

} // namespace item_rules

// =============================================================================================
// The window
// =============================================================================================

class InventoryWindow {
  public:
    enum class SortBy : uint8_t { Type = 0, Name, Quantity, Refine, Slots, Options };
    // What a double click on an item asks for.
    enum class ClickAction { None, Unequip, Equip, Use };
    // What the drop handshake does this frame.
    enum class DropStep { None, SendOne, OpenDialog };

    bool open = false; // window shown

  private:
    bool grid_view_ = false;        // grid view instead of the list
    SortBy sort_by_ = SortBy::Type; // current sort key
    bool sort_desc_ = false;        // descending order
    uint8_t filter_ = 0;            // filter tab 0..5
    uint8_t tab_ = 0;               // 0 Inventory, 1 Cart
    char search_[64] = {};          // inventory search text
    char cart_search_[64] = {};     // Cart tab search text
    bool select_cart_tab_ = false;  // test hook: select the Cart tab on the next frame

  public:
    // The drop request, filed by the game loop; consumed by the next draw of the Inventory tab.
    bool drop_pending = false;
    int16_t drop_index = -1;
    int32_t drop_max = 1;
    int32_t drop_amount = 1;
    uint32_t drop_location = 0;
    char drop_name[64] = {};

    void draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, HudLayout& layout,
              AppSettings* settings);

    // ---- rules ----
    // Filter tab and search text test.
    bool matches_filters_(const InventoryItem& item) const;
    // The shown items of `items`, filtered and sorted by the current key and direction.
    std::vector<const InventoryItem*> shown_items_(const std::vector<InventoryItem>& items) const;
    static ClickAction double_click_action(const InventoryItem& item);
    // Files a drop request as the game loop does when a payload is let go over no window.
    void file_drop_request(const item_rules::InvPayload& payload);
    // One step of the drop handshake: clears a pending request and says what to do.
    DropStep take_drop_request_();
    // Applies the sort specs of a header click (column user id, descending); ids outside 0..3
    // change nothing.
    void apply_header_sort_(int column_user_id, bool descending);
    // Locks or unlocks an item id and saves the settings to `path`.
    static void toggle_lock(AppSettings& settings, uint16_t item_id, const char* path = "settings.ini");

    // ---- state, for the hosting code and the tests ----
    SortBy sort_by() const { return sort_by_; }
    bool sort_desc() const { return sort_desc_; }
    uint8_t filter() const { return filter_; }
    uint8_t tab() const { return tab_; }
    bool grid_view() const { return grid_view_; }
    void set_sort(SortBy key, bool desc)
    {
        sort_by_ = key;
        sort_desc_ = desc;
    }
    void set_filter(uint8_t filter) { filter_ = filter; }
    void set_search(const char* text);
    void set_grid_view(bool grid) { grid_view_ = grid; }
    void select_cart_tab() { select_cart_tab_ = true; }

  private:
    void draw_cart_tab_(KeshNet& net, AppSettings* settings);
    void draw_list_(KeshNet& net, AppSettings* settings, std::vector<const InventoryItem*>& shown);
    void draw_grid_(KeshNet& net, AppSettings* settings, const std::vector<const InventoryItem*>& shown);
    void draw_drop_dialog_(KeshNet& net);
};

// Negative when a orders before b under the key, 0 when the key cannot tell them apart.
int compare(const InventoryItem& a, const InventoryItem& b, InventoryWindow::SortBy key);
// Makes the last widget the source of an "INV_ITEM" drag of the item.
void item_drag_source(const InventoryItem& item);
// The sort key of a list column user id 0..3 (Item, Slots, Opts, Qty).
InventoryWindow::SortBy col_to_sort(int column_user_id);
