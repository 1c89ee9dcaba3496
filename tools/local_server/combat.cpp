// What runs on the map server's clock and the looks a player chooses: statuses that end after
// their time, the cast of a targeted skill (broken off by a blow), the units a ground skill
// leaves on its cell until they go, and the stylist (its window opened by "@stylist", the
// chosen hair and palettes shown to the player and to everyone on its map).

#include "connection.h"

#include "fixtures/map_packets.h"

#include <algorithm>
#include <cstdlib>

using local_server::rd16;
using local_server::rd32;

namespace {

// The ground skill's unit: a type the client draws as a plain marker on its cell.
constexpr uint32_t GROUND_UNIT_TYPE = 134;
constexpr uint8_t GROUND_UNIT_RADIUS = 3;
// The element a cast bar shows (its colour): wind.
constexpr uint32_t CAST_ELEMENT = 4;
// Look types of 0x01D7: hair style and hair colour.
constexpr uint8_t LOOK_HAIR_STYLE = 1, LOOK_HAIR_COLOR = 6;

// The direction of a step (dx, dy) as the protocol numbers it: 0 north (y up), counting
// anticlockwise to 7 north-east; 0 for no step.
uint8_t direction(int dx, int dy)
{
    const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    static const uint8_t DIRS[3][3] = {
        // sx -1, 0, +1
        {3, 4, 5}, // sy -1 (south)
        {2, 0, 6}, // sy 0
        {1, 0, 7}, // sy +1 (north)
    };
    return DIRS[sy + 1][sx + 1];
}

// Ticks in the server's 32-bit clock: `at` is due at `now`.
bool due(uint32_t at, uint32_t now) { return static_cast<int32_t>(now - at) >= 0; }

} // namespace

// =============================================================================================
// Statuses with an end
// =============================================================================================

// The status on the player (a second one of a kind starts its time anew): its icon with its
// whole time, its end at the server's tick.
void LocalServer::give_status_(Connection& c, uint16_t status, uint32_t ms, uint16_t health)
{
    const uint32_t now = tick_();
    auto& running = c.statuses;
    running.erase(std::remove_if(running.begin(), running.end(), [&](const TimedStatus& s) { return s.id == status; }),
                  running.end());
    running.push_back({status, ms, now + ms, health});
    send_(c, fixtures::status_0983(status, c.account_id, 1, ms, ms).bytes());
    if (health != 0)
        to_map_(c.map, fixtures::option_0119(c.account_id, 0, health_(c), 0).bytes());
    report_("status sent efst=" + std::to_string(status) + " to=" + std::to_string(c.account_id) +
            " ms=" + std::to_string(ms));
}

// The health state the player's running statuses make (a bit each).
uint16_t LocalServer::health_(const Connection& c) const
{
    uint16_t health = 0;
    for (const TimedStatus& s : c.statuses)
        health = static_cast<uint16_t>(health | s.health);
    return health;
}

// A client forgets the icons with the map it leaves: the statuses still running come again
// with the time they have left.
void LocalServer::show_statuses_(Connection& c)
{
    const uint32_t now = tick_();
    for (const TimedStatus& s : c.statuses)
        if (!due(s.ends_at, now))
            send_(c, fixtures::status_0983(s.id, c.account_id, 1, s.total_ms, s.ends_at - now).bytes());
}

// =============================================================================================
// Casts
// =============================================================================================

// The cast bar of the skill shows over the caster for everyone on its map; the blow comes at
// its end (run_timers_).
void LocalServer::begin_cast_(Connection& c, uint16_t skill, uint16_t level, uint32_t target, uint16_t x, uint16_t y)
{
    c.cast = {skill, level, target, x, y, tick_() + cast_ms};
    to_map_(c.map, fixtures::cast_start_07fb(c.account_id, target, x, y, skill, CAST_ELEMENT, cast_ms).bytes());
    report_("cast started skill=" + std::to_string(skill) + " by=" + std::to_string(c.account_id) +
            " ms=" + std::to_string(cast_ms));
}

// A blow on a caster breaks its cast off: the bar goes for everyone on its map, the skill is
// not used (its SP stays).
void LocalServer::break_cast_(Connection& c)
{
    if (c.cast.skill == 0)
        return;
    report_("cast broken skill=" + std::to_string(c.cast.skill) + " by=" + std::to_string(c.account_id));
    c.cast = {};
    to_map_(c.map, fixtures::cast_cancel_01b9(c.account_id).bytes());
}

// =============================================================================================
// Blows: a walk cut short, a monster facing its target
// =============================================================================================

// A blow stops a walking player on the cell its walk has reached (along the line from its start,
// WALK_MS_PER_CELL a cell): it and everyone on its map see it stand there.
void LocalServer::cut_walk_(Connection& c)
{
    const int dx = c.x - c.walk_from_x, dy = c.y - c.walk_from_y;
    const uint32_t cells = static_cast<uint32_t>(std::max(std::abs(dx), std::abs(dy)));
    const uint32_t walked = tick_() - c.walk_started;
    if (c.walk_started == 0 || cells == 0 || walked >= cells * WALK_MS_PER_CELL)
        return;
    const uint32_t reached = walked / WALK_MS_PER_CELL;
    uint16_t x = static_cast<uint16_t>(c.walk_from_x + dx * static_cast<int>(reached) / static_cast<int>(cells));
    uint16_t y = static_cast<uint16_t>(c.walk_from_y + dy * static_cast<int>(reached) / static_cast<int>(cells));
    if (!sample_world::walkable_on(c.map, x, y)) {
        x = c.walk_from_x;
        y = c.walk_from_y;
    }
    c.x = x;
    c.y = y;
    c.walk_started = 0;
    to_map_(c.map, fixtures::stop_move_0088(c.account_id, x, y).bytes());
    report_("walk cut " + std::to_string(c.account_id) + " at=" + std::to_string(x) + "," + std::to_string(y));
}

// The monster turns its body and head to the player before it strikes (for everyone on its map).
void LocalServer::face_(uint32_t monster, const Connection& c)
{
    const Monster* m = monster_on_(c.map, monster);
    if (!m)
        return;
    const uint8_t dir = direction(c.x - m->x, c.y - m->y);
    to_map_(c.map, fixtures::turn_009c(monster, dir, dir).bytes());
    report_("monster turned " + std::to_string(monster) + " dir=" + std::to_string(dir));
}

// =============================================================================================
// Ground units
// =============================================================================================

void LocalServer::place_unit_(Connection& c, uint16_t level, uint16_t x, uint16_t y)
{
    const SkillUnit unit{next_unit_++, c.account_id, c.map, x, y, static_cast<uint8_t>(level), tick_() + unit_ms};
    units_.push_back(unit);
    to_map_(c.map, fixtures::skill_unit_09ca(unit.id, unit.owner, static_cast<int16_t>(x), static_cast<int16_t>(y),
                                             GROUND_UNIT_TYPE, GROUND_UNIT_RADIUS, 1, unit.level)
                       .bytes());
    report_("skill unit placed " + std::to_string(unit.id) + " at=" + std::to_string(x) + "," + std::to_string(y));
}

// What a player who comes onto the map (or the other, when it comes) sees of the other beyond
// its spawn: its running statuses, the health state they make, its palettes and the looks of
// what it wears.
void LocalServer::show_looks_(Connection& to, const Connection& of)
{
    const uint32_t now = tick_();
    for (const TimedStatus& s : of.statuses)
        if (!due(s.ends_at, now))
            send_(to, fixtures::status_enter_0984(of.account_id, s.id, s.total_ms, s.ends_at - now).bytes());
    if (const uint16_t health = health_(of); health != 0)
        send_(to, fixtures::option_0119(of.account_id, 0, health, 0).bytes());
    if (!of.self)
        return;
    if (!of.self->body_palette.empty())
        send_(to, fixtures::palette_packet(0x0B61, of.account_id, of.self->body_palette).bytes());
    if (!of.self->hair_palette.empty())
        send_(to, fixtures::palette_packet(0x0B64, of.account_id, of.self->hair_palette).bytes());
    show_worn_(to, of);
}

void LocalServer::show_units_(Connection& c)
{
    for (const SkillUnit& u : units_)
        if (u.map == c.map)
            send_(c, fixtures::skill_unit_09ca(u.id, u.owner, static_cast<int16_t>(u.x), static_cast<int16_t>(u.y),
                                               GROUND_UNIT_TYPE, GROUND_UNIT_RADIUS, 1, u.level)
                         .bytes());
}

// =============================================================================================
// The clock
// =============================================================================================

uint32_t LocalServer::next_due_() const
{
    uint32_t next = 0;
    const uint32_t now = tick_();
    const auto consider = [&](uint32_t at) {
        if (next == 0 || static_cast<int32_t>(at - next) < 0)
            next = at;
    };
    for (const auto& c : connections_) {
        for (const TimedStatus& s : c->statuses)
            consider(s.ends_at);
        if (c->cast.skill != 0)
            consider(c->cast.done_at);
    }
    for (const SkillUnit& u : units_)
        consider(u.gone_at);
    // The caller waits until a tick since the server's start: one already due is due now.
    return next != 0 && due(next, now) ? std::max<uint32_t>(now, 1) : next;
}

void LocalServer::run_timers_()
{
    const uint32_t now = tick_();
    for (size_t i = 0; i < connections_.size(); ++i) {
        Connection& c = *connections_[i];
        auto& running = c.statuses;
        for (auto s = running.begin(); s != running.end();) {
            if (!due(s->ends_at, now)) {
                ++s;
                continue;
            }
            const bool health = s->health != 0;
            if (c.in_map())
                send_(c, fixtures::status_0196(s->id, c.account_id, 0).bytes());
            report_("status ended efst=" + std::to_string(s->id) + " to=" + std::to_string(c.account_id));
            s = running.erase(s);
            if (health && c.in_map())
                to_map_(c.map, fixtures::option_0119(c.account_id, 0, health_(c), 0).bytes());
        }
        if (c.cast.skill != 0 && due(c.cast.done_at, now)) {
            const Cast cast = c.cast;
            c.cast = {};
            if (c.on_map() && c.hp > 0 && cast.target != 0)
                strike_(c, cast.skill, cast.level, cast.target);
            else if (c.on_map() && c.hp > 0)
                fall_(c, cast.skill, cast.level, cast.x, cast.y);
        }
    }
    for (auto u = units_.begin(); u != units_.end();) {
        if (!due(u->gone_at, now)) {
            ++u;
            continue;
        }
        to_map_(u->map, fixtures::skill_unit_gone_0120(u->id).bytes());
        report_("skill unit gone " + std::to_string(u->id));
        u = units_.erase(u);
    }
}

// =============================================================================================
// The stylist
// =============================================================================================

// "@stylist": the stylist's window opens (the cut-in that asks the client for it), a
// conversation of its own that the client's close ends.
void LocalServer::cmd_stylist_(Connection& c, const std::vector<std::string>&)
{
    c.talk = Connection::Talk::Stylist;
    send_(c, fixtures::npc_cutin_01b3("#stylist", 2).bytes());
    report_("stylist opened for " + std::to_string(c.account_id));
}

// 0x0B62: hair style at +2, hair colour at +4. The character keeps them; the player and
// everyone on its map see the new hair.
void LocalServer::stylist_apply_(Connection& c, const uint8_t* p, size_t)
{
    const uint16_t style = rd16(p + 2), colour = rd16(p + 4);
    if (style < 1 || !sample_world::hair_held(style, colour)) { // a head the sample world draws
        refused_(c, "0x0B62 stylist refused style=" + std::to_string(style) + " color=" + std::to_string(colour));
        return;
    }
    c.character.hair_style = style;
    c.character.hair_color = colour;
    if (Account::Character* ch = c.account ? c.account->character(c.char_id) : nullptr) {
        ch->look.hair_style = style;
        ch->look.hair_color = colour;
    }
    to_map_(c.map, fixtures::look_change_01d7(c.account_id, LOOK_HAIR_STYLE, style, 0).bytes());
    to_map_(c.map, fixtures::look_change_01d7(c.account_id, LOOK_HAIR_COLOR, colour, 0).bytes());
    report_("0x0B62 stylist style=" + std::to_string(style) + " color=" + std::to_string(colour));
}
