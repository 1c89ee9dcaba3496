#pragma once

// The pieces of the entity pass that its files share (entity_pass.cpp runs the pass; the
// other characters, the monsters and NPCs, the 3D models and the ground items are drawn by
// other_players.cpp, monsters_npcs.cpp, entity_models.cpp and ground_items.cpp): the values
// of one pass and of one entity, the sprite batches, frame sounds, the sprite set-up and the
// drawing parameters. Only the entity pass's files include this.

#include "app/world/act_choice.h"
#include "app/world/act_draw.h"
#include "app/world/entity_pass.h"
#include "render/sprite_batches.h"
#include "render/sprite_renderer.h"

#include <cstddef>
#include <cstdint>

struct Action;
struct LightParams;

namespace entity_pass_internal {

// ---- types ---------------------------------------------------------------------------------

// Values of one pass shared by every entity.
struct PassContext {
    EntityPassState& s;
    KeshNet& net;
    const EntityPassFrame& f;
    const EntityPassTargets& t;
    SpriteRenderer* sr = nullptr;
    SpriteOut out{}; // the targets' quads, queued for the batches when there is a renderer
    float vp[16] = {};
    float view[16] = {};
    float eye[3] = {};
    int octant = 0;
    float light[3] = {1, 1, 1}; // min(1, ambient + 0.75 diffuse) × env_light
    uint32_t own_id = 0;
};

// The entity's values for this frame.
struct EntityFrame {
    float cx = 0, cy = 0; // cell position
    float foot[3] = {};   // foot point F
    float sx = 0, sy = 0; // screen point
    float depth = 0;      // biased depth
    float scale = 1;      // pixels per sprite pixel
    float fog = 0;        // eye to F
    bool still_moving = false;
    uint8_t move_dir = 0;
    uint8_t dir8 = 0;
    float r = 1, g = 1, b = 1;
    float alpha = 1;
};

// ---- helpers (entity_pass.cpp) -------------------------------------------------------------

// Ground height (world y) under a fractional cell; 0 without a walk grid.
float ground_at(const Altitude* alt, float cx, float cy);
// 1 - distance / range of point light i at p; 0 at or beyond its range.
float point_light_falloff(const LightParams& L, int i, const float p[3]);
// The entity's animation clocks for the act rules.
ActTimers timers_of(const Entity& e, const PassContext& c, bool still_moving);

// ---- sprite batches ----

inline uint32_t queued(const PassContext& c) { return static_cast<uint32_t>(c.s.batch.quads.size()); }

// Runs fn, whose quads make one phase of the group.
template <class F> void sprite_phase(PassContext& c, SpriteGroup& group, SpritePhase phase, F&& fn)
{
    const uint32_t first = queued(c);
    fn();
    group.first[static_cast<int>(phase)] = first;
    group.count[static_cast<int>(phase)] = queued(c) - first;
}

// The depth-only phase: the quads fn makes are drawn with depth writes and no colour.
template <class F> void depth_phase(PassContext& c, SpriteGroup& group, F&& fn)
{
    if (c.sr)
        c.sr->set_depth_pass(true);
    sprite_phase(c, group, SpritePhase::Depth, fn);
    if (c.sr)
        c.sr->set_depth_pass(false);
}

// Queues an entity's group; drawn at once when the pass does not batch.
void add_group(PassContext& c, const SpriteGroup& group);
// Draws the queued groups in batches (see entity_pass.cpp).
void flush_sprites(PassContext& c);

// ---- per entity ----

// The sound of an act frame's event, once per frame reached (group: actions per group).
void frame_sound(PassContext& c, const Entity& e, const EntityFrame& ef, const Action& act, size_t a, size_t fr,
                 size_t group, bool clean_up);
// Foot, depth gradient and water clip of the sprite renderer for this entity.
void sprite_setup(PassContext& c, const EntityFrame& ef, bool gradient);
// The act drawing parameters of the entity's frame values.
ActDrawParams params_of(const EntityFrame& ef);

// ---- what each kind of entity draws ----

// Another player character: body, head, headgear and garment (other_players.cpp).
bool draw_player(PassContext& c, const Entity& e, const EntityFrame& ef, SpriteBounds& bounds);
// A monster, NPC or other sprite object (monsters_npcs.cpp).
bool draw_sprite_object(PassContext& c, const Entity& e, const EntityFrame& ef, SpriteBounds& bounds);
// A 3D entity model with its guild emblem (entity_models.cpp).
void draw_model(PassContext& c, const Entity& e, const EntityFrame& ef, SpriteBounds& bounds);
// A ground item's icon, fly-in, glow and pick record (ground_items.cpp).
void draw_ground_item(PassContext& c, const Entity& e, const EntityFrame& ef);

} // namespace entity_pass_internal
