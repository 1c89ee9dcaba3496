#pragma once

// Skill effects and projectiles: the constant tables that say which effect a skill shows at
// its target, at its caster, as its main effect and in flight, the attack sprites of ranged
// monsters, and the rules that pick a row and place its effect. Every spawn is a one-shot
// and returns a handle, 0 meaning nothing was started. The combat step (combat_step.h) calls
// these from its event handling and after it; the attached effects use the cast table and
// the own character the main-effect table.
//
// World points are (x, y, z) with x = cell x + 0.5, z = -(cell y + 0.5) and y the ground
// height (app/world/world_points.h). Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>

struct CombatFrame;
struct CombatEvent;

// =============================================================================================
// Tables (program data; each is searched from its first row, the first matching key wins)
// =============================================================================================

struct SkillMainEffectRow {
    uint16_t skill_id;
    int32_t main_effect; // effect id of the effect players, -1 none
    int32_t second;      // second effect id, -1 none
    const char* file;    // keyframed effect file (archive path), null none
    uint8_t shake;       // the screen shakes for 650 ms
};
struct SkillHitEffectRow {
    uint16_t skill_id;
    int32_t hit_effect;     // shown at the target of skill damage, -1 none
    int32_t support_effect; // shown at the target of a skill without damage, -1 none
    const char* file;       // keyframed hit effect file, null none
};
struct SkillCastEffectRow {
    uint16_t skill_id;
    int32_t cast_effect;    // attached to a casting entity, -1 none; 16 also flashes a no-damage use
    const char* cast_file;  // keyframed cast effect file, null none
    int32_t release_effect; // shown at the caster when the skill's damage lands, -1 none
};
struct SkillProjectileRow {
    uint16_t skill_id;
    int32_t effect;     // effect id, -1 none
    const char* file;   // keyframed effect file, null none
    const char* sprite; // sprite path without extension (code page 949), null none
};
struct MobAttackEffectRow {
    uint16_t monster_class;
    uint8_t mode;       // 0 projectile from the attacker, 1 impact sprite at the target
    const char* file;   // keyframed effect file, null none
    const char* sprite; // sprite path without extension, null none
};

extern const SkillMainEffectRow SKILL_MAIN_EFFECT_TABLE[];
extern const size_t SKILL_MAIN_EFFECT_TABLE_SIZE;
extern const SkillHitEffectRow SKILL_HIT_EFFECT_TABLE[];
extern const size_t SKILL_HIT_EFFECT_TABLE_SIZE;
extern const SkillCastEffectRow SKILL_CAST_EFFECT_TABLE[];
extern const size_t SKILL_CAST_EFFECT_TABLE_SIZE;
extern const SkillProjectileRow SKILL_PROJECTILE_TABLE[];
extern const size_t SKILL_PROJECTILE_TABLE_SIZE;
extern const MobAttackEffectRow MOB_ATTACK_EFFECT_TABLE[];
extern const size_t MOB_ATTACK_EFFECT_TABLE_SIZE;

// The first row of the key; null when the table has none.
const SkillMainEffectRow* find_main_effect(uint16_t skill_id);
const SkillHitEffectRow* find_hit_effect(uint16_t skill_id);
const SkillCastEffectRow* find_cast_effect(uint16_t skill_id);
const SkillProjectileRow* find_skill_projectile(uint16_t skill_id);
const MobAttackEffectRow* find_mob_attack_effect(int32_t monster_class);

// The arrow sprite of bows and archer monsters.
inline constexpr const char* ARROW_SPRITE = "data\\sprite\\npc\\skel_archer_arrow";

// =============================================================================================
// The effect players as the combat step sees them
// =============================================================================================

// The two effect players and the built-in effects. An empty member does nothing (spawns give
// 0), so tests record what a step asks for and a client without a player stays quiet.
struct EffectPort {
    std::function<uint32_t(int32_t id, const float p[3])> str_spawn;              // keyframed effect by id
    std::function<uint32_t(const char* file, const float p[3])> str_spawn_path;   // keyframed effect by file
    std::function<uint32_t(int32_t id, const float p[3])> spr_spawn;              // sprite effect by id
    std::function<uint32_t(const char* sprite, const float p[3])> spr_spawn_path; // sprite by path
    std::function<void(uint32_t handle, const float p[3])> str_move;
    std::function<void(uint32_t handle, const float p[3])> spr_move;
    std::function<void(uint32_t handle, float degrees)> spr_angle;
    std::function<void(uint32_t handle)> str_remove;
    std::function<void(uint32_t handle)> spr_remove;
    std::function<void(const float p[3])> skill_flash; // the built-in flash at a caster

    uint32_t str(int32_t id, const float p[3]) const { return str_spawn ? str_spawn(id, p) : 0; }
    uint32_t str_path(const char* file, const float p[3]) const { return str_spawn_path ? str_spawn_path(file, p) : 0; }
    uint32_t spr(int32_t id, const float p[3]) const { return spr_spawn ? spr_spawn(id, p) : 0; }
    uint32_t spr_path(const char* sprite, const float p[3]) const
    {
        return spr_spawn_path ? spr_spawn_path(sprite, p) : 0;
    }
};

// The keyframed effect of the id, else the sprite effect of the id. The handle of the one that
// started, 0 when neither did; is_sprite tells which (may be null).
uint32_t spawn_effect(const EffectPort& port, int32_t effect_id, const float p[3], bool* is_sprite = nullptr);

// =============================================================================================
// Projectiles and the main effect
// =============================================================================================

// One flying effect; the combat state keeps them in launch order.
struct Projectile {
    uint32_t str_handle = 0; // keyframed effect handle, 0 none
    uint32_t spr_handle = 0; // sprite effect handle, 0 none
    float from[3] = {};      // world point it leaves (already raised)
    float to[3] = {};        // world point it reaches (already raised)
    uint32_t start = 0;      // SDL tick of the launch
    uint32_t duration = 0;   // flight time, ms
};

// Flight time from S to D: 15 cells a second over the ground distance, 80 to 500 ms.
uint32_t projectile_duration_ms(const float from[3], const float to[3]);

// The sprite's angle in degrees, counter-clockwise from the screen's x axis, for a flight
// from screen point (ax, ay) to (bx, by) (screen y grows downwards).
float projectile_screen_angle(float ax, float ay, float bx, float by);

// Which main effect showed last and when (for the repeat rule).
struct MainEffectMemory {
    uint32_t src = 0;   // caster
    uint16_t skill = 0; // skill
    uint32_t ms = 0;    // SDL tick
};

// The repeat rule: the same caster and skill within 499 ms show their main effect once.
bool main_effect_repeats(const MainEffectMemory& memory, uint32_t src, uint16_t skill, uint32_t now);

// The skill's main effect at P (its row: main effect or file, second effect, shake). Without
// a row nothing happens and the memory stays; with one the memory becomes (src, skill, now)
// and a shake row sets the window [now, now + 650). The repeat rule is the caller's.
void play_main_effect(const EffectPort& port, MainEffectMemory& memory, uint32_t& shake_start_ms,
                      uint32_t& shake_end_ms, uint32_t src, uint16_t skill, const float p[3], uint32_t now);

// =============================================================================================
// The steps the combat step runs (combat_step.h holds CombatFrame)
// =============================================================================================

// Effects of a damage event (kinds 0 and 1, hits only): facing, hit, release and main
// effects, skill projectiles, arrows and ranged monster attacks.
void damage_event_effects(CombatFrame& f, const CombatEvent& ev);
// Effects of a skill used without damage (kind 11) of the given target type.
void nodamage_event_effects(CombatFrame& f, const CombatEvent& ev, int target_type);
// Moves the flying projectiles and ends those whose time is up.
void step_projectiles(CombatFrame& f);
// The server's special effects on entities, taken whole.
void play_special_effects(CombatFrame& f);
// The ground-skill casts, taken whole.
void play_ground_skills(CombatFrame& f);
