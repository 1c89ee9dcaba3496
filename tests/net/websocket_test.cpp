/*
 * Checks the WebSocket client from its pure protocol functions up to encrypted connections through
 * a gateway. The first tests need no socket: they build frames and handshake texts by hand and
 * compare bytes, statuses and exact error strings. The later ones connect a WebSocket to a
 * scripted peer, to a small threaded TCP server or to a gateway in front of one, and poll for the
 * outcome through recv_wait. Received bytes are compared with a repeatable pattern, and where the
 * other side keeps an event log, that log confirms what reached it.
 */
#include "net/websocket.h"

#include "platform/net_socket.h"
#include "platform/time.h"
#include "support/ws_frames.h"
#include "support/ws_gateway.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace ws_protocol;
using Status = FrameReader::Status;
using test_support::server_frame;
using test_support::TestCertificate;
using test_support::WsGateway;
using test_support::WsPeer;

namespace {

const int WAIT_MS = 15000; // bound for things that happen at once on loopback

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::string text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Builds only a frame header with the 64-bit length form, so a test can claim any size without
// supplying the payload. The second byte is 127 with the mask bit clear, as a server sends it. For
// example, header64(0x82, 1ull << 40) gives 82 7F, then 00 00 01 00 00 00 00 00.
std::vector<uint8_t> header64(uint8_t b0, uint64_t n)
{
    std::vector<uint8_t> f{b0, 127};
    // The length goes out most significant byte first: the shift runs from 56 down to 0.
    for (int i = 7; i >= 0; --i)
        f.push_back(static_cast<uint8_t>(n >> (8 * i)));
    return f;
}

// Byte i is i * 7 + 3 modulo 256, so pattern(3) is 3, 10, 17. As 7 is odd, the values repeat only
// after 256 bytes, and a lost, doubled or shifted byte shows up in a comparison.
std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

// Polls until a frame, a close or an error comes (or the bound runs out: Nothing).
WebSocket::RecvStatus recv_wait(WebSocket& ws, std::vector<uint8_t>& payload)
{
    // The clock is looked at only after a receive has come back empty, so a result that is already
    // there is returned whatever the time. The 1 ms sleep keeps the wait from spinning.
    const uint64_t start = platform::steady_ms();
    for (;;) {
        WebSocket::RecvStatus st = ws.recv_frame(payload);
        if (st != WebSocket::RecvStatus::Nothing || platform::steady_ms() - start > WAIT_MS)
            return st;
        platform::sleep_ms(1);
    }
}

// Collects frames until n payload bytes arrived (a gateway splits the stream as it likes).
std::vector<uint8_t> recv_bytes(WebSocket& ws, size_t n)
{
    // Whole frames are appended, so the result can be longer than n. It is shorter when a close,
    // an error or a timeout ends the loop, and callers must compare the size. The wait bound
    // applies to each frame, not to the whole transfer.
    std::vector<uint8_t> all;
    while (all.size() < n) {
        std::vector<uint8_t> part;
        if (recv_wait(ws, part) != WebSocket::RecvStatus::Frame)
            break;
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A TCP server on loopback run by a thread: echoes, or answers each connection's first
// request with a fixed text, or says nothing.
class TcpServer {
  public:
    enum class Mode { Echo, Answer, Silent };

    // The listener is open before the constructor returns, so a test may connect at once even if
    // the thread has not reached its first accept. Until then the connection waits in the listen
    // queue.
    explicit TcpServer(Mode mode, std::string answer = std::string()) : mode_(mode), answer_(std::move(answer))
    {
        std::string err;
        // Port 0 lets the system pick a free port, which lands in port_ for the test to read.
        listener_ = platform::tcp_listen_loopback(0, &port_, &err);
        EXPECT_NE(listener_, platform::INVALID_SOCKET_HANDLE) << err;
        // The thread starts last because run() uses the listener, the mode and the answer straight
        // away.
        thread_ = std::thread([this] { run(); });
    }
    // The order matters: the flag ends the loops, the join waits until the thread has stopped
    // using the listener, and only then is the handle closed. Accepts and read waits last 20 ms
    // each, so an idle server notices the flag quickly.
    ~TcpServer()
    {
        stop_ = true;
        thread_.join();
        platform::tcp_close(listener_);
    }
    uint16_t port() const { return port_; }

  private:
    // Serves one connection at a time. A second client is accepted only after serve() has returned
    // for the first.
    void run()
    {
        while (!stop_) {
            platform::SocketHandle c = platform::tcp_accept(listener_, 20);
            if (c == platform::INVALID_SOCKET_HANDLE)
                continue;
            serve(c);
            platform::tcp_close(c);
        }
    }

    // Runs until reading or the stop flag ends it. In Silent mode the bytes are read and dropped,
    // which leaves a client waiting for its handshake answer.
    void serve(platform::SocketHandle c)
    {
        std::string request;
        while (!stop_) {
            if (!platform::tcp_wait_readable(c, 20))
                continue;
            uint8_t buf[8192];
            bool closed = false;
            std::string err;
            int64_t r = platform::tcp_recv(c, buf, sizeof buf, &closed, &err);
            if (r < 0)
                return;
            if (mode_ == Mode::Echo) {
                send_all(c, buf, static_cast<size_t>(r));
            } else if (mode_ == Mode::Answer) {
                // A request may arrive in several reads, so it is collected until the blank line
                // that ends an HTTP header block. Clearing it after the answer lets the next
                // request start from nothing.
                request.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(r));
                if (request.find("\r\n\r\n") != std::string::npos) {
                    std::string key = header_value(request, "Sec-WebSocket-Key: ");
                    std::string reply = answer_;
                    // The accept value depends on the key the client picked for this connection,
                    // so a fixed answer can only carry the 8-character placeholder {ACCEPT}. An
                    // answer without it goes out unchanged, which is how a test sends a wrong
                    // value.
                    size_t at = reply.find("{ACCEPT}");
                    if (at != std::string::npos)
                        reply.replace(at, 8, accept_value(key));
                    send_all(c, reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
                    request.clear();
                }
            }
        }
    }

    // Returns what stands between the name and the end of its line, or an empty string when the
    // name is not found. The name is matched case-sensitively and must include the colon and
    // space, since its whole length is skipped.
    static std::string header_value(const std::string& request, const std::string& name)
    {
        size_t at = request.find(name);
        if (at == std::string::npos)
            return std::string();
        size_t end = request.find("\r\n", at);
        return request.substr(at + name.size(), end - at - name.size());
    }

    // Sends may be partial, so the loop goes on from what has been taken. A result of 0 means
    // waiting for room and trying again; an error or a wait that runs out drops the rest silently,
    // and the test notices by the missing bytes.
    static void send_all(platform::SocketHandle c, const uint8_t* data, size_t n)
    {
        size_t done = 0;
        while (done < n) {
            std::string err;
            int64_t r = platform::tcp_send(c, data + done, n - done, &err);
            if (r < 0)
                return;
            if (r == 0 && !platform::tcp_wait_writable(c, WAIT_MS))
                return;
            done += static_cast<size_t>(r);
        }
    }

    Mode mode_;
    std::string answer_;
    platform::SocketHandle listener_ = platform::INVALID_SOCKET_HANDLE;
    uint16_t port_ = 0;
    // Atomic because the test's thread sets it while the server thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

// =============================================================================================
// Protocol pieces
// =============================================================================================

TEST(WsProtocol, AcceptValueMatchesTheProtocolsExample)
{
    // The value is the Base64 form of a 20-byte SHA-1 digest, hence 28 characters whatever the
    // key. The handshake response test uses the same pair.
    EXPECT_EQ(accept_value("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WsProtocol, ParsesUrls)
{
    struct Case {
        const char* url;
        bool tls;
        const char* host;
        uint16_t port;
        const char* target;
        const char* host_header;
    };
    // The scheme is matched in any letter case, and an address without one counts as plain ws. A
    // missing path becomes "/", also in front of a bare query. The host header leaves the port out
    // only when it is the scheme's default: wss with 443 gives "gw.example", while 8443 stays in.
    const Case cases[] = {
        {"ws://example.com/chat", false, "example.com", 80, "/chat", "example.com"},
        {"WSS://gw.example:8443", true, "gw.example", 8443, "/", "gw.example:8443"},
        {"wss://gw.example:443/", true, "gw.example", 443, "/", "gw.example"},
        {"ws://gw:8080/127.0.0.1:6121", false, "gw", 8080, "/127.0.0.1:6121", "gw:8080"},
        {"ws://gw?token=1", false, "gw", 80, "/?token=1", "gw"},
        {"127.0.0.1:6900", false, "127.0.0.1", 6900, "/", "127.0.0.1:6900"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Url u;
        std::string err;
        ASSERT_TRUE(parse_url(c.url, &u, &err)) << err;
        EXPECT_EQ(u.tls, c.tls);
        EXPECT_EQ(u.host, c.host);
        EXPECT_EQ(u.port, c.port);
        EXPECT_EQ(u.target, c.target);
        EXPECT_EQ(u.host_header, c.host_header);
    }
    // Each of these must fail and also leave a reason in err. The ports cover zero, a value above
    // 65535, a trailing letter and an empty number; the rest are a foreign scheme, missing hosts,
    // user info, a fragment, a bracketed IPv6 address and a space in the path.
    for (const char* bad : {"http://h/", "ws://", "ws://:80", "ws://h:0", "ws://h:70000", "ws://h:12a",
                            "ws://h:", "ws://user@h/", "ws://h/#frag", "ws://[::1]:80/", "ws://h/a b"}) {
        SCOPED_TRACE(bad);
        Url u;
        std::string err;
        EXPECT_FALSE(parse_url(bad, &u, &err));
        EXPECT_FALSE(err.empty());
    }
}

TEST(WsProtocol, ChecksTheHandshakeResponse)
{
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    const std::string good_accept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
    struct Case {
        std::string response;
        const char* error; // nullptr: accepted
    };
    // The responses are passed without the blank line that ends them on the wire. The second case
    // fixes the tolerance: header names and tokens in any letter case, spaces around values, and
    // Connection as a comma-separated list. Status 1010 makes sure the code is compared as a whole
    // and not by its first three digits.
    const Case cases[] = {
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " +
             good_accept,
         nullptr},
        {"HTTP/1.1 101 OK\r\nupgrade:WebSocket\r\nconnection: keep-alive, upgrade\r\n"
         "sec-websocket-accept:   " +
             good_accept + "  \r\nServer: x",
         nullptr},
        {"HTTP/1.1 200 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " +
             good_accept,
         "server answered 200 OK"},
        {"HTTP/1.1 1010 X\r\n", "server answered 1010 X"},
        {"SSH-2.0-x", "not an HTTP response: SSH-2.0-x"},
        {"HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + good_accept,
         "handshake response lacks \"Upgrade: websocket\""},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: close\r\n"
         "Sec-WebSocket-Accept: " +
             good_accept,
         "handshake response lacks \"Connection: Upgrade\""},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=",
         "wrong Sec-WebSocket-Accept value"},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade",
         "handshake response lacks Sec-WebSocket-Accept"},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " +
             good_accept + "\r\nSec-WebSocket-Extensions: permessage-deflate",
         "server chose an extension that was not asked for"},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " +
             good_accept + "\r\nSec-WebSocket-Protocol: chat",
         "server chose a subprotocol that was not asked for"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        std::string err;
        bool ok = check_handshake_response(c.response, key, &err);
        if (!c.error) {
            EXPECT_TRUE(ok) << err;
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(err, c.error);
        }
    }
}

TEST(WsProtocol, ClientFramesAreMaskedWithEveryLengthForm)
{
    // The four key bytes all differ, so masking that starts at the wrong key byte would give a
    // different payload.
    const uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
    struct Case {
        size_t n;
        size_t header; // bytes before the mask key
        uint8_t len7;
    };
    // The sizes sit on both sides of each change of form: up to 125 the length fits in the second
    // byte, up to 65535 it takes two more bytes, and from 65536 it takes eight.
    for (const Case& c :
         {Case{0, 2, 0}, Case{125, 2, 125}, Case{126, 4, 126}, Case{65535, 4, 126}, Case{65536, 10, 127}}) {
        SCOPED_TRACE(c.n);
        std::vector<uint8_t> payload = pattern(c.n);
        std::vector<uint8_t> f = build_client_frame(OP_BINARY, payload.data(), payload.size(), mask);
        ASSERT_EQ(f.size(), c.header + 4 + c.n);
        // 0x82 is the final-frame bit 0x80 with the binary opcode 2. In the next byte 0x80 is the
        // mask bit, which a client must set.
        EXPECT_EQ(f[0], 0x82);
        EXPECT_EQ(f[1], 0x80 | c.len7);
        uint64_t len = c.len7;
        // Both extended forms are read most significant byte first, so 126 arrives as 00 7E.
        if (c.header == 4)
            len = (uint64_t{f[2]} << 8) | f[3];
        if (c.header == 10) {
            len = 0;
            for (int i = 0; i < 8; ++i)
                len = (len << 8) | f[2 + i];
        }
        EXPECT_EQ(len, c.n);
        EXPECT_EQ(0, std::memcmp(f.data() + c.header, mask, 4));
        std::vector<uint8_t> unmasked(c.n);
        // Masking is an XOR with the key repeated every four bytes, so applying it again restores
        // the payload.
        for (size_t i = 0; i < c.n; ++i)
            unmasked[i] = f[c.header + 4 + i] ^ mask[i & 3];
        EXPECT_EQ(unmasked, payload);
    }
}

TEST(WsProtocol, ReaderGivesTheSameFramesHoweverTheBytesAreSplit)
{
    struct Expect {
        uint8_t opcode;
        bool fin;
        std::vector<uint8_t> payload;
    };
    // The reader passes fragments on one by one rather than joining them, so the unfinished binary
    // frame and its two continuations are three entries, with the ping between them.
    const std::vector<Expect> expected =
        {
            {OP_BINARY, true, pattern(0)},        {OP_BINARY, true, pattern(125)},
            {OP_BINARY, true, pattern(126)},      {OP_BINARY, false, pattern(3)},
            {OP_PING, true, bytes("ping")}, // control frames may come between fragments
            {OP_CONTINUATION, false, pattern(0)}, {OP_CONTINUATION, true, pattern(70000)}, // 64-bit length form
            {OP_TEXT, true, bytes("text")},       {OP_CLOSE, true, {0x03, 0xE8}},
        };
    std::vector<uint8_t> stream;
    for (const Expect& e : expected) {
        std::vector<uint8_t> f = server_frame(static_cast<uint8_t>((e.fin ? 0x80 : 0) | e.opcode), e.payload);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // Steps of one byte cut every header and length field apart, while the last step delivers the
    // whole stream at once and makes a single feed yield all nine frames.
    for (size_t step : {size_t{1}, size_t{2}, size_t{7}, size_t{1000}, stream.size()}) {
        SCOPED_TRACE("fed in pieces of " + std::to_string(step));
        FrameReader r;
        std::vector<Expect> got;
        for (size_t at = 0; at < stream.size(); at += step) {
            r.feed(stream.data() + at, std::min(step, stream.size() - at));
            Frame f;
            size_t needed = 0;
            Status st;
            // One feed can complete several frames, so next() is called until it asks for more.
            // Even exactly between two frames it must ask for at least one byte.
            while ((st = r.next(&f, &needed)) == Status::Frame)
                got.push_back({f.opcode, f.fin, f.payload});
            ASSERT_EQ(st, Status::NeedMore) << r.error();
            ASSERT_GT(needed, 0u);
        }
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].opcode, expected[i].opcode) << "frame " << i;
            EXPECT_EQ(got[i].fin, expected[i].fin) << "frame " << i;
            EXPECT_EQ(got[i].payload, expected[i].payload) << "frame " << i;
        }
        EXPECT_EQ(r.buffered(), 0u);
    }
}

TEST(WsProtocol, ReaderSaysHowManyBytesItStillNeeds)
{
    FrameReader r;
    Frame f;
    size_t needed = 0;
    // With nothing buffered the answer is 2, the size of the shortest header.
    EXPECT_EQ(r.next(&f, &needed), Status::NeedMore);
    EXPECT_EQ(needed, 2u);
    // 126 announces a 16-bit length, which makes the header 4 bytes long. Three are given, so one
    // is missing.
    const uint8_t head[] = {0x82, 126, 0x01};
    r.feed(head, 3);
    EXPECT_EQ(r.next(&f, &needed), Status::NeedMore);
    EXPECT_EQ(needed, 1u);
    // 0x01 from before and 0x2C now make 0x012C, which is 300. One payload byte is here, so 299
    // remain.
    const uint8_t rest[] = {0x2C, 'a'}; // 300 bytes of payload announced, one given
    r.feed(rest, 2);
    EXPECT_EQ(r.next(&f, &needed), Status::NeedMore);
    EXPECT_EQ(needed, 299u);
}

TEST(WsProtocol, ReaderRejectsProtocolViolationsAndHugeFrames)
{
    const uint64_t max = MAX_MESSAGE_BYTES;
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        std::string error;
    };
    // An unfinished 10 MiB frame is followed by the header of a final continuation claiming
    // 16777216 - 10485760 + 1 = 6291457 bytes. Each frame is within the limit alone, but the
    // message is one byte over. No second payload follows, so the header alone must trigger the
    // error.
    std::vector<uint8_t> fragmented_over_limit = server_frame(0x02, pattern(10u << 20));
    std::vector<uint8_t> second = header64(0x80, max - (10u << 20) + 1);
    fragmented_over_limit.insert(fragmented_over_limit.end(), second.begin(), second.end());
    // The first two bytes carry most of the violations: 0x81 as second byte is the mask bit with
    // length 1, 0xC2 has the reserved bit 0x40 set, and 0x09 is a ping without the final bit. The
    // size cases contain no payload for the oversized claim.
    const std::vector<Case> cases = {
        {"masked", {0x82, 0x81, 1, 2, 3, 4, 'x'}, "masked frame from the server"},
        {"reserved bit", {0xC2, 0x00}, "reserved bits set in a frame"},
        {"data opcode 3", {0x83, 0x00}, "unknown opcode 3"},
        {"control opcode 11", {0x8B, 0x00}, "unknown opcode 11"},
        {"fragmented ping", {0x09, 0x00}, "fragmented control frame"},
        {"long ping", {0x89, 126, 0x00, 126}, "control frame longer than 125 bytes"},
        {"continuation first", {0x80, 0x00}, "continuation frame without a message"},
        {"new message inside one", {0x02, 0x00, 0x81, 0x00}, "new message inside a fragmented one"},
        {"64-bit top bit", header64(0x82, 1ull << 63), "bad 64-bit frame length"},
        {"huge claim", header64(0x82, 1ull << 40), "frame of 1099511627776 bytes exceeds the limit of 16777216"},
        {"just over the limit", header64(0x82, max + 1), "frame of 16777217 bytes exceeds the limit of 16777216"},
        {"fragments over the limit", fragmented_over_limit, "message exceeds the limit of 16777216 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameReader r;
        r.feed(c.stream.data(), c.stream.size());
        Frame f;
        Status st;
        // Some streams begin with a valid fragment, which comes out as a frame first. The loop
        // skips such frames to reach the violation.
        while ((st = r.next(&f)) == Status::Frame) {
        }
        EXPECT_EQ(st, Status::Error);
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(r.next(&f), Status::Error); // stays broken
        EXPECT_LE(r.buffered(), c.stream.size());
    }
    // A frame of exactly the limit is taken (it waits for its payload).
    FrameReader r;
    // Together with the case one byte over, this pins the limit as inclusive.
    std::vector<uint8_t> h = header64(0x82, max);
    r.feed(h.data(), h.size());
    Frame f;
    size_t needed = 0;
    EXPECT_EQ(r.next(&f, &needed), Status::NeedMore);
    EXPECT_EQ(needed, max);
}

// =============================================================================================
// Against an independent WebSocket server
// =============================================================================================

class WsPeerTest : public ::testing::Test {
  protected:
    // One peer serves the whole suite. A failed start is only stored here; SetUp then asserts on
    // it, so each test fails with the peer's own message instead of running its body against
    // nothing.
    static void SetUpTestSuite()
    {
        peer_ = new WsPeer();
        if (!peer_->start())
            start_error_ = peer_->error();
    }
    static void TearDownTestSuite()
    {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(start_error_.empty()) << start_error_; }

    static WsPeer* peer_;
    static std::string start_error_;
};

WsPeer* WsPeerTest::peer_ = nullptr;
std::string WsPeerTest::start_error_;

TEST_F(WsPeerTest, EchoesMessagesInEveryLengthForm)
{
    WebSocket ws;
    ASSERT_TRUE(ws.connect(peer_->url("/echo"), WAIT_MS)) << ws.error();
    EXPECT_TRUE(ws.is_open());
    // The sizes cover the three length forms at their edges, an empty message and one of 3 MiB.
    // Each must come back as a single frame, since recv_wait is called once per message.
    for (size_t n : {size_t{0}, size_t{1}, size_t{125}, size_t{126}, size_t{65535}, size_t{65536}, size_t{70000},
                     size_t{3u << 20}}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> msg = pattern(n);
        ASSERT_TRUE(ws.send_binary(msg.data(), msg.size())) << ws.error();
        std::vector<uint8_t> back;
        ASSERT_EQ(recv_wait(ws, back), WebSocket::RecvStatus::Frame) << ws.error();
        EXPECT_EQ(back.size(), n);
        EXPECT_TRUE(back == msg);
        EXPECT_TRUE(peer_->wait_for_event("recv " + std::to_string(n)));
    }
    ws.close();
    EXPECT_FALSE(ws.is_open());
    EXPECT_TRUE(peer_->wait_for_event("close-code 1000")) << peer_->log();
    std::vector<uint8_t> none;
    // Closing from this side leaves the object in a lasting closed state. The send of zero bytes
    // fails because of that state and not its size, as an empty message was accepted above.
    EXPECT_EQ(ws.recv_frame(none), WebSocket::RecvStatus::Closed);
    EXPECT_FALSE(ws.send_binary(none.data(), 0));
}

TEST_F(WsPeerTest, TakesFragmentsAndAnswersPingsBetweenThem)
{
    WebSocket ws;
    ASSERT_TRUE(ws.connect(peer_->url("/fragments"), WAIT_MS)) << ws.error();
    std::vector<std::string> got;
    // The five pieces come back one per call, the empty one included, and no ping appears among
    // them. The peer's log shows that the pong was sent all the same.
    for (int i = 0; i < 5; ++i) {
        std::vector<uint8_t> part;
        ASSERT_EQ(recv_wait(ws, part), WebSocket::RecvStatus::Frame) << ws.error();
        got.push_back(text(part));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"abc", "", "defgh", "txt", "end"}));
    EXPECT_TRUE(peer_->wait_for_event("pong ok")) << peer_->log();
}

TEST_F(WsPeerTest, AnswersAPingWithItsPayload)
{
    WebSocket ws;
    ASSERT_TRUE(ws.connect(peer_->url("/ping"), WAIT_MS)) << ws.error();
    std::vector<uint8_t> msg;
    // Nothing in the test sends a pong, so receiving has to do it. The ping itself is not
    // returned: the first frame seen is the data that follows it.
    ASSERT_EQ(recv_wait(ws, msg), WebSocket::RecvStatus::Frame) << ws.error();
    EXPECT_EQ(text(msg), "after-ping");
    EXPECT_TRUE(peer_->wait_for_event("pong ok")) << peer_->log();
}

TEST_F(WsPeerTest, AnswersTheServersCloseAndReportsClosed)
{
    WebSocket ws;
    ASSERT_TRUE(ws.connect(peer_->url("/close"), WAIT_MS)) << ws.error();
    std::vector<uint8_t> msg;
    EXPECT_EQ(recv_wait(ws, msg), WebSocket::RecvStatus::Closed);
    EXPECT_EQ(ws.error(), "closed by the server (code 1000)");
    EXPECT_FALSE(ws.is_open());
    EXPECT_TRUE(peer_->wait_for_event("close-code 1000")) << peer_->log(); // our reply's code
}

TEST_F(WsPeerTest, ADroppedConnectionIsClosed)
{
    WebSocket ws;
    ASSERT_TRUE(ws.connect(peer_->url("/drop"), WAIT_MS)) << ws.error();
    std::vector<uint8_t> msg;
    WebSocket::RecvStatus st = recv_wait(ws, msg);
    // An abort may arrive as an orderly end or as a reset; either way the connection is over.
    EXPECT_TRUE(st == WebSocket::RecvStatus::Closed || st == WebSocket::RecvStatus::Error) << static_cast<int>(st);
    EXPECT_FALSE(ws.is_open());
    EXPECT_FALSE(ws.error().empty());
}

TEST_F(WsPeerTest, AFrameClaimingAHugeLengthFailsWithoutAllocatingIt)
{
    // One claim is far beyond the limit and the other just one byte above it. The client must fail
    // on the claim and tell the peer with close code 1002, the code for a protocol error.
    for (uint64_t claim : {uint64_t{1} << 40, MAX_MESSAGE_BYTES + 1}) {
        SCOPED_TRACE(claim);
        WebSocket ws;
        ASSERT_TRUE(ws.connect(peer_->url("/claim/" + std::to_string(claim)), WAIT_MS)) << ws.error();
        std::vector<uint8_t> msg;
        EXPECT_EQ(recv_wait(ws, msg), WebSocket::RecvStatus::Error);
        EXPECT_NE(ws.error().find("exceeds the limit"), std::string::npos) << ws.error();
        EXPECT_FALSE(ws.is_open());
        EXPECT_TRUE(peer_->wait_for_event("close-code 1002")) << peer_->log();
    }
}

TEST_F(WsPeerTest, ASendToAPeerThatStopsReadingEndsInAnError)
{
    WebSocket ws;
    // Set before connecting and kept short, because the test has to sit through this timeout once.
    ws.set_send_timeout(300);
    ASSERT_TRUE(ws.connect(peer_->url("/stall"), WAIT_MS)) << ws.error();
    std::vector<uint8_t> chunk(1u << 20, 0x42);
    bool failed = false;
    // The first sends can succeed, as the system's socket buffers take them in without the peer
    // reading. The loop therefore goes on until one fails, with 1024 chunks of 1 MiB as its upper
    // bound.
    for (int i = 0; i < 1024 && !failed; ++i)
        failed = !ws.send_binary(chunk.data(), chunk.size());
    EXPECT_TRUE(failed);
    EXPECT_EQ(ws.error(), "send timed out (peer not reading)");
    EXPECT_FALSE(ws.is_open());
}

// =============================================================================================
// Handshake failures against plain TCP servers
// =============================================================================================

TEST(WebSocketHandshake, FailsWithAClearReason)
{
    {
        uint16_t port = 0;
        std::string err;
        // Opening a listener and closing it again yields a port number on which nothing listens,
        // so the connect is turned down.
        platform::SocketHandle l = platform::tcp_listen_loopback(0, &port, &err);
        platform::tcp_close(l);
        WebSocket ws;
        EXPECT_FALSE(ws.connect("ws://127.0.0.1:" + std::to_string(port) + "/", WAIT_MS));
        EXPECT_TRUE(ws.error() == "connection refused or unreachable" || ws.error() == "connect() failed")
            << ws.error();
        EXPECT_FALSE(ws.is_open());
    }
    struct Case {
        const char* answer;
        const char* error;
    };
    const Case cases[] = {
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", "server answered 404 Not Found"},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n",
         "wrong Sec-WebSocket-Accept value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        TcpServer server(TcpServer::Mode::Answer, c.answer);
        WebSocket ws;
        EXPECT_FALSE(ws.connect("ws://127.0.0.1:" + std::to_string(server.port()) + "/", WAIT_MS));
        EXPECT_EQ(ws.error(), c.error);
    }
    {
        // The server accepts and reads but never answers, so the connect has to end by its own
        // timeout. It is 200 ms here because the test waits for all of it.
        TcpServer server(TcpServer::Mode::Silent);
        WebSocket ws;
        EXPECT_FALSE(ws.connect("ws://127.0.0.1:" + std::to_string(server.port()) + "/", 200));
        EXPECT_EQ(ws.error(), "handshake timed out");
    }
    {
        WebSocket ws;
        EXPECT_FALSE(ws.connect("http://127.0.0.1:1/", WAIT_MS));
        EXPECT_EQ(ws.error(), "unsupported URL scheme (ws:// or wss:// expected)");
    }
}

// After the blank line the answer holds a final binary frame header, 0x82 and length 5, then
// "hello". A hex escape takes in every hex digit that follows, so "\x05" ends properly only
// because "h" is not one; a payload starting with a to f or a digit would need a split literal. A
// zero byte would cut the answer short, since it is passed as a C string.
TEST(WebSocketHandshake, FramesRightAfterTheAnswerAreKept)
{
    // The server's first frame arrives in the same read as the 101 answer.
    TcpServer server(TcpServer::Mode::Answer,
                     "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Accept: {ACCEPT}\r\n\r\n\x82\x05hello");
    WebSocket ws;
    ASSERT_TRUE(ws.connect("127.0.0.1:" + std::to_string(server.port()), WAIT_MS)) << ws.error();
    std::vector<uint8_t> msg;
    ASSERT_EQ(recv_wait(ws, msg), WebSocket::RecvStatus::Frame) << ws.error();
    EXPECT_EQ(text(msg), "hello");
}

// =============================================================================================
// Through the gateway
// =============================================================================================

TEST(WebSocketGateway, CarriesBytesThroughWsAndWss)
{
    TcpServer echo(TcpServer::Mode::Echo);
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "wss" : "ws");
        WsGateway gw;
        std::string base = gw.start(echo.port(), tls);
        ASSERT_FALSE(base.empty()) << gw.error();
        // rfind with position 0 can only match at the start, so this is a test for the prefix.
        EXPECT_EQ(base.rfind(tls ? "wss://127.0.0.1:" : "ws://127.0.0.1:", 0), 0u) << base;
        WebSocket ws;
        ws.set_ca_file(gw.ca_file());
        // The client addresses the server behind the gateway in the path, as the game does.
        ASSERT_TRUE(ws.connect(base + "/127.0.0.1:" + std::to_string(echo.port()), WAIT_MS)) << ws.error() << "\n"
                                                                                             << gw.log();
        // The largest size is well above the echo server's 8192-byte read buffer, so it is echoed
        // in many pieces. That is why the reply is collected with recv_bytes and not as one frame.
        for (size_t n : {size_t{10}, size_t{20000}, size_t{300000}}) {
            SCOPED_TRACE(n);
            std::vector<uint8_t> msg = pattern(n);
            ASSERT_TRUE(ws.send_binary(msg.data(), msg.size())) << ws.error();
            std::vector<uint8_t> back = recv_bytes(ws, n);
            EXPECT_EQ(back.size(), n) << ws.error();
            EXPECT_TRUE(back == msg);
        }
        ws.close();
    }
}

TEST(WebSocketGateway, TheServerClosingEndsTheConnection)
{
    // A server that accepts and closes at once: the gateway closes the WebSocket.
    uint16_t port = 0;
    std::string err;
    platform::SocketHandle l = platform::tcp_listen_loopback(0, &port, &err);
    ASSERT_NE(l, platform::INVALID_SOCKET_HANDLE) << err;
    WsGateway gw;
    std::string base = gw.start(port, false);
    ASSERT_FALSE(base.empty()) << gw.error();
    WebSocket ws;
    ASSERT_TRUE(ws.connect(base, WAIT_MS)) << ws.error();
    // The test plays the server behind the gateway itself. The gateway's connection is accepted
    // and closed while the listener stays open, so only this one connection ends. The client must
    // see an orderly close here, not an error.
    platform::SocketHandle c = platform::tcp_accept(l, WAIT_MS);
    ASSERT_NE(c, platform::INVALID_SOCKET_HANDLE);
    platform::tcp_close(c);
    std::vector<uint8_t> msg;
    WebSocket::RecvStatus st = recv_wait(ws, msg);
    EXPECT_EQ(st, WebSocket::RecvStatus::Closed) << ws.error();
    EXPECT_FALSE(ws.is_open());
    platform::tcp_close(l);
}

TEST(WebSocketGateway, WssVerifiesTheCertificateAndTheHostName)
{
    TcpServer echo(TcpServer::Mode::Echo);
    WsGateway gw;
    std::string base = gw.start(echo.port(), true);
    ASSERT_FALSE(base.empty()) << gw.error();
    {
        WebSocket ws; // the system's store does not know the test CA
        EXPECT_FALSE(ws.connect(base, WAIT_MS));
        EXPECT_NE(ws.error().find("certificate verify failed"), std::string::npos) << ws.error() << "\n" << gw.log();
    }
    {
        WebSocket ws; // the name is in the certificate too
        ws.set_ca_file(gw.ca_file());
        // The same gateway is reached by name instead of by address, so the certificate has to
        // match "localhost" as well.
        const std::string by_name = "wss://localhost:" + std::to_string(gw.port());
        EXPECT_TRUE(ws.connect(by_name, WAIT_MS)) << ws.error();
    }
    {
        WebSocket ws;
        // A CA file that cannot be loaded fails the connect with its own message instead of
        // falling back to the system's store.
        ws.set_ca_file("/nonexistent/ca.pem");
        EXPECT_FALSE(ws.connect(base, WAIT_MS));
        EXPECT_EQ(ws.error(), "cannot load CA file /nonexistent/ca.pem");
    }
    // A trusted certificate for another name.
    test_support::TempDir dir;
    TestCertificate other;
    std::string err;
    // The certificate is created in dir, so dir has to outlive the connects below that load
    // other.ca_file.
    ASSERT_TRUE(test_support::make_test_certificate(dir.path().string(), "DNS:other.test", &other, &err)) << err;
    WsGateway gw2;
    std::string base2 = gw2.start_with_certificate(echo.port(), other);
    ASSERT_FALSE(base2.empty()) << gw2.error();
    // The client is given the matching CA, which leaves the host name as the reason to refuse.
    // Address and name are both tried, and "mismatch" in the error tells this failure apart from
    // the unknown CA above.
    for (const std::string& url : {base2, "wss://localhost:" + std::to_string(gw2.port())}) {
        SCOPED_TRACE(url);
        WebSocket ws;
        ws.set_ca_file(other.ca_file);
        EXPECT_FALSE(ws.connect(url, WAIT_MS));
        EXPECT_NE(ws.error().find("certificate verify failed"), std::string::npos) << ws.error();
        EXPECT_NE(ws.error().find("mismatch"), std::string::npos) << ws.error();
    }
}
