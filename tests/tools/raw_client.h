#pragma once

// A raw client of a local server that the test's own thread steps: it sends bytes as they are
// (well-formed or not) and reads the server's answers back as packets.

#include "local_server.h"

#include "fixtures/byte_writer.h"
#include "platform/net_socket.h"
#include "platform/time.h"
#include "support/kesh_net_probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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

    // Steps the server until a report line from index `from` on starts with `start`; the bound
    // only ends a failing test.
    bool wait_line(const std::string& start, size_t from = 0)
    {
        const uint64_t begin = platform::steady_ms();
        for (;;) {
            for (size_t i = from; i < report_.size(); ++i)
                if (report_[i].rfind(start, 0) == 0)
                    return true;
            if (platform::steady_ms() - begin > 60000)
                return false;
            server_.step(1);
        }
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

} // namespace test_support
