// The login and the character server: any account is let in (but the refused password, and
// new names once MAX_ACCOUNTS are in), each account keeps its characters as they are created,
// deleted and moved between its CHAR_SLOTS slots, and a selected character is handed over to
// the map on the same port. Only the accounts the login let in have characters.

#include "connection.h"

#include "fixtures/map_packets.h"

#include <algorithm>

using local_server::CHAR_SLOTS;
using local_server::field;
using local_server::printable;
using local_server::rd16;
using local_server::rd32;

// =============================================================================================
// Login
// =============================================================================================

// 0x0064: version at +2, name +6 and password +30 (24 bytes each), client type +54. The
// password is reported by its length only. A new name gets an account with one character,
// the hero.
void LocalServer::login_(Connection& c, const uint8_t* p)
{
    c.user = field(p + 6, 24);
    const std::string password = field(p + 30, 24);
    const bool wrong = !refused_password.empty() && password == refused_password;
    const bool full = !accounts_.count(c.user) && accounts_.size() >= local_server::MAX_ACCOUNTS;
    report_("0x0064 login version=" + std::to_string(rd32(p + 2)) + " user=" + printable(c.user) +
            " password_bytes=" + std::to_string(password.size()) + " client_type=" + std::to_string(p[54]) +
            (wrong  ? " refused"
             : full ? " refused: no room for more accounts"
                    : ""));
    if (wrong || full) {
        send_(c, fixtures::map_rejected_006a(wrong ? 1 : 3).bytes()); // code 1 wrong password, 3 rejected
        return;
    }
    auto [account, added] = accounts_.try_emplace(c.user, next_account_);
    if (added) {
        fixtures::FakeChar hero;
        hero.char_id = next_char_++;
        hero.name = "Wanderer";
        hero.base_level = 1;
        hero.job_level = 1;
        hero.sex = 1;
        hero.zeny = 500;
        characters_by_account_[next_account_] = {hero};
        ++next_account_;
    }
    c.account_id = account->second;
    send_(c, fixtures::login_accept_0ac4(c.account_id, 0x1111, 0x2222, 1, fixtures::LOOPBACK_IP, port_).bytes());
}

// =============================================================================================
// Character server
// =============================================================================================

// The characters of an account the login let in; null for any other id.
std::vector<fixtures::FakeChar>* LocalServer::characters_(uint32_t account_id)
{
    const auto it = characters_by_account_.find(account_id);
    return it == characters_by_account_.end() ? nullptr : &it->second;
}

// 0x0065: account id at +2. Answers with the account id, then the account's characters; an
// account the login never let in is refused (0x006C).
void LocalServer::char_server_entry_(Connection& c, const uint8_t* p)
{
    c.account_id = rd32(p + 2);
    const std::vector<fixtures::FakeChar>* chars = characters_(c.account_id);
    report_("0x0065 char server entry account=" + std::to_string(c.account_id) + (chars ? "" : " refused"));
    if (!chars) {
        send_(c, fixtures::char_refused_006c(0).bytes());
        return;
    }
    fixtures::ByteWriter echo;
    echo.u32(c.account_id);
    send_(c, echo.bytes());
    send_(c, fixtures::char_list_006b(*chars).bytes());
}

// 0x0066: slot at +2. Hands the character over to the map server on this port.
void LocalServer::select_char_(Connection& c, const uint8_t* p)
{
    report_("0x0066 select slot=" + std::to_string(p[2]));
    if (const std::vector<fixtures::FakeChar>* chars = characters_(c.account_id))
        for (const fixtures::FakeChar& ch : *chars)
            if (ch.slot == p[2])
                c.char_id = ch.char_id;
    send_(c, fixtures::map_handover_0071(c.char_id, std::string(sample_world::MAP_NAME) + ".gat", fixtures::LOOPBACK_IP,
                                         port_)
                 .bytes());
}

// 0x0A39: name (24 bytes) at +2, slot +26, hair colour +27, hair style +29, job +31, sex +35.
// Answers 0x006D with the new character, or 0x006E: code 0 when the name is taken, 3 when the
// slot is beyond the account's slots or holds a character (or the account is unknown).
void LocalServer::create_char_(Connection& c, const uint8_t* p)
{
    const std::string name = field(p + 2, 24);
    const uint8_t slot = p[26];
    std::vector<fixtures::FakeChar>* chars = characters_(c.account_id);
    const auto holds = [&](const auto& test) { return chars && std::any_of(chars->begin(), chars->end(), test); };
    const bool taken = holds([&](const auto& ch) { return ch.name == name; });
    const bool no_slot = !chars || slot >= CHAR_SLOTS || holds([&](const auto& ch) { return ch.slot == slot; });
    report_("0x0A39 create name=" + printable(name) + " slot=" + std::to_string(slot) + " hair=" +
            std::to_string(rd16(p + 29)) + "/" + std::to_string(rd16(p + 27)) + " job=" + std::to_string(rd16(p + 31)) +
            " sex=" + std::to_string(p[35]) + (taken || no_slot ? " refused" : ""));
    if (taken || no_slot) {
        send_(c, fixtures::create_refused_006e(taken ? 0 : 3).bytes());
        return;
    }
    fixtures::FakeChar ch;
    ch.char_id = next_char_++;
    ch.name = name;
    ch.slot = slot;
    ch.hair_color = rd16(p + 27);
    ch.hair_style = rd16(p + 29);
    ch.job = rd16(p + 31);
    ch.sex = p[35];
    ch.base_level = 1;
    ch.job_level = 1;
    chars->push_back(ch);
    send_(c, fixtures::char_created_006d(ch).bytes());
}

// 0x01FB: character id at +2. Answers 0x006F, or 0x0070 code 1 for an unknown character.
void LocalServer::delete_char_(Connection& c, const uint8_t* p)
{
    const uint32_t id = rd32(p + 2);
    std::vector<fixtures::FakeChar>* chars = characters_(c.account_id);
    const auto it = chars ? std::find_if(chars->begin(), chars->end(), [&](const auto& ch) { return ch.char_id == id; })
                          : std::vector<fixtures::FakeChar>::iterator{};
    const bool found = chars && it != chars->end();
    report_("0x01FB delete char=" + std::to_string(id) + (found ? "" : " refused"));
    if (!found) {
        send_(c, fixtures::delete_refused_0070(1).bytes());
        return;
    }
    chars->erase(it);
    send_(c, fixtures::char_deleted_006f().bytes());
}

// 0x08D4: from slot at +2, to slot at +4. A character in the destination swaps into the
// source. Answers 0x08D5 with reason 0, or 1 (refused) for a slot beyond the account's slots.
void LocalServer::move_char_(Connection& c, const uint8_t* p)
{
    const uint16_t from = rd16(p + 2), to = rd16(p + 4);
    std::vector<fixtures::FakeChar>* chars = characters_(c.account_id);
    const bool ok = chars && from < CHAR_SLOTS && to < CHAR_SLOTS;
    report_("0x08D4 move from=" + std::to_string(from) + " to=" + std::to_string(to) + (ok ? "" : " refused"));
    if (ok)
        for (fixtures::FakeChar& ch : *chars) {
            if (ch.slot == from)
                ch.slot = static_cast<uint8_t>(to);
            else if (ch.slot == to)
                ch.slot = static_cast<uint8_t>(from);
        }
    send_(c, fixtures::slot_moved_08d5(ok ? 0 : 1).bytes());
}
