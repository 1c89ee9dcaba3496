// KeshNet: NPC conversations and shops. The map server drives a conversation (text, next
// button, close button, menu, number and text prompts, cut-in pictures, the stylist) and the
// game loop answers through the npc_* and send_input_* requests; npc_.dialog holds the one open
// conversation. A shop deal is a second, smaller state: the buy or sell choice, the two lists
// and the results of a purchase or sale.

#include "net/kesh_net.h"

#include "services/log.h"

#include <algorithm>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------------------------
// Constants and internal helpers
// ---------------------------------------------------------------------------------------------

constexpr uint8_t MENU_CANCEL = 255;  // menu option that cancels
constexpr uint8_t CUTIN_REMOVE = 255; // cut-in placement that takes the picture away
constexpr const char* STYLIST_CUTIN = "#stylist";
constexpr size_t SHOP_PAIRS_MAX = (0xFFFF - 4) / 4; // pairs one shop request can carry
constexpr size_t INPUT_TEXT_MAX = 0xFFFF - 9;       // text one input request can carry

uint32_t steady_ms32(KeshNet::TimePoint t)
{
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

// Bytes p[0..n) as text without trailing NUL bytes (and, when asked, trailing line feeds and
// carriage returns), removed repeatedly from the end.
std::string text_stripped(const uint8_t* p, size_t n, bool line_ends)
{
    while (n > 0) {
        const uint8_t c = p[n - 1];
        if (c != 0 && !(line_ends && (c == '\n' || c == '\r')))
            break;
        --n;
    }
    return std::string(reinterpret_cast<const char*>(p), n);
}

// A display name: the entity name up to its first "#".
std::string display_name(const char* name)
{
    std::string s(name);
    const size_t hash = s.find('#');
    if (hash != std::string::npos)
        s.erase(hash);
    return s;
}

} // namespace

// =============================================================================================
// Conversation requests
// =============================================================================================

// 0x00B9 next (6): u16 id, u32 npc id. 0x00B8 menu answer (7): u16 id, u32 npc id, u8 option.
void KeshNet::send_npc_answer_(uint16_t id, uint8_t option, bool with_option)
{
    uint8_t pkt[7];
    wu16(pkt, id);
    wu32(pkt + 2, npc_.dialog.npc_id);
    pkt[6] = option;
    send_raw(pkt, with_option ? 7 : 6);
}

// The server moved the player (`cause` names how, for the log) while a conversation was open:
// the client closes it with 0x0146 and forgets it.
void KeshNet::close_npc_dialog_on_move_(const char* cause)
{
    const uint32_t npc = npc_.dialog.npc_id;
    send_npc_answer_(0x0146, 0, false);
    log_write("[KeshNet]   %s during NPC dialog — sent close (npc=%u)\n", cause, npc);
    npc_.dialog = NpcDialog{};
    npc_.awaiting_reply = false;
}

void KeshNet::npc_next()
{
    if (!npc_.dialog.open || !npc_.dialog.wait_next)
        return;
    send_npc_answer_(0x00B9, 0, false);
    npc_.dialog.wait_next = 0;
    npc_.dialog.close_button = 0;
    npc_.dialog.menu.clear();
    npc_.awaiting_reply = true;
    log_write("[KeshNet] → 0x00b9 npc next (npc_id=%u)\n", npc_.dialog.npc_id);
}

void KeshNet::npc_menu_select(uint8_t option)
{
    if (!npc_.dialog.open)
        return;
    send_npc_answer_(0x00B8, option, true);
    npc_.dialog.wait_next = 0;
    npc_.dialog.close_button = 0;
    npc_.dialog.menu.clear();
    npc_.awaiting_reply = true;
    log_write("[KeshNet] → 0x00b8 npc menu select (npc_id=%u option=%u)\n", npc_.dialog.npc_id,
              static_cast<unsigned>(option));
}

void KeshNet::npc_menu_cancel()
{
    if (!npc_.dialog.open)
        return;
    const uint32_t npc = npc_.dialog.npc_id;
    send_npc_answer_(0x00B8, MENU_CANCEL, true);
    npc_.dialog = NpcDialog{};
    npc_.awaiting_reply = false;
    log_write("[KeshNet] → 0x00b8 npc menu cancel (npc_id=%u)\n", npc);
}

// 0x0146 close (6): u16 id, u32 npc id.
void KeshNet::npc_close()
{
    if (!npc_.dialog.open)
        return;
    const uint32_t npc = npc_.dialog.npc_id;
    send_npc_answer_(0x0146, 0, false);
    npc_.dialog = NpcDialog{};
    npc_.awaiting_reply = false;
    log_write("[KeshNet] → 0x0146 npc close (npc_id=%u)\n", npc);
}

// 0x0143 number answer (10): u16 id, u32 npc id at 2, i32 value at 6.
void KeshNet::send_input_int(uint32_t npc_id, int32_t value)
{
    if (state_ != IN_GAME)
        return;
    uint8_t pkt[10];
    wu16(pkt, 0x0143);
    wu32(pkt + 2, npc_id);
    wu32(pkt + 6, static_cast<uint32_t>(value));
    send_raw(pkt, sizeof pkt);
    npc_.dialog.input_kind = 0;
    log_write("[KeshNet] → 0x0143 input_int npc=%u value=%d\n", npc_id, static_cast<int>(value));
}

// 0x01D5 text answer (variable): u16 id, u16 length = text + 9 at 2, u32 npc id at 4, the text
// and one NUL byte from 8.
void KeshNet::send_input_str(uint32_t npc_id, const std::string& text)
{
    if (state_ != IN_GAME)
        return;
    if (text.size() > INPUT_TEXT_MAX) {
        // The 16-bit length cannot carry it; cutting it would answer something else.
        log_write("[KeshNet] input_str of %zu bytes is too long to send — dropped\n", text.size());
        return;
    }
    std::vector<uint8_t> pkt(text.size() + 9, 0);
    wu16(pkt.data(), 0x01D5);
    wu16(pkt.data() + 2, static_cast<uint16_t>(pkt.size()));
    wu32(pkt.data() + 4, npc_id);
    std::memcpy(pkt.data() + 8, text.data(), text.size());
    send_raw(pkt.data(), pkt.size());
    npc_.dialog.input_kind = 0;
    log_write("[KeshNet] → 0x01d5 input_str npc=%u str='%s'\n", npc_id, text.c_str());
}

// 0x0B62 stylist (6): u16 id, u16 hair style at 2, u16 hair colour at 4. Sent in any state.
void KeshNet::send_stylist_apply(uint16_t hair_style, uint16_t hair_color)
{
    uint8_t pkt[6];
    wu16(pkt, 0x0B62);
    wu16(pkt + 2, hair_style);
    wu16(pkt + 4, hair_color);
    send_raw(pkt, sizeof pkt);
    log_write("[KeshNet] → 0x0B62 stylist apply hair=%u color=%u\n", static_cast<unsigned>(hair_style),
              static_cast<unsigned>(hair_color));
}

// 0x0090 click (7): u16 id, u32 npc id at 2, u8 0 at 6.
void KeshNet::send_npc_click(uint32_t npc_id)
{
    if (state_ != IN_GAME)
        return;
    npc_.last_clicked = npc_id;
    uint8_t pkt[7];
    wu16(pkt, 0x0090);
    wu32(pkt + 2, npc_id);
    pkt[6] = 0;
    send_raw(pkt, sizeof pkt);
    log_write("[KeshNet] → 0x0090 npc_click aid=%u\n", npc_id);
}

// =============================================================================================
// Shop requests
// =============================================================================================

// 0x00C5 buy or sell (7): u16 id, u32 npc id at 2, u8 type at 6 (0 buy list, 1 sell list).
void KeshNet::send_npc_buy_sell_select(uint32_t npc_id, uint8_t type)
{
    if (state_ != IN_GAME)
        return;
    uint8_t pkt[7];
    wu16(pkt, 0x00C5);
    wu32(pkt + 2, npc_id);
    pkt[6] = type;
    send_raw(pkt, sizeof pkt);
    log_write("[KeshNet] → 0x00c5 buy_sell_select npc=%u type=%u\n", npc_id, static_cast<unsigned>(type));
}

// 0x00C8 / 0x00C9 (variable): u16 id, u16 length = 4 + 4n at 2, n pairs of two u16 from 4.
void KeshNet::send_shop_pairs_(uint16_t id, const ShopPairs& items, const char* what)
{
    if (state_ != IN_GAME || items.empty())
        return;
    if (items.size() > SHOP_PAIRS_MAX) {
        // The 16-bit length cannot carry it; half a purchase is not what the player chose.
        log_write("[KeshNet] %s of %zu items is too long to send — dropped\n", what, items.size());
        return;
    }
    std::vector<uint8_t> pkt(4 + 4 * items.size());
    wu16(pkt.data(), id);
    wu16(pkt.data() + 2, static_cast<uint16_t>(pkt.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        wu16(pkt.data() + 4 + 4 * i, items[i].first);
        wu16(pkt.data() + 6 + 4 * i, items[i].second);
    }
    send_raw(pkt.data(), pkt.size());
    log_write("[KeshNet] → 0x%04x %s %zu items\n", static_cast<unsigned>(id), what, items.size());
}

void KeshNet::send_buy_items(const ShopPairs& items) { send_shop_pairs_(0x00C8, items, "purchase"); }

void KeshNet::send_sell_items(const ShopPairs& items) { send_shop_pairs_(0x00C9, items, "sell"); }

// =============================================================================================
// Conversation packets
// =============================================================================================

// A conversation with another NPC replaces the current one: the dialog is reset (keeping the
// cut-in when asked) and opened for the NPC.
void KeshNet::npc_start_dialog_(uint32_t npc_id, bool keep_cutin)
{
    NpcDialog fresh;
    if (keep_cutin) {
        fresh.cutin_image = std::move(npc_.dialog.cutin_image);
        fresh.cutin_type = npc_.dialog.cutin_type;
    }
    npc_.dialog = std::move(fresh);
    npc_.dialog.open = 1;
    npc_.dialog.npc_id = npc_id;
    npc_.awaiting_reply = false;
}

// 0x00B4 dialog text (variable, at least 8): +4 u32 npc id, +8 the text (L - 8 bytes).
void KeshNet::on_npc_text_(const uint8_t* p, size_t len)
{
    const uint32_t npc = ru32(p + 4);
    std::string raw = text_stripped(p + 8, len - 8, true);

    if (!npc_.dialog.open || npc_.dialog.npc_id != npc) {
        npc_start_dialog_(npc, true);
        auto it = world_.entities.find(npc);
        if (it == world_.entities.end() && npc_.last_clicked != 0)
            it = world_.entities.find(npc_.last_clicked);
        if (it != world_.entities.end())
            npc_.dialog.npc_name = display_name(it->second.name);
    }
    if (npc_.awaiting_reply) {
        // The answer was sent: this text replaces the one shown.
        npc_.dialog.text.clear();
        npc_.awaiting_reply = false;
    }

    // Lines of the NPC's own name tag ("[Name]") and a line that only repeats its name are
    // left out; leading empty lines vanish.
    std::string joined;
    size_t start = 0;
    while (start <= raw.size()) {
        size_t end = raw.find('\n', start);
        if (end == std::string::npos)
            end = raw.size();
        const std::string line = raw.substr(start, end - start);
        start = end + 1;
        const bool tag = line.size() >= 2 && line.front() == '[' && line.back() == ']';
        const bool own_name = !npc_.dialog.npc_name.empty() && line == npc_.dialog.npc_name;
        if (tag || own_name)
            continue;
        if (!joined.empty())
            joined += '\n';
        joined += line;
    }
    if (!joined.empty()) {
        if (!npc_.dialog.text.empty())
            npc_.dialog.text += '\n';
        npc_.dialog.text += joined;
    }
    log_write("[KeshNet] ← 0x00b4 npc dialog (%zu bytes, npc=%u) text='%s'\n", len, npc, joined.c_str());
}

// 0x00B5 next button (6): +2 u32 npc id.
void KeshNet::on_npc_next_(const uint8_t* p, size_t)
{
    const uint32_t npc = ru32(p + 2);
    if (!npc_.dialog.open || npc_.dialog.npc_id != npc)
        npc_start_dialog_(npc, true);
    npc_.dialog.wait_next = 1;
    log_write("[KeshNet] ← 0x00b5 npc wait-next (npc=%u)\n", npc);
    if (npc_.dialog.text.empty() && npc_.dialog.menu.empty()) {
        // Nothing to show: press next at once.
        send_npc_answer_(0x00B9, 0, false);
        npc_.dialog.wait_next = 0;
        npc_.dialog.close_button = 0;
        npc_.dialog.menu.clear();
        npc_.awaiting_reply = true;
        log_write("[KeshNet] → 0x00b9 auto-advance (no text to display)\n");
    }
}

// 0x00B6 close button (6): +2 u32 npc id. Only marks the open dialog of that NPC.
void KeshNet::on_npc_close_button_(const uint8_t* p, size_t)
{
    const uint32_t npc = ru32(p + 2);
    if (!npc_.dialog.open || npc_.dialog.npc_id != npc) {
        log_write("[KeshNet] ← 0x00b6 orphan close (npc=%u) — ignored\n", npc);
        return;
    }
    npc_.dialog.close_button = 1;
    if (npc_.dialog.text.empty() && npc_.dialog.menu.empty() && !npc_.dialog.wait_next)
        log_write("[KeshNet] ← 0x00b6 npc close-button empty (npc=%u)\n", npc);
    else
        log_write("[KeshNet] ← 0x00b6 npc close-button (npc=%u)\n", npc);
}

// 0x00B7 menu (variable, at least 8): +4 u32 npc id, +8 options separated by ':' (L - 8 bytes).
void KeshNet::on_npc_menu_(const uint8_t* p, size_t len)
{
    const uint32_t npc = ru32(p + 4);
    const std::string options = text_stripped(p + 8, len - 8, false);
    if (!npc_.dialog.open || npc_.dialog.npc_id != npc)
        npc_start_dialog_(npc, false);
    npc_.dialog.menu.clear();
    size_t start = 0;
    while (start <= options.size()) {
        size_t end = options.find(':', start);
        if (end == std::string::npos)
            end = options.size();
        if (end > start)
            npc_.dialog.menu.push_back(options.substr(start, end - start));
        start = end + 1;
    }
    log_write("[KeshNet] ← 0x00b7 npc menu (%zu options, npc=%u)\n", npc_.dialog.menu.size(), npc);
}

// 0x0142 number prompt and 0x01D4 text prompt (6): +2 u32 npc id. Takes the dialog over as it
// is, also for another NPC.
void KeshNet::on_npc_input_(const uint8_t* p, size_t)
{
    const uint16_t id = ru16(p);
    const uint32_t npc = ru32(p + 2);
    npc_.dialog.open = 1;
    npc_.dialog.npc_id = npc;
    if (id == 0x0142) {
        npc_.dialog.input_kind = 1;
        log_write("[KeshNet] ← 0x0142 INPUT_INT npc=%u\n", npc);
    } else {
        npc_.dialog.input_kind = 2;
        log_write("[KeshNet] ← 0x01d4 INPUT_STR npc=%u\n", npc);
    }
}

// 0x01B3 cut-in (67): +2 char[64] image name, +66 u8 placement (255 takes it away).
void KeshNet::on_npc_cutin_(const uint8_t* p, size_t)
{
    char name[65] = {};
    std::memcpy(name, p + 2, 64);
    const uint8_t placement = p[66];
    if (placement == CUTIN_REMOVE) {
        // The picture goes and the conversation with it; the stylist request stays.
        NpcDialog fresh;
        fresh.stylist_open = npc_.dialog.stylist_open;
        npc_.dialog = std::move(fresh);
        npc_.dialog.cutin_type = CUTIN_REMOVE;
        npc_.awaiting_reply = false;
        log_write("[KeshNet] ← 0x01b3 cutin clear → dialog dismissed\n");
        return;
    }
    log_write("[KeshNet] ← 0x01b3 cutin '%s' type=%u\n", name, static_cast<unsigned>(placement));
    // The name becomes a picture path in the archive.
    if (name[0] != '\0' && !is_safe_archive_subpath(name)) {
        log_write("[KeshNet]   unsafe cut-in name ignored\n");
        return;
    }
    npc_.dialog.cutin_image = name;
    npc_.dialog.cutin_type = placement;
    npc_.dialog.open = 1;
    if (std::strcmp(name, STYLIST_CUTIN) == 0)
        npc_.dialog.stylist_open = 1;
}

// 0x08D6 conversation cleared (6): +2 u32 npc id.
void KeshNet::on_npc_clear_(const uint8_t* p, size_t)
{
    const uint32_t npc = ru32(p + 2);
    if (!npc_.dialog.open || npc_.dialog.npc_id != npc)
        return;
    npc_.dialog = NpcDialog{};
    npc_.awaiting_reply = false;
    log_write("[KeshNet] ← 0x08d6 close-script (npc=%u) — dismissed\n", npc);
}

// 0x08B3 speech bubble (variable): +4 u32 entity id, +8 text up to its first NUL. A length
// below 8 drops the packet.
void KeshNet::on_npc_bubble_(const uint8_t* p, size_t len)
{
    if (len < 8)
        return;
    const uint32_t id = ru32(p + 4);
    const uint8_t* text = p + 8;
    const void* nul = std::memchr(text, 0, len - 8);
    const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - text) : len - 8;
    auto it = world_.entities.find(id);
    if (it != world_.entities.end()) {
        it->second.chat_bubble.assign(reinterpret_cast<const char*>(text), n);
        it->second.chat_bubble_ms = steady_ms32(now_());
    }
    log_write("[KeshNet] ← 0x08b3 SHOWSCRIPT aid=%u\n", id);
}

// 0x0B65 NPC icon (7): +2 u32 entity id, +6 u8 icon.
void KeshNet::on_npc_icon_(const uint8_t* p, size_t)
{
    const uint32_t id = ru32(p + 2);
    auto it = world_.entities.find(id);
    if (it != world_.entities.end())
        it->second.npc_icon = p[6];
    log_write("[KeshNet] ← 0x0b65 NPC_ICON aid=%u icon=%u\n", id, static_cast<unsigned>(p[6]));
}

// =============================================================================================
// Shop packets
// =============================================================================================

// 0x00C4 deal opens (6): +2 u32 npc id.
void KeshNet::on_shop_deal_(const uint8_t* p, size_t)
{
    shop_.buy_list.clear();
    shop_.sell_list.clear();
    shop_.buy_ready = shop_.sell_ready = false;
    shop_.buy_result = shop_.sell_result = 0;
    shop_.buy_result_new = shop_.sell_result_new = false;
    shop_.open = true;
    shop_.npc_id = ru32(p + 2);
    log_write("[KeshNet] ← 0x00c4 deal type select npc=%u\n", shop_.npc_id);
}

// 0x00C6 buy list (variable): 11-byte records from +4: +0 u32 price, +4 u32 discount price,
// +8 u8 type, +9 u16 item id.
void KeshNet::on_shop_buy_list_(const uint8_t* p, size_t len)
{
    shop_.buy_list.clear();
    const size_t count = (len - 4) / 11;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* r = p + 4 + 11 * i;
        ShopBuyItem item;
        item.price = ru32(r);
        item.discount_price = ru32(r + 4);
        item.type = r[8];
        item.item_id = ru16(r + 9);
        shop_.buy_list.push_back(item);
    }
    shop_.buy_ready = true;
    log_write("[KeshNet] ← 0x00c6 buy list (%d items)\n", static_cast<int>(count));
}

// 0x00C7 sell list (variable): 10-byte records from +4: +0 i16 inventory index, +2 u32 price,
// +6 u32 overcharge price.
void KeshNet::on_shop_sell_list_(const uint8_t* p, size_t len)
{
    shop_.sell_list.clear();
    const size_t count = (len - 4) / 10;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* r = p + 4 + 10 * i;
        ShopSellItem item;
        item.index = static_cast<int16_t>(ru16(r));
        item.price = ru32(r + 2);
        item.overcharge_price = ru32(r + 6);
        shop_.sell_list.push_back(item);
    }
    shop_.sell_ready = true;
    log_write("[KeshNet] ← 0x00c7 sell list (%d items)\n", static_cast<int>(count));
}

// 0x00CA purchase result and 0x00CB sale result (3): +2 u8 result.
void KeshNet::on_shop_result_(const uint8_t* p, size_t)
{
    if (ru16(p) == 0x00CA) {
        shop_.buy_result = p[2];
        shop_.buy_result_new = true;
        log_write("[KeshNet] ← 0x00ca buy result=%u\n", static_cast<unsigned>(p[2]));
    } else {
        shop_.sell_result = p[2];
        shop_.sell_result_new = true;
        log_write("[KeshNet] ← 0x00cb sell result=%u\n", static_cast<unsigned>(p[2]));
    }
}

// ---------------------------------------------------------------------------------------------
// Handler table
// ---------------------------------------------------------------------------------------------

KeshNet::PacketHandlerTable KeshNet::npc_handlers_()
{
    static const PacketHandler TABLE[] = {
        {0x00B4, 8, &KeshNet::on_npc_text_},
        {0x00B5, 6, &KeshNet::on_npc_next_},
        {0x00B6, 6, &KeshNet::on_npc_close_button_},
        {0x00B7, 8, &KeshNet::on_npc_menu_},
        {0x0142, 6, &KeshNet::on_npc_input_},
        {0x01D4, 6, &KeshNet::on_npc_input_},
        {0x01B3, 67, &KeshNet::on_npc_cutin_},
        {0x08D6, 6, &KeshNet::on_npc_clear_},
        {.id = 0x08B3, .min_len = 4, .fn = &KeshNet::on_npc_bubble_, .drop_short = true},
        {0x0B65, 7, &KeshNet::on_npc_icon_},
        {0x00C4, 6, &KeshNet::on_shop_deal_},
        {0x00C6, 4, &KeshNet::on_shop_buy_list_},
        {0x00C7, 4, &KeshNet::on_shop_sell_list_},
        {0x00CA, 3, &KeshNet::on_shop_result_},
        {0x00CB, 3, &KeshNet::on_shop_result_},
    };
    return {TABLE, sizeof TABLE / sizeof TABLE[0]};
}
