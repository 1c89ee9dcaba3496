/*
 * Opens the game archives, answers file reads from them by precedence, and fills GameData with the
 * tables and pictures the client needs. resolve_archive_paths has to run before load_game_data,
 * which opens those paths and then reads the tables through the readers made here. Decoded
 * signboards and emotion frames wait in memory until upload_game_data_textures turns them into GL
 * textures, and release_game_data_textures deletes them. The readers hold a pointer to the one
 * GameArchives object, which therefore has to outlive them.
 */
#include "app/asset_reader.h"

#include "appearance/palette_channels.h"
#include "appearance/sprite_names.h"
#include "data/entity_preview.h"
#include "data/item_db.h"
#include "data/item_icons.h"
#include "data/skill_db.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "render/texture_upload.h"
#include "services/log.h"
#include "ui/ui_style.h"

#include <GL/glew.h>

#include <exception>
#include <filesystem>
#include <system_error>

// =============================================================================================
// Readers
// =============================================================================================

namespace {

// An entry of zero bytes counts as a miss, so an empty copy in one archive doesn't hide a filled
// one in the next.
bool hit(const std::optional<std::vector<uint8_t>>& r) { return r && !r->empty(); }

// One archive's answer for path (ZOTH or TBX). The archive file is opened anew for every
// read, so it can fail long after the archive loaded: the entry is then a miss here, and
// the first failure of each archive and path is logged with its reason.
template <class Archive>
std::optional<std::vector<uint8_t>> ask(const GameArchives& archives, const Archive& archive, const std::string& path)
{
    std::string why;
    std::optional<std::vector<uint8_t>> r;
    try {
        // A failure can come back as text in why or as an exception; both end up in why and share
        // the handling below.
        r = archive.get_file(path, &why);
    } catch (const std::exception& e) {
        why = e.what();
    }
    // No reason means r stands as the answer, found or not. With a reason, r is dropped even if it
    // holds bytes, so a partly read file is never passed on.
    if (why.empty())
        return r;
    const std::string name = archive.path().filename().string();
    // The insert succeeds only for a new key, which keeps a file asked for again and again from
    // flooding the log. The newline keeps archive name and path apart in the key.
    if (archives.logged_read_failures.insert(name + '\n' + path).second)
        log_write("Archive read failed: %s in %s \xE2\x80\x94 %s\n", path.c_str(), name.c_str(), why.c_str());
    return std::nullopt;
}

} // namespace

// Precedence is the pack, then the pack under the converted name, then the second ZOTH, then the
// base. The first filled entry wins, so a file in the pack replaces the same path in the ZOTH
// archives.
std::optional<std::vector<uint8_t>> read_asset(const GameArchives& archives, const std::string& path)
{
    std::optional<std::vector<uint8_t>> r = ask(archives, archives.tbx_pack, path);
    if (hit(r))
        return r;
    // The pack may store a name with Korean folder words as UTF-8; only the pack is asked
    // under the converted name.
    if (platform::has_high_bytes(path)) {
        std::optional<std::string> utf8 = platform::cp949_to_utf8(path);
        // A failed or empty conversion is skipped, and so is an unchanged name, which would only
        // repeat the lookup just made.
        if (utf8 && !utf8->empty() && *utf8 != path) {
            r = ask(archives, archives.tbx_pack, *utf8);
            if (hit(r))
                return r;
        }
    }
    // The ZOTH archives get the path with its original bytes, not the UTF-8 form.
    return read_zoth_file(archives, path);
}

std::optional<std::vector<uint8_t>> read_zoth_file(const GameArchives& archives, const std::string& path)
{
    std::optional<std::vector<uint8_t>> r = ask(archives, archives.zoth_second, path);
    if (hit(r))
        return r;
    // The last archive's answer goes out as it is, so the result can be present yet empty; callers
    // that need content test it with hit.
    return ask(archives, archives.zoth_base, path);
}

AssetReader make_asset_reader(const GameArchives& archives)
{
    // The lambda keeps this address, not a copy. The archives must stay in place as long as the
    // reader is used, and each call sees whatever they hold at that moment.
    const GameArchives* a = &archives;
    return [a](const std::string& path) { return read_asset(*a, path); };
}

AssetReader make_zoth_reader(const GameArchives& archives)
{
    // Same lifetime rule as make_asset_reader, but the pack is left out, so its overrides don't
    // show through this reader.
    const GameArchives* a = &archives;
    return [a](const std::string& path) { return read_zoth_file(*a, path); };
}

void resolve_archive_paths(GameArchives& archives, const DataPathFn& data_path)
{
    archives.zoth_base_path = data_path("data.zoth");
    archives.zoth_second_path = data_path("rdata.zoth");
    archives.tbx_path = data_path("vyn.tbx");
    // With an error code, exists answers false on a file system error instead of throwing.
    std::error_code ec;
    const std::string old_pack = data_path("vyn.zoth");
    // The old name is taken only when the new file is absent, so having both selects vyn.tbx.
    if (!std::filesystem::exists(archives.tbx_path, ec) && std::filesystem::exists(old_pack, ec))
        archives.tbx_path = old_pack; // fails on its header when opened as a pack: the warning shows
    log_write("ZOTH paths: base=%s rdata=%s tbx=%s\n", archives.zoth_base_path.c_str(),
              archives.zoth_second_path.c_str(), archives.tbx_path.c_str());
}

// =============================================================================================
// Tables
// =============================================================================================

std::unordered_set<std::string> parse_indoor_table(std::string_view text)
{
    std::unordered_set<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        // A last line without a newline runs to the end of the text; pos then lands past the size
        // and the loop stops.
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Spaces, control characters (the carriage return of CRLF files among them) and '#' are
        // taken off the end in any mix. The unsigned cast matters: with a signed char, bytes from
        // 0x80 up would compare as negative and be stripped too.
        while (!line.empty() && (static_cast<uint8_t>(line.back()) <= 0x20 || line.back() == '#'))
            line.remove_suffix(1);
        while (!line.empty() && static_cast<uint8_t>(line.front()) <= 0x20)
            line.remove_prefix(1);
        if (line.empty() || line.starts_with("//"))
            continue;
        // Lowering comes before the suffix test, so ".RSW" is cut as well: "Room_01.RSW#" with a
        // carriage return becomes "room_01".
        std::string name = ascii::lower(line);
        if (name.size() > 3 && name.ends_with(".rsw"))
            name.resize(name.size() - 4);
        out.insert(std::move(name));
    }
    return out;
}

// =============================================================================================
// The loader
// =============================================================================================

namespace {

// The caption is stored even when no callback is given, so boot_status tells the current stage
// either way.
void boot_frame(GameData& data, const BootFrameFn& boot, const char* caption)
{
    data.boot_status = caption;
    if (boot)
        boot(caption);
}

// The small pictures: the target ring of ground skills, the signboards and the emotion sprite.
void load_pictures(GameData& data, const AssetReader& reader)
{
    data.aoe_target_texture = reader("data\\texture\\effect\\magic_target.tga");
    // Turns an empty entry into no entry, so later code needs to check only for presence.
    if (!hit(data.aoe_target_texture))
        data.aoe_target_texture.reset();

    // "data\texture\유저인터페이스\signboard\" with the folder word in code page 949.
    static const std::string SIGNBOARD_FOLDER = "data\\texture\\\xC0\xAF\xC0\xFA\xC0\xCE\xC5\xCD\xC6\xE4\xC0\xCC"
                                                "\xBD\xBA\\signboard\\";
    for (const char* name : SIGNBOARD_NAMES) {
        std::optional<std::vector<uint8_t>> bytes = reader(SIGNBOARD_FOLDER + name + ".bmp");
        if (!hit(bytes))
            continue;
        // Each picture has its own try block, so one broken BMP costs only that icon and the loop
        // goes on.
        try {
            SignboardIcon icon;
            icon.image = load_bmp(*bytes);
            // The size is copied out of the image because the upload later throws the image away.
            icon.width = icon.image.width;
            icon.height = icon.image.height;
            log_write("Signboard: loaded %s (%dx%d)\n", name, icon.width, icon.height);
            data.signboard_icons[name] = std::move(icon);
        } catch (const std::exception& e) {
            log_write("Signboard: BMP decode failed for %s: %s\n", name, e.what());
            data.signboards_missing_logged.insert(name); // said here; the drawing adds nothing
        }
    }
    log_write("Signboard: %zu icon textures loaded (keyword matching)\n", data.signboard_icons.size());

    // "data\sprite\이팩트\emotion.spr" / ".act".
    static const std::string EFFECT_FOLDER = "data\\sprite\\\xC0\xCC\xC6\xD1\xC6\xAE\\";
    std::optional<std::vector<uint8_t>> spr = reader(EFFECT_FOLDER + "emotion.spr");
    std::optional<std::vector<uint8_t>> act = reader(EFFECT_FOLDER + "emotion.act");
    // Sheet and action are useful only together; if either is missing the emotion sprite is left
    // as it was.
    if (!hit(spr) || !hit(act)) {
        log_write("EmotionSprite: emotion.spr/act not found in ZOTH\n");
        return;
    }
    EmotionSprite& em = data.emotion_sprite;
    try {
        em.sheet = Sprite{};
        em.sheet.load(*spr, false);
        em.action = Action{};
        em.action.load(*act);
        // The offset uses the sheet's count of indexed frames, so the sheet has to be loaded
        // before this call.
        em.action.apply_indexed_offset(em.sheet.indexed_count);
        // One texture slot for each sheet frame, under the same index; the upload relies on this
        // pairing.
        em.frames.assign(em.sheet.frames.size(), SpriteTex{});
        for (size_t i = 0; i < em.sheet.frames.size(); ++i) {
            em.frames[i].width = em.sheet.frames[i].width;
            em.frames[i].height = em.sheet.frames[i].height;
        }
        // Set after everything else has succeeded, since the upload skips the sprite while this is
        // false.
        em.loaded = true;
        log_write("EmotionSprite: loaded %zu frames, %zu actions\n", em.frames.size(), em.action.actions.size());
    } catch (const std::exception& e) {
        // A throw can come after the sheet loaded but before the action did; starting over leaves
        // no half-filled sprite behind.
        em = EmotionSprite{};
        log_write("EmotionSprite: failed to load — %s\n", e.what());
    }
}

void load_item_and_skill_tables(GameArchives& archives, const AssetReader& reader)
{
    static const std::string ITEM_TABLE = "data\\luafiles514\\lua files\\datainfo\\itemInfo.lub";
    // Read without the pack on purpose of merging: the general reader would stop at the pack's
    // copy and the base table would never load. The base goes in first and the pack's items are
    // merged on top.
    std::optional<std::vector<uint8_t>> items = read_zoth_file(archives, ITEM_TABLE);
    if (hit(items))
        g_item_db.load_from_buffer(items->data(), items->size(), "data.zoth/itemInfo.lub");
    std::optional<std::vector<uint8_t>> pack_items = ask(archives, archives.tbx_pack, ITEM_TABLE);
    if (hit(pack_items))
        g_item_db.merge_from_buffer(pack_items->data(), pack_items->size(), "vyn.tbx/itemInfo.lub");

    // The table the headgear paths consult (items from 40000 up bring their own sprites).
    fill_custom_hat_overrides(g_item_db);

    std::optional<std::vector<uint8_t>> skid = reader("data\\luafiles514\\lua files\\skillinfoz\\skillid.lub");
    std::optional<std::vector<uint8_t>> desc = reader("data\\luafiles514\\lua files\\skillinfoz\\skilldescript.lub");
    if (skid && desc)
        g_skill_db.load_descriptions(skid->data(), skid->size(), desc->data(), desc->size());
    std::optional<std::vector<uint8_t>> desc_table = reader("data\\skilldesctable.txt");
    if (hit(desc_table))
        g_skill_db.load_desc_table(desc_table->data(), desc_table->size());

    // The card name tables go to the style kit, which names carded items with them (an absent
    // table is given as empty).
    std::optional<std::vector<uint8_t>> prefix = reader("data\\cardprefixnametable.txt");
    std::optional<std::vector<uint8_t>> postfix = reader("data\\cardpostfixnametable.txt");
    // A missing or empty table is passed as a null pointer with size 0, so one can be absent
    // without the other being lost.
    ui_style::load_card_name_tables(hit(prefix) ? prefix->data() : nullptr, hit(prefix) ? prefix->size() : 0,
                                    hit(postfix) ? postfix->data() : nullptr, hit(postfix) ? postfix->size() : 0);
    log_write("Card name tables loaded\n");
}

// Each table here is optional: a missing or unreadable one is at most logged, and loading carries
// on with the next.
void load_map_tables(GameData& data, const AssetReader& reader)
{
    std::optional<std::vector<uint8_t>> fog = reader("data\\fogparametertable.txt");
    if (!hit(fog))
        log_write("FogTable: data\\fogparametertable.txt not found in ZOTH\n");
    else if (data.fog_table.load(*fog))
        log_write("FogTable loaded: %zu entries\n", data.fog_table.entries.size());
    else
        log_write("FogTable: failed to parse fogparametertable.txt\n");

    std::optional<std::vector<uint8_t>> view = reader("data\\viewpointtable.txt");
    if (!hit(view))
        log_write("ViewPointTable: data\\viewpointtable.txt not found in ZOTH\n");
    else if (data.viewpoint_table.load(*view))
        log_write("ViewPointTable loaded: %zu entries\n", data.viewpoint_table.entries.size());
    else
        log_write("ViewPointTable: failed to parse\n");

    std::optional<std::vector<uint8_t>> indoor = reader("data\\indoorrswtable.txt");
    if (hit(indoor)) {
        // The view only borrows the buffer, but the parser builds its own strings, so the set
        // stays valid after the buffer is gone.
        data.indoor_maps =
            parse_indoor_table(std::string_view(reinterpret_cast<const char*>(indoor->data()), indoor->size()));
        data.indoor_table_loaded = true;
        log_write("IndoorRswTable loaded: %zu maps\n", data.indoor_maps.size());
    }

    std::optional<std::vector<uint8_t>> links = reader("data\\luafiles514\\lua files\\navigation\\navi_link_krpri.lub");
    std::optional<std::vector<uint8_t>> dist =
        reader("data\\luafiles514\\lua files\\navigation\\navi_linkdistance_krpri.lub");
    // The links and their distances are handed over as a pair; with only one of the files no graph
    // is loaded.
    if (hit(links) && hit(dist))
        data.navigation.load_graph(*links, *dist);
}

} // namespace

// Only the base archive is required. If it fails the result is false and the caller may try again;
// a failure of the second archive or the pack is logged and loading goes on. Once loading has got
// past the archives, further calls give true at once.
bool load_game_data(GameArchives& archives, GameData& data, const tbx::Key& pack_key, const BootFrameFn& boot)
{
    if (data.game_data_loaded)
        return true;

    boot_frame(data, boot, "Loading game data...");
    try {
        // Starts from an empty archive on each attempt, so nothing from an earlier failed load
        // remains.
        archives.zoth_base = ZOTH{};
        archives.zoth_base.load(archives.zoth_base_path);
        log_write("data.zoth loaded: %zu files\n", archives.zoth_base.size());
    } catch (const std::exception& e) {
        archives.zoth_base = ZOTH{};
        // Retries log only when the outcome changes.
        if (data.base_error != e.what()) {
            // Remembers the reason, so the same error on the next attempt stays quiet while a
            // different one is logged.
            data.base_error = e.what();
            log_write("data.zoth failed to load: %s — %s\n", archives.zoth_base_path.c_str(), e.what());
        }
        return false;
    }

    boot_frame(data, boot, "Loading game data...");
    try {
        archives.zoth_second = ZOTH{};
        archives.zoth_second.load(archives.zoth_second_path);
        log_write("rdata.zoth loaded: %zu files\n", archives.zoth_second.size());
    } catch (const std::exception& e) {
        // Replaced by an empty archive so that lookups don't meet a partly loaded one.
        archives.zoth_second = ZOTH{};
        log_write("rdata.zoth not loaded: %s — %s\n", archives.zoth_second_path.c_str(), e.what());
    }

    boot_frame(data, boot, "Loading custom data...");
    try {
        archives.tbx_pack = TBX{};
        archives.tbx_pack.load(archives.tbx_path, pack_key);
        log_write("vyn.tbx loaded: %zu files\n", archives.tbx_pack.entries().size());
    } catch (const std::exception& e) {
        archives.tbx_pack = TBX{};
        log_write("vyn.tbx not loaded: %s — %s\n", archives.tbx_path.c_str(), e.what());
        // Play can go on without the pack, so the failure is kept as a warning in GameData instead
        // of ending the load.
        data.data_warning = *DATA_UPDATE_SITE
                                ? std::string("Game data outdated — please update from ") + DATA_UPDATE_SITE
                                : std::string("Game data outdated — please update the game data");
    }

    boot_frame(data, boot, "Preparing textures...");
    // Set before the tables are read: from here on a missing table doesn't make the load count as
    // failed or cause it to be repeated.
    data.game_data_loaded = true;
    const AssetReader reader = make_asset_reader(archives);

    // Music names: each archive's copy adds to and overrides the earlier ones.
    static const std::string MUSIC_TABLE = "data\\mp3nametable.txt";
    data.music_name_tables.clear();
    // Each archive is asked by itself because the reader would give only the first copy found. The
    // order is base, second, pack, so later entries in the list are the ones that override.
    std::optional<std::vector<uint8_t>> copies[] = {ask(archives, archives.zoth_base, MUSIC_TABLE),
                                                    ask(archives, archives.zoth_second, MUSIC_TABLE),
                                                    ask(archives, archives.tbx_pack, MUSIC_TABLE)};
    for (std::optional<std::vector<uint8_t>>& copy : copies)
        if (hit(copy))
            data.music_name_tables.push_back(std::move(*copy));

    std::optional<std::vector<uint8_t>> map_names = reader("data\\mapnametable.txt");
    if (hit(map_names)) {
        data.map_names.load(map_names->data(), map_names->size());
        log_write("MapNameTable loaded: %zu entries\n", data.map_names.entries.size());
    }
    // These two receive readers of their own that point at archives, so the archives must remain
    // in place while icons or previews are still being read.
    g_item_icons.init(make_asset_reader(archives), upload_rgba_texture, delete_texture);
    g_entity_previews.init(make_asset_reader(archives), upload_rgba_texture, delete_texture);
    // Signboards and emotion frames are only decoded here; their textures are made by
    // upload_game_data_textures.
    load_pictures(data, reader);

    boot_frame(data, boot, "Loading item database...");
    load_item_and_skill_tables(archives, reader);

    boot_frame(data, boot, "Initializing renderers...");
    load_map_tables(data, reader);
    return true;
}

// =============================================================================================
// Textures
// =============================================================================================

void upload_game_data_textures(GameData& data)
{
    for (auto& [name, icon] : data.signboard_icons) {
        if (icon.texture != 0 || icon.image.pixels.empty())
            continue;
        icon.texture = upload_rgba_texture(icon.image.pixels.data(), icon.width, icon.height, true, true);
        // The pixels now live in the texture, so the copy in memory is dropped; width and height
        // remain in the icon.
        icon.image = ImageData{};
    }
    EmotionSprite& em = data.emotion_sprite;
    if (!em.loaded)
        return;
    for (size_t i = 0; i < em.frames.size() && i < em.sheet.frames.size(); ++i) {
        SpriteFrame& f = em.sheet.frames[i];
        // Frames without a positive size or without pixels keep texture 0.
        if (em.frames[i].texture != 0 || f.width <= 0 || f.height <= 0 || f.rgba.empty())
            continue;
        // The bleed pass gets a copy to write on, so the frame's own pixels stay unchanged until
        // the upload is done.
        std::vector<uint8_t> pixels = f.rgba;
        sprite_bleed_alpha(pixels.data(), f.width, f.height);
        em.frames[i].texture = upload_rgba_texture(pixels.data(), f.width, f.height, true, true);
        f.rgba.clear();
        // clear alone keeps the capacity; this asks for the memory itself to be given back.
        f.rgba.shrink_to_fit();
    }
}

// Must run while the GL context that owns the textures is still current. The uploaded pixels were
// dropped earlier, so a later upload call finds nothing to rebuild these textures from.
void release_game_data_textures(GameData& data)
{
    for (auto& [name, icon] : data.signboard_icons) {
        if (icon.texture != 0)
            glDeleteTextures(1, &icon.texture);
        // Zero marks the slot as having no texture, so a second release doesn't delete an id that
        // GL may have handed out again.
        icon.texture = 0;
    }
    for (SpriteTex& t : data.emotion_sprite.frames) {
        if (t.texture != 0)
            glDeleteTextures(1, &t.texture);
        t.texture = 0;
    }
}
