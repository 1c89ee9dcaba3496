#pragma once

// Non-blocking TCP client sockets (and loopback listeners for local peers).
// Error texts are the client's own: "DNS resolution failed", "socket() failed", "connect() failed",
// "connection refused or unreachable", "send() failed", "recv() failed", "connection closed by
// peer". Sends never raise SIGPIPE.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using SocketHandle = int64_t;
constexpr SocketHandle INVALID_SOCKET_HANDLE = -1;

void net_startup(); // process-level socket service start, counted (a no-op on POSIX)
void net_cleanup();

// Starts a non-blocking TCP connect to a host name or dotted IPv4 address (resolved to IPv4).
// INVALID_SOCKET_HANDLE with *error set when resolution or socket creation fails at once.
SocketHandle tcp_connect(const std::string& host, uint16_t port, std::string* error);
SocketHandle tcp_connect_ipv4(uint32_t address_network_order, uint16_t port, std::string* error);

enum class SocketWait { Ready, Pending, Failed };

// Whether a started connect has completed: Ready (connected), Pending (not yet, after waiting up to
// timeout_ms; 0 = just look), Failed (*error says why, e.g. refused).
SocketWait tcp_connect_check(SocketHandle s, int timeout_ms, std::string* error);

// Sends up to n bytes: bytes sent (> 0), 0 when the socket would block, -1 on error (*error).
int64_t tcp_send(SocketHandle s, const uint8_t* data, size_t n, std::string* error);

// Receives up to n bytes: count (> 0), 0 when nothing is waiting, -1 on error or orderly close
// (*closed = true for an orderly close by the peer; *error says which).
int64_t tcp_recv(SocketHandle s, uint8_t* data, size_t n, bool* closed, std::string* error);

bool tcp_wait_writable(SocketHandle s, int timeout_ms);
bool tcp_wait_readable(SocketHandle s, int timeout_ms);

enum class SocketShutdown {
    Send, // no more sends: the peer reads the end of the stream after what was sent
    Both, // no more sends or receives: every wait on the socket, in any thread, returns at once
};
// Shuts the connection down without closing the handle (tcp_close still does that).
void tcp_shutdown(SocketHandle s, SocketShutdown how);
void tcp_close(SocketHandle s);

// One socket of a readiness wait over many: what it waits for, and what the wait found.
struct SocketWatch {
    SocketHandle socket = INVALID_SOCKET_HANDLE; // an invalid one is passed over
    bool write = false;                          // also wake when it takes bytes (a send waits)
    bool readable = false; // found: bytes, a connection to accept, the peer's close or an error wait
    bool writable = false; // found: it takes bytes now (asked for with `write`)
};

// Waits until a watched socket is ready or timeout_ms passes (0: only looks; negative: no
// bound); a signal ends the wait early. Marks each watch and gives how many are ready: 0 on
// time-out or signal, -1 when the wait itself failed.
int tcp_wait_any(SocketWatch* watches, size_t count, int timeout_ms);

// For local peers in tests and tools: a listening socket on 127.0.0.1 (port 0 = any; the bound
// port is returned in *bound_port; a failure's text names the step and the system's reason,
// "bind() failed: Address already in use") and a blocking accept with a time-out. Accepted
// sockets are non-blocking like the client's.
SocketHandle tcp_listen_loopback(uint16_t port, uint16_t* bound_port, std::string* error);
SocketHandle tcp_accept(SocketHandle listener, int timeout_ms);

} // namespace platform
