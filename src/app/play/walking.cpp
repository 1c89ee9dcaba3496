/*
 * Turns mouse, keys and skill requests into walking, turning, attacking, picking up and casting,
 * and moves the camera after the player. Clicks on monsters and items, and skills aimed at an
 * entity or a far cell, only store a chase in g.walking.frame; chase_tick walks into reach and
 * sends the action. walking_step runs the frame in a fixed order: the walk's position, smoothing
 * and camera, footsteps, chase, held keys. The arithmetic in the `walking` namespace works on its
 * arguments alone; the functions after it read and write Game and send through KeshNet.
 */
#include "app/play/walking.h"

#include "app/game.h"
#include "app/input.h"
#include "app/play/picking.h"
#include "app/sounds.h"
#include "app/startup.h"
#include "app/world/overhead.h"
#include "app/world/own_character.h"
#include "app/world/world_points.h"
#include "data/skill_db.h"
#include "net/kesh_net.h"
#include "net/walk_path.h"
#include "render/camera.h"
#include "resources/altitude.h"
#include "services/log.h"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

// =============================================================================================
// Decisions
// =============================================================================================

namespace walking {

namespace {
constexpr float PI = 3.14159265358979f;
} // namespace

// The circle is cut into 16 steps of 22.5 degrees: even steps are the eight body directions with
// the head straight, odd ones lie between two directions and need the head turned as well.
// Direction 0 points to smaller y. A target one cell to larger x gives n = -4 and body 6. The
// player's own cell has no direction and returns before atan2.
Facing face_toward(int own_x, int own_y, uint8_t own_body, int x, int y)
{
    Facing f;
    if (x == own_x && y == own_y)
        return f;
    const long n = std::lround(std::atan2(static_cast<double>(own_x - x), static_cast<double>(own_y - y)) /
                               (static_cast<double>(PI) / 8.0));
    const long r = n % 16; // the sign of n
    // The shift rounds down for a negative r too, where a division would round toward zero: r = -3
    // lies between directions 6 and 7, and -3 >> 1 = -2 masks to 6, the lower of the two. Dividing
    // would give -1, direction 7.
    const int body = static_cast<int>(r >> 1) & 7;
    f.send = true;
    if (r % 2 == 0) {
        f.body = static_cast<uint8_t>(body);
        f.head = 0;
    } else if (own_body == ((body + 1) & 7)) {
        // Between two directions: a player already facing the next one keeps it and turns
        // the head the other way.
        f.body = static_cast<uint8_t>((body + 1) & 7);
        f.head = 2;
    } else {
        f.body = static_cast<uint8_t>(body);
        // Head 1 leans toward body + 1, so body 6 with head 1 and body 7 with head 2 both stand
        // for the step between 6 and 7.
        f.head = 1;
    }
    return f;
}

// The key direction and the camera yaw are both rounded to eighths of a turn and subtracted, so
// the keys follow the view as it turns. At yaw 0, W (0, 1) gives a = 4 and index 4; at yaw PI / 2,
// b is 2 and the same key gives index 2. D at yaw 0 gives a = -2, which the mask brings to 6.
// Callers drop (0, 0) first, since atan2 would make it direction 0.
void wasd_step_dir(float camera_yaw, int right, int up, int& dx, int& dy)
{
    const long a = std::lround(std::atan2(static_cast<double>(-right), static_cast<double>(-up)) / (PI / 4.0));
    const long b = static_cast<long>(std::trunc(std::round(camera_yaw / (PI / 4.0f))));
    const int index = static_cast<int>((a - b) & 7);
    dx = DIR_DX[index];
    dy = DIR_DY[index];
}

// Numbers the directions as face_toward does: the step (0, -1) is 0, (0, 1) is 4, and (1, 0) gives
// -2, masked to 6.
uint8_t dir_of_step(int dx, int dy)
{
    return static_cast<uint8_t>(
        std::lround(std::atan2(static_cast<double>(-dx), static_cast<double>(-dy)) / (PI / 4.0)) & 7);
}

// A reach below 1 would leave chase_goal without a cell, since it takes rings from 1 up, so a
// range of 0 counts as 1. Picking up has a fixed reach of 1.
int chase_reach(uint32_t mode, int attack_range, int skill_range)
{
    switch (mode) {
    case CHASE_ATTACK:
        return std::max(attack_range, 1);
    case CHASE_SKILL:
    case CHASE_GROUND:
        return std::max(skill_range, 1);
    default:
        return 1;
    }
}

int chase_distance(int ax, int ay, int bx, int by)
{
    const double dx = ax - bx, dy = ay - by;
    const double d = std::sqrt(dx * dx + dy * dy) - 0.0625;
    return d < 0 ? 0 : static_cast<int>(d);
}

// Finds the cell to walk to: of the cells whose chase_distance from the target lies between 1 and
// the reach, the one nearest the player. With the player at (10, 10), the target at (15, 10) and
// reach 1, cell (13, 10) wins with d2 = 9 over (14, 9) with 17. Whether the cell is walkable is
// not looked at. A pickup aims at the item's own cell.
ChaseGoal chase_goal(uint32_t mode, int cpx, int cpy, int tx, int ty, int reach_in)
{
    // The ring search visits (2 reach + 3)^2 offsets and the reach comes from the server (up to
    // 32767 cells): it looks no further than any skill of the game reaches. A wider ring would
    // not change where the walk goes, which is never more than 14 cells away.
    const int reach = std::min(reach_in, MAX_RING_REACH);
    int gx = tx, gy = ty;
    if (mode != CHASE_PICKUP) {
        long best = -1;
        // The square is one cell wider than the reach because chase_distance rounds down: with
        // reach 1 the offset (2, 0) still belongs to the ring.
        for (int ox = -(reach + 1); ox <= reach + 1; ++ox)
            for (int oy = -(reach + 1); oy <= reach + 1; ++oy) {
                const int ring = chase_distance(ox, oy, 0, 0);
                // Ring 0 is the target's cell and its four direct neighbours; leaving it out makes
                // the walk stop short of the target.
                if (ring < 1 || ring > reach)
                    continue;
                const long ddx = tx + ox - cpx, ddy = ty + oy - cpy;
                const long d2 = ddx * ddx + ddy * ddy;
                // Only a strictly nearer cell replaces the best, so on a tie the lowest ox stays,
                // then the lowest oy.
                if (best < 0 || d2 < best) {
                    best = d2;
                    gx = tx + ox;
                    gy = ty + oy;
                }
            }
    }
    ChaseGoal g;
    g.ideal_x = gx;
    g.ideal_y = gy;
    g.walk_distance = std::max(std::abs(gx - cpx), std::abs(gy - cpy));
    g.x = gx;
    g.y = gy;
    // Scales both axes so that the longer one becomes 14 and the walk keeps its heading: a goal 20
    // cells along x and 10 along y becomes 14 and 7. walk_distance is at least 15 here, so the
    // division cannot meet zero. The rest of the way is left to a later repath in chase_tick.
    if (g.walk_distance > 14) {
        g.x = cpx + (gx - cpx) * 14 / g.walk_distance;
        g.y = cpy + (gy - cpy) * 14 / g.walk_distance;
        g.limited = true;
    }
    return g;
}

namespace {

// The ground's depth below y = 0 at a world point, bilinear over the cell's corners.
float ground_at(const Altitude& a, float px, float pz)
{
    // Map y grows toward negative z, hence the sign. Cell and fraction are both clamped, so a
    // point off the map takes the height of the nearest edge instead of reading outside the grid.
    // The clamps need a width and height of at least 1, which pick_cell checks first.
    const float fxw = px, fyw = -pz;
    const int c = std::clamp(static_cast<int>(std::floor(fxw)), 0, a.width - 1);
    const int r = std::clamp(static_cast<int>(std::floor(fyw)), 0, a.height - 1);
    const float fx = std::clamp(fxw - static_cast<float>(c), 0.0f, 1.0f);
    const float fy = std::clamp(fyw - static_cast<float>(r), 0.0f, 1.0f);
    const float* h = a.cells[static_cast<size_t>(r) * static_cast<size_t>(a.width) + static_cast<size_t>(c)].heights;
    // h[0] and h[1] are the corners at the cell's lower y, h[2] and h[3] those at its higher y,
    // each pair in order of x.
    return (h[0] * (1 - fx) + h[1] * fx) * (1 - fy) + (h[2] * (1 - fx) + h[3] * fx) * fy;
}

} // namespace

// Sends a ray from the eye through the pixel, follows it in steps of one world unit until it goes
// below the ground, and narrows the crossing by bisection. Fails, leaving cx and cy as they were,
// for an empty or short grid, an empty window, a ray that meets no ground before 4000 units and a
// hit outside the map.
bool pick_cell(const Camera& camera, const Altitude& a, int sx, int sy, int w, int h, int& cx, int& cy)
{
    if (a.width <= 0 || a.height <= 0 || w <= 0 || h <= 0 ||
        a.cells.size() < static_cast<size_t>(a.width) * static_cast<size_t>(a.height))
        return false;
    // Pixels become -1 to 1 with y pointing up: in a window 800 wide, sx = 400 gives 0 and sx = 0
    // gives -1.
    const float nx = 2.0f * static_cast<float>(sx) / static_cast<float>(w) - 1.0f;
    const float ny = 1.0f - 2.0f * static_cast<float>(sy) / static_cast<float>(h);
    const float th = std::tan(camera.fov * PI / 180.0f * 0.5f);
    // One unit in front of the eye, which looks along -z, the view reaches th up and down and
    // aspect x th to either side. The field of view is therefore the vertical one, in degrees.
    const float v[3] = {nx * camera.aspect * th, ny * th, -1.0f};
    float view[16];
    camera.get_view_matrix(view);
    // The transpose of the view's rotation takes view directions to world directions.
    float d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = view[i * 4 + 0] * v[0] + view[i * 4 + 1] * v[1] + view[i * 4 + 2] * v[2];
    // Unit length makes t a distance in world units, which the step of 1 and the limit of 4000
    // count on.
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (len > 0.0001f)
        for (float& c : d)
            c /= len;
    float eye[3];
    camera.get_eye_position(eye);
    auto above = [&](float t) {
        const float p[3] = {eye[0] + t * d[0], eye[1] + t * d[1], eye[2] + t * d[2]};
        // ground_at is a depth below y = 0, so the sum is the height over the ground: a point at y
        // = -3 over a depth of 5 is 2 above it.
        return p[1] + ground_at(a, p[0], p[2]);
    };
    float prev = above(0.0f);
    float hit = -1.0f;
    for (float t = 1.0f; t < 4000.0f; t += 1.0f) {
        const float value = above(t);
        // Only a change from above to below counts, so an eye that starts under the ground finds
        // nothing until the ray has come out and gone in again. A bump entered and left within one
        // step is passed over.
        if (value <= 0.0f && prev > 0.0f) {
            float lo = t - 1.0f, hi = t;
            // Ten halvings shrink the step of 1 to 1/1024 of a unit; lo stays above the ground, hi
            // at or below it.
            for (int i = 0; i < 10; ++i) {
                const float mid = 0.5f * (lo + hi);
                if (above(mid) > 0.0f)
                    lo = mid;
                else
                    hi = mid;
            }
            hit = 0.5f * (lo + hi);
            break;
        }
        prev = value;
    }
    if (hit < 0.0f)
        return false;
    const float fx = std::floor(eye[0] + hit * d[0]);
    const float fy = std::floor(-(eye[2] + hit * d[2]));
    // ground_at answers beyond the map's edge as well, so a hit out there has to be refused here.
    // The negated test also refuses NaN before the casts to int.
    if (!(fx >= 0.0f && fy >= 0.0f && fx < static_cast<float>(a.width) && fy < static_cast<float>(a.height)))
        return false;
    cx = static_cast<int>(fx);
    cy = static_cast<int>(fy);
    return true;
}

// One sound per three cells of walking time, held between 80 and 600 ms: 150 ms per cell gives
// 450, and from 200 up it stays at 600. The negated test sends zero, negative and NaN speeds to
// 80.
uint32_t footstep_interval(float ms_per_cell)
{
    if (!(ms_per_cell > 0.0f))
        return 80;
    return static_cast<uint32_t>(std::clamp(std::trunc(3.0f * ms_per_cell), 80.0f, 600.0f));
}

// Bit 2 asks for a cell, but bit 4 overrules it: 2 is GroundMode, 6 is SelfCast. Without bit 2, a
// set bit 4 or the lack of both 1 and 16 means SelfCast, so 0 casts at once, while 1 or 16 wants
// an entity.
SkillUse skill_use_of(uint32_t t)
{
    if (t & 2)
        return (t & 4) ? SkillUse::SelfCast : SkillUse::GroundMode;
    if ((t & 4) || (t & 0x11) == 0)
        return SkillUse::SelfCast;
    return SkillUse::EntityMode;
}

// Closes a share of the gap that depends on the time passed and not on the number of frames: two
// steps of 8 ms end where one of 16 ms does. At rate 25 and dt 0.016 the share is 1 - exp(-0.4),
// about 0.33. With a rate and dt of zero or more it cannot overshoot, but it only nears the goal,
// so zoom and sway snap the last bit themselves.
float ease(float value, float goal, float rate, float dt)
{
    return value + (goal - value) * (1.0f - std::exp(-rate * dt));
}

// The sines run at different speeds, so the pattern is slow to repeat. Yaw stays within 0.65 x amp
// and pitch within 0.15 x amp; at strength and blend 1 that is 0.039 and 0.009 radians.
void idle_sway(float t, float strength, float blend, float& yaw, float& pitch)
{
    if (blend <= 0.0f) {
        yaw = pitch = 0.0f;
        return;
    }
    const float amp = 0.06f * strength * blend;
    yaw = (std::sin(0.23f * t) + 0.3f * std::sin(0.71f * t)) * 0.5f * amp;
    pitch = std::sin(0.17f * t + 0.5f) * 0.15f * amp;
}

// The shake starts with an amplitude of 0.4 and fades evenly to 0 at `end`; halfway through it is
// 0.2. Raising now to start keeps the unsigned difference from wrapping when the start still lies
// ahead. Once the span is over both offsets are set to 0, which puts the camera back.
void shake_offset(uint32_t now_in, uint32_t start, uint32_t end, float& x, float& z)
{
    const uint32_t now = std::max(now_in, start);
    if (now >= end || end <= start) {
        x = z = 0.0f;
        return;
    }
    const float t = static_cast<float>(now - start) / static_cast<float>(end - start);
    const float amp = 0.4f * (1.0f - t);
    const float p = 40.0f * t;
    x = amp * std::sin(7.3f * p);
    z = amp * std::sin(11.1f * p);
}

} // namespace walking

// =============================================================================================
// The phase
// =============================================================================================

namespace {

using namespace walking;

// The null test comes first, so code behind in_game can use *g.net without another.
bool in_game(const Game& g) { return g.net && g.net->state() == IN_GAME; }

// Returns a pointer into the live list, good only until that list changes; null for a skill that
// is not in it.
const SkillEntry* learned_skill(const KeshNet& net, uint16_t id)
{
    for (const SkillEntry& s : net.skills_.list)
        if (s.skill_id == id)
            return &s;
    return nullptr;
}

// Whether a cell of the walk grid is walkable.
bool walkable(const Altitude& a, int x, int y)
{
    // A cell off the map, or one the cell list does not reach, counts as blocked. The bounds test
    // must precede the casts, which would turn a negative x or y into a huge index.
    if (x < 0 || y < 0 || x >= a.width || y >= a.height)
        return false;
    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x);
    return i < a.cells.size() && (a.cells[i].flags & 0x02) != 0;
}

bool grid_loaded(const Game& g) { return g.map.altitude.width > 0 && g.map.altitude.height > 0; }

bool pick_at(const Game& g, int sx, int sy, int& cx, int& cy)
{
    return grid_loaded(g) &&
           walking::pick_cell(g.map.camera, g.map.altitude, sx, sy, g.renderer.width, g.renderer.height, cx, cy);
}

// The stylist is up: the player stands still meanwhile.
bool stylist_open(const Game& g) { return g.npc_ui.stylist.stylist_open; }

// The gate for left_press and the held button. Keys have their own, keys_allowed, which leaves
// map_ready to its callers.
bool can_act(const Game& g) { return in_game(g) && g.map.map_ready && !g.frame.player_dead && !stylist_open(g); }

// The body direction toward a cell from the smoothed position; -1 for the same point.
int pose_toward(const Game& g, float x, float y)
{
    // Measured from the smoothed position, which can lie between cells, so that the pose fits what
    // is drawn. Callers keep the old pose on -1.
    const float dx = x - g.walking.sp_x, dy = y - g.walking.sp_y;
    if (dx == 0.0f && dy == 0.0f)
        return -1;
    return dir_from_delta(dx, dy);
}

// Own cell clamped step target; false when it would leave the map.
void clamp_to_map(const Game& g, int& x, int& y)
{
    // Pulls a step that leaves the map back onto its edge cell: on a grid 100 wide, x = 100
    // becomes 99. Without a grid only negative values are raised, so the later cast to uint16_t
    // cannot wrap them.
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (g.map.altitude.width > 0)
        x = std::min(x, g.map.altitude.width - 1);
    if (g.map.altitude.height > 0)
        y = std::min(y, g.map.altitude.height - 1);
}

// The movement keys held as (right, up).
void keys_held(const Game& g, int& right, int& up)
{
    // Opposite keys cancel: A and D together give right = 0.
    right = static_cast<int>(g.frame.key_d_held) - static_cast<int>(g.frame.key_a_held);
    up = static_cast<int>(g.frame.key_w_held) - static_cast<int>(g.frame.key_s_held);
}

bool any_key_held(const Game& g)
{
    // Not the same as having a direction: W and S together count as held here but give (0, 0) in
    // keys_held. key_walk then keeps its last target instead of forgetting it.
    return g.frame.key_w_held || g.frame.key_a_held || g.frame.key_s_held || g.frame.key_d_held;
}

// The movement keys walk while the chat line is closed and no modal stands (a key held when the
// game menu opens walks no further while it is open).
bool keys_allowed(const Game& g)
{
    return in_game(g) && g.settings.wasd_movement && g.frame.chat_closed && !g.frame.player_dead && !stylist_open(g) &&
           !modal_stands(g);
}

// ---- own walk and the key walk's continuation ---------------------------------------------------

void key_continuation(Game& g, int last_x, int last_y)
{
    // own_walk calls this in the frame a walk ends, so a held key goes on without a standing frame
    // between two cells. A chase goes first, as it may send a walk of its own, and with shift the
    // keys turn the player instead of moving.
    WalkingFrame& w = g.walking.frame;
    if (w.chase_mode != CHASE_NONE || !keys_allowed(g) || !any_key_held(g) || shift_dispatched(g))
        return;
    int right = 0, up = 0, dx = 0, dy = 0;
    keys_held(g, right, up);
    if (right == 0 && up == 0)
        return;
    wasd_step_dir(g.map.camera.yaw, right, up, dx, dy);
    const int tx = last_x + dx, ty = last_y + dy;
    // The step is shown before the server answers, so a blocked cell has to be refused here.
    if (!walkable(g.map.altitude, tx, ty))
        return;
    KeshNet& net = *g.net;
    net.send_walk_to_xy(static_cast<uint16_t>(tx), static_cast<uint16_t>(ty));
    // The next step starts at once, without waiting for the server's answer.
    OwnWalk& walk = net.walk_;
    walk.path = WalkPath{};
    walk.path.cells[0] = static_cast<int16_t>(last_x);
    walk.path.cells[1] = static_cast<int16_t>(last_y);
    walk.path.cells[2] = static_cast<int16_t>(tx);
    walk.path.cells[3] = static_cast<int16_t>(ty);
    // count is in numbers, not cells: two x, y pairs make 4. own_walk takes 3 or fewer as no path.
    walk.path.count = 4;
    walk.path.start_x = static_cast<float>(last_x);
    walk.path.start_y = static_cast<float>(last_y);
    walk.path.started_at = g.frame.frame_steady;
    walk.to_x = static_cast<uint16_t>(tx);
    walk.to_y = static_cast<uint16_t>(ty);
    walk.walking = true;
    // Noted as asked for, so that key_walk and walking_key_down do not send the same cell again.
    w.wasd_last_x = tx;
    w.wasd_last_y = ty;
}

// Gives the position to draw this frame and closes the walk once its path is used up. While the
// walk is under way pos_x and pos_y stay as they were; code that needs the coming cell reads to_x
// and to_y or the path's end.
void own_walk(Game& g, float& px, float& py)
{
    KeshNet& net = *g.net;
    OwnWalk& walk = net.walk_;
    px = walk.pos_x;
    py = walk.pos_y;
    if (!walk.walking || walk.path.count <= 3)
        return;
    float x = 0, y = 0;
    uint8_t facing = 0;
    const bool under_way = walk_path_visual_pos_at(walk.path, walk.speed_ms, g.frame.frame_steady, x, y, facing);
    walk.body_dir = facing;
    px = x;
    py = y;
    if (under_way)
        return;
    // The path's last pair is where the walk ends. Negative values are raised to 0 before the
    // unsigned cast.
    const int last_x = walk.path.cells[walk.path.count - 2], last_y = walk.path.cells[walk.path.count - 1];
    walk.pos_x = static_cast<uint16_t>(std::max(last_x, 0));
    walk.pos_y = static_cast<uint16_t>(std::max(last_y, 0));
    // Must be cleared before key_continuation, which sets it again when it starts the next step
    // and replaces the path that the log line still reads.
    walk.walking = false;
    const long long dur =
        std::chrono::duration_cast<std::chrono::milliseconds>(g.frame.frame_steady - walk.path.started_at).count();
    log_write("[WALK-DONE] at (%u,%u) from (%u,%u) cells=%d dur=%lldms speed=%u chase=%d\n",
              static_cast<unsigned>(walk.pos_x), static_cast<unsigned>(walk.pos_y), static_cast<unsigned>(walk.from_x),
              static_cast<unsigned>(walk.from_y), walk.path.count / 2, dur, static_cast<unsigned>(walk.speed_ms),
              static_cast<int>(g.walking.frame.chase_mode));
    key_continuation(g, last_x, last_y);
}

// ---- smoothed position and camera ---------------------------------------------------------------

void smooth_and_camera(Game& g, float px, float py, float dt)
{
    WalkingState& ws = g.walking;
    WalkingFrame& w = ws.frame;
    Camera& cam = g.map.camera;
    const AppSettings& s = g.settings;
    const float ddx = px - ws.sp_x, ddy = py - ws.sp_y;
    // A position below -9000 marks one that has not been placed yet. That and a jump of more than
    // 4 cells (4 x 4 = 16) are taken over at once, so the player does not slide across the map;
    // shorter moves are eased.
    if (ws.sp_x < -9000.0f || ddx * ddx + ddy * ddy > 16.0f) {
        ws.sp_x = px;
        ws.sp_y = py;
    } else {
        ws.sp_x = ease(ws.sp_x, px, 25.0f, dt);
        ws.sp_y = ease(ws.sp_y, py, 25.0f, dt);
    }
    // Only across the ground: the own character's ground height eases the camera's height
    // (update_own_ground_height), so terrain and sprites share one height on slopes.
    cam.target[0] = ease(cam.target[0], ws.sp_x + 0.5f, 18.0f, dt);
    // Half a cell puts the target on the cell's centre, and world z is the negated map y.
    cam.target[2] = ease(cam.target[2], -(ws.sp_y + 0.5f), 18.0f, dt);
    // Sky and fixed-light maps keep the target over the map; on the others the world passes
    // keep the whole view inside it.
    const Altitude& grid = g.map.altitude;
    if ((g.map.map_is_sky || g.map.map_is_indoor) && grid.width > 0 && grid.height > 0) {
        cam.target[0] = std::clamp(cam.target[0], 0.0f, static_cast<float>(grid.width));
        cam.target[2] = std::clamp(cam.target[2], -static_cast<float>(grid.height), 0.0f);
    }
    // Momentum, zoom and sway count a frame after a long pause as 0.1 s at most.
    const float dtc = std::min(dt, 0.1f);

    // With smoothing on, motion leaves its turn in cam_vel and it is applied here, as an angle per
    // frame. During a drag it is cleared after one use, so a mouse held still stops the camera.
    // After the release momentum lets it fade: a frame of 16 ms keeps exp(-0.192), about 83
    // percent.
    if (s.camera_smoothing) {
        cam.yaw += w.cam_vel_yaw;
        cam.pitch += w.cam_vel_pitch;
        if (w.cam_dragging) {
            w.cam_vel_yaw = w.cam_vel_pitch = 0.0f;
        } else if (s.camera_momentum) {
            w.cam_vel_yaw *= std::exp(-12.0f * dtc);
            w.cam_vel_pitch *= std::exp(-12.0f * dtc);
        } else {
            w.cam_vel_yaw = w.cam_vel_pitch = 0.0f;
        }
    } else if (!w.cam_dragging) {
        w.cam_vel_yaw = w.cam_vel_pitch = 0.0f;
    }
    // The fade only nears zero; the cut brings the camera to rest.
    if (std::fabs(w.cam_vel_yaw) < 0.00001f)
        w.cam_vel_yaw = 0.0f;
    if (std::fabs(w.cam_vel_pitch) < 0.00001f)
        w.cam_vel_pitch = 0.0f;
    cam.pitch = std::clamp(cam.pitch, cam.pitch_min, cam.pitch_max);
    // A yaw_max of 1e8 or more stands for a camera without yaw limits.
    if (cam.yaw_max < 1e8f)
        cam.yaw = std::clamp(cam.yaw, cam.yaw_min, cam.yaw_max);

    // The last 0.1 is jumped, since easing alone would not end the animation.
    if (s.camera_smooth_zoom && w.zoom_animating) {
        cam.distance = ease(cam.distance, w.zoom_target, 10.0f, dtc);
        if (std::fabs(cam.distance - w.zoom_target) < 0.1f) {
            cam.distance = w.zoom_target;
            w.zoom_animating = 0;
        }
    }

    // Idle sway: applied as the change from last frame's sway, so it never accumulates.
    const uint32_t now = w.frame_now_ms;
    // A walk, a drag or a turning camera restarts the idle time and fades the sway out at rate 5.
    // After 2 seconds of rest it comes in at rate 0.5, ten times slower.
    const bool active = g.net->walk_.walking || w.cam_dragging || std::fabs(w.cam_vel_yaw) >= 0.0001f ||
                        std::fabs(w.cam_vel_pitch) >= 0.0001f;
    float goal = 0.0f, rate = 5.0f;
    if (active) {
        w.idle_since_ms = now;
    } else if (s.camera_idle_sway && now - w.idle_since_ms > 2000) {
        goal = 1.0f;
        rate = 0.5f;
    }
    w.sway_blend = ease(w.sway_blend, goal, rate, dtc);
    if (w.sway_blend < 0.001f)
        w.sway_blend = 0.0f;
    float sway_yaw = 0, sway_pitch = 0;
    idle_sway(static_cast<float>(g.frame.frame_ticks) / 1000.0f, s.camera_idle_sway_strength, w.sway_blend, sway_yaw,
              sway_pitch);
    // At blend 0 the new sway is 0, so these lines take out what the last frame added and the yaw
    // returns to where the player left it. That needs the prev values stored in every frame, also
    // without sway.
    cam.yaw += sway_yaw - w.prev_sway_yaw;
    cam.pitch = std::clamp(cam.pitch + (sway_pitch - w.prev_sway_pitch), cam.pitch_min, cam.pitch_max);
    w.prev_sway_yaw = sway_yaw;
    w.prev_sway_pitch = sway_pitch;

    const WorldCues& cues = g.net->cues_;
    // Runs in each frame while the cue is set, after the player's own turn, zoom and sway have
    // been applied.
    if (cues.camera_info_set)
        cam.follow_cue(cues.camera_info[0], cues.camera_info[1], cues.camera_info[2]);
    // Written anew and not added up, so the offset is back at 0 once the shake is over.
    shake_offset(g.frame.frame_ticks, w.shake_start_ms, w.shake_end_ms, cam.offset[0], cam.offset[2]);
    cam.offset[1] = 0.0f;
}

// ---- footsteps ----------------------------------------------------------------------------------

void footsteps(Game& g)
{
    WalkingFrame& w = g.walking.frame;
    const OwnWalk& walk = g.net->walk_;
    if (!g.settings.footstep_sounds || !walk.walking)
        return;
    const uint32_t now = w.frame_now_ms;
    // In the first frame of a walk the first sound is set 80 ms ahead. walking_step updates the
    // flag only after this function has run, so here it still tells of the last frame.
    if (!w.footsteps_were_walking)
        w.next_footstep_ms = now + 80;
    const uint32_t interval = footstep_interval(walk.speed_ms);
    // When the player speeds up, a wait set at the slower pace is cut to the new interval: with
    // 500 ms left and an interval of 300 it becomes 300.
    if (w.next_footstep_ms > now + interval)
        w.next_footstep_ms = now + interval;
    if (now < w.next_footstep_ms)
        return;
    const Altitude& a = g.map.altitude;
    // The smoothed position is where the character is drawn, so the water sound begins when it is
    // seen to get there.
    const int cx = static_cast<int>(g.walking.sp_x), cy = static_cast<int>(g.walking.sp_y);
    bool water = false;
    if (cx >= 0 && cy >= 0 && cx < a.width && cy < a.height) {
        const size_t i = static_cast<size_t>(cy) * static_cast<size_t>(a.width) + static_cast<size_t>(cx);
        water = i < a.cells.size() && (a.cells[i].flags & 0x04) != 0;
    }
    // The last argument runs from 0.92 to 1.079 with the tick, which varies repeated steps.
    play_loose_sound(g.sfx, prefer_mp3(footstep_sound_path(g.exe_folder, water, now)), g.settings.footstep_volume,
                     0.92f + static_cast<float>(now % 160) / 1000.0f);
    w.next_footstep_ms = now + interval;
}

// ---- the chase ----------------------------------------------------------------------------------

void chase_tick(Game& g)
{
    // One tick of the pending action. Out of reach it sends a walk and returns; in reach it waits
    // for the walk to end, sends the action and clears the chase, so a chase fires once. Attack
    // and pickup are thus sent in a later tick than the walk, while skills already go out together
    // with it.
    WalkingFrame& w = g.walking.frame;
    if (w.chase_mode == CHASE_NONE || !in_game(g) || g.frame.player_dead)
        return;
    KeshNet& net = *g.net;
    const OwnWalk& walk = net.walk_;
    const uint32_t now = w.frame_now_ms;
    int cpx = walk.pos_x, cpy = walk.pos_y;
    // Reach is measured from where the current walk will end, so a walk that already leads into
    // reach is left to finish instead of being planned again.
    if (walk.walking && walk.path.count > 3) {
        cpx = walk.path.cells[walk.path.count - 2];
        cpy = walk.path.cells[walk.path.count - 1];
    }
    const bool trace = now - w.chase_log_ms > 200;
    if (trace) {
        w.chase_log_ms = now;
        log_write("[CHASE-TICK] mode=%d aid=%u cpx=%d cpy=%d start=(%d,%d) walking=%d wp_total=%d\n",
                  static_cast<int>(w.chase_mode), w.chase_target_id, cpx, cpy, static_cast<int>(walk.pos_x),
                  static_cast<int>(walk.pos_y), walk.walking ? 1 : 0, walk.path.count);
    }
    int tx = w.chase_ground_x, ty = w.chase_ground_y;
    if (w.chase_mode != CHASE_GROUND) {
        // The entity is looked up anew in each tick, since it may have left in the meantime; that
        // ends the chase. A ground cast has no entity and keeps its clicked cell.
        const auto e = net.world_.entities.find(w.chase_target_id);
        if (e == net.world_.entities.end()) {
            log_write("[CHASE] target aid=%u NOT FOUND in entities, clearing\n", w.chase_target_id);
            w.chase_target_id = 0;
            w.chase_mode = CHASE_NONE;
            return;
        }
        const Entity& t = e->second;
        tx = t.x;
        ty = t.y;
        // A walking target is taken where it is drawn now, rounded to a cell, and not at its
        // stored cell. A speed of 0 is replaced by 150 ms per cell.
        if (t.moving && t.path.count > 3) {
            float fx = 0, fy = 0;
            uint8_t facing = 0;
            walk_path_visual_pos_at(t.path, t.speed ? t.speed : 150.0f, g.frame.frame_steady, fx, fy, facing);
            tx = static_cast<int>(std::lround(fx));
            ty = static_cast<int>(std::lround(fy));
        }
    }
    const int reach = chase_reach(w.chase_mode, net.status_.attack_range, w.chase_skill_range);
    const int dist = chase_distance(cpx, cpy, tx, ty);
    if (trace)
        log_write("[CHASE-TICK] tx=%d ty=%d reach=%d dist=%d chase_skill_range=%d\n", tx, ty, reach, dist,
                  static_cast<int>(w.chase_skill_range));
    if (dist > reach) {
        // Keeps walks to a moving target at least 300 ms apart. Zero means that none was sent yet;
        // code that starts a chase sets it to 0 so that the first walk goes out at once.
        if (w.chase_repath_ms != 0 && now - w.chase_repath_ms <= 300)
            return;
        const ChaseGoal goal = chase_goal(w.chase_mode, cpx, cpy, tx, ty, reach);
        log_write("[CHASE-REPATH] walk to (%d,%d) [ideal (%d,%d)] walk_dist=%d limited=%d\n", goal.x, goal.y,
                  goal.ideal_x, goal.ideal_y, goal.walk_distance, goal.limited ? 1 : 0);
        net.send_walk_to_xy(static_cast<uint16_t>(std::max(goal.x, 0)), static_cast<uint16_t>(std::max(goal.y, 0)));
        // The skill follows right behind the walk, and chase_skill_sent keeps the switch below
        // from sending it again on arrival. A further repath sends both anew.
        if (w.chase_mode == CHASE_SKILL) {
            log_write("[CHASE-REPATH] sending skill %u lv=%d to aid=%u (back-to-back with walk)\n",
                      static_cast<unsigned>(w.chase_skill_id), static_cast<int>(w.chase_skill_level),
                      w.chase_target_id);
            net.send_use_skill_to(w.chase_skill_id, w.chase_skill_level, w.chase_target_id);
            w.chase_skill_sent = 1;
        } else if (w.chase_mode == CHASE_GROUND) {
            log_write("[CHASE-REPATH] sending ground skill %u lv=%d at (%d,%d) (back-to-back with walk)\n",
                      static_cast<unsigned>(w.chase_skill_id), static_cast<int>(w.chase_skill_level),
                      static_cast<int>(w.chase_ground_x), static_cast<int>(w.chase_ground_y));
            net.send_use_skill_to_ground(w.chase_skill_id, w.chase_skill_level, w.chase_ground_x, w.chase_ground_y);
            w.chase_skill_sent = 1;
        }
        // Tick 0 is stored as 1, because 0 stands for no walk sent.
        w.chase_repath_ms = now == 0 ? 1 : now;
        return;
    }
    // In reach is so far only the walk's end cell; the player is still on the way there.
    if (walk.walking)
        return;
    log_write("[CHASE] *** FIRING *** mode=%d dist=%d reach=%d player_pos=(%d,%d) target=(%d,%d) skill_dispatched=%d\n",
              static_cast<int>(w.chase_mode), dist, reach, cpx, cpy, tx, ty, static_cast<int>(w.chase_skill_sent));
    switch (w.chase_mode) {
    // With reach 1 and the rounding of chase_distance, an item two cells away in a straight line
    // is asked for without a step.
    case CHASE_PICKUP:
        net.send_pickup_item(w.chase_target_id);
        break;
    case CHASE_ATTACK:
        // left_press sets attack_continuous; a release before the player arrives clears it, and
        // the attack sent here is then a single one.
        net.send_attack(w.chase_target_id, w.attack_continuous != 0);
        g.own.own_attack_ms = 0; // the swing of this attack starts when the server reports it
        break;
    case CHASE_SKILL: {
        // Already sent if a repath brought the player here. Only a cast that needed no walk still
        // has to go out.
        if (!w.chase_skill_sent)
            net.send_use_skill_to(w.chase_skill_id, w.chase_skill_level, w.chase_target_id);
        g.map.last_combat_ms = now;
        g.own.cast_pose_target = w.chase_target_id;
        if (const int d = pose_toward(g, static_cast<float>(tx), static_cast<float>(ty)); d >= 0)
            g.own.pose_dir = d;
        break;
    }
    case CHASE_GROUND: {
        if (!w.chase_skill_sent)
            net.send_use_skill_to_ground(w.chase_skill_id, w.chase_skill_level, w.chase_ground_x, w.chase_ground_y);
        g.map.last_combat_ms = now;
        if (const int d = pose_toward(g, static_cast<float>(tx), static_cast<float>(ty)); d >= 0)
            g.own.pose_dir = d;
        g.own.cast_pose_target = 0;
        break;
    }
    default:
        break;
    }
    // Without this the next tick would send the action again.
    w.chase_target_id = 0;
    w.chase_mode = CHASE_NONE;
    w.chase_skill_sent = 0;
}

// ---- key walking --------------------------------------------------------------------------------

void key_walk(Game& g)
{
    // Starts a key walk from standing. While a walk runs it does nothing and leaves the next cell
    // to key_continuation, which follows without a pause.
    WalkingFrame& w = g.walking.frame;
    if (!keys_allowed(g))
        return;
    if (!any_key_held(g)) {
        // Letting go of all keys forgets the last target, so the next press may ask for the same
        // cell again, even one the server refused.
        w.wasd_last_x = w.wasd_last_y = -1;
        return;
    }
    if (shift_dispatched(g) || g.net->walk_.walking)
        return;
    int right = 0, up = 0, dx = 0, dy = 0;
    keys_held(g, right, up);
    if (right == 0 && up == 0)
        return;
    wasd_step_dir(g.map.camera.yaw, right, up, dx, dy);
    int tx = g.net->walk_.pos_x + dx, ty = g.net->walk_.pos_y + dy;
    clamp_to_map(g, tx, ty);
    // This cell has been asked for already; without the test the request would go out in every
    // frame until the walk begins.
    if (tx == w.wasd_last_x && ty == w.wasd_last_y)
        return;
    g.net->send_walk_to_xy(static_cast<uint16_t>(tx), static_cast<uint16_t>(ty));
    w.wasd_last_x = tx;
    w.wasd_last_y = ty;
}

// ---- navigation ---------------------------------------------------------------------------------

// The server's route request starts the guidance; while it runs its cell path is kept up to
// date from the player's cell and drawn as the trail. The player walks the route themselves.
void navigation_step(Game& g)
{
    if (g.frame.app_state != RENDERING || !g.map.map_ready)
        return;
    KeshNet& net = *g.net;
    Navigation& nav = g.data.navigation;
    const std::string& map = net.character_.map_name;
    if (net.cues_.nav_active) {
        // Cleared as it is taken, so one request starts one route search and not another in the
        // next frame.
        net.cues_.nav_active = false;
        nav.set_target(map, net.walk_.pos_x, net.walk_.pos_y, net.cues_.nav_map, net.cues_.nav_target.x,
                       net.cues_.nav_target.y);
        if (nav.state == Navigation::IDLE)
            g.world.nav_trail.clear(); // no route: the last route's trail goes with it
    }
    if (nav.state == Navigation::IDLE || !grid_loaded(g))
        return;
    nav.update(map, net.walk_.pos_x, net.walk_.pos_y, g.map.altitude);
    g.world.nav_trail.update(nav.path, g.map.altitude);
}

// ---- mouse --------------------------------------------------------------------------------------

void ground_target_click(Game& g, int mx, int my)
{
    // Casts at the clicked cell at once when it is in range, otherwise by way of a CHASE_GROUND
    // chase. A skill on cooldown ends the aim.
    WalkingFrame& w = g.walking.frame;
    KeshNet& net = *g.net;
    if (skill_on_cooldown(g, w.ground_target_skill)) {
        net.push_system_message("Skill is on cooldown.");
        w.ground_target_mode = 0;
        return;
    }
    int gx = 0, gy = 0;
    if (!pick_at(g, mx, my, gx, gy))
        return; // a miss leaves the mode on
    const SkillEntry* s = learned_skill(net, w.ground_target_skill);
    const int range = s ? s->range : 0;
    const OwnWalk& walk = net.walk_;
    // During a walk the distance counts from its destination, not from the cell the player is
    // leaving.
    const int px = walk.walking ? walk.to_x : walk.pos_x, py = walk.walking ? walk.to_y : walk.pos_y;
    // The longer axis counts as the distance here, unlike in chase_distance: from (10, 10) to (19,
    // 15) it is 9, so a range of 9 casts at once. A skill that is not in the list has range 0,
    // which covers only the player's own cell.
    const int dist = std::max(std::abs(px - gx), std::abs(py - gy));
    log_write("[CLICK-GROUND] skill=%u lv=%d target=(%d,%d) player=(%d,%d) dist=%d sk_range=%d walking=%d on_cd=%d\n",
              static_cast<unsigned>(w.ground_target_skill), static_cast<int>(w.ground_target_level), gx, gy, px, py,
              dist, range, walk.walking ? 1 : 0, 0);
    if (range >= dist) {
        log_write("[CLICK-GROUND] IN RANGE \xE2\x86\x92 cast directly\n");
        net.send_use_skill_to_ground(w.ground_target_skill, w.ground_target_level, static_cast<int16_t>(gx),
                                     static_cast<int16_t>(gy));
        g.map.last_combat_ms = g.frame.frame_ticks;
        if (const int d = pose_toward(g, static_cast<float>(gx), static_cast<float>(gy)); d >= 0)
            g.own.pose_dir = d;
    } else {
        log_write("[CLICK-GROUND] OUT OF RANGE \xE2\x86\x92 chase mode CHASE_GROUND range=%d\n", range);
        w.chase_mode = CHASE_GROUND;
        w.chase_target_id = 0;
        w.chase_skill_id = w.ground_target_skill;
        w.chase_skill_level = w.ground_target_level;
        w.chase_ground_x = static_cast<int16_t>(gx);
        w.chase_ground_y = static_cast<int16_t>(gy);
        w.chase_skill_range = static_cast<int16_t>(range);
        // With both values at 0 the first chase_tick that finds the cell out of reach sends walk
        // and skill without waiting.
        w.chase_skill_sent = 0;
        w.chase_repath_ms = 0;
    }
    w.ground_target_mode = 0;
    g.own.cast_pose_target = 0;
}

// Unlike a ground cast this goes through the chase even in range; chase_tick then casts without a
// walk if the player stands in reach. A click that hits no entity leaves the aim on.
void entity_target_click(Game& g, int mx, int my)
{
    WalkingFrame& w = g.walking.frame;
    KeshNet& net = *g.net;
    const std::vector<EntityHit>& hits = g.entity_state.entity_hits;
    // Anything but a ground item, within 32 px whatever the sticky setting says.
    const int best = nearest_entity_hit(hits, static_cast<float>(mx), static_cast<float>(my), 32.0f,
                                        [](uint8_t type) { return type != 2; });
    if (best < 0)
        return;
    if (skill_on_cooldown(g, w.entity_target_skill)) {
        net.push_system_message("Skill is on cooldown.");
        w.entity_target_mode = 0;
        return;
    }
    const uint32_t id = hits[static_cast<size_t>(best)].id;
    const SkillEntry* s = learned_skill(net, w.entity_target_skill);
    w.chase_skill_range = static_cast<int16_t>(s ? std::max<int>(s->range, 1) : 0);
    // The position serves the log line only. A target that has left is dropped by chase_tick.
    int tx = -1, ty = -1;
    if (const auto e = net.world_.entities.find(id); e != net.world_.entities.end()) {
        tx = e->second.x;
        ty = e->second.y;
    }
    const OwnWalk& walk = net.walk_;
    const int px = walk.walking ? walk.to_x : walk.pos_x, py = walk.walking ? walk.to_y : walk.pos_y;
    log_write("[CLICK-ENTITY] skill=%u lv=%d aid=%u target=(%d,%d) player=(%d,%d) dist=%d sk_range=%d walking=%d\n",
              static_cast<unsigned>(w.entity_target_skill), static_cast<int>(w.entity_target_level), id, tx, ty, px, py,
              std::max(std::abs(px - tx), std::abs(py - ty)), static_cast<int>(w.chase_skill_range),
              walk.walking ? 1 : 0);
    w.chase_mode = CHASE_SKILL;
    w.chase_target_id = id;
    w.chase_skill_id = w.entity_target_skill;
    w.chase_skill_level = w.entity_target_level;
    w.chase_skill_sent = 0;
    w.chase_repath_ms = 0;
    g.own.cast_pose_target = id;
    w.entity_target_mode = 0;
}

// Sorts a click by precedence: a room sign, a ground aim, an entity aim, a turn with shift, an
// entity, and last the ground. Only a monster or the ground sets left_held, so walking_hold_repeat
// does nothing after a cast, a turn with shift or a click on an item.
void left_press(Game& g, int mx, int my)
{
    WalkingFrame& w = g.walking.frame;
    // A room sign under the pointer takes the click (the overhead pass joins or asks the
    // password); the player does not walk there as well.
    if (!can_act(g) || inside_any(g.overhead.sign_boxes, static_cast<float>(mx), static_cast<float>(my)))
        return;
    KeshNet& net = *g.net;
    const uint32_t now = g.frame.frame_ticks;
    if (w.ground_target_mode) {
        ground_target_click(g, mx, my);
        return;
    }
    if (w.entity_target_mode) {
        entity_target_click(g, mx, my);
        return;
    }
    if (shift_dispatched(g)) {
        int cx = 0, cy = 0;
        if (pick_at(g, mx, my, cx, cy))
            face_cell(g, cx, cy);
        return;
    }
    const std::vector<EntityHit>& hits = g.entity_state.entity_hits;
    const int hit = pick_entity_hit(hits, static_cast<float>(mx), static_cast<float>(my), g.settings.sticky_targeting);
    if (hit >= 0) {
        const uint32_t id = hits[static_cast<size_t>(hit)].id;
        const auto e = net.world_.entities.find(id);
        // The type comes from the live entity, as the hit record may be older. An entity that is
        // gone gets 0xFF and takes the last branch.
        const uint8_t type = e == net.world_.entities.end() ? 0xFF : e->second.type;
        if (type == 5) {
            w.chase_target_id = id;
            w.chase_mode = CHASE_ATTACK;
            w.press_x = mx;
            w.press_y = my;
            // Ctrl at the press makes left_release leave the attack running.
            w.attack_keep = ctrl_dispatched(g) ? 1 : 0;
            w.press_ms = now;
            w.attack_press_target = id;
            w.press_moved = 0;
            w.left_held = 1;
            w.chase_repath_ms = 0;
            w.attack_continuous = 1;
        } else if (type == 2) {
            w.chase_target_id = id;
            w.chase_mode = CHASE_PICKUP;
            w.chase_repath_ms = 0;
            w.attack_continuous = 0;
        } else {
            net.send_npc_click(id);
        }
        return;
    }
    // A sitting player turns toward the cell and stays seated.
    if (net.own_.sitting) {
        int cx = 0, cy = 0;
        if (pick_at(g, mx, my, cx, cy))
            face_cell(g, cx, cy);
    } else {
        // A click on the ground gives up the chase even if the cell then proves not walkable.
        w.chase_target_id = 0;
        w.chase_mode = CHASE_NONE;
        w.head_dir = 0;
        net.walk_.head_dir = 0;
        int x = 0, y = 0;
        if (pick_at(g, mx, my, x, y) && walkable(g.map.altitude, x, y)) {
            OwnWalk& walk = net.walk_;
            if (!walk.walking && x == walk.pos_x && y == walk.pos_y) {
                // Standing on it: nothing to do.
            } else if (walk.walking && ((x == walk.pos_x && y == walk.pos_y) || (x == walk.to_x && y == walk.to_y))) {
                // A click on pos_x, pos_y or on the destination ends the walk on this side; no
                // message is sent.
                walk.walking = false;
                walk.path = WalkPath{};
            } else {
                // Has to go, or walking_hold_repeat would take the attack as still running and not
                // follow the held pointer.
                net.own_.attack_target = 0;
                net.send_walk_to_xy(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
                w.press_ms = now;
                // walking_hold_repeat compares with this cell and sends a walk only when the
                // pointer reaches another one.
                w.last_click_cell_x = x;
                w.last_click_cell_y = y;
            }
        }
    }
    w.press_x = mx;
    w.press_y = my;
    w.press_moved = 0;
    w.left_held = 1;
}

// Ends what left_press began. With attack_keep the attack runs on. Otherwise a running attack is
// sent once more with continuous off, and a chase still on its way loses attack_continuous, so it
// asks for a single attack on arrival.
void left_release(Game& g)
{
    WalkingFrame& w = g.walking.frame;
    if (w.attack_keep) {
        w.left_held = 0;
        w.attack_keep = 0;
        w.attack_press_target = 0;
        return;
    }
    if (g.net) {
        if (g.net->own_.attack_target != 0)
            g.net->send_attack(g.net->own_.attack_target, false);
        if (w.chase_mode == CHASE_ATTACK)
            w.attack_continuous = 0;
    }
    w.left_held = 0;
    w.attack_press_target = 0;
}

// With an aim on, the click only cancels it and does not begin a camera drag.
void right_press(Game& g, int mx, int my)
{
    WalkingFrame& w = g.walking.frame;
    if (w.ground_target_mode) {
        w.ground_target_mode = 0;
        return;
    }
    if (w.entity_target_mode) {
        w.entity_target_mode = 0;
        return;
    }
    const uint32_t now = g.frame.frame_ticks;
    Camera& cam = g.map.camera;
    // A second press within 349 ms puts the camera back to yaw 0 and pitch -0.75, as far as its
    // limits allow. Setting last_rclick to 0 keeps a third quick press from counting as another
    // double click.
    if (w.last_rclick != 0 && now - w.last_rclick <= 349) {
        cam.yaw = std::clamp(0.0f, cam.yaw_min, cam.yaw_max);
        cam.pitch = std::clamp(-0.75f, cam.pitch_min, cam.pitch_max);
        w.last_rclick = 0;
    } else {
        w.last_rclick = now;
    }
    w.cam_dragging = 1;
    w.drag_origin_x = mx;
    w.drag_origin_y = my;
}

// Turns by the movement since the last event, because the origin moves along at the end: from 100
// to 110 and on to 115 gives 10, then 5. With smoothing the turn is only stored for
// smooth_and_camera; without it the camera turns here, within the same limits.
void motion(Game& g, int mx, int my)
{
    WalkingFrame& w = g.walking.frame;
    if (!w.cam_dragging)
        return;
    const AppSettings& s = g.settings;
    float dx = static_cast<float>(mx - w.drag_origin_x) * s.camera_speed;
    float dy = static_cast<float>(my - w.drag_origin_y) * s.camera_speed;
    if (s.camera_invert_x)
        dx = -dx;
    if (s.camera_invert_y)
        dy = -dy;
    Camera& cam = g.map.camera;
    if (s.camera_smoothing) {
        w.cam_vel_yaw = -dx;
        w.cam_vel_pitch = -dy;
    } else {
        cam.yaw -= dx;
        cam.pitch -= dy;
    }
    cam.pitch = std::clamp(cam.pitch, cam.pitch_min, cam.pitch_max);
    if (cam.yaw_max < 1e8f)
        cam.yaw = std::clamp(cam.yaw, cam.yaw_min, cam.yaw_max);
    w.drag_origin_x = mx;
    w.drag_origin_y = my;
}

void wheel(Game& g, float amount)
{
    WalkingFrame& w = g.walking.frame;
    Camera& cam = g.map.camera;
    if (g.settings.camera_smooth_zoom) {
        // Notches during a running zoom add to its target: from distance 100, two of them give 80
        // and then 60, if the limits allow. A fresh zoom starts from the present distance, as the
        // old target may no longer fit.
        if (!w.zoom_animating)
            w.zoom_target = cam.distance;
        w.zoom_animating = 1;
        w.zoom_target = std::clamp(w.zoom_target - 20.0f * amount, cam.distance_min, cam.distance_max);
    } else {
        cam.distance = std::clamp(cam.distance - 20.0f * amount, cam.distance_min, cam.distance_max);
    }
}

} // namespace

// =============================================================================================
// Public functions
// =============================================================================================

bool skill_on_cooldown(const Game& g, uint16_t skill)
{
    // The own cast holds back every skill until it ends; after that only the skill's own entry
    // counts. The unsigned difference of ticks stays right when the counter wraps.
    const uint32_t now = g.frame.frame_ticks;
    if (now < g.walking.frame.own_cast_end_ms)
        return true;
    if (!g.net)
        return false;
    for (const SkillCooldown& c : g.net->skills_.cooldowns)
        if (c.skill_id == skill && now - c.started_at < c.duration_ms)
            return true;
    return false;
}

// Turns the player on the spot and takes the new pose over at once. Body and head are sent
// together, since face_toward may pick the neighbouring body direction to suit the head. The
// player's own cell sends nothing.
void face_cell(Game& g, int x, int y)
{
    if (!g.net)
        return;
    KeshNet& net = *g.net;
    const Facing f = face_toward(net.walk_.pos_x, net.walk_.pos_y, net.walk_.body_dir, x, y);
    if (!f.send)
        return;
    net.send_change_dir(f.body, f.head);
    g.own.pose_dir = f.body;
    g.walking.frame.head_dir = f.head;
}

// The chase's timer, skill and range stay as they are; code that starts a chase sets the ones it
// needs.
void clear_chase(Game& g)
{
    g.walking.frame.chase_mode = CHASE_NONE;
    g.walking.frame.chase_target_id = 0;
    g.walking.frame.chase_skill_sent = 0;
}

// Drops the chase, the attack and the pressed button. Aims, held keys and the camera drag survive;
// reset_player_actions clears those too.
void drop_map_actions(Game& g)
{
    WalkingFrame& w = g.walking.frame;
    clear_chase(g);
    w.left_held = 0;
    w.attack_press_target = 0;
    w.attack_keep = 0;
    g.own.own_attack_target = 0;
}

void reset_player_actions(Game& g)
{
    drop_map_actions(g);
    WalkingFrame& w = g.walking.frame;
    w.ground_target_mode = 0;
    w.entity_target_mode = 0;
    w.own_cast_end_ms = 0;
    // -1 is no cell of the map, so the next key step cannot be taken for a repeat.
    w.wasd_last_x = w.wasd_last_y = -1;
    w.press_moved = 0;
    w.cam_dragging = 0;
    // The held flags go too, or key_walk would walk on with them after the reset.
    g.frame.key_w_held = g.frame.key_a_held = g.frame.key_s_held = g.frame.key_d_held = 0;
    reset_own_action(g.own);
    g.own.cast_pose_target = 0;
}

namespace {

// Ground or entity targeting on for a skill: the next click on a cell or on an entity casts it.
void start_skill_targeting(Game& g, uint16_t skill, int16_t level, bool ground, const char* from)
{
    // Nothing is sent yet. The stored skill and level go out with the click that finds a target,
    // which left_press hands on as long as the mode is set.
    WalkingFrame& w = g.walking.frame;
    if (ground) {
        w.ground_target_mode = 1;
        w.ground_target_skill = skill;
        w.ground_target_level = level;
    } else {
        w.entity_target_mode = 1;
        w.entity_target_skill = skill;
        w.entity_target_level = level;
    }
    log_write("[AIM] skill=%u lv=%d %s targeting on (%s)\n", static_cast<unsigned>(skill), static_cast<int>(level),
              ground ? "ground" : "entity", from);
}

} // namespace

// `held` marks a repeat of a key kept down: it may cast a self cast or use an item again, but
// neither restarts an aim nor puts equipment on and off. Empty slots, indices out of range and
// skills below level 1 do nothing.
void use_hotbar_slot(Game& g, int bar, int slot, bool held)
{
    if (!in_game(g) || bar < 0 || bar > 4 || slot < 0 || slot >= HOTBAR_SLOTS)
        return;
    const uint8_t kind = g.settings.skill_slot_kind[bar][slot];
    const uint16_t id = g.settings.skill_slot[bar][slot];
    if (kind == 0 || id == 0)
        return;
    KeshNet& net = *g.net;
    if (kind == 1) {
        const SkillEntry* s = learned_skill(net, id);
        if (!s || s->level < 1)
            return;
        switch (const SkillUse use = skill_use_of(s->target_type)) {
        case SkillUse::GroundMode:
        case SkillUse::EntityMode:
            if (held)
                return; // the aim the press started is on
            start_skill_targeting(g, id, 0, use == SkillUse::GroundMode, "skill bar");
            ui_sound_hook("click");
            return;
        case SkillUse::SelfCast:
            if (skill_on_cooldown(g, id)) {
                if (!held) // once for the press, not again for every repeat of the key
                    net.push_system_message("Skill is on cooldown.");
                return;
            }
            // A self cast names the player's own entity as its target and needs no chase.
            net.send_use_skill_to(id, 0, net.character_.entity_id);
            g.map.last_combat_ms = g.frame.frame_ticks;
            return;
        }
    } else if (kind == 2) {
        for (const InventoryItem& it : net.inventory_.items) {
            if (it.item_id != id)
                continue;
            // Location 0 is an item to use, any other value a place to wear it. The first item
            // with the slot's id decides, and the rest of the inventory is not looked at.
            if (it.location == 0)
                net.send_use_item(it.index);
            else if (held)
                return; // a held key would take the item off and put it on again
            else if (it.worn)
                net.send_unequip_item(it.index);
            else
                net.send_equip_item(it.index, it.location);
            return;
        }
    }
}

void walking_after_poll(Game& g)
{
    // The skill window's cast requests are taken every frame, so none outlives the session
    // it was made in; they start an aim in game only.
    const SkillCastRequest ground = std::exchange(g.windows.skills.ground_skill_request, {});
    const SkillCastRequest target = std::exchange(g.windows.skills.target_skill_request, {});
    if (!in_game(g))
        return;
    KeshNet& net = *g.net;
    navigation_step(g);
    // The own cast as the server reported it: every skill waits until it ends. A cast that is
    // over before its time (broken off by a blow, or struck early) holds nothing back.
    if (net.own_.casting && net.own_.cast_time_ms != 0) {
        // An absolute tick, which skill_on_cooldown compares with the frame's. A cast reported
        // with a time of 0 leaves the old value alone.
        g.walking.frame.own_cast_end_ms = net.own_.cast_started_at + net.own_.cast_time_ms;
        g.hud.own_cast_duration_ms = net.own_.cast_time_ms;
    } else if (!net.own_.casting) {
        g.walking.frame.own_cast_end_ms = 0;
    }
    // The server asks the client to aim a skill: ground or entity by the skill's target kind.
    if (net.autorun_.pending) {
        net.autorun_.pending = false;
        const SkillInfo* info = g_skill_db.find(net.autorun_.skill_id);
        const SkillEntry* learned = learned_skill(net, net.autorun_.skill_id);
        // The learned entry goes before the database, which serves skills the player has not
        // learned. With neither, the bits are 0 and the aim is for an entity.
        const uint32_t bits = learned ? learned->target_type : info ? info->target_type : 0;
        start_skill_targeting(g, net.autorun_.skill_id, static_cast<int16_t>(net.autorun_.level),
                              (bits & SkillEntry::TARGET_GROUND) != 0, "server request");
    }
    // Cast in the skill window, for a skill aimed at a cell or at a character or monster.
    if (ground.pending)
        start_skill_targeting(g, ground.skill_id, ground.level, true, "skill window");
    if (target.pending)
        start_skill_targeting(g, target.skill_id, target.level, false, "skill window");
}

// Acts on the press itself, without waiting for key_walk. The direction comes from the held flags,
// so they must include the new key before the call; `key` matters only while sitting.
void walking_key_down(Game& g, int key)
{
    if (!keys_allowed(g))
        return;
    KeshNet& net = *g.net;
    WalkingFrame& w = g.walking.frame;
    int right = 0, up = 0, dx = 0, dy = 0;
    keys_held(g, right, up);
    if (net.own_.sitting && (key == SDLK_a || key == SDLK_d)) {
        // D turns the head to 1 and A to 2; the same key again brings it back to 0. The body keeps
        // its direction.
        uint32_t head = key == SDLK_d ? 1 : 2;
        if (head == w.head_dir)
            head = 0;
        net.send_change_dir(net.walk_.body_dir, static_cast<uint8_t>(head));
        w.head_dir = head;
        return;
    }
    if (right == 0 && up == 0)
        return;
    wasd_step_dir(g.map.camera.yaw, right, up, dx, dy);
    // With shift the player turns to where the step would lead and stays on the cell.
    if (shift_dispatched(g)) {
        const uint8_t body = dir_of_step(dx, dy);
        net.send_change_dir(body, 0);
        g.own.pose_dir = body;
        w.head_dir = 0;
        return;
    }
    if (!g.map.map_ready || net.walk_.walking)
        return;
    int tx = net.walk_.pos_x + dx, ty = net.walk_.pos_y + dy;
    clamp_to_map(g, tx, ty);
    // As the frame step: the key's repeats ask for no step the server has been asked for already
    // (a cell it refused, or one its answer is on the way to).
    if (tx == w.wasd_last_x && ty == w.wasd_last_y)
        return;
    // Shared with key_walk, which would otherwise send the same step in its next run.
    w.wasd_last_x = tx;
    w.wasd_last_y = ty;
    net.send_walk_to_xy(static_cast<uint16_t>(tx), static_cast<uint16_t>(ty));
}

// Divides events between the windows and the world. A press or a wheel turn is tested at its own
// place; motion goes by WantCaptureMouse, which ImGui works out once per frame.
void walking_mouse_event(Game& g, const SDL_Event& e)
{
    if (g.frame.app_state != RENDERING)
        return;
    // A press or a wheel turn over a window is the window's, one beside every window the
    // world's, also when the pointer got there within this very frame.
    bool gui = ImGui::GetIO().WantCaptureMouse;
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        gui = gui_takes_mouse_at(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
    } else if (e.type == SDL_MOUSEWHEEL) {
        int mx = 0, my = 0;
        pointer_dispatched(g, mx, my); // where the pointer was when the wheel turned
        gui = gui_takes_mouse_at(static_cast<float>(mx), static_cast<float>(my));
    }
    // A release ends what its press on the world began wherever the pointer is then: over a
    // window, or with a popup open (the game menu Escape opened while the button was held).
    if (e.type == SDL_MOUSEBUTTONUP) {
        const WalkingFrame& w = g.walking.frame;
        const bool left = e.button.button == SDL_BUTTON_LEFT, right = e.button.button == SDL_BUTTON_RIGHT;
        const bool worlds_press = (left && (w.left_held || w.attack_keep)) || (right && w.cam_dragging);
        if (gui && !worlds_press)
            return;
        if (left)
            left_release(g);
        else if (right)
            g.walking.frame.cam_dragging = 0;
        return;
    }
    if (gui)
        return;
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT)
            left_press(g, e.button.x, e.button.y);
        else if (e.button.button == SDL_BUTTON_RIGHT)
            right_press(g, e.button.x, e.button.y);
        break;
    case SDL_MOUSEMOTION:
        motion(g, e.motion.x, e.motion.y);
        break;
    case SDL_MOUSEWHEEL:
        // preciseY carries the fractions of a notch that fine wheels and touchpads report; where
        // it is 0 the whole notches in y are used.
        wheel(g, e.wheel.preciseY != 0.0f ? e.wheel.preciseY : static_cast<float>(e.wheel.y));
        break;
    default:
        break;
    }
}

// Lets a held left button follow the pointer: over another monster it starts a chase, over the
// ground it walks on. press_ms is renewed with each of these, so they are at least 200 ms apart.
void walking_hold_repeat(Game& g)
{
    WalkingFrame& w = g.walking.frame;
    if (!w.left_held || !can_act(g))
        return;
    const uint32_t now = g.frame.frame_ticks;
    if (now - w.press_ms <= 199)
        return;
    KeshNet& net = *g.net;
    // The pointer where the dispatched events put it: a move still waiting behind the press's
    // release is not where the held button points yet.
    int mx = 0, my = 0;
    pointer_dispatched(g, mx, my);
    if (!w.press_moved) {
        const int dx = mx - w.press_x, dy = my - w.press_y;
        // The limit of 63 means 8 px: (8, 0) gives 64 and counts as moved, (7, 3) gives 58 and
        // does not. Until then press_ms is renewed and nothing is sent, unless an attack is
        // running. Once set, press_moved stays until the next press.
        if (dx * dx + dy * dy > 63) {
            w.press_moved = 1;
        } else if (net.own_.attack_target == 0) {
            w.press_ms = now;
            return;
        }
    }
    // A monster under the cursor: only monsters count here.
    const std::vector<EntityHit>& hits = g.entity_state.entity_hits;
    const int best =
        nearest_entity_hit(hits, static_cast<float>(mx), static_cast<float>(my),
                           pick_radius(5, g.settings.sticky_targeting != 0), [](uint8_t type) { return type == 5; });
    if (best >= 0) {
        const uint32_t id = hits[static_cast<size_t>(best)].id;
        // A monster already attacked or chased is not started again, but it still ends the
        // function, so the ground under it is not walked to.
        if (id != net.own_.attack_target && id != w.chase_target_id) {
            w.chase_target_id = id;
            w.chase_mode = CHASE_ATTACK;
            w.chase_repath_ms = 0;
            w.attack_continuous = 1;
            w.press_ms = now;
        }
        return;
    }
    // The pointer has slid off the monster; the chase or attack goes on and does not turn into a
    // walk.
    if (w.chase_target_id != 0 || net.own_.attack_target != 0)
        return;
    int x = 0, y = 0;
    if (pick_at(g, mx, my, x, y) && walkable(g.map.altitude, x, y) &&
        (x != w.last_click_cell_x || y != w.last_click_cell_y)) {
        net.send_walk_to_xy(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
        w.last_click_cell_x = x;
        w.last_click_cell_y = y;
        w.press_ms = now;
    }
}

// The order counts: own_walk settles the position and whether the walk is over, which the
// smoothing, the footsteps and the chase then read. It also continues a key walk, so key_walk at
// the end finds the player walking and sends nothing more. frame_now_ms and frame_dt_ms must be
// set before them all.
void walking_step(Game& g)
{
    if (!in_game(g) || !g.map.map_ready)
        return;
    WalkingFrame& w = g.walking.frame;
    w.frame_now_ms = g.frame.frame_ticks;
    // Zero marks the first step, which has no earlier tick to count from; without the test its dt
    // would be the whole tick count.
    w.frame_dt_ms = g.walking.prev_frame_ms == 0 ? 0.0f : static_cast<float>(w.frame_now_ms - g.walking.prev_frame_ms);
    float px = 0, py = 0;
    own_walk(g, px, py);
    smooth_and_camera(g, px, py, w.frame_dt_ms / 1000.0f);
    footsteps(g);
    chase_tick(g);
    key_walk(g);
    // The chat lines since the last frame become speech bubbles.
    OverheadState& over = g.overhead;
    collect_chat_bubbles(g.net->chat_.log, over.chat_seen_count, over.chat_bubbles, w.frame_now_ms,
                         over.own_bubble_text, over.own_bubble_until);
    // Written after the steps, since the frame time and the footsteps compare with the last frame.
    g.walking.prev_frame_ms = w.frame_now_ms;
    w.footsteps_were_walking = g.settings.footstep_sounds && g.net->walk_.walking;
    g.own.own_frame_accum += w.frame_dt_ms; // the own walk animation's time, turned into frames as it draws
}
