#pragma once

// A small HTTP/1.1 server on 127.0.0.1 (a port chosen by the system) for tests, with
// optional TLS under a certificate made for the test run. Each test scripts it with a
// handler that turns a received request into a response; the response can also come
// without a length, chunked, gzip-encoded, slowly, cut short or stalled. Every request
// received is recorded. One request per connection ("Connection: close").

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

// ---- types ---------------------------------------------------------------------

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method; // "GET", "POST", ...
    std::string target; // as sent: path and query
    std::string path;   // target up to "?"
    std::string query;  // after "?", empty when none
    HeaderList headers; // in the order received, names as sent
    std::string body;   // de-chunked

    // Value of the first header of that name (any case); empty when absent.
    std::string header(const std::string& name) const;
};

struct HttpResponse {
    static constexpr size_t ALL = std::numeric_limits<size_t>::max();

    int status = 200;
    std::string reason; // empty: the usual text for the status
    HeaderList headers; // besides Content-Length / Transfer-Encoding and Connection
    std::string body;
    bool send_length = true;  // false: no Content-Length, the body ends when the connection closes
    bool chunked = false;     // Transfer-Encoding: chunked
    size_t stall_after = ALL; // send this many body bytes, then hold the connection until stop()
    size_t cut_after = ALL;   // send this many body bytes, then close the connection
    size_t piece_size = 0;    // with piece_delay_ms: the body goes out in pieces of this size...
    int piece_delay_ms = 0;   // ...with this pause before each piece

    static HttpResponse text(int status, std::string body, std::string content_type = "text/plain");
    static HttpResponse redirect(int status, std::string location);
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

struct HttpServerOptions {
    bool tls = false;                   // serve HTTPS
    bool untrusted_certificate = false; // with tls: a self-signed certificate that test_ca_file() does not vouch for
};

// One part of a multipart/form-data body.
struct MultipartPart {
    std::string name;
    bool has_filename = false;
    std::string filename;
    std::string content_type; // empty when the part sent none
    std::string data;
};

// ---- server ----------------------------------------------------------------------

class HttpServer {
  public:
    explicit HttpServer(HttpHandler handler, HttpServerOptions options = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Stops accepting, releases stalled responses, closes every connection and joins
    // every thread. Called by the destructor; safe to call twice.
    void stop();

    uint16_t port() const { return port_; }
    std::string base_url() const; // "http://127.0.0.1:PORT" or "https://..."
    std::string url(const std::string& path) const { return base_url() + path; }

    std::vector<HttpRequest> requests() const;
    size_t request_count() const;
    // Waits until at least count requests have been received; false on time-out.
    bool wait_for_requests(size_t count, int timeout_ms) const;

  private:
    struct Tls;
    struct Connection;

    void accept_loop();
    void serve(int fd);
    void reap_finished();

    HttpHandler handler_;
    HttpServerOptions options_;
    std::unique_ptr<Tls> tls_;
    int listen_fd_ = -1;
    uint16_t port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_; // a request arrived or the server stops
    bool stopping_ = false;
    std::vector<HttpRequest> requests_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::thread accept_thread_;
};

// ---- helpers ---------------------------------------------------------------------

// The PEM file of the authority that signed the test servers' certificate; made once
// per test process, removed at exit.
std::string test_ca_file();

// The parts of a multipart/form-data request; empty when it is not one.
std::vector<MultipartPart> parse_multipart(const HttpRequest& request);

// data as a gzip stream (stored deflate blocks), for a Content-Encoding: gzip body.
std::string gzip_stored(const std::string& data);

} // namespace test_support
