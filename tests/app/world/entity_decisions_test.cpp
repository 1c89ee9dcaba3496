// Decisions of the entity pass: which action and frame a sprite shows, how it is placed,
// tinted and faded, what the aimed area covers, what the mouse picks, and the act-frame
// drawing rule shared by every layered sprite.
#include "app/play/picking.h"
#include "app/world/act_choice.h"
#include "app/world/act_draw.h"
#include "app/world/entity_pass.h"
#include "appearance/hat_sprite.h"
#include "appearance/player_sprites.h"
#include "net/walk_path.h"
#include "render/camera.h"
#include "resources/altitude.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

// An act with n actions of `frames` frames each; frame f of action a has one layer at
// (a, f) pixels addressing texture 0, and the given delay.
Action make_act(size_t n, size_t frames, float delay = 100.0f)
{
    Action act;
    act.actions.resize(n);
    for (size_t a = 0; a < n; ++a) {
        act.actions[a].delay = delay;
        // With frames = 0 the actions exist but are empty, a different case from an act with no
        // actions; both have to give an invalid choice.
        act.actions[a].frames.resize(frames);
        for (size_t f = 0; f < frames; ++f) {
            ActLayer layer;
            layer.x = static_cast<int32_t>(a);
            layer.y = static_cast<int32_t>(f);
            act.actions[a].frames[f].layers.push_back(layer);
        }
    }
    return act;
}

// ---- directions -------------------------------------------------------------------------

TEST(ActDirections, ActionCountGivesDirectionsPerGroup)
{
    // The rows follow one order of tests: a multiple of five is five groups, else a multiple of
    // three is three groups, else the whole act is one group of at most 8. So 15 gives 15 / 5 = 3
    // and not 15 / 3 = 5, 12 gives 4, and 11 gives 8 with three actions left over.
    struct Case {
        size_t actions, dirs;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {3, 1}, {4, 4},
        {5, 1},  // five groups of one direction
        {6, 2}, {7, 7}, {8, 8},
        {9, 3},  // three groups of three
        {10, 2}, {11, 8}, {12, 4}, {13, 8}, {15, 3}, {16, 8}, {20, 4}, {40, 8}, {45, 9},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(act_directions(c.actions), c.dirs) << c.actions << " actions";
}

TEST(ActDirections, CameraOctantTurnsTheFacing)
{
    // An eighth of a turn. The octant is the yaw divided by this and rounded, so the facing
    // changes halfway between two directions.
    const float q = std::numbers::pi_v<float> / 4.0f;
    EXPECT_EQ(camera_octant(0.0f), 0);
    EXPECT_EQ(camera_octant(0.49f * q), 0);
    EXPECT_EQ(camera_octant(0.5f * q), 1) << "halves round away from zero";
    EXPECT_EQ(camera_octant(-0.5f * q), -1);
    // The octant keeps its sign and is not wrapped. The wrapping is done by draw_direction, which
    // must therefore accept negative sums: 1 - 3 = -2 becomes 6, and 0 - 17 becomes 7.
    EXPECT_EQ(camera_octant(-3.0f * q), -3);
    EXPECT_EQ(draw_direction(2, 0), 2);
    EXPECT_EQ(draw_direction(7, 3), 2);
    EXPECT_EQ(draw_direction(1, -3), 6) << "negative remainders wrap into 0..7";
    EXPECT_EQ(draw_direction(0, -17), 7);
}

// ---- action and frame choice ------------------------------------------------------------

TEST(ObjectAct, ActionByStateAndDirectionGroup)
{
    // The action is group * D + dir8 % D, with D directions per group and the groups idle 0, walk
    // 1, attack 2, hurt 3, dying 4. For nine actions D is 3, so walking in direction 5 gives 3 + 5
    // % 3 = 5 and attacking in direction 4 gives 6 + 1 = 7.
    const Action nine = make_act(9, 4);    // 3 directions per group
    const Action five = make_act(5, 4);    // 1 direction per group
    // Eleven actions leave the walk group incomplete. Direction 2 still fits, 8 + 2 = 10, but
    // attacking would need 16 + 2 = 18 and falls back to the plain direction, 2.
    const Action eleven = make_act(11, 4); // 8 directions: walk group starts at 8
    struct Case {
        const char* what;
        const Action* act;
        ActTimers t;
        uint8_t dir8;
        size_t action;
        // Set by the hurt window even when the act has no hurt action: nine actions would need 3 *
        // 3 + 1 = 10, so action 1 is shown and the flag still says hurt.
        bool hurt;
    };
    ActTimers idle;
    idle.now = 10000;
    ActTimers moving = idle;
    moving.still_moving = true;
    ActTimers attacking = idle;
    // An end tick ahead of now is enough to count as attacking; the start is left at 0.
    attacking.attack_end = 10500;
    ActTimers hurt = idle;
    hurt.hurt_start = 9900;
    hurt.hurt_end = 10100;
    ActTimers dying = idle;
    dying.dying = true;
    ActTimers hurt_over = idle;
    hurt_over.hurt_start = 9000;
    hurt_over.hurt_end = 10000; // [start, end): over at end
    const Case cases[] = {
        {"idle, 9 actions", &nine, idle, 5, 2, false},
        {"moving, 9 actions", &nine, moving, 5, 5, false},
        {"attacking", &nine, attacking, 4, 7, false},
        {"dying past the actions falls back to the direction", &nine, dying, 4, 1, false},
        {"hurt past the actions falls back", &nine, hurt, 4, 1, true},
        {"hurt window over", &nine, hurt_over, 4, 1, false},
        {"5 actions: one direction", &five, moving, 6, 1, false},
        {"5 actions dying", &five, dying, 6, 4, false},
        {"5 actions hurt", &five, hurt, 6, 3, true},
        {"11 actions: walk group at 8", &eleven, moving, 2, 10, false},
        {"11 actions attacking wraps to the direction", &eleven, attacking, 2, 2, false},
    };
    for (const Case& c : cases) {
        const ActChoice ch = choose_object_act(*c.act, c.t, c.dir8);
        EXPECT_TRUE(ch.valid) << c.what;
        EXPECT_EQ(ch.action, c.action) << c.what;
        EXPECT_EQ(ch.hurt, c.hurt) << c.what;
    }
}

TEST(ObjectAct, FrameByTimers)
{
    struct Case {
        const char* what;
        float delay;
        ActTimers t;
        size_t frame;
    };
    ActTimers base;
    base.now = 1000;
    ActTimers walk = base;
    walk.still_moving = true;
    // The act delay is scaled by speed / 150, so 300 doubles 100 ms to 200 ms. At tick 1000 that
    // is step 5, and 5 % 4 is frame 1.
    walk.walk_speed = 300; // twice as slow: 200 ms per frame
    ActTimers attack = base;
    attack.attack_start = 900;
    attack.attack_end = 1300;
    // An attack spreads its frames over its own duration and ignores the act delay: 400 ms over 4
    // frames is 100 ms each, and 100 ms after the start frame 1 shows.
    attack.attack_duration = 400; // 100 ms per frame of 4
    ActTimers dying = base;
    dying.dying = true;
    // Dying is timed on a clock of its own, now_steady against death_time, and not on now: 5000 -
    // 4750 = 250 ms is frame 2 at 100 ms per frame.
    dying.now_steady = 5000;
    dying.death_time = 4750;
    ActTimers dying_late = dying;
    // The times are ordered the wrong way round for a plain subtraction, so this row checks that a
    // negative age gives frame 0 and not a huge frame number.
    dying_late.death_time = 6000; // death after now: the first frame
    ActTimers dying_long = dying;
    // 4000 ms would be frame 40. The death pose does not cycle as the other states do; it holds
    // the last of the four frames.
    dying_long.death_time = 1000;
    ActTimers hurt = base;
    hurt.hurt_start = 850;
    hurt.hurt_end = 1200;
    const Case cases[] = {
        {"idle cycles at the act delay", 100, base, (1000 / 100) % 4},
        {"a delay of 0 gives 100 ms", 0, base, (1000 / 100) % 4},
        {"walk delay scales with speed", 100, walk, (1000 / 200) % 4},
        {"attack spans its duration", 100, attack, 1},
        {"dying counts from the death", 100, dying, 2},
        {"dying before the death shows frame 0", 100, dying_late, 0},
        {"dying stops on the last frame", 100, dying_long, 3},
        {"hurt counts from its start", 100, hurt, 1},
    };
    for (const Case& c : cases) {
        const Action act = make_act(10, 4, c.delay); // D = 2: walk group [2, 4)
        const ActChoice ch = choose_object_act(act, c.t, 0);
        ASSERT_TRUE(ch.valid) << c.what;
        EXPECT_EQ(ch.frame, c.frame) << c.what;
    }
}

TEST(ObjectAct, NothingWithoutActionsOrFrames)
{
    // The choice carries a valid flag because there is no action or frame number to return here;
    // read the other fields after checking it.
    EXPECT_FALSE(choose_object_act(Action{}, ActTimers{}, 0).valid);
    Action empty = make_act(4, 0);
    EXPECT_FALSE(choose_object_act(empty, ActTimers{}, 0).valid);
    EXPECT_FALSE(choose_player_act(Action{}, ActTimers{}, 0, 5).valid);
}

TEST(PlayerAct, ActionFirstStateThatApplies)
{
    // 104 actions are 13 groups of 8 directions, so the cast group, number 12, covers 96 to 103.
    // With direction 3 as used below, standing is 3, walking 8 + 3 = 11, and casting 96 + 3 = 99.
    const Action full = make_act(104, 3);     // every group up to cast
    // 72 actions end at group 8. Casting would need 99, so group 4 stands in for it: 32 + 3 = 35.
    const Action short_act = make_act(72, 3); // no cast group
    ActTimers idle;
    idle.now = 5000;
    // Changes a copy of the idle timers, so a case shows nothing but the fields in which it
    // differs from standing still.
    auto with = [&](auto fn) {
        ActTimers t = idle;
        fn(t);
        return t;
    };
    struct Case {
        const char* what;
        const Action* act;
        ActTimers t;
        size_t action;
        // Independent of the action: a sitting character that is hit keeps action 19 and reports
        // hurt, while a standing one also changes to the hit group, 48 + 3 = 51.
        bool hurt;
    };
    const Case cases[] = {
        {"standing", &full, idle, 3, false},
        {"walking", &full, with([](ActTimers& t) { t.still_moving = true; }), 11, false},
        {"sitting", &full, with([](ActTimers& t) { t.sitting = true; }), 19, false},
        {"sitting and hit", &full, with([](ActTimers& t) {
             t.sitting = true;
             t.hurt_start = 4900;
             t.hurt_end = 5100;
         }),
         19, true},
        {"hit", &full, with([](ActTimers& t) {
             t.hurt_start = 4900;
             t.hurt_end = 5100;
         }),
         51, true},
        {"dying beats everything", &full, with([](ActTimers& t) {
             t.dying = true;
             t.sitting = true;
         }),
         67, false},
        {"casting", &full, with([](ActTimers& t) { t.casting = true; }), 99, false},
        {"casting without a cast group", &short_act, with([](ActTimers& t) { t.casting = true; }), 35, false},
        {"attacking with the weapon's group", &full, with([](ActTimers& t) { t.attack_end = 5200; }), 8 * 10 + 3,
         false},
        {"skill motion kind 2: group 5", &full, with([](ActTimers& t) {
             t.skill_end = 5200;
             t.skill_id = 59;
         }),
         43, false},
        {"skill motion kind 7: none", &full, with([](ActTimers& t) {
             t.skill_end = 5200;
             t.skill_id = 1;
         }),
         3, false},
        {"skill without a row: cast group", &full, with([](ActTimers& t) {
             t.skill_end = 5200;
             t.skill_id = 9999;
         }),
         99, false},
        {"skill without a row and no cast group", &short_act, with([](ActTimers& t) {
             t.skill_end = 5200;
             t.skill_id = 9999;
         }),
         35, false},
    };
    for (const Case& c : cases) {
        // Direction 3 and weapon group 10. An attack uses the group passed in, which gives 8 * 10
        // + 3 = 83.
        const ActChoice ch = choose_player_act(*c.act, c.t, 3, 10);
        ASSERT_TRUE(ch.valid) << c.what;
        EXPECT_EQ(ch.action, c.action) << c.what;
        EXPECT_EQ(ch.hurt, c.hurt) << c.what;
    }
    // Walking asks for action 8 + 3 = 11, and 11 % 8 = 3 keeps the index inside an act that has
    // just the standing group.
    EXPECT_EQ(choose_player_act(make_act(8, 3), with([](ActTimers& t) { t.still_moving = true; }), 3, 5).action, 3u)
        << "taken modulo the action count";
}

TEST(PlayerAct, FrameByTimers)
{
    const Action act = make_act(104, 6, 0.0f); // delay 0: 150 ms walking, 100 ms dying
    struct Case {
        const char* what;
        ActTimers t;
        size_t frame;
    };
    ActTimers base;
    base.now = 3000;
    // Set for the cases below as well, so the rows for casting and for a walking head also prove
    // that these states ignore the head direction.
    base.head_dir = 2;
    ActTimers walking = base;
    walking.still_moving = true;
    // Two separate flags: still_moving selects the walk action, while walking turns the head
    // direction off. The next case sets walking alone and gets the standing action with frame 0.
    walking.walking = true;
    ActTimers head_while_walking = base;
    head_while_walking.walking = true;
    ActTimers skill = base;
    skill.skill_start = 2700;
    // Halfway through, at 300 of 600 ms, a motion of 6 frames is at frame 3. The window sets the
    // pace here, not the 150 ms used for walking.
    skill.skill_end = 3300; // 600 ms over 6 frames
    skill.skill_id = 5;
    ActTimers attack = base;
    attack.attack_end = 3500;
    ActTimers dying = base;
    dying.dying = true;
    dying.now_steady = 1000;
    // 250 ms since the death at 100 ms per frame gives frame 2. At the 150 ms of the walk it would
    // be frame 1, so the row tells the two defaults apart.
    dying.death_time = 750;
    ActTimers casting = base;
    casting.casting = true;
    const Case cases[] = {
        {"standing shows the head direction", base, 2},
        {"the head looks ahead while walking", head_while_walking, 0},
        {"walking cycles at 150 ms", walking, (3000 / 150) % 6},
        {"skill motion spans its window", skill, 3},
        {"attack cycles at 150 ms", attack, (3000 / 150) % 6},
        {"dying counts from the death at 100 ms", dying, 2},
        {"casting holds frame 0", casting, 0},
    };
    for (const Case& c : cases) {
        const ActChoice ch = choose_player_act(act, c.t, 0, 5);
        ASSERT_TRUE(ch.valid) << c.what;
        EXPECT_EQ(ch.frame, c.frame) << c.what;
    }
}

TEST(SkillMotion, TableKinds)
{
    struct Case {
        uint16_t skill;
        uint8_t kind;
    };
    // Kinds 0 and 7 must not be mixed up. Kind 0 means there is no row, and the player act then
    // uses the cast group; kind 7 is a row that asks for no motion, and the character keeps
    // standing.
    const Case cases[] = {{5, 1}, {2343, 1}, {59, 2}, {42, 3}, {46, 4}, {116, 5}, {8, 6}, {1, 7}, {5022, 7}, {2, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(skill_motion_kind(c.skill), c.kind) << c.skill;
}

TEST(FrameSounds, PlayOncePerFrameAndNotOnTurning)
{
    EXPECT_EQ(sound_group_divisor(true, 3), 8u);
    EXPECT_EQ(sound_group_divisor(false, 16), 8u);
    EXPECT_EQ(sound_group_divisor(false, 9), 5u);
    EXPECT_EQ(sound_group_divisor(false, 3), 3u);
    // Zero gives 1, so the result can be used as a divisor even for an act without actions.
    EXPECT_EQ(sound_group_divisor(false, 0), 1u);

    // Holds the last group and frame considered, and the calls below build on each other. The
    // group is action / 8: actions 17 and 19 are both in group 2, and 27 is in group 3.
    EntSoundState s;
    EXPECT_FALSE(frame_sound_due(s, 0, 0, 8)) << "the zero state counts as already considered";
    EXPECT_TRUE(frame_sound_due(s, 17, 2, 8));
    EXPECT_FALSE(frame_sound_due(s, 17, 2, 8)) << "the same frame next frame";
    EXPECT_FALSE(frame_sound_due(s, 19, 2, 8)) << "turning within the group, same frame";
    // The action is the one that was silent a line above; the frame going from 2 to 3 is what
    // makes a sound due.
    EXPECT_TRUE(frame_sound_due(s, 19, 3, 8));
    EXPECT_TRUE(frame_sound_due(s, 27, 3, 8)) << "another group";
}

// ---- placement, colour, fades -----------------------------------------------------------

TEST(EntityPlacement, DepthBiasAndSizeVariation)
{
    EXPECT_FLOAT_EQ(entity_depth_bias(0.5f, 60.0f), 0.5f - 0.0002f);
    // The bias is 0.0002 * (60 / distance)^2, so half the distance makes it four times as large,
    // 0.0008. Distances below 1 count as 1, which limits it to 0.0002 * 3600 = 0.72.
    EXPECT_FLOAT_EQ(entity_depth_bias(0.5f, 30.0f), 0.5f - 0.0008f);
    EXPECT_NEAR(entity_depth_bias(0.9f, 0.5f), 0.9f - 0.0002f * 3600.0f, 1e-6) << "distance at least 1";
    EXPECT_FLOAT_EQ(entity_depth_bias(0.0001f, 60.0f), 0.0f) << "never below 0";

    // Both start outside the possible range, so the first id replaces them.
    float lo = 2, hi = 0;
    for (uint32_t id = 1; id < 5000; ++id) {
        const float k = entity_size_factor(id, 0);
        lo = std::min(lo, k);
        hi = std::max(hi, k);
        ASSERT_EQ(k, entity_size_factor(id, 0)) << "constant per id";
    }
    EXPECT_GE(lo, 0.92f);
    EXPECT_LE(hi, 1.08f);
    EXPECT_LT(lo, 0.93f) << "the full range is used";
    EXPECT_GT(hi, 1.07f);
    // The low 16 bits of the product spread neighbouring ids over 0 to 65535, which is then mapped
    // onto 0.92 to 1.08. The size depends on nothing but the id, so an entity does not change size
    // between frames.
    const uint32_t h = (77u * 0x9E3779B1u) & 0xFFFFu;
    EXPECT_FLOAT_EQ(entity_size_factor(77, 0), 1.0f + 0.16f * (static_cast<float>(h) / 65535.0f) - 0.08f);
    EXPECT_EQ(entity_size_factor(77, 1), 1.0f) << "NPCs keep their size";
}

TEST(EntityColour, StatusTints)
{
    struct Case {
        // opt1 picks one row by its value, while opt2 is a set of bits. Their factors multiply:
        // opt1 4 with bit 0x0002 gives 0.65 * 0.55 for red, and 0x0014 sets two bits that both
        // darken red, 0.70 * 0.85.
        uint16_t opt1, opt2;
        float r, g, b;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0,      1.0f, 1.0f, 1.0f},
        {0, 0x0041, 0.75f, 0.55f, 0.4125f},
        {2, 0,      0.55f, 0.75f, 1.05f},     // frozen: blue above 1
        {1, 0,      0.55f, 0.50f, 0.45f},
        {6, 0,      0.55f, 0.50f, 0.45f},     // as 1
        {5, 0,      1.0f, 1.0f, 1.0f},        // no row
        {3, 0,      0.95f, 0.92f, 0.55f},
        {4, 0x0002, 0.65f * 0.55f, 0.70f * 0.45f, 0.95f * 0.65f},
        {0, 0x0014, 0.70f * 0.85f, 0.70f * 0.90f, 0.78f},
        {0, 0x0080, 1.0f, 1.0f, 1.0f},        // other bits change nothing
    };
    // clang-format on
    for (const Case& c : cases) {
        // Started at 0, so a tint that was not written, or was multiplied into the old value,
        // would fail even in the rows that expect 1.
        float r = 0, g = 0, b = 0;
        compute_status_tint(c.opt1, c.opt2, r, g, b);
        EXPECT_NEAR(r, c.r, 1e-5) << c.opt1 << "/" << c.opt2;
        EXPECT_NEAR(g, c.g, 1e-5) << c.opt1 << "/" << c.opt2;
        EXPECT_NEAR(b, c.b, 1e-5) << c.opt1 << "/" << c.opt2;
    }
}

TEST(EntityColour, HitFlashAndHue)
{
    // The flash is 1 plus the remaining time over 120 ms, and it applies in the last 120 ms before
    // the end tick. It is brightest when that span begins and drops back to 1 at the end.
    EXPECT_EQ(hit_flash_factor(1000, 0), 1.0f);
    EXPECT_EQ(hit_flash_factor(1000, 1200), 1.0f) << "more than 120 ms before the end";
    EXPECT_FLOAT_EQ(hit_flash_factor(1100, 1200), 1.0f + 100.0f / 120.0f);
    EXPECT_EQ(hit_flash_factor(1200, 1200), 1.0f);
    // With unsigned ticks 100 - 120 would wrap to a huge start. The right answer uses the 90 ms
    // that remain, 1 + 90 / 120 = 1.75.
    EXPECT_FLOAT_EQ(hit_flash_factor(10, 100), 1.75f) << "an end tick below 120";
    float r = 1, g = 1, b = 1;
    // 90 acts as an angle in degrees. Red gets 0.94 + 0.06 * sin(90 degrees) = 1, and green and
    // blue follow a third and two thirds of a turn later, so no channel leaves 0.88 to 1.
    hue_variation(90, r, g, b); // phase pi / 2
    EXPECT_NEAR(r, 1.0f, 1e-5);
    EXPECT_NEAR(g, 0.94f + 0.06f * std::sin(1.5708f + 2.094f), 1e-4);
    EXPECT_NEAR(b, 0.94f + 0.06f * std::sin(1.5708f + 4.189f), 1e-4);
}

TEST(EntityFades, DeathFadeAndFadeInOut)
{
    struct Case {
        const char* what;
        FadeTimes t;
        uint32_t now;
        float alpha;
    };
    // The fade lasts 400 ms once the delay is over. With the default of 800 ms it runs from 10800
    // to 11200, so 11000 is halfway.
    FadeTimes dying{10000, 11200, 0, 0, 0}; // fade delay 0: 800 ms
    // A delay of 2000 ms starts the fade at 12000, and 100 of its 400 ms leave 0.75 at 12100. The
    // removal time of 13000 does not stretch it.
    FadeTimes slow{10000, 13000, 2000, 0, 0};
    // Fading in and out take 400 ms as well: 100 ms after the start an entity has gained or lost a
    // quarter. A start of 0 means that the fade is not running.
    const Case cases[] = {
        {"alive", FadeTimes{}, 5000, 1.0f},
        {"dying, still within the delay", dying, 10800, 1.0f},
        {"halfway through the fade", dying, 11000, 0.5f},
        {"invisible from the removal time", dying, 11200, 0.0f},
        {"death after now", dying, 9000, 1.0f},
        {"own fade delay", slow, 12100, 0.75f},
        {"fading in", FadeTimes{0, 0, 0, 5000, 0}, 5100, 0.25f},
        {"fading in, start ahead", FadeTimes{0, 0, 0, 5000, 0}, 4000, 0.0f},
        {"faded in", FadeTimes{0, 0, 0, 5000, 0}, 9000, 1.0f},
        {"fading out wins over fading in", FadeTimes{0, 0, 0, 5000, 5300}, 5400, 0.75f},
        {"faded out", FadeTimes{0, 0, 0, 0, 5300}, 6000, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(entity_alpha(c.t, c.now), c.alpha, 1e-5) << c.what;
}

TEST(AimedArea, SideByLevelAndCoverage)
{
    struct Case {
        uint16_t skill;
        int32_t level;
        // The side of the square in cells; 0 means that the skill aims at no area. Levels outside
        // the table take its nearest end, so skill 47 gives 3 at level -4 and 5 at level 99.
        int32_t side;
    };
    // clang-format off
    const Case cases[] = {
        {18, 1, 1}, {21, 7, 5}, {47, 1, 3}, {47, 5, 3}, {47, 6, 5}, {47, 99, 5},
        {47, 0, 3}, {47, -4, 3},          // at least level 1
        {2261, 1, 7}, {2261, 3, 3}, {2261, 4, 3},
        {8043, 1, 3}, {140, 1, 2}, {708, 3, 19},
        {19, 1, 0},                        // not an area skill
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(aoe_side(c.skill, c.level), c.side) << c.skill << " level " << c.level;

    EXPECT_TRUE(in_aoe(10, 10, 10, 10, 1));
    EXPECT_FALSE(in_aoe(11, 10, 10, 10, 1));
    EXPECT_TRUE(in_aoe(12, 8, 10, 10, 5));
    EXPECT_FALSE(in_aoe(13, 10, 10, 10, 5));
    // The reach is side / 2 in whole numbers on both sides of the centre: 5 reaches two cells,
    // while 2 and 3 both reach one. An even side therefore covers as much as the next odd one.
    EXPECT_TRUE(in_aoe(11, 10, 10, 10, 2)) << "integer halving: side 2 reaches one cell";
    EXPECT_TRUE(in_aoe(10.9f, 9.2f, 10, 10, 3)) << "the interpolated position of a walker";
}

TEST(GroundUnits, EffectRowsByUnitType)
{
    // One object is reused on purpose. After the first call it holds effect 315, so the -1
    // expected next shows that a row naming a file also resets the id.
    UnitEffect u;
    ASSERT_TRUE(skill_unit_effect(126, u));
    EXPECT_EQ(u.effect_id, 315);
    EXPECT_EQ(u.file, nullptr);
    ASSERT_TRUE(skill_unit_effect(229, u));
    EXPECT_EQ(u.effect_id, -1);
    EXPECT_STREQ(u.file, "ef_trap_3_thorn.str");
    ASSERT_TRUE(skill_unit_effect(230, u));
    EXPECT_EQ(u.effect_id, 912);
    EXPECT_FALSE(skill_unit_effect(125, u)) << "no row: a marker is drawn";
}

TEST(Cursor, KindByHoverAndTargeting)
{
    struct Case {
        // present says whether anything is hovered. Targeting is decided first, since a monster
        // that would give cursor 5 gives 10 while a skill is aimed; near_warp gives the portal
        // cursor with nothing under the mouse.
        bool targeting, present;
        uint8_t type;
        int32_t kind;
        bool near_warp;
        int32_t cursor;
    };
    // clang-format off
    const Case cases[] = {
        {false, true, 2, 0, false, 9},
        {false, true, 5, 0, false, 5},
        {false, true, 6, 2, false, 7},  // a warp portal class
        {false, true, 1, 1, false, 1},
        {false, false, 0, 0, true, 7},
        {false, false, 0, 0, false, 0},
        {true, true, 5, 0, false, 10},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(cursor_kind(c.targeting, c.present, c.type, c.kind, c.near_warp), c.cursor)
            << c.targeting << c.present << int(c.type);
}

TEST(CameraClearance, PitchRaisedOnlyNearTheGround)
{
    EXPECT_EQ(clearance_pitch(-0.6f, 20.0f, 0.0f, 0.0f, 60.0f), -0.6f) << "high enough";
    // The eye has to stand 4 above the ground. At distance 60 this needs a sine of -4 / 60, a
    // pitch of about -0.067; a pitch that is already steeper is kept, so the step does not flatten
    // a view.
    EXPECT_NEAR(clearance_pitch(-0.01f, 2.0f, 0.0f, 0.0f, 60.0f), std::asin(-4.0f / 60.0f), 1e-6);
    EXPECT_EQ(clearance_pitch(-0.9f, 2.0f, 0.0f, 0.0f, 60.0f), -0.9f) << "already steeper";
    EXPECT_FLOAT_EQ(night_lightmap_weight(0.5f), 0.0f);
    EXPECT_FLOAT_EQ(night_lightmap_weight(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(night_lightmap_weight(0.15f), 0.5f);
}

// The frame's clearance step on a flat 10 x 10 grid at height 0: an eye near the ground is
// lifted, an eye outside the grid takes the ground at its edge, and an eye that is no point (a
// camera whose distance, angle or target is NaN or infinite) leaves the pitch alone, reading no
// cell.
TEST(CameraClearance, TheEyeOverTheGridIsKeptAboveItAndAnEyeThatIsNoPointIsLeftAlone)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Altitude flat;
    flat.width = 10;
    flat.height = 10;
    // The new cells are value-initialised, which gives the flat ground at height 0 that the
    // expected pitch relies on.
    flat.cells.resize(100);
    Altitude one_cell;
    one_cell.width = 1;
    one_cell.height = 1;
    one_cell.cells.resize(1);
    const Altitude empty;
    // Level with the target, 60 away: the eye stands 0.6 above the ground.
    auto low = [](float x, float z) {
        Camera c;
        c.target[0] = x;
        c.target[2] = z;
        c.distance = 60.0f;
        c.yaw = 0.0f;
        c.pitch = -0.01f;
        return c;
    };
    // The target is at height 0 too, so lifting the eye to 4 over a distance of 60 takes exactly
    // this pitch. It holds for all the raised cases, because the ground is equally high
    // everywhere.
    const float lifted = std::asin(-4.0f / 60.0f);
    struct Case {
        std::string what;
        Camera camera;
        const Altitude* grid;
        bool raised; // else the pitch stays as it is
    };
    std::vector<Case> cases = {
        {"near the ground inside the grid", low(5, -5), &flat, true},
        {"far outside the grid", low(1e30f, 1e30f), &flat, true},
        {"a grid of one cell", low(0, 0), &one_cell, true},
        {"an empty grid", low(5, -5), &empty, false},
    };
    // One entry per camera value that goes into the eye position. The lambdas capture nothing,
    // which is what lets them convert to the plain function pointer.
    const struct {
        const char* what;
        void (*spoil)(Camera&, float);
    } SPOILS[] = {
        {"distance", [](Camera& c, float v) { c.distance = v; }},
        {"yaw", [](Camera& c, float v) { c.yaw = v; }},
        {"pitch", [](Camera& c, float v) { c.pitch = v; }},
        {"target x", [](Camera& c, float v) { c.target[0] = v; }},
        {"target y", [](Camera& c, float v) { c.target[1] = v; }},
        {"target z", [](Camera& c, float v) { c.target[2] = v; }},
        {"offset x", [](Camera& c, float v) { c.offset[0] = v; }},
    };
    for (const auto& spoil : SPOILS) {
        for (float v : {nan, inf, -inf}) {
            // Starts from a fresh low camera that would be raised if it were left alone. A single
            // spoiled value is then the one reason for the pitch to stay.
            Case c{std::string(spoil.what) + " " + std::to_string(v), low(5, -5), &flat, false};
            spoil.spoil(c.camera, v);
            float eye[3];
            c.camera.get_eye_position(eye);
            // Checks the case itself: if the spoiled value did not reach the eye, an unchanged
            // pitch would prove nothing.
            ASSERT_FALSE(std::isfinite(eye[0]) && std::isfinite(eye[1]) && std::isfinite(eye[2])) << c.what;
            cases.push_back(c);
        }
    }
    for (const Case& c : cases) {
        const float before = c.camera.pitch;
        const float after = eye_clearance_pitch(c.camera, *c.grid);
        if (c.raised) {
            EXPECT_NEAR(after, lifted, 1e-5f) << c.what;
        } else if (std::isnan(before)) {
            EXPECT_TRUE(std::isnan(after)) << c.what;
        } else {
            EXPECT_EQ(after, before) << c.what;
        }
    }
}

// ---- picking ----------------------------------------------------------------------------

EntityHit hit_at(uint32_t id, float x, float y, uint8_t type, bool box = false)
{
    EntityHit h;
    h.id = id;
    h.anchor_x = x;
    h.anchor_y = y;
    h.object_type = type;
    if (box) {
        // The anchor is the middle of the bottom edge, at the feet; the box is 20 px wide and
        // reaches 40 px up. A point near the top is thus inside the box but more than 18 px from
        // the anchor.
        h.has_box = 1;
        h.x0 = x - 10;
        h.x1 = x + 10;
        h.y0 = y - 40;
        h.y1 = y;
    }
    return h;
}

TEST(EntityPick, ClassThenDistance)
{
    struct Case {
        const char* what;
        std::vector<EntityHit> hits;
        float mx, my;
        bool sticky;
        // An index into hits, not an entity id; -1 means nothing was picked.
        int chosen;
    };
    // The class is compared before the distance, in the order monster, NPC, item. The radius
    // around the anchor is 18 px: an offset of 10, 10 is 14.1 px away and hits, 13, 13 is 18.4 px
    // away and misses. A point inside the box hits at any distance from the anchor.
    const Case cases[] = {
        {"nothing near", {hit_at(1, 0, 0, 1)}, 100, 100, false, -1},
        {"within 18 px", {hit_at(1, 100, 100, 1)}, 110, 110, false, 0},
        {"just outside 18 px", {hit_at(1, 100, 100, 1)}, 113, 113, false, -1},
        {"a monster beats a nearer NPC", {hit_at(1, 100, 100, 1), hit_at(2, 105, 100, 5)}, 100, 100, false, 1},
        {"an NPC beats a nearer item", {hit_at(1, 100, 100, 2), hit_at(2, 110, 100, 1)}, 100, 100, false, 1},
        {"an item never replaces an NPC", {hit_at(2, 110, 100, 1), hit_at(1, 100, 100, 2)}, 100, 100, false, 0},
        {"the strictly nearer of one class", {hit_at(1, 110, 100, 5), hit_at(2, 104, 100, 5)}, 100, 100, false, 1},
        {"ties keep the earlier", {hit_at(1, 105, 100, 5), hit_at(2, 95, 100, 5)}, 100, 100, false, 0},
        {"sticky widens monsters to 32", {hit_at(1, 100, 100, 5)}, 125, 100, true, 0},
        {"sticky keeps players at 18", {hit_at(1, 100, 100, 0)}, 125, 100, true, -1},
        {"sticky items 48", {hit_at(1, 100, 100, 2)}, 145, 100, true, 0},
        {"sticky others 28", {hit_at(1, 100, 100, 6)}, 127, 100, true, 0},
        {"a box widens the radius", {hit_at(1, 100, 200, 5, true)}, 100, 165, false, 0},
        {"below the box, near the feet", {hit_at(1, 100, 200, 5, true)}, 100, 205, false, 0},
        {"outside the box and the radius", {hit_at(1, 100, 200, 5, true)}, 125, 215, false, -1},
        {"outside the box, in the sticky radius", {hit_at(1, 100, 200, 5, true)}, 125, 215, true, 0},
        {"an item's box keeps its sticky 48 px", {hit_at(1, 100, 200, 2, true)}, 140, 200, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pick_entity_hit(c.hits, c.mx, c.my, c.sticky), c.chosen) << c.what;
}

TEST(EntityPick, NearestOfTheKindsAHoldOrAnAimLooksFor)
{
    // Converts to the plain function pointer of the table because it captures nothing.
    const auto monsters = [](uint8_t type) { return type == 5; };
    const auto not_items = [](uint8_t type) { return type != 2; };
    struct Case {
        const char* what;
        std::vector<EntityHit> hits;
        // The caller gives the radius, so there is no sticky flag here. The point 125, 215 is 29.2
        // px from the anchor 100, 200: a hit at 32 and a miss at 18.
        float mx, my, radius;
        bool (*accept)(uint8_t);
        int chosen;
    };
    const Case cases[] = {
        {"a nearer NPC is not a monster", {hit_at(1, 100, 100, 1), hit_at(2, 110, 100, 5)}, 100, 100, 18, monsters, 1},
        {"an item is no aim", {hit_at(1, 100, 100, 2), hit_at(2, 120, 100, 0)}, 100, 100, 32, not_items, 1},
        {"inside the box, far from the feet", {hit_at(1, 100, 200, 5, true)}, 100, 165, 18, monsters, 0},
        {"outside the box, within the radius", {hit_at(1, 100, 200, 5, true)}, 125, 215, 32, monsters, 0},
        {"outside both", {hit_at(1, 100, 200, 5, true)}, 125, 215, 18, monsters, -1},
        {"the strictly nearer anchor", {hit_at(1, 110, 100, 5), hit_at(2, 104, 100, 5)}, 100, 100, 18, monsters, 1},
        {"a tie keeps the earlier", {hit_at(1, 105, 100, 5), hit_at(2, 95, 100, 5)}, 100, 100, 18, monsters, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearest_entity_hit(c.hits, c.mx, c.my, c.radius, c.accept), c.chosen) << c.what;
}

TEST(EntityPick, HoverGivesBoxCentreOrAnchor)
{
    const std::vector<EntityHit> hits = {hit_at(7, 100, 200, 5, true), hit_at(8, 300, 300, 2)};
    // The box spans 90 to 110 and 160 to 200, so its centre is (100, 180), where a label or marker
    // can sit on the body. The second entity has no box and reports its anchor at the feet.
    HoverPick h = hover_pick(hits, 100, 180, false, false);
    EXPECT_EQ(h.hover_entity_id, 7u);
    EXPECT_EQ(h.hover_x, 100.0f);
    EXPECT_EQ(h.hover_y, 180.0f);
    h = hover_pick(hits, 305, 300, false, false);
    EXPECT_EQ(h.hover_entity_id, 8u);
    EXPECT_EQ(h.hover_x, 300.0f);
    EXPECT_EQ(h.hover_entity_id, hover_pick(hits, 305, 300, false, false).hover_entity_id);
    // Id 0 stands for no entity, so test the id before using the position.
    EXPECT_EQ(hover_pick(hits, 100, 180, false, true).hover_entity_id, 0u) << "the GUI has the mouse";
    EXPECT_EQ(hover_pick({}, 100, 180, false, false).hover_entity_id, 0u);
}

// ---- act frames on the screen -----------------------------------------------------------

TEST(ActDraw, LayersAboutTheBasePoint)
{
    // The middle entry has texture 0, which counts as not loaded. Layers are matched to this list
    // by index, so 3 lies just past its end.
    const std::vector<SpriteTex> tex = {{11, 20, 40, 0}, {0, 8, 8, 0}, {13, 10, 10, 0}};
    ActFrame frame;
    ActLayer plain;
    plain.x = 5;
    plain.y = -10;
    plain.sprite_index = 0;
    plain.r = 0.5f;
    plain.a = 0.8f;
    ActLayer no_texture = plain;
    no_texture.sprite_index = 1;
    ActLayer bad_index = plain;
    bad_index.sprite_index = 3;
    ActLayer negative = plain;
    negative.sprite_index = -1;
    // Copied from plain, so it also takes over the offset, the colour and the alpha; both quads
    // share one centre and differ in size, angle and mirroring.
    ActLayer turned = plain;
    turned.sprite_index = 2;
    turned.angle = 90;
    turned.mirror = true;
    turned.scale_x = 2.0f;
    frame.layers = {plain, no_texture, bad_index, negative, turned};

    ActDrawParams p;
    p.scale = 2.0f;
    p.base_x = 100;
    p.base_y = 200;
    p.r = 0.5f;
    p.g = 1.0f;
    p.b = 1.0f;
    p.alpha = 0.5f;
    p.depth = 0.3f;
    p.fog_dist = 7;
    std::vector<ActQuad> quads;
    // Larger than any position here, because the drawing lowers it to the smallest y it meets: 142
    // for the first quad against 172 for the second.
    float top = 1e9f;
    // Without a renderer the quads are collected in the vector, so the geometry can be checked
    // with no graphics context.
    draw_act_frame(SpriteOut(nullptr, &quads), frame, tex, 1.0f, 2.0f, p, &top);
    ASSERT_EQ(quads.size(), 2u) << "a missing texture, a frame index past the list and a negative one are skipped";
    const ActQuad& a = quads[0];
    EXPECT_EQ(a.texture, 11u);
    EXPECT_FLOAT_EQ(a.w, 40.0f);
    EXPECT_FLOAT_EQ(a.h, 80.0f);
    // The layer offset is scaled, the extra offset of 1 is not, and half the scaled width is taken
    // off because a layer is placed by its centre: 100 + 1 + 10 - 20 = 91.
    EXPECT_FLOAT_EQ(a.x, 100 + 1 + 5 * 2 - 20);
    EXPECT_FLOAT_EQ(a.y, 200 + 2 - 10 * 2 - 40);
    EXPECT_FLOAT_EQ(a.r, 0.25f);
    EXPECT_FLOAT_EQ(a.a, 0.8f) << "draw_act_frame uses the layer's alpha alone";
    EXPECT_EQ(a.angle, 0.0f);
    const ActQuad& b = quads[1];
    EXPECT_FLOAT_EQ(b.w, 40.0f);
    // The act gives the angle in degrees, the quad takes radians with the opposite sign, so 90
    // becomes -pi / 2.
    EXPECT_NEAR(b.angle, -std::numbers::pi_v<float> / 2.0f, 1e-6);
    EXPECT_TRUE(b.mirror);
    EXPECT_FLOAT_EQ(top, std::min(a.y, b.y));

    // Emptied first because the drawing appends; the quads of the first call would shift the
    // indices checked below.
    quads.clear();
    SpriteBounds bounds;
    draw_act_frame_bounded(SpriteOut(nullptr, &quads), frame, tex, 0.0f, 0.0f, p, bounds);
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_FLOAT_EQ(quads[0].a, 0.4f) << "entity alpha times layer alpha";
    ASSERT_TRUE(bounds.valid);
    EXPECT_FLOAT_EQ(bounds.x0, std::min(quads[0].x, quads[1].x));
    // The bounds use the rectangles before rotation. With no extra offset the first quad spans 140
    // to 220 and the second 170 to 190, so the lower edge is 220.
    EXPECT_FLOAT_EQ(bounds.y1, std::max(quads[0].y + quads[0].h, quads[1].y + quads[1].h));
}

TEST(ActDraw, HeadgearFramesFollowTheBody)
{
    HatSprite hat;
    hat.act = make_act(3, 6);
    // The one frame with an anchor, chosen so that body action 1 with body frame 10 reaches it: 10
    // % 6 = 4.
    hat.act.actions[1].frames[4].anchors.push_back({3, -4});
    hat.frames = {{5, 4, 4, 0}};
    hat.loaded = true;
    struct Case {
        const char* what;
        size_t body_action, body_frame;
        bool animate;
        uint8_t head_dir;
        size_t action, frame;
    };
    // The 6 frames are three head directions of 2, so direction 2 starts at frame 4. Direction 7
    // would be frame 14 and is held at 5, while the body's action is taken modulo the 3 actions, 4
    // % 3 = 1.
    const Case cases[] = {
        {"action wraps", 4, 0, false, 0, 1, 0},
        {"head direction steps by count / 3", 0, 0, false, 2, 0, 4},
        {"clamped to the last frame", 0, 0, false, 7, 0, 5},
        {"animated follows the body frame", 1, 10, true, 1, 1, 4},
    };
    for (const Case& c : cases) {
        const PickedFrame f = pick_hat_frame(hat, c.body_action, c.body_frame, c.animate, c.head_dir, 2.0f, 50, 60);
        ASSERT_NE(f.frame, nullptr) << c.what;
        EXPECT_EQ(f.action, c.action) << c.what;
        EXPECT_EQ(f.frame_index, c.frame) << c.what;
    }
    const PickedFrame anchored = pick_hat_frame(hat, 1, 10, true, 0, 2.0f, 50, 60);
    // The anchor is scaled and subtracted from the position, so that it lands on the given point:
    // 50 - 3 * 2 = 44 and 60 + 4 * 2 = 68.
    EXPECT_FLOAT_EQ(anchored.x, 44.0f);
    EXPECT_FLOAT_EQ(anchored.y, 68.0f);
    HatSprite empty = hat;
    empty.loaded = false;
    EXPECT_EQ(pick_hat_frame(empty, 0, 0, false, 0, 1, 0, 0).frame, nullptr);
    empty = hat;
    empty.frames.clear();
    EXPECT_EQ(pick_hat_frame(empty, 0, 0, false, 0, 1, 0, 0).frame, nullptr);

    CachedSprite cached;
    cached.act = make_act(2, 3);
    cached.frames = {{5, 4, 4, 0}};
    cached.loaded = true;
    // A difference from headgear: 5 % 2 would be 1, but a cached sprite does not wrap the action
    // and goes back to 0.
    EXPECT_EQ(pick_cached_frame(&cached, 5, 0, false, 1, 1, 0, 0).action, 0u) << "an action past the count: 0";
    EXPECT_EQ(pick_cached_frame(&cached, 1, 0, false, 1, 1, 0, 0).frame_index, 1u);
    EXPECT_EQ(pick_cached_frame(nullptr, 0, 0, false, 0, 1, 0, 0).frame, nullptr);
    cached.act.actions[0].frames.clear();
    EXPECT_EQ(pick_cached_frame(&cached, 0, 0, false, 0, 1, 0, 0).frame, nullptr);

    // While moving, the body frame is wrapped into the head's frames, 7 % 3 = 1, and the head
    // direction of 2 is ignored.
    EXPECT_EQ(player_head_frame(3, 7, true, 2), 1u) << "moving: the body frame";
    EXPECT_EQ(player_head_frame(3, 0, false, 2), 2u);
    EXPECT_EQ(player_head_frame(3, 0, false, 3), 0u) << "past the frames: 0";
    EXPECT_EQ(player_head_frame(0, 5, false, 1), 0u);
}

// ---- walk path ----------------------------------------------------------------------------

TEST(WalkPathPosition, LegBoundaries)
{
    using namespace std::chrono;
    WalkPath p;
    // Pairs of x and y: (10, 10), (11, 10), (12, 11), (12, 12). The count set below is therefore 8
    // for four cells and three legs.
    const int16_t cells[] = {10, 10, 11, 10, 12, 11, 12, 12};
    std::copy(std::begin(cells), std::end(cells), p.cells);
    p.count = 8;
    // The first leg runs from this point and not from the first cell, so it is 0.5 cell long and
    // takes 75 of the 150 ms. Without this a walker redirected in mid-step would jump back.
    p.start_x = 10.5f; // drawn half way into the first step
    p.start_y = 10.0f;
    p.started_at = steady_clock::time_point(seconds(100));
    auto at = [&](double ms) {
        // The fractional milliseconds are cast to the clock's own unit, which allows times such as
        // 74.9 close to a leg's end.
        return p.started_at + duration_cast<steady_clock::duration>(duration<double, std::milli>(ms));
    };
    struct Case {
        double ms;
        float x, y;
        uint8_t facing;
        bool walking;
    };
    // First leg 0.5 cell: 75 ms; diagonal leg 212.13 ms (ends 287.13); straight leg 150 ms (ends 437.13).
    // clang-format off
    const Case cases[] = {
        {-50,    10.5f, 10.0f, 6, true},   // before the start: the start point, the first leg's facing
        {0,      10.5f, 10.0f, 6, true},
        {74.9,   11.0f, 10.0f, 6, true},
        {75.0,   11.0f, 10.0f, 5, true},   // the first leg is over at its end time
        {181.07, 11.5f, 10.5f, 5, true},
        {287.2,  12.0f, 11.0f, 4, true},
        {437.12, 12.0f, 12.0f, 4, true},
        {437.2,  12.0f, 12.0f, 4, false},  // the last cell, the last step's facing
    };
    // clang-format on
    for (const Case& c : cases) {
        float x = 0, y = 0;
        // No direction has this number, so a row fails if the facing is not written.
        uint8_t facing = 9;
        const bool walking = walk_path_visual_pos_at(p, 150.0f, at(c.ms), x, y, facing);
        EXPECT_NEAR(x, c.x, 2e-3) << c.ms;
        EXPECT_NEAR(y, c.y, 2e-3) << c.ms;
        EXPECT_EQ(facing, c.facing) << c.ms;
        EXPECT_EQ(walking, c.walking) << c.ms;
    }
    WalkPath one = p;
    // Two values are a single cell and leave no leg to walk. The result is false with the start
    // point as position, and the facing is set to 0 instead of keeping the 9 from before.
    one.count = 2;
    float x = 0, y = 0;
    uint8_t facing = 9;
    EXPECT_FALSE(walk_path_visual_pos_at(one, 150.0f, at(10), x, y, facing));
    EXPECT_EQ(x, 10.5f);
    EXPECT_EQ(facing, 0);
}

} // namespace
