#pragma once

// The world overlay pass: for every entity the network client knows, projected to the
// screen, the texts and small graphics that belong to it in world space: its name plate
// (name, party, level, guild line, guild emblem, boss skull), the HP and cast bars of other
// entities, the label of a ground item, and between them the icons, texts, bubbles and room
// signs that float above it (overhead.cpp). Then the player's own name plate, whose lower
// edge the screen overlays continue with the own bars. The pass also fetches, once a run,
// the item classification document that names unidentified ground items.
//
// The rules are plain functions over small records below, tested without a window; the pass
// at the end draws them on the GUI's background draw list. Game-loop thread only.

#include "ui/outlined_text_cache.h"

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct AppSettings;
struct Game;
struct NavGraph;
class MapNameTable;
namespace http {
struct Request;
}

// ---- types -------------------------------------------------------------------------------

// What the classification document says of one item.
struct ItemClassify {
    uint32_t location = 0; // equip-location bits
    uint16_t view_id = 0;  // weapon class or view of the item
    bool operator==(const ItemClassify&) const = default;
};
using ItemClassifyMap = std::unordered_map<uint16_t, ItemClassify>;

// The measured sizes of one plate's texts (pixels).
struct PlateSizes {
    float line_w = 0, line_h = 0;   // the name line (with the party suffix) at the plate size S
    float label_h = 0;              // the label alone at S
    float level_w = 0;              // the level text at S; 0 without a level
    float guild_w = 0, guild_h = 0; // the guild line at 0.85 S; 0 without one
};

// Where a plate's parts go. The skull, emblem and level exist only when asked for.
struct PlateLayout {
    float o = 0;          // width reserved for the skull (H + 3), else 0
    float b = 0;          // width reserved for the emblem (35), else 0
    float total_w = 0;    // T
    float xs = 0;         // left edge after the skull
    float xt = 0, yt = 0; // the name line's top-left
    float level_x = 0;    // the level text's left edge (same top as the line)
    float guild_y = 0;    // the guild line's top (left edge xt)
    float hb = 0;         // height of the text block: line, plus guild line and 1 px
    float emblem_x = 0;   // the emblem's top-left; 32 x 32
    float emblem_y = 0;   //
    float skull_cx = 0;   // the skull's centre and radius
    float skull_cy = 0;   //
    float skull_r = 0;    //
    float next_y = 0;     // the running y below the plate: yt + hb + 2
};

// ---- rules -------------------------------------------------------------------------------

// The name-plate setting that decides for an object type and class kind (EntityDb::classify);
// -1 when the type never has a plate (ground items, 3, 4, types above 10).
int32_t plate_setting(const AppSettings& s, uint8_t object_type, int32_t class_kind);
// Whether a plate setting draws: 1 always, 2 only while hovered, anything else never.
bool plate_setting_draws(int32_t setting, bool hovered);

// The label of a warp portal on `map` at cell (x, y): the display name of the destination
// of the first link of the map that stands on that cell (the destination's own name when
// the table has none, at most 127 bytes); empty when no link matches or it names no map.
std::string warp_label(const NavGraph& graph, const MapNameTable& names, const std::string& map, int x, int y);
// The name line: "label (party)" for a player with a party name, else the label; at most
// 79 bytes.
std::string plate_line(const std::string& label, uint8_t object_type, const char* party_name);

// The colour of a level text by the level difference d = level - own base level.
ImU32 level_colour(int32_t d);
// The colour of a name line by the name flags (0x4 red, 0x2 or 0x8 yellow, else white).
ImU32 name_flags_colour(uint16_t flags);

// The plate's layout about the centre x with its text top yt. skull: a boss (class kind 0).
PlateLayout plate_layout(float centre_x, float yt, const PlateSizes& sz, bool skull, bool emblem, bool level,
                         bool guild_line);

// The HP bar mode of another entity's type: bars_players for players, bars_mobs for the
// rest, -1 for ground items.
int32_t other_bar_mode(const AppSettings& s, uint8_t object_type);
// Whether another entity's HP bar shows: mode 2 always, mode 1 while hurt, hovered or the
// attack target; never without a maximum HP.
bool other_hp_bar_shown(int32_t mode, int64_t hp, int64_t max_hp, bool hovered, bool attack_target);

// The own plate's text top: the foot point's y + 4 + 6 x the sprite scale.
float own_plate_top(float foot_y, float scale);
// Whether the own plate draws its texts: show_pc_name 1; 2 only while the GUI does not want
// the mouse and the mouse is within 48 px of the foot point.
bool own_plate_visible(int32_t show_pc_name, bool gui_wants_mouse, float mouse_x, float mouse_y, float foot_x,
                       float foot_y);

// Ground item labels: show_item_labels 1 or 2 label the hovered item only.
bool item_label_shown(int32_t setting, bool hovered);
// Whether an unidentified item in view asks for the classification: with 1 any item in
// view, with 2 the hovered one; never once the document was fetched or while a request runs.
bool item_classify_wanted(int32_t setting, bool hovered, bool identified, bool done, bool in_flight);
// The text of a ground item's label.
std::string ground_item_label(uint16_t item_id, bool identified, uint8_t item_type, const ItemClassifyMap& classify);

// Reads the classification document into out (entries of earlier documents stay; an entry
// is overwritten). False on a parse failure of any kind; entries stored before it stay.
// items_walked is set when the items object was walked to its end.
bool parse_item_classify(std::string_view body, ItemClassifyMap& out, bool* items_walked = nullptr);

// ---- state -------------------------------------------------------------------------------

// The pass's state kept across frames (name_plates.cpp). The emblem textures are the entity
// pass's (EntityPassState::emblems), shared with the 3D models.
struct NamePlateState {
    ItemClassifyMap item_classify;                        // by item id; lives for the whole run
    std::shared_ptr<http::Request> item_classify_request; // the request in flight; null when none
    uint8_t item_classify_done = 0;                       // the request ended; never asked again this run
    uint32_t emblem_diag_cooldown = 0;                    // SDL tick of the last guild diagnostic line; 0 never
    OutlinedTextCache text_cache; // the plates' outlined texts as pictures (start-up to shutdown)
    uint8_t own_plate_shown = 0;  // the own foot point was on screen this frame
    float own_x = 0;              // the own foot point's x this frame
    float own_running_y = 0;      // where the own bars start this frame
};

// Takes up a finished classification request: a 200 answer is parsed (a failure logs
// "[item-classify] parse error"); in every case the request ends and is not made again.
void poll_item_classify(NamePlateState& s);

// ---- the pass ----------------------------------------------------------------------------

// The world overlay pass of the in-game frame (after the settings panel, before the screen
// overlays): every other entity's plate, bars, label and overhead elements, then the own
// plate. Leaves the own running y in g.plates for the own bars.
void world_overlay_pass(Game& g);
