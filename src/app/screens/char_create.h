#pragma once

// The Create Character dialog of character select: name, hair style and colour, body palette
// channels on a live preview (body and head of a novice of the account's sex), and the six
// starting stats with their point budget, presets and radar chart.
//
// The rules (name, stat points, presets, refusal texts) are plain functions; char_create.cpp
// draws the dialog and sends the request through KeshNet.

#include "appearance/char_preview.h"
#include "appearance/palette_channels.h"
#include "data/item_icons.h" // AssetReader
#include "net/char_name.h"   // name_rule_message, CHAR_NAME_BYTES
#include "net/kesh_net_types.h"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class KeshNet;
struct CharSelectFrame;

inline constexpr int STAT_POINT_BUDGET = 48; // points the six starting stats may use
inline constexpr int STAT_MIN = 1;
inline constexpr int STAT_MAX = 99;
inline constexpr int HAIR_STYLE_MIN = 1;
inline constexpr int HAIR_STYLE_MAX = 42;

// ---- record --------------------------------------------------------------------------------

// The dialog's state (char_create.cpp). The preview (layers, palettes, channels) is built
// lazily and survives closing the dialog; it is rebuilt when the sex, the style or the
// offsets change.
struct CharCreate {
    int slot = -1;                              // slot the dialog creates into; -1 none
    char name[CHAR_NAME_BYTES] = {};            // name field
    int hair_style = 1;                         // 1..42
    std::array<int, 6> stats{1, 1, 1, 1, 1, 1}; // STR, AGI, VIT, INT, DEX, LUK
    CharPreviewLayer body_layer;                // live preview body; owns its texture
    CharPreviewLayer head_layer;                // live preview head; owns its texture
    std::vector<uint8_t> body_palette;          // 1024 bytes of the body sheet; empty before
    std::vector<uint8_t> hair_palette;          // 1024 bytes of the head sheet; empty before
    std::vector<BodyPalChannel> body_channels;  // recolourable channels with the player's offsets
    std::vector<BodyPalChannel> hair_channels;  // the same for the hair
    int body_sel = 0;                           // selected body channel
    bool body_dirty = false;                    // body offsets changed: rebuild the body next frame
    bool hair_dirty = false;                    // hair offsets changed: rebuild the head next frame
    int built_sex = -1;                         // sex the body was built for; -1 none
    int built_style = -1;                       // hair style the head was built for; -1 none
    int head_unbuilt = -1;                      // non-zero until a head has been built
    std::string error;                          // server refusal text shown in the dialog
    bool open = false;                          // the dialog was drawn this frame
    float body_h = 0.0f;                        // height of its contents above the buttons, px, as last
                                                // drawn; 0 before
};

// ---- tables --------------------------------------------------------------------------------

extern const char* const STAT_NAMES[6];
extern const char* const STAT_TIP_TITLES[6];
extern const char* const STAT_TIP_BODIES[6];

struct StatPreset {
    const char* label;
    const int* values; // six values, or null: every stat back to 1
    const char* tooltip;
};
extern const StatPreset PRESETS[8];

// ---- rules ---------------------------------------------------------------------------------

// Points a stat of value v costs: sum over k = 1 .. v-1 of 2 + k / 10.
int stat_cost(int value);
// Points raising a stat from v to v + 1 costs: 2 + v / 10.
int stat_step_cost(int value);
// Points the six stats use together.
int stats_used(const std::array<int, 6>& stats);
bool can_raise(const std::array<int, 6>& stats, int index);
bool can_lower(const std::array<int, 6>& stats, int index);
// Sets the stats to the preset's values (all 1 for "Reset").
void apply_preset(std::array<int, 6>& stats, const StatPreset& preset);

// "Create" is enabled: the name is valid and at most 48 points are used.
bool create_allowed(const CharCreate& cc);

// The text shown for a refused creation.
const char* create_refusal_message(uint8_t code);

// Radar chart: where a value sits along its axis, 0.02..1.
float radar_fraction(int value);

// The 48-byte palette record of the first 12 channels (zero beyond the count), each offset
// clamped to a signed byte.
Entity::Palette palette_record(const std::vector<BodyPalChannel>& channels);

// ---- actions -------------------------------------------------------------------------------

// Prepares the dialog for a slot: name emptied, hair style 1, every stat 1. Channel offsets
// stay as the previous use left them.
void prepare_create(CharCreate& cc, int slot);
// The Create button: logs the request and sends the creation request with the account's sex,
// the stat plan and the palettes with it (stashed under the name once the server creates it).
void send_create(CharCreate& cc, KeshNet& net);

// Keeps the live preview up to date (GL context current): rebuilds body and head when the
// sex or the style changed, recolours them when their offsets changed. Nothing without game
// data.
void upkeep_create_preview(CharCreate& cc, const AssetReader& reader, uint8_t sex, bool game_data_loaded);
// Deletes the two preview textures.
void release_create_preview(CharCreate& cc);

// ---- drawing helpers shared with the character cards --------------------------------------

struct PreviewPoint {
    float x = 0, y = 0;
};
// Where a layer's foot point goes: the body at the base point, every other layer at the base
// point plus the body's anchor minus its own (anchors scaled; a missing anchor counts as 0).
PreviewPoint layer_place(float base_x, float base_y, const CharPreviewLayer& body, const CharPreviewLayer& layer,
                         float scale, bool is_body);
// The layer's image (when it has one) centred on place + its offset, scaled.
void draw_preview_layer(ImDrawList* dl, const CharPreviewLayer& layer, PreviewPoint place, float scale);
// Text centred in the box at min of size.
void centred_text_in(ImDrawList* dl, ImVec2 min, ImVec2 size, ImU32 colour, const char* text);

// The modal dialog (opened by the caller with ImGui::OpenPopup("Create Character")).
void draw_create_dialog(CharCreate& cc, KeshNet& net, CharSelectFrame& f);
