// KeshNet: the login phase (process_login) and the character-server phase (process_char and
// the character-select requests).

#include "net/kesh_net.h"
#include "net/packet_read.h"

#include "services/log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------------------------
// Constants and texts
// ---------------------------------------------------------------------------------------------

constexpr size_t CHAR_ENTRY_SIZE = 147;     // one character on the wire
constexpr size_t CHAR_LIST_FIRST = 27;      // offset of the first entry in 0x006B
constexpr size_t LOGIN_ACCEPT_MIN = 47;     // an accept must hold the fields up to the sex byte at +46
constexpr size_t PALETTE_UPDATES_MAX = 64;  // ids kept for the game loop between two takes
const char* const DESYNC_TEXT = "packet desync — bad variable-length packet";

const char* create_refusal_text(uint8_t code)
{
    switch (code) {
    case 0: return "That name is already taken";
    case 1: return "You are underaged";
    case 2: return "Symbols are not allowed in character names";
    case 3: return "You can't use this slot yet";
    case 255: return "Character creation is disabled";
    default: return "Character creation denied";
    }
}

const char* delete_refusal_text(uint8_t code)
{
    switch (code) {
    case 0: return "Incorrect email / birthdate";
    case 1: return "Character not found";
    case 2: return "Leave guild / party first";
    case 3: return "Delete still pending";
    case 4: return "Base level too high to delete";
    default: return "Delete refused";
    }
}

// One 147-byte character entry. Offsets inside the entry:
//   +0 u32 char id   +8 u32 zeny      +16 u16 job level (low half of u32)
//   +56 u16 job      +58 u16 hair style +62 u16 weapon  +64 u16 base level
//   +68 u16 head bottom +72 u16 head top +74 u16 head mid +76 u16 hair colour
//   +80 char[24] name  +110 u8 slot (low byte of u16)  +134 u16 robe (list only)  +146 u8 sex
CharEntry read_char_entry(const uint8_t* e, bool with_robe)
{
    CharEntry c;
    c.char_id = KeshNet::ru32(e + 0);
    c.zeny = static_cast<int32_t>(KeshNet::ru32(e + 8));
    c.job_level = KeshNet::ru16(e + 16);
    c.job = KeshNet::ru16(e + 56);
    c.hair_style = KeshNet::ru16(e + 58);
    c.weapon = KeshNet::ru16(e + 62);
    c.base_level = KeshNet::ru16(e + 64);
    c.head_bottom = KeshNet::ru16(e + 68);
    c.head_top = KeshNet::ru16(e + 72);
    c.head_mid = KeshNet::ru16(e + 74);
    c.hair_color = KeshNet::ru16(e + 76);
    packet_read::copy_text_field(c.name, e + 80);
    c.slot = e[110];
    c.robe = with_robe ? KeshNet::ru16(e + 134) : 0;
    c.sex = e[146];
    return c;
}

void copy_name_field(uint8_t* field, const std::string& text, size_t max_chars)
{
    std::memcpy(field, text.data(), std::min(text.size(), max_chars));
}

} // namespace

// =============================================================================================
// Names from the server
// =============================================================================================

bool KeshNet::is_safe_server_name(const std::string& name)
{
    if (name.empty() || name == "." || name.find("..") != std::string::npos)
        return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return true;
}

// =============================================================================================
// Login phase
// =============================================================================================

// Replies of the login server:
//   0x0AC4 / 0x0069 accept (u16 length at +2): +4 u32 login id 1, +8 u32 account id,
//     +12 u32 login id 2, +46 u8 sex; character server at +64 u32 / +68 u16 (0x0AC4, length
//     above 69) or +47 u32 / +51 u16 (0x0069, length above 52).
//   0x083E (6 bytes): +2 u32 refusal code.   0x006A (3 bytes): +2 u8 refusal code.
void KeshNet::process_login()
{
    while (recv_buf_.size() >= 2) {
        const uint8_t* p = recv_buf_.data();
        const uint16_t id = ru16(p);

        if (id == 0x0AC4 || id == 0x0069) {
            if (recv_buf_.size() < 4)
                return;
            const size_t len = ru16(p + 2);
            if (len < LOGIN_ACCEPT_MIN) {
                char text[96];
                std::snprintf(text, sizeof text, "Login reply 0x%04X too short (%zu bytes)", id, len);
                set_error(text);
                return;
            }
            if (recv_buf_.size() < len)
                return;
            account_.login_id1 = ru32(p + 4);
            account_.account_id = ru32(p + 8);
            account_.login_id2 = ru32(p + 12);
            account_.sex = p[46];
            if (id == 0x0AC4 && len > 69) {
                char_ip_ = ru32(p + 64);
                char_port_ = ru16(p + 68);
            } else if (id == 0x0069 && len > 52) {
                char_ip_ = ru32(p + 47);
                char_port_ = ru16(p + 51);
            }
            consume_(len);
            if (id == 0x0AC4)
                log_write("[KeshNet] ← 0x0AC4 login OK  AID=%u  char_port=%u\n", account_.account_id,
                          static_cast<unsigned>(char_port_));
            else
                log_write("[KeshNet] ← 0x0069 login OK (classic)  AID=%u  char_port=%u\n", account_.account_id,
                          static_cast<unsigned>(char_port_));
            close_socket();
            if (open_socket_ip(char_ip_, char_port_))
                state_ = CHAR_CONNECTING;
            return;
        }

        if (id == 0x083E || id == 0x006A) {
            const size_t need = id == 0x083E ? 6 : 3;
            if (recv_buf_.size() < need)
                return;
            const unsigned code = id == 0x083E ? ru32(p + 2) : p[2];
            char text[64];
            std::snprintf(text, sizeof text, "Login refused by server (code %u)", code);
            set_error(text);
            return;
        }

        // Anything else is skipped whole; a length of 3 or less waits (the authentication
        // time-out ends such a stall).
        if (recv_buf_.size() < 4)
            return;
        const size_t len = ru16(p + 2);
        if (len <= 3 || recv_buf_.size() < len)
            return;
        log_write("[KeshNet] Skipping login packet 0x%04X (%u bytes)\n", id, static_cast<unsigned>(len));
        consume_(len);
    }
}

// =============================================================================================
// Character-server phase
// =============================================================================================

void KeshNet::note_palette_update_(uint32_t char_id)
{
    // Each id once; the game loop takes the list whole, so a bound only matters when it does not.
    if (std::find(char_select_.palette_updated_chars.begin(), char_select_.palette_updated_chars.end(), char_id) !=
        char_select_.palette_updated_chars.end())
        return;
    if (char_select_.palette_updated_chars.size() >= PALETTE_UPDATES_MAX)
        char_select_.palette_updated_chars.erase(char_select_.palette_updated_chars.begin());
    char_select_.palette_updated_chars.push_back(char_id);
}

// The length of the variable-length char-server packet at p (u16 id, u16 total length) once all
// of it is among the `have` bytes in hand; 0 while it is not, and 0 when its length cannot hold
// its own header (framing is lost: the session ends with a desync error).
size_t KeshNet::char_var_length_(const uint8_t* p, size_t have)
{
    if (have < 4)
        return 0;
    const size_t len = ru16(p + 2);
    if (len < 4) {
        set_error(DESYNC_TEXT);
        return 0;
    }
    return have < len ? 0 : len;
}

// Hand-over to the map server (0x0071, 28 bytes; 0x0AC5, 156 bytes, same offsets):
//   +2 u32 char id, +6 char[16] map name, +22 u32 map server IPv4 (network order), +26 u16 port.
void KeshNet::char_hand_over_(uint16_t id)
{
    const size_t len = id == 0x0071 ? 28 : 156;
    const uint8_t* p = recv_buf_.data();
    character_.char_id = ru32(p + 2);
    std::string name = packet_read::field_to_nul(p + 6, 16);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    map_ip_ = ru32(p + 22);
    map_port_ = ru16(p + 26);
    consume_(len);
    log_write("[KeshNet] ← 0x%04X zone: map='%s' port=%u char_id=%u\n", id, name.c_str(),
              static_cast<unsigned>(map_port_), character_.char_id);
    // The map name later picks map files: it must be a plain name.
    if (!is_safe_server_name(name)) {
        set_error("Map server sent an invalid map name");
        return;
    }
    character_.map_name = name;
    close_socket();
    if (open_socket_ip(map_ip_, map_port_))
        state_ = MAP_CONNECTING;
}

void KeshNet::process_char()
{
    if (state_ == CHAR_ENTER_SENT && recv_buf_.size() >= 4 && ru32(recv_buf_.data()) == account_.account_id) {
        consume_(4);
        log_write("[KeshNet] ← char AID ack (%u)\n", account_.account_id);
    }

    while (recv_buf_.size() >= 2 && state_ != NET_ERROR) {
        const uint8_t* p = recv_buf_.data();
        const size_t have = recv_buf_.size();
        const uint16_t id = ru16(p);

        switch (id) {
        case 0x006B: { // character list: u16 length, entries of 147 bytes from +27
            const size_t len = char_var_length_(p, have);
            if (len == 0)
                return;
            char_select_.chars.clear();
            for (size_t off = CHAR_LIST_FIRST; off + CHAR_ENTRY_SIZE <= len; off += CHAR_ENTRY_SIZE)
                char_select_.chars.push_back(read_char_entry(p + off, true));
            consume_(len);
            log_write("[KeshNet] ← 0x006b char list received (%u chars)\n", static_cast<unsigned>(char_select_.chars.size()));
            if (character_.char_id != 0) {
                // Back from the map: show the look the character has now.
                for (CharEntry& c : char_select_.chars) {
                    if (c.char_id != character_.char_id)
                        continue;
                    c.hair_style = character_.hair_style;
                    c.hair_color = character_.hair_color;
                    if (character_.body_pal_set) {
                        c.body_pal = character_.body_pal;
                        c.body_pal_set = 1;
                    }
                    if (character_.hair_pal_set) {
                        c.hair_pal = character_.hair_pal;
                        c.hair_pal_set = 1;
                    }
                }
            }
            for (const CharEntry& c : char_select_.chars)
                log_write("[KeshNet]   char '%s' hair=%u color=%u pal=%s\n", c.name, static_cast<unsigned>(c.hair_style),
                          static_cast<unsigned>(c.hair_color), c.body_pal_set ? "yes" : "no");
            if (state_ == CHAR_ENTER_SENT)
                state_ = CHAR_LIST;
            return;
        }
        case 0x006C: { // entry refused: u8 code
            if (have < 3)
                return;
            char text[64];
            std::snprintf(text, sizeof text, "Char server refused entry (code %u)", static_cast<unsigned>(p[2]));
            set_error(text);
            return;
        }
        case 0x006D: { // character created: 147-byte entry at +2
            if (have < 149)
                return;
            CharEntry c = read_char_entry(p + 2, false);
            consume_(149);
            const std::string name = c.name;
            char_select_.chars.push_back(c);
            char_select_.notice = "Character '" + name + "' created!";
            char_select_.create_result = 2;
            char_select_.create_error = 0;
            if (auto it = pending_.body_pals.find(name); it != pending_.body_pals.end()) {
                char_select_.chars.back().body_pal = it->second;
                char_select_.chars.back().body_pal_set = 1;
                uint8_t pkt[54] = {};
                wu16(pkt, 0x0B60);
                wu32(pkt + 2, c.char_id);
                std::memcpy(pkt + 6, it->second.data(), 48);
                pending_.body_pals.erase(it);
                save_pending_palettes();
                send_raw(pkt, sizeof pkt);
                if (state_ == NET_ERROR)
                    return;
                log_write("[KeshNet] → 0x0B60 body palette sent to char server for '%s' (char_id=%u)\n", name.c_str(),
                          c.char_id);
            }
            if (auto it = pending_.hair_pals.find(name); it != pending_.hair_pals.end()) {
                char_select_.chars.back().hair_pal = it->second;
                char_select_.chars.back().hair_pal_set = 1;
                uint8_t pkt[54] = {};
                wu16(pkt, 0x0B63);
                wu32(pkt + 2, c.char_id);
                std::memcpy(pkt + 6, it->second.data(), 48);
                pending_.hair_pals.erase(it);
                send_raw(pkt, sizeof pkt);
                if (state_ == NET_ERROR)
                    return;
                log_write("[KeshNet] → 0x0B63 hair palette sent to char server for '%s' (char_id=%u)\n", name.c_str(),
                          c.char_id);
            }
            log_write("[KeshNet] ← 0x006d char created: '%s' slot=%u\n", name.c_str(), static_cast<unsigned>(c.slot));
            break;
        }
        case 0x006E: { // creation refused: u8 code
            if (have < 3)
                return;
            const uint8_t code = p[2];
            consume_(3);
            char_select_.notice = std::string("Create failed: ") + create_refusal_text(code);
            char_select_.create_result = 3;
            char_select_.create_error = code;
            log_write("[KeshNet] ← 0x006e create refused (code 0x%02x)\n", static_cast<unsigned>(code));
            break;
        }
        case 0x006F: // deletion accepted
            consume_(2);
            if (char_select_.delete_char_id != 0) {
                const uint32_t gone = char_select_.delete_char_id;
                char_select_.chars.erase(std::remove_if(char_select_.chars.begin(), char_select_.chars.end(),
                                            [gone](const CharEntry& c) { return c.char_id == gone; }),
                             char_select_.chars.end());
                char_select_.delete_char_id = 0;
            }
            char_select_.notice = "Character deleted.";
            log_write("[KeshNet] ← 0x006f delete accepted\n");
            break;
        case 0x0070: { // deletion refused: u8 code
            if (have < 3)
                return;
            const uint8_t code = p[2];
            consume_(3);
            char_select_.notice = std::string("Delete failed: ") + delete_refusal_text(code);
            char_select_.delete_char_id = 0;
            log_write("[KeshNet] ← 0x0070 delete refused (code %u)\n", static_cast<unsigned>(code));
            break;
        }
        case 0x0071:
        case 0x0AC5:
            if (have < (id == 0x0071 ? 28u : 156u))
                return;
            char_hand_over_(id);
            return;
        case 0x0081: { // kicked: u8 code
            if (have < 3)
                return;
            char text[64];
            std::snprintf(text, sizeof text, "Server kicked us (code %u)", static_cast<unsigned>(p[2]));
            set_error(text);
            return;
        }
        case 0x0840: { // no map server: u16 length
            const size_t len = char_var_length_(p, have);
            if (len == 0)
                return;
            consume_(len);
            set_error("No map server available");
            return;
        }
        case 0x08B9: { // pincode state: u16 at +10
            if (have < 12)
                return;
            const unsigned pin_state = ru16(p + 10);
            consume_(12);
            if (pin_state == 0) {
                log_write("[KeshNet] ← 0x08b9 pincode state OK\n");
                break;
            }
            char text[200];
            std::snprintf(text, sizeof text,
                          "Pincode required (state=%u). To bypass: set `pincode_enabled: no` in "
                          "conf/char_valdor.conf and restart the char server.",
                          pin_state);
            set_error(text);
            return;
        }
        case 0x08D5: { // slot move result: u16 reason at +2, 0 = success
            if (have < 8)
                return;
            const unsigned reason = ru16(p + 2);
            consume_(8);
            if (reason == 0) {
                if (char_select_.move_from_slot >= 0 && char_select_.move_to_slot >= 0) {
                    CharEntry* from = nullptr;
                    CharEntry* to = nullptr;
                    for (CharEntry& c : char_select_.chars) {
                        if (!from && c.slot == char_select_.move_from_slot)
                            from = &c;
                        else if (!to && c.slot == char_select_.move_to_slot)
                            to = &c;
                    }
                    if (from)
                        from->slot = static_cast<uint8_t>(char_select_.move_to_slot);
                    if (to && to != from)
                        to->slot = static_cast<uint8_t>(char_select_.move_from_slot);
                }
                char_select_.notice = "Character moved.";
            } else {
                char_select_.notice = "Move failed (no moves left or slot taken).";
            }
            char_select_.move_from_slot = -1;
            char_select_.move_to_slot = -1;
            log_write("[KeshNet] ← 0x08d5 move reason=%u\n", reason);
            break;
        }
        case 0x0B61:
        case 0x0B64: { // palette of a listed character: +2 u32 char id, +6 48 bytes
            if (have < 54)
                return;
            const uint32_t cid = ru32(p + 2);
            Entity::Palette pal;
            std::memcpy(pal.data(), p + 6, 48);
            for (CharEntry& c : char_select_.chars) {
                if (c.char_id != cid)
                    continue;
                if (id == 0x0B61) {
                    c.body_pal = pal;
                    c.body_pal_set = 1;
                } else {
                    c.hair_pal = pal;
                    c.hair_pal_set = 1;
                }
                break;
            }
            note_palette_update_(cid);
            consume_(54);
            if (id == 0x0B61)
                log_write("[KeshNet] ← 0x0B61 BODY_PALETTE (char-select) char_id=%u\n", cid);
            else
                log_write("[KeshNet] ← 0x0B64 HAIR_PALETTE (char-select) char_id=%u\n", cid);
            break;
        }
        case 0x082D:
        case 0x09A0: {
            const int len = id == 0x082D ? 29 : 6;
            if (have < static_cast<size_t>(len))
                return;
            consume_(static_cast<size_t>(len));
            log_write("[KeshNet] Skipping char packet 0x%04X (%d bytes)\n", id, len);
            break;
        }
        default: { // anything else: u16 length at +2, skipped whole
            const size_t len = char_var_length_(p, have);
            if (len == 0)
                return;
            log_write("[KeshNet] Skipping char packet 0x%04X (%u bytes)\n", id, static_cast<unsigned>(len));
            consume_(len);
            break;
        }
        }
    }
}

// =============================================================================================
// Character-select requests
// =============================================================================================

void KeshNet::select_char(uint8_t slot)
{
    for (const CharEntry& c : char_select_.chars) {
        if (c.slot != slot)
            continue;
        character_.job = c.job;
        character_.hair_style = c.hair_style;
        character_.hair_color = c.hair_color;
        character_.weapon = c.weapon;
        character_.head_bottom = c.head_bottom;
        character_.head_top = c.head_top;
        character_.head_mid = c.head_mid;
        character_.robe = c.robe;
        std::memcpy(character_.name, c.name, sizeof character_.name);
        character_.name[23] = 0;
        if (c.sex != 99)
            account_.sex = c.sex;
        status_.base_level = c.base_level;
        status_.job_level = c.job_level;
        status_.zeny = c.zeny;
        affiliation_ = OwnAffiliation{};
        guild_ = GuildInfo{};
        break;
    }
    uint8_t pkt[3];
    wu16(pkt, 0x0066);
    pkt[2] = slot;
    send_raw(pkt, sizeof pkt);
    if (state_ == NET_ERROR)
        return;
    log_write("[KeshNet] → 0x0066 select slot %u\n", static_cast<unsigned>(slot));
    state_ = CHAR_SELECTED;
}

void KeshNet::send_create_char(const std::string& name, uint8_t slot, uint16_t hair_color, uint16_t hair_style,
                               uint16_t job, uint8_t sex)
{
    // 0x0A39, 36 bytes: +2 char[24] name, +26 u8 slot, +27 u16 hair colour, +29 u16 hair style,
    // +31 u16 job, +33 u16 0, +35 u8 sex.
    uint8_t pkt[36] = {};
    wu16(pkt, 0x0A39);
    copy_name_field(pkt + 2, name, 23);
    pkt[26] = slot;
    wu16(pkt + 27, hair_color);
    wu16(pkt + 29, hair_style);
    wu16(pkt + 31, job);
    wu16(pkt + 33, 0);
    pkt[35] = sex;
    send_raw(pkt, sizeof pkt);
    char_select_.create_result = 1;
    char_select_.create_error = 0;
    log_write("[KeshNet] → 0x0a39 create_char name='%s' slot=%u hair=%u/%u\n", name.c_str(),
              static_cast<unsigned>(slot), static_cast<unsigned>(hair_style), static_cast<unsigned>(hair_color));
}

void KeshNet::send_delete_char(uint32_t char_id, const std::string& confirmation)
{
    // 0x01FB, 56 bytes: +2 u32 char id, +6 50-byte field with at most 39 characters.
    uint8_t pkt[56] = {};
    wu16(pkt, 0x01FB);
    wu32(pkt + 2, char_id);
    const size_t copied = std::min<size_t>(confirmation.size(), 39);
    copy_name_field(pkt + 6, confirmation, 39);
    send_raw(pkt, sizeof pkt);
    char_select_.delete_char_id = char_id;
    log_write("[KeshNet] → 0x01fb delete_char cid=%u email_len=%zu\n", char_id, copied);
}

void KeshNet::send_move_char_slot(uint16_t from_slot, uint16_t to_slot)
{
    uint8_t pkt[8] = {};
    wu16(pkt, 0x08D4);
    wu16(pkt + 2, from_slot);
    wu16(pkt + 4, to_slot);
    wu16(pkt + 6, 0);
    send_raw(pkt, sizeof pkt);
    char_select_.move_from_slot = static_cast<int16_t>(from_slot);
    char_select_.move_to_slot = static_cast<int16_t>(to_slot);
    log_write("[KeshNet] → 0x08d4 move slot %u -> %u\n", static_cast<unsigned>(from_slot),
              static_cast<unsigned>(to_slot));
}
