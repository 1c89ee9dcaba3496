// Feeds map-phase packets of the status, item, combat and skill topics, built from arbitrary
// bytes, through the map-phase packet loop in pieces as a socket would deliver them, with some
// requests in between. Every packet must be handled, waited for or end the session through the
// error path, without reading outside its bytes; the inventory never holds one index twice and
// the cooldowns never hold one skill twice. Requests go nowhere (a gateway session without a
// connection drops what is sent).
#include "../tests/support/kesh_net_probe.h"
#include "net/kesh_net.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Id {
    uint16_t id;
    uint16_t fixed; // total length; 0 for a packet whose length is at +2
};

// The packets of the four topics.
// clang-format off
constexpr Id IDS[] = {
    {0x00B0, 8},  {0x00B1, 8},  {0x0141, 14}, {0x00BD, 44}, {0x00BE, 5},  {0x07F6, 14}, {0x0196, 9},
    {0x0983, 29}, {0x0984, 28}, {0x0119, 13}, {0x0B05, 0},  {0x0991, 0},  {0x0A0D, 0},  {0x0A0C, 56},
    {0x00AF, 6},  {0x07FA, 8},  {0x0999, 11}, {0x099A, 9},  {0x01C8, 13}, {0x013A, 4},  {0x013B, 4},
    {0x013C, 4},  {0x0177, 0},  {0x0179, 5},  {0x009D, 17}, {0x009E, 17}, {0x084B, 20}, {0x00A1, 6},
    {0x07E2, 8},  {0x0B66, 0},  {0x02F0, 10}, {0x02F2, 2},  {0x008A, 29}, {0x08C8, 34}, {0x01DE, 33},
    {0x09CB, 17}, {0x0117, 18}, {0x09CA, 23}, {0x0120, 6},  {0x01AC, 6},  {0x0110, 10}, {0x07FB, 25},
    {0x01B9, 6},  {0x013D, 6},  {0x0A27, 8},  {0x080E, 14}, {0x0977, 14}, {0x0148, 8},  {0x019B, 10},
    {0x01F3, 10}, {0x01D0, 8},  {0x01E1, 8},  {0x01B1, 7},  {0x010F, 0},  {0x010E, 11}, {0x0111, 39},
    {0x07E1, 15}, {0x0441, 4},  {0x043D, 8},  {0x0147, 39},
};
// clang-format on
constexpr size_t ID_COUNT = sizeof IDS / sizeof IDS[0];

// Reads input bytes; zeros once they run out.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    bool done() const { return at >= size; }
};

// One packet: a chosen id, for variable packets a chosen length (small ones favoured, and the
// sizes of whole records), then body bytes from the input.
std::vector<uint8_t> next_packet(Input& in)
{
    const uint8_t pick = in.byte();
    std::vector<uint8_t> p;
    if (pick == 0xFF) { // raw bytes: whatever the framing makes of them
        const size_t n = 1 + in.byte() % 32;
        for (size_t i = 0; i < n; ++i)
            p.push_back(in.byte());
        return p;
    }
    const Id& id = IDS[pick % ID_COUNT];
    size_t len = id.fixed;
    if (len == 0) {
        const uint8_t shape = in.byte();
        switch (shape % 4) {
        case 0:
            len = shape / 4;
            break; // 0..63, also below 4
        case 1:
            len = 4 + (shape / 4 % 4) * 24 + (shape / 16) * 57 % 61;
            break; // list-sized
        case 2:
            len = 4 + (shape / 4) * 37 % 1000;
            break; // skill-list-sized
        default:
            len = static_cast<size_t>(in.byte()) | (static_cast<size_t>(in.byte()) << 8);
            break;
        }
        if (id.id == 0x0B05 && shape % 7 == 0)
            len = 968;
    }
    if (len > 6000)
        len = 6000;
    p.resize(len < 2 ? 2 : len);
    p[0] = static_cast<uint8_t>(id.id);
    p[1] = static_cast<uint8_t>(id.id >> 8);
    if (id.fixed == 0 && p.size() >= 4) {
        p[2] = static_cast<uint8_t>(len);
        p[3] = static_cast<uint8_t>(len >> 8);
    }
    for (size_t i = id.fixed == 0 ? 4 : 2; i < p.size(); ++i)
        p[i] = in.byte();
    return p;
}

void request(KeshNet& net, uint8_t which, uint8_t arg)
{
    switch (which % 12) {
    case 0:
        net.send_attack(arg, arg & 1);
        break;
    case 1:
        net.send_use_skill(arg, static_cast<int16_t>(arg & 3));
        break;
    case 2:
        net.send_use_skill_to_ground(arg, 0, arg, arg);
        break;
    case 3:
        net.send_equip_item(arg, arg);
        break;
    case 4:
        net.send_drop_item(arg, static_cast<int16_t>(arg - 2));
        break;
    case 5:
        net.send_pickup_item(arg);
        break;
    case 6:
        net.send_identify_item(arg);
        break;
    case 7:
        net.send_skill_up(arg);
        break;
    case 8:
        KeshNetProbe::apply_par_change(net, arg % 60, static_cast<int32_t>(arg * 0x01010101u));
        break;
    case 9:
        net.drain_combat_events();
        break;
    case 10:
        net.character_.weapon = arg < 128 ? 1710u : 2u;
        break;
    default:
        net.own_.sitting = !net.own_.sitting;
        break;
    }
}

void check(const KeshNet& net)
{
    for (size_t i = 0; i < net.inventory_.items.size(); ++i)
        for (size_t j = i + 1; j < net.inventory_.items.size(); ++j)
            if (net.inventory_.items[i].index == net.inventory_.items[j].index)
                __builtin_trap();
    for (size_t i = 0; i < net.skills_.cooldowns.size(); ++i)
        for (size_t j = i + 1; j < net.skills_.cooldowns.size(); ++j)
            if (net.skills_.cooldowns[i].skill_id == net.skills_.cooldowns[j].skill_id)
                __builtin_trap();
    for (const SkillEntry& s : net.skills_.list)
        if (s.name[sizeof s.name - 1] != 0)
            __builtin_trap();
    if (net.chat_.log.size() > KeshNet::CHAT_LOG_MAX)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    Input in{data, size};
    const uint8_t mode = in.byte();
    const size_t piece = 1 + in.byte() % 97; // bytes delivered per call

    KeshNet net;
    net.use_websocket_ = true; // no gateway connection: requests are dropped
    KeshNetProbe::set_state(net, (mode & 1) ? MAP_ENTER_SENT : IN_GAME);
    net.account_.account_id = 2000001;
    net.character_.entity_id = (mode & 2) ? 2000001 : 110000001;
    net.world_.entities[5001].id = 5001;
    net.world_.entities[net.character_.entity_id].id = net.character_.entity_id;

    std::vector<uint8_t> stream;
    while (!in.done() && stream.size() < 200000) {
        const std::vector<uint8_t> p = next_packet(in);
        stream.insert(stream.end(), p.begin(), p.end());
    }

    size_t at = 0;
    int step = 0;
    while (at < stream.size() && (net.state() == IN_GAME || net.state() == MAP_ENTER_SENT)) {
        const size_t n = stream.size() - at < piece ? stream.size() - at : piece;
        KeshNetProbe::rx(net).insert(KeshNetProbe::rx(net).end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                                     stream.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        KeshNetProbe::process_map(net);
        if ((mode & 4) && ++step % 3 == 0)
            request(net, stream[at - 1], stream[at / 2]);
        check(net);
    }
    // Whatever stayed buffered is an incomplete packet: one more call changes nothing.
    const size_t left = KeshNetProbe::rx(net).size();
    if (net.state() == IN_GAME || net.state() == MAP_ENTER_SENT) {
        KeshNetProbe::process_map(net);
        if (KeshNetProbe::rx(net).size() > left)
            __builtin_trap();
    }
    check(net);
    return 0;
}
