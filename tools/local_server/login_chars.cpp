// The login and the character server: any account is let in (but the refused password, and
// new names once MAX_ACCOUNTS are in), each account keeps its characters as they are created,
// deleted and moved between its CHAR_SLOTS slots, and a selected character is handed over to
// the map on the same port. Only the accounts the login let in have characters; what each
// character keeps (its progress, zeny, items, gear) stays with it for the server's life. An
// account plays on one connection at a time: each entry of it (login, character server, map)
// ends its other connections in play. Each login begins a session of two random keys that the
// character server's entry shows again; the map entry shows the first with the character the
// character server handed over (map_movement.cpp).

#include "connection.h"

#include "fixtures/map_packets.h"
#include "net/char_name.h"
#include "platform/time.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

using local_server::CHAR_SLOTS;
using local_server::field;
using local_server::hex16;
using local_server::printable;
using local_server::rd16;
using local_server::rd32;

namespace {

// 0x0081's code for a session another entry of its account took over.
constexpr uint8_t KICKED_DOUBLE_LOGIN = 2;
// 0x083E's codes: a wrong password, a login refused (no room for more accounts), a blocked
// account.
constexpr uint32_t LOGIN_WRONG_PASSWORD = 1, LOGIN_REJECTED = 3, LOGIN_BLOCKED = 4;
// 0x006C's code for a character server that refuses an entry (no room, a session it did not
// begin) or a selection (an empty slot).
constexpr uint8_t CHAR_SERVER_REFUSED = 0;
constexpr size_t PALETTE_BYTES = 48;

} // namespace

// =============================================================================================
// One connection in play per account
// =============================================================================================

// The connection enters with its account: every other connection of the account in play (at
// the character server or on a map) is told that someone has logged in with its ID (0x0081
// code 2) and ends; its player leaves the map at once, so the entry finds the character free.
void LocalServer::take_over_(Connection& c)
{
    for (auto& other : connections_) {
        if (other.get() == &c || other->account_id != c.account_id || !other->in_play() || other->closing)
            continue;
        send_(*other, fixtures::map_kicked_0081(KICKED_DOUBLE_LOGIN).bytes());
        player_gone_(*other);
        other->phase = Phase::Gone;
        other->closing = true;
        other->closing_why = "session ended account=" + std::to_string(c.account_id) + ": logged in again";
    }
}

// =============================================================================================
// Login
// =============================================================================================

// 0x0064: version at +2, name +6 and password +30 (24 bytes each), client type +54. The
// password is reported by its length only. A new name gets an account with one character,
// the hero.
void LocalServer::login_(Connection& c, const uint8_t* p, size_t)
{
    c.user = field(p + 6, 24);
    const std::string password = field(p + 30, 24);
    const bool wrong = !refused_password.empty() && password == refused_password;
    const bool full = !account_ids_.count(c.user) && account_ids_.size() >= local_server::MAX_ACCOUNTS;
    const bool banned = c.user == BANNED_USER;
    request_line_(c,
                  "0x0064 login version=" + std::to_string(rd32(p + 2)) + " user=" + printable(c.user) +
                      " password_bytes=" + std::to_string(password.size()) + " client_type=" + std::to_string(p[54]) +
                      (wrong    ? " refused"
                       : banned ? " refused: blocked"
                       : full   ? " refused: no room for more accounts"
                                : ""),
                  wrong || banned || full);
    if (wrong || banned || full) {
        send_(c, fixtures::login_refused_083e(wrong    ? LOGIN_WRONG_PASSWORD
                                              : banned ? LOGIN_BLOCKED
                                                       : LOGIN_REJECTED)
                     .bytes());
        return;
    }
    auto [id, added] = account_ids_.try_emplace(c.user, next_account_);
    if (added) {
        auto account = std::make_unique<Account>();
        account->id = next_account_++;
        account->user = c.user;
        Account::Character hero;
        hero.look.char_id = new_char_id_();
        hero.look.name = sample_world::HERO_NAME; // the first account's hero; later ones are numbered
        for (int n = 2; name_taken_(hero.look.name); ++n)
            hero.look.name = sample_world::HERO_NAME + std::to_string(n);
        hero.look.sex = 1;
        account->characters.emplace(hero.look.char_id, hero);
        accounts_.emplace(account->id, std::move(account));
    }
    c.account_id = id->second;
    c.phase = Phase::LoggedIn;
    take_over_(c);
    // A new session: the keys of an earlier one, and what it had handed over, are void.
    Account& account = *accounts_.at(c.account_id);
    account.login_id1 = session_key_();
    account.login_id2 = session_key_();
    account.handed_over = 0;
    send_(c, fixtures::login_accept_0ac4(c.account_id, account.login_id1, account.login_id2, 1, fixtures::LOOPBACK_IP,
                                         port_)
                 .bytes());
}

uint32_t LocalServer::session_key_()
{
    uint32_t key = 0;
    while (key == 0)
        key = static_cast<uint32_t>(key_source_());
    return key;
}

// =============================================================================================
// Character ids across runs
// =============================================================================================

// File: text lines; the one that counts is "next_char_id=<decimal>" (the first that holds an
// id in range), others are passed over.
std::optional<uint32_t> LocalServer::parse_char_ids(std::string_view text)
{
    constexpr std::string_view KEY = "next_char_id=";
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.substr(0, KEY.size()) != KEY)
            continue;
        const std::string_view digits = line.substr(KEY.size());
        uint64_t value = 0;
        const auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error == std::errc() && rest == digits.data() + digits.size() && !digits.empty() &&
            value >= FIRST_CHAR_ID && value <= MAX_CHAR_ID)
            return static_cast<uint32_t>(value);
    }
    return std::nullopt;
}

void LocalServer::keep_char_ids_in(const std::filesystem::path& file)
{
    char_id_file_ = file;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return;
    constexpr std::streamsize MOST = 4096; // the file is one short line
    std::ifstream in(file, std::ios::binary);
    std::string text(static_cast<size_t>(MOST), '\0');
    in.read(text.data(), MOST);
    text.resize(static_cast<size_t>(in.gcount()));
    const std::optional<uint32_t> next = parse_char_ids(text);
    if (!next) {
        report_("char ids: " + printable(file.string()) + " holds no next_char_id; numbering from " +
                std::to_string(next_char_));
        return;
    }
    const uint32_t usable = char_id_from(*next);
    if (usable != *next)
        report_("char ids: " + printable(file.string()) + " holds next_char_id=" + std::to_string(*next) +
                ", an id of the server's own; numbering from " + std::to_string(usable));
    next_char_ = std::max(next_char_, usable);
}

uint32_t LocalServer::char_id_from(uint32_t id)
{
    for (;;) {
        if (id < FIRST_CHAR_ID || id > LAST_CHAR_ID)
            id = FIRST_CHAR_ID;
        else if (id == PILGRIM_CHAR_ID || own_id_(id))
            ++id;
        else
            return id;
    }
}

uint32_t LocalServer::new_char_id_()
{
    const uint32_t id = char_id_from(next_char_);
    next_char_ = char_id_from(id + 1);
    if (char_id_file_.empty())
        return id;
    std::filesystem::path temp = char_id_file_;
    temp += ".tmp";
    bool written = false;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << "next_char_id=" << next_char_ << "\n";
        written = static_cast<bool>(out.flush());
    }
    std::error_code ec;
    if (written)
        std::filesystem::rename(temp, char_id_file_, ec);
    if (!written || ec)
        report_("char ids: cannot write " + printable(char_id_file_.string()));
    return id;
}

// =============================================================================================
// Character server
// =============================================================================================

namespace {

// Two names are one whatever the case of their letters ("wanderer", "WANDERER"). A name holds
// ASCII letters, digits, space, '_' and '-' only (the name rule), so ASCII letters are folded.
bool same_name(const std::string& a, const std::string& b)
{
    const auto fold = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return fold(x) == fold(y); });
}

} // namespace

// A character of any account has the name, or Pilgrim, in any case of its letters: names are
// the players' own on the map (a party invitation or friend request names one), and two that
// differ only in case would pass for one.
bool LocalServer::name_taken_(const std::string& name) const
{
    if (same_name(name, sample_world::PILGRIM_NAME))
        return true;
    for (const auto& [id, account] : accounts_)
        for (const auto& [char_id, ch] : account->characters)
            if (same_name(ch.look.name, name))
                return true;
    return false;
}

// An account the login let in; null for any other id.
LocalServer::Account* LocalServer::account_(uint32_t account_id)
{
    const auto it = accounts_.find(account_id);
    return it == accounts_.end() ? nullptr : it->second.get();
}

// 0x0065: account id at +2, the session keys at +6 and +10. Answers with the account id, its
// slots (0x082D), its characters (0x006B), the pin code state (0x08B9: none asked) and the
// palettes its players chose (0x0B61, 0x0B64); an account the login never let in, keys its
// last login did not hand out, or FULL_USER's account, is refused (0x006C) and stays out.
void LocalServer::char_server_entry_(Connection& c, const uint8_t* p, size_t)
{
    const uint32_t account_id = rd32(p + 2);
    const Account* account = account_(account_id);
    const bool keys = account && rd32(p + 6) == account->login_id1 && rd32(p + 10) == account->login_id2;
    const bool full = account && account->user == FULL_USER;
    request_line_(c,
                  "0x0065 char server entry account=" + std::to_string(account_id) +
                      (!account ? " refused: not logged in"
                       : !keys  ? " refused: not the keys of its login"
                       : full   ? " refused: the character server is full"
                                : ""),
                  !keys || full);
    if (!keys || full) {
        send_(c, fixtures::char_refused_006c(CHAR_SERVER_REFUSED).bytes());
        return;
    }
    c.account_id = account_id;
    c.phase = Phase::CharServer;
    c.phase_ms = platform::steady_ms();
    take_over_(c);
    fixtures::ByteWriter echo;
    echo.u32(c.account_id);
    send_(c, echo.bytes());
    send_(c, fixtures::char_slots_082d(CHAR_SLOTS, CHAR_SLOTS).bytes());
    std::vector<fixtures::FakeChar> list;
    for (const auto& [id, ch] : account->characters)
        list.push_back(ch.listed());
    send_(c, fixtures::char_list_006b(list).bytes());
    send_(c, fixtures::pincode_state_08b9(c.account_id, 0).bytes());
    for (const auto& [id, ch] : account->characters) {
        if (!ch.kept.body_palette.empty())
            send_(c, fixtures::palette_packet(0x0B61, id, ch.kept.body_palette).bytes());
        if (!ch.kept.hair_palette.empty())
            send_(c, fixtures::palette_packet(0x0B64, id, ch.kept.hair_palette).bytes());
    }
}

// 0x0B60 (body) / 0x0B63 (hair): at the character server the character id at +2 and the 48
// palette bytes at +6; on a map the bytes at +2, for the character in play. Kept with the
// character (the next list shows it); on a map everyone else there sees it (0x0B61 / 0x0B64).
// A character the account does not hold is refused.
void LocalServer::palette_(Connection& c, const uint8_t* p, size_t)
{
    const bool body = rd16(p) == 0x0B60;
    const bool on_map = c.in_map();
    const uint32_t char_id = on_map ? c.char_id : rd32(p + 2);
    const uint8_t* bytes = p + (on_map ? 2 : 6);
    Account* account = on_map ? c.account : account_(c.account_id);
    Account::Character* ch = account ? account->character(char_id) : nullptr;
    request_line_(c,
                  hex16(rd16(p)) + (body ? " body" : " hair") + " palette char=" + std::to_string(char_id) +
                      (ch ? "" : " refused: not the account's character"),
                  !ch);
    if (!ch)
        return;
    std::vector<uint8_t>& kept = body ? ch->kept.body_palette : ch->kept.hair_palette;
    kept.assign(bytes, bytes + PALETTE_BYTES);
    if (!c.on_map())
        return;
    const std::vector<uint8_t> shown = fixtures::palette_packet(body ? 0x0B61 : 0x0B64, c.account_id, kept).bytes();
    for (auto& other : connections_)
        if (other.get() != &c && other->on_map(c.map))
            send_(*other, shown);
}

// 0x0066: slot at +2. Hands the character in it over to the map server on this port (0x0AC5):
// the account's next map entry may play it. An empty slot is refused (0x006C).
void LocalServer::select_char_(Connection& c, const uint8_t* p, size_t)
{
    const std::string head = "0x0066 select slot=" + std::to_string(p[2]);
    Account* account = account_(c.account_id);
    uint32_t chosen = 0;
    if (account)
        for (const auto& [id, ch] : account->characters)
            if (ch.look.slot == p[2])
                chosen = id;
    if (chosen == 0) {
        refused_(c, head + " refused: no character there");
        send_(c, fixtures::char_refused_006c(CHAR_SERVER_REFUSED).bytes());
        return;
    }
    report_(head + " char=" + std::to_string(chosen));
    c.char_id = chosen;
    account->handed_over = chosen;
    send_(c, fixtures::map_handover_0ac5(chosen, std::string(sample_world::MAP_NAME) + ".gat", fixtures::LOOPBACK_IP,
                                         port_)
                 .bytes());
}

// 0x0A39: name (24 bytes) at +2, slot +26, hair colour +27, hair style +29, job +31, sex +35.
// Answers 0x006D with the new character, or 0x006E: code 2 (no symbols in names) for a name the
// client's own name rule refuses (reported with that rule's message) or one that fills its
// field, leaving no room for its closing NUL; 0 when the name is taken (by any account's
// character or Pilgrim, in any case of its letters); 3 when the slot is beyond the account's
// slots or holds a character (or the account is unknown); 4 (creation denied) for a hair the
// sample world has no head for.
void LocalServer::create_char_(Connection& c, const uint8_t* p, size_t)
{
    constexpr uint8_t NAME_TAKEN = 0, BAD_NAME = 2, NO_SLOT = 3, DENIED = 4;
    const std::string name = field(p + 2, CHAR_NAME_BYTES);
    const uint8_t slot = p[26];
    Account* account = account_(c.account_id);
    const char* bad_name = name.size() >= CHAR_NAME_BYTES ? "Name fills its field." : name_rule_message(name.c_str());
    const bool taken = name_taken_(name);
    const bool no_slot = !account || slot >= CHAR_SLOTS ||
                         std::any_of(account->characters.begin(), account->characters.end(),
                                     [&](const auto& ch) { return ch.second.look.slot == slot; });
    const bool headless = !sample_world::hair_held(rd16(p + 29), rd16(p + 27));
    const bool refused = bad_name || taken || no_slot || headless;
    request_line_(c,
                  "0x0A39 create name=" + printable(name) + " slot=" + std::to_string(slot) +
                      " hair=" + std::to_string(rd16(p + 29)) + "/" + std::to_string(rd16(p + 27)) +
                      " job=" + std::to_string(rd16(p + 31)) + " sex=" + std::to_string(p[35]) +
                      (bad_name  ? std::string(" refused: ") + bad_name
                       : refused ? " refused"
                                 : ""),
                  refused);
    if (refused) {
        send_(c, fixtures::create_refused_006e(bad_name  ? BAD_NAME
                                               : taken   ? NAME_TAKEN
                                               : no_slot ? NO_SLOT
                                                         : DENIED)
                     .bytes());
        return;
    }
    Account::Character ch;
    ch.look.char_id = new_char_id_();
    ch.look.name = name;
    ch.look.slot = slot;
    ch.look.hair_color = rd16(p + 27);
    ch.look.hair_style = rd16(p + 29);
    ch.look.job = rd16(p + 31);
    ch.look.sex = p[35];
    account->characters.emplace(ch.look.char_id, ch);
    send_(c, fixtures::char_created_006d(ch.listed()).bytes());
}

// 0x01FB: character id at +2. Answers 0x006F, or 0x0070 code 1 for an unknown character. What
// the character kept goes with it.
void LocalServer::delete_char_(Connection& c, const uint8_t* p, size_t)
{
    const uint32_t id = rd32(p + 2);
    Account* account = account_(c.account_id);
    const bool found = account && account->characters.count(id);
    request_line_(c, "0x01FB delete char=" + std::to_string(id) + (found ? "" : " refused"), !found);
    if (!found) {
        send_(c, fixtures::delete_refused_0070(1).bytes());
        return;
    }
    account->characters.erase(id);
    send_(c, fixtures::char_deleted_006f().bytes());
}

// 0x08D4: from slot at +2, to slot at +4. A character in the destination swaps into the
// source. Answers 0x08D5 with reason 0, or 1 (refused) for a slot beyond the account's slots.
void LocalServer::move_char_(Connection& c, const uint8_t* p, size_t)
{
    const uint16_t from = rd16(p + 2), to = rd16(p + 4);
    Account* account = account_(c.account_id);
    const bool ok = account && from < CHAR_SLOTS && to < CHAR_SLOTS;
    request_line_(c, "0x08D4 move from=" + std::to_string(from) + " to=" + std::to_string(to) + (ok ? "" : " refused"),
                  !ok);
    if (ok)
        for (auto& [id, ch] : account->characters) {
            if (ch.look.slot == from)
                ch.look.slot = static_cast<uint8_t>(to);
            else if (ch.look.slot == to)
                ch.look.slot = static_cast<uint8_t>(from);
        }
    send_(c, fixtures::slot_moved_08d5(ok ? 0 : 1).bytes());
}

// =============================================================================================
// The character a map entry plays
// =============================================================================================

// At map entry: the character the character server handed over (c.char_id, which the
// account holds), with what it keeps and its account's storage.
void LocalServer::play_character_(Connection& c, Account& account)
{
    take_over_(c);
    Account::Character& ch = *account.character(c.char_id);
    c.account = &account;
    c.self = &ch.kept;
    c.character = ch.look;
}
