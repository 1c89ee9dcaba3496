// KeshNet through a real WebSocket gateway (websockify) in front of the fake game server: the
// same packets in binary frames over ws:// and wss://, the handshake failing, and the server
// closing behind the gateway.

#include "net/kesh_net.h"
#include "net_test_util.h"
#include "support/fake_game_server.h"
#include "support/ws_gateway.h"

#include <gtest/gtest.h>

namespace {

using namespace test_support;

constexpr uint32_t AID = 2000001;

class GatewaySession : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { net_test::use_fake_clock(net); }

    bool start_gateway()
    {
        base_ = gateway.start(server.port(), GetParam());
        net.use_websocket_ = true;
        net.ws_url_ = base_;
        net.ws_ca_file_ = gateway.ca_file();
        return !base_.empty();
    }
    bool run_until(int state)
    {
        return pump_until([&] { net.poll(); }, [&] { return net.state() == state || net.state() == NET_ERROR; }) &&
               net.state() == state;
    }

    FakeGameServer server;
    WsGateway gateway;
    KeshNet net;
    std::string base_;
};

TEST_P(GatewaySession, LoginCharacterSelectAndHandOver)
{
    // Every connection reaches the same fake server through the gateway, in order.
    ConnectionScript login;
    login.expect(55).send(login_accept_0ac4(AID, 1, 2, 0, LOOPBACK_IP, 6121));
    server.add_connection(login);
    FakeChar c;
    c.char_id = 150001;
    c.name = "Aster";
    ByteWriter echo;
    echo.u32(AID);
    ConnectionScript chars;
    // The list arrives in small pieces: each becomes a frame of its own.
    chars.expect(17).send(echo).send(char_list_006b({c}), 50);
    chars.expect(6 + 3).send(map_handover_0071(150001, "town01.gat", LOOPBACK_IP, 5121));
    server.add_connection(chars);
    server.add_connection(ConnectionScript().expect(19));

    ASSERT_TRUE(start_gateway()) << gateway.error();
    ASSERT_TRUE(net.connect_login("127.0.0.1", 6900, "tester", "secret", 55)) << net.error_text() << "\n"
                                                                              << gateway.log();
    ASSERT_TRUE(run_until(CHAR_LIST)) << net.error_text() << "\n" << server.failures() << gateway.log();
    ASSERT_EQ(net.char_select_.chars.size(), 1u);
    EXPECT_STREQ(net.char_select_.chars[0].name, "Aster");
    net.select_char(0);
    ASSERT_TRUE(run_until(MAP_ENTER_SENT)) << net.error_text() << "\n" << server.failures();
    EXPECT_EQ(net.character_.map_name, "town01");
    EXPECT_EQ(KeshNetProbe::map_port(net), 5121);
    ASSERT_TRUE(pump_until([] {}, [&] { return server.received(2).size() >= 19; }));

    ByteWriter login_req;
    login_req.u16(0x0064).u32(55).fixed("tester", 24).fixed("secret", 24).u8(5);
    EXPECT_EQ(server.received(0), login_req.bytes()) << net_test::hex(server.received(0));
    EXPECT_EQ(server.received(1).size(), 17u + 6u + 3u);
    ByteWriter map_enter;
    map_enter.u16(0x0360).u32(AID).u32(150001).u32(1).u32(0).u8(0);
    EXPECT_EQ(server.received(2), map_enter.bytes()) << net_test::hex(server.received(2));
}

INSTANTIATE_TEST_SUITE_P(WsAndWss, GatewaySession, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "wss" : "ws"; });

// The close path is the same behind ws:// and wss://: one gateway is enough.
TEST(GatewayClose, ServerClosingBehindTheGatewayEndsTheSession)
{
    FakeGameServer server;
    server.add_connection(ConnectionScript().expect(55).close());
    WsGateway gateway;
    KeshNet net;
    net.use_websocket_ = true;
    net.ws_url_ = gateway.start(server.port(), false);
    ASSERT_FALSE(net.ws_url_.empty()) << gateway.error();
    ASSERT_TRUE(net.connect_login("127.0.0.1", 6900, "tester", "secret", 55)) << net.error_text();
    pump_until([&] { net.poll(); }, [&] { return net.state() == NET_ERROR; });
    EXPECT_EQ(net.state(), NET_ERROR);
    EXPECT_EQ(net.error_text(), "WS connection closed");
    EXPECT_EQ(KeshNetProbe::has_websocket(net), false);
}

// A gateway whose frame header promises more than it sends (5,000 bytes, of which 3 come): the
// frame never completes, so no packet byte ever reaches the map phase, and after 30 s of polling
// without a byte the session ends, naming the frame, and the client closes the connection.
TEST(GatewayFrame, AFrameThatStopsShortEndsTheSessionAfter30Seconds)
{
    WsPeer peer;
    ASSERT_TRUE(peer.start()) << peer.error();
    KeshNet net;
    net_test::use_fake_clock(net);
    net.use_websocket_ = true;
    net.ws_url_ = peer.url("/claim/5000");
    net.account_.account_id = AID;
    KeshNetProbe::set_state(net, MAP_CONNECTING);
    ASSERT_TRUE(KeshNetProbe::open_socket_ip(net, LOOPBACK_IP, 5121)) << net.error_text();
    KeshNetProbe::set_state(net, MAP_ENTER_SENT);
    // The 10-byte header and the 3 bytes behind it (they may come with the handshake's answer).
    ASSERT_TRUE(pump_until([&] { net.poll(); }, [&] { return KeshNetProbe::ws_buffered(net) == 13; }))
        << net.error_text() << peer.log();
    net.poll(); // the frame has been looked at: its wait starts now
    for (int second = 1; second <= 30 && net.state() == MAP_ENTER_SENT; ++second) {
        net_test::advance_ms(1000);
        net.poll();
        if (second < 30) {
            ASSERT_EQ(net.state(), MAP_ENTER_SENT) << "after " << second << " s: " << net.error_text();
        }
    }
    EXPECT_EQ(net.state(), NET_ERROR);
    EXPECT_EQ(net.error_text(), "packet desync — gateway frame stopped coming: no byte for 30 s (13 bytes in)");
    EXPECT_EQ(KeshNetProbe::has_websocket(net), false);
    EXPECT_TRUE(peer.wait_for_event("close-code 1000")) << peer.log();
}

TEST(GatewayHandshake, FailureIsAnError)
{
    uint16_t port = 0;
    std::string error;
    platform::SocketHandle l = platform::tcp_listen_loopback(0, &port, &error);
    platform::tcp_close(l); // nothing listens there
    KeshNet net;
    net.use_websocket_ = true;
    net.ws_url_ = "ws://127.0.0.1:" + std::to_string(port);
    EXPECT_FALSE(net.connect_login("127.0.0.1", 6900, "tester", "secret", 55));
    EXPECT_EQ(net.state(), NET_ERROR);
    EXPECT_EQ(net.error_text().rfind("WS handshake failed: ", 0), 0u) << net.error_text();
    EXPECT_EQ(KeshNetProbe::has_websocket(net), false);
    EXPECT_TRUE(KeshNetProbe::password(net).empty());
}

} // namespace
