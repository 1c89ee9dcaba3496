// KeshNet: chat. Public, party, guild and whisper chat with the local whisper echo, server
// broadcasts and channel messages, the capture of the server's command listing, and chat rooms
// (the signs announced on the map and the room the player is in, with its own log).

#include "net/kesh_net.h"
#include "net/packet_read.h"
#include "platform/ascii.h"

#include "services/log.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace {

// ---------------------------------------------------------------------------------------------
// Text fields of incoming packets
// ---------------------------------------------------------------------------------------------

// The bytes from `from` to the end of the packet, trailing NUL bytes removed (inner ones stay).
std::string text_to_end(const uint8_t* p, size_t from, size_t len)
{
    if (from >= len)
        return {};
    size_t end = len;
    while (end > from && p[end - 1] == 0)
        --end;
    return std::string(reinterpret_cast<const char*>(p + from), end - from);
}

using packet_read::field_to_nul;

// A fixed field with its trailing NUL bytes removed.
std::string field_trimmed(const uint8_t* p, size_t size) { return text_to_end(p, 0, size); }

// The own character name, up to its NUL.
std::string own_name_of(const char (&name)[24]) { return std::string(name, strnlen(name, sizeof name)); }

uint32_t steady_ms32(KeshNet::TimePoint t)
{
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

// Writes at most `size` bytes of `text` into a zeroed field (no terminator when all are used).
void put_field(uint8_t* at, size_t size, const std::string& text)
{
    std::memcpy(at, text.data(), std::min(text.size(), size));
}

constexpr size_t PACKET_MAX = 0xFFFF; // the uint16 length field bounds every variable packet

const char* create_room_failure(uint8_t result)
{
    switch (result) {
    case 1:
        return "room already exists";
    case 2:
        return "room limit reached";
    case 3:
        return "invalid title";
    default:
        return "unknown error";
    }
}

const char* join_room_failure(uint8_t result)
{
    switch (result) {
    case 0:
        return "room full";
    case 1:
        return "wrong password";
    case 2:
        return "kicked";
    case 3:
        return "too low level";
    case 4:
        return "too far away";
    default:
        return "unknown reason";
    }
}

} // namespace

// =============================================================================================
// Handler table
// =============================================================================================

KeshNet::PacketHandlerTable KeshNet::chat_handlers_()
{
    // min_len is the fixed length of a fixed packet and the fixed part of a variable one.
    static const PacketHandler TABLE[] = {
        {0x008D, 8, &KeshNet::on_public_chat_, true},
        {0x008E, 4, &KeshNet::on_own_chat_, true},
        {0x0097, 32, &KeshNet::on_whisper_, true},
        {0x09DF, 7, &KeshNet::on_whisper_result_, false},
        {0x009A, 4, &KeshNet::on_broadcast_, true},
        // A length below 16 is skipped by the handler.
        {.id = 0x01C3, .min_len = 4, .fn = &KeshNet::on_color_broadcast_, .variable = true, .drop_short = true},
        {0x02C1, 12, &KeshNet::on_color_message_, true},
        {0x0109, 8, &KeshNet::on_party_chat_, true},
        {0x017F, 4, &KeshNet::on_guild_chat_, true},
        {0x00D6, 3, &KeshNet::on_room_created_, false},
        {0x00D7, 17, &KeshNet::on_room_sign_, true},
        {0x00D8, 6, &KeshNet::on_room_destroyed_, false},
        {0x00DA, 3, &KeshNet::on_room_refused_, false},
        {0x00DB, 8, &KeshNet::on_room_entered_, true},
        {0x00DC, 28, &KeshNet::on_room_member_in_, false},
        {0x00DD, 29, &KeshNet::on_room_member_out_, false},
        {0x00DF, 17, &KeshNet::on_room_changed_, true},
        {0x00E1, 30, &KeshNet::on_room_role_, false},
    };
    return {TABLE, sizeof TABLE / sizeof TABLE[0]};
}

// =============================================================================================
// Internal helpers
// =============================================================================================

void KeshNet::add_chat_line_(ChatEntry&& entry)
{
    if (chat_.log.size() >= CHAT_LOG_MAX)
        chat_.log.erase(chat_.log.begin(),
                        chat_.log.begin() + static_cast<std::ptrdiff_t>(chat_.log.size() - CHAT_LOG_MAX + 1));
    chat_.log.push_back(std::move(entry));
}

// Chat texts and the room's own notices alike keep the room log at its bound, so a server that
// repeats join and leave notices cannot grow it without end.
void KeshNet::add_room_line_(std::string text)
{
    std::vector<std::string>& lines = chat_rooms_.current.lines;
    lines.push_back(std::move(text));
    if (lines.size() > ChatRoomState::LINES_MAX)
        lines.erase(lines.begin(),
                    lines.begin() + static_cast<std::ptrdiff_t>(lines.size() - ChatRoomState::LINES_MAX));
}

// The server answers "@commands" with a header line, lines of command words and a closing line,
// all as echoes of the own chat. Returns true when the line belongs to the listing.
bool KeshNet::capture_command_line_(const std::string& text)
{
    if (text == "Commands available:") {
        chat_.capture_commands = false;
        chat_.commands_captured = true;
        chat_.available_commands.clear();
        return true;
    }
    if (!chat_.commands_captured)
        return false; // the header is still awaited: the line is shown
    if (text.find("commands found.") != std::string::npos) {
        chat_.commands_captured = false;
        return true;
    }
    if (text == "-----------------" || text == "Script-bound commands:")
        return true;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        size_t end = at;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        if (end > at && chat_.available_commands.size() < AVAILABLE_COMMANDS_MAX)
            chat_.available_commands.push_back("@" + text.substr(at, end - at));
        at = end;
    }
    return true;
}

// =============================================================================================
// Chat packets
// =============================================================================================

// 0x008D public chat: +4 speaker's game id, +8 text ("Name : message") to the end.
void KeshNet::on_public_chat_(const uint8_t* p, size_t len)
{
    const uint32_t speaker = ru32(p + 4);
    std::string text = text_to_end(p, 8, len);
    if (chat_rooms_.current.in_room) {
        add_room_line_(std::move(text));
        return;
    }
    const size_t sep = text.find(" : ");
    auto it = world_.entities.find(speaker);
    if (it != world_.entities.end()) {
        it->second.chat_bubble = sep == std::string::npos ? text : text.substr(sep + 3);
        it->second.chat_bubble_ms = steady_ms32(now_());
    }
    ChatEntry e;
    e.type = ChatEntry::PUBLIC;
    e.sender_id = speaker;
    if (!text.empty() && text[0] == '#' && sep != std::string::npos) {
        // A channel line is drawn in its own colour: this one is still public chat.
        e.type = ChatEntry::CHANNEL;
        e.channel = text.substr(0, sep);
        e.color = ChatEntry::PUBLIC_COLOR;
    }
    e.text = std::move(text);
    add_chat_line_(std::move(e));
}

// 0x008E own public chat as the server echoes it: +4 text.
void KeshNet::on_own_chat_(const uint8_t* p, size_t len)
{
    std::string text = text_to_end(p, 4, len);
    if ((chat_.capture_commands || chat_.commands_captured) && capture_command_line_(text))
        return;
    if (chat_rooms_.current.in_room) {
        add_room_line_(std::move(text));
        return;
    }
    ChatEntry e;
    e.type = ChatEntry::OWN;
    e.sender_id = character_.entity_id;
    e.text = std::move(text);
    add_chat_line_(std::move(e));
}

// 0x0097 whisper received: +4 sender's name (24), +28 not read (4), +32 message.
void KeshNet::on_whisper_(const uint8_t* p, size_t len)
{
    ChatEntry e;
    e.type = ChatEntry::WHISPER_FROM;
    e.whisper_name = field_to_nul(p + 4, 24);
    e.text = e.whisper_name + " : " + text_to_end(p, 32, len);
    add_chat_line_(std::move(e));
}

// 0x09DF whisper result (7 bytes): +2 uint8 result, +3 not read.
void KeshNet::on_whisper_result_(const uint8_t* p, size_t /*len*/)
{
    if (p[2] == 1)
        push_system_message("Whisper failed: player not found.");
    else if (p[2] == 2)
        push_system_message("Whisper failed: ignored by target.");
}

// 0x009A broadcast: +4 text.
void KeshNet::on_broadcast_(const uint8_t* p, size_t len)
{
    ChatEntry e;
    e.type = ChatEntry::BROADCAST;
    e.text = text_to_end(p, 4, len);
    add_chat_line_(std::move(e));
}

// 0x01C3 coloured broadcast: +4 colour 0x00RRGGBB, +8 font type, size, alignment, position (8),
// +16 message up to its first NUL. A length below 16 carries no message and is skipped.
void KeshNet::on_color_broadcast_(const uint8_t* p, size_t len)
{
    if (len < 16)
        return;
    ChatEntry e;
    e.type = ChatEntry::BROADCAST;
    e.color = ru32(p + 4);
    e.text = field_to_nul(p + 16, len - 16);
    add_chat_line_(std::move(e));
    log_write("[KeshNet] ← 0x01c3 BROADCAST2 color=0x%08X\n", e.color);
}

// 0x02C1 coloured server or channel message: +4 speaker's game id, +8 colour, +12 message.
void KeshNet::on_color_message_(const uint8_t* p, size_t len)
{
    ChatEntry e;
    e.type = ChatEntry::CHANNEL;
    e.sender_id = ru32(p + 4);
    e.color = ru32(p + 8);
    e.text = text_to_end(p, 12, len);
    const std::string& t = e.text;
    if (!t.empty() && t[0] == '#') {
        const size_t sep = t.find(" : ");
        if (sep != std::string::npos)
            e.channel = t.substr(0, sep);
    } else if (!t.empty() && t[0] == '[') {
        const size_t close = t.find(']');
        if (close != std::string::npos && close >= 2) {
            e.channel = "#" + ascii::lower(t.substr(1, close - 1));
        }
    }
    if (e.sender_id == character_.entity_id) {
        if (!e.channel.empty())
            return; // the own channel message is already in the log as the whisper echo
        e.type = ChatEntry::SYSTEM;
    }
    add_chat_line_(std::move(e));
}

// 0x0109 party chat: +4 sender's game id, +8 text.
void KeshNet::on_party_chat_(const uint8_t* p, size_t len)
{
    ChatEntry e;
    e.type = ChatEntry::PARTY;
    e.sender_id = ru32(p + 4);
    e.text = text_to_end(p, 8, len);
    add_chat_line_(std::move(e));
}

// 0x017F guild chat: +4 text.
void KeshNet::on_guild_chat_(const uint8_t* p, size_t len)
{
    ChatEntry e;
    e.type = ChatEntry::GUILD;
    e.text = text_to_end(p, 4, len);
    add_chat_line_(std::move(e));
}

// =============================================================================================
// Chat-room packets
// =============================================================================================

// 0x00D6 result of the own create request (3 bytes): +2 uint8 result, 0 created.
void KeshNet::on_room_created_(const uint8_t* p, size_t /*len*/)
{
    const uint8_t result = p[2];
    log_write("[KeshNet] ← 0x00d6 create chatroom ack flag=%u\n", static_cast<unsigned>(result));
    if (result != 0) {
        push_system_message(std::string("Failed to create chat room: ") + create_room_failure(result));
        return;
    }
    chat_rooms_.current = ChatRoomState{};
    chat_rooms_.current.in_room = true;
    chat_rooms_.current.owner_id = character_.entity_id;
    chat_rooms_.current.title = chat_rooms_.pending_title;
    chat_rooms_.current.limit = chat_rooms_.pending_limit;
    chat_rooms_.current.is_public = chat_rooms_.pending_public;
    chat_rooms_.current.is_owner = true;
    chat_rooms_.current.members.push_back(ChatRoomMember{own_name_of(character_.name), 0});
}

// 0x00D7 a room's sign: +4 owner's game id, +8 room id, +12 uint16 limit, +14 uint16 members
// present, +16 uint8 type (1 public), +17 title to the end.
void KeshNet::on_room_sign_(const uint8_t* p, size_t len)
{
    ChatRoomInfo info;
    info.owner_id = ru32(p + 4);
    info.room_id = ru32(p + 8);
    info.limit = ru16(p + 12);
    info.users = ru16(p + 14);
    info.is_public = p[16] != 0;
    info.title = text_to_end(p, 17, len);
    log_write("[KeshNet] ← 0x00d7 room_newentry owner=%u chat_id=%u '%s' (%u/%u)\n", info.owner_id, info.room_id,
              info.title.c_str(), static_cast<unsigned>(info.users), static_cast<unsigned>(info.limit));
    chat_rooms_.signs[info.owner_id] = std::move(info); // an owner has at most one sign
}

// 0x00D8 a room is destroyed (6 bytes): +2 room id.
void KeshNet::on_room_destroyed_(const uint8_t* p, size_t /*len*/)
{
    const uint32_t room_id = ru32(p + 2);
    log_write("[KeshNet] ← 0x00d8 destroy_room chat_id=%u\n", room_id);
    for (auto it = chat_rooms_.signs.begin(); it != chat_rooms_.signs.end(); ++it) {
        if (it->second.room_id == room_id) {
            chat_rooms_.signs.erase(it);
            break;
        }
    }
    if (chat_rooms_.current.in_room && chat_rooms_.current.room_id == room_id) {
        chat_rooms_.current = ChatRoomState{};
        push_system_message("Chat room has been destroyed.");
    }
}

// 0x00DA the player may not enter (3 bytes): +2 uint8 reason.
void KeshNet::on_room_refused_(const uint8_t* p, size_t /*len*/)
{
    const uint8_t result = p[2];
    log_write("[KeshNet] ← 0x00da refuse_enter_room result=%u\n", static_cast<unsigned>(result));
    push_system_message(std::string("Cannot join chat room: ") + join_room_failure(result));
}

// 0x00DB the player entered a room: +4 room id, then 28-byte members from +8: +0 uint32 role
// (0 owner), +4 name (24).
void KeshNet::on_room_entered_(const uint8_t* p, size_t len)
{
    chat_rooms_.current = ChatRoomState{};
    chat_rooms_.current.in_room = true;
    chat_rooms_.current.room_id = ru32(p + 4);
    const std::string own = own_name_of(character_.name);
    const size_t count = (len - 8) / 28;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* m = p + 8 + 28 * i;
        ChatRoomMember member{field_trimmed(m + 4, 24), ru32(m)};
        if (member.role == 0)
            chat_rooms_.current.is_owner = member.name == own;
        chat_rooms_.current.members.push_back(std::move(member));
    }
    for (const auto& [owner, sign] : chat_rooms_.signs) {
        if (sign.room_id == chat_rooms_.current.room_id) {
            chat_rooms_.current.owner_id = sign.owner_id;
            chat_rooms_.current.title = sign.title;
            chat_rooms_.current.limit = sign.limit;
            chat_rooms_.current.is_public = sign.is_public;
            break;
        }
    }
    log_write("[KeshNet] ← 0x00db enter_room chat_id=%u members=%d\n", chat_rooms_.current.room_id,
              static_cast<int>(count));
}

// 0x00DC someone entered the player's room (28 bytes): +2 uint16 members present, +4 name (24).
void KeshNet::on_room_member_in_(const uint8_t* p, size_t /*len*/)
{
    std::string name = field_trimmed(p + 4, 24);
    log_write("[KeshNet] ← 0x00dc member_newentry '%s' users=%u\n", name.c_str(), static_cast<unsigned>(ru16(p + 2)));
    if (!chat_rooms_.current.in_room)
        return;
    // Names are unique on a server: a repeated arrival is one person, listed once.
    const bool listed = std::any_of(chat_rooms_.current.members.begin(), chat_rooms_.current.members.end(),
                                    [&](const ChatRoomMember& m) { return m.name == name; });
    if (!listed)
        chat_rooms_.current.members.push_back(ChatRoomMember{name, 1});
    add_room_line_(name + " has joined the chat room.");
}

// 0x00DD someone left the player's room (29 bytes): +2 uint16 members present, +4 name (24),
// +28 uint8 flag (1 kicked).
void KeshNet::on_room_member_out_(const uint8_t* p, size_t /*len*/)
{
    std::string name = field_trimmed(p + 4, 24);
    const uint8_t flag = p[28];
    log_write("[KeshNet] ← 0x00dd member_exit '%s' flag=%u users=%u\n", name.c_str(), static_cast<unsigned>(flag),
              static_cast<unsigned>(ru16(p + 2)));
    if (!chat_rooms_.current.in_room)
        return;
    if (name == own_name_of(character_.name)) {
        chat_rooms_.current = ChatRoomState{};
        push_system_message(flag == 1 ? "You have been kicked from the chat room." : "You have left the chat room.");
        return;
    }
    auto& members = chat_rooms_.current.members;
    auto it = std::find_if(members.begin(), members.end(), [&](const ChatRoomMember& m) { return m.name == name; });
    if (it != members.end())
        members.erase(it);
    add_room_line_(name + (flag == 1 ? " has been kicked." : " has left the chat room."));
}

// 0x00DF the room's settings changed: the layout of 0x00D7.
void KeshNet::on_room_changed_(const uint8_t* p, size_t len)
{
    const uint32_t owner = ru32(p + 4);
    const uint32_t room_id = ru32(p + 8);
    const uint16_t limit = ru16(p + 12);
    const uint16_t users = ru16(p + 14);
    const bool is_public = p[16] != 0;
    std::string title = text_to_end(p, 17, len);
    log_write("[KeshNet] ← 0x00df change_chatroom chat_id=%u '%s'\n", room_id, title.c_str());
    if (chat_rooms_.current.in_room && chat_rooms_.current.room_id == room_id) {
        chat_rooms_.current.owner_id = owner;
        chat_rooms_.current.title = title;
        chat_rooms_.current.limit = limit;
        chat_rooms_.current.is_public = is_public;
        chat_rooms_.current.is_owner = character_.entity_id == owner;
    }
    for (auto& [key, sign] : chat_rooms_.signs) {
        if (sign.room_id == room_id) {
            sign.owner_id = owner; // the sign stays under its former owner's key
            sign.title = std::move(title);
            sign.limit = limit;
            sign.users = users;
            sign.is_public = is_public;
            break;
        }
    }
}

// 0x00E1 a member's role changed (30 bytes): +2 uint32 role (0 owner), +6 name (24).
void KeshNet::on_room_role_(const uint8_t* p, size_t /*len*/)
{
    const uint32_t role = ru32(p + 2);
    std::string name = field_trimmed(p + 6, 24);
    log_write("[KeshNet] ← 0x00e1 role_change flag=%u name='%s'\n", role, name.c_str());
    if (!chat_rooms_.current.in_room)
        return;
    for (ChatRoomMember& m : chat_rooms_.current.members) {
        if (m.name == name)
            m.role = role;
        else if (role == 0)
            m.role = 1;
    }
    chat_rooms_.current.is_owner = role == 0 && name == own_name_of(character_.name);
    if (role == 0)
        add_room_line_(name + " is now the room owner.");
}

// =============================================================================================
// Chat requests
// =============================================================================================

// Public, party and guild chat: uint16 id, uint16 length, "OwnName : text" and a NUL.
void KeshNet::send_chat_packet_(uint16_t id, const std::string& text, const char* what)
{
    if (state_ != IN_GAME)
        return;
    const std::string line = own_name_of(character_.name) + " : " + text;
    const size_t total = 4 + line.size() + 1;
    if (total > PACKET_MAX) {
        log_write("[KeshNet] %s not sent: %zu bytes do not fit one packet\n", what, total);
        return;
    }
    std::vector<uint8_t> pkt(total, 0);
    wu16(pkt.data(), id);
    wu16(pkt.data() + 2, static_cast<uint16_t>(total));
    std::memcpy(pkt.data() + 4, line.data(), line.size());
    send_raw(pkt.data(), pkt.size());
    if (state_ == NET_ERROR)
        return;
    log_write("[KeshNet] → %s: %s\n", what, line.c_str());
}

void KeshNet::send_chat(const std::string& text) { send_chat_packet_(0x00F3, text, "0x00f3 chat"); }
void KeshNet::send_party_chat(const std::string& text) { send_chat_packet_(0x0108, text, "0x0108 party chat"); }
void KeshNet::send_guild_chat(const std::string& text) { send_chat_packet_(0x017E, text, "0x017e guild chat"); }

// 0x0096 whisper: +2 length = 29 + text, +4 addressee (24, at most 23 bytes), +28 text and a NUL.
// The server sends no echo of a whisper, so the line is added here.
void KeshNet::send_whisper(const std::string& name, const std::string& text)
{
    if (state_ != IN_GAME)
        return;
    const std::string own = own_name_of(character_.name);
    if (name == own) {
        push_system_message("You cannot whisper yourself.");
        return;
    }
    const size_t total = 29 + text.size();
    if (total > PACKET_MAX) {
        log_write("[KeshNet] 0x0096 whisper not sent: %zu bytes do not fit one packet\n", total);
        return;
    }
    std::vector<uint8_t> pkt(total, 0);
    wu16(pkt.data(), 0x0096);
    wu16(pkt.data() + 2, static_cast<uint16_t>(total));
    put_field(pkt.data() + 4, 23, name);
    std::memcpy(pkt.data() + 28, text.data(), text.size());
    send_raw(pkt.data(), pkt.size());
    if (state_ == NET_ERROR)
        return;

    ChatEntry e;
    if (!name.empty() && name[0] == '#') {
        std::string label = name.substr(1);
        if (!label.empty() && label[0] >= 'a' && label[0] <= 'z')
            label[0] = static_cast<char>(label[0] - 'a' + 'A');
        e.type = ChatEntry::CHANNEL;
        e.sender_id = character_.entity_id;
        e.channel = name;
        e.color = 0xFF00;
        e.text = "[" + label + "] " + own + " : " + text;
    } else {
        e.type = ChatEntry::WHISPER_TO;
        e.whisper_name = name;
        e.text = own + " : " + text;
    }
    add_chat_line_(std::move(e));
    log_write("[KeshNet] → 0x0096 whisper to %s: %s\n", name.c_str(), text.c_str());
}

void KeshNet::request_available_commands()
{
    if (state_ != IN_GAME)
        return;
    chat_.capture_commands = true;
    chat_.commands_captured = false;
    send_chat("@commands");
}

// =============================================================================================
// Chat-room requests
// =============================================================================================

// 0x00D5 create and 0x00DE change: +2 length = 16 + title, +4 uint16 limit, +6 uint8 public
// flag, +7 password (8 bytes, no terminator when all 8 are used), +15 title and a NUL.
void KeshNet::send_chatroom_form_(uint16_t id, const std::string& title, const std::string& password, uint16_t limit,
                                  uint8_t is_public)
{
    const size_t total = 16 + title.size();
    if (total > PACKET_MAX) {
        log_write("[KeshNet] 0x%04x chat room title not sent: %zu bytes do not fit one packet\n",
                  static_cast<unsigned>(id), total);
        return;
    }
    std::vector<uint8_t> pkt(total, 0);
    wu16(pkt.data(), id);
    wu16(pkt.data() + 2, static_cast<uint16_t>(total));
    wu16(pkt.data() + 4, limit);
    pkt[6] = is_public;
    put_field(pkt.data() + 7, 8, password);
    std::memcpy(pkt.data() + 15, title.data(), title.size());
    send_raw(pkt.data(), pkt.size());
}

void KeshNet::send_create_chatroom(const std::string& title, const std::string& password, uint16_t limit,
                                   uint8_t is_public)
{
    if (state_ != IN_GAME)
        return;
    send_chatroom_form_(0x00D5, title, password, limit, is_public);
    if (state_ != IN_GAME || 16 + title.size() > PACKET_MAX)
        return;
    log_write("[KeshNet] → 0x00d5 create_chatroom '%s' limit=%u type=%u\n", title.c_str(), static_cast<unsigned>(limit),
              static_cast<unsigned>(is_public));
    chat_rooms_.pending_title = title;
    chat_rooms_.pending_limit = limit;
    chat_rooms_.pending_public = is_public != 0;
}

void KeshNet::send_change_chatroom(const std::string& title, const std::string& password, uint16_t limit,
                                   uint8_t is_public)
{
    if (state_ != IN_GAME)
        return;
    send_chatroom_form_(0x00DE, title, password, limit, is_public);
    if (state_ != IN_GAME || 16 + title.size() > PACKET_MAX)
        return;
    log_write("[KeshNet] → 0x00de change_chatroom '%s' limit=%u type=%u\n", title.c_str(), static_cast<unsigned>(limit),
              static_cast<unsigned>(is_public));
}

// 0x00D9 join (14 bytes): +2 room id, +6 password (8 bytes).
void KeshNet::send_join_chatroom(uint32_t room_id, const std::string& password)
{
    if (state_ != IN_GAME)
        return;
    uint8_t pkt[14] = {};
    wu16(pkt, 0x00D9);
    wu32(pkt + 2, room_id);
    put_field(pkt + 6, 8, password);
    send_raw(pkt, sizeof pkt);
    if (state_ == NET_ERROR)
        return;
    log_write("[KeshNet] → 0x00d9 join_chatroom chat_id=%u\n", room_id);
}

// 0x00E3 leave (2 bytes); the room is left when the server names the player in 0x00DD.
void KeshNet::send_leave_chatroom()
{
    if (state_ != IN_GAME)
        return;
    uint8_t pkt[2];
    wu16(pkt, 0x00E3);
    send_raw(pkt, sizeof pkt);
    if (state_ == NET_ERROR)
        return;
    log_write("[KeshNet] → 0x00e3 leave_chatroom\n");
}

// 0x00E2 kick (26 bytes): +2 name (24, at most 23 bytes).
void KeshNet::send_kick_from_chat(const std::string& name)
{
    if (state_ != IN_GAME)
        return;
    uint8_t pkt[26] = {};
    wu16(pkt, 0x00E2);
    put_field(pkt + 2, 23, name);
    send_raw(pkt, sizeof pkt);
    if (state_ == NET_ERROR)
        return;
    log_write("[KeshNet] → 0x00e2 kick_from_chat '%s'\n", name.c_str());
}

// 0x00E0 hand the room over (30 bytes): +2 uint32 role 0 (owner), +6 name (24, at most 23).
void KeshNet::send_change_chat_owner(const std::string& name)
{
    if (state_ != IN_GAME)
        return;
    uint8_t pkt[30] = {};
    wu16(pkt, 0x00E0);
    wu32(pkt + 2, 0);
    put_field(pkt + 6, 23, name);
    send_raw(pkt, sizeof pkt);
    if (state_ == NET_ERROR)
        return;
    log_write("[KeshNet] → 0x00e0 change_chat_owner '%s'\n", name.c_str());
}
