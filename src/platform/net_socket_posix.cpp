/*
 * Wraps IPv4 TCP sockets for callers that must not block: a handle is the file descriptor itself,
 * widened, with negative values meaning none. A client resolves and starts a connect, polls
 * tcp_connect_check until it is Ready, then sends and receives, where 0 means "try again after a
 * wait". The waits on a single socket go through poll_one, which keeps the time limit across
 * signals, while tcp_wait_any polls many sockets in one call. The startup counter is the sole
 * state kept between calls; the handles belong to the caller, who ends them with tcp_close.
 */
#include "platform/net_socket.h"

#include "platform/time.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace platform {

// ---------------------------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------------------------

static std::atomic<int> s_startups{0}; // net_startup calls not yet matched by net_cleanup

// ---------------------------------------------------------------------------------------------
// Internal helpers
// ---------------------------------------------------------------------------------------------

namespace {

// Callers rule out negative handles first, so the narrowing gets back the descriptor that was
// stored.
int fd_of(SocketHandle s) { return static_cast<int>(s); }

void set_error(std::string* error, const char* text)
{
    if (error)
        *error = text;
}

// Waits for the events on one socket, restarting after signals with the time that is left.
// Returns the revents seen, 0 on time-out, -1 when poll itself failed.
int poll_one(SocketHandle s, short events, int timeout_ms)
{
    // Refused here because poll passes over a negative descriptor, which would turn a bad handle
    // into a time-out or an endless wait.
    if (s < 0)
        return -1;
    const uint64_t start = steady_ms();
    for (;;) {
        int wait = timeout_ms;
        // With a limit of 1000 ms and a signal after 300, the next round waits 700. Once the time
        // is spent it still polls with 0, so an event that has just arrived is seen. A negative
        // limit goes to poll unchanged and means no bound.
        if (timeout_ms > 0) {
            uint64_t spent = steady_ms() - start;
            wait = spent >= static_cast<uint64_t>(timeout_ms) ? 0 : timeout_ms - static_cast<int>(spent);
        }
        pollfd p{};
        p.fd = fd_of(s);
        p.events = events;
        int r = poll(&p, 1, wait);
        if (r > 0)
            return p.revents;
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Public functions
// ---------------------------------------------------------------------------------------------

void net_startup() { s_startups.fetch_add(1); }

void net_cleanup()
{
    // Lowers the count without going below zero, so a surplus cleanup does nothing. A failed
    // exchange reloads n, and the loop tests the fresh value again: if another thread took the
    // last start, n is 0 and the loop ends.
    int n = s_startups.load();
    while (n > 0 && !s_startups.compare_exchange_weak(n, n - 1)) {
    }
}

SocketHandle tcp_connect(const std::string& host, uint16_t port, std::string* error)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const std::string service = std::to_string(port);
    // The lookup itself blocks until the resolver answers; only the connect that follows is
    // non-blocking.
    if (host.empty() || getaddrinfo(host.c_str(), service.c_str(), &hints, &result) != 0 || !result) {
        if (result)
            freeaddrinfo(result);
        set_error(error, "DNS resolution failed");
        return INVALID_SOCKET_HANDLE;
    }
    uint32_t address = 0;
    bool found = false;
    // Takes the first IPv4 address and tries no other, even when the host has several. Just the
    // address is kept, as the port is set again in tcp_connect_ipv4.
    for (addrinfo* a = result; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in in{};
            // Copied out so that the address outlives freeaddrinfo below.
            std::memcpy(&in, a->ai_addr, sizeof in);
            address = in.sin_addr.s_addr;
            found = true;
            break;
        }
    }
    freeaddrinfo(result);
    if (!found) {
        set_error(error, "DNS resolution failed");
        return INVALID_SOCKET_HANDLE;
    }
    return tcp_connect_ipv4(address, port, error);
}

SocketHandle tcp_connect_ipv4(uint32_t address_network_order, uint16_t port, std::string* error)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        set_error(error, "socket() failed");
        return INVALID_SOCKET_HANDLE;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one); // small request packets go at once
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = address_network_order;
    int r;
    do {
        r = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (r != 0 && errno == EINTR);
    // EINPROGRESS is the usual result of a non-blocking connect: the handle is returned before the
    // connection stands, and tcp_connect_check tells how it ended.
    if (r == 0 || errno == EINPROGRESS || errno == EAGAIN)
        return fd;
    close(fd);
    set_error(error, "connect() failed");
    return INVALID_SOCKET_HANDLE;
}

SocketWait tcp_connect_check(SocketHandle s, int timeout_ms, std::string* error)
{
    // A negative time-out becomes 0 here, a mere look, unlike in tcp_wait_writable where it waits
    // without bound.
    int ev = poll_one(s, POLLOUT, timeout_ms < 0 ? 0 : timeout_ms);
    if (ev == 0)
        return SocketWait::Pending;
    if (ev < 0 || (ev & POLLNVAL)) {
        set_error(error, "connection refused or unreachable");
        return SocketWait::Failed;
    }
    // A refused connect also wakes the poll, so writability alone does not prove success; SO_ERROR
    // holds the result of the attempt, and 0 means it went through.
    int so_error = 0;
    socklen_t len = sizeof so_error;
    if (getsockopt(fd_of(s), SOL_SOCKET, SO_ERROR, &so_error, &len) != 0 || so_error != 0 ||
        (ev & (POLLERR | POLLHUP))) {
        set_error(error, "connection refused or unreachable");
        return SocketWait::Failed;
    }
    return (ev & POLLOUT) ? SocketWait::Ready : SocketWait::Pending;
}

int64_t tcp_send(SocketHandle s, const uint8_t* data, size_t n, std::string* error)
{
    if (s < 0) {
        set_error(error, "send() failed");
        return -1;
    }
    // Gives the same 0 as a full socket, so callers should not wait for writability when they have
    // nothing to send.
    if (n == 0)
        return 0;
    for (;;) {
        // May take only part of the data; the caller must keep the rest and send it later from the
        // returned offset.
        ssize_t r = send(fd_of(s), data, n, MSG_NOSIGNAL);
        if (r >= 0)
            return static_cast<int64_t>(r);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS)
            return 0;
        set_error(error, "send() failed");
        return -1;
    }
}

int64_t tcp_recv(SocketHandle s, uint8_t* data, size_t n, bool* closed, std::string* error)
{
    if (closed)
        *closed = false;
    if (s < 0) {
        set_error(error, "recv() failed");
        return -1;
    }
    // Must come before recv, which may return 0 for an empty buffer, and the code below would take
    // that for the peer's close.
    if (n == 0)
        return 0;
    for (;;) {
        ssize_t r = recv(fd_of(s), data, n, MSG_DONTWAIT);
        if (r > 0)
            return static_cast<int64_t>(r);
        if (r == 0) {
            if (closed)
                *closed = true;
            set_error(error, "connection closed by peer");
            return -1;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        set_error(error, "recv() failed");
        return -1;
    }
}

bool tcp_wait_writable(SocketHandle s, int timeout_ms) { return poll_one(s, POLLOUT, timeout_ms) > 0; }

bool tcp_wait_readable(SocketHandle s, int timeout_ms) { return poll_one(s, POLLIN, timeout_ms) > 0; }

void tcp_shutdown(SocketHandle s, SocketShutdown how)
{
    if (s >= 0)
        shutdown(fd_of(s), how == SocketShutdown::Send ? SHUT_WR : SHUT_RDWR);
}

int tcp_wait_any(SocketWatch* watches, size_t count, int timeout_ms)
{
    // Entry i of fds stands for watch i throughout, so the results can be copied back by index.
    std::vector<pollfd> fds(count);
    for (size_t i = 0; i < count; ++i) {
        // Cleared before the wait, so no marks from an earlier round remain when it fails or a
        // signal ends it.
        watches[i].readable = watches[i].writable = false;
        fds[i].fd = watches[i].socket < 0 ? -1 : fd_of(watches[i].socket); // poll passes over -1
        fds[i].events = static_cast<short>(POLLIN | (watches[i].write ? POLLOUT : 0));
    }
    const int r = poll(fds.data(), static_cast<nfds_t>(count), timeout_ms < 0 ? -1 : timeout_ms);
    if (r < 0)
        return errno == EINTR ? 0 : -1;
    int ready = 0;
    for (size_t i = 0; i < count; ++i) {
        const short ev = fds[i].revents;
        // Hang-ups and errors count as readable even if nothing can be read, so that the caller
        // goes on to tcp_recv and learns the cause there.
        watches[i].readable = (ev & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
        watches[i].writable = watches[i].write && (ev & POLLOUT) != 0;
        // Adds one per watch, not per event: a socket both readable and writable counts once.
        ready += watches[i].readable || watches[i].writable;
    }
    return ready;
}

void tcp_close(SocketHandle s)
{
    // Afterwards the caller must drop the handle, as the system may give the same number to a new
    // socket.
    if (s >= 0)
        close(fd_of(s));
}

SocketHandle tcp_listen_loopback(uint16_t port, uint16_t* bound_port, std::string* error)
{
    const auto fail = [&](int fd, const char* step) {
        // The text is built before close, which could overwrite errno.
        const std::string reason = std::string(step) + " failed: " + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        set_error(error, reason.c_str());
        return INVALID_SOCKET_HANDLE;
    };
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(fd, "socket()");
    int one = 1;
    // Lets a restarted listener bind its port while old connections on it still linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return fail(fd, "bind()");
    if (listen(fd, 64) != 0)
        return fail(fd, "listen()");
    socklen_t len = sizeof addr;
    // Reads the address back because with port 0 the system picks the port at bind; addr still
    // holds 0 until this call.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return fail(fd, "getsockname()");
    if (bound_port)
        *bound_port = ntohs(addr.sin_port);
    return fd;
}

SocketHandle tcp_accept(SocketHandle listener, int timeout_ms)
{
    if (listener < 0)
        return INVALID_SOCKET_HANDLE;
    const uint64_t start = steady_ms();
    for (;;) {
        // Tried before any waiting, so a connection already queued is taken even with a time-out
        // of 0.
        int fd = accept4(fd_of(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            return fd;
        // These codes mean there is no connection this time: none is queued, a signal came, or the
        // peer gave up while queued. Any other code ends the call.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
            return INVALID_SOCKET_HANDLE;
        int left = timeout_ms;
        if (timeout_ms >= 0) {
            uint64_t spent = steady_ms() - start;
            if (spent >= static_cast<uint64_t>(timeout_ms))
                return INVALID_SOCKET_HANDLE;
            left = timeout_ms - static_cast<int>(spent);
        }
        // A time-out (0) is not treated as failure here: the loop tries accept once more, and the
        // check of the time spent then ends it. A wake-up promises nothing either, since another
        // thread may take the connection first.
        if (poll_one(listener, POLLIN, left) < 0)
            return INVALID_SOCKET_HANDLE;
    }
}

} // namespace platform
