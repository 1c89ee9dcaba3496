#pragma once

// The CPU half of every sprite loader of player and entity looks: a sprite sheet and
// its actions decoded, recoloured where asked, and turned into frames ready for upload
// (premultiplied alpha, feet row measured). The GL half (sprite_upload.h) turns the
// frames into textures.
//
// Frames keep the sheet's unified order (palette-indexed frames first, then RGBA
// frames); the action's RGBA-type layers are shifted by the palette-indexed count, so
// every layer's frame index addresses the frame list directly. Layers whose index does
// not address it (negative, or not below the frame count) are dropped once here, so a
// drawing loop never has to check.

#include "appearance/palette_channels.h"
#include "net/kesh_net_types.h" // Entity::Palette
#include "resources/action.h"
#include "resources/sprite.h"

#include <array>
#include <cstdint>
#include <vector>

// One sprite frame on the GPU.
struct SpriteTex {
    uint32_t texture = 0; // GL texture name; 0 for an empty frame
    int32_t width = 0;    // pixels; 0 for an empty frame
    int32_t height = 0;   // pixels; 0 for an empty frame
    float v_feet = 0.0f;  // feet row as a fraction of the height from the bottom edge; 0 when not measured
};

// One decoded frame ready for upload.
struct PreparedFrame {
    int32_t width = 0;         // pixels; 0 for an empty frame
    int32_t height = 0;        // pixels; 0 for an empty frame
    float v_feet = 0.0f;       // compute_sprite_v_feet of the frame's own pixels; 0 when not measured
    std::vector<uint8_t> rgba; // width × height × 4, premultiplied alpha, bottom row first; empty for an empty frame
};

// A decoded sheet with its actions.
struct PreparedSheet {
    std::vector<PreparedFrame> frames; // one per decoded frame, unified order
    Action act;                        // RGBA-type layers shifted; unaddressable layers dropped
    uint64_t indexed_count = 0;        // palette-indexed frames of the sheet (the shift applied to act)
};

// How a sheet is recoloured before its frames are prepared.
struct SheetRecolour {
    enum Kind {
        NONE,         // the sheet's own palette
        PALETTE_FILE, // palette_file replaces the palette when it holds 1024 bytes or more
        BODY,         // body channels recoloured by *channels
        HEAD,         // palette_file as above (when given), then the hair channel recoloured by *channels
    };
    Kind kind = NONE;
    const std::vector<uint8_t>* palette_file = nullptr; // PALETTE_FILE, HEAD; may be null
    const Entity::Palette* channels = nullptr;          // BODY, HEAD; must be set for them
    uint16_t hair_style = 0;                            // HEAD: picks the hair channel
};

// Decodes spr and act, recolours, and prepares every frame (feet measured when
// measure_feet). Throws what the sprite and action readers throw (std::exception).
PreparedSheet prepare_sheet(const std::vector<uint8_t>& spr, const std::vector<uint8_t>& act,
                            const SheetRecolour& recolour, bool measure_feet);

// Whether a sheet decoded with these options has to keep its palette indices.
bool recolour_keeps_indices(const SheetRecolour& recolour);

// Channel k (k < 12 and below the channel count) takes the offsets of entry k of palette.
void set_channel_offsets(std::vector<BodyPalChannel>& channels, const Entity::Palette& palette);

// The body palette of a sheet decoded with its indices kept: its channels with the
// offsets of palette, applied to its palette.
std::array<uint8_t, 1024> body_palette_of(const Sprite& sprite, const Entity::Palette& palette);

// The hair palette of a sheet decoded with its indices kept (and any palette file
// already applied): its channels with the offsets of palette, the hair channel of
// hair_style recoloured.
std::array<uint8_t, 1024> hair_palette_of(const Sprite& sprite, const Entity::Palette& palette, uint16_t hair_style);

// Removes every layer whose frame index is negative or not below frame_count.
void drop_unaddressable_layers(Action& act, size_t frame_count);
