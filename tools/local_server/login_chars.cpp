// The login and the character server: any account is let in (but the refused password), each
// account keeps its characters as they are created, deleted and moved between slots, and a
// selected character is handed over to the map on the same port.

#include "connection.h"

#include "fixtures/map_packets.h"

#include <algorithm>

using local_server::field;
using local_server::rd16;
using local_server::rd32;

// =============================================================================================
// Login
// =============================================================================================

// 0x0064: version at +2, name +6 and password +30 (24 bytes each), client type +54. The
// password is reported by its length only.
void LocalServer::login_(Connection& c, const uint8_t* p)
{
    c.user = field(p + 6, 24);
    const std::string password = field(p + 30, 24);
    const bool refused = !refused_password.empty() && password == refused_password;
    report_("0x0064 login version=" + std::to_string(rd32(p + 2)) + " user=" + c.user + " password_bytes=" +
            std::to_string(password.size()) + " client_type=" + std::to_string(p[54]) + (refused ? " refused" : ""));
    if (refused) {
        send_(c, fixtures::map_rejected_006a(1).bytes()); // code 1: wrong password
        return;
    }
    auto [account, added] = accounts_.try_emplace(c.user, next_account_);
    if (added)
        ++next_account_;
    c.account_id = account->second;
    send_(c, fixtures::login_accept_0ac4(c.account_id, 0x1111, 0x2222, 1, fixtures::LOOPBACK_IP, port_).bytes());
}

// =============================================================================================
// Character server
// =============================================================================================

// 0x0065: account id at +2. Answers with the account id, then the account's characters.
void LocalServer::char_server_entry_(Connection& c, const uint8_t* p)
{
    c.account_id = rd32(p + 2);
    report_("0x0065 char server entry account=" + std::to_string(c.account_id));
    fixtures::ByteWriter echo;
    echo.u32(c.account_id);
    send_(c, echo.bytes());
    send_(c, fixtures::char_list_006b(characters_(c.account_id)).bytes());
}

// 0x0066: slot at +2. Hands the character over to the map server on this port.
void LocalServer::select_char_(Connection& c, const uint8_t* p)
{
    report_("0x0066 select slot=" + std::to_string(p[2]));
    for (const fixtures::FakeChar& ch : characters_(c.account_id))
        if (ch.slot == p[2])
            c.char_id = ch.char_id;
    send_(c, fixtures::map_handover_0071(c.char_id, std::string(sample_world::MAP_NAME) + ".gat", fixtures::LOOPBACK_IP,
                                         port_)
                 .bytes());
}

// ---- the account's characters ----------------------------------------------------------------

std::vector<fixtures::FakeChar>& LocalServer::characters_(uint32_t account_id)
{
    auto [it, added] = characters_by_account_.try_emplace(account_id);
    if (added) {
        fixtures::FakeChar hero;
        hero.char_id = next_char_++;
        hero.name = "Wanderer";
        hero.base_level = 1;
        hero.job_level = 1;
        hero.sex = 1;
        hero.zeny = 500;
        it->second.push_back(hero);
    }
    return it->second;
}

// 0x0A39: name (24 bytes) at +2, slot +26, hair colour +27, hair style +29, job +31, sex +35.
// Answers 0x006D with the new character, or 0x006E code 0 when the name is taken.
void LocalServer::create_char_(Connection& c, const uint8_t* p)
{
    const std::string name = field(p + 2, 24);
    std::vector<fixtures::FakeChar>& chars = characters_(c.account_id);
    const bool taken = std::any_of(chars.begin(), chars.end(), [&](const auto& ch) { return ch.name == name; });
    report_("0x0A39 create name=" + name + " slot=" + std::to_string(p[26]) + " hair=" + std::to_string(rd16(p + 29)) +
            "/" + std::to_string(rd16(p + 27)) + " job=" + std::to_string(rd16(p + 31)) +
            " sex=" + std::to_string(p[35]) + (taken ? " refused" : ""));
    if (taken) {
        send_(c, fixtures::create_refused_006e(0).bytes());
        return;
    }
    fixtures::FakeChar ch;
    ch.char_id = next_char_++;
    ch.name = name;
    ch.slot = p[26];
    ch.hair_color = rd16(p + 27);
    ch.hair_style = rd16(p + 29);
    ch.job = rd16(p + 31);
    ch.sex = p[35];
    ch.base_level = 1;
    ch.job_level = 1;
    chars.push_back(ch);
    send_(c, fixtures::char_created_006d(ch).bytes());
}

// 0x01FB: character id at +2. Answers 0x006F, or 0x0070 code 1 for an unknown character.
void LocalServer::delete_char_(Connection& c, const uint8_t* p)
{
    const uint32_t id = rd32(p + 2);
    std::vector<fixtures::FakeChar>& chars = characters_(c.account_id);
    const auto it = std::find_if(chars.begin(), chars.end(), [&](const auto& ch) { return ch.char_id == id; });
    report_("0x01FB delete char=" + std::to_string(id) + (it == chars.end() ? " refused" : ""));
    if (it == chars.end()) {
        send_(c, fixtures::delete_refused_0070(1).bytes());
        return;
    }
    chars.erase(it);
    send_(c, fixtures::char_deleted_006f().bytes());
}

// 0x08D4: from slot at +2, to slot at +4. A character in the destination swaps into the
// source. Answers 0x08D5 with reason 0.
void LocalServer::move_char_(Connection& c, const uint8_t* p)
{
    const uint16_t from = rd16(p + 2), to = rd16(p + 4);
    report_("0x08D4 move from=" + std::to_string(from) + " to=" + std::to_string(to));
    for (fixtures::FakeChar& ch : characters_(c.account_id)) {
        if (ch.slot == from)
            ch.slot = static_cast<uint8_t>(to);
        else if (ch.slot == to)
            ch.slot = static_cast<uint8_t>(from);
    }
    send_(c, fixtures::slot_moved_08d5(0).bytes());
}
