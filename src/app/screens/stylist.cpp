/*
 * Runs the stylist window, which previews a new hair style and recoloured hair and body on the
 * player's own sprite before sending them to the server. Opening loads the body and head sheets,
 * splits their palettes into channels and keeps a copy of the starting look. Controls only change
 * StylistState and set dirty flags; at the end of each drawn frame stylist_rebuild_own_sprites
 * compares the wanted style and colour with the built ones, and reloads the head or repaints the
 * existing frames. Apply stores and sends the look, while the other ways out restore the starting
 * copy, so that same rebuild also undoes the preview.
 */
#include "app/screens/stylist.h"

#include "appearance/player_paths.h"
#include "net/kesh_net.h"
#include "render/texture_upload.h"
#include "resources/sprite.h"
#include "services/log.h"
#include "ui/ui_style.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <imgui.h>
#include <imgui_internal.h>
#include <string>

// =============================================================================================
// Decisions
// =============================================================================================

int32_t stylist_prev_style(int32_t style)
{
    // Wraps from the lowest style to the highest. The min matters because a character can open
    // with a style above the range: from STYLIST_STYLE_MAX + 5 one step back lands on
    // STYLIST_STYLE_MAX, not on MAX + 4.
    return style <= STYLIST_STYLE_MIN ? STYLIST_STYLE_MAX : std::min(style - 1, STYLIST_STYLE_MAX);
}

int32_t stylist_next_style(int32_t style)
{
    // The mirror of the step back: the top style and anything above it wrap to the lowest, and a
    // value far below the range is lifted straight to STYLIST_STYLE_MIN.
    return style >= STYLIST_STYLE_MAX ? STYLIST_STYLE_MIN : std::max(style + 1, STYLIST_STYLE_MIN);
}

// Only 0 is replaced. A style above STYLIST_STYLE_MAX passes through unchanged, so the window can
// open on a value outside its own range; stylist_apply clamps it before sending.
int32_t stylist_opening_style(uint16_t hair_style) { return hair_style == 0 ? STYLIST_STYLE_MIN : hair_style; }

// The box stands on the foot point, with y growing downwards, and scales around it. Feet at (400,
// 300) with scale 2 give x 336 to 464 and y 60 to 300.
CharacterBox own_character_box(float foot_x, float foot_y, float scale)
{
    constexpr float HALF_WIDTH = 32.0f; // sprite px
    constexpr float HEIGHT = 120.0f;    // sprite px
    CharacterBox b;
    b.known = true;
    b.x0 = foot_x - HALF_WIDTH * scale;
    b.x1 = foot_x + HALF_WIDTH * scale;
    b.y0 = foot_y - HEIGHT * scale;
    b.y1 = foot_y;
    return b;
}

// Prefers the full width to the right of the character, then to the left, and otherwise shrinks
// into the roomier side. On a 1024 x 768 display an unknown character is taken to stand at (512,
// 384), so its box is x 480 to 544 and both sides offer 460. A window 400 high is centred on y 324
// and starts at 124; a launcher ending at y 200 in the same columns pushes it down to 212.
StylistPlace stylist_place(float display_w, float display_h, float window_h, const CharacterBox& character,
                           const ScreenBox& launcher)
{
    constexpr float GAP = 12.0f;   // between the box and the window
    constexpr float MARGIN = 8.0f; // between the window and the display's edge
    CharacterBox c = character;
    if (!c.known)
        c = own_character_box(display_w * 0.5f, display_h * 0.5f, 1.0f);
    // Both rooms already have the gap and the margin taken off, so they compare directly with a
    // window width. They turn negative when the character stands at or beyond a display edge.
    const float room_right = display_w - MARGIN - (c.x1 + GAP);
    const float room_left = c.x0 - GAP - MARGIN;
    StylistPlace p;
    if (room_right >= STYLIST_WIDTH) {
        p.x = c.x1 + GAP;
    } else if (room_left >= STYLIST_WIDTH) {
        p.x = c.x0 - GAP - STYLIST_WIDTH;
    } else if (room_right >= room_left) {
        // On a very narrow display the minimum width wins over the free room, so the window may
        // then cover part of the character.
        p.width = std::max(room_right, STYLIST_MIN_WIDTH);
        p.x = c.x1 + GAP;
    } else {
        p.width = std::max(room_left, STYLIST_MIN_WIDTH);
        p.x = c.x0 - GAP - p.width;
    }
    // The inner max keeps the upper bound at 0 or more when the window is wider than the display;
    // std::clamp requires its low bound not to exceed the high one.
    p.x = std::clamp(p.x, 0.0f, std::max(display_w - p.width, 0.0f));
    const float middle = (c.y0 + c.y1) * 0.5f;
    float highest = std::min(MARGIN, display_h);
    // The launcher limits the height only when its columns overlap the window's; beside it the
    // window may go up to the margin.
    if (launcher.known && p.x < launcher.x1 && launcher.x0 < p.x + p.width)
        highest = std::max(highest, launcher.y1 + GAP);
    // The display's bottom edge wins over the launcher: the window stays whole on the display.
    p.y = std::min(std::max(middle - window_h * 0.5f, highest), std::max(display_h - MARGIN - window_h, 0.0f));
    return p;
}

namespace {

// Channel offsets are 32-bit while a stored palette holds 8-bit ones, so out-of-range values
// saturate instead of wrapping: 200 becomes 127 and -200 becomes -128.
int8_t to_int8(int32_t v) { return static_cast<int8_t>(std::clamp<int32_t>(v, INT8_MIN, INT8_MAX)); }

// Brightness is left out on purpose of the comparison's use here: the window has no control for
// it, so it can't be a change the player made.
bool rgb_differs(const BodyPalChannel& a, const BodyPalChannel& b)
{
    return a.off_r != b.off_r || a.off_g != b.off_g || a.off_b != b.off_b;
}

// Compares only the channels both lists have. Another head sheet may yield a different number of
// channels, and that alone doesn't count as a recolour; the style comparison in
// stylist_look_changed covers it.
bool any_rgb_differs(const std::vector<BodyPalChannel>& now, const std::vector<BodyPalChannel>& orig)
{
    const size_t n = std::min(now.size(), orig.size());
    for (size_t i = 0; i < n; ++i)
        if (rgb_differs(now[i], orig[i]))
            return true;
    return false;
}

bool rgb_zero(const BodyPalChannel& c) { return c.off_r == 0 && c.off_g == 0 && c.off_b == 0; }

} // namespace

// Entries without a channel stay zero, and channels beyond the palette's size are dropped.
// Brightness is carried along although the window never edits it, so applying a look doesn't lose
// it.
Entity::Palette palette_from_channels(const std::vector<BodyPalChannel>& channels)
{
    Entity::Palette p{};
    for (size_t i = 0; i < p.size() && i < channels.size(); ++i) {
        p[i].r = to_int8(channels[i].off_r);
        p[i].g = to_int8(channels[i].off_g);
        p[i].b = to_int8(channels[i].off_b);
        p[i].brightness = to_int8(channels[i].off_bright);
    }
    return p;
}

// Overwrites the offsets only. Each channel keeps the rest of what detection found, and channels
// past the palette's end keep their offsets.
void channels_take_palette(std::vector<BodyPalChannel>& channels, const Entity::Palette& palette)
{
    for (size_t i = 0; i < palette.size() && i < channels.size(); ++i) {
        channels[i].off_r = palette[i].r;
        channels[i].off_g = palette[i].g;
        channels[i].off_b = palette[i].b;
        channels[i].off_bright = palette[i].brightness;
    }
}

// Enables "Reset Look". The hair colour number isn't compared, since no control in the window
// changes it.
bool stylist_look_changed(const StylistState& s)
{
    return s.stylist_style != s.stylist_style_orig || any_rgb_differs(s.stylist_hair_channels, s.stylist_hair_orig) ||
           any_rgb_differs(s.stylist_body_channels, s.stylist_body_orig);
}

// =============================================================================================
// Internal helpers
// =============================================================================================

namespace {

constexpr size_t PALETTE_BYTES = 1024;
constexpr size_t LOOK_CHANGES_MAX = 64; // character ids the look-changed list holds

// The sheet's palette as a byte vector.
std::vector<uint8_t> palette_of(const Sprite& sprite) { return {sprite.palette.begin(), sprite.palette.end()}; }

// Applies a hair palette file of the style, sex and colour when it holds a whole palette.
void apply_hair_palette_file(const AssetReader& reader, Sprite& sprite, int32_t style, uint8_t sex, int32_t color)
{
    // Colour 0 means the sheet's own palette, so no file is looked up.
    if (color == 0)
        return;
    const std::optional<std::vector<uint8_t>> pal = reader(
        hair_palette_path(static_cast<uint16_t>(style), sex, static_cast<uint16_t>(std::clamp(color, 0, 0xFFFF))));
    // reapply_palette gets a bare pointer without a length, so a file shorter than a whole palette
    // is ignored and the sheet keeps its colours.
    if (pal && pal->size() >= PALETTE_BYTES)
        sprite.reapply_palette(pal->data());
}

std::string head_path(int32_t style, uint8_t sex)
{
    return player_head_path(static_cast<uint16_t>(std::clamp(style, 0, 0xFFFF)), sex);
}

// Every decoded frame, bled and measured.
std::vector<OwnFrameImage> frame_images(const Sprite& sprite)
{
    // The result has one entry for each sheet frame, in the same order. A frame without pixels
    // leaves an empty entry instead of being skipped, because actions and the texture lists
    // address frames by index.
    std::vector<OwnFrameImage> out(sprite.frames.size());
    for (size_t i = 0; i < sprite.frames.size(); ++i) {
        const SpriteFrame& f = sprite.frames[i];
        if (f.width <= 0 || f.height <= 0 || f.rgba.empty())
            continue;
        OwnFrameImage& img = out[i];
        img.width = f.width;
        img.height = f.height;
        img.rgba = f.rgba;
        sprite_bleed_alpha(img.rgba.data(), img.width, img.height);
        img.v_feet = compute_sprite_v_feet(img.rgba.data(), img.width, img.height, FEET_SHARE, FEET_ALPHA_BOUND);
    }
    return out;
}

uint32_t upload_frame(const OwnFrameImage& img)
{
    return upload_rgba_texture(img.rgba.data(), img.width, img.height, true, true);
}

// New textures for the frames both lists hold (a recolour: sizes taken, feet kept).
void retexture_frames(std::vector<SpriteTex>& frames, const std::vector<OwnFrameImage>& images)
{
    // Frames past the shorter list, and those whose image is empty, keep their present texture.
    // Matching by index is right only when both lists come from the same sheet.
    const size_t n = std::min(frames.size(), images.size());
    for (size_t i = 0; i < n; ++i) {
        const OwnFrameImage& img = images[i];
        if (img.width <= 0 || img.height <= 0 || img.rgba.empty())
            continue;
        // The old texture goes first, since the next line overwrites its only handle in this list.
        delete_texture(frames[i].texture);
        frames[i].texture = upload_frame(img);
        frames[i].width = img.width;
        frames[i].height = img.height;
    }
}

// Clearing comes after the deletions, because the list holds the handles needed to delete the
// textures.
void delete_frames(std::vector<SpriteTex>& frames)
{
    for (SpriteTex& f : frames)
        delete_texture(f.texture);
    frames.clear();
}

// Keeps a list of distinct ids in order of first change. A repeated id stays where it is; when a
// 65th id arrives, the front one is dropped, so the list never grows past LOOK_CHANGES_MAX through
// this function.
void note_look_change(CharSelectState& cs, uint32_t char_id)
{
    std::vector<uint32_t>& ids = cs.palette_updated_chars;
    if (std::find(ids.begin(), ids.end(), char_id) != ids.end())
        return;
    if (ids.size() >= LOOK_CHANGES_MAX)
        ids.erase(ids.begin());
    ids.push_back(char_id);
}

// The pointer goes into the character list itself, so use it before anything adds or removes
// entries. Null when the list doesn't hold the current character.
CharEntry* own_entry(KeshNet& net)
{
    for (CharEntry& e : net.char_select_.chars)
        if (e.char_id == net.character_.char_id)
            return &e;
    return nullptr;
}

// The channels of a sheet loaded with its indices kept, with the offsets of a palette when
// one is set.
std::vector<BodyPalChannel> sheet_channels(const Sprite& sprite, const Entity::Palette* offsets)
{
    // Detection works on the palette as it stands in the sprite, so apply a hair palette file
    // before calling this.
    std::vector<BodyPalChannel> ch = detect_palette_channels(sprite.palette.data(), sprite.used_palette_indices());
    if (offsets)
        channels_take_palette(ch, *offsets);
    return ch;
}

// Restores the opening channels (when kept) and marks them dirty.
void restore_channels(StylistState& s, bool hair_dirty)
{
    // An empty opening list means that sheet gave no channels when the window opened; the current
    // channels are then left alone and not marked. Callers that force a full head rebuild pass
    // hair_dirty as false, since the rebuild paints the channels anyway.
    if (!s.stylist_body_orig.empty()) {
        s.stylist_body_channels = s.stylist_body_orig;
        s.stylist_body_dirty = true;
    }
    if (!s.stylist_hair_orig.empty()) {
        s.stylist_hair_channels = s.stylist_hair_orig;
        if (hair_dirty)
            s.stylist_hair_dirty = true;
    }
}

} // namespace

// =============================================================================================
// Opening and closing
// =============================================================================================

void open_stylist(StylistState& s, KeshNet& net, const AssetReader& reader, bool game_data_loaded)
{
    log_write("[Stylist] cutin '#stylist' detected \xE2\x80\x94 opening stylist UI\n");
    // Clearing the request first makes one request open the window once, whatever happens to the
    // loading below.
    net.npc_.dialog.stylist_open = 0;
    s.stylist_style = s.stylist_style_orig = stylist_opening_style(net.character_.hair_style);
    s.stylist_color = net.character_.hair_color;
    // Everything from an earlier session is dropped before loading. If a sheet can't be read its
    // channels stay empty, which hides that section of the window and keeps stylist_apply from
    // sending a palette for it.
    s.stylist_hair_channels.clear();
    s.stylist_hair_orig.clear();
    s.stylist_body_channels.clear();
    s.stylist_body_orig.clear();
    s.stylist_hair_palette.clear();
    s.stylist_body_palette.clear();
    const uint8_t sex = net.account_.sex;
    if (game_data_loaded && reader) {
        const std::string body = player_body_path(net.character_.job, sex);
        // Body and head load in separate try blocks, so a broken body sheet still leaves the hair
        // editable, and the reverse.
        if (const std::optional<std::vector<uint8_t>> spr = reader(body + ".spr")) {
            try {
                Sprite sprite;
                sprite.load(*spr, true);
                s.stylist_body_palette = palette_of(sprite);
                s.stylist_body_channels =
                    sheet_channels(sprite, net.character_.body_pal_set ? &net.character_.body_pal : nullptr);
                // The starting copy is taken after the character's stored offsets are in, so a
                // character who is already recoloured opens with "Reset Look" disabled and gets
                // that recolour back on cancel.
                s.stylist_body_orig = s.stylist_body_channels;
            } catch (const std::exception& e) {
                log_write("[Stylist] body sprite %s.spr: %s\n", body.c_str(), e.what());
            }
        }
        const std::string head = head_path(s.stylist_style, sex);
        if (const std::optional<std::vector<uint8_t>> spr = reader(head + ".spr")) {
            try {
                Sprite sprite;
                sprite.load(*spr, true);
                // The colour file goes in before the palette is copied and the channels are
                // detected, so both describe the hair as coloured by that file.
                apply_hair_palette_file(reader, sprite, s.stylist_style, sex, s.stylist_color);
                s.stylist_hair_palette = palette_of(sprite);
                s.stylist_hair_channels =
                    sheet_channels(sprite, net.character_.hair_pal_set ? &net.character_.hair_pal : nullptr);
                s.stylist_hair_orig = s.stylist_hair_channels;
            } catch (const std::exception& e) {
                log_write("[Stylist] head sprite %s.spr: %s\n", head.c_str(), e.what());
            }
        }
    }
    s.stylist_hair_dirty = s.stylist_body_dirty = false;
    s.stylist_body_sel = 0;
    // The opening style comes from an unsigned value and can't be -1, so the first rebuild sees a
    // difference and loads the head afresh.
    s.stylist_built_style = s.stylist_built_color = -1;
    s.stylist_color_orig = s.stylist_color;
    s.stylist_open = true;
}

// Writes the look to the character, its entry in the selection list and the server, then ends the
// conversation. The own sprite isn't touched here: the rebuild at the end of draw_stylist brings
// it in line.
void stylist_apply(StylistState& s, KeshNet& net)
{
    const uint16_t style = static_cast<uint16_t>(std::clamp(s.stylist_style, STYLIST_STYLE_MIN, STYLIST_STYLE_MAX));
    // The colour number goes out as 0 because the hair's colour now travels as channel offsets in
    // the palette message below.
    net.send_stylist_apply(style, 0);
    net.character_.hair_style = style;
    net.character_.hair_color = 0;
    CharEntry* entry = own_entry(net);
    if (entry) {
        entry->hair_style = style;
        entry->hair_color = 0;
        note_look_change(net.char_select_, entry->char_id);
    }
    log_write("[Stylist] Apply: hair=%d color=0 (RGB channels)\n", static_cast<int>(style));
    if (!s.stylist_body_channels.empty()) {
        const Entity::Palette pal = palette_from_channels(s.stylist_body_channels);
        // Store before sending: send_body_palette takes no arguments, so the palette has to be in
        // the client's state by then. The hair palette below follows the same order.
        net.character_.body_pal = pal;
        net.character_.body_pal_set = true;
        // The own entity may be absent from the world, in which case only the character and its
        // selection entry are updated.
        if (auto own = net.world_.entities.find(net.character_.entity_id); own != net.world_.entities.end()) {
            own->second.body_pal = pal;
            own->second.body_pal_set = 1;
        }
        if (entry) {
            entry->body_pal = pal;
            entry->body_pal_set = 1;
        }
        net.send_body_palette();
    }
    if (!s.stylist_hair_channels.empty()) {
        const Entity::Palette pal = palette_from_channels(s.stylist_hair_channels);
        net.character_.hair_pal = pal;
        net.character_.hair_pal_set = true;
        if (entry) {
            entry->hair_pal = pal;
            entry->hair_pal_set = 1;
        }
        net.send_hair_palette();
    }
    net.npc_close();
    // If the head was built with a palette file, say colour 3, this makes wanted and built colour
    // differ, and the rebuild in the same frame reloads the head without the file, carrying the
    // offsets over.
    s.stylist_color = 0;
    s.stylist_open = false;
}

// Puts the opening look back and leaves the repainting to the rebuild that follows in the same
// frame: the -1 values force a head reload, and the dirty flag repaints the body.
void stylist_cancel(StylistState& s, KeshNet& net)
{
    s.stylist_style = s.stylist_style_orig;
    restore_channels(s, true);
    net.npc_close();
    s.stylist_open = false;
    s.stylist_built_style = s.stylist_built_color = -1;
    s.stylist_color = s.stylist_color_orig;
}

// Closing by the title bar takes the forced route: the opening style and colour are written to the
// built fields, from which stylist_rebuild_own_sprites works when its force flag is set. That flag
// must accompany this call, or the matching style would look already built.
void stylist_close_box(StylistState& s, KeshNet& net)
{
    s.stylist_style = s.stylist_style_orig;
    restore_channels(s, false);
    net.npc_close();
    s.stylist_open = false;
    s.stylist_built_style = s.stylist_style;
    s.stylist_built_color = s.stylist_color_orig;
}

// =============================================================================================
// Own sprite rebuild
// =============================================================================================

std::optional<OwnHeadBuild> build_own_head(const AssetReader& reader, int32_t style, uint8_t sex, int32_t color,
                                           const std::vector<BodyPalChannel>& old_channels)
{
    if (!reader)
        return std::nullopt;
    const std::string path = head_path(style, sex);
    const std::optional<std::vector<uint8_t>> spr = reader(path + ".spr");
    const std::optional<std::vector<uint8_t>> act = reader(path + ".act");
    // Both files are needed, since new frames with the former head's action would not belong
    // together. The caller keeps the present head when nothing is returned.
    if (!spr || !act)
        return std::nullopt;
    try {
        OwnHeadBuild b;
        Sprite sprite;
        sprite.load(*spr, color != 0 || !old_channels.empty());
        apply_hair_palette_file(reader, sprite, style, sex, color);
        // Copied before the offsets are applied. Later recolours start from this base, so moving
        // red to 10 and then to 20 gives an offset of 20, not 30.
        b.palette = palette_of(sprite);
        b.channels = detect_palette_channels(sprite.palette.data(), sprite.used_palette_indices());
        // The player's offsets follow to the new style by channel position, up to 12. With 3 old
        // channels and 5 new ones, the first three take the old offsets and the last two keep what
        // detection set.
        const size_t carry = std::min({b.channels.size(), old_channels.size(), size_t{12}});
        for (size_t i = 0; i < carry; ++i) {
            b.channels[i].off_r = old_channels[i].off_r;
            b.channels[i].off_g = old_channels[i].off_g;
            b.channels[i].off_b = old_channels[i].off_b;
            b.channels[i].off_bright = old_channels[i].off_bright;
        }
        if (!b.channels.empty()) {
            std::vector<uint8_t> buffer(PALETTE_BYTES, 0);
            apply_hair_palette_channels(sprite.palette.data(), buffer.data(), b.channels,
                                        hair_color_channel(static_cast<uint16_t>(std::clamp(style, 0, 0xFFFF))));
            sprite.reapply_palette(buffer.data());
        }
        b.action.load(*act);
        // Needs the indexed frame count of the sheet loaded above, so the sprite must be loaded
        // first and must be of the same style as the action.
        b.action.apply_indexed_offset(sprite.indexed_count);
        b.frames = frame_images(sprite);
        return b;
    } catch (const std::exception& e) {
        log_write("[Stylist] head sprite %s: %s\n", path.c_str(), e.what());
        return std::nullopt;
    }
}

std::optional<std::vector<OwnFrameImage>> recolour_own_head(const AssetReader& reader, int32_t style, uint8_t sex,
                                                            int32_t color, const std::vector<uint8_t>& palette,
                                                            const std::vector<BodyPalChannel>& channels)
{
    // The palette is passed on as a bare pointer, so one that is too short is refused here. It
    // must be the base palette without offsets, from the same style as the channels.
    if (!reader || palette.size() < PALETTE_BYTES)
        return std::nullopt;
    std::vector<uint8_t> buffer(PALETTE_BYTES, 0);
    apply_hair_palette_channels(palette.data(), buffer.data(), channels,
                                hair_color_channel(static_cast<uint16_t>(std::clamp(style, 0, 0xFFFF))));
    const std::string path = head_path(style, sex);
    const std::optional<std::vector<uint8_t>> spr = reader(path + ".spr");
    if (!spr)
        return std::nullopt;
    try {
        Sprite sprite;
        // The sheet is read again for every recolour, as only its palette is kept between frames;
        // its indices are needed to paint it with the new one.
        sprite.load(*spr, true);
        apply_hair_palette_file(reader, sprite, style, sex, color);
        sprite.reapply_palette(buffer.data());
        return frame_images(sprite);
    } catch (const std::exception& e) {
        log_write("[Stylist] head sprite %s: %s\n", path.c_str(), e.what());
        return std::nullopt;
    }
}

// Works like the head recolour, but the body has no style or colour file: job and sex select the
// sheet, which must be the one the palette and channels were taken from.
std::optional<std::vector<OwnFrameImage>> recolour_own_body(const AssetReader& reader, uint16_t job, uint8_t sex,
                                                            const std::vector<uint8_t>& palette,
                                                            const std::vector<BodyPalChannel>& channels)
{
    if (!reader || palette.size() < PALETTE_BYTES)
        return std::nullopt;
    std::vector<uint8_t> buffer(PALETTE_BYTES, 0);
    apply_body_palette_channels(palette.data(), buffer.data(), channels);
    const std::string path = player_body_path(job, sex);
    const std::optional<std::vector<uint8_t>> spr = reader(path + ".spr");
    if (!spr)
        return std::nullopt;
    try {
        Sprite sprite;
        sprite.load(*spr, true);
        sprite.reapply_palette(buffer.data());
        return frame_images(sprite);
    } catch (const std::exception& e) {
        log_write("[Stylist] body sprite %s: %s\n", path.c_str(), e.what());
        return std::nullopt;
    }
}

void stylist_rebuild_own_sprites(StylistState& s, const KeshNet& net, const AssetReader& reader, PlayerSpriteSet& own,
                                 bool force_head_rebuild)
{
    const uint8_t sex = net.account_.sex;
    // A full head build already paints the channels, so it and the cheaper recolour exclude each
    // other. The body is handled separately below and may change in the same frame.
    if (force_head_rebuild || s.stylist_style != s.stylist_built_style || s.stylist_color != s.stylist_built_color) {
        if (!force_head_rebuild) {
            // Recorded before the build, so a style whose files are missing is tried once and not
            // on every frame.
            s.stylist_built_style = s.stylist_style;
            s.stylist_built_color = s.stylist_color;
        }
        std::optional<OwnHeadBuild> b =
            build_own_head(reader, s.stylist_built_style, sex, s.stylist_built_color, s.stylist_hair_channels);
        if (b) {
            // The present textures are deleted only once a complete replacement exists; after a
            // failed build the former head stays on screen.
            delete_frames(own.head_frames);
            // Sized to the whole sheet, so frames skipped in the loop still hold their index for
            // the action.
            own.head_frames.resize(b->frames.size());
            for (size_t i = 0; i < b->frames.size(); ++i) {
                const OwnFrameImage& img = b->frames[i];
                if (img.width <= 0 || img.height <= 0 || img.rgba.empty())
                    continue;
                own.head_frames[i] = {upload_frame(img), img.width, img.height, img.v_feet};
            }
            own.head_action = std::move(b->action);
            s.stylist_hair_palette = std::move(b->palette);
            // The channels now match the new sheet in number, with the offsets carried over. The
            // opening copy stays that of the opening style, so a reset still returns to it.
            s.stylist_hair_channels = std::move(b->channels);
            own.head_loaded = 1;
        }
        // Changes something only in a forced run, where it brings back the opening colour that
        // stylist_close_box left in the built field.
        s.stylist_color = s.stylist_built_color;
        s.stylist_hair_dirty = false;
    } else if (s.stylist_hair_dirty && !s.stylist_hair_palette.empty()) {
        if (const auto images = recolour_own_head(reader, s.stylist_style, sex, s.stylist_color, s.stylist_hair_palette,
                                                  s.stylist_hair_channels))
            retexture_frames(own.head_frames, *images);
        // Cleared even when the recolour gave nothing, so a failing file isn't read again every
        // frame; the next slider move tries again.
        s.stylist_hair_dirty = false;
    }
    if (s.stylist_body_dirty && !s.stylist_body_palette.empty()) {
        if (const auto images =
                recolour_own_body(reader, net.character_.job, sex, s.stylist_body_palette, s.stylist_body_channels))
            retexture_frames(own.body_frames, *images);
        s.stylist_body_dirty = false;
    }
}

// =============================================================================================
// The window
// =============================================================================================

namespace {

constexpr const char* STYLIST_WINDOW = "Stylist###stylist_panel"; // as its Begin call names it

// One offset slider with its "Reset" button; true when the value changed.
bool slider_row(const char* label, int32_t* value, const char* reset_id)
{
    const ImGuiStyle& st = ImGui::GetStyle();
    const float reset_w = ImGui::CalcTextSize("Reset").x + 2.0f * st.FramePadding.x;
    bool changed = false;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - reset_w - st.ItemSpacing.x - 8.0f);
    if (ImGui::SliderInt(label, value, STYLIST_OFFSET_MIN, STYLIST_OFFSET_MAX, "%d", ImGuiSliderFlags_AlwaysClamp))
        changed = true;
    ImGui::SameLine();
    // Everything after the first ## is hidden but counts for the id: "Reset" with "##hprst" and
    // "R##hp" shows as "Reset" and stays distinct from the G and B rows' buttons.
    const std::string id = std::string("Reset") + reset_id + label;
    ImGui::BeginDisabled(*value == 0);
    if (ImGui::Button(id.c_str())) {
        *value = 0;
        changed = true;
    }
    ImGui::EndDisabled();
    return changed;
}

// The R, G and B rows of a channel and the button that zeroes them; true when any changed.
bool channel_rows(BodyPalChannel& c, const char* const labels[3], const char* reset_id, const char* reset_label)
{
    bool changed = slider_row(labels[0], &c.off_r, reset_id);
    // The |= evaluates its right side even when changed is already true. A short-circuiting ||
    // would stop drawing the remaining rows while one is being dragged.
    changed |= slider_row(labels[1], &c.off_g, reset_id);
    changed |= slider_row(labels[2], &c.off_b, reset_id);
    ImGui::BeginDisabled(rgb_zero(c));
    if (ImGui::Button(reset_label)) {
        c.off_r = c.off_g = c.off_b = 0;
        changed = true;
    }
    ImGui::EndDisabled();
    return changed;
}

// Pass the same pointer to pop_font, which skips a null font in the same way; otherwise the font
// stack gets out of balance.
void push_font(ImFont* font)
{
    if (font)
        ImGui::PushFont(font);
}
void pop_font(ImFont* font)
{
    if (font)
        ImGui::PopFont();
}

} // namespace

// Builds the window, lets the buttons act on the state, and rebuilds the own sprites last, so a
// change is visible without waiting for another call. Without an own sprite set the state still
// changes but nothing is repainted.
void draw_stylist(StylistState& s, KeshNet& net, const AssetReader& reader, PlayerSpriteSet* own, float width,
                  float height, ImFont* header_font, ImFont* body_font, const CharacterBox& character,
                  const ScreenBox& launcher)
{
    const ImGuiStyle& st = ImGui::GetStyle();
    // Each time it opens it goes beside the character it recolours; then the player may move it.
    ImGuiWindow* window = ImGui::FindWindowByName(STYLIST_WINDOW);
    // True when the window wasn't drawn in the previous frame or its height was still unknown. In
    // other frames no position is set, which leaves the window where the player dragged it.
    if (!window || !window->WasActive || s.stylist_place_again) {
        // The height it takes from what it drew last. A window shown for the first time learns
        // it only in its first frame, which the GUI keeps hidden: it is placed anew in the next.
        const float known_h = window ? ImGui::CalcWindowNextAutoFitSize(window).y : 0.0f;
        const StylistPlace place = stylist_place(width, height, known_h, character, launcher);
        s.stylist_width = place.width;
        s.stylist_place_again = known_h <= 0.0f;
        ImGui::SetNextWindowPos(ImVec2(place.x, place.y), ImGuiCond_Always);
    }
    // A height of 0 lets the window fit its contents, which vary with the sections shown; the
    // width stays the one chosen at placement.
    ImGui::SetNextWindowSize(ImVec2(s.stylist_width, 0), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.96f);
    // This flag only carries the title bar's close button through Begin, so it's set anew each
    // frame. Whether the stylist is open at all is stylist_open.
    s.stylist_window_open = true;
    ui_style::keep_next_window_on_screen(STYLIST_WINDOW);
    ui_style::push_title_font(header_font);
    ImGui::Begin("Stylist###stylist_panel", &s.stylist_window_open,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize);
    ui_style::pop_title_font(header_font);
    ui_style::gold_top_strip();
    push_font(body_font);

    // Hair style.
    ui_style::section_header("Hair Style");
    const float avail = ImGui::GetContentRegionAvail().x;
    if (ImGui::Button("<##hs", ImVec2(30, 0)))
        s.stylist_style = stylist_prev_style(s.stylist_style);
    ImGui::SameLine();
    // The 60 is the two 30-wide arrow buttons, and the two spacings are the gaps on either side of
    // the slider.
    ImGui::SetNextItemWidth(avail - 60.0f - 2.0f * st.ItemSpacing.x);
    ImGui::SliderInt("##hair_style", &s.stylist_style, STYLIST_STYLE_MIN, STYLIST_STYLE_MAX, "%d",
                     ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    if (ImGui::Button(">##hs", ImVec2(30, 0)))
        s.stylist_style = stylist_next_style(s.stylist_style);

    // Hair colour: channel 0 of the head.
    if (!s.stylist_hair_channels.empty()) {
        ui_style::section_header("Hair Color");
        static const char* const LABELS[3] = {"R##hp", "G##hp", "B##hp"};
        if (channel_rows(s.stylist_hair_channels[0], LABELS, "##hprst", "Reset Hair Color"))
            s.stylist_hair_dirty = true;
    }

    // Body palette channels.
    if (!s.stylist_body_channels.empty()) {
        ui_style::section_header("Body Palette");
        for (size_t i = 0; i < s.stylist_body_channels.size(); ++i) {
            if (i > 0)
                ImGui::SameLine(0.0f, 3.0f);
            char id[32];
            std::snprintf(id, sizeof id, "##ch%zu", i);
            // Fixed before the button, because a click changes stylist_body_sel in between;
            // testing the selection again for the pop would unbalance the style stack.
            const bool selected = static_cast<int32_t>(i) == s.stylist_body_sel;
            if (selected)
                ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
            if (ImGui::ColorButton(id, ImGui::ColorConvertU32ToFloat4(s.stylist_body_channels[i].color),
                                   ImGuiColorEditFlags_NoTooltip, ImVec2(20, 20)))
                s.stylist_body_sel = static_cast<int32_t>(i);
            if (selected)
                ImGui::PopStyleVar();
        }
        // A selection outside the list draws no rows, so a stale index can't reach past the
        // channels.
        if (s.stylist_body_sel >= 0 && static_cast<size_t>(s.stylist_body_sel) < s.stylist_body_channels.size()) {
            static const char* const LABELS[3] = {"R##bp", "G##bp", "B##bp"};
            if (channel_rows(s.stylist_body_channels[static_cast<size_t>(s.stylist_body_sel)], LABELS, "##rst",
                             "Reset Channel"))
                s.stylist_body_dirty = true;
        }
        const bool any = std::any_of(s.stylist_body_channels.begin(), s.stylist_body_channels.end(),
                                     [](const BodyPalChannel& c) { return !rgb_zero(c); });
        ImGui::BeginDisabled(!any);
        if (ImGui::Button("Reset All Channels")) {
            for (BodyPalChannel& c : s.stylist_body_channels)
                c.off_r = c.off_g = c.off_b = 0;
            s.stylist_body_dirty = true;
        }
        ImGui::EndDisabled();
    }

    // Reset, Apply, Cancel.
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::BeginDisabled(!stylist_look_changed(s));
    if (ImGui::Button("Reset Look", ImVec2(-1, 0))) {
        s.stylist_style = s.stylist_style_orig;
        restore_channels(s, true);
        s.stylist_color = s.stylist_color_orig;
        // Makes the rebuild below reload the head even if the style itself never changed.
        s.stylist_built_style = s.stylist_built_color = -1;
    }
    ImGui::EndDisabled();
    ImGui::Spacing();
    // With 300 of width and a spacing of 8, each button gets 146.
    const float half = (ImGui::GetContentRegionAvail().x - st.ItemSpacing.x) * 0.5f;
    // The button click sound is silent in game, where the stylist opens.
    if (ImGui::Button("Apply", ImVec2(half, 0)))
        stylist_apply(s, net);
    ImGui::SameLine();
    // stylist_open is already false if Apply ran in this frame, which prevents closing the
    // conversation twice and undoing the applied look. The close button test below relies on the
    // same flag.
    if (ImGui::Button("Cancel", ImVec2(half, 0)) && s.stylist_open)
        stylist_cancel(s, net);
    pop_font(body_font);
    ImGui::End();

    bool close_box = false;
    if (!s.stylist_window_open && s.stylist_open) {
        stylist_close_box(s, net);
        close_box = true;
    }
    // Has to come after the buttons and the close test: once the stylist is closed, this last call
    // is what shows the applied or restored look on the character.
    if (own)
        stylist_rebuild_own_sprites(s, net, reader, *own, close_box);
}
