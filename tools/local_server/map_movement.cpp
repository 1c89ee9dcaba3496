// The map server's world: entering a map, walking, warps and portals, the monsters (where
// they stand, their wandering, their blows and deaths), the player's death and respawn,
// the time of day, the weather, navigation and aim requests.

#include "connection.h"

#include "fixtures/map_packets.h"
#include "platform/time.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

using local_server::rd16;
using local_server::rd32;

namespace {

// Cells for `count` monsters: the six fixed spots first, then the walkable cells nearest the
// spawn point (by ring, row by row within a ring) that are neither a spot, the spawn point, the
// portal's ring nor the ferryman's cell. Fewer when the map runs out of cells.
std::vector<std::pair<uint16_t, uint16_t>> monster_spots(int count)
{
    std::vector<std::pair<uint16_t, uint16_t>> out;
    const size_t want = static_cast<size_t>(std::max(count, 0));
    for (const sample_world::Cell& s : sample_world::MONSTER_SPOTS)
        if (out.size() < want)
            out.push_back({s.x, s.y});
    const int cx = sample_world::SPAWN_X, cy = sample_world::SPAWN_Y;
    const int reach = std::max(sample_world::MAP_WIDTH, sample_world::MAP_HEIGHT);
    for (int ring = 1; ring < reach && out.size() < want; ++ring)
        for (int y = cy - ring; y <= cy + ring && out.size() < want; ++y)
            for (int x = cx - ring; x <= cx + ring && out.size() < want; ++x) {
                if (std::max(std::abs(x - cx), std::abs(y - cy)) != ring || !sample_world::walkable(x, y))
                    continue;
                const std::pair<uint16_t, uint16_t> cell{static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
                const bool taken = std::find(out.begin(), out.end(), cell) != out.end() ||
                                   sample_world::in_warp(x, y) || (x == LocalServer::NPC_X && y == LocalServer::NPC_Y);
                if (!taken)
                    out.push_back(cell);
            }
    return out;
}

} // namespace

// =============================================================================================
// The monsters' places
// =============================================================================================

// The monsters stand on walkable cells around the spawn point: six fixed spots, then (for a
// crowd) the nearest free walkable cells, ring by ring; after them the cave's Sandcrawler lurks
// in its crevice.
void LocalServer::place_monsters_()
{
    const std::vector<std::pair<uint16_t, uint16_t>> spots = monster_spots(monster_count);
    for (size_t i = 0; i < spots.size(); ++i) {
        Monster m;
        m.id = local_server::FIRST_MONSTER_ID + static_cast<uint32_t>(i);
        static_assert(MERCHANT_ID == NPC_ID + 1);
        if (m.id >= NPC_ID) // a crowd's ids pass over the ferryman's and the merchant's
            m.id += 2;
        m.home_x = m.x = spots[i].first;
        m.home_y = m.y = spots[i].second;
        m.name = std::string(sample_world::MONSTER_NAME) + " " + std::to_string(i + 1);
        m.next_move_ms = wander_every_ms * static_cast<uint32_t>(i + 1) / 2;
        monsters_.push_back(m);
    }
    monsters_.push_back(cave_crawler_());
}

// =============================================================================================
// Map entry
// =============================================================================================

bool LocalServer::own_id_(uint32_t id)
{
    return id == PILGRIM_ID || id == PORTAL_ID || id == PORTAL_ID + 1 || id >= local_server::FIRST_MONSTER_ID;
}

// 0x0360: account at +2, character at +6, the session's first key at +10 (the client's tick at
// +14 and its sex at +18 are not read). Taken only from a client that logged in and was handed
// over: the account's session key, and the character its character server handed over last,
// which the entry takes (a second entry with the same ids is refused). Anything else is refused
// (0x006A: an invalid account, a rejection for keys that are not the session's, an invalid
// character) and its connection closed, so that an entry that never logged in neither plays
// nor ends the session of the account it names, nor holds a place. An id of the server's own
// units as the account, or Pilgrim's character, is refused the same way.
void LocalServer::map_entry_(Connection& c, const uint8_t* p, size_t)
{
    constexpr uint8_t REJECTED = 0, INVALID_ACCOUNT = 2, INVALID_CHARACTER = 3;
    const uint32_t account_id = rd32(p + 2), char_id = rd32(p + 6), key = rd32(p + 10);
    const std::string head =
        "0x0360 map entry account=" + std::to_string(account_id) + " char=" + std::to_string(char_id);
    Account* account = account_(account_id);
    const char* why = nullptr;
    uint8_t code = 0;
    if (own_id_(account_id) || char_id == PILGRIM_CHAR_ID) {
        why = "an id of the server's own";
        code = own_id_(account_id) ? INVALID_ACCOUNT : INVALID_CHARACTER;
    } else if (!account) {
        why = "not logged in";
        code = INVALID_ACCOUNT;
    } else if (key != account->login_id1) {
        why = "not the key of its login";
        code = REJECTED;
    } else if (char_id == 0 || char_id != account->handed_over || !account->character(char_id)) {
        why = "not the character handed over";
        code = INVALID_CHARACTER;
    }
    if (why) {
        refused_(c, head + " refused: " + why);
        send_(c, fixtures::map_rejected_006a(code).bytes());
        c.closing = true;
        return;
    }
    account->handed_over = 0;
    c.account_id = account_id;
    c.char_id = char_id;
    report_(head);
    play_character_(c, *account);
    enter_map_(c);
}

void LocalServer::enter_map_(Connection& c)
{
    c.phase = Phase::Loading;
    c.phase_ms = platform::steady_ms();
    c.map = sample_world::MAP_NAME;
    c.x = sample_world::SPAWN_X;
    c.y = sample_world::SPAWN_Y;
    send_(c, fixtures::map_session_id_0283(c.account_id).bytes());
    send_(c, fixtures::map_accept(0x0A18, c.x, c.y, 0).bytes());
    send_status_(c);
}

// 0x007D: the client has loaded the map. Its numbers and gear follow, then what stands on
// the sample map (the portal, the monsters and the ferryman) or the others (their creatures),
// then its progress.
void LocalServer::map_loaded_(Connection& c, const uint8_t*, size_t)
{
    c.phase = Phase::OnMap;
    report_("0x007D map loaded map=" + c.map);
    send_status_(c);
    send_gear_(c);
    send_zeny_(c);
    send_map_weather_(c);
    player_arrives_(c);
    if (c.map == sample_world::MAP_NAME)
        show_sample_map_(c);
    show_creatures_(c);
    ground_items_to_(c);
    send_progress_(c);
    show_statuses_(c);
    show_units_(c);
}

// What stands on the first map: the portal, the monsters and the ferryman.
void LocalServer::show_sample_map_(Connection& c)
{
    spawn_portal_(c, PORTAL_ID, sample_world::WARP_X, sample_world::WARP_Y);
    show_monsters_(c);
    spawn_npc_(c);
}

// The monsters of the player's map as they stand, or under way (walking).
void LocalServer::show_monsters_(Connection& c)
{
    const uint32_t now = tick_();
    for (const Monster& m : monsters_) {
        if (m.map != c.map)
            continue;
        fixtures::SpawnFields f = monster_spawn_(m, 0x09FF);
        local_server::show_walk(f, m.walk_from_x, m.walk_from_y, m.walk_started, now);
        send_(c, fixtures::spawn_packet(f).bytes());
    }
}

// A monster as the players see it: standing (0x09FF) or just come (0x09FE), whole.
fixtures::SpawnFields LocalServer::monster_spawn_(const Monster& m, uint16_t form)
{
    fixtures::SpawnFields f;
    f.id = form;
    f.type = 5; // monster
    f.game_id = m.id;
    f.job = static_cast<uint16_t>(sample_world::MONSTER_CLASS);
    f.x = m.x;
    f.y = m.y;
    f.dir = m.dir;
    f.max_hp = sample_world::MONSTER_HP;
    f.hp = sample_world::MONSTER_HP;
    f.base_level = sample_world::MONSTER_LEVEL;
    f.name = m.name;
    return f;
}

// The player's health as the status panel shows it.
void LocalServer::send_status_(Connection& c)
{
    const std::pair<uint16_t, int32_t> values[] = {{fixtures::par::MAX_HP, c.max_hp},
                                                   {fixtures::par::HP, c.hp},
                                                   {fixtures::par::MAX_SP, c.max_sp},
                                                   {fixtures::par::SP, c.sp}};
    for (const auto& [param, value] : values)
        send_(c, fixtures::par_change_00b0(param, value).bytes());
}

// The player's HP changed: its client and its party learn it.
void LocalServer::send_hp_(Connection& c)
{
    send_(c, fixtures::par_change_00b0(fixtures::par::HP, c.hp).bytes());
    party_hp_(c);
}

// 0x0886: the client's tick; answered with the server's.
void LocalServer::tick_request_(Connection& c, const uint8_t*, size_t)
{
    send_(c, fixtures::server_tick_007f(tick_()).bytes());
}

// 0x0887: a game id at +2; answered with the name of a player (and its party's), the ferryman
// or a monster.
void LocalServer::name_request_(Connection& c, const uint8_t* p, size_t)
{
    const uint32_t who = rd32(p + 2);
    std::string name = who == NPC_ID ? NPC_NAME : who == MERCHANT_ID ? MERCHANT_NAME : "", party, guild, position;
    for (const Monster& m : monsters_)
        if (m.id == who)
            name = m.name;
    if (name.empty())
        player_names_(who, name, party, guild, position);
    if (!name.empty())
        send_(c, fixtures::names_0a30(who, name, party, guild, position).bytes());
}

// =============================================================================================
// Walking, warps, portals
// =============================================================================================

// 0x0928: the player turns where it stands: the head's direction at +2 (0 straight, 1 or 2
// turned), the body's at +4 (0..7).
void LocalServer::change_dir_(Connection&, const uint8_t* p, size_t)
{
    report_("0x0928 turn body=" + std::to_string(p[4] & 7) + " head=" + std::to_string(p[2]));
}

// 0x0363: the packed destination cell at +2. A walk into the warp portal's ring moves the
// player to the second map.
void LocalServer::walk_(Connection& c, const uint8_t* p, size_t)
{
    const uint16_t tx = static_cast<uint16_t>((p[2] << 2) | (p[3] >> 6));
    const uint16_t ty = static_cast<uint16_t>(((p[3] & 0x3F) << 4) | (p[4] >> 4));
    const bool ok = sample_world::walkable_on(c.map, tx, ty) && c.hp > 0 && !refuse_walks; // the dead do not walk
    request_line_(c, "0x0363 walk to=" + std::to_string(tx) + "," + std::to_string(ty) + (ok ? "" : " refused"), !ok);
    if (!ok)
        return;
    if (c.progress_running && !c.progress_broken) { // walking breaks off what the bar measures
        c.progress_broken = true;
        send_(c, fixtures::progress_cancel_02f2().bytes());
        report_("progress broken off: walked");
    }
    // The walk's start as the walker is told it and as those who see it later are shown it: one tick.
    c.walk_started = tick_();
    send_(c, fixtures::walk_ack_0087(c.walk_started, c.x, c.y, tx, ty).bytes());
    const uint16_t from_x = c.x, from_y = c.y;
    c.walk_from_x = from_x;
    c.walk_from_y = from_y;
    c.x = tx;
    c.y = ty;
    others_see_walk_(c, from_x, from_y);
    if (c.map == sample_world::MAP_NAME && sample_world::in_warp(tx, ty)) {
        c.self->through_portal = true;
        warp_(c, sample_world::MAP2_NAME, sample_world::MAP2_SPAWN_X, sample_world::MAP2_SPAWN_Y);
    }
}

void LocalServer::spawn_portal_(Connection& c, uint32_t id, uint16_t x, uint16_t y)
{
    fixtures::SpawnFields f;
    f.id = 0x09FF;
    f.type = 6; // event NPC
    f.game_id = id;
    f.job = static_cast<uint16_t>(sample_world::WARP_CLASS);
    f.x = x;
    f.y = y;
    f.name = "Portal";
    send_(c, fixtures::spawn_packet(f).bytes());
}

void LocalServer::show_portal(uint16_t x, uint16_t y)
{
    for (auto& c : connections_)
        if (c->on_map(sample_world::MAP_NAME))
            spawn_portal_(*c, PORTAL_ID + 1, x, y);
    report_("portal shown " + std::to_string(x) + "," + std::to_string(y));
}

void LocalServer::warp_(Connection& c, const std::string& map, uint16_t x, uint16_t y)
{
    c.cast = {};        // a cast does not travel
    c.walk_started = 0; // nor does a walk
    player_leaves_map_(c, local_server::LEFT_SIGHT_WARPED);
    c.map = map;
    c.phase = Phase::Loading;
    c.phase_ms = platform::steady_ms();
    c.x = x;
    c.y = y;
    report_("warp to=" + map + " " + std::to_string(x) + "," + std::to_string(y));
    send_(c, fixtures::server_warp_0091(map + ".gat", x, y).bytes());
}

void LocalServer::warp_all(const std::string& map, uint16_t x, uint16_t y)
{
    for (auto& c : connections_)
        if (c->in_map())
            warp_(*c, map, x, y);
}

void LocalServer::send_navigation(const std::string& map, uint16_t x, uint16_t y)
{
    for (auto& c : connections_)
        if (c->on_map())
            navigate_(*c, map, x, y);
}

void LocalServer::navigate_(Connection& c, const std::string& map, uint16_t x, uint16_t y)
{
    send_(c, fixtures::navigation_08e2(map, x, y, 0, 0, 0).bytes());
    report_("navigation sent " + map + " " + std::to_string(x) + "," + std::to_string(y));
}

// =============================================================================================
// The monsters' wandering
// =============================================================================================

void LocalServer::wander_()
{
    if (hold_monsters)
        return;
    const uint32_t now = tick_();
    for (Monster& m : monsters_) {
        if (m.lurks || now < m.next_move_ms)
            continue;
        m.next_move_ms = now + wander_every_ms + static_cast<uint32_t>(rng_() % 1000);
        // A walkable cell up to 3 cells away.
        for (int attempt = 0; attempt < 8; ++attempt) {
            const int tx = m.x + static_cast<int>(rng_() % 7) - 3;
            const int ty = m.y + static_cast<int>(rng_() % 7) - 3;
            if ((tx == m.x && ty == m.y) || !sample_world::walkable(tx, ty))
                continue;
            walk_monster_(m, static_cast<uint16_t>(tx), static_cast<uint16_t>(ty));
            break;
        }
    }
}

// A felled monster leaves the map for a while (between respawn_min_ms and respawn_max_ms).
void LocalServer::fell_away_(std::vector<Monster>::iterator m)
{
    Monster gone = *m;
    monsters_.erase(m);
    const uint32_t span = respawn_max_ms > respawn_min_ms ? respawn_max_ms - respawn_min_ms : 0;
    gone.back_at = tick_() + respawn_min_ms + (span == 0 ? 0 : static_cast<uint32_t>(rng_() % (span + 1)));
    gone.walk_started = 0;
    felled_.push_back(gone);
}

// The felled monsters whose time has come stand again, whole, in sight of everyone on their map:
// a meadow monster on the free cell nearest where it first stood (or there, when none is free),
// one that lurks in its very place. Held monsters stay away.
void LocalServer::monsters_back_()
{
    if (hold_monsters)
        return;
    const uint32_t now = tick_();
    for (auto it = felled_.begin(); it != felled_.end();) {
        if (static_cast<int32_t>(now - it->back_at) < 0) {
            ++it;
            continue;
        }
        Monster m = *it;
        it = felled_.erase(it);
        m.back_at = 0;
        m.next_move_ms = now + wander_every_ms;
        m.x = m.home_x;
        m.y = m.home_y;
        const int reach = std::max(sample_world::MAP_WIDTH, sample_world::MAP_HEIGHT);
        bool placed = m.lurks; // one that lurks is in its place already
        for (int ring = 0; ring < reach && !placed; ++ring)
            for (int y = m.home_y - ring; y <= m.home_y + ring && !placed; ++y)
                for (int x = m.home_x - ring; x <= m.home_x + ring && !placed; ++x)
                    if (std::max(std::abs(x - m.home_x), std::abs(y - m.home_y)) == ring && x >= 0 && y >= 0 &&
                        cell_free(static_cast<uint16_t>(x), static_cast<uint16_t>(y))) {
                        m.x = static_cast<uint16_t>(x);
                        m.y = static_cast<uint16_t>(y);
                        placed = true;
                    }
        const auto at = std::find_if(monsters_.begin(), monsters_.end(), [&](const Monster& o) { return o.id > m.id; });
        const Monster& back = *monsters_.insert(at, m);
        to_map_(back.map, fixtures::spawn_packet(monster_spawn_(back, 0x09FE)).bytes());
        report_("monster back " + std::to_string(back.id) + " at=" + std::to_string(back.x) + "," +
                std::to_string(back.y));
    }
}

void LocalServer::walk_monster_(Monster& m, uint16_t x, uint16_t y)
{
    const uint32_t now = tick_();
    to_map_(m.map, fixtures::move_0086(m.id, m.x, m.y, x, y, now).bytes());
    m.walk_from_x = m.x;
    m.walk_from_y = m.y;
    m.walk_started = now;
    m.x = x;
    m.y = y;
}

bool LocalServer::monster_walk(size_t index, uint16_t x, uint16_t y)
{
    if (index >= monsters_.size() || !sample_world::walkable_on(monsters_[index].map, x, y))
        return false;
    Monster& m = monsters_[index];
    report_("monster walk " + std::to_string(m.id) + " from=" + std::to_string(m.x) + "," + std::to_string(m.y) +
            " to=" + std::to_string(x) + "," + std::to_string(y));
    walk_monster_(m, x, y);
    return true;
}

// =============================================================================================
// Time of day, weather
// =============================================================================================

void LocalServer::send_time_of_day(uint32_t utc, int32_t zone)
{
    for (auto& c : connections_)
        if (c->in_map())
            send_(*c, fixtures::server_time_0b67(utc, zone).bytes());
}

void LocalServer::send_weather(uint8_t type, uint8_t intensity, const std::string& map)
{
    weather_[map] = {type, intensity};
    for (auto& c : connections_)
        if (c->on_map(map))
            send_map_weather_(*c);
}

void LocalServer::send_map_weather_(Connection& c)
{
    const auto it = weather_.find(c.map);
    const std::pair<uint8_t, uint8_t> w = it == weather_.end() ? std::pair<uint8_t, uint8_t>{0, 0} : it->second;
    send_(c, fixtures::weather_0b68(w.first, w.second, 0, 0, 0).bytes());
}

// =============================================================================================
// Combat
// =============================================================================================

// 0x0369: target at +2, action at +6. The stance answer goes to the player as the action
// packet of its own id; an attack on a monster is answered with its blow.
void LocalServer::report_action_(Connection& c, const uint8_t* p, size_t)
{
    const uint8_t action = p[6];
    report_("0x0369 action type=" + std::to_string(action));
    if (action == 0 || action == 7)
        answer_attack_(c, rd32(p + 2));
    if (action == 2 || action == 3)
        sit_stand_(c, action);
}

const LocalServer::Monster* LocalServer::monster_on_(const std::string& map, uint32_t id) const
{
    for (const Monster& m : monsters_)
        if (m.id == id && m.map == map)
            return &m;
    return nullptr;
}

// An attack on a monster of the player's map: the player's blow comes back as its action
// packet, and a blow of all its HP fells the monster (it leaves the map, dead, for every player
// there).
void LocalServer::answer_attack_(Connection& c, uint32_t target)
{
    if (!monster_on_(c.map, target))
        return;
    send_(c, fixtures::action_08c8(c.account_id, target, tick_(), 300, 200, attack_damage, 1, 0, 0).bytes());
    report_("damage sent " + std::to_string(c.account_id) + " -> " + std::to_string(target) + " " +
            std::to_string(attack_damage));
    if (attack_damage >= sample_world::MONSTER_HP)
        fell_monster_(c, target);
}

bool LocalServer::player_hits_monster(int32_t damage)
{
    if (monsters_.empty())
        return false;
    bool any = false;
    for (auto& c : connections_) {
        if (!c->on_map())
            continue;
        send_(*c, fixtures::action_08c8(c->account_id, monsters_[0].id, tick_(), 300, 200, damage, 1, 0, 0).bytes());
        report_("damage sent " + std::to_string(c->account_id) + " -> " + std::to_string(monsters_[0].id) + " " +
                std::to_string(damage));
        any = true;
    }
    return any;
}

bool LocalServer::monster_hits_player(size_t index, int32_t damage)
{
    if (index >= monsters_.size())
        return false;
    const uint32_t monster = monsters_[index].id;
    const std::string map = monsters_[index].map;
    bool any = false;
    for (auto& c : connections_) {
        if (!c->on_map(map) || c->hp <= 0)
            continue;
        hurt_player_(*c, monster, damage);
        any = true;
    }
    return any;
}

// A blow of `damage` from `source` (a monster's game id) on the player: the action, the HP that
// follow, and at 0 HP the player's death, seen by everyone around.
void LocalServer::hurt_player_(Connection& c, uint32_t source, int32_t damage)
{
    face_(source, c);
    send_(c, fixtures::action_08c8(source, c.account_id, tick_(), 400, 300, damage, 1, 0, 0).bytes());
    break_cast_(c);
    cut_walk_(c);
    c.last_blow = std::max<uint32_t>(1, tick_());
    c.hp = std::max<int32_t>(0, c.hp - std::max<int32_t>(0, damage));
    send_hp_(c);
    report_("monster hit " + std::to_string(source) + " -> " + std::to_string(c.account_id) + " " +
            std::to_string(damage) + " hp=" + std::to_string(c.hp));
    if (c.hp == 0) {
        player_leaves_map_(c, local_server::LEFT_SIGHT_DIED);
        report_("player died " + std::to_string(c.account_id));
    }
}

bool LocalServer::monster_hp(size_t index, int32_t hp)
{
    if (index >= monsters_.size())
        return false;
    bool any = false;
    for (auto& c : connections_) {
        if (!c->on_map(monsters_[index].map))
            continue;
        send_(*c, fixtures::hp_info_0977(monsters_[index].id, hp, sample_world::MONSTER_HP).bytes());
        report_("monster hp sent " + std::to_string(monsters_[index].id) + " " + std::to_string(hp) + "/" +
                std::to_string(sample_world::MONSTER_HP));
        any = true;
    }
    return any;
}

// =============================================================================================
// Death and respawn, leaving
// =============================================================================================

// Whether the player took a blow within the combat wait: a return to character select or a quit
// is refused then (0x018B result 1).
bool LocalServer::in_combat_(const Connection& c) const
{
    return c.last_blow != 0 && tick_() - c.last_blow < combat_wait_ms;
}

// 0x00B2: the type at +2: back to the save point (the meadow's spawn cell: the yard is reached
// through the portal alone) with full HP, or a return to
// character select: acknowledged, or refused within the combat wait.
void LocalServer::restart_(Connection& c, const uint8_t* p, size_t)
{
    if (p[2] == 1) {
        if (in_combat_(c)) {
            refused_(c, "0x00B2 restart to character select refused: in combat");
            send_(c, fixtures::disconnect_ack_018b(1).bytes());
            return;
        }
        report_("0x00B2 restart to character select");
        send_(c, fixtures::restart_ack_00b3(1).bytes());
        return;
    }
    report_("0x00B2 respawn hp=" + std::to_string(c.hp));
    if (c.hp > 0)
        return;
    c.hp = c.max_hp;
    send_hp_(c);
    warp_(c, sample_world::MAP_NAME, sample_world::SPAWN_X, sample_world::SPAWN_Y);
}

// 0x018A: the player quits the game (the type at +2 is not read): the server answers 0x018B
// with result 0, then closes the connection; within the combat wait, with result 1 only.
void LocalServer::quit_(Connection& c, const uint8_t*, size_t)
{
    if (in_combat_(c)) {
        refused_(c, "0x018A quit refused: in combat");
        send_(c, fixtures::disconnect_ack_018b(1).bytes());
        return;
    }
    report_("0x018A quit");
    send_(c, fixtures::disconnect_ack_018b(0).bytes());
    c.closing = true;
}

// =============================================================================================
// Aim requests
// =============================================================================================

void LocalServer::ask_ground_skill(uint16_t skill, uint16_t level)
{
    for (auto& c : connections_)
        if (c->on_map())
            aim_ground_skill_(*c, skill, level);
}

void LocalServer::aim_ground_skill_(Connection& c, uint16_t skill, uint16_t level)
{
    // The skill is learned (one the server does not know as a ground skill of range 9), then
    // the server asks to aim it.
    learn_skill_(c, skill, level);
    send_(c, fixtures::skill_request_0147({skill, aim_target_(skill), level, 0, 0, "", 0}).bytes());
    report_("aim request skill=" + std::to_string(skill) + " lv=" + std::to_string(level));
}
