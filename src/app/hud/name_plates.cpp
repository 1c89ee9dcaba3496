/*
 * Draws the 2D overlay that sits on the world: name plates, HP and cast bars, and ground item
 * labels. Small rule functions decide what is shown, in which colour and where, and the drawing
 * code feeds them settings, network state and measured text. world_overlay_pass drives a frame: it
 * collects a finished item request, projects each entity to the screen, then stacks plate and bars
 * with a running y that each step hands to the next. The player's own plate comes last and leaves
 * its lower edge in NamePlateState. The item classification table is requested once, on demand,
 * and kept there too.
 */
#include "app/hud/name_plates.h"

#include "app/game.h"
#include "app/hud/screen_overlays.h"
#include "app/world/entity_models.h"
#include "app/world/overhead.h"
#include "app/world/world_points.h"
#include "data/entity_db.h"
#include "net/walk_path.h"
#include "render/camera.h"
#include "render/texture_upload.h"
#include "resources/map_name_table.h"
#include "resources/navigation.h"
#include "services/http.h"
#include "services/log.h"
#include "ui/settings.h"
#include "ui/ui_style.h"

#include <SDL2/SDL.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

// =============================================================================================
// Rules
// =============================================================================================

int32_t plate_setting(const AppSettings& s, uint8_t object_type, int32_t class_kind)
{
    // Types 1 and 6 cover both NPCs and monsters, so the class kind picks the setting: 0 follows
    // the monster names, anything else the NPC names. Types without a setting, such as ground
    // items (2), give -1, which plate_setting_draws refuses.
    switch (object_type) {
    case 0:
        return s.show_player_names;
    case 1:
    case 6:
        return class_kind != 0 ? s.show_npc_names : s.show_mob_names;
    case 5:
        return s.show_mob_names;
    case 7:
    case 8:
    case 9:
    case 10:
        return s.show_pet_names;
    default:
        return -1;
    }
}

// Setting 1 draws at all times and 2 only under the mouse. Other values, including 0 and the -1 of
// plate_setting, draw nothing.
bool plate_setting_draws(int32_t setting, bool hovered) { return setting == 1 || (setting == 2 && hovered); }

// Searches the links listed for the map for one on exactly this cell and returns its destination's
// display name, or the raw map name when the table has no entry. An empty result makes
// entity_plate fall back to the entity's own name.
std::string warp_label(const NavGraph& graph, const MapNameTable& names, const std::string& map, int x, int y)
{
    const auto on_map = graph.map_links.find(map);
    if (on_map == graph.map_links.end())
        return {};
    for (uint32_t id : on_map->second) {
        const auto link = graph.links.find(id);
        // An id listed for the map but absent from the link table is passed over like a link on
        // another cell.
        if (link == graph.links.end() || link->second.x != x || link->second.y != y)
            continue;
        // The first link on the portal's cell decides.
        const std::string& dest = link->second.dest_map;
        if (dest.empty())
            return {};
        const auto entry = names.entries.find(dest);
        std::string label = entry != names.entries.end() ? entry->second.name : dest;
        // The limit counts bytes, so a multi-byte character at the end can be cut in two.
        if (label.size() > 127)
            label.resize(127);
        return label;
    }
    return {};
}

std::string plate_line(const std::string& label, uint8_t object_type, const char* party_name)
{
    std::string line = label;
    // The bounded length copes with a 24 byte name field that has no terminator, and a null
    // pointer counts as no party.
    const size_t party_len = party_name ? strnlen(party_name, 24) : 0;
    if (object_type == 0 && party_len > 0)
        line += " (" + std::string(party_name, party_len) + ")";
    // The cut comes after the party is appended, so the party suffix is lost first. A 70 byte
    // label with a 10 byte party makes 83 bytes and loses its last four, closing bracket included.
    if (line.size() > 79)
        line.resize(79);
    return line;
}

// Takes the entity's level minus the player's. The tests climb from the lowest range, so each
// needs just its upper bound: a level 60 monster seen at level 55 gives 5, which fails the first
// three and lands in the 4 to 9 range.
ImU32 level_colour(int32_t d)
{
    if (d < -9)
        return IM_COL32(160, 160, 160, 255);
    if (d <= -5)
        return IM_COL32(120, 220, 120, 255);
    if (d <= 3)
        return IM_COL32(255, 235, 140, 255);
    if (d <= 9)
        return IM_COL32(255, 170, 70, 255);
    return IM_COL32(255, 100, 100, 255);
}

ImU32 name_flags_colour(uint16_t flags)
{
    // This bit is tested first and wins: flags 0x6 give red, not yellow.
    if (flags & 0x4)
        return IM_COL32(255, 80, 80, 255);
    if (flags & (0x2 | 0x8))
        return IM_COL32(255, 255, 100, 255);
    return IM_COL32(255, 255, 255, 255);
}

// Places the parts of a plate in one row centred on centre_x: skull, emblem, then the text column.
// With label_h 20, skull, emblem, line_w 100 and level_w 20, o is 23, b is 35, the row is 124 and
// the total 182. Around centre 400 that puts xs at 332, the text at 367 and the level at 471,
// ending at 491.
PlateLayout plate_layout(float centre_x, float yt, const PlateSizes& sz, bool skull, bool emblem, bool level,
                         bool guild_line)
{
    PlateLayout l;
    l.o = skull ? sz.label_h + 3.0f : 0.0f;
    l.b = emblem ? 35.0f : 0.0f;
    const float row = sz.line_w + (level ? sz.level_w + 4.0f : 0.0f);
    // The guild line starts at the same x as the name row, so the wider of the two sets the width.
    l.total_w = l.o + l.b + (guild_line ? std::max(row, sz.guild_w) : row);
    l.xs = centre_x - l.total_w / 2 + l.o;
    l.xt = l.xs + l.b;
    l.yt = yt;
    l.level_x = l.xt + sz.line_w + 4.0f;
    l.guild_y = yt + sz.line_h + 1.0f;
    // The block height counts the text lines only. The emblem does not push next_y down, even
    // where it is taller than the text.
    l.hb = sz.line_h + (guild_line ? sz.guild_h + 1.0f : 0.0f);
    l.emblem_x = l.xs;
    // The 32 pixel emblem is centred on the text block, so beside a single 20 pixel line it starts
    // 6 pixels above yt.
    l.emblem_y = yt + (l.hb - 32.0f) / 2;
    l.skull_cx = l.xs - l.o / 2;
    l.skull_cy = yt + 0.42f * sz.label_h;
    l.skull_r = 0.38f * sz.label_h;
    l.next_y = yt + l.hb + 2.0f;
    return l;
}

int32_t other_bar_mode(const AppSettings& s, uint8_t object_type)
{
    // Ground items have no bar; other_hp_bar_shown treats the -1 like a switched-off setting.
    if (object_type == 2)
        return -1;
    return object_type == 0 ? s.bars_players : s.bars_mobs;
}

bool other_hp_bar_shown(int32_t mode, int64_t hp, int64_t max_hp, bool hovered, bool attack_target)
{
    // An unknown maximum (0 or less) hides the bar even in mode 2, because this test comes first.
    if (max_hp <= 0 || mode <= 0)
        return false;
    if (mode == 2)
        return true;
    // Mode 1 keeps unhurt entities clear of bars unless they are hovered or being attacked by the
    // player.
    return mode == 1 && (hp < max_hp || hovered || attack_target);
}

// Screen y grows downwards, so the plate hangs below the foot point: scale 2 puts its top 16
// pixels under it.
float own_plate_top(float foot_y, float scale) { return foot_y + 4.0f + 6.0f * scale; }

bool own_plate_visible(int32_t show_pc_name, bool gui_wants_mouse, float mouse_x, float mouse_y, float foot_x,
                       float foot_y)
{
    if (show_pc_name == 1)
        return true;
    // In hover mode a mouse in use by the interface does not count as pointing at the character.
    if (show_pc_name != 2 || gui_wants_mouse)
        return false;
    const float dx = mouse_x - foot_x, dy = mouse_y - foot_y;
    // Compares squared distances to avoid a square root. 2304 is 48 squared, and a mouse exactly
    // 48 pixels away is already outside.
    return dx * dx + dy * dy < 2304.0f;
}

// Settings 1 and 2 both show the label only under the mouse. They differ in item_classify_wanted,
// where 1 asks for the data without waiting for a hover.
bool item_label_shown(int32_t setting, bool hovered) { return (setting == 1 || setting == 2) && hovered; }

bool item_classify_wanted(int32_t setting, bool hovered, bool identified, bool done, bool in_flight)
{
    // An identified item is named by its id alone and needs no classification. The other two flags
    // stop a second request while one is running or after one has ended, successfully or not.
    if (identified || done || in_flight)
        return false;
    return setting == 1 || (setting == 2 && hovered);
}

std::string ground_item_label(uint16_t item_id, bool identified, uint8_t item_type, const ItemClassifyMap& classify)
{
    // Identified items show their real name; the others get a label from the item type plus the
    // classified location and view id. Both paths end in "Item" when the lookup returns null.
    if (identified) {
        const char* name = ui_style::item_name(item_id, true);
        return name ? name : "Item";
    }
    const auto it = classify.find(item_id);
    // An id not in the table gets default values, so a label can be drawn before the answer has
    // arrived or when the request failed.
    const ItemClassify c = it != classify.end() ? it->second : ItemClassify{};
    const char* label = ui_style::unidentified_label(item_type, c.location, c.view_id);
    return label ? label : "Item";
}

namespace {

// A key of the items object: a signed 32-bit decimal after optional blanks, the rest ignored.
int32_t classify_key(const std::string& key)
{
    size_t i = 0;
    while (i < key.size() && std::isspace(static_cast<unsigned char>(key[i])))
        ++i;
    bool negative = false;
    // Reads the sign and steps past it in one expression. A sign with no digit after it is
    // rejected by the next test.
    if (i < key.size() && (key[i] == '+' || key[i] == '-'))
        negative = key[i++] == '-';
    if (i >= key.size() || !std::isdigit(static_cast<unsigned char>(key[i])))
        throw std::invalid_argument("item key is not a number");
    int64_t value = 0;
    for (; i < key.size() && std::isdigit(static_cast<unsigned char>(key[i])); ++i) {
        value = value * 10 + (key[i] - '0');
        // Checking after each digit keeps the 64-bit value from overflowing on long keys.
        // 2147483648 itself must pass here because its negative is the lowest 32-bit integer; the
        // positive case is refused after the sign is applied.
        if (value > 2147483648LL)
            throw std::out_of_range("item key out of range");
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max())
        throw std::out_of_range("item key out of range");
    return static_cast<int32_t>(value);
}

// A number or boolean element, taken modulo 2^64 (the caller cuts it further).
uint64_t classify_number(const nlohmann::json& v)
{
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    // Has to come before the integer test, which in nlohmann::json is also true for unsigned
    // values. Numbers above the signed 64-bit range would otherwise go through int64_t.
    if (v.is_number_unsigned())
        return v.get<uint64_t>();
    // A negative number wraps: -1 becomes all ones, which the caller's cut to 16 bits turns into
    // 65535.
    if (v.is_number_integer())
        return static_cast<uint64_t>(v.get<int64_t>());
    if (v.is_number_float()) {
        // Fractions are dropped towards zero, so 2.9 gives 2. The bounds lie just inside the
        // signed 64-bit range, because converting a double beyond it is undefined.
        const double d = std::trunc(v.get<double>());
        // A value no integer type holds is no item's data.
        if (!std::isfinite(d) || d <= -9.2e18 || d >= 9.2e18)
            throw std::out_of_range("item value out of range");
        return static_cast<uint64_t>(static_cast<int64_t>(d));
    }
    throw std::invalid_argument("item value is not a number");
}

} // namespace

// Returns false only when something throws. A document that is no object, or has no items, is
// accepted as empty, and items_walked lets the caller tell that from a table that was read to its
// end.
bool parse_item_classify(std::string_view body, ItemClassifyMap& out, bool* items_walked)
{
    if (items_walked)
        *items_walked = false;
    try {
        const nlohmann::json doc = nlohmann::json::parse(body.begin(), body.end());
        if (!doc.is_object())
            return true;
        const auto items = doc.find("items");
        if (items == doc.end())
            return true;
        if (!items->is_object())
            throw std::invalid_argument("items is not an object");
        for (const auto& [key, value] : items->items()) {
            // Keeps the low 16 bits of the key, so 65537 is stored under id 1.
            const uint16_t id = static_cast<uint16_t>(static_cast<uint32_t>(classify_key(key)));
            // Entries that are too short are skipped one by one, whereas a bad key or element
            // throws and ends the whole walk.
            if (!value.is_array() || value.size() < 2)
                continue;
            ItemClassify c;
            c.location = static_cast<uint32_t>(classify_number(value[0]));
            c.view_id = static_cast<uint16_t>(classify_number(value[1]));
            out[id] = c;
        }
        if (items_walked)
            *items_walked = true;
        return true;
    } catch (const std::exception&) {
        // Entries stored before the exception remain in out, since they are written directly and
        // not rolled back.
        return false;
    }
}

// Moves a finished request into the cache without blocking. The pass calls this each time, and it
// returns at once while there is no request or the answer is still pending.
void poll_item_classify(NamePlateState& s)
{
    if (!s.item_classify_request)
        return;
    // The acquire load orders the later reads of status and body after it, so they are touched
    // only once the state has left Pending.
    const int32_t state = s.item_classify_request->state.load(std::memory_order_acquire);
    if (state == http::Pending)
        return;
    if (state == http::Done && s.item_classify_request->status == 200) {
        bool walked = false;
        if (!parse_item_classify(s.item_classify_request->body, s.item_classify, &walked))
            log_write("[item-classify] parse error\n");
        else if (walked)
            log_write("[item-classify] cached %zu items\n", s.item_classify.size());
    }
    // The request is released only after its body has been parsed. Done is set on every outcome,
    // so a failed answer is not asked for again.
    s.item_classify_request.reset();
    s.item_classify_done = 1;
}

// =============================================================================================
// Drawing
// =============================================================================================

namespace {

// What the drawing steps of one pass share.
struct PlatePass {
    OverheadPass over;       // draw list, name font and F, mouse (the overhead elements use it too)
    float s_size = 0;        // plate size S = 1.3 F
    uint32_t now = 0;        // SDL ticks
    uint32_t now_steady = 0; // steady-clock ms, low 32 bits
    uint32_t hovered_id = 0; // the entity under the mouse this frame
    // The settings that decide what is shown: the frame's view settings, or the game's own when
    // the frame has none.
    const AppSettings* view = nullptr;
    OutlinedTextCache* texts = nullptr; // draws the outlined texts
};

ImTextureID texture_id(uint32_t texture) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)); }

// The huge width limit and zero wrap width keep ImGui from cutting or wrapping, so the result is
// the text's full size.
ImVec2 measure(const PlatePass& p, float size, const std::string& text)
{
    return p.over.font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str(), text.c_str() + text.size());
}

// Text with a one-pixel dark outline: the eight neighbours in (0, 0, 0, 230), then the text.
void outlined(const PlatePass& p, float size, float x, float y, ImU32 colour, const std::string& text)
{
    p.texts->draw(p.over.draw, p.over.font, size, ImVec2(x, y), colour, IM_COL32(0, 0, 0, 230), text.c_str(),
                  text.c_str() + text.size());
}

// Paints in layers, so the order matters: a dark head and jaw 1.2 pixels larger form the outline,
// the bone shapes cover their middle, and the eyes and nose go on top. All offsets scale with the
// radius r.
void draw_skull(const PlatePass& p, const PlateLayout& l, uint8_t boss)
{
    ImDrawList* dl = p.over.draw;
    const float r = l.skull_r;
    const ImVec2 c(l.skull_cx, l.skull_cy);
    const ImU32 dark = IM_COL32(0, 0, 0, 230);
    dl->AddCircleFilled(c, r + 1.2f, dark);
    dl->AddRectFilled(ImVec2(c.x - 0.65f * r - 1.2f, c.y + 0.2f * r), ImVec2(c.x + 0.65f * r + 1.2f, c.y + r + 1.2f),
                      dark);
    // A boss value of 2 or more gives a red skull, 1 a white one. The caller skips 0.
    const ImU32 bone = boss >= 2 ? IM_COL32(255, 60, 60, 255) : IM_COL32(255, 255, 255, 255);
    dl->AddCircleFilled(c, r, bone);
    dl->AddRectFilled(ImVec2(c.x - 0.65f * r, c.y + 0.2f * r), ImVec2(c.x + 0.65f * r, c.y + r), bone);
    const ImU32 black = IM_COL32(0, 0, 0, 255);
    dl->AddCircleFilled(ImVec2(c.x - 0.32f * r, c.y - 0.05f * r), 0.22f * r, black);
    dl->AddCircleFilled(ImVec2(c.x + 0.32f * r, c.y - 0.05f * r), 0.22f * r, black);
    dl->AddTriangleFilled(ImVec2(c.x, c.y + 0.18f * r), ImVec2(c.x - 0.1f * r, c.y + 0.38f * r),
                          ImVec2(c.x + 0.1f * r, c.y + 0.38f * r), black);
}

uint32_t upload_emblem(const uint8_t* rgba, int w, int h) { return upload_rgba_texture(rgba, w, h, true, true); }

// The emblem of guild g, decoded and uploaded once per set of bytes (a failure is remembered
// until other bytes come); asks the server for bytes it lacks.
uint32_t plate_emblem(Game& g, uint32_t guild_id)
{
    KeshNet& net = *g.net;
    const auto em = net.guild_emblems_.find(guild_id);
    bool request = false;
    // A null pointer says the client holds no emblem bytes for this guild. The function reports
    // through request whether to ask for them, and the network call is made here.
    const uint32_t tex = emblem_texture(g.entity_state.emblems, guild_id,
                                        em != net.guild_emblems_.end() ? &em->second : nullptr, request, upload_emblem);
    if (request)
        net.request_guild_emblem(guild_id);
    return tex;
}

// One plate: the texts, level, skull and emblem. Returns the running y below it.
float draw_plate(const PlatePass& p, float centre_x, float yt, const std::string& line, ImU32 line_colour,
                 const std::string& level_text, ImU32 level_col, uint8_t boss, uint32_t emblem,
                 const std::string& guild, ImU32 guild_colour, bool draw)
{
    // Measures the texts first, because plate_layout needs their sizes to centre the row, then
    // draws each part at the place it returns.
    PlateSizes sz;
    const ImVec2 line_size = measure(p, p.s_size, line);
    sz.line_w = line_size.x;
    sz.line_h = line_size.y;
    sz.label_h = p.s_size; // one line of the font at S
    const bool level = !level_text.empty();
    if (level)
        sz.level_w = measure(p, p.s_size, level_text).x;
    const bool guild_line = !guild.empty();
    const float guild_size = 0.85f * p.s_size;
    if (guild_line) {
        const ImVec2 gs = measure(p, guild_size, guild);
        sz.guild_w = gs.x;
        sz.guild_h = gs.y;
    }
    const PlateLayout l = plate_layout(centre_x, yt, sz, boss != 0, emblem != 0, level, guild_line);
    // A hidden plate is still measured and returns the same y, so what hangs below does not jump
    // when the plate appears on hover.
    if (!draw)
        return l.next_y;
    outlined(p, p.s_size, l.xt, l.yt, line_colour, line);
    if (level)
        outlined(p, p.s_size, l.level_x, l.yt, level_col, level_text);
    if (boss != 0)
        draw_skull(p, l, boss);
    if (emblem != 0)
        p.over.draw->AddImage(texture_id(emblem), ImVec2(l.emblem_x, l.emblem_y),
                              ImVec2(l.emblem_x + 32.0f, l.emblem_y + 32.0f), ImVec2(0, 0), ImVec2(1, 1),
                              IM_COL32(255, 255, 255, 255));
    if (guild_line)
        outlined(p, guild_size, l.xt, l.guild_y, guild_colour, guild);
    return l.next_y;
}

// The name plate of another entity; false when none is drawn.
bool entity_plate(Game& g, const PlatePass& p, const Entity& e, int32_t class_kind, bool hovered, float ax, float ay,
                  float& running_y)
{
    // A nameless entity is refused before the settings are looked at.
    if (e.name[0] == '\0' || e.type > 10)
        return false;
    if (!plate_setting_draws(plate_setting(*p.view, e.type, class_kind), hovered))
        return false;
    const KeshNet& net = *g.net;
    std::string label;
    // Portals are labelled with their destination from the navigation graph. The entity's own name
    // serves when no link matches the cell.
    if (class_kind == EntityDb::WARP_PORTAL) {
        label = warp_label(g.data.navigation.graph, g.data.map_names, net.character_.map_name, e.x, e.y);
        if (label.empty())
            label = std::string(e.name, strnlen(e.name, sizeof e.name));
    } else {
        label = display_name(e.name);
    }
    if (label.empty())
        return false;
    const std::string line = plate_line(label, e.type, e.party_name);
    std::string level_text;
    ImU32 level_col = 0;
    ImU32 line_colour = IM_COL32(255, 255, 255, 255);
    uint8_t boss = 0;
    // Skull, level and name colour belong to class kind 0 only. Other kinds keep a plain white
    // line.
    if (class_kind == 0) {
        boss = e.boss;
        if (e.base_level != 0) {
            level_text = std::to_string(e.base_level);
            // Both levels are widened to signed before subtracting: 40 against the player's 50
            // gives -10, the grey range, where unsigned arithmetic would wrap.
            level_col = level_colour(static_cast<int32_t>(e.base_level) - static_cast<int32_t>(net.status_.base_level));
        }
        // The network client keeps no name flags of other characters: their lines stay white.
        line_colour = name_flags_colour(0);
    }
    uint32_t emblem = 0;
    std::string guild;
    // Only players get a guild line and emblem. With emblem 0 the layout reserves no room for one.
    if (e.type == 0) {
        if (e.guild_id != 0)
            emblem = plate_emblem(g, e.guild_id);
        guild.assign(e.guild_name, strnlen(e.guild_name, sizeof e.guild_name));
    }
    // Written only when a plate is drawn. After a false return the caller's own starting y still
    // holds.
    running_y = draw_plate(p, ax, ay + 14.0f, line, line_colour, level_text, level_col, boss, emblem, guild,
                           IM_COL32(180, 220, 255, 255), true);
    return true;
}

// The own name plate over the own foot point (sx, sy); returns the running y below it.
float own_plate(Game& g, const PlatePass& p, float sx, float sy, float scale)
{
    KeshNet& net = *g.net;
    const float yt = own_plate_top(sy, scale);
    const int32_t mode = p.view->show_pc_name;
    const size_t name_len = strnlen(net.character_.name, sizeof net.character_.name);
    // Without a plate the bars start right at its top; no empty room is kept. This differs from
    // the hover mode, which reserves the height.
    if (mode == 0 || name_len == 0)
        return yt;
    const bool draw = own_plate_visible(mode, p.over.gui_wants_mouse, p.over.mouse_x, p.over.mouse_y, sx, sy);
    uint32_t gid = net.affiliation_.guild_id;
    // When the affiliation data holds no guild id, the one on the player's own world entity is
    // used.
    if (gid == 0)
        if (const auto own = net.world_.entities.find(net.character_.entity_id); own != net.world_.entities.end())
            gid = own->second.guild_id;
    uint32_t emblem = 0;
    if (gid != 0)
        emblem = plate_emblem(g, gid);
    NamePlateState& s = g.plates;
    // Limits the diagnostic line to one per 5 seconds, with 0 meaning not logged yet. The unsigned
    // subtraction stays correct when the tick counter wraps.
    if (s.emblem_diag_cooldown == 0 || p.now - s.emblem_diag_cooldown > 5000) {
        s.emblem_diag_cooldown = p.now;
        const auto data = net.guild_emblems_.find(gid);
        const auto& textures = g.entity_state.emblems.textures;
        const auto tex = textures.find(gid);
        log_write("[GUILD-DIAG] own_gid=%u sess.guild_id=%u tex=%u emblems_has=%d data_sz=%u cached=%d\n", gid,
                  net.affiliation_.guild_id, tex != textures.end() ? tex->second : 0u,
                  data != net.guild_emblems_.end() ? 1 : 0,
                  data != net.guild_emblems_.end() ? static_cast<unsigned>(data->second.data.size()) : 0u,
                  tex != textures.end() ? 1 : 0);
    }
    std::string line(net.character_.name, name_len);
    const size_t party_len = strnlen(net.affiliation_.party_name, sizeof net.affiliation_.party_name);
    if (party_len > 0)
        line += " (" + std::string(net.affiliation_.party_name, party_len) + ")";
    std::string guild(net.affiliation_.guild_name, strnlen(net.affiliation_.guild_name, 24));
    const size_t pos_len = strnlen(net.affiliation_.guild_position, sizeof net.affiliation_.guild_position);
    // The position is added only behind a guild name, so it cannot stand alone in brackets.
    if (!guild.empty() && pos_len > 0)
        guild += " [" + std::string(net.affiliation_.guild_position, pos_len) + "]";
    // The empty level text and zero boss leave level and skull off the own plate.
    return draw_plate(p, sx, yt, line, IM_COL32(200, 255, 200, 255), {}, 0, 0, emblem, guild,
                      IM_COL32(180, 220, 255, 255), draw);
}

void request_item_classify(Game& g)
{
    NamePlateState& s = g.plates;
    if (g.settings.api_base_url.empty()) {
        // No web API in this build or the settings: no classification this run.
        s.item_classify_done = 1;
        return;
    }
    try {
        // While this handle is set, item_classify_wanted returns false, so the entity loop starts
        // no second request. poll_item_classify picks up the result at the start of a later pass.
        s.item_classify_request = http::get_async(g.settings.api_base_url + "/database/item_classify.php");
    } catch (const std::exception& e) {
        // No thread: no classification this run.
        log_write("[item-classify] request failed: %s\n", e.what());
        s.item_classify_done = 1;
    }
}

} // namespace

// Runs once per frame over the entities of the network world. Anything that fails to project is
// skipped whole, and the own character is left out of the loop and handled after it.
void world_overlay_pass(Game& g)
{
    NamePlateState& s = g.plates;
    // Cleared before the early return, so a frame without a pass does not leave last frame's own
    // plate marked as shown.
    s.own_plate_shown = 0;
    // Polled ahead of the early return too, so a finished answer is collected even when nothing is
    // drawn.
    poll_item_classify(s);
    if (!overhead_pass_begin(g))
        return;
    KeshNet& net = *g.net;
    const ImGuiIO& io = ImGui::GetIO();
    PlatePass p;
    // The background list is rendered behind all ImGui windows, so plates never cover the
    // interface.
    p.over.draw = ImGui::GetBackgroundDrawList();
    p.over.font = ui_font_body ? ui_font_body : ImGui::GetFont();
    p.over.font_size = p.over.font->FontSize;
    p.over.mouse_x = io.MousePos.x;
    p.over.mouse_y = io.MousePos.y;
    p.over.gui_wants_mouse = io.WantCaptureMouse;
    p.over.clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    p.s_size = 1.3f * p.over.font_size;
    p.now = g.frame.frame_ticks;
    p.now_steady = net_steady_ms(net); // the emotions' and overhead texts' clock
    p.hovered_id = g.entity_state.hover.hover_entity_id;
    p.view = g.frame.view_settings ? g.frame.view_settings : &g.settings;
    p.texts = &s.text_cache;

    const Camera& camera = g.map.camera;
    const float w = io.DisplaySize.x, h = io.DisplaySize.y;
    const uint32_t own_id = net.character_.entity_id;
    // The table holds pointers into this frame's entity_hits, so it is rebuilt on each pass and
    // that container must not change while the loop runs.
    auto& hits = g.overhead.hits_by_id;
    hits.clear();
    for (const EntityHit& hit : g.entity_state.entity_hits)
        hits.emplace(hit.id, &hit);
    for (auto& [id, e] : net.world_.entities) {
        if (id == own_id)
            continue;
        // The ground point (the walked position while walking), projected.
        float cx = static_cast<float>(e.x), cy = static_cast<float>(e.y);
        // Ground items lie off the cell's origin by their own fractions, which must be added
        // before the projection.
        if (e.type == 2) {
            cx += e.item_offset_x;
            cy += e.item_offset_y;
        }
        if (e.moving && e.path.count > 3) {
            uint8_t facing = 0;
            walk_path_visual_pos_at(e.path, e.speed == 0 ? 150.0f : static_cast<float>(e.speed), g.frame.frame_steady,
                                    cx, cy, facing);
        }
        float pt[3];
        cell_to_world(g.map.altitude, cx, cy, pt[0], pt[1], pt[2]);
        float sx = 0, sy = 0, depth = 0;
        // Skips points that do not project or lie outside the depth range. Everything below is
        // skipped with them, popup anchor and cast end included.
        if (!world_to_screen(camera, pt, w, h, sx, sy, &depth) || depth < 0.0f || depth > 1.0f)
            continue;
        // Anchor and top: the entity's hit record of this frame, else the foot point.
        const float default_top = sy - 40.0f * 60.0f / std::max(1.0f, camera.distance);
        // The fallback top is 40 pixels above the foot at camera distance 60 and 20 at distance
        // 120. The lower limit of 1 keeps the division finite.
        OverheadAnchor a{sx, sy, default_top};
        if (const auto hit = hits.find(id); hit != hits.end()) {
            a.ax = hit->second->anchor_x;
            a.ay = hit->second->anchor_y;
            // A hit record without a box still supplies the anchor, but the top stays at the
            // fallback.
            if (hit->second->has_box)
                a.top = hit->second->y0;
        }
        const bool hovered = id == p.hovered_id;
        g.combat.popups.update_anchor(id, a.ax, a.ay);
        const int32_t class_kind = EntityDb::classify(e.job);

        // The name plate; the overhead elements above it.
        float running_y = default_top;
        // running_y goes in holding the fallback top and comes back as the plate's lower edge if
        // one was drawn. The bars below start from it either way.
        const bool plate = entity_plate(g, p, e, class_kind, hovered, a.ax, a.ay, running_y);
        overhead_entity_upper(p.over, g, e, a, plate, p.now, p.now_steady);
        // HP bar.
        bool hp_bar = false;
        const int32_t mode = other_bar_mode(*p.view, e.type);
        if (other_hp_bar_shown(mode, e.hp, e.max_hp, hovered, id == net.own_.attack_target)) {
            HpBarTween& tween = g.screen.hp_tweens[id];
            // Values above the signed range are capped before narrowing: 3000000000 would
            // otherwise turn negative as an int.
            const int hp = static_cast<int>(std::min<uint32_t>(e.hp, INT32_MAX));
            const int max_hp = static_cast<int>(std::min<uint32_t>(e.max_hp, INT32_MAX));
            const float fraction = hp_bar_tween(tween, hp, max_hp, p.now);
            hp_bar_draw(p.over.draw, a.ax, running_y, max_hp, fraction, e.boss != 0);
            hp_bar = true;
        }
        // Cast bar (a finished cast ends here).
        const CastStep cast = cast_step(e.casting != 0, p.now, e.cast_started_at, e.cast_time_ms, e.cast_skill);
        // cast_step gets the casting flag by value and only reports the end, so the flag is
        // cleared here. A cast bar still running moves 10 pixels down when an HP bar already
        // occupies running_y.
        if (cast.finished)
            e.casting = 0;
        else if (cast.draw)
            cast_bar_draw(p.over.draw, a.ax, hp_bar ? running_y + 10.0f : running_y, cast.progress);
        overhead_entity_lower(p.over, g, e, a, p.now);
        // Ground item label.
        if (e.type == 2 && !plate) {
            const bool identified = e.identified != 0;
            // The first ground item that qualifies triggers the request for the whole table. Later
            // items find it in flight or done.
            if (item_classify_wanted(p.view->show_item_labels, hovered, identified, s.item_classify_done != 0,
                                     s.item_classify_request != nullptr))
                request_item_classify(g);
            if (item_label_shown(p.view->show_item_labels, hovered)) {
                // For ground items the job field carries the item id.
                const std::string text =
                    ground_item_label(static_cast<uint16_t>(e.job), identified, e.item_type, s.item_classify);
                // Half the measured width is taken off the anchor to centre the label, which sits
                // 4 pixels below the item.
                const float tw = measure(p, p.over.font_size, text).x;
                outlined(p, p.over.font_size, a.ax - tw / 2, a.ay + 4.0f, IM_COL32(255, 255, 200, 255), text);
            }
        }
    }
    // The own plate; the own bars continue below it.
    if (g.own.own_on_screen) {
        const float sx = g.own.own_sx, sy = g.own.own_sy;
        // The loop skipped the own id, so its popup anchor is updated here.
        g.combat.popups.update_anchor(own_id, sx, sy);
        s.own_plate_shown = 1;
        s.own_x = sx;
        // Stored even when the plate itself is hidden, since own_plate returns a usable y in each
        // case.
        s.own_running_y = own_plate(g, p, sx, sy, g.own.own_scale);
    }
    overhead_pass_end(g, p.over);
    s.text_cache.flush(); // the plates' new texts, before the interface is rendered
}
