/*
 * Decides how the player's own character stands, walks, attacks or casts, plays its sounds and
 * draws it as layered sprite parts. draw_own_character copies network, input and camera values
 * into OwnPoseInput; step_own_pose advances the timers in OwnCharacterState and returns an OwnPose
 * holding the action and requests that draw_own_character carries out. own_body_frame must follow
 * the step, which resets its counters when the action group changes. own_cast_shown is stored
 * after drawing and tells the next step whether a cast is new, going on or over.
 */
#include "app/world/own_character.h"

#include "app/game.h"
#include "app/play/combat_step.h"
#include "app/world/act_choice.h"
#include "app/world/act_draw.h"
#include "app/world/skill_effects.h"
#include "app/world/world_points.h"
#include "appearance/weapon_paths.h"
#include "data/skill_db.h"
#include "render/camera.h"
#include "render/light_params.h"
#include "resources/altitude.h"
#include "services/log.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

// =====================================================================================
// Rules
// =====================================================================================

int diag_dir(int d)
{
    // Maps each direction to an odd one: 0 and 2 give 1, 4 gives 5. The double remainder accepts
    // negative input, so -1 becomes 7.
    static constexpr int DIAG[8] = {1, 1, 1, 3, 5, 5, 7, 7};
    return DIAG[((d % 8) + 8) % 8];
}

namespace {

// Starts a skill motion of the cast skill: 600 ms of motion, the stance 5600 ms.
void start_skill_motion(OwnCharacterState& s, uint32_t now, uint16_t skill)
{
    // The stance outlives the motion by 5000 ms: a start at 1000 gives motion until 1600 and
    // stance until 6600.
    s.own_skill_pose_ms = now;
    s.own_skill_pose_until = now + 600;
    s.own_skill_id = skill;
    s.battle_stance_until = now + 5600;
}

// Turns toward the cast target: the entity aimed at when it stands elsewhere, else the
// cast target cell when it is set and elsewhere.
void face_cast_target(OwnCharacterState& s, const OwnPoseInput& in)
{
    // A target id takes precedence over the cell. If its entity was not found, the facing stays as
    // it is and the cell is not tried.
    if (s.cast_pose_target != 0) {
        if (!in.cast_target_found)
            return;
        // A target on the own position gives no direction, so the old facing is kept.
        const float dx = in.cast_target_x - in.px, dy = in.cast_target_y - in.py;
        if (dx != 0.0f || dy != 0.0f)
            s.pose_dir = dir_from_cell_delta(dx, dy);
        return;
    }
    if (in.cast_x == 0 && in.cast_y == 0)
        return;
    const float dx = static_cast<float>(in.cast_x) - in.px, dy = static_cast<float>(in.cast_y) - in.py;
    if (dx != 0.0f || dy != 0.0f)
        s.pose_dir = dir_from_cell_delta(dx, dy);
}

// Delay of an action in whole milliseconds (at least 1), or the default when not above 0.
uint32_t whole_delay(float delay, uint32_t fallback)
{
    // A delay of 0.4 truncates to 0; the minimum of 1 keeps the callers' divisions valid.
    return delay > 0.0f ? std::max<uint32_t>(1, static_cast<uint32_t>(delay)) : fallback;
}

// Holds the last frame once f runs past the end: f = 9 with c = 6 gives 5. c must be at least 1,
// which own_body_frame checks first.
int clamp_frame(uint64_t f, int c) { return static_cast<int>(std::min<uint64_t>(f, static_cast<uint64_t>(c - 1))); }

} // namespace

// Drops the running motions, stance and walk counter but leaves pose_dir and head_dir, so the
// character keeps facing the same way.
void reset_own_action(OwnCharacterState& s)
{
    s.own_cast_shown = 0;
    s.own_frame_counter = 0;
    s.own_frame_accum = 0.0f;
    s.rf_px = s.rf_py = 0.0f;
    s.own_attack_ms = 0;
    s.own_attack_motion_ms = 0;
    s.own_attack_target = 0;
    s.battle_stance_until = 0;
    s.own_skill_pose_ms = 0;
    s.own_skill_pose_until = 0;
    s.own_skill_id = 0;
    s.own_hurt_start_ms = 0;
    s.own_hurt_end_ms = 0;
    s.sit_hit_ms = 0;
}

// Call it once per drawn frame, since it changes s as it goes. The steps build on each other:
// standing up settles the sitting state, the attack state can force a cast to complete, the cast
// can start a skill motion, and the action is chosen from all of these. Changes to the world are
// only returned as flags.
OwnPose step_own_pose(OwnCharacterState& s, const OwnPoseInput& in)
{
    OwnPose p;
    const uint32_t now = in.now;

    // Facing while walking.
    if (in.walking && !in.casting)
        s.pose_dir = in.body_dir;

    // Where the battle stance began; moving more than 4 cells away on an axis ends it.
    if (s.battle_stance_until != 0) {
        // (0, 0) marks an origin not taken yet. A stance that began at x = 100 still holds at 104
        // and ends at 104.5.
        if (s.rf_px == 0.0f && s.rf_py == 0.0f) {
            s.rf_px = in.px;
            s.rf_py = in.py;
        } else if (std::fabs(in.px - s.rf_px) > 4.0f || std::fabs(in.py - s.rf_py) > 4.0f) {
            s.battle_stance_until = 0;
        }
    }
    // Clearing the origin lets the next stance take a fresh one.
    if (s.battle_stance_until == 0)
        s.rf_px = s.rf_py = 0.0f;

    // Standing up after a hit while sitting (the toggle flips the sitting flag at once).
    if (s.sit_hit_ms != 0 && now >= s.sit_hit_ms) {
        // Asked only if the player still sits, and the timer is cleared either way, so one hit
        // requests at most one toggle.
        p.stand_up = in.sitting;
        s.sit_hit_ms = 0;
    }
    // Counts as standing already in this frame, although in.sitting still holds the old value.
    const bool sitting = in.sitting && !p.stand_up;

    // The attack state.
    const uint32_t m2 = 2 * s.own_attack_motion_ms;
    // A start time ahead of now counts as 0 elapsed, where the unsigned subtraction would give a
    // huge value. An attack shows for twice its motion time: 400 ms of motion lasts until e
    // reaches 800.
    const uint32_t e = s.own_attack_ms > now ? 0 : now - s.own_attack_ms;
    // Once the attack's own time is over, the swing repeats for as long as the network state names
    // a target.
    const auto server_check = [&] {
        if (in.net_attack_target != 0)
            p.attacking = p.loop_attack = true;
    };
    // For a player who walks during an attack: the stance and the remembered target go at once,
    // while the swing plays to the end of its doubled time.
    const auto motion_check = [&] {
        s.battle_stance_until = 0;
        s.own_attack_target = 0;
        if (e < m2)
            p.attacking = true;
        else if (!in.walking)
            server_check();
    };
    // Marks a cast that ended as the player walked off or sat down: the cast pose was up last
    // frame and casting is over.
    bool forced_completion = false;
    const bool moving_or_sitting = in.walking || sitting;
    if (moving_or_sitting && in.casting) {
        if (sitting) {
            s.battle_stance_until = 0;
            s.own_attack_target = 0;
        } else if (s.own_attack_ms != 0) {
            motion_check();
        } else {
            s.battle_stance_until = 0;
            s.own_attack_target = 0;
        }
    } else if (moving_or_sitting) {
        if (sitting) {
            if (s.own_cast_shown) {
                s.own_attack_target = 0;
                forced_completion = true;
            } else {
                s.battle_stance_until = 0;
                s.own_attack_target = 0;
                s.own_skill_pose_until = 0;
            }
        } else {
            // Ends a running skill motion. This has to come before the forced completion further
            // down, which sets a new end time.
            s.own_skill_pose_until = 0;
            if (s.own_attack_ms != 0) {
                motion_check();
            } else {
                s.own_attack_target = 0;
                if (s.own_cast_shown)
                    forced_completion = true;
                else
                    s.battle_stance_until = 0;
            }
        }
    } else if (s.own_attack_target != 0 && !in.attack_target_present) {
        // The target entity is gone, so the attack stops even in mid-swing, and the caller is
        // asked to drop the network state's target as well.
        s.own_attack_target = 0;
        s.battle_stance_until = 0;
        s.own_attack_ms = 0;
        p.clear_attack_target = true;
    } else if (s.own_attack_ms != 0) {
        if (e < m2)
            p.attacking = true;
        else
            server_check();
    }

    // The cast.
    const auto complete = [&](bool forced) {
        // An unforced completion leaves a running motion alone: with one lasting from 1000 to
        // 1600, completing at 1200 reports the cast but does not restart the motion.
        const bool running = s.own_skill_pose_ms != 0 && now < s.own_skill_pose_until;
        if (forced || !running)
            start_skill_motion(s, now, in.cast_skill);
        p.cast_completed = true;
    };
    if (in.casting) {
        // An instant cast skips the cast pose and starts the motion directly. clear_casting makes
        // the caller drop the casting flag; if it stayed set, this branch would restart the motion
        // in the next frame.
        if (!s.own_cast_shown && in.cast_time == 0) {
            face_cast_target(s, in);
            start_skill_motion(s, now, in.cast_skill);
            p.clear_casting = true;
        } else if (!s.own_cast_shown) {
            // First frame of a timed cast. Once the pose has been drawn, own_cast_shown sends
            // later frames to the branches below, so the turn and the sound are not repeated.
            p.cast_pose = true;
            face_cast_target(s, in);
            p.begin_spell_sound = true;
        } else if (in.cast_time == 0) {
            // The pose was up and the cast time has dropped to 0, so the cast is done.
            complete(false);
        } else {
            p.cast_pose = true;
        }
    } else if (forced_completion) {
        complete(true);
    } else if (!moving_or_sitting && s.own_cast_shown) {
        // Casting is over and the player stands still; only own_cast_shown still tells that there
        // was a cast to complete.
        complete(false);
    }

    // Skill motion and stance.
    if (p.attacking) {
        p.cast_pose = false;
    } else {
        // A running skill motion replaces the cast pose. Kind 7 shows no motion, so the stance can
        // appear at once.
        if (s.own_skill_pose_ms != 0 && now < s.own_skill_pose_until) {
            p.cast_pose = false;
            p.skill_kind = skill_motion_kind(s.own_skill_id);
            p.skill_motion = p.skill_kind != 7;
        }
        p.stance = !p.skill_motion && !in.walking && !sitting && now < s.battle_stance_until;
    }

    // The action.
    const int d = ((s.pose_dir + in.camera_octant) % 8 + 8) % 8;
    // Facing and camera octant add up and wrap into 0..7: 7 + 3 gives 2.
    p.d = d;
    const uint64_t n = in.action_count;
    // An action number is 8 * group + direction, and d alone is group 0, used when nothing below
    // applies. The first condition that holds wins, from dead down to walking: a dead character
    // with d = 3 gets 67 even while its hurt time runs.
    uint64_t action = static_cast<uint64_t>(d);
    if (in.dead) {
        action = 64 + d;
    } else if (sitting) {
        action = 16 + d;
    } else if (now < in.pickup_pose_until) {
        action = 24 + d;
    } else if (now >= s.own_hurt_start_ms && now < s.own_hurt_end_ms) {
        action = 48 + d;
    } else if (p.cast_pose) {
        // With d = 2 this gives 96 + 1 = 97; a body without that action falls back to 32 + 1 = 33.
        action = 96 + diag_dir(d);
        if (action >= n)
            action = 32 + diag_dir(d);
    } else if (p.skill_motion) {
        // Kinds without a case of their own use group 12. Kind 3 with d = 2 gives 8 * 10 + 2 = 82,
        // or 34 when the body has too few actions.
        int group = 12;
        switch (p.skill_kind) {
        case 1:
            group = in.attack_group;
            break;
        case 2:
            group = 5;
            break;
        case 3:
            group = 10;
            break;
        case 4:
            group = 11;
            break;
        case 5:
            group = 3;
            break;
        case 6:
            group = 4;
            break;
        default:
            break;
        }
        action = 8 * static_cast<uint64_t>(group) + d;
        if (action >= n)
            action = 32 + d;
    } else if (p.attacking) {
        action = 8 * static_cast<uint64_t>(in.attack_group) + d;
    } else if (p.stance) {
        action = 32 + diag_dir(d);
    } else if (in.walking || in.keys_held) {
        action = 8 + d;
    }
    // Only a change of group restarts the walk counter. Turning from action 8 to 11 stays in group
    // 1 and keeps the stride.
    if (action / 8 != s.own_prev_action / 8) {
        s.own_frame_counter = 0;
        s.own_frame_accum = 0.0f;
    }
    // Values above 2 are ignored, and the last accepted head direction stays.
    if (in.head_dir <= 2)
        s.head_dir = in.head_dir;
    p.action = action;
    // action keeps its full number for the sound groups and the next group comparison, while
    // body_action is wrapped into the body's list: 67 with 40 actions gives 27.
    p.body_action = n > 0 ? static_cast<size_t>(action % n) : 0;
    s.own_prev_action = action;
    return p;
}

bool own_parts_animate(const OwnPose& pose, const OwnPoseInput& in)
{
    // The result steers the head, hats and garment; weapon, trail and shield do not use it. A hurt
    // pose, cast pose or skill motion alone does not count.
    return in.dead || in.walking || pose.attacking || pose.stance || in.now < in.pickup_pose_until;
}

int own_body_frame(OwnCharacterState& s, const OwnPose& pose, const OwnPoseInput& in, int c, float delay)
{
    // The divisions and remainders below need c above 0.
    if (c <= 0)
        return 0;
    const uint32_t now = in.now;
    if (in.walking || in.keys_held) {
        // Frame time grows with walk_speed, and 150 leaves the delay unchanged: speed 300 with
        // delay 100 gives a step of 200. An accumulated 450 then advances two frames and leaves
        // 50. The minimum of 1 makes sure the loop ends.
        const float step = std::max(1.0f, in.walk_speed / 150.0f * static_cast<float>(whole_delay(delay, 150)));
        while (s.own_frame_accum >= step) {
            s.own_frame_accum -= step;
            s.own_frame_counter = (s.own_frame_counter + 1) % c;
        }
    }
    const bool sitting = in.sitting && !pose.stand_up;
    // Death plays once and holds its last frame: 250 ms after death_ticks, a delay of 100 gives
    // frame 2.
    if (in.dead)
        return clamp_frame((now - in.death_ticks) / whole_delay(delay, 100), c);
    if (in.walking)
        return ((s.own_frame_counter % c) + c) % c;
    if (now < in.pickup_pose_until && !sitting) {
        // The pose is taken to begin 400 ms before its end. An end at 5000 with now = 4760 gives
        // 160 ms elapsed, frame 2 at 80 ms each. Signed 64-bit arithmetic lets an earlier now go
        // negative and be cut to 0.
        const int64_t elapsed = static_cast<int64_t>(now) - (static_cast<int64_t>(in.pickup_pose_until) - 400);
        return clamp_frame(static_cast<uint64_t>(std::max<int64_t>(0, elapsed)) / whole_delay(delay, 80), c);
    }
    if (now >= s.own_hurt_start_ms && now < s.own_hurt_end_ms)
        return clamp_frame((now - s.own_hurt_start_ms) / whole_delay(delay, 100), c);
    // The cast pose is a still picture.
    if (pose.cast_pose)
        return 0;
    if (pose.skill_motion) {
        // Spreads the motion's time over the frames and ignores the sheet's delay: 600 ms over 6
        // frames is 100 ms each, so 250 ms in shows frame 2.
        const uint32_t span = std::max<uint32_t>(1, (s.own_skill_pose_until - s.own_skill_pose_ms) / c);
        return clamp_frame((now - s.own_skill_pose_ms) / span, c);
    }
    if (pose.attacking) {
        const uint32_t m2 = 2 * s.own_attack_motion_ms;
        const uint32_t e = s.own_attack_ms > now ? 0 : now - s.own_attack_ms;
        // The doubled motion time is shared among the frames: 400 ms of motion and 8 frames give
        // 800 / 8 = 100 ms each. The minimum of 1 avoids dividing by zero when m2 is below c. A
        // looping attack wraps around, a single one holds its last frame.
        const uint64_t f = e / std::max<uint32_t>(1, m2 / static_cast<uint32_t>(c));
        return pose.loop_attack ? static_cast<int>(f % static_cast<uint64_t>(c)) : clamp_frame(f, c);
    }
    // Loops on the tick clock, whenever the stance began.
    if (pose.stance)
        return static_cast<int>((now / whole_delay(delay, 100)) % static_cast<uint32_t>(c));
    // In the remaining poses the frames are head directions and not an animation, so head_dir
    // picks one.
    return clamp_frame(s.head_dir, c);
}

// Lists the parts from back to front. The shield lies behind the body for directions 2 to 6 and
// over it for 0, 1 and 7, so it appears exactly once. Idle at d = 4 gives shield, body, weapon,
// head, hats, garment; an attack or stance moves the garment behind the body.
std::vector<OwnPart> own_draw_order(int d, bool attacking, bool stance)
{
    std::vector<OwnPart> order;
    const bool front = d == 0 || d == 1 || d == 7;
    const bool garment_first = front || attacking || stance;
    if (d >= 2 && d <= 6)
        order.push_back(OwnPart::Shield);
    if (garment_first)
        order.push_back(OwnPart::Garment);
    order.push_back(OwnPart::Body);
    order.push_back(OwnPart::Weapon);
    if (front)
        order.push_back(OwnPart::Shield);
    if (attacking)
        order.push_back(OwnPart::WeaponSlash);
    order.push_back(OwnPart::Head);
    order.push_back(OwnPart::HatMid);
    order.push_back(OwnPart::HatTop);
    order.push_back(OwnPart::HatBottom);
    if (!garment_first)
        order.push_back(OwnPart::Garment);
    return order;
}

void own_character_sounds(const OwnPose& pose, const Action& body, int frame, OwnSounds& out)
{
    // Comes before the frame checks, so a body action without frames still sounds the beginning of
    // a cast.
    if (pose.begin_spell_sound)
        play_archive_sound(out.io, out.game_data_loaded, "data\\wav\\effect\\ef_beginspell.wav", 0.7f);
    if (frame < 0 || pose.body_action >= body.actions.size())
        return;
    const std::vector<ActFrame>& frames = body.actions[pose.body_action].frames;
    const size_t f = static_cast<size_t>(frame);
    if (f >= frames.size())
        return;
    // The entry follows every frame shown, as the entity pass's do.
    const bool reached = frame_sound_due(out.frame_state, pose.action, f, 8);
    // A negative event means that the frame has no sound.
    if (!reached || frames[f].event < 0 || static_cast<size_t>(frames[f].event) >= body.sound_names.size())
        return;
    // Taken from the unwrapped action number, so the group stays right for a body with few
    // actions.
    const size_t group = pose.action / 8;
    if (const std::string& name = body.sound_names[static_cast<size_t>(frames[f].event)]; !name.empty()) {
        const std::string path = "data\\wav\\" + name;
        const std::optional<std::vector<uint8_t>> bytes = out.io.read_asset ? out.io.read_asset(path) : std::nullopt;
        if (bytes && !bytes->empty()) {
            if (out.io.play_bytes)
                out.io.play_bytes(path, *bytes, 0.7f);
            log_write("[Sound] ACT player: %s group=%zu frame=%d\n", path.c_str(), group, frame);
        }
    }
    // The attack's or the hurt's own sound stands for the delayed ones that stood in for it.
    if (group == 5 || group == 6 || group == 10 || group == 11)
        drop_fallback_sounds(out.deferred, out.own_id);
}

void cast_effect_point(const Altitude& altitude, uint8_t target_type, float px, float py, int32_t cast_x,
                       int32_t cast_y, float out[3])
{
    // Type 3 puts the effect at the caster's own position, other types at the cast cell.
    if (target_type == 3)
        cell_to_world(altitude, px, py, out[0], out[1], out[2]);
    else
        cell_to_world(altitude, static_cast<float>(cast_x), static_cast<float>(cast_y), out[0], out[1], out[2]);
}

// =====================================================================================
// Drawing
// =====================================================================================

namespace {

// A part's frame for the body's action and frame index (weapon, trail, shield): its anchor
// meets the body's (base is the foot point plus the body anchor).
PickedFrame gear_frame(const HatSprite& holder, size_t body_action, size_t body_frame, float scale, float base_x,
                       float base_y)
{
    // The weapon, trail and shield follow the body's frame whatever the pose.
    return pick_hat_frame(holder, body_action, body_frame, true, 0, scale, base_x, base_y);
}

// The head's frame: the body's frame while the parts animate, else the head direction's.
PickedFrame head_frame(const PlayerSpriteSet& set, size_t body_action, size_t body_frame, bool animate,
                       uint32_t head_dir, float scale, float base_x, float base_y)
{
    // The early returns leave the frame pointer unset, and draw_parts skips such a part.
    PickedFrame out;
    if (!set.head_loaded || set.head_frames.empty() || set.head_action.actions.empty())
        return out;
    // A head sheet with fewer actions than the body wraps around.
    out.action = body_action % set.head_action.actions.size();
    const ActAction& a = set.head_action.actions[out.action];
    if (a.frames.empty())
        return out;
    out.frame_index = player_head_frame(a.frames.size(), body_frame, animate, static_cast<uint8_t>(head_dir));
    out.frame = &a.frames[out.frame_index];
    out.textures = &set.head_frames;
    out.x = base_x;
    out.y = base_y;
    // Shifts the head so that its anchor lands on the body's. At scale 1, foot y 400 and a body
    // anchor of -60 give base_y = 340; a head anchor of -20 then puts the head at 360.
    if (!out.frame->anchors.empty()) {
        out.x -= static_cast<float>(out.frame->anchors[0].x) * scale;
        out.y -= static_cast<float>(out.frame->anchors[0].y) * scale;
    }
    return out;
}

} // namespace

void end_own_action_pose(Game& g)
{
    // Ends the attack, hurt, skill motion, stance and pickup that step_own_pose would show. Unlike
    // reset_own_action, it leaves the cast mark, the attack target and the walk counter.
    OwnCharacterState& s = g.own;
    s.own_attack_ms = 0;
    s.own_hurt_start_ms = s.own_hurt_end_ms = 0;
    s.own_skill_pose_ms = s.own_skill_pose_until = 0;
    s.battle_stance_until = 0;
    g.frame.pickup_pose_until = 0;
}

void draw_own_character(Game& g)
{
    OwnCharacterState& s = g.own;
    PlayerSpriteSet& set = g.own_sprites;
    // Cleared first, so that the early returns below leave the own room sign undrawn.
    s.own_on_screen = 0;
    if (g.frame.app_state != RENDERING || !g.net || !g.map.map_ready)
        return;
    const float dt_ms = static_cast<float>(g.frame.frame_ticks - g.frame.prev_frame_ticks);
    // The ground under the player and the camera's height follow the smoothed position, also
    // while the own sprites are missing.
    update_own_ground_height(g, dt_ms / 1000.0f);
    if (!set.sprite_renderer_ready || !g.map.sprite_renderer_ready || set.body_frames.empty() ||
        set.body_action.actions.empty())
        return;
    KeshNet& net = *g.net;
    const uint32_t now = g.frame.frame_ticks;
    // The palettes the server sent are followed in every frame the own character draws, not
    // only in frames with a sun shadow: a recolour shows at night and indoors too.
    reload_player_palettes(g);

    // Placement.
    const Camera& camera = g.map.camera;
    const float w = static_cast<float>(g.renderer.width), h = static_cast<float>(g.renderer.height);
    // Map y runs along negative z, and the halves move to the cell's centre: position (10, 20) on
    // ground 5 gives (10.5, 5.03, -20.5).
    const float foot[3] = {g.walking.sp_x + 0.5f, set.own_ground_y + 0.03f, -(g.walking.sp_y + 0.5f)};
    float sx = 0, sy = 0, raw_depth = 0;
    // Returns before the pose is stepped, so timers that ran out in the meantime are noticed when
    // the foot point projects again.
    if (!world_to_screen(camera, foot, w, h, sx, sy, &raw_depth))
        return;
    s.own_on_screen = 1;
    s.own_sx = sx;
    s.own_sy = sy;
    hot_load_player_equipment(g);

    float view[16];
    camera.get_view_matrix(view);
    // Elements 0, 4 and 8 are the camera's right axis. Projecting a point one unit that way
    // measures how many pixels a world unit covers at the feet.
    const float right[3] = {foot[0] + view[0], foot[1] + view[4], foot[2] + view[8]};
    float rx = 0, ry = 0;
    // Estimate for when the second point does not project: a distance of 80 gives 2.
    float scale = 160.0f / std::max(1.0f, camera.distance);
    if (world_to_screen(camera, right, w, h, rx, ry))
        scale = ACT_PIXEL_WORLD * std::hypot(rx - sx, ry - sy);
    s.own_scale = scale;
    ActDrawParams draw;
    draw.scale = scale;
    draw.depth = entity_depth_bias(raw_depth, camera.distance);
    float eye[3];
    camera.get_eye_position(eye);
    draw.fog_dist = std::hypot(eye[0] - foot[0], eye[1] - foot[1], eye[2] - foot[2]);

    // The pose.
    OwnPoseInput in;
    in.now = now;
    in.px = g.walking.sp_x;
    in.py = g.walking.sp_y;
    in.walking = net.walk_.walking;
    in.sitting = net.own_.sitting;
    in.casting = net.own_.casting;
    in.dead = g.frame.player_dead != 0;
    in.keys_held = g.frame.key_w_held || g.frame.key_a_held || g.frame.key_s_held || g.frame.key_d_held;
    in.body_dir = net.walk_.body_dir;
    in.head_dir = net.walk_.head_dir;
    in.cast_time = net.own_.cast_time_ms;
    in.cast_skill = net.own_.cast_skill_id;
    // x is in the low 16 bits and y in the high ones: 0x00500064 is cell (100, 80).
    in.cast_x = static_cast<int16_t>(net.own_.cast_target_xy & 0xFFFF);
    in.cast_y = static_cast<int16_t>(net.own_.cast_target_xy >> 16);
    in.net_attack_target = net.own_.attack_target;
    in.attack_target_present = s.own_attack_target == 0 || net.world_.entities.count(s.own_attack_target) != 0;
    if (const auto t = net.world_.entities.find(s.cast_pose_target);
        s.cast_pose_target != 0 && t != net.world_.entities.end()) {
        in.cast_target_found = true;
        in.cast_target_x = static_cast<float>(t->second.x);
        in.cast_target_y = static_cast<float>(t->second.y);
    }
    in.pickup_pose_until = g.frame.pickup_pose_until;
    in.camera_octant = camera_octant(camera.yaw);
    in.action_count = set.body_action.actions.size();
    in.attack_group =
        pc_attack_group(net.character_.weapon, static_cast<int16_t>(net.character_.job), net.account_.sex);
    in.walk_speed = net.walk_.speed_ms;
    in.death_ticks = g.frame.death_ticks;
    const OwnPose pose = step_own_pose(s, in);

    // What the pose asks of the world.
    const uint32_t own_id = net.character_.entity_id;
    const auto own_entity = net.world_.entities.find(own_id);
    // A second toggle would sit the player down again; step_own_pose clears sit_hit_ms, so this
    // comes once per hit.
    if (pose.stand_up) {
        net.send_sit_stand_toggle();
        if (own_entity != net.world_.entities.end())
            own_entity->second.state = 0;
    }
    if (pose.clear_casting)
        net.own_.casting = false;
    if (pose.clear_attack_target)
        net.own_.attack_target = 0;
    if (pose.cast_completed)
        if (const SkillMainEffectRow* row = find_main_effect(in.cast_skill)) {
            const SkillInfo* info = g_skill_db.find(in.cast_skill);
            // An unknown skill counts as type 2, and so does one of a type other than 3 or 5.
            const int t = info ? info->target_type : 2;
            const uint8_t type = t == 3 || t == 5 ? static_cast<uint8_t>(t) : 2;
            float p[3];
            cast_effect_point(g.map.altitude, type, in.px, in.py, in.cast_x, in.cast_y, p);
            log_write("[SkillEff] CAST_COMPLETE skill=%u eff_id=%d type=%d pos=(%.2f,%.2f,%.2f)\n",
                      static_cast<unsigned>(in.cast_skill), row->main_effect, static_cast<int>(type), p[0], p[1], p[2]);
            play_main_effect(combat_effect_port(g), g.combat.last_main_effect, g.walking.frame.shake_start_ms,
                             g.walking.frame.shake_end_ms, own_id, in.cast_skill, p, now);
        }

    // The frame, and the sounds of the cast's beginning and of the frame reached.
    const ActAction& body = set.body_action.actions[pose.body_action];
    const int c = static_cast<int>(body.frames.size());
    const int frame = c > 0 ? own_body_frame(s, pose, in, c, body.delay) : -1;
    const CombatIO io = archive_sound_io(g);
    OwnSounds sounds{io, g.data.game_data_loaded, g.entity_state.ent_sound_state[own_id], g.combat.deferred_sounds,
                     own_id};
    own_character_sounds(pose, set.body_action, frame, sounds);
    // The cast mark is stored on this path too; otherwise the next step would take the same cast
    // for a new one.
    if (c == 0) {
        s.own_cast_shown = pose.cast_pose ? 1 : 0;
        return;
    }
    const ActFrame& body_frame = body.frames[static_cast<size_t>(frame)];

    // Colour: the status tint under the map's light.
    const uint16_t opt1 = net.own_.body_state, opt2 = net.own_.health_state;
    compute_status_tint(opt1, opt2, draw.r, draw.g, draw.b);
    if (own_entity != net.world_.entities.end() &&
        std::any_of(own_entity->second.statuses.begin(), own_entity->second.statuses.end(),
                    [](const StatusIcon& st) { return st.status_id == 31; })) {
        // Multiplied on top of the tint already set: 1, 1, 1 becomes 0.72, 0.65, 1.12.
        draw.r *= 0.72f;
        draw.g *= 0.65f;
        draw.b *= 1.12f;
    }
    // The frame's light record of the world passes, as for the other entities.
    float light[3];
    sprite_light(g.world.light_params, light);
    draw.r *= light[0];
    draw.g *= light[1];
    draw.b *= light[2];

    // Layers: the parts' anchors meet the body's first anchor.
    float bx = sx, by = sy;
    // Anchors are in sprite pixels, hence the scale. The body itself stays at (sx, sy); the other
    // parts are placed from (bx, by).
    if (!body_frame.anchors.empty()) {
        bx += static_cast<float>(body_frame.anchors[0].x) * scale;
        by += static_cast<float>(body_frame.anchors[0].y) * scale;
    }
    const bool animate = own_parts_animate(pose, in);
    const size_t f = static_cast<size_t>(frame);
    const uint8_t head_dir = static_cast<uint8_t>(s.head_dir);
    // Indexed by OwnPart, so a further part needs a larger array.
    PickedFrame parts[9];
    parts[static_cast<int>(OwnPart::Body)].frame = &body_frame;
    parts[static_cast<int>(OwnPart::Body)].textures = &set.body_frames;
    parts[static_cast<int>(OwnPart::Body)].x = sx;
    parts[static_cast<int>(OwnPart::Body)].y = sy;
    parts[static_cast<int>(OwnPart::Head)] = head_frame(set, pose.body_action, f, animate, s.head_dir, scale, bx, by);
    parts[static_cast<int>(OwnPart::HatMid)] =
        pick_hat_frame(set.hat_mid, pose.body_action, f, animate, head_dir, scale, bx, by);
    parts[static_cast<int>(OwnPart::HatTop)] =
        pick_hat_frame(set.hat_top, pose.body_action, f, animate, head_dir, scale, bx, by);
    parts[static_cast<int>(OwnPart::HatBottom)] =
        pick_hat_frame(set.hat_bottom, pose.body_action, f, animate, head_dir, scale, bx, by);
    parts[static_cast<int>(OwnPart::Garment)] =
        pick_hat_frame(set.robe_sprite, pose.body_action, f, animate, head_dir, scale, bx, by);
    parts[static_cast<int>(OwnPart::Weapon)] = gear_frame(set.weapon_sprite, pose.body_action, f, scale, bx, by);
    parts[static_cast<int>(OwnPart::WeaponSlash)] =
        gear_frame(set.weapon_slash_sprite, pose.body_action, f, scale, bx, by);
    parts[static_cast<int>(OwnPart::Shield)] = gear_frame(set.shield_sprite, pose.body_action, f, scale, bx, by);

    // Draw order: a colour pass without depth writes, then the same parts into depth only.
    SpriteRenderer& sr = g.world.sprites;
    sr.set_projection(g.renderer.width, g.renderer.height);
    sr.set_foot_world(foot[0], foot[1], foot[2]);
    // The lamps near the feet and, at night, the ground's lightmap, as the entity pass set up
    // this frame gives every entity.
    float add[3] = {0.0f, 0.0f, 0.0f};
    // Until the entity pass has prepared its frame, the added light stays 0.
    if (g.entity_state.frame_ready)
        sprite_additive_light(g.entity_state.frame, foot, add);
    sr.set_additive_light(add[0], add[1], add[2]);
    const float head_point[3] = {foot[0], foot[1] + 2.5f, foot[2]};
    float hx = 0, hy = 0, head_depth = 0;
    if (world_to_screen(camera, head_point, w, h, hx, hy, &head_depth))
        sr.set_depth_gradient(std::max(0.0f, draw.depth - head_depth), sy, 120.0f * scale);
    else
        sr.set_depth_gradient(0.0f, sy, 120.0f * scale);
    // Below the map's water line the sprite is clipped, as for the other entities.
    float water_y = -1.0f;
    // water_y stays -1 when the water is not above the feet or its line does not project.
    if (g.map.map_water.level > foot[1]) {
        const float line[3] = {foot[0], g.map.map_water.level, foot[2]};
        float lx = 0, ly = 0;
        if (world_to_screen(camera, line, w, h, lx, ly))
            water_y = ly;
    }
    sr.set_water_clip(water_y);
    const SpriteOut out(sr);
    const std::vector<OwnPart> order = own_draw_order(pose.d, pose.attacking, pose.stance);
    // Run twice, so that both passes cover the same parts at the same places.
    const auto draw_parts = [&] {
        for (OwnPart part : order) {
            if (part == OwnPart::WeaponSlash && !pose.attacking)
                continue;
            const PickedFrame& pf = parts[static_cast<int>(part)];
            if (pf.frame)
                draw_act_frame(out, *pf.frame, *pf.textures, pf.x, pf.y, draw);
        }
    };
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    // These factors expect colours already multiplied by their alpha.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Parts are tested against the depth of the world but write none, so no part can hide one
    // drawn after it.
    glDepthMask(GL_FALSE);
    draw_parts();
    glDepthMask(GL_TRUE);
    // With colours masked, the second pass only writes depth, so that things drawn later behind
    // the character are hidden by it.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    sr.set_depth_pass(true);
    draw_parts();
    sr.set_depth_pass(false);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_BLEND);
    // Stored last, because step_own_pose needed the previous frame's value.
    s.own_cast_shown = pose.cast_pose ? 1 : 0;
}
