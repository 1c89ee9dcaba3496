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

constexpr size_t CHAR_ENTRY_SIZE = 147;    // one character on the wire
constexpr size_t CHAR_LIST_FIRST = 27;     // offset of the first entry in 0x006B
constexpr size_t LOGIN_ACCEPT_MIN = 47;    // an accept must hold the fields up to the sex byte at +46
constexpr size_t PALETTE_UPDATES_MAX = 64; // ids kept for the game loop between two takes
const char* const DESYNC_TEXT = "packet desync — bad variable-length packet";

const char* create_refusal_text(uint8_t code)
{
    switch (code) {
    case 0:
        return "That name is already taken";
    case 1:
        return "You are underaged";
    case 2:
        return "Symbols are not allowed in character names";
    case 3:
        return "You can't use this slot yet";
    case 255:
        return "Character creation is disabled";
    default:
        return "Character creation denied";
    }
}

const char* delete_refusal_text(uint8_t code)
{
    switch (code) {
    case 0:
        return "Incorrect email / birthdate";
    case 1:
        return "Character not found";
    case 2:
        return "Leave guild / party first";
    case 3:
        return "Delete still pending";
    case 4:
        return "Base level too high to delete";
    default:
        return "Delete refused";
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

// The character server's packets: id, whole length (for variable ones the fixed part before
// the u16 total length at +2 is read), handler. Ids without an entry are skipped by their length
// at +2.
KeshNet::PacketHandlerTable KeshNet::char_handlers_()
{
    // clang-format off
    static const PacketHandler TABLE[] = {
        {0x006B,   4, &KeshNet::on_char_list_,      true},
        {0x006C,   3, &KeshNet::on_char_refused_},
        {0x006D, 149, &KeshNet::on_char_created_},
        {0x006E,   3, &KeshNet::on_create_refused_},
        {0x006F,   2, &KeshNet::on_char_deleted_},
        {0x0070,   3, &KeshNet::on_delete_refused_},
        {0x0071,  28, &KeshNet::on_char_hand_over_},
        {0x0081,   3, &KeshNet::on_char_kicked_},
        {0x082D,  29, &KeshNet::on_char_skip_},
        {0x0840,   4, &KeshNet::on_no_map_server_,  true},
        {0x08B9,  12, &KeshNet::on_pincode_state_},
        {0x08D5,   8, &KeshNet::on_slot_moved_},
        {0x09A0,   6, &KeshNet::on_char_skip_},
        {0x0AC5, 156, &KeshNet::on_char_hand_over_},
        {0x0B61,  54, &KeshNet::on_char_palette_},
        {0x0B64,  54, &KeshNet::on_char_palette_},
    };
    // clang-format on
    return {TABLE, sizeof TABLE / sizeof TABLE[0]};
}

void KeshNet::process_char()
{
    if (state_ == CHAR_ENTER_SENT && recv_buf_.size() >= 4 && ru32(recv_buf_.data()) == account_.account_id) {
        consume_(4);
        log_write("[KeshNet] ← char AID ack (%u)\n", account_.account_id);
    }

    // As in the map phase, the loop reads its own buffer with an offset and gives the unread
    // rest back at the end; a handler that ends the session or hands over to the map server
    // finds recv_buf_ empty, as closing the connection leaves it.
    std::vector<uint8_t> buf;
    buf.swap(recv_buf_);
    size_t off = 0;
    size_t front_len = 0; // whole length of a packet that lacks bytes, once its header told it
    loop_stop_ = false;
    const PacketHandlerTable table = char_handlers_();
    const auto in_char_phase = [this] {
        return state_ == CHAR_ENTER_SENT || state_ == CHAR_LIST || state_ == CHAR_SELECTED;
    };

    while (in_char_phase()) {
        const size_t avail = buf.size() - off;
        if (avail < 2)
            break;
        const uint8_t* p = buf.data() + off;
        const uint16_t id = ru16(p);
        const PacketHandler* h = std::find_if(table.entries, table.entries + table.count,
                                              [id](const PacketHandler& e) { return e.id == id; });
        if (h == table.entries + table.count)
            h = nullptr;
        size_t len = h ? h->min_len : 4;
        if (!h || h->variable) {
            if (avail < 4)
                break;
            const size_t declared = ru16(p + 2);
            if (declared < len) {
                // The length cannot hold the packet's own header: framing is lost.
                set_error(DESYNC_TEXT);
                return;
            }
            len = declared;
        }
        if (avail < len) {
            front_len = len;
            break;
        }
        if (h) {
            note_handled_(id);
            (this->*(h->fn))(p, len);
        } else
            on_char_skip_(p, len);
        off += len;
        if (loop_stop_)
            break;
    }

    if (!in_char_phase())
        return; // the old connection's bytes are dropped
    const bool waiting = off < buf.size() && !loop_stop_;
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(off));
    if (!recv_buf_.empty())
        buf.insert(buf.end(), recv_buf_.begin(), recv_buf_.end());
    recv_buf_.swap(buf);
    watch_incomplete_packet_(waiting, front_len, off > 0);
}

// ---------------------------------------------------------------------------------------------
// Character-server packet handlers
// ---------------------------------------------------------------------------------------------

// 0x006B character list: u16 length, entries of 147 bytes from +27.
void KeshNet::on_char_list_(const uint8_t* p, size_t len)
{
    char_select_.chars.clear();
    for (size_t off = CHAR_LIST_FIRST; off + CHAR_ENTRY_SIZE <= len; off += CHAR_ENTRY_SIZE)
        char_select_.chars.push_back(read_char_entry(p + off, true));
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
    // Packets behind the list wait for the next poll: the game loop sees the list first.
    loop_stop_ = true;
}

// 0x006C entry refused: +2 u8 code.
void KeshNet::on_char_refused_(const uint8_t* p, size_t)
{
    char text[64];
    std::snprintf(text, sizeof text, "Char server refused entry (code %u)", static_cast<unsigned>(p[2]));
    set_error(text);
}

// 0x006D character created: 147-byte entry at +2. What the player chose for it is stashed
// under its name now, and a palette stashed for the name goes to the server.
void KeshNet::on_char_created_(const uint8_t* p, size_t)
{
    CharEntry c = read_char_entry(p + 2, false);
    const std::string name = c.name;
    char_select_.chars.push_back(c);
    char_select_.notice = "Character '" + name + "' created!";
    char_select_.create_result = 2;
    char_select_.create_error = 0;
    if (char_select_.create_settings && char_select_.create_name == name) {
        const NewCharSettings& chosen = *char_select_.create_settings;
        stash_stat_plan(name, chosen.stat_plan);
        if (chosen.body_pal)
            stash_body_palette(name, *chosen.body_pal);
        if (chosen.hair_pal)
            stash_hair_palette(name, *chosen.hair_pal);
    }
    char_select_.create_name.clear();
    char_select_.create_settings.reset();
    // A palette stashed for the new name goes to the server with the character id (0x0B60 body,
    // 0x0B63 hair; 54 bytes: +2 u32 char id, +6 the 48 palette bytes).
    const auto send_stashed = [&](uint16_t id, const Entity::Palette& pal, const char* what) {
        uint8_t pkt[54] = {};
        wu16(pkt, id);
        wu32(pkt + 2, c.char_id);
        std::memcpy(pkt + 6, pal.data(), 48);
        send_raw(pkt, sizeof pkt);
        if (state_ == NET_ERROR)
            return false;
        log_write("[KeshNet] → 0x%04X %s palette sent to char server for '%s' (char_id=%u)\n", id, what, name.c_str(),
                  c.char_id);
        return true;
    };
    if (auto it = pending_.body_pals.find(name); it != pending_.body_pals.end()) {
        const Entity::Palette pal = it->second;
        char_select_.chars.back().body_pal = pal;
        char_select_.chars.back().body_pal_set = 1;
        pending_.body_pals.erase(it);
        save_pending_palettes();
        if (!send_stashed(0x0B60, pal, "body"))
            return;
    }
    if (auto it = pending_.hair_pals.find(name); it != pending_.hair_pals.end()) {
        const Entity::Palette pal = it->second;
        char_select_.chars.back().hair_pal = pal;
        char_select_.chars.back().hair_pal_set = 1;
        pending_.hair_pals.erase(it);
        if (!send_stashed(0x0B63, pal, "hair"))
            return;
    }
    log_write("[KeshNet] ← 0x006d char created: '%s' slot=%u\n", name.c_str(), static_cast<unsigned>(c.slot));
}

// 0x006E creation refused: +2 u8 code.
void KeshNet::on_create_refused_(const uint8_t* p, size_t)
{
    const uint8_t code = p[2];
    char_select_.notice = std::string("Create failed: ") + create_refusal_text(code);
    char_select_.create_result = 3;
    char_select_.create_error = code;
    char_select_.create_name.clear();
    char_select_.create_settings.reset();
    log_write("[KeshNet] ← 0x006e create refused (code 0x%02x)\n", static_cast<unsigned>(code));
}

// 0x006F deletion accepted.
void KeshNet::on_char_deleted_(const uint8_t*, size_t)
{
    if (char_select_.delete_char_id != 0) {
        const uint32_t gone = char_select_.delete_char_id;
        std::vector<CharEntry>& chars = char_select_.chars;
        chars.erase(
            std::remove_if(chars.begin(), chars.end(), [gone](const CharEntry& c) { return c.char_id == gone; }),
            chars.end());
        char_select_.delete_char_id = 0;
    }
    char_select_.notice = "Character deleted.";
    log_write("[KeshNet] ← 0x006f delete accepted\n");
}

// 0x0070 deletion refused: +2 u8 code.
void KeshNet::on_delete_refused_(const uint8_t* p, size_t)
{
    const uint8_t code = p[2];
    char_select_.notice = std::string("Delete failed: ") + delete_refusal_text(code);
    char_select_.delete_char_id = 0;
    log_write("[KeshNet] ← 0x0070 delete refused (code %u)\n", static_cast<unsigned>(code));
}

// Hand-over to the map server (0x0071, 28 bytes; 0x0AC5, 156 bytes, same offsets):
//   +2 u32 char id, +6 char[16] map name, +22 u32 map server IPv4 (network order), +26 u16 port.
void KeshNet::on_char_hand_over_(const uint8_t* p, size_t)
{
    const uint16_t id = ru16(p);
    character_.char_id = ru32(p + 2);
    std::string name = packet_read::field_to_nul(p + 6, 16);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    map_ip_ = ru32(p + 22);
    map_port_ = ru16(p + 26);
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

// 0x0081 kicked: +2 u8 code.
void KeshNet::on_char_kicked_(const uint8_t* p, size_t)
{
    char text[64];
    std::snprintf(text, sizeof text, "Server kicked us (code %u)", static_cast<unsigned>(p[2]));
    set_error(text);
}

// 0x0840 no map server: u16 length.
void KeshNet::on_no_map_server_(const uint8_t*, size_t) { set_error("No map server available"); }

// 0x08B9 pincode state (12): +10 u16 state, 0 = no pincode asked.
void KeshNet::on_pincode_state_(const uint8_t* p, size_t)
{
    const unsigned pin_state = ru16(p + 10);
    if (pin_state == 0) {
        log_write("[KeshNet] ← 0x08b9 pincode state OK\n");
        return;
    }
    char text[200];
    std::snprintf(text, sizeof text,
                  "Pincode required (state=%u). To bypass: set `pincode_enabled: no` in "
                  "conf/char_valdor.conf and restart the char server.",
                  pin_state);
    set_error(text);
}

// 0x08D5 slot move result (8): +2 u16 reason, 0 = success.
void KeshNet::on_slot_moved_(const uint8_t* p, size_t)
{
    const unsigned reason = ru16(p + 2);
    if (reason == 0) {
        const int16_t from_slot = char_select_.move_from_slot;
        const int16_t to_slot = char_select_.move_to_slot;
        if (from_slot >= 0 && to_slot >= 0) {
            CharEntry* from = nullptr;
            CharEntry* to = nullptr;
            for (CharEntry& c : char_select_.chars) {
                if (!from && c.slot == from_slot)
                    from = &c;
                else if (!to && c.slot == to_slot)
                    to = &c;
            }
            if (from)
                from->slot = static_cast<uint8_t>(to_slot);
            if (to && to != from)
                to->slot = static_cast<uint8_t>(from_slot);
        }
        char_select_.notice = "Character moved.";
    } else {
        char_select_.notice = "Move failed (no moves left or slot taken).";
    }
    char_select_.move_from_slot = -1;
    char_select_.move_to_slot = -1;
    log_write("[KeshNet] ← 0x08d5 move reason=%u\n", reason);
}

// 0x0B61 / 0x0B64 palette of a listed character (54): +2 u32 char id, +6 48 bytes.
void KeshNet::on_char_palette_(const uint8_t* p, size_t)
{
    const uint16_t id = ru16(p);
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
    if (id == 0x0B61)
        log_write("[KeshNet] ← 0x0B61 BODY_PALETTE (char-select) char_id=%u\n", cid);
    else
        log_write("[KeshNet] ← 0x0B64 HAIR_PALETTE (char-select) char_id=%u\n", cid);
}

// Packets the client does not use, skipped whole.
void KeshNet::on_char_skip_(const uint8_t* p, size_t len)
{
    log_write("[KeshNet] Skipping char packet 0x%04X (%u bytes)\n", ru16(p), static_cast<unsigned>(len));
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
                               uint16_t job, uint8_t sex, std::optional<NewCharSettings> settings)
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
    char_select_.create_name = reinterpret_cast<const char*>(pkt + 2);
    char_select_.create_settings = std::move(settings);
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
