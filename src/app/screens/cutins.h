#pragma once

// The cut-in picture an NPC shows beside its words: loaded from the archive's illustration
// folder once per requested name, drawn at one of the screen's corners or edges by its
// placement type; type 3 is a window the player can drag, and a later type 3 picture opens
// where the player left the last one.

#include "data/item_icons.h" // AssetReader
#include "resources/texture.h"

#include <cstdint>
#include <optional>
#include <string>

struct NpcDialog;

// =============================================================================================
// Types
// =============================================================================================

// The picture of the name last requested.
struct CutinState {
    std::string cutin_name;             // name of the cut-in picture last requested; empty when none
    uint32_t cutin_tex = 0;             // its GL texture; 0 when there is none
    int32_t cutin_size[2] = {0, 0};     // its width and height, pixels
    float drag_pos[2] = {-1.0f, -1.0f}; // where the draggable picture stands; (-1, -1) until placed; never reset
    bool drag_shown = false;            // the draggable picture was drawn in the previous frame
};

// Where a picture of a placement type stands.
struct CutinPlacement {
    float anchor_x = 0.0f, anchor_y = 0.0f; // screen point
    float pivot_x = 0.0f, pivot_y = 0.0f;   // which point of the picture sits on it (0..1)
    bool draggable = false;                 // type 3: a movable window
};

// =============================================================================================
// Decisions
// =============================================================================================

// The archive path of a cut-in name: ".bmp" is appended unless the name's last '.' lies
// among its last five characters; the folder is the illustration folder (code page 949).
std::string cutin_archive_path(const std::string& name);

// The placement of type on a display of width x height. Types 0, 1, 2 stand on the bottom
// edge (left, centre, right); any other type is centred at a third of the height, under the
// NPC box's centre when box_center_x is given, else at half the width.
CutinPlacement cutin_placement(uint8_t type, float width, float height, std::optional<float> box_center_x);

// The name the frame asks for and whether the stylist opens now: nothing while the stylist
// is up; the stylist's request opens it (and asks for no picture); else the dialog's name.
struct CutinRequest {
    std::string name;
    bool open_stylist = false;
};
CutinRequest cutin_request(bool stylist_open, const NpcDialog& dialog);

// The decoded picture for a name through the reader; none (and one log line) when the file
// is missing, empty or does not decode.
std::optional<ImageData> load_cutin_image(const AssetReader& reader, const std::string& name);

// =============================================================================================
// Picture and window (main thread, GL context current)
// =============================================================================================

// Follows the requested name: a different name (the empty one too) releases the picture; a
// new non-empty name is loaded when the game data are there. A name is not tried again
// while it stays the same.
void update_cutin(CutinState& s, const std::string& requested, bool game_data_loaded, const AssetReader& reader);

// Draws the picture while there is one and the dialog's type is not 255.
void draw_cutin(CutinState& s, uint8_t type, float width, float height, std::optional<float> box_center_x);

// Deletes the texture (the name stays).
void release_cutin(CutinState& s);
