// KeshNet's state without a server: initial values, the chat log bound, the combat-event queue,
// the error path and the gateway URL rule.

#include "net/kesh_net.h"
#include "net_test_util.h"

#include <gtest/gtest.h>

namespace {

TEST(KeshNetState, FreshObject)
{
    KeshNet n;
    EXPECT_EQ(n.state_, IDLE);
    EXPECT_EQ(n.sock_, -1);
    EXPECT_TRUE(n.entities_.empty());
    EXPECT_EQ(n.status_.max_hp, 1u);
    EXPECT_EQ(n.status_.max_sp, 1u);
    EXPECT_EQ(n.status_.base_level, 1);
    EXPECT_EQ(n.status_.job_level, 1);
    EXPECT_EQ(n.status_.next_base_exp, 1u);
    EXPECT_EQ(n.status_.stat_costs[0], 2);
    EXPECT_EQ(n.emotion_, -1);
    EXPECT_EQ(n.move_from_slot_, -1);
    EXPECT_EQ(n.move_to_slot_, -1);
    EXPECT_EQ(n.client_version_, 55u);
    EXPECT_EQ(n.server_hour_, 10.0f);
    EXPECT_EQ(n.weather_params_[0], 0.5f);
    EXPECT_EQ(n.weather_params_[1], 0.8f);
    EXPECT_EQ(n.weather_params_[2], 0.3f);
    EXPECT_EQ(n.weather_params_[3], 0.0f);
    EXPECT_EQ(n.walk_speed_ms_, 150.0f);
    EXPECT_EQ(n.chatroom_pending_limit_, 20);
    EXPECT_TRUE(n.chatroom_pending_public_);
    EXPECT_EQ(n.altitude_, nullptr);
    EXPECT_EQ(n.ws_handle_, nullptr);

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
    n.set_error("already failed"); // lines can be added in every state
    for (int i = 0; i < 501; ++i)
        n.push_system_message("line " + std::to_string(i));
    ASSERT_EQ(n.chat_log_.size(), 500u);
    EXPECT_EQ(n.chat_log_.front().text, "line 1");
    EXPECT_EQ(n.chat_log_.back().text, "line 500");
    const ChatEntry& e = n.chat_log_.back();
    EXPECT_EQ(e.type, ChatEntry::BROADCAST);
    EXPECT_EQ(e.sender_id, 0u);
    EXPECT_EQ(e.color, 0u);
    EXPECT_TRUE(e.whisper_name.empty());
    EXPECT_TRUE(e.channel.empty());

    n.push_battle_message(ChatEntry::EXP, "exp");
    EXPECT_EQ(n.chat_log_.size(), 500u);
    EXPECT_EQ(n.chat_log_.back().type, ChatEntry::EXP);
    EXPECT_EQ(n.chat_log_.front().text, "line 2");
}

TEST(KeshNetState, CombatEventsDrainInOrderOnce)
{
    KeshNet n;
    KeshNet::CombatEvent a;
    a.kind = 0;
    a.value = 10;
    KeshNet::CombatEvent b;
    b.kind = 3;
    b.target_id = 7;
    n.combat_events_.push_back(a);
    n.combat_events_.push_back(b);
    std::vector<KeshNet::CombatEvent> got = n.drain_combat_events();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].value, 10);
    EXPECT_EQ(got[1].kind, 3);
    EXPECT_EQ(got[1].target_id, 7u);
    EXPECT_TRUE(n.combat_events_.empty());
    EXPECT_TRUE(n.drain_combat_events().empty());
}

TEST(KeshNetState, OneShotFlags)
{
    KeshNet n;
    n.pending_map_change_ = true;
    n.pickup_success_ = true;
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
        net_test::SocketPair pipe;
        KeshNet n;
        pipe.give_client_to(n);
        n.state_ = CHAR_LIST;
        n.recv_buf_ = {1, 2, 3};
        n.chars_.resize(2);
        n.set_error("before-the-map-failure");
        EXPECT_EQ(n.state_, NET_ERROR);
        EXPECT_EQ(n.sock_, platform::INVALID_SOCKET_HANDLE);
        EXPECT_TRUE(n.recv_buf_.empty());
        EXPECT_EQ(n.chars_.size(), 2u);
    }
    EXPECT_EQ(log.count("[KeshNet] ERROR: before-the-map-failure\n"), 1u) << log.text();
    EXPECT_EQ(log.count("[crash]"), 0u) << "not reported before the map phase\n" << log.text();
    {
        KeshNet n;
        n.state_ = IN_GAME;
        n.entities_[3] = Entity{};
        n.set_error("in-game-failure");
        EXPECT_EQ(n.error_text_, "in-game-failure");
        EXPECT_EQ(n.entities_.size(), 1u);
    }
    EXPECT_EQ(log.count("[KeshNet] ERROR: in-game-failure\n"), 1u) << log.text();
    EXPECT_EQ(log.count("[crash]"), 1u) << "reported once in game\n" << log.text();
}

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
    for (const char* ok : {"prontera", "field.07", "town_01", "\xB0\xA1map"})
        EXPECT_TRUE(KeshNet::is_safe_server_name(ok)) << ok;
    for (const char* bad : {"", ".", "..", "a/../b", "a/b", "a\\b", "c:map", "x\ny", "\x7F"})
        EXPECT_FALSE(KeshNet::is_safe_server_name(bad)) << bad;
}

TEST(KeshNetState, DecodePosKeepsTheFacingInGame)
{
    KeshNet n;
    n.decode_pos(0x19, 0x00, 0x52);
    EXPECT_EQ(n.pos_x_, 100);
    EXPECT_EQ(n.pos_y_, 5);
    EXPECT_EQ(n.visual_pos_[0], 100.0f);
    EXPECT_EQ(n.visual_pos_[1], 5.0f);
    EXPECT_EQ(n.body_dir_, 2);
    n.state_ = IN_GAME;
    n.decode_pos(0x19, 0x00, 0x57);
    EXPECT_EQ(n.body_dir_, 2);
}

} // namespace
