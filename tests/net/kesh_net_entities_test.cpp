// World objects through the map-phase processor: spawns of each kind, walks expanded into cell
// paths on a walk grid, the own walk acknowledgement and stop, vanishes, deaths and the clean-up
// pass (also across a wrap of the 32-bit millisecond counter), turns, names, looks, headgear
// effects, emotions, palettes and the movement requests.

#include "map_phase_fixture.h"
#include "resources/altitude.h"
#include "resources/pathfinding.h"
#include "support/map_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace {

using namespace test_support;
using net_test::advance_ms;
using net_test::MAP_AID;

// Feeds encoded server packets to the map-phase processor and checks what they leave behind in the
// world entities, the own character's session state, the log and the bytes sent back. The fixture
// enters the game first; a test then feeds packets, reads records through entity() and compares
// times exactly, since the clock moves only through advance_ms. Erasing by age also needs a
// process() call after the clock has moved. Outgoing bytes are read in sending order, so requests
// caused by earlier spawns have to be taken out before a later reply is compared.
uint32_t now_ms32()
{
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(net_test::now().time_since_epoch()).count());
}

// Positive when b is the later time, so ms_between(start, now) reads as "how long ago". The result
// is signed, which lets a start in the future show up as a negative number instead of a huge one.
int64_t ms_between(KeshNet::TimePoint a, KeshNet::TimePoint b)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

// Copies the used part of the path. The count is of values, not cells: x and y alternate, so a
// count of 4 is two cells and {10, 10, 13, 10} runs from (10, 10) to (13, 10).
std::vector<int16_t> cells_of(const WalkPath& p) { return std::vector<int16_t>(p.cells, p.cells + p.count); }

// Fixture that begins every test inside the game, with one helper to read an entity and one to
// plant a walking entity without going through a packet.
class Entities : public net_test::MapPhase {
  protected:
    void SetUp() override
    {
        MapPhase::SetUp();
        enter_game();
    }
    // Looks an entity up without creating it, which operator[] on the map would do. A missing id
    // fails the test but still yields a blank static record, so the remaining checks run on
    // defaults instead of dereferencing end().
    const Entity& entity(uint32_t id)
    {
        auto it = net.world_.entities.find(id);
        EXPECT_NE(it, net.world_.entities.end()) << "entity " << id;
        static const Entity none;
        return it == net.world_.entities.end() ? none : it->second;
    }
    // An entity drawn at (x, y) at the current time, walking east.
    void place_walker(uint32_t id, float x, float y)
    {
        // Creates the record directly, so none of the side effects of a spawn packet, such as a
        // name request, take place. The speed is left at the record's default.
        Entity& e = net.world_.entities[id];
        e.id = id;
        e.type = 5;
        e.moving = 1;
        e.path.cells[0] = 0;
        e.path.cells[1] = 0;
        e.path.cells[2] = 40;
        // The path ends on a whole cell, so y is truncated: 7.6 gives 7. The drawn position at
        // this instant comes from start_x and start_y, which keep the fraction.
        e.path.cells[3] = static_cast<int16_t>(y);
        e.path.count = 4;
        e.path.start_x = x;
        e.path.start_y = y;
        e.path.started_at = net_test::now();
    }
};

// ---------------------------------------------------------------------------------------------
// Spawns
// ---------------------------------------------------------------------------------------------

TEST_F(Entities, IdleSpawnFillsTheRecordAndConvertsFacingsOfNonPlayers)
{
    // Nearly every field gets its own value so that a swapped or shifted read shows up. The name
    // is 24 letters long, one more than the record can hold beside its terminator, so the final X
    // is lost.
    feed(spawn_packet({.type = 5,
                       .game_id = 500,
                       .char_id = 0,
                       .speed = 200,
                       .body_state = 1,
                       .health_state = 2,
                       .option = 0x20,
                       .job = 1002,
                       .weapon = 7,
                       .head_bottom = 3,
                       .head_top = 4,
                       .head_mid = 5,
                       .hair_color = 6,
                       .robe = 9,
                       .sex = 1,
                       .x = 100,
                       .y = 200,
                       .dir = 0,
                       .state = 2,
                       .base_level = 33,
                       .max_hp = 900,
                       .hp = 450,
                       .boss = 1,
                       .name = "ABCDEFGHIJKLMNOPQRSTUVWX"}));
    // A player with the same direction 0 as the monster, to show that the conversion depends on
    // the type.
    feed(spawn_packet({.type = 0, .game_id = 501, .x = 1, .y = 2, .dir = 0, .name = "Pim"}));
    const Entity& m = entity(500);
    EXPECT_EQ(m.type, 5);
    EXPECT_EQ(m.speed, 200);
    EXPECT_EQ(m.body_state, 1);
    EXPECT_EQ(m.health_state, 2);
    EXPECT_EQ(m.option, 0x20u);
    EXPECT_EQ(m.job, 1002);
    EXPECT_EQ(m.weapon, 7u);
    EXPECT_EQ(m.shield, 0u);
    EXPECT_EQ(m.head_bottom, 3);
    EXPECT_EQ(m.head_top, 4);
    EXPECT_EQ(m.head_mid, 5);
    EXPECT_EQ(m.hair_color, 6);
    EXPECT_EQ(m.robe, 9);
    EXPECT_EQ(m.sex, 1);
    EXPECT_EQ(m.x, 100);
    EXPECT_EQ(m.y, 200);
    EXPECT_EQ(m.state, 2);
    EXPECT_EQ(m.base_level, 33);
    EXPECT_EQ(m.max_hp, 900u);
    EXPECT_EQ(m.hp, 450u);
    EXPECT_EQ(m.boss, 1);
    EXPECT_EQ(m.mode, 0) << "the packet ends before the mode field";
    EXPECT_STREQ(m.name, "ABCDEFGHIJKLMNOPQRSTUVW") << "the last byte of the name is always 0";
    // The conversion is (12 - dir) & 7: direction 0 gives 12 & 7 = 4. It swaps 0 with 4, 1 with 3
    // and 5 with 7, while 2 and 6 map to themselves.
    EXPECT_EQ(m.facing, 4) << "a monster's direction 0 is facing 4";
    EXPECT_EQ(m.dir, 4);
    EXPECT_EQ(m.appeared_at, 0u) << "an idle spawn did not just appear";
    EXPECT_EQ(entity(501).facing, 0) << "a player's direction is kept";
}

TEST_F(Entities, AppearingSpawnReadsItsOwnLayout)
{
    // The mode is included this time, unlike in the idle spawn above, where the packet stops short
    // of it and the field stays 0.
    feed(spawn_packet({.id = 0x09FE,
                       .type = 5,
                       .game_id = 600,
                       .hair_color = 12,
                       .head_dir = 3,
                       .robe = 8,
                       .guild_id = 0,
                       .x = 11,
                       .y = 12,
                       .dir = 6,
                       .base_level = 9,
                       .max_hp = 80,
                       .hp = 70,
                       .boss = 0,
                       .name = "Newt",
                       .with_mode = true,
                       .mode = 0x0105}));
    const Entity& e = entity(600);
    EXPECT_EQ(e.hair_color, 12);
    EXPECT_EQ(e.head_dir, 3);
    EXPECT_EQ(e.robe, 8);
    EXPECT_EQ(e.x, 11);
    EXPECT_EQ(e.y, 12);
    EXPECT_EQ(e.dir, (12 - 6) & 7);
    EXPECT_EQ(e.max_hp, 80u);
    EXPECT_EQ(e.hp, 70u);
    EXPECT_EQ(e.mode, 0x0105);
    EXPECT_STREQ(e.name, "Newt");
    // Exact equality holds because the test clock has not moved since the packet was fed.
    EXPECT_EQ(e.appeared_at, now_ms32());
}

TEST_F(Entities, WalkingSpawnBackDatesItsStartByTheServerTick)
{
    feed(server_tick_007f(100000)); // server tick 100000 is now
    struct Case {
        uint32_t tick;
        int64_t expected_ms_ago;
    };
    // Each tick is compared with the synchronised 100000. An age of 2000 ms is cut to 800, an age
    // of 300 ms is used as it is, and a tick 500 ms ahead gives 0, so a walk never starts in the
    // future.
    const Case CASES[] = {{100000 - 2000, 800}, {100000 - 300, 300}, {100000 + 500, 0}};
    for (const Case& c : CASES) {
        feed(spawn_packet({.id = 0x09FD,
                           .type = 5,
                           .game_id = 700,
                           .x = 10,
                           .y = 10,
                           .to_x = 13,
                           .to_y = 10,
                           .tick = c.tick,
                           .base_level = 4,
                           .max_hp = 10,
                           .hp = 9,
                           .name = "Walker"}));
        // Every case reuses id 700, so each spawn replaces the record of the case before and the
        // start time read here belongs to the latest packet.
        const Entity& e = entity(700);
        EXPECT_EQ(ms_between(e.move_started_at, net_test::now()), c.expected_ms_ago) << "tick " << c.tick;
        EXPECT_EQ(e.path.started_at, e.move_started_at);
        EXPECT_EQ(e.moving, 1);
        EXPECT_EQ(e.from_x, 10);
        EXPECT_EQ(e.to_x, 13);
        EXPECT_EQ(e.dir, dir_from_delta(3, 0)) << "facing from the move, not converted";
        EXPECT_EQ(cells_of(e.path), (std::vector<int16_t>{10, 10, 13, 10})) << "no grid: start and destination";
        EXPECT_EQ(e.path.start_x, 10.0f);
        EXPECT_EQ(e.base_level, 4);
        EXPECT_EQ(e.hp, 9u);
        EXPECT_STREQ(e.name, "Walker");
    }
}

TEST_F(Entities, GuildFlagsOwnCharacterRespawnsAndNameRequests)
{
    // A guild flag carries its guild in the headgear.
    feed(spawn_packet({.type = 6,
                       .game_id = 800,
                       .job = 722,
                       .head_bottom = 9,
                       .head_top = 0x0001,
                       .head_mid = 0x0002,
                       .name = "Flag"}));
    // The top headgear is the high half and the middle one the low half: 0x0001 << 16 | 0x0002 =
    // 0x00010002. The bottom headgear, 9, becomes the emblem.
    EXPECT_EQ(entity(800).guild_id, 0x00010002u);
    EXPECT_EQ(entity(800).emblem_id, 9);

    // The own character: its look goes to the session; its hair comes from the session.
    net.character_.hair_style = 17;
    // These differ from the 99 and 98 in the packet below, so the later checks can tell which
    // source won.
    net.character_.hair_color = 4;
    feed(spawn_packet({.type = 0,
                       .game_id = MAP_AID,
                       .body_state = 3,
                       .health_state = 4,
                       .option = 0x100,
                       .hair_style = 99,
                       .weapon = 1201,
                       .head_bottom = 11,
                       .head_top = 12,
                       .head_mid = 13,
                       .hair_color = 98,
                       .robe = 14,
                       .name = "Aster"}));
    EXPECT_EQ(net.character_.weapon, 1201u);
    EXPECT_EQ(net.character_.robe, 14);
    EXPECT_EQ(net.character_.head_bottom, 11);
    EXPECT_EQ(net.character_.head_top, 12);
    EXPECT_EQ(net.character_.head_mid, 13);
    EXPECT_EQ(net.own_.option, 0x100u);
    EXPECT_EQ(net.own_.body_state, 3);
    EXPECT_EQ(net.own_.health_state, 4);
    EXPECT_EQ(entity(MAP_AID).hair_style, 17);
    EXPECT_EQ(entity(MAP_AID).hair_color, 4);

    // A respawn keeps the status icons and nothing else.
    Entity& old = net.world_.entities[MAP_AID];
    // Puts a non-default value in each field checked after the respawn, so that a field carried
    // over by mistake would be noticed. Only the status list may survive.
    old.statuses.push_back(StatusIcon{.status_id = 46});
    old.body_pal_set = 1;
    old.emotion = 3;
    old.casting = 1;
    old.vanish_at = now_ms32(); // vanishing, but not yet erased
    feed(spawn_packet({.type = 0, .game_id = MAP_AID, .name = "Aster"}));
    ASSERT_EQ(entity(MAP_AID).statuses.size(), 1u);
    EXPECT_EQ(entity(MAP_AID).statuses[0].status_id, 46);
    EXPECT_EQ(entity(MAP_AID).body_pal_set, 0);
    // A cleared emotion is 0xFFFF, not 0.
    EXPECT_EQ(entity(MAP_AID).emotion, 0xFFFF);
    EXPECT_EQ(entity(MAP_AID).casting, 0);
    EXPECT_EQ(entity(MAP_AID).vanish_at, 0u);

    // Names are asked for players and guild members, not for monsters.
    sent_n(3 * 6); // the name requests of the flag and of both spawns of the own character
    // Three spawns that separate the two conditions: a player, a monster without a guild, and a
    // monster type with guild 44. The first and the last are asked for.
    feed(spawn_packet({.type = 0, .game_id = 801, .name = "P"}));
    feed(spawn_packet({.type = 5, .game_id = 802, .name = "M"}));
    feed(spawn_packet({.type = 5, .game_id = 803, .guild_id = 44, .name = "G"}));
    ByteWriter expected;
    // A request is a 2-byte packet id and a 4-byte entity id, 6 bytes in all. With 803 directly
    // after 801 in the 12 bytes, nothing was sent for 802.
    expected.u16(0x0887).u32(801).u16(0x0887).u32(803);
    EXPECT_EQ(sent_n(12), expected.bytes());
}

// ---------------------------------------------------------------------------------------------
// Walks on a walk grid
// ---------------------------------------------------------------------------------------------

TEST_F(Entities, MovesAreExpandedIntoTheGridsCellPaths)
{
    // The wall fills column 3 in the three middle rows, so the straight line from (1, 2) to (6, 2)
    // is blocked at (3, 2). The layout is the same read from the top or from the bottom, so row
    // order does not matter.
    const std::vector<std::string> rows = {
        "..........", "...#......", "...#......", "...#......", "..........",
    };
    Altitude grid;
    grid.load(write_altitude(altitude_from_rows(rows)));
    // Only the address is stored, so the grid has to stay alive while packets are fed. The pointer
    // is cleared again further down, before the local grid goes out of scope.
    net.altitude_ = &grid;

    // Room for 32 cells of two values each, matching the limit of 32 passed to the search. The
    // returned n counts cells, hence the 2 * n in the copy.
    short expected[64];
    const int n = path_search(1, 2, 6, 2, grid, expected, 32);
    // Has to be an ASSERT: a failed search must end the test before n is used as a copy length.
    ASSERT_GT(n, 2) << "the wall forces a detour";
    const std::vector<int16_t> detour(expected, expected + 2 * n);

    // The same walk now arrives by three routes: a move of a standing entity, a spawn that is
    // already walking, and the acknowledgement of the own walk. All three must give the path the
    // search found.
    feed(spawn_packet({.type = 5, .game_id = 900, .x = 1, .y = 2}));
    feed(move_0086(900, 1, 2, 6, 2, 0));
    EXPECT_EQ(cells_of(entity(900).path), detour);
    EXPECT_EQ(entity(900).to_x, 6);
    EXPECT_EQ(entity(900).path.start_x, 1.0f);

    feed(spawn_packet({.id = 0x09FD, .type = 5, .game_id = 901, .x = 1, .y = 2, .to_x = 6, .to_y = 2}));
    EXPECT_EQ(cells_of(entity(901).path), detour);

    feed(walk_ack_0087(0, 1, 2, 6, 2));
    EXPECT_EQ(cells_of(net.walk_.path), detour);

    // An unknown id changes nothing; without a grid the path is the straight two cells.
    feed(move_0086(12345, 1, 2, 6, 2, 0));
    EXPECT_EQ(net.world_.entities.count(12345), 0u);
    // With the grid gone, the same move as before yields only its start and destination, with no
    // regard for the wall.
    net.altitude_ = nullptr;
    feed(move_0086(900, 1, 2, 6, 2, 0));
    EXPECT_EQ(cells_of(entity(900).path), (std::vector<int16_t>{1, 2, 6, 2}));
}

TEST_F(Entities, OwnWalkAcknowledgementSnapsOnlyWhenFarAndBackDatesOnlyFromRest)
{
    feed(server_tick_007f(10000));
    struct Case {
        uint16_t own_x; // where the own character stands (not walking)
        float start_x;  // expected walk_.path.start_x
    };
    // The server starts the walk at x = 50. Standing at 53 is 3 cells off, so the drawing snaps to
    // 50; standing at 52 is 2 cells off, so it carries on from 52 without a visible jump.
    for (const Case& c : {Case{53, 50.0f}, Case{52, 52.0f}}) {
        net.walk_.walking = false;
        net.walk_.pos_x = c.own_x;
        net.walk_.pos_y = 60;
        net.send_walk_to_xy(55, 60);
        // Moves the estimated server tick on to 10040, which makes the acknowledged tick 9700
        // exactly 340 ms old when it arrives.
        advance_ms(40);
        feed(walk_ack_0087(10000 - 300, 50, 60, 55, 60));
        EXPECT_EQ(net.walk_.path.start_x, c.start_x) << "own x " << c.own_x;
        EXPECT_EQ(net.walk_.visual_pos[0], c.start_x);
        EXPECT_TRUE(net.walk_.walking);
        EXPECT_FALSE(net.walk_.request_pending);
        // The logical position takes the server's start cell in both cases, even when the drawn
        // start stays at 52.
        EXPECT_EQ(net.walk_.pos_x, 50);
        EXPECT_EQ(net.walk_.to_x, 55);
        EXPECT_EQ(ms_between(net.walk_.started_at, net_test::now()), 300 + 40) << "back-dated from rest";
        EXPECT_EQ(net.walk_.head_dir, 0);
        // Sets the server tick back to 10000 for the present moment. Without it the 40 ms of this
        // round would carry over and the next case would measure 380 ms instead of 340.
        feed(server_tick_007f(10000));
    }
    // Already walking: the new walk starts now whatever the tick says.
    feed(walk_ack_0087(10000 - 300, 50, 60, 50, 65));
    EXPECT_EQ(net.walk_.started_at, net_test::now());
}

TEST_F(Entities, StopPlacesOthersAndGlidesWhenDrawnOffTheCell)
{
    // Both are stopped at (10, 8) in the instant they are placed, so they are still drawn at their
    // start. 10.4 rounds to 10, the stop cell, and that walker simply stands; 10.6 rounds to 11,
    // so the other one has a cell to cover.
    place_walker(1, 10.4f, 7.6f);
    place_walker(2, 10.6f, 7.6f);
    feed(stop_move_0088(1, 10, 8));
    feed(stop_move_0088(2, 10, 8));
    const Entity& still = entity(1);
    EXPECT_EQ(still.moving, 0);
    EXPECT_EQ(still.path.count, 0);
    EXPECT_EQ(still.x, 10);
    EXPECT_EQ(still.y, 8);
    const Entity& glide = entity(2);
    EXPECT_EQ(glide.moving, 1);
    EXPECT_EQ(cells_of(glide.path), (std::vector<int16_t>{11, 8, 10, 8}));
    // The cell path starts at the rounded (11, 8), but the drawing starts at the exact fractional
    // position, so the entity does not jump before it glides.
    EXPECT_FLOAT_EQ(glide.path.start_x, 10.6f);
    EXPECT_FLOAT_EQ(glide.path.start_y, 7.6f);
    EXPECT_EQ(glide.from_x, 11);
    EXPECT_EQ(glide.to_x, 10);
}

TEST_F(Entities, StopOfTheOwnCharacterStandsItOrGlides)
{
    feed(spawn_packet({.type = 0, .game_id = MAP_AID, .state = 2, .name = "Aster"}));
    net.own_.sitting = true;
    net.walk_.walking = false;
    // The same cell as in the stop packet, so there is nowhere to glide and only the sitting state
    // changes.
    net.walk_.pos_x = 50;
    net.walk_.pos_y = 60;
    feed(stop_move_0088(MAP_AID, 50, 60));
    EXPECT_FALSE(net.own_.sitting);
    EXPECT_EQ(entity(MAP_AID).state, 0);
    EXPECT_FALSE(net.walk_.walking);
    EXPECT_EQ(net.walk_.path.count, 0);

    sent_n(6); // the name request of the own spawn
    // Leaves a dialog waiting for an answer, so that the stop on a different cell has something to
    // close both here and at the server.
    net.npc_.dialog.open = 1;
    net.npc_.dialog.npc_id = 77;
    net.npc_.awaiting_reply = true;
    feed(stop_move_0088(MAP_AID, 52, 61));
    ByteWriter close;
    close.u16(0x0146).u32(77);
    EXPECT_EQ(sent(1000), close.bytes()) << "a reposition closes the NPC dialog";
    EXPECT_EQ(net.npc_.dialog.open, 0);
    EXPECT_FALSE(net.npc_.awaiting_reply);
    EXPECT_TRUE(net.walk_.walking);
    EXPECT_EQ(cells_of(net.walk_.path), (std::vector<int16_t>{50, 60, 52, 61}));
    // On a forced move the logical position is the destination at once, while the drawing still
    // starts from the old cell at 50. After a walk acknowledgement it is the start cell instead.
    EXPECT_EQ(net.walk_.pos_x, 52);
    EXPECT_EQ(net.walk_.visual_pos[0], 50.0f);
}

// ---------------------------------------------------------------------------------------------
// Vanish, death and the clean-up pass
// ---------------------------------------------------------------------------------------------

TEST_F(Entities, VanishedObjectsGoAfter400msAndTheDeadAfter800ms)
{
    feed(spawn_packet({.type = 5, .game_id = 10, .x = 1, .y = 1}));
    place_walker(11, 20.0f, 5.0f);
    feed(spawn_packet({.type = 0, .game_id = 12, .x = 3, .y = 3}));
    // Entity 12 is made to attack entity 10, which is about to go, so that erasing 10 has an
    // attacker to clean up.
    net.world_.entities[12].attack_target = 10;
    net.world_.entities[12].attack_until = 99;
    net.world_.entities[12].attack_started = 98;

    advance_ms(150); // the walker is drawn 1 cell further on
    // Three different endings: 10 leaves with kind 0, 11 dies with kind 1, and 4242 dies without
    // ever having been seen here.
    feed(vanish_0080(10, 0));
    feed(vanish_0080(11, 1));
    feed(vanish_0080(4242, 1));
    const Entity& dead = entity(11);
    EXPECT_EQ(dead.x, 21) << "stops where it is drawn";
    EXPECT_EQ(dead.moving, 0);
    EXPECT_EQ(dead.path.count, 0);
    EXPECT_EQ(dead.died_at, now_ms32());
    // Only the death of the known entity is remembered, at the place where it was drawn. The plain
    // vanish leaves no entry, and neither does the unknown id.
    ASSERT_EQ(net.world_.recent_vanish.size(), 1u);
    EXPECT_EQ(net.world_.recent_vanish[0].x, 21.0f);
    std::vector<KeshNet::CombatEvent> events = net.drain_combat_events();
    ASSERT_EQ(events.size(), 2u) << "a death is reported for unknown ids too";
    EXPECT_EQ(events[0].kind, 3);
    EXPECT_EQ(events[0].target_id, 11u);
    EXPECT_EQ(events[1].target_id, 4242u);

    // The limits are strict. At 400 ms entity 10 is still there, and at 401 ms it goes. The dead
    // one is kept at 401 ms and is gone at 801 ms.
    advance_ms(400);
    process();
    EXPECT_EQ(net.world_.entities.count(10), 1u) << "exactly 400 ms survives";
    advance_ms(1);
    process();
    EXPECT_EQ(net.world_.entities.count(10), 0u);
    EXPECT_EQ(entity(12).attack_target, 0u) << "attacks on an erased object stop";
    EXPECT_EQ(entity(12).attack_until, 0u);
    EXPECT_EQ(entity(12).attack_started, 0u);
    EXPECT_EQ(net.world_.entities.count(11), 1u);
    advance_ms(400);
    process();
    EXPECT_EQ(net.world_.entities.count(11), 0u);
    EXPECT_EQ(net.world_.recent_vanish.size(), 1u);
    // Now 2001 ms after the death. The remembered position outlives the entity itself: it was
    // still there at 801 ms.
    advance_ms(1200);
    process();
    EXPECT_TRUE(net.world_.recent_vanish.empty());
}

TEST_F(Entities, CleanUpWorksAcrossAWrapOfTheMillisecondCounter)
{
    // Move the clock to 100 ms before the 32-bit millisecond counter wraps.
    const uint32_t before = now_ms32();
    // The difference is widened to 64 bits before the 99 is taken off, because the distance to the
    // wrap can exceed a signed 32-bit value.
    advance_ms(static_cast<int64_t>(0xFFFFFFFFu - before) - 99);
    ASSERT_EQ(now_ms32(), 0xFFFFFFFFu - 99);
    feed(spawn_packet({.type = 5, .game_id = 20, .x = 1, .y = 1}));
    feed(spawn_packet({.type = 5, .game_id = 21, .x = 1, .y = 1}));
    feed(vanish_0080(20, 0));
    feed(vanish_0080(21, 1));
    // The counter has gone from 100 before the wrap to 200 after it. Unsigned subtraction still
    // gives an age of 300 ms, whereas comparing the raw values would make the vanish look later
    // than now.
    advance_ms(300); // past the wrap
    process();
    EXPECT_EQ(net.world_.entities.count(20), 1u) << "300 ms after the vanish";
    EXPECT_EQ(net.world_.entities.count(21), 1u);
    EXPECT_EQ(net.world_.recent_vanish.size(), 1u);
    // 401 ms after both packets: past the limit for the vanished entity but not for the dead one,
    // which goes at 801 ms below.
    advance_ms(101);
    process();
    EXPECT_EQ(net.world_.entities.count(20), 0u);
    EXPECT_EQ(net.world_.entities.count(21), 1u);
    advance_ms(400);
    process();
    EXPECT_EQ(net.world_.entities.count(21), 0u);
}

// ---------------------------------------------------------------------------------------------
// Turns, names, looks, effects, emotions and palettes
// ---------------------------------------------------------------------------------------------

TEST_F(Entities, OwnIdIsTheAccountIdSoBothKindsOfHandlerReachTheOwnCharacter)
{
    // The map server's session id is the account id: handlers that test account_.account_id and those
    // that test character_.entity_id agree on the own character.
    EXPECT_EQ(net.character_.entity_id, net.account_.account_id);
    feed(spawn_packet({.type = 0, .game_id = MAP_AID, .weapon = 5, .name = "Aster"}));
    EXPECT_EQ(net.character_.weapon, 5u);
    // The arguments are the head direction and then the body direction. For the own character both
    // the walk state and its entity record take them.
    feed(turn_009c(MAP_AID, 2, 3));
    EXPECT_EQ(net.walk_.body_dir, 3);
    EXPECT_EQ(net.walk_.head_dir, 2);
    EXPECT_EQ(entity(MAP_AID).dir, 3) << "a player's direction is kept";
    // As a whole 0x0102 would be 258; only its low byte, 2, is the head direction.
    feed(turn_009c(MAP_AID, 0x0102, 1));
    EXPECT_EQ(entity(MAP_AID).head_dir, 2) << "low byte";
    feed(emotion_00c0(MAP_AID, 9));
    EXPECT_EQ(net.own_.emotion, 9);
    EXPECT_EQ(entity(MAP_AID).emotion, 9);
    EXPECT_EQ(entity(MAP_AID).emotion_at, now_ms32());

    feed(spawn_packet({.type = 5, .game_id = 31, .name = "M"}));
    feed(turn_009c(31, 0, 2));
    EXPECT_EQ(entity(31).dir, (12 - 2) & 7);
}

TEST_F(Entities, NamesGoToTheEntityAndTheOwnTitlesToTheSession)
{
    feed(spawn_packet({.type = 0, .game_id = MAP_AID, .name = "Aster"}));
    feed(spawn_packet({.type = 0, .game_id = 40, .name = "Bo"}));
    // The position title is 30 letters long and is cut to 23, leaving room for the terminator.
    feed(names_0a30(MAP_AID, "Aster", "Band", "Guild", std::string(30, 'L')));
    EXPECT_STREQ(net.affiliation_.guild_name, "Guild");
    EXPECT_STREQ(net.affiliation_.party_name, "Band");
    EXPECT_EQ(std::string(net.affiliation_.guild_position), std::string(23, 'L'));
    feed(names_0a30(40, "Bobby", "Other", "Clan", "Member"));
    EXPECT_STREQ(entity(40).name, "Bobby");
    EXPECT_STREQ(entity(40).party_name, "Other");
    EXPECT_STREQ(entity(40).guild_name, "Clan");
    EXPECT_STREQ(net.affiliation_.guild_name, "Guild") << "another player's names stay with it";
    net_test::LogCapture log;
    // No spawn was ever fed for id 41, so there is no entity to name and the handler reports it in
    // the log.
    feed(names_0a30(41, "Ghost", "", "", ""));
    EXPECT_EQ(log.count("[GUILD] 0x0a30 entity aid=41 NOT FOUND in entities_\n"), 1u);
    // Named again and again (as the server names a character at every map entry), it is said
    // once; another unknown id is said once too.
    for (int i = 0; i < 3; ++i) {
        feed(names_0a30(41, "Ghost", "", "", ""));
        feed(names_0a30(42, "Shade", "", "", ""));
    }
    EXPECT_EQ(log.count("[GUILD] 0x0a30 entity aid=41 NOT FOUND in entities_\n"), 1u);
    EXPECT_EQ(log.count("[GUILD] 0x0a30 entity aid=42 NOT FOUND in entities_\n"), 1u);
    // One packet before the loop and three inside it make four lines. Only the NOT FOUND message
    // is held back on repeats, and that is tracked for each id on its own.
    EXPECT_EQ(log.count("[GUILD] 0x0a30 aid=41 name=Ghost"), 4u) << "each packet's own line stays";
}

TEST_F(Entities, LookChangesAndClassChanges)
{
    feed(spawn_packet({.type = 0, .game_id = MAP_AID, .name = "Aster"}));
    feed(spawn_packet({.type = 0, .game_id = 50, .name = "Bo"}));
    struct Case {
        uint8_t type;
        uint16_t v1, v2;
        uint16_t Entity::*field16; // entity field that takes v1, or null
    };
    // These types carry one value for one field, so a table of member pointers covers them. Type 2
    // carries two values and is checked separately below.
    const Case CASES[] = {
        {1, 21, 0, &Entity::hair_style}, {3, 23, 0, &Entity::head_bottom}, {4, 24, 0, &Entity::head_top},
        {5, 25, 0, &Entity::head_mid},   {6, 26, 0, &Entity::hair_color},  {12, 32, 0, &Entity::robe},
    };
    for (const Case& c : CASES) {
        feed(look_change_01d7(50, c.type, c.v1, c.v2));
        EXPECT_EQ(entity(50).*c.field16, c.v1) << "type " << int(c.type);
    }
    // Type 2 sets weapon and shield together, the second value being the shield. For the own
    // character the session is updated along with the entity.
    feed(look_change_01d7(MAP_AID, 2, 1201, 2101));
    EXPECT_EQ(net.character_.weapon, 1201u);
    EXPECT_EQ(net.character_.shield, 2101u);
    EXPECT_EQ(entity(MAP_AID).shield, 2101u);
    feed(look_change_01d7(MAP_AID, 7, 1, 1));
    EXPECT_EQ(net.character_.weapon, 1201u) << "type 7 changes nothing";
    feed(look_change_01d7(MAP_AID, 12, 77, 0));
    EXPECT_EQ(net.character_.robe, 77);

    // The older packet has a single value, so a weapon change through it gives 200 as the weapon
    // and no shield.
    feed(look_change_00c3(50, 2, 200));
    EXPECT_EQ(entity(50).weapon, 200u);
    EXPECT_EQ(entity(50).shield, 0u);
    feed(look_change_00c3(MAP_AID, 6, 8));
    EXPECT_EQ(net.character_.hair_color, 8);

    // The packet's value is 32 bits wide but the job keeps the low 16: 0x00011234 becomes 0x1234.
    feed(class_change_01b0(50, 0x00011234));
    EXPECT_EQ(entity(50).job, 0x1234);
}

TEST_F(Entities, HeadgearEffectsAreHeldOnceAndRemovedWhole)
{
    feed(spawn_packet({.type = 0, .game_id = 60, .name = "Bo"}));
    // The second argument adds with 1 and removes with 0. The repeated 5 is dropped within one
    // packet, and the 7 sent next is dropped because it is already held.
    feed(hat_effect_0a3b(60, 1, {5, 7, 5}));
    feed(hat_effect_0a3b(60, 1, {7}));
    EXPECT_EQ(entity(60).hat_effects, (std::vector<uint16_t>{5, 7})) << "repeats do not grow the list";
    // Takes out the 5 and ignores the 9, which was never held, so only 7 is left.
    feed(hat_effect_0a3b(60, 0, {5, 9}));
    EXPECT_EQ(entity(60).hat_effects, (std::vector<uint16_t>{7}));
    // An odd declared length reads only whole ids.
    feed(hat_effect_0a3b(60, 0, {7, 0}, 12));
    EXPECT_TRUE(entity(60).hat_effects.empty());
}

TEST_F(Entities, PalettesOfTheOwnCharacterAndOthers)
{
    net_test::LogCapture log;
    feed(spawn_packet({.type = 0, .game_id = 70, .name = "Bo"}));
    // Byte i holds i * 5, at most 47 * 5 = 235, so no value wraps and each byte tells its own
    // offset.
    std::vector<uint8_t> pal(48);
    for (size_t i = 0; i < pal.size(); ++i)
        pal[i] = static_cast<uint8_t>(i * 5);
    feed(palette_packet(0x0B64, 70, pal));
    EXPECT_EQ(entity(70).hair_pal_set, 1);
    EXPECT_EQ(std::memcmp(entity(70).hair_pal.data(), pal.data(), 48), 0);
    EXPECT_EQ(entity(70).body_pal_set, 0);
    EXPECT_FALSE(net.character_.hair_pal_set);

    // A palette of zeros is logged as has_data=no, yet it still counts as set for the session.
    feed(palette_packet(0x0B61, MAP_AID, std::vector<uint8_t>(48, 0)));
    EXPECT_TRUE(net.character_.body_pal_set);
    EXPECT_EQ(log.count("[KeshNet] ← 0x0B61 BODY_PALETTE aid=2000001 gid=2000001 self=YES has_data=no\n"), 1u);
    feed(palette_packet(0x0B64, MAP_AID, pal));
    EXPECT_TRUE(net.character_.hair_pal_set);
    // 20 is 4 * 5, the byte at offset 4, so the second colour starts four bytes after the first.
    EXPECT_EQ(net.character_.hair_pal[1].r, 20);
}

// ---------------------------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------------------------

TEST_F(Entities, MovementAndEmotionRequests)
{
    net.send_walk_to_xy(300, 517);
    EXPECT_TRUE(net.walk_.request_pending);
    net.send_change_dir(3, 1);
    EXPECT_EQ(net.walk_.body_dir, 3);
    EXPECT_EQ(net.walk_.head_dir, 1);
    net.own_.sitting = false;
    // The toggle flips the local flag as soon as it sends, without waiting for the server. That is
    // why the second call asks to stand: the action byte is 2 for sitting and 3 for standing.
    net.send_sit_stand_toggle();
    EXPECT_TRUE(net.own_.sitting);
    net.send_sit_stand_toggle();
    EXPECT_FALSE(net.own_.sitting);
    net.send_emote(14);
    uint8_t packed[3];
    pack_pos(300, 517, packed);
    // All five requests in the order they were sent, packet ids with the low byte first. The
    // facing packet holds the head direction before the body direction, the reverse of the call's
    // arguments.
    const std::vector<uint8_t> expected = {
        0x63, 0x03, packed[0], packed[1], packed[2],       // walk
        0x28, 0x09, 1,         0,         3,               // facing
        0x69, 0x03, 0,         0,         0,         0, 2, // sit
        0x69, 0x03, 0,         0,         0,         0, 3, // stand
        0xBF, 0x00, 14,                                    // emotion
    };
    EXPECT_EQ(sent_n(expected.size()), expected) << net_test::hex(expected);

    net.chat_rooms_.current.in_room = true;
    net.send_walk_to_xy(1, 1);
    EXPECT_TRUE(sent().empty()) << "no walking out of a chat room";
    net.chat_rooms_.current.in_room = false;

    // Leaves the in-game state. The requests must then send nothing, and the sit toggle must not
    // flip its flag either, or the client would show a posture the server was never told about.
    KeshNetProbe::set_state(net, MAP_ENTER_SENT);
    net.send_walk_to_xy(1, 1);
    net.send_emote(1);
    net.send_sit_stand_toggle();
    EXPECT_TRUE(sent().empty()) << "nothing outside the game";
    EXPECT_FALSE(net.own_.sitting);
}

} // namespace
