// Sprite shadow casters and reflection frames (see sprite_casters.h).
#include "app/world/sprite_casters.h"

#include "app/world/act_choice.h"

#include "appearance/entity_sprite.h"
#include "data/entity_db.h"
#include "net/walk_path.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <chrono>
#include <cmath>

// =============================================================================================
// Shared helpers
// =============================================================================================

namespace {

// A layer that can be drawn: its frame exists and has a texture.
const SpriteTex* usable(const ActLayer& layer, const std::vector<SpriteTex>& textures)
{
    // An index below 0 or past the end of the texture list gives null, which callers take as a
    // layer with nothing to show.
    if (layer.sprite_index < 0 || static_cast<size_t>(layer.sprite_index) >= textures.size())
        return nullptr;
    const SpriteTex& t = textures[static_cast<size_t>(layer.sprite_index)];
    // The result points into the caller's list, so it holds only while that list is neither
    // resized nor freed.
    return t.texture != 0 ? &t : nullptr;
}

// Gives action 0 for an index that is negative or past the end, and null only for a sheet without
// actions: index 20 on an 8-action sheet gives action 0. The action found may still have no
// frames, which callers test.
const ActAction* action_or_first(const Action& act, int action)
{
    if (act.actions.empty())
        return nullptr;
    const size_t i = action >= 0 && static_cast<size_t>(action) < act.actions.size() ? static_cast<size_t>(action) : 0;
    return &act.actions[i];
}

// A delay in whole milliseconds, at least 1.
uint32_t whole_ms(float ms) { return ms >= 1.0f ? static_cast<uint32_t>(ms) : 1u; }

// The frame a head, headgear or garment layer follows the body with.
size_t frame_index(int count, int head_dir, bool moving, int body_frame)
{
    // A negative body frame counts as 0, because the cast to size_t would make it huge. The head
    // direction is limited before it narrows to a byte: 300 becomes 255 instead of wrapping to 44.
    return head_follow_frame(static_cast<size_t>(count), static_cast<size_t>(std::max(0, body_frame)), moving,
                             static_cast<uint8_t>(std::clamp(head_dir, 0, 255)));
}

// The signed difference a - b of two 32-bit clock values.
int64_t elapsed(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

} // namespace

// Reads the camera and the times once, so that the own character and the entities of one
// collection share the same view and moment.
CasterClock caster_clock(const Camera& camera, uint32_t ticks, uint32_t now_steady)
{
    CasterClock c;
    c.octant = camera_octant(camera.yaw);
    c.ticks = ticks;
    c.now_steady = now_steady;
    // foot_lift divides by this value, so it must not reach 0 when the camera looks level. A pitch
    // of 30 degrees, up or down, gives 0.5.
    c.lift_q = std::max(0.05f, std::sin(std::fabs(camera.pitch)));
    camera.get_eye_position(c.eye);
    return c;
}

float cell_ground(const Altitude* altitude, int x, int y)
{
    // Tested before the clamps, since std::clamp needs low <= high and a width of 0 would make the
    // upper limit -1.
    if (altitude == nullptr || altitude->width <= 0 || altitude->height <= 0 || altitude->cells.empty())
        return 0.0f;
    // A position outside the grid takes the height of the nearest edge cell: x = -1 reads column
    // 0.
    x = std::clamp(x, 0, altitude->width - 1);
    y = std::clamp(y, 0, altitude->height - 1);
    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(altitude->width) + static_cast<size_t>(x);
    if (i >= altitude->cells.size())
        return 0.0f;
    const auto& cell = altitude->cells[i];
    // The grid's heights grow downward and world y upward, hence the minus sign: corners of -4,
    // -4, -8 and -8 give 6.
    return -0.25f * (cell.heights[0] + cell.heights[1] + cell.heights[2] + cell.heights[3]);
}

// Changes only x and z of P, along the line to the eye as seen from above; the height stays as it
// was.
void foot_lift(float P[3], const ActFrame& frame, const std::vector<SpriteTex>& textures, const float eye[3], float q)
{
    if (frame.layers.empty())
        return;
    const ActLayer& layer = frame.layers.front();
    const SpriteTex* t = usable(layer, textures);
    if (t == nullptr || t->height <= 0)
        return;
    // With height 100, v_feet 0.25, layer.y 5 and q 0.5 the lift is (25 + 5) / 0.5 = 60 times
    // ACT_PIXEL_WORLD. A negative result moves P away from the eye.
    const float lift =
        ((0.5f - t->v_feet) * static_cast<float>(t->height) + static_cast<float>(layer.y)) * ACT_PIXEL_WORLD / q;
    const float dx = eye[0] - P[0];
    const float dz = eye[2] - P[2];
    const float l = std::sqrt(dx * dx + dz * dz);
    if (l < 0.0001f)
        return;
    P[0] += dx / l * lift;
    P[2] += dz / l * lift;
}

namespace {

// The record of one usable layer standing at P (height y still to be placed); false for a
// layer that casts nothing.
bool layer_record(const ActLayer& layer, const std::vector<SpriteTex>& textures, const float P[3],
                  SpriteShadowCasterRecord& r, float& feet)
{
    // On false neither r nor feet has been written, so the caller must drop the record.
    const SpriteTex* t = usable(layer, textures);
    if (t == nullptr || t->height <= 0)
        return false;
    r.texture = t->texture;
    // The scale counts without its sign, or a negative one would give the quad a negative size: 40
    // pixels at scale -1.5 make 60 * ACT_PIXEL_WORLD.
    r.w = static_cast<float>(t->width) * std::fabs(layer.scale_x) * ACT_PIXEL_WORLD;
    r.h = static_cast<float>(t->height) * std::fabs(layer.scale_y) * ACT_PIXEL_WORLD;
    r.x = P[0];
    r.z = P[2];
    r.y = P[1];
    r.mirror = layer.mirror ? 1 : 0;
    // The layer's own alpha; add_body_caster multiplies the fade of a dying entity into it.
    r.alpha = layer.a;
    feet = t->v_feet;
    return true;
}

} // namespace

// Appends without clearing, so that several sprites can gather in one list. The layers' own x and
// y offsets are not used here, unlike in add_layer_casters.
void add_body_caster(std::vector<SpriteShadowCasterRecord>& out, const ActFrame& frame,
                     const std::vector<SpriteTex>& textures, const float P[3], float alpha)
{
    for (const ActLayer& layer : frame.layers) {
        SpriteShadowCasterRecord r;
        float feet = 0;
        if (!layer_record(layer, textures, P, r, feet))
            continue;
        // With feet = 0.5 the record stays at P's height; with feet = 0.25 and a height of 4 it
        // rises by 1.
        r.y += (0.5f - feet) * r.h; // every layer stands centred on the foot point
        r.alpha *= alpha;
        out.push_back(r);
    }
}

// The body's action and frame are passed in rather than worked out again, which keeps head,
// garment and headgear in step with the body. A sheet without that action uses its first.
void add_layer_casters(std::vector<SpriteShadowCasterRecord>& out, const Action& act,
                       const std::vector<SpriteTex>& textures, int action, int head_dir, bool walking, int body_frame,
                       float ref_anchor_y, const float P[3])
{
    const ActAction* a = action_or_first(act, action);
    if (a == nullptr || a->frames.empty())
        return;
    const int c = static_cast<int>(a->frames.size());
    const ActFrame& frame = a->frames[static_cast<size_t>(frame_index(c, head_dir, walking, body_frame))];
    // A body anchor at 10 and this frame's anchor at 4 give dy = 6. A frame without anchors goes
    // by its layer offsets alone.
    const float dy = frame.anchors.empty() ? 0.0f : ref_anchor_y - static_cast<float>(frame.anchors.front().y);
    for (const ActLayer& layer : frame.layers) {
        SpriteShadowCasterRecord r;
        float feet = 0;
        if (!layer_record(layer, textures, P, r, feet))
            continue;
        // Act offsets grow downward and world y upward, hence the subtraction: layer.y = -50 with
        // dy = 6 raises the record by 44 * ACT_PIXEL_WORLD.
        r.y -= (static_cast<float>(layer.y) + dy) * ACT_PIXEL_WORLD;
        out.push_back(r);
    }
}

// =============================================================================================
// Entities
// =============================================================================================

CasterPick pick_entity_caster(const Action& act, const EntityPose& pose, uint32_t ticks, uint32_t now_steady)
{
    // The default action is -1, so each early return below means that nothing is cast.
    CasterPick pick;
    const int n = static_cast<int>(act.actions.size());
    // The sheet is read in blocks of D actions, one action for each direction: standing, walking,
    // attack, hurt, dying. With D = 8, a hurt sprite facing 3 uses 3 * 8 + 3 = 27.
    const int D = static_cast<int>(act_directions(act.actions.size()));
    if (n <= 0 || D <= 0)
        return pick;
    const int b = pose.dir8 % D;
    // True from the start up to, but not including, the end; with both equal the span is empty.
    // The signed differences keep this right when the 32-bit tick counter wraps.
    const bool hurt = elapsed(ticks, pose.hurt_start) >= 0 && elapsed(ticks, pose.hurt_end) < 0;
    // Only the end is tested: an attack whose start is still ahead already counts, and its elapsed
    // time is held at 0 below.
    const bool attacking = elapsed(ticks, pose.attack_end) < 0;
    int action;
    // Dying outranks hurt, hurt outranks attacking, and attacking outranks walking. The frame
    // choice below must keep the same order, or the frame would be timed for another action.
    if (pose.dying)
        action = 4 * D + b;
    else if (hurt)
        action = 3 * D + b;
    else if (attacking)
        action = 2 * D + b;
    else if (pose.moving && D < n)
        action = D + b;
    else
        action = b;
    // A sheet without the wanted block falls back to standing: with 16 actions and D = 8, a dying
    // sprite facing 3 asks for 35 and gets action 3.
    if (action >= n)
        action = b % n;
    const ActAction& a = act.actions[static_cast<size_t>(action)];
    const int c = static_cast<int>(a.frames.size());
    if (c == 0)
        return pick;

    float delay = a.delay > 0.0f ? a.delay : 100.0f;
    // An attack spreads its frames evenly over its own duration: 600 ms over 6 frames give 100 ms
    // each.
    if (attacking && pose.attack_duration != 0 && c > 1)
        delay = static_cast<float>(pose.attack_duration) / static_cast<float>(c);
    const uint16_t speed = pose.walk_speed != 0 ? pose.walk_speed : 150;
    // Slow walkers also step slowly: 300 ms per cell doubles the delay, 75 halves it. This hangs
    // on the movement, not on the action chosen.
    if (D < n && pose.moving)
        delay *= static_cast<float>(speed) / 150.0f;
    const uint32_t d = whole_ms(delay);
    int64_t frame;
    // Dying, hurt and attack play once and stay on their last frame; standing and walking repeat.
    // With 5 frames of 100 ms, 730 ms after the death gives min(7, 4) = 4. The death is timed by
    // the steady clock, the others by SDL ticks, as their start times are.
    if (pose.dying)
        frame = std::min<int64_t>(std::max<int64_t>(0, elapsed(now_steady, pose.died_at)) / d, c - 1);
    else if (hurt)
        frame = std::min<int64_t>(elapsed(ticks, pose.hurt_start) / d, c - 1);
    else if (attacking)
        frame = std::min<int64_t>(std::max<int64_t>(0, elapsed(ticks, pose.attack_start)) / d, c - 1);
    else
        frame = static_cast<int64_t>((ticks / d) % static_cast<uint32_t>(c));
    pick.action = action;
    pick.frame = static_cast<int>(frame);

    // Once the fade delay is over, alpha falls to 0 within 400 ms: with the default of 800, 1000
    // ms after the death give 1 - 200 / 400 = 0.5.
    if (pose.dying) {
        const int64_t e = elapsed(now_steady, pose.died_at);
        const int64_t fd = pose.fade_delay != 0 ? pose.fade_delay : 800;
        if (e > fd)
            pick.alpha = std::max(0.0f, 1.0f - static_cast<float>(e - fd) / 400.0f);
    }
    return pick;
}

bool entity_casts_shadow(const Entity& e, uint32_t own_id)
{
    if (e.id == own_id)
        return false;
    if (e.type == 0 || e.type == 2 || e.type == 3 || e.type == 4)
        return false;
    return EntityDb::classify(e.job) != EntityDb::WARP_PORTAL;
}

// =============================================================================================
// The own character
// =============================================================================================

int own_caster_action(int n, uint8_t body_dir, int octant, bool sitting, bool walking)
{
    // The mask wraps the sum into 0..7, also for a negative octant: direction 1 with octant -3
    // gives 6.
    const int d = (static_cast<int>(body_dir) + octant) & 7;
    int action = d;
    // Actions 16..23 are sitting and 8..15 walking, so each needs its whole block in the sheet;
    // without it the next case applies.
    if (sitting && n > 23)
        action = 16 + d;
    else if (walking && n > 15)
        action = 8 + d;
    return action >= n ? 0 : action;
}

void add_own_casters(std::vector<SpriteShadowCasterRecord>& out, const OwnCasterView& own, const CasterClock& clock,
                     const Altitude* altitude)
{
    if (own.body_act == nullptr || own.body_textures == nullptr || own.body_textures->empty())
        return;
    const Action& body = *own.body_act;
    const int n = static_cast<int>(body.actions.size());
    if (n == 0)
        return;
    // The middle of the cell position in world units, with rows running toward negative z: (10,
    // 20) stands at x = 10.5, z = -20.5.
    float P[3] = {
        own.pos_x + 0.5f,
        cell_ground(altitude, static_cast<int>(std::floor(own.pos_x)), static_cast<int>(std::floor(own.pos_y))),
        -(own.pos_y + 0.5f)};
    const int action = own_caster_action(n, own.body_dir, clock.octant, own.sitting, own.walking);
    const ActAction& a = body.actions[static_cast<size_t>(action)];
    const int c = static_cast<int>(a.frames.size());
    if (c == 0)
        return;
    // A walking character looks straight ahead. Standing or sitting, the head direction also picks
    // the body's frame, held to the frames there are.
    const int hd = own.walking ? 0 : own.head_dir;
    int frame;
    if (own.walking) {
        // The walk repeats with the ticks: with 8 frames of 100 ms, tick 1250 shows frame 12 % 8 =
        // 4.
        const uint32_t delay = a.delay > 0.0f ? whole_ms(a.delay) : 100u;
        frame = static_cast<int>((clock.ticks / delay) % static_cast<uint32_t>(c));
    } else {
        frame = std::min(std::max(0, hd), c - 1);
    }
    const ActFrame& f = a.frames[static_cast<size_t>(frame)];
    // Must come before the records, which copy P: the body's first layer moves the foot point
    // once, and head, garment and headgear then stand on the moved point too.
    foot_lift(P, f, *own.body_textures, clock.eye, clock.lift_q);
    add_body_caster(out, f, *own.body_textures, P, 1.0f);
    const float ref_y = f.anchors.empty() ? 0.0f : static_cast<float>(f.anchors.front().y);
    if (own.head_act != nullptr && own.head_textures != nullptr)
        add_layer_casters(out, *own.head_act, *own.head_textures, action, hd, own.walking, frame, ref_y, P);
    if (own.garment != nullptr && own.garment->loaded)
        add_layer_casters(out, own.garment->act, own.garment->frames, action, hd, own.walking, frame, ref_y, P);
    for (const HatSprite* hat : own.hats)
        if (hat != nullptr && hat->loaded)
            add_layer_casters(out, hat->act, hat->frames, action, hd, own.walking, frame, ref_y, P);
}

// =============================================================================================
// The collection
// =============================================================================================

void collect_sprite_casters(Game& g, float shadow_intensity, const OwnCasterView* own, EntitySpriteCache* sprites)
{
    std::vector<SpriteShadowCasterRecord>& out = g.sprite_lists.sprite_shadow_casters;
    // Cleared before the tests, so a frame without shadows leaves an empty list instead of the
    // last casters.
    out.clear();
    if (!(shadow_intensity > 0.01f) || !g.net || g.net->state() != IN_GAME)
        return;
    const CasterClock clock = caster_clock(g.map.camera, g.frame.frame_ticks, frame_steady_ms(g.frame));
    const Altitude* altitude = g.map.altitude.width > 0 ? &g.map.altitude : nullptr;
    if (own != nullptr)
        add_own_casters(out, *own, clock, altitude);
    if (sprites == nullptr)
        return;
    const KeshNet& net = *g.net;
    for (const auto& [id, e] : net.world_.entities) {
        if (!entity_casts_shadow(e, net.character_.entity_id))
            continue;
        EntitySprite* sprite = sprites->fetch(e.job);
        if (sprite == nullptr || !sprite->loaded || sprite->act.actions.empty())
            continue;
        float x = e.x, y = e.y;
        uint8_t facing = e.dir;
        bool moving = false;
        // With path.count at 3 or less the entity stands on its own cell. Otherwise the path gives
        // place and facing at the frame's steady time, and the result decides whether the walking
        // action is used.
        if (e.moving && e.path.count > 3) {
            float px = 0, py = 0;
            uint8_t f = 0;
            moving = walk_path_visual_pos_at(e.path, e.speed != 0 ? e.speed : 150.0f, g.frame.frame_steady, px, py, f);
            x = px, y = py, facing = f;
        }
        float P[3] = {x + 0.5f, cell_ground(altitude, static_cast<int>(x), static_cast<int>(y)), -(y + 0.5f)};
        EntityPose pose;
        // A negative octant leaves a negative remainder in C++, which the added 8 corrects: facing
        // 0 with octant -3 gives (-3 + 8) % 8 = 5.
        pose.dir8 = static_cast<uint8_t>(((static_cast<int>(facing) + clock.octant) % 8 + 8) % 8);
        pose.dying = e.remove_at != 0;
        pose.moving = moving;
        pose.walk_speed = e.speed;
        pose.died_at = e.died_at;
        pose.fade_delay = e.death_anim_ms;
        pose.hurt_start = e.hurt_started;
        pose.hurt_end = e.hurt_until;
        pose.attack_start = e.attack_started;
        pose.attack_end = e.attack_until;
        pose.attack_duration = e.attack_motion_ms;
        const CasterPick pick = pick_entity_caster(sprite->act, pose, clock.ticks, clock.now_steady);
        if (pick.action < 0)
            continue;
        const ActFrame& f =
            sprite->act.actions[static_cast<size_t>(pick.action)].frames[static_cast<size_t>(pick.frame)];
        foot_lift(P, f, sprite->frames, clock.eye, clock.lift_q);
        add_body_caster(out, f, sprite->frames, P, pick.alpha);
    }
}

OwnCasterView own_caster_view(const Game& g)
{
    // The view only points into g.own_sprites, so it must be used before that sprite set changes.
    OwnCasterView v;
    const PlayerSpriteSet& set = g.own_sprites;
    if (!g.net || !g.map.sprite_renderer_ready || !set.sprite_renderer_ready || set.body_frames.empty() ||
        set.body_action.actions.empty())
        return v;
    const KeshNet& net = *g.net;
    v.pos_x = g.walking.sp_x;
    v.pos_y = g.walking.sp_y;
    v.body_dir = net.walk_.body_dir;
    v.head_dir = static_cast<int>(g.own.head_dir);
    v.sitting = net.own_.sitting;
    v.walking = net.walk_.walking;
    v.body_act = &set.body_action;
    v.body_textures = &set.body_frames;
    if (set.head_loaded) {
        v.head_act = &set.head_action;
        v.head_textures = &set.head_frames;
    }
    // Garment and hats are handed over whatever their state; add_own_casters tests their loaded
    // flags.
    v.garment = &set.robe_sprite;
    // In the order of their view-id fields: bottom, top, middle.
    v.hats[0] = &set.hat_bottom;
    v.hats[1] = &set.hat_top;
    v.hats[2] = &set.hat_mid;
    return v;
}

void collect_game_sprite_casters(Game& g, float shadow_intensity)
{
    const OwnCasterView own = own_caster_view(g);
    collect_sprite_casters(g, shadow_intensity, own.body_act ? &own : nullptr, &g.entity_looks.entity_sprites);
}

// =============================================================================================
// Reflection frames
// =============================================================================================

void collect_refl_frame(std::vector<ReflSpr>& out, const ActFrame& frame, const std::vector<SpriteTex>& textures,
                        const float P[3], float extra_x, float extra_y)
{
    // P stays in world units and sizes and offsets in sprite pixels, because
    // draw_reflection_sprites finds the scale only once it projects the record.
    for (const ActLayer& layer : frame.layers) {
        const SpriteTex* t = usable(layer, textures);
        if (t == nullptr)
            continue;
        ReflSpr r;
        r.x = P[0], r.y = P[1], r.z = P[2];
        r.texture = t->texture;
        r.width = static_cast<float>(t->width);
        r.height = static_cast<float>(t->height);
        r.scale_x = layer.scale_x;
        r.scale_y = layer.scale_y;
        r.offset_x = static_cast<float>(layer.x) + extra_x;
        r.offset_y = static_cast<float>(layer.y) + extra_y;
        r.mirror = layer.mirror ? 1 : 0;
        out.push_back(r);
    }
}

void collect_refl_action(std::vector<ReflSpr>& out, const Action& act, const std::vector<SpriteTex>& textures,
                         int action, int head_dir, bool moving, int body_frame, const ActAnchor* ref_anchor,
                         const float P[3])
{
    const ActAction* a = action_or_first(act, action);
    if (a == nullptr || a->frames.empty())
        return;
    const int c = static_cast<int>(a->frames.size());
    const ActFrame& frame = a->frames[static_cast<size_t>(frame_index(c, head_dir, moving, body_frame))];
    float ex = 0, ey = 0;
    // Lays the frame's first anchor on the body's: (10, -40) on the body and (4, -30) here shift
    // the layers by (6, -10).
    if (ref_anchor != nullptr && !frame.anchors.empty()) {
        ex = static_cast<float>(ref_anchor->x - frame.anchors.front().x);
        ey = static_cast<float>(ref_anchor->y - frame.anchors.front().y);
    }
    collect_refl_frame(out, frame, textures, P, ex, ey);
}

void collect_refl_hat(std::vector<ReflSpr>& out, const HatSprite& hat, int action, int head_dir, bool moving,
                      int body_frame, const ActAnchor* ref_anchor, const float P[3])
{
    collect_refl_action(out, hat.act, hat.frames, action, head_dir, moving, body_frame, ref_anchor, P);
}

// A null or unloaded sprite adds nothing, so callers may pass the optional parts of a look
// untested.
void collect_refl_cached(std::vector<ReflSpr>& out, const CachedSprite* sprite, int action, int head_dir, bool moving,
                         int body_frame, const ActAnchor* ref_anchor, const float P[3])
{
    if (sprite == nullptr || !sprite->loaded || sprite->frames.empty())
        return;
    collect_refl_action(out, sprite->act, sprite->frames, action, head_dir, moving, body_frame, ref_anchor, P);
}
