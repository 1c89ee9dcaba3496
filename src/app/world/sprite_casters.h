#pragma once

// What the sun shadow pass and the water reflection draw of the 2D sprites: the frame's
// sprite shadow casters (one upright quad per layer, at the entity's foot point, moved
// toward the camera by the foot lift) and the reflection records of act frames. The action
// and frame of each sprite follow the entity pass's rules in a simplified form.

#include "app/game.h"
#include "app/world/act_draw.h"
#include "appearance/hat_sprite.h"
#include "appearance/player_sprites.h"
#include "appearance/sprite_sheet.h"
#include "resources/action.h"

#include <cstdint>
#include <vector>

class EntitySpriteCache;

// The time bases and camera values of one collection.
struct CasterClock {
    int32_t octant = 0;      // camera yaw / (pi / 4), rounded
    uint32_t ticks = 0;      // SDL ticks
    uint32_t now_steady = 0; // steady clock, milliseconds (low 32 bits)
    float lift_q = 1;        // lift divisor max(0.05, sin |pitch|)
    float eye[3] = {0, 0, 0};
};
CasterClock caster_clock(const Camera& camera, uint32_t ticks, uint32_t now_steady);

// Ground height of a cell: -0.25 times the sum of its corner heights, the cell clamped into
// the grid; 0 without a grid.
float cell_ground(const Altitude* altitude, int x, int y);

// Moves the foot point P toward the eye by the first layer's height above its feet
// divided by q; no change without a usable first layer or when P is under the eye.
void foot_lift(float P[3], const ActFrame& frame, const std::vector<SpriteTex>& textures, const float eye[3], float q);

// One record per usable layer of a body frame, standing centred on P.
void add_body_caster(std::vector<SpriteShadowCasterRecord>& out, const ActFrame& frame,
                     const std::vector<SpriteTex>& textures, const float P[3], float alpha);

// Head, headgear and garment layers (frame as head_follow_frame chooses), raised by their layer offsets plus the anchor
// correction against the body frame's first anchor y (ref_anchor_y).
void add_layer_casters(std::vector<SpriteShadowCasterRecord>& out, const Action& act,
                       const std::vector<SpriteTex>& textures, int action, int head_dir, bool walking, int body_frame,
                       float ref_anchor_y, const float P[3]);

// ---- entities --------------------------------------------------------------------------

// The timers of one entity that choose its frame.
struct EntityPose {
    uint8_t dir8 = 0;             // body direction with the camera octant, 0..7
    bool dying = false;           // the removal time is set
    bool moving = false;          // the walk is still under way
    uint16_t walk_speed = 150;    // ms per cell; 0 counts as 150
    uint32_t died_at = 0;         // steady ms of the death
    uint32_t fade_delay = 0;      // ms before the death fade; 0 counts as 800
    uint32_t hurt_start = 0;      // SDL ticks
    uint32_t hurt_end = 0;        // SDL ticks
    uint32_t attack_start = 0;    // SDL ticks
    uint32_t attack_end = 0;      // SDL ticks
    uint32_t attack_duration = 0; // ms
};

// The action, frame and alpha an entity casts with; action -1 when it casts nothing.
struct CasterPick {
    int action = -1;
    int frame = 0;
    float alpha = 1;
};
CasterPick pick_entity_caster(const Action& act, const EntityPose& pose, uint32_t ticks, uint32_t now_steady);

// Whether an entity casts a sprite shadow at all: not the own character, not object types
// 0 (other players), 2 (ground items), 3 or 4, and not a warp portal.
bool entity_casts_shadow(const Entity& e, uint32_t own_id);

// ---- the own character -----------------------------------------------------------------

// What the own character's sprite set shows now (filled by the player sprite phase).
struct OwnCasterView {
    float pos_x = 0, pos_y = 0; // cell, fractional
    uint8_t body_dir = 0;       // body direction 0..7
    int head_dir = 0;           // head direction
    bool sitting = false;
    bool walking = false;
    const Action* body_act = nullptr; // null: no body
    const std::vector<SpriteTex>* body_textures = nullptr;
    const Action* head_act = nullptr; // null: no head loaded
    const std::vector<SpriteTex>* head_textures = nullptr;
    const HatSprite* garment = nullptr; // null or not loaded: none
    const HatSprite* hats[3] = {nullptr, nullptr, nullptr};
};

// The own character's action index for a body sheet with n actions.
int own_caster_action(int n, uint8_t body_dir, int octant, bool sitting, bool walking);

void add_own_casters(std::vector<SpriteShadowCasterRecord>& out, const OwnCasterView& own, const CasterClock& clock,
                     const Altitude* altitude);

// Rebuilds g.sprite_lists.sprite_shadow_casters for the sun shadow pass: nothing unless
// shadow_intensity > 0.01 and the network client is in game. own may be null (no sprite
// set); sprites may be null (no entity sprites).
void collect_sprite_casters(Game& g, float shadow_intensity, const OwnCasterView* own, EntitySpriteCache* sprites);

// ---- the game's sources ----------------------------------------------------------------

// The own character as its sprite set shows it now: the smoothed position, the client's
// body direction, sitting and walking flags, the head direction the own sprite shows, and
// the loaded body, head, garment and headgear. body_act is null (nothing is cast or
// reflected) until the world's sprite renderer and the own body are loaded.
OwnCasterView own_caster_view(const Game& g);

// The frame's casters from the game's own sources: the own sprite set and the entity pass's
// monster and NPC sprite cache (the sun shadow pass calls this).
void collect_game_sprite_casters(Game& g, float shadow_intensity);

// ---- reflection frames -----------------------------------------------------------------

// Every usable layer of one frame at foot point P, offset by its layer offset plus extra.
void collect_refl_frame(std::vector<ReflSpr>& out, const ActFrame& frame, const std::vector<SpriteTex>& textures,
                        const float P[3], float extra_x, float extra_y);

// A head, headgear or garment frame chosen as head_follow_frame does; each layer is offset
// by (reference anchor - the frame's first anchor) when both exist.
void collect_refl_action(std::vector<ReflSpr>& out, const Action& act, const std::vector<SpriteTex>& textures,
                         int action, int head_dir, bool moving, int body_frame, const ActAnchor* ref_anchor,
                         const float P[3]);
void collect_refl_hat(std::vector<ReflSpr>& out, const HatSprite& hat, int action, int head_dir, bool moving,
                      int body_frame, const ActAnchor* ref_anchor, const float P[3]);
void collect_refl_cached(std::vector<ReflSpr>& out, const CachedSprite* sprite, int action, int head_dir, bool moving,
                         int body_frame, const ActAnchor* ref_anchor, const float P[3]);
