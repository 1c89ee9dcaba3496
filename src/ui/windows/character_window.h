#pragma once

// The character window: the six primary stats with their raise buttons, the derived values and
// a radar chart (Primary), five tabs of the server's extended status, the equipment slots with
// drag and drop (Equipment) and the saved equipment sets (Item Sets), over a footer with weight,
// zeny and cart. The rules (stat rows, raise enablement, slot drops, detail rows) are plain
// functions below; the drawing code calls them and sends through the network client.

#include "ui/windows/inventory_window.h"
#include "ui/windows/item_sets.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ImFont;
struct PlayerStatus;
class KeshNet;
class HudLayout;

namespace character_rules {

// One row of the Primary tab.
struct StatRow {
    const char* label = "";            // "STR".."LUK"
    int base = 0;                      // base value
    int bonus = 0;                     // bonus (signed)
    int total = 0;                     // base + bonus
    unsigned cost = 0;                 // points to raise by one
    bool can_raise = false;            // cost not 0 and not above the points
    uint16_t status_id = 0;            // 13..18, what the raise request carries
    const char* left_label = nullptr;  // derived value at the right of the row, or null
    std::string left_value;            //
    const char* right_label = nullptr; //
    std::string right_value;           //
};
std::array<StatRow, 6> primary_rows(const PlayerStatus& st);
bool can_raise(unsigned cost, int64_t points);
// "a + b" when b is not 0, else "a".
std::string pair_text(int64_t a, int64_t b);
// The attack speed shown: max(0, 200 - aspd / 10).
int aspd_shown(int32_t aspd);
// Radar fraction of a stat total: total / 130 kept in 0.02..1.
float radar_fraction(int total);

// A drop of an "INV_ITEM" payload on an equipment slot row.
struct SlotDrop {
    enum Kind { None, Unequip, Equip } kind = None;
    int16_t index = 0;
    uint32_t mask = 0;
};
SlotDrop slot_drop(const void* payload, size_t size, uint32_t slot_mask);
// Unworn gear of the inventory that the Equipment tab lists.
bool is_equippable_row(const InventoryItem& item);
// Slot name of the first location bit in slot order, else "Equip".
const char* slot_name_for_location(uint32_t location);
// Slot name of an exact mask value, else "Slot".
const char* slot_name_for_mask(uint32_t mask);

// Detail tab helpers.
// An index into a label table, kept inside it.
const char* clamped_label(const char* const* labels, int count, int index);
// Labels of the protected-slot mask, ", " joined in table order, cut to 255 bytes; "None" when
// no known bit is set.
std::string equip_slot_list(uint32_t mask);
// Names of the set special-state bits, in bit order.
std::vector<const char*> special_state_names(uint32_t bits);
// Whether a per-target table shows (any value not 0).
bool any_nonzero(const int16_t* values, int count);

} // namespace character_rules

class CharacterWindow {
  public:
    enum Tab : int32_t { Primary = 0, Combat, CastRecovery, Defenses, Bonuses, Info, Equipment, ItemSets };

    bool open = false; // window shown

    void draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, HudLayout& layout);
    // Opens on a tab, or closes when that tab is already the one showing.
    void toggle_to_(Tab tab);

    // ---- sets, for the drawing code and the tests ----
    const std::vector<ItemSet>& sets() const { return sets_; }
    Tab tab() const { return tab_; }
    bool sets_loaded() const { return sets_loaded_; }
    // Where the sets are kept ("item_sets.ini" in the working folder).
    void set_sets_path(std::filesystem::path path) { sets_path_ = std::move(path); }

    void capture_current_(KeshNet& net, const std::string& name);
    void delete_set_(const std::string& name);
    void apply_set_(KeshNet& net, const ItemSet& set);
    void load_sets_();
    void save_sets_();

  private:
    bool sets_loaded_ = false;    // the sets file has been read
    bool switch_pending_ = false; // select requested_tab_ on the next draw
    Tab requested_tab_ = Primary; // tab to select
    Tab tab_ = Primary;           // tab whose body was drawn last
    char new_set_name_[64] = {};  // set-name input
    std::vector<ItemSet> sets_;   // saved sets, in file order
    std::filesystem::path sets_path_ = "item_sets.ini";

    void draw_stats_tab_(KeshNet& net, ImFont* header_font, ImFont* body_font);
    void draw_combat_tab_(KeshNet& net);
    void draw_cast_tab_(KeshNet& net);
    void draw_resist_tab_(KeshNet& net);
    void draw_bonuses_tab_(KeshNet& net);
    void draw_info_tab_(KeshNet& net);
    void draw_equip_tab_(KeshNet& net, ImFont* header_font, ImFont* body_font);
    void draw_sets_tab_(KeshNet& net, ImFont* header_font, ImFont* body_font);
};
