#pragma once

// A raw client of a local server that the test's own thread steps: it sends bytes as they are
// (well-formed or not) and reads the server's answers back as packets; the way in as a client
// goes it (the login's keys, the character server's hand-over, the map entry they make); a
// stage of a server and players who log in and enter its first map.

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

// The report's lines from index `from` on, for a failure's message.
inline std::string all(const std::vector<std::string>& report, size_t from)
{
    std::string text;
    for (size_t i = from; i < report.size(); ++i)
        text += report[i] + "\n";
    return text;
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

// What a client is handed on its way in: the session its login began (the account and the two
// keys of the login's answer, 0x0AC4; account 0 when refused) and the character the
// character server handed over to the map (0 none).
struct Pass {
    uint32_t account = 0, login_id1 = 0, login_id2 = 0;
    uint32_t char_id = 0;
    Bytes char_server_entry() const
    {
        return fixtures::char_server_entry_0065(account, login_id1, login_id2, 1).take();
    }
    Bytes map_entry() const { return fixtures::map_entry_0360(account, char_id, login_id1, 0, 1).take(); }
};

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

    // Closes the connection and steps the server until it has seen it go.
    bool close()
    {
        const size_t mark = report_.size();
        platform::tcp_close(socket_);
        socket_ = platform::INVALID_SOCKET_HANDLE;
        return stepped_to(server_, report_, "closed ", mark);
    }

    // Logs `user` in on this fresh connection and reads the login's answer, the first on it (an
    // accept, 0x0AC4, whose length is at +2, or a refusal, 0x083E, 6 bytes; the map's table
    // frames neither): the session it began, account 0 when refused. The bound only ends a
    // failing test.
    Pass log_in(const std::string& user, const std::string& password = "pw")
    {
        if (!send(fixtures::login_0064(55, user, password, 22).take()))
            return {};
        const uint64_t begin = platform::steady_ms();
        while (platform::steady_ms() - begin < 60000) {
            server_.step(1);
            uint8_t buf[8192];
            bool closed = false;
            std::string error;
            const int64_t n = platform::tcp_recv(socket_, buf, sizeof buf, &closed, &error);
            if (n > 0)
                in_.insert(in_.end(), buf, buf + n);
            if (in_.size() >= 6 && in_[0] == 0x3E && in_[1] == 0x08)
                break;
            if (in_.size() >= 16 && in_[0] == 0xC4 && in_[1] == 0x0A && in_.size() >= size_t(in_[2] | in_[3] << 8)) {
                Pass pass;
                pass.login_id1 = u32_(4);
                pass.account = u32_(8);
                pass.login_id2 = u32_(12);
                in_.erase(in_.begin(), in_.begin() + (in_[2] | in_[3] << 8));
                return pass;
            }
        }
        in_.clear();
        return {};
    }

    // On a connection that logged in: enters the character server with the keys of `pass`,
    // sends `first` there (a character made, ...) and selects the character in `slot`. The pass
    // with that character handed over to the map, as the report line names it (0: refused).
    Pass select(Pass pass, uint8_t slot = 0, const Bytes& first = {})
    {
        const size_t mark = report_.size();
        const std::string line = "0x0066 select slot=" + std::to_string(slot) + " char=";
        EXPECT_TRUE(send(cat({pass.char_server_entry(), first, fixtures::select_char_0066(slot).take()})));
        EXPECT_TRUE(wait_line("0x0066 select slot=", mark)) << all(report_, mark);
        pass.char_id = 0;
        for (size_t i = mark; i < report_.size(); ++i)
            if (report_[i].rfind(line, 0) == 0)
                pass.char_id = static_cast<uint32_t>(std::stoul(report_[i].substr(line.size())));
        EXPECT_NE(pass.char_id, 0u) << all(report_, mark);
        return pass;
    }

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
    uint32_t u32_(size_t at) const
    {
        return in_[at] | in_[at + 1] << 8 | in_[at + 2] << 16 | static_cast<uint32_t>(in_[at + 3]) << 24;
    }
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

inline std::string le32(uint32_t v)
{
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// `user` logs in on a connection of its own, closed after: the session it was handed.
inline Pass log_in(LocalServer& server, std::vector<std::string>& report, const std::string& user,
                   const std::string& password = "pw")
{
    RawClient login(server, report);
    const Pass pass = login.log_in(user, password);
    EXPECT_NE(pass.account, 0u) << user << " not let in:\n" << all(report, 0);
    EXPECT_TRUE(login.close());
    return pass;
}

// The account of `pass` enters the character server with its keys on a connection of its own
// (closed after), sends `first` there (a character made, ...) and selects the character in
// `slot`: the pass with that character handed over to the map (read from the report line).
inline Pass select(LocalServer& server, std::vector<std::string>& report, const Pass& pass, uint8_t slot = 0,
                   const Bytes& first = {})
{
    RawClient chars(server, report);
    const Pass handed = chars.select(pass, slot, first);
    EXPECT_TRUE(chars.close());
    return handed;
}

// A connection of its own that enters the first map with `pass` and loads it (the quest list
// ends what the load brings).
inline std::unique_ptr<RawClient> enter_map(LocalServer& server, std::vector<std::string>& report, const Pass& pass)
{
    auto client = std::make_unique<RawClient>(server, report);
    const size_t mark = report.size();
    EXPECT_TRUE(client->send(cat({pass.map_entry(), fixtures::map_loaded_007d().take()})));
    EXPECT_TRUE(client->wait_line("0x007D map loaded", mark)) << all(report, mark);
    EXPECT_TRUE(client->wait_count(0x09F8, 1)) << client->answer_ids();
    return client;
}

// `user` logs in, is handed the character in `slot` (its hero in 0) and enters the first map.
inline std::unique_ptr<RawClient> play(LocalServer& server, std::vector<std::string>& report, const std::string& user,
                                       uint8_t slot = 0)
{
    return enter_map(server, report, select(server, report, log_in(server, report, user), slot));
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
    std::vector<Pass> passes; // the n-th account's last login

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
    // The n-th account ("user<n>") logs in (its login's connection closed after).
    void log_in(uint32_t n)
    {
        if (passes.size() <= n)
            passes.resize(n + 1);
        passes[n] = test_support::log_in(server, report, "user" + std::to_string(n));
    }
    // The n-th account's character in `slot` (its hero in 0) is handed over at the character
    // server and enters the first map.
    std::unique_ptr<RawClient> on_map(uint32_t n, uint8_t slot = 0)
    {
        return enter_map(server, report, select(server, report, passes.at(n), slot));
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
        map = play(server, report, "user0");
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
