// Feeds arbitrary bytes to the map-phase packet loop of an in-game KeshNet, weighted toward the
// world-cue, cart and storage, NPC dialog and shop, and quest packets, with the dialog and
// shop requests mixed in as the game loop would call them. Every packet must be handled, waited
// for or end the session through the error path; names that become paths stay checked, fixed
// text stays terminated, lists never grow beyond what the bytes could describe and the camera
// cue holds numbers only.
//
// Input: byte 0 chooses raw mode (odd: the rest goes to the loop as it is, in pieces of byte 1)
// or built mode (even): a sequence of steps, each a selector byte, then for a packet its
// declared length (variable packets) and its body taken from the input.
#include "../tests/support/kesh_net_probe.h"
#include "net/kesh_net.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Id {
    uint16_t id;
    uint16_t fixed; // total length; 0 = variable (u16 length at +2)
};

// The packets of this target's topics, with their lengths.
// clang-format off
constexpr Id IDS[] = {
    {0x0B68, 12}, {0x0A78, 15}, {0x08E2, 27}, {0x07FE, 26},  {0x01D3, 35},  {0x0144, 23}, {0x0446, 14},
    {0x0993, 0},  {0x0A0F, 0},  {0x0121, 14}, {0x0125, 8},   {0x0995, 0},   {0x0A10, 0},  {0x0A0A, 47},
    {0x00F6, 8},  {0x00F2, 6},  {0x00F8, 2},  {0xE803, 2},   {0x00B4, 0},   {0x00B5, 6},  {0x00B6, 6},
    {0x00B7, 0},  {0x0142, 6},  {0x01D4, 6},  {0x01B3, 67},  {0x08D6, 6},   {0x08B3, 0},  {0x0B65, 7},
    {0x00C4, 6},  {0x00C6, 0},  {0x00C7, 0},  {0x00CA, 3},   {0x00CB, 3},   {0x09F8, 0},  {0x09F9, 143},
    {0x09FA, 0},  {0x02B4, 6},  {0x08FE, 0},
};
// clang-format on
constexpr size_t ID_COUNT = sizeof IDS / sizeof IDS[0];
constexpr size_t REQUESTS = 8; // selectors past the packets call a request

// Small ids so that packets name the entities and NPCs that exist.
constexpr uint32_t ENTITY_IDS[] = {1, 2, 3, 4};

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// What must hold after every step.
void check_state(const KeshNet& net, size_t total_input)
{
    check(net.cues_.nav_map[sizeof net.cues_.nav_map - 1] == '\0');
    for (float v : net.cues_.camera_info)
        check(std::isfinite(v)); // the camera never takes a value that is no number
    for (const SoundRequest& s : net.cues_.sound_requests)
        check(s.is_bgm ? KeshNet::is_safe_server_name(s.file) : KeshNet::is_safe_archive_subpath(s.file));
    check(net.npc_.dialog.cutin_image.empty() || KeshNet::is_safe_archive_subpath(net.npc_.dialog.cutin_image));
    for (const QuestEntry& q : net.quests_)
        for (const QuestObjective& o : q.objectives)
            check(o.target_name[sizeof o.target_name - 1] == '\0');
    // Every list item comes from at least 10 input bytes (the smallest record).
    const size_t bound = total_input / 10 + 16;
    check(net.cart_.size() <= bound && net.storage_.items.size() <= bound && net.quests_.size() <= bound);
    check(net.shop_.buy_list.size() <= bound && net.shop_.sell_list.size() <= bound);
    check(net.npc_.dialog.menu.size() <= total_input + 1);
    check(net.npc_.dialog.text.size() <= total_input + 1);
}

void request(KeshNet& net, uint8_t which, uint8_t arg)
{
    switch (which % REQUESTS) {
    case 0:
        net.npc_next();
        break;
    case 1:
        net.npc_menu_select(arg);
        break;
    case 2:
        net.npc_menu_cancel();
        break;
    case 3:
        net.npc_close();
        break;
    case 4:
        net.send_input_str(net.npc_.dialog.npc_id, std::string(arg, 'x'));
        break;
    case 5:
        net.send_npc_click(ENTITY_IDS[arg % 4]);
        break;
    case 6:
        net.send_storage_close();
        break;
    default:
        net.send_buy_items({{arg, 501}});
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    const size_t piece = 1 + data[1] % 64;
    data += 2;
    size -= 2;

    KeshNet net;
    net.use_websocket_ = true; // requests go nowhere: no connection is open
    KeshNetProbe::set_state(net, IN_GAME);
    net.account_.account_id = 2000001;
    net.character_.entity_id = 2000001;
    for (uint32_t id : ENTITY_IDS) {
        Entity e;
        e.id = id;
        std::strcpy(e.name, id % 2 ? "Npc#tag" : "Npc");
        net.world_.entities[id] = e;
    }

    if (mode & 1) {
        size_t at = 0;
        while (at < size && net.state() == IN_GAME) {
            const size_t n = size - at < piece ? size - at : piece;
            KeshNetProbe::rx(net).insert(KeshNetProbe::rx(net).end(), data + at, data + at + n);
            at += n;
            KeshNetProbe::process_map(net);
            check_state(net, size);
        }
        return 0;
    }

    size_t at = 0;
    while (at < size && net.state() == IN_GAME) {
        const uint8_t sel = data[at++];
        if (sel % (ID_COUNT + REQUESTS) >= ID_COUNT) {
            request(net, sel / (ID_COUNT + REQUESTS), at < size ? data[at++] : 0);
            check_state(net, size);
            continue;
        }
        const Id& id = IDS[sel % (ID_COUNT + REQUESTS)];
        std::vector<uint8_t> pkt;
        pkt.push_back(static_cast<uint8_t>(id.id));
        pkt.push_back(static_cast<uint8_t>(id.id >> 8));
        size_t body;
        if (id.fixed == 0) {
            // Declared length from the input (may lie); the body is what follows, at most that.
            uint16_t declared = 0;
            if (at + 2 <= size) {
                declared = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
                at += 2;
            }
            pkt.push_back(static_cast<uint8_t>(declared));
            pkt.push_back(static_cast<uint8_t>(declared >> 8));
            body = declared > 4 ? declared - 4u : 0u;
        } else {
            body = id.fixed - 2u;
        }
        const size_t take = size - at < body ? size - at : body;
        pkt.insert(pkt.end(), data + at, data + at + take);
        at += take;
        KeshNetProbe::rx(net).insert(KeshNetProbe::rx(net).end(), pkt.begin(), pkt.end());
        KeshNetProbe::process_map(net);
        check_state(net, size);
        // The game loop takes the queues once per frame.
        if (sel & 0x80) {
            net.cues_.sound_requests.clear();
            net.cues_.viewpoint_marks.clear();
        }
    }
    return 0;
}
