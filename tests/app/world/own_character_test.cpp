// The own character's pose machine driven through scripted frames (casts, skill motions,
// the battle stance, attacks, sitting, death), its frame choice, the sounds of its casts and
// frames, and the order its layers are drawn in.
#include "app/world/own_character.h"

#include "app/world/act_choice.h"
#include "combat_test_util.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A standing character facing 0 with a full player body (13 groups of 8 actions).
OwnPoseInput standing(uint32_t now)
{
    OwnPoseInput in;
    in.now = now;
    in.px = 20.0f;
    in.py = 20.0f;
    in.action_count = 104;
    in.attack_group = 5;
    return in;
}

// A player body of 13 groups of 8 actions, two frames each, without sounds.
Action player_body()
{
    Action act;
    act.actions.resize(104);
    for (ActAction& a : act.actions)
        a.frames.resize(2);
    return act;
}

// The own character's sounds into recording outputs, with the archives open.
struct SoundBench {
    combat_test::Recorder rec;
    CombatIO io = rec.io();
    EntSoundState state;
    std::vector<DeferredSound> deferred;
    OwnSounds out{io, true, state, deferred, 2000001};
    Action body = player_body();

    // The sounds played for the pose at body frame `frame`.
    std::vector<std::string> play(const OwnPose& pose, int frame = 0)
    {
        rec.played.clear();
        own_character_sounds(pose, body, frame, out);
        return rec.played;
    }
};

const std::string BEGIN_SPELL = "data\\wav\\effect\\ef_beginspell.wav";

// ---------------------------------------------------------------------------------------------
// Casts and skill motions
// ---------------------------------------------------------------------------------------------

TEST(OwnPose, ACastBeginsWithItsSoundHoldsTheCastPoseThenPlaysItsSkillMotionThenTheStance)
{
    SoundBench bench;
    bench.rec.assets[BEGIN_SPELL] = {1, 2, 3};
    OwnCharacterState s;
    s.pose_dir = 2; // d = 2, diagonal 1
    struct Step {
        uint32_t now;
        bool casting;
        uint32_t cast_time;
        bool walking;
        uint64_t action;
        bool cast_pose, sound, completed, skill_motion, stance;
    };
    // Skill 5 has motion kind 1 (the weapon's attack group 5); the cast lasts until 2000.
    // clang-format off
    const Step script[] = {
        {1000, true,  1000, false, 96 + 1, true,  true,  false, false, false}, // begins: sound once
        {1500, true,  1000, false, 96 + 1, true,  false, false, false, false}, // continues
        {2000, false, 1000, false, 40 + 2, false, false, true,  true,  false}, // completes: motion 600 ms
        {2300, false, 0,    false, 40 + 2, false, false, false, true,  false},
        {2600, false, 0,    false, 32 + 1, false, false, false, false, true},  // stance until 7600
        {7599, false, 0,    false, 32 + 1, false, false, false, false, true},
        {7600, false, 0,    false, 2,      false, false, false, false, false}, // idle again
    };
    // clang-format on
    for (const Step& step : script) {
        OwnPoseInput in = standing(step.now);
        in.casting = step.casting;
        in.cast_time = step.cast_time;
        in.cast_skill = 5;
        in.walking = step.walking;
        const OwnPose p = step_own_pose(s, in);
        SCOPED_TRACE("now=" + std::to_string(step.now));
        EXPECT_EQ(p.action, step.action);
        EXPECT_EQ(p.cast_pose, step.cast_pose);
        const std::vector<std::string> sound = {BEGIN_SPELL + " @0.7"};
        EXPECT_EQ(bench.play(p), step.sound ? sound : std::vector<std::string>{});
        EXPECT_EQ(p.cast_completed, step.completed);
        EXPECT_EQ(p.skill_motion, step.skill_motion);
        EXPECT_EQ(p.stance, step.stance);
        s.own_cast_shown = p.cast_pose; // as the phase does at its end
    }
    EXPECT_EQ(s.own_skill_pose_ms, 2000u);
    EXPECT_EQ(s.own_skill_pose_until, 2600u);
    EXPECT_EQ(s.battle_stance_until, 7600u);
}

TEST(OwnPose, AnInstantCastStartsItsMotionAtOnceAndClearsTheCastingFlagWithoutAMainEffect)
{
    OwnCharacterState s;
    OwnPoseInput in = standing(500);
    in.casting = true;
    in.cast_time = 0;
    in.cast_skill = 59; // kind 2: group 5
    const OwnPose p = step_own_pose(s, in);
    EXPECT_TRUE(p.clear_casting);
    EXPECT_FALSE(p.cast_completed);
    SoundBench bench;
    bench.rec.assets[BEGIN_SPELL] = {1, 2, 3};
    EXPECT_TRUE(bench.play(p).empty()) << "no cast-begin sound";
    EXPECT_TRUE(p.skill_motion);
    EXPECT_EQ(p.action, 40u);
    EXPECT_EQ(s.own_skill_pose_until, 1100u);
    EXPECT_EQ(s.battle_stance_until, 6100u);
}

TEST(OwnPose, SkillMotionKindsPickTheirActionGroups)
{
    struct Case {
        uint16_t skill;
        size_t actions;
        uint64_t action; // with d = 0
        bool motion;
    };
    // clang-format off
    const Case cases[] = {
        {5,    104, 8 * 11, true},  // kind 1: the weapon's group (11 here)
        {59,   104, 8 * 5,  true},  // kind 2
        {42,   104, 8 * 10, true},  // kind 3
        {46,   104, 8 * 11, true},  // kind 4
        {116,  104, 8 * 3,  true},  // kind 5
        {8,    104, 8 * 4,  true},  // kind 6
        {9999, 104, 8 * 12, true},  // no row: the cast group
        {9999, 96,  32,     true},  // ... which a short body lacks: the stance group
        {1,    104, 32 + 1, false}, // kind 7: no motion, straight to the stance
    };
    // clang-format on
    for (const Case& c : cases) {
        OwnCharacterState s;
        s.own_skill_pose_ms = 1000;
        s.own_skill_pose_until = 1600;
        s.own_skill_id = c.skill;
        s.battle_stance_until = 6600;
        OwnPoseInput in = standing(1200);
        in.action_count = c.actions;
        in.attack_group = 11;
        const OwnPose p = step_own_pose(s, in);
        EXPECT_EQ(p.action, c.action) << "skill " << c.skill;
        EXPECT_EQ(p.skill_motion, c.motion) << "skill " << c.skill;
        EXPECT_EQ(p.stance, !c.motion) << "skill " << c.skill;
    }
}

TEST(OwnPose, CastPoseFallsBackToTheStanceGroupWhenTheBodyLacksTheCastActions)
{
    OwnCharacterState s;
    s.pose_dir = 4; // diagonal 5
    OwnPoseInput in = standing(100);
    in.casting = true;
    in.cast_time = 800;
    in.action_count = 96;
    EXPECT_EQ(step_own_pose(s, in).action, 32u + 5);
    OwnCharacterState t;
    t.pose_dir = 4;
    in.action_count = 104;
    EXPECT_EQ(step_own_pose(t, in).action, 96u + 5);
}

TEST(OwnPose, CastsTurnTowardTheirTargetUnlessItStandsOnThePlayersCell)
{
    struct Case {
        uint32_t target;
        bool found;
        float tx, ty;
        int32_t cx, cy;
        int dir;
    };
    // clang-format off
    const Case cases[] = {
        {7, true,  20, 25, 0,  0,  4}, // entity to the north (+y)
        {7, true,  20, 15, 0,  0,  0}, // to the south
        {7, true,  25, 20, 0,  0,  6}, // to the east
        {7, true,  20, 20, 0,  0,  3}, // same cell: unchanged
        {7, false, 0,  0,  25, 20, 3}, // entity gone: no turn (the cell is not used)
        {0, false, 0,  0,  15, 20, 2}, // ground cast to the west
        {0, false, 0,  0,  0,  0,  3}, // no cell
        {0, false, 0,  0,  20, 20, 3}, // the player's own cell
    };
    // clang-format on
    for (const Case& c : cases) {
        OwnCharacterState s;
        s.pose_dir = 3;
        s.cast_pose_target = c.target;
        OwnPoseInput in = standing(100);
        in.casting = true;
        in.cast_time = 500;
        in.cast_target_found = c.found;
        in.cast_target_x = c.tx;
        in.cast_target_y = c.ty;
        in.cast_x = c.cx;
        in.cast_y = c.cy;
        step_own_pose(s, in);
        EXPECT_EQ(s.pose_dir, c.dir) << c.target << " " << c.tx << "," << c.ty << " " << c.cx << "," << c.cy;
    }
}

TEST(OwnPose, ACastCompletedWhileWalkingAlwaysStartsANewMotionButStandingKeepsARunningOne)
{
    OwnCharacterState walking;
    walking.own_cast_shown = 1;
    walking.own_skill_pose_ms = 900;
    walking.own_skill_pose_until = 1500;
    OwnPoseInput in = standing(1000);
    in.walking = true;
    in.cast_skill = 59;
    EXPECT_TRUE(step_own_pose(walking, in).cast_completed);
    EXPECT_EQ(walking.own_skill_pose_ms, 1000u);

    OwnCharacterState still;
    still.own_cast_shown = 1;
    still.own_skill_pose_ms = 900;
    still.own_skill_pose_until = 1500;
    in.walking = false;
    EXPECT_TRUE(step_own_pose(still, in).cast_completed);
    EXPECT_EQ(still.own_skill_pose_ms, 900u) << "a running motion is kept";
}

// ---------------------------------------------------------------------------------------------
// Stance, attacks, sitting, death
// ---------------------------------------------------------------------------------------------

TEST(OwnPose, TheStanceEndsOnAWalkOrMoreThanFourCellsFromWhereItBegan)
{
    struct Case {
        float x, y;
        bool walking;
        bool kept;
    };
    // clang-format off
    const Case cases[] = {
        {24.0f, 20.0f, false, true},  // exactly 4 cells
        {20.0f, 16.0f, false, true},
        {24.5f, 20.0f, false, false}, // beyond 4 (a warp)
        {20.0f, 25.0f, false, false},
        {20.0f, 20.0f, true,  false}, // any walk
    };
    // clang-format on
    for (const Case& c : cases) {
        OwnCharacterState s;
        s.battle_stance_until = 9000;
        OwnPoseInput in = standing(1000);
        EXPECT_TRUE(step_own_pose(s, in).stance);
        EXPECT_EQ(s.rf_px, 20.0f);
        in.px = c.x;
        in.py = c.y;
        in.walking = c.walking;
        const OwnPose p = step_own_pose(s, in);
        EXPECT_EQ(p.stance, c.kept) << c.x << "," << c.y << " walking=" << c.walking;
        EXPECT_EQ(s.battle_stance_until != 0, c.kept);
        step_own_pose(s, in);
        EXPECT_EQ(s.rf_px == 0.0f, !c.kept) << "the anchor goes with the stance";
    }
}

TEST(OwnPose, AnAttackSwingsForTwiceItsMotionThenLoopsWhileTheServerReportsATarget)
{
    OwnCharacterState s;
    s.own_attack_ms = 1000;
    s.own_attack_motion_ms = 300;
    s.battle_stance_until = 5000;
    OwnPoseInput in = standing(1300);
    in.attack_group = 10;
    OwnPose p = step_own_pose(s, in);
    EXPECT_TRUE(p.attacking);
    EXPECT_FALSE(p.loop_attack);
    EXPECT_FALSE(p.stance) << "an attack hides the stance";
    EXPECT_EQ(p.action, 80u);
    EXPECT_EQ(own_body_frame(s, p, in, 6, 0), 3) << "600 ms over 6 frames: 100 ms a frame";

    in.now = 1700; // the motion is over
    p = step_own_pose(s, in);
    EXPECT_FALSE(p.attacking);
    in.net_attack_target = 77;
    p = step_own_pose(s, in);
    EXPECT_TRUE(p.attacking);
    EXPECT_TRUE(p.loop_attack);
    EXPECT_EQ(own_body_frame(s, p, in, 6, 0), 1) << "700 ms loops to frame 7 mod 6";

    // The attacked entity left the map: everything about the attack ends.
    s.own_attack_target = 55;
    in.attack_target_present = false;
    p = step_own_pose(s, in);
    EXPECT_FALSE(p.attacking);
    EXPECT_TRUE(p.clear_attack_target);
    EXPECT_EQ(s.own_attack_ms, 0u);
    EXPECT_EQ(s.own_attack_target, 0u);
}

TEST(OwnPose, ASittingCharacterHitStandsUpWhenItsTimeComes)
{
    struct Case {
        bool sitting;
        uint32_t now;
        bool stand_up;
        uint32_t sit_hit_after;
        uint64_t action;
    };
    // clang-format off
    const Case cases[] = {
        {true,  999,  false, 1000, 16}, // not yet
        {true,  1000, true,  0,    0},  // stands up; drawn standing this frame
        {false, 1000, false, 0,    0},  // already up: only forgotten
    };
    // clang-format on
    for (const Case& c : cases) {
        OwnCharacterState s;
        s.sit_hit_ms = 1000;
        OwnPoseInput in = standing(c.now);
        in.sitting = c.sitting;
        const OwnPose p = step_own_pose(s, in);
        EXPECT_EQ(p.stand_up, c.stand_up) << c.now;
        EXPECT_EQ(s.sit_hit_ms, c.sit_hit_after) << c.now;
        EXPECT_EQ(p.action, c.action) << c.now;
    }
}

TEST(OwnPose, DeathOverridesPickupHurtCastAndWalking)
{
    OwnCharacterState s;
    s.own_hurt_start_ms = 900;
    s.own_hurt_end_ms = 1200;
    OwnPoseInput in = standing(1000);
    in.pickup_pose_until = 1300;
    in.casting = true;
    in.cast_time = 500;
    in.walking = true;
    in.dead = true;
    in.death_ticks = 700;
    const OwnPose p = step_own_pose(s, in);
    EXPECT_EQ(p.action, 64u);
    EXPECT_EQ(own_body_frame(s, p, in, 4, 0), 3) << "300 ms at 100 ms a frame";
    in.dead = false;
    EXPECT_EQ(step_own_pose(s, in).action, 24u) << "then the pickup";
}

TEST(OwnPose, AfterAResetTheCharacterStandsIdleWhateverItWasDoing)
{
    // Dying and coming back reset the action state: a swing, a skill motion, a stance, a hurt
    // window or a pending stand-up of before do not come back with the character.
    OwnCharacterState s;
    s.pose_dir = 3;
    s.own_attack_ms = 1000;
    s.own_attack_motion_ms = 300;
    s.own_attack_target = 55;
    s.battle_stance_until = 9000;
    s.own_skill_pose_ms = 1000;
    s.own_skill_pose_until = 1600;
    s.own_skill_id = 5;
    s.own_hurt_start_ms = 1000;
    s.own_hurt_end_ms = 1400;
    s.sit_hit_ms = 1100;
    s.own_cast_shown = 1;
    const OwnPoseInput in = standing(1200);
    OwnCharacterState busy = s;
    EXPECT_NE(step_own_pose(busy, in).action, 3u) << "busy: not idle";

    reset_own_action(s);
    const OwnPose p = step_own_pose(s, in);
    EXPECT_EQ(p.action, 3u) << "idle, facing as before";
    EXPECT_FALSE(p.attacking || p.stance || p.skill_motion || p.cast_pose || p.stand_up || p.cast_completed);
    EXPECT_EQ(s.pose_dir, 3);
}

TEST(OwnPose, PosesInPriorityOrder)
{
    struct Case {
        const char* what;
        bool sitting, pickup, hurt, walking, keys;
        uint64_t action; // d = 0
    };
    // clang-format off
    const Case cases[] = {
        {"sit before pickup", true,  true,  true,  false, false, 16},
        {"pickup before hurt", false, true,  true,  false, false, 24},
        {"hurt before walk",  false, false, true,  true,  false, 48},
        {"walk",              false, false, false, true,  false, 8},
        {"a movement key",    false, false, false, false, true,  8},
        {"idle",              false, false, false, false, false, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        OwnCharacterState s;
        s.own_hurt_start_ms = c.hurt ? 900 : 0;
        s.own_hurt_end_ms = c.hurt ? 1500 : 0;
        OwnPoseInput in = standing(1000);
        in.sitting = c.sitting;
        in.pickup_pose_until = c.pickup ? 1200 : 0;
        in.walking = c.walking;
        in.keys_held = c.keys;
        EXPECT_EQ(step_own_pose(s, in).action, c.action) << c.what;
    }
}

TEST(OwnPose, TheCameraOctantTurnsTheDrawingDirection)
{
    OwnCharacterState s;
    s.pose_dir = 6;
    OwnPoseInput in = standing(10);
    in.camera_octant = 3;
    EXPECT_EQ(step_own_pose(s, in).d, 1);
    in.camera_octant = -7;
    EXPECT_EQ(step_own_pose(s, in).d, 7);
}

// ---------------------------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------------------------

TEST(OwnFrame, TheWalkCounterAdvancesBySpeedAndRestartsWithANewActionGroup)
{
    OwnCharacterState s;
    OwnPoseInput in = standing(1000);
    in.walking = true;
    in.walk_speed = 300.0f; // twice as slow as 150: a 100 ms delay becomes 200 ms steps
    OwnPose p = step_own_pose(s, in);
    s.own_frame_accum = 650.0f;
    EXPECT_EQ(own_body_frame(s, p, in, 8, 100.0f), 3);
    EXPECT_FLOAT_EQ(s.own_frame_accum, 50.0f);
    s.own_frame_accum = 1000.0f;
    EXPECT_EQ(own_body_frame(s, p, in, 8, 100.0f), 0) << "3 + 5 wraps at 8";

    in.walking = false; // group 1 -> group 0
    p = step_own_pose(s, in);
    EXPECT_EQ(s.own_frame_counter, 0);
    EXPECT_EQ(s.own_frame_accum, 0.0f);
}

TEST(OwnFrame, IdleFrameFollowsTheHeadDirectionAndTimedPosesClampToTheLastFrame)
{
    OwnCharacterState s;
    OwnPoseInput in = standing(5000);
    in.head_dir = 2;
    OwnPose p = step_own_pose(s, in);
    EXPECT_EQ(s.head_dir, 2u);
    EXPECT_EQ(own_body_frame(s, p, in, 3, 0), 2);
    EXPECT_EQ(own_body_frame(s, p, in, 2, 0), 1);
    in.head_dir = 5; // not a head direction: the last one stays
    step_own_pose(s, in);
    EXPECT_EQ(s.head_dir, 2u);

    s.own_hurt_start_ms = 4000;
    s.own_hurt_end_ms = 6000;
    p = step_own_pose(s, in);
    EXPECT_EQ(own_body_frame(s, p, in, 4, 0), 3) << "1000 ms of hurt at 100 ms a frame";
    EXPECT_EQ(own_body_frame(s, p, in, 20, 250.0f), 4);
}

// ---------------------------------------------------------------------------------------------
// Sounds
// ---------------------------------------------------------------------------------------------

// A cast begun before the archives are open is silent (and says so in the log).
TEST(OwnSounds, TheCastBeginSoundWaitsForTheArchives)
{
    test_support::LogCapture log;
    SoundBench bench;
    bench.rec.assets[BEGIN_SPELL] = {1, 2, 3};
    bench.out.game_data_loaded = false;
    OwnPose p;
    p.begin_spell_sound = true;
    EXPECT_TRUE(bench.play(p).empty());
    EXPECT_TRUE(log.contains("[UI Sound] zoths not loaded yet, skipping '" + BEGIN_SPELL + "'")) << log.text();
}

// The sound a body frame names plays as that frame is reached, from the archive's sound
// folder at 0.7 without a position, with its line: not again while the frame stays or turns
// within its group, but again when it comes round (the next swing, the next cast). An attack or
// hurt frame's event drops the own character's delayed fallback sounds (the swing that stood in
// for it), whether or not its sound is there to play.
TEST(OwnSounds, AFrameSoundPlaysAsItsFrameIsReachedAndAnAttackOrHurtFrameDropsTheOwnFallbacks)
{
    test_support::LogCapture log;
    SoundBench bench;
    Action& body = bench.body;
    body.sound_names = {"swing.wav", "grunt.wav", "", "chant.wav", "gone.wav"};
    body.actions[42].frames[0].event = 0; // group 5 (attack)
    body.actions[43].frames[0].event = 0;
    body.actions[50].frames[0].event = 1; // group 6 (hurt)
    body.actions[82].frames[1].event = 2; // group 10 (attack), no name
    body.actions[97].frames[0].event = 3; // group 12 (cast)
    body.actions[90].frames[0].event = 4; // group 11 (attack), not in the archive
    body.actions[1].frames[1].event = 9;  // beyond the names
    for (const char* name : {"swing.wav", "grunt.wav", "chant.wav"})
        bench.rec.assets[std::string("data\\wav\\") + name] = {1, 2, 3};
    // clang-format off
    const struct Step {
        uint64_t action; int frame;
        const char* played; // "" nothing
        bool fallback_kept; // the own fallback sound is still pending after the frame
    } script[] = {
        {42, 0, "data\\wav\\swing.wav", false},
        {43, 0, "",                       true},  // turned within the group, same frame
        {43, 1, "",                       true},  // a frame without a sound
        {43, 0, "data\\wav\\swing.wav", false}, // the swing comes round
        {50, 0, "data\\wav\\grunt.wav", false},
        {50, 0, "",                       true},  // the same frame again
        {97, 0, "data\\wav\\chant.wav", true},  // the cast pose keeps the fallbacks
        {82, 1, "",                       false}, // no name: silent, the fallbacks still go
        {90, 0, "",                       false}, // not in the archive: silent, likewise
        {1,  1, "",                       true},  // an event beyond the names is none
        {97, 0, "data\\wav\\chant.wav", true},  // the next cast chants again
    };
    // clang-format on
    size_t lines = 0;
    for (const Step& step : script) {
        SCOPED_TRACE("action " + std::to_string(step.action) + " frame " + std::to_string(step.frame));
        bench.deferred = {{"data\\wav\\attack_fist.wav", 1, 0.7f, 2000001, 1},
                          {"data\\wav\\_hit_fist1.wav", 1, 0.6f, 2000001, 0},
                          {"data\\wav\\attack_sword.wav", 1, 0.6f, 5001, 1}};
        OwnPose p;
        p.action = step.action;
        p.body_action = static_cast<size_t>(step.action % 104);
        const std::vector<std::string> played = bench.play(p, step.frame);
        const std::string want = step.played;
        EXPECT_EQ(played, want.empty() ? std::vector<std::string>{} : std::vector<std::string>{want + " @0.7"});
        if (!want.empty()) {
            ++lines;
            EXPECT_TRUE(log.contains("[Sound] ACT player: " + want + " group=" + std::to_string(step.action / 8) +
                                     " frame=" + std::to_string(step.frame) + "\n"))
                << log.text();
        }
        EXPECT_EQ(log.count("[Sound] ACT player: "), lines) << log.text();
        std::vector<std::string> left;
        for (const DeferredSound& d : bench.deferred)
            left.push_back(d.name);
        std::vector<std::string> kept = {"data\\wav\\_hit_fist1.wav", "data\\wav\\attack_sword.wav"};
        if (step.fallback_kept)
            kept.insert(kept.begin(), "data\\wav\\attack_fist.wav");
        EXPECT_EQ(left, kept);
    }
}

// ---------------------------------------------------------------------------------------------
// Drawing order
// ---------------------------------------------------------------------------------------------

std::string names(const std::vector<OwnPart>& order)
{
    static const std::map<OwnPart, const char*> NAMES = {
        {OwnPart::Shield, "shield"}, {OwnPart::Garment, "garment"},   {OwnPart::Body, "body"},
        {OwnPart::Weapon, "weapon"}, {OwnPart::WeaponSlash, "slash"}, {OwnPart::Head, "head"},
        {OwnPart::HatMid, "mid"},    {OwnPart::HatTop, "top"},        {OwnPart::HatBottom, "bottom"},
    };
    std::string out;
    for (OwnPart p : order)
        out += std::string(out.empty() ? "" : " ") + NAMES.at(p);
    return out;
}

TEST(OwnDrawOrder, FacingAttackAndStancePlaceTheShieldAndGarment)
{
    // clang-format off
    const struct { int d; bool attacking, stance; const char* order; } cases[] = {
        {0, false, false, "garment body weapon shield head mid top bottom"},
        {7, false, false, "garment body weapon shield head mid top bottom"},
        {4, false, false, "shield body weapon head mid top bottom garment"},
        {2, false, true,  "shield garment body weapon head mid top bottom"},
        {4, true,  false, "shield garment body weapon slash head mid top bottom"},
        {1, true,  false, "garment body weapon shield slash head mid top bottom"},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(names(own_draw_order(c.d, c.attacking, c.stance)), c.order) << c.d;
    EXPECT_EQ(diag_dir(0), 1);
    EXPECT_EQ(diag_dir(3), 3);
    EXPECT_EQ(diag_dir(5), 5);
    EXPECT_EQ(diag_dir(6), 7);
}

} // namespace
