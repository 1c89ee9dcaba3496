/*
 * Exercises the TCP socket functions against real loopback connections, with both ends driven from
 * one thread. Most tests build a connected Pair through make_pair, move bytes with send_text and
 * recv_exactly, then check the return values, flags and error texts at the edges: nothing waiting,
 * a full send buffer, a closed peer, an invalid handle. Calls that may have to wait get WAIT_MS,
 * while a timeout of 0 only looks at the present state. A test that closes one of the Pair's
 * handles itself must also reset it, because the destructor closes all three.
 */
#include "platform/net_socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace platform;

namespace {

const int WAIT_MS = 10000; // bound for events that happen at once on loopback

// A connected pair on loopback: the client side made by tcp_connect, the server side accepted.
struct Pair {
    // All handles start invalid so the destructor can run even when make_pair stopped halfway.
    SocketHandle listener = INVALID_SOCKET_HANDLE;
    SocketHandle client = INVALID_SOCKET_HANDLE;
    SocketHandle server = INVALID_SOCKET_HANDLE;
    uint16_t port = 0;

    ~Pair()
    {
        tcp_close(client);
        tcp_close(server);
        tcp_close(listener);
    }
};

// Port 0 lets the system pick a free port, which comes back in p.port and so must be known before
// connecting. A failed ASSERT leaves only this function: the calling test goes on with the handles
// still invalid.
void make_pair(Pair& p, const std::string& host = "127.0.0.1")
{
    std::string err;
    p.listener = tcp_listen_loopback(0, &p.port, &err);
    ASSERT_NE(p.listener, INVALID_SOCKET_HANDLE) << err;
    ASSERT_NE(p.port, 0);
    p.client = tcp_connect(host, p.port, &err);
    ASSERT_NE(p.client, INVALID_SOCKET_HANDLE) << err;
    // The system completes the handshake for a listening socket by itself, so the client becomes
    // ready before tcp_accept is called and one thread can play both sides.
    ASSERT_EQ(tcp_connect_check(p.client, WAIT_MS, &err), SocketWait::Ready) << err;
    p.server = tcp_accept(p.listener, WAIT_MS);
    ASSERT_NE(p.server, INVALID_SOCKET_HANDLE);
}

// Reads exactly n bytes (bounded wait).
std::string recv_exactly(SocketHandle s, size_t n)
{
    // A timeout, close or error ends the loop early and returns what came so far, so the caller's
    // comparison shows the shortfall.
    std::string out;
    while (out.size() < n) {
        if (!tcp_wait_readable(s, WAIT_MS))
            break;
        uint8_t buf[4096];
        bool closed = false;
        std::string err;
        // The cap keeps bytes beyond n in the socket for the next read: for n = 5000 the first
        // call asks for 4096 and, if they all come, the second for 904.
        int64_t r = tcp_recv(s, buf, std::min(sizeof buf, n - out.size()), &closed, &err);
        if (r < 0)
            break;
        out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(r));
    }
    return out;
}

void send_text(SocketHandle s, const std::string& text)
{
    std::string err;
    size_t done = 0;
    while (done < text.size()) {
        int64_t r = tcp_send(s, reinterpret_cast<const uint8_t*>(text.data()) + done, text.size() - done, &err);
        ASSERT_GE(r, 0) << err;
        // 0 means the send buffer is full, not an error; after the wait the loop tries again from
        // the same offset.
        if (r == 0) {
            ASSERT_TRUE(tcp_wait_writable(s, WAIT_MS));
        }
        done += static_cast<size_t>(r);
    }
}

} // namespace

TEST(NetSocket, ConnectToAClosedPortFails)
{
    // A port that was just bound and released has no listener.
    uint16_t port = 0;
    std::string err;
    SocketHandle l = tcp_listen_loopback(0, &port, &err);
    ASSERT_NE(l, INVALID_SOCKET_HANDLE) << err;
    tcp_close(l);

    // A refusal may show up in the connect call itself or only once the pending connection is
    // checked, so both outcomes are accepted, each with its own error text.
    SocketHandle s = tcp_connect("127.0.0.1", port, &err);
    if (s == INVALID_SOCKET_HANDLE) {
        EXPECT_EQ(err, "connect() failed"); // refused at once
        return;
    }
    EXPECT_EQ(tcp_connect_check(s, WAIT_MS, &err), SocketWait::Failed);
    EXPECT_EQ(err, "connection refused or unreachable");
    tcp_close(s);
}

TEST(NetSocket, EmptyHostFailsResolution)
{
    std::string err;
    EXPECT_EQ(tcp_connect("", 80, &err), INVALID_SOCKET_HANDLE);
    EXPECT_EQ(err, "DNS resolution failed");
}

TEST(NetSocket, ConnectsByNameAndByAddressAndCarriesBytesBothWays)
{
    {
        Pair p;
        make_pair(p, "localhost"); // resolved through the hosts file
        send_text(p.client, "hello");
        EXPECT_EQ(recv_exactly(p.server, 5), "hello");
        send_text(p.server, "world!");
        EXPECT_EQ(recv_exactly(p.client, 6), "world!");
    }
    {
        std::string err;
        uint16_t port = 0;
        SocketHandle l = tcp_listen_loopback(0, &port, &err);
        ASSERT_NE(l, INVALID_SOCKET_HANDLE) << err;
        const uint8_t loopback[4] = {127, 0, 0, 1}; // network order as laid out in memory
        uint32_t addr = 0;
        // Copying the bytes keeps their order in memory on any machine; a little-endian one would
        // read the number as 0x0100007F.
        std::memcpy(&addr, loopback, 4);
        SocketHandle c = tcp_connect_ipv4(addr, port, &err);
        ASSERT_NE(c, INVALID_SOCKET_HANDLE) << err;
        EXPECT_EQ(tcp_connect_check(c, WAIT_MS, &err), SocketWait::Ready) << err;
        SocketHandle a = tcp_accept(l, WAIT_MS);
        EXPECT_NE(a, INVALID_SOCKET_HANDLE);
        send_text(a, "x");
        EXPECT_EQ(recv_exactly(c, 1), "x");
        tcp_close(a);
        tcp_close(c);
        tcp_close(l);
    }
}

TEST(NetSocket, NothingWaitingReturnsZeroWithoutClosing)
{
    Pair p;
    make_pair(p);
    uint8_t buf[16];
    // Starts as true so that the check below passes only if tcp_recv clears it.
    bool closed = true;
    std::string err;
    EXPECT_EQ(tcp_recv(p.client, buf, sizeof buf, &closed, &err), 0);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(tcp_wait_readable(p.client, 0));
    EXPECT_EQ(tcp_accept(p.listener, 0), INVALID_SOCKET_HANDLE); // nobody else connecting
}

TEST(NetSocket, SendWouldBlockReturnsZeroWhenThePeerDoesNotRead)
{
    Pair p;
    make_pair(p);
    std::vector<uint8_t> chunk(256 * 1024, 0x5A);
    std::string err;
    bool blocked = false;
    uint64_t total = 0;
    // The 1 GiB limit, 4096 full chunks, ends the loop should sending never block.
    while (!blocked && total < (1ull << 30)) {
        int64_t r = tcp_send(p.client, chunk.data(), chunk.size(), &err);
        ASSERT_GE(r, 0) << err;
        if (r == 0)
            blocked = true;
        total += static_cast<uint64_t>(r);
    }
    EXPECT_TRUE(blocked) << "sent " << total << " bytes without blocking";
    EXPECT_FALSE(tcp_wait_writable(p.client, 0));
}

TEST(NetSocket, OrderlyCloseIsReportedAsClosed)
{
    Pair p;
    make_pair(p);
    send_text(p.server, "bye");
    tcp_close(p.server);
    // Without the reset the destructor would close the same handle value again, which the system
    // may have given to another socket by then.
    p.server = INVALID_SOCKET_HANDLE;
    EXPECT_EQ(recv_exactly(p.client, 3), "bye"); // bytes sent before the close still arrive
    ASSERT_TRUE(tcp_wait_readable(p.client, WAIT_MS));
    uint8_t buf[16];
    bool closed = false;
    std::string err;
    // The end of the stream is -1 with closed set, since 0 already stands for nothing waiting.
    EXPECT_EQ(tcp_recv(p.client, buf, sizeof buf, &closed, &err), -1);
    EXPECT_TRUE(closed);
    EXPECT_EQ(err, "connection closed by peer");
}

TEST(NetSocket, SendingToAPeerThatClosedFailsWithoutKillingTheProcess)
{
    // Without MSG_NOSIGNAL the second send would raise SIGPIPE and end this test program.
    Pair p;
    make_pair(p);
    tcp_close(p.server);
    p.server = INVALID_SOCKET_HANDLE;
    const uint8_t data[1024] = {};
    std::string err;
    int64_t r = 0;
    // The first send can succeed although the peer is gone, as it only fills the local buffer; the
    // failure appears once the reset has come back.
    for (int i = 0; i < 1000 && r >= 0; ++i) {
        r = tcp_send(p.client, data, sizeof data, &err);
        if (r >= 0)
            tcp_wait_readable(p.client, 10); // give the peer's reset time to arrive
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(err, "send() failed");
}

TEST(NetSocket, InvalidHandlesFailQuietly)
{
    std::string err;
    uint8_t buf[4] = {};
    bool closed = false;
    EXPECT_EQ(tcp_send(INVALID_SOCKET_HANDLE, buf, 4, &err), -1);
    EXPECT_EQ(tcp_recv(INVALID_SOCKET_HANDLE, buf, 4, &closed, &err), -1);
    EXPECT_EQ(tcp_connect_check(INVALID_SOCKET_HANDLE, 0, &err), SocketWait::Failed);
    EXPECT_FALSE(tcp_wait_readable(INVALID_SOCKET_HANDLE, 0));
    // Pair's destructor relies on this doing nothing for handles that were never opened or were
    // reset.
    tcp_close(INVALID_SOCKET_HANDLE);
}

TEST(NetSocket, AWaitOverManySocketsWakesForTheOnesThatAreReady)
{
    Pair a, b;
    make_pair(a);
    make_pair(b);
    // Nothing waits: a look finds nothing, an invalid handle is passed over.
    SocketWatch watches[4];
    watches[0].socket = a.server;
    watches[1].socket = b.server;
    watches[2].socket = a.listener;
    watches[3].socket = INVALID_SOCKET_HANDLE;
    EXPECT_EQ(tcp_wait_any(watches, 4, 0), 0);

    // Bytes on one, a connection at a listener: those two, and only they, are found.
    send_text(b.client, "hi");
    const SocketHandle third = tcp_connect("127.0.0.1", a.port, nullptr);
    ASSERT_NE(third, INVALID_SOCKET_HANDLE);
    int ready = 0;
    // The two events may arrive apart, so one wait can return 1. Nothing is read or accepted in
    // between, so what was ready stays ready and the count climbs to 2.
    for (int tries = 0; tries < 100 && ready < 2; ++tries)
        ready = tcp_wait_any(watches, 4, WAIT_MS);
    EXPECT_EQ(ready, 2);
    EXPECT_FALSE(watches[0].readable);
    EXPECT_TRUE(watches[1].readable);
    EXPECT_TRUE(watches[2].readable);
    EXPECT_FALSE(watches[3].readable);
    tcp_close(third);

    // Asked for, a socket that takes bytes is found writable; the peer's close counts as
    // readable (the read then finds it).
    EXPECT_EQ(recv_exactly(b.server, 2), "hi");
    watches[0].write = true;
    // Only the first two entries are passed: the connection at the listener was never accepted and
    // would still count as ready.
    EXPECT_EQ(tcp_wait_any(watches, 2, WAIT_MS), 1);
    EXPECT_TRUE(watches[0].writable);
    EXPECT_FALSE(watches[1].readable || watches[1].writable);
    // a.server can still take bytes, so leaving this on would make the next count 2 instead of 1.
    watches[0].write = false;
    tcp_close(b.client);
    b.client = INVALID_SOCKET_HANDLE;
    EXPECT_EQ(tcp_wait_any(watches, 2, WAIT_MS), 1);
    EXPECT_TRUE(watches[1].readable);
}
