// Feeds arbitrary bytes to the map-phase processor, delivered in pieces as a socket would, on a
// clock that moves on between polls and sometimes with a walk grid loaded: every packet must be
// handled, skipped, waited for or end the session through the error path, without reading
// outside the buffer and without stalling (bytes left waiting when the input ends must end the
// session once no byte has come for 30 s). Sends go nowhere (a gateway session without a
// connection drops them); no connection is opened.
#include "../tests/support/kesh_net_probe.h"
#include "net/kesh_net.h"
#include "resources/altitude.h"

#include <cstddef>
#include <cstdint>

namespace {

KeshNet::TimePoint s_now;
KeshNet::TimePoint fake_now() { return s_now; }

const Altitude& grid()
{
    static const Altitude g = [] {
        Altitude a;
        a.width = 48;
        a.height = 40;
        a.cells.resize(static_cast<size_t>(a.width) * static_cast<size_t>(a.height));
        for (size_t i = 0; i < a.cells.size(); ++i)
            a.cells[i].flags = (i % 7 == 3) ? 0 : ALTITUDE_WALKABLE;
        return a;
    }();
    return g;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t mode = data[0];
    const size_t piece = 1 + data[1] % 128; // bytes delivered per poll
    const int step_ms = data[2] * 8;        // clock step between polls
    data += 3;
    size -= 3;

    // Start the clock near a wrap of the 32-bit millisecond counter now and then.
    s_now = KeshNet::TimePoint(std::chrono::milliseconds((mode & 16) ? 0xFFFFFF00ull : 3600000ull));
    KeshNet net;
    net.clock_ = &fake_now;
    net.use_websocket_ = true; // no gateway connection: sends are dropped
    net.pending_palettes_path_ = "/nonexistent-dir/pending_palettes.dat";
    net.account_.account_id = 2000001;
    net.character_.entity_id = (mode & 2) ? 2000001 : 0;
    net.character_.map_name = "town01";
    KeshNetProbe::set_state(net, (mode & 1) ? IN_GAME : MAP_ENTER_SENT);
    if (mode & 4)
        net.altitude_ = &grid();

    size_t at = 0;
    int idle_polls = 0;
    while (net.state() == MAP_ENTER_SENT || net.state() == IN_GAME) {
        if (at < size) {
            const size_t n = size - at < piece ? size - at : piece;
            KeshNetProbe::rx(net).insert(KeshNetProbe::rx(net).end(), data + at, data + at + n);
            at += n;
        }
        const size_t before = KeshNetProbe::rx(net).size();
        KeshNetProbe::process_map(net);
        if (KeshNetProbe::rx(net).size() > before)
            __builtin_trap(); // the processor never adds bytes
        if (at < size) {
            s_now += std::chrono::milliseconds(step_ms);
        } else {
            // Everything delivered: the rest drains, or waits for bytes that will not come, and
            // a wait without a byte ends the session within 30 s of polling, a second a poll.
            s_now += std::chrono::seconds(1);
            if (KeshNetProbe::rx(net).size() == before && ++idle_polls > 3 && KeshNetProbe::rx(net).empty())
                break;
            if (idle_polls > 40)
                __builtin_trap(); // a wait that never ends
        }
        if (net.world_.recent_vanish.size() > size)
            __builtin_trap();
    }
    // Entities never outnumber the packets that could have made them. Each live entity came from
    // a packet of its own: a ground item (0x009D/0x009E 17 bytes, 0x084B 20) or a spawn (103 to
    // 110 bytes, which may carry type 2 as well) makes a type-2 entity; a spawn makes any other
    // type, and a status icon for the own id (0x0196, 9 bytes at least) makes the own entity:
    // the preset own id once, every further own id needs its 0x0283 (6 bytes) first.
    size_t ground = 0;
    size_t other = 0;
    for (const auto& [id, e] : net.world_.entities)
        ++(e.type == 2 ? ground : other);
    const uint64_t least_bytes = 17ull * ground + 15ull * (other > 0 ? other - 1 : 0);
    if (least_bytes > size)
        __builtin_trap();
    for (const auto& [id, e] : net.world_.entities) {
        if (e.id != id || e.path.count < 0 || e.path.count > 64 || e.name[23] != 0)
            __builtin_trap();
        if (e.hat_effects.size() > 32768)
            __builtin_trap();
    }
    return 0;
}
