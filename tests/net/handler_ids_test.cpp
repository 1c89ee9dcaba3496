// The list of handled packet ids that quenmar_handler_ids prints and the packet census counts
// the flows' deliveries against: every id on it, sent by a server in its phase, reaches a
// handler and is logged as the census reads it ("[KeshNet] first handled 0xNNNN").

#include "net/kesh_net.h"
#include "net_test_util.h"
#include "support/kesh_net_probe.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

platform::SocketHandle no_connect(uint32_t, uint16_t, std::string* error)
{
    if (error)
        *error = "connect() failed";
    return platform::INVALID_SOCKET_HANDLE;
}

// The shortest packet its handler takes: the fixed part of zeros, with the length at +2 when
// the length is carried.
std::vector<uint8_t> shortest_packet(const KeshNetProbe::HandledId& h)
{
    std::vector<uint8_t> p(std::max<size_t>(h.min_len, h.variable ? 4 : 2), 0);
    p[0] = static_cast<uint8_t>(h.id);
    p[1] = static_cast<uint8_t>(h.id >> 8);
    if (h.variable) {
        p[2] = static_cast<uint8_t>(p.size());
        p[3] = static_cast<uint8_t>(p.size() >> 8);
    }
    return p;
}

std::string handled_line(uint16_t id)
{
    char line[48];
    std::snprintf(line, sizeof line, "[KeshNet] first handled 0x%04X\n", static_cast<unsigned>(id));
    return line;
}

// Sends the packet to a fresh client in the character phase (map_phase false) or in game.
void deliver(const KeshNetProbe::HandledId& h, bool map_phase)
{
    KeshNet net;
    net_test::use_fake_clock(net);
    net.use_websocket_ = true; // no connection: sends go nowhere
    net.connect_ipv4_ = &no_connect;
    net.pending_palettes_path_ = "/nonexistent-dir/pending_palettes.dat";
    net.account_.account_id = 2000001;
    net.character_.map_name = "town01";
    KeshNetProbe::set_state(net, map_phase ? IN_GAME : CHAR_LIST);
    KeshNetProbe::rx(net) = shortest_packet(h);
    if (map_phase)
        KeshNetProbe::process_map(net);
    else
        KeshNetProbe::process_char(net);
}

} // namespace

TEST(HandlerIds, EveryListedIdReachesAHandler)
{
    const std::vector<uint16_t> listed = KeshNetProbe::handled_packet_ids();
    ASSERT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    ASSERT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end()) << "each id once";
    // Entries written with named fields are listed as the others are.
    for (const uint16_t id : {0x01C3, 0x0A3B, 0x0B66, 0x08B3, 0x09F8, 0x09FA, 0x08FE})
        EXPECT_TRUE(std::binary_search(listed.begin(), listed.end(), id)) << std::hex << id;
    // Both phases are in it: the character list and a map server's spawn.
    EXPECT_TRUE(std::binary_search(listed.begin(), listed.end(), uint16_t{0x006B}));
    EXPECT_TRUE(std::binary_search(listed.begin(), listed.end(), uint16_t{0x09FE}));

    test_support::LogCapture log;
    for (const KeshNetProbe::HandledId& h : KeshNetProbe::handled_char_ids())
        deliver(h, false);
    for (const KeshNetProbe::HandledId& h : KeshNetProbe::handled_ids())
        deliver(h, true);
    const std::string text = log.text();
    for (const uint16_t id : listed)
        EXPECT_NE(text.find(handled_line(id)), std::string::npos) << "no handler took " << handled_line(id);
}
