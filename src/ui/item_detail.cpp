/*
 * Fetches item details from the web API once per item id, caches them for the run, and draws the
 * window that shows one item. A lookup creates a cache entry and starts its fetch; later lookups
 * or a poll take up the finished answer, which is parsed from JSON and then drawn by a window
 * redrawn each frame. For an owned item the window also uses a copy of the inventory record, for
 * refine, cards, options and trade limits. Cache and window state are file-level variables without
 * a lock, so calls belong on one thread, inside a GUI frame where they draw.
 */
#include "ui/item_detail.h"

#include "describe/script_format.h"
#include "net/inventory_item.h"
#include "net/kesh_net_types.h"
#include "services/api_client.h"
#include "services/http.h"
#include "services/log.h"
#include "ui/ui_style.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace ui_style {

// =============================================================================================
// Types and state
// =============================================================================================

namespace {

// An entry goes from 0 to 1 and then to 2 or 3, or straight from 0 to 3 when no fetch can start.
// States 2 and 3 are final: a failed item is not asked for again until reset_item_cache empties
// the map.
struct CachedItem {
    int32_t state = 0;                      // 0 new, 1 fetching, 2 loaded, 3 failed
    std::shared_ptr<http::Request> request; // the running fetch; empty when none
    WebItem item;                           // valid in state 2
};

// References to an element survive later insertions into an unordered_map, even a rehash. The
// drawing code relies on this: it holds one item's entry while card rows add entries for their
// cards.
std::unordered_map<int, CachedItem> s_item_cache; // web items by id, for the whole run
bool s_detail_open = false;                       // the window is shown
uint16_t s_detail_item_id = 0;                    // item it shows
bool s_detail_has_inv = false;                    // opened for an owned item
// A copy taken when the window opens, so the caller's record need not outlive the call, and later
// changes to that record do not show until the item is opened again.
InventoryItem s_detail_inv{};                     // that item, valid with s_detail_has_inv

// Colours made for the dark theme; drawn through themed(), as they read in the theme in use.
const ImVec4 OPTION_COLOUR(0.45f, 0.9f, 0.95f, 1.0f);
const ImVec4 EMPTY_SLOT_COLOUR(1.0f, 1.0f, 1.0f, 30.0f / 255.0f);

// clang-format off
const char* const FIRST_STATS[] = {"Max HP", "Max SP", "STR", "AGI", "VIT", "INT", "DEX", "LUK"};
// Indexed by option id minus 17, so the order is fixed by the ids: id 18 gives "HIT". The other
// name tables are indexed by id in the same way, and reordering one would mislabel options without
// any error.
const char* const SECOND_STATS[] = {"ATK", "HIT", "MATK", "DEF", "MDEF", "Flee", "Perfect Dodge", "Critical"};
const char* const s_ele_names[] = {"Neutral", "Water", "Earth", "Fire", "Wind", "Poison", "Holy", "Shadow", "Ghost", "Undead"};
const char* const s_race_names[] = {"Formless", "Undead", "Brute", "Plant", "Insect", "Fish", "Demon", "Demi-Human", "Angel", "Dragon"};
const char* const s_size_names[] = {"Small", "Medium", "Large"};
const char* const CLASS_NAMES[] = {"Normal", "Boss"};
const char* const PLAYER_RACES[] = {"Human Player", "Doram Player"};
// clang-format on

// =============================================================================================
// Internal helpers
// =============================================================================================

std::string fmt_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The format attribute on the declaration lets the compiler check the arguments against the format
// string.
std::string fmt_text(const char* fmt, ...)
{
    char buf[128]; // every option text fits the window's 128-byte line
    va_list args;
    va_start(args, fmt);
    // vsnprintf cuts a longer text to 127 characters and still ends it with a null, so the buffer
    // cannot overflow.
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// A number member as int: integers and floating values (truncated) inside the int range,
// or a string read as a base-10 integer; anything else, or a value outside the range, 0.
int32_t read_int(const nlohmann::json& obj, const char* key)
{
    const auto it = obj.find(key);
    if (it == obj.end())
        return 0;
    const nlohmann::json& v = *it;
    if (v.is_number_integer()) {
        // Unsigned values are tested on their own because reading a very large one as int64_t
        // would wrap: 18446744073709551615 would become -1 and pass the range check. Here it gives
        // 0, as does 3000000000.
        if (v.is_number_unsigned()) {
            const uint64_t u = v.get<uint64_t>();
            return u <= static_cast<uint64_t>(INT32_MAX) ? static_cast<int32_t>(u) : 0;
        }
        const int64_t i = v.get<int64_t>();
        return i >= INT32_MIN && i <= INT32_MAX ? static_cast<int32_t>(i) : 0;
    }
    if (v.is_number_float()) {
        // The fraction is dropped before the range check, so 2147483647.9 still counts as
        // 2147483647. The check has to come before the cast, since converting an out-of-range
        // double to int is undefined.
        const double d = std::trunc(v.get<double>());
        return std::isfinite(d) && d >= INT32_MIN && d <= INT32_MAX ? static_cast<int32_t>(d) : 0;
    }
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        // strtoll sets errno on overflow but does not clear it on success, so a value left by an
        // earlier call would look like a range error.
        errno = 0;
        char* end = nullptr;
        const long long n = std::strtoll(s.c_str(), &end, 10);
        // Only a string with no leading number is refused here: "12abc" gives 12 and "abc" gives
        // 0.
        if (end == s.c_str() || errno == ERANGE || n < INT32_MIN || n > INT32_MAX)
            return 0;
        return static_cast<int32_t>(n);
    }
    return 0;
}

// A missing member and one of another type, such as null or a number, both read as an empty
// string, which the drawing code treats as not given.
std::string read_string(const nlohmann::json& obj, const char* key)
{
    const auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void ensure_cached(int id);

// Takes up a finished fetch of a fetching entry.
void poll_item(CachedItem& entry)
{
    // Status, error and body are read only after this acquire load has seen the request leave
    // Pending. Until then the entry stays in state 1 and the next call looks again.
    if (entry.state != 1 || !entry.request || entry.request->state.load(std::memory_order_acquire) == http::Pending)
        return;
    const http::Request& req = *entry.request;
    try {
        // A completed request with a status other than 200 is a failure too. With an empty error
        // text and status 404 the logged reason is "HTTP 404".
        if (req.state.load(std::memory_order_acquire) != http::Done || req.status != 200)
            throw std::runtime_error(req.error.empty() ? "HTTP " + std::to_string(req.status) : req.error);
        // Parsing may throw; state 2 is set only after the item has been stored, so a loaded entry
        // always holds a complete parse.
        entry.item = parse_web_item(req.body);
        entry.state = 2;
    } catch (const std::exception& e) {
        log_write("[item-detail] fetch failed: %s\n", e.what());
        entry.state = 3;
    }
    // Done on success and failure alike, and last, because req refers into the object that this
    // may free.
    entry.request.reset();
}

void ensure_cached(int id)
{
    // operator[] adds an entry in state 0 for an id not seen before, which the branches below then
    // move on at once.
    CachedItem& entry = s_item_cache[id];
    if (entry.state == 0 && !api::configured()) {
        entry.state = 3; // no web API: nothing to fetch
    } else if (entry.state == 0) {
        // Set before the call so that the next lookup does not start a second fetch; the handler
        // turns it into 3 if the start throws.
        entry.state = 1;
        try {
            entry.request = http::get_async(api::url_item_detail(id));
        } catch (const std::exception& e) {
            log_write("[item-detail] cannot start fetch of %d: %s\n", id, e.what());
            entry.state = 3;
        }
    }
    // Polling here means that a caller asking every frame, as the window does, picks up the answer
    // without help from poll_item_cache. For an entry in state 2 or 3 it returns at once.
    poll_item(entry);
}

// Looks only: it neither adds an entry nor starts a fetch, and gives null for anything not in
// state 2.
const CachedItem* loaded(int id)
{
    const auto it = s_item_cache.find(id);
    return it != s_item_cache.end() && it->second.state == 2 ? &it->second : nullptr;
}

void stat_line(const char* label, const char* value, const ImVec4& colour)
{
    ImGui::TextColored(COL_TEXT_DIM, "  %s:", label);
    ImGui::SameLine(0.0f, 4.0f);
    ImGui::TextColored(colour, "%s", value);
}

// Zero and negative values draw no line. As read_int gives 0 for a missing member, a stat that the
// answer leaves out is simply not shown.
void stat_int(const char* label, int32_t value)
{
    if (value <= 0)
        return;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", value);
    stat_line(label, buf, COL_TEXT);
}

// The values that script formatting works with: the player's levels and stats plus the given
// refine. Without a player status, levels and stats stay at 1.
ScriptContext script_context(int refine)
{
    ScriptContext ctx{1, 1, 1, 1, 1, 1, 1, 1, refine};
    if (const PlayerStatus* st = player_stats()) {
        ctx.base_level = st->base_level;
        ctx.job_level = st->job_level;
        int32_t* fields[6] = {&ctx.str, &ctx.agi, &ctx.vit, &ctx.int_, &ctx.dex, &ctx.luk};
        // Each stat is the base value plus its bonus, so 90 with a bonus of 12 counts as 102. The
        // order of the pointers above must match that of the stats array.
        for (int i = 0; i < 6; ++i)
            *fields[i] = static_cast<int32_t>(st->stats[i]) + static_cast<int32_t>(st->stat_bonus[i]);
    }
    return ctx;
}

void script_lines(const std::vector<ScriptLine>& lines)
{
    ImGui::Indent(8.0f);
    // The text goes through "%s" because it may hold percent signs, which would otherwise be read
    // as format directives.
    for (const ScriptLine& l : lines)
        ImGui::TextColored(script_tone_colour(l.tone), "%s", l.text.c_str());
    ImGui::Unindent(8.0f);
}

void section_break()
{
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
}

void card_row(int index, uint16_t card)
{
    // The row index goes into the id so that two equal cards in one item do not share widget ids.
    ImGui::PushID(1000 + index);
    if (card != 0) {
        ensure_cached(card);
        // The group makes icon and name one item, so the hover test after EndGroup covers both.
        ImGui::BeginGroup();
        item_icon(card, 20.0f);
        ImGui::SameLine();
        const char* name = item_name(card, true);
        ImGui::TextColored(COL_BLUE, "%s", name ? name : "???");
        ImGui::EndGroup();
        // The tooltip needs the card's own web data, so hovering shows nothing until that has
        // loaded. The name in the row comes from item_name and does not wait for it.
        const CachedItem* c = loaded(card);
        if (c && ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 300.0f);
            ImGui::TextColored(COL_GOLD, "%s", c->item.name.c_str());
            const ScriptContext ctx = script_context(0);
            for (const ScriptLine& l : format_item_script(c->item.script.c_str(), &ctx))
                ImGui::TextColored(script_tone_colour(l.tone), "  %s", l.text.c_str());
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    } else {
        // Drawing through the draw list does not move the cursor; the Dummy of the same size
        // reserves the space, so that "(empty)" lands beside the box and not on it.
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddRect(p, ImVec2(p.x + 20.0f, p.y + 20.0f),
                                            ImGui::GetColorU32(themed(EMPTY_SLOT_COLOUR)), 2.0f, 0, 1.0f);
        ImGui::Dummy(ImVec2(20.0f, 20.0f));
        ImGui::SameLine();
        ImGui::TextColored(COL_TEXT_DIM, "(empty)");
    }
    ImGui::PopID();
}

// Draws the header, then stats, script effects and, for an owned item only, cards, options and
// trade limits. The item must be the one named by s_detail_item_id, because icon, id and inventory
// data come from the window state and not from the argument.
void draw_loaded(const WebItem& item)
{
    const bool inv = s_detail_has_inv;
    item_icon(s_detail_item_id, 32.0f);
    ImGui::SameLine();
    ImGui::BeginGroup();
    const char* name = item.name.c_str();
    // Skips the 8 characters of "Costume ", so "Costume Crown" is titled "Crown". The pointer
    // still points into item.name, which outlives its use here.
    if (item.name.rfind("Costume ", 0) == 0)
        name += 8;
    if (inv && s_detail_inv.refine > 0)
        ImGui::TextColored(COL_GOLD, "+%u %s", static_cast<unsigned>(s_detail_inv.refine), name);
    else
        ImGui::TextColored(COL_GOLD, "%s", name);

    if (inv && is_costume_loc(s_detail_inv.location)) {
        costume_pill(s_detail_inv.location);
        ImGui::SameLine();
        ImGui::TextColored(COL_TEXT_DIM, " #%u", static_cast<unsigned>(s_detail_item_id));
        const char* where = costume_location(s_detail_inv.location);
        ImGui::TextColored(themed(loc_color(where)), "%s", where);
        // This early return needs its own EndGroup to match BeginGroup. A costume shows nothing
        // past its header: no stats, scripts, cards, options or trade lines.
        ImGui::EndGroup();
        return;
    }
    ImGui::SameLine();
    ImGui::TextColored(COL_TEXT_DIM, " #%u", static_cast<unsigned>(s_detail_item_id));
    // The most specific text available wins: the location, else type and subtype, else the type
    // alone.
    if (!item.location.empty())
        ImGui::TextColored(themed(loc_color(item.location)), "%s", item.location.c_str());
    else if (!item.subtype.empty())
        ImGui::TextColored(COL_TEXT_DIM, "%s / %s", item.type.c_str(), item.subtype.c_str());
    else if (!item.type.empty())
        ImGui::TextUnformatted(item.type.c_str());
    ImGui::EndGroup();

    stat_int("ATK", item.attack);
    stat_int("MATK", item.magic_attack);
    stat_int("DEF", item.defense);
    stat_int("Weapon Level", item.weapon_level);
    // The weight is in tenths, so 25 is shown as 2.5.
    if (item.weight > 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", item.weight / 10.0);
        stat_line("Weight", buf, COL_TEXT);
    }
    if (item.equip_level_min > 0) {
        const PlayerStatus* st = player_stats();
        // With no player status the level counts as 999, which keeps ordinary requirements from
        // being drawn in red.
        const int level = st ? st->base_level : 999;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%d", item.equip_level_min);
        stat_line("Required Level", buf, item.equip_level_min > level ? COL_RED : COL_TEXT);
    }

    // An item opened by id alone is formatted at refine 0; an owned one uses its own refine, so
    // refine-dependent effects show the values for that very item.
    const ScriptContext ctx = script_context(inv ? s_detail_inv.refine : 0);
    const std::vector<ScriptLine> main = format_item_script(item.script.c_str(), &ctx);
    const std::vector<ScriptLine> on_equip = format_item_script(item.equip_script.c_str(), &ctx);
    const std::vector<ScriptLine> on_unequip = format_item_script(item.unequip_script.c_str(), &ctx);
    if (!main.empty() || !on_equip.empty() || !on_unequip.empty()) {
        section_break();
        script_lines(main);
        if (!on_equip.empty()) {
            ImGui::TextColored(COL_TEXT_DIM, "On Equip");
            script_lines(on_equip);
        }
        if (!on_unequip.empty()) {
            ImGui::TextColored(COL_TEXT_DIM, "On Unequip");
            script_lines(on_unequip);
        }
    }
    // The sections below read s_detail_inv, which is meaningful only when the window was opened
    // with an inventory record.
    if (!inv)
        return;

    // Cards: the inventory record holds four, so at most four rows are shown.
    const uint16_t* cards = s_detail_inv.cards;
    // If a card is present but the web data gives no slots, all four positions are listed so that
    // the card is not hidden. With 2 slots two rows are drawn, and with neither slots nor cards
    // the section is left out.
    const bool any_card = cards[0] || cards[1] || cards[2] || cards[3];
    int rows = 0;
    if (any_card)
        rows = item.slots > 0 ? item.slots : 4;
    else if (item.slots > 0)
        rows = item.slots;
    // The slot count comes from the web answer and may be larger; this cap keeps cards[i] inside
    // the four-element array.
    rows = std::min(rows, 4);
    if (rows > 0) {
        section_break();
        ImGui::TextColored(COL_TEXT_DIM, "Card Slots");
        for (int i = 0; i < rows; ++i)
            card_row(i, cards[i]);
    }

    // An option id of 0 marks an unused place, so the heading appears only if at least one option
    // is set, and unused places are skipped in the list.
    bool any_option = false;
    for (const ItemOption& o : s_detail_inv.options)
        any_option = any_option || o.id != 0;
    if (any_option) {
        section_break();
        ImGui::TextColored(COL_TEXT_DIM, "Random Options");
        for (const ItemOption& o : s_detail_inv.options)
            if (o.id != 0)
                ImGui::TextColored(themed(OPTION_COLOUR), "  %s", fmt_random_option(o.id, o.value).c_str());
    }
    if (s_detail_inv.trade_flags != 0)
        trade_restriction_lines(s_detail_inv.trade_flags);
}

} // namespace

// =============================================================================================
// Rules
// =============================================================================================

// {"item": {"name": s, "type": s, "subtype": s, "attack": n, "magic_attack": n,
//   "defense": n, "slots": n, "weight": n (tenths), "equip_level_min": n,
//   "weapon_level": n, "locations": [s, ...], "script": s, "equip_script": s,
//   "unequip_script": s}}, every member optional.
WebItem parse_web_item(const std::string& body)
{
    // With exceptions turned off in the parser, malformed text gives a discarded value, which is
    // turned into this function's own error for poll_item to log.
    const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded())
        throw std::runtime_error("item detail: malformed JSON");
    if (!doc.is_object())
        throw std::runtime_error("item detail: root not object");
    WebItem out;
    const auto it = doc.find("item");
    // An object without a usable "item" member is not an error: it gives an empty WebItem, and the
    // cache then counts it as loaded.
    if (it == doc.end() || !it->is_object())
        return out;
    const nlohmann::json& item = *it;
    out.name = read_string(item, "name");
    out.type = read_string(item, "type");
    out.subtype = read_string(item, "subtype");
    out.attack = read_int(item, "attack");
    out.magic_attack = read_int(item, "magic_attack");
    out.defense = read_int(item, "defense");
    out.slots = read_int(item, "slots");
    out.weight = read_int(item, "weight");
    out.equip_level_min = read_int(item, "equip_level_min");
    out.weapon_level = read_int(item, "weapon_level");
    out.script = read_string(item, "script");
    out.equip_script = read_string(item, "equip_script");
    out.unequip_script = read_string(item, "unequip_script");
    const auto locs = item.find("locations");
    if (locs != item.end() && locs->is_array()) {
        std::vector<std::string> names;
        for (const nlohmann::json& e : *locs) {
            // Stricter than the other members: one entry that is not a string rejects the whole
            // answer, and the item ends in state 3.
            if (!e.is_string())
                throw std::runtime_error("item detail: location is not a string");
            names.push_back(e.get<std::string>());
        }
        out.location = location_text(names.data(), names.size());
    }
    return out;
}

// Joins location names with commas, merging the hands into one word placed first and naming
// accessories once. "Shoes", "Left Hand", "Right Hand" gives "Two-Handed Weapon, Shoes"; the left
// hand alone gives "Shield". Other names keep their order, and no names give an empty string.
std::string location_text(const std::string* names, size_t count)
{
    bool right = false;
    bool left = false;
    bool accessory = false;
    std::vector<std::string> parts;
    for (size_t i = 0; i < count; ++i) {
        const std::string& n = names[i];
        if (n == "Right Hand") {
            right = true;
        } else if (n == "Left Hand") {
            left = true;
        } else if (n == "Both Hands") {
            right = left = true;
        } else if (n == "Right Accessory" || n == "Left Accessory") {
            if (!accessory)
                parts.push_back("Accessory");
            accessory = true;
        } else {
            parts.push_back(n);
        }
    }
    if (right && left)
        parts.insert(parts.begin(), "Two-Handed Weapon");
    else if (left)
        parts.insert(parts.begin(), "Shield");
    else if (right)
        parts.insert(parts.begin(), "Weapon");
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty())
            out += ", ";
        out += p;
    }
    return out;
}

// Picks the colour of the first rule whose word occurs anywhere in the text, so the table order
// decides for combined places: "Two-Handed Weapon, Shoes" takes the Weapon colour. These are
// dark-theme colours, which draw_loaded passes through themed().
ImVec4 loc_color(const std::string& location)
{
    struct Rule {
        const char* word;
        ImVec4 colour;
    };
    // clang-format off
    static const Rule RULES[] = {
        {"Weapon",    {1.0f, 0.55f, 0.55f, 1.0f}},
        {"Shield",    {0.55f, 0.85f, 0.55f, 1.0f}},
        {"Armor",     {0.55f, 0.75f, 1.0f, 1.0f}},
        {"Garment",   {0.85f, 0.55f, 0.95f, 1.0f}},
        {"Shoes",     {1.0f, 0.75f, 0.45f, 1.0f}},
        {"Accessory", {1.0f, 0.85f, 0.35f, 1.0f}},
        {"Head",      {0.45f, 0.9f, 0.9f, 1.0f}},
    };
    // clang-format on
    for (const Rule& r : RULES)
        if (location.find(r.word) != std::string::npos)
            return r.colour;
    // No rule matched, as for a plain "Costume": half-transparent white.
    return ImVec4(1.0f, 1.0f, 1.0f, 0.5f);
}

// Names one place only. When several bits are set the first test that matches wins, so 0x0C00
// gives "Costume Head Top".
const char* costume_location(uint32_t location)
{
    if (location & 0x0400u)
        return "Costume Head Top";
    if (location & 0x0800u)
        return "Costume Head Mid";
    if (location & 0x1000u)
        return "Costume Head Low";
    if (location & 0x2000u)
        return "Costume Garment";
    return "Costume";
}

// Turns an option id and its value into one line of text. Most ids lie in runs in which the offset
// from the first id picks the name, and %+d writes the sign, so 5 becomes "+5".
std::string fmt_random_option(int id, int v)
{
    auto in = [id](int lo, int hi) { return id >= lo && id <= hi; };
    const char* dmg_res[] = {"Damage", "Resistance"};
    if (in(1, 8))
        return fmt_text("%s %+d", FIRST_STATS[id - 1], v);
    if (in(9, 13)) {
        static const char* const N[] = {"Max HP", "Max SP", "HP Recovery", "SP Recovery", "ATK"};
        return fmt_text("%s %+d%%", N[id - 9], v);
    }
    if (id == 14)
        return fmt_text("%s %+d%%", "MATK", v);
    if (id == 15)
        return fmt_text("%s %+d", "ASPD", v);
    if (id == 16)
        return fmt_text("%s %+d%%", "ASPD", v);
    if (in(17, 24))
        return fmt_text("%s %+d", SECOND_STATS[id - 17], v);
    if (in(25, 34))
        return fmt_text("%s Resistance %+d%%", s_ele_names[id - 25], v);
    if (id == 35 || id == 193)
        return fmt_text("All Element Resistance %+d%%", v);
    // Ids come in pairs per element, damage on the even id and resistance on the odd one. For id
    // 43 and value 5, (43 - 36) / 2 is 3 and 43 % 2 is 1, giving "Fire Phys Resistance +5%".
    if (in(36, 55))
        return fmt_text("%s Phys %s %+d%%", s_ele_names[(id - 36) / 2], dmg_res[id % 2], v);
    if (in(56, 75))
        return fmt_text("%s Magic %s %+d%%", s_ele_names[(id - 56) / 2], dmg_res[id % 2], v);
    if (in(76, 85))
        return fmt_text("%s Armor Lv %d", s_ele_names[id - 76], v);
    if (in(87, 96))
        return fmt_text("%s Resistance %+d%%", s_race_names[id - 87], v);
    if (in(97, 106))
        return fmt_text("%s Phys Damage %+d%%", s_race_names[id - 97], v);
    if (in(107, 116))
        return fmt_text("%s Magic Damage %+d%%", s_race_names[id - 107], v);
    if (in(117, 126))
        return fmt_text("%s Critical %+d%%", s_race_names[id - 117], v);
    if (in(127, 136))
        return fmt_text("%s Ignore DEF %+d%%", s_race_names[id - 127], v);
    if (in(137, 146))
        return fmt_text("%s Ignore MDEF %+d%%", s_race_names[id - 137], v);
    // This run starts at an odd id, so the parity is taken from the offset and not from the id:
    // 147 is Normal damage, 148 Normal resistance and 149 Boss damage.
    if (in(147, 150))
        return fmt_text("%s Phys %s %+d%%", CLASS_NAMES[(id - 147) / 2], dmg_res[(id - 147) % 2], v);
    if (in(151, 152))
        return fmt_text("%s Magic Damage %+d%%", CLASS_NAMES[id - 151], v);
    if (in(153, 154))
        return fmt_text("%s Ignore DEF %+d%%", CLASS_NAMES[id - 153], v);
    if (in(155, 156))
        return fmt_text("%s Ignore MDEF %+d%%", CLASS_NAMES[id - 155], v);
    if (in(157, 159))
        return fmt_text("%s Phys Damage %+d%%", s_size_names[id - 157], v);
    if (in(160, 162))
        return fmt_text("%s Phys Resistance %+d%%", s_size_names[id - 160], v);
    switch (id) {
    case 163:
        return fmt_text("No Size Penalty %+d%%", v);
    case 164:
        return fmt_text("Crit Damage %+d%%", v);
    case 165:
        return fmt_text("Crit Resistance %+d%%", v);
    case 166:
        return fmt_text("Ranged Damage %+d%%", v);
    case 167:
        return fmt_text("Ranged Resistance %+d%%", v);
    case 168:
        return fmt_text("%s %+d", "Heal", v);
    case 169:
        return fmt_text("%s %+d%%", "Heal", v);
    case 170:
        // The value is the size of a reduction and the minus is part of the text: 10 gives "-10%".
        return fmt_text("Variable Cast Time -%d%%", v);
    case 171:
        return fmt_text("After Cast Delay -%d%%", v);
    case 172:
        return fmt_text("SP Cost -%d%%", v);
    case 185:
        return "Weapon Indestructible";
    case 186:
        return "Armor Indestructible";
    case 219:
        return fmt_text("Melee Damage %+d%%", v);
    case 220:
        return fmt_text("Melee Resistance %+d%%", v);
    default:
        // Ids not handled by the switch go on to the remaining runs below.
        break;
    }
    if (in(175, 184))
        return fmt_text("%s Weapon", s_ele_names[id - 175]);
    if (in(187, 189))
        return fmt_text("%s Magic Damage %+d%%", s_size_names[id - 187], v);
    if (in(190, 192))
        return fmt_text("%s Magic Resistance %+d%%", s_size_names[id - 190], v);
    if (in(194, 203))
        return fmt_text("%s Weapon Resistance %+d%%", s_race_names[id - 194], v);
    if (in(206, 207))
        return fmt_text("%s Resistance %+d%%", PLAYER_RACES[id - 206], v);
    if (in(208, 209))
        return fmt_text("%s Phys Damage %+d%%", PLAYER_RACES[id - 208], v);
    if (in(210, 211))
        return fmt_text("%s Magic Damage %+d%%", PLAYER_RACES[id - 210], v);
    if (in(212, 213))
        return fmt_text("%s Critical %+d%%", PLAYER_RACES[id - 212], v);
    if (in(214, 215))
        return fmt_text("%s Ignore DEF %+d%%", PLAYER_RACES[id - 214], v);
    if (in(216, 217))
        return fmt_text("%s Ignore MDEF %+d%%", PLAYER_RACES[id - 216], v);
    // Ids that fall between the runs or beyond them, such as 86 or 218, still get a readable line:
    // "Option #86 +5".
    return fmt_text("Option #%d %+d", id, v);
}

// =============================================================================================
// Window
// =============================================================================================

void open_item_detail(uint16_t item_id, const InventoryItem* item)
{
    // An unidentified item is refused before anything changes, so a window already open keeps
    // showing its previous item.
    if (item && !item->identified)
        return;
    s_detail_open = true;
    s_detail_item_id = item_id;
    s_detail_has_inv = item != nullptr;
    if (item) {
        s_detail_inv = *item;
        // Fetching the cards now gives their data time to arrive before the player hovers over a
        // row.
        for (uint16_t card : item->cards)
            if (card != 0)
                ensure_cached(card);
    }
    ensure_cached(item_id);
}

void open_item_detail_on_right_click(uint16_t item_id, const InventoryItem* item)
{
    // IsItemHovered refers to the widget submitted last, so the call must directly follow the one
    // that the click is meant for.
    if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Right))
        open_item_detail(item_id, item);
}

void draw_item_detail()
{
    if (!s_detail_open)
        return;
    ImGui::SetNextWindowSize(ImVec2(340.0f, 0.0f), ImGuiCond_FirstUseEver);
    // The window sizes itself to its content, but never narrower than that first width, which
    // holds its title beside the close box (a one-word "Loading..." would cut it).
    ImGui::SetNextWindowSizeConstraints(ImVec2(340.0f, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
    // Only the part from "###" on forms the window's id, so the visible title could change without
    // losing the window's saved place. The close box clears s_detail_open, and from the next frame
    // on the early return above applies.
    if (ImGui::Begin("Item Detail###item_detail", &s_detail_open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
        gold_top_strip();
        shift_grid_snap();
        ImGui::PushTextWrapPos(320.0f);
        // Asking every frame also polls the fetch, so "Loading..." gives way to the content by
        // itself. It leaves the entry in state 1, 2 or 3, so one of the branches below draws
        // something.
        ensure_cached(s_detail_item_id);
        const CachedItem& entry = s_item_cache[s_detail_item_id];
        if (entry.state == 1)
            ImGui::TextColored(COL_TEXT_DIM, "Loading...");
        else if (entry.state == 3)
            ImGui::TextColored(COL_TEXT_DIM, "Failed to load item data.");
        else if (entry.state == 2)
            draw_loaded(entry.item);
        ImGui::PopTextWrapPos();
    }
    // ImGui requires End after every Begin, even when Begin returns false, whereas the wrap
    // position is popped only where it was pushed.
    ImGui::End();
}

// Starts the fetch if need be and gives 0 until it has loaded, so 0 may mean no slots or not known
// yet; item_cache_state tells the two apart.
int item_total_slots(uint16_t item_id)
{
    ensure_cached(item_id);
    const CachedItem* c = loaded(item_id);
    return c ? c->item.slots : 0;
}

int item_cache_state(uint16_t item_id)
{
    const auto it = s_item_cache.find(item_id);
    return it == s_item_cache.end() ? 0 : it->second.state;
}

// Does not start a fetch. The pointer refers into the cache and is valid until reset_item_cache,
// so it should not be kept across that call.
const WebItem* cached_item(uint16_t item_id)
{
    const CachedItem* c = loaded(item_id);
    return c ? &c->item : nullptr;
}

// Takes up finished fetches for items that nobody is asking about at the moment. It starts none
// and adds no entries, so the loop over the map stays valid.
void poll_item_cache()
{
    for (auto& kv : s_item_cache)
        poll_item(kv.second);
}

bool item_detail_open() { return s_detail_open; }
// Closing the window does not clear the id, so this is meaningful only together with
// item_detail_open.
uint16_t item_detail_id() { return s_detail_item_id; }

// Also drops the cache's hold on running requests, so their answers are not taken up, and lets
// failed items be tried again. It ends the life of every pointer from cached_item and must not run
// while the window is being drawn.
void reset_item_cache()
{
    s_item_cache.clear();
    s_detail_open = false;
    s_detail_item_id = 0;
    s_detail_has_inv = false;
    s_detail_inv = InventoryItem{};
}

} // namespace ui_style
