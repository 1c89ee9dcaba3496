#pragma once

// Which action and frame an act sprite shows. Player bodies number their actions
// 8 × group + direction (groups 0 stand, 1 walk, 2 sit, 3 pickup, 4 battle stance, 5, 10
// and 11 attacks, 6 hurt, 8 dead, 12 cast); monsters, NPCs and other sprite objects use a
// number of directions per group derived from their action count. The drawing direction
// adds the camera's octant to the entity's facing.
//
// Plain functions without state. Tick values are unsigned 32-bit milliseconds: `now` SDL
// ticks, `now_steady` the network client's steady clock; a zero end tick means none.

#include "resources/action.h"

#include <cstddef>
#include <cstdint>

// Directions per action group of a monster or NPC sprite with n actions: n <= 2: n;
// 3: 1; 4: 4; from 5: 8 when n > 7 and divisible by 8, else n / 5 when divisible by 5,
// else n / 3 when divisible by 3, else 8 when n > 8, else n.
size_t act_directions(size_t action_count);

// The camera's octant: yaw / (pi / 4) rounded to the nearest integer, halves away from 0.
int camera_octant(float yaw);

// The drawing direction 0..7: (facing + octant) mod 8, a negative remainder taken into 0..7.
uint8_t draw_direction(uint8_t facing, int octant);

// The motion kind of a skill (1..7), 0 when the skill has none. Kinds 1 to 6 show an
// attack-like body action (group: the weapon's attack group for 1, then 5, 10, 11, 3, 4);
// kind 7 shows none.
uint8_t skill_motion_kind(uint16_t skill_id);

// Group divisor for frame sounds: 8 for a player body; for a sprite object with n actions
// 8 when n > 15, else min(n, 5).
size_t sound_group_divisor(bool player, size_t action_count);

// What the choice reads of an entity at one moment.
struct ActTimers {
    uint32_t now = 0;             // SDL ticks
    uint32_t now_steady = 0;      // steady-clock ms (32-bit)
    bool dying = false;           // removal time set
    uint32_t death_time = 0;      // steady ms of the death
    bool sitting = false;         // state 2 (players)
    uint32_t hurt_start = 0;      // SDL ticks; the hurt window is [start, end)
    uint32_t hurt_end = 0;        //
    bool casting = false;         // casting flag (players)
    uint32_t skill_start = 0;     // skill motion window, SDL ticks (players)
    uint32_t skill_end = 0;       //
    uint16_t skill_id = 0;        // skill of that motion
    uint32_t attack_start = 0;    // attack window, SDL ticks
    uint32_t attack_end = 0;      //
    uint32_t attack_duration = 0; // attack motion length, ms (monsters)
    bool still_moving = false;    // a walk is under way this frame
    uint16_t walk_speed = 0;      // ms per cell; 0 counts as 150
    bool walking = false;         // the walking flag (the head looks ahead while set)
    uint8_t head_dir = 0;         // head direction (players)
};

struct ActChoice {
    bool valid = false; // false: the sprite has no actions, or the chosen action no frames
    size_t action = 0;
    size_t frame = 0;
    bool hurt = false; // the hurt window chose the action
};

// Another player's body: action and frame by the timers, dir8 and the weapon's attack
// group (5, 10 or 11). The action is taken modulo the action count.
ActChoice choose_player_act(const Action& act, const ActTimers& t, uint8_t dir8, int attack_group);

// A monster, NPC or other sprite object: action and frame by the timers and dir8.
ActChoice choose_object_act(const Action& act, const ActTimers& t, uint8_t dir8);

// Whether the frame shown is newly reached, so that its sound (if any) sounds: the entity's
// last (action, frame) is kept in state, which the caller moves with every frame it shows;
// nothing is new when action / group equals the kept action / group and the frame is the
// same. Otherwise the state becomes (action, frame) and true is returned.
struct EntSoundState {
    uint64_t action = 0;
    uint64_t frame = 0;
};
bool frame_sound_due(EntSoundState& state, size_t action, size_t frame, size_t group_divisor);
