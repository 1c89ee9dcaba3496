#include "net/websocket.h"

#include "platform/ascii.h"
#include "platform/net_socket.h"
#include "platform/time.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>

// =============================================================================================
// Protocol pieces without a connection
// =============================================================================================

namespace ws_protocol {

namespace {

// Fixed by the WebSocket standard: the server appends the same text to the key before hashing, so
// with any other value no accept value would match.
const char* const HANDSHAKE_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Strips spaces and tabs at both ends and a carriage return at the end only. Text made of blanks
// alone gives an empty string, since the second loop stops where the first one did.
std::string trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

// A peer's text made safe to show in an error: printable ASCII only, at most 80 characters.
std::string printable(const std::string& s)
{
    std::string out;
    for (char c : s) {
        // Tested before the append, so a text of exactly 80 characters stays whole and an 81st is
        // replaced by the dots.
        if (out.size() >= 80) {
            out += "...";
            break;
        }
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return out;
}

std::string base64(const uint8_t* data, size_t n)
{
    // EVP_EncodeBlock writes a NUL behind the text, hence the extra byte. A 20-byte digest needs 4
    // * 7 + 1 = 29 bytes, and the resize then cuts the string to its 28 characters.
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
    out.resize(len > 0 ? static_cast<size_t>(len) : 0);
    return out;
}

} // namespace

// Cuts the text into scheme, host with port, and request target, checking each part as it goes.
// *out is written only at the very end, so a refused URL leaves the caller's value as it was;
// error may be null.
bool parse_url(const std::string& url, Url* out, std::string* error)
{
    auto fail = [&](const char* text) {
        if (error)
            *error = text;
        return false;
    };
    Url u;
    std::string rest = url;
    // Without "://" the whole text is taken as host and target, and the TLS choice stays at the
    // default of Url.
    size_t scheme_end = url.find("://");
    if (scheme_end != std::string::npos) {
        std::string scheme = ascii::lower(url.substr(0, scheme_end));
        if (scheme == "ws")
            u.tls = false;
        else if (scheme == "wss")
            u.tls = true;
        else
            return fail("unsupported URL scheme (ws:// or wss:// expected)");
        rest = url.substr(scheme_end + 3);
    }
    if (rest.find('#') != std::string::npos)
        return fail("URL must not have a fragment");
    // The host part ends at the first slash or question mark, so the checks for '@' and '[' below
    // do not look at the path or query, where those characters may appear.
    size_t auth_end = rest.find_first_of("/?");
    std::string authority = rest.substr(0, auth_end);
    std::string target = auth_end == std::string::npos ? std::string() : rest.substr(auth_end);
    if (authority.find('@') != std::string::npos)
        return fail("URL must not carry user information");
    if (!authority.empty() && authority[0] == '[')
        return fail("IPv6 addresses are not supported");
    u.port = u.tls ? 443 : 80;
    size_t colon = authority.rfind(':');
    if (colon != std::string::npos) {
        std::string port_text = authority.substr(colon + 1);
        authority.resize(colon);
        // Five digits at most keep the sum at 99999 or less, far inside 32 bits, so the range
        // check after the loop sees the true number.
        if (port_text.empty() || port_text.size() > 5)
            return fail("bad port in URL");
        uint32_t port = 0;
        for (char c : port_text) {
            if (c < '0' || c > '9')
                return fail("bad port in URL");
            port = port * 10 + static_cast<uint32_t>(c - '0');
        }
        if (port == 0 || port > 65535)
            return fail("bad port in URL");
        u.port = static_cast<uint16_t>(port);
    }
    if (authority.empty())
        return fail("URL has no host");
    // Host and target are pasted into the request's header lines, where a space or line break
    // would end the field early and change the meaning of what follows.
    for (char c : authority) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return fail("bad host in URL");
    }
    for (char c : target) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return fail("bad path in URL");
    }
    u.host = authority;
    // A request target has to begin with a slash: an empty one becomes "/" and "?a=1" becomes
    // "/?a=1".
    if (target.empty() || target[0] == '?')
        target = "/" + target;
    u.target = target;
    u.host_header = u.host;
    if (u.port != (u.tls ? 443 : 80))
        u.host_header += ":" + std::to_string(u.port);
    *out = u;
    return true;
}

// The value a server must return for a key: the base64 text of the SHA-1 digest over the key
// followed by the fixed GUID. A failed digest gives an empty string.
std::string accept_value(const std::string& key)
{
    std::string text = key + HANDSHAKE_GUID;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha1(), nullptr) != 1)
        return std::string();
    return base64(digest, len);
}

// Splits the header block into lines, checks the status line, then goes through the headers in
// whatever order they come and judges the three required ones at the end. The key must be the one
// sent in this connection's request. The block may come with or without its closing blank line, as
// empty lines are skipped.
bool check_handshake_response(const std::string& header_block, const std::string& key, std::string* error)
{
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    std::vector<std::string> lines;
    size_t start = 0;
    // The comparison includes the end position, so even an empty block yields one empty line and
    // lines[0] exists below.
    while (start <= header_block.size()) {
        size_t nl = header_block.find('\n', start);
        std::string line = header_block.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    const std::string& status_line = lines[0];
    size_t sp = status_line.find(' ');
    if (status_line.compare(0, 5, "HTTP/") != 0 || sp == std::string::npos)
        return fail("not an HTTP response: " + printable(status_line));
    std::string code = status_line.substr(sp + 1, 3);
    // In "HTTP/1.1 101 Switching Protocols" the first space is at 8, the code takes 9 to 11 and
    // position 12 must be a space. That refuses "1010", while a line ending right after the code
    // is accepted.
    if (code != "101" || (status_line.size() > sp + 4 && status_line[sp + 4] != ' '))
        return fail("server answered " + printable(status_line.substr(sp + 1)));

    bool upgrade_ok = false, connection_ok = false, accept_ok = false;
    std::string accept_seen;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty())
            continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            return fail("malformed header line in handshake response");
        std::string name = ascii::lower(trim(line.substr(0, colon)));
        std::string value = trim(line.substr(colon + 1));
        if (name == "upgrade") {
            upgrade_ok = ascii::lower(value) == "websocket";
        } else if (name == "connection") {
            // Connection holds a comma-separated list, so "keep-alive, Upgrade" has to match by
            // its second entry. Entries are compared whole, and one match in any Connection header
            // is enough.
            std::string v = ascii::lower(value);
            size_t p = 0;
            while (p <= v.size()) {
                size_t comma = v.find(',', p);
                std::string token = trim(v.substr(p, comma == std::string::npos ? std::string::npos : comma - p));
                if (token == "upgrade")
                    connection_ok = true;
                if (comma == std::string::npos)
                    break;
                p = comma + 1;
            }
        } else if (name == "sec-websocket-accept") {
            accept_seen = value;
            // Unlike the Connection flag, this one is set anew by each such header, so the last
            // one decides if the header is repeated.
            accept_ok = !key.empty() && value == accept_value(key);
        } else if (name == "sec-websocket-extensions") {
            // The request offers no extension, and an agreed one could change the frame layout,
            // which FrameReader would then refuse or misread.
            if (!value.empty())
                return fail("server chose an extension that was not asked for");
        } else if (name == "sec-websocket-protocol") {
            if (!value.empty())
                return fail("server chose a subprotocol that was not asked for");
        }
    }
    if (!upgrade_ok)
        return fail("handshake response lacks \"Upgrade: websocket\"");
    if (!connection_ok)
        return fail("handshake response lacks \"Connection: Upgrade\"");
    if (!accept_ok)
        return fail(accept_seen.empty() ? "handshake response lacks Sec-WebSocket-Accept"
                                        : "wrong Sec-WebSocket-Accept value");
    return true;
}

// Server frame layout (all big-endian):
//   byte 0: FIN (0x80), RSV1-3 (0x70, must be 0), opcode (0x0F)
//   byte 1: MASK (0x80, must be 0 from a server), length (0x7F): 0-125 itself,
//           126 = a uint16 follows, 127 = a uint64 follows (top bit 0)
//   then the payload (control frames: at most 125 bytes and never fragmented).
void FrameReader::feed(const uint8_t* data, size_t n)
{
    // Bytes already handed out as frames are dropped here and not in next(), so taking many small
    // frames from one chunk moves the rest of the buffer once instead of once per frame.
    if (pos_ > 0) {
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_));
        pos_ = 0;
    }
    if (n > 0)
        buf_.insert(buf_.end(), data, data + n);
}

// Parses the frame at pos_ from its header on. Until the whole frame is buffered nothing is
// consumed, so after NeedMore the caller feeds more bytes and the same header is parsed again. An
// error is final: its text stays in error_ and each later call returns Error, because the start of
// the next frame can no longer be known.
FrameReader::Status FrameReader::next(Frame* out, size_t* needed)
{
    auto fail = [&](const std::string& text) {
        error_ = text;
        return Status::Error;
    };
    auto need = [&](uint64_t total, size_t avail) {
        // Tells how many bytes are missing for the next step: at first the header, then the whole
        // frame. With 2 bytes buffered and a 16-bit length to come, this is 4 - 2 = 2.
        if (needed)
            *needed = static_cast<size_t>(total - avail);
        return Status::NeedMore;
    };
    if (!error_.empty())
        return Status::Error;
    const size_t avail = buf_.size() - pos_;
    const uint8_t* p = buf_.data() + pos_;
    if (avail < 2)
        return need(2, avail);
    const bool fin = (p[0] & 0x80) != 0;
    const uint8_t opcode = p[0] & 0x0F;
    if (p[0] & 0x70)
        return fail("reserved bits set in a frame");
    if (p[1] & 0x80)
        return fail("masked frame from the server");
    const bool control = (opcode & 0x08) != 0;
    if (control) {
        if (opcode != OP_CLOSE && opcode != OP_PING && opcode != OP_PONG)
            return fail("unknown opcode " + std::to_string(opcode));
        if (!fin)
            return fail("fragmented control frame");
    } else {
        if (opcode != OP_CONTINUATION && opcode != OP_TEXT && opcode != OP_BINARY)
            return fail("unknown opcode " + std::to_string(opcode));
        // A fragmented message is one starting frame followed by continuations until FIN. Control
        // frames may come in between, which is why they are left out of this check and of the
        // bookkeeping at the end.
        if (opcode == OP_CONTINUATION && !in_message_)
            return fail("continuation frame without a message");
        if (opcode != OP_CONTINUATION && in_message_)
            return fail("new message inside a fragmented one");
    }
    const uint8_t len7 = p[1] & 0x7F;
    size_t header = 2;
    uint64_t length = len7;
    // A length of 300 comes as 126, 1, 44, and (1 << 8) | 44 gives 300 again.
    if (len7 == 126) {
        header = 4;
        if (avail < header)
            return need(header, avail);
        length = (static_cast<uint64_t>(p[2]) << 8) | p[3];
    } else if (len7 == 127) {
        header = 10;
        if (avail < header)
            return need(header, avail);
        length = 0;
        for (int i = 0; i < 8; ++i)
            length = (length << 8) | p[2 + i];
        if (length >> 63)
            return fail("bad 64-bit frame length");
    }
    if (control && length > 125)
        return fail("control frame longer than 125 bytes");
    // Checked on the header alone, before asking for the payload, so an oversized frame is refused
    // without being buffered. It also bounds length, so that adding the header size below cannot
    // overflow.
    if (length > MAX_MESSAGE_BYTES)
        return fail("frame of " + std::to_string(length) + " bytes exceeds the limit of " +
                    std::to_string(MAX_MESSAGE_BYTES));
    // The check above covers a single frame; this one adds the fragments already received, so a
    // message cannot outgrow the limit through many small continuations.
    if (!control && opcode == OP_CONTINUATION && message_bytes_ + length > MAX_MESSAGE_BYTES)
        return fail("message exceeds the limit of " + std::to_string(MAX_MESSAGE_BYTES) + " bytes");
    const uint64_t total = header + length;
    if (avail < total)
        return need(total, avail);

    out->opcode = opcode;
    out->fin = fin;
    out->payload.assign(p + header, p + total);
    pos_ += static_cast<size_t>(total);
    // With everything consumed the buffer is emptied at once, which leaves the next feed nothing
    // to shift.
    if (pos_ == buf_.size()) {
        buf_.clear();
        pos_ = 0;
    }
    if (!control) {
        // A first fragment of 100 bytes sets the sum to 100, a final continuation of 50 brings it
        // to 150, and its FIN then resets it to 0 and ends the message.
        message_bytes_ = opcode == OP_CONTINUATION ? message_bytes_ + length : length;
        in_message_ = !fin;
        if (fin)
            message_bytes_ = 0;
    }
    if (needed)
        *needed = 0;
    return Status::Frame;
}

// Builds one complete frame with FIN set, so a message is never split. A client has to mask what
// it sends, hence the 0x80 in the length byte and the four key bytes before the payload. The
// longest header is 2 + 8 + 4 = 14 bytes, which the reserve allows for.
std::vector<uint8_t> build_client_frame(uint8_t opcode, const uint8_t* data, size_t n, const uint8_t mask_key[4])
{
    std::vector<uint8_t> f;
    f.reserve(n + 14);
    f.push_back(static_cast<uint8_t>(0x80 | (opcode & 0x0F)));
    // The protocol requires the shortest length form: 125 fits the byte itself, 126 is written as
    // 126, 0, 126, and 65536 is the first to need eight bytes.
    if (n < 126) {
        f.push_back(static_cast<uint8_t>(0x80 | n));
    } else if (n <= 0xFFFF) {
        f.push_back(0x80 | 126);
        f.push_back(static_cast<uint8_t>(n >> 8));
        f.push_back(static_cast<uint8_t>(n));
    } else {
        f.push_back(0x80 | 127);
        for (int i = 7; i >= 0; --i)
            f.push_back(static_cast<uint8_t>(static_cast<uint64_t>(n) >> (8 * i)));
    }
    f.insert(f.end(), mask_key, mask_key + 4);
    // The key repeats every four bytes, and the receiver removes the mask with the same XOR.
    for (size_t i = 0; i < n; ++i)
        f.push_back(static_cast<uint8_t>(data[i] ^ mask_key[i & 3]));
    return f;
}

} // namespace ws_protocol

// =============================================================================================
// The connection
// =============================================================================================

namespace {

constexpr size_t READ_CHUNK = 64 * 1024;          // bytes taken from the socket at once
constexpr size_t MAX_HANDSHAKE_RESPONSE = 16384;  // header block of the server's 101 answer
constexpr size_t MAX_READ_PER_RECV = 1024 * 1024; // socket bytes one recv_frame call may take
constexpr int CLOSE_FLUSH_MS = 500;               // how long close() waits to send its frame
constexpr int MAX_CONTROL_PER_RECV = 64;          // pings and pongs one recv_frame call handles

// Time left until a steady_ms deadline, as an int for the socket waits. The comparison comes first
// because the unsigned subtraction would wrap for a deadline already past; such a one, including
// 0, gives 0.
int ms_left(uint64_t deadline)
{
    uint64_t now = platform::steady_ms();
    if (now >= deadline)
        return 0;
    uint64_t left = deadline - now;
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

// Takes the oldest entry of OpenSSL's error queue, usually the one nearest the cause, and empties
// the rest so that it cannot be mistaken for the error of a later call. The fallback serves when
// the queue is empty.
std::string openssl_error(const char* fallback)
{
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return fallback;
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return text;
}

} // namespace

struct WebSocket::Impl {
    platform::SocketHandle sock = platform::INVALID_SOCKET_HANDLE; // the TCP connection
    SSL_CTX* ctx = nullptr;                                        // TLS context of the current wss:// connection
    SSL* ssl = nullptr;                                            // TLS session; null for ws://
    BIO* rbio = nullptr;                                           // encrypted bytes from the socket (owned by ssl)
    BIO* wbio = nullptr;                                           // encrypted bytes for the socket (owned by ssl)
    std::vector<uint8_t> tls_out;                                  // encrypted bytes taken from wbio, not yet sent
    size_t tls_out_pos = 0;                                        // first unsent byte in tls_out
    bool open = false;                                             // handshake done and no close or error since
    RecvStatus end_status = RecvStatus::Closed;                    // what recv_frame says while not open
    std::string error;                                             // text of the last failure
    std::string ca_file;             // PEM file trusted instead of the system store; empty = system
    int send_timeout_ms = 10000;     // longest wait for writability while sending
    ws_protocol::FrameReader reader; // frames received since the handshake

    ~Impl() { shut(); }

    // Drops the connection without a closing handshake.
    void shut()
    {
        // Freeing the session also frees both memory BIOs, so their pointers are just cleared.
        // Each handle is reset after its release, which makes a second call harmless.
        if (ssl)
            SSL_free(ssl);
        ssl = nullptr;
        rbio = wbio = nullptr;
        if (ctx)
            SSL_CTX_free(ctx);
        ctx = nullptr;
        if (sock != platform::INVALID_SOCKET_HANDLE)
            platform::tcp_close(sock);
        sock = platform::INVALID_SOCKET_HANDLE;
        tls_out.clear();
        tls_out_pos = 0;
        // A fresh reader discards half-received frames and a lasting parse error, which would
        // otherwise carry over into the next connection.
        reader = ws_protocol::FrameReader();
        open = false;
    }

    // Records the reason and drops the connection. Callers often pass error itself, which works
    // because shut() leaves error and end_status alone. The result is always false, so it can be
    // returned directly.
    bool fail(const std::string& text, RecvStatus status = RecvStatus::Error)
    {
        error = text;
        end_status = status;
        shut();
        return false;
    }

    // Sends what TLS has produced. With wait, until all is out or the deadline passes
    // (refreshed after each progress when stall is set); without, as much as goes now.
    bool flush_tls(uint64_t deadline, bool wait, int stall_ms)
    {
        if (!ssl)
            return true;
        // Moves the encrypted bytes behind those still unsent, since TLS records have to reach the
        // peer in order. The vector grows by the pending amount first and is then cut to what was
        // really read.
        while (BIO_ctrl_pending(wbio) > 0) {
            size_t old = tls_out.size();
            size_t pending = BIO_ctrl_pending(wbio);
            tls_out.resize(old + pending);
            int r = BIO_read(wbio, tls_out.data() + old, static_cast<int>(pending));
            tls_out.resize(old + (r > 0 ? static_cast<size_t>(r) : 0));
            if (r <= 0)
                break;
        }
        while (tls_out_pos < tls_out.size()) {
            std::string err;
            int64_t r = platform::tcp_send(sock, tls_out.data() + tls_out_pos, tls_out.size() - tls_out_pos, &err);
            if (r < 0) {
                error = err;
                return false;
            }
            if (r > 0) {
                tls_out_pos += static_cast<size_t>(r);
                if (stall_ms > 0)
                    deadline = platform::steady_ms() + static_cast<uint64_t>(stall_ms);
                continue;
            }
            // What does not go out now stays in tls_out from tls_out_pos on, and the next flush
            // continues there.
            if (!wait)
                break;
            if (!platform::tcp_wait_writable(sock, ms_left(deadline))) {
                error = "send timed out (peer not reading)";
                return false;
            }
        }
        if (tls_out_pos == tls_out.size()) {
            tls_out.clear();
            tls_out_pos = 0;
        }
        return true;
    }

    // Sends every byte (through TLS for wss://). stall_ms > 0: the deadline moves on with
    // each progress, so only a peer that stops taking bytes for that long fails the send.
    bool send_all(const uint8_t* data, size_t n, uint64_t deadline, int stall_ms)
    {
        if (ssl) {
            size_t done = 0;
            while (done < n) {
                // SSL_get_error and the error texts read the thread's queue, so entries left by
                // earlier calls have to go before each TLS operation.
                ERR_clear_error();
                // Pieces of at most 1 MiB fit the int that SSL_write takes, and the flush after
                // each keeps wbio from holding the whole message in encrypted form.
                size_t piece = std::min<size_t>(n - done, 1 << 20);
                int r = SSL_write(ssl, data + done, static_cast<int>(piece));
                if (r <= 0) {
                    error = openssl_error("TLS write failed");
                    return false;
                }
                done += static_cast<size_t>(r);
                if (!flush_tls(deadline, true, stall_ms))
                    return false;
            }
            return flush_tls(deadline, true, stall_ms);
        }
        size_t done = 0;
        // The socket may take only part of the data, so done advances by what it accepted; a
        // result of 0 means no room at present and leads to the wait.
        while (done < n) {
            std::string err;
            int64_t r = platform::tcp_send(sock, data + done, n - done, &err);
            if (r < 0) {
                error = err;
                return false;
            }
            if (r > 0) {
                done += static_cast<size_t>(r);
                if (stall_ms > 0)
                    deadline = platform::steady_ms() + static_cast<uint64_t>(stall_ms);
                continue;
            }
            if (!platform::tcp_wait_writable(sock, ms_left(deadline))) {
                error = "send timed out (peer not reading)";
                return false;
            }
        }
        return true;
    }

    // Takes received bytes without blocking: count, 0 when none are waiting, -1 when the
    // connection ended (*closed for an orderly end) or failed (error).
    int64_t recv_some(uint8_t* buf, size_t n, bool* closed)
    {
        *closed = false;
        if (!ssl) {
            std::string err;
            int64_t r = platform::tcp_recv(sock, buf, n, closed, &err);
            if (r < 0)
                error = err;
            return r;
        }
        // Asks TLS first and the socket second, because decrypted data may still be held in the
        // session while the socket itself has nothing to read. Each chunk from the socket goes
        // into rbio and SSL_read is tried again, as one chunk need not complete a TLS record. The
        // loop thus ends with 0 only when both are empty.
        for (;;) {
            ERR_clear_error();
            int r = SSL_read(ssl, buf, static_cast<int>(std::min<size_t>(n, 1 << 20)));
            if (r > 0)
                return r;
            int e = SSL_get_error(ssl, r);
            // The peer's TLS close notice, which marks an orderly end as opposed to a broken
            // connection.
            if (e == SSL_ERROR_ZERO_RETURN) {
                *closed = true;
                error = "connection closed by peer";
                return -1;
            }
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                error = openssl_error("TLS read failed");
                return -1;
            }
            // Reading can make TLS produce output of its own, such as the answer to a key update.
            // It is sent as far as possible without waiting, and the rest stays queued for the
            // next flush.
            flush_tls(0, false, 0);
            uint8_t chunk[16384];
            std::string err;
            int64_t got = platform::tcp_recv(sock, chunk, sizeof chunk, closed, &err);
            if (got < 0) {
                error = err;
                return -1;
            }
            if (got == 0)
                return 0;
            BIO_write(rbio, chunk, static_cast<int>(got));
        }
    }

    // Sets up the TLS session for a wss:// URL. Done before the TCP connect: loading a trust
    // store can take a while, and a gateway gives a connection only a few seconds to start TLS.
    bool prepare_tls(const ws_protocol::Url& url)
    {
        ERR_clear_error();
        ctx = SSL_CTX_new(TLS_client_method());
        if (!ctx)
            return fail(openssl_error("TLS context creation failed"));
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        // With this mode a client handshake fails when the server's certificate does not verify;
        // without it the connection would go on regardless.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        if (!ca_file.empty()) {
            if (SSL_CTX_load_verify_locations(ctx, ca_file.c_str(), nullptr) != 1)
                return fail("cannot load CA file " + ca_file);
        } else if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
            return fail(openssl_error("cannot load the system's certificate store"));
        }
        ssl = SSL_new(ctx);
        if (!ssl)
            return fail(openssl_error("TLS session creation failed"));
        rbio = BIO_new(BIO_s_mem());
        wbio = BIO_new(BIO_s_mem());
        if (!rbio || !wbio) {
            // The session does not own the BIOs yet, so they are released by hand here; BIO_free
            // accepts null for the one that could not be created.
            BIO_free(rbio);
            BIO_free(wbio);
            rbio = wbio = nullptr;
            return fail("out of memory");
        }
        // From here on the session owns both BIOs, and shut() must not free them separately.
        SSL_set_bio(ssl, rbio, wbio);
        SSL_set_connect_state(ssl);
        // An address is checked against the certificate's IP entries, a name against its
        // DNS entries (and sent as the server name).
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        // This call fails for text that is not an IP address, which is how names are told from
        // addresses. The failed try may leave an entry in the error queue, so that is cleared
        // before the name is set up.
        if (X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str()) != 1) {
            ERR_clear_error();
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            if (SSL_set1_host(ssl, url.host.c_str()) != 1 || SSL_set_tlsext_host_name(ssl, url.host.c_str()) != 1)
                return fail(openssl_error("bad host name for TLS"));
        }
        return true;
    }

    // The TLS handshake on the connected socket.
    bool tls_handshake(uint64_t deadline)
    {
        // Each round lets TLS take one step, sends what it produced, then waits for the server's
        // bytes and hands them over. The deadline never moves, so it limits the handshake as a
        // whole.
        for (;;) {
            ERR_clear_error();
            int r = SSL_do_handshake(ssl);
            // Flushed before the result is looked at: the step may have produced the client's last
            // message or an alert, and while that is unsent the server would wait for it in vain.
            if (!flush_tls(deadline, true, 0))
                return fail(error);
            if (r == 1)
                return true;
            int e = SSL_get_error(ssl, r);
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                // A refused certificate is reported first, since its verify result names the exact
                // reason, such as an expired date, where the queue holds a general message.
                long v = SSL_get_verify_result(ssl);
                if (v != X509_V_OK)
                    return fail(std::string("certificate verify failed: ") + X509_verify_cert_error_string(v));
                return fail("TLS handshake failed: " + openssl_error("connection broken"));
            }
            if (!platform::tcp_wait_readable(sock, ms_left(deadline)))
                return fail("TLS handshake timed out");
            uint8_t chunk[16384];
            bool closed = false;
            std::string err;
            int64_t got = platform::tcp_recv(sock, chunk, sizeof chunk, &closed, &err);
            if (got < 0)
                return fail("TLS handshake failed: " + err);
            // A wait may end without any bytes to take; the round is then simply repeated until
            // the deadline.
            if (got > 0)
                BIO_write(rbio, chunk, static_cast<int>(got));
        }
    }

    // Sends one control or data frame with a fresh mask.
    bool send_frame(uint8_t opcode, const uint8_t* data, size_t n, uint64_t deadline, int stall_ms)
    {
        uint8_t mask[4];
        // The protocol wants an unpredictable mask for every frame, so without random bytes
        // nothing is sent at all.
        if (RAND_bytes(mask, sizeof mask) != 1) {
            error = "no random bytes for the frame mask";
            return false;
        }
        std::vector<uint8_t> frame = ws_protocol::build_client_frame(opcode, data, n, mask);
        return send_all(frame.data(), frame.size(), deadline, stall_ms);
    }

    // Answers a close frame (or starts the closing handshake) and drops the connection.
    void send_close_and_shut(const uint8_t* payload, size_t n)
    {
        // One fixed deadline covers both the close frame and the TLS close notice, so a peer that
        // has stopped reading delays the caller by about half a second at most.
        uint64_t deadline = platform::steady_ms() + CLOSE_FLUSH_MS;
        // The sends below may overwrite error, but the caller should see why the connection was
        // closed and not that the farewell failed.
        std::string keep = error;
        if (send_frame(ws_protocol::OP_CLOSE, payload, n, deadline, 0) && ssl) {
            ERR_clear_error();
            // This only writes the TLS close notice into wbio, so it takes another flush to send
            // it. The peer's own notice is not awaited.
            SSL_shutdown(ssl);
            flush_tls(deadline, true, 0);
        }
        error = keep;
        shut();
    }
};

// ---------------------------------------------------------------------------------------------
// Public functions
// ---------------------------------------------------------------------------------------------

WebSocket::WebSocket() : impl_(std::make_unique<Impl>()) { platform::net_startup(); }

// The order matters: closing and releasing the connection still use the socket layer, so the
// cleanup that matches the constructor's net_startup comes last.
WebSocket::~WebSocket()
{
    close();
    impl_.reset();
    platform::net_cleanup();
}

// Read when connect sets up TLS, so a change takes effect with the next connection and not on one
// already open.
void WebSocket::set_ca_file(const std::string& path) { impl_->ca_file = path; }

// Zero or less becomes 1 ms, because send_all takes a stall time of 0 to mean a deadline that does
// not move.
void WebSocket::set_send_timeout(int timeout_ms) { impl_->send_timeout_ms = timeout_ms > 0 ? timeout_ms : 1; }

bool WebSocket::is_open() const { return impl_->open; }

const std::string& WebSocket::error() const { return impl_->error; }

size_t WebSocket::buffered_bytes() const { return impl_->reader.buffered(); }

// All steps share one deadline, so time spent loading certificates or connecting is missing from
// the later ones; a negative timeout counts as 0. On failure the result is false, the reason is in
// error() and everything opened so far has been released.
bool WebSocket::connect(const std::string& url_text, int timeout_ms)
{
    close(); // a connection still open ends with its closing frame
    Impl& s = *impl_;
    s.error.clear();
    const uint64_t deadline = platform::steady_ms() + static_cast<uint64_t>(std::max(timeout_ms, 0));

    ws_protocol::Url url;
    std::string err;
    if (!ws_protocol::parse_url(url_text, &url, &err))
        return s.fail(err);

    if (url.tls && !s.prepare_tls(url))
        return false;
    s.sock = platform::tcp_connect(url.host, url.port, &err);
    if (s.sock == platform::INVALID_SOCKET_HANDLE)
        return s.fail(err);
    // A check that ends neither ready nor failed is repeated until the deadline has passed.
    for (;;) {
        platform::SocketWait w = platform::tcp_connect_check(s.sock, ms_left(deadline), &err);
        if (w == platform::SocketWait::Ready)
            break;
        if (w == platform::SocketWait::Failed)
            return s.fail(err);
        if (ms_left(deadline) == 0)
            return s.fail("connect timed out");
    }
    if (url.tls && !s.tls_handshake(deadline))
        return false;

    // A new random key for each connection ties the accept value to this very request. Its 16
    // bytes become 24 base64 characters, with room for 25 because of the closing NUL.
    uint8_t nonce[16];
    if (RAND_bytes(nonce, sizeof nonce) != 1)
        return s.fail("no random bytes for the handshake key");
    std::string key(4 * ((sizeof nonce + 2) / 3) + 1, '\0');
    key.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(key.data()), nonce, sizeof nonce)));
    std::string request = "GET " + url.target +
                          " HTTP/1.1\r\n"
                          "Host: " +
                          url.host_header +
                          "\r\n"
                          "Upgrade: websocket\r\n"
                          "Connection: Upgrade\r\n"
                          "Sec-WebSocket-Key: " +
                          key +
                          "\r\n"
                          "Sec-WebSocket-Version: 13\r\n"
                          "\r\n";
    if (!s.send_all(reinterpret_cast<const uint8_t*>(request.data()), request.size(), deadline, 0))
        return s.fail(s.error);

    // The answer ends at the first blank line; what follows already belongs to the frames.
    std::string response;
    size_t header_end = std::string::npos;
    while (header_end == std::string::npos) {
        uint8_t chunk[4096];
        bool closed = false;
        int64_t got = s.recv_some(chunk, sizeof chunk, &closed);
        if (got < 0)
            return s.fail(closed ? "connection closed during the handshake" : s.error);
        if (got == 0) {
            // Nothing is waiting at the moment, so sleep until the socket is readable, but not
            // beyond the deadline shared with the earlier steps.
            if (ms_left(deadline) == 0 || !platform::tcp_wait_readable(s.sock, ms_left(deadline)))
                return s.fail("handshake timed out");
            continue;
        }
        // The four bytes of the blank line may be split between two chunks, so the search starts
        // three bytes before the new data: with 100 bytes held it starts at 97. Older bytes need
        // no second look.
        size_t search_from = response.size() >= 3 ? response.size() - 3 : 0;
        response.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(got));
        header_end = response.find("\r\n\r\n", search_from);
        if (header_end == std::string::npos && response.size() > MAX_HANDSHAKE_RESPONSE)
            return s.fail("handshake response too long");
    }
    if (!ws_protocol::check_handshake_response(response.substr(0, header_end), key, &err))
        return s.fail(err);
    const size_t body = header_end + 4;
    // Frames sent right behind the answer are already out of the socket, so they would be lost
    // without this feed.
    if (body < response.size())
        s.reader.feed(reinterpret_cast<const uint8_t*>(response.data()) + body, response.size() - body);
    s.open = true;
    s.end_status = RecvStatus::Closed;
    return true;
}

// Sends the data as one frame and waits while the socket is full. The timeout restarts with each
// progress, so a large message on a slow line passes while a stalled peer fails it.
bool WebSocket::send_binary(const uint8_t* data, size_t n)
{
    Impl& s = *impl_;
    if (!s.open) {
        // The reason the connection ended is kept; the general text is used only when there is
        // none.
        if (s.error.empty())
            s.error = "not connected";
        return false;
    }
    if (n > ws_protocol::MAX_MESSAGE_BYTES) {
        s.error = "message too large to send"; // nothing was sent: the connection stays usable
        return false;
    }
    uint64_t deadline = platform::steady_ms() + static_cast<uint64_t>(s.send_timeout_ms);
    // Part of the frame may already be out, and the peer would read whatever follows as the rest
    // of it, so the connection cannot be used further.
    if (!s.send_frame(ws_protocol::OP_BINARY, data, n, deadline, s.send_timeout_ms))
        return s.fail(s.error);
    return true;
}

// Hands out at most one data frame per call and does not wait for data to arrive. Frames already
// buffered come before new socket bytes, so the caller can repeat the call until it gets something
// other than Frame. The payload is filled for Frame only, and once the connection has ended each
// call repeats its end status.
WebSocket::RecvStatus WebSocket::recv_frame(std::vector<uint8_t>& payload)
{
    Impl& s = *impl_;
    if (!s.open)
        return s.end_status;
    size_t read_total = 0;
    int control_frames = 0;
    std::vector<uint8_t> chunk;
    for (;;) {
        if (control_frames >= MAX_CONTROL_PER_RECV)
            return RecvStatus::Nothing; // a flood of pings waits for the next call
        ws_protocol::Frame frame;
        size_t needed = 0;
        ws_protocol::FrameReader::Status st = s.reader.next(&frame, &needed);
        if (st == ws_protocol::FrameReader::Status::Error) {
            // The reader's text is copied before closing, because shut() replaces the reader and
            // its error with it.
            s.error = "protocol error: " + s.reader.error();
            const uint8_t code[2] = {0x03, 0xEA}; // 1002 protocol error
            s.send_close_and_shut(code, sizeof code);
            // Closing does not touch end_status, so it is set here for later calls to return.
            s.end_status = RecvStatus::Error;
            return RecvStatus::Error;
        }
        if (st == ws_protocol::FrameReader::Status::Frame) {
            if (frame.opcode & 0x08)
                ++control_frames;
            switch (frame.opcode) {
            case ws_protocol::OP_PING: {
                uint64_t deadline = platform::steady_ms() + static_cast<uint64_t>(s.send_timeout_ms);
                // A pong has to carry the ping's own payload. The reader has already limited that
                // to 125 bytes, which fits a control frame.
                if (!s.send_frame(ws_protocol::OP_PONG, frame.payload.data(), frame.payload.size(), deadline,
                                  s.send_timeout_ms)) {
                    s.fail(s.error);
                    return RecvStatus::Error;
                }
                continue;
            }
            case ws_protocol::OP_PONG:
                continue;
            case ws_protocol::OP_CLOSE: {
                // The code is the first two bytes, high byte first: 0x03, 0xE8 gives 1000. A
                // shorter payload counts as 0, which stands for no code.
                uint16_t code =
                    frame.payload.size() >= 2 ? static_cast<uint16_t>((frame.payload[0] << 8) | frame.payload[1]) : 0;
                s.error = code ? "closed by the server (code " + std::to_string(code) + ")" : "closed by the server";
                // The answer repeats the server's code without the reason text behind it; an empty
                // close is answered by an empty one.
                s.send_close_and_shut(frame.payload.data(), std::min<size_t>(frame.payload.size(), 2));
                s.end_status = RecvStatus::Closed;
                return RecvStatus::Closed;
            }
            default:
                payload = std::move(frame.payload);
                return RecvStatus::Frame;
            }
        }
        // NeedMore: take what the socket has, a bounded amount per call.
        if (read_total >= MAX_READ_PER_RECV)
            return RecvStatus::Nothing;
        // A frame missing 2 bytes still asks for 4096, so one read can bring several small frames,
        // while one missing 200,000 asks for 65,536 at a time.
        size_t want = std::clamp<size_t>(needed, 4096, READ_CHUNK);
        chunk.resize(want);
        bool closed = false;
        int64_t got = s.recv_some(chunk.data(), want, &closed);
        // A frame received in part stays in the reader, and the next call goes on from there.
        if (got == 0)
            return RecvStatus::Nothing;
        if (got < 0) {
            // An orderly end by the peer is reported as Closed and anything else as Error; fail()
            // stores that as the end status returned below.
            s.fail(s.error, closed ? RecvStatus::Closed : RecvStatus::Error);
            return s.end_status;
        }
        // The limit is tested before each read, so a call may exceed it by part of one chunk.
        read_total += static_cast<size_t>(got);
        s.reader.feed(chunk.data(), static_cast<size_t>(got));
    }
}

// May be called in any state: an open connection gets its closing frame first, anything else is
// just released. The text in error() is kept.
void WebSocket::close()
{
    Impl& s = *impl_;
    if (s.open) {
        const uint8_t code[2] = {0x03, 0xE8}; // 1000 normal closure
        s.send_close_and_shut(code, sizeof code);
    } else {
        s.shut();
    }
    // After an explicit close recv_frame reports Closed, even if the connection had ended with an
    // error before.
    s.end_status = RecvStatus::Closed;
}
