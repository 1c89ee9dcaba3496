// The local server's frame: set-up, the loop, accepting, reading and sending, cutting the
// received bytes into requests, and the one dispatch from a request's id to its topic's handler.

#include "connection.h"

#include "fixtures/map_packets.h"
#include "platform/time.h"

#include <algorithm>
#include <utility>

using local_server::CLIENT_PACKETS;
using local_server::hex16;
using local_server::rd16;
using local_server::VARIABLE;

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
    place_monsters_();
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
            // The own palettes carry the character id only before the map: 54 bytes there, 50 after.
            if ((id == 0x0B60 || id == 0x0B63) && c.in_map)
                n = 50;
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
// Dispatch: each request to its topic's handler
// =============================================================================================

void LocalServer::handle_(Connection& c, const uint8_t* p, size_t n)
{
    const uint16_t id = rd16(p);
    switch (id) {
    // ---- login and characters (login_chars.cpp)
    case 0x0064: // login: version, name, password (24 bytes each), client type
        login_(c, p);
        break;
    case 0x0065: // character server entry: account id, session ids, sex
        char_server_entry_(c, p);
        break;
    case 0x0066: // character select: slot
        select_char_(c, p);
        break;
    case 0x0A39: // create a character
        create_char_(c, p);
        break;
    case 0x01FB: // delete a character
        delete_char_(c, p);
        break;
    case 0x08D4: // move a character to another slot
        move_char_(c, p);
        break;
    // ---- map and movement (map_movement.cpp)
    case 0x0360: // map server entry: account, character, session id, tick, sex
        map_entry_(c, p);
        break;
    case 0x007D: // the map is loaded
        map_loaded_(c);
        break;
    case 0x0363: // walk to a cell (packed)
        walk_(c, p);
        break;
    case 0x0886: // client tick
        send_(c, fixtures::server_tick_007f(tick_()).bytes());
        break;
    case 0x0887: // name request
        name_request_(c, p);
        break;
    case 0x0187: // keep-alive
        break;
    case 0x0369: // action request: target, action (2 sit, 3 stand)
        report_action_(c, p);
        break;
    case 0x00B2: // restart: 0 back to the save point after death, 1 back to character select
        restart_(c, p[2]);
        break;
    case 0x0438: // a skill on a ground cell: level, skill, x, y
        report_ground_skill_(p);
        break;
    // ---- items (items_shops.cpp)
    case 0x0998: // equip: inventory index, positions
        equip_(c, p);
        break;
    // ---- NPCs (npcs.cpp)
    case 0x0090: // NPC click: game id, a zero byte
        npc_click_(c, p);
        break;
    case 0x00B9: // conversation: next
    case 0x00B8: // conversation: menu answer
    case 0x0146: // conversation: close
    case 0x0143: // conversation: number answer
    case 0x01D5: // conversation: text answer
        npc_talk_(c, id, p);
        break;
    // ---- social (social.cpp)
    case 0x00D9: // join a chat room: room id, password (8 bytes; only its length is reported)
        join_room_(c, p);
        break;
    case 0x00F3: // public chat: length, "name : text"
        report_chat_(c, p, n);
        break;
    default:
        report_(hex16(id) + " ignored (" + std::to_string(n) + " bytes)");
        break;
    }
}
