#pragma once

// A network client in game for the game-loop tests that drive it with real packets: bytes
// from the map server are processed as they arrive.

#include "../net/net_test_util.h"
#include "net/kesh_net.h"
#include "support/kesh_net_probe.h"
#include "support/map_packets.h"

#include <cstdint>
#include <vector>

namespace app_test {

// Bytes from the map server, received and processed at once.
inline void feed(KeshNet& net, const std::vector<uint8_t>& bytes)
{
    KeshNetProbe::rx(net).insert(KeshNetProbe::rx(net).end(), bytes.begin(), bytes.end());
    KeshNetProbe::process_map(net);
}

// The client of `pair`, on its fake clock, accepted on "town01" at (10, 10) as account
// 2000001 (the caller checks it is in game).
inline void enter_town(KeshNet& net, net_test::SocketPair& pair)
{
    net_test::use_fake_clock(net);
    pair.give_client_to(net);
    net.account_.account_id = 2000001;
    KeshNetProbe::set_state(net, MAP_ENTER_SENT);
    net.character_.map_name = "town01";
    feed(net, test_support::map_session_id_0283(2000001).bytes());
    feed(net, test_support::map_accept(0x0A18, 10, 10, 0).bytes());
}

} // namespace app_test
