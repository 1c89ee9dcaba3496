#pragma once

// Cached player sprites: body, head, headgear and garment sheets of the characters on
// the map, loaded once per distinct look (sprite path plus palette file or palette) and
// kept as textures for the whole run.
//
// Four lookups share one cache. Each returns the entry when its load succeeded (now or
// earlier) and null when the path is empty or the load failed (now or earlier); a key
// is fetched at most once per run, and nothing is logged. Entries never move while they
// exist, so a caller may hold the body's pointer while it looks up the head.
//
// Keys: the path; path + "@h" + palette path; path + "@p" + palette hash; path + "@hp"
// + palette path + "_" + palette hash. The palette's 48 bytes follow its hash in the
// key, so two palettes whose hashes collide still get entries of their own.
//
// Main thread, GL context current for the lookups and shutdown.

#include "appearance/sprite_sheet.h"
#include "data/item_icons.h" // AssetReader

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// One cache entry.
struct CachedSprite {
    std::vector<SpriteTex> frames; // one per decoded frame, unified order; v_feet left 0
    Action act;                    // RGBA-type layers shifted; every layer addresses frames
    bool loaded = false;           // set as the last step of a successful load
};

// The 32-bit palette hash: 5381, then h = h × 33 + byte over the 48 bytes in storage
// order (each byte unsigned), modulo 2^32.
uint32_t palette_hash(const Entity::Palette& palette);

class PlayerSpriteCache {
  public:
    // Keeps reader for later loads, in place of the one held before.
    void init(AssetReader reader);

    CachedSprite* get_cached_sprite(const std::string& path);
    // An empty palette_path is exactly get_cached_sprite(path).
    CachedSprite* get_sprite_with_palette(const std::string& path, const std::string& palette_path);
    // The body recoloured by the channels of body_palette (a null palette: the plain lookup).
    CachedSprite* get_body_sprite(const std::string& path, const Entity::Palette* body_palette);
    // The head with the palette file (when not empty) and the hair channel of hair_style
    // recoloured by hair_palette (a null palette: the palette-file lookup).
    CachedSprite* get_head_sprite(const std::string& path, const std::string& palette_path,
                                  const Entity::Palette* hair_palette, uint16_t hair_style);

    // Deletes every non-zero texture of every entry, loaded or not, and empties the cache.
    void shutdown();

    size_t size() const { return entries_.size(); }

  private:
    CachedSprite* lookup_(const std::string& key, const std::string& path, const std::string* palette_path,
                          SheetRecolour recolour);
    void append_palette_(const Entity::Palette& palette);

    AssetReader reader_;                                    // the resource reader; empty before init
    std::unordered_map<std::string, CachedSprite> entries_; // key to entry; node-based, so entries never move
    std::string key_;                                       // scratch key of the palette lookups
};
