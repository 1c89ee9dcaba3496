// Attached effects: which auras, cast effects and circles, headgear loops, spirit spheres and
// status effects the step starts, moves and removes frame after frame, against a recording
// stand-in for the effect players.

#include "app/world/attached_effects.h"
#include "combat_test_util.h"
#include "net/kesh_net.h"
#include "resources/altitude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using combat_test::LogCapture;
using combat_test::pt;

constexpr uint32_t OWN = 2000001;
constexpr uint32_t PC = 150001;
constexpr uint32_t MOB = 5001;
// Tick base in milliseconds. Tests add offsets to it, so T0 + 16 is one frame later and limits
// such as 499 and 500 ms are measured from the frame run at T0.
constexpr uint32_t T0 = 100000;

// The effect players: the keyframed player knows str_ids, the sprite player spr_ids; the
// built-in effects keep their auras, spheres and circles per entity as the real ones do.
struct Players {
    std::vector<std::string> calls; // spawns, moves and removals in call order
    // An id outside these sets makes the player return handle 0. 112 and 41 are known to the
    // sprite player but not to the keyframed one, so they exercise the fallback from one to the
    // other; 399, 95 and 500 succeed at the first try.
    std::set<int32_t> str_ids{399, 95, 67, 500}, spr_ids{112, 41};
    // Both players draw from this one counter, so a handle number is unique across them within a
    // test. It starts at 1 because 0 is the result of a failed spawn.
    uint32_t next_handle = 1;
    std::set<uint32_t> auras, spheres;
    std::map<uint32_t, uint8_t> circles; // id -> element
    // Counts spawns and not updates. The circles map looks the same after either call, so this is
    // what tells a restarted circle from one that was kept.
    int circle_spawns = 0;

    // Records failed attempts too, ending in "-> 0", so a test can see which player was asked
    // first and how often. A failure uses up no handle: after a failed keyframed try and a
    // successful sprite try the first handle is still 1.
    uint32_t spawn(bool ok, const std::string& what)
    {
        const uint32_t h = ok ? next_handle++ : 0;
        calls.push_back(what + " -> " + std::to_string(h));
        return h;
    }
    // The lambdas capture this, so the port works only while this Players object stays alive at
    // the same address. Auras and circles go into their sets alone and leave no line in calls,
    // while spheres do both; a test that compares take() therefore has to check auras and circles
    // separately.
    AttachedEffectPort port()
    {
        AttachedEffectPort p;
        p.str_spawn = [this](int32_t id, const float q[3], bool loop) {
            return spawn(str_ids.count(id) > 0, "str " + std::to_string(id) + (loop ? " loop " : " once ") + pt(q));
        };
        p.spr_spawn = [this](int32_t id, const float q[3], bool loop) {
            return spawn(spr_ids.count(id) > 0, "spr " + std::to_string(id) + (loop ? " loop " : " once ") + pt(q));
        };
        p.str_spawn_path = [this](const char* file, const float q[3], bool loop) {
            return spawn(true, std::string("str_path ") + file + (loop ? " loop " : " once ") + pt(q));
        };
        p.str_move = [this](uint32_t h, const float q[3]) {
            calls.push_back("str_move " + std::to_string(h) + " " + pt(q));
        };
        p.spr_move = [this](uint32_t h, const float q[3]) {
            calls.push_back("spr_move " + std::to_string(h) + " " + pt(q));
        };
        p.str_remove = [this](uint32_t h) { calls.push_back("str_remove " + std::to_string(h)); };
        p.spr_remove = [this](uint32_t h) { calls.push_back("spr_remove " + std::to_string(h)); };
        p.aura = [this](uint32_t id, const float[3]) { auras.insert(id); };
        p.prune_auras = [this](const std::vector<uint32_t>& keep) {
            // Keeps the ids in the list and drops the rest, so an empty list removes every aura.
            // The sphere pruning below works the same way.
            std::erase_if(auras, [&](uint32_t id) { return std::find(keep.begin(), keep.end(), id) == keep.end(); });
        };
        p.spheres = [this](uint32_t id, int count, const float q[3]) {
            spheres.insert(id);
            calls.push_back("spheres " + std::to_string(id) + " x" + std::to_string(count) + " " + pt(q));
        };
        p.prune_spheres = [this](const std::vector<uint32_t>& keep) {
            std::erase_if(spheres, [&](uint32_t id) { return std::find(keep.begin(), keep.end(), id) == keep.end(); });
        };
        p.has_cast_circle = [this](uint32_t id) { return circles.count(id) > 0; };
        p.spawn_cast_circle = [this](uint32_t id, uint8_t element, const float[3]) {
            circles[id] = element;
            ++circle_spawns;
        };
        p.update_cast_circle = [this](uint32_t id, const float[3], uint8_t element) { circles[id] = element; };
        p.despawn_cast_circle = [this](uint32_t id) { circles.erase(id); };
        return p;
    }
    // The calls since the last look, cleared.
    std::vector<std::string> take()
    {
        // Swapping with an empty vector hands over the recorded calls and leaves none behind, so
        // the next take() shows just what happened after this one.
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};

// The player stands drawn at (20, 20); the map has no walk grid, so every height is 0.
struct World {
    KeshNet net;
    Altitude altitude;
    AttachedEffectsState st;
    Players players;
    AttachedEffectPort port;
    bool show_auras = true;
    // The drawn position of the player, kept apart from the cell in its entity. Effects sit half a
    // cell further and with z negated: 20, 20 becomes (20.5, 0.0, -20.5).
    float sp_x = 20.0f, sp_y = 20.0f;
    // Read once and then held, so a walk whose start is set relative to it gives the same position
    // however long the test takes.
    std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::now();

    World()
    {
        net.character_.entity_id = OWN;
        // Below 99, so the player has no aura unless a test raises the level.
        net.status_.base_level = 50;
        port = players.port();
    }
    Entity& add(uint32_t id, uint16_t x, uint16_t y, uint8_t type = 5)
    {
        Entity& e = net.world_.entities[id];
        e.id = id;
        e.x = x;
        e.y = y;
        e.type = type;
        return e;
    }
    void frame(uint32_t now)
    {
        // The frame is rebuilt from the current values on each call, so a test changes the world
        // between two calls and sees the difference. What the step remembers from one frame to the
        // next lives in st.
        AttachedFrame f{st, net, altitude, port, now, steady, sp_x, sp_y, show_auras};
        run_attached_effects(f);
    }
};

// entered = 1 marks a status that was already active when its holder came into view; the default 0
// stands for one that starts now.
StatusIcon status(uint16_t id, uint8_t entered = 0)
{
    StatusIcon s;
    s.status_id = id;
    s.entered = entered;
    return s;
}

// ---------------------------------------------------------------------------------------------
// Auras and spirit spheres
// ---------------------------------------------------------------------------------------------

TEST(AttachedAuras, ShowAboveLevel98ForCharactersOnlyAndStayPutWhenSwitchedOff)
{
    World w;
    // The player has no entity in this world and still gets an aura, because its level comes from
    // the status data and not from the entity list.
    w.net.status_.base_level = 99;
    w.add(PC, 10, 10, 0).base_level = 99;
    w.add(PC + 1, 11, 10, 0).base_level = 98;
    w.add(MOB, 12, 10, 5).base_level = 120; // a monster has no aura
    w.frame(T0);
    EXPECT_EQ(w.players.auras, (std::set<uint32_t>{OWN, PC}));

    w.net.status_.base_level = 98;
    w.frame(T0 + 16);
    EXPECT_EQ(w.players.auras, (std::set<uint32_t>{PC})) << "the player's aura goes below 99";

    w.show_auras = false;
    w.net.world_.entities.erase(PC);
    // Put in by hand although the level is 98 by now. With PC erased as well, a pruning run would
    // remove both ids, so finding both afterwards proves that the switch skips pruning too.
    w.players.auras.insert(OWN);
    w.frame(T0 + 32);
    EXPECT_EQ(w.players.auras, (std::set<uint32_t>{OWN, PC})) << "switched off, nothing is moved or removed";
}

TEST(AttachedSpheres, FollowTheirHolderUntilTheCountReachesZero)
{
    World w;
    Entity& self = w.add(OWN, 20, 20, 0);
    self.spirits = 2;
    Entity& monk = w.add(PC, 10, 10, 0);
    monk.spirits = 3;
    w.frame(T0);
    EXPECT_EQ(w.players.take(),
              (std::vector<std::string>{"spheres 2000001 x2 (20.5,0.0,-20.5)", "spheres 150001 x3 (10.5,0.0,-10.5)"}));
    EXPECT_EQ(w.players.spheres, (std::set<uint32_t>{OWN, PC}));

    // The entity stays at cell 20 while the drawn position moves to 21.5. The expected 22.0 is
    // 21.5 + 0.5, so the spheres take their place from the drawn position.
    w.sp_x = 21.5f; // the player walks on: the spheres go with the drawn position
    // A count of zero produces no spheres call at all; the id is then absent from the keep list
    // and pruning removes it.
    monk.spirits = 0;
    w.frame(T0 + 16);
    EXPECT_EQ(w.players.take(), (std::vector<std::string>{"spheres 2000001 x2 (22.0,0.0,-20.5)"}));
    EXPECT_EQ(w.players.spheres, (std::set<uint32_t>{OWN}));
}

// ---------------------------------------------------------------------------------------------
// Casts: effects and circles
// ---------------------------------------------------------------------------------------------

TEST(AttachedCasts, TheCastEffectStartsOnceAndGoesTheFrameAfterTheCast)
{
    LogCapture log;
    World w;
    Entity& mage = w.add(MOB, 8, 9);
    mage.casting = 1;
    mage.cast_skill = 398; // cast effect 399
    mage.cast_time_ms = 1500;
    mage.cast_started_at = T0;
    w.frame(T0);
    w.frame(T0 + 16);
    EXPECT_EQ(w.players.take(), (std::vector<std::string>{"str 399 once (8.5,0.0,-9.5) -> 1"}))
        << "started once; it does not follow";
    EXPECT_EQ(w.players.circles.count(MOB), 1u);

    // The effect ends in the first frame that sees the cast flag cleared. The circle has its own
    // minimum time, which has long passed here: it appeared at T0 and is 1500 ms old.
    mage.casting = 0;
    w.frame(T0 + 1500);
    EXPECT_EQ(w.players.take(), (std::vector<std::string>{"str_remove 1"}));
    EXPECT_EQ(w.players.circles.count(MOB), 0u) << "the circle was older than 500 ms";
    EXPECT_EQ(log.count("[CastEff] CLEANUP aid=5001 str=1 spr=0"), 1u);
}

TEST(AttachedCasts, WhatEachSkillStartsAtTheCaster)
{
    struct Case {
        const char* what;
        uint16_t skill;
        std::vector<std::string> calls; // over two frames
        bool circle;
        // Log lines over both frames. A skill without a row is looked up again in the second
        // frame, so it gives 2, not 1.
        size_t no_row_lines;
    };
    const Case cases[] = {
        {"skill 62 shows no circle and its row no cast effect", 62, {}, false, 0},
        {"a skill without a cast row logs it in every frame", 400, {}, true, 2},
        {"a cast effect file",
         111,
         {"str_path data\\texture\\effect\\98_beforecast.str once (20.5,0.0,-20.5) -> 1"},
         true,
         0},
        {"a row without a cast effect", 7, {}, true, 0},
        {"an effect no player knows is tried again",
         153,
         {"str 170 once (20.5,0.0,-20.5) -> 0", "spr 170 once (20.5,0.0,-20.5) -> 0",
          "str 170 once (20.5,0.0,-20.5) -> 0", "spr 170 once (20.5,0.0,-20.5) -> 0"},
         true,
         0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        World w;
        // The player's own cast is read from own_ and not from an entity, so none is added. The
        // effects land at the drawn position, (20.5, 0.0, -20.5).
        w.net.own_.casting = true;
        w.net.own_.cast_skill_id = c.skill;
        w.net.own_.cast_time_ms = 2000;
        w.net.own_.cast_started_at = T0;
        w.net.own_.cast_element = 3;
        w.frame(T0);
        w.frame(T0 + 16);
        EXPECT_EQ(w.players.take(), c.calls) << c.what;
        EXPECT_EQ(w.players.circles.count(OWN), c.circle ? 1u : 0u) << c.what;
        // The element is checked inside this branch because circles[OWN] would insert an entry for
        // a skill that shows no circle.
        if (c.circle) {
            EXPECT_EQ(w.players.circle_spawns, 1) << c.what << ": the circle is kept, not restarted";
            EXPECT_EQ(w.players.circles[OWN], 3) << c.what;
        }
        EXPECT_EQ(log.count("no cast_effect_entry"), c.no_row_lines) << c.what;
        EXPECT_EQ(log.count("[Cast] SELF casting skill="), 1u) << c.what << ": logged once per cast";
    }
}

TEST(AttachedCasts, ACircleShowsAtLeast500MsAndANewCastRestartsIt)
{
    World w;
    Entity& mage = w.add(MOB, 8, 9);
    mage.casting = 1;
    // A skill without a cast row, so the circle is the one thing this cast starts.
    mage.cast_skill = 400;
    mage.cast_time_ms = 200;
    mage.cast_started_at = T0;
    w.frame(T0);
    ASSERT_EQ(w.players.circle_spawns, 1);

    mage.casting = 0; // the cast ended after 200 ms
    w.frame(T0 + 200);
    // The cast ended long before, but the age counts from the circle's appearance at T0: at 499 ms
    // it is still kept and at 500 ms it goes.
    w.frame(T0 + 499);
    EXPECT_EQ(w.players.circles.count(MOB), 1u) << "499 ms after it appeared the circle stays";
    w.frame(T0 + 500);
    EXPECT_EQ(w.players.circles.count(MOB), 0u) << "500 ms after it appeared it goes";
    EXPECT_TRUE(w.st.cast_aura_info.empty());

    mage.casting = 1;
    mage.cast_started_at = T0 + 1000;
    w.frame(T0 + 1000);
    // The casting flag stays 1 throughout, so the changed start time is what marks a new cast. The
    // circle is just 100 ms old and is restarted all the same, which makes the spawns T0, T0 +
    // 1000 and T0 + 1100, three in total.
    mage.cast_started_at = T0 + 1100; // a second cast before the first circle went
    w.frame(T0 + 1100);
    EXPECT_EQ(w.players.circle_spawns, 3) << "the new cast restarts its circle";
    EXPECT_EQ(w.st.cast_aura_info[MOB].spawn_ms, T0 + 1100);
    EXPECT_EQ(w.st.cast_aura_info[MOB].cast_start, T0 + 1100);
}

// ---------------------------------------------------------------------------------------------
// Headgear and status effects
// ---------------------------------------------------------------------------------------------

TEST(AttachedHats, LoopAtTheWearerAndGoWithTheHeadgear)
{
    World w;
    Entity& self = w.add(OWN, 20, 20, 0);
    // The three ways a spawn can go: 500 succeeds in the keyframed player, 112 fails there and
    // succeeds as a sprite, 7 fails in both. The handles are therefore 1 and 2, and the other
    // wearer's loop gets 3.
    self.hat_effects = {500, 112, 7}; // keyframed, sprite, unknown
    w.add(PC, 5, 6, 0).hat_effects = {500};
    w.frame(T0);
    EXPECT_EQ(w.players.take(),
              (std::vector<std::string>{"str 500 loop (20.5,0.0,-20.5) -> 1", "str 112 loop (20.5,0.0,-20.5) -> 0",
                                        "spr 112 loop (20.5,0.0,-20.5) -> 2", "str 7 loop (20.5,0.0,-20.5) -> 0",
                                        "spr 7 loop (20.5,0.0,-20.5) -> 0", "str 500 loop (5.5,0.0,-6.5) -> 3"}));

    w.sp_y = 21.0f;
    // Handle 1 goes because 500 left the list, handle 3 because its wearer left the world. Handle
    // 2 is moved through the sprite player that made it, to z = -(21.0 + 0.5).
    self.hat_effects = {112};
    w.net.world_.entities.erase(PC);
    w.frame(T0 + 16);
    std::vector<std::string> calls = w.players.take();
    // Sorted, so the test does not depend on the order in which loops are moved and removed.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"spr_move 2 (20.5,0.0,-21.5)", "str_remove 1", "str_remove 3"}))
        << "the kept loop follows; the others are removed";
    EXPECT_EQ(w.st.hat_effects.size(), 1u);
}

TEST(AttachedStatuses, BurstsOnlyForStatusesThatStartOnAnEntityAlreadyLookedAt)
{
    LogCapture log;
    World w;
    Entity& mob = w.add(MOB, 3, 4);
    mob.statuses = {status(0, 1)}; // already active when it came into view
    w.frame(T0);
    EXPECT_TRUE(w.players.take().empty()) << "no burst for a status it came with";

    mob.statuses.push_back(status(1)); // starts later: effect 41 bursts once
    w.frame(T0 + 16);
    w.frame(T0 + 32);
    EXPECT_EQ(w.players.take(),
              (std::vector<std::string>{"str 41 once (3.5,0.0,-4.5) -> 0", "spr 41 once (3.5,0.0,-4.5) -> 1"}));
    EXPECT_EQ(log.count("[BuffEff] ONESHOT aid=5001 efst=1 eff_id=41 sid=1"), 1u);

    // Once a status has left the list it is forgotten, which is why its return counts as a new
    // start and bursts again.
    mob.statuses = {status(0, 1)}; // it ends ...
    w.frame(T0 + 48);
    mob.statuses.push_back(status(1)); // ... and comes back: a new burst
    w.frame(T0 + 64);
    EXPECT_EQ(w.players.take().size(), 2u);

    Entity& fresh = w.add(MOB + 1, 9, 9);
    // entered is 0 here, so the flag alone would allow a burst. It is held back because nothing is
    // known yet about this entity's earlier statuses.
    fresh.statuses = {status(0)}; // the very first status list seen of this entity
    w.frame(T0 + 80);
    EXPECT_TRUE(w.players.take().empty()) << "the first look at an entity plays no burst";
    fresh.statuses.push_back(status(2)); // effect 130: no player knows it, nothing is kept
    w.frame(T0 + 96);
    EXPECT_EQ(w.players.take(),
              (std::vector<std::string>{"str 130 once (9.5,0.0,-9.5) -> 0", "spr 130 once (9.5,0.0,-9.5) -> 0"}));
    // A failed burst is not repeated, unlike a cast effect no player knows, which is asked for
    // again in the next frame.
    w.frame(T0 + 112);
    EXPECT_TRUE(w.players.take().empty()) << "a burst is tried once";
}

TEST(AttachedStatuses, APersistentStatusLoopsAtTheWalkerAndEndsWithIt)
{
    World w;
    Entity& mob = w.add(MOB, 10, 10);
    // A looping status starts at the first look at its holder, where a burst would be held back.
    mob.statuses = {status(8)}; // effect 95, looping
    w.frame(T0);
    EXPECT_EQ(w.players.take(), (std::vector<std::string>{"str 95 loop (10.5,0.0,-10.5) -> 1"}));

    // A walk east: the loop follows where the walk draws the monster.
    mob.moving = 1;
    mob.speed = 100;
    // Counts coordinates, not cells: four values make two cells, (10, 10) and (11, 10).
    mob.path.count = 4;
    mob.path.cells[0] = 10, mob.path.cells[1] = 10, mob.path.cells[2] = 11, mob.path.cells[3] = 10;
    mob.path.start_x = 10.0f;
    mob.path.start_y = 10.0f;
    // The walk runs on the steady clock, not on the tick passed to frame(). 50 ms at 100 ms per
    // cell is half a step, so x is 10 + 0.5 for the walk plus 0.5 for the cell's centre, 11.0.
    mob.path.started_at = w.steady - std::chrono::milliseconds(50);
    w.frame(T0 + 50);
    EXPECT_EQ(w.players.take(), (std::vector<std::string>{"str_move 1 (11.0,0.0,-10.5)"}));

    mob.statuses.clear();
    w.frame(T0 + 100);
    EXPECT_EQ(w.players.take(), (std::vector<std::string>{"str_remove 1"}));
    EXPECT_TRUE(w.st.buff_effects.empty());
}

// ---------------------------------------------------------------------------------------------
// The map teardown
// ---------------------------------------------------------------------------------------------

TEST(AttachedTeardown, RemovesEverythingAndForgetsWhoWasLookedAt)
{
    World w;
    // The setup fills each kind of state at once: an aura, spheres, a circle and three keyframed
    // effects for the headgear, the status and the cast. These are the three handles removed
    // below.
    w.net.status_.base_level = 99;
    Entity& self = w.add(OWN, 20, 20, 0);
    self.hat_effects = {500};
    self.spirits = 1;
    Entity& mob = w.add(MOB, 3, 3);
    mob.statuses = {status(8)};
    mob.casting = 1;
    mob.cast_skill = 398;
    mob.cast_time_ms = 900;
    mob.cast_started_at = T0;
    w.frame(T0);
    w.players.take();

    // The circle goes at once here although it is 0 ms old; the 500 ms minimum does not hold back
    // a teardown.
    clear_attached_effects(w.st, w.port);
    std::vector<std::string> calls = w.players.take();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"str_remove 1", "str_remove 2", "str_remove 3"}));
    EXPECT_TRUE(w.players.auras.empty());
    EXPECT_TRUE(w.players.spheres.empty());
    EXPECT_TRUE(w.players.circles.empty());
    EXPECT_TRUE(w.st.cast_effects.empty() && w.st.cast_aura_info.empty() && w.st.hat_effects.empty() &&
                w.st.buff_effects.empty() && w.st.buff_seen_ids.empty());

    // On the new map the first look at the monster's statuses plays no burst.
    w.net.world_.entities.erase(OWN);
    mob.casting = 0;
    // The monster keeps its id and the status has entered = 0, so a remembered id would make this
    // a burst. The player was erased before, since its headgear and spheres would add calls of
    // their own.
    mob.statuses = {status(0)};
    w.frame(T0 + 5000);
    EXPECT_TRUE(w.players.take().empty());
}

} // namespace
