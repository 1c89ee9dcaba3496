// KeshNet's state without a server: initial values, the chat log bound, the combat-event queue,
// the error path and the gateway URL rule.

#include "net/kesh_net.h"
#include "net_test_util.h"

#include <gtest/gtest.h>

namespace {

// Nothing is connected or fed here, so every value checked comes from the default initialisers of
// KeshNet and its records. A changed default fails in this test first. The maxima for HP, SP and
// base experience start at 1, so a ratio computed before the first status packet does not divide
// by zero.
TEST(KeshNetState, FreshObject)
{
    KeshNet n;
    EXPECT_EQ(n.state(), IDLE);
    EXPECT_EQ(KeshNetProbe::sock(n), -1);
    EXPECT_TRUE(n.world_.entities.empty());
    EXPECT_EQ(n.status_.max_hp, 1u);
    EXPECT_EQ(n.status_.max_sp, 1u);
    EXPECT_EQ(n.status_.base_level, 1);
    EXPECT_EQ(n.status_.job_level, 1);
    EXPECT_EQ(n.status_.next_base_exp, 1u);
    EXPECT_EQ(n.status_.stat_costs[0], 2);
    EXPECT_EQ(n.own_.emotion, -1);
    EXPECT_EQ(n.char_select_.move_from_slot, -1);
    EXPECT_EQ(n.char_select_.move_to_slot, -1);
    EXPECT_EQ(KeshNetProbe::client_version(n), 55u);
    EXPECT_EQ(n.environment_.hour, 10.0f);
    EXPECT_EQ(n.environment_.weather_params[0], 0.5f);
    EXPECT_EQ(n.environment_.weather_params[1], 0.8f);
    EXPECT_EQ(n.environment_.weather_params[2], 0.3f);
    EXPECT_EQ(n.environment_.weather_params[3], 0.0f);
    EXPECT_EQ(n.walk_.speed_ms, 150.0f);
    EXPECT_EQ(n.chat_rooms_.pending_limit, 20);
    EXPECT_TRUE(n.chat_rooms_.pending_public);
    EXPECT_EQ(n.altitude_, nullptr);
    EXPECT_EQ(KeshNetProbe::has_websocket(n), false);

    // An Entity marks an unset emotion with 0xFFFF, while the player's own record checked above
    // uses -1. Code that handles both has to test for each value separately.
    Entity e;
    EXPECT_EQ(e.type, 4);
    EXPECT_EQ(e.speed, 150);
    EXPECT_EQ(e.max_hp, 1u);
    EXPECT_EQ(e.identified, 1);
    EXPECT_EQ(e.quest_effect, 0xFFFF);
    EXPECT_EQ(e.emotion, 0xFFFF);
}

TEST(KeshNetState, ChatLogKeepsTheNewest500)
{
    KeshNet n;
    KeshNetProbe::set_error(n, "already failed"); // lines can be added in every state
    for (int i = 0; i < 501; ++i)
        n.push_system_message("line " + std::to_string(i));
    ASSERT_EQ(n.chat_.log.size(), 500u);
    EXPECT_EQ(n.chat_.log.front().text, "line 1");
    EXPECT_EQ(n.chat_.log.back().text, "line 500");
    // This refers to an element inside the log, so its checks come before the next push changes
    // the container.
    const ChatEntry& e = n.chat_.log.back();
    EXPECT_EQ(e.type, ChatEntry::BROADCAST);
    EXPECT_EQ(e.sender_id, 0u);
    EXPECT_EQ(e.color, 0u);
    EXPECT_TRUE(e.whisper_name.empty());
    EXPECT_TRUE(e.channel.empty());

    n.push_battle_message(ChatEntry::EXP, "exp");
    EXPECT_EQ(n.chat_.log.size(), 500u);
    EXPECT_EQ(n.chat_.log.back().type, ChatEntry::EXP);
    EXPECT_EQ(n.chat_.log.front().text, "line 2");
}

// Draining hands over the queued events in the order they were pushed and leaves the queue empty,
// so a second drain returns nothing and no event is handled twice.
TEST(KeshNetState, CombatEventsDrainInOrderOnce)
{
    KeshNet n;
    KeshNet::CombatEvent a;
    a.kind = 0;
    a.value = 10;
    KeshNet::CombatEvent b;
    b.kind = 3;
    b.target_id = 7;
    n.map_.combat_events.push_back(a);
    n.map_.combat_events.push_back(b);
    std::vector<KeshNet::CombatEvent> got = n.drain_combat_events();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].value, 10);
    EXPECT_EQ(got[1].kind, 3);
    EXPECT_EQ(got[1].target_id, 7u);
    EXPECT_TRUE(n.map_.combat_events.empty());
    EXPECT_TRUE(n.drain_combat_events().empty());
}

// Each consume call returns the flag and clears it in the same step, so one map change or pickup
// is seen by one caller only. A second reader in the same frame would get false.
TEST(KeshNetState, OneShotFlags)
{
    KeshNet n;
    n.map_.pending_map_change = true;
    n.map_.pickup_success = true;
    EXPECT_TRUE(n.consume_pending_map_change());
    EXPECT_FALSE(n.consume_pending_map_change());
    EXPECT_TRUE(n.consume_pickup_success());
    EXPECT_FALSE(n.consume_pickup_success());
}

TEST(KeshNetState, ErrorPathKeepsTheWorldAndReportsOnlyInGame)
{
    // The crash reporter writes a "[crash] " line for every report it is handed (sent, skipped
    // or throttled).
    net_test::LogCapture log;
    {
        // The pair is declared before the client and therefore destroyed after it, so the other
        // end still exists while the client is torn down.
        net_test::SocketPair pipe;
        KeshNet n;
        pipe.give_client_to(n);
        KeshNetProbe::set_state(n, CHAR_LIST);
        // Leftover input and a filled character list tell the two kinds of state apart: the error
        // must drop the socket and the unread bytes but keep what was already learned for display.
        KeshNetProbe::rx(n) = {1, 2, 3};
        n.char_select_.chars.resize(2);
        KeshNetProbe::set_error(n, "before-the-map-failure");
        EXPECT_EQ(n.state(), NET_ERROR);
        EXPECT_EQ(KeshNetProbe::sock(n), platform::INVALID_SOCKET_HANDLE);
        EXPECT_TRUE(KeshNetProbe::rx(n).empty());
        EXPECT_EQ(n.char_select_.chars.size(), 2u);
    }
    EXPECT_EQ(log.count("[KeshNet] ERROR: before-the-map-failure\n"), 1u) << log.text();
    EXPECT_EQ(log.count("[crash]"), 0u) << "not reported before the map phase\n" << log.text();
    {
        KeshNet n;
        KeshNetProbe::set_state(n, IN_GAME);
        n.world_.entities[3] = Entity{};
        KeshNetProbe::set_error(n, "in-game-failure");
        EXPECT_EQ(n.error_text(), "in-game-failure");
        EXPECT_EQ(n.world_.entities.size(), 1u);
    }
    EXPECT_EQ(log.count("[KeshNet] ERROR: in-game-failure\n"), 1u) << log.text();
    // The capture spans both blocks, so this total is cumulative. It was 0 after the first
    // failure, hence the single line belongs to the failure in game.
    EXPECT_EQ(log.count("[crash]"), 1u) << "reported once in game\n" << log.text();
}

// Base and target are joined by exactly one slash: it is added after the port in the first row and
// not doubled in the second, whose base already ends with one.
TEST(KeshNetState, GatewayUrlRule)
{
    struct Case {
        const char* base;
        const char* host;
        uint16_t port;
        const char* url;
    } cases[] = {
        {"ws://gw.example:8080", "127.0.0.1", 6900, "ws://gw.example:8080/127.0.0.1:6900"},
        {"wss://gw.example/", "127.0.0.1", 5121, "wss://gw.example/127.0.0.1:5121"},
        {"", "10.0.0.1", 6121, "10.0.0.1:6121"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeshNet::ws_build_url(c.base, c.host, c.port), c.url) << c.base;
}

TEST(KeshNetState, ServerNamesUsableInPaths)
{
    // The last name holds bytes above 0x7F, as multi-byte map names do. Where char is signed these
    // are negative, so a plain "less than 0x20" test for control characters would wrongly refuse
    // them.
    for (const char* ok : {"prontera", "field.07", "town_01", "\xB0\xA1map"})
        EXPECT_TRUE(KeshNet::is_safe_server_name(ok)) << ok;
    // Dots are allowed inside a name, as in "field.07", but not as the whole name. Both slash
    // directions, the colon and the control characters 0x0A and 0x7F are refused wherever they
    // occur.
    for (const char* bad : {"", ".", "..", "a/../b", "a/b", "a\\b", "c:map", "x\ny", "\x7F"})
        EXPECT_FALSE(KeshNet::is_safe_server_name(bad)) << bad;
}

TEST(KeshNetState, DecodePosKeepsTheFacingInGame)
{
    KeshNet n;
    // Three bytes pack x in 10 bits, y in 10 bits and the facing in 4. Here x is 0x19 << 2 = 100,
    // y is 0x52 >> 4 = 5, and the low half of 0x52 gives facing 2.
    KeshNetProbe::decode_pos(n, 0x19, 0x00, 0x52);
    EXPECT_EQ(n.walk_.pos_x, 100);
    EXPECT_EQ(n.walk_.pos_y, 5);
    EXPECT_EQ(n.walk_.visual_pos[0], 100.0f);
    EXPECT_EQ(n.walk_.visual_pos[1], 5.0f);
    EXPECT_EQ(n.walk_.body_dir, 2);
    KeshNetProbe::set_state(n, IN_GAME);
    // Same cell, but the low four bits now say 7. Once in game the facing from the packet is
    // ignored and the earlier 2 stays.
    KeshNetProbe::decode_pos(n, 0x19, 0x00, 0x57);
    EXPECT_EQ(n.walk_.body_dir, 2);
}

} // namespace
