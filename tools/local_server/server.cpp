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
    place_wanderer_();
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
        flush_(c);
        const int64_t taken = !c.closing ? read_(c) : 0;
        if (taken < 0 || c.closing) {
            player_gone_(c);
            if (!c.closing_why.empty())
                report_(c.closing_why);
            report_("closed " + std::to_string(i));
            platform::tcp_close(c.socket);
            connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        any = any || taken > 0;
        ++i;
    }
    wander_();
    wander_player_();
    if (!any && wait_ms > 0)
        platform::sleep_ms(static_cast<uint32_t>(std::min(wait_ms, 5)));
}

void LocalServer::accept_()
{
    for (;;) {
        platform::SocketHandle s = platform::tcp_accept(listener_, 0);
        if (s == platform::INVALID_SOCKET_HANDLE)
            return;
        if (connections_.size() >= local_server::MAX_CONNECTIONS) {
            platform::tcp_close(s);
            report_("refused a connection: " + std::to_string(connections_.size()) + " open");
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->socket = s;
        connections_.push_back(std::move(c));
        report_("accepted " + std::to_string(connections_.size() - 1));
    }
}

// Takes what arrived, a chunk at a time and at most READ_BUDGET bytes a step (a client that
// sends without pause cannot hold the loop), each chunk's whole requests handled at once.
int64_t LocalServer::read_(Connection& c)
{
    uint8_t buf[local_server::READ_CHUNK];
    int64_t taken = 0;
    while (static_cast<size_t>(taken) < local_server::READ_BUDGET && !c.closing) {
        bool closed = false;
        std::string error;
        const int64_t n = platform::tcp_recv(c.socket, buf, sizeof buf, &closed, &error);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        taken += n;
        receive_(c, buf, static_cast<size_t>(n));
    }
    return taken;
}

void LocalServer::receive_(Connection& c, const uint8_t* bytes, size_t n)
{
    c.in.insert(c.in.end(), bytes, bytes + n);
    frame_(c);
}

void LocalServer::handle_stream_for_test(const uint8_t* data, size_t size, size_t piece)
{
    connections_.push_back(std::make_unique<Connection>());
    Connection& c = *connections_.back();
    piece = std::max<size_t>(piece, 1);
    for (size_t at = 0; at < size && !c.closing; at += piece)
        receive_(c, data + at, std::min(piece, size - at));
    player_gone_(c);
    connections_.pop_back();
}

// Cuts the whole requests from what was received and hands each to the dispatch, as a buffer
// of exactly its length. Its length is checked first: a fixed one's from the table, a variable
// one's declared length at least the fixed part its handler reads (at most 65535 by its
// width, so what stays buffered is one unfinished request). An unknown id or a declared length
// below that leaves the stream out of step: what is buffered is dropped, with a report line.
void LocalServer::frame_(Connection& c)
{
    size_t at = 0;
    while (!c.closing && c.in.size() - at >= 2) {
        const uint8_t* p = c.in.data() + at;
        const size_t left = c.in.size() - at;
        const uint16_t id = rd16(p);
        const auto known = CLIENT_PACKETS.find(id);
        if (known == CLIENT_PACKETS.end()) {
            report_("unknown packet " + hex16(id) + "; " + std::to_string(left) + " bytes dropped");
            at = c.in.size();
            break;
        }
        size_t n = known->second.fixed;
        // The own palettes carry the character id only before the map: 54 bytes there, 50 after.
        if ((id == 0x0B60 || id == 0x0B63) && c.in_map)
            n = 50;
        if (n == 0) {
            if (left < 4)
                break;
            n = rd16(p + 2);
            if (n < known->second.least) {
                report_("bad length " + std::to_string(n) + " in " + hex16(id) + "; " + std::to_string(left) +
                        " bytes dropped");
                at = c.in.size();
                break;
            }
        }
        if (left < n)
            break;
        const std::vector<uint8_t> request(p, p + n);
        at += n;
        handle_(c, request.data(), request.size());
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(at));
}

// Queues the answer behind what the peer has not taken yet and sends what the socket takes
// now; the rest goes in later steps. A peer that leaves more than MAX_UNSENT bytes unread is
// closed.
void LocalServer::send_(Connection& c, const std::vector<uint8_t>& bytes)
{
    if (c.socket == platform::INVALID_SOCKET_HANDLE || c.closing)
        return;
    if (c.out.size() + bytes.size() > local_server::MAX_UNSENT) {
        c.closing = true;
        c.closing_why = "over " + std::to_string(local_server::MAX_UNSENT) + " bytes of answers unread; closing";
        return;
    }
    const bool waiting = !c.out.empty(); // the peer is behind: the next step sends
    c.out.insert(c.out.end(), bytes.begin(), bytes.end());
    if (!waiting)
        flush_(c);
}

void LocalServer::flush_(Connection& c)
{
    size_t sent = 0;
    while (sent < c.out.size() && !c.closing) {
        std::string error;
        const int64_t n = platform::tcp_send(c.socket, c.out.data() + sent, c.out.size() - sent, &error);
        if (n < 0)
            c.closing = true; // the peer is gone
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(sent));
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
        send_progress_(c);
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
        ground_skill_(c, p);
        break;
    // ---- skills, stats (quests_skills.cpp)
    case 0x0112: // a skill point spent: skill
        skill_up_(c, p);
        break;
    case 0x083C: // a skill on an entity: level, skill, target
        use_skill_(c, p);
        break;
    case 0x00BB: // a stat raised: status id, amount
        stat_up_(c, p);
        break;
    // ---- items (items_shops.cpp)
    case 0x0998: // equip: inventory index, positions
        equip_(c, p);
        break;
    case 0x00C5: // the side of the merchant's deal: NPC, 0 buy or 1 sell
        deal_list_(c, p);
        break;
    case 0x00C8: // purchase: {amount, item id} pairs
        buy_(c, p, n);
        break;
    case 0x00C9: // sale: {inventory index, amount} pairs
        sell_(c, p, n);
        break;
    case 0x088B: // inventory to storage: index, amount
    case 0x0364: // storage to inventory: index, amount
    case 0x0126: // inventory to cart: index, amount
    case 0x0127: // cart to inventory: index, amount
        transfer_(c, id, p);
        break;
    case 0x0193: // close the storage
        storage_close_(c);
        break;
    case 0x0178: // the item chosen to identify: inventory index
        identify_(c, p);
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
    case 0x00D5: // open a chat room: length, limit, type, password (8 bytes), title
        create_room_(c, p, n);
        break;
    case 0x00E3: // leave the chat room
        leave_room_(c);
        break;
    case 0x00F3: // public chat: length, "name : text"
        report_chat_(c, p, n);
        break;
    // ---- the guild (guild.cpp)
    case 0x014F: // the guild's data: which
        guild_menu_(c, p);
        break;
    case 0x0151: // a guild's emblem: guild
        guild_emblem_(c, p);
        break;
    case 0x0159: // leave the guild: guild, account, character, reason (40 bytes)
        guild_leave_(c, p);
        break;
    // ---- HUD cues (cues.cpp)
    case 0x02F1: // the progress bar ran out
        progress_done_(c);
        break;
    // ---- other players, parties, friends (players.cpp)
    case 0x00BF: // an emotion
        emote_(c, p);
        break;
    case 0x00FF: // the answer to a party invitation: party, yes or no
        party_reply_(c, p);
        break;
    case 0x0100: // leave the party
        party_leave_(c);
        break;
    case 0x0103: // send a party member away: account, name
        party_kick_(c, p);
        break;
    case 0x0108: // party chat: length, "name : text"
        party_chat_(c, p, n);
        break;
    case 0x07EC: // ask a player by name to be a friend
        friend_add_(c, p);
        break;
    case 0x0208: // the answer to a friend request: account, character, yes or no
        friend_reply_(c, p);
        break;
    case 0x0203: // remove a friend: account, character
        friend_remove_(c, p);
        break;
    default:
        report_(hex16(id) + " ignored (" + std::to_string(n) + " bytes)");
        break;
    }
}
