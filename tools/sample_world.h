#pragma once

// The sample world: a small but complete game data set of our own, written as "data.zoth"
// and the custom pack "vyn.tbx" beside the client when no game data is installed, and used
// by the end-to-end tests. It holds a walkable meadow ("sample": altitude, ground, world with
// a few models, a pond of water and a light) with a warp portal to a second, smaller map
// ("sample2") above the clouds, where a drake rests (a 3D model of the program's own format),
// a small cave below ("sample_cave") that the client takes for indoors, the player's body and
// head sprites, a monster sprite whose blow names its sound, the cursor and emotion sprites,
// the pictures of the client's own effects (portal and casting-circle ring, aura sparkle and
// glow, ground-skill decal, cloud and fog sets), and the small tables the client reads at
// start-up. Beside the archives lie the server's databases the client reads from disk
// (skills, skill tree, achievements, quest titles), the music and the sounds the client plays
// from files of its own folder.

#include "fixtures/tbx_writer.h"
#include "fixtures/zoth_writer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sample_world {

// The meadow is large enough that the camera follows the player about it: the camera's clamp
// to the map's edges holds it back only near them. What stands on it (the spawn point, the
// ferryman, the portal, the pond with its brook, the crates and the monsters' first spots)
// lies around its middle, within the 40 x 40 cells from (HOME_X, HOME_Y). As on a real map, a
// border of MAP_BORDER cells along each edge is walked by no one: wide enough that the camera
// (at its default zoom and angles) shows the hero on every walkable cell in the middle half
// of its view, clear of the interface, with the whole view over the meadow.
inline constexpr const char* MAP_NAME = "sample"; // without extension
inline constexpr int MAP_WIDTH = 100;             // cells
inline constexpr int MAP_HEIGHT = 100;
inline constexpr int MAP_BORDER = 20;
inline constexpr int HOME_X = 30; // the corner of the middle's 40 x 40 cells
inline constexpr int HOME_Y = 30;
inline constexpr uint16_t SPAWN_X = HOME_X + 20; // where the player enters the map
inline constexpr uint16_t SPAWN_Y = HOME_Y + 20;
inline constexpr int32_t MONSTER_CLASS = 1001; // the wandering entities' class
inline constexpr const char* MONSTER_NAME = "Sandcrawler";
inline constexpr uint16_t MONSTER_LEVEL = 5; // on the map and in the web API's database alike
inline constexpr int32_t MONSTER_HP = 50;    // likewise: a whole monster's HP
// How many wander the meadow, and how long one felled stays away before it comes back (a time
// between the two, in ms): on the map and in the web API's database alike.
inline constexpr int MONSTER_COUNT = 3;
inline constexpr uint32_t MONSTER_RESPAWN_MIN_MS = 5000, MONSTER_RESPAWN_MAX_MS = 10000;
inline constexpr int32_t NPC_CLASS = 47; // the ferryman's class ("1_m_01" in the npc folder)
// The emotion sprite holds an action for each emotion (its id) and, past them, the quest marks:
// the client draws an NPC's quest effect e as the action QUEST_MARK_ACTIONS + e. The ferryman's
// mark, a quest to take, is the effect QUEST_MARK_EFFECT, a yellow exclamation mark of a frame
// of its own.
inline constexpr int16_t QUEST_MARK_EFFECT = 0;
inline constexpr int QUEST_MARK_ACTIONS = 80;
// The ferryman's cut-in picture (".bmp" in the illustration folder).
inline constexpr const char* NPC_CUTIN = "ferryman";
inline constexpr int NPC_CUTIN_W = 192; // his cut-in picture's size, pixels
inline constexpr int NPC_CUTIN_H = 256;
inline constexpr uint16_t NPC_X = SPAWN_X + 3; // the ferryman's cell, beside the spawn point
inline constexpr uint16_t NPC_Y = SPAWN_Y + 1;
struct Cell {
    uint16_t x, y;
};
// Where the first six monsters stand when they appear (the local server spawns them there).
inline constexpr Cell MONSTER_SPOTS[6] = {{HOME_X + 16, HOME_Y + 16}, {HOME_X + 24, HOME_Y + 22},
                                          {HOME_X + 18, HOME_Y + 25}, {HOME_X + 8, HOME_Y + 20},
                                          {HOME_X + 22, HOME_Y + 31}, {HOME_X + 32, HOME_Y + 20}};
// A monster's blow: the first frame of each of its attack actions (one a direction) names
// this sound of the archive's sound folder ("data\\wav\\"), a short snap of its claws, which
// the client plays where the monster stands.
inline constexpr const char* MONSTER_ATTACK_SOUND = "crawler_snap.wav";
// The hero's cast: every cast with a cast time begins with the cast-begin sound, and the first
// frame of each of the player body's cast actions (group 12, one a direction) names the chant,
// a sound of the archive's sound folder.
inline constexpr const char* CAST_BEGIN_SOUND = "data\\wav\\effect\\ef_beginspell.wav";
inline constexpr const char* PLAYER_CAST_SOUND = "player_chant.wav";

// The second map, reached through the warp portal of the first.
inline constexpr const char* MAP2_NAME = "sample2";
inline constexpr int MAP2_WIDTH = 24; // cells
inline constexpr int MAP2_HEIGHT = 24;
// The yard is smaller than the camera's view: its border, where no one walks, keeps the hero
// clear of the interface on every cell walked.
inline constexpr int MAP2_BORDER = 6;
inline constexpr uint16_t MAP2_SPAWN_X = 12;
inline constexpr uint16_t MAP2_SPAWN_Y = 12;
// The second map floats above a sea of clouds: its world file holds a cloud effect object,
// which gives it the client's cloud profile of this id (drifting white clouds, hidden where
// the yard's ground stands in front of them).
inline constexpr const char* CLOUD_MAP = MAP2_NAME;
inline constexpr int32_t CLOUD_EFFECT_ID = 230;
// A drake rests in the yard, away from the spawn point: a creature the client draws as a 3D
// model, since its class's internal name ends in ".gr2" ("dragon_5.gr2"); the model is the
// program's own animated format, found in the archive's folder of 3D monsters. Its scales are
// violet (DRAKE_SCALES, lit by the yard's light on the screen). It takes no part in a fight:
// the server shows it as an NPC.
inline constexpr int32_t DRAKE_CLASS = 1181;
inline constexpr const char* DRAKE_NAME = "Cloud Drake";
inline constexpr const char* DRAKE_MODEL = "data\\model\\3dmob\\dragon_5.gr2m";
inline constexpr uint16_t DRAKE_X = 8; // its cell on the second map
inline constexpr uint16_t DRAKE_Y = 8;
inline constexpr uint8_t DRAKE_SCALES[3] = {150, 60, 220};

// The third map, a small cave beneath the meadow, reached by "@warp sample_cave": its name
// makes the client take it for indoors (no sky, the border fading into the dark, and the
// positional sounds echo off its walls). A Sandcrawler lurks in a crevice of the rock near the
// arrival cell (its cell and the cells around it blocked, so no one steps beside it) and snaps
// at each player who comes down; it always misses, but its snap echoes.
inline constexpr const char* CAVE_NAME = "sample_cave";
inline constexpr int CAVE_WIDTH = 16; // cells
inline constexpr int CAVE_HEIGHT = 16;
inline constexpr uint16_t CAVE_SPAWN_X = 8;
inline constexpr uint16_t CAVE_SPAWN_Y = 6;
inline constexpr uint16_t CAVE_CRAWLER_X = 8; // the crevice's cell
inline constexpr uint16_t CAVE_CRAWLER_Y = 10;

// The warp portal on the first map: a walk that ends inside its ring moves to the second map.
// The client draws the ring around the portal's cell two cells wide each way at its foot, so
// the ring stands on the cells whose centres lie within WARP_RADIUS of the portal's. The
// navigation tables know the portal, so a route to the second map leads over it.
inline constexpr uint16_t WARP_X = HOME_X + 5;
inline constexpr uint16_t WARP_Y = HOME_Y + 20;
inline constexpr int32_t WARP_CLASS = 45;
inline constexpr int WARP_RADIUS = 2; // cells
// The cell lies inside the portal's ring (on the first map).
constexpr bool in_warp(int x, int y)
{
    const int dx = x - WARP_X, dy = y - WARP_Y;
    return dx * dx + dy * dy <= WARP_RADIUS * WARP_RADIUS;
}

// The player's one piece of gear: a knife (an item of the item table) carried unworn, its
// icon a plain colour the tests can find on the screen. A card sits in its first slot; the
// card name table puts the card's word before the knife's name.
inline constexpr uint16_t KNIFE_ID = 1201;
inline constexpr int16_t KNIFE_INDEX = 2;         // its place in the inventory
inline constexpr uint32_t KNIFE_POSITIONS = 0x02; // worn in the weapon hand
inline constexpr uint16_t KNIFE_RANGE = 1;        // its reach in cells, a fist's alike
inline constexpr uint8_t KNIFE_ICON[3] = {20, 230, 230};
inline constexpr uint16_t KNIFE_CARD = 4101;               // the card in the knife's first slot
inline constexpr const char* KNIFE_CARD_WORD = "Stinging"; // its prefix in the card name table

// What a player wears shows on its hero: the knife, and the buckler and the cape the merchant
// sells. The archive holds the knife's sprite with its slash (drawn while the hero strikes) and
// the buckler's, each under its item id, and the cape's under its view id (the item table's
// ClassNum), for the starting job and both sexes, where the client's path rules look; and the
// knife's swing and hit sounds. Each is drawn in a colour of its own, apart from the others', the
// body's, the monsters' and the icons the flows look for: the knife beside the body, the buckler
// on its other side, the cape over the shoulders, wide enough to show either side of the head.
inline constexpr uint8_t KNIFE_BLADE[3] = {175, 225, 240}; // steel
inline constexpr uint8_t KNIFE_SLASH[3] = {90, 250, 190};
inline constexpr uint16_t BUCKLER_ID = 2101;        // "Reed Buckler", a shield
inline constexpr uint32_t BUCKLER_POSITIONS = 0x20; // worn on the other arm
inline constexpr uint8_t BUCKLER_COLOUR[3] = {235, 90, 235};
inline constexpr uint16_t CAPE_ID = 2501;        // "Wayfarer's Cape", a garment
inline constexpr uint32_t CAPE_POSITIONS = 0x04; // worn over the shoulders
inline constexpr uint16_t CAPE_VIEW = 1;         // its look
inline constexpr uint8_t CAPE_COLOUR[3] = {240, 150, 50};

// A brook murmurs by the pond of the first map: a looping tone heard within its range.
inline constexpr int BROOK_X = HOME_X + 30; // its cell
inline constexpr int BROOK_Y = HOME_Y + 15;
inline constexpr float BROOK_RANGE = 20.0f; // cells (world units); silent beyond
inline constexpr float BROOK_HZ = 520.0f;   // the tone's frequency

// The players' names: the first account's hero (the heroes of later accounts are numbered: "Wanderer2", ...)
// and the local server's own player, Pilgrim.
inline constexpr const char* HERO_NAME = "Wanderer";
inline constexpr const char* PILGRIM_NAME = "Pilgrim";
// Another player's looks, worn by Pilgrim: a class with a body
// sheet of its own colour (apart from the player's blue and the monsters' red), a hair colour
// with a palette file of its own that paints the head (neither bluish nor red either), and the
// goggles.
inline constexpr uint16_t OTHER_PLAYER_JOB = 1;
inline constexpr uint8_t OTHER_PLAYER_BODY[3] = {40, 150, 140}; // the body's fill: teal
inline constexpr uint16_t OTHER_PLAYER_HAIR_COLOR = 3;
inline constexpr uint8_t OTHER_PLAYER_HAIR[3] = {220, 60, 160}; // the head's fill under that palette: pink
inline constexpr uint16_t GOGGLES_VIEW = 1;                     // the goggles' headgear view id
inline constexpr uint8_t GOGGLES_COLOUR[3] = {240, 200, 40};
// The heads: one head sprite for each file style from 1 to HAIR_STYLES, of both sexes, each in a
// shape of its own, and for each the hair palette of OTHER_PLAYER_HAIR_COLOR. Every hair style
// from 0 to HAIR_STYLES (what the client's character creation and stylist offer) comes to one of
// those files, so a player's head is drawn in every look the server takes: a hair style up to
// HAIR_STYLES in colour 0 (the head's own palette) or OTHER_PLAYER_HAIR_COLOR.
inline constexpr uint16_t HAIR_STYLES = 42;
constexpr bool hair_held(uint16_t style, uint16_t colour)
{
    return style <= HAIR_STYLES && (colour == 0 || colour == OTHER_PLAYER_HAIR_COLOR);
}

// The cursor: one light square (CURSOR_FILL below its top third) for every kind, the aiming
// cursor (kind 10, while a skill is aimed) tinted by AIM_CURSOR_TINT, so it shows red.
inline constexpr uint8_t CURSOR_FILL[3] = {240, 230, 200};
inline constexpr uint8_t AIM_CURSOR_TINT[3] = {255, 60, 60};

// ---- the game databases the client reads from disk at start-up ---------------------------
//
// Written beside the data, where the client looks first: "assets/db/skill_db.yml",
// "assets/db/skill_tree.txt" and "assets/db/achievements.txt" under the folder, and
// "quest_db.yml" in it (the client's working folder is the folder of the program).

// The starting job (the first character's and every new one's) and the skills its tree holds.
inline constexpr int32_t START_JOB = 0;

struct Skill {
    uint16_t id;
    const char* name;        // internal name; also the icon's file name, lower-cased
    const char* description; // the name the interface shows
    const char* type;        // "Weapon", "Magic" or "Misc"
    const char* target;      // "Attack", "Ground", "Self" or "Passive"
    uint8_t max_level;
    uint16_t sp_first;     // SP cost at level 1 (0 for a passive skill)
    uint16_t sp_per_level; // added per level above 1
    uint8_t range;         // cells; 0 for a self or passive skill
    uint16_t prereq;       // the skill the tree asks for first; 0 for none
    uint8_t prereq_level;  // the level of it the tree asks for
};

inline constexpr uint16_t PASSIVE_SKILL_ID = 1;  // "Basic Training": a passive skill, up to level 9
inline constexpr uint16_t SELF_SKILL_ID = 28;    // "Mend Wounds": on oneself, up to level 5
inline constexpr uint16_t TARGET_SKILL_ID = 19;  // "Spark Bolt": aimed at a monster, up to level 10
inline constexpr uint16_t GROUND_SKILL_ID = 83;  // "Starfall": aimed at a cell, up to level 10
inline constexpr uint8_t TARGET_SKILL_RANGE = 9; // cells
inline constexpr uint8_t GROUND_SKILL_RANGE = 9;
inline constexpr uint8_t GROUND_SKILL_MAX_LEVEL = 10;

// The starting job's skills in the order of its tree: each later one asks for a level of an
// earlier one, so a new character sees the ground skill locked.
inline constexpr Skill SKILLS[] = {
    {PASSIVE_SKILL_ID, "MW_BASIC_TRAINING", "Basic Training", "Misc", "Passive", 9, 0, 0, 0, 0, 0},
    {SELF_SKILL_ID, "MW_MEND_WOUNDS", "Mend Wounds", "Misc", "Self", 5, 8, 2, 0, PASSIVE_SKILL_ID, 1},
    {TARGET_SKILL_ID, "MW_SPARK_BOLT", "Spark Bolt", "Magic", "Attack", 10, 12, 2, TARGET_SKILL_RANGE, PASSIVE_SKILL_ID,
     3},
    {GROUND_SKILL_ID, "MW_STARFALL", "Starfall", "Magic", "Ground", GROUND_SKILL_MAX_LEVEL, 20, 4, GROUND_SKILL_RANGE,
     TARGET_SKILL_ID, 5},
};
// Skills the server teaches outside the starting job's tree, as a server's script grants one
// ("@aim <id>" teaches it; no skill point raises it): an arrow shot at a monster, which the
// client flies from the player to its target as its projectile table says for the skill (the
// sprite ARROW_SPRITE, a reed arrow), and a rallying cry on oneself that brings the blessing
// for RALLY_SECONDS_PER_LEVEL a level, whose use the client marks with the skill flash at the
// player's feet.
inline constexpr uint16_t ARROW_SKILL_ID = 46; // "Reed Arrow": aimed at a monster, up to level 10
inline constexpr uint16_t RALLY_SKILL_ID = 5;  // "Rally": on oneself, up to level 5
inline constexpr uint32_t RALLY_SECONDS_PER_LEVEL = 10;
inline constexpr const char* ARROW_SPRITE = "data\\sprite\\npc\\skel_archer_arrow"; // without ".spr" / ".act"
inline constexpr Skill TAUGHT_SKILLS[] = {
    {ARROW_SKILL_ID, "MW_REED_ARROW", "Reed Arrow", "Weapon", "Attack", 10, 10, 1, TARGET_SKILL_RANGE, 0, 0},
    {RALLY_SKILL_ID, "MW_RALLY", "Rally", "Misc", "Self", 5, 6, 2, 0, 0, 0},
};
// The skills' help texts lie in the archive's description tables, where the client reads them
// for a skill's tooltip: each names its skill, gives its highest level in SKILL_LEVEL_COLOUR
// and says what it does; the ground skill's, with its SP by level, comes from the level
// description table, which the client reads over the other.
inline constexpr uint8_t SKILL_LEVEL_COLOUR[3] = {170, 120, 255};

// SP a skill costs at a level (1 and up).
constexpr uint16_t skill_sp_cost(const Skill& skill, int level)
{
    return skill.sp_first == 0 ? 0 : static_cast<uint16_t>(skill.sp_first + skill.sp_per_level * (level - 1));
}

// Quests the server may start, with their titles; the first has a hunting objective.
inline constexpr uint32_t QUEST_HUNT_ID = 1001;
inline constexpr const char* QUEST_HUNT_TITLE = "Sandcrawlers by the Pond";
inline constexpr const char* QUEST_HUNT_TARGET = "Sandcrawler"; // the objective's target name
inline constexpr uint16_t QUEST_HUNT_COUNT = 3;                 // how many to hunt
// The hunt's music, in the archive's music folder ("data\\bgm\\"): the server plays it when
// the hunt begins.
inline constexpr const char* QUEST_HUNT_MUSIC = "hunt.wav";
inline constexpr float QUEST_HUNT_MUSIC_HZ = 440.0f;
inline constexpr uint32_t QUEST_YARD_ID = 1002;
inline constexpr const char* QUEST_YARD_TITLE = "A Look Behind the Portal";
inline constexpr uint32_t QUEST_TONIC_ID = 1003;
inline constexpr const char* QUEST_TONIC_TITLE = "A Tonic for the Ferryman";

// Achievements, each unlocked by what the player does on the sample world.
inline constexpr int32_t ACHIEVEMENT_ARRIVE_ID = 1; // the meadow entered (the first map load)
inline constexpr int32_t ACHIEVEMENT_PORTAL_ID = 2; // the yard entered, through the portal
inline constexpr int32_t ACHIEVEMENT_LEVEL_ID = 3;  // base level ACHIEVEMENT_LEVEL reached
inline constexpr int32_t ACHIEVEMENT_JOB_ID = 4;    // job level ACHIEVEMENT_JOB_LEVEL reached
inline constexpr int32_t ACHIEVEMENT_TONIC_ID = 5;  // a Meadow Tonic (TONIC_ID) carried, e.g. bought
inline constexpr int32_t ACHIEVEMENT_PURSE_ID = 6;  // ACHIEVEMENT_ZENY zeny held, e.g. after a sale
inline constexpr uint16_t ACHIEVEMENT_LEVEL = 2;
inline constexpr uint16_t ACHIEVEMENT_JOB_LEVEL = 2;
inline constexpr int32_t ACHIEVEMENT_ZENY = 1000;
inline constexpr uint16_t TONIC_ID = 501; // "Meadow Tonic" of the item table
inline constexpr int32_t TONIC_HEAL = 55; // the HP a tonic drunk restores

// ---- trade ----------------------------------------------------------------------------------
//
// A merchant stands near the ferryman and trades the items of WARES; the first MERCHANT_GOODS
// of them he sells, all of them he buys back for half their price. The garment comes to the
// player unidentified (the item table names it apart until then). A ware worn comes at the
// positions it may be worn.
inline constexpr int32_t MERCHANT_CLASS = NPC_CLASS; // dressed as the ferryman
inline constexpr uint16_t MERCHANT_X = SPAWN_X - 3;  // his cell, on the other side of the spawn point
// His shop's signboard over him: the kind the client draws as the picture "over_store" of the
// interface's signboard folder, a gold coin on a wooden board.
inline constexpr uint8_t MERCHANT_SIGNBOARD = 1;
inline constexpr const char* MERCHANT_SIGNBOARD_PICTURE = "over_store";
inline constexpr uint16_t MERCHANT_Y = SPAWN_Y + 3;
inline constexpr uint16_t PEBBLE_ID = 909;          // "Pond Pebble", a thing of no use (Etc)
inline constexpr uint16_t GARMENT_ID = 2301;        // "Faded Garment" until identified, then "Ferryman's Coat"
inline constexpr uint32_t GARMENT_POSITIONS = 0x10; // worn on the body
struct Ware {
    uint16_t item_id;
    uint8_t type; // as the client's lists carry it: 0 healing, 3 etc, 5 armour
    uint32_t price;
    bool stacks;            // several in one inventory place
    uint32_t positions = 0; // where it may be worn; 0 not worn
};
inline constexpr Ware WARES[] = {
    {TONIC_ID, 0, 50, true},
    {PEBBLE_ID, 3, 12, true},
    {BUCKLER_ID, 5, 120, false, BUCKLER_POSITIONS},
    {CAPE_ID, 5, 150, false, CAPE_POSITIONS},
    {GARMENT_ID, 5, 400, false, GARMENT_POSITIONS},
};
inline constexpr size_t MERCHANT_GOODS = 4;
// What a felled monster leaves on the ground.
inline constexpr uint16_t MONSTER_DROP_ID = PEBBLE_ID;
// What the merchant pays for a ware he buys back: half its price.
constexpr uint32_t buy_back_price(const Ware& ware) { return ware.price / 2; }
// The ware of an item id; null when it is none.
constexpr const Ware* ware(uint16_t item_id)
{
    for (const Ware& w : WARES)
        if (w.item_id == item_id)
            return &w;
    return nullptr;
}

// ---- the item table ---------------------------------------------------------------------------
//
// Every item the sample world's server hands out, sells or puts in a slot, as the archive's
// item table ("itemInfo.lub") names them. Each icon name has its picture in the icon folder:
// a small drawing of the item in its colour (the knife's a plain square of KNIFE_ICON, the
// buckler's and the cape's plain squares of theirs, which the flows find in a list). The
// web API stand-in serves the same items' details under the same names.
enum class IconShape : uint8_t { Plain, Bottle, Stone, Cloth, Card };
struct Icon {
    const char* resource; // the picture's file name without ".bmp"
    IconShape shape;
    uint8_t colour[3];
};
struct Item {
    uint16_t id;
    const char* name;              // identified
    const char* unidentified_name; // while unidentified
    Icon icon;
    Icon unidentified_icon;
    const char* description;
    const char* unidentified_description;
    int32_t slots;
    int32_t class_num; // the weapon's view class, a shield's type, a garment's view id; 0 for none
    int32_t weight;    // in tenths of a weight unit, as the server counts what a player carries
};
inline constexpr Icon KNIFE_PICTURE = {"knife", IconShape::Plain, {KNIFE_ICON[0], KNIFE_ICON[1], KNIFE_ICON[2]}};
inline constexpr Item ITEMS[] = {
    {TONIC_ID,
     "Meadow Tonic",
     "Meadow Tonic",
     {"tonic", IconShape::Bottle, {210, 60, 70}},
     {"tonic", IconShape::Bottle, {210, 60, 70}},
     "Restores a little health.",
     "A small bottle.",
     0,
     0,
     70},
    {PEBBLE_ID,
     "Pond Pebble",
     "Pond Pebble",
     {"pebble", IconShape::Stone, {150, 150, 160}},
     {"pebble", IconShape::Stone, {150, 150, 160}},
     "A smooth stone from the pond.",
     "A smooth stone.",
     0,
     0,
     10},
    {GARMENT_ID,
     "Ferryman's Coat",
     "Faded Garment",
     {"coat", IconShape::Cloth, {40, 120, 110}},
     {"garment", IconShape::Cloth, {140, 130, 120}},
     "A coat against the spray.",
     "Who knows what it was.",
     1,
     0,
     200},
    {KNIFE_ID, "Knife", "Knife", KNIFE_PICTURE, KNIFE_PICTURE, "A plain knife.", "A plain knife.", 3, 1, 400},
    {BUCKLER_ID,
     "Reed Buckler",
     "Reed Buckler",
     {"buckler", IconShape::Plain, {BUCKLER_COLOUR[0], BUCKLER_COLOUR[1], BUCKLER_COLOUR[2]}},
     {"buckler", IconShape::Plain, {BUCKLER_COLOUR[0], BUCKLER_COLOUR[1], BUCKLER_COLOUR[2]}},
     "A small round shield of woven reed.",
     "A small round shield.",
     0,
     2, // a buckler
     300},
    {CAPE_ID,
     "Wayfarer's Cape",
     "Wayfarer's Cape",
     {"cape", IconShape::Plain, {CAPE_COLOUR[0], CAPE_COLOUR[1], CAPE_COLOUR[2]}},
     {"cape", IconShape::Plain, {CAPE_COLOUR[0], CAPE_COLOUR[1], CAPE_COLOUR[2]}},
     "A cape against the wind on the road.",
     "A cape.",
     0,
     CAPE_VIEW,
     100},
    {KNIFE_CARD,
     "Hornet Card",
     "Hornet Card",
     {"card", IconShape::Card, {230, 190, 60}},
     {"card", IconShape::Card, {230, 190, 60}},
     "A card with a hornet's sting. STR + 1, MaxHP + 50.",
     "A card with a hornet's sting.",
     0,
     0,
     10},
};
// The custom pack holds an item table of its own, which the client reads over the archive's:
// it gives PACK_ITEM_ID the name the item table above holds, where the archive's table still
// calls it PACK_ITEM_ARCHIVE_NAME, and leaves its icons and class to the archive's.
inline constexpr uint16_t PACK_ITEM_ID = TONIC_ID;
inline constexpr const char* PACK_ITEM_ARCHIVE_NAME = "Tonic";
// The item of an id; null when it is none.
constexpr const Item* item(uint16_t id)
{
    for (const Item& i : ITEMS)
        if (i.id == id)
            return &i;
    return nullptr;
}

// ---- the world map ------------------------------------------------------------------------------
//
// A picture for each world of the client's world-map table, under the table's names: a sea
// with land. The client's table places the meadow and the yard on the first world's picture
// (the rectangles below, in its pixels, top before left as the table writes them), and the
// picture shows them there: the meadow's grass and the yard's sand on an island of their own.
struct WorldMapPlace {
    const char* map;
    int16_t top, left, width, height;
};
inline constexpr WorldMapPlace WORLD_MAP_PLACES[] = {{MAP_NAME, 730, 780, 90, 90}, {MAP2_NAME, 752, 884, 36, 36}};
inline constexpr int WORLD_MAP_WIDTH = 1280; // every world's picture, in pixels
inline constexpr int WORLD_MAP_HEIGHT = 1024;

// ---- music ----------------------------------------------------------------------------------
//
// Short looping tunes in the music folder beside the program ("BGM"), MP3 files made when the
// world is written: a soft tone that swells and fades twice in four seconds, with its octave
// above, each track on a note of its own so a listener (or a test) tells them apart.
inline constexpr const char* MUSIC_FOLDER = "BGM";
inline constexpr const char* LOGIN_MUSIC = "01.mp3"; // the client plays it at the login screen
inline constexpr const char* MAP_MUSIC = "02.mp3";   // the meadow's, named by the archive's music table
inline constexpr const char* MAP2_MUSIC = "03.mp3";  // the yard's, named by the custom pack's table
struct Music {
    const char* file;
    float hz; // the tune's note
};
inline constexpr Music MUSIC[] = {{LOGIN_MUSIC, 262.0f}, {MAP_MUSIC, 330.0f}, {MAP2_MUSIC, 392.0f}};
inline constexpr float MUSIC_SECONDS = 4.0f;

// The files written beside the archives, by their paths relative to the folder ('/' between
// folders): the databases, the music and the sounds.
struct DiskFile {
    std::string path;
    std::vector<uint8_t> content;
};
std::vector<DiskFile> disk_files();
// Of those, the sounds the client plays from files beside the program (under "assets/audio/"):
// the interface's clicks and its window, equipment, stat and skill cues, footsteps, the
// ambience of each kind of land, the town and the night, the weather loops, thunder (each with
// loud cracks that the client's lightning follows) and owls; short sounds of our own, WAV or
// MP3 as the client names them.
std::vector<DiskFile> loose_sounds();

// The map's cells as text rows (row y = index, column x): '#' blocked, '.' walkable.
const std::vector<std::string>& map_rows();
bool walkable(int x, int y);
const std::vector<std::string>& second_map_rows();
const std::vector<std::string>& cave_rows();
// Walkable on the named map (the first map for any name but the yard's and the cave's).
bool walkable_on(const std::string& map, int x, int y);

// Adds the sounds of a bare-handed fight ("data\\wav\\attack_fist.wav", "_hit_fist1.wav" to 4).
void add_combat_sounds(fixtures::ZothDesc& desc);

// Every skill of the skill database: the tree's, then those taught outside it.
std::vector<Skill> skill_db_skills();
// Adds the skills' help texts: the skill id table and the description table (every skill of
// the skill database) and the level description table (the ground skill's).
void add_skill_descriptions(fixtures::ZothDesc& desc);
// Adds the sprites of the skills' effects: the reed arrow (ARROW_SPRITE) that flies, pointing
// along the sprite's x axis.
void add_skill_effects(fixtures::ZothDesc& desc);
// The custom pack's item table: PACK_ITEM_ID's block in the archive's Lua layout.
std::vector<uint8_t> pack_item_table();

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
// key, the files beside them (disk_files), and the marker (folders are created when
// missing).
void write(const std::filesystem::path& folder);

} // namespace sample_world
