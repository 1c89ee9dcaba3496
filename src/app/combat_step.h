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

#include "app/skill_effects.h"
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

// The attack-chase values of the walking step that a swing of the player re-arms: with the
// button held on a monster, no chase running and no attack target at the server, a swing at
// that monster arms a new chase so that holding the button keeps attacking.
struct SwingChase {
    bool left_held = false;           // the left button is held
    uint32_t attack_press_target = 0; // the monster the button was pressed on
    uint32_t chase_target_id = 0;     // chase target; 0 none
    uint8_t chase_mode = 0;           // 1 attack chase
    uint32_t chase_repath_ms = 0;     // time of the last chase path; 0 repaths at once
    uint8_t attack_continuous = 0;    // the attack request asks for continuous attacks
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
    SwingChase* chase = nullptr;                      // null: no re-arm
    // The walking step's own body direction and screen-shake window, where the step writes
    // them; null: the combat record's fields of those names.
    int32_t* pose_dir = nullptr;
    uint32_t* shake_start_ms = nullptr;
    uint32_t* shake_end_ms = nullptr;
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
// Directions per action group of an entity sprite with n actions (the entity pass's rule; a
// stand-in here until that pass lands, then one of the two goes).
int directions_per_group(int n);
// Length of an entity's dying animation (action 4 x directions); 800 when unknown.
uint32_t dying_duration_ms(const Action* action);
