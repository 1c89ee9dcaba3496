#include "local_server.h"

#include "fixtures/game_packets.h"
#include "fixtures/map_packets.h"
#include "platform/time.h"
#include "sample_world.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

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
    {0x0096, VARIABLE}, {0x00D5, VARIABLE}, {0x00DE, VARIABLE}, {0x00F3, VARIABLE}, {0x0108, VARIABLE},
    {0x017E, VARIABLE}, {0x01D5, VARIABLE},
};
// clang-format on

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t rd32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
std::string field(const uint8_t* p, size_t n)
{
    size_t len = 0;
    while (len < n && p[len] != 0)
        ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}
std::string hex16(uint16_t id)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", id);
    return text;
}

} // namespace

struct LocalServer::Connection {
    platform::SocketHandle socket = platform::INVALID_SOCKET_HANDLE;
    std::vector<uint8_t> in; // received bytes not yet handled
    bool in_map = false;     // the map server's part: entered the map
    bool map_loaded = false; // the client acknowledged the map load
    uint32_t account_id = 0;
    uint32_t char_id = 0;
    std::string user;                   // account name (login) or the character's name (later phases)
    uint16_t x = sample_world::SPAWN_X; // the player's cell on the map
    uint16_t y = sample_world::SPAWN_Y;
};

// =============================================================================================
// Set-up
// =============================================================================================

LocalServer::LocalServer(Report report) : report_(std::move(report)) {}

LocalServer::~LocalServer()
{
    for (auto& c : connections_)
        platform::tcp_close(c->socket);
    platform::tcp_close(listener_);
}

bool LocalServer::start(uint16_t port, std::string* error)
{
    listener_ = platform::tcp_listen_loopback(port, &port_, error);
    if (listener_ == platform::INVALID_SOCKET_HANDLE)
        return false;
    started_ms_ = platform::steady_ms();
    // The monsters stand on walkable cells around the spawn point.
    const uint16_t spots[][2] = {{16, 16}, {24, 22}, {18, 25}, {8, 20}, {22, 31}, {32, 20}};
    for (int i = 0; i < monster_count && i < 6; ++i) {
        Monster m;
        m.id = 110000001u + static_cast<uint32_t>(i);
        m.x = spots[i][0];
        m.y = spots[i][1];
        m.name = "Sandcrawler " + std::to_string(i + 1);
        m.next_move_ms = wander_every_ms * static_cast<uint32_t>(i + 1) / 2;
        monsters_.push_back(m);
    }
    return true;
}

uint32_t LocalServer::tick_() const { return static_cast<uint32_t>(platform::steady_ms() - started_ms_); }

// =============================================================================================
// The loop
// =============================================================================================

void LocalServer::step(int wait_ms)
{
    accept_();
    bool any = false;
    for (size_t i = 0; i < connections_.size();) {
        Connection& c = *connections_[i];
        const size_t before = c.in.size();
        if (!read_(c)) {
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
                report_("unknown packet " + hex16(id) + "; " + std::to_string(c.in.size()) + " bytes dropped");
                c.in.clear();
                break;
            }
            size_t n = static_cast<size_t>(known->second);
            if (known->second == VARIABLE) {
                if (c.in.size() < 4)
                    break;
                n = rd16(c.in.data() + 2);
                if (n < 4) {
                    report_("bad length in " + hex16(id) + "; connection closed");
                    c.in.clear();
                    break;
                }
            }
            if (c.in.size() < n)
                break;
            std::vector<uint8_t> packet(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(n));
            c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(n));
            handle_(c, packet.data(), packet.size());
        }
        ++i;
    }
    wander_();
    if (!any && wait_ms > 0)
        platform::sleep_ms(static_cast<uint32_t>(std::min(wait_ms, 5)));
}

void LocalServer::accept_()
{
    for (;;) {
        platform::SocketHandle s = platform::tcp_accept(listener_, 0);
        if (s == platform::INVALID_SOCKET_HANDLE)
            return;
        auto c = std::make_unique<Connection>();
        c->socket = s;
        connections_.push_back(std::move(c));
        report_("accepted " + std::to_string(connections_.size() - 1));
    }
}

bool LocalServer::read_(Connection& c)
{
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
        if (c.in.size() > (1u << 20)) // a peer that floods us goes
            return false;
    }
}

void LocalServer::send_(Connection& c, const std::vector<uint8_t>& bytes)
{
    size_t sent = 0;
    const uint64_t start = platform::steady_ms();
    while (sent < bytes.size()) {
        std::string error;
        const int64_t n = platform::tcp_send(c.socket, bytes.data() + sent, bytes.size() - sent, &error);
        if (n < 0)
            return;
        if (n == 0) {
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
    const uint16_t id = rd16(p);
    switch (id) {
    case 0x0064: { // login: version, name, password (24 bytes each), client type
        c.user = field(p + 6, 24);
        c.account_id = next_account_++;
        report_("0x0064 login version=" + std::to_string(rd32(p + 2)) + " user=" + c.user + " password_bytes=" +
                std::to_string(field(p + 30, 24).size()) + " client_type=" + std::to_string(p[54]));
        send_(c, fixtures::login_accept_0ac4(c.account_id, 0x1111, 0x2222, 1, fixtures::LOOPBACK_IP, port_).bytes());
        break;
    }
    case 0x0065: { // character server entry: account id, session ids, sex
        c.account_id = rd32(p + 2);
        report_("0x0065 char server entry account=" + std::to_string(c.account_id));
        fixtures::ByteWriter echo;
        echo.u32(c.account_id);
        send_(c, echo.bytes());
        fixtures::FakeChar hero;
        hero.char_id = 150000 + (c.account_id % 10000);
        hero.name = "Wanderer";
        hero.base_level = 1;
        hero.job_level = 1;
        hero.sex = 1;
        hero.zeny = 500;
        send_(c, fixtures::char_list_006b({hero}).bytes());
        c.char_id = hero.char_id;
        break;
    }
    case 0x0066: // character select: slot
        report_("0x0066 select slot=" + std::to_string(p[2]));
        send_(c, fixtures::map_handover_0071(c.char_id, std::string(sample_world::MAP_NAME) + ".gat",
                                             fixtures::LOOPBACK_IP, port_)
                     .bytes());
        break;
    case 0x0360: // map server entry: account, character, session id, tick, sex
        c.account_id = rd32(p + 2);
        c.char_id = rd32(p + 6);
        report_("0x0360 map entry account=" + std::to_string(c.account_id) + " char=" + std::to_string(c.char_id));
        enter_map_(c);
        break;
    case 0x007D:
        c.map_loaded = true;
        report_("0x007D map loaded");
        send_status_(c);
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
        break;
    case 0x0363: { // walk to a cell (packed)
        const uint16_t tx = static_cast<uint16_t>((p[2] << 2) | (p[3] >> 6));
        const uint16_t ty = static_cast<uint16_t>(((p[3] & 0x3F) << 4) | (p[4] >> 4));
        const bool ok = sample_world::walkable(tx, ty);
        report_("0x0363 walk to=" + std::to_string(tx) + "," + std::to_string(ty) + (ok ? "" : " refused"));
        if (ok) {
            send_(c, fixtures::walk_ack_0087(tick_(), c.x, c.y, tx, ty).bytes());
            c.x = tx;
            c.y = ty;
        }
        break;
    }
    case 0x0886: // client tick
        send_(c, fixtures::server_tick_007f(tick_()).bytes());
        break;
    case 0x0887: { // name request
        const uint32_t who = rd32(p + 2);
        std::string name = who == c.account_id ? "Wanderer" : "";
        for (const Monster& m : monsters_)
            if (m.id == who)
                name = m.name;
        if (!name.empty())
            send_(c, fixtures::names_0a30(who, name, "", "", "").bytes());
        break;
    }
    case 0x0187: // keep-alive
        break;
    case 0x00F3: // public chat: length, "name : text"
        report_chat_(c, p, n);
        break;
    case 0x0369: // action request: target, action (2 sit, 3 stand)
        report_action_(c, p);
        break;
    default:
        report_(hex16(id) + " ignored (" + std::to_string(n) + " bytes)");
        break;
    }
}

// The own numbers the status panel shows.
void LocalServer::send_status_(Connection& c)
{
    const std::pair<uint16_t, int32_t> values[] = {
        {6, STATUS_MAX_HP}, {5, STATUS_HP}, {8, STATUS_MAX_SP}, {7, STATUS_SP}};
    for (const auto& [param, value] : values) {
        fixtures::ByteWriter w;
        w.u16(0x00B0).u16(param).i32(value);
        send_(c, w.bytes());
    }
}

void LocalServer::report_chat_(Connection&, const uint8_t* p, size_t n)
{
    report_("0x00F3 chat text=" + field(p + 4, n - 4));
}

// The stance answer goes to the player as the action packet of its own id.
void LocalServer::report_action_(Connection& c, const uint8_t* p)
{
    const uint8_t action = p[6];
    report_("0x0369 action type=" + std::to_string(action));
    if (action == 2 || action == 3) {
        fixtures::ByteWriter w;
        w.u16(0x008A).u32(c.account_id).u32(0).u32(tick_()).u32(0).u32(0).u16(0).u16(0).u8(action).u16(0);
        send_(c, w.bytes());
    }
}

void LocalServer::enter_map_(Connection& c)
{
    c.in_map = true;
    c.x = sample_world::SPAWN_X;
    c.y = sample_world::SPAWN_Y;
    send_(c, fixtures::map_session_id_0283(c.account_id).bytes());
    send_(c, fixtures::map_accept(0x02EB, c.x, c.y, 0).bytes());
}

void LocalServer::wander_()
{
    const uint32_t now = tick_();
    for (Monster& m : monsters_) {
        if (now < m.next_move_ms)
            continue;
        m.next_move_ms = now + wander_every_ms + static_cast<uint32_t>(rng_() % 1000);
        // A walkable cell up to 3 cells away.
        for (int attempt = 0; attempt < 8; ++attempt) {
            const int tx = m.x + static_cast<int>(rng_() % 7) - 3;
            const int ty = m.y + static_cast<int>(rng_() % 7) - 3;
            if ((tx == m.x && ty == m.y) || !sample_world::walkable(tx, ty))
                continue;
            for (auto& c : connections_)
                if (c->in_map && c->map_loaded)
                    send_(*c,
                          fixtures::move_0086(m.id, m.x, m.y, static_cast<uint16_t>(tx), static_cast<uint16_t>(ty), now)
                              .bytes());
            m.x = static_cast<uint16_t>(tx);
            m.y = static_cast<uint16_t>(ty);
            break;
        }
    }
}
