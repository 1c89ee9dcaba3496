/*
 * Loads the textures and action tables of the player's own character and keeps them in step with
 * its look. load_player_sprite_set does the full load: body, head, hats, robe, weapon, weapon
 * trail and shield. After it, hot_load_player_equipment and reload_player_palettes compare the
 * network client's current ids and palette hashes with those recorded in g.own_sprites, and redo
 * just the parts that differ. Those recorded values are the shared state: they are stored even
 * when a sheet is missing or broken, so a failure costs one attempt rather than one per call. The
 * code also reads the ground height under the character and eases the camera toward it. It creates
 * and deletes GL textures, so it needs the GL context current.
 */
#include "app/world/player_sprites.h"

#include "app/game.h"
#include "app/phases.h"
#include "app/world/world_passes.h"
#include "appearance/player_paths.h"
#include "appearance/player_sprites.h" // palette_hash
#include "appearance/sprite_names.h"
#include "appearance/sprite_upload.h"
#include "appearance/weapon_paths.h"
#include "resources/altitude.h"
#include "services/log.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

// =====================================================================================
// Rules
// =====================================================================================

std::optional<float> ground_height_under(const Altitude& altitude, float px, float py)
{
    // The cell count is checked against width times height because the index below can reach width
    // * height - 1. Both factors are widened before multiplying so that a large grid does not
    // overflow int. Without a usable grid the caller gets nullopt, which differs from a real
    // height of 0.
    if (altitude.width <= 0 || altitude.height <= 0 ||
        altitude.cells.size() < static_cast<size_t>(altitude.width) * static_cast<size_t>(altitude.height))
        return std::nullopt;
    // Clamping keeps the cell index inside the grid for a position outside the map: with a width
    // of 100, px = 250 reads column 99 and px = -3 reads column 0.
    const int cx = std::clamp(static_cast<int>(px), 0, altitude.width - 1);
    const int cy = std::clamp(static_cast<int>(py), 0, altitude.height - 1);
    // The fractions say how far into the cell the point lies, for instance 0.75 for px = 12.75,
    // and serve as the blend weights below.
    const float fx = px - std::floor(px), fy = py - std::floor(py);
    const float* c =
        altitude.cells[static_cast<size_t>(cy) * static_cast<size_t>(altitude.width) + static_cast<size_t>(cx)].heights;
    // Bilinear blend of the four corner heights: 0 to 1 and 2 to 3 run along x, and the two
    // results are then blended along y. With heights 0, 10, 20, 30 and both fractions 0.5, a is 5,
    // b is 25 and the result is -15.
    const float a = c[0] + (c[1] - c[0]) * fx;
    const float b = c[2] + (c[3] - c[2]) * fx;
    // The sign is flipped here, so callers get a height in the world's y axis and must not negate
    // it again.
    return -(a + (b - a) * fy);
}

// Exponential easing: each step closes a share of the remaining gap that depends on the elapsed
// time, so two short steps over level ground end where one long step would. From 0 toward 10 with
// dt = 0.1 the share is 1 - exp(-1.2), about 0.70, giving about 7.0. The share stays below 1 for
// ordinary frame times, so the camera does not overshoot.
float camera_follow_step(float follow, float ground, float dt_seconds)
{
    // A follow value below -9000 means there is no earlier height to ease from, so the camera
    // jumps straight to the ground instead of gliding up from far below.
    if (follow < -9000.0f)
        return ground;
    return follow + (ground - follow) * (1.0f - std::exp(-12.0f * dt_seconds));
}

namespace {

// A file that exists but has no bytes counts as missing, so the callers may dereference and decode
// whatever passes this test.
bool found(const std::optional<std::vector<uint8_t>>& bytes) { return bytes && !bytes->empty(); }

} // namespace

// The sheet and the action file are searched for separately, so they may come from different
// candidates. If the first candidate has just the .act and the second has both, the result is the
// second's .spr with the first's .act and spr_index 1. Either member may be empty on return, and
// spr_index means something only when spr is set.
CandidateFiles find_candidate_files(const AssetReader& reader, const std::vector<std::string>& candidates)
{
    CandidateFiles out;
    // The search stops at the first hit, so the order of the candidates is their priority.
    for (size_t i = 0; i < candidates.size() && !out.spr; ++i) {
        std::optional<std::vector<uint8_t>> bytes = reader(candidates[i] + ".spr");
        if (found(bytes)) {
            out.spr = std::move(bytes);
            out.spr_index = i;
        }
    }
    for (size_t i = 0; i < candidates.size() && !out.act; ++i) {
        std::optional<std::vector<uint8_t>> bytes = reader(candidates[i] + ".act");
        if (found(bytes))
            out.act = std::move(bytes);
    }
    return out;
}

// Unlike find_candidate_files, both files must come from the same candidate; one that lacks either
// file is passed over whole. The suffix goes between the candidate's path and the extension. If no
// candidate has both, both members of the result are empty.
CandidateFiles find_candidate_pair(const AssetReader& reader, const std::vector<std::string>& candidates,
                                   const std::string& suffix)
{
    for (size_t i = 0; i < candidates.size(); ++i) {
        std::optional<std::vector<uint8_t>> spr = reader(candidates[i] + suffix + ".spr");
        if (!found(spr))
            continue;
        // The action file is read only once the sheet is there, which spares a second archive
        // lookup for absent candidates.
        std::optional<std::vector<uint8_t>> act = reader(candidates[i] + suffix + ".act");
        if (!found(act))
            continue;
        CandidateFiles out;
        out.spr = std::move(spr);
        out.act = std::move(act);
        out.spr_index = i;
        return out;
    }
    return {};
}

// =====================================================================================
// Internal helpers
// =====================================================================================

namespace {

// The own look as the network client reports it.
struct OwnLook {
    uint16_t job = 0;
    uint8_t sex = 0;
    uint16_t hair_style = 0, hair_color = 0;
    const Entity::Palette* body_pal = nullptr; // null when no body palette is set
    const Entity::Palette* hair_pal = nullptr; // null when no hair palette is set
};

// The palette pointers refer into net.character_ and are not copies. The result is therefore meant
// for use within one call, while the client exists, and must not be stored.
OwnLook own_look(const KeshNet& net)
{
    OwnLook look;
    look.job = net.character_.job;
    look.sex = net.account_.sex;
    look.hair_style = net.character_.hair_style;
    look.hair_color = net.character_.hair_color;
    look.body_pal = net.character_.body_pal_set ? &net.character_.body_pal : nullptr;
    look.hair_pal = net.character_.hair_pal_set ? &net.character_.hair_pal : nullptr;
    return look;
}

// Empties a holder (its textures deleted) and clears its loaded flag.
void empty_holder(HatSprite& holder)
{
    // The textures go first, because clearing the vector would lose the handles needed to delete
    // them. The recorded id is kept outside the holder and is left alone here, so the callers set
    // it themselves.
    delete_frame_textures(holder.frames);
    holder.frames.clear();
    holder.act = Action{};
    holder.indexed_count = 0;
    holder.loaded = false;
}

// Decodes and uploads a sheet into a holder (no recolouring, no feet fractions).
void fill_holder(HatSprite& holder, const std::vector<uint8_t>& spr, const std::vector<uint8_t>& act, bool feet,
                 const std::function<void()>& loading_frame)
{
    // The caller empties the holder beforehand. The feet flag is passed on to prepare_sheet: the
    // robe's hot-load sets it, while weapon, trail and shield do not.
    PreparedSheet sheet = prepare_sheet(spr, act, {}, feet);
    holder.act = std::move(sheet.act);
    holder.indexed_count = sheet.indexed_count;
    upload_sheet_frames(sheet, holder.frames, loading_frame);
    // Set last, so that an exception from decoding or uploading leaves the holder marked as not
    // loaded. The callers then empty it to drop what was already uploaded.
    holder.loaded = true;
}

// What differs between the map-load and the hot-load of a weapon or shield.
struct EquipTexts {
    // Each text is a printf format whose conversions must match the arguments in the order given
    // here. A null loaded text is allowed only together with a hot load and selects the weapon's
    // two-line report in load_equipment.
    const char* loaded;    // id, frames, actions, candidate
    const char* not_found; // id, candidates, last candidate
    const char* failed;    // id, message
};

// Loads weapon or shield `id` from its candidates through the archive reader.
void load_equipment(HatSprite& holder, uint32_t id, const std::vector<std::string>& candidates, const AssetReader& zoth,
                    const std::function<void()>& loading_frame, const EquipTexts& text, bool hot)
{
    // An id without candidate paths leaves the holder empty and writes no log line. This also
    // guards candidates.back() further down.
    if (candidates.empty())
        return;
    try {
        CandidateFiles files = find_candidate_files(zoth, candidates);
        if (!files.spr || !files.act) {
            // Only the last path tried is named, along with how many there were. The holder stays
            // as the caller emptied it.
            log_write(text.not_found, static_cast<unsigned>(id), candidates.size(), candidates.back().c_str());
            return;
        }
        // The name logged is that of the sheet; the action file may have come from another
        // candidate.
        const std::string& from = candidates[files.spr_index];
        // Only a weapon's hot-load takes this branch. A shield's hot-load brings its own loaded
        // text and shares the path below with the map load.
        if (hot && text.loaded == nullptr) {
            // The weapon's hot-load names the decoded sheet before the upload and again after it.
            fill_holder(holder, *files.spr, *files.act, false, {});
            // Both lines are written after fill_holder returns, since their counts are read from
            // the holder. A sheet that fails to decode therefore logs just the failed text.
            log_write("Weapon %u loaded: %zu spr frames, %zu actions (%s)\n", static_cast<unsigned>(id),
                      holder.frames.size(), holder.act.actions.size(), from.c_str());
            log_write("Weapon %u hot-loaded: %zu spr frames (%zu indexed), %zu actions, ACT v%.1f (%s)\n",
                      static_cast<unsigned>(id), holder.frames.size(), static_cast<size_t>(holder.indexed_count),
                      holder.act.actions.size(), static_cast<double>(holder.act.version), from.c_str());
            return;
        }
        fill_holder(holder, *files.spr, *files.act, false, loading_frame);
        log_write(text.loaded, static_cast<unsigned>(id), holder.frames.size(), holder.act.actions.size(),
                  from.c_str());
    } catch (const std::exception& e) {
        // The upload may have stopped partway, so the textures made so far are deleted here. The
        // exception ends here too, and the other parts of the look still load.
        empty_holder(holder);
        log_write(text.failed, static_cast<unsigned>(id), e.what());
    }
}

// The weapon trail: the first candidate with both files, nothing logged.
void load_weapon_slash(HatSprite& holder, uint32_t weapon, const OwnLook& look, const AssetReader& reader,
                       const std::function<void()>& loading_frame)
{
    // The trail is found as a pair, so its frames and actions belong together. A weapon without a
    // trail simply leaves the holder empty, which is an ordinary case and the reason for the
    // silence.
    const std::vector<std::string> candidates = weapon_slash_paths(weapon, look.job, look.sex);
    try {
        CandidateFiles files = find_candidate_pair(reader, candidates, "");
        if (files.spr && files.act)
            fill_holder(holder, *files.spr, *files.act, false, loading_frame);
    } catch (const std::exception&) {
        empty_holder(holder);
    }
}

// Replaces the textures of frames by those of a re-coloured sheet, keeping each frame's
// feet fraction and the actions.
void replace_textures(std::vector<SpriteTex>& frames, const Sprite& sprite)
{
    // The two counts may differ, so only frames present in both are touched: with 40 loaded frames
    // and 38 in the new sheet, the last two keep their old textures.
    const size_t n = std::min(frames.size(), sprite.frames.size());
    for (size_t i = 0; i < n; ++i) {
        const SpriteFrame& f = sprite.frames[i];
        // A frame without pixels has nothing to upload; its existing entry stays as it is.
        if (f.width <= 0 || f.height <= 0 || f.rgba.empty())
            continue;
        // sprite_bleed_alpha works in place and the sprite is const, so it gets a copy of the
        // pixels.
        std::vector<uint8_t> pixels = f.rgba;
        sprite_bleed_alpha(pixels.data(), f.width, f.height);
        // The old texture is deleted before its handle is overwritten, otherwise each palette
        // change would leak one texture per frame.
        if (frames[i].texture != 0)
            glDeleteTextures(1, &frames[i].texture);
        frames[i].texture = upload_sprite_texture(pixels.data(), f.width, f.height);
        frames[i].width = f.width;
        frames[i].height = f.height;
    }
}

// The log texts of the first action's frames of one sprite.
struct FrameTexts {
    const char* action;     // frames, delay
    const char* anchor;     // frame, x, y
    const char* no_anchors; // frame
};

// Logs action 0 of act: its frame count and delay, each frame's first anchor and, through
// log_layer, each of its layers.
void log_first_action(const Action& act, const FrameTexts& text,
                      const std::function<void(size_t frame, size_t index, const ActLayer&)>& log_layer)
{
    // The access to action 0 below needs at least one action, so a sheet without any logs nothing
    // here.
    if (act.actions.empty())
        return;
    const ActAction& a0 = act.actions[0];
    log_write(text.action, a0.frames.size(), static_cast<double>(a0.delay));
    for (size_t f = 0; f < a0.frames.size(); ++f) {
        const ActFrame& frame = a0.frames[f];
        if (frame.anchors.empty())
            log_write(text.no_anchors, f);
        else
            log_write(text.anchor, f, frame.anchors[0].x, frame.anchors[0].y);
        // Body and head log their layers with different texts and fields, so the line itself is
        // left to the callback.
        for (size_t l = 0; l < frame.layers.size(); ++l)
            log_layer(f, l, frame.layers[l]);
    }
}

void log_body_diagnostics(const PlayerSpriteSet& set, size_t decoded, const OwnLook& look)
{
    log_write("Sprite: loaded %zu frames, %zu actions (job=%u sex=%u)\n", decoded, set.body_action.actions.size(),
              static_cast<unsigned>(look.job), static_cast<unsigned>(look.sex));
    log_first_action(
        set.body_action,
        {"Body action[0]: %zu frames, delay=%.1f\n", "  frame[%zu] anchor: x=%d y=%d\n", "  frame[%zu] no anchors\n"},
        [](size_t, size_t l, const ActLayer& layer) {
            log_write("    layer[%zu] spr=%d pos=(%d,%d) scale=(%.2f,%.2f)\n", l, layer.sprite_index, layer.x, layer.y,
                      static_cast<double>(layer.scale_x), static_cast<double>(layer.scale_y));
        });
    if (set.body_action.actions.empty())
        return;
    // Frames without a texture are skipped, but the index printed is still the frame's own. The
    // feet row is the fraction times the height: 0.25 of a 120 pixel frame prints 30.0.
    for (size_t i = 0; i < set.body_frames.size(); ++i) {
        const SpriteTex& t = set.body_frames[i];
        if (t.texture != 0)
            log_write("Body tex[%zu] %dx%d v_feet=%.3f (feet row=%.1f from bottom)\n", i, t.width, t.height,
                      static_cast<double>(t.v_feet), static_cast<double>(t.v_feet * static_cast<float>(t.height)));
    }
}

void log_head_diagnostics(const PlayerSpriteSet& set, size_t decoded, const OwnLook& look)
{
    log_write("Head sprite: loaded %zu frames, %zu actions (hair=%u sex=%u)\n", decoded, set.head_action.actions.size(),
              static_cast<unsigned>(look.hair_style), static_cast<unsigned>(look.sex));
    log_first_action(set.head_action,
                     {"Head action[0]: %zu frames, delay=%.1f\n", "  head frame[%zu] anchor: x=%d y=%d\n",
                      "  head frame[%zu] no anchors\n"},
                     [](size_t f, size_t l, const ActLayer& layer) {
                         log_write("  head frame[%zu] layer[%zu] pos=(%d,%d) spr=%d\n", f, l, layer.x, layer.y,
                                   layer.sprite_index);
                     });
}

// The head's recolouring: the palette file of a non-zero hair colour, then the hair
// channel of the hair palette when it is set.
SheetRecolour head_recolour(const OwnLook& look, const std::vector<uint8_t>* palette_file)
{
    // Three outcomes: with hair channels the kind is HEAD, and the palette file may still be null;
    // with just a file it is PALETTE_FILE; with neither the default is returned. The result
    // borrows both pointers, so the file's bytes must outlive its use.
    SheetRecolour r;
    if (look.hair_pal != nullptr) {
        r.kind = SheetRecolour::HEAD;
        r.palette_file = palette_file;
        r.channels = look.hair_pal;
        r.hair_style = look.hair_style;
    } else if (palette_file != nullptr) {
        r.kind = SheetRecolour::PALETTE_FILE;
        r.palette_file = palette_file;
    }
    return r;
}

// The hair palette file of a non-zero hair colour, when the reader has one.
std::optional<std::vector<uint8_t>> hair_palette_file(const AssetReader& reader, const OwnLook& look)
{
    // Hair colour 0 means the sheet's own colours, so no file is looked up. The size of a file
    // that is found is not checked here; both callers test for 1024 bytes before using it.
    if (look.hair_color == 0)
        return std::nullopt;
    std::optional<std::vector<uint8_t>> bytes = reader(hair_palette_path(look.hair_style, look.sex, look.hair_color));
    if (!found(bytes))
        return std::nullopt;
    return bytes;
}

void load_body(Game& g, PlayerSpriteSet& set, const OwnLook& look, const AssetReader& reader)
{
    const std::string path = player_body_path(look.job, look.sex);
    if (path.empty()) {
        log_write("Sprite: unknown job %u - no sprite path\n", static_cast<unsigned>(look.job));
        return;
    }
    std::optional<std::vector<uint8_t>> spr = reader(path + ".spr");
    std::optional<std::vector<uint8_t>> act = reader(path + ".act");
    if (!found(spr) || !found(act)) {
        log_write("Sprite: file not found in ZOTH: %s\n", path.c_str());
        return;
    }
    try {
        SheetRecolour recolour;
        if (look.body_pal != nullptr) {
            recolour.kind = SheetRecolour::BODY;
            recolour.channels = look.body_pal;
        }
        // The feet flag is on for body and head. The fractions computed here survive later palette
        // changes, because replace_textures leaves them untouched.
        PreparedSheet sheet = prepare_sheet(*spr, *act, recolour, true);
        // The hash records which offsets went into these pixels, so reload_player_palettes does
        // not recolour the same sheet again on its next call.
        if (look.body_pal != nullptr)
            set.body_palette_hash = palette_hash(*look.body_pal);
        set.body_action = std::move(sheet.act);
        const std::string caption = g.net->character_.map_name;
        // Loading frames are drawn through this callback during the upload. It captures the local
        // caption by reference, so it must not be kept beyond this call.
        upload_sheet_frames(sheet, set.body_frames, [&g, &caption] { render_loading_frame(g, caption.c_str()); });
        // The world's one sprite renderer, made with the body, then the ground items' glow.
        if (!ensure_sprite_renderer(g))
            throw std::runtime_error("no sprite renderer");
        create_glow_resources(g.entity_state.items); // makes only what does not exist yet
        // Set only after the upload and the renderer have succeeded. reload_player_palettes takes
        // this flag as the sign that there are body textures to replace.
        set.sprite_renderer_ready = 1;
        log_body_diagnostics(set, sheet.frames.size(), look);
    } catch (const std::exception& e) {
        // The error is not passed on, so the head and the equipment are still loaded after a
        // failed body.
        log_write("Sprite load failed: %s\n", e.what());
    }
}

void load_head(Game& g, PlayerSpriteSet& set, const OwnLook& look, const AssetReader& reader)
{
    const std::string path = player_head_path(look.hair_style, look.sex);
    std::optional<std::vector<uint8_t>> spr = reader(path + ".spr");
    std::optional<std::vector<uint8_t>> act = reader(path + ".act");
    if (!found(spr) || !found(act)) {
        log_write("Head sprite: file not found in ZOTH: %s\n", path.c_str());
        return;
    }
    try {
        const std::optional<std::vector<uint8_t>> palette = hair_palette_file(reader, look);
        // A palette file shorter than 1024 bytes is treated as absent, and the hair channels still
        // apply if they are set. The palette variable must stay alive through this call because
        // the recolouring points into it.
        PreparedSheet sheet = prepare_sheet(
            *spr, *act, head_recolour(look, palette && palette->size() >= 1024 ? &*palette : nullptr), true);
        if (look.hair_pal != nullptr)
            set.hair_palette_hash = palette_hash(*look.hair_pal);
        set.head_action = std::move(sheet.act);
        const std::string caption = g.net->character_.map_name;
        upload_sheet_frames(sheet, set.head_frames, [&g, &caption] { render_loading_frame(g, caption.c_str()); });
        // Set after the upload, as the condition for later hair palette reloads.
        set.head_loaded = 1;
        log_head_diagnostics(set, sheet.frames.size(), look);
    } catch (const std::exception& e) {
        log_write("Head sprite load failed: %s\n", e.what());
    }
}

} // namespace

// =====================================================================================
// Phases
// =====================================================================================

void load_player_sprite_set(Game& g)
{
    if (!g.net)
        return;
    PlayerSpriteSet& set = g.own_sprites;
    const KeshNet& net = *g.net;
    const OwnLook look = own_look(net);
    const AssetReader reader = make_asset_reader(g.archives);
    // Weapon and shield sheets are read through this second reader; body, head, hats, robe and
    // weapon trail use the first one.
    const AssetReader zoth = make_zoth_reader(g.archives);
    const std::string caption = net.character_.map_name;
    const std::function<void()> loading_frame = [&g, &caption] { render_loading_frame(g, caption.c_str()); };

    load_body(g, set, look, reader);
    load_head(g, set, look, reader);

    const HatLoadContext context{reader, look.sex, look.job, loading_frame};
    load_hat_sprite(set.hat_bottom, net.character_.head_bottom, context);
    load_hat_sprite(set.hat_top, net.character_.head_top, context);
    load_hat_sprite(set.hat_mid, net.character_.head_mid, context);
    // The ids are recorded whether or not the sprites loaded, so that hot_load_player_equipment
    // sees no difference until the look really changes.
    set.loaded_hat_bottom_id = net.character_.head_bottom;
    set.loaded_hat_top_id = net.character_.head_top;
    set.loaded_hat_mid_id = net.character_.head_mid;
    load_robe_sprite(set.robe_sprite, net.character_.robe, context);
    set.loaded_robe_id = net.character_.robe;

    const uint32_t weapon = net.character_.weapon;
    // Emptied even when no weapon is worn, so a weapon from an earlier load does not stay in the
    // hand.
    empty_holder(set.weapon_sprite);
    set.loaded_weapon_id = weapon;
    if (weapon != 0)
        load_equipment(set.weapon_sprite, weapon, weapon_sprite_paths(weapon, look.job, look.sex), zoth, loading_frame,
                       {"Weapon %u loaded: %zu frames, %zu actions (%s)\n",
                        "Weapon %u: files not found (tried %zu paths, last: %s)\n", "Weapon %u load failed: %s\n"},
                       false);
    empty_holder(set.weapon_slash_sprite);
    if (weapon != 0)
        load_weapon_slash(set.weapon_slash_sprite, weapon, look, reader, loading_frame);

    const uint32_t shield = net.character_.shield;
    empty_holder(set.shield_sprite);
    set.loaded_shield_id = shield;
    if (shield != 0)
        load_equipment(set.shield_sprite, shield, shield_sprite_paths(shield, look.job, look.sex), zoth, loading_frame,
                       {"Shield %u loaded: %zu frames, %zu actions (%s)\n",
                        "Shield %u: files not found (tried %zu paths, last: %s)\n", "Shield %u load failed: %s\n"},
                       false);
}

void reload_player_palettes(Game& g)
{
    if (!g.net)
        return;
    PlayerSpriteSet& set = g.own_sprites;
    const OwnLook look = own_look(*g.net);
    // One 48-byte hash per palette and frame while nothing changes.
    const bool body_changed =
        set.sprite_renderer_ready && look.body_pal && palette_hash(*look.body_pal) != set.body_palette_hash;
    // A palette that is not set, or whose sheet never loaded, counts as unchanged.
    const bool hair_changed = set.head_loaded && look.hair_pal && palette_hash(*look.hair_pal) != set.hair_palette_hash;
    if (!body_changed && !hair_changed)
        return;
    const AssetReader reader = make_asset_reader(g.archives);
    // Tested again for each sheet, because the early return above passes when just one of the two
    // has changed.
    if (set.sprite_renderer_ready && look.body_pal != nullptr) {
        const uint32_t h = palette_hash(*look.body_pal);
        if (h != set.body_palette_hash) {
            log_write("[Palette] hot-reload triggered: hash %u -> %u\n", set.body_palette_hash, h);
            std::optional<std::vector<uint8_t>> spr = reader(player_body_path(look.job, look.sex) + ".spr");
            if (found(spr)) {
                try {
                    Sprite sprite;
                    // The sheet is decoded afresh from the archive, so the new offsets start from
                    // the file's own colours and do not add up on pixels already recoloured.
                    sprite.load(*spr, true);
                    const std::array<uint8_t, 1024> palette = body_palette_of(sprite, *look.body_pal);
                    sprite.reapply_palette(palette.data());
                    replace_textures(set.body_frames, sprite);
                } catch (const std::exception& e) {
                    log_write("[Palette] body reload failed: %s\n", e.what());
                }
            }
            // A missing or broken sheet is not tried again (every frame) until the offsets change.
            set.body_palette_hash = h;
        }
    }
    if (set.head_loaded && look.hair_pal != nullptr) {
        const uint32_t h = palette_hash(*look.hair_pal);
        if (h != set.hair_palette_hash) {
            std::optional<std::vector<uint8_t>> spr = reader(player_head_path(look.hair_style, look.sex) + ".spr");
            if (found(spr)) {
                try {
                    Sprite sprite;
                    sprite.load(*spr, true);
                    const std::optional<std::vector<uint8_t>> file = hair_palette_file(reader, look);
                    // The order matters: the file's palette goes in first and hair_palette_of then
                    // gets the sprite in that state, so the hair channels end up on top of the
                    // chosen colour, as in the full load.
                    if (file && file->size() >= 1024)
                        sprite.reapply_palette(file->data());
                    const std::array<uint8_t, 1024> palette = hair_palette_of(sprite, *look.hair_pal, look.hair_style);
                    sprite.reapply_palette(palette.data());
                    replace_textures(set.head_frames, sprite);
                } catch (const std::exception& e) {
                    log_write("[Palette] hair reload failed: %s\n", e.what());
                }
            }
            set.hair_palette_hash = h; // as for the body
        }
    }
}

void update_own_ground_height(Game& g, float dt_seconds)
{
    PlayerSpriteSet& set = g.own_sprites;
    const std::optional<float> ground = ground_height_under(g.map.altitude, g.walking.sp_x, g.walking.sp_y);
    // Without a height grid the last ground and camera heights stay in force.
    if (!ground)
        return;
    set.own_ground_y = *ground;
    // The character's ground height follows the terrain at once, while the camera target gets the
    // eased value, so steps in the ground do not jolt the view.
    set.camera_follow_y = camera_follow_step(set.camera_follow_y, set.own_ground_y, dt_seconds);
    g.map.camera.target[1] = set.camera_follow_y;
}

void hot_load_player_equipment(Game& g)
{
    if (!g.net)
        return;
    PlayerSpriteSet& set = g.own_sprites;
    const KeshNet& net = *g.net;
    const OwnCharacter& c = net.character_;
    // An unchanged look costs one comparison per sprite.
    if (c.weapon == set.loaded_weapon_id && c.shield == set.loaded_shield_id && c.robe == set.loaded_robe_id &&
        c.head_bottom == set.loaded_hat_bottom_id && c.head_top == set.loaded_hat_top_id &&
        c.head_mid == set.loaded_hat_mid_id)
        return;
    const OwnLook look = own_look(net);
    // The readers are built only after the comparison above has found a change.
    const AssetReader reader = make_asset_reader(g.archives);
    const AssetReader zoth = make_zoth_reader(g.archives);

    const uint32_t weapon = net.character_.weapon;
    if (weapon != set.loaded_weapon_id) {
        empty_holder(set.weapon_sprite);
        // Recorded before the load, so a weapon whose files are missing is tried once and not
        // again on each call. Id 0 just leaves both weapon holders empty.
        set.loaded_weapon_id = weapon;
        if (weapon != 0)
            load_equipment(
                set.weapon_sprite, weapon, weapon_sprite_paths(weapon, look.job, look.sex), zoth, {},
                {nullptr, "Weapon %u: files not found (tried %zu paths, last: %s)\n", "Weapon %u load failed: %s\n"},
                true);
        empty_holder(set.weapon_slash_sprite);
        // The trail depends on the weapon id and is replaced together with it. The empty callback
        // means no loading screen is drawn while the game is running.
        if (weapon != 0)
            load_weapon_slash(set.weapon_slash_sprite, weapon, look, reader, {});
    }

    const uint32_t shield = net.character_.shield;
    if (shield != set.loaded_shield_id) {
        empty_holder(set.shield_sprite);
        set.loaded_shield_id = shield;
        if (shield != 0)
            load_equipment(set.shield_sprite, shield, shield_sprite_paths(shield, look.job, look.sex), zoth, {},
                           {"Shield %u hot-loaded: %zu spr frames, %zu actions (%s)\n",
                            "Shield %u: files not found (tried %zu paths, last: %s)\n", "Shield %u load failed: %s\n"},
                           true);
    }

    const uint16_t robe = net.character_.robe;
    if (robe != set.loaded_robe_id) {
        empty_holder(set.robe_sprite);
        set.loaded_robe_id = robe;
        if (robe != 0) {
            // A robe has a single path rather than a list of candidates, so both files must be
            // found there.
            const std::string path = robe_path(robe, look.job, look.sex);
            if (path.empty()) {
                log_write("Robe %u: unknown ID or class (no path)\n", static_cast<unsigned>(robe));
            } else {
                std::optional<std::vector<uint8_t>> spr = reader(path + ".spr");
                std::optional<std::vector<uint8_t>> act = reader(path + ".act");
                if (!found(spr) || !found(act)) {
                    log_write("Robe %u: files not found: %s\n", static_cast<unsigned>(robe), path.c_str());
                } else {
                    try {
                        // The robe is prepared with feet fractions, unlike the weapon and the
                        // shield.
                        fill_holder(set.robe_sprite, *spr, *act, true, {});
                        log_write("Robe %u hot-loaded: %zu spr frames, %zu actions (%s)\n", static_cast<unsigned>(robe),
                                  set.robe_sprite.frames.size(), set.robe_sprite.act.actions.size(), path.c_str());
                    } catch (const std::exception& e) {
                        empty_holder(set.robe_sprite);
                        log_write("Robe %u hot-load failed: %s\n", static_cast<unsigned>(robe), e.what());
                    }
                }
            }
        }
    }

    const HatLoadContext context{reader, look.sex, look.job, {}};
    // The hats are handed over on every pass that gets this far, even if only the weapon changed.
    // Each recorded id goes along with the wanted one, and the comparison is left to hot_load_hat.
    hot_load_hat(set.hat_bottom, set.loaded_hat_bottom_id, net.character_.head_bottom, context);
    hot_load_hat(set.hat_top, set.loaded_hat_top_id, net.character_.head_top, context);
    hot_load_hat(set.hat_mid, set.loaded_hat_mid_id, net.character_.head_mid, context);
}

void release_player_sprite_set(PlayerSpriteSet& set)
{
    // As in empty_holder, the textures are deleted before the vector holding their handles is
    // cleared.
    delete_frame_textures(set.body_frames);
    set.body_frames.clear();
    set.body_action = Action{};
    delete_frame_textures(set.head_frames);
    set.head_frames.clear();
    set.head_action = Action{};
    for (HatSprite* h : {&set.hat_bottom, &set.hat_top, &set.hat_mid, &set.robe_sprite, &set.weapon_sprite,
                         &set.weapon_slash_sprite, &set.shield_sprite})
        empty_holder(*h);
    // Zero is the id for nothing worn and matches the emptied holders, so any item worn later
    // counts as a change.
    set.loaded_weapon_id = set.loaded_shield_id = 0;
    set.loaded_robe_id = set.loaded_hat_bottom_id = set.loaded_hat_top_id = set.loaded_hat_mid_id = 0;
    // With both flags down, reload_player_palettes leaves the set alone until body and head are
    // loaded again.
    set.sprite_renderer_ready = 0;
    set.head_loaded = 0;
}
