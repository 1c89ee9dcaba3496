/*
 * Turns a class id into an uploaded sprite by trying the loaded map, then the failed set, and only
 * then the reader, the decoder and the texture upload. Both outcomes are stored, so a repeated
 * fetch costs a lookup until clear empties the two containers.
 */
#include "appearance/entity_sprite.h"

#include "appearance/sprite_upload.h"
#include "data/entity_db.h"
#include "services/log.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

EntitySprite* EntitySpriteCache::fetch(int id)
{
    if (auto found = sprites.find(id); found != sprites.end())
        return found->second.get();
    if (failed.count(id) != 0)
        return nullptr;
    if (!reader)
        return nullptr; // not remembered: the id loads once the reader is assigned

    const std::string base = EntityDb::sprite_path(id);
    if (base.empty()) {
        failed.insert(id);
        return nullptr;
    }
    const std::optional<std::vector<uint8_t>> spr = reader(base + ".spr");
    const std::optional<std::vector<uint8_t>> act = reader(base + ".act");
    if (!spr || spr->empty() || !act || act->empty()) {
        failed.insert(id);
        log_write("EntitySprite: %d %s missing in ZOTH\n", id, base.c_str());
        return nullptr;
    }

    auto sprite = std::make_unique<EntitySprite>();
    try {
        // Decoding and upload share one try block, so a standard exception from either marks the
        // id as failed.
        PreparedSheet sheet = prepare_sheet(*spr, *act, {}, true);
        sprite->act = std::move(sheet.act);
        upload_sheet_frames(sheet, sprite->frames);
    } catch (const std::exception& e) {
        log_write("EntitySprite: %d parse failed: %s\n", id, e.what());
        failed.insert(id);
        return nullptr;
    }
    sprite->loaded = true;
    // Taken before the move; the object stays at this address even when the map rehashes.
    EntitySprite* out = sprite.get();
    sprites.emplace(id, std::move(sprite));
    return out;
}

void EntitySpriteCache::clear()
{
    // The texture names live in the frames, so they must be deleted before the map is emptied.
    for (auto& [id, sprite] : sprites)
        delete_frame_textures(sprite->frames);
    sprites.clear();
    failed.clear();
}
