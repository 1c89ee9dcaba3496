// Feeds arbitrary packets to the chat, chat-room, party, friend and guild handlers of KeshNet:
// each record of the input picks a handler and gives the packet's bytes, with a length anywhere
// from the handler's fixed part up. The handlers must read only inside the packet, keep every
// text terminated and keep every server-driven list within its bound.
#include "../tests/support/kesh_net_probe.h"
#include "net/kesh_net.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

bool terminated(const char* s, size_t n) { return strnlen(s, n) < n; }

void check(const KeshNet& net)
{
    if (net.chat_.log.size() > KeshNet::CHAT_LOG_MAX ||
        net.chat_rooms_.current.lines.size() > ChatRoomState::LINES_MAX ||
        net.chat_.available_commands.size() > KeshNet::AVAILABLE_COMMANDS_MAX)
        __builtin_trap();
    if (!terminated(net.party_.list_name, 24) || !terminated(net.affiliation_.party_name, 24) ||
        !terminated(net.party_.invite_name, 24) || !terminated(net.friends_.request_name, 24) ||
        !terminated(net.affiliation_.guild_name, 24) || !terminated(net.guild_.name, 24) ||
        !terminated(net.guild_.master, 24) || !terminated(net.guild_.notice_subject, 60) ||
        !terminated(net.guild_.notice_body, 120))
        __builtin_trap();
    for (const PartyMember& m : net.party_.members)
        if (!terminated(m.name, 24) || !terminated(m.map, 16))
            __builtin_trap();
    for (const FriendEntry& f : net.friends_.list)
        if (!terminated(f.name, 24))
            __builtin_trap();
    for (size_t i = 0; i < GuildInfo::POSITIONS; ++i)
        if (!terminated(net.guild_.position_names[i], 28))
            __builtin_trap();
    for (const GuildMember& m : net.guild_.members)
        if (!terminated(m.name, 24) || !terminated(net.guild_.position_title(m.position), 28))
            __builtin_trap();
    for (const auto& [id, e] : net.world_.entities)
        if (!terminated(e.guild_name, 24))
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<KeshNetSocialProbe::Handler> HANDLERS = KeshNetSocialProbe::handlers();
    if (size < 1 || HANDLERS.empty())
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;

    KeshNet net;
    KeshNetProbe::set_state(net, IN_GAME); // no socket: nothing here sends
    net.account_.account_id = 2000001;
    net.character_.char_id = 150001;
    net.character_.entity_id = (mode & 1) ? 2000001 : 110000001;
    std::strcpy(net.character_.name, "Hero");
    net.world_.entities[net.character_.entity_id].id = net.character_.entity_id;
    net.world_.entities[500].id = 500;
    net.chat_.capture_commands = mode & 2;
    net.chat_.commands_captured = mode & 4;

    // Records: [handler selector][extra length, 2 bytes][bytes after the packet id, as many as
    // the length needs; missing ones are zero].
    size_t at = 0;
    std::vector<uint8_t> packet;
    while (at + 3 <= size) {
        const KeshNetSocialProbe::Handler& h = HANDLERS[data[at] % HANDLERS.size()];
        size_t len = h.min_len;
        if (h.variable)
            len += static_cast<size_t>(data[at + 1] | (data[at + 2] << 8)) % (0x10000 - h.min_len);
        at += 3;
        packet.assign(len, 0);
        packet[0] = static_cast<uint8_t>(h.id);
        packet[1] = static_cast<uint8_t>(h.id >> 8);
        const size_t body = std::min(len - 2, size - at);
        std::memcpy(packet.data() + 2, data + at, body);
        at += body;
        if (h.variable) {
            packet[2] = static_cast<uint8_t>(len);
            packet[3] = static_cast<uint8_t>(len >> 8);
        }
        // An exact-size copy, so a read past the packet is caught.
        std::vector<uint8_t> exact(packet.begin(), packet.end());
        KeshNetSocialProbe::call(net, h, exact.data(), exact.size());
        check(net);
    }
    return 0;
}
