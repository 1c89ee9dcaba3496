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
void tcp_close(SocketHandle s);

// For local peers in tests and tools: a listening socket on 127.0.0.1 (port 0 = any; the bound
// port is returned in *bound_port) and a blocking accept with a time-out.
SocketHandle tcp_listen_loopback(uint16_t port, uint16_t* bound_port, std::string* error);
SocketHandle tcp_accept(SocketHandle listener, int timeout_ms);

} // namespace platform
