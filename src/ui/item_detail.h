#pragma once

// The shared "Item Detail" window and the web item cache under it. Any window opens
// it for an item id (with the owned item when there is one); the game loop draws it
// once per frame. Item data come from the web API's item detail endpoint, fetched
// once per id for the whole run; a failed fetch is not repeated. Game-loop thread
// only; the HTTP transfer itself runs on a worker.

#include <imgui.h>

#include <cstdint>
#include <string>

struct InventoryItem;

namespace ui_style {

// ---- types ---------------------------------------------------------------------------

// The fields of one web item document.
struct WebItem {
    std::string name;
    std::string type;
    std::string subtype;
    int32_t attack = 0;
    int32_t magic_attack = 0;
    int32_t defense = 0;
    int32_t slots = 0;
    int32_t weight = 0; // tenths of a weight unit
    int32_t equip_level_min = 0;
    int32_t weapon_level = 0;
    std::string location; // joined location text
    std::string script;
    std::string equip_script;
    std::string unequip_script;
};

// ---- rules -----------------------------------------------------------------------------

// Reads an item detail document ({"item": {...}}). Throws std::runtime_error with a
// text starting "item detail: " when the text is not JSON, the root is not an object
// or a "locations" element is not a string. Missing members read empty or 0.
WebItem parse_web_item(const std::string& body);

// The location text of a "locations" list (hand entries merged, accessories once).
std::string location_text(const std::string* names, size_t count);

// The colour of a location text.
ImVec4 loc_color(const std::string& location);

// The text of one random option (for instance "Neutral Phys Damage +5%").
std::string fmt_random_option(int id, int value);

// The location line of a costume by its location bits.
const char* costume_location(uint32_t location);

// ---- window ------------------------------------------------------------------------------

// Opens the window for the id. With an item: nothing for an unidentified item; else the
// item is copied and the card entries are fetched as well.
void open_item_detail(uint16_t item_id, const InventoryItem* item);

// Called right after an item's widget: a right click on it opens the window for the id
// (with the owned item when given).
void open_item_detail_on_right_click(uint16_t item_id, const InventoryItem* item);

// Draws the window while it is open; ensures and polls the shown entries.
void draw_item_detail();

// The document's slot count once the id's entry has loaded, else 0 (starts the fetch).
int item_total_slots(uint16_t item_id);

// Cache state of an id: 0 new (or never asked), 1 fetching, 2 loaded, 3 failed.
int item_cache_state(uint16_t item_id);
// The loaded fields of an id, or null.
const WebItem* cached_item(uint16_t item_id);
// Polls every fetching entry once (what drawing does for the shown ones).
void poll_item_cache();
// Whether the window is open and the id it shows.
bool item_detail_open();
uint16_t item_detail_id();
// Forgets every entry and closes the window (tests; entries being fetched are dropped).
void reset_item_cache();

} // namespace ui_style
