// Social: public chat, whispers and chat rooms (opened by players or monsters, entered, left).

#include "connection.h"

#include "fixtures/map_packets.h"
#include "platform/time.h"

#include <algorithm>

using local_server::field;
using local_server::printable;
using local_server::rd16;
using local_server::rd32;

// =============================================================================================
// Public chat
// =============================================================================================

// Whether the connection may say this line now: at most MAX_CHAT_LINE bytes, no control byte
// (a line break would show the rest as a row of its own, under whatever name it starts with; an
// escape, a bell or a delete is no text either), and at most chat_lines_per_second lines a
// second. A line that may not is refused whole and its speaker told: one too long or with a
// control byte each time, one too many once in its second (a flood writes one report line a
// second, not one a line).
bool LocalServer::may_say_(Connection& c, const std::string& head, const std::string& line)
{
    if (line.size() > MAX_CHAT_LINE) {
        refused_(c, head + " refused: " + std::to_string(line.size()) + " bytes, more than " +
                        std::to_string(MAX_CHAT_LINE));
        tell_(c, "Your line is too long to be said: at most " + std::to_string(MAX_CHAT_LINE) + " bytes.");
        return false;
    }
    if (local_server::has_control_byte(line)) {
        refused_(c, head + " refused: a control character");
        tell_(c, "Your line holds a control character (a line break, a tab, ...) and is not said.");
        return false;
    }
    const uint64_t now = platform::steady_ms();
    if (c.chat_lines == 0 || now - c.chat_second >= 1000) {
        c.chat_second = now;
        c.chat_lines = 0;
    }
    if (++c.chat_lines <= chat_lines_per_second)
        return true;
    if (c.chat_lines == chat_lines_per_second + 1) {
        refused_(c, head + " refused: more than " + std::to_string(chat_lines_per_second) + " lines in a second");
        tell_(c, "You speak too fast: at most " + std::to_string(chat_lines_per_second) + " lines a second.");
    }
    return false;
}

namespace {

// What a chat line says: the text after the name the client puts before " : ", or the whole
// line when it has none.
std::string said_in(const std::string& line)
{
    const size_t colon = line.find(" : ");
    return colon == std::string::npos ? line : line.substr(colon + 3);
}

} // namespace

std::string LocalServer::spoken_by_(const Connection& c, const std::string& line)
{
    return c.character.name + " : " + said_in(line);
}

// 0x00F3: length at +2 (at least 4, checked by the framing), "name : text" from +4. A text
// that starts with "@" is a command for the server (chat_commands.cpp); any other line comes
// back to its speaker (0x008E, which the client shows as its own line) and goes to everyone
// else on the map (0x008D), under the speaker's own name.
void LocalServer::report_chat_(Connection& c, const uint8_t* p, size_t n)
{
    const std::string line = field(p + 4, n - 4);
    if (!may_say_(c, "0x00F3 chat", line))
        return;
    report_("0x00F3 chat text=" + printable(line));
    if (chat_command_(c, said_in(line)))
        return;
    const std::string spoken = spoken_by_(c, line);
    send_(c, fixtures::own_chat_008e(spoken).bytes());
    if (!c.on_map())
        return;
    const fixtures::ByteWriter heard = fixtures::public_chat_008d(c.account_id, spoken);
    if (const ChatRoom* room = room_(c.chat_room)) { // said in a chat room: its members hear it
        to_room_(*room, heard.bytes(), &c);
        return;
    }
    to_map_(c.map, heard.bytes(), &c);
}

// 0x0096: the addressee's name (24 bytes) at +4, the message from +28. A player on a map of that
// name gets it (0x0097) and the sender the result (0x09DF): 0 sent, 1 nobody of that name
// online, 3 not sent (too long or too fast, the sender told why). Pilgrim answers as well.
void LocalServer::whisper_(Connection& c, const uint8_t* p, size_t n)
{
    constexpr uint8_t SENT = 0, NOT_ONLINE = 1, NOT_SENT = 3;
    const std::string to = field(p + 4, 24);
    const std::string text = field(p + 28, n - 28);
    const std::string head = "0x0096 whisper to=" + printable(to);
    if (!may_say_(c, head, text)) {
        send_(c, fixtures::whisper_result_09df(NOT_SENT).bytes());
        return;
    }
    Connection* receiver = nullptr;
    for (const auto& other : connections_)
        if (other->in_map() && other->character.name == to)
            receiver = other.get();
    if (!receiver && to != sample_world::PILGRIM_NAME) {
        refused_(c, head + " refused: not online");
        send_(c, fixtures::whisper_result_09df(NOT_ONLINE).bytes());
        return;
    }
    report_(head + " sent text=" + printable(text));
    send_(c, fixtures::whisper_result_09df(SENT).bytes());
    if (receiver)
        send_(*receiver, fixtures::whisper_0097(c.character.name, text).bytes());
    else
        send_(c, fixtures::whisper_0097(sample_world::PILGRIM_NAME, PILGRIM_WHISPER_ANSWER).bytes());
}

void LocalServer::monster_say(size_t index, const std::string& text)
{
    if (index >= monsters_.size())
        return;
    const Monster& m = monsters_[index];
    const fixtures::ByteWriter w = fixtures::public_chat_008d(m.id, m.name + " : " + text);
    to_map_(sample_world::MAP_NAME, w.bytes()); // where the monsters stand
    report_("monster " + std::to_string(m.id) + " says " + text);
}

// =============================================================================================
// Chat rooms
// =============================================================================================

namespace {

// The sign's type byte: 1 public, 0 with a password.
uint8_t room_type(bool is_public) { return is_public ? 1 : 0; }

// A name as a room's member field holds it: at most 23 bytes.
std::string member_name(const std::string& name) { return name.substr(0, 23); }

} // namespace

LocalServer::ChatRoom* LocalServer::room_(uint32_t id)
{
    for (ChatRoom& room : rooms_)
        if (room.id == id && id != 0)
            return &room;
    return nullptr;
}

// To the room's members that are a client's player (but `except`).
void LocalServer::to_room_(const ChatRoom& room, const std::vector<uint8_t>& bytes, const Connection* except)
{
    for (const RoomMember& m : room.members)
        if (Connection* member = online_(m.char_id); member && member != except)
            send_(*member, bytes);
}

// To every client whose player stands on the map (but `except`).
void LocalServer::to_map_(const std::string& map, const std::vector<uint8_t>& bytes, const Connection* except)
{
    for (auto& c : connections_)
        if (c->on_map(map) && c.get() != except)
            send_(*c, bytes);
}

// The room's sign (0x00D7) or its changed settings (0x00DF).
fixtures::ByteWriter LocalServer::room_sign_(const ChatRoom& room, bool changed)
{
    const uint16_t users = static_cast<uint16_t>(room.members.size());
    return changed ? fixtures::room_changed_00df(room.owner, room.id, room.limit, users, room_type(room.is_public),
                                                 room.title)
                   : fixtures::room_sign_00d7(room.owner, room.id, room.limit, users, room_type(room.is_public),
                                              room.title);
}

void LocalServer::room_sign_to_map_(const ChatRoom& room) { to_map_(room.map, room_sign_(room, false).bytes()); }

void LocalServer::room_signs_to_(Connection& c)
{
    for (const ChatRoom& room : rooms_)
        if (room.map == c.map)
            send_(c, room_sign_(room, false).bytes());
}

void LocalServer::monster_room(size_t index, uint32_t room_id, const std::string& title, uint16_t users, uint16_t limit,
                               bool is_public)
{
    if (index >= monsters_.size() || room_id == 0)
        return;
    std::erase_if(rooms_, [&](const ChatRoom& r) { return r.id == room_id; });
    if (rooms_.size() >= local_server::MAX_ROOMS) {
        report_("monster room refused " + std::to_string(room_id) + ": too many rooms");
        return;
    }
    const Monster& m = monsters_[index];
    ChatRoom room;
    room.id = room_id;
    room.owner = m.id;
    room.map = sample_world::MAP_NAME;
    room.title = title.substr(0, local_server::ROOM_TITLE);
    room.password = is_public ? "" : MONSTER_ROOM_PASSWORD;
    room.limit = std::clamp<uint16_t>(limit, 1, local_server::ROOM_SIZE);
    room.is_public = is_public;
    room.members.push_back({0, member_name(m.name)});
    for (uint16_t i = 1; i < std::min(users, room.limit); ++i)
        room.members.push_back({0, member_name(m.name + "'s guest " + std::to_string(i))});
    rooms_.push_back(room);
    room_sign_to_map_(rooms_.back());
    report_("monster " + std::to_string(m.id) + " opens room " + std::to_string(room_id));
}

// 0x00D5: limit at +4, type at +6 (1 public), password (8 bytes) at +7, the title from +15 to the
// end (length checked by the framing: at least 15). The limit is kept in 2..ROOM_SIZE. A title
// that is empty, too long or holds a control byte is refused (0x00D6 result 3).
void LocalServer::create_room_(Connection& c, const uint8_t* p, size_t n)
{
    const std::string title = field(p + 15, n - 15);
    const uint16_t limit = std::clamp<uint16_t>(rd16(p + 4), 2, local_server::ROOM_SIZE);
    const bool is_public = p[6] != 0;
    uint8_t result = 0;
    const char* why = nullptr;
    if (room_(c.chat_room))
        result = 1, why = "in a room already";
    else if (rooms_.size() >= local_server::MAX_ROOMS)
        result = 2, why = "too many rooms";
    else if (title.empty() || title.size() > local_server::ROOM_TITLE)
        result = 3, why = "a bad title";
    else if (local_server::has_control_byte(title)) // the sign shows it to everyone on the map
        result = 3, why = "a control character in the title";
    if (why) {
        refused_(c, std::string("0x00D5 create refused: ") + why);
        if (result != 0)
            send_(c, fixtures::room_created_00d6(result).bytes());
        return;
    }
    while (room_(next_room_) || next_room_ == 0)
        ++next_room_;
    ChatRoom room;
    room.id = next_room_++;
    room.owner = c.account_id;
    room.map = c.map;
    room.title = title;
    room.password = is_public ? "" : field(p + 7, 8);
    room.limit = limit;
    room.is_public = is_public;
    room.members.push_back({c.char_id, member_name(c.character.name)});
    rooms_.push_back(room);
    c.chat_room = room.id;
    report_("0x00D5 create room=" + std::to_string(room.id) + " title=" + printable(title) +
            " limit=" + std::to_string(limit) + " public=" + std::to_string(room_type(is_public)));
    send_(c, fixtures::room_created_00d6(0).bytes());
    room_sign_to_map_(rooms_.back());
}

// 0x00D9: room id at +2, password (8 bytes) at +6; only the password's length is reported.
void LocalServer::join_room_(Connection& c, const uint8_t* p, size_t)
{
    const std::string password = field(p + 6, 8);
    const std::string head =
        "0x00D9 join room=" + std::to_string(rd32(p + 2)) + " password_bytes=" + std::to_string(password.size());
    ChatRoom* room = room_(rd32(p + 2));
    uint8_t result = 0;
    const char* why = nullptr;
    if (!room || room->map != c.map)
        result = 4, why = "no such room here";
    else if (room_(c.chat_room))
        result = 4, why = "in a room already";
    else if (room->members.size() >= room->limit)
        result = 0, why = "full";
    else if (!room->is_public && password != room->password)
        result = 1, why = "wrong password";
    if (why) {
        refused_(c, head + " refused: " + why);
        send_(c, fixtures::room_refused_00da(result).bytes());
        return;
    }
    const std::string name = member_name(c.character.name);
    room->members.push_back({c.char_id, name});
    c.chat_room = room->id;
    const uint16_t users = static_cast<uint16_t>(room->members.size());
    to_room_(*room, fixtures::room_member_in_00dc(users, name).bytes(), &c);
    std::vector<std::pair<uint32_t, std::string>> members;
    for (size_t i = 0; i < room->members.size(); ++i)
        members.emplace_back(i == 0 ? 0 : 1, room->members[i].name);
    send_(c, fixtures::room_entered_00db(room->id, members).bytes());
    report_(head + " entered");
    room_sign_to_map_(*room);
}

// 0x00E3: the player leaves its room.
void LocalServer::leave_room_(Connection& c, const uint8_t*, size_t)
{
    if (!room_(c.chat_room)) {
        refused_(c, "0x00E3 leave refused: not in a room");
        return;
    }
    report_("0x00E3 leave room=" + std::to_string(c.chat_room));
    quit_room_(c);
}

// Every member learns that the player left (the player too); an owner's room passes to the next
// member who is a player, or closes when none is left.
void LocalServer::quit_room_(Connection& c)
{
    ChatRoom* room = room_(c.chat_room);
    c.chat_room = 0;
    if (!room)
        return;
    const auto me = std::find_if(room->members.begin(), room->members.end(),
                                 [&](const RoomMember& m) { return m.char_id == c.char_id; });
    if (me == room->members.end())
        return;
    const bool owner = me == room->members.begin();
    const std::string name = me->name;
    const fixtures::ByteWriter out =
        fixtures::room_member_out_00dd(static_cast<uint16_t>(room->members.size() - 1), name, 0);
    to_room_(*room, out.bytes(), &c);
    send_(c, out.bytes());
    room->members.erase(me);
    const bool players_left =
        std::any_of(room->members.begin(), room->members.end(), [](const RoomMember& m) { return m.char_id != 0; });
    if (owner && !players_left) {
        const uint32_t id = room->id;
        const std::string map = room->map;
        std::erase_if(rooms_, [id](const ChatRoom& r) { return r.id == id; });
        to_map_(map, fixtures::room_closed_00d8(id).bytes());
        report_("room closed " + std::to_string(id));
        return;
    }
    if (owner) {
        // The first player among the rest owns it now, and stands first.
        const auto next = std::find_if(room->members.begin(), room->members.end(),
                                       [](const RoomMember& m) { return m.char_id != 0; });
        std::rotate(room->members.begin(), next, next + 1);
        const Connection* heir = online_(room->members.front().char_id);
        room->owner = heir ? heir->account_id : 0;
        to_room_(*room, fixtures::room_role_00e1(0, room->members.front().name).bytes());
        to_map_(room->map, room_sign_(*room, true).bytes());
        report_("room " + std::to_string(room->id) + " owner " + printable(room->members.front().name));
        return;
    }
    room_sign_to_map_(*room);
}
