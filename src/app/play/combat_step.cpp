/*
 * Turns the combat events received from the server into what the player sees and hears: damage
 * numbers, poses, battle lines, effects and sounds. combat_step builds a CombatFrame from the
 * game's state, and run_combat_step drains the events through handle_combat_event, then advances
 * popups, projectiles and queued sounds. A blow is scheduled rather than shown at once: its
 * numbers, hurt pose and sounds carry the tick at which the attacker's motion ends. CombatState
 * keeps the queues and the last seen levels between frames, and leave_map resets the levels and
 * projectiles when play stops. The step reaches sound and effects through callbacks in CombatIO
 * and EffectPort.
 */
#include "app/play/combat_step.h"

#include "app/world/act_choice.h"

#include "app/game.h"
#include "app/sounds.h"
#include "app/world/world_points.h"
#include "appearance/weapon_paths.h"
#include "audio/sfx.h"
#include "data/item_db.h"
#include "data/skill_db.h"
#include "net/kesh_net.h"
#include "render/effects.h"
#include "render/spr_effect_renderer.h"
#include "render/str_renderer.h"
#include "services/log.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

// =============================================================================================
// Types and constants
// =============================================================================================

namespace {

constexpr uint32_t DEFAULT_MOTION_MS = 480; // a motion of 0 means this
// The server's motion times are 32-bit: a longer one would hold the numbers, sounds and poses
// of one blow back for days. No attack or hurt motion of the game lasts this long.
constexpr uint32_t MAX_MOTION_MS = 5000;
// A hit count comes from the server (up to 65535): the numbers shown per event stop here, so
// one packet cannot flood the popup list. The per-hit value still divides by the real count.
constexpr uint32_t MAX_HIT_POPUPS = 50;

// Brings a 64-bit result back into the popup's 32-bit value by saturating, so an extreme number
// keeps its sign instead of wrapping.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Returns null for an id the world does not hold, which is an ordinary case: an event can name an
// entity that is not in the table. The pointer refers into the table, so it must not be kept past
// a removal of the entity.
Entity* find_entity(KeshNet& net, uint32_t id)
{
    const auto it = net.world_.entities.find(id);
    return it == net.world_.entities.end() ? nullptr : &it->second;
}

// The name a battle line gives an entity.
std::string battle_name(KeshNet& net, uint32_t id)
{
    // strnlen stops at the array's size, so a name that fills it without a terminator is not read
    // past its end.
    if (const Entity* e = find_entity(net, id); e && e->name[0] != '\0')
        return std::string(e->name, strnlen(e->name, sizeof e->name));
    return "entity " + std::to_string(id);
}

// Cuts the text to limit bytes before handing it to the client's battle log.
void push_battle_line(KeshNet& net, ChatEntry::Type type, const char* text, size_t limit)
{
    std::string line(text);
    if (line.size() > limit)
        line.resize(limit);
    net.push_battle_message(type, std::move(line));
}

// Queues a sound for play_due_sounds, which plays it once the tick clock reaches due. A fallback
// of 1 lets drop_fallback_sounds withdraw it for that entity; hit sounds pass 0 for both and so
// stay queued.
void add_sound(CombatState& st, const char* name, uint32_t due, float volume, uint32_t entity, uint8_t fallback)
{
    DeferredSound s;
    s.name = name;
    s.due = due;
    s.volume = volume;
    s.entity_id = entity;
    s.fallback = fallback;
    st.deferred_sounds.push_back(std::move(s));
}

// =============================================================================================
// Damage (kinds 0 and 1)
// =============================================================================================

// The side the numbers fly to: the sign of the target's screen x minus the attacker's.
float damage_drift(const CombatFrame& f, uint32_t src, uint32_t dst)
{
    const KeshNet& net = f.net;
    const uint32_t own = net.character_.entity_id;
    const auto cell_of = [&](uint32_t id, float& x, float& y) {
        // The player's own position is read from the walk state, not the entity table. The test
        // for 0 keeps an id not yet set from matching an event that names entity 0.
        if (own != 0 && id == own) {
            x = net.walk_.pos_x;
            y = net.walk_.pos_y;
            return true;
        }
        const auto it = net.world_.entities.find(id);
        if (it == net.world_.entities.end())
            return false;
        x = it->second.x;
        y = it->second.y;
        return true;
    };
    float ax = 0, ay = 0, bx = 0, by = 0;
    const bool a = cell_of(src, ax, ay);
    const bool b = cell_of(dst, bx, by);
    if (a && b) {
        if (!f.view_projection)
            return 0.0f;
        // Both points are cell centres at height 0; the world's z axis runs against the cell's y,
        // hence the minus. Cell (10, 20) becomes (10.5, 0, -20.5).
        const float pa[3] = {ax + 0.5f, 0.0f, -(ay + 0.5f)};
        const float pb[3] = {bx + 0.5f, 0.0f, -(by + 0.5f)};
        float sax, say, sbx, sby;
        if (!world_to_screen(f.view_projection, pa, f.screen_w, f.screen_h, sax, say) ||
            !world_to_screen(f.view_projection, pb, f.screen_w, f.screen_h, sbx, sby))
            return 0.0f;
        // Half a pixel either way counts as no side, so attacker and target on one screen column
        // give 0. An attacker at x 400 and a target at 410 give 1, and the numbers fly right.
        const float dx = sbx - sax;
        return dx > 0.5f ? 1.0f : dx < -0.5f ? -1.0f : 0.0f;
    }
    // Reached when a position is unknown. A blow on the player from an unseen attacker still
    // drifts left; the other cases go straight up.
    return !a && own != 0 && dst == own ? -1.0f : 0.0f;
}

// A hit stops the target's walk where it is drawn.
void stop_walk_where_drawn(const CombatFrame& f, Entity& e)
{
    // The drawn position lies between cells, so it is computed at the frame's steady time and
    // rounded to a cell: x 10.6 becomes 11. A speed of 0 is replaced by 150. The clamp keeps the
    // result within the 16-bit cell fields.
    if (e.moving && e.path.count >= 4) {
        float x = 0, y = 0;
        uint8_t facing = 0;
        walk_path_visual_pos_at(e.path, e.speed ? e.speed : 150.0f, f.steady_now, x, y, facing);
        e.x = static_cast<uint16_t>(std::clamp(std::lround(x), 0L, 65535L));
        e.y = static_cast<uint16_t>(std::clamp(std::lround(y), 0L, 65535L));
    }
    // Cleared even when no position was computed, so the old path cannot carry the entity on after
    // the blow.
    e.moving = 0;
    e.path = WalkPath{};
}

// Handles one blow, plain (kind 0) or by skill (kind 1). The attacker's motion starts at now, and
// the rest is timed from lands, the tick at which that motion ends. Either entity may be missing
// from the table; its part is then skipped while numbers and sounds still follow.
void damage_reaction(CombatFrame& f, const CombatEvent& ev)
{
    KeshNet& net = f.net;
    CombatState& st = f.st;
    const uint32_t now = f.now;
    const uint32_t src = ev.source_id, dst = ev.target_id;
    const uint32_t own = net.character_.entity_id;
    // An own id of 0 means it is not known yet, so neither side then counts as the player.
    const bool own_src = own != 0 && src == own;
    const bool own_dst = own != 0 && dst == own;
    const uint8_t t = ev.action;
    const bool miss = t == 11;
    // A count of 0 is taken as 1, which also keeps the division below from dividing by zero.
    const uint32_t hits = std::max<uint32_t>(1, ev.hits);
    // A motion of 0 becomes 480 ms and one of 9000 becomes 5000. With now at 20000 and a motion of
    // 600, the blow lands at 20600.
    const uint32_t motion = std::min(ev.source_motion_ms ? ev.source_motion_ms : DEFAULT_MOTION_MS, MAX_MOTION_MS);
    const uint32_t dmotion = std::min(ev.target_motion_ms ? ev.target_motion_ms : DEFAULT_MOTION_MS, MAX_MOTION_MS);
    const uint32_t lands = now + motion;
    // The first hand's share of the total, in 64 bits: the server's values may be extreme.
    const int64_t first_hand = static_cast<int64_t>(ev.value) - ev.value2;
    // The value includes value2, the second hand's part. A value of 1000 with value2 100 and 3
    // hits leaves 900, so 300 for each hit. The division drops the remainder: 1000 over 3 hits
    // shows 333 three times.
    const int32_t per_hit = miss ? 0 : clamp32(first_hand / static_cast<int64_t>(hits));

    // The player's own part in it.
    if ((own_src || own_dst) && f.last_combat_ms)
        *f.last_combat_ms = now;
    OwnCharacterState& own_pose = f.own;
    // The player's own skill hit ends the cast and replaces any running attack motion, so the two
    // poses do not compete. The skill pose lasts until the blow lands and the battle stance 5
    // seconds longer.
    if (own_src && ev.kind == 1) {
        own_pose.own_attack_target = dst;
        own_pose.own_attack_ms = 0;
        own_pose.own_skill_pose_until = lands;
        own_pose.own_skill_id = ev.skill_id;
        net.own_.casting = false;
        own_pose.battle_stance_until = own_pose.own_skill_pose_until + 5000;
        own_pose.own_skill_pose_ms = now;
    }

    // The numbers.
    const float drift = damage_drift(f, src, dst);
    // Actions 10 and 13 are drawn as critical.
    const uint8_t critical = t == 10 || t == 13 ? 1 : 0;
    const uint32_t shown = std::min(hits, MAX_HIT_POPUPS);
    if (!miss) {
        // Each number takes its index as delay_steps, so the hits of one blow appear one after
        // another though they share a start tick.
        for (uint32_t i = 0; i < shown; ++i) {
            DamagePopup p;
            p.entity_id = dst;
            p.value = per_hit;
            p.critical = critical;
            p.own = own_dst ? 1 : 0;
            p.delay_steps = static_cast<int32_t>(i);
            p.drift = drift;
            p.start_ms = lands;
            st.popups.push(p);
        }
        // Adds the sum of the first hand's hits for skills and for actions 8, 9 and 13. It uses
        // the undivided share, so the remainder lost in the single hits is included here. Zero and
        // negative shares get no sum.
        if (first_hand > 0 && (ev.kind == 1 || t == 8 || t == 9 || t == 13))
            st.popups.push_multi_hit(dst, clamp32(first_hand), lands, own_dst);
        // The second hand's number follows 200 ms after the first, in step with its hit sound
        // below.
        if (ev.value2 != 0) {
            DamagePopup p;
            p.entity_id = dst;
            p.value = ev.value2;
            p.critical = critical;
            p.own = own_dst ? 1 : 0;
            p.drift = drift;
            p.start_ms = lands + 200;
            st.popups.push(p);
        }
    } else {
        // A miss is attached to the attacker, not to the target as damage is; the own flag still
        // tells whether the player was the one aimed at.
        for (uint32_t i = 0; i < shown; ++i) {
            DamagePopup p;
            p.entity_id = src;
            p.miss = 1;
            p.own = own_dst ? 1 : 0;
            p.delay_steps = static_cast<int32_t>(i);
            p.drift = drift;
            p.start_ms = lands;
            st.popups.push(p);
        }
    }

    // The target: a flash on every blow, a hurt pose and a stopped walk unless it endures.
    Entity* target = find_entity(net, dst);
    if (target)
        target->hit_until = lands + 120;
    // Actions 4 and 9 bring damage without a flinch: numbers, flash and sound still come, but
    // neither pose nor walk changes.
    if (!miss && t != 4 && t != 9) {
        // The player's own entity gets the hurt times but keeps its walk here; the own character's
        // pose is timed through the separate fields below.
        if (target) {
            target->hurt_started = lands;
            target->hurt_until = lands + dmotion;
            if (!own_dst)
                stop_walk_where_drawn(f, *target);
        }
        if (own_dst) {
            // Only the first hit taken while sitting is recorded; later ones must not move its
            // time forward.
            if (net.own_.sitting && own_pose.sit_hit_ms == 0)
                own_pose.sit_hit_ms = lands;
            own_pose.own_hurt_start_ms = lands;
            own_pose.own_hurt_end_ms = lands + dmotion;
        }
    }

    // The hit sound of the attacker's weapon, when the blow lands.
    Entity* source = find_entity(net, src);
    if (!miss) {
        // An attacker that is neither the player nor in the table leaves the type unresolved, and
        // hit_sound_name then picks a bare-fist sound.
        bool resolved = false;
        uint32_t type = 0;
        if (own_src)
            type = hit_weapon_type(net.character_.weapon, resolved);
        else if (source)
            type = hit_weapon_type(source->weapon, resolved);
        const char* name = hit_sound_name(type, resolved, now);
        add_sound(st, name, lands, 0.6f, 0, 0);
        // The 200 ms gap is longer than the 99 ms within which play_due_sounds drops a repeat of
        // the same name, so both hands are heard unless one late frame finds both due.
        if (ev.value2 != 0)
            add_sound(st, name, lands + 200, 0.6f, 0, 0);
    }

    // The attacker's motion and swing.
    if (own_src && ev.kind == 0) {
        // The stance is held for 5 seconds after the blow lands, and each further blow renews it.
        own_pose.own_attack_target = dst;
        own_pose.battle_stance_until = lands + 5000;
        bool resolved = false;
        uint32_t type = hit_weapon_type(net.character_.weapon, resolved);
        if (!resolved)
            type = 0;
        log_write("[Sound] swing: weapon_view=%u resolved_type=%u left_dmg=%d\n", net.character_.weapon, type,
                  ev.value2);
        // Type 0 already leads to the fist sound, so the resolved argument can be true here. A
        // null name means the weapon has no swing sound and nothing is queued. The sound carries
        // the attacker's id and the fallback mark.
        if (const char* name = swing_sound_name(type, true, now))
            add_sound(st, name, lands, 0.7f, src, 1);
        // When the button is still held on the struck target and the player neither chases nor
        // attacks anything, the press becomes an attack chase of that target. The repath time is
        // zeroed with it, so no earlier value is left over.
        if (WalkingFrame& c = f.walk;
            c.left_held && c.chase_target_id == 0 && dst == c.attack_press_target && net.own_.attack_target == 0) {
            c.chase_mode = CHASE_ATTACK;
            c.chase_target_id = c.attack_press_target;
            c.chase_repath_ms = 0;
            c.attack_continuous = 0;
        }
        // The motion starts now while the numbers and sounds wait for lands, so the swing leads up
        // to the hit.
        own_pose.own_attack_motion_ms = motion;
        own_pose.own_attack_ms = now;
    } else if (source) {
        // Other attackers come here, and so does the player's own skill hit when the player is in
        // the entity table. Skill and plain attack use separate timers; a skill also ends the
        // entity's cast display.
        if (ev.kind == 1) {
            source->skill_anim_started = now;
            source->skill_anim_until = lands;
            source->skill_anim_id = ev.skill_id;
            source->casting = 0;
        } else {
            source->attack_started = now;
            source->attack_until = lands;
            source->attack_motion_ms = motion;
        }
        source->attack_target = dst;
        // These job numbers get a swing sound of their own: three a sword, six a bow whose two
        // variants alternate with the tick's parity. Other jobs queue none here. They are marked
        // as fallback like the player's swing.
        const int32_t cls = source->job;
        if (cls == 1829 || cls == 1899 || cls == 1949)
            add_sound(st, "data\\wav\\attack_sword.wav", lands, 0.6f, src, 1);
        else if (cls == 1285 || cls == 1286 || cls == 1287 || cls == 1830 || cls == 1900 || cls == 1950)
            add_sound(st, now % 2 ? "data\\wav\\attack_bow1.wav" : "data\\wav\\attack_bow2.wav", lands, 0.6f, src, 1);
    }

    // The battle line.
    if (own_src || own_dst) {
        // The line names the other side of the blow. It reports the event's full value, both hands
        // and every hit together, so 3 hits of 300 and a second hand of 100 read as 1000 damage. A
        // blow by the player on the player counts as dealt.
        const std::string other = battle_name(net, own_src ? dst : src);
        char text[160];
        if (miss && own_src)
            std::snprintf(text, sizeof text, "Miss %s", other.c_str());
        else if (miss)
            std::snprintf(text, sizeof text, "%s missed you", other.c_str());
        else if (own_src)
            std::snprintf(text, sizeof text, "%d damage to %s", ev.value, other.c_str());
        else
            std::snprintf(text, sizeof text, "%s hit you for %d damage", other.c_str(), ev.value);
        push_battle_line(net, ChatEntry::DAMAGE, text, 127);
    }

    // Effects.
    if (!miss)
        damage_event_effects(f, ev);
}

// =============================================================================================
// The other kinds
// =============================================================================================

void death_fade(CombatFrame& f, const CombatEvent& ev)
{
    KeshNet& net = f.net;
    // Cleared before the lookup, so the player stops attacking the dead target even when its
    // entity is already gone.
    if (ev.target_id == net.own_.attack_target)
        net.own_.attack_target = 0;
    Entity* e = find_entity(net, ev.target_id);
    // A remove_at of 0 means the entity is not waiting for removal, and it is left alone.
    if (!e || e->remove_at == 0)
        return;
    // Without a callback or a loaded sprite the action is null and the duration falls back to 800
    // ms. For 5 frames of 120 ms and a death at 10000 the animation takes 600 ms and the entity
    // goes at 11000, the extra 400 ms included.
    const Action* action = f.io.entity_action ? f.io.entity_action(e->job) : nullptr;
    const uint32_t duration = dying_duration_ms(action);
    e->death_anim_ms = duration;
    e->remove_at = e->died_at + duration + 400;
}

void skill_failed(CombatFrame& f, const CombatEvent& ev)
{
    f.net.push_system_message(skill_fail_text(ev.fail_cause, ev.fail_item_id));
    log_write("[combat] skill %u failed (cause=%u btype=%u itemId=%u)\n", static_cast<unsigned>(ev.skill_id),
              static_cast<unsigned>(ev.fail_cause), static_cast<unsigned>(ev.fail_btype),
              static_cast<unsigned>(ev.fail_item_id));
}

void experience(CombatFrame& f, const CombatEvent& ev)
{
    // The number appears over the player at once, since experience has no blow to wait for. The
    // event's action tells the kind: 1 is base, and other values are worded as job.
    DamagePopup p;
    p.entity_id = f.net.character_.entity_id;
    p.value = ev.value;
    p.exp = 1;
    p.exp_kind = ev.action;
    p.start_ms = f.now;
    // Kind and amount feed the drift together with the tick, so base and job numbers gained in the
    // same frame tend to fly apart.
    p.drift = exp_drift(ev.action, f.now, ev.value);
    f.st.popups.push(p);
    char text[96];
    std::snprintf(text, sizeof text, "+%d %s exp", ev.value, ev.action == 1 ? "base" : "job");
    push_battle_line(f.net, ChatEntry::EXP, text, 63);
}

void heal(CombatFrame& f, const CombatEvent& ev)
{
    // Shown over the player whatever ids the event carries; a heal on someone else comes through
    // skill_without_damage instead.
    DamagePopup p;
    p.entity_id = f.net.character_.entity_id;
    p.value = ev.value;
    p.heal = 1;
    p.heal_kind = ev.action;
    p.start_ms = f.now;
    f.st.popups.push(p);
}

void skill_without_damage(CombatFrame& f, const CombatEvent& ev)
{
    // A skill missing from the database is treated as target type 4, and that value also goes to
    // nodamage_event_effects.
    const SkillInfo* info = g_skill_db.find(ev.skill_id);
    const int type = info ? info->target_type : 4;
    log_write("[SkillNoDmg] skill=%u type=%d src=%u dst=%u amount=%d\n", static_cast<unsigned>(ev.skill_id), type,
              ev.source_id, ev.target_id, ev.value);
    const uint32_t own = f.net.character_.entity_id;
    CombatState& st = f.st;
    // With no motion time to go by, the pose lasts a fixed 600 ms and the stance 5 seconds beyond
    // it, hence 5600. The cast ends here, as it does for a skill that deals damage.
    if (own != 0 && ev.source_id == own) {
        if (f.last_combat_ms)
            *f.last_combat_ms = f.now;
        f.own.own_skill_pose_until = f.now + 600;
        f.net.own_.casting = false;
        f.own.own_skill_id = ev.skill_id;
        f.own.battle_stance_until = f.now + 5600;
        f.own.own_skill_pose_ms = f.now;
    }
    // A positive amount is shown as a heal over the target; 0 or less shows no number, though the
    // effects below still run.
    if (ev.value > 0) {
        DamagePopup p;
        p.entity_id = ev.target_id;
        p.value = ev.value;
        p.heal = 1;
        p.heal_kind = 5;
        p.start_ms = f.now;
        st.popups.push(p);
    }
    nodamage_event_effects(f, ev, type);
}

// Level-ups play their cue; points going down were spent.
void level_and_point_sounds(CombatFrame& f)
{
    // Compares the player's levels and points with those of the last step. The start values 0, -1
    // and 0xFFFF mean nothing is known yet, so the first step after entering a map stores the
    // numbers silently instead of playing cues.
    CombatState& st = f.st;
    const PlayerStatus& s = f.net.status_;
    if (st.prev_base_level != 0 && st.prev_base_level < s.base_level)
        play_archive_sound(f.io, f.game_data_loaded, "data\\wav\\levelup.wav", 0.7f);
    if (st.prev_job_level != 0 && st.prev_job_level < s.job_level)
        play_archive_sound(f.io, f.game_data_loaded, "data\\wav\\levelup.wav", 0.7f);
    // The comparison is made in 64 bits because the previous value is signed, with -1 for unknown,
    // while the server's count is unsigned.
    if (st.prev_status_points >= 0 && static_cast<int64_t>(s.status_points) < st.prev_status_points && f.io.ui_sound)
        f.io.ui_sound("stat_up.wav", 0.4f);
    if (st.prev_skill_points != 0xFFFF && s.skill_points < st.prev_skill_points && f.io.ui_sound)
        f.io.ui_sound("skill_up.wav", 0.4f);
    // Stored after the comparisons and on every step, so one change gives one cue. Status points
    // are capped at INT32_MAX because a larger count would turn negative and read as unknown.
    st.prev_base_level = s.base_level;
    st.prev_job_level = s.job_level;
    st.prev_status_points = static_cast<int32_t>(std::min<uint32_t>(s.status_points, INT32_MAX));
    st.prev_skill_points = s.skill_points;
}

void server_sounds(CombatFrame& f)
{
    // The requests are taken out before they are played, and clear() puts the moved-from list into
    // a definite empty state for the next packets.
    std::vector<SoundRequest> requests = std::move(f.net.cues_.sound_requests);
    f.net.cues_.sound_requests.clear();
    for (const SoundRequest& r : requests) {
        // The flag chooses the folder and the log text; music and effects otherwise take the same
        // road through play_bytes at the same volume.
        const std::string path = (r.is_bgm ? "data\\bgm\\" : "data\\wav\\") + r.file;
        std::optional<std::vector<uint8_t>> bytes;
        if (f.io.read_asset)
            bytes = f.io.read_asset(path);
        if (bytes && !bytes->empty()) {
            if (f.io.play_bytes)
                f.io.play_bytes(path, *bytes, 0.7f);
        } else {
            log_write(r.is_bgm ? "[Sound] BGM not found: %s\n" : "[Sound] SFX not found: %s\n", path.c_str());
        }
    }
}

// The players the game owns, as the step's outputs.
CombatIO make_io(Game& g)
{
    // Starts from the two archive sound callbacks and adds effects, interface sounds and the
    // action lookup.
    CombatIO io = archive_sound_io(g);
    io.effects = combat_effect_port(g);
    io.ui_sound = [](const char* name, float volume) { play_ui_sound(name, volume); };
    // The dying animation's length comes from the sprite the entity pass draws the entity with.
    EntitySpriteCache* sprites = &g.entity_looks.entity_sprites;
    // Returns a pointer into the cached sprite, valid only while the cache keeps it, so death_fade
    // uses it at once. Null stands for a cache without a reader or a sprite that is not loaded.
    io.entity_action = [sprites](int32_t cls) -> const Action* {
        const EntitySprite* sprite = sprites->reader ? sprites->fetch(cls) : nullptr;
        return sprite && sprite->loaded ? &sprite->act : nullptr;
    };
    return io;
}

// Leaving the map: the next map starts without level memory, and the flying effects went with
// the map's effect players.
void leave_map(CombatState& st, const EffectPort& port)
{
    // Back to the unknown markers that level_and_point_sounds tests; with the old values kept,
    // another character's higher level would sound as a level-up.
    st.prev_base_level = 0;
    st.prev_job_level = 0;
    st.prev_status_points = -1;
    st.prev_skill_points = 0xFFFF;
    // A projectile can hold a handle from either renderer, with 0 for none. Each is given back to
    // the renderer that issued it before the list, the only place here that holds the handles, is
    // emptied.
    for (const Projectile& p : st.projectiles) {
        if (p.str_handle && port.str_remove)
            port.str_remove(p.str_handle);
        if (p.spr_handle && port.spr_remove)
            port.spr_remove(p.spr_handle);
    }
    st.projectiles.clear();
}

} // namespace

// =============================================================================================
// The step
// =============================================================================================

void handle_combat_event(CombatFrame& f, const CombatEvent& ev)
{
    // Sends each event to its handler by kind. Equipping (9) and unequipping (10) need just a
    // sound and are done on the spot; kinds without a handler are dropped silently.
    switch (ev.kind) {
    case 0:
    case 1:
        damage_reaction(f, ev);
        break;
    case 3:
        death_fade(f, ev);
        break;
    case 4:
        skill_failed(f, ev);
        break;
    case 7:
        experience(f, ev);
        break;
    case 8:
        heal(f, ev);
        break;
    case 9:
        if (f.io.ui_sound)
            f.io.ui_sound("equip.wav", 0.5f);
        break;
    case 10:
        if (f.io.ui_sound)
            f.io.ui_sound("unequip.wav", 0.5f);
        break;
    case 11:
        skill_without_damage(f, ev);
        break;
    default: // 2, 5, 6 and above 11
        break;
    }
}

// Runs one frame of combat. Events go first because they fill the popup and sound queues that the
// later calls work through, so whatever is already due takes effect in the same frame.
void run_combat_step(CombatFrame& f)
{
    for (const CombatEvent& ev : f.net.drain_combat_events())
        handle_combat_event(f, ev);
    f.st.popups.tick(f.now);
    step_projectiles(f);
    // Runs after the events and plays at once, without passing through the deferred queue or its
    // repeat check.
    level_and_point_sounds(f);
    play_due_sounds(f.st.deferred_sounds, f.st.sound_last_played, f.now, f.io);
    server_sounds(f);
    play_special_effects(f);
    play_ground_skills(f);
    f.net.cues_.viewpoint_marks.clear(); // not shown here; emptied so that it does not grow
}

void combat_step(Game& g)
{
    CombatState& st = g.combat;
    // Combat runs only in play with a client and a loaded map. On the first step outside that,
    // was_in_game is still set, so leave_map runs once and the steps after it do nothing.
    if (g.frame.app_state != RENDERING || !g.net || !g.map.map_ready) {
        if (st.was_in_game)
            leave_map(st, combat_effect_port(g));
        st.was_in_game = 0;
        return;
    }
    st.was_in_game = 1;
    const CombatIO io = make_io(g);
    // The frame refers to this local matrix, so a CombatFrame must not be kept beyond this call.
    float view_projection[16];
    g.map.camera.get_view_projection(view_projection);
    // The members are filled by position, so this list must follow the order in which CombatFrame
    // declares them.
    CombatFrame f{st,
                  g.own,
                  g.walking.frame,
                  *g.net,
                  g.map.altitude,
                  io,
                  g.frame.frame_ticks,
                  g.frame.frame_steady,
                  g.walking.sp_x,
                  g.walking.sp_y,
                  view_projection,
                  static_cast<float>(g.renderer.width),
                  static_cast<float>(g.renderer.height),
                  &g.map.last_combat_ms,
                  g.data.game_data_loaded};
    run_combat_step(f);
}

// Fills just the archive reader and the byte player; the remaining callbacks stay empty, which is
// why their users test them before calling. The lambdas refer to the game's own objects, so the
// result must not outlive the game.
CombatIO archive_sound_io(Game& g)
{
    CombatIO io;
    io.read_asset = [&g](const std::string& path) { return read_asset(g.archives, path); };
    SfxPlayer* sfx = &g.sfx;
    io.play_bytes = [sfx](const std::string& name, const std::vector<uint8_t>& bytes, float volume) {
        sfx->play_bytes(name, bytes, volume);
    };
    return io;
}

// Binds the effect callbacks to the two effect renderers and the flash effects of the world,
// unpacking each point into three coordinates. A handle belongs to the renderer that spawned it:
// one from str_spawn goes to str_move and str_remove, not to their spr counterparts. The lambdas
// hold plain pointers into the game, which must outlive the port.
EffectPort combat_effect_port(Game& g)
{
    EffectPort port;
    StrEffectRenderer* str = &g.world.str_effects;
    SprEffectRenderer* spr = &g.world.spr_effects;
    Effects* fx = &g.world.effects;
    port.str_spawn = [str](int32_t id, const float p[3]) { return str->spawn(id, p[0], p[1], p[2], false); };
    port.str_spawn_path = [str](const char* file, const float p[3]) {
        return str->spawn_str_path(file, p[0], p[1], p[2], false);
    };
    port.str_move = [str](uint32_t h, const float p[3]) { str->update_position(h, p[0], p[1], p[2]); };
    port.str_remove = [str](uint32_t h) { str->remove(h); };
    port.spr_spawn = [spr](int32_t id, const float p[3]) { return spr->spawn(id, p[0], p[1], p[2], false); };
    port.spr_spawn_path = [spr](const char* path, const float p[3]) {
        return spr->spawn_spr_path(path, p[0], p[1], p[2], false);
    };
    port.spr_move = [spr](uint32_t h, const float p[3]) { spr->update_position(h, p[0], p[1], p[2]); };
    port.spr_angle = [spr](uint32_t h, float degrees) { spr->update_angle(h, degrees); };
    port.spr_remove = [spr](uint32_t h) { spr->remove(h); };
    port.skill_flash = [fx](const float p[3]) { fx->spawn_skill_flash(p[0], p[1], p[2]); };
    return port;
}

// =============================================================================================
// Sounds
// =============================================================================================

void drop_fallback_sounds(std::vector<DeferredSound>& sounds, uint32_t entity_id)
{
    // Removes the swing sounds still waiting for one entity. Hit sounds are queued without the
    // mark and remain, even those of the same blow.
    std::erase_if(sounds, [entity_id](const DeferredSound& s) { return s.fallback && s.entity_id == entity_id; });
}

// Plays each queued sound whose time has come and takes it off the queue, also when it is skipped
// as a repeat or its file is missing. The last_played table is keyed by the exact name.
void play_due_sounds(std::vector<DeferredSound>& sounds, std::unordered_map<std::string, uint32_t>& last_played,
                     uint32_t now, const CombatIO& io)
{
    // One pass that keeps the sounds not yet due in their order (a burst of due sounds costs
    // no shifting of the rest).
    size_t keep = 0;
    for (size_t i = 0; i < sounds.size(); ++i) {
        DeferredSound& s = sounds[i];
        // The signed difference keeps the order right when the tick counter wraps: due 100 at now
        // 4294967290 gives 106, so the sound still waits.
        if (static_cast<int32_t>(s.due - now) > 0) {
            // The test avoids moving an element onto itself while nothing has been dropped yet.
            if (keep != i)
                sounds[keep] = std::move(s);
            ++keep;
            continue;
        }
        // A name not heard before is entered with time 0. After a play at 5000 the same name is
        // dropped up to 5099 and heard again from 5100. A skipped sound leaves the time unchanged,
        // so a steady stream of blows is thinned out rather than silenced.
        uint32_t& last = last_played[s.name];
        const uint32_t delta = now - last;
        if (delta <= 99u) {
            log_write("[Sound] DEDUP skip: %s (delta=%u ms)\n", s.name.c_str(), delta);
            continue;
        }
        std::optional<std::vector<uint8_t>> bytes;
        if (io.read_asset)
            bytes = io.read_asset(s.name);
        if (bytes && !bytes->empty()) {
            if (io.play_bytes)
                io.play_bytes(s.name, *bytes, s.volume);
            log_write("[Sound] PLAY deferred: %s (fallback=%d aid=%u)\n", s.name.c_str(), static_cast<int>(s.fallback),
                      s.entity_id);
        } else {
            log_write("[Sound] MISSING: %s\n", s.name.c_str());
        }
        // Set for a missing file as well, so its read and log line are held back for the same 99
        // ms.
        last = now;
    }
    // Cuts off the tail, which now holds played sounds and moved-from leftovers.
    sounds.resize(keep);
}

void play_archive_sound(const CombatIO& io, bool game_data_loaded, const std::string& path, float volume)
{
    // Before the game data is loaded the archive is not asked at all; the sound is dropped with a
    // log line and not queued for later.
    if (!game_data_loaded) {
        log_write("[UI Sound] zoths not loaded yet, skipping '%s'\n", path.c_str());
        return;
    }
    std::optional<std::vector<uint8_t>> bytes;
    if (io.read_asset)
        bytes = io.read_asset(path);
    if (bytes && !bytes->empty()) {
        if (io.play_bytes)
            io.play_bytes(path, *bytes, volume);
    } else {
        log_write("[UI Sound] file not in ZOTH: '%s'\n", path.c_str());
    }
}

// Gives the weapon's type and tells whether it can be relied on. Values up to 24 count as resolved
// whatever the type; a weapon of 500 for which the lookup gives 0 does not, and its hit then
// sounds like a fist.
uint32_t hit_weapon_type(uint32_t weapon, bool& resolved)
{
    const uint32_t type = attack_weapon_type(weapon);
    // A weapon of 0 (bare hands) is type 0 itself; above 0 a type of 0 means none was found.
    resolved = weapon <= 24 || type != 0;
    return type;
}

// Picks the sound of a landed blow from the weapon type. The names are static strings, so callers
// may hold the pointer without owning it.
const char* hit_sound_name(uint32_t type, bool resolved, uint32_t now)
{
    static const char* const FIST[4] = {"data\\wav\\_hit_fist1.wav", "data\\wav\\_hit_fist2.wav",
                                        "data\\wav\\_hit_fist3.wav", "data\\wav\\_hit_fist4.wav"};
    // The tick serves as a cheap variation: at now 1002 the remainder is 2, which picks the third
    // fist sound.
    if (!resolved)
        return FIST[now % 4];
    switch (type) {
    case 1:
    case 2:
    case 3:
        return "data\\wav\\_hit_sword.wav";
    case 4:
    case 5:
        return "data\\wav\\_hit_spear.wav";
    case 6:
    case 7:
        return "data\\wav\\_hit_axe.wav";
    case 8:
    case 9:
    case 13:
    case 14:
    case 15:
    case 16:
        return "data\\wav\\_hit_mace.wav";
    case 10:
        return "data\\wav\\_hit_rod.wav";
    case 11:
        return "data\\wav\\_hit_arrow.wav";
    case 12:
        // One fixed name, without variation by tick. Its spelling differs in case from the second
        // fist sound, so the repeat check treats the two as separate sounds.
        return "data\\wav\\_HIT_FIST2.wav";
    default: // 0 and above 16
        return FIST[now % 4];
    }
}

// Picks the sound of the swing itself, with a grouping of types that differs from hit_sound_name:
// types 13 and 14 share a hit sound but not a swing sound. Types 16 to 21 return null, so callers
// must test the result before use.
const char* swing_sound_name(uint32_t type, bool resolved, uint32_t now)
{
    if (!resolved)
        return "data\\wav\\attack_fist.wav";
    switch (type) {
    case 1:
        // The tick's parity chooses between the two variants, here and for the bow.
        return now % 2 == 0 ? "data\\wav\\attack_short_sword.wav" : "data\\wav\\attack_short_sword_.wav";
    case 2:
    case 22:
        return "data\\wav\\attack_sword.wav";
    case 3:
        return "data\\wav\\attack_twohand_sword.wav";
    case 4:
    case 5:
        return "data\\wav\\attack_spear.wav";
    case 6:
    case 7:
        return "data\\wav\\attack_axe.wav";
    case 8:
    case 9:
    case 13:
        return "data\\wav\\attack_mace.wav";
    case 10:
    case 23:
        return "data\\wav\\attack_rod.wav";
    case 11:
        return now % 2 == 0 ? "data\\wav\\attack_bow1.wav" : "data\\wav\\attack_bow2.wav";
    case 14:
        return "data\\wav\\attack_whip.wav";
    case 15:
        return "data\\wav\\attack_book.wav";
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return nullptr;
    default: // 0, 12 and above 23
        return "data\\wav\\attack_fist.wav";
    }
}

// =============================================================================================
// Texts and numbers
// =============================================================================================

std::string skill_fail_text(uint8_t cause, uint16_t item_id)
{
    // clang-format off
    static const char* const TEXTS[86] = {
        "Skill failed.", "Not enough SP.", "Not enough HP.", "Not enough items.", "Skill is on cooldown.",
        "Not enough zeny.", "Wrong weapon type.", "Need a Red Gemstone.", "Need a Blue Gemstone.", "Overweight.",
        "Skill failed.", "Invalid target.", "Too many Ancilla.", "Need Holy Water.", "Need Ancilla.",                      // 10
        "Too close to existing area.", "Need another skill first.", "Need a partner.", "Invalid direction.",
        "Already have a summon.",                                                                                          // 15
        "No summon available.", "No skill to imitate.", "Duplicate.", "Conditions not met.", "Need a Paint Brush.",        // 20
        "Need a Dragon.", "Invalid position.", "Partner doesn't have enough SP.", "Too close to a wall.",
        "Need at least 1% EXP.",                                                                                           // 25
        "Chorus members lack SP.", "Need Weapon Blocking status.", "Need Poisoning Weapon status.", "Need a Mado Gear.",
        "Need Kunai.",                                                                                                     // 30
        "Can only target players.", "Target size mismatch.", "Need Cannon Balls.", "Skill failed.", "Skill failed.",       // 35
        "Need Hovering status.", "Skill failed.", "Skill failed.", "Need poison.", "Skill failed.",                         // 40
        "Skill failed.", "Skill failed.", "Skill failed.", "Skill failed.", "Skill failed.",                               // 45
        "Need to ride a Mado Gear.", "Need a Spell Book.", "Can't read spell book while asleep.",
        "No preservation points left.", "Already reading a spell book.",                                                  // 50
        "Skill failed.", "Skill failed.", "Need a Cart.", "Skill failed.", "Skill failed.",                                // 55
        "No more spells can be memorized.", "Skill failed.", "Skill failed.", "Skill failed.", "Skill failed.",           // 60
        "Skill failed.", "Skill failed.", "Skill failed.", "Skill failed.", "Skill failed.",                               // 65
        "Skill failed.", "Missing required item.", "Need proper equipment.", "Need a combo skill first.",
        "Not enough spirit spheres.",                                                                                      // 70
        "Need Explosion Spirits status.", "Too many HP.", "Need Royal Guard Banding.", "Wrong equipped weapon class.",
        "Already have an elemental.",                                                                                      // 75
        "Relation grade too low.", "Need Fighter style.", "Need Grappler style.", "There are NPCs nearby.",
        "Need more bullets.",                                                                                              // 80
        "Not enough coins.",                                                                                               // 85
    };
    // clang-format on
    if (cause == 71 && item_id != 0)
        if (const ItemInfo* item = g_item_db.find(item_id); item && !item->identifiedDisplayName.empty())
            return "Need " + item->identifiedDisplayName + ".";
    // The table covers causes 0 to 85, and the bound keeps a larger cause from the server from
    // reading past it. Cause 71 arrives here when the item id is 0, the item is unknown or its
    // name is empty, and then gives "Missing required item."
    return cause < 86 ? TEXTS[cause] : "Skill failed.";
}

float exp_drift(uint8_t kind, uint32_t now, int32_t amount)
{
    // Mixes kind, tick and amount into a scattered but repeatable value; the unsigned arithmetic
    // wraps by design of the type. The same three inputs always give the same drift.
    uint32_t h = (kind * 0x9E3779B9u) ^ (now ^ static_cast<uint32_t>(amount));
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    // The remainder runs from 0 to 120, so the result lies between -60 and 60: 0 gives -60, 60
    // gives 0 and 120 gives 60.
    return static_cast<float>(static_cast<int>(h % 121u) - 60);
}

uint32_t dying_duration_ms(const Action* action)
{
    // 800 ms stands in when there is no animation to measure, so a dying entity still fades over a
    // sensible time.
    if (!action || action->actions.empty())
        return 800;
    const size_t n = action->actions.size();
    // Actions are grouped by direction and dying is the fifth group, so with 8 directions its
    // first action is index 32. A sprite with 32 actions or fewer does not reach it and takes the
    // 800 ms.
    const size_t dying = 4 * act_directions(n);
    if (dying >= n || action->actions[dying].frames.empty())
        return 800;
    const ActAction& a = action->actions[dying];
    // A delay of 0 or less counts as 100 ms a frame, so 6 frames then last 600 ms.
    const double delay = a.delay > 0.0f ? a.delay : 100.0;
    const double ms = static_cast<double>(a.frames.size()) * delay;
    // Converting a double outside the 32-bit range is undefined, so a larger product is capped
    // before the cast.
    return ms < 4294967295.0 ? static_cast<uint32_t>(ms) : UINT32_MAX;
}
