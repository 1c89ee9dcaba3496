// KeshNet: party (members, invitations, options), friends (list, online states, requests) and
// guild (membership, information, members, position titles, notice and emblems). Emblems are
// kept exactly as the server sends them; whoever decodes them treats them as untrusted bytes.

#include "net/kesh_net.h"
#include "net/packet_read.h"

#include "services/log.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace {

// ---------------------------------------------------------------------------------------------
// Fixed text fields
// ---------------------------------------------------------------------------------------------

using packet_read::copy_text_field;

// A wire name up to its first NUL or the end of its 24 bytes, for messages.
std::string name_of(const uint8_t* p) { return packet_read::field_to_nul(p, 24); }

// Writes at most 23 bytes of a name into a zeroed 24-byte field, so the field ends with a NUL.
void put_name(uint8_t* at, const std::string& name) { std::memcpy(at, name.data(), std::min<size_t>(name.size(), 23)); }

} // namespace

// =============================================================================================
// Handler table
// =============================================================================================

KeshNet::PacketHandlerTable KeshNet::social_handlers_()
{
    // min_len is the fixed length of a fixed packet and the fixed part of a variable one.
    static const PacketHandler TABLE[] = {
        {0x00FA, 3, &KeshNet::on_party_created_, false},       {0x00FB, 28, &KeshNet::on_party_list_, true},
        {0x00FD, 27, &KeshNet::on_party_invite_reply_, false}, {0x00FE, 30, &KeshNet::on_party_invite_, false},
        {0x0101, 6, &KeshNet::on_party_option_, false},        {0x0104, 79, &KeshNet::on_party_member_, false},
        {0x0105, 31, &KeshNet::on_party_member_left_, false},  {0x0106, 10, &KeshNet::on_party_member_hp_, false},
        {0x0201, 4, &KeshNet::on_friend_list_, true},          {0x0206, 11, &KeshNet::on_friend_state_, false},
        {0x0207, 34, &KeshNet::on_friend_request_, false},     {0x0209, 36, &KeshNet::on_friend_added_, false},
        {0x020A, 10, &KeshNet::on_friend_removed_, false},     {0x016C, 43, &KeshNet::on_guild_belong_, false},
        {0x01B6, 114, &KeshNet::on_guild_info_, false},        {0x0154, 4, &KeshNet::on_guild_members_, true},
        {0x01F2, 20, &KeshNet::on_guild_member_state_, false}, {0x0166, 4, &KeshNet::on_guild_titles_, true},
        {0x016F, 182, &KeshNet::on_guild_notice_, false},      {0x0152, 12, &KeshNet::on_guild_emblem_, true},
    };
    return {TABLE, sizeof TABLE / sizeof TABLE[0]};
}

// =============================================================================================
// Party packets
// =============================================================================================

// 0x00FA result of a party creation (3 bytes): +2 uint8 result.
void KeshNet::on_party_created_(const uint8_t* p, size_t /*len*/)
{
    const uint8_t result = p[2];
    switch (result) {
    case 0:
        push_system_message("Party created.");
        break;
    case 1:
        push_system_message("Party name already exists.");
        break;
    case 2:
        push_system_message("Already in a party.");
        break;
    default:
        push_system_message("Cannot create party here.");
        break;
    }
    log_write("[KeshNet] ← 0x00fa party create result=%u\n", static_cast<unsigned>(result));
}

// 0x00FB party member list: +4 party name (24), then 46-byte members from +28: +0 account id,
// +4 name (24), +28 map (16), +44 uint8 role (0 leader), +45 uint8 state (0 online).
void KeshNet::on_party_list_(const uint8_t* p, size_t len)
{
    party_.in_party = true;
    copy_text_field(party_.list_name, p + 4, 24);
    party_.members.clear();
    const size_t count = (len - 28) / 46;
    party_.members.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* m = p + 28 + 46 * i;
        PartyMember member;
        member.account_id = ru32(m);
        copy_text_field(member.name, m + 4, 24);
        copy_text_field(member.map, m + 28, 16);
        member.leader = m[44] == 0;
        member.online = m[45] == 0;
        party_.members.push_back(member);
    }
    std::memcpy(affiliation_.party_name, party_.list_name, sizeof affiliation_.party_name);
    log_write("[KeshNet] ← 0x00fb party list '%s' (%d members)\n", party_.list_name, static_cast<int>(count));
}

// 0x00FD answer to the own invitation (27 bytes): +2 invited name (24), +26 uint8 result.
void KeshNet::on_party_invite_reply_(const uint8_t* p, size_t /*len*/)
{
    const std::string name = name_of(p + 2);
    const uint8_t result = p[26];
    if (result == 0)
        push_system_message(name + " has joined the party.");
    else if (result == 1 || result == 2)
        push_system_message(name + " rejected the invite.");
    log_write("[KeshNet] ← 0x00fd party invite reply '%s' result=%u\n", name.c_str(), static_cast<unsigned>(result));
}

// 0x00FE invitation to a party (30 bytes): +2 party id, +6 party name (24).
void KeshNet::on_party_invite_(const uint8_t* p, size_t /*len*/)
{
    party_.invite_id = ru32(p + 2);
    copy_text_field(party_.invite_name, p + 6, 24);
    party_.invite_pending = true;
    log_write("[KeshNet] ← 0x00fe party invite id=%u name='%s'\n", party_.invite_id, party_.invite_name);
}

// 0x0101 party option (6 bytes): +2 uint32 value, kept as sent.
void KeshNet::on_party_option_(const uint8_t* p, size_t /*len*/)
{
    party_.options = ru32(p + 2);
    log_write("[KeshNet] ← 0x0101 party exp option=%u\n", party_.options);
}

// 0x0104 member joined or changed (79 bytes): +2 account id, +6 uint32 role (0 leader), +10 not
// read, +12 uint8 state (0 online), +13 party name (24), +37 name (24), +61 map (16), +77 not read.
void KeshNet::on_party_member_(const uint8_t* p, size_t /*len*/)
{
    PartyMember member;
    member.account_id = ru32(p + 2);
    member.leader = ru32(p + 6) == 0;
    member.online = p[12] == 0;
    copy_text_field(member.name, p + 37, 24);
    copy_text_field(member.map, p + 61, 16);
    auto it = std::find_if(party_.members.begin(), party_.members.end(),
                           [&](const PartyMember& m) { return m.account_id == member.account_id; });
    if (it != party_.members.end())
        *it = member; // replaced whole: the HP values wait for the next report
    else
        party_.members.push_back(member);
    if (!party_.in_party) {
        party_.in_party = true;
        copy_text_field(party_.list_name, p + 13, 24);
    }
    log_write("[KeshNet] ← 0x0104 party add '%s'\n", member.name);
}

// 0x0105 member left (31 bytes): +2 account id, +6 name (24), +30 uint8 result (only logged).
void KeshNet::on_party_member_left_(const uint8_t* p, size_t /*len*/)
{
    const uint32_t account = ru32(p + 2);
    const std::string name = name_of(p + 6);
    const uint8_t result = p[30];
    if (account == account_.account_id) {
        party_.in_party = false;
        std::memset(party_.list_name, 0, sizeof party_.list_name);
        std::memset(affiliation_.party_name, 0, sizeof affiliation_.party_name);
        party_.members.clear();
        party_.options = 0;
        push_system_message("You have left the party.");
    } else {
        std::erase_if(party_.members, [&](const PartyMember& m) { return m.account_id == account; });
        push_system_message(name + " has left the party.");
    }
    log_write("[KeshNet] ← 0x0105 party remove aid=%u '%s' result=%u\n", account, name.c_str(),
              static_cast<unsigned>(result));
}

// 0x0106 member HP (10 bytes): +2 account id, +6 int16 HP, +8 int16 maximum HP.
void KeshNet::on_party_member_hp_(const uint8_t* p, size_t /*len*/)
{
    const uint32_t account = ru32(p + 2);
    for (PartyMember& m : party_.members) {
        if (m.account_id == account) {
            m.hp = static_cast<int16_t>(ru16(p + 6));
            m.max_hp = static_cast<int16_t>(ru16(p + 8));
            return;
        }
    }
}

// =============================================================================================
// Friend packets
// =============================================================================================

// 0x0201 friend list: 32-byte entries from +4: +0 account id, +4 character id, +8 name (24).
void KeshNet::on_friend_list_(const uint8_t* p, size_t len)
{
    friends_.list.clear();
    const size_t count = (len - 4) / 32;
    friends_.list.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* f = p + 4 + 32 * i;
        FriendEntry entry;
        entry.account_id = ru32(f);
        entry.char_id = ru32(f + 4);
        copy_text_field(entry.name, f + 8, 23);
        entry.online = true;
        friends_.list.push_back(entry);
    }
    log_write("[KeshNet] <- 0x0201 ZC_FRIENDS_LIST (%zu friends)\n", friends_.list.size());
}

// 0x0206 friend online state (11 bytes): +2 account id, +6 character id, +10 uint8 state (0 online).
void KeshNet::on_friend_state_(const uint8_t* p, size_t /*len*/)
{
    const uint32_t account = ru32(p + 2);
    const uint32_t character = ru32(p + 6);
    for (FriendEntry& f : friends_.list) {
        if (f.account_id == account && f.char_id == character) {
            f.online = p[10] == 0;
            return;
        }
    }
}

// 0x0207 friend request (34 bytes): +2 account id, +6 character id, +10 name (24).
void KeshNet::on_friend_request_(const uint8_t* p, size_t /*len*/)
{
    friends_.request_pending = true;
    friends_.request_account = ru32(p + 2);
    friends_.request_char = ru32(p + 6);
    copy_text_field(friends_.request_name, p + 10, 23);
    log_write("[KeshNet] <- 0x0207 friend request from %s\n", friends_.request_name);
}

// 0x0209 result of the own friend request (36 bytes): +2 uint16 result (0 added), +4 account id,
// +8 character id, +12 name (24).
void KeshNet::on_friend_added_(const uint8_t* p, size_t /*len*/)
{
    const uint16_t result = ru16(p + 2);
    if (result == 1) {
        push_system_message("Friend request was declined.");
        return;
    }
    if (result == 2) {
        push_system_message("Your friend list is full.");
        return;
    }
    if (result != 0) {
        push_system_message("Their friend list is full.");
        return;
    }
    FriendEntry entry;
    entry.account_id = ru32(p + 4);
    entry.char_id = ru32(p + 8);
    copy_text_field(entry.name, p + 12, 23);
    entry.online = true;
    std::string line = std::string(entry.name) + " is now your friend.";
    // A friend is one pair of ids: a repeated confirmation refreshes the entry instead of
    // listing the friend again.
    auto it = std::find_if(friends_.list.begin(), friends_.list.end(), [&](const FriendEntry& f) {
        return f.account_id == entry.account_id && f.char_id == entry.char_id;
    });
    if (it != friends_.list.end())
        *it = entry;
    else
        friends_.list.push_back(entry);
    push_system_message(std::move(line));
}

// 0x020A friend removed (10 bytes): +2 account id, +6 character id.
void KeshNet::on_friend_removed_(const uint8_t* p, size_t /*len*/)
{
    const uint32_t account = ru32(p + 2);
    const uint32_t character = ru32(p + 6);
    std::erase_if(friends_.list,
                  [&](const FriendEntry& f) { return f.account_id == account && f.char_id == character; });
}

// =============================================================================================
// Guild packets
// =============================================================================================

// 0x016C guild membership (43 bytes): +2 guild id, +6 emblem version, +10 rights of the own
// position, +14 uint8 master flag, +15 not read, +19 guild name (24).
void KeshNet::on_guild_belong_(const uint8_t* p, size_t /*len*/)
{
    guild_.in_guild = true;
    guild_.id = ru32(p + 2);
    guild_.emblem_id = ru32(p + 6);
    guild_.mode = ru32(p + 10);
    guild_.is_master = p[14] != 0;
    copy_text_field(guild_.name, p + 19, 23);
    log_write("[KeshNet] <- 0x016c guild belong: %s (id=%u)\n", guild_.name, guild_.id);
}

// 0x01B6 guild information (114 bytes): +2 guild id, +6 level, +10 members online, +14 capacity,
// +18 average level, +22 experience, +26 experience for the next level, +30 not read (12),
// +42 emblem version, +46 guild name (24), +70 master's name (24), +94 not read (20).
void KeshNet::on_guild_info_(const uint8_t* p, size_t /*len*/)
{
    guild_.in_guild = true;
    guild_.id = ru32(p + 2);
    guild_.level = ru32(p + 6);
    guild_.online_members = ru32(p + 10);
    guild_.max_members = ru32(p + 14);
    guild_.average_level = ru32(p + 18);
    guild_.exp = ru32(p + 22);
    guild_.next_exp = ru32(p + 26);
    guild_.emblem_id = ru32(p + 42);
    copy_text_field(guild_.name, p + 46, 23);
    copy_text_field(guild_.master, p + 70, 23);

    affiliation_.guild_id = guild_.id;
    affiliation_.guild_emblem_id = guild_.emblem_id;
    std::memcpy(affiliation_.guild_name, guild_.name, sizeof affiliation_.guild_name);
    auto own = world_.entities.find(character_.entity_id);
    if (own != world_.entities.end()) {
        own->second.guild_id = guild_.id;
        own->second.emblem_id = static_cast<uint16_t>(guild_.emblem_id);
        std::memcpy(own->second.guild_name, guild_.name, sizeof own->second.guild_name);
    }
    log_write("[KeshNet] <- 0x01b6 guild info: %s lv%u gid=%u\n", guild_.name, guild_.level, guild_.id);
}

// 0x0154 guild member list: 104-byte entries from +4: +0 account id, +4 character id, +8 looks
// (6, not read), +14 uint16 job, +16 uint16 level, +18 experience, +22 state (not 0 online),
// +26 position id, +30 memo (50, not read), +80 name (24).
void KeshNet::on_guild_members_(const uint8_t* p, size_t len)
{
    auto& members = guild_.members;
    members.clear();
    const size_t count = (len - 4) / 104;
    members.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = p + 4 + 104 * i;
        GuildMember m;
        m.account_id = ru32(e);
        m.char_id = ru32(e + 4);
        m.job = ru16(e + 14);
        m.level = ru16(e + 16);
        m.exp = ru32(e + 18);
        m.online = ru32(e + 22) != 0;
        m.position = ru32(e + 26);
        copy_text_field(m.name, e + 80, 23);
        members.push_back(m);
    }
    log_write("[KeshNet] <- 0x0154 guild members (%zu)\n", members.size());
}

// 0x01F2 member online state (20 bytes): +2 account id, +6 character id, +10 uint32 state,
// +14 looks (6, not read).
void KeshNet::on_guild_member_state_(const uint8_t* p, size_t /*len*/)
{
    const uint32_t account = ru32(p + 2);
    const uint32_t character = ru32(p + 6);
    for (GuildMember& m : guild_.members) {
        if (m.account_id == account && m.char_id == character) {
            m.online = ru32(p + 10) != 0;
            return;
        }
    }
}

// 0x0166 position titles: 28-byte entries from +4: +0 position id, +4 title (24).
void KeshNet::on_guild_titles_(const uint8_t* p, size_t len)
{
    const size_t count = (len - 4) / 28;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = p + 4 + 28 * i;
        const uint32_t position = ru32(e);
        if (position >= GuildInfo::POSITIONS)
            continue;
        copy_text_field(guild_.position_names[position], e + 4, 23);
    }
}

// 0x016F guild notice (182 bytes): +2 subject (60), +62 text (120).
void KeshNet::on_guild_notice_(const uint8_t* p, size_t /*len*/)
{
    copy_text_field(guild_.notice_subject, p + 2, 59);
    copy_text_field(guild_.notice_body, p + 62, 119);
}

// 0x0152 guild emblem: +4 guild id, +8 emblem version, +12 the compressed image to the end.
void KeshNet::on_guild_emblem_(const uint8_t* p, size_t len)
{
    const uint32_t guild_id = ru32(p + 4);
    GuildEmblem& emblem = guild_emblems_[guild_id];
    emblem.guild_id = guild_id;
    emblem.emblem_id = ru32(p + 8);
    emblem.data.assign(p + 12, p + len);
    emblem.data.shrink_to_fit(); // the old image's memory goes with it
    log_write("[KeshNet] ← 0x0152 guild_emblem guild=%u emblem=%u size=%u\n", guild_id, emblem.emblem_id,
              static_cast<unsigned>(emblem.data.size()));
}

// =============================================================================================
// Party and friend requests
// =============================================================================================

void KeshNet::send_party_invite(const std::string& /*name*/)
{
    // Invitations go through the context menu of a player; this only points there.
    push_system_message("Use right-click menu to invite players to party.");
}

// 0x00FF answer to an invitation (10 bytes): +2 party id, +6 uint32 answer (1 accept).
void KeshNet::send_party_reply(uint32_t party_id, bool accept)
{
    if (state_ != IN_GAME)
        return;
    uint8_t pkt[10] = {};
    wu16(pkt, 0x00FF);
    wu32(pkt + 2, party_id);
    wu32(pkt + 6, accept ? 1 : 0);
    send_raw(pkt, sizeof pkt);
    if (state_ == NET_ERROR)
        return;
    log_write("[KeshNet] → 0x00ff party_reply party=%u accept=%d\n", party_id, accept ? 1 : 0);
    party_.invite_pending = false;
    party_.invite_id = 0;
    std::memset(party_.invite_name, 0, sizeof party_.invite_name);
}

// 0x0100 leave the party (2 bytes); takes effect when 0x0105 names the own account.
void KeshNet::send_party_leave()
{
    if (state_ != IN_GAME)
        return;
    uint8_t pkt[2];
    wu16(pkt, 0x0100);
    send_raw(pkt, sizeof pkt);
    if (state_ == NET_ERROR)
        return;
    log_write("[KeshNet] → 0x0100 party_leave\n");
}

// 0x0103 expel a member (30 bytes): +2 account id, +6 name (24, at most 23 bytes).
void KeshNet::send_party_kick(uint32_t account_id, const std::string& name)
{
    if (state_ != IN_GAME)
        return;
    uint8_t pkt[30] = {};
    wu16(pkt, 0x0103);
    wu32(pkt + 2, account_id);
    put_name(pkt + 6, name);
    send_raw(pkt, sizeof pkt);
    if (state_ == NET_ERROR)
        return;
    log_write("[KeshNet] → 0x0103 party_kick aid=%u name=%s\n", account_id, name.c_str());
}

// 0x07EC ask a player to become a friend (26 bytes): +2 name (24, at most 23 bytes).
void KeshNet::send_friend_add(const std::string& name)
{
    if (state_ != IN_GAME)
        return;
    uint8_t pkt[26] = {};
    wu16(pkt, 0x07EC);
    put_name(pkt + 2, name);
    send_raw(pkt, sizeof pkt);
    if (state_ == NET_ERROR)
        return;
    log_write("[KeshNet] -> 0x07EC friend_add name=%s\n", name.c_str());
}

// 0x0203 remove a friend (10 bytes): +2 account id, +6 character id.
void KeshNet::send_friend_remove(uint32_t account_id, uint32_t char_id)
{
    if (state_ != IN_GAME)
        return;
    uint8_t pkt[10] = {};
    wu16(pkt, 0x0203);
    wu32(pkt + 2, account_id);
    wu32(pkt + 6, char_id);
    send_raw(pkt, sizeof pkt);
    if (state_ == NET_ERROR)
        return;
    log_write("[KeshNet] -> 0x0203 friend_remove aid=%u cid=%u\n", account_id, char_id);
}

// 0x0208 answer to a friend request (14 bytes): +2 account id, +6 character id, +10 uint32
// answer (1 accept). The pending request stays; the friends window clears it.
void KeshNet::send_friend_reply(uint32_t account_id, uint32_t char_id, bool accept)
{
    if (state_ != IN_GAME)
        return;
    uint8_t pkt[14] = {};
    wu16(pkt, 0x0208);
    wu32(pkt + 2, account_id);
    wu32(pkt + 6, char_id);
    wu32(pkt + 10, accept ? 1 : 0);
    send_raw(pkt, sizeof pkt);
    if (state_ == NET_ERROR)
        return;
    log_write("[KeshNet] -> 0x0208 friend_reply aid=%u accept=%d\n", account_id, accept ? 1 : 0);
}

// =============================================================================================
// Guild requests
// =============================================================================================

// 0x0151 ask for a guild's emblem (6 bytes): +2 guild id. Each guild is asked once until the
// return to character select, however often the game loop calls.
void KeshNet::request_guild_emblem(uint32_t guild_id)
{
    if (state_ != IN_GAME || guild_id == 0)
        return;
    if (!map_.emblems_requested.insert(guild_id).second)
        return;
    uint8_t pkt[6];
    wu16(pkt, 0x0151);
    wu32(pkt + 2, guild_id);
    send_raw(pkt, sizeof pkt);
    if (state_ == NET_ERROR)
        return;
    log_write("[KeshNet] → 0x0151 request guild emblem guild_id=%u\n", guild_id);
}

// 0x0159 leave the guild (54 bytes): +2 guild id, +6 own account id, +10 own character id,
// +14 reason (40 bytes, all zero). The guild record stays until the server's answer or a reset.
void KeshNet::send_guild_leave()
{
    if (state_ != IN_GAME || !guild_.in_guild)
        return;
    uint8_t pkt[54] = {};
    wu16(pkt, 0x0159);
    wu32(pkt + 2, guild_.id);
    wu32(pkt + 6, account_.account_id);
    wu32(pkt + 10, character_.char_id);
    send_raw(pkt, sizeof pkt);
    if (state_ == NET_ERROR)
        return;
    log_write("[KeshNet] -> 0x0159 guild_leave guild=%u\n", guild_.id);
}
