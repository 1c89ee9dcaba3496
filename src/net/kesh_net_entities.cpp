// KeshNet: the world objects of the current map. Spawns, walks, stops, turns and vanishes; the
// acknowledgement and stop of the player's own walk; the housekeeping pass that erases vanished
// and dead objects; names, looks, class changes, headgear effects, emotions and palettes; and
// the walk, facing, sit and emotion requests.
//
// Every handler is called by the packet loop (kesh_net_map.cpp) with the whole packet, its
// length already checked against the fixed part in the table at the end of this file.

#include "net/kesh_net.h"
#include "net/packet_read.h"

#include "resources/pathfinding.h"
#include "services/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t VANISH_FADE_MS = 400;       // a vanished object is erased this long after
constexpr uint32_t DEATH_REMOVE_MS = 800;      // a dead object is erased this long after
constexpr uint32_t VANISH_MARK_KEEP_MS = 2000; // places of deaths are kept this long
constexpr int64_t MAX_WALK_BACKDATE_MS = 800;  // a walk starts at most this far in the past
constexpr float SNAP_DRIFT_CELLS = 2.5f;       // own walk: farther than this snaps to the server
constexpr float GLIDE_EPSILON = 0.05f;         // own stop: closer than this needs no glide
constexpr uint16_t DEFAULT_SPEED = 150;        // ms per cell when an object gives 0
constexpr uint16_t GUILD_FLAG_JOB = 722;       // guild flags carry their guild in the headgear

// Kept in 64 bits because walk_start_time_() subtracts the server tick offset from this value
// before it truncates the result to 32 bits.
int64_t steady_ms64(KeshNet::TimePoint t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Steady milliseconds truncated to 32 bits, the time base of every entity timer.
uint32_t steady_ms32(KeshNet::TimePoint t) { return static_cast<uint32_t>(steady_ms64(t)); }

// 0 means "not set" in the entity timers; a time that truncates to 0 moves on by one ms.
uint32_t timer_value(uint32_t ms) { return ms == 0 ? 1 : ms; }

// Whether a 32-bit time lies more than `ms` before now, across a wrap of the counter.
bool older_than(uint32_t now, uint32_t then, uint32_t ms)
{
    // The unsigned subtraction wraps with the counter and the signed cast turns a time still ahead
    // into a negative age. With then = 0xFFFFFFF0 and now = 0x10 the age is 32 ms; with then 500
    // ms in the future it is -500, which is not older than anything. The comparison is strict, so
    // an age of exactly `ms` does not count yet. It holds while the two times lie within 2^31 ms
    // (about 24 days) of each other.
    return static_cast<int32_t>(now - then) > static_cast<int32_t>(ms);
}

// An object that reports speed 0 walks at 150 ms per cell, so its drawn position can still be
// worked out along the path.
float entity_speed(const Entity& e) { return static_cast<float>(e.speed == 0 ? DEFAULT_SPEED : e.speed); }

uint16_t round_cell(float v)
{
    // lround() rounds halves away from zero, so 10.5 becomes cell 11 and 10.4 stays 10. Negative
    // results become 0, because a cell coordinate is unsigned and -1 would otherwise turn into
    // 65535.
    const long r = std::lround(v);
    return static_cast<uint16_t>(r < 0 ? 0 : r);
}

} // namespace

// =============================================================================================
// Housekeeping, walk paths and walk start times
// =============================================================================================

void KeshNet::entity_housekeeping_()
{
    // One time is taken for the whole pass, so every object and mark is judged against the same
    // instant. Two timers can end an object: remove_at is a deadline that already contains its
    // delay, hence the age limit of 0, while vanish_at is the moment of vanishing and gets
    // VANISH_FADE_MS added here. Whichever runs out first erases the object.
    const uint32_t now = steady_ms32(now_());
    std::vector<uint32_t> erased;
    for (auto it = world_.entities.begin(); it != world_.entities.end();) {
        const Entity& e = it->second;
        const bool expired = e.remove_at != 0 && older_than(now, e.remove_at, 0);
        const bool faded = e.vanish_at != 0 && older_than(now, e.vanish_at, VANISH_FADE_MS);
        if (expired || faded) {
            erased.push_back(it->first);
            // erase() returns the iterator after the removed element; advancing the old one would
            // use an iterator that is no longer valid. The id is noted first, since the key is
            // gone with the element.
            it = world_.entities.erase(it);
        } else {
            ++it;
        }
    }
    if (!erased.empty()) {
        // The ids were collected in the order of the map walk; binary_search() below needs them
        // sorted. Objects that were attacking an erased one lose their target and both attack
        // times together, so none of them keeps pointing at an id that has left the map.
        std::sort(erased.begin(), erased.end());
        for (auto& [id, e] : world_.entities) {
            if (e.attack_target != 0 && std::binary_search(erased.begin(), erased.end(), e.attack_target)) {
                e.attack_target = 0;
                e.attack_until = 0;
                e.attack_started = 0;
            }
        }
    }
    world_.recent_vanish.erase(
        std::remove_if(world_.recent_vanish.begin(), world_.recent_vanish.end(),
                       [now](const VanishMark& m) { return older_than(now, m.at, VANISH_MARK_KEEP_MS); }),
        world_.recent_vanish.end());
}

// Fills path.cells with x, y pairs and path.count with the number of values, not of cells: a path
// over 5 cells has count 10. The start_x, start_y and started_at fields are not touched here, so
// each caller sets them afterwards, because the drawn start can differ from the first cell.
void KeshNet::build_walk_path_(WalkPath& path, uint16_t from_x, uint16_t from_y, uint16_t to_x, uint16_t to_y) const
{
    // Without altitude data there is nothing to search, so the path is the straight pair of start
    // and target: two points, count 4.
    if (altitude_ == nullptr) {
        path.cells[0] = static_cast<int16_t>(from_x);
        path.cells[1] = static_cast<int16_t>(from_y);
        path.cells[2] = static_cast<int16_t>(to_x);
        path.cells[3] = static_cast<int16_t>(to_y);
        path.count = 4;
        return;
    }
    // A negative result from the search is clamped to 0 and gives an empty path. Users of the path
    // test for a count above 3, that is at least two points, before they follow it.
    const int n = path_search(from_x, from_y, to_x, to_y, *altitude_, path.cells, PATH_MAX_POINTS);
    path.count = 2 * std::clamp(n, 0, PATH_MAX_POINTS);
}

// Turns the server tick of a walk into a local start time, so that a walk reported late is already
// partly done when it is first drawn. Until a tick offset is known the walk simply starts now.
KeshNet::TimePoint KeshNet::walk_start_time_(uint32_t server_tick) const
{
    const TimePoint now = now_();
    if (!map_.server_tick_valid)
        return now;
    // The server tick as local milliseconds, compared in 32 bits so that a wrap of either
    // counter gives the small difference it is.
    const uint32_t local_now = static_cast<uint32_t>(steady_ms64(now) - map_.server_tick_offset);
    // With a steady time of 50000 and an offset of 20000, local_now is 30000. A tick of 29900
    // starts the walk 100 ms ago; a tick of 30050 gives -50, clamped to 0, so no walk starts in
    // the future; a tick of 28000 gives 2000, cut to 800, so a long delay cannot throw the object
    // far along its path.
    const int64_t elapsed = std::clamp<int64_t>(static_cast<int32_t>(local_now - server_tick), 0, MAX_WALK_BACKDATE_MS);
    return now - std::chrono::milliseconds(elapsed);
}

// =============================================================================================
// Spawns
// =============================================================================================

// Offsets of the fields that differ between the three spawn packets; -1 = not in the packet.
namespace {
// The tables below fill this struct by position, so the order of the members and of the numbers
// must change together; a swapped pair of offsets would still compile. Fields up to offset 32 are
// the same in all three packets and are read directly in on_spawn_().
struct SpawnLayout {
    uint16_t id;
    const char* log_id; // lower-case id for the log lines
    int tick;           // walk start (server tick)
    int head_top, head_mid, hair_color, head_dir, robe, guild_id, emblem, sex;
    int position; // packed position (3) or packed move (6)
    int state;
    int base_level, max_hp, hp, boss, name, mode;
};
// Has a state byte at 64, which NEWENTRY lacks, so everything behind it sits one byte later than
// there: base level at 65 instead of 64, name at 80 instead of 79.
constexpr SpawnLayout STANDENTRY = {0x09FF, "0x09ff", -1, 33, 35, 37, -1, 43, 45, 49,
                                    58,     59,       64, 65, 69, 73, 77, 80, 104};
constexpr SpawnLayout NEWENTRY = {0x09FE, "0x09fe", -1, 33, 35, 37, 41, 43, 45, 49,
                                  58,     59,       -1, 64, 68, 72, 76, 79, 103};
// The four-byte tick at 33 pushes the following fields back by four compared with NEWENTRY, for
// example head_top from 33 to 37. The packed move is three bytes longer than a packed position, so
// from base_level on the shift is seven: 64 becomes 71.
constexpr SpawnLayout MOVEENTRY = {0x09FD, "0x09fd", 33, 37, 39, 41, 45, 47, 49, 53,
                                   62,     63,       -1, 71, 75, 79, 83, 86, 110};
} // namespace

// Builds a complete new record beside the map and stores it in one step at the end. An object
// already known under the same id is therefore replaced, and a pending vanish or death timer of
// the old record does not carry over to the new one.
void KeshNet::on_spawn_(const uint8_t* p, size_t len)
{
    const uint16_t id = ru16(p);
    const SpawnLayout& L = id == 0x09FF ? STANDENTRY : id == 0x09FE ? NEWENTRY : MOVEENTRY;
    const TimePoint now = now_();

    Entity e;
    e.type = p[4];
    e.id = ru32(p + 5);
    e.char_id = ru32(p + 9);
    e.speed = ru16(p + 13);
    e.body_state = ru16(p + 15);
    e.health_state = ru16(p + 17);
    e.option = ru32(p + 19);
    e.job = static_cast<int16_t>(ru16(p + 23));
    e.hair_style = ru16(p + 25);
    e.weapon = ru32(p + 27);
    e.head_bottom = ru16(p + 31);
    e.head_top = ru16(p + L.head_top);
    e.head_mid = ru16(p + L.head_mid);
    e.hair_color = ru16(p + L.hair_color);
    // An offset of -1 must be tested before it is used as an index; the field then keeps the value
    // a new Entity has.
    if (L.head_dir >= 0)
        e.head_dir = p[L.head_dir];
    e.robe = ru16(p + L.robe);
    e.guild_id = ru32(p + L.guild_id);
    e.emblem_id = ru16(p + L.emblem);
    e.sex = p[L.sex];
    if (L.state >= 0)
        e.state = p[L.state];
    e.base_level = ru16(p + L.base_level);
    e.max_hp = ru32(p + L.max_hp);
    e.hp = ru32(p + L.hp);
    e.boss = p[L.boss];
    packet_read::copy_text_field(e.name, p + L.name);
    // The mode lies directly behind the 24-byte name, where the minimum length in the handler
    // table ends (104, 103 or 110). It is therefore read only when the packet really has two more
    // bytes, for example from length 106 on for 0x09FF.
    if (len >= static_cast<size_t>(L.mode) + 2)
        e.mode = ru16(p + L.mode);

    // A guild flag names its guild through the headgear fields.
    if (e.job == static_cast<int16_t>(GUILD_FLAG_JOB) && e.guild_id == 0) {
        // The upper half of the guild id is in head_top and the lower half in head_mid: 0x0001 and
        // 0x86A0 give 0x000186A0, guild 100000. This applies only when the regular guild field is
        // 0, and it has to come before the guild id decides on the log line and the name request.
        // A head_bottom of 0 leaves the emblem from the packet in place.
        e.guild_id = (static_cast<uint32_t>(e.head_top) << 16) | e.head_mid;
        if (e.head_bottom != 0)
            e.emblem_id = e.head_bottom;
    }
    if (e.guild_id != 0)
        log_write("[GUILD] spawn %s aid=%u job=%d guild_id=%u emblem=%u name=%.24s\n", L.log_id, e.id,
                  static_cast<int>(e.job), e.guild_id, static_cast<unsigned>(e.emblem_id),
                  reinterpret_cast<const char*>(p + L.name));

    // Position and facing.
    if (id == 0x09FD) {
        // The packed move holds both ends of the walk. The object is put on the start cell, and
        // the tick decides how far along the path it already is, so x and y stay at the start
        // while the drawn position comes from the path and its start time.
        const PackedMove m = unpack_move(p + L.position);
        e.x = e.from_x = m.from_x;
        e.y = e.from_y = m.from_y;
        e.to_x = m.to_x;
        e.to_y = m.to_y;
        e.dir = e.facing = dir_from_delta(static_cast<float>(m.to_x - m.from_x), static_cast<float>(m.to_y - m.from_y));
        e.moving = 1;
        e.move_started_at = walk_start_time_(ru32(p + L.tick));
        build_walk_path_(e.path, m.from_x, m.from_y, m.to_x & 0x3FF, m.to_y & 0x3FF);
        e.path.start_x = static_cast<float>(m.from_x);
        e.path.start_y = static_cast<float>(m.from_y);
        e.path.started_at = e.move_started_at;
    } else {
        const PackedPos pos = unpack_pos(p + L.position);
        e.x = pos.x;
        e.y = pos.y;
        // The direction byte is converted according to the object type, so e.type must have been
        // read before.
        e.dir = e.facing = facing_from_server_dir(e.type, pos.dir);
    }

    // The own character: its look goes to the session, its hair comes from the session.
    if (e.id == account_.account_id) {
        // The weapon stored here is also what weapon_needs_ammo() checks before an attack is sent,
        // so it has to follow each spawn of the own character.
        character_.weapon = e.weapon;
        character_.robe = e.robe;
        character_.head_bottom = e.head_bottom;
        character_.head_top = e.head_top;
        character_.head_mid = e.head_mid;
        own_.option = e.option;
        own_.body_state = e.body_state;
        own_.health_state = e.health_state;
        // The session's hair goes into the record before it is stored, so a spawn packet with
        // other hair values does not change how the own character looks.
        e.hair_style = character_.hair_style;
        e.hair_color = character_.hair_color;
    }

    // Objects that just appeared or walk in.
    if (id != 0x09FF)
        e.appeared_at = steady_ms32(now);

    // A respawn keeps only the status icons.
    auto found = world_.entities.find(e.id);
    // The statuses are moved out while the old record still exists; insert_or_assign() below
    // overwrites it.
    if (found != world_.entities.end())
        e.statuses = std::move(found->second.statuses);

    if (id == 0x09FF)
        log_write("[KeshNet] ← 0x09ff STANDENTRY aid=%u gid=%u type=%u job=%d pos=(%u,%u) state=%u option=0x%08x "
                  "boss=%u name='%s'\n",
                  e.id, e.char_id, static_cast<unsigned>(e.type), static_cast<int>(e.job), static_cast<unsigned>(e.x),
                  static_cast<unsigned>(e.y), static_cast<unsigned>(e.state), e.option, static_cast<unsigned>(e.boss),
                  e.name);
    else if (id == 0x09FE)
        log_write("[KeshNet] ← 0x09fe NEWENTRY aid=%u gid=%u type=%u job=%d pos=(%u,%u) dir=%u option=0x%08x "
                  "boss=%u name='%s'\n",
                  e.id, e.char_id, static_cast<unsigned>(e.type), static_cast<int>(e.job), static_cast<unsigned>(e.x),
                  static_cast<unsigned>(e.y), static_cast<unsigned>(e.dir), e.option, static_cast<unsigned>(e.boss),
                  e.name);
    else
        log_write("[KeshNet] ← 0x09fd MOVEENTRY aid=%u gid=%u job=%d (%u,%u)->(%u,%u) dir=%u boss=%u mode=0x%04x "
                  "name='%s'\n",
                  e.id, e.char_id, static_cast<int>(e.job), static_cast<unsigned>(e.from_x),
                  static_cast<unsigned>(e.from_y), static_cast<unsigned>(e.to_x), static_cast<unsigned>(e.to_y),
                  static_cast<unsigned>(e.dir), static_cast<unsigned>(e.boss), static_cast<unsigned>(e.mode), e.name);

    // Both values are taken before the record is moved into the map, since e must not be relied on
    // afterwards.
    const uint32_t game_id = e.id;
    const bool wants_name = e.type == 0 || e.guild_id != 0;
    world_.entities.insert_or_assign(game_id, std::move(e));

    // Players and guild members are asked for their names.
    if (wants_name && state_ == IN_GAME && game_id != 0) {
        uint8_t req[6];
        wu16(req, 0x0887);
        wu32(req + 2, game_id);
        send_raw(req, sizeof req);
    }
}

// =============================================================================================
// Walks, stops, vanishes and turns
// =============================================================================================

void KeshNet::on_move_(const uint8_t* p, size_t)
{
    // Moves a known object onto a new path from the start cell the server gives, even if it is
    // drawn elsewhere at that moment; an unknown id is only logged and creates no record. The own
    // walk is treated more gently in on_own_walk_ack_().
    const uint32_t game_id = ru32(p + 2);
    const PackedMove m = unpack_move(p + 6);
    const uint32_t tick = ru32(p + 12);
    const uint8_t dir = dir_from_delta(static_cast<float>(m.to_x - m.from_x), static_cast<float>(m.to_y - m.from_y));
    auto it = world_.entities.find(game_id);
    if (it != world_.entities.end()) {
        Entity& e = it->second;
        e.from_x = e.x = m.from_x;
        e.from_y = e.y = m.from_y;
        e.to_x = m.to_x;
        e.to_y = m.to_y;
        e.dir = e.facing = dir;
        e.moving = 1;
        e.move_started_at = walk_start_time_(tick);
        build_walk_path_(e.path, m.from_x, m.from_y, m.to_x, m.to_y);
        e.path.start_x = static_cast<float>(m.from_x);
        e.path.start_y = static_cast<float>(m.from_y);
        e.path.started_at = e.move_started_at;
    }
    log_write("[KeshNet] ← 0x0086 MOVE aid=%u (%u,%u)->(%u,%u) dir=%u\n", game_id, static_cast<unsigned>(m.from_x),
              static_cast<unsigned>(m.from_y), static_cast<unsigned>(m.to_x), static_cast<unsigned>(m.to_y),
              static_cast<unsigned>(dir));
}

// Starts the own walk once the server has confirmed it; send_walk_to_xy() itself moves nothing.
// The order matters: the drawn position is computed from the old path before that path is rebuilt,
// and the old position and walking flag are used before they are overwritten at the end.
void KeshNet::on_own_walk_ack_(const uint8_t* p, size_t)
{
    const uint32_t tick = ru32(p + 2);
    const PackedMove m = unpack_move(p + 6);
    const TimePoint now = now_();

    // Where the own character is drawn now.
    float draw_x = static_cast<float>(walk_.pos_x);
    float draw_y = static_cast<float>(walk_.pos_y);
    // A count above 3 means at least two points. Otherwise there is no stretch to be on, and the
    // character is drawn at its cell.
    if (walk_.walking && walk_.path.count > 3) {
        uint8_t facing = 0;
        walk_path_visual_pos_at(walk_.path, walk_.speed_ms, now, draw_x, draw_y, facing);
    }

    // Far from the server's start cell: snap to it; near: continue from where it is drawn.
    const float drift =
        std::max(std::fabs(draw_x - static_cast<float>(m.from_x)), std::fabs(draw_y - static_cast<float>(m.from_y)));
    // Drift is the larger of the two axis distances. Drawn at (10.5, 20) with a server start of
    // (12, 20) it is 1.5, and the new walk continues from 10.5 without a visible jump. Drawn at
    // (9, 20) it is 3, more than 2.5, and the character jumps to cell 12.
    if (drift > SNAP_DRIFT_CELLS) {
        draw_x = static_cast<float>(m.from_x);
        draw_y = static_cast<float>(m.from_y);
    }

    // The path from the server's start cell, drawn from the current position.
    build_walk_path_(walk_.path, m.from_x, m.from_y, m.to_x, m.to_y);
    walk_.path.start_x = draw_x;
    walk_.path.start_y = draw_y;
    // During a walk the new path begins at the position drawn right now, so its clock must begin
    // now as well; backdating it would skip a piece ahead. From standstill the start is moved back
    // by the time the confirmation took. This reads the old walking flag, which is set to true
    // only further down.
    const TimePoint started = walk_.walking ? now : walk_start_time_(tick);
    walk_.started_at = started;
    walk_.path.started_at = started;

    // Facing towards the first step.
    const float next_x = walk_.path.count >= 4 ? walk_.path.cells[2] : static_cast<float>(m.to_x);
    // cells[2] and cells[3] are the second point of the path. With an empty path the target cell
    // serves instead, so the direction is still defined.
    const float next_y = walk_.path.count >= 4 ? walk_.path.cells[3] : static_cast<float>(m.to_y);
    walk_.body_dir = dir_from_delta(next_x - draw_x, next_y - draw_y);
    walk_.head_dir = 0;

    // The new walk.
    const int mismatch_x = static_cast<int>(m.from_x) - static_cast<int>(walk_.pos_x);
    // Taken against the old cell, before the next lines overwrite it; the value is only logged.
    const int mismatch_y = static_cast<int>(m.from_y) - static_cast<int>(walk_.pos_y);
    walk_.pos_x = walk_.from_x = m.from_x;
    walk_.pos_y = walk_.from_y = m.from_y;
    walk_.to_x = m.to_x;
    walk_.to_y = m.to_y;
    walk_.visual_pos[0] = draw_x;
    walk_.visual_pos[1] = draw_y;
    walk_.walking = true;

    // Round trip of the request.
    uint32_t rtt = 0;
    // The round trip is measured only for a walk that was requested and not yet answered. A
    // confirmation without an open request logs 0 instead of a time against an old send.
    if (walk_.request_pending) {
        const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - walk_sent_at_).count();
        rtt = static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, UINT32_MAX));
        walk_.request_pending = false;
    }
    log_write("[WALK-ACK] from(%u,%u) to(%u,%u) cells=%d rtt=%ums drift=%.1f pos_mismatch=(%d,%d)\n",
              static_cast<unsigned>(m.from_x), static_cast<unsigned>(m.from_y), static_cast<unsigned>(m.to_x),
              static_cast<unsigned>(m.to_y), walk_.path.count / 2, rtt, static_cast<double>(drift), mismatch_x,
              mismatch_y);
}

// Ends a walk on the cell the server names. Other objects and the own character both move there
// from where they are drawn, so a small difference shows as a glide and not as a jump. The own
// character also stands up and leaves an open NPC dialog.
void KeshNet::on_stop_move_(const uint8_t* p, size_t)
{
    const uint32_t game_id = ru32(p + 2);
    const uint16_t x = ru16(p + 6);
    const uint16_t y = ru16(p + 8);
    const TimePoint now = now_();
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);

    if (game_id != account_.account_id) {
        auto it = world_.entities.find(game_id);
        if (it != world_.entities.end()) {
            Entity& e = it->second;
            float draw_x = static_cast<float>(e.x);
            float draw_y = static_cast<float>(e.y);
            if (e.moving && e.path.count > 3) {
                uint8_t facing = 0;
                walk_path_visual_pos_at(e.path, entity_speed(e), now, draw_x, draw_y, facing);
            }
            // Compares whole cells: an object drawn at 10.3 with stop cell 10 rounds to 10 and
            // stops at once, while one drawn at 11.6 rounds to 12 and glides back to 10. The drawn
            // position must be read before x, y and the path are overwritten below.
            const uint16_t rx = round_cell(draw_x);
            const uint16_t ry = round_cell(draw_y);
            e.x = e.to_x = x;
            e.y = e.to_y = y;
            e.from_x = rx;
            e.from_y = ry;
            e.move_started_at = now;
            e.path.cells[0] = static_cast<int16_t>(rx);
            e.path.cells[1] = static_cast<int16_t>(ry);
            e.path.cells[2] = static_cast<int16_t>(x);
            e.path.cells[3] = static_cast<int16_t>(y);
            if (rx == x && ry == y) {
                e.moving = 0;
                e.path.count = 0;
            } else {
                // A short glide from where it is drawn onto the cell.
                e.moving = 1;
                e.path.count = 4;
                e.path.start_x = draw_x;
                e.path.start_y = draw_y;
                e.path.started_at = now;
            }
        }
    } else {
        // Where the own character is drawn.
        float draw_x = static_cast<float>(walk_.pos_x);
        float draw_y = static_cast<float>(walk_.pos_y);
        if (walk_.walking && walk_.path.count > 3) {
            uint8_t facing = 0;
            walk_path_visual_pos_at(walk_.path, walk_.speed_ms, now, draw_x, draw_y, facing);
        }
        // Logged before the position and target are overwritten, so the line shows the client's
        // state as it was when the correction arrived.
        log_write("[WALK-STOPMOVE] server=(%u,%u) client_visual=(%.1f,%.1f) client_start=(%u,%u) walk_to=(%u,%u) "
                  "correction=(%.1f,%.1f) walking=%d\n",
                  static_cast<unsigned>(x), static_cast<unsigned>(y), static_cast<double>(draw_x),
                  static_cast<double>(draw_y), static_cast<unsigned>(walk_.pos_x), static_cast<unsigned>(walk_.pos_y),
                  static_cast<unsigned>(walk_.to_x), static_cast<unsigned>(walk_.to_y),
                  static_cast<double>(fx - draw_x), static_cast<double>(fy - draw_y), walk_.walking ? 1 : 0);

        // Standing.
        own_.sitting = false;
        // State 0 is the same standing value that on_action_() writes, so the record and
        // own_.sitting agree.
        auto own = world_.entities.find(game_id);
        if (own != world_.entities.end())
            own->second.state = 0;

        // A conversation with an NPC ends when the server moves the player.
        if (npc_.dialog.open)
            close_npc_dialog_on_move_("reposition");

        // On the server's cell, drawn from where it is.
        walk_.pos_x = x;
        walk_.pos_y = y;
        walk_.visual_pos[0] = draw_x;
        walk_.visual_pos[1] = draw_y;
        walk_.from_x = round_cell(draw_x);
        walk_.from_y = round_cell(draw_y);
        walk_.to_x = x;
        walk_.to_y = y;
        walk_.started_at = now;

        // Glide the last fraction of a cell, or stand still.
        walk_.path.cells[0] = static_cast<int16_t>(walk_.from_x);
        walk_.path.cells[1] = static_cast<int16_t>(walk_.from_y);
        walk_.path.cells[2] = static_cast<int16_t>(x);
        walk_.path.cells[3] = static_cast<int16_t>(y);
        walk_.path.start_x = draw_x;
        walk_.path.start_y = draw_y;
        walk_.path.started_at = now;
        // Here the exact distance counts, not the rounded cell: drawn at 10.3 with stop cell 10
        // the difference of 0.3 is above 0.05, and the character glides. The glide is a two-point
        // path with walking still true; otherwise count 0 marks the path as empty.
        if (std::fabs(fx - draw_x) > GLIDE_EPSILON || std::fabs(fy - draw_y) > GLIDE_EPSILON) {
            walk_.walking = true;
            walk_.path.count = 4;
        } else {
            walk_.walking = false;
            walk_.path.count = 0;
        }
    }
    log_write("[KeshNet] ← 0x0088 STOPMOVE aid=%u pos=(%u,%u)\n", game_id, static_cast<unsigned>(x),
              static_cast<unsigned>(y));
}

// Reason 1 is a death; every other reason only starts the fade. Nothing is erased here: the record
// stays until entity_housekeeping_() finds its timer run out, so the object can still be drawn
// meanwhile.
void KeshNet::on_vanish_(const uint8_t* p, size_t)
{
    const uint32_t game_id = ru32(p + 2);
    const uint8_t reason = p[6];
    const TimePoint now = now_();
    const uint32_t now_ms = steady_ms32(now);
    auto it = world_.entities.find(game_id);

    if (reason != 1) {
        if (it != world_.entities.end())
            it->second.vanish_at = timer_value(now_ms);
    } else {
        if (it != world_.entities.end()) {
            Entity& e = it->second;
            // The cell is fixed from the path before the path is emptied, and the mark for
            // recent_vanish below uses this corrected cell, so it lies where the object was seen
            // to fall.
            if (e.moving && e.path.count > 3) {
                // Stops where it is drawn.
                float draw_x = static_cast<float>(e.x);
                float draw_y = static_cast<float>(e.y);
                uint8_t facing = 0;
                walk_path_visual_pos_at(e.path, entity_speed(e), now, draw_x, draw_y, facing);
                e.x = round_cell(draw_x);
                e.y = round_cell(draw_y);
            }
            e.moving = 0;
            e.path.count = 0;
            e.died_at = now_ms;
            // A deadline, not a start time: death at 5000 gives 5800, and the first housekeeping
            // pass after that erases the object. timer_value() keeps a sum that wraps to exactly 0
            // from reading as "not set".
            e.remove_at = timer_value(now_ms + DEATH_REMOVE_MS);
            world_.recent_vanish.push_back(VanishMark{static_cast<float>(e.x), static_cast<float>(e.y), now_ms});
        }
        // Queued even when the id has no record, so the game loop hears of the death through
        // drain_combat_events() in any case.
        CombatEvent ev;
        ev.kind = 3;
        ev.target_id = game_id;
        ev.hits = 1;
        map_.combat_events.push_back(ev);
    }
    log_write("[KeshNet] ← 0x0080 VANISH aid=%u reason=%u\n", game_id, static_cast<unsigned>(reason));
}

void KeshNet::on_turn_(const uint8_t* p, size_t)
{
    const uint32_t game_id = ru32(p + 2);
    const uint16_t head = ru16(p + 6);
    const uint8_t body = p[8];
    // The own walk state takes the server's body direction unchanged, while the record below
    // stores it converted for its object type.
    if (game_id == character_.entity_id) {
        walk_.body_dir = body;
        walk_.head_dir = static_cast<uint8_t>(head);
    }
    auto it = world_.entities.find(game_id);
    if (it != world_.entities.end()) {
        Entity& e = it->second;
        e.head_dir = static_cast<uint8_t>(head);
        e.dir = e.facing = facing_from_server_dir(e.type, body);
    }
}

// =============================================================================================
// Names, looks, class changes, headgear effects, emotions and palettes
// =============================================================================================

void KeshNet::on_names_(const uint8_t* p, size_t)
{
    const uint32_t game_id = ru32(p + 2);
    const char* name = reinterpret_cast<const char*>(p + 6);
    const char* party = reinterpret_cast<const char*>(p + 30);
    const char* guild = reinterpret_cast<const char*>(p + 54);
    const char* position = reinterpret_cast<const char*>(p + 78);
    // The text fields are 24 bytes each and may be filled without a terminating zero; the
    // precision in %.24s keeps the log from reading into the next field.
    log_write("[GUILD] 0x0a30 aid=%u name=%.24s party=%.24s guild=%.24s pos=%.24s\n", game_id, name, party, guild,
              position);
    if (game_id == character_.entity_id) {
        packet_read::copy_text_field(affiliation_.guild_name, p + 54);
        packet_read::copy_text_field(affiliation_.party_name, p + 30);
        packet_read::copy_text_field(affiliation_.guild_position, p + 78);
    }
    auto it = world_.entities.find(game_id);
    if (it != world_.entities.end()) {
        packet_read::copy_text_field(it->second.name, p + 6);
        packet_read::copy_text_field(it->second.party_name, p + 30);
        packet_read::copy_text_field(it->second.guild_name, p + 54);
    } else if (unknown_named_ids_.insert(game_id).second) {
        // Said once per game id: the server names the own character at every map entry.
        log_write("[GUILD] 0x0a30 entity aid=%u NOT FOUND in entities_\n", game_id);
    }
}

// The short form carries a single byte as value. Types without a branch here change nothing and
// are only logged.
void KeshNet::on_look_change8_(const uint8_t* p, size_t)
{
    const uint32_t game_id = ru32(p + 2);
    const uint8_t type = p[6];
    const uint8_t value = p[7];
    if (game_id == character_.entity_id) {
        if (type == 1)
            character_.hair_style = value;
        else if (type == 6)
            character_.hair_color = value;
    }
    auto it = world_.entities.find(game_id);
    if (it != world_.entities.end()) {
        Entity& e = it->second;
        if (type == 1)
            e.hair_style = value;
        else if (type == 2)
            e.weapon = value;
        else if (type == 6)
            e.hair_color = value;
    }
    log_write("[KeshNet] ← 0x00c3 SPRITE_CHANGE aid=%u type=%u val=%u\n", game_id, static_cast<unsigned>(type),
              static_cast<unsigned>(value));
}

// The wide form with 16-bit values. The own character can exist twice, as session data and as a
// record in the map, so both are updated independently. The second value is used only for type 2,
// where it is the shield; the session's weapon set here also decides whether send_attack() asks
// for ammunition.
void KeshNet::on_look_change16_(const uint8_t* p, size_t)
{
    const uint32_t game_id = ru32(p + 2);
    const uint8_t type = p[6];
    const uint16_t v1 = ru16(p + 7);
    const uint16_t v2 = ru16(p + 9);
    if (game_id == character_.entity_id) {
        switch (type) {
        case 1:
            character_.hair_style = v1;
            break;
        case 2:
            character_.weapon = v1;
            character_.shield = v2;
            break;
        case 3:
            character_.head_bottom = v1;
            break;
        case 4:
            character_.head_top = v1;
            break;
        case 5:
            character_.head_mid = v1;
            break;
        case 6:
            character_.hair_color = v1;
            break;
        case 12:
            character_.robe = v1;
            break;
        default:
            break;
        }
    }
    auto it = world_.entities.find(game_id);
    if (it != world_.entities.end()) {
        Entity& e = it->second;
        switch (type) {
        case 1:
            e.hair_style = v1;
            break;
        case 2:
            e.weapon = v1;
            e.shield = v2;
            break;
        case 3:
            e.head_bottom = v1;
            break;
        case 4:
            e.head_top = v1;
            break;
        case 5:
            e.head_mid = v1;
            break;
        case 6:
            e.hair_color = v1;
            break;
        case 12:
            e.robe = v1;
            break;
        default:
            break;
        }
    }
    log_write("[KeshNet] ← 0x01d7 SPRITE_CHANGE aid=%u type=%u val1=%u val2=%u\n", game_id, static_cast<unsigned>(type),
              static_cast<unsigned>(v1), static_cast<unsigned>(v2));
}

void KeshNet::on_class_change_(const uint8_t* p, size_t)
{
    const uint32_t game_id = ru32(p + 2);
    // Read from offset 7; the byte at 6 is skipped. The class arrives in 32 bits, but the record
    // keeps the low 16: 4054 stays 4054, while 70000 would become 4464.
    const uint32_t cls = ru32(p + 7);
    auto it = world_.entities.find(game_id);
    if (it != world_.entities.end())
        it->second.job = static_cast<int16_t>(static_cast<uint16_t>(cls));
    log_write("[KeshNet] ← 0x01b0 NPCSPRITE_CHANGE npc=%u class=%u\n", game_id, cls);
}

void KeshNet::on_hat_effect_(const uint8_t* p, size_t len)
{
    // Shorter than its fixed part it carries no effects: dropped without a word.
    if (len < 9)
        return;
    const uint32_t game_id = ru32(p + 4);
    const int8_t status = static_cast<int8_t>(p[8]);
    // The length test above must come first: len is unsigned, and a length below 9 would wrap to a
    // huge count here. A length of 13 gives two effects; with 14 the odd last byte is ignored.
    const size_t count = (len - 9) / 2;
    auto it = world_.entities.find(game_id);
    if (it != world_.entities.end()) {
        std::vector<uint16_t>& effects = it->second.hat_effects;
        for (size_t i = 0; i < count; ++i) {
            const uint16_t effect = ru16(p + 9 + 2 * i);
            if (status == 1) {
                // Each effect is held once, however often the server repeats it.
                if (std::find(effects.begin(), effects.end(), effect) == effects.end())
                    effects.push_back(effect);
            } else {
                // With nothing left to remove, the remaining ids in the packet cannot change
                // anything. Every status other than 1 counts as removal.
                if (effects.empty())
                    break;
                effects.erase(std::remove(effects.begin(), effects.end(), effect), effects.end());
            }
        }
    }
    log_write("[KeshNet] ← 0x0a3b HAT_EFFECT aid=%u status=%d count=%d\n", game_id, static_cast<int>(status),
              static_cast<int>(count));
}

void KeshNet::on_emotion_(const uint8_t* p, size_t)
{
    const uint32_t game_id = ru32(p + 2);
    const uint8_t emotion = p[6];
    const uint32_t now_ms = steady_ms32(now_());
    auto it = world_.entities.find(game_id);
    const bool found = it != world_.entities.end();
    if (found) {
        it->second.emotion = emotion;
        it->second.emotion_at = now_ms;
    }
    const bool self = game_id == character_.entity_id;
    if (self) {
        own_.emotion = emotion;
        own_.emotion_time = now_ms;
    }
    log_write("[KeshNet] ← 0x00c0 EMOTION aid=%u type=%u entity_found=%d self=%d\n", game_id,
              static_cast<unsigned>(emotion), found ? 1 : 0, self ? 1 : 0);
}

void KeshNet::on_palette_(const uint8_t* p, size_t)
{
    const bool body = ru16(p) == 0x0B61;
    const uint32_t game_id = ru32(p + 2);
    Entity::Palette pal;
    // Ties the palette type to the packet: 48 bytes from offset 6 end at 54, the minimum length in
    // the handler table. If the type grew, the memcpy() below would read past that length.
    static_assert(sizeof pal == 48, "palette bytes");
    std::memcpy(pal.data(), p + 6, sizeof pal);
    auto it = world_.entities.find(game_id);
    if (it != world_.entities.end()) {
        if (body) {
            it->second.body_pal = pal;
            it->second.body_pal_set = 1;
        } else {
            it->second.hair_pal = pal;
            it->second.hair_pal_set = 1;
        }
    }
    const bool self = game_id == character_.entity_id;
    if (self) {
        if (body) {
            character_.body_pal = pal;
            character_.body_pal_set = true;
        } else {
            character_.hair_pal = pal;
            character_.hair_pal_set = true;
        }
    }
    if (body) {
        // Only for the log line; a palette of zeros has been stored and marked as set like any
        // other.
        const bool has_data = std::any_of(p + 6, p + 54, [](uint8_t b) { return b != 0; });
        log_write("[KeshNet] ← 0x0B61 BODY_PALETTE aid=%u gid=%u self=%s has_data=%s\n", game_id, character_.entity_id,
                  self ? "YES" : "no", has_data ? "YES" : "no");
    } else {
        log_write("[KeshNet] ← 0x0B64 HAIR_PALETTE aid=%u self=%s\n", game_id, self ? "YES" : "no");
    }
}

// =============================================================================================
// Requests
// =============================================================================================

void KeshNet::send_walk_to_xy(uint16_t x, uint16_t y)
{
    // No walk is requested from inside a chat room.
    if (state_ != IN_GAME || chat_rooms_.current.in_room)
        return;
    uint8_t req[5];
    wu16(req, 0x0363);
    pack_pos(x, y, req + 2);
    send_raw(req, sizeof req);
    // A second request before the answer replaces this time, so the round trip in
    // on_own_walk_ack_() is measured from the latest one.
    walk_sent_at_ = now_();
    walk_.request_pending = true;
    log_write("[WALK-SEND] to (%u,%u) client_pos=(%u,%u) walk_to=(%u,%u) walking=%d\n", static_cast<unsigned>(x),
              static_cast<unsigned>(y), static_cast<unsigned>(walk_.pos_x), static_cast<unsigned>(walk_.pos_y),
              static_cast<unsigned>(walk_.to_x), static_cast<unsigned>(walk_.to_y), walk_.walking ? 1 : 0);
}

void KeshNet::send_change_dir(uint8_t body_dir, uint8_t head_dir)
{
    if (state_ != IN_GAME)
        return;
    // Packet 0x0928 with the low byte first, then the head direction as a 16-bit value whose high
    // byte is 0, then the body direction. The own facing is changed right away, without waiting
    // for an answer.
    const uint8_t req[5] = {0x28, 0x09, head_dir, 0, body_dir};
    send_raw(req, sizeof req);
    walk_.body_dir = body_dir;
    walk_.head_dir = head_dir;
}

void KeshNet::send_sit_stand_toggle()
{
    if (state_ != IN_GAME)
        return;
    // The same packet as in send_attack(), with the action byte 2 for sitting or 3 for standing.
    // The zero initialisation leaves the target field at 0.
    uint8_t req[7] = {};
    wu16(req, 0x0369);
    req[6] = own_.sitting ? 3 : 2;
    send_raw(req, sizeof req);
    log_write("[KeshNet] → 0x0369 %s\n", own_.sitting ? "stand" : "sit");
    // Flipped at once, after the packet and the log line have used the old value, so a second call
    // before the server answers sends the opposite request. on_action_() sets the flag again from
    // the server's report.
    own_.sitting = !own_.sitting;
}

void KeshNet::send_emote(uint8_t id)
{
    // Nothing is shown from here; own_.emotion is set in on_emotion_() when the server reports the
    // emotion.
    if (state_ != IN_GAME)
        return;
    const uint8_t req[3] = {0xBF, 0x00, id};
    send_raw(req, sizeof req);
    log_write("[KeshNet] → 0x00bf emote id=%u\n", static_cast<unsigned>(id));
}

// ---------------------------------------------------------------------------------------------
// Handler table
// ---------------------------------------------------------------------------------------------

KeshNet::PacketHandlerTable KeshNet::entity_handlers_()
{
    // The second column is the minimum length, and the handlers read up to it without checking
    // again; one that needs more bytes must raise its number here or test len itself, as
    // on_spawn_() does for the mode. Handlers listed for several ids tell them apart by the id at
    // the start of the packet. The table is static because the caller receives a pointer to it.
    static const PacketHandler TABLE[] = {
        {0x09FF, 104, &KeshNet::on_spawn_},
        {0x09FE, 103, &KeshNet::on_spawn_},
        {0x09FD, 110, &KeshNet::on_spawn_},
        {0x0086, 16, &KeshNet::on_move_},
        {0x0087, 12, &KeshNet::on_own_walk_ack_},
        {0x0088, 10, &KeshNet::on_stop_move_},
        {0x0080, 7, &KeshNet::on_vanish_},
        {0x009C, 9, &KeshNet::on_turn_},
        {0x0A30, 106, &KeshNet::on_names_},
        {0x00C3, 8, &KeshNet::on_look_change8_},
        {0x01D7, 11, &KeshNet::on_look_change16_},
        {0x01B0, 11, &KeshNet::on_class_change_},
        // Variable; a declared length of 4 to 8 carries no effects and is dropped by the handler.
        {.id = 0x0A3B, .min_len = 4, .fn = &KeshNet::on_hat_effect_, .drop_short = true},
        {0x00C0, 7, &KeshNet::on_emotion_},
        {0x0B61, 54, &KeshNet::on_palette_},
        {0x0B64, 54, &KeshNet::on_palette_},
    };
    return {TABLE, sizeof TABLE / sizeof TABLE[0]};
}
