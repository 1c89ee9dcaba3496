/*
 * Caches player sprite sheets as textures under string keys that combine the sprite path with its
 * palette source. The public lookups build a key and a SheetRecolour, then pass both to lookup_,
 * which returns a known entry or reads the files, prepares the sheet and uploads it. A failed load
 * leaves its entry behind with loaded unset, and that is how later calls know not to read again. A
 * reader has to be set through init before anything can load, and shutdown releases the textures.
 * The palette lookups share the scratch string key_, so its content lasts only until the next one.
 */
#include "appearance/player_sprites.h"

#include "appearance/path_text.h"
#include "appearance/sprite_upload.h"

#include <cstring>
#include <optional>
#include <utility>

// =====================================================================================
// Keys
// =====================================================================================

uint32_t palette_hash(const Entity::Palette& palette)
{
    // Copied out so the hash runs over plain unsigned bytes in storage order; the assertion stops
    // the build if the palette changes size.
    uint8_t bytes[48];
    static_assert(sizeof(Entity::Palette) == sizeof bytes, "a palette is 48 bytes");
    std::memcpy(bytes, palette.data(), sizeof bytes);
    // Unsigned arithmetic wraps by definition. A first byte of 1 turns 5381 into 5381 × 33 + 1 =
    // 177574.
    uint32_t h = 5381;
    for (const uint8_t b : bytes)
        h = h * 33u + b;
    return h;
}

// Appends to key_, so the caller must already have assigned the path and tag.
void PlayerSpriteCache::append_palette_(const Entity::Palette& palette)
{
    append_decimal(key_, palette_hash(palette));
    // The bytes themselves, so that equal hashes of different palettes stay apart.
    key_.append(reinterpret_cast<const char*>(palette.data()), sizeof(Entity::Palette));
}

// =====================================================================================
// Lookups
// =====================================================================================

void PlayerSpriteCache::init(AssetReader reader) { reader_ = std::move(reader); }

CachedSprite* PlayerSpriteCache::get_cached_sprite(const std::string& path)
{
    // Without this test an empty path would reach the reader as ".spr" and leave a failed entry.
    if (path.empty())
        return nullptr;
    return lookup_(path, path, nullptr, {});
}

CachedSprite* PlayerSpriteCache::get_sprite_with_palette(const std::string& path, const std::string& palette_path)
{
    if (path.empty())
        return nullptr;
    if (palette_path.empty())
        return get_cached_sprite(path);
    // assign discards the previous key. The tag keeps this look apart from the plain sheet stored
    // under the path alone.
    key_.assign(path).append("@h").append(palette_path);
    SheetRecolour recolour;
    // The palette_file pointer stays null here; lookup_ sets it once the file has been read.
    recolour.kind = SheetRecolour::PALETTE_FILE;
    return lookup_(key_, path, &palette_path, recolour);
}

CachedSprite* PlayerSpriteCache::get_body_sprite(const std::string& path, const Entity::Palette* body_palette)
{
    if (path.empty())
        return nullptr;
    if (body_palette == nullptr)
        return get_cached_sprite(path);
    key_.assign(path).append("@p");
    append_palette_(*body_palette);
    SheetRecolour recolour;
    recolour.kind = SheetRecolour::BODY;
    // Borrowed for this call only: the key holds a copy of the bytes, and the entry keeps no
    // pointer to the palette.
    recolour.channels = body_palette;
    return lookup_(key_, path, nullptr, recolour);
}

CachedSprite* PlayerSpriteCache::get_head_sprite(const std::string& path, const std::string& palette_path,
                                                 const Entity::Palette* hair_palette, uint16_t hair_style)
{
    if (path.empty())
        return nullptr;
    if (hair_palette == nullptr)
        return get_sprite_with_palette(path, palette_path);
    // The palette path goes in even when empty, so a head without a palette file has a key of its
    // own.
    key_.assign(path).append("@hp").append(palette_path).append("_");
    append_palette_(*hair_palette);
    SheetRecolour recolour;
    recolour.kind = SheetRecolour::HEAD;
    recolour.channels = hair_palette;
    recolour.hair_style = hair_style;
    // Null tells lookup_ that there is no palette file to read.
    return lookup_(key_, path, palette_path.empty() ? nullptr : &palette_path, recolour);
}

// =====================================================================================
// Load
// =====================================================================================

// Finds key; a new key gets its entry before anything is fetched, then the load.
CachedSprite* PlayerSpriteCache::lookup_(const std::string& key, const std::string& path,
                                         const std::string* palette_path, SheetRecolour recolour)
{
    auto found = entries_.find(key);
    if (found != entries_.end())
        return found->second.loaded ? &found->second : nullptr;
    // Returning before the insertion below lets the same key load normally after init.
    if (!reader_)
        return nullptr; // nothing remembered before the reader is there
    // Inserted with loaded unset, so every early return below leaves the key marked as failed. The
    // reference stays valid because the map is node-based.
    CachedSprite& entry = entries_[key];

    const std::optional<std::vector<uint8_t>> spr = reader_(path + ".spr");
    const std::optional<std::vector<uint8_t>> act = reader_(path + ".act");
    std::optional<std::vector<uint8_t>> palette;
    // The palette-file lookup fetches its file whatever came back; the head only once
    // its sheet is there.
    if (palette_path != nullptr && recolour.kind == SheetRecolour::PALETTE_FILE)
        palette = reader_(*palette_path);
    // Both files are required, and an empty one counts as missing.
    if (!spr || spr->empty() || !act || act->empty())
        return nullptr;
    if (palette_path != nullptr && recolour.kind == SheetRecolour::HEAD)
        palette = reader_(*palette_path);
    // A palette file that could not be read leaves the pointer null, and the sheet then loads
    // without it. The local palette outlives the prepare_sheet call that reads it.
    if (palette)
        recolour.palette_file = &*palette;

    try {
        PreparedSheet sheet = prepare_sheet(*spr, *act, recolour, false);
        // Fills the entry's own frame list, which shutdown walks for failed entries too.
        upload_sheet_frames(sheet, entry.frames);
        entry.act = std::move(sheet.act);
    } catch (...) {
        return nullptr; // a malformed file or an allocation failure: the key stays failed
    }
    entry.loaded = true;
    return &entry;
}

// Every CachedSprite pointer handed out before is dangling afterwards. The reader is kept, so a
// later lookup loads again from the files.
void PlayerSpriteCache::shutdown()
{
    // Textures go first, since clearing the map discards their names.
    for (auto& [key, entry] : entries_)
        delete_frame_textures(entry.frames);
    entries_.clear();
}
