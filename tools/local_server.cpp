/*
 * Acts as login, character and map server in one on a single loopback port, so a client can go
 * through a whole session against it. After start(), repeated calls of step() accept sockets,
 * collect bytes per Connection, cut them into packets by a length table, hand these to handle_()
 * and then move the monsters. Login and character selection answer with the server's own port for
 * the next phase. Accounts, characters and monsters are shared by all connections, and nothing
 * takes a lock, so calls must not overlap. The public event methods push packets to clients on a
 * map, and report_ gets text lines about what happens.
 */
#include "local_server.h"

#include "fixtures/game_packets.h"
#include "fixtures/map_packets.h"
#include "platform/time.h"
#include "sample_world.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>

// =============================================================================================
// Types
// =============================================================================================

namespace {

// Lengths of the fixed-size packets clients send; kVariable: the length is at +2.
constexpr int VARIABLE = -1;
// clang-format off
const std::unordered_map<uint16_t, int> CLIENT_PACKETS = {
    {0x0064, 55}, {0x0065, 17}, {0x0066, 3},  {0x007D, 2},  {0x0090, 7},  {0x00AB, 4},  {0x00BB, 5},
    {0x00C5, 7},  {0x00D9, 14}, {0x00E0, 30}, {0x00E2, 26}, {0x00E3, 2},  {0x00FF, 10}, {0x0100, 2},
    {0x0103, 30}, {0x0112, 4},  {0x0143, 10}, {0x014F, 6},  {0x0151, 6},  {0x0159, 54}, {0x0178, 4},
    {0x0187, 6},  {0x0193, 2},  {0x01FB, 56}, {0x0203, 10}, {0x0208, 14}, {0x02F1, 2},  {0x0360, 19},
    {0x0363, 5},  {0x0369, 7},  {0x0437, 6},  {0x0438, 10}, {0x0439, 8},  {0x07EC, 26}, {0x083C, 10},
    {0x0886, 6},  {0x0887, 6},  {0x08D4, 8},  {0x0964, 6},  {0x0998, 8},  {0x0A39, 36}, {0x0B62, 6},
    {0x0B60, 54}, {0x0B63, 54},
    {0x00B8, 7},  {0x00B9, 6},  {0x0146, 6},  {0x00B2, 3},
    {0x0096, VARIABLE}, {0x00D5, VARIABLE}, {0x00DE, VARIABLE}, {0x00F3, VARIABLE}, {0x0108, VARIABLE},
    {0x017E, VARIABLE}, {0x01D5, VARIABLE},
};
// clang-format on

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Reads the lowest byte first, whatever the host's byte order: 39 30 00 00 gives 12345. Each byte
// is widened before the shift, as a top byte of 0x80 or more would not fit a signed int after
// shifting by 24.
uint32_t rd32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
// For fixed-width text fields that are padded with zeros. It stops at the first zero, but a field
// filled to its full width has none, so n is the limit: 24 non-zero bytes give 24 characters.
std::string field(const uint8_t* p, size_t n)
{
    size_t len = 0;
    while (len < n && p[len] != 0)
        ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}
std::string hex16(uint16_t id)
{
    // Six characters and the closing zero take seven bytes, so eight are enough for every 16-bit
    // id.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", id);
    return text;
}

// Cells for `count` monsters: the six fixed spots first, then the walkable cells nearest the
// spawn point (by ring, row by row within a ring) that are neither a spot, the spawn point, the
// portal's nor the ferryman's cell. Fewer when the map runs out of cells.
std::vector<std::pair<uint16_t, uint16_t>> monster_spots(int count)
{
    // The order of the result matters: start() derives a monster's id and name from its position
    // in this list.
    std::vector<std::pair<uint16_t, uint16_t>> out;
    // A negative count is treated as zero, since as a size it would become an enormous number.
    const size_t want = static_cast<size_t>(std::max(count, 0));
    for (const sample_world::Cell& s : sample_world::MONSTER_SPOTS)
        if (out.size() < want)
            out.push_back({s.x, s.y});
    const int cx = sample_world::SPAWN_X, cy = sample_world::SPAWN_Y;
    const int reach = std::max(sample_world::MAP_WIDTH, sample_world::MAP_HEIGHT);
    // A ring holds the cells whose larger distance in x or y equals its number: 8 cells in ring 1,
    // 16 in ring 2. Ring 0, the spawn point, is left out by starting at 1. The limit ends the
    // search on a map too small for the wanted count.
    for (int ring = 1; ring < reach && out.size() < want; ++ring)
        for (int y = cy - ring; y <= cy + ring && out.size() < want; ++y)
            for (int x = cx - ring; x <= cx + ring && out.size() < want; ++x) {
                // The two loops run over the whole square, so inner cells, which belong to earlier
                // rings, are passed over here.
                if (std::max(std::abs(x - cx), std::abs(y - cy)) != ring || !sample_world::walkable(x, y))
                    continue;
                // The conversion to unsigned comes after the walkable test, because x and y can be
                // negative when a ring reaches past the map's edge.
                const std::pair<uint16_t, uint16_t> cell{static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
                const bool taken = std::find(out.begin(), out.end(), cell) != out.end() ||
                                   (x == sample_world::WARP_X && y == sample_world::WARP_Y) ||
                                   (x == LocalServer::NPC_X && y == LocalServer::NPC_Y);
                if (!taken)
                    out.push_back(cell);
            }
    return out;
}

} // namespace

// State of one socket, not of one player: a client that opens a new connection for the next phase
// starts with a fresh one and has to name its account again.
struct LocalServer::Connection {
    platform::SocketHandle socket = platform::INVALID_SOCKET_HANDLE;
    // May end in the middle of a packet. The rest stays here until a later step() has received the
    // missing bytes.
    std::vector<uint8_t> in; // received bytes not yet handled
    // Set by enter_map_(). Besides choosing who gets map events, it changes the length step()
    // expects for the two palette packets.
    bool in_map = false;     // the map server's part: entered the map
    // Cleared by warp_() and set again by packet 0x007D. Most events are held back while it is
    // false, so that they do not reach a client in the middle of changing maps.
    bool map_loaded = false; // the client acknowledged the map load
    uint32_t account_id = 0;
    uint32_t char_id = 0;
    std::string user;                   // account name (login) or the character's name (later phases)
    // Jumps to the target as soon as a walk is accepted. The cells on the way are not tracked.
    uint16_t x = sample_world::SPAWN_X; // the player's cell on the map
    uint16_t y = sample_world::SPAWN_Y;
    // Kept without the ".gat" ending that is added when a map name is sent, so that it compares
    // equal to the names in sample_world.
    std::string map = sample_world::MAP_NAME; // the map the player is on
    uint32_t knife_worn = 0;                  // where the knife is worn; 0 carried
    // Belongs to the connection, not to the character, so a new connection starts again at
    // STATUS_HP.
    int32_t hp = LocalServer::STATUS_HP;      // the player's HP; 0 dead
};

// =============================================================================================
// Set-up
// =============================================================================================

LocalServer::LocalServer(Report report) : report_(std::move(report)) {}

// Connections hold plain socket handles that are not closed by themselves, so each has to be
// closed here along with the listening socket.
LocalServer::~LocalServer()
{
    for (auto& c : connections_)
        platform::tcp_close(c->socket);
    platform::tcp_close(listener_);
}

// Call this once, before step(), with monster_count and wander_every_ms already set, because the
// monsters are made here. It returns false when listening fails, with the reason left to
// tcp_listen_loopback in error.
bool LocalServer::start(uint16_t port, std::string* error)
{
    listener_ = platform::tcp_listen_loopback(port, &port_, error);
    if (listener_ == platform::INVALID_SOCKET_HANDLE)
        return false;
    // The zero point for tick_(), and with it for the times in packets and for the monsters'
    // moves.
    started_ms_ = platform::steady_ms();
    // The monsters stand on walkable cells around the spawn point: six fixed spots, then (for a
    // crowd) the nearest free walkable cells, ring by ring.
    const std::vector<std::pair<uint16_t, uint16_t>> spots = monster_spots(monster_count);
    for (size_t i = 0; i < spots.size(); ++i) {
        Monster m;
        m.id = 110000001u + static_cast<uint32_t>(i);
        // Every id from the ferryman's upwards is moved up by one, not just the one that collides,
        // so the ids stay distinct: NPC_ID becomes NPC_ID + 1 and the next one NPC_ID + 2.
        if (m.id >= NPC_ID) // a crowd's ids pass over the ferryman's
            ++m.id;
        m.x = spots[i].first;
        m.y = spots[i].second;
        m.name = "Sandcrawler " + std::to_string(i + 1);
        // Spreads out the first moves so that a crowd does not set off at once. With
        // wander_every_ms at 1000 the first three monsters start after 500, 1000 and 1500 ms.
        m.next_move_ms = wander_every_ms * static_cast<uint32_t>(i + 1) / 2;
        monsters_.push_back(m);
    }
    return true;
}

// Milliseconds since start(), cut to the 32 bits the packets carry. The count wraps around after
// about 49 days.
uint32_t LocalServer::tick_() const { return static_cast<uint32_t>(platform::steady_ms() - started_ms_); }

// =============================================================================================
// The loop
// =============================================================================================

void LocalServer::step(int wait_ms)
{
    // Done first, so that a client that has just connected can have its first packets handled in
    // the same step.
    accept_();
    bool any = false;
    // The index moves on only at the end of the body. After an erase the next connection has slid
    // into position i and must not be passed over.
    for (size_t i = 0; i < connections_.size();) {
        Connection& c = *connections_[i];
        const size_t before = c.in.size();
        if (!read_(c)) {
            // The number is the position in the list at this moment. Connections behind a closed
            // one move down, so the same client can later be reported under a smaller number.
            report_("closed " + std::to_string(i));
            platform::tcp_close(c.socket);
            connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        any = any || c.in.size() != before;
        // Whole packets, in order.
        while (c.in.size() >= 2) {
            const uint16_t id = rd16(c.in.data());
            const auto known = CLIENT_PACKETS.find(id);
            if (known == CLIENT_PACKETS.end()) {
                // Without a known length there is no way to tell where the next packet starts, so
                // everything received so far has to go.
                report_("unknown packet " + hex16(id) + "; " + std::to_string(c.in.size()) + " bytes dropped");
                c.in.clear();
                break;
            }
            // For VARIABLE the conversion of -1 gives a huge number, which is replaced by the
            // packet's own length before it is used.
            size_t n = static_cast<size_t>(known->second);
            // The own palettes carry the character id only before the map: 54 bytes there, 50 after.
            if ((id == 0x0B60 || id == 0x0B63) && c.in_map)
                n = 50;
            if (known->second == VARIABLE) {
                // The length field at +2 has not fully arrived yet, so the packet waits for more
                // bytes.
                if (c.in.size() < 4)
                    break;
                n = rd16(c.in.data() + 2);
                // The length counts the four bytes of id and length too. A value of 0 would take
                // nothing from the buffer and keep this loop turning forever.
                if (n < 4) {
                    report_("bad length in " + hex16(id) + "; connection closed");
                    c.in.clear();
                    break;
                }
            }
            if (c.in.size() < n)
                break;
            // Copied out before the buffer is shortened, because erasing moves the remaining bytes
            // and would leave a pointer into the buffer aimed at the next packet.
            std::vector<uint8_t> packet(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(n));
            c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(n));
            handle_(c, packet.data(), packet.size());
        }
        ++i;
    }
    wander_();
    // Sleeps only when no connection has received anything, and then for 5 ms at most, however
    // large wait_ms is. A caller that wants to wait longer has to call step() again.
    if (!any && wait_ms > 0)
        platform::sleep_ms(static_cast<uint32_t>(std::min(wait_ms, 5)));
}

void LocalServer::accept_()
{
    // Takes all waiting clients in one go, until tcp_accept has no further socket.
    for (;;) {
        platform::SocketHandle s = platform::tcp_accept(listener_, 0);
        if (s == platform::INVALID_SOCKET_HANDLE)
            return;
        // Held by pointer, so a Connection keeps its address when the list grows or loses other
        // entries, and the references passed between the methods stay good.
        auto c = std::make_unique<Connection>();
        c->socket = s;
        connections_.push_back(std::move(c));
        report_("accepted " + std::to_string(connections_.size() - 1));
    }
}

bool LocalServer::read_(Connection& c)
{
    // Returns true when there is nothing more to read for now, and false when the connection is to
    // be closed. step() then throws away whatever was still unhandled.
    uint8_t buf[8192];
    for (;;) {
        bool closed = false;
        std::string error;
        const int64_t n = platform::tcp_recv(c.socket, buf, sizeof buf, &closed, &error);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        c.in.insert(c.in.end(), buf, buf + n);
        // The limit is 1 MiB. It is tested after each piece is added, so the buffer can go beyond
        // it by at most one piece of 8192 bytes.
        if (c.in.size() > (1u << 20)) // a peer that floods us goes
            return false;
    }
}

void LocalServer::send_(Connection& c, const std::vector<uint8_t>& bytes)
{
    // Keeps sending until all bytes are out, since one call may take only a part of them. It
    // returns nothing, so a caller does not learn of a failure.
    size_t sent = 0;
    const uint64_t start = platform::steady_ms();
    while (sent < bytes.size()) {
        std::string error;
        const int64_t n = platform::tcp_send(c.socket, bytes.data() + sent, bytes.size() - sent, &error);
        if (n < 0)
            return;
        if (n == 0) {
            // The 5 seconds count from the start of the call, not from the last progress. The
            // server does nothing else meanwhile, so one client that stops reading holds up the
            // others for that long.
            if (platform::steady_ms() - start > 5000)
                return;
            platform::tcp_wait_writable(c.socket, 50);
            continue;
        }
        sent += static_cast<size_t>(n);
    }
}

// =============================================================================================
// Packets
// =============================================================================================

void LocalServer::handle_(Connection& c, const uint8_t* p, size_t n)
{
    // step() passes only complete packets, so for fixed-size ids the offsets used below are
    // covered by the length table: the login has 55 bytes, and its last field is p[54].
    const uint16_t id = rd16(p);
    switch (id) {
    case 0x0064: { // login: version, name, password (24 bytes each), client type
        c.user = field(p + 6, 24);
        // The password is used for the comparison only. The report gets its length, not its text.
        const std::string password = field(p + 30, 24);
        // With refused_password left empty no login is refused, not even one with an empty
        // password.
        const bool refused = !refused_password.empty() && password == refused_password;
        report_("0x0064 login version=" + std::to_string(rd32(p + 2)) + " user=" + c.user +
                " password_bytes=" + std::to_string(password.size()) + " client_type=" + std::to_string(p[54]) +
                (refused ? " refused" : ""));
        if (refused) {
            const std::vector<uint8_t> refusal = {0x6A, 0x00, 1}; // 0x006A, code 1: wrong password
            send_(c, refusal);
            break;
        }
        // A name that has logged in before gets its old account id back, and with it the
        // characters made earlier. The counter moves on only for a new name.
        auto [account, added] = accounts_.try_emplace(c.user, next_account_);
        if (added)
            ++next_account_;
        c.account_id = account->second;
        // Names the loopback address and this server's own port as the character server, so the
        // next phase comes back here.
        send_(c, fixtures::login_accept_0ac4(c.account_id, 0x1111, 0x2222, 1, fixtures::LOOPBACK_IP, port_).bytes());
        break;
    }
    case 0x0065: { // character server entry: account id, session ids, sex
        c.account_id = rd32(p + 2);
        report_("0x0065 char server entry account=" + std::to_string(c.account_id));
        // The account id goes out as four bare bytes with no packet id in front, ahead of the
        // character list.
        fixtures::ByteWriter echo;
        echo.u32(c.account_id);
        send_(c, echo.bytes());
        send_(c, fixtures::char_list_006b(characters_(c.account_id)).bytes());
        break;
    }
    case 0x0066: { // character select: slot
        report_("0x0066 select slot=" + std::to_string(p[2]));
        for (const fixtures::FakeChar& ch : characters_(c.account_id))
            if (ch.slot == p[2])
                c.char_id = ch.char_id;
        // Sends the client to the map server, which is again this port. The ".gat" ending is added
        // for the client only.
        send_(c, fixtures::map_handover_0071(c.char_id, std::string(sample_world::MAP_NAME) + ".gat",
                                             fixtures::LOOPBACK_IP, port_)
                     .bytes());
        break;
    }
    case 0x0A39: // create a character
        create_char_(c, p);
        break;
    case 0x01FB: // delete a character
        delete_char_(c, p);
        break;
    case 0x08D4: // move a character to another slot
        move_char_(c, p);
        break;
    case 0x0360: // map server entry: account, character, session id, tick, sex
        // The map phase can arrive on a connection that has seen no login, where both ids are
        // still 0, so they are taken from the packet.
        c.account_id = rd32(p + 2);
        c.char_id = rd32(p + 6);
        report_("0x0360 map entry account=" + std::to_string(c.account_id) + " char=" + std::to_string(c.char_id));
        enter_map_(c);
        break;
    case 0x007D:
        c.map_loaded = true;
        report_("0x007D map loaded map=" + c.map);
        send_status_(c);
        send_gear_(c);
        // The portal, the monsters and the ferryman exist only on the first map. On any other map
        // the client gets no more than its own status and gear.
        if (c.map != sample_world::MAP_NAME)
            break;
        spawn_portal_(c, PORTAL_ID, sample_world::WARP_X, sample_world::WARP_Y);
        // Sends the monsters where they stand now. They wander even when nobody is connected, so
        // these can differ from the cells chosen in start().
        for (const Monster& m : monsters_) {
            fixtures::SpawnFields f;
            f.id = 0x09FF;
            f.type = 5; // monster
            f.game_id = m.id;
            f.job = static_cast<uint16_t>(sample_world::MONSTER_CLASS);
            f.x = m.x;
            f.y = m.y;
            f.max_hp = 50;
            f.hp = 50;
            f.base_level = 3;
            f.name = m.name;
            send_(c, fixtures::spawn_packet(f).bytes());
        }
        spawn_npc_(c);
        break;
    case 0x0363: { // walk to a cell (packed)
        // The two coordinates are packed as 10 bits each, so they run from 0 to 1023. The bytes 19
        // 06 40 (hex) give x = 25 * 4 + 0 = 100 and y = 6 * 16 + 4 = 100; the low four bits of the
        // last byte are not used.
        const uint16_t tx = static_cast<uint16_t>((p[2] << 2) | (p[3] >> 6));
        const uint16_t ty = static_cast<uint16_t>(((p[3] & 0x3F) << 4) | (p[4] >> 4));
        // A refused walk is only reported. The client gets no answer and the stored cell stays as
        // it was.
        const bool ok = sample_world::walkable_on(c.map, tx, ty) && c.hp > 0 && !refuse_walks; // the dead do not walk
        report_("0x0363 walk to=" + std::to_string(tx) + "," + std::to_string(ty) + (ok ? "" : " refused"));
        if (ok) {
            // Has to go out before c.x and c.y change, because the answer carries both the old
            // cell and the new one.
            send_(c, fixtures::walk_ack_0087(tick_(), c.x, c.y, tx, ty).bytes());
            c.x = tx;
            c.y = ty;
            // Only the target of the walk is compared, so a path that merely crosses the portal's
            // cell does not warp the player.
            if (c.map == sample_world::MAP_NAME && tx == sample_world::WARP_X && ty == sample_world::WARP_Y)
                warp_(c, sample_world::MAP2_NAME, sample_world::MAP2_SPAWN_X, sample_world::MAP2_SPAWN_Y);
        }
        break;
    }
    case 0x0886: // client tick
        send_(c, fixtures::server_tick_007f(tick_()).bytes());
        break;
    case 0x0887: { // name request
        const uint32_t who = rd32(p + 2);
        std::string name = who == c.account_id ? "Wanderer" : who == NPC_ID ? "Ferryman#harbor" : "";
        for (const Monster& m : monsters_)
            if (m.id == who)
                name = m.name;
        // An id that is neither the player, the ferryman nor a living monster gets no answer.
        if (!name.empty())
            send_(c, fixtures::names_0a30(who, name, "", "", "").bytes());
        break;
    }
    case 0x0187: // keep-alive
        break;
    case 0x0090: // NPC click: game id, a zero byte
        report_("0x0090 npc click npc=" + std::to_string(rd32(p + 2)));
        // A click on anything but the ferryman, a portal for example, is reported and goes no
        // further.
        if (rd32(p + 2) == NPC_ID)
            npc_talk_(c, 0x0090, p);
        break;
    case 0x00B9: // conversation: next
    case 0x00B8: // conversation: menu answer
    case 0x0146: // conversation: close
    case 0x0143: // conversation: number answer
    case 0x01D5: // conversation: text answer
        npc_talk_(c, id, p);
        break;
    case 0x00D9: // join a chat room: room id, password (8 bytes; only its length is reported)
        report_("0x00D9 join room=" + std::to_string(rd32(p + 2)) +
                " password_bytes=" + std::to_string(field(p + 6, 8).size()));
        break;
    case 0x00F3: // public chat: length, "name : text"
        report_chat_(c, p, n);
        break;
    case 0x0369: // action request: target, action (2 sit, 3 stand)
        report_action_(c, p);
        break;
    case 0x0998: // equip: inventory index, positions
        equip_(c, p);
        break;
    case 0x00B2: // restart: 0 back to the save point after death, 1 back to character select
        restart_(c, p[2]);
        break;
    case 0x0438: // a skill on a ground cell: level, skill, x, y
        report_("0x0438 ground skill skill=" + std::to_string(rd16(p + 4)) + " lv=" + std::to_string(rd16(p + 2)) +
                " at=" + std::to_string(rd16(p + 6)) + "," + std::to_string(rd16(p + 8)));
        break;
    default:
        // Reached by ids that have a length in the table but no case here, such as 0x0096. Their
        // bytes are taken off the buffer, so the packets behind them are still read correctly.
        report_(hex16(id) + " ignored (" + std::to_string(n) + " bytes)");
        break;
    }
}

// The own numbers the status panel shows.
void LocalServer::send_status_(Connection& c)
{
    // HP comes from the connection while the other three are constants. Since this runs at every
    // map load, the panel shows the present HP after hits or a respawn too.
    const std::pair<uint16_t, int32_t> values[] = {{6, STATUS_MAX_HP}, {5, c.hp}, {8, STATUS_MAX_SP}, {7, STATUS_SP}};
    for (const auto& [param, value] : values) {
        fixtures::ByteWriter w;
        w.u16(0x00B0).u16(param).i32(value);
        send_(c, w.bytes());
    }
}

// The equipment list: the knife, worn or carried.
void LocalServer::send_gear_(Connection& c)
{
    fixtures::ByteWriter w;
    // The length is 4 bytes of header and one entry of 57: 5 for index, id and type, 9 for the
    // positions and the byte after them, 8 for the cards and 35 for the rest. A field added below
    // must change this number too.
    w.u16(0x0A0D).u16(4 + 57);
    w.u16(static_cast<uint16_t>(sample_world::KNIFE_INDEX)).u16(sample_world::KNIFE_ID).u8(4);
    w.u32(sample_world::KNIFE_POSITIONS).u32(c.knife_worn).u8(0);
    w.u16(sample_world::KNIFE_CARD).zeros(6);                         // cards: one in the first slot
    w.zeros(4 + 2).u16(sample_world::KNIFE_ID).u8(0).zeros(25).u8(1); // sprite, no options, identified
    send_(c, w.bytes());
}

// Wears the knife where asked when that is its place; anything else is refused.
void LocalServer::equip_(Connection& c, const uint8_t* p)
{
    const int16_t index = static_cast<int16_t>(rd16(p + 2));
    const uint32_t positions = rd32(p + 4);
    // The positions are a set of bits, and one bit in common with the knife's own positions is
    // enough. The knife is then worn at all its positions, whatever subset was asked for.
    const bool ok = index == sample_world::KNIFE_INDEX && (positions & sample_world::KNIFE_POSITIONS) != 0;
    report_("0x0998 equip index=" + std::to_string(index) + " positions=" + std::to_string(positions) +
            (ok ? "" : " refused"));
    if (ok)
        c.knife_worn = sample_world::KNIFE_POSITIONS;
    fixtures::ByteWriter w;
    // On success the answer carries the knife's positions, its id and result 0. On refusal it
    // returns the positions asked for, id 0 and result 1.
    w.u16(0x0999).u16(static_cast<uint16_t>(index)).u32(ok ? sample_world::KNIFE_POSITIONS : positions);
    w.u16(ok ? sample_world::KNIFE_ID : 0).u8(ok ? 0 : 1);
    send_(c, w.bytes());
}

void LocalServer::report_chat_(Connection&, const uint8_t* p, size_t n)
{
    // n - 4 cannot go below zero, because step() lets no variable packet shorter than 4 bytes
    // through.
    report_("0x00F3 chat text=" + field(p + 4, n - 4));
}

// The stance answer goes to the player as the action packet of its own id.
void LocalServer::report_action_(Connection& c, const uint8_t* p)
{
    const uint8_t action = p[6];
    report_("0x0369 action type=" + std::to_string(action));
    // Actions 0 and 7 are both treated as an attack on the target at +2. Other numbers, apart from
    // sitting and standing, are only reported.
    if (action == 0 || action == 7)
        answer_attack_(c, rd32(p + 2));
    if (action == 2 || action == 3) {
        fixtures::ByteWriter w;
        // The player's own account id is the one that acts and the target is 0. The packet goes
        // only to the player who asked, so other clients do not see the change.
        w.u16(0x008A).u32(c.account_id).u32(0).u32(tick_()).u32(0).u32(0).u16(0).u16(0).u8(action).u16(0);
        send_(c, w.bytes());
    }
}

void LocalServer::enter_map_(Connection& c)
{
    // From here on the shorter palette packets are expected. map_loaded stays as it is until the
    // client sends 0x007D, so map events wait until then.
    c.in_map = true;
    c.map = sample_world::MAP_NAME;
    c.x = sample_world::SPAWN_X;
    c.y = sample_world::SPAWN_Y;
    send_(c, fixtures::map_session_id_0283(c.account_id).bytes());
    send_(c, fixtures::map_accept(0x02EB, c.x, c.y, 0).bytes());
    // The hero's health: full (parameters 6 maximum HP, 5 HP, 8 maximum SP, 7 SP).
    for (const auto& [param, value] : {std::pair<uint16_t, uint32_t>{6, 120}, {5, 120}, {8, 40}, {7, 40}}) {
        fixtures::ByteWriter w;
        w.u16(0x00B0).u16(param).u32(value);
        send_(c, w.bytes());
    }
}

void LocalServer::spawn_portal_(Connection& c, uint32_t id, uint16_t x, uint16_t y)
{
    fixtures::SpawnFields f;
    f.id = 0x09FF;
    f.type = 6; // event NPC
    // The fixed portal and the one from show_portal() share this method and differ only in id and
    // cell.
    f.game_id = id;
    f.job = static_cast<uint16_t>(sample_world::WARP_CLASS);
    f.x = x;
    f.y = y;
    f.name = "Portal";
    send_(c, fixtures::spawn_packet(f).bytes());
}

// Shows a second portal to those now on the first map, under its own id so that the fixed one
// stays. It is not remembered: a client that loads the map later does not get it, and walking onto
// it does not warp.
void LocalServer::show_portal(uint16_t x, uint16_t y)
{
    for (auto& c : connections_)
        if (c->in_map && c->map_loaded && c->map == sample_world::MAP_NAME)
            spawn_portal_(*c, PORTAL_ID + 1, x, y);
    report_("portal shown " + std::to_string(x) + "," + std::to_string(y));
}

void LocalServer::warp_(Connection& c, const std::string& map, uint16_t x, uint16_t y)
{
    c.map = map;
    // Stops map events for this client until it reports the new map as loaded. That report is also
    // what triggers the spawns of the new map.
    c.map_loaded = false;
    c.x = x;
    c.y = y;
    report_("warp to=" + map + " " + std::to_string(x) + "," + std::to_string(y));
    send_(c, fixtures::server_warp_0091(map + ".gat", x, y).bytes());
}

// Also reaches clients whose last map change is not yet acknowledged. The map name is given
// without its ending, and the cell is sent as it is, with no test that it can be walked on.
void LocalServer::warp_all(const std::string& map, uint16_t x, uint16_t y)
{
    for (auto& c : connections_)
        if (c->in_map)
            warp_(*c, map, x, y);
}

// An attack on a monster of the map: the player's blow comes back as its action packet, and
// fells the monster (it leaves the map, dead, for every player there).
void LocalServer::answer_attack_(Connection& c, uint32_t target)
{
    const auto m =
        std::find_if(monsters_.begin(), monsters_.end(), [target](const Monster& x) { return x.id == target; });
    // A target that is already gone is nothing unusual, for example when a second attack was under
    // way as the monster fell. It gets no answer.
    if (m == monsters_.end() || !c.in_map || !c.map_loaded)
        return;
    // Goes out before the vanish packet, so the client still knows the monster when it learns of
    // the blow. One blow is enough, whatever HP was shown.
    send_(c, fixtures::action_08c8(c.account_id, target, tick_(), 300, 200, ATTACK_DAMAGE, 1, 0, 0).bytes());
    report_("damage sent " + std::to_string(c.account_id) + " -> " + std::to_string(target) + " " +
            std::to_string(ATTACK_DAMAGE));
    for (auto& other : connections_)
        if (other->in_map && other->map_loaded && other->map == sample_world::MAP_NAME)
            send_(*other, fixtures::vanish_0080(target, 1).bytes());
    report_("monster died " + std::to_string(target));
    // Comes last, as m is not usable afterwards. The monsters behind it move down one place, so an
    // index given to monster_say() or monster_hp() then means a different monster.
    monsters_.erase(m);
}

// Shows a blow from each loaded player against the first monster in the list. The monster is
// neither changed nor removed, unlike in answer_attack_(). The result is false when there is no
// monster or nobody to send to.
bool LocalServer::player_hits_monster(int32_t damage)
{
    if (monsters_.empty())
        return false;
    bool any = false;
    for (auto& c : connections_) {
        if (!c->in_map || !c->map_loaded)
            continue;
        send_(*c, fixtures::action_08c8(c->account_id, monsters_[0].id, tick_(), 300, 200, damage, 1, 0, 0).bytes());
        report_("damage sent " + std::to_string(c->account_id) + " -> " + std::to_string(monsters_[0].id) + " " +
                std::to_string(damage));
        any = true;
    }
    return any;
}

// Strikes every living player on the first map at once, not one chosen player. The result tells
// whether anyone was hit.
bool LocalServer::monster_hits_player(size_t index, int32_t damage)
{
    if (index >= monsters_.size())
        return false;
    const Monster& m = monsters_[index];
    bool any = false;
    for (auto& c : connections_) {
        if (!c->in_map || !c->map_loaded || c->map != sample_world::MAP_NAME || c->hp <= 0)
            continue;
        send_(*c, fixtures::action_08c8(m.id, c->account_id, tick_(), 400, 300, damage, 1, 0, 0).bytes());
        // Negative damage counts as 0 and the HP stops at 0: 30 HP and a hit of 50 leave 0. The
        // action packet above still carries the number as it was given.
        c->hp = std::max<int32_t>(0, c->hp - std::max<int32_t>(0, damage));
        fixtures::ByteWriter w;
        w.u16(0x00B0).u16(5).i32(c->hp);
        send_(*c, w.bytes());
        report_("monster hit " + std::to_string(m.id) + " -> " + std::to_string(c->account_id) + " " +
                std::to_string(damage) + " hp=" + std::to_string(c->hp));
        // Happens once for each death, because players at 0 HP are passed over at the top of the
        // loop until restart_() gives them HP again.
        if (c->hp == 0) {
            // The fallen player leaves the sight of everyone around, itself included.
            for (auto& other : connections_)
                if (other->in_map && other->map_loaded && other->map == c->map)
                    send_(*other, fixtures::vanish_0080(c->account_id, 1).bytes());
            report_("player died " + std::to_string(c->account_id));
        }
        any = true;
    }
    return any;
}

// Back to the save point (the second map) with full HP, or an acknowledged return to
// character select.
void LocalServer::restart_(Connection& c, uint8_t type)
{
    // Only acknowledges the wish. The connection keeps its state, and it is left to the client to
    // go on from there. Any type other than 1 is handled as a respawn.
    if (type == 1) {
        report_("0x00B2 restart to character select");
        send_(c, {0xB3, 0x00, 1});
        return;
    }
    report_("0x00B2 respawn hp=" + std::to_string(c.hp));
    // A living player, or one that is not on a map, is reported but changes nothing, so the packet
    // cannot be used to heal or to travel.
    if (!c.in_map || c.hp > 0)
        return;
    // Set before the warp, because the status sent when the new map has loaded is taken from this
    // value. It also lets the player walk again.
    c.hp = STATUS_MAX_HP;
    fixtures::ByteWriter w;
    w.u16(0x00B0).u16(5).i32(c.hp);
    send_(c, w.bytes());
    warp_(c, sample_world::MAP2_NAME, sample_world::MAP2_SPAWN_X, sample_world::MAP2_SPAWN_Y);
}

void LocalServer::ask_ground_skill(uint16_t skill, uint16_t level)
{
    for (auto& c : connections_) {
        if (!c->in_map || !c->map_loaded)
            continue;
        // The skill is learned (a ground skill of range 9), then the server asks to aim it.
        fixtures::ByteWriter list;
        // One entry takes 37 bytes: 12 for the five numbers, 24 for the name and 1 at the end. The
        // 4 are the packet's id and length.
        list.u16(0x010F).u16(4 + 37).u16(skill).u32(2).u16(level).u16(20).u16(GROUND_SKILL_RANGE);
        // The name has 11 letters and is filled up with 13 zeros to its fixed width of 24. Another
        // name needs another count here.
        list.raw("Meteor Rain").zeros(24 - 11).u8(0);
        send_(*c, list.bytes());
        fixtures::ByteWriter aim;
        // The packet is 39 bytes long and 10 of them are written before the filling. The client's
        // answer is 0x0438, which handle_() only reports.
        aim.u16(0x0147).u16(skill).u32(2).u16(level).zeros(39 - 10);
        send_(*c, aim.bytes());
        report_("aim request skill=" + std::to_string(skill) + " lv=" + std::to_string(level));
    }
}

// Only tells the clients a value. No HP is stored for a monster, so a client that loads the map
// later sees 50 of 50 again. The result is false for a bad index or when nobody is there to see
// it.
bool LocalServer::monster_hp(size_t index, int32_t hp)
{
    if (index >= monsters_.size())
        return false;
    bool any = false;
    for (auto& c : connections_) {
        if (!c->in_map || !c->map_loaded || c->map != sample_world::MAP_NAME)
            continue;
        fixtures::ByteWriter w;
        w.u16(0x0977).u32(monsters_[index].id).i32(hp).i32(50);
        send_(*c, w.bytes());
        report_("monster hp sent " + std::to_string(monsters_[index].id) + " " + std::to_string(hp) + "/50");
        any = true;
    }
    return any;
}

// ---- the account's characters ----------------------------------------------------------------

std::vector<fixtures::FakeChar>& LocalServer::characters_(uint32_t account_id)
{
    auto [it, added] = characters_by_account_.try_emplace(account_id);
    // Only the first look at an account creates the default character. An account whose characters
    // have all been deleted has an empty list but is not new, so nothing is added again.
    if (added) {
        fixtures::FakeChar hero;
        // The counter is shared by all accounts and only goes up, so an id is not handed out again
        // after a deletion.
        hero.char_id = next_char_++;
        hero.name = "Wanderer";
        hero.base_level = 1;
        hero.job_level = 1;
        hero.sex = 1;
        hero.zeny = 500;
        it->second.push_back(hero);
    }
    return it->second;
}

// 0x0A39: name (24 bytes) at +2, slot +26, hair colour +27, hair style +29, job +31, sex +35.
// Answers 0x006D with the new character, or 0x006E code 0 when the name is taken.
void LocalServer::create_char_(Connection& c, const uint8_t* p)
{
    const std::string name = field(p + 2, 24);
    std::vector<fixtures::FakeChar>& chars = characters_(c.account_id);
    // Looks only through this account's own characters, so two accounts can each have one of the
    // same name.
    const bool taken = std::any_of(chars.begin(), chars.end(), [&](const auto& ch) { return ch.name == name; });
    // Hair is reported as style, then colour, the reverse of their order in the packet.
    report_("0x0A39 create name=" + name + " slot=" + std::to_string(p[26]) + " hair=" + std::to_string(rd16(p + 29)) +
            "/" + std::to_string(rd16(p + 27)) + " job=" + std::to_string(rd16(p + 31)) +
            " sex=" + std::to_string(p[35]) + (taken ? " refused" : ""));
    if (taken) {
        send_(c, {0x6E, 0x00, 0});
        return;
    }
    fixtures::FakeChar ch;
    ch.char_id = next_char_++;
    ch.name = name;
    ch.slot = p[26];
    ch.hair_color = rd16(p + 27);
    ch.hair_style = rd16(p + 29);
    ch.job = rd16(p + 31);
    ch.sex = p[35];
    ch.base_level = 1;
    ch.job_level = 1;
    chars.push_back(ch);
    send_(c, fixtures::char_created_006d(ch).bytes());
}

// 0x01FB: character id at +2. Answers 0x006F, or 0x0070 code 1 for an unknown character.
void LocalServer::delete_char_(Connection& c, const uint8_t* p)
{
    const uint32_t id = rd32(p + 2);
    std::vector<fixtures::FakeChar>& chars = characters_(c.account_id);
    const auto it = std::find_if(chars.begin(), chars.end(), [&](const auto& ch) { return ch.char_id == id; });
    // Reported before the erase, as the iterator is what tells whether the character was found.
    report_("0x01FB delete char=" + std::to_string(id) + (it == chars.end() ? " refused" : ""));
    if (it == chars.end()) {
        send_(c, {0x70, 0x00, 1});
        return;
    }
    chars.erase(it);
    send_(c, {0x6F, 0x00});
}

// 0x08D4: from slot at +2, to slot at +4. A character in the destination swaps into the
// source. Answers 0x08D5 with reason 0.
void LocalServer::move_char_(Connection& c, const uint8_t* p)
{
    const uint16_t from = rd16(p + 2), to = rd16(p + 4);
    report_("0x08D4 move from=" + std::to_string(from) + " to=" + std::to_string(to));
    for (fixtures::FakeChar& ch : characters_(c.account_id)) {
        // The else is what makes this a swap. Moving from 0 to 2, the character in slot 0 goes to
        // 2 and the one in slot 2 goes to 0; with two separate tests the first would be sent
        // straight back.
        if (ch.slot == from)
            ch.slot = static_cast<uint8_t>(to);
        else if (ch.slot == to)
            ch.slot = static_cast<uint8_t>(from);
    }
    send_(c, {0xD5, 0x08, 0, 0, 0, 0, 0, 0});
}

void LocalServer::wander_()
{
    // Time still runs while the monsters are held. Those whose moment has passed set off in the
    // first step after the release.
    if (hold_monsters)
        return;
    const uint32_t now = tick_();
    for (Monster& m : monsters_) {
        if (now < m.next_move_ms)
            continue;
        // Set before a cell is looked for, so a monster that finds none waits for its next turn
        // instead of trying again at every step. With wander_every_ms at 1000 the pause is 1000 to
        // 1999 ms.
        m.next_move_ms = now + wander_every_ms + static_cast<uint32_t>(rng_() % 1000);
        // A walkable cell up to 3 cells away.
        for (int attempt = 0; attempt < 8; ++attempt) {
            // The remainder is 0 to 6, so the shift is -3 to 3. It is made signed before the
            // subtraction, which in unsigned numbers would wrap around below zero.
            const int tx = m.x + static_cast<int>(rng_() % 7) - 3;
            const int ty = m.y + static_cast<int>(rng_() % 7) - 3;
            // The monster's own cell is no move and counts as a failed try. After eight failures
            // the monster stays where it is until its next turn.
            if ((tx == m.x && ty == m.y) || !sample_world::walkable(tx, ty))
                continue;
            for (auto& c : connections_)
                if (c->in_map && c->map_loaded && c->map == sample_world::MAP_NAME)
                    send_(*c,
                          fixtures::move_0086(m.id, m.x, m.y, static_cast<uint16_t>(tx), static_cast<uint16_t>(ty), now)
                              .bytes());
            // Changed only after the packets are out, as they carry the old cell as the starting
            // point.
            m.x = static_cast<uint16_t>(tx);
            m.y = static_cast<uint16_t>(ty);
            break;
        }
    }
}

void LocalServer::send_time_of_day(uint32_t utc, int32_t zone)
{
    // Being on a map is enough here. Unlike most events, the time also goes to a client that is
    // still loading.
    for (auto& c : connections_)
        if (c->in_map)
            send_(*c, fixtures::server_time_0b67(utc, zone).bytes());
}

void LocalServer::send_weather(uint8_t type, uint8_t intensity)
{
    // Like the time of day, this is sent without waiting for the map to be loaded.
    for (auto& c : connections_)
        if (c->in_map)
            send_(*c, fixtures::weather_0b68(type, intensity, 0, 0, 0).bytes());
}

// =============================================================================================
// The ferryman
// =============================================================================================

void LocalServer::spawn_npc_(Connection& c)
{
    fixtures::SpawnFields f;
    f.id = 0x09FF;
    f.type = 6; // NPC
    f.game_id = NPC_ID;
    f.job = static_cast<uint16_t>(sample_world::NPC_CLASS);
    f.x = NPC_X;
    f.y = NPC_Y;
    f.dir = 4;
    // The same text is the answer to a name request in handle_(), so the two have to be changed
    // together.
    f.name = "Ferryman#harbor";
    send_(c, fixtures::spawn_packet(f).bytes());
}

// Opens the talk as if each loaded client had clicked, on whatever map it is. A null packet is
// allowed because npc_talk_() reads no fields for 0x0090.
void LocalServer::start_npc_talk()
{
    for (auto& c : connections_)
        if (c->in_map && c->map_loaded)
            npc_talk_(*c, 0x0090, nullptr);
}

// One conversation per client: greeting and "next", then the menu, then the farewell and
// "close". Every answer is reported with what it carries.
void LocalServer::npc_talk_(Connection& c, uint16_t answer, const uint8_t* p)
{
    // Must keep the order of the entries in the menu text sent below, because the client answers
    // with a number and not with a name.
    static const char* const DESTINATIONS[] = {"Harbor", "Island", "Stay here"};
    // The text answer has a length at +2, which pushes the id to +4; the others have it at +2. The
    // id read here is only reported: the replies carry the ferryman's own id.
    const uint32_t npc = p && answer != 0x0090 ? rd32(p + (answer == 0x01D5 ? 4 : 2)) : NPC_ID;
    switch (answer) {
    case 0x0090:
        // The picture comes first, then the text, then the signal that offers "next". The client's
        // 0x00B9 leads on to the menu.
        send_(c, fixtures::npc_cutin_01b3(sample_world::NPC_CUTIN, 2).bytes());
        send_(c, fixtures::npc_text_00b4(NPC_ID, "[Ferryman]\nWelcome, traveller. The tide is kind today.").bytes());
        send_(c, fixtures::npc_signal(0x00B5, NPC_ID).bytes());
        break;
    case 0x00B9:
        report_("0x00B9 npc next npc=" + std::to_string(npc));
        send_(c, fixtures::npc_text_00b4(NPC_ID, "Where shall I take you?").bytes());
        send_(c, fixtures::npc_menu_00b7(NPC_ID, "Harbor:Island:Stay here").bytes());
        break;
    case 0x00B8: {
        const uint8_t option = p[6];
        report_("0x00B8 npc menu npc=" + std::to_string(npc) + " option=" + std::to_string(option));
        if (option == 255) { // cancelled: the conversation is over
            // The same packet as on close, so a cancelled menu and a finished talk end alike.
            send_(c, fixtures::npc_cutin_01b3("", 255).bytes());
            break;
        }
        // Options count from 1, so 2 gives "Island". Numbers outside 1 to 3 give "nowhere" and do
        // not reach the array.
        const std::string where = option >= 1 && option <= 3 ? DESTINATIONS[option - 1] : "nowhere";
        send_(c, fixtures::npc_text_00b4(NPC_ID, "A fine choice: " + where + ".").bytes());
        send_(c, fixtures::npc_signal(0x00B6, NPC_ID).bytes());
        break;
    }
    case 0x0146:
        report_("0x0146 npc close npc=" + std::to_string(npc));
        send_(c, fixtures::npc_cutin_01b3("", 255).bytes());
        break;
    case 0x0143:
        // The number is read as signed, so four bytes of FF are reported as -1.
        report_("0x0143 npc number npc=" + std::to_string(npc) +
                " value=" + std::to_string(static_cast<int32_t>(rd32(p + 6))));
        break;
    case 0x01D5: {
        const size_t len = rd16(p + 2);
        // The text starts after 8 bytes of id, length and NPC id. The test keeps a stated length
        // of 8 or less from wrapping around to a huge size; such a packet gives empty text.
        report_("0x01D5 npc text npc=" + std::to_string(npc) + " text=" + field(p + 8, len > 8 ? len - 8 : 0));
        break;
    }
    default:
        break;
    }
}

// =============================================================================================
// Server-side events
// =============================================================================================

void LocalServer::monster_say(size_t index, const std::string& text)
{
    if (index >= monsters_.size())
        return;
    const Monster& m = monsters_[index];
    // Uses the "name : text" form that public chat has as well.
    const std::string line = m.name + " : " + text;
    fixtures::ByteWriter w;
    // The length covers 8 bytes of fields, the line and its closing zero. "Sandcrawler 1 : hi" has
    // 18 characters, which makes 27. The field has 16 bits, so the line has to stay well below 64
    // KB.
    w.u16(0x008D).u16(static_cast<uint16_t>(8 + line.size() + 1)).u32(m.id).raw(line).u8(0);
    for (auto& c : connections_)
        if (c->in_map && c->map_loaded)
            send_(*c, w.bytes());
    report_("monster " + std::to_string(m.id) + " says " + text);
}

void LocalServer::send_own_palette(const std::vector<uint8_t>& offsets48)
{
    // Each client gets the packet with its own account id, so every player sees the change on
    // himself and not on the others.
    for (auto& c : connections_)
        if (c->in_map && c->map_loaded)
            send_(*c, fixtures::palette_packet(0x0B61, c->account_id, offsets48).bytes());
    report_("body palette sent");
}

void LocalServer::send_own_look(uint8_t type, uint16_t value)
{
    // As with the palette, the id differs from client to client, so the packet is built anew for
    // each of them.
    for (auto& c : connections_)
        if (c->in_map && c->map_loaded)
            send_(*c, fixtures::look_change_01d7(c->account_id, type, value, 0).bytes());
    report_("look " + std::to_string(type) + "=" + std::to_string(value) + " sent");
}

// 0x08E2 (27): u8 type, u8 flag, u8 unused, char[16] map, u16 x, u16 y, u16 monster id.
void LocalServer::send_navigation(const std::string& map, uint16_t x, uint16_t y)
{
    fixtures::ByteWriter w;
    w.u16(0x08E2).u8(0).u8(0).u8(0);
    std::string name = map;
    // The field is exactly 16 bytes wide: shorter names are filled with zeros and longer ones cut.
    // Any other size would shift the coordinates behind it.
    name.resize(16, '\0');
    w.raw(name).u16(x).u16(y).u16(0);
    for (auto& c : connections_)
        if (c->in_map && c->map_loaded)
            send_(*c, w.bytes());
    report_("navigation sent " + map + " " + std::to_string(x) + "," + std::to_string(y));
}

void LocalServer::monster_room(size_t index, uint32_t room_id, const std::string& title, uint16_t users, uint16_t limit,
                               bool is_public)
{
    if (index >= monsters_.size())
        return;
    const Monster& m = monsters_[index];
    fixtures::ByteWriter w;
    // The fixed part takes 17 bytes, counting the flag on the next line, and the title is followed
    // by a zero: "Trade" gives 17 + 5 + 1 = 23. The limit is written before the number of users,
    // the reverse of the parameter order.
    w.u16(0x00D7).u16(static_cast<uint16_t>(17 + title.size() + 1)).u32(m.id).u32(room_id).u16(limit).u16(users);
    w.u8(is_public ? 1 : 0).raw(title).u8(0);
    // The room exists only in this packet. A client that loads the map later is not told of it,
    // and a request to join is merely reported by handle_().
    for (auto& c : connections_)
        if (c->in_map && c->map_loaded)
            send_(*c, w.bytes());
    report_("monster " + std::to_string(m.id) + " opens room " + std::to_string(room_id));
}
