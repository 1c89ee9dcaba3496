#pragma once

// The player's own character on the map: its pose (dead, picking up, sitting, hurt,
// casting, skill motion, attacking, battle stance, walking, idle) decided from the
// client's own state every frame, its facing toward a cast target, the cast-begin sound
// and the cast's completion, standing up after a hit while sitting, the sounds of its
// animation frames, and its layers (body, head, headgear, garment, weapon, trail, shield)
// drawn in the order its facing asks for.
//
// The pose and frame rules are plain functions over the records below, tested without a
// window; draw_own_character carries them out. Main thread.

#include <cstddef>
#include <cstdint>
#include <vector>

struct Action;
struct Altitude;
struct CombatIO;
struct DeferredSound;
struct EntSoundState;
struct Game;

// ---- state -------------------------------------------------------------------------------

// The own character's pose state (own_character.cpp), the one copy of the own pose. The
// fields under "shared" are written by the walking and combat phases too (the own attack and hurt windows, the stance,
// the skill motion); the ones under "this phase" only here.
struct OwnCharacterState {
    // this phase
    uint8_t own_on_screen = 0;     // the own foot point projected this frame
    float own_sx = 0.0f;           // the own foot point on the screen, pixels (valid with own_on_screen)
    float own_sy = 0.0f;           // its y
    float own_scale = 1.0f;        // screen pixels per sprite pixel this frame
    uint8_t own_cast_shown = 0;    // the cast pose was shown in the previous frame
    int32_t own_frame_counter = 0; // walk animation frame counter
    float own_frame_accum = 0.0f;  // walk animation time, ms, not yet turned into frames
    uint64_t own_prev_action = 0;  // action index chosen in the previous frame
    float rf_px = 0.0f;            // cell where the current battle stance began; (0, 0) none
    float rf_py = 0.0f;
    // shared with walking
    int32_t pose_dir = 0;          // body direction 0..7 the sprite faces
    uint32_t head_dir = 0;         // head direction 0..2
    uint32_t cast_pose_target = 0; // entity the own cast aims at; 0 for ground casts
    // shared with combat
    uint32_t own_attack_ms = 0;        // start tick of the own attack motion; 0 none
    uint32_t own_attack_motion_ms = 0; // its duration, ms
    uint32_t own_attack_target = 0;    // entity last attacked or hit by an own skill; 0 none
    uint32_t battle_stance_until = 0;  // tick until which the battle stance shows; 0 none
    uint32_t own_skill_pose_ms = 0;    // skill motion window start; 0 none
    uint32_t own_skill_pose_until = 0; // and end
    uint16_t own_skill_id = 0;         // skill of the motion
    uint32_t own_hurt_start_ms = 0;    // own hurt window
    uint32_t own_hurt_end_ms = 0;
    uint32_t sit_hit_ms = 0; // tick at which a character hit while sitting stands up; 0 none
};

// ---- rules -------------------------------------------------------------------------------

// What the pose step reads of the frame.
struct OwnPoseInput {
    uint32_t now = 0;                  // SDL ticks
    float px = 0.0f, py = 0.0f;        // the smoothed own position, cells
    bool walking = false;              // the network client's own walk flag
    bool sitting = false;              // its sitting flag
    bool casting = false;              // its casting flag
    bool dead = false;                 // the player is dead
    bool keys_held = false;            // W, A, S or D held
    uint8_t body_dir = 0;              // the own body direction
    uint8_t head_dir = 0;              // the own head direction
    uint32_t cast_time = 0;            // the own cast time, ms
    uint16_t cast_skill = 0;           // the skill being cast
    int32_t cast_x = 0, cast_y = 0;    // the own cast target cell
    uint32_t net_attack_target = 0;    // the server's current attack target; 0 none
    bool attack_target_present = true; // own_attack_target is in the entity map (or 0)
    bool cast_target_found = false;    // cast_pose_target is in the entity map
    float cast_target_x = 0.0f;        // its cell
    float cast_target_y = 0.0f;
    uint32_t pickup_pose_until = 0; // pickup pose shown until then
    int camera_octant = 0;          // the camera's octant added to the facing
    size_t action_count = 0;        // the body's action count n (above 0)
    int attack_group = 5;           // attack action group of the own weapon, job and sex
    float walk_speed = 150.0f;      // the own time per cell, ms
    uint32_t death_ticks = 0;       // when the player died
};

// What the pose step decided, and what the phase carries out for it.
struct OwnPose {
    bool attacking = false;    // an attack motion shows
    bool loop_attack = false;  // the server reports an ongoing attack: the swing loops
    bool cast_pose = false;    // the cast pose shows
    bool skill_motion = false; // a skill motion shows
    bool stance = false;       // the battle stance shows
    uint8_t skill_kind = 0;    // motion kind of the running skill motion (0: no row)
    int d = 0;                 // drawing direction 0..7
    uint64_t action = 0;       // chosen action index (before the modulo)
    size_t body_action = 0;    // action modulo the body's action count
    // effects
    bool stand_up = false;            // send the sit/stand toggle; the own entity stands
    bool clear_casting = false;       // clear the client's casting flag (instant cast)
    bool clear_attack_target = false; // clear the client's attack target (the target is gone)
    bool begin_spell_sound = false;   // play the cast-begin sound
    bool cast_completed = false;      // spawn the cast skill's main effect
};

// The own action state back at rest: no attack, skill motion, battle stance, hurt, cast pose
// or stand-up pending, and the walk animation restarted (death and revival).
void reset_own_action(OwnCharacterState& s);

// The pose of this frame: facing, stance anchor, standing up, attack, cast and skill motion,
// stance and the action. Updates s.
OwnPose step_own_pose(OwnCharacterState& s, const OwnPoseInput& in);

// The body frame for an action of `frame_count` frames (above 0) and its delay in ms (0 or
// less: the rules' defaults); advances the walk counter by the accumulated time.
int own_body_frame(OwnCharacterState& s, const OwnPose& pose, const OwnPoseInput& in, int frame_count, float delay);

// Whether the body, head and headgear animate with the body's frame (dead, walking,
// attacking, stance or picking up) rather than showing the head direction.
bool own_parts_animate(const OwnPose& pose, const OwnPoseInput& in);

// The drawing direction's diagonal: 0, 1, 2 -> 1; 3 -> 3; 4, 5 -> 5; 6, 7 -> 7.
int diag_dir(int d);

// The own character's parts in drawing order.
enum class OwnPart { Shield, Garment, Body, Weapon, WeaponSlash, Head, HatMid, HatTop, HatBottom };
std::vector<OwnPart> own_draw_order(int d, bool attacking, bool stance);

// Where the own character's sounds go: the archives and the sound-effect player (as the combat
// step reads and plays them), the own entry of the frame-sound state, and the combat step's
// delayed sounds, of which an attack or hurt frame silences the own fallbacks.
struct OwnSounds {
    const CombatIO& io;
    bool game_data_loaded = false; // the archives are open
    EntSoundState& frame_state;
    std::vector<DeferredSound>& deferred;
    uint32_t own_id = 0;
};

// The own character's sounds of a frame: the cast-begin sound when the pose began a cast
// with a cast time; then the event sound of the body frame shown (`frame` of the pose's body
// action in `body`; negative: none), as that frame is reached (not again while it stays or
// turns within its action group), played from "data\wav\" without a position and logged,
// and on an attack or hurt frame (groups 5, 6, 10, 11) the own character's delayed fallback
// sounds dropped. The frame-sound entry follows every frame shown.
void own_character_sounds(const OwnPose& pose, const Action& body, int frame, OwnSounds& out);

// The world point of a cast's main effect: the own position for a self skill (target type
// 3), else the cast target cell; at the cell's ground height (0 without a grid).
void cast_effect_point(const Altitude& altitude, uint8_t target_type, float px, float py, int32_t cast_x,
                       int32_t cast_y, float out[3]);

// ---- phase -------------------------------------------------------------------------------

// Ends a temporary pose of the own character at once: the attack swing, the hurt flinch, a
// skill motion, the battle stance and the pickup pose (the sit and stand key shows its stance
// at once).
void end_own_action_pose(Game& g);

// The own character: placement, pose, sounds, effects and layers (the first step of the
// entity pass). In game with the own sprite set loaded.
void draw_own_character(Game& g);
