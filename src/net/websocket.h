#pragma once

// An RFC 6455 WebSocket client over platform/net_socket, with OpenSSL for wss://.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class WebSocket {
  public:
    WebSocket();
    ~WebSocket(); // closes
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    // Connects and performs the opening handshake (blocking, at most timeout_ms). ws:// or wss://
    // (certificate and host name verified against the system's trust store). false with error().
    // A URL without a scheme is taken as ws://.
    bool connect(const std::string& url, int timeout_ms);
    bool is_open() const;

    // Trust only the certificates in this PEM file for wss:// instead of the system's store
    // (for test gateways). Takes effect at the next connect; empty = system store again.
    void set_ca_file(const std::string& path);

    // How long send_binary waits for a peer that stops reading before it fails (default 10 s).
    void set_send_timeout(int timeout_ms);

    // Sends one binary message (masked frames); waits until every byte is out. false on error.
    bool send_binary(const uint8_t* data, size_t n);

    enum class RecvStatus { Frame, Nothing, Closed, Error };

    // Non-blocking: takes one received data frame's payload (binary or text; fragments each count
    // as a frame) when one is complete; answers pings and close frames by itself; Nothing when no
    // whole frame is waiting.
    RecvStatus recv_frame(std::vector<uint8_t>& payload);
    // Received bytes not yet taken as frames: a frame under way (or frames a later recv_frame
    // takes).
    size_t buffered_bytes() const;

    void close(); // sends a close frame when open, then shuts the connection
    const std::string& error() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The pieces of the protocol that need no connection: URL parsing, the handshake check and
// the reader of server frames. Kept apart so that they can be tested and fuzzed directly.
namespace ws_protocol {

// Largest frame payload and largest (reassembled) message the client accepts.
constexpr uint64_t MAX_MESSAGE_BYTES = 16u * 1024u * 1024u;

struct Url {
    bool tls = false;        // wss://
    std::string host;        // host name or dotted address, without brackets
    uint16_t port = 0;       // explicit or the scheme's default (80, 443)
    std::string target;      // path and query sent in the request line, at least "/"
    std::string host_header; // the Host header's value (host, plus ":port" when not the default)
};

// ws://host[:port][/path][?query], wss://..., or host[:port][/path] (taken as ws://).
// false with *error for another scheme, an empty host, a bad port, user info or a fragment.
bool parse_url(const std::string& url, Url* out, std::string* error);

// base64(SHA-1(key + the protocol's GUID)): the Sec-WebSocket-Accept value for a key.
std::string accept_value(const std::string& key);

// Checks a server's handshake response header block (status line up to the blank line,
// exclusive): status 101, "Upgrade: websocket", "Connection" holding "upgrade", the right
// Sec-WebSocket-Accept, and no extension or subprotocol that was not asked for.
bool check_handshake_response(const std::string& header_block, const std::string& key, std::string* error);

enum Opcode : uint8_t {
    OP_CONTINUATION = 0x0,
    OP_TEXT = 0x1,
    OP_BINARY = 0x2,
    OP_CLOSE = 0x8,
    OP_PING = 0x9,
    OP_PONG = 0xA,
};

struct Frame {
    uint8_t opcode = 0;           // as sent (OP_CONTINUATION for a later fragment)
    bool fin = false;             // last fragment of its message
    std::vector<uint8_t> payload; // unmasked payload
};

// Reads the frames a server sends (unmasked, no extensions). Bytes are fed as they arrive;
// next() takes complete frames off the front. The buffer never holds more than one frame
// (at most MAX_MESSAGE_BYTES of payload) plus the bytes fed since the last next().
class FrameReader {
  public:
    enum class Status { Frame, NeedMore, Error };

    void feed(const uint8_t* data, size_t n);
    // Frame: *out holds the next frame. NeedMore: no whole frame buffered yet; *needed says how
    // many more bytes at least are needed. Error: a protocol violation (error() says which);
    // the reader stays in error.
    Status next(Frame* out, size_t* needed = nullptr);
    const std::string& error() const { return error_; }
    size_t buffered() const { return buf_.size() - pos_; }

  private:
    std::vector<uint8_t> buf_;   // received bytes; the unread ones start at pos_
    size_t pos_ = 0;             // offset of the first unread byte in buf_
    bool in_message_ = false;    // a fragmented data message is open (continuations expected)
    uint64_t message_bytes_ = 0; // payload bytes of the open message so far
    std::string error_;          // set once the stream broke the protocol
};

// Builds one masked client frame (FIN set) around a payload.
std::vector<uint8_t> build_client_frame(uint8_t opcode, const uint8_t* data, size_t n, const uint8_t mask_key[4]);

} // namespace ws_protocol
