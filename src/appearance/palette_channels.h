#pragma once

// Palette channels (groups of related palette entries that a character recolours by
// small signed offsets) and the pixel helpers that run when a decoded sprite frame
// becomes a texture.
//
// A palette is 1024 bytes: 256 entries of red, green, blue, alpha; entry 0 is the
// transparent entry. One offset step is worth 5 colour levels.

#include <cstdint>
#include <vector>

// One recolourable group of palette entries.
struct BodyPalChannel {
    uint32_t color = 0;           // mean colour of the entries: red bits 0-7, green 8-15, blue 16-23, 255 above
    std::vector<uint8_t> indices; // palette indices, ascending; always two or more
    int32_t off_r = 0;            // red offset, in steps
    int32_t off_g = 0;            // green offset, in steps
    int32_t off_b = 0;            // blue offset, in steps
    int32_t off_bright = 0;       // brightness offset, in steps
};

// The share of a frame's width that a row must hold as opaque pixels to be the feet
// row, and the alpha that a pixel must exceed to count (so 200 and above count).
inline constexpr float FEET_SHARE = 0.12f;
inline constexpr uint8_t FEET_ALPHA_BOUND = 199;

// Groups the used entries 1 to 255 whose largest component is 8 or more: an entry
// joins the group of the candidate before it unless their colours lie more than 90
// apart or their indices more than 2. Groups of two or more become channels (offsets
// 0), sorted by size, largest first. used holds one flag per palette index; missing
// flags count as clear.
std::vector<BodyPalChannel> detect_palette_channels(const uint8_t* palette, const std::vector<bool>& used);

// dst = src, then every entry of every channel with a non-zero offset gets
// 5 × (brightness + colour offset) added to each of its colour components, clamped to
// 0..255. Alpha is kept. src and dst must not overlap.
void apply_body_palette_channels(const uint8_t* src, uint8_t* dst, const std::vector<BodyPalChannel>& channels);

// dst = src; unless channel 0's offsets are all 0, the entries of channel 1 (when which
// is odd and more than which channels exist) or else of channel 0 become their grey
// luminance plus 5 × channel 0's colour offsets (brightness not added), clamped.
void apply_hair_palette_channels(const uint8_t* src, uint8_t* dst, const std::vector<BodyPalChannel>& channels,
                                 int which);

// 1 for the hair styles whose hair colour sits in the second channel, else 0.
int hair_color_channel(uint16_t hair_style);

// Turns width × height RGBA pixels into premultiplied alpha in place: alpha 255 kept,
// alpha 0 becomes all zero, otherwise each colour c becomes c × alpha / 255 rounded down.
// Does nothing for a null buffer or a size that is not positive.
void sprite_bleed_alpha(uint8_t* rgba, int width, int height);

// The feet row of a frame as a fraction of its height: the first row in storage order
// (row 0 is the bottom of a decoded frame) holding at least max(3, width × share)
// pixels whose alpha is above alpha_bound, divided by the height; 0 when no row does,
// or for a null buffer or a size that is not positive.
float compute_sprite_v_feet(const uint8_t* rgba, int width, int height, float share, uint8_t alpha_bound);
