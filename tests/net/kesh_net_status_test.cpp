// The player's own numbers: parameter updates and their weight warnings, stat values and costs,
// the full status, experience notices, status icons, the option change, the extended status
// block (complete, short, over-long and broken) and the stat-raise request.

#include "status_test_util.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace status_test;
using test_support::ByteWriter;

// The same body serves both 0x00B0 and 0x00B1, so a test picks the packet id freely and expects
// the same effect.
std::vector<uint8_t> par_change(uint16_t id, uint16_t param, int32_t value)
{
    return packet(id, ByteWriter().u16(param).i32(value));
}

// The object id comes first in the parameters but second on the wire, after the status. In 0x0984
// below the wire order is the other way round. Swapping the two shifts every later field, because
// one takes two bytes and the other four.
std::vector<uint8_t> state_change3(uint32_t game_id, uint16_t status, uint8_t flag, uint32_t total, uint32_t remaining)
{
    return packet(0x0983, ByteWriter().u16(status).u32(game_id).u8(flag).u32(total).u32(remaining).zeros(12));
}

// This form has no on/off flag, since it always announces an active status. Icons that arrive this
// way are stored with entered set to 1, those from 0x0983 with 0.
std::vector<uint8_t> state_enter(uint32_t game_id, uint16_t status, uint32_t total, uint32_t remaining)
{
    return packet(0x0984, ByteWriter().u32(game_id).u16(status).u32(total).u32(remaining).zeros(12));
}

// The short form carries no durations, so a repeated "on" through it must leave the stored times
// of an existing icon alone.
std::vector<uint8_t> state_change(uint32_t game_id, uint16_t status, uint8_t flag)
{
    return packet(0x0196, ByteWriter().u16(status).u32(game_id).u8(flag));
}

// An extended status block of `declared` bytes whose every 16-bit slot at an even offset holds
// that offset, so each field shows where it was read from.
std::vector<uint8_t> ext_block(uint16_t declared, size_t actual = 0)
{
    std::vector<uint8_t> p(actual ? actual : declared, 0);
    // Filling starts at 4, behind the packet id and the length. Values are little-endian: offset
    // 300 is 0x012C and is stored as 0x2C, 0x01. The bound keeps the second byte inside the block,
    // so with an odd size the last byte stays 0.
    for (size_t off = 4; off + 1 < p.size(); off += 2) {
        p[off] = static_cast<uint8_t>(off);
        p[off + 1] = static_cast<uint8_t>(off >> 8);
    }
    // The id 0x0B05 and the length are little-endian as well. A declared 968 is 0x03C8 and goes
    // out as 0xC8, 0x03.
    p[0] = 0x05;
    p[1] = 0x0B;
    p[2] = static_cast<uint8_t>(declared);
    p[3] = static_cast<uint8_t>(declared >> 8);
    return p;
}

// A clock that stands still lets tests compare stored receive times with an exact value.
uint32_t sdl_ticks_fixed() { return 777000; }

// The standard numbers of the record as text, for comparing before and after.
std::string numbers(const PlayerStatus& s)
{
    std::string out;
    // Widening to 64 bits holds signed and unsigned 32-bit fields alike without changing their
    // value. A field that is not listed below is not compared, so a new number in the record needs
    // an entry here before the "nothing changed" tests can notice it.
    auto add = [&out](const char* name, int64_t v) { out += std::string(name) + "=" + std::to_string(v) + " "; };
    add("hp", s.hp), add("max_hp", s.max_hp), add("sp", s.sp), add("max_sp", s.max_sp);
    add("base_level", s.base_level), add("job_level", s.job_level), add("status_points", s.status_points);
    add("skill_points", s.skill_points), add("base_exp", s.base_exp), add("job_exp", s.job_exp);
    add("next_base_exp", s.next_base_exp), add("next_job_exp", s.next_job_exp), add("zeny", s.zeny);
    for (size_t i = 0; i < 6; ++i)
        add("stat", s.stats[i]), add("bonus", s.stat_bonus[i]), add("cost", s.stat_costs[i]);
    add("atk", s.atk), add("atk2", s.atk2), add("matk_min", s.matk_min), add("matk_max", s.matk_max);
    add("def", s.def), add("def2", s.def2), add("mdef", s.mdef), add("mdef2", s.mdef2), add("hit", s.hit);
    add("flee", s.flee), add("flee2", s.flee2), add("crit", s.crit), add("aspd", s.aspd);
    add("weight", s.weight), add("max_weight", s.max_weight), add("attack_range", s.attack_range);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------------------------

class Status : public InGame {};

// Each row sends one parameter and reads one field back through its lambda, widened to 64 bits so
// that negative values such as -5 zeny must survive with their sign. Note that 43 is the maximum
// and 44 the minimum of the magic attack. All rows run on one client, so the values accumulate.
TEST_F(Status, ParameterUpdatesLandInTheirFields)
{
    struct Case {
        uint16_t param;
        int32_t value;
        std::function<int64_t(const KeshNet&)> field;
        int64_t expected;
    };
    const Case cases[] = {
        {1, 123456, [](const KeshNet& n) { return n.status_.base_exp; }, 123456},
        {2, 654321, [](const KeshNet& n) { return n.status_.job_exp; }, 654321},
        {5, 480, [](const KeshNet& n) { return n.status_.hp; }, 480},
        {6, 500, [](const KeshNet& n) { return n.status_.max_hp; }, 500},
        {7, 70, [](const KeshNet& n) { return n.status_.sp; }, 70},
        {8, 90, [](const KeshNet& n) { return n.status_.max_sp; }, 90},
        {9, 33, [](const KeshNet& n) { return n.status_.status_points; }, 33},
        {11, 0x10063, [](const KeshNet& n) { return n.status_.base_level; }, 0x63}, // 16 bits kept
        {12, 7, [](const KeshNet& n) { return n.status_.skill_points; }, 7},
        {13, 91, [](const KeshNet& n) { return n.status_.stats[0]; }, 91},
        {18, 12, [](const KeshNet& n) { return n.status_.stats[5]; }, 12},
        {20, -5, [](const KeshNet& n) { return n.status_.zeny; }, -5},
        {22, 1000, [](const KeshNet& n) { return n.status_.next_base_exp; }, 1000},
        {23, 2000, [](const KeshNet& n) { return n.status_.next_job_exp; }, 2000},
        {41, -3, [](const KeshNet& n) { return n.status_.atk; }, -3},
        {43, 250, [](const KeshNet& n) { return n.status_.matk_max; }, 250},
        {44, 150, [](const KeshNet& n) { return n.status_.matk_min; }, 150},
        {51, 9, [](const KeshNet& n) { return n.status_.flee2; }, 9},
        {53, 180, [](const KeshNet& n) { return n.status_.aspd; }, 180},
        {55, 50, [](const KeshNet& n) { return n.status_.job_level; }, 50},
    };
    for (const Case& c : cases) {
        // Odd parameters travel in 0x00B0 and even ones in 0x00B1, for instance 5 in the first and
        // 6 in the second. Both ids are thereby shown to reach the same fields.
        feed(par_change(c.param % 2 ? 0x00B0 : 0x00B1, c.param, c.value));
        EXPECT_EQ(c.field(net), c.expected) << "param " << c.param << " value " << c.value;
    }
}

TEST_F(Status, WalkSpeedTakesOnlyPositiveValuesAndUnknownParametersChangeNothing)
{
    net_test::LogCapture log;
    feed(par_change(0x00B0, 0, 120));
    EXPECT_FLOAT_EQ(net.walk_.speed_ms, 120.0f);
    // Zero and negative speeds are dropped and the last good value of 120 stays in force, so the
    // step time used for walking remains positive.
    feed(par_change(0x00B0, 0, 0));
    feed(par_change(0x00B0, 0, -40));
    EXPECT_FLOAT_EQ(net.walk_.speed_ms, 120.0f);

    // The snapshot is taken after the speed changes and covers the status record only. Parameters
    // 19 and 54 have no field there, so the text has to be identical afterwards.
    const std::string before = numbers(net.status_);
    feed(par_change(0x00B0, 19, 5));
    feed(par_change(0x00B0, 54, 5));
    EXPECT_EQ(numbers(net.status_), before);
    EXPECT_EQ(log.count("[KeshNet] par_change param=19 value=5\n"), 1u);
    // Parameter 20 arrives here through 0x00B1 and writes its own log line, unlike 19, which gets
    // the general one.
    feed(par_change(0x00B1, 20, 4200));
    EXPECT_EQ(log.count("[KeshNet] zeny updated: 4200\n"), 1u);
}

// A line appears only when a weight or limit update moves the load across a threshold, and one
// update yields at most one line. Overweight begins at 90 percent inclusive: 89 of 100 is not, 90
// is. Leaving that range is reported as "no longer overweight" even when the load also falls below
// half, as from 95 to 40.
TEST_F(Status, WeightWarningsFollowTheCrossedThresholds)
{
    const char* OVER = "You are overweight. Cannot attack, use skills, or pick up items.";
    const char* HALF = "You are carrying more than half your capacity. Natural HP/SP recovery is disabled.";
    const char* BELOW_HALF = "Natural HP/SP recovery has been restored.";
    const char* NO_LONGER = "You are no longer overweight.";
    struct Step {
        uint16_t param; // 24 weight, 25 limit
        int32_t value;
        const char* line; // expected new line, or null for none
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"40 to 60 of 100", {{25, 100, nullptr}, {24, 40, nullptr}, {24, 60, HALF}}},
        {"60 to 95 of 100", {{25, 100, nullptr}, {24, 60, HALF}, {24, 95, OVER}}},
        {"95 to 40 only says no longer overweight", {{25, 100, nullptr}, {24, 95, OVER}, {24, 40, NO_LONGER}}},
        {"40 to 95 only says overweight", {{25, 100, nullptr}, {24, 40, nullptr}, {24, 95, OVER}}},
        {"60 to 30 restores recovery", {{25, 100, nullptr}, {24, 60, HALF}, {24, 30, BELOW_HALF}}},
        {"89 to 90 is overweight, 90 to 89 is not",
         {{25, 100, nullptr}, {24, 89, HALF}, {24, 90, OVER}, {24, 89, NO_LONGER}}},
        {"raising the limit at 95 of 100", {{25, 100, nullptr}, {24, 95, OVER}, {25, 200, NO_LONGER}}},
        {"lowering the limit at 60", {{25, 200, nullptr}, {24, 60, nullptr}, {25, 100, HALF}, {25, 60, OVER}}},
        {"no limit yet", {{24, 95, nullptr}, {25, 100, nullptr}, {24, 96, nullptr}}},
        {"a limit of 0 stops the warnings", {{25, 100, nullptr}, {24, 95, OVER}, {25, 0, nullptr}, {24, 10, nullptr}}},
    };
    // In the "no limit yet" row the limit arrives while the weight is already 95. The old limit
    // was 0, so there is no earlier level to compare with and nothing is said. The step to 96 is
    // silent too, because the load was overweight before and after it.
    for (const Case& c : cases) {
        // Every case needs its own client, because a warning depends on the previous weight and
        // limit, which would otherwise carry over from the last row.
        KeshNet fresh;
        KeshNetProbe::set_state(fresh, IN_GAME);
        for (const Step& s : c.steps) {
            // The count is taken before the update, so the checks below see just the lines this
            // one step added.
            const size_t lines = fresh.chat_.log.size();
            KeshNetProbe::apply_par_change(fresh, s.param, s.value);
            const std::vector<std::string> texts = chat_texts(fresh);
            // ASSERT stops here when no line was added, so the text and type checks below never
            // read the last element of an empty list.
            if (s.line) {
                ASSERT_EQ(texts.size(), lines + 1) << c.name << ": param " << s.param << " = " << s.value;
                EXPECT_EQ(texts.back(), s.line) << c.name << ": param " << s.param << " = " << s.value;
                EXPECT_EQ(fresh.chat_.log.back().type, ChatEntry::BROADCAST);
            } else {
                // The guard matters when the log is empty, since calling back() on an empty vector
                // is undefined.
                EXPECT_EQ(texts.size(), lines) << c.name << ": param " << s.param << " = " << s.value << " added '"
                                               << (texts.empty() ? "" : texts.back()) << "'";
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Stats, full status and experience
// ---------------------------------------------------------------------------------------------

TEST_F(Status, StatValueConsumesOnePlannedRaiseAndIgnoresOtherStats)
{
    // Two raises are planned for the first stat and one for the last. Stat ids 13 to 18 map to
    // positions 0 to 5.
    net.own_.active_stat_plan = {2, 0, 0, 0, 0, 1};
    auto stat = [](uint32_t id, uint32_t base, uint32_t bonus) {
        return packet(0x0141, ByteWriter().u32(id).u32(base).u32(bonus));
    };
    // The base 0x10050 loses its upper half and becomes 0x50. The update also counts as one
    // fulfilled raise, taking the plan from 2 to 1.
    feed(stat(13, 0x10050, 7)); // STR, base cut to 16 bits
    EXPECT_EQ(net.status_.stats[0], 0x50);
    EXPECT_EQ(net.status_.stat_bonus[0], 7);
    EXPECT_EQ(net.own_.active_stat_plan[0], 1);
    // Two updates meet a plan of one: the first brings it to 0, the second must leave it there
    // while still storing the new base of 21.
    feed(stat(18, 20, 3));
    feed(stat(18, 21, 3));
    EXPECT_EQ(net.status_.stats[5], 21);
    EXPECT_EQ(net.own_.active_stat_plan[5], 0) << "a plan never goes below 0";

    const std::string before = numbers(net.status_);
    // 12 and 19 lie directly outside the valid ids. The largest 32-bit id shows that the range
    // check also holds for a value that would turn into -1 if it were read as signed.
    feed(stat(12, 99, 99));
    feed(stat(19, 99, 99));
    feed(stat(0xFFFFFFFF, 99, 99));
    EXPECT_EQ(numbers(net.status_), before);
}

TEST_F(Status, FullStatusReplacesStatsCostsAndDerivedValues)
{
    net_test::LogCapture log;
    net.own_.active_stat_plan = {1, 1, 1, 1, 1, 1};
    // The body is built in wire order: the free points, six pairs of stat and raise cost, thirteen
    // 16-bit values, then two more bytes. That makes 2 + 12 + 26 + 2 = 42 bytes after the packet
    // id.
    ByteWriter b;
    b.u16(48);
    const uint8_t stats[6] = {1, 2, 3, 4, 5, 99};
    for (size_t i = 0; i < 6; ++i)
        b.u8(stats[i]).u8(static_cast<uint8_t>(10 + i));
    // The order is that of the list compared below, with the magic maximum (300) before the
    // minimum (250). Negative entries are included because the fields are wider than the wire
    // values: -20 is sent as 0xFFEC and must not come back as 65516.
    const int16_t values[13] = {100, -20, 300, 250, 40, -5, 12, 13, 140, 150, 16, -1, 190};
    for (int16_t v : values)
        b.u16(static_cast<uint16_t>(v));
    b.u16(0);
    feed(packet(0x00BD, b));

    const PlayerStatus& s = net.status_;
    EXPECT_EQ(s.status_points, 48u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(s.stats[i], stats[i]) << "stat " << i;
        EXPECT_EQ(s.stat_costs[i], 10 + i) << "cost " << i;
    }
    const int32_t got[13] = {s.atk,   s.atk2, s.matk_max, s.matk_min, s.def,  s.def2, s.mdef,
                             s.mdef2, s.hit,  s.flee,     s.flee2,    s.crit, s.aspd};
    for (size_t i = 0; i < 13; ++i)
        EXPECT_EQ(got[i], values[i]) << "value " << i << " (sign-extended)";
    // A full status clears the whole plan at once, whereas a single stat update takes only one
    // raise off its own stat.
    EXPECT_EQ(net.own_.active_stat_plan, (std::array<int32_t, 6>{}));
    // SP in this line is the number of free status points sent first in the packet, not the spell
    // points.
    EXPECT_EQ(log.count("[KeshNet] ← 0x00bd ZC_STATUS STR=1 AGI=2 VIT=3 INT=4 DEX=5 LUK=99 SP=48\n"), 1u);
}

TEST_F(Status, StatCostTakesOnlyTheSixStatIds)
{
    // Costs use ids 32 to 37, position = id - 32, a different range from the stat values at 13 to
    // 18. The mask makes the cost equal to the id for the small ones, so 32 and 37 show up at the
    // two ends. The neighbours 31 and 38 and the largest id must change nothing, which leaves the
    // default cost of 2 in between.
    for (uint16_t id : {31, 32, 37, 38, 0xFFFF})
        feed(packet(0x00BE, ByteWriter().u16(id).u8(static_cast<uint8_t>(id & 0x7F))));
    const uint8_t expected[6] = {32, 2, 2, 2, 2, 37};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(net.status_.stat_costs[i], expected[i]) << "cost " << i;
}

// The notice is for display only. The experience totals themselves come through parameters 1 and
// 2, so adding the gain here as well would count it twice.
TEST_F(Status, ExperienceGainQueuesOneEventOnly)
{
    const std::string before = numbers(net.status_);
    // The amount is signed, so a loss of 350 stays negative. Of the type 0x0102 only the low byte
    // is kept, giving 2.
    feed(packet(0x07F6, ByteWriter().u32(OWN_ID).i32(-350).u16(0x0102).u16(0)));
    auto events = net.drain_combat_events();
    ASSERT_EQ(events.size(), 1u) << describe(events);
    EXPECT_EQ(events[0].kind, 7);
    EXPECT_EQ(events[0].target_id, OWN_ID);
    EXPECT_EQ(events[0].value, -350);
    EXPECT_EQ(events[0].action, 2) << "the low byte of the type";
    EXPECT_EQ(events[0].hits, 1);
    EXPECT_EQ(numbers(net.status_), before);
}

TEST_F(Status, StatRaiseRequestIsSentOnlyInGame)
{
    net.send_stat_up(15);
    // The request is five bytes: the id 0x00BB in little-endian order, the stat id 15 in two
    // bytes, and an amount of 1.
    EXPECT_EQ(sent(), (std::vector<uint8_t>{0xBB, 0x00, 15, 0x00, 1}));
    // Outside the map phase the same call must not write anything to the connection.
    KeshNetProbe::set_state(net, CHAR_LIST);
    net.send_stat_up(15);
    EXPECT_TRUE(sent_nothing().empty());
}

// ---------------------------------------------------------------------------------------------
// Status icons
// ---------------------------------------------------------------------------------------------

TEST_F(Status, IconsAreAddedUpdatedAndRemovedWithOneEventEach)
{
    constexpr uint32_t MOB = 5001;
    // The object has to be in view first, because icons of other objects are stored only on an
    // entity that already exists.
    net.world_.entities[MOB].id = MOB;
    net.sdl_ticks_ = &sdl_ticks_fixed;

    feed(state_change3(MOB, 12, 1, 60000, 59000));
    feed(state_change3(MOB, 30, 1, 1000, 900));
    // The reference follows the live list, so the later checks see each update without fetching it
    // again. Order matters too: a new icon goes to the end.
    auto& icons = net.world_.entities[MOB].statuses;
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(icons[0].status_id, 12);
    EXPECT_EQ(icons[0].total_ms, 60000u);
    EXPECT_EQ(icons[0].remaining_ms, 59000u);
    EXPECT_EQ(icons[0].received_at, 777000u);
    EXPECT_EQ(icons[0].entered, 0);

    feed(state_change3(MOB, 12, 1, 30000, 25000)); // again: new durations, same place
    feed(state_change(MOB, 30, 1));                // on again without durations: unchanged
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(icons[0].total_ms, 30000u);
    EXPECT_EQ(icons[0].remaining_ms, 25000u);
    EXPECT_EQ(icons[1].total_ms, 1000u);
    EXPECT_EQ(icons[1].remaining_ms, 900u);

    feed(state_change3(MOB, 12, 0, 0, 0)); // off: removed, the other keeps its order
    feed(state_change(MOB, 99, 0));        // off for an icon not present: nothing but the event
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].status_id, 30);

    // Merely indexing the entity map would create an entry for 4242, so the count afterwards
    // proves that the packet did not bring an unseen object into the world.
    feed(state_change(4242, 7, 1)); // object not in view: event only
    EXPECT_EQ(net.world_.entities.count(4242), 0u);

    const auto events = net.drain_combat_events();
    // Seven packets give seven events, 5 for on and 6 for off. The event is queued even when the
    // list does not change, as for the repeated "on" of 30, the "off" of the absent 99 and the
    // unseen object 4242.
    const int kinds[] = {5, 5, 5, 5, 6, 6, 5};
    const uint16_t ids[] = {12, 30, 12, 30, 12, 99, 7};
    ASSERT_EQ(events.size(), 7u) << describe(events);
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, kinds[i]) << describe(events[i]);
        EXPECT_EQ(events[i].skill_id, ids[i]) << describe(events[i]);
        EXPECT_EQ(events[i].hits, 1) << describe(events[i]);
        EXPECT_EQ(events[i].target_id, i == 6 ? 4242u : MOB) << describe(events[i]);
    }
}

// The player's own id is the exception to the rule for unseen objects: its entity is created on
// demand, with both ids filled in, so icons that arrive ahead of the spawn are not lost.
TEST_F(Status, OwnIconsAreKeptBeforeTheOwnSpawn)
{
    feed(state_enter(OWN_ID, 41, 5000, 4000));
    ASSERT_EQ(net.world_.entities.count(OWN_ID), 1u);
    const Entity& own = net.world_.entities[OWN_ID];
    EXPECT_EQ(own.id, OWN_ID);
    EXPECT_EQ(own.char_id, OWN_ID);
    ASSERT_EQ(own.statuses.size(), 1u);
    EXPECT_EQ(own.statuses[0].status_id, 41);
    EXPECT_EQ(own.statuses[0].entered, 1);
    EXPECT_EQ(own.statuses[0].remaining_ms, 4000u);
}

// The delay starts only if the status is 46, the target is the own character and the flag is on.
TEST_F(Status, StatusFortySixOnTheOwnCharacterSetsTheSkillDelay)
{
    net.sdl_ticks_ = &sdl_ticks_fixed;
    // The two packets that must be ignored come first, while the delay is still 0. After a valid
    // one the check for 0 would prove nothing.
    feed(state_change3(5001, 46, 1, 800, 800));   // someone else
    feed(state_change3(OWN_ID, 46, 0, 900, 900)); // switched off
    EXPECT_EQ(net.skills_.delay_ms, 0u);
    // Total and remaining time differ on purpose: the stored delay is the total of 1500, not the
    // remaining 1400, and it counts from the moment of receipt.
    feed(state_change3(OWN_ID, 46, 1, 1500, 1400));
    EXPECT_EQ(net.skills_.delay_ms, 1500u);
    EXPECT_EQ(net.skills_.delay_started_at, 777000u);
}

TEST_F(Status, OptionChangeForTheOwnAccountLeavesTheOwnEntityAlone)
{
    net.world_.entities[OWN_ID].id = OWN_ID;
    net.world_.entities[5001].id = 5001;
    // The packet names the account id, while the own entity is stored under OWN_ID. The values
    // therefore go to the own record and the entity's option stays 0. Option 0x8000 has the top
    // bit of its 16 bits set and must not be sign-extended to 0xFFFF8000.
    feed(packet(0x0119, ByteWriter().u32(AID).u16(1).u16(2).u16(0x8000).u8(0)));
    EXPECT_EQ(net.own_.body_state, 1);
    EXPECT_EQ(net.own_.health_state, 2);
    EXPECT_EQ(net.own_.option, 0x8000u);
    EXPECT_EQ(net.world_.entities[OWN_ID].option, 0u);

    // Any other id is looked up among the entities, and the player's own option has to survive
    // that.
    feed(packet(0x0119, ByteWriter().u32(5001).u16(3).u16(4).u16(0x20).u8(0)));
    EXPECT_EQ(net.world_.entities[5001].body_state, 3);
    EXPECT_EQ(net.world_.entities[5001].health_state, 4);
    EXPECT_EQ(net.world_.entities[5001].option, 0x20u);
    EXPECT_EQ(net.own_.option, 0x8000u);
}

// ---------------------------------------------------------------------------------------------
// Extended status block
// ---------------------------------------------------------------------------------------------

TEST_F(Status, ExtendedStatusFieldsComeFromTheirOffsets)
{
    net_test::LogCapture log;
    // Because each slot holds its own offset, a wrong expected position shows up directly as a
    // wrong number. The first array starts at 4, so its tenth element is read at 4 + 2 * 9 = 22.
    feed(ext_block(968));
    ASSERT_TRUE(net.status_.ext_status_valid);
    const ExtStatus& e = net.status_.ext_status;
    EXPECT_EQ(e.element_resist[0], 4);
    EXPECT_EQ(e.element_resist[9], 22);
    EXPECT_EQ(e.race_resist[9], 88);
    EXPECT_EQ(e.group_resist[25], 140);
    EXPECT_EQ(e.class_resist[3], 148);
    EXPECT_EQ(e.attack_range, 166);
    // The attack range is also copied into the general status, which parts of the client can read
    // without the extended block.
    EXPECT_EQ(net.status_.attack_range, 166);
    EXPECT_EQ(e.move_speed_ms, 168);
    // A 32-bit field spans two slots, the lower offset in the low half: 298 + 300 * 65536 =
    // 19661098.
    EXPECT_EQ(e.zeny_drop_chance, 298u | (300u << 16));
    EXPECT_EQ(e.steal_rate_add, 360);
    // One-byte fields see only half a slot. 362 is 0x016A, so the byte at that offset is 0x6A.
    EXPECT_EQ(e.absorb_damage_pct, 362 & 0xFF);
    EXPECT_EQ(e.reserved_e[0], 364u | (366u << 16));
    EXPECT_EQ(e.hp_regen_amount, 372);
    EXPECT_EQ(e.death_count, 380u | (382u << 16));
    // These two bytes share the slot at 384, which is 0x0180: the first reads 0x80, the second at
    // 385 reads 1.
    EXPECT_EQ(e.spirit_balls, 384 & 0xFF);
    EXPECT_EQ(e.soul_spheres, 384 >> 8);
    EXPECT_EQ(e.atk_element_right[0], 386);
    EXPECT_EQ(e.magic_size_resist[2], 626);
    EXPECT_EQ(e.element_resist_magic[0], 680);
    EXPECT_EQ(e.stat_equip_bonus[5], 926);
    EXPECT_EQ(e.max_weight_add, 928u | (930u << 16));
    EXPECT_EQ(e.job_level_second_class, 936 & 0xFF);
    EXPECT_EQ(e.job_level_third_class, 936 >> 8);
    EXPECT_EQ(e.cash_points, 940u | (942u << 16));
    EXPECT_EQ(e.pvp_losses, 962);
    // The last field covers offsets 964 to 967 and so ends exactly at 968. No field may report
    // truncation at this size.
    EXPECT_EQ(e.special_states, 964u | (966u << 16));
    EXPECT_EQ(log.count("0x0B05 truncated"), 0u);
}

TEST_F(Status, ShortExtendedStatusZeroesWhatItLacks)
{
    net_test::LogCapture log;
    // A full block goes in first so that every field checked later holds a nonzero value.
    // Otherwise a 0 after the short block could simply be the initial state.
    feed(ext_block(968));
    ASSERT_EQ(net.status_.ext_status.special_states, 964u | (966u << 16));

    // Cut inside move_speed_ms: everything up to the attack range stays, the rest becomes 0.
    feed(ext_block(169));
    const ExtStatus& e = net.status_.ext_status;
    EXPECT_EQ(e.attack_range, 166);
    EXPECT_EQ(e.variable_cast_add, 164);
    // This field needs offsets 168 and 169, but the block ends after 168. Half a value is never
    // used; the field becomes 0.
    EXPECT_EQ(e.move_speed_ms, 0);
    EXPECT_EQ(e.absorb_damage_pct, 0) << "a one-byte field does not take the byte left over at 168";
    EXPECT_EQ(e.spirit_balls, 0);
    EXPECT_EQ(e.special_states, 0u);
    EXPECT_EQ(e.pvp_losses, 0);
    // Comparing the two counts shows that every truncation line names offset 168. If the reader
    // moved on after a missing field, later lines would carry higher offsets and the counts would
    // differ.
    EXPECT_EQ(log.count("[KeshNet] 0x0B05 truncated at off=168 (need "), log.count("0x0B05 truncated"))
        << "the offset stays where the block ran out\n"
        << log.text().substr(0, 600);
    EXPECT_GT(log.count("0x0B05 truncated"), 100u) << "one line per missing field";

    // Only the header: every field 0, the block still counts as received.
    feed(ext_block(4));
    // The reference still points at the record inside the client, so it shows the new contents.
    // The copied attack range follows as well and drops from 166 to 0.
    EXPECT_EQ(e.attack_range, 0);
    EXPECT_EQ(e.element_resist[0], 0);
    EXPECT_EQ(net.status_.attack_range, 0);
    EXPECT_TRUE(net.status_.ext_status_valid);
}

TEST_F(Status, LongerExtendedStatusIsTakenWholeAndTheNextPacketStillReads)
{
    // The block has 32 bytes more than the known fields. It must be consumed by its declared
    // length: stopping at 968 would take the filler 0xC8, 0x03 as the next packet id, and the HP
    // update behind it would be lost.
    feed(concat({ext_block(1000), par_change(0x00B0, 5, 321)}));
    EXPECT_EQ(net.status_.ext_status.special_states, 964u | (966u << 16));
    EXPECT_EQ(net.status_.hp, 321u);
}

TEST_F(Status, ExtendedStatusWithASuspectLengthEndsTheSession)
{
    // The whole block, and the header alone: a suspect length is refused without waiting for
    // the bytes it announces.
    for (const bool header_only : {false, true}) {
        // 5000 is refused as too long, and 2 is less than the four bytes of the header itself.
        // Consuming only 2 bytes would make the length field look like a new packet.
        for (const uint16_t declared : {uint16_t{5000}, uint16_t{2}}) {
            SCOPED_TRACE(testing::Message() << "declared " << declared << (header_only ? ", header only" : ""));
            // Each pass ends in NET_ERROR, so the next needs a new client. The log capture is
            // renewed as well, which is why exactly one FATAL line is expected each time.
            KeshNet n;
            KeshNetProbe::set_state(n, IN_GAME);
            net_test::LogCapture log;
            // At least four bytes are built, since writing the header into a two-byte block would
            // run past its end. The lines below then put the real declared length back.
            std::vector<uint8_t> bytes = ext_block(declared < 4 ? 4 : declared);
            bytes[2] = static_cast<uint8_t>(declared);
            bytes[3] = static_cast<uint8_t>(declared >> 8);
            if (header_only)
                bytes.resize(4);
            // The bytes go straight into the receive buffer and are processed by hand, so the
            // result does not depend on a connection or on timing.
            KeshNetProbe::rx(n) = bytes;
            KeshNetProbe::process_map(n);
            EXPECT_EQ(n.state(), NET_ERROR);
            EXPECT_EQ(n.error_text(), "0x0B05 packet desync");
            EXPECT_FALSE(n.status_.ext_status_valid);
            EXPECT_EQ(log.count("[KeshNet] FATAL 0x0B05 with suspect len=" + std::to_string(declared) + "\n"), 1u);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Against a fake map server
// ---------------------------------------------------------------------------------------------

class StatusFromServer : public MapPeer {};

TEST_F(StatusFromServer, PacketsSplitAtAnyByteGiveTheSameState)
{
    // The limit precedes the weight. In the other order the weight would arrive with no limit
    // known, and no warning would be given.
    const std::vector<uint8_t> burst = concat({
        par_change(0x00B0, 25, 1000),
        par_change(0x00B0, 24, 950),
        state_change3(OWN_ID, 46, 1, 1500, 1500),
        ext_block(968),
        par_change(0x00B1, 20, 12345),
    });
    test_support::ConnectionScript script;
    script.send(burst, 7);
    start(script);
    // Packets are handled in order, so seeing the zeny from the last one means that all earlier
    // ones have been processed. If the wait fails, the error text tells why.
    ASSERT_TRUE(poll_until([&] { return net.status_.zeny == 12345; })) << net.error_text();
    EXPECT_EQ(net.status_.max_weight, 1000u);
    EXPECT_EQ(net.status_.weight, 950u);
    // 950 of 1000 is 95 percent, which crosses both thresholds in one step from 0 and still gives
    // one line.
    EXPECT_EQ(chat_texts(net),
              (std::vector<std::string>{"You are overweight. Cannot attack, use skills, or pick up items."}));
    EXPECT_EQ(net.skills_.delay_ms, 1500u);
    EXPECT_EQ(net.status_.attack_range, 166);
    // An empty buffer shows that every packet was consumed to its exact length, with no bytes left
    // over from a split.
    EXPECT_TRUE(KeshNetProbe::rx(net).empty());
}

} // namespace
