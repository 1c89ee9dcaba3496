#pragma once

// The combat step: once per in-game frame, after the one-shot events and before walking, it
// takes the network client's queues whole (combat events, sound requests, special effects,
// ground-skill casts, viewpoint marks) and turns them into floating numbers, battle lines,
// the pose timers of entities and of the player, swing and hit sounds, death fades, failure
// texts, experience and heal numbers, level cues, the sounds the server asks for, and skill
// effects and projectiles (skill_effects.h). It also owns the queue of delayed sounds that
// play when an attack motion lands. Nothing is sent to the server from here.
//
// The rules run over a CombatFrame: the state (CombatState in app/game.h), the network
// client, the map's walk grid, the camera and the outputs (CombatIO), so tests drive them
// with recording outputs and no window. Main thread only.

#include "app/play/walking.h"
#include "app/world/own_character.h"
#include "app/world/skill_effects.h"
#include "data/item_icons.h" // AssetReader

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class KeshNet;
struct Action;
struct Altitude;
struct CombatEvent;
struct CombatState;
struct Game;

// One delayed sound, played once its due tick has come.
struct DeferredSound {
    std::string name;       // archive path of the sound ("data\wav\..." form)
    uint32_t due = 0;       // SDL tick at which it plays
    float volume = 0.0f;    //
    uint32_t entity_id = 0; // the attacker the sound belongs to; 0 none
    uint8_t fallback = 0;   // stands in for the attacker's own animation sound
};

// What the step does outside its records. Empty members do nothing (a read gives nothing).
struct CombatIO {
    EffectPort effects;
    AssetReader read_asset; // archive path to bytes
    std::function<void(const std::string& name, const std::vector<uint8_t>& bytes, float volume)> play_bytes;
    std::function<void(const char* name, float volume)> ui_sound; // interface sound by file name
    std::function<const Action*(int32_t cls)> entity_action;      // actions of an entity class; null none
};

// Everything one run of the step works with.
struct CombatFrame {
    CombatState& st;
    OwnCharacterState& own; // the own pose timers, body direction (own_character.h)
    WalkingFrame& walk;     // the attack chase a held button re-arms, the screen shake (walking.h)
    KeshNet& net;
    const Altitude& altitude;
    const CombatIO& io;
    uint32_t now = 0;                                 // SDL tick, one value for the whole step
    std::chrono::steady_clock::time_point steady_now; // the walk paths' clock at the same moment
    float sp_x = 0.0f, sp_y = 0.0f;                   // smoothed own position, cells
    const float* view_projection = nullptr;           // camera (column-major); null: nothing projects
    float screen_w = 0.0f, screen_h = 0.0f;           // pixels
    uint32_t* last_combat_ms = nullptr;               // time of the last combat involving the player
    bool game_data_loaded = false;                    // the archives are open
};

// ---- the step --------------------------------------------------------------------------------

// The whole step in its order: the events, the popups' tick, the projectiles, level and
// point sounds, due delayed sounds, the server's sounds, special and ground effects, and the
// viewpoint marks emptied unread.
void run_combat_step(CombatFrame& f);
// One event of the queue.
void handle_combat_event(CombatFrame& f, const CombatEvent& ev);

// The frame's phase: in game, builds the frame from the game's state and runs the step;
// outside the game it forgets the level memory and the projectiles of the map left.
void combat_step(Game& g);

// The world's effect players (keyframed, sprite and built-in effects) as one-shot spawns.
EffectPort combat_effect_port(Game& g);
// The game archives and the sound-effect player as the step's sound outputs (read_asset and
// play_bytes; the rest empty), for the phases that play archive sounds as it does.
CombatIO archive_sound_io(Game& g);

// ---- sounds -----------------------------------------------------------------------------------

// Removes the fallback sounds of an entity, keeping the order of the rest (the entity's own
// animation played its sound).
void drop_fallback_sounds(std::vector<DeferredSound>& sounds, uint32_t entity_id);
// Plays the delayed sounds that are due; a name played 99 ms ago or less is skipped.
void play_due_sounds(std::vector<DeferredSound>& sounds, std::unordered_map<std::string, uint32_t>& last_played,
                     uint32_t now, const CombatIO& io);
// A sound from the game archives (nothing, logged, before the archives are open).
void play_archive_sound(const CombatIO& io, bool game_data_loaded, const std::string& path, float volume);

// The weapon type of a weapon view id for hit sounds: the value itself up to 24, else its
// item range, else the item's class; resolved is false when none of them gives one.
uint32_t hit_weapon_type(uint32_t weapon, bool& resolved);
// The hit sound of a weapon type ("data\wav\..."); an unresolved type hits with the fists,
// one of four chosen by now.
const char* hit_sound_name(uint32_t type, bool resolved, uint32_t now);
// The swing sound of a weapon type; null for types 16 to 21 (no swing sound).
const char* swing_sound_name(uint32_t type, bool resolved, uint32_t now);

// ---- texts and numbers -----------------------------------------------------------------------

// The text of a failed skill by cause; cause 71 names the missing item when it is known.
std::string skill_fail_text(uint8_t cause, uint16_t item_id);
// Horizontal offset in pixels (-60..60) of an experience number.
float exp_drift(uint8_t kind, uint32_t now, int32_t amount);
// Length of an entity's dying animation (action 4 x directions); 800 when unknown.
uint32_t dying_duration_ms(const Action* action);
