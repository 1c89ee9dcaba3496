// The local server's frame: set-up, the loop and its readiness wait, accepting, reading and
// sending, cutting the received bytes into requests, and the table of requests: each one's id,
// length, the phases of a connection it is taken in and its topic's handler.

#include "connection.h"

#include "fixtures/client_requests.h"
#include "fixtures/map_packets.h"
#include "platform/time.h"

#include <algorithm>
#include <utility>

using local_server::fixed;
using local_server::hex16;
using local_server::rd16;
using local_server::rd32;
using local_server::variable;

// =============================================================================================
// Set-up
// =============================================================================================

LocalServer::LocalServer(Report report) : write_(std::move(report)) {}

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
    started_ms_ = platform::steady_ms() - 1; // ticks count from 1: a tick of 0 stands for none (a walk's start)
    place_monsters_();
    place_pilgrim_();
    return true;
}

uint32_t LocalServer::tick_() const { return static_cast<uint32_t>(platform::steady_ms() - started_ms_); }

// =============================================================================================
// The loop
// =============================================================================================

void LocalServer::step(int wait_ms)
{
    wait_(wait_ms);
    accept_();
    close_stalled_();
    for (size_t i = 0; i < connections_.size();) {
        Connection& c = *connections_[i];
        flush_(c);
        const int64_t taken = !c.closing ? read_(c) : 0;
        if (taken < 0 || c.closing) {
            player_gone_(c);
            sum_refusals_(c);
            sum_repeats_(c);
            if (!c.closing_why.empty())
                report_(c.closing_why);
            report_("closed " + std::to_string(i));
            platform::tcp_close(c.socket);
            connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
    wander_();
    wander_pilgrim_();
    monsters_back_();
    run_timers_();
}

// Sleeps until the listener or a connection has something (bytes, a close, a new client), a
// peer takes answers that wait for it, or the next thing is due: a monster's or Pilgrim's walk,
// a felled monster's return, a connection's bound before play. A connection about to close is due at once.
void LocalServer::wait_(int wait_ms)
{
    if (wait_ms <= 0)
        return;
    const uint32_t now = tick_();
    int64_t due = wait_ms;
    const auto until = [&](uint64_t at) {
        due = std::min<int64_t>(due, at > now ? static_cast<int64_t>(at - now) : 0);
    };
    if (!hold_monsters) {
        for (const Monster& m : monsters_)
            if (!m.lurks)
                until(m.next_move_ms);
        for (const Monster& m : felled_)
            until(m.back_at);
        until(pilgrim_.next_move_ms);
    }
    if (const uint32_t at = next_due_(); at != 0)
        until(at);
    std::vector<platform::SocketWatch> watches;
    watches.reserve(connections_.size() + 1);
    watches.push_back({listener_});
    for (const auto& c : connections_) {
        if (c->closing)
            due = 0;
        if (const uint64_t at = stalled_(*c, nullptr); at != 0)
            until(at - started_ms_);
        watches.push_back({c->socket, !c->out.empty()});
    }
    if (due > 0)
        platform::tcp_wait_any(watches.data(), watches.size(), static_cast<int>(due));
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
        c->since_ms = platform::steady_ms();
        connections_.push_back(std::move(c));
        report_("accepted " + std::to_string(connections_.size() - 1));
    }
}

uint64_t LocalServer::stalled_(const Connection& c, std::string* why) const
{
    if (c.socket == platform::INVALID_SOCKET_HANDLE || c.closing)
        return 0;
    const auto said = [&](const std::string& text) {
        if (why)
            *why = text;
    };
    if (c.logging_in()) {
        said("no login within " + std::to_string(login_wait_ms) + " ms; closing");
        return c.since_ms + login_wait_ms;
    }
    if (c.phase == Phase::CharServer) {
        said("silent at the character server for " + std::to_string(idle_wait_ms) + " ms; closing");
        return std::max(c.heard_ms, c.phase_ms) + idle_wait_ms;
    }
    if (c.phase == Phase::Loading) {
        said("no map load within " + std::to_string(idle_wait_ms) + " ms; closing");
        return c.phase_ms + idle_wait_ms;
    }
    return 0;
}

// A connection that stays in a phase before play past its bound holds a place that a player may
// need: it is closed.
void LocalServer::close_stalled_()
{
    const uint64_t now = platform::steady_ms();
    for (auto& c : connections_) {
        std::string why;
        const uint64_t at = stalled_(*c, &why);
        if (at != 0 && now >= at) {
            c->closing = true;
            c->closing_why = why;
        }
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
    c.heard_ms = platform::steady_ms();
    c.in.insert(c.in.end(), bytes, bytes + n);
    frame_(c);
}

void LocalServer::handle_stream_for_test(const uint8_t* data, size_t size, size_t piece, std::vector<uint8_t>* answers)
{
    connections_.push_back(std::make_unique<Connection>());
    Connection& c = *connections_.back();
    c.test_answers = answers;
    piece = std::max<size_t>(piece, 1);
    for (size_t at = 0; at < size && !c.closing; at += piece)
        receive_(c, data + at, std::min(piece, size - at));
    player_gone_(c);
    sum_refusals_(c);
    sum_repeats_(c);
    connections_.pop_back();
}

std::vector<uint8_t> LocalServer::logged_in_for_test(const std::string& user)
{
    const std::vector<uint8_t> login = fixtures::login_0064(55, user, "secret", 5).take();
    std::vector<uint8_t> answer;
    handle_stream_for_test(login.data(), login.size(), login.size(), &answer);
    // 0x0AC4: the first key at +4, the account at +8, the second key at +12.
    if (answer.size() < 16 || rd16(answer.data()) != 0x0AC4)
        return {};
    return fixtures::char_server_entry_0065(rd32(answer.data() + 8), rd32(answer.data() + 4), rd32(answer.data() + 12),
                                            1)
        .take();
}

std::vector<uint8_t> LocalServer::handed_over_for_test(const std::string& user, uint8_t slot)
{
    std::vector<uint8_t> chars = logged_in_for_test(user);
    if (chars.empty())
        return {};
    const uint32_t account = rd32(chars.data() + 2), key1 = rd32(chars.data() + 6);
    const std::vector<uint8_t> select = fixtures::select_char_0066(slot).take();
    chars.insert(chars.end(), select.begin(), select.end());
    std::vector<uint8_t> answer;
    handle_stream_for_test(chars.data(), chars.size(), chars.size(), &answer);
    // The hand-over (0x0AC5, 156 bytes, the character at +2) is the last answer.
    constexpr size_t HANDOVER = 156;
    if (answer.size() < HANDOVER || rd16(answer.data() + answer.size() - HANDOVER) != 0x0AC5)
        return {};
    const uint32_t char_id = rd32(answer.data() + answer.size() - HANDOVER + 2);
    return fixtures::map_entry_0360(account, char_id, key1, 0, 1).take();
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
        const auto known = requests_().find(id);
        if (known == requests_().end()) {
            refused_(c, "unknown packet " + hex16(id) + "; " + std::to_string(left) + " bytes dropped");
            at = c.in.size();
            break;
        }
        const local_server::RequestLength& length = known->second.length;
        size_t n = c.in_map() && length.on_map != 0 ? length.on_map : length.fixed;
        if (n == 0) {
            if (left < 4)
                break;
            n = rd16(p + 2);
            if (n < length.least) {
                refused_(c, "bad length " + std::to_string(n) + " in " + hex16(id) + "; " + std::to_string(left) +
                                " bytes dropped");
                at = c.in.size();
                break;
            }
        }
        if (left < n)
            break;
        const std::vector<uint8_t> request(p, p + n);
        at += n;
        dispatch_(c, known->second, request.data(), request.size());
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(at));
}

namespace {

// A connection's phase as a report line names it, and a set of phases (a bit each).
const char* const PHASE_TEXT[] = {"new", "logged in", "at the character server", "loading a map", "on a map", "ended"};

std::string phases_text(uint8_t phases)
{
    std::string out;
    for (size_t i = 0; i < std::size(PHASE_TEXT); ++i)
        if (phases & (1u << i))
            out += (out.empty() ? "" : " or ") + std::string(PHASE_TEXT[i]);
    return out;
}

} // namespace

// The one place a request's phase is checked: taken in the phases its row names, handed to
// its handler; from a connection in another phase (a map request before the map entry, a
// character request from the map), ignored with a report line, as is a request the server
// knows but does nothing for.
void LocalServer::dispatch_(Connection& c, const Request& request, const uint8_t* p, size_t n)
{
    const std::string head = hex16(rd16(p)) + " ignored (" + std::to_string(n) + " bytes)";
    const uint8_t phase = static_cast<uint8_t>(1u << static_cast<unsigned>(c.phase));
    if ((request.phases & phase) == 0)
        refused_(c, head + ": the connection is " + PHASE_TEXT[static_cast<size_t>(c.phase)] +
                        ", the request is for one " + phases_text(request.phases));
    else if (!request.handle)
        refused_(c, head);
    else {
        Connection* const outer = std::exchange(requester_, &c);
        (this->*request.handle)(c, p, n);
        requester_ = outer;
    }
}

void LocalServer::refused_(Connection& c, const std::string& line)
{
    if (++c.refusals <= REFUSALS_REPORTED) {
        write_(line);
        return;
    }
    c.last_refusal = line;
    if (++c.refusals_unreported == REFUSALS_SUMMED)
        sum_refusals_(c);
}

void LocalServer::request_line_(Connection& c, const std::string& line, bool refused)
{
    if (refused)
        refused_(c, line);
    else
        report_(line);
}

void LocalServer::sum_refusals_(Connection& c)
{
    if (c.refusals_unreported == 0)
        return;
    write_(std::to_string(c.refusals_unreported) + " more refusals of this connection, the last: " + c.last_refusal);
    c.refusals_unreported = 0;
}

void LocalServer::report_(const std::string& line)
{
    if (!requester_) {
        write_(line);
        return;
    }
    std::vector<Connection::Repeat>& kept = requester_->repeats;
    auto it = std::find_if(kept.begin(), kept.end(), [&](const Connection::Repeat& r) { return r.line == line; });
    Connection::Repeat r;
    if (it != kept.end()) {
        r = std::move(*it);
        kept.erase(it);
    } else {
        r.line = line;
        if (kept.size() >= REPEATS_KEPT) { // the least recent line makes room, its count written
            if (kept.front().unreported > 0)
                write_(kept.front().sum_line());
            kept.erase(kept.begin());
        }
    }
    if (++r.count <= REPEATS_REPORTED) {
        write_(line);
    } else if (++r.unreported == REPEATS_SUMMED) {
        write_(r.sum_line());
        r.unreported = 0;
    }
    kept.push_back(std::move(r));
}

void LocalServer::sum_repeats_(Connection& c)
{
    for (Connection::Repeat& r : c.repeats)
        if (r.unreported > 0) {
            write_(r.sum_line());
            r.unreported = 0;
        }
}

// 0x0187: the peer is still there; nothing to answer.
void LocalServer::keep_alive_(Connection&, const uint8_t*, size_t) {}

// Queues the answer behind what the peer has not taken yet and sends what the socket takes
// now; the rest goes in later steps. A peer that leaves more than MAX_UNSENT bytes unread is
// closed.
void LocalServer::send_(Connection& c, const std::vector<uint8_t>& bytes)
{
    if (c.socket == platform::INVALID_SOCKET_HANDLE && c.test_answers && !c.closing &&
        c.test_answers->size() + bytes.size() <= local_server::MAX_UNSENT)
        c.test_answers->insert(c.test_answers->end(), bytes.begin(), bytes.end());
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

// Sends what the socket takes now, also the last answers of a connection about to close (the
// reason its session ended).
void LocalServer::flush_(Connection& c)
{
    size_t sent = 0;
    while (sent < c.out.size()) {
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
// The requests: id, length, the phases they are taken in, handler
// =============================================================================================

const std::unordered_map<uint16_t, LocalServer::Request>& LocalServer::requests_()
{
    const auto bit = [](Phase p) { return static_cast<uint8_t>(1u << static_cast<unsigned>(p)); };
    const uint8_t FRESH = bit(Phase::Fresh), LOGGED_IN = bit(Phase::LoggedIn), CHARS = bit(Phase::CharServer),
                  ON_MAP = bit(Phase::OnMap), MAP = bit(Phase::Loading) | ON_MAP, ANY = 0xFF;
    using L = LocalServer;
    // clang-format off
    static const std::unordered_map<uint16_t, Request> REQUESTS = {
        // ---- login and characters (login_chars.cpp)
        {0x0064, {fixed(55), FRESH, &L::login_}},                       // login: version, name, password (24 bytes each), client type
        {0x0065, {fixed(17), FRESH | LOGGED_IN, &L::char_server_entry_}}, // character server entry: account, session ids, sex
        {0x0066, {fixed(3), CHARS, &L::select_char_}},                  // select: slot
        {0x0A39, {fixed(36), CHARS, &L::create_char_}},                 // create a character
        {0x01FB, {fixed(56), CHARS, &L::delete_char_}},                 // delete a character
        {0x08D4, {fixed(8), CHARS, &L::move_char_}},                    // move a character to another slot
        {0x0B60, {fixed(54, 50), CHARS | MAP, &L::palette_}},           // the own body palette (the character id only before the map)
        {0x0B63, {fixed(54, 50), CHARS | MAP, &L::palette_}},           // the own hair palette (likewise)
        // ---- map and movement (map_movement.cpp)
        {0x0360, {fixed(19), FRESH, &L::map_entry_}},                   // map entry: account, character, session id, tick, sex
        {0x007D, {fixed(2), MAP, &L::map_loaded_}},                     // the map is loaded
        {0x0363, {fixed(5), MAP, &L::walk_}},                           // walk to a cell (packed)
        {0x0928, {fixed(5), ON_MAP, &L::change_dir_}},                  // turn in place: head, a zero byte, body
        {0x0886, {fixed(6), MAP, &L::tick_request_}},                   // client tick
        {0x0187, {fixed(6), ANY, &L::keep_alive_}},                     // keep-alive
        {0x0887, {fixed(6), ON_MAP, &L::name_request_}},                // name request: game id
        {0x0369, {fixed(7), ON_MAP, &L::report_action_}},               // action: target, action (0/7 attack, 2 sit, 3 stand)
        {0x00B2, {fixed(3), MAP, &L::restart_}},                        // restart: 0 the save point after death, 1 character select
        {0x018A, {fixed(4), MAP, &L::quit_}},                           // quit the game: a type
        {0x0438, {fixed(10), ON_MAP, &L::ground_skill_}},               // a skill on a ground cell: level, skill, x, y
        // ---- skills, stats (quests_skills.cpp)
        {0x0112, {fixed(4), ON_MAP, &L::skill_up_}},                    // a skill point spent: skill
        {0x083C, {fixed(10), ON_MAP, &L::use_skill_}},                  // a skill on an entity: level, skill, target
        {0x00BB, {fixed(5), ON_MAP, &L::stat_up_}},                     // a stat raised: status id, amount
        // ---- items (items_shops.cpp)
        {0x0998, {fixed(8), ON_MAP, &L::equip_}},                       // equip: inventory index, positions
        {0x00AB, {fixed(4), ON_MAP, &L::unequip_}},                     // unequip: inventory index
        {0x0439, {fixed(8), ON_MAP, &L::use_item_}},                    // use an item: inventory index, target
        {0x0437, {fixed(6), ON_MAP, &L::drop_item_}},                   // drop an item: inventory index, amount
        {0x0964, {fixed(6), ON_MAP, &L::pick_up_}},                     // pick an item up: its game id
        {0x00C5, {fixed(7), ON_MAP, &L::deal_list_}},                   // the side of the merchant's deal: NPC, 0 buy or 1 sell
        {0x00C8, {variable(4), ON_MAP, &L::buy_}},                      // purchase: {amount, item id} pairs from +4
        {0x00C9, {variable(4), ON_MAP, &L::sell_}},                     // sale: {inventory index, amount} pairs from +4
        {0x088B, {fixed(8), ON_MAP, &L::transfer_}},                    // inventory to storage: index, amount
        {0x0364, {fixed(8), ON_MAP, &L::transfer_}},                    // storage to inventory: index, amount
        {0x0126, {fixed(8), ON_MAP, &L::transfer_}},                    // inventory to cart: index, amount
        {0x0127, {fixed(8), ON_MAP, &L::transfer_}},                    // cart to inventory: index, amount
        {0x0193, {fixed(2), ON_MAP, &L::storage_close_}},               // close the storage
        {0x0178, {fixed(4), ON_MAP, &L::identify_}},                    // the item chosen to identify: inventory index
        // ---- NPCs (npcs.cpp)
        {0x0090, {fixed(7), ON_MAP, &L::npc_click_}},                   // NPC click: game id, a zero byte
        {0x00B9, {fixed(6), MAP, &L::npc_next_}},                       // conversation: next
        {0x00B8, {fixed(7), MAP, &L::npc_menu_}},                       // conversation: menu answer
        {0x0146, {fixed(6), MAP, &L::npc_close_}},                      // conversation: close (also sent on a warp)
        {0x0143, {fixed(10), MAP, &L::npc_number_}},                    // conversation: number answer
        {0x01D5, {variable(8), MAP, &L::npc_text_}},                    // conversation: text answer: the NPC at +4, then the text
        {0x0B62, {fixed(6), ON_MAP, &L::stylist_apply_}},               // the stylist's choice: hair style and colour
        // ---- social (social.cpp)
        {0x00F3, {variable(4), MAP, &L::report_chat_}},                 // public chat: "name : text" (a command while loading is answered)
        {0x00D5, {variable(15), ON_MAP, &L::create_room_}},             // open a chat room: limit, type, password (8 bytes), title
        {0x00D9, {fixed(14), ON_MAP, &L::join_room_}},                  // join a chat room: room id, password (8 bytes)
        {0x00E3, {fixed(2), ON_MAP, &L::leave_room_}},                  // leave the chat room
        {0x00DE, {variable(15), MAP, nullptr}},                         // change the chat room: as opening it
        {0x00E0, {fixed(30), MAP, nullptr}},                            // hand the chat room to a member: role, name
        {0x00E2, {fixed(26), MAP, nullptr}},                            // send a member out of the chat room: name
        {0x0096, {variable(28), MAP, &L::whisper_}},                       // whisper: addressee (24 bytes) at +4, then the text
        // ---- the guild (guild.cpp)
        {0x014F, {fixed(6), ON_MAP, &L::guild_menu_}},                  // the guild's data: which
        {0x0151, {fixed(6), ON_MAP, &L::guild_emblem_}},                // a guild's emblem: guild
        {0x0159, {fixed(54), ON_MAP, &L::guild_leave_}},                // leave the guild: guild, account, character, reason (40 bytes)
        {0x017E, {variable(4), MAP, &L::guild_chat_}},                        // guild chat: "name : text"
        // ---- HUD cues (cues.cpp)
        {0x02F1, {fixed(2), MAP, &L::progress_done_}},                  // the progress bar ran out
        // ---- other players, parties, friends (players.cpp)
        {0x00BF, {fixed(3), ON_MAP, &L::emote_}},                       // an emotion
        {0x00FF, {fixed(10), MAP, &L::party_reply_}},                   // the answer to a party invitation: party, yes or no
        {0x0100, {fixed(2), MAP, &L::party_leave_}},                    // leave the party
        {0x0103, {fixed(30), MAP, &L::party_kick_}},                    // send a party member away: account, name
        {0x0108, {variable(4), MAP, &L::party_chat_}},                  // party chat: "name : text"
        {0x07EC, {fixed(26), MAP, &L::friend_add_}},                    // ask a player by name to be a friend
        {0x0208, {fixed(14), MAP, &L::friend_reply_}},                  // the answer to a friend request: account, character, yes or no
        {0x0203, {fixed(10), MAP, &L::friend_remove_}},                 // remove a friend: account, character
    };
    // clang-format on
    return REQUESTS;
}
