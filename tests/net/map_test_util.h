#pragma once

// Shared by the tests of the in-game packets (chat and social; status, items, combat and skills;
// world cues, cart and storage, NPCs and quests): packet builders, a KeshNet in game whose
// map-phase packets are fed straight into the packet loop and whose requests land on a loopback
// socket, and a KeshNet in game against a fake map server driven through poll(). Each family's
// header says how its session is put in game and adds its own helpers.

#include "net/kesh_net.h"
#include "net_test_util.h"
#include "support/byte_writer.h"
#include "support/fake_game_server.h"
#include "support/kesh_net_probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace map_test {

using test_support::ByteWriter;

constexpr uint32_t AID = 2000001;      // own account id
constexpr uint32_t OWN_ID = 110000001; // own game id (kept apart from the account id on purpose)

// A fixed-length packet: the id, then the body.
inline std::vector<uint8_t> fixed_packet(uint16_t id, const ByteWriter& body)
{
    ByteWriter w;
    w.u16(id).raw(body.bytes());
    return w.take();
}

// A variable-length packet: the id, its total length (or `declared` when given), then the body.
inline std::vector<uint8_t> var_packet(uint16_t id, const ByteWriter& body, int declared = -1)
{
    ByteWriter w;
    w.u16(id).u16(static_cast<uint16_t>(declared >= 0 ? declared : 4 + static_cast<int>(body.size())));
    w.raw(body.bytes());
    return w.take();
}

// Bytes of several packets in a row.
inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// In game with the own account id and the own game id known.
inline void set_in_game(KeshNet& net)
{
    KeshNetProbe::set_state(net, IN_GAME);
    net.account_.account_id = AID;
    net.character_.entity_id = OWN_ID;
}

// A KeshNet in game; packets go straight through the map-phase packet loop. `EnterGame` puts the
// session in game once its socket is in place.
template <void (*EnterGame)(KeshNet&)> class InGameLoop : public ::testing::Test {
  protected:
    void SetUp() override
    {
        net_test::use_fake_clock(net);
        pair.give_client_to(net);
        EnterGame(net);
    }

    // Runs the bytes through the packet loop; they must all be taken and the session stay up.
    void feed(const std::vector<uint8_t>& bytes)
    {
        KeshNetProbe::rx(net).insert(KeshNetProbe::rx(net).end(), bytes.begin(), bytes.end());
        KeshNetProbe::process_map(net);
        ASSERT_EQ(net.state(), IN_GAME) << net.error_text();
        ASSERT_TRUE(KeshNetProbe::rx(net).empty())
            << KeshNetProbe::rx(net).size() << " bytes left: " << net_test::hex(KeshNetProbe::rx(net));
    }
    // What the client has sent since the last call; `wait_ms` bounds the wait for the first byte.
    std::vector<uint8_t> sent(int wait_ms = 1000) { return pair.take_sent(wait_ms); }
    // For requests that must send nothing: a short look is enough, bytes already sent are there.
    std::vector<uint8_t> sent_nothing() { return pair.take_sent(50); }
    // What the client has sent, read until at least `n` bytes are in (several requests, or one
    // large enough to travel in pieces) or a generous bound runs out.
    std::vector<uint8_t> sent_n(size_t n) { return pair.take_sent_n(n); }

    net_test::SocketPair pair;
    KeshNet net;
};

// A KeshNet in game against a fake map server, driven through poll(). `EnterGame` puts the session
// in game once it is connected.
template <void (*EnterGame)(KeshNet&)> class InGamePeer : public ::testing::Test {
  protected:
    void start(test_support::ConnectionScript script)
    {
        server.add_connection(std::move(script));
        net_test::use_fake_clock(net);
        ASSERT_TRUE(KeshNetProbe::open_socket(net, "127.0.0.1", server.port())) << net.error_text();
        ASSERT_TRUE(test_support::pump_until(
            [] {}, [&] { return KeshNetProbe::check_connect(net) || net.state() == NET_ERROR; }));
        EnterGame(net);
        KeshNetProbe::keepalive_sent_at(net) = net_test::now(); // the clock stands still: no tick request goes out
    }
    // Polls until done() holds; false when the session ended or the wait ran out.
    bool poll_until(const std::function<bool()>& done)
    {
        return test_support::pump_until([&] { net.poll(); }, [&] { return done() || net.state() == NET_ERROR; }) &&
               net.state() == IN_GAME;
    }
    bool wait_received(size_t n)
    {
        return test_support::pump_until([] {}, [&] { return server.received(0).size() >= n; });
    }
    std::vector<uint8_t> received() const { return server.received(0); }

    test_support::FakeGameServer server;
    KeshNet net;
};

} // namespace map_test
