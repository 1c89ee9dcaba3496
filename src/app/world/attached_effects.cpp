/*
 * Brings the effects that hang on entities into line with the network state, once per frame:
 * auras, cast effects and circles, headgear effects, spirit spheres and status effects. Each step
 * walks the entities, starts or moves what they should have, notes who still qualifies, and then
 * drops the rest. The state object carries the handles from frame to frame, while its holders and
 * kept collections are scratch space that several steps refill in turn. Drawing is reached only
 * through the functions of an AttachedEffectPort, which may be unset; attached_effect_port ties
 * them to the game's renderers. A handle of 0 means that nothing was started.
 */
#include "app/world/attached_effects.h"

#include "app/game.h"
#include "app/world/skill_effects.h"
#include "app/world/world_points.h"
#include "net/kesh_net.h"
#include "render/effects.h"
#include "render/spr_effect_renderer.h"
#include "render/str_renderer.h"
#include "resources/altitude.h"
#include "services/log.h"

#include <SDL2/SDL.h>

// =============================================================================================
// Tables
// =============================================================================================

// clang-format off
const StatusEffectRow EFST_EFFECT_TABLE[] = {
    {8, 95, 1},   {19, 112, 1},
    {0, 67, 0},   {1, 41, 0},   {2, 130, 0},  {3, 153, 0},  {9, 41, 0},   {10, 42, 0},  {12, 37, 0},
    {13, 38, 0},  {15, 84, 0},  {16, 88, 0},  {17, 86, 0},  {18, 91, 0},  {20, 76, 0},  {21, 75, 0},
    {22, 85, 0},  {23, 98, 0},  {24, 103, 0}, {25, 128, 0}, {26, 104, 0}, {31, 169, 0},
};
// Taken from the array itself, so a new row needs no count changed by hand.
const size_t EFST_EFFECT_TABLE_SIZE = sizeof EFST_EFFECT_TABLE / sizeof EFST_EFFECT_TABLE[0];

const SkillFlagsRow SKILL_FLAGS_TABLE[] = {
    {57, 1, 1},   {61, 0, 1},   {62, 1, 1},   {148, 0, 1},  {151, 0, 1},  {316, 0, 1},  {324, 0, 1},
    {366, 0, 1},  {381, 0, 1},  {397, 0, 1},  {406, 0, 1},  {426, 0, 1},  {8203, 1, 1}, {8214, 0, 1},
    {8218, 0, 1},
};
const size_t SKILL_FLAGS_TABLE_SIZE = sizeof SKILL_FLAGS_TABLE / sizeof SKILL_FLAGS_TABLE[0];
// clang-format on

const StatusEffectRow* find_status_effect(uint16_t status_id)
{
    // A linear search in which the first match wins, so row order does not matter as long as each
    // status id appears once. Null is the ordinary answer for a status without an effect.
    for (size_t i = 0; i < EFST_EFFECT_TABLE_SIZE; ++i)
        if (EFST_EFFECT_TABLE[i].status_id == status_id)
            return &EFST_EFFECT_TABLE[i];
    return nullptr;
}

const SkillFlagsRow* find_skill_flags(uint16_t skill_id)
{
    // Most skill ids have no row, so callers must be ready for null; show_cast_circle treats it as
    // no flags set.
    for (size_t i = 0; i < SKILL_FLAGS_TABLE_SIZE; ++i)
        if (SKILL_FLAGS_TABLE[i].skill_id == skill_id)
            return &SKILL_FLAGS_TABLE[i];
    return nullptr;
}

// =============================================================================================
// Internal helpers
// =============================================================================================

namespace {

uint32_t str_spawn(const AttachedEffectPort& port, int32_t id, const float p[3], bool loop)
{
    // An unset function gives the same 0 as a spawn that yields nothing, so callers need only one
    // test.
    return port.str_spawn ? port.str_spawn(id, p, loop) : 0;
}
uint32_t spr_spawn(const AttachedEffectPort& port, int32_t id, const float p[3], bool loop)
{
    return port.spr_spawn ? port.spr_spawn(id, p, loop) : 0;
}

// The keyframed effect of the id, else the sprite effect of the id.
AttachedEffect spawn_either(const AttachedEffectPort& port, int32_t id, const float p[3], bool loop)
{
    AttachedEffect fx;
    // The sprite effect is tried only after the keyframed one gave 0, so at most one of the two
    // handles is set.
    fx.str_handle = str_spawn(port, id, p, loop);
    if (fx.str_handle == 0)
        fx.spr_handle = spr_spawn(port, id, p, loop);
    return fx;
}

void move_effect(const AttachedEffectPort& port, const AttachedEffect& fx, const float p[3])
{
    // The handle is tested as well as the function: status bursts are stored with both handles 0,
    // and those must reach neither renderer.
    if (fx.str_handle && port.str_move)
        port.str_move(fx.str_handle, p);
    if (fx.spr_handle && port.spr_move)
        port.spr_move(fx.spr_handle, p);
}

void remove_effect(const AttachedEffectPort& port, const AttachedEffect& fx)
{
    if (fx.str_handle && port.str_remove)
        port.str_remove(fx.str_handle);
    if (fx.spr_handle && port.spr_remove)
        port.spr_remove(fx.spr_handle);
}

// Removes the effects whose key was not kept this frame.
template <typename Key>
void drop_unkept(std::unordered_map<Key, AttachedEffect>& table, const std::unordered_set<uint64_t>& kept,
                 const AttachedEffectPort& port)
{
    for (auto it = table.begin(); it != table.end();) {
        if (kept.count(it->first) == 0) {
            // The handles are read from the entry, so the removal must come before the erase,
            // after which they would be lost and the effect could no longer be stopped.
            remove_effect(port, it->second);
            // erase returns the next entry; stepping the erased iterator instead would be
            // undefined.
            it = table.erase(it);
        } else {
            ++it;
        }
    }
}

// Where an entity's attached effects stand: the smoothed position for the player; for
// another entity its cell, or where its walk draws it.
void entity_cell_pos(const AttachedFrame& f, const Entity& e, float& x, float& y)
{
    x = e.x;
    y = e.y;
    // Only a walk with at least 4 path entries is interpolated; otherwise the cell set above
    // stands. A speed of 0 counts as 150 ms per cell, and the facing is computed but not needed
    // here.
    if (e.moving && e.path.count >= 4) {
        uint8_t facing = 0;
        walk_path_visual_pos_at(e.path, e.speed ? e.speed : 150.0f, f.steady_now, x, y, facing);
    }
}

void point_of(const AttachedFrame& f, float x, float y, float p[3])
{
    cell_to_world(f.altitude, x, y, p[0], p[1], p[2]);
}

// Calls fn(id, entity, x, y) for the player's own entity (at the smoothed position, when the
// map holds it) and then for every other entity (at its position).
template <typename Fn> void for_each_placed(const AttachedFrame& f, Fn&& fn)
{
    // fn runs in the middle of the iteration, so it must not add or remove entities. The own id is
    // skipped in the loop because it was handled first, at the smoothed position rather than the
    // one in its table entry.
    const uint32_t own = f.net.character_.entity_id;
    const auto& entities = f.net.world_.entities;
    if (own != 0)
        if (const auto it = entities.find(own); it != entities.end())
            fn(own, it->second, f.sp_x, f.sp_y);
    for (const auto& [id, e] : entities) {
        if (id == own)
            continue;
        float x = 0, y = 0;
        entity_cell_pos(f, e, x, y);
        fn(id, e, x, y);
    }
}

// ---- auras ---------------------------------------------------------------------------------

void keep_aura(AttachedFrame& f, uint32_t id, float x, float y)
{
    float p[3];
    point_of(f, x, y, p);
    // Called again each frame for every holder, so that the aura gets the current point.
    if (f.port.aura)
        f.port.aura(id, p);
    // Noted even when no aura function is set, since the prune at the end of auras() works from
    // this list.
    f.st.holders.push_back(id);
}

void auras(AttachedFrame& f)
{
    if (!f.show_auras)
        return;
    f.st.holders.clear();
    const uint32_t own = f.net.character_.entity_id;
    // The own level comes from the status data, not from the entity table, so this works even when
    // the table has no entry for the player. Level 98 shows nothing, 99 shows the aura.
    if (f.net.status_.base_level > 98)
        keep_aura(f, own, f.sp_x, f.sp_y);
    for (const auto& [id, e] : f.net.world_.entities) {
        // The same threshold for others, limited to entities of type 0.
        if (id == own || e.type != 0 || e.base_level <= 98)
            continue;
        float x = 0, y = 0;
        entity_cell_pos(f, e, x, y);
        keep_aura(f, id, x, y);
    }
    // Must follow the whole walk: a holder not yet listed would be missing from the list of those
    // to keep.
    if (f.port.prune_auras)
        f.port.prune_auras(f.st.holders);
}

// ---- casts ---------------------------------------------------------------------------------

void attach_cast_effect(AttachedFrame& f, uint32_t id, uint16_t skill, float x, float y)
{
    const SkillCastEffectRow* row = find_cast_effect(skill);
    if (!row) {
        log_write("[CastEff] skill=%u aid=%u \xE2\x80\x94 no cast_effect_entry\n", static_cast<unsigned>(skill), id);
        return;
    }
    // A row may exist and still name neither an effect id nor a file; then there is nothing to
    // start. When it has both, the id wins below.
    if (row->cast_effect < 0 && !row->cast_file)
        return;
    if (f.st.cast_effects.count(id))
        return; // started already; it does not follow the caster
    float p[3];
    point_of(f, x, y, p);
    AttachedEffect fx;
    if (row->cast_effect >= 0) {
        fx = spawn_either(f.port, row->cast_effect, p, false);
        log_write("[CastEff] skill=%u aid=%u eff_id=%d \xE2\x86\x92 str=%u spr=%u\n", static_cast<unsigned>(skill), id,
                  row->cast_effect, fx.str_handle, fx.spr_handle);
    } else {
        fx.str_handle = f.port.str_spawn_path ? f.port.str_spawn_path(row->cast_file, p, false) : 0;
        log_write("[CastEff] skill=%u aid=%u str_path='%s' \xE2\x86\x92 str=%u\n", static_cast<unsigned>(skill), id,
                  row->cast_file, fx.str_handle);
    }
    // Stored only when something started. With both handles 0 there is no entry, so the next frame
    // tries again while the cast lasts.
    if (fx.str_handle || fx.spr_handle)
        f.st.cast_effects[id] = fx;
}

void show_cast_circle(AttachedFrame& f, uint32_t id, uint16_t skill, uint8_t element, float x, float y,
                      uint32_t cast_start)
{
    // Returns before cast_aura_info is touched, so a skill flagged this way has no circle to
    // update or time out.
    if (const SkillFlagsRow* flags = find_skill_flags(skill); flags && flags->no_cast_circle)
        return;
    float p[3];
    point_of(f, x, y, p);
    const auto it = f.st.cast_aura_info.find(id);
    // Both sides must know the circle: the entry here tells which cast it belongs to, and the port
    // tells whether it still exists. If it is gone, the code falls through and spawns it anew.
    if (it != f.st.cast_aura_info.end() && f.port.has_cast_circle && f.port.has_cast_circle(id)) {
        // The start time identifies the cast. The same value means the circle only follows the
        // caster; a different one means a new cast has begun with the old circle still up.
        if (it->second.cast_start == cast_start) {
            if (f.port.update_cast_circle)
                f.port.update_cast_circle(id, p, element);
            return;
        }
        if (f.port.despawn_cast_circle)
            f.port.despawn_cast_circle(id); // a new cast restarts the circle
    }
    if (f.port.spawn_cast_circle)
        f.port.spawn_cast_circle(id, element, p);
    // Overwrites both times on a restart, so the minimum showing time counts from the new circle
    // and not from the first one.
    f.st.cast_aura_info[id] = CastAuraInfo{f.now, cast_start};
}

void casts(AttachedFrame& f)
{
    AttachedEffectsState& st = f.st;
    // Rebuilt from nothing each frame; the two clean-up loops below take absence from this set as
    // the end of a cast.
    st.casting.clear();
    const KeshNet& net = f.net;
    const uint32_t own = net.character_.entity_id;
    const OwnState& o = net.own_;
    // A cast time of 0 counts as no cast, for the player here and for others below, so such skills
    // get neither effect nor circle.
    if (o.casting && o.cast_time_ms != 0) {
        // This runs every frame of the cast; comparing start times limits the log to one line per
        // cast.
        if (o.cast_started_at != st.last_cast_log_ms) {
            st.last_cast_log_ms = o.cast_started_at;
            log_write("[Cast] SELF casting skill=%u prop=%u time=%u ms target_aid=%u\n",
                      static_cast<unsigned>(o.cast_skill_id), static_cast<unsigned>(o.cast_element), o.cast_time_ms,
                      o.cast_target_id);
        }
        st.casting.insert(own);
        attach_cast_effect(f, own, o.cast_skill_id, f.sp_x, f.sp_y);
        show_cast_circle(f, own, o.cast_skill_id, o.cast_element, f.sp_x, f.sp_y, o.cast_started_at);
    }
    for (const auto& [id, e] : net.world_.entities) {
        if (id == own || !e.casting || e.cast_time_ms == 0)
            continue;
        st.casting.insert(id);
        // Others are placed at their cell; the walk position of entity_cell_pos is not used for
        // casts.
        attach_cast_effect(f, id, e.cast_skill, e.x, e.y);
        show_cast_circle(f, id, e.cast_skill, e.cast_element, e.x, e.y, e.cast_started_at);
    }
    // Casts that ended: their effects go; a circle shows for at least 500 ms.
    for (auto it = st.cast_effects.begin(); it != st.cast_effects.end();) {
        // Covers casters that stopped and those that left the entity table alike, since neither
        // was put into the set this frame.
        if (st.casting.count(it->first) == 0) {
            log_write("[CastEff] CLEANUP aid=%u str=%u spr=%u\n", it->first, it->second.str_handle,
                      it->second.spr_handle);
            remove_effect(f.port, it->second);
            it = st.cast_effects.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = st.cast_aura_info.begin(); it != st.cast_aura_info.end();) {
        // For a circle spawned at 1000 whose cast ends at 1200, the difference is 499 at 1499 and
        // it stays; at 1500 it is 500 and the circle goes. A cast longer than that loses its
        // circle on the first frame after it ends.
        if (st.casting.count(it->first) == 0 && f.now - it->second.spawn_ms > 499) {
            if (f.port.despawn_cast_circle)
                f.port.despawn_cast_circle(it->first);
            it = st.cast_aura_info.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- headgear effects ----------------------------------------------------------------------

void update_hat_effects(AttachedFrame& f, uint32_t id, const Entity& e, float x, float y)
{
    float p[3];
    point_of(f, x, y, p);
    for (const uint16_t effect : e.hat_effects) {
        // Entity and effect together form the key, so one entity can carry several effects and
        // each is tracked by itself.
        const uint64_t key = attached_key(id, effect);
        // Marked before the lookup, so that effects already running survive drop_unkept too.
        f.st.kept.insert(key);
        if (const auto it = f.st.hat_effects.find(key); it != f.st.hat_effects.end()) {
            move_effect(f.port, it->second, p);
            continue;
        }
        // Started looping, so it runs until its key is no longer kept or everything is cleared.
        const AttachedEffect fx = spawn_either(f.port, effect, p, true);
        if (fx.str_handle || fx.spr_handle) {
            f.st.hat_effects[key] = fx;
            log_write("[HatEff] SPAWN aid=%u hat_eff=%d str=%u spr=%u\n", id, static_cast<int>(effect), fx.str_handle,
                      fx.spr_handle);
        }
    }
}

void hat_effects(AttachedFrame& f)
{
    f.st.kept.clear();
    for_each_placed(f, [&](uint32_t id, const Entity& e, float x, float y) {
        if (!e.hat_effects.empty())
            update_hat_effects(f, id, e, x, y);
    });
    // Runs after all entities are visited. An effect taken off and an entity that vanished look
    // the same here: their keys were not marked.
    drop_unkept(f.st.hat_effects, f.st.kept, f.port);
}

// ---- spirit spheres ------------------------------------------------------------------------

void spirit_spheres(AttachedFrame& f)
{
    // The list was last used for auras, which have been pruned by now; leftovers would keep
    // spheres on the wrong entities.
    f.st.holders.clear();
    for_each_placed(f, [&](uint32_t id, const Entity& e, float x, float y) {
        // An entity whose count falls to 0 is left out of the list, which is how its spheres come
        // to be pruned.
        if (e.spirits == 0)
            return;
        float p[3];
        point_of(f, x, y, p);
        if (f.port.spheres)
            f.port.spheres(id, e.spirits, p);
        f.st.holders.push_back(id);
    });
    if (f.port.prune_spheres)
        f.port.prune_spheres(f.st.holders);
}

// ---- status effects ------------------------------------------------------------------------

void update_buff_effects(AttachedFrame& f, uint32_t id, const Entity& e, float x, float y)
{
    AttachedEffectsState& st = f.st;
    // The first look at an entity's statuses plays no bursts.
    const bool seen = !st.buff_seen_ids.insert(id).second;
    float p[3];
    point_of(f, x, y, p);
    for (const StatusIcon& status : e.statuses) {
        const StatusEffectRow* row = find_status_effect(status.status_id);
        // A status without a row, or with a negative effect id, leaves no key and no entry.
        if (!row || row->effect_id < 0)
            continue;
        const uint64_t key = attached_key(id, status.status_id);
        // Needed for bursts as well: the mark keeps their empty entry alive while the status
        // lasts.
        st.kept.insert(key);
        const auto it = st.buff_effects.find(key);
        if (row->persistent) {
            // A persistent effect follows the entity each frame. If its spawn gave no handle,
            // nothing was stored and the next frame tries again.
            if (it != st.buff_effects.end()) {
                move_effect(f.port, it->second, p);
                continue;
            }
            const AttachedEffect fx = spawn_either(f.port, row->effect_id, p, true);
            if (fx.str_handle || fx.spr_handle) {
                st.buff_effects[key] = fx;
                log_write("[BuffEff] PERSIST aid=%u efst=%u eff_id=%d str=%u spr=%u\n", id,
                          static_cast<unsigned>(status.status_id), row->effect_id, fx.str_handle, fx.spr_handle);
            }
            continue;
        }
        // The entry lasts as long as the status, so the burst plays once. When the status ends,
        // drop_unkept erases the entry, and gaining the status again can play it again.
        if (it != st.buff_effects.end())
            continue;
        // Set even when no burst plays. An entity first looked at with status 0 gets an entry for
        // it and stays quiet; if status 1 arrives later, without its entered mark, effect 41 plays
        // once.
        st.buff_effects[key] = AttachedEffect{}; // the burst of this status is handled
        if (seen && !status.entered) {
            // The handle is only logged, not stored, so this burst stays at the point where it
            // started and is not touched by later steps.
            const AttachedEffect fx = spawn_either(f.port, row->effect_id, p, false);
            log_write("[BuffEff] ONESHOT aid=%u efst=%u eff_id=%d sid=%u\n", id,
                      static_cast<unsigned>(status.status_id), row->effect_id,
                      fx.str_handle ? fx.str_handle : fx.spr_handle);
        }
    }
}

void status_effects(AttachedFrame& f)
{
    // The same set served the headgear step; it must be empty here, or old keys could hold on to
    // status effects that have ended.
    f.st.kept.clear();
    for_each_placed(f, [&](uint32_t id, const Entity& e, float x, float y) {
        if (!e.statuses.empty())
            update_buff_effects(f, id, e, x, y);
    });
    drop_unkept(f.st.buff_effects, f.st.kept, f.port);
}

} // namespace

// =============================================================================================
// The step
// =============================================================================================

void run_attached_effects(AttachedFrame& f)
{
    // Each step must finish before the next: auras and spheres share the holders list, headgear
    // and status effects the kept set.
    auras(f);
    casts(f); // started, followed and ended
    hat_effects(f);
    spirit_spheres(f);
    status_effects(f);
}

void clear_attached_effects(AttachedEffectsState& st, const AttachedEffectPort& port)
{
    // The tables hold the only copies of the handles, so all removals come before the clears at
    // the end.
    for (const auto& [id, fx] : st.cast_effects)
        remove_effect(port, fx);
    for (const auto& [key, fx] : st.hat_effects)
        remove_effect(port, fx);
    for (const auto& [key, fx] : st.buff_effects)
        remove_effect(port, fx);
    if (port.despawn_cast_circle)
        for (const auto& [id, info] : st.cast_aura_info)
            port.despawn_cast_circle(id);
    // An empty list names no holder, so the prune calls are told to keep nobody.
    const std::vector<uint32_t> none;
    if (port.prune_auras)
        port.prune_auras(none);
    if (port.prune_spheres)
        port.prune_spheres(none);
    st.cast_effects.clear();
    st.cast_aura_info.clear();
    st.hat_effects.clear();
    st.buff_effects.clear();
    // Forgetting the ids makes the next look at each entity a first one again, so statuses it
    // already has play no bursts.
    st.buff_seen_ids.clear();
}

AttachedEffectPort attached_effect_port(Game& g)
{
    AttachedEffectPort port;
    // The functions below capture these raw pointers into the game's world, so a port must not be
    // used after that Game is gone.
    StrEffectRenderer* str = &g.world.str_effects;
    SprEffectRenderer* spr = &g.world.spr_effects;
    Effects* fx = &g.world.effects;
    port.str_spawn = [str](int32_t id, const float p[3], bool loop) { return str->spawn(id, p[0], p[1], p[2], loop); };
    port.str_spawn_path = [str](const char* file, const float p[3], bool loop) {
        return str->spawn_str_path(file, p[0], p[1], p[2], loop);
    };
    port.spr_spawn = [spr](int32_t id, const float p[3], bool loop) { return spr->spawn(id, p[0], p[1], p[2], loop); };
    port.str_move = [str](uint32_t h, const float p[3]) { str->update_position(h, p[0], p[1], p[2]); };
    port.spr_move = [spr](uint32_t h, const float p[3]) { spr->update_position(h, p[0], p[1], p[2]); };
    port.str_remove = [str](uint32_t h) { str->remove(h); };
    port.spr_remove = [spr](uint32_t h) { spr->remove(h); };
    port.aura = [fx](uint32_t id, const float p[3]) { fx->spawn_aura(id, p[0], p[1], p[2]); };
    port.prune_auras = [fx](const std::vector<uint32_t>& keep) { fx->prune_auras(keep); };
    port.spheres = [fx](uint32_t id, int count, const float p[3]) {
        fx->spawn_spirit_balls(id, count, p[0], p[1], p[2]);
    };
    port.prune_spheres = [fx](const std::vector<uint32_t>& keep) { fx->prune_spirit_balls(keep); };
    port.has_cast_circle = [fx](uint32_t id) { return fx->cast_circles().count(id) != 0; };
    // The element goes before the coordinates when spawning and after them when updating.
    port.spawn_cast_circle = [fx](uint32_t id, uint8_t element, const float p[3]) {
        fx->spawn_cast_circle(id, element, p[0], p[1], p[2]);
    };
    port.update_cast_circle = [fx](uint32_t id, const float p[3], uint8_t element) {
        fx->update_cast_circle(id, p[0], p[1], p[2], element);
    };
    port.despawn_cast_circle = [fx](uint32_t id) { fx->despawn_cast_circle(id); };
    return port;
}

void attached_effects(Game& g)
{
    // The network client is dereferenced below, so it must exist. On a skipped frame nothing is
    // started, moved or dropped, and the state waits for the next full one.
    if (g.frame.app_state != RENDERING || !g.net || !g.map.map_ready)
        return;
    const AttachedEffectPort port = attached_effect_port(g);
    // The values are matched to members by position. The two tick counts stand side by side, as do
    // the two coordinates, and swapping either pair could compile unnoticed. The frame's own view
    // settings, when present, take precedence over the game's for showing auras.
    AttachedFrame f{g.attached,
                    *g.net,
                    g.map.altitude,
                    port,
                    g.frame.frame_ticks,
                    g.frame.frame_steady,
                    g.walking.sp_x,
                    g.walking.sp_y,
                    g.frame.view_settings ? g.frame.view_settings->show_auras != 0 : g.settings.show_auras != 0};
    run_attached_effects(f);
}

// Has none of the conditions of attached_effects, so it also works without a network client or a
// ready map; it needs only the stored state and the world's renderers, which must still exist.
void attached_effects_teardown(Game& g) { clear_attached_effects(g.attached, attached_effect_port(g)); }
