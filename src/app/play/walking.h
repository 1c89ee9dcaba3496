#pragma once

// Walking, chasing and targeting: the player's walk as the client draws it, the smoothed
// position the camera and the effects follow, the camera's drag, momentum, zoom, sway and
// shake, footsteps, W/A/S/D walking, mouse picking of monsters, items, NPCs and cells, the
// two skill-targeting modes and the chase that walks to a target and fires once in reach.
// The decisions are plain functions below; the phase functions at the end act through the
// network client.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct Altitude;
struct Camera;
struct Game;
union SDL_Event;

// Body directions 0..7 as steps on the grid.
inline constexpr int DIR_DX[8] = {0, -1, -1, -1, 0, 1, 1, 1};
inline constexpr int DIR_DY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

// Chase modes.
enum ChaseMode : uint32_t { CHASE_NONE = 0, CHASE_ATTACK = 1, CHASE_PICKUP = 2, CHASE_SKILL = 3, CHASE_GROUND = 4 };

namespace walking {

// ---- turning and stepping ------------------------------------------------------------------

// Body and head direction that turn a player at (own_x, own_y), facing own_body, toward
// (x, y). send is false for the own cell.
struct Facing {
    uint8_t body = 0;
    uint8_t head = 0;
    bool send = false;
};
Facing face_toward(int own_x, int own_y, uint8_t own_body, int x, int y);

// The grid step of the movement keys (right = D - A, up = W - S) for a camera yaw.
void wasd_step_dir(float camera_yaw, int right, int up, int& dx, int& dy);

// The body direction whose step is (dx, dy).
uint8_t dir_of_step(int dx, int dy);

// ---- the chase -------------------------------------------------------------------------------

// Reach in cells: attack range (mode 1), skill range (3, 4), each at least 1; 1 for a pickup.
int chase_reach(uint32_t mode, int attack_range, int skill_range);
// trunc(sqrt(dx^2 + dy^2) - 0.0625), never below 0.
int chase_distance(int ax, int ay, int bx, int by);

// Where an out-of-reach chase walks: the nearest ring cell around the target (the target
// itself for a pickup), pulled back to at most 14 cells from the player. The ring's reach is
// taken as at most MAX_RING_REACH.
struct ChaseGoal {
    int x = 0, y = 0;             // the goal sent
    int ideal_x = 0, ideal_y = 0; // before the 14-cell limit
    int walk_distance = 0;        // larger axis difference to the ideal goal
    bool limited = false;
};
inline constexpr int MAX_RING_REACH = 64;
ChaseGoal chase_goal(uint32_t mode, int cpx, int cpy, int tx, int ty, int reach);

// ---- picking ---------------------------------------------------------------------------------

// The ground cell under the screen point (sx, sy) of a w x h view: a ray from the eye
// marched over the walk grid's surface. False without a grid, for a miss or a cell outside.
bool pick_cell(const Camera& camera, const Altitude& altitude, int sx, int sy, int w, int h, int& cx, int& cy);

// ---- footsteps, bubbles, hotbar ------------------------------------------------------------

// Footstep interval, ms: 3 x the time per cell within 80..600 (80 when not positive).
uint32_t footstep_interval(float ms_per_cell);

// What a hotbar skill does by its target-type bits.
enum class SkillUse { SelfCast, GroundMode, EntityMode };
SkillUse skill_use_of(uint32_t target_bits);

// ---- camera --------------------------------------------------------------------------------

// Moves value toward goal by the fraction 1 - e^(-rate dt).
float ease(float value, float goal, float rate, float dt);
// Sway angles for a blend 0..1 at time t seconds with the strength setting.
void idle_sway(float t, float strength, float blend, float& yaw, float& pitch);
// Shake offset (x, z) at now within [start, end); zero outside.
void shake_offset(uint32_t now, uint32_t start, uint32_t end, float& x, float& z);

} // namespace walking

// ---- the phase -------------------------------------------------------------------------------

// Chase, targeting, camera and mouse state (walking.cpp); the smoothed position is in
// WalkingState (game.h), the own body direction and cast target in OwnCharacterState.
struct WalkingFrame {
    uint32_t chase_mode = CHASE_NONE;   // ChaseMode
    uint32_t chase_target_id = 0;       // entity of modes 1..3
    uint16_t chase_skill_id = 0;        // skill of modes 3 and 4
    int16_t chase_skill_level = 0;      // its level (0: highest learned)
    int16_t chase_skill_range = 0;      // its range, cells
    int16_t chase_ground_x = 0;         // target cell of mode 4
    int16_t chase_ground_y = 0;         //
    uint8_t chase_skill_sent = 0;       // the skill went out with a repath walk
    uint32_t chase_repath_ms = 0;       // tick of the last repath walk; 0 repaths at once
    uint32_t chase_log_ms = 0;          // tick of the last chase trace
    uint8_t attack_continuous = 0;      // the attack chase fires a continuous attack
    uint8_t ground_target_mode = 0;     // aiming a skill at a cell
    uint16_t ground_target_skill = 0;   //
    int16_t ground_target_level = 0;    //
    uint8_t entity_target_mode = 0;     // aiming a skill at an entity
    uint16_t entity_target_skill = 0;   //
    int16_t entity_target_level = 0;    //
    uint32_t own_cast_end_ms = 0;       // end tick of the own cast; every skill waits until then
    uint32_t head_dir = 0;              // own head direction as last sent
    int32_t wasd_last_x = -1;           // cell of the last key walk; -1 none
    int32_t wasd_last_y = -1;           //
    int32_t press_x = 0, press_y = 0;   // screen point of the last world left-click
    uint32_t press_ms = 0;              // tick of the last ground walk or attack click
    uint8_t press_moved = 0;            // the cursor left the press point since
    uint8_t left_held = 0;              // the left button went down on the world and is down
    uint32_t attack_press_target = 0;   // monster of the last attack click while held
    uint8_t attack_keep = 0;            // Ctrl was held on that click
    int32_t last_click_cell_x = 0;      // cell of the last ground walk click
    int32_t last_click_cell_y = 0;      //
    uint8_t cam_dragging = 0;           // right button down
    int32_t drag_origin_x = 0;          // cursor at the last drag step
    int32_t drag_origin_y = 0;          //
    float cam_vel_yaw = 0.0f;           // camera velocities (smoothing)
    float cam_vel_pitch = 0.0f;         //
    float zoom_target = 0.0f;           // distance being eased to
    uint8_t zoom_animating = 0;         //
    uint32_t idle_since_ms = 0;         // last activity, for the idle sway
    float sway_blend = 0.0f;            // 0..1
    float prev_sway_yaw = 0.0f;         // sway applied last frame
    float prev_sway_pitch = 0.0f;       //
    uint32_t last_rclick = 0;           // tick of the last right press; 0 after a double click
    uint32_t shake_start_ms = 0;        // screen shake window (a main effect with the shake flag sets it)
    uint32_t shake_end_ms = 0;          //
    uint32_t next_footstep_ms = 0;      // tick of the next footstep
    uint8_t footsteps_were_walking = 0; // footsteps on and walking last frame
    uint32_t frame_now_ms = 0;          // tick of this frame's walk step
    float frame_dt_ms = 0.0f;           // since the previous walk step
};

// The frame's walking steps, in order: own walk, smoothed position and camera, footsteps,
// chase tick, key walking, bookkeeping (the speech bubbles are the overhead phase's). In game
// only.
void walking_step(Game& g);
// Right after the network poll: the server's aiming requests and the skill window's Cast start targeting.
void walking_after_poll(Game& g);
// Mouse events in game: presses, motion and the wheel while the GUI does not want the mouse;
// a release also whenever its press was the world's.
void walking_mouse_event(Game& g, const SDL_Event& e);
// A movement key went down (W, A, S or D; the key's SDL code).
void walking_key_down(Game& g, int key);
// Left button held: repeats the click every 200 ms (hold to move).
void walking_hold_repeat(Game& g);
// Uses a hotbar entry (bar 0..4, slot 0..8). held: the slot's key is held and this is its
// auto-repeat, which casts on self and uses an item up again, but starts no aim, changes no
// equipment and repeats no cooldown message.
void use_hotbar_slot(Game& g, int bar, int slot, bool held = false);
// Whether a skill waits: the own cast runs, or its cooldown has not run out.
bool skill_on_cooldown(const Game& g, uint16_t skill);
// Turns the player in place toward a cell.
void face_cell(Game& g, int x, int y);
// Ends the chase (map change, death, Escape, the map's teardown).
void clear_chase(Game& g);
// Leaving a map (a map change): the chase, the held left button and the attack it pressed
// and the own attack target end, so the player arrives standing.
void drop_map_actions(Game& g);
// Leaving the character (logout, character switch): as leaving a map, and both targeting
// modes, the wait for the own cast, the movement keys, the camera drag and the own action
// pose end too, so nothing of it carries over to the next character.
void reset_player_actions(Game& g);
