// Social: public chat and chat rooms (the signs monsters open, joining one).

#include "connection.h"

#include "fixtures/map_packets.h"

using local_server::field;
using local_server::printable;
using local_server::rd32;

// =============================================================================================
// Public chat
// =============================================================================================

// 0x00F3: length at +2 (at least 4, checked by the framing), "name : text" from +4. A text
// that starts with "@" is a command for the server (chat_commands.cpp); any other line comes
// back to its speaker (0x008E, which the client shows as its own line) and goes to everyone
// else on the map (0x008D).
void LocalServer::report_chat_(Connection& c, const uint8_t* p, size_t n)
{
    const std::string line = field(p + 4, n - 4);
    report_("0x00F3 chat text=" + printable(line));
    const size_t colon = line.find(" : ");
    const std::string said = colon == std::string::npos ? line : line.substr(colon + 3);
    if (c.in_map && chat_command_(c, said))
        return;
    send_(c, fixtures::own_chat_008e(line).bytes());
    if (!c.in_map || !c.map_loaded)
        return;
    const fixtures::ByteWriter heard = fixtures::public_chat_008d(c.account_id, line);
    for (auto& other : connections_)
        if (other.get() != &c && other->in_map && other->map_loaded && other->map == c.map)
            send_(*other, heard.bytes());
}

void LocalServer::monster_say(size_t index, const std::string& text)
{
    if (index >= monsters_.size())
        return;
    const Monster& m = monsters_[index];
    const fixtures::ByteWriter w = fixtures::public_chat_008d(m.id, m.name + " : " + text);
    for (auto& c : connections_)
        if (c->in_map && c->map_loaded)
            send_(*c, w.bytes());
    report_("monster " + std::to_string(m.id) + " says " + text);
}

// =============================================================================================
// Chat rooms
// =============================================================================================

void LocalServer::monster_room(size_t index, uint32_t room_id, const std::string& title, uint16_t users, uint16_t limit,
                               bool is_public)
{
    if (index >= monsters_.size())
        return;
    const Monster& m = monsters_[index];
    const fixtures::ByteWriter w = fixtures::room_sign_00d7(m.id, room_id, limit, users, is_public ? 1 : 0, title);
    for (auto& c : connections_)
        if (c->in_map && c->map_loaded)
            send_(*c, w.bytes());
    report_("monster " + std::to_string(m.id) + " opens room " + std::to_string(room_id));
}

// 0x00D9: room id at +2, password (8 bytes) at +6; only the password's length is reported.
void LocalServer::join_room_(Connection&, const uint8_t* p)
{
    report_("0x00D9 join room=" + std::to_string(rd32(p + 2)) +
            " password_bytes=" + std::to_string(field(p + 6, 8).size()));
}
