#pragma once

// The storage window: the stored items while the server keeps the storage open, with filter
// tabs and a search; a stack moves into the inventory whole (a single item) or through an amount
// dialog, and the storage is closed from the window. The transfer rules are plain functions.

#include <cstdint>

struct ImFont;
struct AppSettings;
struct InventoryItem;
class KeshNet;
class HudLayout;

class StorageWindow {
  public:
    // What a row's "To Inv" button or the pending transfer does.
    enum class XferStep { None, SendOne, OpenDialog };

    bool open = false; // window shown; the game loop follows the server's storage state

    void draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, HudLayout& layout,
              AppSettings* settings);

    // ---- rules ----
    // Files a transfer of a stored stack (what the row button does for a stack of 2 or more).
    void file_transfer_(const InventoryItem& item);
    // One step of the transfer handshake: clears a pending transfer and says what to do.
    XferStep take_transfer_();
    // Fill of the capacity bar: count / capacity, at most 1; 0 for a capacity of 0.
    static float capacity_ratio(uint16_t count, uint16_t capacity);

    int16_t xfer_index() const { return xfer_index_; }
    int32_t xfer_max() const { return xfer_max_; }
    int32_t& xfer_amount() { return xfer_amount_; }
    uint8_t filter() const { return filter_; }

  private:
    char search_[64] = {}; // search text
    uint8_t filter_ = 0;   // filter tab 0..5, as in the inventory window
    bool xfer_pending_ = false;
    int16_t xfer_index_ = -1; // storage index of the stack to move
    int32_t xfer_max_ = 1;    // amount of that stack
    int32_t xfer_amount_ = 1; // amount chosen in the dialog
    char xfer_name_[64] = {}; // display name of that stack
};
