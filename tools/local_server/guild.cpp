// The guild: one sample guild led by Pilgrim, joined by "@guild", its information,
// members, position titles, notice and emblem as a member's client asks for them, and leaving
// it.
//
// A member is known by its character id; whether it is online is whether its character is on a
// map now (Pilgrim always is).

#include "connection.h"

#include "fixtures/image_writer.h"
#include "fixtures/map_packets.h"
#include "fixtures/zoth_writer.h"

#include <algorithm>

using local_server::field;
using local_server::printable;
using local_server::rd32;

namespace {

constexpr uint16_t GUILD_LEVEL = 4;
constexpr uint32_t GUILD_EXP = 3200, GUILD_NEXT_EXP = 8000;
constexpr uint32_t MASTER_RIGHTS = 0x11; // the master may invite and send away
constexpr uint32_t MEMBER_POSITION = 2;  // where a player who joins starts
const char* const POSITION_TITLES[] = {"Guildmaster", "Warden", "Lamplighter"};
constexpr const char* NOTICE_SUBJECT = "Lamps at dusk";
constexpr const char* NOTICE_TEXT = "Meet at the harbour when the sun goes down.";

fixtures::ByteWriter titles()
{
    std::vector<std::pair<uint32_t, std::string>> list;
    for (uint32_t i = 0; i < std::size(POSITION_TITLES); ++i)
        list.emplace_back(i, POSITION_TITLES[i]);
    return fixtures::guild_titles_0166(list);
}

// The emblem: a 24 x 24 picture, a dark lantern on a light ground inside a grey frame, as a
// zlib stream of a 24-bit BMP file (what the client inflates and decodes). Made once.
const std::vector<uint8_t>& emblem_bytes()
{
    static const std::vector<uint8_t> bytes = [] {
        constexpr int SIDE = 24;
        fixtures::BmpFile bmp;
        bmp.width = SIDE;
        bmp.height = SIDE;
        bmp.bpp = 24;
        for (int y = 0; y < SIDE; ++y)
            for (int x = 0; x < SIDE; ++x) {
                const bool frame = x < 2 || y < 2 || x >= SIDE - 2 || y >= SIDE - 2;
                const bool lantern = x >= 8 && x < 16 && y >= 6 && y < 19;
                const uint8_t grey = frame ? 120 : lantern ? 50 : 220;
                bmp.pixels.insert(bmp.pixels.end(), {grey, grey, grey});
            }
        return fixtures::zoth_compress(fixtures::write_bmp(bmp), fixtures::ZothCompression::Zlib);
    }();
    return bytes;
}

} // namespace

const LocalServer::GuildMember* LocalServer::guild_member_(uint32_t char_id) const
{
    for (const GuildMember& m : guild_)
        if (m.char_id == char_id && char_id != 0)
            return &m;
    return nullptr;
}

std::string LocalServer::guild_title_(uint32_t position)
{
    return position < std::size(POSITION_TITLES) ? POSITION_TITLES[position] : "";
}

uint32_t LocalServer::guild_of_(uint32_t char_id) const { return guild_member_(char_id) ? GUILD_ID : 0; }

// The member list as the client reads it, each member online while its character is on a map.
void LocalServer::send_guild_members_(Connection& c)
{
    std::vector<fixtures::GuildMemberFields> list;
    for (const GuildMember& m : guild_) {
        const bool online = m.char_id == PILGRIM_CHAR_ID || online_(m.char_id);
        list.push_back({m.account_id, m.char_id, m.job, m.level, 0, online ? 1u : 0u, m.position, m.name});
    }
    send_(c, fixtures::guild_members_0154(list).bytes());
}

void LocalServer::guild_members_to_all_()
{
    for (const GuildMember& m : guild_)
        if (Connection* member = online_(m.char_id))
            if (member->on_map())
                send_guild_members_(*member);
}

// All a member's client keeps of its guild: the membership, the information, the titles, the
// notice and the members.
void LocalServer::send_guild_(Connection& c)
{
    const GuildMember* me = guild_member_(c.char_id);
    if (!me || guild_.empty())
        return;
    uint32_t online = 0, levels = 0;
    for (const GuildMember& m : guild_) {
        online += m.char_id == PILGRIM_CHAR_ID || online_(m.char_id);
        levels += m.level;
    }
    const bool master = me->position == 0;
    send_(c,
          fixtures::guild_belong_016c(GUILD_ID, GUILD_EMBLEM_ID, master ? MASTER_RIGHTS : 0, master ? 1 : 0, GUILD_NAME)
              .bytes());
    fixtures::GuildInfoFields info;
    info.guild_id = GUILD_ID;
    info.level = GUILD_LEVEL;
    info.online = online;
    info.max_members = GUILD_SIZE;
    info.average_level = levels / static_cast<uint32_t>(guild_.size());
    info.exp = GUILD_EXP;
    info.next_exp = GUILD_NEXT_EXP;
    info.emblem_id = GUILD_EMBLEM_ID;
    info.name = GUILD_NAME;
    info.master = guild_.front().name;
    send_(c, fixtures::guild_info_01b6(info).bytes());
    send_(c, titles().bytes());
    send_(c, fixtures::guild_notice_016f(NOTICE_SUBJECT, NOTICE_TEXT).bytes());
    send_guild_members_(c);
}

// 0x014F: the kind of guild data at +2 (0 the information, 1 the members, 2 the titles). The
// client asks for the information after each map load: a player in no guild is told nothing
// (the client then keeps showing no guild), as a guild's member is told all of it.
void LocalServer::guild_menu_(Connection& c, const uint8_t* p, size_t)
{
    const uint32_t type = rd32(p + 2);
    const std::string head = "0x014F guild menu type=" + std::to_string(type);
    if (!guild_member_(c.char_id)) {
        if (type == 0)
            report_(head + " not in a guild: nothing to send");
        else
            refused_(c, head + " refused: not in a guild");
        return;
    }
    if (type > 2) {
        refused_(c, head + " refused: unknown type");
        return;
    }
    report_(head);
    if (type == 0) {
        send_guild_(c);
    } else if (type == 1) {
        send_guild_members_(c);
    } else {
        send_(c, titles().bytes());
    }
}

// 0x0151: the guild id at +2. Only the sample guild has an emblem.
void LocalServer::guild_emblem_(Connection& c, const uint8_t* p, size_t)
{
    const uint32_t guild = rd32(p + 2);
    const std::string head = "0x0151 emblem guild=" + std::to_string(guild);
    if (guild != GUILD_ID) {
        refused_(c, head + " refused: unknown guild");
        return;
    }
    send_(c, fixtures::guild_emblem_0152(GUILD_ID, GUILD_EMBLEM_ID, emblem_bytes()).bytes());
    report_(head + " sent size=" + std::to_string(emblem_bytes().size()));
}

// 0x0159: guild id at +2, the player's account at +6 and character at +10, a reason (40 bytes)
// not kept. The master does not leave.
void LocalServer::guild_leave_(Connection& c, const uint8_t* p, size_t)
{
    const uint32_t guild = rd32(p + 2), account = rd32(p + 6), character = rd32(p + 10);
    const std::string head = "0x0159 guild leave guild=" + std::to_string(guild);
    const GuildMember* me = guild_member_(c.char_id);
    const char* why = !me                                                 ? "not in a guild"
                      : guild != GUILD_ID                                 ? "unknown guild"
                      : account != c.account_id || character != c.char_id ? "not the player's own ids"
                      : me->position == 0                                 ? "the master stays"
                                                                          : nullptr;
    if (why) {
        refused_(c, head + " refused: " + why);
        return;
    }
    const std::string name = me->name;
    const fixtures::ByteWriter left = fixtures::guild_left_015a(name, "");
    for (const GuildMember& m : guild_)
        if (Connection* member = online_(m.char_id))
            send_(*member, left.bytes());
    std::erase_if(guild_, [&](const GuildMember& m) { return m.char_id == c.char_id; });
    report_(head + " left " + printable(name));
    guild_members_to_all_();
    announce_names_(member_of_(c));
}

// 0x017E: "name : text" from +4, to every member online (the speaker included), under the
// speaker's own name.
void LocalServer::guild_chat_(Connection& c, const uint8_t* p, size_t n)
{
    const std::string line = field(p + 4, n - 4);
    if (!may_say_(c, "0x017E guild chat", line))
        return;
    const bool member = guild_member_(c.char_id) != nullptr;
    request_line_(c, "0x017E guild chat text=" + printable(line) + (member ? "" : " refused: not in a guild"), !member);
    if (!member)
        return;
    const fixtures::ByteWriter said = fixtures::guild_chat_017f(spoken_by_(c, line));
    for (const GuildMember& m : guild_)
        if (Connection* other = online_(m.char_id))
            send_(*other, said.bytes());
}

// A member came into the game or left it: the other members online see it in their lists.
void LocalServer::guild_presence_(Connection& c, bool online)
{
    if (!guild_member_(c.char_id))
        return;
    const fixtures::ByteWriter state = fixtures::guild_member_state_01f2(c.account_id, c.char_id, online ? 1 : 0);
    for (const GuildMember& m : guild_)
        if (Connection* other = m.char_id != c.char_id ? online_(m.char_id) : nullptr)
            send_(*other, state.bytes());
}

// "@guild": the player joins the sample guild.
void LocalServer::cmd_guild_(Connection& c, const std::vector<std::string>&)
{
    if (guild_member_(c.char_id)) {
        tell_(c, std::string("You are in ") + GUILD_NAME + " already.");
        return;
    }
    if (guild_.size() >= GUILD_SIZE) {
        refused_(c, "guild refused " + printable(c.character.name) + ": full");
        tell_(c, "The guild is full.");
        return;
    }
    guild_.push_back({c.account_id, c.char_id, c.character.name.substr(0, 23), c.character.job,
                      c.self->progress.base_level, MEMBER_POSITION});
    report_("guild joined " + printable(c.character.name) + " guild=" + std::to_string(GUILD_ID));
    send_guild_(c);
    for (const GuildMember& m : guild_)
        if (Connection* member = online_(m.char_id); member && member != &c && member->on_map())
            send_guild_members_(*member);
    announce_names_(member_of_(c));
    tell_(c, std::string("You joined ") + GUILD_NAME + ".");
}
