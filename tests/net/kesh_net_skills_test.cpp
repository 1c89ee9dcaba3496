// The own skill list, single-skill updates, cooldowns, the server's auto-cast request and the
// skill requests with their refusals.

#include "status_test_util.h"
#include "support/map_packets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace status_test;
using test_support::ByteWriter;

// Input for the packet builders below. Tests fill it in field order, so {60, 3, 2, "SM_BASH", 0}
// means id 60, level 3, target type 2; a changed order would change what they send. Fields left
// out at the end take the defaults, so {1, 9} is enough.
struct Skill {
    uint16_t id;
    int16_t level;
    uint32_t target_type = 1;
    std::string name = "SK_NAME";
    uint8_t upgradable = 0;
};

// Derives cost and range from the id, so a test can work out the expected values: id 1 gives cost
// 11 and range 1, id 28 gives cost 38 and range 1. A negative level keeps its 16-bit pattern
// through the cast.
fixtures::SkillRow row(const Skill& s)
{
    return {s.id,
            s.target_type,
            static_cast<uint16_t>(s.level),
            static_cast<uint16_t>(s.id + 10),
            static_cast<uint16_t>(s.id % 9),
            s.name,
            s.upgradable};
}

void write_skill(ByteWriter& w, const Skill& s) { fixtures::write_skill_row(w, row(s)); }

// Puts one 37-byte record per skill behind the 4-byte header. The length test passes `declared` to
// state a length that differs from the bytes written.
std::vector<uint8_t> skill_list(const std::vector<Skill>& skills, int declared = -1)
{
    ByteWriter b;
    for (const Skill& s : skills)
        write_skill(b, s);
    return var_packet(0x010F, b, declared);
}

std::vector<uint8_t> skill_added(const Skill& s)
{
    ByteWriter b;
    write_skill(b, s);
    return packet(0x0111, b);
}

// This update has no name field, so the tests also check what it leaves in the name of a new and
// of a known entry.
std::vector<uint8_t> skill_update2(uint16_t id, uint32_t type, int16_t level, uint16_t sp, uint16_t range, uint8_t up)
{
    return packet(0x07E1, ByteWriter().u16(id).u32(type).u16(static_cast<uint16_t>(level)).u16(sp).u16(range).u8(up));
}

// Goes through row() like the list records, so cost, range and name are filled in as well, though
// the tests only choose id, target type and level.
std::vector<uint8_t> autorun(uint16_t id, uint32_t type, int16_t level)
{
    return fixtures::skill_request_0147(row({id, level, type})).take();
}

// Flattens the list to one string, such as "1:9'SK_NAME' ", so that a single comparison covers
// order, levels, names and the absence of further entries.
std::string skills_text(const KeshNet& net)
{
    std::string s;
    for (const SkillEntry& e : net.skills_.list)
        s += std::to_string(e.skill_id) + ":" + std::to_string(e.level) + "'" + e.name + "' ";
    return s;
}

// The expected 10 bytes of a cast on a target. The level comes before the skill id, and a negative
// level goes out as two's complement, -2 as FE FF.
std::vector<uint8_t> use_skill_bytes(uint16_t skill, int16_t level, uint32_t target)
{
    ByteWriter w;
    w.u16(0x083C).u16(static_cast<uint16_t>(level)).u16(skill).u32(target);
    return w.take();
}

// Lives outside ticks() so that a test can move the clock between two packets. A test that uses it
// sets it first, as the value carries over from one test to the next.
uint32_t s_ticks = 1000;
uint32_t ticks() { return s_ticks; }

class Skills : public InGame {};

// ---------------------------------------------------------------------------------------------
// The list and its updates
// ---------------------------------------------------------------------------------------------

TEST_F(Skills, ListRecordsAndTheirNames)
{
    net_test::LogCapture log;
    // A stale entry: the size check of 2 below fails if the packet appends to the list instead of
    // replacing it.
    net.skills_.list.push_back({.skill_id = 999});
    feed(skill_list({{1, 9, 0, "NV_BASIC", 1}, {28, 10, 16, std::string(30, 'X'), 0}}));
    ASSERT_EQ(net.skills_.list.size(), 2u) << skills_text(net);
    const SkillEntry& a = net.skills_.list[0];
    EXPECT_EQ(a.skill_id, 1);
    EXPECT_EQ(a.level, 9);
    EXPECT_EQ(a.target_type, 0u);
    EXPECT_EQ(a.sp_cost, 11);
    EXPECT_EQ(a.range, 1);
    EXPECT_STREQ(a.name, "NV_BASIC");
    EXPECT_EQ(a.upgradable, 1);
    EXPECT_EQ(std::string(net.skills_.list[1].name), std::string(23, 'X')) << "a full name field is cut and terminated";
    EXPECT_EQ(log.count("[KeshNet] ← 0x010f ZC_SKILLINFO_LIST (2 skills) [1:9,28:10]\n"), 1u) << log.text();
}

TEST_F(Skills, ListLengthDecidesTheRecordCount)
{
    // The count is (length - 4) / 37, rounded down: 40 is one byte short of a record, 41 holds
    // exactly one, 77 still one and 78 two.
    struct Case {
        int declared;
        size_t records;
    };
    for (const Case c : {Case{4, 0}, Case{40, 0}, Case{41, 1}, Case{77, 1}, Case{78, 2}}) {
        std::vector<uint8_t> p = skill_list({{1, 1}, {2, 2}}, c.declared);
        // Cuts the stream at the declared length. Bytes left behind it would be taken for the
        // start of the next packet and disturb the following case.
        p.resize(static_cast<size_t>(c.declared));
        feed(p);
        EXPECT_EQ(net.skills_.list.size(), c.records) << "length " << c.declared;
    }
}

TEST_F(Skills, SingleSkillPacketsEditTheList)
{
    feed(skill_list({{1, 9}, {5, 3}}));
    // The level is the 16-bit 4 after the 32-bit field, and the last byte is the upgradable flag.
    feed(packet(0x010E, ByteWriter().u16(5).u32(0).u16(4).u8(1)));
    feed(packet(0x010E, ByteWriter().u16(77).u32(0).u16(4).u8(1))); // unknown: not added
    EXPECT_EQ(skills_text(net), "1:9'SK_NAME' 5:4'SK_NAME' ");
    EXPECT_EQ(net.skills_.list[1].upgradable, 1);

    feed(skill_update2(60, 4, 2, 15, 9, 1)); // new: added without a name
    EXPECT_EQ(skills_text(net), "1:9'SK_NAME' 5:4'SK_NAME' 60:2'' ");
    EXPECT_EQ(net.skills_.list[2].target_type, 4u);
    EXPECT_EQ(net.skills_.list[2].sp_cost, 15);
    EXPECT_EQ(net.skills_.list[2].range, 9);
    feed(skill_added({60, 3, 2, "SM_BASH", 0})); // fills the name
    feed(skill_update2(60, 4, 5, 16, 9, 1));     // keeps it
    EXPECT_EQ(skills_text(net), "1:9'SK_NAME' 5:4'SK_NAME' 60:5'SM_BASH' ");
    // The add packet carried target type 2 and the update after it 4, so the later packet decides
    // the type although the name survives.
    EXPECT_EQ(net.skills_.list[2].target_type, 4u);

    feed(skill_added({70, 1, 2, "NEW", 0}));
    // A second entry with id 5, put in by hand, so that a removal that stops at the first match is
    // noticed.
    net.skills_.list.push_back({.skill_id = 5, .level = 1});
    feed(packet(0x0441, ByteWriter().u16(5))); // every entry of the id goes
    EXPECT_EQ(skills_text(net), "1:9'SK_NAME' 60:5'SM_BASH' 70:1'NEW' ");
}

TEST_F(Skills, CooldownsKeepOneEntryPerSkill)
{
    net.sdl_ticks_ = &ticks;
    s_ticks = 1000;
    feed(packet(0x043D, ByteWriter().u16(19).u32(3000)));
    feed(packet(0x043D, ByteWriter().u16(20).u32(500)));
    // Skill 19 would run until 4000 by its first packet. The second one restarts it at 1800 for
    // 2500 ms, in its old place in the list, and skill 20 keeps its own start.
    s_ticks = 1800;
    feed(packet(0x043D, ByteWriter().u16(19).u32(2500)));
    ASSERT_EQ(net.skills_.cooldowns.size(), 2u);
    EXPECT_EQ(net.skills_.cooldowns[0].skill_id, 19);
    EXPECT_EQ(net.skills_.cooldowns[0].started_at, 1800u);
    EXPECT_EQ(net.skills_.cooldowns[0].duration_ms, 2500u);
    EXPECT_EQ(net.skills_.cooldowns[1].started_at, 1000u);
}

// ---------------------------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------------------------

TEST_F(Skills, UseSkillRequestsResolveLevelZeroAndTheirTarget)
{
    net.skills_.list.push_back({.skill_id = 28, .level = 3});
    // Skill 28 is listed twice, with levels 3 and 5, and level 0 has to resolve to 5. Skill 40 has
    // only level -2, so a search that starts at 0 and keeps larger values would wrongly send 0 for
    // it.
    net.skills_.list.push_back({.skill_id = 28, .level = 5});
    net.skills_.list.push_back({.skill_id = 40, .level = -2});
    net.send_use_skill(28, 0);
    EXPECT_EQ(sent(), use_skill_bytes(28, 5, OWN_ID));
    net.send_use_skill(29, 0);
    EXPECT_EQ(sent(), use_skill_bytes(29, 0, OWN_ID)) << "not in the list";
    net.send_use_skill(40, 0);
    EXPECT_EQ(sent(), use_skill_bytes(40, -2, OWN_ID));
    net.send_use_skill_to(28, 2, 5001);
    EXPECT_EQ(sent(), use_skill_bytes(28, 2, 5001));
    net.send_use_skill_to_ground(21, -1, -4, 300);
    // Opcode 0x0438, level -1, skill 21, then the cell as signed 16-bit values: -4 is FC FF and
    // 300 is 2C 01. An explicit level of -1 is not looked up in the list.
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0x38, 0x04, 0xFF, 0xFF, 21, 0, 0xFC, 0xFF, 0x2C, 0x01}));
}

TEST_F(Skills, RefusalsComeInOrderAndGroundSkillsSkipTheWeightTests)
{
    struct Case {
        const char* name;
        bool sitting;
        uint32_t weight;
        uint32_t weapon;
        bool ammo;
        // An empty string means refused without a chat line, which is a third outcome beside sent
        // and refused with a line.
        const char* line; // null: sent
    };
    const char* OVER = "You are overweight and cannot use skills.";
    const char* AMMO = "Please equip the proper ammunition first.";
    // The weight limit is met at 90 of 100 and not at 89. Weapon 1710 needs ammunition, weapon 2
    // does not, and the third case breaks both rules to show that weight is tested first.
    const Case cases[] = {
        {"sitting", true, 0, 2, false, ""},
        {"90 percent", false, 90, 2, false, OVER},
        {"overweight before ammunition", false, 90, 1710, false, OVER},
        {"bow without ammunition", false, 0, 1710, false, AMMO},
        {"bow with ammunition", false, 0, 1710, true, nullptr},
        {"89 percent", false, 89, 2, false, nullptr},
    };
    for (const Case& c : cases) {
        // The same client serves all cases, so each one sets every input again, including an
        // emptied inventory.
        net.own_.sitting = c.sitting;
        net.status_.weight = c.weight;
        net.status_.max_weight = 100;
        net.character_.weapon = c.weapon;
        net.inventory_.items.clear();
        if (c.ammo)
            net.inventory_.items.push_back({.index = 3, .type = 10, .location = 0x8001, .worn = 1});
        net.chat_.log.clear();

        net.send_use_skill_to(28, 1, 5001);
        // Null is ruled out here before the other branch reads the first character of the line.
        if (!c.line) {
            EXPECT_EQ(sent(), use_skill_bytes(28, 1, 5001)) << c.name;
            EXPECT_TRUE(net.chat_.log.empty()) << c.name;
        } else {
            EXPECT_TRUE(sent_nothing().empty()) << c.name;
            EXPECT_EQ(chat(), *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{}) << c.name;
        }

        // Cleared again so that the refusal line of the targeted cast does not count against the
        // ground cast.
        net.chat_.log.clear();
        net.send_use_skill_to_ground(21, 1, 10, 11);
        if (c.sitting)
            EXPECT_TRUE(sent_nothing().empty()) << c.name;
        else
            EXPECT_EQ(sent().size(), 10u) << c.name << ": ground skills have no weight or ammunition test";
        EXPECT_TRUE(net.chat_.log.empty()) << c.name;
    }

    // Removes the other grounds for refusal, so that only the state can stop the two requests.
    net.own_.sitting = false;
    net.status_.weight = 0;
    KeshNetProbe::set_state(net, CHAR_LIST);
    net.send_use_skill(28, 1);
    net.send_use_skill_to_ground(21, 1, 10, 11);
    EXPECT_TRUE(sent_nothing().empty()) << "outside the game";
}

TEST_F(Skills, SkillUpNeedsAPoint)
{
    net.send_skill_up(28);
    EXPECT_TRUE(sent_nothing().empty());
    net.status_.skill_points = 1;
    net.send_skill_up(28);
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0x12, 0x01, 28, 0}));
    KeshNetProbe::set_state(net, CHAR_LIST);
    net.send_skill_up(28);
    EXPECT_TRUE(sent_nothing().empty());
}

// ---------------------------------------------------------------------------------------------
// Auto-cast
// ---------------------------------------------------------------------------------------------

TEST_F(Skills, AutoCastAimsAtTheGroundThroughTheGameLoopAndElseAtOneself)
{
    feed(autorun(21, 2, 3));
    EXPECT_TRUE(net.autorun_.pending);
    EXPECT_EQ(net.autorun_.skill_id, 21);
    EXPECT_EQ(net.autorun_.level, 3);
    EXPECT_TRUE(sent_nothing().empty());

    // Nothing in this test consumes the pending cast, so the flag is cleared by hand; it must then
    // stay clear for target types 4, 1 and 16, which are sent at once.
    net.autorun_.pending = false;
    feed(concat({autorun(28, 4, 5), autorun(29, 1, 1), autorun(30, 16, 2)}));
    EXPECT_FALSE(net.autorun_.pending);
    EXPECT_EQ(sent_n(30),
              concat({use_skill_bytes(28, 5, OWN_ID), use_skill_bytes(29, 1, OWN_ID), use_skill_bytes(30, 2, OWN_ID)}));

    net.status_.weight = 95;
    net.status_.max_weight = 100;
    feed(autorun(28, 4, 5));
    EXPECT_TRUE(sent_nothing().empty()) << "the refusals of a cast apply";
    EXPECT_EQ(net.chat_.log.back().text, "You are overweight and cannot use skills.");
}

// ---------------------------------------------------------------------------------------------
// Against a fake map server
// ---------------------------------------------------------------------------------------------

class SkillsFromServer : public MapPeer {};

TEST_F(SkillsFromServer, ListThenAutoCastAnsweredOnTheWire)
{
    test_support::ConnectionScript script;
    // The 78-byte list and the request arrive in pieces of 11 bytes, so packets have to be put
    // together across reads. The script then waits for the 10 bytes of one cast.
    script.send(concat({skill_list({{28, 5}, {29, 1}}), autorun(28, 4, 0)}), 11).expect(10);
    start(script);
    ASSERT_TRUE(poll_until([&] { return server.received(0).size() >= 10; })) << net.error_text() << server.failures();
    EXPECT_EQ(skills_text(net), "28:5'SK_NAME' 29:1'SK_NAME' ");
    EXPECT_EQ(received(), use_skill_bytes(28, 5, OWN_ID)) << "level 0 resolved from the list";
}

} // namespace
