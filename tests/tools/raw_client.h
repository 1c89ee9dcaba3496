#pragma once

// A raw client of a local server that the test's own thread steps: it sends bytes as they are
// (well-formed or not) and reads the server's answers back as packets; a stage of a server and
// players who log in and enter its first map.

#include "local_server.h"

#include "fixtures/byte_writer.h"
#include "fixtures/client_requests.h"
#include "platform/net_socket.h"
#include "platform/time.h"
#include "sample_world.h"
#include "support/kesh_net_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Steps the server until `count` report lines from index `from` on start with `start`; the
// bound only ends a failing test.
inline bool stepped_to(LocalServer& server, const std::vector<std::string>& report, const std::string& start,
                       size_t from = 0, size_t count = 1)
{
    const uint64_t begin = platform::steady_ms();
    for (;;) {
        size_t n = 0;
        for (size_t i = from; i < report.size(); ++i)
            n += report[i].rfind(start, 0) == 0;
        if (n >= count)
            return true;
        if (platform::steady_ms() - begin > 60000)
            return false;
        server.step(1);
    }
}

// A raw client of a server that this thread steps.
class RawClient {
  public:
    RawClient(LocalServer& server, std::vector<std::string>& report) : server_(server), report_(report)
    {
        std::string error;
        socket_ = platform::tcp_connect("127.0.0.1", server.port(), &error);
        EXPECT_NE(socket_, platform::INVALID_SOCKET_HANDLE) << error;
        EXPECT_EQ(platform::tcp_connect_check(socket_, 5000, &error), platform::SocketWait::Ready) << error;
    }
    ~RawClient() { platform::tcp_close(socket_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Sends all of bytes, stepping the server while the socket is full. False when the
    // server stopped taking them (it closed the connection) or the bound passed.
    bool send(const Bytes& bytes)
    {
        size_t sent = 0;
        const uint64_t start = platform::steady_ms();
        while (sent < bytes.size()) {
            std::string error;
            const int64_t n = platform::tcp_send(socket_, bytes.data() + sent, bytes.size() - sent, &error);
            if (n < 0 || platform::steady_ms() - start > 60000)
                return false;
            sent += static_cast<size_t>(n);
            if (n == 0)
                server_.step(1);
        }
        return true;
    }

    // Sends what the socket takes now of bytes from `at` on, without stepping the server: the
    // bytes taken, -1 when the server closed the connection.
    int64_t send_some(const Bytes& bytes, size_t at)
    {
        std::string error;
        return at >= bytes.size() ? 0 : platform::tcp_send(socket_, bytes.data() + at, bytes.size() - at, &error);
    }
    // Reads at most `most` bytes of what arrived (a slow reader), cut into answers as read_ does.
    void read_at_most(size_t most)
    {
        uint8_t buf[8192];
        bool closed = false;
        std::string error;
        const int64_t n = platform::tcp_recv(socket_, buf, std::min(sizeof buf, most), &closed, &error);
        if (n > 0)
            in_.insert(in_.end(), buf, buf + n);
        cut_();
    }

    // Steps the server until a report line from index `from` on starts with `start`; the bound
    // only ends a failing test.
    bool wait_line(const std::string& start, size_t from = 0) { return stepped_to(server_, report_, start, from); }

    // Steps the server until an answer with packet id `id` has arrived whose bytes from offset
    // `at` on hold `text`; the answers read so far are kept (answers()). The bound only ends a
    // failing test.
    bool wait_answer(uint16_t id, size_t at, const std::string& text)
    {
        const uint64_t begin = platform::steady_ms();
        for (;;) {
            for (const Bytes& a : answers_)
                if (a.size() >= at && a[0] == (id & 0xFF) && a[1] == (id >> 8) &&
                    std::string(a.begin() + static_cast<long>(at), a.end()).find(text) != std::string::npos)
                    return true;
            if (platform::steady_ms() - begin > 60000)
                return false;
            server_.step(1);
            read_();
        }
    }
    // Steps the server until `n` answers with packet id `id` have been read in all; the bound
    // only ends a failing test.
    bool wait_count(uint16_t id, size_t n)
    {
        const uint64_t begin = platform::steady_ms();
        for (;;) {
            if (count(id) >= n)
                return true;
            if (platform::steady_ms() - begin > 60000)
                return false;
            server_.step(1);
            read_();
        }
    }
    // How many answers with packet id `id` have been read, and the last of them (empty: none).
    size_t count(uint16_t id) const
    {
        size_t n = 0;
        for (const Bytes& a : answers_)
            n += a[0] == (id & 0xFF) && a[1] == (id >> 8);
        return n;
    }
    Bytes last(uint16_t id) const
    {
        for (auto a = answers_.rbegin(); a != answers_.rend(); ++a)
            if ((*a)[0] == (id & 0xFF) && (*a)[1] == (id >> 8))
                return *a;
        return {};
    }
    const std::vector<Bytes>& answers() const { return answers_; }
    // The ids of the answers read, and how many bytes wait unread (for a failure's message).
    std::string answer_ids() const
    {
        std::string out;
        char id[8];
        for (const Bytes& a : answers_) {
            std::snprintf(id, sizeof id, "%02X%02X ", a[1], a[0]);
            out += id;
        }
        if (in_.size() >= 2) {
            std::snprintf(id, sizeof id, "%02X%02X", in_[1], in_[0]);
            out += "; next " + std::string(id);
        }
        return out + "; " + std::to_string(in_.size()) + " bytes unread";
    }

  private:
    // What arrived, cut into packets by the client's own length table (a length at +2 for the
    // variable ones); bytes of an id the table does not know stay unread.
    void read_()
    {
        uint8_t buf[8192];
        for (;;) {
            bool closed = false;
            std::string error;
            const int64_t n = platform::tcp_recv(socket_, buf, sizeof buf, &closed, &error);
            if (n <= 0)
                break;
            in_.insert(in_.end(), buf, buf + n);
        }
        cut_();
    }
    void cut_()
    {
        while (in_.size() >= 2) {
            const int known = KeshNetProbe::map_packet_length(static_cast<uint16_t>(in_[0] | in_[1] << 8));
            if (known < 0 || (known == 0 && in_.size() < 4))
                break;
            const size_t n = known > 0 ? static_cast<size_t>(known) : static_cast<size_t>(in_[2] | in_[3] << 8);
            if (n < 2 || in_.size() < n)
                break;
            answers_.emplace_back(in_.begin(), in_.begin() + static_cast<long>(n));
            in_.erase(in_.begin(), in_.begin() + static_cast<long>(n));
        }
    }
    Bytes in_;
    std::vector<Bytes> answers_;

  private:
    LocalServer& server_;
    std::vector<std::string>& report_;
    platform::SocketHandle socket_ = platform::INVALID_SOCKET_HANDLE;
};

inline std::string all(const std::vector<std::string>& report, size_t from)
{
    std::string text;
    for (size_t i = from; i < report.size(); ++i)
        text += report[i] + "\n";
    return text;
}

inline std::string le32(uint32_t v)
{
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A walk into the meadow's portal, the way to the yard (a warp there once taken).
inline Bytes into_the_portal() { return fixtures::walk_0363(sample_world::WARP_X, sample_world::WARP_Y).take(); }

// The n-th account the login lets in (from 0) and its hero.
constexpr uint32_t account(uint32_t n) { return LocalServer::FIRST_ACCOUNT + n; }
constexpr uint32_t hero(uint32_t n) { return 150000 + n; }

// A server on a free port; players log in in turn (the first's hero is "Wanderer", the
// second's "Wanderer2") and enter the first map; one may log in again and come back.
struct Stage {
    std::vector<std::string> report;
    LocalServer server{[this](const std::string& line) { report.push_back(line); }};
    uint32_t logged_in = 0;

    Stage()
    {
        server.hold_monsters = true;
        std::string error;
        EXPECT_TRUE(server.start(0, &error)) << error;
    }
    std::unique_ptr<RawClient> enter()
    {
        const uint32_t n = logged_in++;
        log_in(n);
        return on_map(n);
    }
    // The n-th account logs in (its login's connection closed after).
    void log_in(uint32_t n)
    {
        RawClient login(server, report);
        const size_t mark = report.size();
        EXPECT_TRUE(login.send(fixtures::login_0064(55, "user" + std::to_string(n), "pw", 22).take()));
        EXPECT_TRUE(login.wait_line("0x0064 login", mark)) << all(report, 0);
    }
    // The n-th account's hero enters the first map.
    std::unique_ptr<RawClient> on_map(uint32_t n)
    {
        auto client = std::make_unique<RawClient>(server, report);
        const size_t mark = report.size();
        EXPECT_TRUE(client->send(
            cat({fixtures::map_entry_0360(account(n), hero(n), 1, 0, 1).take(), fixtures::map_loaded_007d().take()})));
        EXPECT_TRUE(client->wait_line("0x007D map loaded", mark)) << all(report, 0);
        return client;
    }
    bool say(RawClient& client, const std::string& name, const std::string& text)
    {
        return client.send(fixtures::chat_00f3(name + " : " + text).take());
    }
};

// Little-endian fields of an answer; all ones when the answer is too short to hold them.
inline uint16_t u16_at(const Bytes& b, size_t at)
{
    return b.size() >= at + 2 ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0xFFFF;
}
inline uint32_t u32_at(const Bytes& b, size_t at)
{
    return b.size() >= at + 4 ? static_cast<uint32_t>(u16_at(b, at) | static_cast<uint32_t>(u16_at(b, at + 2)) << 16)
                              : 0xFFFFFFFF;
}

// A server on a free port with the first account's hero on its first map, its map load
// complete (the quest list ends what the load brings).
struct PlayerOnMap {
    std::vector<std::string> report;
    LocalServer server{[this](const std::string& line) { report.push_back(line); }};
    std::unique_ptr<RawClient> map;

    PlayerOnMap()
    {
        std::string error;
        EXPECT_TRUE(server.start(0, &error)) << error;
        map = std::make_unique<RawClient>(server, report);
        EXPECT_TRUE(map->send(
            cat({fixtures::map_entry_0360(account(0), hero(0), 1, 0, 1).take(), fixtures::map_loaded_007d().take()})));
        EXPECT_TRUE(map->wait_line("0x007D map loaded")) << all(report, 0);
        EXPECT_TRUE(map->wait_count(0x09F8, 1)) << map->answer_ids();
    }
    // Sends a request and waits for the report line that answers it.
    bool act(const Bytes& request, const std::string& line)
    {
        const size_t mark = report.size();
        return map->send(request) && map->wait_line(line, mark);
    }
    // Waits for one more answer of `id` than `before` and gives it.
    Bytes next(uint16_t id, size_t before)
    {
        EXPECT_TRUE(map->wait_count(id, before + 1)) << map->answer_ids();
        return map->last(id);
    }
};

} // namespace test_support
