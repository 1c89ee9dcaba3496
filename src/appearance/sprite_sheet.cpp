/*
 * Decodes a sprite file and its action file into frames ready for upload, swapping the palette
 * first where a recolour asks for it. prepare_sheet runs the whole sequence: decode, recolour,
 * shift the action layers, take over the pixels, then drop layers that address no frame. The
 * palette helpers detect the sheet's colour channels, give them offsets and return a new 1024-byte
 * palette, leaving the sprite for prepare_sheet to update. Nothing is shared between calls, and
 * exceptions from the decoders pass through to the caller.
 */
#include "appearance/sprite_sheet.h"

#include <algorithm>
#include <utility>

// =====================================================================================
// Palettes
// =====================================================================================

void set_channel_offsets(std::vector<BodyPalChannel>& channels, const Entity::Palette& palette)
{
    // The shorter list decides. With 3 channels only entries 0 to 2 are read; channels beyond the
    // palette's length keep the offsets they had.
    const size_t n = std::min(channels.size(), palette.size());
    for (size_t k = 0; k < n; ++k) {
        channels[k].off_r = palette[k].r;
        channels[k].off_g = palette[k].g;
        channels[k].off_b = palette[k].b;
        channels[k].off_bright = palette[k].brightness;
    }
}

std::array<uint8_t, 1024> body_palette_of(const Sprite& sprite, const Entity::Palette& palette)
{
    // Detection looks at the indices the pixels use, so the sprite must have been loaded with its
    // indices kept.
    std::vector<BodyPalChannel> channels =
        detect_palette_channels(sprite.palette.data(), sprite.used_palette_indices());
    set_channel_offsets(channels, palette);
    std::array<uint8_t, 1024> out{};
    apply_body_palette_channels(sprite.palette.data(), out.data(), channels);
    return out;
}

std::array<uint8_t, 1024> hair_palette_of(const Sprite& sprite, const Entity::Palette& palette, uint16_t hair_style)
{
    // Channels come from the sprite's current palette, so a palette file applied earlier
    // influences what is detected here.
    std::vector<BodyPalChannel> channels =
        detect_palette_channels(sprite.palette.data(), sprite.used_palette_indices());
    set_channel_offsets(channels, palette);
    std::array<uint8_t, 1024> out{};
    // Same steps as for the body, except that the hair style selects the channel to recolour.
    apply_hair_palette_channels(sprite.palette.data(), out.data(), channels, hair_color_channel(hair_style));
    return out;
}

// =====================================================================================
// Actions
// =====================================================================================

void drop_unaddressable_layers(Action& act, size_t frame_count)
{
    // Only layers are removed. Actions and frames stay even when emptied, so their numbering does
    // not shift, and the remaining layers keep their order.
    for (ActAction& action : act.actions)
        for (ActFrame& frame : action.frames)
            std::erase_if(frame.layers, [frame_count](const ActLayer& layer) {
                // With 5 frames, index 4 stays while 5 and -1 go. The sign is tested before the
                // cast to an unsigned type.
                return layer.sprite_index < 0 || static_cast<size_t>(layer.sprite_index) >= frame_count;
            });
}

// =====================================================================================
// Sheets
// =====================================================================================

bool recolour_keeps_indices(const SheetRecolour& recolour)
{
    switch (recolour.kind) {
    case SheetRecolour::PALETTE_FILE:
        // A missing or short file is never applied, so there is no later step that needs the
        // indices.
        return recolour.palette_file != nullptr && recolour.palette_file->size() >= 1024;
    case SheetRecolour::BODY:
    case SheetRecolour::HEAD:
        // Both kinds detect channels from the used indices, whether or not a palette file is
        // present.
        return true;
    case SheetRecolour::NONE:
        break;
    }
    return false;
}

PreparedSheet prepare_sheet(const std::vector<uint8_t>& spr, const std::vector<uint8_t>& act,
                            const SheetRecolour& recolour, bool measure_feet)
{
    Sprite sprite;
    // The choice has to be made at load time, because the palette is reapplied only after
    // decoding.
    sprite.load(spr, recolour_keeps_indices(recolour));

    // Has to stay the same test as in recolour_keeps_indices, or a palette could be reapplied to a
    // sheet loaded without its indices. 1024 bytes are 256 colours of 4 bytes.
    const bool file_palette = recolour.palette_file != nullptr && recolour.palette_file->size() >= 1024;
    switch (recolour.kind) {
    case SheetRecolour::NONE:
        break;
    case SheetRecolour::PALETTE_FILE:
        if (file_palette)
            sprite.reapply_palette(recolour.palette_file->data());
        break;
    case SheetRecolour::BODY:
        if (recolour.channels != nullptr) {
            const std::array<uint8_t, 1024> palette = body_palette_of(sprite, *recolour.channels);
            sprite.reapply_palette(palette.data());
        }
        break;
    case SheetRecolour::HEAD:
        // The file goes first: applied after the hair recolour, it would replace the recoloured
        // palette.
        if (file_palette)
            sprite.reapply_palette(recolour.palette_file->data());
        if (recolour.channels != nullptr) {
            const std::array<uint8_t, 1024> palette = hair_palette_of(sprite, *recolour.channels, recolour.hair_style);
            sprite.reapply_palette(palette.data());
        }
        break;
    }

    PreparedSheet out;
    out.indexed_count = sprite.indexed_count;
    out.act.load(act);
    // With 10 indexed frames, an RGBA layer with index 2 becomes 12. This must precede the removal
    // of layers at the end, which compares against the unified frame list.
    out.act.apply_indexed_offset(out.indexed_count);

    // Sized up front so that a skipped frame still occupies its slot and later frame indices stay
    // correct.
    out.frames.resize(sprite.frames.size());
    for (size_t i = 0; i < sprite.frames.size(); ++i) {
        SpriteFrame& in = sprite.frames[i];
        if (in.width <= 0 || in.height <= 0)
            continue;
        // Widened before multiplying: 40000 × 40000 × 4 is 6,400,000,000, too large for 32 bits.
        const uint64_t bytes = static_cast<uint64_t>(in.width) * static_cast<uint64_t>(in.height) * 4;
        // A frame with too few pixel bytes stays empty rather than being read past its end.
        if (in.rgba.size() < bytes)
            continue;
        PreparedFrame& f = out.frames[i];
        f.width = in.width;
        f.height = in.height;
        // Measured before the move below, which takes the pixels out of the source frame.
        if (measure_feet)
            f.v_feet = compute_sprite_v_feet(in.rgba.data(), in.width, in.height, FEET_SHARE, FEET_ALPHA_BOUND);
        f.rgba = std::move(in.rgba); // the sheet is dropped here, so its pixels are taken, not copied
        sprite_bleed_alpha(f.rgba.data(), f.width, f.height);
    }
    // The count includes empty slots, so a layer that points at an empty frame is kept.
    drop_unaddressable_layers(out.act, out.frames.size());
    return out;
}
