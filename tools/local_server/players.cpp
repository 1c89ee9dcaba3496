// Other players, parties and friends: the players on a map shown to each other (spawns, walks,
// sitting, emotions, leaving), the name answers, the server's own player (Pilgrim), parties
// (founding, invitations and answers, leaving, sending away, member updates, HP, party chat) and
// friend lists (requests and answers, removal, who is online).
//
// A player is known by its character id; no record keeps a connection, which may end at any
// step: each send looks the character's connection up (online_).

#include "connection.h"

#include "fixtures/map_packets.h"

#include <algorithm>
#include <cstdlib>

using local_server::field;
using local_server::printable;
using local_server::rd32;

namespace {

constexpr uint8_t ACTION_SIT = 2;
// Pilgrim's home lies this far from the spawn point, and it strays at most
// WANDER_REACH cells from there.
constexpr int PILGRIM_DX = -6, PILGRIM_DY = 4;
constexpr int WANDER_REACH = 2;
constexpr int16_t PILGRIM_HP = 500;

std::string map_file(const std::string& map) { return map + ".gat"; }

// A name as a party or friend field holds it: at most NAME_FIELD bytes (its 24th the closing zero).
constexpr size_t NAME_FIELD = 23;
std::string name_field(const std::string& name) { return name.substr(0, NAME_FIELD); }

fixtures::FakeChar pilgrim_character()
{
    fixtures::FakeChar w;
    w.char_id = LocalServer::PILGRIM_CHAR_ID;
    w.name = sample_world::PILGRIM_NAME;
    w.job = sample_world::OTHER_PLAYER_JOB;
    w.sex = 1;
    w.hair_color = sample_world::OTHER_PLAYER_HAIR_COLOR;
    w.head_top = sample_world::GOGGLES_VIEW;
    w.weapon = 1; // a knife
    w.base_level = 12;
    return w;
}

// The spawn of a player for the others: idle (0x09FF) or just arrived (0x09FE).
fixtures::SpawnFields player_spawn(uint16_t id, uint32_t game_id, const fixtures::FakeChar& ch, uint16_t x, uint16_t y,
                                   bool sitting, uint32_t guild_id)
{
    fixtures::SpawnFields f;
    f.id = id;
    f.type = 0; // a player
    f.game_id = game_id;
    f.char_id = ch.char_id;
    f.job = ch.job;
    f.hair_style = ch.hair_style;
    f.hair_color = ch.hair_color;
    f.weapon = ch.weapon;
    f.head_bottom = ch.head_bottom;
    f.head_top = ch.head_top;
    f.head_mid = ch.head_mid;
    f.robe = ch.robe;
    f.sex = ch.sex;
    f.x = x;
    f.y = y;
    f.state = sitting ? 2 : 0;
    f.base_level = ch.base_level;
    f.name = name_field(ch.name);
    f.guild_id = guild_id;
    f.emblem = guild_id != 0 ? static_cast<uint16_t>(LocalServer::GUILD_EMBLEM_ID) : 0;
    return f;
}

} // namespace

// =============================================================================================
// Players on a map
// =============================================================================================

LocalServer::Connection* LocalServer::online_(uint32_t char_id) const
{
    for (const auto& c : connections_)
        if (c->in_map() && c->char_id == char_id && char_id != 0)
            return c.get();
    return nullptr;
}

bool LocalServer::player_cell(const std::string& name, std::string& map, uint16_t& x, uint16_t& y) const
{
    if (name == sample_world::PILGRIM_NAME) {
        map = sample_world::MAP_NAME;
        x = pilgrim_.x;
        y = pilgrim_.y;
        return true;
    }
    for (const auto& c : connections_)
        if (c->in_map() && c->character.name == name) {
            map = c->map;
            x = c->x;
            y = c->y;
            return true;
        }
    return false;
}

bool LocalServer::cell_free(uint16_t x, uint16_t y) const
{
    const auto here = [&](uint16_t ux, uint16_t uy) { return ux == x && uy == y; };
    if (!sample_world::walkable(x, y) || sample_world::in_warp(x, y) || here(NPC_X, NPC_Y) ||
        here(sample_world::MERCHANT_X, sample_world::MERCHANT_Y) || here(pilgrim_.x, pilgrim_.y))
        return false;
    for (const Monster& m : monsters_)
        if (here(m.x, m.y))
            return false;
    for (const auto& c : connections_)
        if (c->in_map() && c->map == sample_world::MAP_NAME && here(c->x, c->y))
            return false;
    for (const GroundItem& g : ground_)
        if (g.map == sample_world::MAP_NAME && here(g.x, g.y))
            return false;
    return true;
}

// The map is loaded: the players already there (and Pilgrim on the first map) are
// shown to the arrival (standing, or walking while a walk is under way), and the arrival to
// them; then its party and, on its first map, its friends.
void LocalServer::player_arrives_(Connection& c)
{
    const uint32_t now = tick_();
    int seen_by = 0;
    for (auto& other : connections_) {
        if (other.get() == &c || !other->on_map(c.map) || other->char_id == c.char_id)
            continue;
        if (other->hp > 0) {
            fixtures::SpawnFields seen = player_spawn(0x09FF, other->account_id, other->self->shown(other->character),
                                                      other->x, other->y, other->sitting, guild_of_(other->char_id));
            const uint32_t walk = other->sitting ? 0 : other->walk_started; // one sitting shows sitting
            local_server::show_walk(seen, other->walk_from_x, other->walk_from_y, walk, now);
            send_(c, fixtures::spawn_packet(seen).bytes());
            show_looks_(c, *other);
        }
        if (c.hp > 0) {
            send_(*other, fixtures::spawn_packet(player_spawn(0x09FE, c.account_id, c.self->shown(c.character), c.x,
                                                              c.y, c.sitting, guild_of_(c.char_id)))
                              .bytes());
            show_looks_(*other, c);
            ++seen_by;
        }
    }
    if (c.map == sample_world::MAP_NAME) {
        fixtures::SpawnFields pilgrim = player_spawn(0x09FF, PILGRIM_ID, pilgrim_character(), pilgrim_.x, pilgrim_.y,
                                                     false, guild_of_(PILGRIM_CHAR_ID));
        local_server::show_walk(pilgrim, pilgrim_.walk_from_x, pilgrim_.walk_from_y, pilgrim_.walk_started, now);
        send_(c, fixtures::spawn_packet(pilgrim).bytes());
    }
    room_signs_to_(c);
    report_("player arrived " + printable(c.character.name) + " map=" + c.map + " seen_by=" + std::to_string(seen_by));
    party_presence_(c, true);
    if (!c.introduced) {
        c.introduced = true;
        friends_presence_(c, true);
        guild_presence_(c, true);
    }
}

// The player leaves its map, for a reason (local_server::LEFT_SIGHT_...): it leaves its chat
// room, and the others there see it go; a fallen player sees itself fall too. The dead left the
// others' sight when they fell (and their own client forgets the map itself).
void LocalServer::player_leaves_map_(Connection& c, uint8_t reason)
{
    quit_room_(c);
    const bool died = reason == local_server::LEFT_SIGHT_DIED;
    if (!c.on_map() || (c.hp <= 0 && !died))
        return;
    to_map_(c.map, fixtures::vanish_0080(c.account_id, reason).bytes(), died ? nullptr : &c);
}

void LocalServer::player_gone_(Connection& c)
{
    if (!c.in_map())
        return;
    player_leaves_map_(c, local_server::LEFT_SIGHT_LOGGED_OUT);
    c.phase = Phase::Gone; // from here on the others find it offline
    party_presence_(c, false);
    if (c.introduced) {
        friends_presence_(c, false);
        guild_presence_(c, false);
    }
    report_("player left " + printable(c.character.name));
}

// A walk the server accepted (the player stands on its destination now): the others see it,
// begun at the tick the walker was told.
void LocalServer::others_see_walk_(Connection& c, uint16_t from_x, uint16_t from_y)
{
    c.sitting = false;
    if (!c.on_map())
        return;
    const fixtures::ByteWriter move = fixtures::move_0086(c.account_id, from_x, from_y, c.x, c.y, c.walk_started);
    to_map_(c.map, move.bytes(), &c);
}

// Sitting down (2) or standing up (3): the player and the others on its map see it.
void LocalServer::sit_stand_(Connection& c, uint8_t action)
{
    c.sitting = action == ACTION_SIT;
    const fixtures::ByteWriter act = fixtures::action_008a(c.account_id, 0, tick_(), 0, 0, 0, 0, action, 0);
    send_(c, act.bytes());
    to_map_(c.map, act.bytes(), &c);
}

// 0x00BF: the emotion at +2, shown over the player to everyone on its map.
void LocalServer::emote_(Connection& c, const uint8_t* p, size_t)
{
    report_("0x00BF emote id=" + std::to_string(p[2]));
    const fixtures::ByteWriter emotion = fixtures::emotion_00c0(c.account_id, p[2]);
    to_map_(c.map, emotion.bytes());
}

// The names a name request gets for a player: its character's and its party's.
bool LocalServer::player_names_(uint32_t game_id, std::string& name, std::string& party, std::string& guild,
                                std::string& position) const
{
    uint32_t char_id = 0;
    if (game_id == PILGRIM_ID) {
        name = sample_world::PILGRIM_NAME;
        char_id = PILGRIM_CHAR_ID;
    } else {
        for (const auto& c : connections_)
            if (c->in_map() && c->account_id == game_id && char_id == 0) {
                name = c->character.name;
                char_id = c->char_id;
            }
        if (char_id == 0)
            return false;
    }
    party.clear();
    for (const Party& p : parties_)
        for (const PartyMember& m : p.members)
            if (m.char_id == char_id)
                party = p.name;
    guild.clear();
    position.clear();
    if (const GuildMember* m = guild_member_(char_id)) {
        guild = GUILD_NAME;
        position = guild_title_(m->position);
    }
    return true;
}

// =============================================================================================
// Pilgrim
// =============================================================================================

// Its home: the walkable cell nearest a spot beside the spawn point that no monster, the
// portal or the ferryman holds.
void LocalServer::place_pilgrim_()
{
    const fixtures::FakeChar w = pilgrim_character();
    guild_ = {{PILGRIM_ID, PILGRIM_CHAR_ID, sample_world::PILGRIM_NAME, w.job, w.base_level, 0}}; // the guild's master
    const int want_x = sample_world::SPAWN_X + PILGRIM_DX, want_y = sample_world::SPAWN_Y + PILGRIM_DY;
    const auto free = [&](int x, int y) {
        const bool monster =
            std::any_of(monsters_.begin(), monsters_.end(), [&](const Monster& m) { return m.x == x && m.y == y; });
        return sample_world::walkable(x, y) && !monster && !(x == sample_world::WARP_X && y == sample_world::WARP_Y) &&
               !(x == NPC_X && y == NPC_Y) && !(x == sample_world::SPAWN_X && y == sample_world::SPAWN_Y);
    };
    const int reach = std::max(sample_world::MAP_WIDTH, sample_world::MAP_HEIGHT);
    for (int ring = 0; ring < reach; ++ring)
        for (int y = want_y - ring; y <= want_y + ring; ++y)
            for (int x = want_x - ring; x <= want_x + ring; ++x)
                if (std::max(std::abs(x - want_x), std::abs(y - want_y)) == ring && free(x, y)) {
                    pilgrim_.home_x = pilgrim_.x = static_cast<uint16_t>(x);
                    pilgrim_.home_y = pilgrim_.y = static_cast<uint16_t>(y);
                    pilgrim_.next_move_ms = wander_every_ms;
                    return;
                }
}

// Like the monsters: now and then a walk to a walkable cell near its home.
void LocalServer::wander_pilgrim_()
{
    const uint32_t now = tick_();
    if (hold_monsters || now < pilgrim_.next_move_ms)
        return;
    pilgrim_.next_move_ms = now + wander_every_ms + static_cast<uint32_t>(pilgrim_rng_() % 1000);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int span = 2 * WANDER_REACH + 1;
        const int tx = pilgrim_.home_x + static_cast<int>(pilgrim_rng_() % span) - WANDER_REACH;
        const int ty = pilgrim_.home_y + static_cast<int>(pilgrim_rng_() % span) - WANDER_REACH;
        if ((tx == pilgrim_.x && ty == pilgrim_.y) || !sample_world::walkable(tx, ty))
            continue;
        const fixtures::ByteWriter move = fixtures::move_0086(
            PILGRIM_ID, pilgrim_.x, pilgrim_.y, static_cast<uint16_t>(tx), static_cast<uint16_t>(ty), now);
        to_map_(sample_world::MAP_NAME, move.bytes());
        pilgrim_.walk_from_x = pilgrim_.x;
        pilgrim_.walk_from_y = pilgrim_.y;
        pilgrim_.walk_started = now;
        pilgrim_.x = static_cast<uint16_t>(tx);
        pilgrim_.y = static_cast<uint16_t>(ty);
        return;
    }
}

// =============================================================================================
// Parties
// =============================================================================================

LocalServer::PartyMember LocalServer::member_of_(const Connection& c) const
{
    return {c.account_id, c.char_id, c.character.name, c.map};
}

LocalServer::PartyMember LocalServer::pilgrim_member_() const
{
    return {PILGRIM_ID, PILGRIM_CHAR_ID, sample_world::PILGRIM_NAME, sample_world::MAP_NAME};
}

// A player on a map by name: a client's character or Pilgrim.
bool LocalServer::someone_(const std::string& name, PartyMember& who) const
{
    if (name == sample_world::PILGRIM_NAME) {
        who = pilgrim_member_();
        return true;
    }
    for (const auto& c : connections_)
        if (c->in_map() && c->character.name == name) {
            who = member_of_(*c);
            return true;
        }
    return false;
}

LocalServer::Party* LocalServer::party_of_(uint32_t char_id)
{
    for (Party& p : parties_)
        for (const PartyMember& m : p.members)
            if (m.char_id == char_id)
                return &p;
    return nullptr;
}

// Founds a party led by `leader`: the creation's result as 0x00FA numbers it (0 founded, 1 the
// name taken, 2 the leader in a party, 3 refused: no name, a name with a control byte, which
// every member's name plate would show, or too many parties), also sent to the leader's client.
uint8_t LocalServer::found_party_(const PartyMember& leader, std::string name, std::string* why)
{
    name = name_field(name);
    const bool control = local_server::has_control_byte(name);
    uint8_t result = 0;
    if (party_of_(leader.char_id))
        result = 2;
    else if (name.empty() || control || parties_.size() >= local_server::MAX_PARTIES)
        result = 3;
    else if (std::any_of(parties_.begin(), parties_.end(), [&](const Party& p) { return p.name == name; }))
        result = 1;
    Connection* c = online_(leader.char_id);
    if (c)
        send_(*c, fixtures::party_created_00fa(result).bytes());
    if (result != 0) {
        const std::string line = "party refused " + printable(leader.name) + " name=" + printable(name) +
                                 " result=" + std::to_string(result);
        if (c)
            refused_(*c, line);
        else
            report_(line);
        if (why)
            *why = result == 1   ? "A party of that name exists."
                   : result == 2 ? leader.name + " is in a party already."
                   : control     ? "A party's name is a line of text: no line break or other control character."
                                 : "No party can be founded now.";
        return result;
    }
    parties_.push_back({next_party_++, name, {leader}});
    report_("party created id=" + std::to_string(parties_.back().id) + " name=" + printable(name) +
            " leader=" + printable(leader.name));
    if (c) {
        send_party_(*c, parties_.back());
        party_hp_(*c);
    }
    announce_names_(leader);
    return result;
}

bool LocalServer::create_party(const std::string& leader, const std::string& name, std::string* why)
{
    PartyMember who;
    if (!someone_(leader, who)) {
        if (why)
            *why = "Character not found.";
        return false;
    }
    return found_party_(who, name, why) == 0;
}

bool LocalServer::party_invite(const std::string& inviter, const std::string& invitee, std::string* why)
{
    PartyMember from, to;
    std::string reason = !someone_(inviter, from) || !someone_(invitee, to) ? "Character not found." : "";
    if (reason.empty())
        reason = invite_(from, to);
    if (why)
        *why = reason;
    return reason.empty();
}

// `inviter` invites `invitee` into its party, founded when it has none. Empty, or why not.
std::string LocalServer::invite_(const PartyMember& inviter, const PartyMember& invitee)
{
    if (inviter.char_id == invitee.char_id)
        return "You cannot invite yourself.";
    if (party_of_(invitee.char_id))
        return invitee.name + " is in a party already.";
    Party* party = party_of_(inviter.char_id);
    std::string why;
    if (!party && found_party_(inviter, inviter.name + "'s party", &why) != 0)
        return why;
    party = party_of_(inviter.char_id);
    if (!party || party->members.size() >= local_server::PARTY_SIZE)
        return "The party is full.";
    report_("party invite " + printable(inviter.name) + " -> " + printable(invitee.name) +
            " party=" + std::to_string(party->id));
    if (invitee.char_id == PILGRIM_CHAR_ID) { // it says yes at once
        join_(*party, invitee);
        if (Connection* c = online_(inviter.char_id))
            send_(*c, fixtures::party_invite_reply_00fd(name_field(invitee.name), 0).bytes());
        return "";
    }
    Connection* asked = online_(invitee.char_id);
    if (!asked)
        return "Character not found.";
    asked->party_invite = party->id;
    asked->party_inviter = inviter.char_id;
    send_(*asked, fixtures::party_invite_00fe(party->id, party->name).bytes());
    return "";
}

void LocalServer::join_(Party& party, const PartyMember& member)
{
    party.members.push_back(member);
    report_("party joined " + printable(member.name) + " party=" + std::to_string(party.id));
    Connection* joiner = online_(member.char_id);
    if (joiner)
        party_presence_(*joiner, true);
    else // Pilgrim: online on the first map
        for (const PartyMember& m : party.members)
            if (Connection* c = m.char_id != member.char_id ? online_(m.char_id) : nullptr) {
                fixtures::PartyMemberFields f{member.account_id, name_field(member.name), map_file(member.map), 1, 0};
                send_(*c, fixtures::party_member_0104(f, party.name).bytes());
                if (c->on_map(member.map))
                    send_(*c, fixtures::party_hp_0106(member.account_id, PILGRIM_HP, PILGRIM_HP).bytes());
            }
    announce_names_(member);
}

// Member `index` leaves (result 0) or is sent away (1): every member learns it, the leaver
// included. A party left empty, or to Pilgrim alone, ends; one that lost its
// leader is led by the next member, and its list goes to everyone again.
void LocalServer::remove_member_(Party& party, size_t index, uint8_t result)
{
    const PartyMember gone = party.members[index];
    const fixtures::ByteWriter left = fixtures::party_left_0105(gone.account_id, name_field(gone.name), result);
    for (const PartyMember& m : party.members)
        if (Connection* c = online_(m.char_id))
            send_(*c, left.bytes());
    party.members.erase(party.members.begin() + static_cast<std::ptrdiff_t>(index));
    report_(std::string(result == 0 ? "party left " : "party sent away ") + printable(gone.name) +
            " party=" + std::to_string(party.id));
    announce_names_(gone);
    const bool only_pilgrim = std::all_of(party.members.begin(), party.members.end(),
                                          [](const PartyMember& m) { return m.char_id == PILGRIM_CHAR_ID; });
    if (only_pilgrim) {
        const uint32_t id = party.id;
        const std::vector<PartyMember> rest = party.members;
        std::erase_if(parties_, [id](const Party& p) { return p.id == id; });
        report_("party ended " + std::to_string(id));
        for (const PartyMember& m : rest)
            announce_names_(m);
        return;
    }
    if (index == 0)
        for (const PartyMember& m : party.members)
            if (Connection* c = online_(m.char_id))
                send_party_(*c, party);
}

// The party's name and members (0x00FB) and its option (0x0101).
void LocalServer::send_party_(Connection& c, const Party& party)
{
    std::vector<fixtures::PartyMemberFields> list;
    for (size_t i = 0; i < party.members.size(); ++i) {
        const PartyMember& m = party.members[i];
        const bool online = m.char_id == PILGRIM_CHAR_ID || online_(m.char_id);
        list.push_back({m.account_id, name_field(m.name), map_file(m.map), static_cast<uint8_t>(i == 0 ? 0 : 1),
                        static_cast<uint8_t>(online ? 0 : 1)});
    }
    send_(c, fixtures::party_list_00fb(party.name, list).bytes());
    send_(c, fixtures::party_option_0101(0).bytes());
}

// The player's HP to the members on its map (itself included).
void LocalServer::party_hp_(Connection& c)
{
    const Party* party = party_of_(c.char_id);
    if (!party || !c.in_map())
        return;
    const fixtures::ByteWriter hp =
        fixtures::party_hp_0106(c.account_id, static_cast<int16_t>(c.hp), static_cast<int16_t>(c.max_hp));
    // The bar over its head, for the other members who see it.
    const fixtures::ByteWriter bar = fixtures::hp_info_080e(c.account_id, c.hp, c.max_hp);
    for (const PartyMember& m : party->members)
        if (Connection* other = online_(m.char_id); other && other->on_map(c.map)) {
            send_(*other, hp.bytes());
            if (other != &c)
                send_(*other, bar.bytes());
        }
}

// The HP of the other members on the player's map, to the player.
void LocalServer::party_hps_to_(Connection& c, const Party& party)
{
    for (const PartyMember& m : party.members) {
        if (m.char_id == c.char_id)
            continue;
        if (m.char_id == PILGRIM_CHAR_ID && c.map == sample_world::MAP_NAME)
            send_(c, fixtures::party_hp_0106(PILGRIM_ID, PILGRIM_HP, PILGRIM_HP).bytes());
        else if (const Connection* other = online_(m.char_id); other && other->on_map(c.map))
            send_(c, fixtures::party_hp_0106(other->account_id, static_cast<int16_t>(other->hp),
                                             static_cast<int16_t>(other->max_hp))
                         .bytes());
    }
}

// A member comes online or onto another map (it gets the party and the HP around it, the others
// its place and HP), or goes offline (the others see it so).
void LocalServer::party_presence_(Connection& c, bool online)
{
    Party* party = party_of_(c.char_id);
    if (!party)
        return;
    for (PartyMember& m : party->members)
        if (m.char_id == c.char_id)
            m.map = c.map;
    const auto me = std::find_if(party->members.begin(), party->members.end(),
                                 [&](const PartyMember& m) { return m.char_id == c.char_id; });
    const fixtures::PartyMemberFields f{c.account_id, name_field(c.character.name), map_file(c.map),
                                        static_cast<uint8_t>(me == party->members.begin() ? 0 : 1),
                                        static_cast<uint8_t>(online ? 0 : 1)};
    const fixtures::ByteWriter update = fixtures::party_member_0104(f, party->name);
    for (const PartyMember& m : party->members)
        if (Connection* other = m.char_id != c.char_id ? online_(m.char_id) : nullptr)
            send_(*other, update.bytes());
    if (!online)
        return;
    send_party_(c, *party);
    party_hps_to_(c, *party);
    party_hp_(c);
}

// A member's names (with its party's, or none) to everyone on its map, so the name over it
// follows the party.
void LocalServer::announce_names_(const PartyMember& member)
{
    std::string name, party, guild, position;
    if (!player_names_(member.account_id, name, party, guild, position))
        return;
    const fixtures::ByteWriter names = fixtures::names_0a30(member.account_id, name, party, guild, position);
    to_map_(member.map, names.bytes());
}

// 0x00FF: the party at +2, the answer at +6 (1 yes). Only the party that invited the player
// counts; its inviter learns the answer (0x00FD).
void LocalServer::party_reply_(Connection& c, const uint8_t* p, size_t)
{
    const uint32_t id = rd32(p + 2);
    const bool yes = rd32(p + 6) == 1;
    Party* party = nullptr;
    for (Party& x : parties_)
        if (x.id == id)
            party = &x;
    const bool asked = id != 0 && c.party_invite == id && party;
    const bool room = asked && !party_of_(c.char_id) && party->members.size() < local_server::PARTY_SIZE;
    request_line_(c,
                  "0x00FF party reply party=" + std::to_string(id) + " accept=" + (yes ? "1" : "0") +
                      (asked ? (room || !yes ? "" : " full") : " refused"),
                  !asked);
    if (!asked)
        return;
    Connection* inviter = online_(c.party_inviter);
    c.party_invite = 0;
    c.party_inviter = 0;
    const bool joins = yes && room;
    if (inviter)
        send_(*inviter, fixtures::party_invite_reply_00fd(name_field(c.character.name), joins ? 0 : 1).bytes());
    if (joins)
        join_(*party, member_of_(c));
}

void LocalServer::party_leave_(Connection& c, const uint8_t*, size_t)
{
    Party* party = party_of_(c.char_id);
    request_line_(c, std::string("0x0100 party leave") + (party ? "" : " refused"), !party);
    if (!party)
        return;
    for (size_t i = 0; i < party->members.size(); ++i)
        if (party->members[i].char_id == c.char_id) {
            remove_member_(*party, i, 0);
            return;
        }
}

// 0x0103: the member's account at +2, its name at +6 (24 bytes). Only the leader sends a member
// away; anyone else is told so.
void LocalServer::party_kick_(Connection& c, const uint8_t* p, size_t)
{
    const uint32_t account = rd32(p + 2);
    const std::string name = field(p + 6, 24);
    Party* party = party_of_(c.char_id);
    const bool leads = party && party->members.front().char_id == c.char_id;
    size_t index = 0;
    while (party && index < party->members.size() &&
           (party->members[index].account_id != account || party->members[index].char_id == c.char_id))
        ++index;
    const bool found = leads && index < party->members.size();
    request_line_(c,
                  "0x0103 party kick account=" + std::to_string(account) + " name=" + printable(name) +
                      (found ? "" : " refused"),
                  !found);
    if (party && !leads)
        tell_(c, "Only the party's leader sends a member away.");
    if (found)
        remove_member_(*party, index, 1);
}

// 0x0108: "name : text" from +4, to every member online (the speaker included), under the
// speaker's own name.
void LocalServer::party_chat_(Connection& c, const uint8_t* p, size_t n)
{
    const std::string line = field(p + 4, n - 4);
    if (!may_say_(c, "0x0108 party chat", line))
        return;
    const Party* party = party_of_(c.char_id);
    request_line_(c, "0x0108 party chat text=" + printable(line) + (party ? "" : " refused"), !party);
    if (!party)
        return;
    const fixtures::ByteWriter said = fixtures::party_chat_0109(c.account_id, spoken_by_(c, line));
    for (const PartyMember& m : party->members)
        if (Connection* other = online_(m.char_id))
            send_(*other, said.bytes());
}

// "@invite [name]": the player invites the player of that name (the rest of the line); alone,
// Pilgrim invites the player.
void LocalServer::cmd_invite_(Connection& c, const std::vector<std::string>& args)
{
    PartyMember other;
    std::string why;
    if (args.empty())
        why = party_of_(c.char_id) ? "You are in a party already." : invite_(pilgrim_member_(), member_of_(c));
    else if (!someone_(args[0], other))
        why = "Character not found.";
    else
        why = invite_(member_of_(c), other);
    if (!why.empty())
        tell_(c, why);
}

// "@party <name>": the player founds a party of that name, the rest of the line (the client
// shows the result). A name longer than its field holds is refused, never cut.
void LocalServer::cmd_party_(Connection& c, const std::vector<std::string>& args)
{
    if (args.empty()) {
        tell_(c, "Usage: @party <name>");
        return;
    }
    if (args[0].size() > NAME_FIELD) {
        refused_(c, "party refused " + printable(c.character.name) + " name=" + printable(args[0]) + ": " +
                        std::to_string(args[0].size()) + " bytes, more than " + std::to_string(NAME_FIELD));
        tell_(c, "A party's name is at most " + std::to_string(NAME_FIELD) + " bytes.");
        return;
    }
    found_party_(member_of_(c), args[0], nullptr);
}

// =============================================================================================
// Friends
// =============================================================================================

// The friend list of a character; with `make`, a new (empty) one unless the lists are too many.
std::vector<LocalServer::Friend>* LocalServer::friends_of_(uint32_t char_id, bool make)
{
    const auto it = friends_.find(char_id);
    if (it != friends_.end())
        return &it->second;
    if (!make || friends_.size() >= local_server::MAX_FRIEND_LISTS)
        return nullptr;
    return &friends_[char_id];
}

// 0x07EC: a name (24 bytes) at +2. A client's player is asked; Pilgrim says yes.
void LocalServer::friend_add_(Connection& c, const uint8_t* p, size_t)
{
    const std::string name = field(p + 2, 24);
    report_("0x07EC friend add name=" + printable(name));
    PartyMember other;
    if (!someone_(name, other) || other.char_id == c.char_id) {
        tell_(c, "Character not found.");
        return;
    }
    std::vector<Friend>* mine = friends_of_(c.char_id, true);
    if (mine && std::any_of(mine->begin(), mine->end(), [&](const Friend& f) { return f.char_id == other.char_id; })) {
        tell_(c, other.name + " is your friend already.");
        return;
    }
    if (!mine || mine->size() >= local_server::FRIEND_LIST_SIZE) {
        send_(c, fixtures::friend_added_0209(2, other.account_id, other.char_id, name_field(other.name)).bytes());
        return;
    }
    if (other.char_id == PILGRIM_CHAR_ID) {
        mine->push_back({other.account_id, other.char_id, other.name});
        send_(c, fixtures::friend_added_0209(0, other.account_id, other.char_id, name_field(other.name)).bytes());
        report_("friends " + printable(c.character.name) + " + " + printable(other.name));
        return;
    }
    const std::vector<Friend>* theirs = friends_of_(other.char_id, false);
    if ((theirs && theirs->size() >= local_server::FRIEND_LIST_SIZE) ||
        (!theirs && friends_.size() >= local_server::MAX_FRIEND_LISTS)) {
        send_(c, fixtures::friend_added_0209(3, other.account_id, other.char_id, name_field(other.name)).bytes());
        return;
    }
    Connection* asked = online_(other.char_id);
    if (!asked) { // a character the server does not know by its id
        tell_(c, "Character not found.");
        return;
    }
    asked->friend_asker = c.char_id;
    send_(*asked, fixtures::friend_request_0207(c.account_id, c.char_id, name_field(c.character.name)).bytes());
    report_("friend request " + printable(c.character.name) + " -> " + printable(other.name));
}

// 0x0208: the asking player's account at +2 and character at +6, the answer at +10 (1 yes).
// Only the player who asked counts.
void LocalServer::friend_reply_(Connection& c, const uint8_t* p, size_t)
{
    const uint32_t account = rd32(p + 2), char_id = rd32(p + 6);
    const bool yes = rd32(p + 10) == 1;
    Connection* asker = char_id != 0 && c.friend_asker == char_id ? online_(char_id) : nullptr;
    const bool asked = asker && asker->account_id == account;
    request_line_(c,
                  "0x0208 friend reply account=" + std::to_string(account) + " char=" + std::to_string(char_id) +
                      " accept=" + (yes ? "1" : "0") + (asked ? "" : " refused"),
                  !asked);
    if (!asked)
        return;
    c.friend_asker = 0;
    if (!yes) {
        send_(*asker, fixtures::friend_added_0209(1, c.account_id, c.char_id, name_field(c.character.name)).bytes());
        return;
    }
    std::vector<Friend>* theirs = friends_of_(asker->char_id, true);
    std::vector<Friend>* mine = friends_of_(c.char_id, true);
    if (!theirs || theirs->size() >= local_server::FRIEND_LIST_SIZE) {
        send_(*asker, fixtures::friend_added_0209(2, c.account_id, c.char_id, name_field(c.character.name)).bytes());
        return;
    }
    if (!mine || mine->size() >= local_server::FRIEND_LIST_SIZE) {
        send_(*asker, fixtures::friend_added_0209(3, c.account_id, c.char_id, name_field(c.character.name)).bytes());
        return;
    }
    const auto has = [](const std::vector<Friend>& list, uint32_t id) {
        return std::any_of(list.begin(), list.end(), [id](const Friend& f) { return f.char_id == id; });
    };
    if (!has(*theirs, c.char_id))
        theirs->push_back({c.account_id, c.char_id, c.character.name});
    if (!has(*mine, asker->char_id))
        mine->push_back({asker->account_id, asker->char_id, asker->character.name});
    send_(*asker, fixtures::friend_added_0209(0, c.account_id, c.char_id, name_field(c.character.name)).bytes());
    send_(c,
          fixtures::friend_added_0209(0, asker->account_id, asker->char_id, name_field(asker->character.name)).bytes());
    report_("friends " + printable(asker->character.name) + " + " + printable(c.character.name));
}

// 0x0203: the friend's account at +2 and character at +6. Each leaves the other's list.
void LocalServer::friend_remove_(Connection& c, const uint8_t* p, size_t)
{
    const uint32_t account = rd32(p + 2), char_id = rd32(p + 6);
    std::vector<Friend>* mine = friends_of_(c.char_id, false);
    const auto match = [](uint32_t a, uint32_t ch) {
        return [a, ch](const Friend& f) { return f.account_id == a && f.char_id == ch; };
    };
    const bool found = mine && std::any_of(mine->begin(), mine->end(), match(account, char_id));
    request_line_(c,
                  "0x0203 friend remove account=" + std::to_string(account) + " char=" + std::to_string(char_id) +
                      (found ? "" : " refused"),
                  !found);
    if (!found)
        return;
    std::erase_if(*mine, match(account, char_id));
    send_(c, fixtures::friend_removed_020a(account, char_id).bytes());
    if (std::vector<Friend>* theirs = friends_of_(char_id, false)) {
        std::erase_if(*theirs, match(c.account_id, c.char_id));
        if (Connection* other = online_(char_id))
            send_(*other, fixtures::friend_removed_020a(c.account_id, c.char_id).bytes());
    }
}

// Coming online the player gets its list (the friends not online marked so); either way the
// friends online who list it learn it.
void LocalServer::friends_presence_(Connection& c, bool online)
{
    if (online) {
        const std::vector<Friend> none;
        const std::vector<Friend>* found = friends_of_(c.char_id, false);
        const std::vector<Friend>& mine = found ? *found : none;
        std::vector<fixtures::FriendFields> list;
        for (const Friend& f : mine)
            list.push_back({f.account_id, f.char_id, name_field(f.name)});
        send_(c, fixtures::friend_list_0201(list).bytes());
        for (const Friend& f : mine)
            if (f.char_id != PILGRIM_CHAR_ID && !online_(f.char_id))
                send_(c, fixtures::friend_state_0206(f.account_id, f.char_id, 1).bytes());
    }
    const fixtures::ByteWriter state = fixtures::friend_state_0206(c.account_id, c.char_id, online ? 0 : 1);
    for (auto& other : connections_) {
        if (other.get() == &c || !other->in_map())
            continue;
        const std::vector<Friend>* theirs = friends_of_(other->char_id, false);
        if (theirs &&
            std::any_of(theirs->begin(), theirs->end(), [&](const Friend& f) { return f.char_id == c.char_id; }))
            send_(*other, state.bytes());
    }
}
