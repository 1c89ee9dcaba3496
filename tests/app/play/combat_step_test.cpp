// The combat step without a window: what each kind of combat event spawns (numbers, battle
// lines, pose timers, delayed sounds), the delayed-sound queue with its 100 ms window, the
// level and point cues, the server's sounds, and a damage packet from the network client
// through to its popup and its one hit sound.
#include "app/world/act_choice.h"
#include "combat_test_util.h"

#include "data/item_db.h"
#include "support/kesh_net_probe.h"
#include "support/map_packets.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

using namespace combat_test;

// Feeds hand-built combat events to an Arena, runs the step at a chosen time and compares the
// popups, queued sounds, battle lines, pose timers and entity fields it leaves. describe and
// popups turn damage numbers into text, so that a case states its whole result as a list of
// strings; start times are printed relative to NOW. The sound tests call play_due_sounds directly,
// whose queue and last-played map carry over between calls. The closing tests replace the hand-fed
// events with a received packet, and the Arena with a Game.
std::string describe(const DamagePopup& p)
{
    char b[200];
    std::snprintf(b, sizeof b, "ent=%u v=%d%s%s%s%s%s step=%d drift=%g start=%+d", p.entity_id,
                  p.multi_hit ? p.total : p.value, p.miss ? " miss" : "", p.critical ? " crit" : "",
                  p.own ? " own" : "", p.multi_hit ? " multi" : "",
                  p.exp    ? " exp"
                  : p.heal ? " heal"
                           : "",
                  p.delay_steps, static_cast<double>(p.drift), static_cast<int>(p.start_ms - NOW));
    return b;
}
// Keeps the order of the popup list, so the expected lists also pin the order in which numbers are
// spawned.
std::vector<std::string> popups(const Arena& w)
{
    std::vector<std::string> out;
    for (const DamagePopup& p : w.st.popups.popups())
        out.push_back(describe(p));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Damage: numbers, sounds and battle lines per event
// ---------------------------------------------------------------------------------------------

TEST(CombatDamage, NumbersSoundsAndLinesPerEvent)
{
    struct Case {
        const char* what;
        CombatEvent ev;
        std::vector<std::string> popups, sounds, lines;
    };
    // The bare-handed hit sound has four files picked by the time modulo 4, so events run at NOW
    // give the first one.
    const std::string fist = "data\\wav\\_hit_fist1.wav"; // NOW mod 4 = 0
    // The damage field includes the left hand: 150 with 50 from the left shows 100 and then 50,
    // while the battle line says 150. Hits divide the rest, so 300 over 3 hits gives 100 each.
    // Numbers drift away from the attacker's side: -1 when it stands to the east, +1 to the west,
    // 0 in the same column. A hit count of 0 still shows one number, and a blow between two others
    // writes no battle line.
    const Case cases[] = {
        {"a triple plain hit splits the total; no multi-hit total for a plain action",
         damage(OWN, MOB, 300, 0, 3, 0),
         {"ent=5001 v=100 step=0 drift=-1 start=+300", "ent=5001 v=100 step=1 drift=-1 start=+300",
          "ent=5001 v=100 step=2 drift=-1 start=+300"},
         {fist + " due+300 @0.6 aid=0 fb=0", "data\\wav\\attack_fist.wav due+300 @0.7 aid=2000001 fb=1"},
         {"9 300 damage to Poring"}},
        {"a triple skill hit adds the multi-hit total",
         damage(OWN, MOB, 300, 0, 3, 0, 300, 200, 1, 9999),
         {"ent=5001 v=100 step=0 drift=-1 start=+300", "ent=5001 v=100 step=1 drift=-1 start=+300",
          "ent=5001 v=100 step=2 drift=-1 start=+300", "ent=5001 v=300 multi step=0 drift=0 start=+300"},
         {fist + " due+300 @0.6 aid=0 fb=0"},
         {"9 300 damage to Poring"}},
        {"a multi-hit action (8) of a plain attack adds the total as well",
         damage(MOB, OWN, 40, 0, 2, 8),
         {"ent=2000001 v=20 own step=0 drift=1 start=+300", "ent=2000001 v=20 own step=1 drift=1 start=+300",
          "ent=2000001 v=40 own multi step=0 drift=0 start=+300"},
         {fist + " due+300 @0.6 aid=0 fb=0"},
         {"9 Poring hit you for 40 damage"}},
        {"the left hand: its own number 200 ms later and a second hit sound",
         damage(OWN, MOB, 150, 50, 1, 10),
         {"ent=5001 v=100 crit step=0 drift=-1 start=+300", "ent=5001 v=50 crit step=0 drift=-1 start=+500"},
         {fist + " due+300 @0.6 aid=0 fb=0", fist + " due+500 @0.6 aid=0 fb=0",
          "data\\wav\\attack_fist.wav due+300 @0.7 aid=2000001 fb=1"},
         {"9 150 damage to Poring"}},
        {"a miss shows Miss over the attacker per hit, with no hit sound",
         damage(MOB, OWN, 0, 0, 2, 11),
         {"ent=5001 v=0 miss own step=0 drift=1 start=+300", "ent=5001 v=0 miss own step=1 drift=1 start=+300"},
         {},
         {"9 Poring missed you"}},
        {"the player's miss still swings",
         damage(OWN, MOB, 0, 0, 1, 11),
         {"ent=2000001 v=0 miss step=0 drift=-1 start=+300"},
         {"data\\wav\\attack_fist.wav due+300 @0.7 aid=2000001 fb=1"},
         {"9 Miss Poring"}},
        {"a motion of 0 counts as 480 ms",
         damage(MOB2, MOB, 7, 0, 0, 0, 0, 0),
         {"ent=5001 v=7 step=0 drift=0 start=+480"},
         {fist + " due+480 @0.6 aid=0 fb=0"},
         {}},
        {"an unknown attacker of the player: numbers fly left, the line names its id",
         damage(777, OWN, 9, 0, 1, 0),
         {"ent=2000001 v=9 own step=0 drift=-1 start=+300"},
         {fist + " due+300 @0.6 aid=0 fb=0"},
         {"9 entity 777 hit you for 9 damage"}},
    };
    // A new Arena per case keeps popups, queued sounds and battle lines of one blow out of the
    // next comparison.
    for (const Case& c : cases) {
        Arena w;
        w.add(MOB, 18, 20, 1002, "Poring"); // west of the player
        w.add(MOB2, 18, 22);                // same screen column as MOB
        w.run({c.ev});
        EXPECT_EQ(popups(w), c.popups) << c.what;
        EXPECT_EQ(w.sounds(), c.sounds) << c.what;
        EXPECT_EQ(w.battle_lines(), c.lines) << c.what;
    }
}

TEST(CombatDamage, ExtremeValuesFromTheServerStayInRange)
{
    Arena w;
    w.add(MOB, 18, 20);
    // The right hand's share is the damage minus the left hand's. INT32_MIN minus 5 and INT32_MAX
    // plus 5 both leave the 32-bit range, so the subtraction has to be done in a wider type.
    w.run({damage(OWN, MOB, INT32_MIN, 5, 1, 0), damage(OWN, MOB, INT32_MAX, -5, 65535, 8)});
    const auto& list = w.st.popups.popups();
    // The list holds two numbers for the first blow, then fifty hits, the multi-hit total and the
    // left hand for the second. The indexes below rely on this order.
    ASSERT_EQ(list.size(), 2u + 50u + 1u + 1u) << "a huge hit count shows at most 50 numbers";
    EXPECT_EQ(list[0].value, INT32_MIN) << "clamped, not wrapped";
    EXPECT_EQ(list[1].value, 5);
    // The division uses the real hit count, not the fifty shown: 2147483652 / 65535 gives 32768
    // for each number.
    EXPECT_EQ(list[2].value, static_cast<int32_t>((static_cast<int64_t>(INT32_MAX) + 5) / 65535));
    EXPECT_EQ(list[51].delay_steps, 49);
    EXPECT_EQ(list[52].total, INT32_MAX);
    EXPECT_EQ(list[53].value, -5);
}

TEST(CombatDamage, MotionTimesFromTheServerAreBoundedToFiveSeconds)
{
    // A blow whose motions are the largest 32-bit values would hold its numbers, sounds and
    // poses back for weeks; they land within five seconds instead.
    Arena w;
    Entity& mob = w.add(MOB, 18, 20);
    w.run(
        {damage(MOB, OWN, 7, 0, 1, 0, UINT32_MAX, UINT32_MAX), damage(OWN, MOB, 9, 0, 1, 0, UINT32_MAX, 0xFFFFFF00u)});
    for (const DamagePopup& p : w.st.popups.popups())
        EXPECT_EQ(p.start_ms, NOW + 5000) << describe(p);
    // Without this check an empty queue would let the loop below pass without testing a sound.
    ASSERT_FALSE(w.st.deferred_sounds.empty());
    for (const DeferredSound& s : w.st.deferred_sounds)
        EXPECT_EQ(s.due, NOW + 5000) << s.name;
    // Both motions are bounded before they are added: the blow lands after 5000 ms and the hurt
    // pose lasts another 5000.
    EXPECT_EQ(w.own.own_hurt_end_ms, NOW + 10000);
    EXPECT_EQ(mob.hurt_until, NOW + 10000);
    EXPECT_EQ(w.own.own_attack_motion_ms, 5000u);
    EXPECT_EQ(mob.attack_until, NOW + 5000) << "the monster's swing of the first blow";
}

TEST(CombatDamage, TargetTimersWalkStopAndEndure)
{
    struct Case {
        const char* what;
        uint8_t action;
        bool hurt, stopped;
    };
    const Case cases[] = {
        {"a plain hit hurts and stops the walk where it is drawn", 0, true, true},
        {"a critical hit too", 10, true, true},
        {"endure (4) only flashes", 4, false, false},
        {"multi-hit endure (9) only flashes", 9, false, false},
        {"a miss only flashes", 11, false, false},
    };
    for (const Case& c : cases) {
        Arena w;
        Entity& mob = w.add(MOB, 10, 10);
        mob.speed = 100;
        mob.moving = 1;
        // Three cells as x, y pairs, the first being the start cell; path.count counts the values,
        // hence 6.
        const int16_t cells[] = {10, 10, 11, 10, 12, 10};
        std::memcpy(mob.path.cells, cells, sizeof cells);
        mob.path.count = 6;
        mob.path.start_x = 10;
        mob.path.start_y = 10;
        // At 100 ms per cell, 120 ms put the monster at x = 11.2. A blow that stops the walk must
        // leave it on cell 11, where it is seen, not back on 10 or at the end of the path.
        mob.path.started_at = w.steady_now - std::chrono::milliseconds(120); // 1.2 cells along
        w.run({damage(OWN, MOB, 10, 0, 1, c.action, 300, 250)});
        const Entity& e = w.net.world_.entities.at(MOB);
        // The flash starts when the blow lands, 300 ms on, and lasts 120 ms, even for endure and
        // misses. The hurt pose starts at the same moment but lasts the target motion, 300 + 250 =
        // 550, and stays 0 where the blow does not hurt.
        EXPECT_EQ(e.hit_until, NOW + 300 + 120) << c.what;
        EXPECT_EQ(e.hurt_started, c.hurt ? NOW + 300 : 0u) << c.what;
        EXPECT_EQ(e.hurt_until, c.hurt ? NOW + 550 : 0u) << c.what;
        EXPECT_EQ(e.moving, c.stopped ? 0 : 1) << c.what;
        EXPECT_EQ(e.path.count, c.stopped ? 0 : 6) << c.what;
        EXPECT_EQ(e.x, c.stopped ? 11 : 10) << c.what;
        EXPECT_EQ(w.last_combat, NOW) << c.what;
    }
}

TEST(CombatDamage, OwnPosesAndTheSwingThatKeepsAttacking)
{
    Arena w;
    w.add(MOB, 22, 20);
    Entity& self = w.add(OWN, 20, 20);
    w.net.own_.sitting = true;
    w.net.own_.casting = true;
    WalkingFrame& chase = w.walk;
    // These three fields describe a button still held on the monster after a continuous attack.
    // The own swing below must turn them into a new chase.
    chase.left_held = 1;
    chase.attack_press_target = MOB;
    chase.attack_continuous = 1;

    // Two hits in one step tell the timers apart: sit_hit_ms keeps the first landing, 300, while
    // the hurt pose moves on to the latest, 400 to 600.
    w.run({damage(MOB, OWN, 5, 0, 1, 0, 300, 200), damage(MOB, OWN, 5, 0, 1, 0, 400, 200)});
    EXPECT_EQ(w.own.sit_hit_ms, NOW + 300) << "the first hit taken while sitting";
    EXPECT_EQ(w.own.own_hurt_start_ms, NOW + 400);
    EXPECT_EQ(w.own.own_hurt_end_ms, NOW + 600);
    EXPECT_EQ(self.hurt_started, NOW + 400) << "the own entity's timers are set as well";
    EXPECT_EQ(self.moving, 0);

    w.run({damage(OWN, MOB, 5, 0, 1, 0, 350)}, NOW + 1000);
    EXPECT_EQ(w.own.own_attack_target, MOB);
    EXPECT_EQ(w.own.own_attack_ms, NOW + 1000);
    EXPECT_EQ(w.own.own_attack_motion_ms, 350u);
    // The battle stance outlasts the swing by five seconds, counted from the end of its motion.
    EXPECT_EQ(w.own.battle_stance_until, NOW + 1000 + 350 + 5000);
    EXPECT_EQ(w.own.pose_dir, 6) << "turned east, toward the monster";
    EXPECT_EQ(chase.chase_target_id, MOB) << "holding the button re-arms the chase";
    EXPECT_EQ(chase.chase_mode, CHASE_ATTACK);
    EXPECT_EQ(chase.attack_continuous, 0);

    // Clearing the target makes a re-armed chase visible. The button is still held, so
    // attack_target alone has to hold the chase back.
    chase.chase_target_id = 0;
    w.net.own_.attack_target = MOB; // the server still attacks: no new chase
    w.run({damage(OWN, MOB, 5, 0, 1, 0)}, NOW + 2000);
    EXPECT_EQ(chase.chase_target_id, 0u);

    // A skill blow takes the other branch: its 600 ms motion sets the skill pose, clears the
    // swing's start time and ends the cast begun above. The stance runs to 3000 + 600 + 5000 =
    // 8600.
    w.run({damage(OWN, MOB, 5, 0, 1, 0, 600, 200, 1, 5)}, NOW + 3000);
    EXPECT_EQ(w.own.own_attack_ms, 0u) << "a skill ends the attack motion";
    EXPECT_EQ(w.own.own_skill_pose_ms, NOW + 3000);
    EXPECT_EQ(w.own.own_skill_pose_until, NOW + 3600);
    EXPECT_EQ(w.own.own_skill_id, 5);
    EXPECT_EQ(w.own.battle_stance_until, NOW + 8600);
    EXPECT_FALSE(w.net.own_.casting);
    EXPECT_EQ(self.skill_anim_until, NOW + 3600) << "the own entity shows the skill motion";
}

TEST(CombatDamage, AttackerMotionAndMonsterSwingSounds)
{
    struct Case {
        int16_t cls;
        uint32_t now;
        const char* sound; // null: none
    };
    // Bow sounds depend on the parity of the time, so 1285 is run at an odd time and 1950 at an
    // even one. The result differs from the player's bow, type 11, where an even time gives
    // attack_bow1. Class 1002 has no swing sound and must queue nothing.
    const Case cases[] = {
        {1829, NOW, "data\\wav\\attack_sword.wav"},
        {1949, NOW, "data\\wav\\attack_sword.wav"},
        {1285, NOW + 1, "data\\wav\\attack_bow1.wav"},
        {1950, NOW, "data\\wav\\attack_bow2.wav"},
        {1002, NOW, nullptr},
    };
    for (const Case& c : cases) {
        Arena w;
        w.add(MOB, 18, 20, c.cls);
        // A miss queues no hit sound, so the size of the queue tells directly whether the monster
        // has a swing sound.
        w.run({damage(MOB, OWN, 0, 0, 1, 11, 320)}, c.now); // a miss: only the swing
        const Entity& e = w.net.world_.entities.at(MOB);
        EXPECT_EQ(e.attack_started, c.now) << c.cls;
        EXPECT_EQ(e.attack_until, c.now + 320) << c.cls;
        EXPECT_EQ(e.attack_motion_ms, 320u) << c.cls;
        EXPECT_EQ(e.attack_target, OWN) << c.cls;
        ASSERT_EQ(w.st.deferred_sounds.size(), c.sound ? 1u : 0u) << c.cls;
        if (c.sound) {
            EXPECT_EQ(w.st.deferred_sounds[0].name, c.sound) << c.cls;
            EXPECT_EQ(w.st.deferred_sounds[0].entity_id, MOB);
            // The mark makes this a sound that drop_fallback_sounds can take out again for the
            // same entity.
            EXPECT_EQ(w.st.deferred_sounds[0].fallback, 1);
        }
    }
    Arena w;
    Entity& caster = w.add(MOB, 18, 20);
    caster.casting = 1;
    // A skill blow plays the skill motion for 250 ms instead of a swing: it ends the caster's cast
    // and leaves attack_started at 0.
    w.run({damage(MOB, OWN, 10, 0, 1, 0, 250, 200, 1, 14)});
    EXPECT_EQ(caster.skill_anim_started, NOW);
    EXPECT_EQ(caster.skill_anim_until, NOW + 250);
    EXPECT_EQ(caster.skill_anim_id, 14);
    EXPECT_EQ(caster.casting, 0);
    EXPECT_EQ(caster.attack_started, 0u);
}

TEST(CombatSounds, HitAndSwingSoundByWeaponType)
{
    struct Case {
        uint32_t type;
        const char* hit;   // at an even time
        const char* swing; // at an even time; null none
    };
    // clang-format off
    const Case cases[] = {
        {0,  "data\\wav\\_hit_fist1.wav", "data\\wav\\attack_fist.wav"},
        {1,  "data\\wav\\_hit_sword.wav", "data\\wav\\attack_short_sword.wav"},
        {2,  "data\\wav\\_hit_sword.wav", "data\\wav\\attack_sword.wav"},
        {3,  "data\\wav\\_hit_sword.wav", "data\\wav\\attack_twohand_sword.wav"},
        {5,  "data\\wav\\_hit_spear.wav", "data\\wav\\attack_spear.wav"},
        {7,  "data\\wav\\_hit_axe.wav",   "data\\wav\\attack_axe.wav"},
        {9,  "data\\wav\\_hit_mace.wav",  "data\\wav\\attack_mace.wav"},
        {10, "data\\wav\\_hit_rod.wav",   "data\\wav\\attack_rod.wav"},
        {11, "data\\wav\\_hit_arrow.wav", "data\\wav\\attack_bow1.wav"},
        {12, "data\\wav\\_HIT_FIST2.wav", "data\\wav\\attack_fist.wav"},
        {14, "data\\wav\\_hit_mace.wav",  "data\\wav\\attack_whip.wav"},
        {15, "data\\wav\\_hit_mace.wav",  "data\\wav\\attack_book.wav"},
        {16, "data\\wav\\_hit_mace.wav",  nullptr},
        {17, "data\\wav\\_hit_fist1.wav", nullptr},
        {21, "data\\wav\\_hit_fist1.wav", nullptr},
        {22, "data\\wav\\_hit_fist1.wav", "data\\wav\\attack_sword.wav"},
        {23, "data\\wav\\_hit_fist1.wav", "data\\wav\\attack_rod.wav"},
        {24, "data\\wav\\_hit_fist1.wav", "data\\wav\\attack_fist.wav"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The comparison is case-sensitive, so type 12 must give its file name in capitals just as
        // the table has it.
        EXPECT_STREQ(hit_sound_name(c.type, true, 1000), c.hit) << c.type;
        const char* swing = swing_sound_name(c.type, true, 1000);
        // A missing swing sound is a null pointer; a placeholder text lets it be compared and
        // printed like a name.
        EXPECT_STREQ(swing ? swing : "(none)", c.swing ? c.swing : "(none)") << c.type;
    }
    // With an unresolved weapon the type 3 is ignored and the time decides: 1003 modulo 4 is 3,
    // which picks the fourth fist file.
    EXPECT_STREQ(hit_sound_name(3, false, 1003), "data\\wav\\_hit_fist4.wav") << "unresolved: the fists by time";
    EXPECT_STREQ(swing_sound_name(1, true, 1001), "data\\wav\\attack_short_sword_.wav");
    EXPECT_STREQ(swing_sound_name(11, true, 1001), "data\\wav\\attack_bow2.wav");

    // Starting from false shows that the call itself sets the flag. Before the last call it is
    // true, so that call has to clear it.
    bool resolved = false;
    EXPECT_EQ(hit_weapon_type(0, resolved), 0u);
    EXPECT_TRUE(resolved) << "bare hands are type 0";
    EXPECT_EQ(hit_weapon_type(13, resolved), 13u);
    EXPECT_TRUE(resolved);
    hit_weapon_type(60000, resolved);
    EXPECT_FALSE(resolved) << "an item id in no range and not in the item table";
}

// ---------------------------------------------------------------------------------------------
// The other kinds
// ---------------------------------------------------------------------------------------------

TEST(CombatEvents, ExperienceHealEquipAndSkillWithoutDamage)
{
    Arena w;
    w.add(MOB, 18, 20);
    w.net.own_.casting = true;
    // For kind 7 the action tells base experience (1) from job experience (2). Both events share
    // amount and time, so the kind alone moves the drift from 34 to 54 and keeps the two numbers
    // apart.
    CombatEvent exp_base{.kind = 7, .value = 120, .action = 1};
    CombatEvent exp_job{.kind = 7, .value = 120, .action = 2};
    CombatEvent sp{.kind = 8, .value = 30, .action = 7};
    CombatEvent equip{.kind = 9}, unequip{.kind = 10};
    // One healing skill cast by the player does two things: it shows 55 over the target and puts
    // the player in the skill pose for 600 ms, to 10600, with the stance lasting until 15600.
    CombatEvent heal_other{.kind = 11, .source_id = OWN, .target_id = MOB, .value = 55, .skill_id = 9999};
    CombatEvent ignored{.kind = 2, .target_id = MOB, .value = 5};
    CombatEvent status{.kind = 5, .target_id = MOB};
    // The drift is a hash that includes the time. A fixed 10000 instead of NOW gives the same 34
    // and 54 as the table of ExperienceDriftHash. The last two events must add no popup and no
    // line.
    w.run({exp_base, exp_job, sp, equip, unequip, heal_other, ignored, status}, 10000);
    std::vector<std::string> got;
    for (const DamagePopup& p : w.st.popups.popups()) {
        char b[160];
        std::snprintf(b, sizeof b, "ent=%u v=%d exp=%d/%d heal=%d/%d drift=%g start=%u", p.entity_id, p.value, p.exp,
                      p.exp_kind, p.heal, p.heal_kind, static_cast<double>(p.drift), p.start_ms);
        got.push_back(b);
    }
    const std::vector<std::string> want = {
        "ent=2000001 v=120 exp=1/1 heal=0/0 drift=34 start=10000",
        "ent=2000001 v=120 exp=1/2 heal=0/0 drift=54 start=10000",
        "ent=2000001 v=30 exp=0/0 heal=1/7 drift=0 start=10000",
        "ent=5001 v=55 exp=0/0 heal=1/5 drift=0 start=10000",
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(w.battle_lines(), (std::vector<std::string>{"11 +120 base exp", "11 +120 job exp"}));
    EXPECT_EQ(w.rec.ui, (std::vector<std::string>{"equip.wav @0.5", "unequip.wav @0.5"}));
    EXPECT_EQ(w.own.own_skill_pose_ms, 10000u);
    EXPECT_EQ(w.own.own_skill_pose_until, 10600u);
    EXPECT_EQ(w.own.battle_stance_until, 15600u);
    EXPECT_EQ(w.own.own_skill_id, 9999);
    EXPECT_FALSE(w.net.own_.casting);
    EXPECT_EQ(w.last_combat, 10000u);
}

TEST(CombatEvents, ExperienceDriftHash)
{
    struct Case {
        uint8_t kind;
        uint32_t now;
        int32_t amount;
        float drift;
    };
    const Case cases[] = {
        {1, 10000, 120, 34}, {2, 10000, 120, 54}, {1, 0, 0, -46}, {2, 123456, -5, -15}, {0, UINT32_MAX, INT32_MAX, -60},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exp_drift(c.kind, c.now, c.amount), c.drift) << int{c.kind} << " " << c.now << " " << c.amount;
    // The sweep varies kind, time and amount together to check the range of -60 to 60, ends
    // included. The largest amount, 4998 * 977, still fits in 32 bits. ASSERT stops at the first
    // value outside.
    for (uint32_t now = 0; now < 5000; now += 7) {
        const float d = exp_drift(static_cast<uint8_t>(now), now * 31, static_cast<int32_t>(now * 977));
        ASSERT_GE(d, -60.0f);
        ASSERT_LE(d, 60.0f);
    }
}

TEST(CombatEvents, SkillFailureTexts)
{
    const char* const ITEMS = "tbl = {\n"
                              "\t[716] = {\n"
                              "\t\tunidentifiedDisplayName = \"Gem\",\n"
                              "\t\tidentifiedDisplayName = \"Red Gemstone\",\n"
                              "\t},\n"
                              "}\n";
    // Item names come from the global item table, so the text for cause 71 depends on what is
    // loaded here. The result must use the identified name, Red Gemstone, not Gem.
    g_item_db.load_from_buffer(reinterpret_cast<const uint8_t*>(ITEMS), std::strlen(ITEMS), "test");
    struct Case {
        uint8_t cause;
        uint16_t item;
        const char* text;
    };
    // An item id matters for cause 71 when the table knows it: 716 is named, while 999 and 0 fall
    // back to the general text. Cause 72 ignores the same item 716. Causes without a text of their
    // own, such as 44 or 200, give "Skill failed."
    const Case cases[] = {
        {0, 0, "Skill failed."},
        {1, 0, "Not enough SP."},
        {10, 0, "Skill failed."},
        {37, 0, "Need Cannon Balls."},
        {40, 0, "Need Hovering status."},
        {44, 0, "Skill failed."},
        {57, 0, "Need a Cart."},
        {60, 0, "No more spells can be memorized."},
        {70, 0, "Skill failed."},
        {71, 0, "Missing required item."},
        {71, 716, "Need Red Gemstone."},
        {71, 999, "Missing required item."},
        {72, 716, "Need proper equipment."},
        {85, 0, "Not enough coins."},
        {86, 0, "Skill failed."},
        {200, 0, "Skill failed."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(skill_fail_text(c.cause, c.item), c.text) << int{c.cause} << " item " << c.item;

    LogCapture log;
    Arena w;
    w.run({CombatEvent{.kind = 4, .skill_id = 28, .fail_cause = 71, .fail_btype = 3, .fail_item_id = 716}});
    EXPECT_EQ(w.battle_lines(), (std::vector<std::string>{"2 Need Red Gemstone."}));
    EXPECT_EQ(log.count("[combat] skill 28 failed (cause=71 btype=3 itemId=716)\n"), 1u) << log.text();
    // The item table outlives this test, so it ends by loading an empty one. The byte gives the
    // zero-length load a valid pointer.
    const uint8_t none = 0;
    g_item_db.load_from_buffer(&none, 0, "empty");
}

TEST(CombatEvents, DeathFadeTakesTheDyingAnimation)
{
    struct Case {
        const char* what;
        int actions;     // actions of the class's sprite; 0 none loaded
        size_t frames;   // frames of the dying action
        float delay;     // its frame delay
        uint32_t expect; // fade delay
    };
    // The delay is frame count times frame delay: 6 * 50 = 300, 4 * 120.5 = 482, and 3 * 100 = 300
    // when the sprite's delay is 0. Where the dying action is missing or has no frames, 800 ms
    // stand in.
    const Case cases[] = {
        {"5 actions: one direction, action 4", 5, 6, 50, 300},
        {"9 actions: three directions, action 12 is missing", 9, 6, 50, 800},
        {"40 actions: eight directions, action 32", 40, 4, 120.5f, 482},
        {"a delay of 0 counts as 100 ms", 5, 3, 0, 300},
        {"no sprite", 0, 0, 0, 800},
        {"no frames in the dying action", 5, 0, 100, 800},
    };
    for (const Case& c : cases) {
        Arena w;
        Entity& e = w.add(MOB, 5, 5, 1002);
        e.died_at = 50000;
        e.remove_at = 52000; // the network client has started the vanish
        if (c.actions > 0) {
            Action act;
            act.actions.resize(static_cast<size_t>(c.actions));
            // The dying action is the fifth group, so its index is four times the directions. Nine
            // actions have three directions, and index 12 lies past the end; the bounds check then
            // leaves the sprite without that action.
            const size_t dying = 4 * act_directions(static_cast<size_t>(c.actions));
            if (dying < act.actions.size()) {
                act.actions[dying].frames.resize(c.frames);
                act.actions[dying].delay = c.delay;
            }
            w.rec.actions[1002] = act;
        }
        w.net.own_.attack_target = MOB;
        w.run({CombatEvent{.kind = 3, .target_id = MOB}});
        EXPECT_EQ(e.death_anim_ms, c.expect) << c.what;
        // The removal is counted from the death, not from the time of the step, with 400 ms added
        // after the animation: 50000 + 300 + 400 = 50700 in the first case. It replaces the 52000
        // set above.
        EXPECT_EQ(e.remove_at, 50000 + c.expect + 400) << c.what;
        EXPECT_EQ(w.net.own_.attack_target, 0u) << c.what;
    }
    Arena w;
    Entity& alive = w.add(MOB, 5, 5);
    w.run({CombatEvent{.kind = 3, .target_id = MOB}});
    EXPECT_EQ(alive.remove_at, 0u) << "no fade before the network client starts the vanish";
    EXPECT_EQ(alive.death_anim_ms, 0u);
}

TEST(CombatEvents, DirectionsPerGroup)
{
    // The dying animation is found by the same rule the entity pass draws with.
    const std::pair<size_t, size_t> cases[] = {{1, 1}, {2, 2},  {3, 1},  {4, 4},  {5, 1},  {7, 7},
                                               {9, 3}, {11, 8}, {16, 8}, {40, 8}, {15, 3}, {13, 8}};
    // Eight directions do not need a multiple of eight: 11 and 13 have them too, while 9 and 15
    // have three. The dying action's index is derived from this result, so a change here also
    // changes the fade delay.
    for (const auto& [n, d] : cases)
        EXPECT_EQ(act_directions(n), d) << n;
}

// ---------------------------------------------------------------------------------------------
// Delayed sounds, level cues and the server's sounds
// ---------------------------------------------------------------------------------------------

TEST(CombatSounds, DelayedSoundsPlayOnceWithinTheirWindow)
{
    LogCapture log;
    Arena w;
    const std::vector<uint8_t> wav = {1, 2, 3};
    w.rec.assets["data\\wav\\attack_fist.wav"] = wav;
    w.rec.assets["data\\wav\\_hit_sword.wav"] = wav;
    auto& q = w.st.deferred_sounds;
    // Three entries are due by NOW, one of them 10 ms late and one without a file. A missing file
    // is logged and its entry removed, so just the two future entries remain.
    q.push_back({"data\\wav\\attack_fist.wav", NOW - 10, 0.7f, MOB, 1});
    q.push_back({"data\\wav\\attack_fist.wav", NOW + 50, 0.7f, MOB2, 1}); // same name, 50 ms later
    q.push_back({"data\\wav\\_hit_sword.wav", NOW, 0.6f, 0, 0});
    q.push_back({"data\\wav\\_hit_gone.wav", NOW, 0.6f, 0, 0});
    q.push_back({"data\\wav\\attack_fist.wav", NOW + 150, 0.7f, MOB2, 1});

    const CombatIO io = w.rec.io();
    play_due_sounds(q, w.st.sound_last_played, NOW, io);
    EXPECT_EQ(w.rec.played,
              (std::vector<std::string>{"data\\wav\\attack_fist.wav @0.7", "data\\wav\\_hit_sword.wav @0.6"}));
    ASSERT_EQ(q.size(), 2u) << "the later ones wait, in order";
    EXPECT_EQ(q[0].due, NOW + 50);
    EXPECT_EQ(q[1].due, NOW + 150);
    EXPECT_EQ(log.count("[Sound] MISSING: data\\wav\\_hit_gone.wav\n"), 1u) << log.text();
    EXPECT_EQ(log.count("[Sound] PLAY deferred: data\\wav\\attack_fist.wav (fallback=1 aid=5001)\n"), 1u);

    // The gap is measured between actual play times, not due times: the entry was due at 50 but
    // comes up at 60, so the log says 60 ms.
    play_due_sounds(q, w.st.sound_last_played, NOW + 60, io);
    EXPECT_EQ(w.rec.played.size(), 2u) << "the same name 60 ms later is skipped";
    EXPECT_EQ(log.count("[Sound] DEDUP skip: data\\wav\\attack_fist.wav (delta=60 ms)\n"), 1u) << log.text();
    // If a skip moved this time to NOW + 60, the entry at 150 would be only 90 ms away and would
    // be skipped as well.
    EXPECT_EQ(w.st.sound_last_played["data\\wav\\attack_fist.wav"], NOW) << "a skip keeps the last play time";

    play_due_sounds(q, w.st.sound_last_played, NOW + 150, io);
    EXPECT_EQ(w.rec.played.size(), 3u) << "150 ms after the last play it plays again";
    EXPECT_TRUE(q.empty());
}

TEST(CombatSounds, TheWindowIsNinetyNineMilliseconds)
{
    const std::pair<uint32_t, bool> cases[] = {{0, false}, {99, false}, {100, true}, {5000, true}};
    for (const auto& [later, plays] : cases) {
        Arena w;
        w.rec.assets["data\\wav\\_hit_axe.wav"] = {1};
        const CombatIO io = w.rec.io();
        // With 0 ms between them both entries fall due in the first call, so the window must also
        // work inside a single pass over the queue. In the other cases the second call meets the
        // second entry, and a skipped entry still leaves the queue.
        std::vector<DeferredSound> q = {{"data\\wav\\_hit_axe.wav", NOW, 0.6f, 0, 0},
                                        {"data\\wav\\_hit_axe.wav", NOW + later, 0.6f, 0, 0}};
        play_due_sounds(q, w.st.sound_last_played, NOW, io);
        play_due_sounds(q, w.st.sound_last_played, NOW + later, io);
        EXPECT_EQ(w.rec.played.size(), plays ? 2u : 1u) << later << " ms later";
        EXPECT_TRUE(q.empty());
    }
}

TEST(CombatSounds, DropFallbackSoundsOfOneEntity)
{
    // Both conditions have to hold for a drop: b has the right entity but no fallback mark, c the
    // mark but another entity. The names joined afterwards also show that the rest keep their
    // order.
    std::vector<DeferredSound> q = {
        {"a", 1, 1, MOB, 1}, {"b", 2, 1, MOB, 0}, {"c", 3, 1, MOB2, 1}, {"d", 4, 1, MOB, 1}, {"e", 5, 1, 0, 0},
    };
    drop_fallback_sounds(q, MOB);
    std::string names;
    for (const DeferredSound& s : q)
        names += s.name;
    EXPECT_EQ(names, "bce");
}

TEST(CombatSounds, LevelAndPointCues)
{
    LogCapture log;
    Arena w;
    w.rec.assets["data\\wav\\levelup.wav"] = {9};
    PlayerStatus& s = w.net.status_;
    s.base_level = 50;
    s.job_level = 10;
    s.status_points = 5;
    s.skill_points = 3;
    // This run takes the current levels and points as the starting values that later runs are
    // compared with.
    w.run({});
    EXPECT_TRUE(w.rec.played.empty()) << "the first frame on a map plays nothing";
    EXPECT_TRUE(w.rec.ui.empty());

    s.base_level = 51;
    // A falling count means a point was spent, which plays the cue; the rise from 4 to 7 further
    // down must stay silent.
    s.status_points = 4;
    w.run({});
    EXPECT_EQ(w.rec.played, (std::vector<std::string>{"data\\wav\\levelup.wav @0.7"}));
    EXPECT_EQ(w.rec.ui, (std::vector<std::string>{"stat_up.wav @0.4"}));

    s.job_level = 11;
    s.skill_points = 2;
    s.status_points = 7; // gained with the level: no cue
    w.run({});
    EXPECT_EQ(w.rec.played.size(), 2u);
    EXPECT_EQ(w.rec.ui, (std::vector<std::string>{"stat_up.wav @0.4", "skill_up.wav @0.4"}));

    w.run({});
    EXPECT_EQ(w.rec.played.size(), 2u) << "nothing changed, nothing plays";

    w.game_data_loaded = false;
    // A cue is tried when the level changes, so both failure paths below need a new level of their
    // own to reach their log line.
    s.base_level = 52;
    w.run({});
    EXPECT_EQ(log.count("[UI Sound] zoths not loaded yet, skipping 'data\\wav\\levelup.wav'\n"), 1u) << log.text();
    w.game_data_loaded = true;
    w.rec.assets.clear();
    s.base_level = 53;
    w.run({});
    EXPECT_EQ(log.count("[UI Sound] file not in ZOTH: 'data\\wav\\levelup.wav'\n"), 1u) << log.text();
    EXPECT_EQ(w.rec.played.size(), 2u);
}

TEST(CombatSounds, ServerSoundsAndMusicPlayOnceAsSounds)
{
    LogCapture log;
    Arena w;
    w.rec.assets["data\\bgm\\12.mp3"] = {1};
    w.rec.assets["data\\wav\\bell.wav"] = {1};
    w.net.cues_.sound_requests = {
        {"12.mp3", 0, true}, {"bell.wav", MOB, false}, {"gone.mp3", 0, true}, {"gone.wav", MOB, false}};
    w.net.cues_.viewpoint_marks.resize(3);
    w.run({});
    EXPECT_EQ(w.rec.played, (std::vector<std::string>{"data\\bgm\\12.mp3 @0.7", "data\\wav\\bell.wav @0.7"}));
    EXPECT_EQ(log.count("[Sound] BGM not found: data\\bgm\\gone.mp3\n"), 1u) << log.text();
    EXPECT_EQ(log.count("[Sound] SFX not found: data\\wav\\gone.wav\n"), 1u) << log.text();
    EXPECT_TRUE(w.net.cues_.sound_requests.empty());
    EXPECT_TRUE(w.net.cues_.viewpoint_marks.empty()) << "marks are emptied unread";
}

// ---------------------------------------------------------------------------------------------
// From the packet to the popup and the sound
// ---------------------------------------------------------------------------------------------

TEST(CombatFromPacket, ADamagePacketShowsItsNumberAndPlaysTheHitSoundOnce)
{
    LogCapture log;
    Arena w;
    w.add(MOB, 22, 20, 1002, "Poring");
    // With all four fist files present, the sound plays whichever one the time selects.
    w.rec.assets["data\\wav\\_hit_fist1.wav"] = {1};
    w.rec.assets["data\\wav\\_hit_fist2.wav"] = {1};
    w.rec.assets["data\\wav\\_hit_fist3.wav"] = {1};
    w.rec.assets["data\\wav\\_hit_fist4.wav"] = {1};
    w.rec.assets["data\\wav\\attack_fist.wav"] = {1};
    KeshNetProbe::set_state(w.net, IN_GAME);
    // 0x08C8: source, target, tick, source motion, target motion, damage, is-sp, hits, action,
    // left-hand damage.
    const std::vector<uint8_t> bytes = test_support::ByteWriter()
                                           .u16(0x08C8)
                                           .u32(OWN)
                                           .u32(MOB)
                                           .u32(1234)
                                           .u32(320)
                                           .u32(240)
                                           .i32(42)
                                           .u8(0)
                                           .u16(1)
                                           .u8(0)
                                           .i32(0)
                                           .bytes();
    // The packet goes into the receive buffer, and process_map turns its 34 bytes into a combat
    // event. From there the step reads the client's queue, so the test covers the field order as
    // well: the 320 ms source motion must become the popup's start.
    KeshNetProbe::rx(w.net) = bytes;
    KeshNetProbe::process_map(w.net);

    w.step(NOW); // the queue is the network client's own
    ASSERT_EQ(w.st.popups.popups().size(), 1u);
    EXPECT_EQ(w.st.popups.popups()[0].value, 42);
    EXPECT_EQ(w.st.popups.popups()[0].entity_id, MOB);
    EXPECT_EQ(w.st.popups.popups()[0].start_ms, NOW + 320);
    EXPECT_EQ(w.battle_lines(), (std::vector<std::string>{"9 42 damage to Poring"}));
    EXPECT_TRUE(w.rec.played.empty()) << "nothing plays before the blow lands";

    // Steps of 16 ms imitate frames; the twentieth falls exactly on the landing at 320. Running on
    // to 2000 ms gives a repeated sound the chance to show up and lets the number expire.
    for (uint32_t t = NOW + 16; t <= NOW + 2000; t += 16)
        w.step(t);
    int hits = 0, swings = 0;
    for (const std::string& p : w.rec.played) {
        // Matching by prefix counts a hit whichever fist file was chosen, so a second one under
        // another name would not go unnoticed.
        hits += p.rfind("data\\wav\\_hit_fist", 0) == 0;
        swings += p == "data\\wav\\attack_fist.wav @0.7";
    }
    EXPECT_EQ(hits, 1) << "the hit sound plays once";
    EXPECT_EQ(swings, 1);
    EXPECT_TRUE(w.st.deferred_sounds.empty());
    EXPECT_EQ(log.count("[Sound] swing: weapon_view=0 resolved_type=0 left_dmg=0\n"), 1u) << log.text();
    EXPECT_TRUE(w.st.popups.popups().empty()) << "the number has run its course";
}

// ---------------------------------------------------------------------------------------------
// The game's phase: its outputs land in the records the other phases read
// ---------------------------------------------------------------------------------------------

TEST(CombatPhase, WritesTheOwnPoseTheWalkingChaseAndTheGamesSoundQueue)
{
    Game g;
    g.net = std::make_unique<KeshNet>();
    KeshNet& net = *g.net;
    net.character_.entity_id = OWN;
    net.walk_.pos_x = 20;
    net.walk_.pos_y = 20;
    g.walking.sp_x = g.walking.sp_y = 20.0f;
    g.map.map_ready = 1;
    g.frame.app_state = RENDERING;
    Entity& mob = net.world_.entities[MOB];
    mob.id = MOB;
    mob.type = 5;
    mob.job = 1002;
    mob.x = 21;
    mob.y = 20;
    g.walking.frame.left_held = 1; // the button is still held on the monster
    g.walking.frame.attack_press_target = MOB;

    // One blow in each direction fills both sides of the own pose, the swing and the hurt, in a
    // single step.
    net.map_.combat_events = {damage(OWN, MOB, 9, 0, 1, 0, 300), damage(MOB, OWN, 4, 0, 1, 0, 250, 200)};
    // No time is passed in, so the checks use durations and non-zero values instead of exact
    // times, such as end minus start = 200 for the hurt pose.
    combat_step(g);
    EXPECT_EQ(g.own.own_attack_target, MOB);
    EXPECT_EQ(g.own.own_attack_motion_ms, 300u);
    EXPECT_NE(g.own.battle_stance_until, 0u);
    EXPECT_EQ(g.own.own_hurt_end_ms - g.own.own_hurt_start_ms, 200u) << "the own hurt pose";
    EXPECT_EQ(g.own.pose_dir, 6) << "turned east, toward the monster";
    EXPECT_EQ(g.walking.frame.chase_mode, CHASE_ATTACK) << "holding the button keeps attacking";
    EXPECT_EQ(g.walking.frame.chase_target_id, MOB);
    // Class 1002 has no swing sound of its own, so the third sound is the player's swing.
    EXPECT_EQ(g.combat.deferred_sounds.size(), 3u) << "two hit sounds and the swing wait for their blows";
    EXPECT_EQ(g.combat.popups.popups().size(), 2u);
}

} // namespace
