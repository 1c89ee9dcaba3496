#pragma once

// The sprite sheets of entity classes (monsters, NPCs, portals, homunculi,
// mercenaries): each class loaded once per run on first request, through the resource
// reader, into one texture per frame plus its actions. A class that cannot be loaded
// is remembered and not searched for again until clear.
//
// Main thread, GL context current for fetch and clear. The game loop assigns reader
// once the archives are open; until then fetch gives null and remembers nothing.

#include "appearance/sprite_sheet.h"
#include "data/item_icons.h" // AssetReader

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// One loaded class.
struct EntitySprite {
    std::vector<SpriteTex> frames; // one per decoded frame, unified order, with v_feet
    Action act;                    // RGBA-type layers shifted; every layer addresses frames
    bool loaded = false;           // set as the last step of a successful load
};

class EntitySpriteCache {
  public:
    // The sprite of class id, loaded on first request; null when the class has no
    // sprite or its load failed. Valid until clear or destruction. Logs
    // "EntitySprite: %d %s missing in ZOTH\n" or "EntitySprite: %d parse failed: %s\n"
    // once per failing id.
    EntitySprite* fetch(int id);

    // Deletes every frame texture, drops every entry and forgets every failed id; the
    // reader stays.
    void clear();

    AssetReader reader;                                             // the resource reader; empty until assigned
    std::unordered_map<int, std::unique_ptr<EntitySprite>> sprites; // successful loads only
    std::unordered_set<int> failed;                                 // ids whose load was tried and failed
};
