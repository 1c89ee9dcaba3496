#pragma once

// Attached effects: the effects that belong to an entity rather than to a moment. Once a
// frame, in the world passes after the warp portals and before the own character, the step
// brings them in line with the network client's world: the aura of high-level characters,
// the cast effect and magic circle of a casting entity (a circle shows for at least 500 ms),
// looping headgear effects, spirit spheres, and the effects of status changes (a loop while
// the status lasts, or one burst when a status starts on an entity already looked at).
//
// The rules run over an AttachedFrame with an AttachedEffectPort, so tests record what the
// step asks of the effect players without a window. Main thread only.

#include "app/world/entity_pass.h" // AttachedEffect

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class KeshNet;
struct Altitude;
struct Game;

// ---- tables ----------------------------------------------------------------------------------

// What a status shows: a loop while it lasts (persistent) or one burst when it starts.
struct StatusEffectRow {
    uint16_t status_id;
    int32_t effect_id; // effect of the effect players; -1 none
    uint8_t persistent;
};
// Skills whose cast shows no cast bar or no magic circle.
struct SkillFlagsRow {
    uint16_t skill_id;
    uint8_t no_cast_bar;
    uint8_t no_cast_circle;
};

extern const StatusEffectRow EFST_EFFECT_TABLE[];
extern const size_t EFST_EFFECT_TABLE_SIZE;
extern const SkillFlagsRow SKILL_FLAGS_TABLE[];
extern const size_t SKILL_FLAGS_TABLE_SIZE;

// The first row of the key; null when the table has none.
const StatusEffectRow* find_status_effect(uint16_t status_id);
const SkillFlagsRow* find_skill_flags(uint16_t skill_id);

// ---- the effect players as this step sees them --------------------------------------------

// An empty member does nothing (spawns give 0, has_cast_circle false).
struct AttachedEffectPort {
    std::function<uint32_t(int32_t id, const float p[3], bool loop)> str_spawn;            // keyframed by id
    std::function<uint32_t(const char* file, const float p[3], bool loop)> str_spawn_path; // keyframed by file
    std::function<uint32_t(int32_t id, const float p[3], bool loop)> spr_spawn;            // sprite by id
    std::function<void(uint32_t handle, const float p[3])> str_move;
    std::function<void(uint32_t handle, const float p[3])> spr_move;
    std::function<void(uint32_t handle)> str_remove;
    std::function<void(uint32_t handle)> spr_remove;
    // The built-in effects, kept per entity id by the effects collection.
    std::function<void(uint32_t id, const float p[3])> aura;               // creates or moves
    std::function<void(const std::vector<uint32_t>& keep)> prune_auras;    // removes the others
    std::function<void(uint32_t id, int count, const float p[3])> spheres; // creates or updates
    std::function<void(const std::vector<uint32_t>& keep)> prune_spheres;  // removes the others
    std::function<bool(uint32_t id)> has_cast_circle;                      //
    std::function<void(uint32_t id, uint8_t element, const float p[3])> spawn_cast_circle;
    std::function<void(uint32_t id, const float p[3], uint8_t element)> update_cast_circle;
    std::function<void(uint32_t id)> despawn_cast_circle;
};

// ---- state -----------------------------------------------------------------------------------

// The cast circle this step started for an entity.
struct CastAuraInfo {
    uint32_t spawn_ms = 0;   // SDL tick the circle was spawned
    uint32_t cast_start = 0; // cast start tick of the cast it belongs to
};

// The tables of the step (attached_effects.cpp). The map teardown empties them all.
struct AttachedEffectsState {
    std::unordered_map<uint32_t, AttachedEffect> cast_effects; // entity id -> its cast effect
    std::unordered_map<uint32_t, CastAuraInfo> cast_aura_info; // entity id -> the circle started here
    std::unordered_map<uint64_t, AttachedEffect> hat_effects;  // id x 2^32 + effect id -> looping effect
    std::unordered_map<uint64_t, AttachedEffect> buff_effects; // id x 2^32 + status id; {0, 0}: a burst handled
    std::unordered_set<uint32_t> buff_seen_ids;                // entities whose statuses were looked at before
    uint32_t last_cast_log_ms = 0;                             // cast start of the last own cast logged
    // Rebuilt every frame (kept here so that their memory is reused).
    std::vector<uint32_t> holders;        // aura or sphere holders of this frame
    std::unordered_set<uint32_t> casting; // casting entities of this frame
    std::unordered_set<uint64_t> kept;    // hat or status keys kept this frame
};

// ---- the step --------------------------------------------------------------------------------

// Everything one run of the step works with.
struct AttachedFrame {
    AttachedEffectsState& st;
    const KeshNet& net;
    const Altitude& altitude;
    const AttachedEffectPort& port;
    uint32_t now = 0;                                 // SDL tick
    std::chrono::steady_clock::time_point steady_now; // the walk paths' clock at the same moment
    float sp_x = 0.0f, sp_y = 0.0f;                   // smoothed own position, cells
    bool show_auras = true;                           // the show_auras setting
};

// The key of an entity's headgear or status effect.
inline uint64_t attached_key(uint32_t id, uint32_t sub) { return (static_cast<uint64_t>(id) << 32) | sub; }

// The whole step: auras, casts and their circles, cleanup of casts, headgear effects, spirit
// spheres, status effects.
void run_attached_effects(AttachedFrame& f);

// Removes every effect the tables hold from the players and empties the tables (the map
// teardown; the built-in auras, spheres and circles go as well).
void clear_attached_effects(AttachedEffectsState& st, const AttachedEffectPort& port);

// The world's effect players as the step's port.
AttachedEffectPort attached_effect_port(Game& g);

// The frame's phase (world passes, after the warp portals): in game with a map ready.
void attached_effects(Game& g);
// The map teardown's part: the effects and tables of the map left.
void attached_effects_teardown(Game& g);
