// KeshNet: construction, byte helpers, the TCP and WebSocket transports, the error path, the
// per-frame poll with its connection state machine, and the return to the character server.

#include "net/kesh_net.h"

#include "net/websocket.h"
#include "services/crash_reporter.h"
#include "services/log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------

constexpr size_t RECV_CHUNK = 8192;   // bytes taken per poll over TCP
// A poll makes one receive call of at most this size; anything beyond it stays queued in the
// socket until the next poll.
constexpr int WS_FRAMES_PER_POLL = 8; // frames taken per poll over the gateway
// Caps the time one poll can spend on a busy gateway. With 20 frames ready, three polls take 8, 8
// and 4.
constexpr auto CONNECT_TIMEOUT = std::chrono::seconds(10);
// Compared against connect_started_at_, which is set when the connection is opened, not when the
// login packet goes out. A connect that takes 7 s therefore leaves about 3 s for the login answer.
constexpr auto AUTH_TIMEOUT = std::chrono::seconds(10);
constexpr auto CHAR_KEEPALIVE_EVERY = std::chrono::seconds(12);
constexpr auto MAP_TICK_EVERY = std::chrono::seconds(20);
// Bytes short of a whole packet that get no new byte for this long of polling will not be
// completed: the stream has lost its framing (a length that promises more than the server
// sends). A packet still trickling in is waited for, however slowly it comes, up to
// INCOMPLETE_PACKET_LIMIT from when it first waited: a length that the server's later packets
// only fill up is not mistaken for one that is still coming. An honest packet is at most
// 65,535 bytes and takes a fraction of that.
constexpr auto INCOMPLETE_SILENCE_LIMIT = std::chrono::seconds(30);
constexpr auto INCOMPLETE_PACKET_LIMIT = std::chrono::seconds(120);
// The most one gap between two polls adds to those waits: a map load, which polls nothing while
// it runs, counts little, while a client drawing only a frame every few seconds still gives up
// on a packet within the limits of the clock.
constexpr auto INCOMPLETE_GAP_LIMIT = std::chrono::seconds(5);

// Keeps the low 32 bits of the millisecond count, so the value wraps to 0 after 4,294,967,295 ms,
// about 49.7 days. Compare two results by unsigned subtraction, not by order.
uint32_t steady_ms32(KeshNet::TimePoint t)
{
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

// The first octet is the lowest byte of the integer: 0x04030201 prints its parts as 1, 2, 3, 4.
// The longest result is 15 characters plus the terminator, so the buffer has room to spare.
std::string dotted(uint32_t ip_network_order)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ip_network_order & 0xFF, (ip_network_order >> 8) & 0xFF,
                  (ip_network_order >> 16) & 0xFF, (ip_network_order >> 24) & 0xFF);
    return buf;
}

} // namespace

// =============================================================================================
// Construction
// =============================================================================================

KeshNet::KeshNet() { platform::net_startup(); }

// Sockets are closed before net_cleanup(), which pairs with the net_startup() in the constructor.
// ws_handle_ is reset by hand because member destructors run after this body, and so after the
// network layer has been shut down.
KeshNet::~KeshNet()
{
    if (use_websocket_ && ws_handle_)
        ws_handle_->close();
    ws_handle_.reset();
    if (sock_ != platform::INVALID_SOCKET_HANDLE)
        platform::tcp_close(sock_);
    sock_ = platform::INVALID_SOCKET_HANDLE;
    recv_buf_.clear();
    wipe_password_();
    platform::net_cleanup();
}

// =============================================================================================
// Byte helpers
// =============================================================================================

void KeshNet::decode_pos(uint8_t b0, uint8_t b1, uint8_t b2)
{
    // Sets the logical cell and snaps the drawn position onto it, so no glide from the old place
    // remains. The packed direction is applied to body_dir only before IN_GAME; once in game the
    // current facing is kept.
    const uint8_t bytes[3] = {b0, b1, b2};
    PackedPos p = unpack_pos(bytes);
    walk_.pos_x = p.x;
    walk_.pos_y = p.y;
    walk_.visual_pos[0] = static_cast<float>(p.x);
    walk_.visual_pos[1] = static_cast<float>(p.y);
    if (state_ != IN_GAME)
        walk_.body_dir = p.dir;
}

// Drops the front n bytes once a packet has been handled. n is clamped because a handler may have
// called set_error(), whose close_socket() empties the buffer; consuming afterwards then does
// nothing instead of erasing past the end. Pointers into recv_buf_ are invalid after this call.
void KeshNet::consume_(size_t n)
{
    n = std::min(n, recv_buf_.size());
    recv_buf_.erase(recv_buf_.begin(), recv_buf_.begin() + static_cast<std::ptrdiff_t>(n));
}

void KeshNet::wipe_password_()
{
    // Overwrite the characters before giving the memory back.
    std::fill(password_.begin(), password_.end(), '\0');
    password_.clear();
    password_.shrink_to_fit();
}

// =============================================================================================
// Transport
// =============================================================================================

std::string KeshNet::ws_build_url(const std::string& base, const std::string& host, uint16_t port)
{
    // Appends the target server as a path: base "gw", host "h" and port 6900 give "gw/h:6900". A
    // base that already ends in a slash gets no second one, and an empty base gets none at all.
    std::string url = base;
    if (!url.empty() && url.back() != '/')
        url += '/';
    char tail[64];
    std::snprintf(tail, sizeof tail, "%s:%u", host.c_str(), static_cast<unsigned>(port));
    return url + tail;
}

// Closes whatever was open first, so one transport exists at a time and it starts with an empty
// receive buffer. Over TCP, true means only that the attempt has begun, and poll() finds out
// through check_connect() when it is ready. Over the gateway, the handshake has already succeeded
// when this returns true. On failure set_error() has already run.
bool KeshNet::open_socket(const std::string& host, uint16_t port)
{
    close_socket();
    if (use_websocket_)
        return ws_open(host, port);
    log_write("[KeshNet] connecting to %s:%u ...\n", host.c_str(), static_cast<unsigned>(port));
    connect_started_at_ = now_();
    std::string error;
    sock_ = platform::tcp_connect(host, port, &error);
    if (sock_ == platform::INVALID_SOCKET_HANDLE) {
        set_error(error.empty() ? "connect() failed" : error);
        return false;
    }
    return true;
}

// The TCP path works like open_socket() but takes a numeric address. Over the gateway that address
// is not used: the URL names the loopback host, and only the port tells the gateway which server
// is wanted.
bool KeshNet::open_socket_ip(uint32_t ip_network_order, uint16_t port)
{
    close_socket();
    if (use_websocket_)
        return ws_open("127.0.0.1", port);
    log_write("[KeshNet] connecting to %s:%u ...\n", dotted(ip_network_order).c_str(), static_cast<unsigned>(port));
    connect_started_at_ = now_();
    std::string error;
    sock_ = connect_ipv4_(ip_network_order, port, &error);
    if (sock_ == platform::INVALID_SOCKET_HANDLE) {
        set_error(error.empty() ? "connect() failed" : error);
        return false;
    }
    return true;
}

// False has two meanings: still pending, with state_ untouched so that the next poll asks again,
// or failed, with state_ already NET_ERROR. A caller that must tell them apart looks at state_.
bool KeshNet::check_connect()
{
    if (use_websocket_)
        return ws_check_connect();
    std::string error;
    switch (platform::tcp_connect_check(sock_, 0, &error)) {
    case platform::SocketWait::Ready:
        return true;
    case platform::SocketWait::Pending:
        return false;
    case platform::SocketWait::Failed:
        break;
    }
    set_error("connection refused or unreachable");
    return false;
}

// Can be called when nothing is open. The receive buffer is emptied so that leftover bytes from
// one server are not parsed as the start of the next server's stream, and the incomplete-packet
// watch restarts so that old waiting time is not charged to the new connection.
void KeshNet::close_socket()
{
    if (use_websocket_)
        ws_close();
    if (sock_ != platform::INVALID_SOCKET_HANDLE)
        platform::tcp_close(sock_);
    sock_ = platform::INVALID_SOCKET_HANDLE;
    recv_buf_.clear();
    incomplete_ = IncompleteWatch{};
}

// Sends the whole block or ends in NET_ERROR; there is no return value, so callers that go on to
// set state_ must check it first. On TCP this can block the calling thread while the peer is slow.
void KeshNet::send_raw(const uint8_t* data, size_t size)
{
    if (use_websocket_) {
        ws_send(data, size);
        return;
    }
    if (size == 0)
        return;
    if (sock_ == platform::INVALID_SOCKET_HANDLE) {
        // Nothing to send on; an earlier error already said why.
        if (state_ != NET_ERROR)
            set_error("send() failed");
        return;
    }
    // A send may take only part of the data. If the first call takes 40 of 55 bytes, the next one
    // starts at data + 40 with 15 left. Each wait for room gets the full send_timeout_ms_, so a
    // peer that keeps reading slowly can hold the loop for longer than one timeout.
    size_t sent = 0;
    while (sent < size) {
        std::string error;
        int64_t n = platform::tcp_send(sock_, data + sent, size - sent, &error);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0) {
            set_error("send() failed");
            return;
        }
        // Would block: the peer is slow or has stopped reading. Wait for room, but not for ever.
        if (!platform::tcp_wait_writable(sock_, send_timeout_ms_)) {
            set_error("send() timed out — server stopped reading");
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// WebSocket gateway
// ---------------------------------------------------------------------------------------------

bool KeshNet::ws_open(const std::string& host, uint16_t port)
{
    ws_close();
    std::string url = ws_build_url(ws_url_, host, port);
    log_write("[KeshNet/WS] connecting to %s ...\n", url.c_str());
    // The new socket stays in a local until the handshake succeeds, so ws_handle_ is never set to
    // a half-open connection. The CA file and the send timeout are set before connect().
    auto ws = std::make_unique<WebSocket>();
    ws->set_ca_file(ws_ca_file_);
    ws->set_send_timeout(send_timeout_ms_);
    connect_started_at_ = now_();
    if (!ws->connect(url, ws_connect_timeout_ms_)) {
        // The error text is copied out of the socket object before ws.reset() destroys it.
        std::string text = "WS handshake failed: " + ws->error();
        log_write("[KeshNet/WS] %s (url=%s)\n", text.c_str(), url.c_str());
        ws.reset();
        set_error(text);
        return false;
    }
    ws_handle_ = std::move(ws);
    log_write("[KeshNet/WS] connected.\n");
    return true;
}

bool KeshNet::ws_check_connect() const { return ws_handle_ && ws_handle_->is_open(); }

// Returns the payload size for a frame, 0 when nothing is ready and -1 when the connection is
// closed, missing or broken. A frame with an empty payload also gives 0 and so reads as nothing
// ready.
int KeshNet::ws_recv(std::vector<uint8_t>& payload)
{
    payload.clear();
    if (!ws_handle_)
        return -1;
    switch (ws_handle_->recv_frame(payload)) {
    case WebSocket::RecvStatus::Frame:
        // The cap is the largest int, so that a huge size cannot turn negative and be taken for an
        // error.
        return static_cast<int>(std::min<size_t>(payload.size(), 0x7FFFFFFF));
    case WebSocket::RecvStatus::Nothing:
        return 0;
    case WebSocket::RecvStatus::Closed:
        return -1;
    case WebSocket::RecvStatus::Error:
        break;
    }
    log_write("[KeshNet/WS] recv error: %s\n", ws_handle_->error().c_str());
    return -1;
}

void KeshNet::ws_send(const uint8_t* data, size_t size)
{
    if (!ws_handle_ || size == 0)
        return;
    // The concatenation makes a separate string, which matters here: set_error() closes the
    // transport and destroys ws_handle_, while it still uses the text afterwards for the log and
    // the crash report.
    if (!ws_handle_->send_binary(data, size))
        set_error("WS send: " + ws_handle_->error());
}

void KeshNet::ws_close()
{
    if (ws_handle_)
        ws_handle_->close();
    ws_handle_.reset();
}

// ---------------------------------------------------------------------------------------------
// Error path
// ---------------------------------------------------------------------------------------------

void KeshNet::set_error(const std::string& text)
{
    // Remembered because state_ is overwritten two lines on, and the crash report is made only for
    // errors that interrupt play. A second set_error() in a row replaces error_text_ but sends no
    // second report, since state_ is NET_ERROR by then.
    int state_at_entry = state_;
    error_text_ = text;
    state_ = NET_ERROR;
    close_socket();
    wipe_password_();
    log_write("[KeshNet] ERROR: %s\n", text.c_str());
    if (state_at_entry == IN_GAME)
        crash_reporter::report_error(text);
}

// =============================================================================================
// Session control
// =============================================================================================

bool KeshNet::connect_login(const std::string& host, uint16_t port, const std::string& username,
                            const std::string& password, uint32_t client_version)
{
    username_ = username;
    wipe_password_();
    password_ = password;
    client_version_ = client_version;
    // Set before the socket is opened: if opening fails, set_error() moves state_ to NET_ERROR,
    // and an assignment afterwards would hide that.
    state_ = LOGIN_CONNECTING;
    return open_socket(host, port);
}

// Reads and clears the flag in one step, so one map change is acted on once. Several changes
// between two calls are seen as one.
bool KeshNet::consume_pending_map_change()
{
    bool v = map_.pending_map_change;
    map_.pending_map_change = false;
    return v;
}

bool KeshNet::consume_pickup_success()
{
    bool v = map_.pickup_success;
    map_.pickup_success = false;
    return v;
}

void KeshNet::send_map_loaded()
{
    // If this first send fails, the transport is closed and state_ is NET_ERROR, so the later
    // send_raw() calls in this function return without sending or replacing the error text.
    uint8_t ack[2];
    wu16(ack, 0x007D);
    send_raw(ack, sizeof ack);
    log_write("[KeshNet] → 0x007d map loaded (LoadEndAck)\n");
    // The name request needs a real entity id, and 0 stands for not known yet. The guild request
    // below carries no id and goes out either way.
    if (state_ == IN_GAME && character_.entity_id != 0) {
        uint8_t name_req[6];
        wu16(name_req, 0x0887);
        wu32(name_req + 2, character_.entity_id);
        send_raw(name_req, sizeof name_req);
    }
    uint8_t guild_req[6];
    wu16(guild_req, 0x014F);
    wu32(guild_req + 2, 0);
    send_raw(guild_req, sizeof guild_req);
    log_write("[KeshNet] → 0x014f CZ_REQ_GUILD_MENU type=0 (request guild info)\n");
}

void KeshNet::notify_renderer_ready_for_map()
{
    send_map_loaded();
    log_write("[KeshNet] → LoadEndAck after renderer reload\n");
}

// ---------------------------------------------------------------------------------------------
// The per-frame step
// ---------------------------------------------------------------------------------------------

void KeshNet::send_entry_packet_()
{
    if (state_ == LOGIN_CONNECTING) {
        // 0x0064, 55 bytes: version, account name and password in 24-byte fields, client type 5.
        uint8_t p[55] = {};
        wu16(p, 0x0064);
        wu32(p + 2, client_version_);
        // Copying at most 23 bytes leaves the last byte of each 24-byte field zero, so the text
        // stays terminated. A 30-character name fills bytes 6 to 28 and byte 29 stays 0. The
        // password field covers bytes 30 to 53, which puts the client type at 54.
        std::memcpy(p + 6, username_.data(), std::min<size_t>(username_.size(), 23));
        std::memcpy(p + 30, password_.data(), std::min<size_t>(password_.size(), 23));
        p[54] = 5;
        send_raw(p, sizeof p);
        std::fill(std::begin(p), std::end(p), uint8_t{0});
        // The password has gone to the server; it is not kept.
        wipe_password_();
        // send_raw() reports failure only through state_. Without this check the assignment below
        // would overwrite NET_ERROR with LOGIN_SENT, and poll() would go on with a closed socket.
        // The two branches below check for the same reason.
        if (state_ == NET_ERROR)
            return;
        log_write("[KeshNet] → 0x0064 login as '%s'\n", username_.c_str());
        state_ = LOGIN_SENT;
    } else if (state_ == CHAR_CONNECTING) {
        // Bytes 2 to 13 hold the account id and both login ids, which identify this session to the
        // character server; 14 and 15 are sent as zero and the sex is the last byte.
        uint8_t p[17] = {};
        wu16(p, 0x0065);
        wu32(p + 2, account_.account_id);
        wu32(p + 6, account_.login_id1);
        wu32(p + 10, account_.login_id2);
        wu16(p + 14, 0);
        p[16] = account_.sex;
        send_raw(p, sizeof p);
        if (state_ == NET_ERROR)
            return;
        log_write("[KeshNet] → 0x0065 enter char server (AID=%u)\n", account_.account_id);
        state_ = CHAR_ENTER_SENT;
    } else if (state_ == MAP_CONNECTING) {
        // Unlike the character server packet, this one names the chosen character at byte 6 and
        // carries only login_id1, at byte 10. Bytes 14 to 17 are sent as zero.
        uint8_t p[19] = {};
        wu16(p, 0x0360);
        wu32(p + 2, account_.account_id);
        wu32(p + 6, character_.char_id);
        wu32(p + 10, account_.login_id1);
        wu32(p + 14, 0);
        p[18] = account_.sex;
        send_raw(p, sizeof p);
        if (state_ == NET_ERROR)
            return;
        log_write("[KeshNet] → 0x0360 enter map server (char_id=%u)\n", character_.char_id);
        state_ = MAP_ENTER_SENT;
    }
}

void KeshNet::receive_()
{
    if (!use_websocket_) {
        uint8_t buf[RECV_CHUNK];
        bool closed = false;
        std::string error;
        // Zero means that nothing has arrived yet and is not an error, so it falls through both
        // branches below. A close by the server comes back as a negative result with closed set.
        int64_t n = platform::tcp_recv(sock_, buf, sizeof buf, &closed, &error);
        if (n > 0) {
            recv_buf_.insert(recv_buf_.end(), buf, buf + n);
            if (state_ == IN_GAME)
                log_write("[KeshNet] recv %d bytes (buf=%zu)\n", static_cast<int>(n), recv_buf_.size());
        } else if (n < 0) {
            set_error(closed ? "server closed connection" : "recv() failed");
        }
        return;
    }

    if (!ws_check_connect()) {
        set_error("WS connection closed");
        return;
    }
    std::vector<uint8_t> frame;
    int n = ws_recv(frame);
    if (n < 0) {
        set_error("WS connection closed");
        return;
    }
    if (n == 0)
        return;
    size_t this_poll = frame.size();
    // Frames are joined into one byte stream. Packet parsing works on recv_buf_ alone, so a packet
    // may span two frames and one frame may hold several packets.
    recv_buf_.insert(recv_buf_.end(), frame.begin(), frame.end());
    for (int i = 1; i < WS_FRAMES_PER_POLL && ws_handle_; ++i) {
        // A close or an error here ends the loop; the next poll finds the handle closed.
        if (ws_recv(frame) <= 0)
            break;
        this_poll += frame.size();
        recv_buf_.insert(recv_buf_.end(), frame.begin(), frame.end());
    }
    if (state_ == IN_GAME)
        log_write("[KeshNet] ws recv %d bytes (buf=%zu)\n", static_cast<int>(this_poll), recv_buf_.size());
}

// Detects a stream that has lost its framing. It keeps two clocks for the packet at the front:
// since_byte, the time without a new byte, and since_first, the time since the wait began.
// Reaching either limit ends the connection through set_error(). waiting says that an incomplete
// packet is at the front, length is its size or 0 if not yet known, and taken says that a packet
// was removed, so another one is now in front.
void KeshNet::watch_incomplete_packet_(bool waiting, size_t length, bool taken)
{
    using std::chrono::milliseconds;
    IncompleteWatch& w = incomplete_;
    // Bytes of a gateway frame that is still arriving are not in recv_buf_ yet. Counting them
    // keeps a large frame that is slowly coming in from looking like silence.
    const size_t in_frame = use_websocket_ && ws_handle_ ? ws_handle_->buffered_bytes() : 0;
    const size_t held = recv_buf_.size() + in_frame;
    const bool arrived = held != w.held;
    w.held = held;
    // Nothing is pending, so both clocks go back to zero. The default checked_at marks the watch
    // as idle, and the next wait starts from zero instead of counting the quiet time before it.
    if (!waiting && in_frame == 0) {
        w.since_byte = w.since_first = milliseconds(0);
        w.checked_at = TimePoint{};
        return;
    }
    const TimePoint now = now_();
    if (taken || w.checked_at == TimePoint{}) {
        // A packet that has just come to the front: its wait starts now.
        w.since_byte = w.since_first = milliseconds(0);
    } else {
        // Time is added gap by gap instead of being measured from a start time, so that the cap
        // can apply. A 40 s map load between two polls adds 5 s. With polls 5 s or more apart and
        // no bytes coming, the sixth gap reaches the 30 s silence limit; with bytes trickling in,
        // the 24th reaches the 120 s limit.
        const auto gap = std::clamp<milliseconds>(std::chrono::duration_cast<milliseconds>(now - w.checked_at),
                                                  milliseconds(0), INCOMPLETE_GAP_LIMIT);
        w.since_first += gap;
        // A new byte resets only the silence clock. since_first keeps growing, which is what ends
        // a wait that later packets keep feeding.
        w.since_byte = arrived ? milliseconds(0) : w.since_byte + gap;
    }
    w.checked_at = now;
    const bool silent = w.since_byte >= INCOMPLETE_SILENCE_LIMIT;
    if (!silent && w.since_first < INCOMPLETE_PACKET_LIMIT)
        return;

    // Name what waits: the front packet (its id once two bytes are in, its length once its
    // header told it) or the gateway's frame. set_error logs the text.
    const char* server = state_ == MAP_ENTER_SENT || state_ == IN_GAME ? "map" : "character-server";
    char what[80];
    if (waiting && recv_buf_.size() >= 2 && length > 0)
        std::snprintf(what, sizeof what, "%s packet 0x%04X of %zu bytes", server, ru16(recv_buf_.data()), length);
    else if (waiting && recv_buf_.size() >= 2)
        std::snprintf(what, sizeof what, "%s packet 0x%04X", server, ru16(recv_buf_.data()));
    else if (waiting)
        std::snprintf(what, sizeof what, "%s packet", server);
    else
        std::snprintf(what, sizeof what, "gateway frame");
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(silent ? w.since_byte : w.since_first);
    char text[200];
    if (silent)
        std::snprintf(text, sizeof text, "packet desync — %s stopped coming: no byte for %lld s (%zu bytes in)", what,
                      static_cast<long long>(waited.count()), held);
    else
        std::snprintf(text, sizeof text, "packet desync — %s still incomplete %lld s after it began (%zu bytes in)",
                      what, static_cast<long long>(waited.count()), held);
    // Runs last because it closes the socket, which empties recv_buf_ and resets the record that w
    // refers to; the text above was built from both.
    set_error(text);
}

// Runs one step of the connection and returns whether state_ changed during the call, which is why
// the exits compare it with entry_state. While connecting, a call does no more than send the entry
// packet; the answer is read from the next poll on.
bool KeshNet::poll()
{
    const int entry_state = state_;
    if (state_ == IDLE || state_ == NET_ERROR)
        return false;

    if (state_ == LOGIN_CONNECTING || state_ == CHAR_CONNECTING || state_ == MAP_CONNECTING) {
        if (now_() - connect_started_at_ > CONNECT_TIMEOUT) {
            set_error("Connection timed out (10s) — server unreachable or firewall blocking");
            return state_ != entry_state;
        }
        if (!check_connect())
            return state_ != entry_state;
        send_entry_packet_();
        return state_ != entry_state;
    }

    // Receiving comes before parsing, so bytes that arrive in this poll are handled in it. If
    // receiving fails, the buffer has been emptied and there is nothing left to parse.
    receive_();
    if (state_ == NET_ERROR)
        return state_ != entry_state;

    switch (state_) {
    case LOGIN_SENT:
        if (now_() - connect_started_at_ > AUTH_TIMEOUT) {
            set_error("Authentication timed out");
            return state_ != entry_state;
        }
        process_login();
        break;
    case CHAR_ENTER_SENT:
    case CHAR_LIST:
    case CHAR_SELECTED:
        process_char();
        break;
    case MAP_ENTER_SENT:
    case IN_GAME:
        process_map();
        break;
    default:
        break;
    }

    // Tests state_ afresh, since the handlers above may have moved it on or set NET_ERROR. The
    // keepalive therefore belongs to the state reached, not to the one this poll began in.
    if (state_ == CHAR_LIST || state_ == CHAR_SELECTED) {
        TimePoint now = now_();
        if (now - keepalive_sent_at_ > CHAR_KEEPALIVE_EVERY) {
            uint8_t p[6];
            wu16(p, 0x0187);
            wu32(p + 2, account_.account_id);
            send_raw(p, sizeof p);
            keepalive_sent_at_ = now;
        }
    } else if (state_ == IN_GAME) {
        TimePoint before = now_();
        if (before - keepalive_sent_at_ > MAP_TICK_EVERY) {
            uint32_t ms = steady_ms32(before);
            uint8_t p[6];
            wu16(p, 0x0886);
            wu32(p + 2, ms);
            send_raw(p, sizeof p);
            // Read again after the send, so time spent waiting for room in the socket is not
            // included. The interval below runs from before the send instead.
            tick_sent_at_ = now_();
            log_write("[KeshNet] → 0x0886 tick (%u)\n", ms);
            keepalive_sent_at_ = before;
        }
        // The tick send may have failed and closed the connection, so the state is checked again
        // before pending settings are applied.
        if (state_ == IN_GAME)
            auto_apply_pending_();
    }
    return state_ != entry_state;
}

// =============================================================================================
// Return to the character server
// =============================================================================================

void KeshNet::reset_character_session_()
{
    // Every topic of the character session and the world starts afresh; the account session,
    // the character list, the pending settings, the auto-cast record, time of day and weather,
    // the emblem cache, what the game loop set, the settings, the credentials and server
    // addresses, error_text_ and the send times stay.
    character_ = OwnCharacter{};
    walk_ = OwnWalk{};
    own_ = OwnState{};
    affiliation_ = OwnAffiliation{};
    status_ = PlayerStatus{};
    inventory_ = InventoryState{};
    cart_ = {};
    storage_ = StorageState{};
    skills_ = SkillState{};
    world_ = WorldObjects{};
    npc_ = NpcState{};
    shop_ = ShopState{};
    party_ = PartyState{};
    friends_ = FriendsState{};
    guild_ = GuildInfo{};
    chat_ = ChatState{};
    chat_rooms_ = ChatRooms{};
    quests_ = {};
    cues_ = WorldCues{};
    // Also returns pending_map_change and pickup_success to their defaults, so a flag left unread
    // in the old session does not carry over into the next one.
    map_ = MapSession{};
}

void KeshNet::reconnect_to_charserver()
{
    close_socket();
    reset_character_session_();
    // state_ moves to CHAR_CONNECTING only once the attempt has begun. Until then it keeps its old
    // value, so a failure while in game is still reported as an in-game error.
    if (open_socket_ip(char_ip_, char_port_)) {
        state_ = CHAR_CONNECTING;
        log_write("[KeshNet] reconnecting to char server %u:%u (session reset)\n", char_ip_,
                  static_cast<unsigned>(char_port_));
    } else {
        // open_socket_ip() has already called set_error() with the detailed cause. This second
        // call replaces error_text_ with a plainer message, while the log keeps both and no
        // further crash report is made.
        set_error("Failed to reconnect to char server");
    }
}
