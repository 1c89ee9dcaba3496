// Skill effects and projectiles without a window: which effect each event starts and where,
// the repeat rule of main effects, screen shakes, projectiles with their flight time and
// angle, arrows and ranged monster attacks, the server's special and ground effects.
#include "combat_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace combat_test;

// ---------------------------------------------------------------------------------------------
// Flight time and angle
// ---------------------------------------------------------------------------------------------

TEST(Projectiles, FlightTimeIsFifteenCellsASecondWithinLimits)
{
    // The differences are in world units, one to a cell, so 3 cells at 15 a second take 200 ms and
    // the 3-4-5 case takes 333. Half a cell would take 33 ms and is raised to 80; 20 cells would
    // take 1333 and are cut to 500. A distance that is not a number must end at the upper limit
    // too.
    struct Case {
        float dx, dy, dz;
        uint32_t ms;
    };
    const Case cases[] = {
        {3, 0, 0, 200},   {0, 5, 3, 200} /* height does not count */,
        {0.5f, 0, 0, 80}, {20, 0, 0, 500},
        {3, 0, 4, 333},   {0, 0, 0, 80},
        {NAN, 0, 0, 500},
    };
    for (const Case& c : cases) {
        // The start lies away from the origin, so a duration computed from a position instead of
        // the difference would show.
        const float from[3] = {10, 1, -10};
        const float to[3] = {10 + c.dx, 1 + c.dy, -10 + c.dz};
        EXPECT_EQ(projectile_duration_ms(from, to), c.ms) << c.dx << "," << c.dy << "," << c.dz;
    }
}

TEST(Projectiles, AngleIsCounterClockwiseOnTheScreen)
{
    // Screen y grows downward, so a target with a smaller y lies above the start and gives +90
    // degrees.
    struct Case {
        float bx, by, degrees;
    };
    const Case cases[] = {{10, 0, 0}, {0, -10, 90}, {-10, 0, 180}, {0, 10, -90}, {10, -10, 45}};
    for (const Case& c : cases)
        EXPECT_NEAR(projectile_screen_angle(0, 0, c.bx, c.by), c.degrees, 1e-4) << c.bx << "," << c.by;
}

TEST(Projectiles, FlyTurnAndEndOnTime)
{
    Arena w;
    // The first two values are the STR and the sprite handle, of which one is 0. The first
    // projectile is a sprite flying 4 units in 200 ms, the second an STR effect flying 3 units in
    // 100 ms.
    w.st.projectiles.push_back({0, 7, {10, 1, -10}, {14, 1, -10}, NOW, 200});
    w.st.projectiles.push_back({8, 0, {0, 1, 0}, {0, 1, -3}, NOW, 100});
    // After 50 ms the sprite has done a quarter of its way (10 + 1 = 11) and the STR effect half
    // of its own (-1.5). Sprites alone are turned along their flight.
    w.run({}, NOW + 50);
    EXPECT_EQ(w.rec.effects, (std::vector<std::string>{"spr_move 7 (11.0,1.0,-10.0)", "spr_angle 7 0.0",
                                                       "str_move 8 (0.0,1.0,-1.5)"}));
    w.rec.effects.clear();
    // A projectile whose elapsed time equals its duration is removed without a last move, so the
    // STR effect ends here while the sprite is halfway.
    w.run({}, NOW + 100);
    EXPECT_EQ(w.rec.effects,
              (std::vector<std::string>{"spr_move 7 (12.0,1.0,-10.0)", "spr_angle 7 0.0", "str_remove 8"}));
    ASSERT_EQ(w.st.projectiles.size(), 1u);
    w.rec.effects.clear();
    w.view_projection[15] = 0; // nothing projects: the sprite moves but keeps its angle
    w.run({}, NOW + 150);
    EXPECT_EQ(w.rec.effects, (std::vector<std::string>{"spr_move 7 (13.0,1.0,-10.0)"}));
    w.rec.effects.clear();
    w.run({}, NOW + 200);
    EXPECT_EQ(w.rec.effects, (std::vector<std::string>{"spr_remove 7"}));
    EXPECT_TRUE(w.st.projectiles.empty());
}

// ---------------------------------------------------------------------------------------------
// Main effects and the repeat rule
// ---------------------------------------------------------------------------------------------

TEST(MainEffects, OneMultiTargetSkillShowsItsMainEffectOnce)
{
    Arena w;
    // The recorder spawns only the numbered effects listed here; an unlisted id returns handle 0,
    // as an effect that is not in the tables would.
    w.rec.str_ids = {28, 27};
    const uint32_t targets[] = {MOB, MOB2, 5003, 5004, 5005};
    std::vector<CombatEvent> events;
    for (int i = 0; i < 5; ++i) {
        w.add(targets[i], static_cast<uint16_t>(22 + i), 20);
        events.push_back(damage(OWN, targets[i], 10, 0, 1, 0, 300, 200, 1, 15)); // hit 28, main 27
    }
    w.run(events);
    int hit = 0, main = 0;
    for (const std::string& e : w.rec.effects) {
        // The search at position 0 tests the prefix alone, and the space after the number keeps a
        // longer id such as 280 from counting.
        hit += e.rfind("str 28 ", 0) == 0;
        main += e.rfind("str 27 ", 0) == 0;
    }
    EXPECT_EQ(hit, 5) << "the hit effect on every target";
    EXPECT_EQ(main, 1) << "the main effect once for one caster and skill";
    EXPECT_EQ(w.st.last_main_effect.src, OWN);
    EXPECT_EQ(w.st.last_main_effect.skill, 15);

    struct Case {
        const char* what;
        uint32_t src;
        uint16_t skill;
        uint32_t now;
        bool repeats;
    };
    // An effect repeats only if caster and skill both match the memory and less than 500 ms have
    // passed, so 499 is still a repeat and 500 is not.
    const MainEffectMemory memory{OWN, 8, NOW};
    const Case cases[] = {
        {"same caster and skill at once", OWN, 8, NOW, true}, {"499 ms later", OWN, 8, NOW + 499, true},
        {"500 ms later", OWN, 8, NOW + 500, false},           {"another caster", MOB, 8, NOW + 10, false},
        {"another skill", OWN, 9, NOW + 10, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(main_effect_repeats(memory, c.src, c.skill, c.now), c.repeats) << c.what;
}

TEST(MainEffects, SecondEffectsFilesAndShake)
{
    struct Case {
        uint16_t skill;
        std::vector<std::string> effects;
        bool shake;
    };
    // The three skills with a row cover a main effect with a second one, a main effect with a
    // shake, and an effect given by its file.
    const Case cases[] = {
        {272, {"str 262 (1.5,0.0,-2.5) -> 1", "str 273 (1.5,0.0,-2.5) -> 2"}, false},
        {8206, {"str 368 (1.5,0.0,-2.5) -> 1"}, true},
        {7, {"str_path data\\texture\\effect\\quake_magnum.str (1.5,0.0,-2.5) -> 1"}, false},
        {9999, {}, false}, // no row: nothing, and the memory stays
    };
    for (const Case& c : cases) {
        // A fresh recorder for each case restarts the handles at 1, which the expected strings
        // rely on.
        Recorder rec;
        rec.str_ids = {262, 273, 368};
        const CombatIO io = rec.io();
        // The memory starts with values no case writes, so an update and an untouched memory can
        // be told apart below.
        MainEffectMemory memory{1, 2, 3};
        uint32_t shake_start = 0, shake_end = 0;
        const float p[3] = {1.5f, 0.0f, -2.5f};
        play_main_effect(io.effects, memory, shake_start, shake_end, OWN, c.skill, p, NOW);
        EXPECT_EQ(rec.effects, c.effects) << c.skill;
        EXPECT_EQ(shake_start, c.shake ? NOW : 0u) << c.skill;
        EXPECT_EQ(shake_end, c.shake ? NOW + 650 : 0u) << c.skill;
        // The memory is written only when the skill has a row; otherwise a skill that shows
        // nothing would displace the last real main effect.
        const bool remembered = memory.src == OWN && memory.skill == c.skill && memory.ms == NOW;
        EXPECT_EQ(remembered, !c.effects.empty()) << c.skill;
    }
}

// ---------------------------------------------------------------------------------------------
// Effects of damage events
// ---------------------------------------------------------------------------------------------

TEST(DamageEffects, SkillHitReleaseMainAndProjectile)
{
    struct Case {
        const char* what;
        uint16_t skill;
        std::vector<std::string> effects;
        size_t projectiles;
    };
    // The player at (20, 20) hits a monster at (24, 20): S = (20.5, 0, -20.5), D = (24.5, 0, -20.5).
    const Case cases[] = {
        {"skill 5: hit effect 1 at the target; no release and no main effect row",
         5,
         {"str 1 (24.5,0.0,-20.5) -> 1"},
         0},
        {"skill 7: release 17 at the caster, main effect file at the target",
         7,
         {"str 17 (20.5,0.0,-20.5) -> 1", "str_path data\\texture\\effect\\quake_magnum.str (24.5,0.0,-20.5) -> 2"},
         0},
        {"skill 397: the hit file at the target",
         397,
         {"str_path data\\texture\\effect\\spear_hit_sound.str (24.5,0.0,-20.5) -> 1"},
         0},
        {"skill 59: its hit effect 80 is unknown to the players; release 151; the boomerang starts its flight",
         59,
         {"str 80 (24.5,0.0,-20.5) -> 0", "spr 80 (24.5,0.0,-20.5) -> 0", "str 151 (20.5,0.0,-20.5) -> 1",
          "str_path data\\texture\\effect\\spearboomerang.str (20.5,1.0,-20.5) -> 2", "str_move 2 (20.5,1.0,-20.5)"},
         1},
        {"skill 46: the hit effect, then an arrow",
         46,
         {"str 1 (24.5,0.0,-20.5) -> 1", "spr_path data\\sprite\\npc\\skel_archer_arrow (20.5,1.0,-20.5) -> 2",
          "spr_move 2 (20.5,1.0,-20.5)", "spr_angle 2 0.0"},
         1},
    };
    // The order of the strings is part of the check: the hit effect, then the release at the
    // caster, then the main effect, then the projectile. The move in the same run comes from the
    // projectile's update, which at no elapsed time puts it at its start.
    for (const Case& c : cases) {
        Arena w;
        // Effect 80 is left out on purpose: skill 59 then tries it as an STR effect and as a
        // sprite, gets 0 from both, and still goes on to its release and projectile.
        w.rec.str_ids = {1, 17, 151};
        w.add(MOB, 24, 20);
        w.run({damage(OWN, MOB, 10, 0, 1, 0, 300, 200, 1, c.skill)});
        EXPECT_EQ(w.rec.effects, c.effects) << c.what;
        ASSERT_EQ(w.st.projectiles.size(), c.projectiles) << c.what;
        if (c.projectiles) {
            const Projectile& p = w.st.projectiles[0];
            // One of the two handles is 0, so the sum is the handle in use. It is 2 because one
            // effect was spawned before it; failed spawns use up no number.
            EXPECT_EQ(p.str_handle + p.spr_handle, 2u) << c.what;
            EXPECT_EQ(p.start, NOW) << c.what;
            // Four cells at 15 a second are 266.67 ms, cut to a whole number.
            EXPECT_EQ(p.duration, 266u) << c.what << ": 4 cells";
            // Projectiles fly one unit above the ground, whereas the effects on the ground are
            // placed at height 0.
            EXPECT_EQ(pt(p.from), "(20.5,1.0,-20.5)") << c.what;
            EXPECT_EQ(pt(p.to), "(24.5,1.0,-20.5)") << c.what;
        }
    }
}

TEST(DamageEffects, FireballThatCannotLoadLogsAndKeepsNothing)
{
    LogCapture log;
    Arena w;
    // Every spawn by file path now fails, so the launch gets handle 0 and must leave no projectile
    // behind that would later be moved or removed.
    w.rec.paths_ok = false;
    w.add(MOB, 24, 20);
    w.run({damage(OWN, MOB, 10, 0, 1, 0, 300, 200, 1, 17)});
    EXPECT_TRUE(w.st.projectiles.empty());
    const std::string fireball = "data\\sprite\\\xC0\xCC\xC6\xD1\xC6\xAE\\fireball";
    // A failed launch writes three lines: what was asked for, which path failed, and the result
    // with pid 0. The arguments without a value are logged as -1 and (null).
    EXPECT_EQ(log.count("[Projectile] skill=17 eff_id=-1 str=(null) spr=" + fireball + "\n"), 1u) << log.text();
    EXPECT_EQ(log.count("[Projectile] FAILED: spr_path '" + fireball + "' spawn failed\n"), 1u) << log.text();
    EXPECT_EQ(log.count("[Projectile] result: pid=0 is_spr=1\n"), 1u) << log.text();

    // The same hit with working paths shows that the failed load alone kept the projectile away.
    // The log was counted before this run because the capture is still open.
    Arena ok;
    ok.add(MOB, 24, 20);
    ok.run({damage(OWN, MOB, 10, 0, 1, 0, 300, 200, 1, 17)});
    ASSERT_EQ(ok.st.projectiles.size(), 1u);
    EXPECT_EQ(ok.st.projectiles[0].spr_handle, 1u);
    EXPECT_EQ(ok.st.projectiles[0].str_handle, 0u);
}

TEST(DamageEffects, ArrowsRangedMonstersAndFacing)
{
    struct Case {
        const char* what;
        uint32_t own_weapon;
        uint32_t src;
        int16_t src_class;
        bool target_known;
        std::vector<std::string> effects;
        size_t projectiles;
    };
    // A world point is the cell's centre with y negated into z: cell (16, 20) becomes (16.5,
    // -20.5). The arrows start at the attacker, while the mode 1 effect appears at the target and
    // makes no projectile.
    const Case cases[] = {
        {"the player's bow shoots an arrow",
         11,
         OWN,
         0,
         true,
         {"spr_path data\\sprite\\npc\\skel_archer_arrow (20.5,1.0,-20.5) -> 1", "spr_move 1 (20.5,1.0,-20.5)",
          "spr_angle 1 0.0"},
         1},
        {"a melee hit of the player launches nothing", 1, OWN, 0, true, {}, 0},
        {"no arrow when the target is unknown", 11, OWN, 0, false, {}, 0},
        {"an archer monster shoots",
         0,
         MOB2,
         1016,
         true,
         {"spr_path data\\sprite\\npc\\skel_archer_arrow (16.5,1.0,-20.5) -> 1", "spr_move 1 (16.5,1.0,-20.5)",
          "spr_angle 1 0.0"},
         1},
        {"a mode 1 monster strikes on the target's cell",
         0,
         MOB2,
         1020,
         true,
         {"spr_path data\\sprite\\npc\\mandragora_atk (24.5,0.0,-20.5) -> 1"},
         0},
        {"a melee monster shows nothing", 0, MOB2, 1002, true, {}, 0},
    };
    for (const Case& c : cases) {
        Arena w;
        w.net.character_.weapon = c.own_weapon;
        if (c.target_known)
            w.add(MOB, 24, 20);
        Entity& archer = w.add(MOB2, 16, 20, c.src_class);
        // The direction starts at a value other than the expected 6, so the turn can be seen.
        archer.dir = 0;
        w.run({damage(c.src, MOB, 10, 0, 1, 0)});
        EXPECT_EQ(w.rec.effects, c.effects) << c.what;
        EXPECT_EQ(w.st.projectiles.size(), c.projectiles) << c.what;
        if (c.src == MOB2 && c.target_known) {
            EXPECT_EQ(archer.dir, 6) << c.what << ": the attacker turns east, toward its target";
        }
        // The turn does not depend on a projectile: the melee hit with weapon 1 turns the player
        // as well.
        if (c.src == OWN && c.target_known) {
            EXPECT_EQ(w.own.pose_dir, 6) << c.what;
        }
    }
}

TEST(DamageEffects, TurnTheOwnCharacterAndShakeTheWalkingCamera)
{
    // One copy each: the body direction is the own character's, the shake window the camera's
    // in the walking record.
    Arena w;
    // No direction has the value -1, so the 4 below can only come from this hit.
    w.own.pose_dir = -1;
    w.add(MOB, 20, 24); // north of the player
    // Skill 8206 has the shake in its main effect row, so one hit checks both the turn and the
    // shake window of 650 ms.
    w.run({damage(OWN, MOB, 10, 0, 1, 0, 300, 200, 1, 8206)});
    EXPECT_EQ(w.own.pose_dir, 4) << "turned north";
    EXPECT_EQ(w.walk.shake_start_ms, NOW);
    EXPECT_EQ(w.walk.shake_end_ms, NOW + 650);
}

// ---------------------------------------------------------------------------------------------
// Effects of skills without damage
// ---------------------------------------------------------------------------------------------

TEST(NoDamageEffects, FlashSupportAndMainEffectPoints)
{
    struct Case {
        const char* what;
        uint16_t skill;
        uint32_t src, dst;
        std::vector<std::string> effects;
    };
    // The player is drawn at (20.5, 18) while its cell is (20, 20); a monster stands at (24, 20).
    const Case cases[] = {
        {"skill 5 (cast 16) flashes at the player's drawn point, then its hit effect on the target",
         5,
         OWN,
         MOB,
         {"flash (21.0,0.0,-18.5)", "str 1 (24.5,0.0,-20.5) -> 1"}},
        {"skill 6: the support effect on the target", 6, OWN, MOB, {"str 67 (24.5,0.0,-20.5) -> 1"}},
        {"skill 28: only a hit effect, used as the support effect", 28, MOB, OWN, {"str 320 (21.0,0.0,-18.5) -> 1"}},
        {"skill 54: main 77 and second 140 on the target",
         54,
         OWN,
         MOB,
         {"str 77 (24.5,0.0,-20.5) -> 1", "str 140 (24.5,0.0,-20.5) -> 2"}},
        {"an unknown target ends the event", 54, OWN, 4242, {}},
        {"a caster not in view does not flash", 5, 4242, MOB, {"str 1 (24.5,0.0,-20.5) -> 1"}},
    };
    for (const Case& c : cases) {
        Arena w;
        // The drawn position is set apart from the cell (20, 20), since with equal values a wrong
        // choice between the two would go unnoticed.
        w.sp_x = 20.5f;
        w.sp_y = 18.0f;
        w.rec.str_ids = {1, 67, 320, 77, 140};
        w.add(MOB, 24, 20);
        w.run({CombatEvent{.kind = 11, .source_id = c.src, .target_id = c.dst, .skill_id = c.skill}});
        EXPECT_EQ(w.rec.effects, c.effects) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// The server's special effects and ground skills
// ---------------------------------------------------------------------------------------------

TEST(ServerEffects, SpecialEffectsAndGroundSkills)
{
    LogCapture log;
    Arena w;
    w.sp_x = 20.5f;
    w.sp_y = 18.0f;
    // Effect 11 exists only as an STR effect and 300 only as a sprite; 999 is in neither list.
    // That covers the first lookup, the fallback to the sprite, and the failure of both.
    w.rec.str_ids = {11};
    w.rec.spr_ids = {300};
    w.add(MOB, 24, 20);
    // The requests are played before the ground skills, each queue in its own order. The last
    // request names an entity that is not there and spawns nothing.
    w.net.cues_.effect_requests = {{OWN, 11}, {MOB, 300}, {MOB, 999}, {4242, 11}};
    // A ground skill carries its own cell, so its place does not depend on the caster: (3, 4)
    // becomes (3.5, -4.5). Skill 9999 has no main effect row and shows nothing.
    w.net.cues_.ground_skill_events = {{8, MOB, 3, 4}, {7, OWN, 5, 6}, {9999, OWN, 1, 1}};
    w.run({});
    // Only spawns that succeed take a handle, so the numbers run 1, 2, 3, 4 over both queues
    // although three attempts between them return 0.
    const std::vector<std::string> want = {
        "str 11 (21.0,0.0,-18.5) -> 1",
        "str 300 (24.5,0.0,-20.5) -> 0",
        "spr 300 (24.5,0.0,-20.5) -> 2",
        "str 999 (24.5,0.0,-20.5) -> 0",
        "spr 999 (24.5,0.0,-20.5) -> 0",
        "str 11 (3.5,0.0,-4.5) -> 3",
        "str_path data\\texture\\effect\\quake_magnum.str (5.5,0.0,-6.5) -> 4",
    };
    EXPECT_EQ(w.rec.effects, want);
    EXPECT_EQ(log.count("[Effect] specialeffect 11 on aid=2000001 → spawned id=1 pos=(21.0,0.0,-18.5)\n"), 1u)
        << log.text();
    // The position is found before the spawn is tried, so a failed effect is still logged with its
    // target's place.
    EXPECT_EQ(log.count("[Effect] specialeffect 999 on aid=5001 → NO_TABLE_ENTRY id=0 pos=(24.5,0.0,-20.5)\n"), 1u);
    EXPECT_EQ(log.count("[Effect] specialeffect 11 on aid=4242 — entity not found\n"), 1u);
    EXPECT_EQ(log.count("[GroundSkill] skill=8 eff=11 → id=3 pos=(3.5,0.0,-4.5)\n"), 1u);
    EXPECT_EQ(log.count("[GroundSkill] skill=7 str='data\\texture\\effect\\quake_magnum.str' → id=4\n"), 1u);
    // Both queues must be empty after a run, or the next frame would play the same events again.
    EXPECT_TRUE(w.net.cues_.effect_requests.empty());
    EXPECT_TRUE(w.net.cues_.ground_skill_events.empty());
    // Skill 8 does have a main effect row, so a write to the memory would show here and could make
    // a cast that follows count as a repeat.
    EXPECT_EQ(w.st.last_main_effect.skill, 0) << "ground skills leave the main-effect memory alone";
}

// ---------------------------------------------------------------------------------------------
// The tables
// ---------------------------------------------------------------------------------------------

TEST(EffectTables, FirstRowWinsAndUnknownKeysGiveNone)
{
    // The rows that must exist are read without a null check, so a row removed from a table stops
    // the test run here instead of failing one comparison.
    EXPECT_EQ(find_main_effect(8)->main_effect, 11);
    EXPECT_EQ(find_main_effect(455)->second, 503);
    EXPECT_EQ(find_main_effect(472)->shake, 1);
    EXPECT_EQ(find_main_effect(3), nullptr) << "no invented rows";
    EXPECT_EQ(find_hit_effect(18)->hit_effect, 49);
    EXPECT_EQ(find_hit_effect(50)->support_effect, 18);
    // Comparing with a std::string compares the characters, not the addresses of two literals.
    EXPECT_EQ(find_cast_effect(8218)->cast_file, std::string("data\\texture\\effect\\339_beforecast.str"));
    EXPECT_EQ(find_cast_effect(2434)->release_effect, 877);
    EXPECT_EQ(find_skill_projectile(480)->file, std::string("data\\texture\\effect\\shield_charge.str"));
    EXPECT_EQ(find_mob_attack_effect(6020)->sprite, std::string(ARROW_SPRITE));
    EXPECT_EQ(find_mob_attack_effect(20252)->mode, 1);
    EXPECT_EQ(find_mob_attack_effect(-1), nullptr);
    // Cut to 16 bits, 70000 would become 4464, so the class must be compared at full width or it
    // could match another monster's row.
    EXPECT_EQ(find_mob_attack_effect(70000), nullptr) << "a class beyond 16 bits matches no row";
    // The row counts are fixed here, so adding or removing a row in one of these tables means
    // changing its number too.
    EXPECT_EQ(SKILL_HIT_EFFECT_TABLE_SIZE, 101u);
    EXPECT_EQ(SKILL_CAST_EFFECT_TABLE_SIZE, 60u);
    EXPECT_EQ(SKILL_PROJECTILE_TABLE_SIZE, 18u);
    EXPECT_EQ(MOB_ATTACK_EFFECT_TABLE_SIZE, 99u);
}

} // namespace
