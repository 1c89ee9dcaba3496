#pragma once

// The stylist: an NPC's "#stylist" cut-in opens a window in which the player picks a new
// hair style and recolours the hair and body palette channels of the own character, seen
// live on the own sprite in the world. "Apply" sends the new look; "Cancel" and the close
// box put the look at opening back. Each of the three ends the conversation.
//
// The decoding half (sheets read, recoloured and turned into bled frames) is plain code;
// the own sprite's textures are replaced by the GL half.

#include "app/world/player_sprites.h"
#include "appearance/palette_channels.h"
#include "data/item_icons.h" // AssetReader
#include "net/kesh_net_types.h"
#include "resources/action.h"

#include <cstdint>
#include <optional>
#include <vector>

class KeshNet;
struct ImFont;

// =============================================================================================
// Types
// =============================================================================================

inline constexpr int32_t STYLIST_STYLE_MIN = 1;
inline constexpr int32_t STYLIST_STYLE_MAX = 42;
inline constexpr int32_t STYLIST_OFFSET_MIN = -8; // channel offsets the sliders allow
inline constexpr int32_t STYLIST_OFFSET_MAX = 8;
inline constexpr float STYLIST_WIDTH = 360.0f;     // the window's width where the display has room
inline constexpr float STYLIST_MIN_WIDTH = 300.0f; // narrowest it gets beside the character

// The stylist while it is up, and what it needs to put the look back.
struct StylistState {
    bool stylist_open = false;                         // the stylist is up; walking stops meanwhile
    bool stylist_window_open = true;                   // close-box flag of the window (set before it each frame)
    int32_t stylist_style = 1;                         // hair style being chosen, 1..42
    int32_t stylist_style_orig = 1;                    // the own style when the stylist opened
    int32_t stylist_color = 0;                         // hair colour number the own head is shown with
    int32_t stylist_color_orig = 0;                    // the own colour when the stylist opened
    int32_t stylist_built_style = -1;                  // style the own head was last rebuilt for; -1 forces a rebuild
    int32_t stylist_built_color = -1;                  // colour the own head was last rebuilt for; -1 forces a rebuild
    std::vector<BodyPalChannel> stylist_hair_channels; // channels of the own head (only channel 0 is edited)
    std::vector<BodyPalChannel> stylist_hair_orig;     // copy taken at opening
    std::vector<BodyPalChannel> stylist_body_channels; // channels of the own body
    std::vector<BodyPalChannel> stylist_body_orig;     // copy taken at opening
    std::vector<uint8_t> stylist_hair_palette;         // 1024 bytes the hair offsets apply to; empty when none
    std::vector<uint8_t> stylist_body_palette;         // 1024 bytes the body offsets apply to; empty when none
    int32_t stylist_body_sel = 0;                      // selected body channel
    bool stylist_hair_dirty = false;                   // hair offsets changed: recolour the head this frame
    bool stylist_body_dirty = false;                   // body offsets changed: recolour the body this frame
    float stylist_width = STYLIST_WIDTH;               // window width, px, chosen when the window appears
    bool stylist_place_again = false;                  // placed before its height was known: place it anew
};

// A box on the screen, pixels: the own character's, which the stylist opens beside, or the
// HUD launcher's, which it opens clear of.
struct ScreenBox {
    bool known = false; // the thing was placed on the screen (this frame or the last)
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
};
using CharacterBox = ScreenBox;

// Where the stylist window opens: its top-left corner and its width.
struct StylistPlace {
    float x = 0.0f;
    float y = 0.0f;
    float width = STYLIST_WIDTH;
};

// One decoded own frame, ready for upload: bled pixels, bottom row first.
struct OwnFrameImage {
    int32_t width = 0;
    int32_t height = 0;
    float v_feet = 0.0f;       // feet row fraction (compute_sprite_v_feet)
    std::vector<uint8_t> rgba; // empty for an empty frame
};

// A rebuilt own head: frames, action, and the palette and channels the offsets apply to.
struct OwnHeadBuild {
    std::vector<OwnFrameImage> frames;
    Action action;
    std::vector<uint8_t> palette;         // the sheet's palette (hair palette file applied)
    std::vector<BodyPalChannel> channels; // detected anew, offsets carried over
};

// =============================================================================================
// Decisions
// =============================================================================================

int32_t stylist_prev_style(int32_t style); // 1 wraps to 42
int32_t stylist_next_style(int32_t style); // 42 wraps to 1
// The style the stylist opens at for the own hair style: the same number, but style 0, which
// is drawn with the head of style 1, is style 1 (the first style the slider offers).
int32_t stylist_opening_style(uint16_t hair_style);

// The own character's box from its foot point on the screen and its scale (screen pixels per
// sprite pixel): a figure some 64 sprite pixels wide and 120 tall standing on the point.
CharacterBox own_character_box(float foot_x, float foot_y, float scale);
// Where the stylist opens on a display of display_w x display_h, given the window's height
// (0 when not known yet): beside the character, not over it, so that the recolouring shows.
// On the right of its box when the window fits there, else on the left, else on the side
// with more room, narrowed (down to STYLIST_MIN_WIDTH) to fit that side; 12 px from the box
// and at least 8 px inside the display's edges; vertically centred on the box, inside the
// display, and 12 px below the launcher where it would reach under it (unless the display is
// too short for that). A character not on the screen counts as standing at the display's
// centre.
StylistPlace stylist_place(float display_w, float display_h, float window_h, const CharacterBox& character,
                           const ScreenBox& launcher = {});

// A 48-byte palette from the first 12 channels (R, G, B, brightness cut to int8; the rest 0).
Entity::Palette palette_from_channels(const std::vector<BodyPalChannel>& channels);
// Channel k (below 12 and the count) takes R, G, B and brightness of palette entry k.
void channels_take_palette(std::vector<BodyPalChannel>& channels, const Entity::Palette& palette);

// "Reset Look" is offered: the style or one of the opening channels' R, G or B changed.
bool stylist_look_changed(const StylistState& s);

// =============================================================================================
// Opening and closing
// =============================================================================================

// Opens the stylist on the own look: style and colour, and (with game data) the channels of
// the own body and head sheets with the own palettes' offsets. Clears the request flag.
void open_stylist(StylistState& s, KeshNet& net, const AssetReader& reader, bool game_data_loaded);

// "Apply": sends the style with colour 0 and the palettes, takes the new look as the own
// look (network client, character list entry, own entity), closes the conversation.
void stylist_apply(StylistState& s, KeshNet& net);
// "Cancel": the look at opening back (rebuilt next), conversation closed.
void stylist_cancel(StylistState& s, KeshNet& net);
// The close box: as Cancel, but the own head is rebuilt for the opening look in this frame
// (the caller runs stylist_rebuild_own_sprites from the head rebuild).
void stylist_close_box(StylistState& s, KeshNet& net);

// =============================================================================================
// Own sprite rebuild
// =============================================================================================

// The decoding halves. Each returns none when a file is missing or does not decode (one log
// line for a decode failure).
std::optional<OwnHeadBuild> build_own_head(const AssetReader& reader, int32_t style, uint8_t sex, int32_t color,
                                           const std::vector<BodyPalChannel>& old_channels);
std::optional<std::vector<OwnFrameImage>> recolour_own_head(const AssetReader& reader, int32_t style, uint8_t sex,
                                                            int32_t color, const std::vector<uint8_t>& palette,
                                                            const std::vector<BodyPalChannel>& channels);
std::optional<std::vector<OwnFrameImage>> recolour_own_body(const AssetReader& reader, uint16_t job, uint8_t sex,
                                                            const std::vector<uint8_t>& palette,
                                                            const std::vector<BodyPalChannel>& channels);

// Rebuilds the own head when the style or colour differs from the last build, else
// recolours it while the hair is dirty; then recolours the body while it is dirty (GL).
// force_head_rebuild runs the rebuild for the current markers (the close box).
// The own sprite set is the one the own character is drawn with (its body and head frames,
// head action and head-loaded flag; a recolour keeps the feet fractions).
void stylist_rebuild_own_sprites(StylistState& s, const KeshNet& net, const AssetReader& reader, PlayerSpriteSet& own,
                                 bool force_head_rebuild = false);

// =============================================================================================
// The window (main thread, inside the GUI frame)
// =============================================================================================

// Draws the window and carries out its buttons; the own sprites (when given) follow in the
// same frame. The window opens beside the own character's box, clear of the launcher's
// (stylist_place), and can be dragged while it is up.
void draw_stylist(StylistState& s, KeshNet& net, const AssetReader& reader, PlayerSpriteSet* own, float width,
                  float height, ImFont* header_font, ImFont* body_font, const CharacterBox& character = {},
                  const ScreenBox& launcher = {});
