// KeshNet driven through poll() against fake game servers on 127.0.0.1 over plain TCP: login,
// refusals, time-outs, the character phase and the hand-over to the map server, keep-alives,
// the return to the character server, and peers that misbehave.

#include "net/kesh_net.h"
#include "net_test_util.h"
#include "support/fake_game_server.h"
#include "support/map_packets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using namespace test_support;
using net_test::advance_ms;
using net_test::slice;

// Distinct values, so that a swapped account id or session key shows up in the byte comparisons.
constexpr uint32_t AID = 2000001;
constexpr uint32_t LOGIN1 = 0x11223344;
constexpr uint32_t LOGIN2 = 0x55667788;

std::vector<uint8_t> login_request(uint32_t version, const std::string& name, const std::string& password)
{
    ByteWriter w;
    // This makes 2 + 4 + 24 + 24 + 1 = 55 bytes, the number the login scripts wait for. Names are
    // cut to 23 characters so that each 24-byte field keeps a closing zero.
    w.u16(0x0064).u32(version).fixed(name.substr(0, 23), 24).fixed(password.substr(0, 23), 24).u8(5);
    return w.take();
}

std::vector<uint8_t> char_enter(uint8_t sex)
{
    ByteWriter w;
    // This makes 17 bytes, with the sex in the last one at index 16. The first 16 depend only on
    // the account and its session keys, which the return test relies on.
    w.u16(0x0065).u32(AID).u32(LOGIN1).u32(LOGIN2).u16(0).u8(sex);
    return w.take();
}

std::vector<uint8_t> keepalive()
{
    ByteWriter w;
    w.u16(0x0187).u32(AID);
    return w.take();
}

FakeChar hero(uint8_t slot = 0)
{
    FakeChar c;
    c.char_id = 150001;
    c.name = "Aster";
    c.slot = slot;
    c.sex = 1;
    return c;
}

// A bare account id with no packet id in front, sent ahead of the character list. Some scripts
// below leave it out, so the client has to cope with both forms.
ByteWriter aid_echo()
{
    ByteWriter w;
    w.u32(AID);
    return w;
}

class Session : public ::testing::Test {
  protected:
    // Time-outs and keep-alives of net follow a clock that moves only by advance_ms, so the tests
    // need not wait out real seconds.
    void SetUp() override { net_test::use_fake_clock(net); }

    bool run_until(int state, int timeout_ms = 10000)
    {
        // Stopping on NET_ERROR as well lets a failed run end at once instead of using up the
        // time-out. The comparison after it then turns that early stop into false.
        return pump_until([&] { net.poll(); }, [&] { return net.state() == state || net.state() == NET_ERROR; },
                          timeout_ms) &&
               net.state() == state;
    }
    bool wait_received(size_t connection, size_t n)
    {
        // Nothing polls the client here, so this waits only for bytes it has already sent.
        return pump_until([] {}, [&] { return server.received(connection).size() >= n; });
    }
    // The login script every test of the later phases starts with.
    void script_login()
    {
        ConnectionScript login;
        // The accept names the fake server's own port, so the character connection comes back to
        // the same listener. Scripts are used in the order they are added: 0 is the login, 1 the
        // character server, 2 the map server or a second character connection.
        login.expect(55).send(login_accept_0ac4(AID, LOGIN1, LOGIN2, 0, LOOPBACK_IP, server.port()));
        server.add_connection(login);
    }
    bool connect(const std::string& password = "secret")
    {
        return net.connect_login("127.0.0.1", server.port(), "tester", password, 55);
    }

    // The server is declared before net, so net is destroyed first and the server outlives its
    // client.
    FakeGameServer server;
    KeshNet net;
};

// ---------------------------------------------------------------------------------------------
// The main road
// ---------------------------------------------------------------------------------------------

TEST_F(Session, LoginCharacterSelectAndHandOverToTheMapServer)
{
    script_login();
    ConnectionScript chars;
    chars.expect(17).send(aid_echo()).send(char_list_006b({hero(0), hero(2)}));
    // The script waits for a 6-byte keep-alive and the 3-byte selection together. If the client
    // sent no keep-alive in the list, the hand-over would never come.
    chars.expect(6 + 3).send(map_handover_0071(150001, "town01.gat", LOOPBACK_IP, server.port()));
    server.add_connection(chars);
    server.add_connection(ConnectionScript().expect(19));
    net_test::LogCapture log;

    ASSERT_TRUE(connect("hunter2-secret"));
    // Connecting does not block: the state is set here, and poll does the rest.
    EXPECT_EQ(net.state(), LOGIN_CONNECTING);
    ASSERT_TRUE(run_until(CHAR_LIST)) << net.error_text() << "\n" << server.failures();
    EXPECT_EQ(net.account_.account_id, AID);
    EXPECT_EQ(net.account_.login_id1, LOGIN1);
    EXPECT_EQ(net.account_.login_id2, LOGIN2);
    EXPECT_EQ(KeshNetProbe::char_port(net), server.port());
    EXPECT_TRUE(KeshNetProbe::password(net).empty()) << "the password is not kept once sent";
    ASSERT_EQ(net.char_select_.chars.size(), 2u);

    net.select_char(0);
    EXPECT_EQ(net.state(), CHAR_SELECTED);
    ASSERT_TRUE(run_until(MAP_ENTER_SENT)) << net.error_text() << "\n" << server.failures();
    // The hand-over says town01.gat; the client keeps the name without its extension.
    EXPECT_EQ(net.character_.map_name, "town01");
    EXPECT_EQ(net.character_.char_id, 150001u);
    // The login accept gave sex 0, and the chosen character has 1. From here on the character's
    // value counts, which is why the map request below ends in 1 while the character request had
    // 0.
    EXPECT_EQ(net.account_.sex, 1);
    ASSERT_TRUE(wait_received(2, 19));

    EXPECT_EQ(server.received(0), login_request(55, "tester", "hunter2-secret")) << net_test::hex(server.received(0));
    EXPECT_EQ(log.count("hunter2-secret"), 0u) << "the password is never logged\n" << log.text();
    EXPECT_EQ(log.count("[KeshNet] → 0x0064 login as 'tester'\n"), 1u);
    // The stream is 17 + 6 + 3 bytes: enter, keep-alive, selection. The slices below follow those
    // offsets.
    std::vector<uint8_t> c = server.received(1);
    EXPECT_EQ(slice(c, 0, 17), char_enter(0)) << net_test::hex(c);
    EXPECT_EQ(slice(c, 17, 6), keepalive()) << "first keep-alive on the first poll in the list";
    EXPECT_EQ(slice(c, 23, 3), (std::vector<uint8_t>{0x66, 0x00, 0x00}));
    ByteWriter map_enter;
    // This is 19 bytes, matching the expect(19) in the map script.
    map_enter.u16(0x0360).u32(AID).u32(150001).u32(LOGIN1).u32(0).u8(1);
    EXPECT_EQ(server.received(2), map_enter.bytes()) << net_test::hex(server.received(2));
    EXPECT_EQ(server.failures(), "");
}

TEST_F(Session, ClassicAcceptAndLongNames)
{
    ConnectionScript login;
    // The older accept carries sex 1, so the character request must end in 1, unlike in the test
    // above.
    login.expect(55).send(login_accept_0069(AID, LOGIN1, LOGIN2, 1, LOOPBACK_IP, server.port()));
    server.add_connection(login);
    server.add_connection(ConnectionScript().expect(17));
    // Both strings are longer than their fields and must arrive cut to 23 characters. The version
    // 7 shows that the number is passed through and not fixed.
    ASSERT_TRUE(net.connect_login("127.0.0.1", server.port(), std::string(30, 'n'), std::string(40, 'p'), 7));
    ASSERT_TRUE(run_until(CHAR_ENTER_SENT)) << net.error_text();
    ASSERT_TRUE(wait_received(1, 17));
    EXPECT_EQ(server.received(0), login_request(7, std::string(23, 'n'), std::string(23, 'p')));
    EXPECT_EQ(server.received(1), char_enter(1));
}

TEST_F(Session, PacketsSplitIntoSmallPiecesAndOneBigBurst)
{
    script_login();
    // The list in 7-byte pieces, then a burst of 30 000 bytes of other packets ending in a
    // creation refusal.
    ByteWriter burst;
    // 300 packets of 100 bytes each, more than one poll reads.
    for (int i = 0; i < 300; ++i)
        burst.raw(var_packet(0x0ABC, 100).bytes());
    burst.raw(create_refused_006e(1).bytes());
    ConnectionScript chars;
    // Pieces of 3 split even the 4-byte account id, and pieces of 7 split the header and fields of
    // the list, so the client has to keep partial data between polls.
    chars.expect(17).send(aid_echo().bytes(), 3).send(char_list_006b({hero(0), hero(1), hero(2)}), 7);
    // The burst waits for the first keep-alive, which the client sends only once it is in the
    // list. None of it can therefore arrive before polls are counted.
    chars.expect(6).send(burst);
    server.add_connection(chars);

    ASSERT_TRUE(connect());
    ASSERT_TRUE(run_until(CHAR_LIST)) << net.error_text();
    EXPECT_EQ(net.char_select_.chars.size(), 3u);
    int polls = 0;
    ASSERT_TRUE(pump_until(
        [&] {
            // Only polls made after the list was reached are counted. 30 000 bytes at 8192 a poll
            // need at least four: three take 24 576.
            net.poll();
            ++polls;
        },
        [&] { return net.char_select_.create_result == 3 || net.state() == NET_ERROR; }))
        << net.error_text();
    EXPECT_EQ(net.state(), CHAR_LIST);
    // No remainder is left in the buffer, so each packet of the burst was cut at its right length.
    EXPECT_TRUE(KeshNetProbe::rx(net).empty());
    EXPECT_GE(polls, 4) << "at most 8192 bytes are taken per poll";
}

// ---------------------------------------------------------------------------------------------
// Refusals and time-outs
// ---------------------------------------------------------------------------------------------

TEST_F(Session, LoginRefusals)
{
    // The replies are raw little-endian bytes. 0x083E carries a four-byte code, so FF FF FF FF
    // must print as 4294967295 and not as -1; 0x006A carries a single byte.
    struct Case {
        std::vector<uint8_t> reply;
        const char* text;
    } cases[] = {
        {{0x3E, 0x08, 0x01, 0x00, 0x00, 0x00}, "Login refused by server (code 1)"},
        {{0x3E, 0x08, 0xFF, 0xFF, 0xFF, 0xFF}, "Login refused by server (code 4294967295)"},
        {{0x6A, 0x00, 0x03}, "Login refused by server (code 3)"},
        // An accept too short to hold its own fields is not taken.
        {login_accept_0ac4(AID, 1, 2, 0, LOOPBACK_IP, 1, 40).bytes(), "Login reply 0x0AC4 too short (40 bytes)"},
        {login_accept_0069(AID, 1, 2, 0, LOOPBACK_IP, 1, 20).bytes(), "Login reply 0x0069 too short (20 bytes)"},
    };
    for (const Case& c : cases) {
        // Each case gets its own connection and its own client, because the previous client has
        // ended in NET_ERROR.
        server.add_connection(ConnectionScript().expect(55).send(c.reply));
        KeshNet n;
        ASSERT_TRUE(n.connect_login("127.0.0.1", server.port(), "tester", "pw", 55));
        pump_until([&] { n.poll(); }, [&] { return n.state() == NET_ERROR; });
        EXPECT_EQ(n.state(), NET_ERROR) << net_test::hex(c.reply);
        EXPECT_EQ(n.error_text(), c.text);
        // A refusal must clear the password and close the socket, as the end of a successful login
        // clears the password.
        EXPECT_TRUE(KeshNetProbe::password(n).empty());
        EXPECT_EQ(KeshNetProbe::sock(n), platform::INVALID_SOCKET_HANDLE);
    }
}

TEST_F(Session, AcceptWithoutServerEntryKeepsTheOldAddress)
{
    // At 60 bytes the reply holds the account fields but no server entry. The account id is
    // therefore taken, while the address stays 0 and the phase cannot go on.
    server.add_connection(ConnectionScript().expect(55).send(login_accept_0ac4(AID, 1, 2, 0, LOOPBACK_IP, 1, 60)));
    ASSERT_TRUE(connect());
    pump_until([&] { net.poll(); }, [&] { return net.state() == NET_ERROR; });
    EXPECT_EQ(net.state(), NET_ERROR);
    EXPECT_EQ(net.account_.account_id, AID);
    EXPECT_EQ(KeshNetProbe::char_ip(net), 0u);
    EXPECT_EQ(KeshNetProbe::char_port(net), 0);
}

TEST_F(Session, ConnectTimeOut)
{
    ASSERT_TRUE(connect());
    // The clock passes the 10 s limit by 1 ms before the first poll, so that single poll has to
    // report the time-out.
    advance_ms(10001);
    net.poll();
    EXPECT_EQ(net.state(), NET_ERROR);
    EXPECT_EQ(net.error_text(), "Connection timed out (10s) — server unreachable or firewall blocking");
}

TEST_F(Session, AuthenticationTimeOutCountsFromTheConnect)
{
    server.add_connection(ConnectionScript().expect(55));
    ASSERT_TRUE(connect());
    // Connecting and authenticating share one 10 s limit. After 9000 + 999 ms the client still
    // waits, and 2 ms more makes 10 001. If the count restarted when the login was sent, the last
    // step would not be enough.
    advance_ms(9000); // a slow connect
    ASSERT_TRUE(run_until(LOGIN_SENT)) << net.error_text();
    advance_ms(999);
    for (int i = 0; i < 5; ++i)
        net.poll();
    EXPECT_EQ(net.state(), LOGIN_SENT);
    advance_ms(2);
    net.poll();
    EXPECT_EQ(net.state(), NET_ERROR);
    EXPECT_EQ(net.error_text(), "Authentication timed out");
}

TEST_F(Session, RefusedConnectEndsInAnError)
{
    uint16_t port = 0;
    std::string error;
    // Listening on port 0 gets a free port from the system. Once closed, it is an address where a
    // connect is refused.
    platform::SocketHandle l = platform::tcp_listen_loopback(0, &port, &error);
    platform::tcp_close(l); // nothing listens there now
    KeshNet n;
    // The result is not checked, because a refusal may show up in the call itself or only in a
    // later poll. That is also why two texts are accepted below.
    n.connect_login("127.0.0.1", port, "tester", "pw", 55);
    pump_until([&] { n.poll(); }, [&] { return n.state() == NET_ERROR; });
    EXPECT_EQ(n.state(), NET_ERROR);
    EXPECT_TRUE(n.error_text() == "connection refused or unreachable" || n.error_text() == "connect() failed")
        << n.error_text();

    KeshNet bad;
    // A failed name lookup is reported by the call itself: it returns false and the error state is
    // set without a poll.
    EXPECT_FALSE(bad.connect_login("", 6900, "tester", "pw", 55));
    EXPECT_EQ(bad.state(), NET_ERROR);
    EXPECT_EQ(bad.error_text(), "DNS resolution failed");
}

TEST_F(Session, IdleAndErrorStatesDoNothing)
{
    KeshNet idle;
    EXPECT_FALSE(idle.poll());
    EXPECT_EQ(idle.state(), IDLE);
    // Polling in the error state must neither start anything nor replace the first error text.
    KeshNetProbe::set_error(idle, "boom");
    EXPECT_FALSE(idle.poll());
    EXPECT_EQ(idle.error_text(), "boom");
}

// ---------------------------------------------------------------------------------------------
// Keep-alives and the return to the character server
// ---------------------------------------------------------------------------------------------

TEST_F(Session, CharacterPhaseKeepAliveEvery12Seconds)
{
    script_login();
    server.add_connection(ConnectionScript().expect(17).send(char_list_006b({hero()})));
    ASSERT_TRUE(connect());
    ASSERT_TRUE(run_until(CHAR_LIST));
    // The first keep-alive has to be out before the clock moves, since the next interval counts
    // from it.
    ASSERT_TRUE(wait_received(1, 17 + 6));
    advance_ms(12000);
    for (int i = 0; i < 3; ++i)
        net.poll();
    advance_ms(1);
    net.poll();
    ASSERT_TRUE(wait_received(1, 17 + 12));
    net.poll();
    std::vector<uint8_t> c = server.received(1);
    // Five polls follow the jump in time, yet only one more keep-alive is sent: 17 + 6 + 6 = 29
    // bytes.
    EXPECT_EQ(c.size(), 17u + 12u) << net_test::hex(c);
    EXPECT_EQ(slice(c, 23, 6), keepalive());
}

TEST_F(Session, ReturnToTheCharacterServerKeepsTheAccountSession)
{
    script_login();
    server.add_connection(ConnectionScript().expect(17).send(char_list_006b({hero()})));
    server.add_connection(ConnectionScript().expect(17).send(char_list_006b({hero()})));
    ASSERT_TRUE(connect());
    ASSERT_TRUE(run_until(CHAR_LIST));
    // Selecting takes over the character's sex, which the second enter request at the end of this
    // test must carry.
    net.select_char(0);

    // What a session in game leaves behind: something in every topic.
    net.character_.entity_id = 150001;
    net.character_.map_name = "town01";
    net.walk_.pos_x = 12;
    net.walk_.path.count = 2;
    net.own_.sitting = true;
    net.own_.active_stat_plan[2] = 1;
    net.own_.stats_reported = ALL_STATS_REPORTED;
    net.affiliation_.guild_id = 9;
    net.status_.max_hp = 900;
    net.inventory_.items.push_back({});
    net.cart_.push_back({});
    net.storage_.open = true;
    net.skills_.delay_ms = 500;
    net.world_.entities[5] = Entity{};
    net.npc_.dialog.open = 1;
    net.shop_.buy_result_new = true;
    net.party_.in_party = true;
    net.friends_.request_pending = true;
    net.guild_.in_guild = true;
    net.push_system_message("hello");
    net.chat_rooms_.pending_limit = 5;
    net.quests_.push_back({});
    net.cues_.camera_info[1] = 2.0f;
    net.map_.combat_events.push_back({});
    net.map_.emblems_requested.insert(3);
    // ... and in the topics a return keeps.
    net.stash_stat_plan("Aster", {1, 2, 3, 4, 5, 6});
    net.pending_.hair_pals["Aster"] = {};
    net.autorun_.pending = true;
    net.environment_.hour = 3.0f;
    net.guild_emblems_[4].emblem_id = 2;
    // Copies are taken before the call, so the kept topics are compared with their earlier values
    // and not with themselves.
    const AccountSession account = net.account_;
    const CharSelectState char_select = net.char_select_;
    const PendingSettings pending = net.pending_;
    const AutorunRequest autorun = net.autorun_;
    const Environment environment = net.environment_;
    const auto emblems = net.guild_emblems_;

    // This goes straight to the character server: no login script is waiting, and the saved
    // account session is used again.
    net.reconnect_to_charserver();
    EXPECT_EQ(net.state(), CHAR_CONNECTING);

    // Every topic of the character session equals a fresh object's.
    const KeshNet fresh;
    EXPECT_TRUE(net.character_ == fresh.character_);
    EXPECT_TRUE(net.walk_ == fresh.walk_);
    EXPECT_TRUE(net.own_ == fresh.own_);
    EXPECT_TRUE(net.affiliation_ == fresh.affiliation_);
    EXPECT_TRUE(net.status_ == fresh.status_);
    EXPECT_TRUE(net.inventory_ == fresh.inventory_);
    EXPECT_TRUE(net.cart_ == fresh.cart_);
    EXPECT_TRUE(net.storage_ == fresh.storage_);
    EXPECT_TRUE(net.skills_ == fresh.skills_);
    EXPECT_TRUE(net.world_ == fresh.world_);
    EXPECT_TRUE(net.npc_ == fresh.npc_);
    EXPECT_TRUE(net.shop_ == fresh.shop_);
    EXPECT_TRUE(net.party_ == fresh.party_);
    EXPECT_TRUE(net.friends_ == fresh.friends_);
    EXPECT_TRUE(net.guild_ == fresh.guild_);
    EXPECT_TRUE(net.chat_ == fresh.chat_);
    EXPECT_TRUE(net.chat_rooms_ == fresh.chat_rooms_);
    EXPECT_TRUE(net.quests_ == fresh.quests_);
    EXPECT_TRUE(net.cues_ == fresh.cues_);
    EXPECT_TRUE(net.map_ == fresh.map_);
    // Some defaults are not zero, so clearing a record to zeros would not be a proper reset.
    EXPECT_EQ(net.status_.max_hp, 1u) << "a fresh status record has its own defaults";
    EXPECT_EQ(net.status_.stat_costs[5], 2);

    // The account session, character list, pending settings, auto-cast request, time of day,
    // weather and emblem cache stay as they were.
    EXPECT_TRUE(net.account_ == account);
    EXPECT_TRUE(net.char_select_ == char_select);
    EXPECT_TRUE(net.pending_ == pending);
    EXPECT_TRUE(net.autorun_ == autorun);
    EXPECT_TRUE(net.environment_ == environment);
    EXPECT_TRUE(net.guild_emblems_ == emblems);
    // The saved copies were not empty; otherwise the comparisons above would prove little.
    EXPECT_EQ(net.char_select_.chars.size(), 1u);
    EXPECT_EQ(net.pending_.stat_plans.count("Aster"), 1u);

    // The client has to get through the character phase a second time, receiving the list on
    // connection 2.
    ASSERT_TRUE(run_until(CHAR_LIST)) << net.error_text();
    ASSERT_TRUE(wait_received(2, 17));
    // Same account and session keys; the sex is now the chosen character's.
    EXPECT_EQ(slice(server.received(2), 0, 16), slice(server.received(1), 0, 16));
    // The last byte of the enter request. It was 0 on connection 1, from the login accept.
    EXPECT_EQ(server.received(2)[16], 1);
}

// What the client sent on the map server, in order: each packet's id, and for a stat raise
// (0x00BB) the stat's id; an error for bytes of any other packet.
struct MapRequests {
    std::vector<uint16_t> ids;
    std::vector<uint16_t> raised;
    std::string error;
};
MapRequests map_requests(const std::vector<uint8_t>& b)
{
    // These packets carry no length of their own, so the stream can only be split with this table.
    // A request the client newly sends on the map has to be added here, or map_requests stops at
    // it with an error.
    const std::pair<uint16_t, size_t> LENGTHS[] = {{0x0360, 19}, {0x007D, 2}, {0x0887, 6}, {0x014F, 6},
                                                   {0x0886, 6},  {0x00BB, 5}, {0x00BF, 3}};
    MapRequests out;
    // For example, 0x0360, a raise and an emote start at 0, 19 and 24 and end at 27. A single byte
    // left over ends the loop without an error.
    for (size_t at = 0; at + 2 <= b.size();) {
        const uint16_t id = KeshNet::ru16(b.data() + at);
        size_t length = 0;
        for (const auto& [known, n] : LENGTHS)
            length = known == id ? n : length;
        // A length of 0 means the id is not in the table. A known packet that has not fully
        // arrived is reported the same way, but what was split before it is still returned, which
        // the waiting check in the test below relies on.
        if (length == 0 || at + length > b.size()) {
            out.error = "unexpected bytes at " + std::to_string(at) + ": " + net_test::hex(b);
            return out;
        }
        out.ids.push_back(id);
        if (id == 0x00BB)
            out.raised.push_back(KeshNet::ru16(b.data() + at + 2));
        at += length;
    }
    return out;
}

// A character's stat plan (stashed at its creation) on entering the map: nothing is raised
// before this session's server has reported the six stats, whatever the client held before.
// A plan the reported stats meet is dropped without a raise; an unmet one is raised once they
// came. An emote the client sends afterwards on the same connection marks how far the server
// has read.
TEST(StatPlanOnTheMap, WaitsForThisSessionsStatus)
{
    // The plan's first value is STR, whose stat id is 13 in a raise request.
    struct Case {
        const char* name;
        std::array<int32_t, 6> plan;
        std::vector<uint16_t> raised; // the stat ids raised once the status came
    } cases[] = {
        {"met by the new character's stats", {5, 5, 5, 5, 5, 5}, {}},
        {"one STR above them", {6, 5, 5, 5, 5, 5}, {13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGameServer server;
        KeshNet net;
        net_test::use_fake_clock(net);
        net_test::LogCapture log;
        ConnectionScript login;
        login.expect(55).send(login_accept_0ac4(AID, LOGIN1, LOGIN2, 0, LOOPBACK_IP, server.port()));
        server.add_connection(login);
        ConnectionScript chars;
        chars.expect(17).send(aid_echo()).send(char_list_006b({hero(0)}));
        chars.expect(6 + 3).send(map_handover_0071(150001, "town01.gat", LOOPBACK_IP, server.port()));
        server.add_connection(chars);
        FullStatus status;
        // The server will report 5 for all six stats, which meets the first plan exactly and
        // leaves the second one short by one STR.
        std::fill(std::begin(status.stats), std::end(status.stats), 5);
        // Points to spend, so that a missing raise cannot be put down to a lack of them.
        status.status_points = 10;
        ConnectionScript map;
        // The accept brings the client into the game while the status is held behind gate 1, which
        // opens the gap in time that this test is about.
        map.expect(19).send(map_session_id_0283(AID)).send(map_accept(0x0A18, 10, 10, 0));
        map.gate(1).send(full_status_00bd(status));
        server.add_connection(map);
        // How far the server has read: the client's requests there end with the n-th emote.
        const auto emotes_read = [&](size_t n) {
            // Errors are ignored here on purpose, because a half-received packet is normal while
            // waiting. The complete stream is checked for errors afterwards.
            const MapRequests r = map_requests(server.received(2));
            return static_cast<size_t>(std::count(r.ids.begin(), r.ids.end(), 0x00BF)) >= n;
        };

        ASSERT_TRUE(net.connect_login("127.0.0.1", server.port(), "tester", "secret", 55));
        ASSERT_TRUE(pump_until([&] { net.poll(); }, [&] { return net.state() == CHAR_LIST; })) << net.error_text();
        // The plan is stored under the character's name, the same as in the list, before that
        // character is chosen.
        net.stash_stat_plan("Aster", c.plan);
        net.select_char(0);
        ASSERT_TRUE(pump_until([&] { net.poll(); }, [&] { return net.state() == IN_GAME; })) << net.error_text() << "\n"
                                                                                             << server.failures();

        // In game, the status not yet come: polls over a second raise nothing.
        for (int i = 0; i < 20; ++i) {
            advance_ms(50);
            net.poll();
        }
        // TCP keeps the order of bytes, so once the emote has been read, any raise sent before it
        // has been read as well. Without this marker an empty list could just mean that the server
        // is behind.
        net.send_emote(1);
        ASSERT_TRUE(pump_until([] {}, [&] { return emotes_read(1); })) << net_test::hex(server.received(2));
        MapRequests sent = map_requests(server.received(2));
        ASSERT_EQ(sent.error, "");
        EXPECT_TRUE(sent.raised.empty()) << net_test::hex(server.received(2));
        EXPECT_EQ(net.pending_.stat_plans.count("Aster"), 1u) << "the plan waits";

        // The status comes: the plan is met (dropped) or raised.
        server.open_gate(1);
        ASSERT_TRUE(pump_until([&] { net.poll(); }, [&] { return net.own_.stats_reported == ALL_STATS_REPORTED; }));
        // The status is in, and these five polls give the client time to compare the plan and send
        // its raise before the second marker goes out.
        for (int i = 0; i < 5; ++i) {
            advance_ms(50);
            net.poll();
        }
        net.send_emote(2);
        ASSERT_TRUE(pump_until([&] { net.poll(); }, [&] { return emotes_read(2); }))
            << net_test::hex(server.received(2));
        sent = map_requests(server.received(2));
        ASSERT_EQ(sent.error, "");
        // The server never answers the raise, so the client's stat stays at 5. Exactly one request
        // is still expected, with no repeat on the following polls.
        EXPECT_EQ(sent.raised, c.raised) << net_test::hex(server.received(2));
        // The line is logged when a plan is met and dropped. In the second case the raise is still
        // unanswered, so it must not appear.
        EXPECT_EQ(log.count("[KeshNet] stat plan applied for 'Aster'\n"), c.raised.empty() ? 1u : 0u);
        EXPECT_EQ(server.failures(), "");
    }
}

TEST_F(Session, TickRequestInGame)
{
    net_test::SocketPair pipe;
    pipe.give_client_to(net);
    // The state is set directly, with no login or map script, so that the tick is the only thing
    // the client has to send.
    KeshNetProbe::set_state(net, IN_GAME);
    KeshNetProbe::keepalive_sent_at(net) =
        net_test::now() - std::chrono::milliseconds(18000); // as the map accept leaves it
    net.poll();
    EXPECT_TRUE(pipe.take_sent(50).empty());
    // 18 000 ms had passed at the first poll, which sends nothing. Now it is 20 001, just past 20
    // seconds.
    advance_ms(2001);
    net.poll();
    std::vector<uint8_t> sent = pipe.take_sent();
    // Two bytes of packet id and four of time. The clock's milliseconds are cut to their low 32
    // bits, as the comparison below does.
    ASSERT_EQ(sent.size(), 6u) << net_test::hex(sent);
    EXPECT_EQ(KeshNet::ru16(sent.data()), 0x0886);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(net_test::now().time_since_epoch()).count();
    EXPECT_EQ(KeshNet::ru32(sent.data() + 2), static_cast<uint32_t>(ms));
    EXPECT_EQ(KeshNetProbe::keepalive_sent_at(net), net_test::now());
    // Both stamps move to the moment of sending: one spaces the next request, the other records
    // when this tick left.
    EXPECT_EQ(KeshNetProbe::tick_sent_at(net), net_test::now());
}

// ---------------------------------------------------------------------------------------------
// Peers that misbehave
// ---------------------------------------------------------------------------------------------

TEST_F(Session, ServerClosesInTheMiddleOfAPacket)
{
    script_login();
    std::vector<uint8_t> list = char_list_006b({hero()}).take();
    // The header still declares the full length, so the client waits for the rest, and the close
    // arrives instead.
    list.resize(100);
    server.add_connection(ConnectionScript().expect(17).send(list).close());
    ASSERT_TRUE(connect());
    pump_until([&] { net.poll(); }, [&] { return net.state() == NET_ERROR; });
    EXPECT_EQ(net.state(), NET_ERROR);
    EXPECT_EQ(net.error_text(), "server closed connection");
    // The unfinished packet is dropped with the connection, so it cannot be taken for the start of
    // a later stream.
    EXPECT_TRUE(KeshNetProbe::rx(net).empty());
}

TEST_F(Session, GarbageLosesFramingAndEndsThePhase)
{
    script_login();
    // Only the first four bytes matter: id 0x1234 and a declared length of 2, less than the 4
    // bytes of id and length themselves. Stepping on by such a length would read the rest from the
    // wrong place, so the client gives up.
    std::vector<uint8_t> junk = garbage(300, 7);
    junk[0] = 0x34;
    junk[1] = 0x12;
    junk[2] = 2; // a length that cannot hold its own header
    junk[3] = 0;
    server.add_connection(ConnectionScript().expect(17).send(junk));
    ASSERT_TRUE(connect());
    pump_until([&] { net.poll(); }, [&] { return net.state() == NET_ERROR; });
    EXPECT_EQ(net.error_text(), "packet desync — bad variable-length packet");
}

TEST_F(Session, PeerThatStopsReadingEndsTheSendInAnError)
{
    script_login();
    server.add_connection(ConnectionScript().expect(17).send(char_list_006b({hero()})).stop_reading());
    ASSERT_TRUE(connect());
    ASSERT_TRUE(run_until(CHAR_LIST));
    // The default wait is shortened to 200 ms so that the test ends soon.
    net.send_timeout_ms_ = 200;
    // 64 MiB. A smaller block could fit into the system's buffers, and the send would then succeed
    // although nobody reads.
    std::vector<uint8_t> big(64u << 20, 0xAB); // more than the socket buffers on both ends hold
    KeshNetProbe::send_raw(net, big.data(), big.size());
    EXPECT_EQ(net.state(), NET_ERROR);
    EXPECT_EQ(net.error_text(), "send() timed out — server stopped reading");
    // A send that stops halfway leaves a torn packet on the wire, so the connection is closed and
    // not used again.
    EXPECT_EQ(KeshNetProbe::sock(net), platform::INVALID_SOCKET_HANDLE);
}

} // namespace
