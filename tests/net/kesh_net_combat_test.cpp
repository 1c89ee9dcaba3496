// Fights and skills as the map server reports them: the combat events queued per packet, sitting
// and standing, casts, ground skills and units, recoveries, HP, effects, spirits and the digit
// display; the attack request with its refusals and the two restart requests.

#include "status_test_util.h"
#include "support/map_packets.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace status_test;
using test_support::ByteWriter;
using Event = KeshNet::CombatEvent;

// 5001 is 0x1389, so it appears as 89 13 00 00 in the request bytes further down.
constexpr uint32_t MOB = 5001;

// The narrow form has 16-bit damage. The 400 and 300 are the motion times of source and target and
// come back in the queued event.
std::vector<uint8_t> act(uint32_t src, uint32_t dst, int16_t dmg, uint16_t hits, uint8_t action, int16_t dmg2)
{
    return fixtures::action_008a(src, dst, 123456, 400, 300, dmg, hits, action, dmg2).take();
}

// The wide form has 32-bit damage, needed for the limit cases. Its motion times, 410 and 310,
// differ from those in act, so an expected event shows which form it came from.
std::vector<uint8_t> act3(uint32_t src, uint32_t dst, int32_t dmg, uint16_t hits, uint8_t action, int32_t dmg2)
{
    return packet(
        0x08C8,
        ByteWriter().u32(src).u32(dst).u32(123456).u32(410).u32(310).i32(dmg).u8(1).u16(hits).u8(action).i32(dmg2));
}

// A constant clock that replaces the client's tick source, so that the start time of a cast can be
// compared exactly.
uint32_t sdl_ticks_fixed() { return 42000; }

class Combat : public InGame {
  protected:
    // The events queued since the last call, checked whole against the expected list.
    void expect_events(const std::vector<Event>& expected, const char* what)
    {
        const auto got = net.drain_combat_events();
        EXPECT_EQ(describe(got), describe(expected)) << what;
    }
};

// ---------------------------------------------------------------------------------------------
// Actions
// ---------------------------------------------------------------------------------------------

TEST_F(Combat, ActionsQueueAttacksAndMoveSitting)
{
    net.world_.entities[AID].id = AID;
    net.world_.entities[MOB].id = MOB;

    feed(act(AID, 0, 0, 0, 2, 0));
    EXPECT_TRUE(net.own_.sitting);
    EXPECT_EQ(net.world_.entities[AID].state, 2);
    feed(act(MOB, 0, 0, 0, 2, 0)); // someone else sits
    EXPECT_EQ(net.world_.entities[MOB].state, 2);
    feed(act(AID, 0, 0, 0, 3, 0));
    EXPECT_FALSE(net.own_.sitting);
    EXPECT_EQ(net.world_.entities[AID].state, 0);
    feed(act(AID, 77, 0, 0, 1, 0)); // pick up
    expect_events({}, "sit, stand and pickup queue nothing");

    feed(act(MOB, AID, -1, 1, 0, 0));
    // The event value is the sum of both hands and value2 repeats the second: 30 + 12 = 42 here,
    // and 100 + 20 = 120 in the wide form below.
    feed(act(AID, MOB, 30, 2, 8, 12));
    feed(act3(AID, MOB, 100, 3, 10, 20));
    // INT32_MAX + 5 and INT32_MIN - 5 do not fit 32 bits. The sum has to stop at the limit, since
    // a wrapped one would turn a huge hit into a negative number.
    feed(act3(AID, MOB, INT32_MAX, 1, 0, 5));
    feed(act3(AID, MOB, INT32_MIN, 1, 0, -5));
    expect_events({{.kind = 0,
                    .source_id = MOB,
                    .target_id = AID,
                    .value = -1,
                    .value2 = 0,
                    .hits = 1,
                    .action = 0,
                    .source_motion_ms = 400,
                    .target_motion_ms = 300},
                   {.kind = 0,
                    .source_id = AID,
                    .target_id = MOB,
                    .value = 42,
                    .value2 = 12,
                    .hits = 2,
                    .action = 8,
                    .source_motion_ms = 400,
                    .target_motion_ms = 300},
                   {.kind = 0,
                    .source_id = AID,
                    .target_id = MOB,
                    .value = 120,
                    .value2 = 20,
                    .hits = 3,
                    .action = 10,
                    .source_motion_ms = 410,
                    .target_motion_ms = 310},
                   {.kind = 0,
                    .source_id = AID,
                    .target_id = MOB,
                    .value = INT32_MAX,
                    .value2 = 5,
                    .hits = 1,
                    .source_motion_ms = 410,
                    .target_motion_ms = 310},
                   {.kind = 0,
                    .source_id = AID,
                    .target_id = MOB,
                    .value = INT32_MIN,
                    .value2 = -5,
                    .hits = 1,
                    .source_motion_ms = 410,
                    .target_motion_ms = 310}},
                  "attacks; a sum beyond 32 bits stays at its limit");

    feed(act3(AID, 0, 0, 0, 2, 0)); // the wide form sits too
    EXPECT_TRUE(net.own_.sitting);
}

// The narrow line prints the first damage as received, -7, and not the sum with the second hand,
// which would be -4. The wide line has no damage at all. The ids printed are AID (2000001) and MOB
// (5001).
TEST_F(Combat, ActionLogLines)
{
    net_test::LogCapture log;
    feed(act(MOB, AID, -7, 1, 0, 3));
    feed(act3(AID, MOB, 100, 1, 10, 0));
    EXPECT_EQ(log.count("[KeshNet] ← 0x008a ACT src=5001 dst=2000001 dmg=-7 type=0\n"), 1u) << log.text();
    EXPECT_EQ(log.count("[KeshNet] ← 0x08c8 ACT3 src=2000001 dst=5001 type=10\n"), 1u) << log.text();
}

// ---------------------------------------------------------------------------------------------
// Skills
// ---------------------------------------------------------------------------------------------

TEST_F(Combat, SkillHitsFailuresRecoveriesAndHp)
{
    net_test::LogCapture log;
    net.world_.entities[MOB].id = MOB;
    feed(packet(0x01DE,
                ByteWriter().u16(19).u32(OWN_ID).u32(MOB).u32(0).u32(500).u32(200).i32(1234).u16(10).u16(3).u8(6)));
    // The target precedes the source in this packet, unlike in 0x01DE above. The expected event
    // has MOB as source and the own character as target; swapping them would show the heal on the
    // wrong side.
    feed(packet(0x09CB, ByteWriter().u16(28).i32(350).u32(OWN_ID).u32(MOB).u8(1)));
    feed(packet(0x0110, ByteWriter().u16(46).u16(0x0102).u16(716).u8(0).u8(10)));
    feed(packet(0x013D, ByteWriter().u16(5).u16(120)));
    feed(packet(0x013D, ByteWriter().u16(5).u16(0)));      // nothing recovered
    feed(packet(0x013D, ByteWriter().u16(6).u16(50)));     // not HP or SP
    // 0xFFF6 read as a signed 16-bit number is -10. Read as unsigned it would pass for a recovery
    // of 65526.
    feed(packet(0x013D, ByteWriter().u16(7).u16(0xFFF6))); // negative
    // 70000 does not fit 16 bits, so this packet has a 32-bit amount of its own, yet it ends in
    // the same kind of event as 0x013D.
    feed(packet(0x0A27, ByteWriter().u16(7).i32(70000)));
    feed(packet(0x080E, ByteWriter().u32(MOB).i32(80).i32(200)));
    feed(fixtures::hp_info_0977(4242, 5, 10).take());
    EXPECT_EQ(net.world_.entities[MOB].hp, 80u);
    EXPECT_EQ(net.world_.entities[MOB].max_hp, 200u);
    // The HP of an unknown id still queues an event but must not create an entity for it.
    EXPECT_EQ(net.world_.entities.count(4242), 0u);

    expect_events(
        {{.kind = 1,
          .source_id = OWN_ID,
          .target_id = MOB,
          .value = 1234,
          .skill_id = 19,
          .hits = 3,
          .action = 6,
          .source_motion_ms = 500,
          .target_motion_ms = 200},
         {.kind = 11, .source_id = MOB, .target_id = OWN_ID, .value = 350, .skill_id = 28, .hits = 1, .action = 1},
         {.kind = 4, .skill_id = 46, .hits = 1, .fail_cause = 10, .fail_btype = 0x0102, .fail_item_id = 716},
         {.kind = 8, .target_id = OWN_ID, .value = 120, .hits = 1, .action = 5},
         {.kind = 8, .target_id = OWN_ID, .value = 70000, .hits = 1, .action = 7},
         {.kind = 2, .target_id = MOB, .value = 80, .hits = 1},
         {.kind = 2, .target_id = 4242, .value = 5, .hits = 1}},
        "one event per packet that calls for one");
    // Read byte by byte: 2e 00 is skill 46, 02 01 is 0x0102 or 258, cc 02 is item 716, then a zero
    // and the cause 0a.
    EXPECT_EQ(log.count("[KeshNet] ← 0x0110 raw=[10 01 2e 00 02 01 cc 02 00 0a]\n"), 1u) << log.text();
    EXPECT_EQ(log.count("[KeshNet]   parsed: skill=46 cause=10 btype=258 itemId=716\n"), 1u);
    EXPECT_EQ(log.count("[KeshNet] ← 0x0977 HP_INFO aid=4242 hp=5/10\n"), 1u);
}

TEST_F(Combat, GroundSkillsAndUnits)
{
    // Coordinates are signed, so -3 has to survive the trip through the unsigned writer and come
    // back as -3 and not 65533.
    feed(packet(0x0117, ByteWriter().u16(21).u32(OWN_ID).u16(5).u16(static_cast<uint16_t>(-3)).u16(40).u32(0)));
    ASSERT_EQ(net.cues_.ground_skill_events.size(), 1u);
    EXPECT_EQ(net.cues_.ground_skill_events[0].skill_id, 21);
    EXPECT_EQ(net.cues_.ground_skill_events[0].source_id, OWN_ID);
    EXPECT_EQ(net.cues_.ground_skill_events[0].x, -3);
    EXPECT_EQ(net.cues_.ground_skill_events[0].y, 40);

    // The 23 in front is the packet length: 4 bytes of header, 8 for the two ids, 4 for the
    // position, 4 for the type and 3 single bytes. It has to change with the layout.
    auto unit = [](uint32_t id, uint32_t owner, int16_t x, uint32_t type, uint8_t visible, uint8_t level) {
        return packet(0x09CA, ByteWriter()
                                  .u16(23)
                                  .u32(id)
                                  .u32(owner)
                                  .u16(static_cast<uint16_t>(x))
                                  .u16(20)
                                  .u32(type)
                                  .u8(2)
                                  .u8(visible)
                                  .u8(level));
    };
    feed(unit(900, MOB, 10, 0x7E, 1, 3));
    // The same id again replaces the unit whole, so the fields below are those of this second
    // packet and the count stays at two.
    feed(unit(900, OWN_ID, 11, 0x86, 0, 5));
    feed(unit(901, MOB, 12, 0x7E, 1, 1));
    ASSERT_EQ(net.skills_.units.size(), 2u);
    // This refers to the stored unit, which the 0x0120 packet below erases; it must not be used
    // after that. Looking it up with at fails on a missing unit, where indexing would create one.
    const SkillUnit& u = net.skills_.units.at(900);
    EXPECT_EQ(u.id, 900u);
    EXPECT_EQ(u.owner_id, OWN_ID);
    EXPECT_EQ(u.x, 11);
    EXPECT_EQ(u.y, 20);
    EXPECT_EQ(u.unit_type, 0x86u);
    EXPECT_EQ(u.radius, 2);
    EXPECT_EQ(u.visible, 0);
    EXPECT_EQ(u.level, 5);

    feed(packet(0x0120, ByteWriter().u32(900)));
    feed(packet(0x0120, ByteWriter().u32(12345))); // not present: nothing
    feed(packet(0x01AC, ByteWriter().u32(901)));   // log only
    ASSERT_EQ(net.skills_.units.size(), 1u);
    EXPECT_EQ(net.skills_.units.count(901), 1u);
    expect_events({}, "ground skills queue no combat events");
}

// The cast of another character is stored on its entity, the own one in own_. Neither path creates
// an entity, so a caster that is not known leaves nothing but a log line.
TEST_F(Combat, CastBarsOfOthersAndOfTheOwnCharacter)
{
    net_test::LogCapture log;
    net.sdl_ticks_ = &sdl_ticks_fixed;
    net.world_.entities[MOB].id = MOB;
    auto cast = [](uint32_t src, uint32_t dst, uint16_t skill, uint32_t ms) {
        // Only the 5 of 0x0305 is expected as the element; the 3 in the byte above it must not
        // reach the stored value.
        return packet(0x07FB, ByteWriter().u32(src).u32(dst).u16(30).u16(31).u16(skill).u32(0x0305).u32(ms).u8(0));
    };
    feed(cast(MOB, OWN_ID, 17, 1500));
    const Entity& m = net.world_.entities[MOB];
    EXPECT_EQ(m.casting, 1);
    EXPECT_EQ(m.cast_skill, 17);
    EXPECT_EQ(m.cast_started_at, 42000u);
    EXPECT_EQ(m.cast_time_ms, 1500u);
    EXPECT_EQ(m.cast_target, OWN_ID);
    EXPECT_EQ(m.cast_element, 5);
    EXPECT_EQ(m.cast_x, 30);
    EXPECT_EQ(m.cast_y, 31);
    EXPECT_FALSE(net.own_.casting);

    feed(cast(OWN_ID, MOB, 18, 900));
    EXPECT_TRUE(net.own_.casting);
    EXPECT_EQ(net.own_.cast_skill_id, 18);
    EXPECT_EQ(net.own_.cast_started_at, 42000u);
    EXPECT_EQ(net.own_.cast_time_ms, 900u);
    EXPECT_EQ(net.own_.cast_target_id, MOB);
    EXPECT_EQ(net.own_.cast_element, 5);
    // The own cast packs both coordinates into one word, x in the low half and y in the high half:
    // 30 + 31 * 65536 = 2031646.
    EXPECT_EQ(net.own_.cast_target_xy, 30u | (31u << 16));
    EXPECT_EQ(net.world_.entities.count(OWN_ID), 0u);

    feed(cast(777, MOB, 19, 100));
    EXPECT_EQ(net.world_.entities.count(777), 0u);
    EXPECT_EQ(log.count("entity=found\n"), 1u);
    EXPECT_EQ(log.count("[KeshNet] ← 0x07fb CAST_START src=110000001 dst=5001 skill=18 time=900 ms entity=SELF\n"), 1u);
    EXPECT_EQ(log.count("entity=MISSING\n"), 1u);

    // Ends the cast of the named character alone; the own cast goes on until its own id arrives.
    feed(packet(0x01B9, ByteWriter().u32(MOB)));
    EXPECT_EQ(net.world_.entities[MOB].casting, 0);
    EXPECT_TRUE(net.own_.casting);
    feed(packet(0x01B9, ByteWriter().u32(OWN_ID)));
    EXPECT_FALSE(net.own_.casting);
}

// Two packets feed the same effect queue and two others set the same spirit count. The second
// spirit packet replaces the 5 with 2 and does not add to it, and an unknown id again creates no
// entity.
TEST_F(Combat, EffectsSpiritsAndTheDigitDisplay)
{
    net.world_.entities[MOB].id = MOB;
    feed(packet(0x019B, ByteWriter().u32(MOB).u32(371)));
    feed(packet(0x01F3, ByteWriter().u32(OWN_ID).u32(89)));
    ASSERT_EQ(net.cues_.effect_requests.size(), 2u);
    EXPECT_EQ(net.cues_.effect_requests[0].target_id, MOB);
    EXPECT_EQ(net.cues_.effect_requests[0].effect_id, 371u);
    EXPECT_EQ(net.cues_.effect_requests[1].target_id, OWN_ID);
    EXPECT_EQ(net.cues_.effect_requests[1].effect_id, 89u);

    feed(packet(0x01D0, ByteWriter().u32(MOB).u16(5)));
    EXPECT_EQ(net.world_.entities[MOB].spirits, 5);
    feed(packet(0x01E1, ByteWriter().u32(MOB).u16(2)));
    EXPECT_EQ(net.world_.entities[MOB].spirits, 2);
    feed(packet(0x01E1, ByteWriter().u32(4242).u16(2)));
    EXPECT_EQ(net.world_.entities.count(4242), 0u);

    feed(packet(0x0148, ByteWriter().u32(MOB).u16(0)));
    feed(packet(0x01B1, ByteWriter().u8(3).i32(-250)));
    EXPECT_TRUE(net.cues_.showdigit_active);
    EXPECT_EQ(net.cues_.showdigit_type, 3);
    EXPECT_EQ(net.cues_.showdigit_value, -250);
    // The display time is stored as 32-bit milliseconds of the client clock, so the test clock is
    // narrowed in the same way.
    EXPECT_EQ(net.cues_.showdigit_at,
              static_cast<uint32_t>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(net_test::now().time_since_epoch()).count()));
    expect_events({}, "effects, spirits, resurrection and digits queue no combat events");
}

// ---------------------------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------------------------

TEST_F(Combat, AttackRequestAndItsRefusals)
{
    struct Case {
        const char* name;
        int state;
        bool sitting;
        uint32_t weight, max_weight;
        uint32_t weapon;
        bool ammo_worn;
        const char* line; // refusal line, or null
        bool sent;
    };
    const char* OVER = "You are overweight and cannot attack.";
    const char* AMMO = "Please equip the proper ammunition first.";
    // The weight limit is 90 percent inclusive: 90 of 100 refuses and 89 passes. A maximum of 0
    // counts as no limit and must not refuse. Looks 11, 1710 and 24999 need ammunition, while 2,
    // 16 and 1750 do not.
    const Case cases[] = {
        {"plain", IN_GAME, false, 0, 0, 2, false, nullptr, true},
        {"sitting", IN_GAME, true, 0, 0, 2, false, nullptr, false},
        {"outside the game", CHAR_LIST, false, 0, 0, 2, false, nullptr, false},
        {"90 of 100", IN_GAME, false, 90, 100, 2, false, OVER, false},
        {"89 of 100", IN_GAME, false, 89, 100, 2, false, nullptr, true},
        {"overweight comes before ammunition", IN_GAME, false, 95, 100, 1710, false, OVER, false},
        {"bow without ammunition", IN_GAME, false, 0, 0, 1710, false, AMMO, false},
        {"bow with ammunition", IN_GAME, false, 0, 0, 1710, true, nullptr, true},
        {"look 11", IN_GAME, false, 0, 0, 11, false, AMMO, false},
        {"look 24999", IN_GAME, false, 0, 0, 24999, false, AMMO, false},
        {"look 1750", IN_GAME, false, 0, 0, 1750, false, nullptr, true},
        {"look 16", IN_GAME, false, 0, 0, 16, false, nullptr, true},
    };
    for (const Case& c : cases) {
        KeshNetProbe::set_state(net, c.state);
        net.own_.sitting = c.sitting;
        net.status_.weight = c.weight;
        net.status_.max_weight = c.max_weight;
        net.character_.weapon = c.weapon;
        net.inventory_.items.clear();
        // Unworn ammunition is present in every row. Having it in the bag is therefore not enough;
        // the bow row passes only through the second item, which is worn.
        net.inventory_.items.push_back({.index = 1, .type = 10, .location = 0x8000, .worn = 0});
        if (c.ammo_worn)
            net.inventory_.items.push_back({.index = 2, .type = 10, .location = 0x8000, .worn = 1});
        // All rows share one client, so the line of the row before has to go before the chat is
        // compared.
        net.chat_.log.clear();
        net.send_attack(0x01020304, true);
        const std::vector<uint8_t> out = c.sent ? sent() : sent_nothing();
        if (c.sent)
            EXPECT_EQ(out, (std::vector<uint8_t>{0x69, 0x03, 4, 3, 2, 1, 7})) << c.name;
        else
            EXPECT_TRUE(out.empty()) << c.name << ": " << net_test::hex(out);
        EXPECT_EQ(chat(), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{}) << c.name;
    }

    KeshNetProbe::set_state(net, IN_GAME);
    net.character_.weapon = 2;
    net.send_attack(MOB, true);
    EXPECT_EQ(net.own_.attack_target, MOB);
    net.send_attack(MOB, false);
    // Two requests of 7 bytes each are read together, which also fixes their order.
    EXPECT_EQ(sent_n(14), (std::vector<uint8_t>{0x69, 0x03, 0x89, 0x13, 0, 0, 7, 0x69, 0x03, 0x89, 0x13, 0, 0, 0}));
    EXPECT_EQ(net.own_.attack_target, 0u) << "a single attack ends the continuous one";
}

// Both requests share the id 0x00B2 and differ in the last byte: 1 returns to character selection,
// 0 respawns. While the client is still entering the map, neither may be sent.
TEST_F(Combat, RestartRequests)
{
    net.send_restart_charselect();
    net.send_respawn();
    EXPECT_EQ(sent_n(6), (std::vector<uint8_t>{0xB2, 0x00, 1, 0xB2, 0x00, 0}));
    KeshNetProbe::set_state(net, MAP_ENTER_SENT);
    net.send_restart_charselect();
    net.send_respawn();
    EXPECT_TRUE(sent_nothing().empty());
}

// ---------------------------------------------------------------------------------------------
// Against a fake map server
// ---------------------------------------------------------------------------------------------

class CombatFromServer : public MapPeer {};

// One packet each of attack, status, HP and skill failure must queue kinds 0, 5, 2 and 4 in that
// order, although different handlers produce them.
TEST_F(CombatFromServer, EventsOfOnePollArriveInPacketOrder)
{
    const std::vector<uint8_t> burst = concat({
        act(MOB, AID, 12, 1, 0, 0),
        packet(0x0983, ByteWriter().u16(12).u32(MOB).u8(1).u32(1000).u32(1000).zeros(12)),
        packet(0x080E, ByteWriter().u32(MOB).i32(80).i32(200)),
        packet(0x0110, ByteWriter().u16(46).u16(0).u16(0).u8(0).u8(1)),
    });
    test_support::ConnectionScript script;
    script.send(burst, 3);
    start(script);
    std::vector<Event> events;
    ASSERT_TRUE(poll_until([&] {
        // Draining empties the queue and a poll may bring only part of the burst, so the events
        // are gathered over several rounds. A check on a single drain could miss those already
        // taken.
        for (const Event& e : net.drain_combat_events())
            events.push_back(e);
        return events.size() >= 4;
    })) << net.error_text();
    std::vector<int> kinds;
    for (const Event& e : events)
        kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<int>{0, 5, 2, 4})) << describe(events);
    // Nothing may be left over after the four, so no packet has queued a second event.
    EXPECT_TRUE(net.drain_combat_events().empty());
}

} // namespace
