#pragma once

// The logged-in character's headgear and garment sprites: one record per slot, filled
// while a map loads (drawing loading frames as the frames upload) and replaced in place
// when a worn headgear changes during play. Every outcome of a map-load load is logged;
// the hot-load logs only its success and its failures to decode.
//
// Main thread, GL context current.

#include "appearance/sprite_sheet.h"
#include "data/item_icons.h" // AssetReader

#include <cstdint>
#include <functional>
#include <vector>

// One loaded headgear or garment sprite; it owns the textures named in frames.
struct HatSprite {
    std::vector<SpriteTex> frames; // one per decoded frame, unified order, with v_feet
    Action act;                    // RGBA-type layers shifted by indexed_count; every layer addresses frames
    uint64_t indexed_count = 0;    // palette-indexed frames of the loaded sheet
    bool loaded = false;           // true only after a complete successful load
};

// What the loaders read of the game loop: the resource reader, the logged-in
// character's sex and job, and the loading-frame step of the map load.
struct HatLoadContext {
    const AssetReader& reader;           // the resource reader
    uint8_t sex = 0;                     // the logged-in character's sex
    uint16_t job = 0;                    // its job (garments)
    std::function<void()> loading_frame; // called after every uploaded frame of a map-load load; may be empty
};

// Loads headgear view_id into record (map load). Does not delete textures: the map
// teardown (release_hat_sprite) has done that.
void load_hat_sprite(HatSprite& record, uint16_t view_id, const HatLoadContext& context);

// Loads garment view_id, for the context's job and sex, into record (map load).
void load_robe_sprite(HatSprite& record, uint16_t view_id, const HatLoadContext& context);

// When new_id differs from current_id: releases record, stores new_id and loads it
// without loading frames. A failed id is not tried again until the id changes.
void hot_load_hat(HatSprite& record, uint16_t& current_id, uint16_t new_id, const HatLoadContext& context);

// Deletes the record's textures, empties its frames and clears loaded (the map teardown).
void release_hat_sprite(HatSprite& record);
