#pragma once

// Character-select previews: a still figure per listed character (body, head, three
// headgear items and a garment), each layer one texture taken from frame 0 of action 0
// of its sprite, placed by that frame's layer offset. The body and head follow the
// character's palettes. Nothing is cached or logged here; the caller keeps the previews
// and deletes their textures (release_char_preview).
//
// Main thread, GL context current.

#include "data/item_icons.h"    // AssetReader
#include "net/kesh_net_types.h" // CharEntry

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One layer of a figure; all zero until filled. It owns its texture.
struct CharPreviewLayer {
    uint32_t texture = 0; // GL texture name; 0 when the layer has no image
    int32_t width = 0;    // image width, pixels
    int32_t height = 0;   // image height, pixels
    int32_t offset_x = 0; // x offset of the action layer that supplied the image, pixels
    int32_t offset_y = 0; // its y offset, pixels
    int32_t anchor_x = 0; // first anchor point of frame 0 of action 0
    int32_t anchor_y = 0;
    bool has_anchor = false; // that frame has at least one anchor point
};

// One figure; a plain value (copying copies the texture names).
struct CharPreview {
    bool body_ok = false; // the body layer received an image
    CharPreviewLayer body;
    CharPreviewLayer head;
    CharPreviewLayer headgear_1; // the entry's headgear view ids in their order
    CharPreviewLayer headgear_2;
    CharPreviewLayer headgear_3;
    CharPreviewLayer garment;
};

// The CPU half of a layer: what load_preview_layer uploads.
struct PreviewImage {
    bool has_anchor = false;
    int32_t anchor_x = 0, anchor_y = 0;
    bool has_image = false; // a layer of frame 0 names a non-empty frame
    int32_t width = 0, height = 0;
    int32_t offset_x = 0, offset_y = 0;
    std::vector<uint8_t> rgba; // the decoded frame's bytes, unchanged
};

// Decodes a layer's sheet and actions (palette: replaces the sheet's palette when it
// holds 1024 bytes or more). Throws what the readers throw.
PreviewImage decode_preview_image(const std::vector<uint8_t>& spr, const std::vector<uint8_t>& act,
                                  const std::vector<uint8_t>* palette);

// The palettes build_char_preview computes: the body's when the entry has a body
// palette and its sheet is found; the head's (the hair palette file, recoloured by the
// entry's hair palette when it has one). No value for none. A sheet that fails to
// decode here gives no palette; the layer loader then fails on it as well.
std::optional<std::vector<uint8_t>> preview_body_palette(const AssetReader& reader, const CharEntry& entry,
                                                         uint8_t sex);
std::optional<std::vector<uint8_t>> preview_head_palette(const AssetReader& reader, const CharEntry& entry,
                                                         uint8_t sex);

// Fills layer from path + ".spr" and ".act"; true when a texture was made. layer must
// come in all zero (an existing texture is not deleted). Upload: linear filtering,
// default wrap modes, no mipmaps, the decoded pixels as they are.
bool load_preview_layer(const AssetReader& reader, const std::string& path, CharPreviewLayer& layer,
                        const std::vector<uint8_t>* palette);

// The figure of entry; sex picks every path's sex word.
CharPreview build_char_preview(const AssetReader& reader, const CharEntry& entry, uint8_t sex);

// Deletes the six textures of preview and zeroes their names.
void release_char_preview(CharPreview& preview);
