#pragma once

// A KeshNet in the map phase on the settable clock, its socket one end of a loopback pair so the
// test reads what it sends, and packet bytes fed straight into the map-phase processor.

#include "net/kesh_net.h"
#include "net_test_util.h"
#include "support/byte_writer.h"
#include "support/kesh_net_probe.h"
#include "support/map_packets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace net_test {

constexpr uint32_t MAP_AID = 2000001; // account id, also the own game id on the map server
constexpr uint32_t MAP_CHAR = 150001; // chosen character

class MapPhase : public ::testing::Test {
  protected:
    void SetUp() override
    {
        use_fake_clock(net);
        pair.give_client_to(net);
        net.account_.account_id = MAP_AID;
        net.character_.char_id = MAP_CHAR;
        KeshNetProbe::set_state(net, MAP_ENTER_SENT);
        net.character_.map_name = "town01";
    }

    // Appends the bytes and runs the map-phase processor once.
    void feed(const std::vector<uint8_t>& bytes)
    {
        KeshNetProbe::rx(net).insert(KeshNetProbe::rx(net).end(), bytes.begin(), bytes.end());
        KeshNetProbe::process_map(net);
    }
    void feed(const test_support::ByteWriter& w) { feed(w.bytes()); }
    void process() { KeshNetProbe::process_map(net); }

    // Puts the session in game with the own id known, as after 0x0283 and a map accept, and
    // drops what that sent.
    void enter_game()
    {
        feed(test_support::map_session_id_0283(MAP_AID));
        feed(test_support::map_accept(0x0A18, 50, 60, 0));
        ASSERT_EQ(net.state(), IN_GAME) << net.error_text();
        sent_n(2 + 6 + 6); // 0x007D, 0x0887, 0x014F
    }

    // What the client sent since the last call (waits up to wait_ms for the first byte).
    std::vector<uint8_t> sent(int wait_ms = 50) { return pair.take_sent(wait_ms); }
    // What the client sent in several packets: waits until at least n bytes are in.
    std::vector<uint8_t> sent_n(size_t n) { return pair.take_sent_n(n); }

    SocketPair pair;
    KeshNet net;
};

} // namespace net_test
