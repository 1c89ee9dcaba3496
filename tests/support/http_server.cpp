/*
 * Runs a small HTTP/1.1 server on a loopback port for tests, optionally over TLS, and can delay,
 * stall or cut its responses. One thread accepts connections and gives each its own thread, which
 * reads a single request, records it, calls the handler, writes the response and ends the
 * connection. The mutex guards the connection list, the recorded requests and the stopping flag;
 * the condition variable is signalled on a new request and on stop, so waits end early. The
 * certificates are made once per process, on first use. Helpers at the end take apart multipart
 * bodies and wrap data as gzip.
 */
#include "support/http_server.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace test_support {

// ---- TLS material ------------------------------------------------------------------

namespace {

// Plain pointers without a destructor: a copy shares the same OpenSSL objects.
struct KeyAndCert {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

void fail(const char* what) { throw std::runtime_error(std::string("test TLS: ") + what); }

// Adds one extension from OpenSSL's text notation. The context carries both certificates because
// values such as "hash" and "keyid" are worked out from them, so the subject's public key must be
// set before this is called.
void add_ext(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        fail("extension");
    // The certificate takes a copy, so the extension is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for subject CN, signed by issuer (or by itself when issuer is null).
KeyAndCert make_cert(const char* cn, bool is_ca, const KeyAndCert* issuer, long serial)
{
    KeyAndCert out;
    out.key = EVP_EC_gen("P-256");
    out.cert = X509_new();
    if (!out.key || !out.cert)
        fail("key");
    // The field counts from zero: 2 means X.509 version 3, the version that has extensions.
    X509_set_version(out.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(out.cert), serial);
    // Starts an hour in the past, so a small clock difference doesn't make the certificate not yet
    // valid.
    X509_gmtime_adj(X509_getm_notBefore(out.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(out.cert), 7 * 24 * 3600);
    X509_set_pubkey(out.cert, out.key);
    X509_NAME* name = X509_get_subject_name(out.cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Quenmar tests"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // Without an issuer the certificate names itself as issuer and is signed with its own key
    // further down.
    X509* issuer_cert = issuer ? issuer->cert : out.cert;
    X509_set_issuer_name(out.cert, X509_get_subject_name(issuer_cert));
    // Every certificate gets a key identifier, the authority included: the "keyid:always" below
    // copies the issuer's and fails when it has none.
    add_ext(out.cert, issuer_cert, NID_subject_key_identifier, "hash");
    if (is_ca) {
        add_ext(out.cert, issuer_cert, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(out.cert, issuer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_ext(out.cert, issuer_cert, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(out.cert, issuer_cert, NID_key_usage, "critical,digitalSignature");
        add_ext(out.cert, issuer_cert, NID_ext_key_usage, "serverAuth");
        add_ext(out.cert, issuer_cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        if (issuer)
            add_ext(out.cert, issuer_cert, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers all the fields and extensions set above. The
    // call returns the signature's length, so 0 means failure.
    if (X509_sign(out.cert, issuer ? issuer->key : out.key, EVP_sha256()) == 0)
        fail("sign");
    return out;
}

// Made once per process: the test authority, a server certificate it signed, and a
// self-signed server certificate that nobody vouches for. Never freed.
struct TlsMaterial {
    KeyAndCert ca;
    KeyAndCert server;
    KeyAndCert untrusted;
    std::filesystem::path dir; // holds ca.pem; removed at exit
    std::string ca_file;

    TlsMaterial()
    {
        // The authority must exist first, since the server certificate is signed with its key.
        ca = make_cert("Quenmar Test CA", true, nullptr, 1);
        server = make_cert("127.0.0.1", false, &ca, 2);
        untrusted = make_cert("127.0.0.1", false, nullptr, 3);
        // mkdtemp replaces the X characters in place, which is why it gets a writable string and
        // why the same string is the folder's name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "quenmar-test-ca-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            fail("temp folder");
        dir = pattern;
        ca_file = (dir / "ca.pem").string();
        FILE* f = std::fopen(ca_file.c_str(), "w");
        if (!f || PEM_write_X509(f, ca.cert) != 1)
            fail("write ca.pem");
        std::fclose(f);
    }
};

// The material is allocated and never destroyed, so it is still usable when the remover runs at
// exit. The remover is set up only after the material was built; if building throws, the next call
// tries again.
TlsMaterial& tls_material()
{
    static TlsMaterial* material = new TlsMaterial;
    static struct Remover {
        ~Remover()
        {
            // The error code overload keeps a failed removal from throwing out of a destructor.
            std::error_code ec;
            std::filesystem::remove_all(tls_material().dir, ec);
        }
    } remover;
    return *material;
}

// ---- connection I/O ------------------------------------------------------------------

class Stream {
  public:
    // Borrows both handles and closes neither. A null ssl selects plain socket I/O.
    Stream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

    // Reads some bytes; 0 at the end or on an error.
    size_t read_some(char* buf, size_t size)
    {
        if (ssl_) {
            // OpenSSL takes the length as an int, so one call asks for at most 1 MiB; callers loop
            // for more.
            int n = SSL_read(ssl_, buf, static_cast<int>(std::min<size_t>(size, 1 << 20)));
            return n > 0 ? static_cast<size_t>(n) : 0;
        }
        for (;;) {
            ssize_t n = ::recv(fd_, buf, size, 0);
            // A signal that interrupts the call is neither an end nor an error, so it tries again.
            // A receive timeout does end up as 0.
            if (n < 0 && errno == EINTR)
                continue;
            return n > 0 ? static_cast<size_t>(n) : 0;
        }
    }

    bool write_all(const char* data, size_t size)
    {
        // One call may take only part of the data, so the pointer and the remaining size advance
        // by what was accepted.
        while (size > 0) {
            if (ssl_) {
                int n = SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(size, 1 << 20)));
                if (n <= 0)
                    return false;
                data += n;
                size -= static_cast<size_t>(n);
            } else {
                ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return false;
                data += n;
                size -= static_cast<size_t>(n);
            }
        }
        return true;
    }
    bool write_all(const std::string& s) { return write_all(s.data(), s.size()); }

    // Reads until the buffer holds the marker; false when the stream ends first.
    bool read_until(std::string& buffer, const char* marker, size_t limit)
    {
        // Bytes that arrived after the marker stay in the buffer for the caller. The limit is
        // checked before each read, so the buffer can pass it by up to one chunk of 16384 bytes.
        while (buffer.find(marker) == std::string::npos) {
            if (buffer.size() > limit)
                return false;
            char chunk[16384];
            size_t n = read_some(chunk, sizeof chunk);
            if (n == 0)
                return false;
            buffer.append(chunk, n);
        }
        return true;
    }

    // Fills the buffer up to size, counting what it already holds, and asks for no more than is
    // missing. A buffer that is already long enough is left as it is, even when it holds more.
    bool read_exact(std::string& buffer, size_t size)
    {
        while (buffer.size() < size) {
            char chunk[16384];
            size_t n = read_some(chunk, std::min(sizeof chunk, size - buffer.size()));
            if (n == 0)
                return false;
            buffer.append(chunk, n);
        }
        return true;
    }

  private:
    int fd_;
    SSL* ssl_;
};

std::string lower(std::string s)
{
    // The cast matters: std::tolower is undefined for negative values, which a plain char may
    // hold.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

const char* reason_for(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Reads one request (head, then the body by length or chunks); false when the
// client went away or sent something unreadable.
bool read_request(Stream& stream, HttpRequest& req)
{
    std::string buffer;
    if (!stream.read_until(buffer, "\r\n\r\n", 1 << 20))
        return false;
    const size_t head_end = buffer.find("\r\n\r\n");
    std::string head = buffer.substr(0, head_end);
    // The reads may have gone past the blank line, so this is the start of the body and the code
    // below continues from it.
    std::string rest = buffer.substr(head_end + 4);

    size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    // The target lies between the first and the last space. For "GET /a?b=1 HTTP/1.1" these are 3
    // and 10, which gives the target "/a?b=1", the path "/a" and the query "b=1". A line with
    // fewer than two spaces is refused.
    size_t sp1 = request_line.find(' ');
    size_t sp2 = request_line.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1)
        return false;
    req.method = request_line.substr(0, sp1);
    req.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t q = req.target.find('?');
    req.path = req.target.substr(0, q);
    req.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos)
            end = head.size();
        std::string line = head.substr(pos, end - pos);
        size_t colon = line.find(':');
        // A line without a colon is skipped, not treated as an error.
        if (colon != std::string::npos)
            req.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
        pos = end + 2;
    }

    // Such a client holds its body back until it gets this interim reply, so it must go out before
    // the body is read.
    if (lower(req.header("Expect")) == "100-continue" && !stream.write_all("HTTP/1.1 100 Continue\r\n\r\n"))
        return false;

    if (lower(req.header("Transfer-Encoding")).find("chunked") != std::string::npos) {
        for (;;) {
            if (!stream.read_until(rest, "\r\n", 1 << 20))
                return false;
            size_t eol = rest.find("\r\n");
            // The size is hexadecimal, and parsing stops at the first other character, so an
            // extension after a semicolon is ignored.
            size_t size = std::strtoul(rest.substr(0, eol).c_str(), nullptr, 16);
            rest.erase(0, eol + 2);
            if (size == 0)
                break;
            // Each chunk's data is followed by a CRLF, hence the 2. For "5\r\nhello\r\n" this
            // waits for 7 bytes, keeps 5 and drops all 7 from the buffer.
            if (!stream.read_exact(rest, size + 2))
                return false;
            req.body.append(rest, 0, size);
            rest.erase(0, size + 2);
        }
    } else if (std::string length = req.header("Content-Length"); !length.empty()) {
        // With neither header the body stays empty. With a length, bytes beyond it are ignored.
        const size_t size = std::strtoul(length.c_str(), nullptr, 10);
        if (!stream.read_exact(rest, size))
            return false;
        req.body = rest.substr(0, size);
    }
    return true;
}

} // namespace

// The first call creates the certificates and the file, unless a TLS server has already done so.
std::string test_ca_file() { return tls_material().ca_file; }

// ---- HttpRequest / HttpResponse --------------------------------------------------------

std::string HttpRequest::header(const std::string& name) const
{
    // Names compare without regard to case and the first match wins. An absent header and an empty
    // one both give an empty string.
    const std::string want = lower(name);
    for (const auto& [key, value] : headers)
        if (lower(key) == want)
            return value;
    return {};
}

HttpResponse HttpResponse::text(int status, std::string body, std::string content_type)
{
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", std::move(content_type));
    return r;
}

HttpResponse HttpResponse::redirect(int status, std::string location)
{
    HttpResponse r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

// ---- HttpServer ------------------------------------------------------------------------

struct HttpServer::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls() { SSL_CTX_free(ctx); }
};

// Each one is held through a unique_ptr, so its address stays the same while the list grows or is
// reordered, and its thread can keep a raw pointer to it.
struct HttpServer::Connection {
    int fd = -1;                   // closed by the owner after the thread has ended
    std::atomic<bool> done{false}; // the thread has finished its work
    std::thread thread;
};

HttpServer::HttpServer(HttpHandler handler, HttpServerOptions options) : handler_(std::move(handler)), options_(options)
{
    // Applies to the whole process. Plain sends already pass MSG_NOSIGNAL, but OpenSSL's writes to
    // the socket don't.
    std::signal(SIGPIPE, SIG_IGN); // a client that hangs up must not end the test

    if (options_.tls) {
        TlsMaterial& material = tls_material();
        const KeyAndCert& kc = options_.untrusted_certificate ? material.untrusted : material.server;
        tls_ = std::make_unique<Tls>();
        tls_->ctx = SSL_CTX_new(TLS_server_method());
        if (!tls_->ctx || SSL_CTX_use_certificate(tls_->ctx, kc.cert) != 1 ||
            SSL_CTX_use_PrivateKey(tls_->ctx, kc.key) != 1)
            fail("server context");
    }

    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0)
        throw std::runtime_error("test server: socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so servers can run side by side; getsockname below
    // reads back which one it was.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listen_fd_);
        // The destructor doesn't run when a constructor throws, so the socket is closed here
        // first.
        throw std::runtime_error("test server: bind");
    }
    port_ = ntohs(addr.sin_port);
    // Started last, because the loop and the connection threads use the members set above.
    accept_thread_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() { stop(); }

std::string HttpServer::base_url() const
{
    return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// Ends the threads in a fixed order: set the flag and wake the connections, join the accept
// thread, then join and close what is left. The joins happen without the mutex because those
// threads need it to finish.
void HttpServer::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A later call, such as the destructor's after an explicit stop, finds nothing to do.
        if (stopping_ && !accept_thread_.joinable())
            return;
        stopping_ = true;
        // Shut down but not closed: a closed descriptor's number could be reused while the
        // connection's thread still uses it.
        for (auto& c : connections_)
            ::shutdown(c->fd, SHUT_RDWR); // wakes a thread blocked in a read
    }
    // Wakes responses that are stalled or waiting between pieces.
    changed_.notify_all();
    if (accept_thread_.joinable())
        accept_thread_.join();
    std::vector<std::unique_ptr<Connection>> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the accept thread adds connections and it has ended, so this takes all that remain.
        left.swap(connections_);
    }
    for (auto& c : left) {
        if (c->thread.joinable())
            c->thread.join();
        ::close(c->fd);
    }
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
}

std::vector<HttpRequest> HttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t HttpServer::request_count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

bool HttpServer::wait_for_requests(size_t count, int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts from the server's start, so it returns at once when enough requests have already
    // come. A request counts as soon as it has been read, which may be before its response is
    // sent. On timeout the result is false.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return requests_.size() >= count; });
}

// Runs on the accept thread between connections, so a long-lived server doesn't pile up threads
// and descriptors. Finished connections are moved out under the mutex and joined outside it; the
// done flag is the thread's last act, so the join is short.
void HttpServer::reap_finished()
{
    std::vector<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::stable_partition(connections_.begin(), connections_.end(),
                                        [](const auto& c) { return !c->done.load(); });
        for (auto i = it; i != connections_.end(); ++i)
            finished.push_back(std::move(*i));
        connections_.erase(it, connections_.end());
    }
    for (auto& c : finished) {
        c->thread.join();
        ::close(c->fd);
    }
}

void HttpServer::accept_loop()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
        }
        reap_finished();
        pollfd pfd{listen_fd_, POLLIN, 0};
        // Wakes at least every 50 ms to look at the stopping flag and to clear finished
        // connections, so stop() needn't interrupt the poll.
        if (::poll(&pfd, 1, 50) <= 0)
            continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // A client that sends nothing for 15 seconds makes the read fail, which ends its thread.
        timeval tv{15, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        auto conn = std::make_unique<Connection>();
        conn->fd = fd;
        Connection* raw = conn.get();
        // Held from the check until the connection is in the list. Either stop() finds it there
        // and shuts it down, or this code sees the flag and drops it; none can slip between.
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        raw->thread = std::thread([this, raw] {
            serve(raw->fd);
            raw->done.store(true);
        });
        connections_.push_back(std::move(conn));
    }
}

void HttpServer::serve(int fd)
{
    SSL* ssl = nullptr;
    if (tls_) {
        ssl = SSL_new(tls_->ctx);
        SSL_set_fd(ssl, fd);
        // A failed handshake leaves no recorded request. OpenSSL's error queue is cleared so that
        // old entries don't confuse a later call.
        if (SSL_accept(ssl) != 1) {
            ERR_clear_error();
            SSL_free(ssl);
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
    Stream stream(fd, ssl);
    // Used on each way out after the handshake. It shuts the socket down but leaves closing to
    // whoever joins the thread.
    auto finish = [&] {
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
            ERR_clear_error();
        }
        ::shutdown(fd, SHUT_RDWR);
    };

    HttpRequest req;
    if (!read_request(stream, req)) {
        finish();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the handler runs, so a test can wait for the request while its response
        // is still being prepared.
        requests_.push_back(req);
    }
    changed_.notify_all();

    // Called without the mutex, so a handler may ask the server for its requests. Handlers of
    // different connections can run at the same time.
    HttpResponse res = handler_(req);
    std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " +
                       (res.reason.empty() ? reason_for(res.status) : res.reason) + "\r\n";
    for (const auto& [name, value] : res.headers)
        head += name + ": " + value + "\r\n";
    // Chunked takes precedence over a length. With neither, only the close of the connection marks
    // the end of the body. The length is always that of the full body, even when less will be
    // sent.
    if (res.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (res.send_length)
        head += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";

    // The number of body bytes that will really go out. A body of 100 with cut_after at 40
    // announces 100, sends 40 and closes; with stall_after at 40 it sends 40 and then holds the
    // connection open.
    const size_t limit = std::min({res.body.size(), res.stall_after, res.cut_after});
    bool ok = stream.write_all(head);
    // Without a piece size everything goes in one piece. A limit of 10 with pieces of 4 is sent as
    // 4, 4 and 2.
    const size_t piece = res.piece_size > 0 ? res.piece_size : (limit > 0 ? limit : 1);
    for (size_t pos = 0; ok && pos < limit; pos += piece) {
        const size_t n = std::min(piece, limit - pos);
        if (res.piece_delay_ms > 0) {
            std::unique_lock<std::mutex> lock(mutex_);
            // Waits on the condition instead of sleeping, so stop() ends the delay at once. The
            // delay comes before every piece, the first included.
            if (changed_.wait_for(lock, std::chrono::milliseconds(res.piece_delay_ms), [&] { return stopping_; }))
                break;
        }
        if (res.chunked) {
            char size_line[32];
            // Chunk sizes are written in hexadecimal: 26 bytes become "1a".
            std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
            ok = stream.write_all(size_line) && stream.write_all(res.body.data() + pos, n) && stream.write_all("\r\n");
        } else {
            ok = stream.write_all(res.body.data() + pos, n);
        }
    }
    if (ok && res.stall_after != HttpResponse::ALL) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Other requests signal this condition too, so the predicate keeps the stall going until
        // the server stops.
        changed_.wait(lock, [&] { return stopping_; });
    } else if (ok && res.chunked && limit == res.body.size()) {
        // The closing chunk is sent only after a full body. A cut response lacks it, which is how
        // a client can tell that the body is incomplete.
        stream.write_all("0\r\n\r\n");
    }
    finish();
}

// ---- multipart and gzip --------------------------------------------------------------

std::vector<MultipartPart> parse_multipart(const HttpRequest& request)
{
    std::vector<MultipartPart> parts;
    const std::string type = request.header("Content-Type");
    // Searched in the original text, because the boundary's value is case-sensitive; only the
    // media type is compared in lower case.
    size_t b = type.find("boundary=");
    if (lower(type).rfind("multipart/form-data", 0) != 0 || b == std::string::npos)
        return parts;
    std::string boundary = type.substr(b + 9);
    // A quoted boundary ends at its closing quote, so parameters after it are left out.
    if (!boundary.empty() && boundary.front() == '"')
        boundary = boundary.substr(1, boundary.find('"', 1) - 1);
    const std::string delimiter = "--" + boundary;
    const std::string& body = request.body;

    // Anything before the first delimiter is skipped. At the top of each turn, pos stands on the
    // two dashes of a delimiter.
    size_t pos = body.find(delimiter);
    while (pos != std::string::npos) {
        pos += delimiter.size();
        if (body.compare(pos, 2, "--") == 0)
            break; // the closing delimiter
        pos += 2;  // CRLF after the delimiter
        size_t head_end = body.find("\r\n\r\n", pos);
        if (head_end == std::string::npos)
            break;
        MultipartPart part;
        std::string head = body.substr(pos, head_end - pos);
        size_t line_start = 0;
        while (line_start <= head.size()) {
            size_t line_end = head.find("\r\n", line_start);
            if (line_end == std::string::npos)
                line_end = head.size();
            std::string line = head.substr(line_start, line_end - line_start);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = lower(line.substr(0, colon));
                std::string value = trim(line.substr(colon + 1));
                if (name == "content-type") {
                    part.content_type = value;
                } else if (name == "content-disposition") {
                    auto quoted = [&](const char* key, std::string* out) {
                        // The leading separator keeps a search for name from matching inside
                        // filename.
                        std::string k = std::string("; ") + key + "=\"";
                        size_t at = value.find(k);
                        if (at == std::string::npos)
                            return false;
                        at += k.size();
                        *out = value.substr(at, value.find('"', at) - at);
                        return true;
                    };
                    quoted("name", &part.name);
                    // Tells a part with an empty file name from one that has no file name at all.
                    part.has_filename = quoted("filename", &part.filename);
                }
            }
            line_start = line_end + 2;
        }
        size_t data_start = head_end + 4;
        // The CRLF before a delimiter belongs to the delimiter, so it is not part of the data,
        // while line breaks inside the data are kept. A part with no delimiter after it is
        // dropped.
        size_t next = body.find("\r\n" + delimiter, data_start);
        if (next == std::string::npos)
            break;
        part.data = body.substr(data_start, next - data_start);
        parts.push_back(std::move(part));
        // Steps over the CRLF to stand on the delimiter again, as the loop expects.
        pos = next + 2;
    }
    return parts;
}

// Wraps the data as a gzip stream without compressing it, in deflate's stored blocks: a 10-byte
// header, 5 bytes before each block and an 8-byte trailer. So 70000 bytes become two blocks, of
// 65535 and 4465, and 70028 bytes in all.
std::string gzip_stored(const std::string& data)
{
    // The CRC-32 remainder of each byte value, so the loop below handles a byte per step instead
    // of a bit.
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char ch : data)
        crc = table[(crc ^ ch) & 0xFF] ^ (crc >> 8);
    crc ^= 0xFFFFFFFFu;

    // Gzip and deflate store these numbers with the low byte first.
    auto put16 = [](std::string& s, uint32_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    };
    // The explicit length is needed because the header contains zero bytes, where a plain C string
    // would end.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    size_t pos = 0;
    // The test comes at the end so that empty input still yields one final block, of length 0.
    do {
        // A stored block's length field has 16 bits, which caps a block at 65535 bytes.
        const size_t n = std::min<size_t>(65535, data.size() - pos);
        const bool last = pos + n == data.size();
        // The lowest bit marks the last block, and the zero bits above it select the stored type.
        out += static_cast<char>(last ? 1 : 0);
        put16(out, static_cast<uint32_t>(n));
        // The length is repeated with its bits inverted, as a check for the reader: 3 is followed
        // by 0xFFFC.
        put16(out, static_cast<uint32_t>(~n & 0xFFFF));
        out.append(data, pos, n);
        pos += n;
    } while (pos < data.size());
    // The trailer is the checksum and then the size modulo 2^32, both of the uncompressed data and
    // each written low half first.
    put16(out, crc & 0xFFFF);
    put16(out, crc >> 16);
    const uint32_t size = static_cast<uint32_t>(data.size());
    put16(out, size & 0xFFFF);
    put16(out, size >> 16);
    return out;
}

} // namespace test_support
