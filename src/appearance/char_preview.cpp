/*
 * Builds a still figure from a character entry by loading each layer separately. For the body and
 * head a palette is worked out first, which decodes the sheet once for its colours;
 * load_preview_layer then reads the files again, has decode_preview_image pick one image on the
 * CPU, and uploads it. A layer that fails leaves its texture at 0 and does not stop the others.
 * The textures belong to the CharPreview until release_char_preview deletes them.
 */
#include "appearance/char_preview.h"

#include "appearance/player_paths.h"
#include "appearance/sprite_names.h"
#include "appearance/sprite_sheet.h"
#include "resources/action.h"
#include "resources/sprite.h"

#include <GL/glew.h>

#include <exception>
#include <utility>

// =====================================================================================
// Decoding
// =====================================================================================

PreviewImage decode_preview_image(const std::vector<uint8_t>& spr, const std::vector<uint8_t>& act,
                                  const std::vector<uint8_t>* palette)
{
    PreviewImage out;
    Sprite sprite;
    // Palette indices are kept only when a palette was passed, because recolouring below works
    // from them.
    sprite.load(spr, palette != nullptr);
    if (palette != nullptr && palette->size() >= 1024)
        sprite.reapply_palette(palette->data());
    Action action;
    action.load(act);
    // Needs indexed_count, so it runs after the sheet is loaded, and it must run before
    // sprite_index is used to index sprite.frames.
    action.apply_indexed_offset(sprite.indexed_count);
    if (action.actions.empty() || action.actions[0].frames.empty())
        return out;
    const ActFrame& frame = action.actions[0].frames[0];
    // Read before the layers, so a frame without a usable image still reports its anchor.
    if (!frame.anchors.empty()) {
        out.has_anchor = true;
        out.anchor_x = frame.anchors[0].x;
        out.anchor_y = frame.anchors[0].y;
    }
    for (const ActLayer& layer : frame.layers) {
        // The first usable layer wins. With sprite indices -1, 3 and 5, the -1 is skipped, 3 is
        // taken if its frame has pixels, and 5 is then never looked at.
        if (layer.sprite_index < 0 || static_cast<size_t>(layer.sprite_index) >= sprite.frames.size())
            continue;
        SpriteFrame& f = sprite.frames[static_cast<size_t>(layer.sprite_index)];
        if (f.width <= 0 || f.height <= 0 || f.rgba.empty())
            continue;
        out.has_image = true;
        out.width = f.width;
        out.height = f.height;
        out.offset_x = layer.x;
        out.offset_y = layer.y;
        // Moving the pixels out is fine because sprite is local and ends with this call.
        out.rgba = std::move(f.rgba);
        break;
    }
    return out;
}

namespace {

// path + ".spr" decoded with its palette indices kept; no value when it is missing or
// malformed.
std::optional<Sprite> indexed_sheet(const AssetReader& reader, const std::string& path)
{
    std::optional<std::vector<uint8_t>> spr = reader(path + ".spr");
    if (!spr || spr->empty())
        return std::nullopt;
    try {
        Sprite sprite;
        sprite.load(*spr, true);
        return sprite;
    } catch (const std::exception&) {
        return std::nullopt; // the layer loader fails on the same file and says so by its result
    }
}

std::vector<uint8_t> to_vector(const std::array<uint8_t, 1024>& palette)
{
    return std::vector<uint8_t>(palette.begin(), palette.end());
}

} // namespace

std::optional<std::vector<uint8_t>> preview_body_palette(const AssetReader& reader, const CharEntry& entry, uint8_t sex)
{
    if (!entry.body_pal_set)
        return std::nullopt;
    std::optional<Sprite> sprite = indexed_sheet(reader, player_body_path(entry.job, sex));
    if (!sprite)
        return std::nullopt;
    return to_vector(body_palette_of(*sprite, entry.body_pal));
}

std::optional<std::vector<uint8_t>> preview_head_palette(const AssetReader& reader, const CharEntry& entry, uint8_t sex)
{
    std::vector<uint8_t> file;
    // Hair colour 0 reads no palette file, so the colours come from the sheet itself unless
    // hair_pal_set changes them.
    if (entry.hair_color != 0) {
        std::optional<std::vector<uint8_t>> bytes = reader(hair_palette_path(entry.hair_style, sex, entry.hair_color));
        if (bytes)
            file = std::move(*bytes);
    }
    if (entry.hair_pal_set) {
        std::optional<Sprite> sprite = indexed_sheet(reader, player_head_path(entry.hair_style, sex));
        if (sprite) {
            // The file's palette goes in before hair_palette_of runs, so the entry's recolouring
            // starts from the chosen hair colour rather than from the sheet's original colours.
            if (file.size() >= 1024)
                sprite->reapply_palette(file.data());
            return to_vector(hair_palette_of(*sprite, entry.hair_pal, entry.hair_style));
        }
    }
    // Reached when the entry has no hair palette of its own or the head sheet could not be
    // decoded; the plain file is then the result. A file under 1024 bytes is still returned, but
    // decode_preview_image ignores it.
    if (file.empty())
        return std::nullopt;
    return file;
}

// =====================================================================================
// Layers
// =====================================================================================

bool load_preview_layer(const AssetReader& reader, const std::string& path, CharPreviewLayer& layer,
                        const std::vector<uint8_t>* palette)
{
    if (path.empty())
        return false;
    std::optional<std::vector<uint8_t>> spr = reader(path + ".spr");
    std::optional<std::vector<uint8_t>> act = reader(path + ".act");
    if (!spr || spr->empty() || !act || act->empty())
        return false;
    PreviewImage image;
    // Catches everything so that a malformed file costs one layer, not the whole figure.
    try {
        image = decode_preview_image(*spr, *act, palette);
    } catch (...) {
        return false;
    }
    // Stored before the image test, so a false result can still leave an anchor in layer.
    if (image.has_anchor) {
        layer.has_anchor = true;
        layer.anchor_x = image.anchor_x;
        layer.anchor_y = image.anchor_y;
    }
    if (!image.has_image)
        return false;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    // The minifying filter has to be set: OpenGL's default expects mipmaps, and with level 0 alone
    // the texture would be incomplete and not sample properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    layer.texture = texture;
    layer.width = image.width;
    layer.height = image.height;
    layer.offset_x = image.offset_x;
    layer.offset_y = image.offset_y;
    return true;
}

// =====================================================================================
// Figures
// =====================================================================================

CharPreview build_char_preview(const AssetReader& reader, const CharEntry& entry, uint8_t sex)
{
    CharPreview preview;
    const std::optional<std::vector<uint8_t>> body_palette = preview_body_palette(reader, entry, sex);
    // Only the body's result is kept, in body_ok. For the other layers a texture of 0 is the sign
    // that nothing was loaded.
    preview.body_ok = load_preview_layer(reader, player_body_path(entry.job, sex), preview.body,
                                         body_palette ? &*body_palette : nullptr);
    const std::optional<std::vector<uint8_t>> head_palette = preview_head_palette(reader, entry, sex);
    load_preview_layer(reader, player_head_path(entry.hair_style, sex), preview.head,
                       head_palette ? &*head_palette : nullptr);
    // The slots are filled in the order bottom, top, mid, so headgear_2 is the top item and
    // headgear_3 the middle one.
    load_preview_layer(reader, hat_path(entry.head_bottom, sex), preview.headgear_1, nullptr);
    load_preview_layer(reader, hat_path(entry.head_top, sex), preview.headgear_2, nullptr);
    load_preview_layer(reader, hat_path(entry.head_mid, sex), preview.headgear_3, nullptr);
    load_preview_layer(reader, robe_path(entry.robe, entry.job, sex), preview.garment, nullptr);
    return preview;
}

void release_char_preview(CharPreview& preview)
{
    // The list holds pointers so that zeroing reaches preview itself, which makes a second call do
    // nothing. Copies of the figure keep the old names and must not be drawn or released
    // afterwards.
    for (CharPreviewLayer* layer : {&preview.body, &preview.head, &preview.headgear_1, &preview.headgear_2,
                                    &preview.headgear_3, &preview.garment}) {
        if (layer->texture != 0) {
            const GLuint name = layer->texture;
            glDeleteTextures(1, &name);
            layer->texture = 0;
        }
    }
}
