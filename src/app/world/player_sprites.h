#pragma once

// The logged-in character's own sprite set: body, head, three headgear sprites, garment,
// weapon, weapon trail and shield. It is built at the end of every map load, its body and
// hair colours follow the palette offsets the server sends during play, its equipment
// sprites follow the look the server reports, and it keeps the ground height under the
// player that the own sprite and the camera stand on.
//
// Main thread, GL context current.

#include "appearance/hat_sprite.h"
#include "appearance/sprite_sheet.h"
#include "data/item_icons.h" // AssetReader
#include "resources/action.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Altitude;
struct Game;

// ---- state -------------------------------------------------------------------------------

// The own sprite set (player_sprites.cpp). Filled by the map load; emptied by the teardown,
// which keeps the palette hashes.
struct PlayerSpriteSet {
    std::vector<SpriteTex> body_frames;     // body textures by frame index, with feet fractions
    Action body_action;                     // body actions (RGBA layers shifted into body_frames)
    std::vector<SpriteTex> head_frames;     // head textures, with feet fractions
    Action head_action;                     // head actions
    uint8_t head_loaded = 0;                // the head sprite is loaded
    HatSprite hat_bottom, hat_top, hat_mid; // headgear of the look's bottom, top and middle view ids
    HatSprite robe_sprite;                  // garment
    HatSprite weapon_sprite;                // weapon
    HatSprite weapon_slash_sprite;          // weapon trail, drawn during attacks
    HatSprite shield_sprite;                // shield
    uint32_t loaded_weapon_id = 0;          // weapon the sprites were loaded for; 0 none
    uint32_t loaded_shield_id = 0;          // shield the sprite was loaded for; 0 none
    uint16_t loaded_robe_id = 0;            // garment view id loaded; 0 none
    uint16_t loaded_hat_bottom_id = 0;      // headgear view ids loaded; 0 none
    uint16_t loaded_hat_top_id = 0;
    uint16_t loaded_hat_mid_id = 0;
    uint32_t body_palette_hash = 0;    // hash of the body offsets the body textures carry; 0 at start
    uint32_t hair_palette_hash = 0;    // hash of the hair offsets the head textures carry; 0 at start
    uint8_t sprite_renderer_ready = 0; // the body is loaded and the sprite renderer (the entity pass's) initialised
    float own_ground_y = 0.0f;         // world height of the ground under the player
    float camera_follow_y = -9999.0f;  // smoothed height the camera target follows; below -9000: snap
};

// ---- rules -------------------------------------------------------------------------------

// The ground height under a fractional cell position: the cell (trunc, clamped into the
// grid), its four corners interpolated by the fractions of the position, negated. Empty
// when the grid has no cells.
std::optional<float> ground_height_under(const Altitude& altitude, float px, float py);

// The camera's follow height one frame later: snaps to ground when follow is below -9000,
// else eases toward it by 1 - e^(-12 dt) (dt in seconds).
float camera_follow_step(float follow, float ground, float dt_seconds);

// The first candidate whose path + ".spr" the reader finds, and (searched on its own) the
// first whose path + ".act" it finds.
struct CandidateFiles {
    std::optional<std::vector<uint8_t>> spr, act; // absent when no candidate has it
    size_t spr_index = 0;                         // candidate that gave the .spr
};
CandidateFiles find_candidate_files(const AssetReader& reader, const std::vector<std::string>& candidates);

// The first candidate for which path + suffix + ".spr" and ".act" are both found.
CandidateFiles find_candidate_pair(const AssetReader& reader, const std::vector<std::string>& candidates,
                                   const std::string& suffix);

// ---- phases ------------------------------------------------------------------------------

// Builds the whole set (map load, after its camera step; the network client present).
void load_player_sprite_set(Game& g);
// Re-applies changed body and hair palette offsets to the textures in place.
void reload_player_palettes(Game& g);
// The ground height under the smoothed position and the camera's follow height.
void update_own_ground_height(Game& g, float dt_seconds);
// Replaces weapon, trail, shield, garment and headgear sprites whose ids changed.
void hot_load_player_equipment(Game& g);
// Releases the set (map teardown): textures, holders, loaded ids and flags; the palette
// hashes stay.
void release_player_sprite_set(PlayerSpriteSet& set);
