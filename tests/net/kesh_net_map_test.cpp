// The map phase: the protocol's length table, framing of packets without a handler and the
// loss-of-framing rules, the length check of handled packets, the session packets (session id,
// map accept, refusals, warps, acknowledgements, server tick and time of day), the read offset
// over a large burst, and whole sessions against the fake map server with packets split at every
// byte boundary or coalesced.

#include "map_phase_fixture.h"
#include "support/fake_game_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace {

using namespace test_support;
using net_test::advance_ms;
using net_test::MAP_AID;
using net_test::MapPhase;

// Ids no handler takes: a fixed one (55 bytes), a variable one and one the table does not know.
constexpr uint16_t PLAIN_FIXED = 0x0078;
constexpr uint16_t PLAIN_VAR = 0x0099;
constexpr uint16_t UNKNOWN_ID = 0x008F;

std::vector<uint8_t> fixed_packet(uint16_t id, size_t n)
{
    ByteWriter w;
    w.u16(id).zeros(n - 2);
    return w.take();
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Packets as ids, in order, from what the client sent.
std::vector<uint16_t> sent_ids(const std::vector<uint8_t>& bytes)
{
    static const std::map<uint16_t, size_t> LENGTHS = {{0x007D, 2}, {0x0887, 6}, {0x014F, 6}, {0x0886, 6}};
    std::vector<uint16_t> ids;
    for (size_t at = 0; at + 2 <= bytes.size();) {
        uint16_t id = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
        ids.push_back(id);
        auto it = LENGTHS.find(id);
        if (it == LENGTHS.end())
            break;
        at += it->second;
    }
    return ids;
}

// ---------------------------------------------------------------------------------------------
// Length table
// ---------------------------------------------------------------------------------------------

TEST(PacketLengthTable, HoldsTheProtocolsFixedVariableAndUnknownIds)
{
    size_t fixed = 0, variable = 0, unknown = 0;
    int16_t longest = 0;
    for (uint32_t id = 0; id < 0x10000; ++id) {
        int16_t n = KeshNetProbe::packet_length(static_cast<uint16_t>(id));
        if (n > 0)
            ++fixed;
        else if (n == 0)
            ++variable;
        else
            ++unknown;
        longest = std::max(longest, n);
    }
    EXPECT_EQ(fixed, 797u);
    EXPECT_EQ(variable, 309u);
    EXPECT_EQ(unknown, 65536u - 797u - 309u);
    EXPECT_EQ(longest, 288);

    struct Entry {
        uint16_t id;
        int16_t length;
    };
    const Entry ENTRIES[] = {
        {0x0063, -1},  {0x0064, 55}, {0x0069, 0},  {0x0086, 16}, {0x008F, -1}, {0x0090, 7},  {0x00AE, 0},
        {0x02EB, 13},  {0x02F2, 2},  {0x02F3, 0},  {0x0369, 7},  {0x036A, -1}, {0x0389, 0},  {0x0977, 14},
        {0x097D, 288}, {0x0A18, 14}, {0x0B67, 10}, {0x0B68, 12}, {0x0B69, -1}, {0xE803, -1},
    };
    for (const Entry& e : ENTRIES)
        EXPECT_EQ(KeshNetProbe::packet_length(e.id), e.length) << "id 0x" << std::hex << e.id;
}

// ---------------------------------------------------------------------------------------------
// Packets without a handler
// ---------------------------------------------------------------------------------------------

TEST_F(MapPhase, FixedPacketWithoutHandlerIsSkippedOnlyOnceComplete)
{
    std::vector<uint8_t> p = fixed_packet(PLAIN_FIXED, 55);
    feed(net_test::slice(p, 0, 30));
    EXPECT_EQ(KeshNetProbe::rx(net).size(), 30u) << "nothing is consumed before the packet is whole";
    feed(concat({net_test::slice(p, 30, 25), {0x7F, 0x00}}));
    EXPECT_EQ(net.state(), MAP_ENTER_SENT) << net.error_text();
    EXPECT_EQ(KeshNetProbe::rx(net), (std::vector<uint8_t>{0x7F, 0x00})) << "the next packet waits for its bytes";
}

TEST_F(MapPhase, VariableLengthsWithoutHandlerBetween4And8192AreSkipped)
{
    for (uint16_t len : {uint16_t{4}, uint16_t{8192}}) {
        std::vector<uint8_t> p = var_packet(PLAIN_VAR, len).take();
        feed(net_test::slice(p, 0, p.size() - 1));
        EXPECT_EQ(KeshNetProbe::rx(net).size(), p.size() - 1u) << "length " << len;
        feed({p.back()});
        EXPECT_TRUE(KeshNetProbe::rx(net).empty()) << "length " << len;
        EXPECT_EQ(net.state(), MAP_ENTER_SENT) << "length " << len << ": " << net.error_text();
    }
}

TEST_F(MapPhase, LossOfFramingEndsTheSession)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    const Case CASES[] = {
        {"variable length 3", var_packet(PLAIN_VAR, 3).take(), "packet desync — bad variable-length packet"},
        {"variable length 8193", var_packet(PLAIN_VAR, 8193).take(), "packet desync — bad variable-length packet"},
        {"variable length 8193, its header alone",
         {0x99, 0x00, 0x01, 0x20},
         "packet desync — bad variable-length packet"},
        {"unknown id with more bytes", {0x8F, 0x00, 0x01}, "packet desync — unknown packet ID"},
        {"handled spawn declaring 50 bytes", spawn_packet({.game_id = 7, .length = 50}).take(),
         "packet desync — packet shorter than its fixed part"},
        {"handled spawn declaring 3 bytes",
         {0xFF, 0x09, 0x03, 0x00},
         "packet desync — packet shorter than its fixed part"},
    };
    for (const Case& c : CASES) {
        KeshNet n;
        net_test::use_fake_clock(n);
        KeshNetProbe::set_state(n, IN_GAME);
        KeshNetProbe::rx(n) = c.bytes;
        KeshNetProbe::process_map(n);
        EXPECT_EQ(n.state(), NET_ERROR) << c.what;
        EXPECT_EQ(n.error_text(), c.error) << c.what;
        EXPECT_TRUE(KeshNetProbe::rx(n).empty()) << c.what;
        EXPECT_TRUE(n.world_.entities.empty()) << c.what;
    }
}

// Seven handled ids drop a length field of 3 or less by taking the 4 header bytes: the
// session goes on, nothing of the world changes and the packet behind is read. (The same
// length on another handled id still ends the session, above.)
TEST_F(MapPhase, SevenIdsDropALengthFieldOf3OrLessWithTheirHeader)
{
    const uint16_t IDS[] = {0x0B66, 0x08FE, 0x01C3, 0x08B3, 0x09F8, 0x09FA, 0x0A3B};
    ByteWriter next;
    next.u16(0x009A).u16(4 + 4).raw("next");
    for (uint16_t id : IDS) {
        for (uint16_t len = 0; len <= 3; ++len) {
            KeshNet n;
            net_test::use_fake_clock(n);
            KeshNetProbe::set_state(n, IN_GAME);
            QuestEntry quest;
            quest.quest_id = 7;
            n.quests_.push_back(quest);
            ByteWriter w;
            w.u16(id).u16(len);
            KeshNetProbe::rx(n) = concat({w.take(), next.bytes()});
            KeshNetProbe::process_map(n);
            const std::string what = net_test::hex(w.bytes());
            EXPECT_EQ(n.state(), IN_GAME) << what << ": " << n.error_text();
            EXPECT_TRUE(KeshNetProbe::rx(n).empty()) << what;
            ASSERT_EQ(n.chat_.log.size(), 1u) << what;
            EXPECT_EQ(n.chat_.log[0].text, "next") << what;
            ASSERT_EQ(n.quests_.size(), 1u) << what;
            EXPECT_EQ(n.quests_[0].quest_id, 7u) << what;
        }
    }
}

TEST_F(MapPhase, UnknownIdAloneWaitsOnePollThenIsSkipped)
{
    net_test::LogCapture log;
    feed({0x8F, 0x00});
    EXPECT_EQ(KeshNetProbe::rx(net).size(), 2u);
    EXPECT_EQ(net.map_.stuck_packet_id, UNKNOWN_ID);
    process();
    EXPECT_TRUE(KeshNetProbe::rx(net).empty());
    EXPECT_EQ(net.map_.stuck_packet_id, 0);
    EXPECT_EQ(net.state(), MAP_ENTER_SENT);
    EXPECT_EQ(log.count("[KeshNet] unknown packet 0x008F with only 2 bytes — buffering for next recv\n"), 1u);
    EXPECT_EQ(log.count("[KeshNet] unknown packet 0x008F stuck — skipping 2 bytes to resync\n"), 1u);

    // When more bytes follow on the next poll, the unknown id is a loss of framing.
    feed({0x8F, 0x00});
    feed({0x01});
    EXPECT_EQ(net.error_text(), "packet desync — unknown packet ID");
}

// A packet that stays short ends the session, naming it, in two ways. A handled
// variable-length packet (a broadcast) whose length promises 500 bytes of which 100 come gets
// no byte for 30 s of polling. An inventory list whose length says 65,535 with 96 bytes behind
// its header, followed by the server's own packets (a tick reply every 10 s), which the client
// can only take as more of that list: bytes keep coming, but 2 minutes of polling after the
// list began the session ends. Each step waits the given time, lets the given bytes arrive (a
// tick reply that piles up inside the packet, or nothing) and runs the processor; the rest of
// the broadcast and the first 100 bytes of a second one come before the step named. The 30 s
// count from the last byte that arrived, not from the last packet handled; a map load between
// two polls counts as five seconds.
TEST_F(MapPhase, APacketThatStaysShortEndsTheSessionAfter30SecondsWithoutAByteOr2MinutesAfterItBegan)
{
    ByteWriter w;
    w.u16(0x009A).u16(500).fixed("Maintenance at noon", 496);
    const std::vector<uint8_t> broadcast = w.take();
    const std::vector<uint8_t> head = net_test::slice(broadcast, 0, 100);
    w.u16(0x0991).u16(0xFFFF).zeros(96);
    const std::vector<uint8_t> lie = w.take();
    const std::vector<uint8_t> tick = server_tick_007f(1).take();
    struct Step {
        int64_t wait_ms;
        bool bytes; // a tick reply arrives before the processor runs
    };
    auto quiet = [](size_t n) { return std::vector<Step>(n, Step{1000, false}); };
    auto join = [](std::vector<Step> a, const std::vector<Step>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto every_10s = [](std::vector<Step> steps) {
        for (size_t i = 9; i < steps.size(); i += 10)
            steps[i].bytes = true;
        return steps;
    };
    const std::vector<Step> bytes_at_29 = join(quiet(28), {{1000, true}});
    const std::vector<Step> load = {{40000, false}};
    const std::string silent = "packet desync — map packet 0x009A of 500 bytes stopped coming: no byte for 30 s (";
    const std::string too_long =
        "packet desync — map packet 0x0991 of 65535 bytes still incomplete 120 s after it began (";
    struct Case {
        const char* what;
        const std::vector<uint8_t>& first;
        std::vector<Step> steps;
        size_t rest_before; // step index; SIZE_MAX: never
        int state;
        std::string error; // how the text starts
    };
    const Case cases[] = {
        {"29 s without a byte", head, quiet(29), SIZE_MAX, IN_GAME, ""},
        {"30 s without a byte", head, quiet(30), SIZE_MAX, NET_ERROR, silent},
        {"a 40 s map load between two polls, then 24 s", head, join(load, quiet(24)), SIZE_MAX, IN_GAME, ""},
        {"a 40 s map load between two polls, then 25 s", head, join(load, quiet(25)), SIZE_MAX, NET_ERROR, silent},
        {"a byte after 29 s, then 29 s without one", head, join(bytes_at_29, quiet(29)), SIZE_MAX, IN_GAME, ""},
        {"a byte after 29 s, then 30 s without one", head, join(bytes_at_29, quiet(30)), SIZE_MAX, NET_ERROR, silent},
        {"a byte every 10 s for 60 s", head, every_10s(quiet(60)), SIZE_MAX, IN_GAME, ""},
        {"completed after 29 s, the next one waits 29 s", head, quiet(58), 28, IN_GAME, ""},
        {"completed after 29 s, the next one waits 30 s", head, quiet(59), 28, NET_ERROR, silent},
        {"65,535 promised, bytes every 10 s for 119 s", lie, every_10s(quiet(119)), SIZE_MAX, IN_GAME, ""},
        {"65,535 promised, bytes every 10 s for 120 s", lie, every_10s(quiet(120)), SIZE_MAX, NET_ERROR,
         too_long + "172 bytes in)"},
        {"65,535 promised, a 40 s map load, then 114 s", lie, every_10s(join(load, quiet(114))), SIZE_MAX, IN_GAME, ""},
        {"65,535 promised, a 40 s map load, then 115 s", lie, every_10s(join(load, quiet(115))), SIZE_MAX, NET_ERROR,
         too_long + "166 bytes in)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net_test::LogCapture log;
        KeshNet n;
        net_test::use_fake_clock(n);
        KeshNetProbe::set_state(n, IN_GAME);
        std::vector<uint8_t>& rx = KeshNetProbe::rx(n);
        rx = c.first;
        KeshNetProbe::process_map(n);
        size_t chats = 0;
        for (size_t i = 0; i < c.steps.size() && n.state() == IN_GAME; ++i) {
            advance_ms(c.steps[i].wait_ms);
            if (i == c.rest_before) {
                const std::vector<uint8_t> rest = net_test::slice(broadcast, rx.size(), broadcast.size() - rx.size());
                rx.insert(rx.end(), rest.begin(), rest.end());
                rx.insert(rx.end(), head.begin(), head.end());
                chats = n.chat_.log.size();
            }
            if (c.steps[i].bytes)
                rx.insert(rx.end(), tick.begin(), tick.end());
            KeshNetProbe::process_map(n);
            if (i == c.rest_before) {
                EXPECT_EQ(n.chat_.log.size(), chats + 1) << "the completed broadcast is handled";
            }
        }
        EXPECT_EQ(n.state(), c.state) << n.error_text();
        EXPECT_TRUE(n.inventory_.items.empty()) << "nothing of the list was taken as an inventory";
        if (c.state == NET_ERROR) {
            // The player reads which packet it was and what came of it.
            EXPECT_EQ(n.error_text().rfind(c.error, 0), 0u) << n.error_text();
            EXPECT_TRUE(rx.empty());
            EXPECT_EQ(log.count("[KeshNet] ERROR: " + c.error), 1u) << log.text();
        }
    }
}

// A 3,072-byte list that arrives one byte every 25 ms (77 s in all, far beyond the 30 s bound
// and within the 2 minutes a packet may take): each poll brings a byte, so the client waits
// for it and handles it whole.
TEST_F(MapPhase, APacketTricklingInSlowerThanTheBoundIsWaitedForAndHandled)
{
    ByteWriter w;
    w.u16(0x009A).u16(3072).fixed("Server news: the harbour opens at dawn", 3068);
    const std::vector<uint8_t> list = w.take();
    ASSERT_EQ(list.size(), 3072u);
    KeshNet n;
    net_test::use_fake_clock(n);
    KeshNetProbe::set_state(n, IN_GAME);
    std::vector<uint8_t>& rx = KeshNetProbe::rx(n);
    for (size_t i = 0; i < list.size() && n.state() == IN_GAME; ++i) {
        advance_ms(25);
        rx.push_back(list[i]);
        KeshNetProbe::process_map(n);
    }
    ASSERT_EQ(n.state(), IN_GAME) << n.error_text();
    EXPECT_TRUE(rx.empty());
    ASSERT_EQ(n.chat_.log.size(), 1u);
    EXPECT_EQ(n.chat_.log.back().text, "Server news: the harbour opens at dawn");
}

TEST_F(MapPhase, ShortHeadgearEffectPacketIsDroppedByItsDeclaredLength)
{
    enter_game();
    feed(spawn_packet({.type = 0, .game_id = 9, .name = "Pim"}));
    feed(concat({hat_effect_0a3b(9, 1, {}, 6).take(), hat_effect_0a3b(9, 1, {41}).take()}));
    EXPECT_EQ(net.state(), IN_GAME) << net.error_text();
    EXPECT_TRUE(KeshNetProbe::rx(net).empty());
    EXPECT_EQ(net.world_.entities.at(9).hat_effects, std::vector<uint16_t>{41});
}

// ---------------------------------------------------------------------------------------------
// Session packets
// ---------------------------------------------------------------------------------------------

TEST_F(MapPhase, MapAcceptEntersTheGameAcknowledgesAndLeavesLaterPacketsForTheNextPoll)
{
    for (uint16_t id : {uint16_t{0x0073}, uint16_t{0x02EB}, uint16_t{0x0A18}}) {
        SCOPED_TRACE(id);
        KeshNetProbe::set_state(net, MAP_ENTER_SENT);
        net.walk_.body_dir = 0;
        feed(map_session_id_0283(MAP_AID));
        EXPECT_EQ(net.character_.entity_id, MAP_AID);
        feed(concat({map_accept(id, 123, 456, 5).take(), server_tick_007f(1000).take()}));
        EXPECT_EQ(net.state(), IN_GAME);
        EXPECT_EQ(net.walk_.pos_x, 123);
        EXPECT_EQ(net.walk_.pos_y, 456);
        EXPECT_EQ(net.walk_.visual_pos[0], 123.0f);
        EXPECT_EQ(net.walk_.visual_pos[1], 456.0f);
        EXPECT_EQ(net.walk_.body_dir, 5);
        EXPECT_FALSE(net.map_.server_tick_valid) << "the tick behind the accept waits";
        EXPECT_EQ(KeshNetProbe::rx(net).size(), 6u);
        std::vector<uint8_t> out = sent_n(14);
        ByteWriter expected;
        expected.u16(0x007D).u16(0x0887).u32(MAP_AID).u16(0x014F).u32(0);
        EXPECT_EQ(out, expected.bytes()) << net_test::hex(out);
        process();
        EXPECT_TRUE(net.map_.server_tick_valid);

        // The first tick request goes out about 2 s after the accept.
        advance_ms(1900);
        net.poll();
        EXPECT_EQ(sent_ids(sent()), std::vector<uint16_t>{});
        advance_ms(200);
        net.poll();
        EXPECT_EQ(sent_ids(sent_n(6)), std::vector<uint16_t>{0x0886});
        net.map_.server_tick_valid = false;
    }

    // Another accept in game keeps the facing.
    feed(map_accept(0x0073, 10, 11, 3));
    EXPECT_EQ(net.walk_.pos_x, 10);
    EXPECT_EQ(net.walk_.body_dir, 5);
}

TEST_F(MapPhase, RefusalsAndKicksEndTheSessionWithTheirTexts)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char* error;
    };
    const Case CASES[] = {
        {map_refused_0074(3).take(), "Map server refused entry (code 3)"},
        {map_kicked_0081(15).take(), "Map server kicked us (code 15)"},
        {map_rejected_006a(0).take(), "Map server rejected us (err=0: rejected from server)"},
        {map_rejected_006a(3).take(), "Map server rejected us (err=3: invalid char_id)"},
        {map_rejected_006a(5).take(), "Map server rejected us (err=5: unknown)"},
        {map_rejected_006a(6).take(), "Map server rejected us (err=6: invalid sex)"},
        {map_rejected_006a(200).take(), "Map server rejected us (err=200: unknown)"},
    };
    for (const Case& c : CASES) {
        KeshNet n;
        KeshNetProbe::set_state(n, MAP_ENTER_SENT);
        KeshNetProbe::rx(n) = concat({c.bytes, map_accept(0x0073, 1, 1, 0).take()});
        KeshNetProbe::process_map(n);
        EXPECT_EQ(n.state(), NET_ERROR) << c.error;
        EXPECT_EQ(n.error_text(), c.error);
        EXPECT_TRUE(KeshNetProbe::rx(n).empty());
    }
}

TEST_F(MapPhase, WarpToTheSameMapAcknowledgesAtOnce)
{
    enter_game();
    feed(spawn_packet({.game_id = 77, .x = 3, .y = 4}));
    net.own_.sitting = true;
    net.walk_.walking = true;
    net.walk_.path.count = 6;
    feed(server_warp_0091("town01.gat", 70, 80));
    EXPECT_EQ(net.character_.map_name, "town01");
    EXPECT_FALSE(net.consume_pending_map_change());
    EXPECT_TRUE(net.world_.entities.empty());
    EXPECT_FALSE(net.own_.sitting);
    EXPECT_FALSE(net.walk_.walking);
    EXPECT_EQ(net.walk_.path.count, 0);
    EXPECT_EQ(net.walk_.pos_x, 70);
    EXPECT_EQ(net.walk_.pos_y, 80);
    EXPECT_EQ(net.walk_.from_x, 70);
    EXPECT_EQ(net.walk_.to_y, 80);
    EXPECT_EQ(net.walk_.visual_pos[0], 70.0f);
    EXPECT_EQ(sent_ids(sent_n(14)), (std::vector<uint16_t>{0x007D, 0x0887, 0x014F}));
}

TEST_F(MapPhase, WarpClosesAnOpenNpcDialogAndForgetsTheMapsRoomsAndUnits)
{
    enter_game();
    net.npc_.dialog.open = 1;
    net.npc_.dialog.npc_id = 4321;
    net.npc_.dialog.text = "Hello";
    net.npc_.awaiting_reply = true;
    net.chat_rooms_.current.in_room = true;
    net.chat_rooms_.current.title = "room";
    net.chat_rooms_.signs[5] = ChatRoomInfo{};
    net.skills_.units[6] = SkillUnit{};
    feed(server_warp_0091("field01.gat", 5, 6));
    ByteWriter close;
    close.u16(0x0146).u32(4321);
    EXPECT_EQ(sent(1000), close.bytes());
    EXPECT_EQ(net.npc_.dialog.open, 0);
    EXPECT_TRUE(net.npc_.dialog.text.empty());
    EXPECT_FALSE(net.npc_.awaiting_reply);
    EXPECT_FALSE(net.chat_rooms_.current.in_room);
    EXPECT_TRUE(net.chat_rooms_.current.title.empty());
    EXPECT_TRUE(net.chat_rooms_.signs.empty());
    EXPECT_TRUE(net.skills_.units.empty());
}

TEST_F(MapPhase, WarpToAnotherMapWaitsForTheReload)
{
    enter_game();
    feed(concat({server_warp_0091("field.03.gat", 5, 6).take(), server_tick_007f(5).take()}));
    EXPECT_EQ(net.character_.map_name, "field.03") << "only the last extension goes";
    EXPECT_TRUE(net.map_.server_tick_valid) << "the loop goes on after a warp";
    EXPECT_TRUE(sent().empty()) << "no acknowledgement before the reload";
    EXPECT_TRUE(net.consume_pending_map_change());
    EXPECT_FALSE(net.consume_pending_map_change());
    net.notify_renderer_ready_for_map();
    EXPECT_EQ(sent_ids(sent_n(14)), (std::vector<uint16_t>{0x007D, 0x0887, 0x014F}));

    feed(server_warp_0091("noext", 1, 2));
    EXPECT_EQ(net.character_.map_name, "noext");
}

TEST_F(MapPhase, WarpToAMapNameThatIsNotAPlainNameEndsTheSession)
{
    enter_game();
    feed(server_warp_0091("../../etc/x.gat", 5, 6));
    EXPECT_EQ(net.state(), NET_ERROR);
    EXPECT_EQ(net.error_text(), "Map server sent an invalid map name");
    EXPECT_EQ(net.character_.map_name, "town01");
}

TEST_F(MapPhase, RestartAndQuitAcknowledgements)
{
    enter_game();
    feed(concat({restart_ack_00b3(0).take(), disconnect_ack_018b(2).take()}));
    EXPECT_FALSE(net.map_.restart_ack);
    EXPECT_FALSE(net.map_.disconnect_ack);
    EXPECT_FALSE(net.map_.restart_refused);
    feed(concat({restart_ack_00b3(1).take(), disconnect_ack_018b(1).take()}));
    EXPECT_TRUE(net.map_.restart_ack);
    EXPECT_TRUE(net.map_.disconnect_ack);
    EXPECT_TRUE(net.map_.restart_refused); // the refusal the game loop turns into the wait message
}

TEST_F(MapPhase, ServerTickGivesTheOffsetAndThePing)
{
    enter_game();
    const int64_t local_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(net_test::now().time_since_epoch()).count();
    KeshNetProbe::tick_sent_at(net) = KeshNet::TimePoint{};
    feed(server_tick_007f(1000));
    EXPECT_TRUE(net.map_.server_tick_valid);
    EXPECT_EQ(net.map_.server_tick_offset, local_ms - 1000);
    EXPECT_EQ(net.map_.ping_ms, 0u) << "no tick request sent yet";

    KeshNetProbe::tick_sent_at(net) = net_test::now();
    advance_ms(37);
    feed(server_tick_007f(0xFFFFFFF0u));
    EXPECT_EQ(net.map_.ping_ms, 37u);
    EXPECT_EQ(net.map_.server_tick_offset, local_ms + 37 - int64_t{0xFFFFFFF0});
}

TEST_F(MapPhase, ServerTimeOfDayStaysWithinTheDay)
{
    struct Case {
        uint32_t utc;
        int32_t tz;
        float hour;
    };
    const Case CASES[] = {
        {86400u * 3 + 3600u * 5, 0, 5.0f},
        {3600u, -7200, 23.0f},           // negative sum
        {0u, -30, 23.9916667f},          // a few seconds before midnight
        {0x7FFFFFFFu, 3600, 4.2352778f}, // sum beyond 32 bits
        {0x80000000u, 0, 20.7644444f},   // read as a signed 32-bit time
    };
    enter_game();
    for (const Case& c : CASES) {
        net.environment_.time_valid = false;
        feed(server_time_0b67(c.utc, c.tz));
        EXPECT_TRUE(net.environment_.time_valid);
        EXPECT_NEAR(net.environment_.hour, c.hour, 0.001f) << "utc " << c.utc << " tz " << c.tz;
        EXPECT_GE(net.environment_.hour, 0.0f);
        EXPECT_LT(net.environment_.hour, 24.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// The read offset
// ---------------------------------------------------------------------------------------------

TEST_F(MapPhase, LargeBurstIsHandledInOneCallAndKeepsTheUnfinishedTail)
{
    enter_game();
    feed(spawn_packet({.game_id = 5, .x = 1, .y = 1}));
    std::vector<uint8_t> burst;
    for (int i = 0; burst.size() < 65536; ++i) {
        std::vector<uint8_t> p = turn_009c(5, 0, static_cast<uint8_t>(i & 7)).take();
        burst.insert(burst.end(), p.begin(), p.end());
    }
    const size_t whole = burst.size();
    std::vector<uint8_t> tail = vanish_0080(5, 0).take();
    burst.insert(burst.end(), tail.begin(), tail.begin() + 4);
    const uint8_t last_dir = burst[whole - 1];
    feed(burst);
    EXPECT_EQ(net.state(), IN_GAME) << net.error_text();
    EXPECT_EQ(KeshNetProbe::rx(net), net_test::slice(tail, 0, 4));
    EXPECT_EQ(net.world_.entities.at(5).dir, facing_from_server_dir(1, last_dir));
    feed(net_test::slice(tail, 4, 3));
    EXPECT_NE(net.world_.entities.at(5).vanish_at, 0u);
    EXPECT_TRUE(KeshNetProbe::rx(net).empty());
}

// ---------------------------------------------------------------------------------------------
// Whole sessions: split at every byte, coalesced, and against the fake map server
// ---------------------------------------------------------------------------------------------

// A session from the map server's session id to names and looks.
std::vector<uint8_t> session_stream()
{
    return concat({
        map_session_id_0283(MAP_AID).take(),
        map_accept(0x0A18, 20, 30, 2).take(),
        server_tick_007f(50000).take(),
        spawn_packet({.type = 0,
                      .game_id = MAP_AID,
                      .char_id = 150001,
                      .job = 4,
                      .weapon = 2,
                      .x = 20,
                      .y = 30,
                      .name = "Aster"})
            .take(),
        spawn_packet({.id = 0x09FE,
                      .type = 5,
                      .game_id = 9001,
                      .job = 1002,
                      .x = 25,
                      .y = 31,
                      .dir = 2,
                      .max_hp = 50,
                      .hp = 40,
                      .name = "Poring",
                      .with_mode = true,
                      .mode = 0x81})
            .take(),
        spawn_packet({.id = 0x09FD,
                      .type = 5,
                      .game_id = 9002,
                      .job = 1113,
                      .x = 10,
                      .y = 10,
                      .to_x = 14,
                      .to_y = 12,
                      .tick = 49900,
                      .name = "Drops"})
            .take(),
        move_0086(9001, 25, 31, 28, 31, 50000).take(),
        fixed_packet(PLAIN_FIXED, 55),
        stop_move_0088(9002, 11, 10).take(),
        names_0a30(MAP_AID, "Aster", "Band", "Guild", "Leader").take(),
        look_change_01d7(MAP_AID, 2, 1201, 2101).take(),
        turn_009c(MAP_AID, 1, 6).take(),
        emotion_00c0(9001, 7).take(),
        hat_effect_0a3b(9001, 1, {3, 4, 3}).take(),
        var_packet(PLAIN_VAR, 40).take(),
        palette_packet(0x0B61, MAP_AID, std::vector<uint8_t>(48, 2)).take(),
        vanish_0080(9002, 0).take(),
        walk_ack_0087(50010, 20, 30, 23, 30).take(),
    });
}

std::string describe(const KeshNet& n)
{
    std::ostringstream s;
    s << "state=" << n.state() << " err='" << n.error_text() << "' own=" << n.character_.entity_id
      << " pos=" << n.walk_.pos_x << "," << n.walk_.pos_y << " dir=" << int(n.walk_.body_dir) << "/"
      << int(n.walk_.head_dir) << " walking=" << n.walk_.walking << " to=" << n.walk_.to_x << "," << n.walk_.to_y
      << " path=" << n.walk_.path.count << " weapon=" << n.character_.weapon << " shield=" << n.character_.shield
      << " guild='" << n.affiliation_.guild_name << "' pos='" << n.affiliation_.guild_position
      << "' pal=" << n.character_.body_pal_set << " tick=" << n.map_.server_tick_valid
      << " buf=" << KeshNetProbe::rx(n).size() << "\n";
    std::map<uint32_t, const Entity*> sorted;
    for (const auto& [id, e] : n.world_.entities)
        sorted[id] = &e;
    for (const auto& [id, e] : sorted) {
        s << id << ": type=" << int(e->type) << " job=" << e->job << " at=" << e->x << "," << e->y
          << " dir=" << int(e->dir) << " moving=" << int(e->moving) << " to=" << e->to_x << "," << e->to_y << " name='"
          << e->name << "' hp=" << e->hp << "/" << e->max_hp << " mode=" << e->mode << " emotion=" << e->emotion
          << " vanish=" << (e->vanish_at != 0) << " hats=" << e->hat_effects.size() << " cells=";
        for (int i = 0; i < e->path.count; ++i)
            s << e->path.cells[i] << (i + 1 < e->path.count ? "," : "");
        s << "\n";
    }
    return s.str();
}

// Runs the processor until it stops making progress (a map accept leaves the rest for later).
void drain(KeshNet& n)
{
    for (int i = 0; i < 8 && !KeshNetProbe::rx(n).empty() && n.state() != NET_ERROR; ++i)
        KeshNetProbe::process_map(n);
}

// A client in the map phase whose sends go to a loopback peer nobody reads.
struct Client {
    Client()
    {
        net_test::use_fake_clock(n);
        pair.give_client_to(n);
        n.account_.account_id = MAP_AID;
        KeshNetProbe::set_state(n, MAP_ENTER_SENT);
        n.character_.map_name = "town01";
    }
    net_test::SocketPair pair;
    KeshNet n;
};

// A client on the fake clock connecting to the fake map server, as the character server's
// hand-over leaves it.
::testing::AssertionResult connect_to_map_server(KeshNet& n, const FakeGameServer& server)
{
    net_test::use_fake_clock(n);
    n.account_.account_id = MAP_AID;
    n.character_.map_name = "town01";
    KeshNetProbe::set_state(n, MAP_CONNECTING);
    if (!KeshNetProbe::open_socket_ip(n, LOOPBACK_IP, server.port()))
        return ::testing::AssertionFailure() << n.error_text();
    return ::testing::AssertionSuccess();
}

// Connects as above and polls until the map accept is handled and the given bytes wait behind it.
::testing::AssertionResult in_game_with_bytes_waiting(KeshNet& n, const FakeGameServer& server, size_t waiting)
{
    if (::testing::AssertionResult connected = connect_to_map_server(n, server); !connected)
        return connected;
    const std::vector<uint8_t>& rx = KeshNetProbe::rx(n);
    if (!pump_until([&] { n.poll(); },
                    [&] { return n.state() == NET_ERROR || (n.state() == IN_GAME && rx.size() == waiting); }))
        return ::testing::AssertionFailure() << n.error_text() << server.failures();
    return ::testing::AssertionSuccess();
}

TEST(MapSession, SplitAtEveryByteBoundaryGivesTheSameStateAsWholePackets)
{
    const std::vector<uint8_t> stream = session_stream();
    Client client;
    KeshNet& whole = client.n;
    KeshNetProbe::rx(whole) = stream;
    drain(whole);
    const std::string expected = describe(whole);
    ASSERT_EQ(whole.state(), IN_GAME) << expected;
    ASSERT_TRUE(KeshNetProbe::rx(whole).empty()) << expected;
    ASSERT_EQ(whole.world_.entities.size(), 3u) << expected;

    for (size_t split = 1; split < stream.size(); ++split) {
        Client c;
        KeshNet& n = c.n;
        KeshNetProbe::rx(n) = net_test::slice(stream, 0, split);
        KeshNetProbe::process_map(n);
        std::vector<uint8_t> rest = net_test::slice(stream, split, stream.size());
        KeshNetProbe::rx(n).insert(KeshNetProbe::rx(n).end(), rest.begin(), rest.end());
        drain(n);
        ASSERT_EQ(describe(n), expected) << "split after byte " << split;
    }

    // One byte per call.
    Client c;
    KeshNet& n = c.n;
    for (uint8_t b : stream) {
        KeshNetProbe::rx(n).push_back(b);
        KeshNetProbe::process_map(n);
    }
    drain(n);
    EXPECT_EQ(describe(n), expected);
}

TEST(MapSession, FakeMapServerInPiecesAndInOneBurst)
{
    const std::vector<uint8_t> stream = session_stream();
    Client client;
    KeshNet& reference = client.n;
    KeshNetProbe::rx(reference) = stream;
    drain(reference);
    const std::string expected = describe(reference);

    for (size_t chunk : {size_t{1}, size_t{7}, size_t{0}}) {
        SCOPED_TRACE(chunk);
        FakeGameServer server;
        server.add_connection(ConnectionScript().expect(19).send(stream, chunk).gate(1));
        KeshNet n;
        ASSERT_TRUE(connect_to_map_server(n, server));
        ASSERT_TRUE(
            pump_until([&] { n.poll(); },
                       [&] { return n.state() == NET_ERROR || (n.walk_.walking && KeshNetProbe::rx(n).empty()); }))
            << describe(n) << server.failures();
        EXPECT_EQ(describe(n), expected);
        // The client has sent its acknowledgement; the server's thread may not have read it yet.
        ASSERT_TRUE(pump_until([] {}, [&] { return server.received(0).size() >= 19u + 2u; }))
            << net_test::hex(server.received(0));
        std::vector<uint8_t> got = server.received(0);
        EXPECT_EQ(got[19], 0x7D) << "the map-loaded acknowledgement follows the entry";
        server.open_gate(1);
    }
}

// A map server that sends a broadcast in four pieces, 25 s apart, after the map accept, and then
// the first 100 bytes of a second one that it never finishes. The client, on its own clock,
// polls through the pauses (sending its keep-alives), handles the first broadcast once its last
// piece is in, and ends the session and closes the connection 30 s after the last byte came.
TEST(MapSession, FakeMapServerTricklingAPacketIsWaitedForAndOneThatStopsIsLeftAfter30Seconds)
{
    ByteWriter w;
    w.u16(0x009A).u16(500).fixed("Maintenance at noon", 496);
    const std::vector<uint8_t> broadcast = w.take();
    const std::vector<uint8_t> head = net_test::slice(broadcast, 0, 100);
    FakeGameServer server;
    ConnectionScript script;
    script.expect(19).send(concat({map_accept(0x0A18, 50, 60, 0).take(), head}));
    script.expect(2 + 6); // the map-loaded acknowledgement and the guild request
    for (size_t piece = 1; piece <= 3; ++piece)
        script.gate(piece).send(net_test::slice(broadcast, 100 * piece, 100));
    script.gate(4).send(concat({net_test::slice(broadcast, 400, 100), head}));
    script.gate(5);
    server.add_connection(script);
    KeshNet n;
    ASSERT_TRUE(in_game_with_bytes_waiting(n, server, 100));
    const std::vector<uint8_t>& rx = KeshNetProbe::rx(n);

    for (size_t piece = 1; piece <= 4; ++piece) {
        for (int second = 1; second <= 25; ++second) {
            advance_ms(1000);
            n.poll();
            ASSERT_EQ(n.state(), IN_GAME) << "piece " << piece << ", " << second << " s: " << n.error_text();
        }
        const size_t before = rx.size();
        server.open_gate(piece);
        ASSERT_TRUE(pump_until([&] { n.poll(); }, [&] { return rx.size() != before || n.state() != IN_GAME; }))
            << server.failures();
    }
    ASSERT_EQ(n.state(), IN_GAME) << n.error_text();
    ASSERT_EQ(rx.size(), 100u) << "the first broadcast was handled; the second waits";
    ASSERT_FALSE(n.chat_.log.empty());
    EXPECT_EQ(n.chat_.log.back().text, "Maintenance at noon");

    for (int second = 1; second <= 30; ++second) {
        advance_ms(1000);
        n.poll();
        if (second < 30) {
            ASSERT_EQ(n.state(), IN_GAME) << "after " << second << " s: " << n.error_text();
        }
    }
    EXPECT_EQ(n.state(), NET_ERROR);
    EXPECT_EQ(n.error_text(),
              "packet desync — map packet 0x009A of 500 bytes stopped coming: no byte for 30 s (100 bytes in)");
    EXPECT_TRUE(pump_until([] {}, [&] { return server.peer_closed(0); })) << "the client closed the connection";
    EXPECT_EQ(server.failures(), "");
    server.open_gate(5);
}

// A map server that follows its map accept with an inventory list whose length field says
// 65,535 (0x0991, ff ff) and 96 bytes, and then goes on with a tick reply every 10 s:
// the client, on its own clock, polls on (sending its keep-alives) with every byte going into
// that list, and 2 minutes after the list began it ends the session, naming the list, and
// closes the connection.
TEST(MapSession, FakeMapServerWithALengthItNeverFillsIsLeftTwoMinutesAfterThePacketBegan)
{
    ByteWriter w;
    w.u16(0x0991).u16(0xFFFF).zeros(96);
    FakeGameServer server;
    ConnectionScript script;
    script.expect(19).send(concat({map_accept(0x0A18, 50, 60, 0).take(), w.take()}));
    script.expect(2 + 6); // the map-loaded acknowledgement and the guild request
    for (size_t reply = 1; reply <= 11; ++reply)
        script.gate(reply).send(server_tick_007f(static_cast<uint32_t>(reply)));
    script.gate(12);
    server.add_connection(script);
    KeshNet n;
    ASSERT_TRUE(in_game_with_bytes_waiting(n, server, 100));
    const std::vector<uint8_t>& rx = KeshNetProbe::rx(n);
    n.poll(); // the list has been looked at: its wait starts now

    for (int second = 1; second <= 120 && n.state() == IN_GAME; ++second) {
        advance_ms(1000);
        if (second % 10 == 0 && second < 120) {
            const size_t before = rx.size();
            server.open_gate(static_cast<size_t>(second / 10));
            ASSERT_TRUE(pump_until([&] { n.poll(); }, [&] { return rx.size() != before || n.state() != IN_GAME; }))
                << server.failures();
        }
        n.poll();
        if (second < 120) {
            ASSERT_EQ(n.state(), IN_GAME) << "after " << second << " s: " << n.error_text();
        }
    }
    EXPECT_EQ(n.state(), NET_ERROR);
    EXPECT_EQ(n.error_text(), "packet desync — map packet 0x0991 of 65535 bytes still incomplete 120 s after it "
                              "began (166 bytes in)");
    EXPECT_TRUE(n.inventory_.items.empty());
    EXPECT_TRUE(pump_until([] {}, [&] { return server.peer_closed(0); })) << "the client closed the connection";
    EXPECT_EQ(server.failures(), "");
    server.open_gate(12);
}

} // namespace
