#pragma once

// Helpers shared by the network client tests: a settable clock, a connected loopback socket
// pair that stands in for a server in unit tests, and a capture of the log.

#include "net/kesh_net.h"
#include "platform/net_socket.h"
#include "platform/time.h"
#include "services/log.h"
#include "support/kesh_net_probe.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <chrono>
#include <string>
#include <vector>

namespace net_test {

// The time every KeshNet under test reads (set clock_ = &net_test::now). Starts an hour after
// the clock's origin so that "never sent" timers count as long ago.
inline KeshNet::TimePoint& clock_value()
{
    static KeshNet::TimePoint t = KeshNet::TimePoint(std::chrono::hours(1));
    return t;
}
inline KeshNet::TimePoint now() { return clock_value(); }
inline void advance_ms(int64_t ms) { clock_value() += std::chrono::milliseconds(ms); }

// A KeshNet on the settable clock.
inline void use_fake_clock(KeshNet& net) { net.clock_ = &now; }

// A connected TCP pair on 127.0.0.1: `client` goes into KeshNet::sock_, the test reads what was
// sent from `server`.
class SocketPair {
  public:
    SocketPair()
    {
        std::string error;
        uint16_t port = 0;
        platform::SocketHandle listener = platform::tcp_listen_loopback(0, &port, &error);
        client = platform::tcp_connect("127.0.0.1", port, &error);
        server = platform::tcp_accept(listener, 5000);
        platform::tcp_connect_check(client, 5000, &error);
        platform::tcp_close(listener);
    }
    ~SocketPair()
    {
        platform::tcp_close(client);
        platform::tcp_close(server);
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    // Hands the client end to a KeshNet (which then owns and closes it).
    void give_client_to(KeshNet& net)
    {
        KeshNetProbe::sock(net) = client;
        client = platform::INVALID_SOCKET_HANDLE;
    }

    // Everything that has arrived at the server end (waits briefly for the first byte).
    std::vector<uint8_t> take_sent(int wait_ms = 1000)
    {
        std::vector<uint8_t> out;
        uint8_t buf[65536];
        int wait = wait_ms;
        while (platform::tcp_wait_readable(server, wait)) {
            bool closed = false;
            std::string error;
            int64_t n = platform::tcp_recv(server, buf, sizeof buf, &closed, &error);
            if (n <= 0)
                break;
            out.insert(out.end(), buf, buf + n);
            wait = 20;
        }
        return out;
    }

    // For several packets sent in a row: reads until at least n bytes have arrived (a generous
    // bound only ends a failing test), then takes whatever else is already there, so a busy
    // machine that delivers the packets late or one by one gives the same bytes.
    std::vector<uint8_t> take_sent_n(size_t n, int bound_ms = 10000)
    {
        std::vector<uint8_t> out;
        const uint64_t start = platform::steady_ms();
        while (out.size() < n && platform::steady_ms() - start < static_cast<uint64_t>(bound_ms)) {
            const std::vector<uint8_t> more = take_sent(100);
            out.insert(out.end(), more.begin(), more.end());
        }
        const std::vector<uint8_t> rest = take_sent(20);
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    }

    platform::SocketHandle client = platform::INVALID_SOCKET_HANDLE;
    platform::SocketHandle server = platform::INVALID_SOCKET_HANDLE;
};

using test_support::LogCapture;

// Packet bytes as hex, for failure messages.
inline std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char* DIGITS = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += DIGITS[b >> 4];
        s += DIGITS[b & 15];
        s += ' ';
    }
    return s;
}

inline std::vector<uint8_t> slice(const std::vector<uint8_t>& b, size_t from, size_t n)
{
    if (from >= b.size())
        return {};
    return std::vector<uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(from),
                                b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), from + n)));
}

} // namespace net_test
