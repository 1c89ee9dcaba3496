#pragma once

// The sample world: a small but complete game data set of our own, written as "data.zoth"
// and the custom pack "vyn.tbx" beside the client when no game data is installed, and used
// by the end-to-end tests. It
// holds a walkable map ("sample": altitude, ground, world with a few models, a pond of
// water and a light) with a warp portal to a second, smaller map ("sample2"), the player's body and head sprites, a
// monster sprite, the cursor and emotion sprites, the pictures of the client's own effects (portal
// and casting-circle ring, aura sparkle and glow, ground-skill decal, cloud and fog sets), and the
// small tables the client reads at start-up.

#include "fixtures/tbx_writer.h"
#include "fixtures/zoth_writer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sample_world {

inline constexpr const char* MAP_NAME = "sample"; // without extension
inline constexpr int MAP_WIDTH = 40;              // cells
inline constexpr int MAP_HEIGHT = 40;
inline constexpr uint16_t SPAWN_X = 20; // where the player enters the map
inline constexpr uint16_t SPAWN_Y = 20;
inline constexpr int32_t MONSTER_CLASS = 1001; // the wandering entities' class
inline constexpr int32_t NPC_CLASS = 47;       // the ferryman's class ("1_m_01" in the npc folder)
inline constexpr const char* NPC_CUTIN =
    "ferryman"; // the ferryman's cut-in picture (".bmp" in the illustration folder)

// The second map, reached through the warp portal of the first.
inline constexpr const char* MAP2_NAME = "sample2";
inline constexpr int MAP2_WIDTH = 24; // cells
inline constexpr int MAP2_HEIGHT = 24;
inline constexpr uint16_t MAP2_SPAWN_X = 12;
inline constexpr uint16_t MAP2_SPAWN_Y = 12;
// The warp portal on the first map: a walk that ends on its cell moves to the second map.
// The navigation tables know it, so a route to the second map leads over it.
inline constexpr uint16_t WARP_X = 5;
inline constexpr uint16_t WARP_Y = 20;
inline constexpr int32_t WARP_CLASS = 45;

// The player's one piece of gear: a knife (an item of the item table) carried unworn, its
// icon a plain colour the tests can find on the screen. A card sits in its first slot; the
// card name table puts the card's word before the knife's name.
inline constexpr uint16_t KNIFE_ID = 1201;
inline constexpr int16_t KNIFE_INDEX = 2;         // its place in the inventory
inline constexpr uint32_t KNIFE_POSITIONS = 0x02; // worn in the weapon hand
inline constexpr uint8_t KNIFE_ICON[3] = {20, 230, 230};
inline constexpr uint16_t KNIFE_CARD = 4101;               // the card in the knife's first slot
inline constexpr const char* KNIFE_CARD_WORD = "Stinging"; // its prefix in the card name table

// A brook murmurs by the pond of the first map: a looping tone heard within its range.
inline constexpr int BROOK_X = 30; // its cell
inline constexpr int BROOK_Y = 15;
inline constexpr float BROOK_RANGE = 20.0f; // cells (world units); silent beyond
inline constexpr float BROOK_HZ = 520.0f;   // the tone's frequency

// Another player's looks, worn by the local server's wandering player: a class with a body
// sheet of its own colour (apart from the player's blue and the monsters' red), a hair colour
// with a palette file of its own that paints the head (neither bluish nor red either), and the
// goggles.
inline constexpr uint16_t OTHER_PLAYER_JOB = 1;
inline constexpr uint8_t OTHER_PLAYER_BODY[3] = {40, 150, 140}; // the body's fill: teal
inline constexpr uint16_t OTHER_PLAYER_HAIR_COLOR = 3;
inline constexpr uint8_t OTHER_PLAYER_HAIR[3] = {220, 60, 160}; // the head's fill under that palette: pink
inline constexpr uint16_t GOGGLES_VIEW = 1;                     // the goggles' headgear view id
inline constexpr uint8_t GOGGLES_COLOUR[3] = {240, 200, 40};

// The map's cells as text rows (row y = index, column x): '#' blocked, '.' walkable.
const std::vector<std::string>& map_rows();
bool walkable(int x, int y);
const std::vector<std::string>& second_map_rows();
// Walkable on the named map (the first map for any other name).
bool walkable_on(const std::string& map, int x, int y);

// Adds the sounds of a bare-handed fight ("data\\wav\\attack_fist.wav", "_hit_fist1.wav" to 4).
void add_combat_sounds(fixtures::ZothDesc& desc);

// Every file of the archive.
fixtures::ZothDesc describe();

// Every file of the custom pack: the sample world's own content, which overrides the
// archive's (the second map's music).
fixtures::TbxDesc describe_pack();

// The file beside the data that says it is the sample world: the SHA-256 of each file
// written, in the format `sha256sum -c` checks ("<hex>  <name>" a line). scripts/run.sh
// starts the local server for as long as the data beside the client matches it.
inline constexpr const char* MARKER_NAME = "sample-world.sha256";

// Writes folder/"data.zoth", folder/"vyn.tbx" enciphered with the client's default pack
// key, and the marker (the folder is created when missing).
void write(const std::filesystem::path& folder);

} // namespace sample_world
