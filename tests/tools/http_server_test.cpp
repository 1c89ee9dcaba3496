// The shared HTTP server's request reader: what a well-formed request gives, that a request
// cut anywhere only waits for more, and that every bound and malformation is answered with
// its status before any length is trusted. Then the server itself, over a socket, answers
// such requests with that status and goes on serving.
#include "fixtures/http_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <csignal>
#include <memory>
#include <string>

namespace {

using fixtures::HttpLimits;
using fixtures::HttpRequest;
using fixtures::HttpResponse;
using fixtures::ParseState;

// A chunked POST with a trailer, and a GET with a query: the two shapes a body can take.
const std::string CHUNKED = "POST /upload?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
                            "Expect: 100-continue\r\n\r\n5;ext=1\r\nhello\r\n7\r\n, world\r\n0\r\nX-Sum: 12\r\n\r\n";
const std::string LENGTH = "PUT /p HTTP/1.0\r\nContent-Length: 4\r\nX-Name:   spaced out  \r\n\r\nbody";

TEST(HttpRequestReader, ReadsBothBodyKindsAndWaitsAtEveryCut)
{
    struct Case {
        std::string bytes;
        std::string method, path, query, body;
    };
    const Case cases[] = {
        {CHUNKED, "POST", "/upload", "x=1", "hello, world"},
        {LENGTH, "PUT", "/p", "", "body"},
        {"GET /database/items.php?id=1201 HTTP/1.1\r\n\r\n", "GET", "/database/items.php", "id=1201", ""},
    };
    for (const Case& c : cases) {
        HttpRequest req;
        // What follows the request is not part of it.
        const fixtures::ParseResult whole =
            fixtures::parse_http_request(c.bytes + "GET / HTTP/1.1", HttpLimits{}, &req);
        ASSERT_EQ(whole.state, ParseState::Complete) << c.bytes << whole.error;
        EXPECT_EQ(whole.consumed, c.bytes.size());
        EXPECT_EQ(req.method, c.method);
        EXPECT_EQ(req.path, c.path);
        EXPECT_EQ(req.query, c.query);
        EXPECT_EQ(req.body, c.body);
        // Cut anywhere before its end, it waits for more; the head is known once its
        // empty line has come.
        const size_t head_end = c.bytes.find("\r\n\r\n") + 4;
        for (size_t cut = 0; cut < c.bytes.size(); ++cut) {
            HttpRequest part;
            const fixtures::ParseResult r = fixtures::parse_http_request(c.bytes.substr(0, cut), HttpLimits{}, &part);
            ASSERT_EQ(r.state, ParseState::Incomplete) << c.bytes.substr(0, cut) << " -> " << r.error;
            EXPECT_EQ(r.head_done, cut >= head_end) << cut;
        }
    }
    HttpRequest req;
    fixtures::parse_http_request(LENGTH, HttpLimits{}, &req);
    EXPECT_EQ(req.header("x-name"), "spaced out");
}

TEST(HttpRequestReader, RefusesMalformedAndOversizedRequestsWithTheirStatus)
{
    HttpLimits small;
    small.max_line = 40;
    small.max_headers = 3;
    small.max_head = 120;
    small.max_body = 10;
    const std::string long_target = "GET /" + std::string(40, 'a') + " HTTP/1.1\r\n\r\n";
    struct Case {
        std::string bytes;
        int status; // 0: accepted (Complete or Incomplete)
    };
    const Case cases[] = {
        // Bounds: exactly at a bound is fine, one past it is not.
        {"GET /" + std::string(26, 'a') + " HTTP/1.1\r\n\r\n", 0}, // a request line of 40
        {long_target, 414},
        {"GET /" + std::string(100, 'a'), 414}, // known too long before its line ends
        {"GET / HTTP/1.1\r\nA: " + std::string(40, 'v') + "\r\n\r\n", 431},
        {"GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n", 431},
        {"GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n", 0},
        {"GET / HTTP/1.1\r\n" + std::string(8, 'X') + ": " + std::string(28, 'v') + "\r\n" + std::string(8, 'Y') +
             ": " + std::string(28, 'v') + "\r\n" + std::string(8, 'Z') + ": " + std::string(28, 'v'),
         431}, // the head outgrows 120 bytes
        {"POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n", 413},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 413},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n12345678\r\n3\r\n", 413},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n", 413},
        // Malformed.
        {"GET / HTTP/1.1 extra\r\n\r\n", 400},
        {"GET  / HTTP/1.1\r\n\r\n", 400},
        {"GET /\x01 HTTP/1.1\r\n\r\n", 400},
        {"G(T / HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/2.0\r\n\r\n", 400},
        {"GET / SPDY\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nNo colon\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\n folded: x\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nA: \x7f\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabXY", 400}, // no CRLF after the data
    };
    for (const Case& c : cases) {
        HttpRequest req;
        const fixtures::ParseResult r = fixtures::parse_http_request(c.bytes, small, &req);
        if (c.status == 0)
            EXPECT_NE(r.state, ParseState::Bad) << c.bytes << ": " << r.error;
        else
            EXPECT_TRUE(r.state == ParseState::Bad && r.status == c.status)
                << c.bytes << ": " << r.status << " " << r.error;
    }
}

// A blocking socket connected to the port on 127.0.0.1; -1 when it cannot connect.
int connect_loopback(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends bytes on a fresh connection and reads the answer until the server closes.
std::string exchange(uint16_t port, const std::string& bytes)
{
    const int fd = connect_loopback(port);
    std::string answer;
    if (fd >= 0) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
            answer.append(buf, static_cast<size_t>(n));
        ::close(fd);
    }
    return answer;
}

TEST(HttpServer, AnswersABadRequestWithItsStatusAndServesTheNext)
{
    fixtures::HttpServerOptions options;
    options.limits.max_line = 100;
    options.limits.max_body = 8;
    fixtures::HttpServer server([](const HttpRequest& r) { return HttpResponse::text(200, "seen " + r.target); },
                                options);
    struct Case {
        std::string request;
        const char* answer_start;
    };
    const Case cases[] = {
        {"GET /" + std::string(200, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 414 "},
        {"POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\n123456789", "HTTP/1.1 413 "},
        {"\x16\x03\x01 not http at all\r\n\r\n", "HTTP/1.1 400 "},
        {"GET /next HTTP/1.1\r\n\r\n", "HTTP/1.1 200 "},
    };
    for (const Case& c : cases) {
        const std::string answer = exchange(server.port(), c.request);
        EXPECT_EQ(answer.rfind(c.answer_start, 0), 0u) << answer;
    }
    // Only the good request reached the handler.
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/next");
}

// GETs path on a fresh connection, plain or through TLS (the certificate unchecked), and
// reads at most `keep` bytes of the answer; then hangs up, unread bytes and all.
std::string fetch(uint16_t port, bool tls, const std::string& path, size_t keep)
{
    const int fd = connect_loopback(port);
    std::string answer;
    SSL_CTX* ctx = tls ? SSL_CTX_new(TLS_client_method()) : nullptr;
    SSL* ssl = ctx ? SSL_new(ctx) : nullptr;
    if (fd >= 0 && (!tls || (ssl && SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1))) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (tls ? SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0
                : ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
            char buf[4096];
            while (answer.size() < keep) {
                const long n = tls ? SSL_read(ssl, buf, sizeof buf) : ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                answer.append(buf, static_cast<size_t>(n));
            }
        }
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    if (fd >= 0)
        ::close(fd);
    return answer;
}

// A client that hangs up in the middle of a long answer ends only its own connection: the
// server's next sends fail, plain or through TLS, without raising SIGPIPE, which this
// program leaves at its default action (ending the program).
TEST(HttpServer, AClientThatHangsUpMidAnswerEndsOnlyItsConnection)
{
    const auto old_action = std::signal(SIGPIPE, SIG_DFL);
    const auto long_body = std::make_shared<const std::string>(size_t{16} << 20, 'x');
    for (const bool tls : {false, true}) {
        fixtures::HttpServerOptions options;
        options.tls = tls;
        fixtures::HttpServer server(
            [&](const HttpRequest& r) {
                HttpResponse res = HttpResponse::text(200, "short");
                if (r.path == "/long")
                    res.shared_body = long_body;
                return res;
            },
            options);
        for (int round = 0; round < 3; ++round) {
            const std::string part = fetch(server.port(), tls, "/long", 64 * 1024);
            EXPECT_EQ(part.rfind("HTTP/1.1 200 ", 0), 0u) << (tls ? "TLS" : "plain");
        }
        const std::string next = fetch(server.port(), tls, "/short", SIZE_MAX);
        EXPECT_EQ(next.rfind("HTTP/1.1 200 ", 0), 0u) << (tls ? "TLS" : "plain");
        EXPECT_TRUE(next.ends_with("\r\n\r\nshort")) << (tls ? "TLS" : "plain") << ": " << next;
        server.stop(); // joins every connection's thread: each has ended
        EXPECT_EQ(server.request_count(), 4u);
    }
    std::signal(SIGPIPE, old_action);
}

} // namespace
