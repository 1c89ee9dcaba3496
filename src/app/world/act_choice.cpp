/*
 * Chooses which action and frame of an animation to draw from a set of timers, and tells when a
 * frame's sound is due. Actions lie in groups with one entry per direction, so an index is group x
 * directions + direction. Both choosers rank the states, compute that index, bring it into range
 * and then derive the frame from the time; the result stays invalid when there is no action or
 * frame. No state is kept here: frame_sound_due updates the one its caller passes in.
 */
#include "app/world/act_choice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// choose_player_act turns the kind into an action group; 0 is left for skills without a row. A new
// row also changes the count asserted below the table.
struct SkillMotion {
    uint16_t skill;
    uint8_t kind;
};

// clang-format off
constexpr SkillMotion SKILL_ACTION_TABLE[] = {
    // kind 1: the weapon's attack group
    {5, 1}, {7, 1}, {47, 1}, {56, 1}, {57, 1}, {58, 1}, {61, 1}, {62, 1}, {110, 1}, {136, 1}, {148, 1}, {212, 1},
    {214, 1}, {219, 1}, {250, 1}, {253, 1}, {266, 1}, {271, 1}, {272, 1}, {273, 1}, {316, 1}, {324, 1}, {338, 1},
    {366, 1}, {368, 1}, {370, 1}, {371, 1}, {372, 1}, {394, 1}, {397, 1}, {398, 1}, {399, 1}, {406, 1}, {413, 1},
    {415, 1}, {417, 1}, {419, 1}, {421, 1}, {490, 1}, {502, 1}, {503, 1}, {512, 1}, {513, 1}, {514, 1}, {515, 1},
    {516, 1}, {518, 1}, {519, 1}, {520, 1}, {521, 1}, {525, 1}, {528, 1}, {530, 1}, {544, 1}, {2002, 1}, {2004, 1},
    {2005, 1}, {2006, 1}, {2008, 1}, {2022, 1}, {2023, 1}, {2029, 1}, {2030, 1}, {2031, 1}, {2034, 1}, {2036, 1},
    {2037, 1}, {2257, 1}, {2258, 1}, {2259, 1}, {2260, 1}, {2261, 1}, {2279, 1}, {2280, 1}, {2284, 1}, {2307, 1},
    {2308, 1}, {2309, 1}, {2310, 1}, {2312, 1}, {2314, 1}, {2317, 1}, {2320, 1}, {2321, 1}, {2323, 1}, {2326, 1},
    {2327, 1}, {2329, 1}, {2330, 1}, {2333, 1}, {2343, 1},
    // kind 2: group 5
    {59, 2}, {149, 2}, {152, 2}, {229, 2}, {230, 2}, {231, 2}, {232, 2}, {251, 2}, {337, 2}, {480, 2}, {523, 2},
    {524, 2}, {526, 2}, {1004, 2}, {2278, 2}, {2493, 2},
    // kind 3: group 10
    {42, 3}, {52, 3}, {153, 3}, {2476, 3},
    // kind 4: group 11
    {46, 4}, {379, 4}, {382, 4}, {1009, 4}, {2233, 4}, {2236, 4}, {2288, 4},
    // kind 5: group 3
    {116, 5}, {117, 5}, {118, 5}, {119, 5}, {120, 5}, {121, 5}, {122, 5}, {123, 5}, {124, 5}, {125, 5}, {151, 5},
    {527, 5}, {1013, 5}, {2238, 5}, {2239, 5}, {2249, 5}, {2250, 5}, {2251, 5}, {2252, 5}, {2253, 5}, {2254, 5},
    {2328, 5},
    // kind 6: group 4
    {8, 6},
    // kind 7: no motion
    {1, 7}, {143, 7}, {150, 7}, {358, 7}, {389, 7}, {412, 7}, {414, 7}, {416, 7}, {418, 7}, {420, 7}, {426, 7},
    {2264, 7}, {2265, 7}, {5020, 7}, {5022, 7},
};
// clang-format on
static_assert(std::size(SKILL_ACTION_TABLE) == 156);

// Whole milliseconds of an act delay, at least 1; fallback when the act gives none.
uint32_t delay_ms(float act_delay, uint32_t fallback)
{
    // Callers divide by the result, so it must not be 0: a delay of 0.4 truncates to 0 and is
    // raised to 1.
    if (act_delay > 0.0f)
        return std::max<uint32_t>(1, static_cast<uint32_t>(act_delay));
    return fallback;
}

// Milliseconds since start, never negative (a start in the future gives 0).
uint32_t since(uint32_t now, uint32_t start)
{
    // Unsigned subtraction read as signed stays right when the tick counter wraps: now 5 and start
    // 4294967290 give 11.
    const int32_t d = static_cast<int32_t>(now - start);
    return d > 0 ? static_cast<uint32_t>(d) : 0;
}

// The end is excluded, so equal start and end make an empty window.
bool in_window(uint32_t now, uint32_t start, uint32_t end) { return now >= start && now < end; }

} // namespace

// The order of the tests decides: 40 is a multiple of 5 too but counts as 8 directions, while 10
// gives 2 and 12 gives 4. The result is never above n, and is 0 only for n = 0.
size_t act_directions(size_t n)
{
    if (n <= 2)
        return n;
    if (n == 3)
        return 1;
    if (n == 4)
        return 4;
    if (n > 7 && n % 8 == 0)
        return 8;
    if (n % 5 == 0)
        return n / 5;
    if (n % 3 == 0)
        return n / 3;
    if (n > 8)
        return 8;
    return n;
}

// Rounds radians to the nearest eighth of a turn: 1.0 / 0.785 = 1.27 gives 1. The result may be
// negative or above 7; draw_direction wraps it.
int camera_octant(float yaw) { return static_cast<int>(std::lround(yaw / (std::numbers::pi_v<float> / 4.0f))); }

uint8_t draw_direction(uint8_t facing, int octant)
{
    // % keeps the sign of a negative sum: facing 1 with octant -3 gives -2, which becomes 6.
    int d = (static_cast<int>(facing) + octant) % 8;
    if (d < 0)
        d += 8;
    return static_cast<uint8_t>(d);
}

// The first matching row wins, so a second row for the same skill would have no effect.
uint8_t skill_motion_kind(uint16_t skill_id)
{
    for (const SkillMotion& row : SKILL_ACTION_TABLE)
        if (row.skill == skill_id)
            return row.kind;
    return 0;
}

// Stays within 1 to 8, so it can be divided by: 0 gives 1, 3 gives 3, 12 gives 5 and 16 gives 8.
size_t sound_group_divisor(bool player, size_t n)
{
    if (player)
        return 8;
    if (n > 15)
        return 8;
    return std::max<size_t>(1, std::min<size_t>(n, 5));
}

// The first state that holds wins: dying, sitting, hurt, casting, skill, attack, moving, then
// idle.
ActChoice choose_player_act(const Action& act, const ActTimers& t, uint8_t dir8, int attack_group)
{
    ActChoice c;
    const size_t n = act.actions.size();
    if (n == 0)
        return c;
    const size_t d = dir8 & 7u;
    // A negative group would become a huge index once unsigned, so it is raised to 0.
    const size_t group = static_cast<size_t>(std::max(0, attack_group));
    const bool hurt_now = in_window(t.now, t.hurt_start, t.hurt_end);
    const bool skill_now = t.now < t.skill_end;
    const bool attack_now = t.now < t.attack_end;
    enum { DYING, HURT, CASTING, SKILL, MOVING, ATTACK, IDLE } mode = IDLE;
    size_t a = d;
    if (t.dying) {
        a = 64 + d;
        mode = DYING;
    } else if (t.sitting) {
        // A hit while sitting keeps the sitting action and changes just the frame timing and the
        // hurt flag.
        a = 16 + d;
        c.hurt = hurt_now;
        mode = hurt_now ? HURT : IDLE;
    } else if (hurt_now) {
        a = 48 + d;
        c.hurt = true;
        mode = HURT;
    } else if (t.casting) {
        // Group 12 when the act has it, else group 4.
        a = 96 + d < n ? 96 + d : 32 + d;
        mode = CASTING;
    } else if (skill_now) {
        static constexpr size_t KIND_GROUP[] = {0, 0, 5, 10, 11, 3, 4};
        const uint8_t kind = skill_motion_kind(t.skill_id);
        if (kind == 7)
            a = d;
        else if (kind == 1)
            a = 8 * group + d;
        else if (kind >= 2 && kind <= 6)
            a = 8 * KIND_GROUP[kind] + d;
        else
            a = 12 * 8 + d;
        // Skill 46 in direction 2 is kind 4, group 11, action 90; an act with 56 actions falls
        // back to 34.
        if (a >= n)
            a = 32 + d;
        mode = SKILL;
    } else if (attack_now) {
        a = 8 * group + d;
        mode = ATTACK;
    } else if (t.still_moving) {
        a = 8 + d;
        mode = MOVING;
    }
    // Last bound for the states without a fallback: dying in direction 3 asks for 67, which in an
    // act of 40 becomes 27.
    a %= n;
    const ActAction& action = act.actions[a];
    const size_t count = action.frames.size();
    if (count == 0)
        return c;
    const uint8_t hd = t.walking ? 0 : t.head_dir;
    size_t f = 0;
    if (mode == DYING) {
        // Death is timed on now_steady, not now, and the last frame is held.
        f = since(t.now_steady, t.death_time) / delay_ms(action.delay, 100);
        f = std::min(f, count - 1);
    } else if (c.hurt) {
        f = std::min<size_t>(since(t.now, t.hurt_start) / delay_ms(action.delay, 100), count - 1);
    } else if (mode == CASTING) {
        f = 0;
    } else if (mode == SKILL) {
        // The frames share the skill's whole span: 6 frames over 600 ms take 100 ms each, so 250
        // ms in shows frame 2.
        const uint32_t span = t.skill_end - t.skill_start;
        const uint32_t per = std::max<uint32_t>(1, span / static_cast<uint32_t>(count));
        f = std::min<size_t>(since(t.now, t.skill_start) / per, count - 1);
    } else if (t.still_moving) {
        // Tests the timer and not the mode, so an attack while moving also takes this pace. 150 is
        // the neutral speed: at 300 a delay of 100 becomes 200 ms.
        const uint32_t speed = t.walk_speed ? t.walk_speed : 150;
        const uint32_t delay = delay_ms(action.delay, 150);
        f = (t.now / std::max<uint32_t>(1, delay * speed / 150)) % count;
    } else if (mode == ATTACK) {
        f = (t.now / delay_ms(action.delay, 150)) % count;
    } else {
        // Standing and sitting use the frame as the head direction, which is 0 while walking.
        f = std::min<size_t>(hd, count - 1);
    }
    c.valid = true;
    c.action = a;
    c.frame = f;
    return c;
}

// Groups here are stand, walk, attack, hurt and die, in that order, each act_directions(n) long.
ActChoice choose_object_act(const Action& act, const ActTimers& t, uint8_t dir8)
{
    ActChoice c;
    const size_t n = act.actions.size();
    if (n == 0)
        return c;
    const size_t dirs = act_directions(n);
    const size_t b = dir8 % dirs;
    const bool hurt_now = in_window(t.now, t.hurt_start, t.hurt_end);
    const bool attack_now = t.now < t.attack_end;
    size_t a = b;
    if (t.dying)
        a = 4 * dirs + b;
    else if (hurt_now) {
        a = 3 * dirs + b;
        c.hurt = true;
    } else if (attack_now)
        a = 2 * dirs + b;
    else if (t.still_moving && dirs < n)
        a = dirs + b;
    // A group the act lacks falls back to standing: with 16 actions, dying in direction 3 asks for
    // 35 and gets 3.
    if (a >= n)
        a = b % n;
    const ActAction& action = act.actions[a];
    const size_t count = action.frames.size();
    if (count == 0)
        return c;
    uint32_t delay = delay_ms(action.delay, 100);
    // Only the walk group is scaled by speed, not an attack or hurt action shown while moving.
    if (t.still_moving && a >= dirs && a < 2 * dirs) {
        const uint32_t speed = t.walk_speed ? t.walk_speed : 150;
        delay = std::max<uint32_t>(1, delay * speed / 150);
    }
    size_t f = 0;
    if (t.dying)
        f = std::min<size_t>(since(t.now_steady, t.death_time) / delay, count - 1);
    else if (c.hurt)
        f = std::min<size_t>(since(t.now, t.hurt_start) / delay, count - 1);
    else if (attack_now && t.attack_duration != 0 && count > 1) {
        // Fits one pass of the frames into the attack: 5 frames in 500 ms take 100 ms each.
        // Without a duration the frames loop.
        const uint32_t per = std::max<uint32_t>(1, t.attack_duration / static_cast<uint32_t>(count));
        f = std::min<size_t>(since(t.now, t.attack_start) / per, count - 1);
    } else
        f = (t.now / delay) % count;
    c.valid = true;
    c.action = a;
    c.frame = f;
    return c;
}

bool frame_sound_due(EntSoundState& state, size_t action, size_t frame, size_t group_divisor)
{
    const size_t g = group_divisor ? group_divisor : 1;
    // Comparing groups keeps a mere turn silent: with 8 directions, actions 17 and 19 are both
    // group 2, so the same frame is not due again.
    if (action / g == state.action / g && frame == state.frame)
        return false;
    state.action = action;
    state.frame = frame;
    return true;
}
