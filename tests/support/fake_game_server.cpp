#include "support/fake_game_server.h"

#include "platform/net_socket.h"
#include "platform/time.h"

#include <algorithm>
#include <cstring>

namespace test_support {

// =============================================================================================
// Scripts
// =============================================================================================

ConnectionScript& ConnectionScript::expect(size_t n)
{
    expected_total_ += n;
    ServerStep s;
    s.kind = ServerStep::Kind::Expect;
    s.count = expected_total_;
    steps_.push_back(std::move(s));
    return *this;
}

ConnectionScript& ConnectionScript::send(std::vector<uint8_t> bytes, size_t chunk)
{
    ServerStep s;
    s.kind = ServerStep::Kind::Send;
    s.bytes = std::move(bytes);
    s.chunk = chunk;
    steps_.push_back(std::move(s));
    return *this;
}

ConnectionScript& ConnectionScript::gate(size_t id)
{
    ServerStep s;
    s.kind = ServerStep::Kind::Gate;
    s.count = id;
    steps_.push_back(std::move(s));
    return *this;
}

ConnectionScript& ConnectionScript::stop_reading()
{
    ServerStep s;
    s.kind = ServerStep::Kind::StopReading;
    steps_.push_back(std::move(s));
    return *this;
}

ConnectionScript& ConnectionScript::close()
{
    ServerStep s;
    s.kind = ServerStep::Kind::Close;
    steps_.push_back(std::move(s));
    return *this;
}

// =============================================================================================
// The server
// =============================================================================================

FakeGameServer::FakeGameServer()
{
    std::string error;
    listener_ = platform::tcp_listen_loopback(0, &port_, &error);
    if (listener_ < 0) {
        failures_ = "listen failed: " + error;
        return;
    }
    accept_thread_ = std::thread([this] { accept_loop_(); });
}

FakeGameServer::~FakeGameServer()
{
    stop_ = true;
    changed_.notify_all();
    if (accept_thread_.joinable())
        accept_thread_.join();
    for (std::thread& t : threads_)
        t.join();
    if (listener_ >= 0)
        platform::tcp_close(listener_);
}

void FakeGameServer::add_connection(ConnectionScript script)
{
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_.push_back(std::move(script));
}

size_t FakeGameServer::connections() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_.size();
}

std::vector<uint8_t> FakeGameServer::received(size_t index) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return index < connections_.size() ? connections_[index]->received : std::vector<uint8_t>{};
}

bool FakeGameServer::script_done(size_t index) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return index < connections_.size() && connections_[index]->done;
}

bool FakeGameServer::peer_closed(size_t index) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return index < connections_.size() && connections_[index]->closed_by_peer;
}

void FakeGameServer::open_gate(size_t id)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_gates_.insert(id);
    }
    changed_.notify_all();
}

std::string FakeGameServer::failures() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
}

void FakeGameServer::fail_(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failures_ += text + "\n";
}

void FakeGameServer::accept_loop_()
{
    while (!stop_) {
        platform::SocketHandle s = platform::tcp_accept(listener_, 20);
        if (s < 0)
            continue;
        ConnectionScript script;
        size_t index;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!scripts_.empty()) {
                script = std::move(scripts_.front());
                scripts_.pop_front();
            }
            auto c = std::make_unique<Connection>();
            c->socket = s;
            connections_.push_back(std::move(c));
            index = connections_.size() - 1;
        }
        threads_.emplace_back([this, index, script = std::move(script)]() mutable { serve_(index, std::move(script)); });
    }
}

bool FakeGameServer::read_some_(size_t index, int wait_ms)
{
    int64_t s;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        s = connections_[index]->socket;
    }
    if (!platform::tcp_wait_readable(s, wait_ms))
        return true;
    uint8_t buf[65536];
    bool closed = false;
    std::string error;
    int64_t n = platform::tcp_recv(s, buf, sizeof buf, &closed, &error);
    if (n < 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        connections_[index]->closed_by_peer = true;
        return false;
    }
    if (n > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<uint8_t>& r = connections_[index]->received;
        r.insert(r.end(), buf, buf + n);
    }
    return true;
}

bool FakeGameServer::write_all_(int64_t socket, const uint8_t* data, size_t n)
{
    size_t sent = 0;
    while (sent < n && !stop_) {
        std::string error;
        int64_t r = platform::tcp_send(socket, data + sent, n - sent, &error);
        if (r < 0)
            return false;
        if (r == 0) {
            platform::tcp_wait_writable(socket, 20);
            continue;
        }
        sent += static_cast<size_t>(r);
    }
    return sent == n;
}

void FakeGameServer::serve_(size_t index, ConnectionScript script)
{
    int64_t socket;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        socket = connections_[index]->socket;
    }
    const std::string who = "connection " + std::to_string(index) + ": ";
    bool reading = true;
    bool peer_gone = false;
    bool closed = false;

    for (const ServerStep& step : script.steps()) {
        if (stop_ || closed)
            break;
        bool ok = true;
        switch (step.kind) {
        case ServerStep::Kind::Expect: {
            const uint64_t start = platform::steady_ms();
            for (;;) {
                size_t have;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    have = connections_[index]->received.size();
                }
                if (have >= step.count)
                    break;
                if (stop_ || peer_gone || platform::steady_ms() - start > static_cast<uint64_t>(step_timeout_ms)) {
                    fail_(who + "expected " + std::to_string(step.count) + " bytes, got " + std::to_string(have));
                    ok = false;
                    break;
                }
                peer_gone = !read_some_(index, 10);
            }
            break;
        }
        case ServerStep::Kind::Send: {
            const size_t piece = step.chunk ? step.chunk : std::max<size_t>(step.bytes.size(), 1);
            for (size_t at = 0; at < step.bytes.size() && ok; at += piece) {
                const size_t n = std::min(piece, step.bytes.size() - at);
                if (!write_all_(socket, step.bytes.data() + at, n)) {
                    fail_(who + "could not write");
                    ok = false;
                }
                if (step.chunk && at + n < step.bytes.size())
                    platform::sleep_ms(2);
            }
            break;
        }
        case ServerStep::Kind::Gate: {
            const uint64_t start = platform::steady_ms();
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (open_gates_.count(step.count))
                        break;
                }
                if (stop_ || platform::steady_ms() - start > static_cast<uint64_t>(step_timeout_ms)) {
                    fail_(who + "gate " + std::to_string(step.count) + " never opened");
                    ok = false;
                    break;
                }
                if (reading && !peer_gone)
                    peer_gone = !read_some_(index, 10);
                else
                    platform::sleep_ms(5);
            }
            break;
        }
        case ServerStep::Kind::StopReading:
            reading = false;
            break;
        case ServerStep::Kind::Close:
            platform::tcp_close(socket);
            closed = true;
            break;
        }
        if (!ok)
            break;
    }

    {
        std::lock_guard<std::mutex> lock(mutex_);
        connections_[index]->done = true;
        if (closed)
            connections_[index]->socket = -1;
    }
    // After the script: keep recording until the client closes, or hold still when told to
    // stop reading, until the server ends.
    while (!stop_ && !closed) {
        if (reading && !peer_gone)
            peer_gone = !read_some_(index, 10);
        else
            platform::sleep_ms(5);
    }
    if (!closed)
        platform::tcp_close(socket);
}

// =============================================================================================
// Packet builders
// =============================================================================================

namespace {

void put_le(std::vector<uint8_t>& b, size_t at, uint32_t v, int width)
{
    for (int i = 0; i < width; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

ByteWriter login_accept_0ac4(uint32_t account_id, uint32_t login_id1, uint32_t login_id2, uint8_t sex,
                             uint32_t char_ip, uint16_t char_port, uint16_t length)
{
    ByteWriter w;
    w.u16(0x0AC4).u16(length).u32(login_id1).u32(account_id).u32(login_id2);
    w.zeros(std::max<size_t>(length, 47) - w.size());
    w.patch_u16(2, length);
    std::vector<uint8_t> b = w.take();
    b[46] = sex;
    if (b.size() >= 70) {
        put_le(b, 64, char_ip, 4);
        put_le(b, 68, char_port, 2);
    }
    b.resize(length);
    ByteWriter out;
    out.raw(b);
    return out;
}

ByteWriter login_accept_0069(uint32_t account_id, uint32_t login_id1, uint32_t login_id2, uint8_t sex,
                             uint32_t char_ip, uint16_t char_port, uint16_t length)
{
    ByteWriter w;
    w.u16(0x0069).u16(length).u32(login_id1).u32(account_id).u32(login_id2);
    w.zeros(std::max<size_t>(length, 53) - w.size());
    std::vector<uint8_t> b = w.take();
    b[46] = sex;
    put_le(b, 47, char_ip, 4);
    put_le(b, 51, char_port, 2);
    b.resize(length);
    ByteWriter out;
    out.raw(b);
    return out;
}

void write_char_entry(ByteWriter& w, const FakeChar& c)
{
    std::vector<uint8_t> e(147, 0);
    put_le(e, 0, c.char_id, 4);
    put_le(e, 8, static_cast<uint32_t>(c.zeny), 4);
    put_le(e, 16, c.job_level, 4);
    put_le(e, 56, c.job, 2);
    put_le(e, 58, c.hair_style, 2);
    put_le(e, 62, c.weapon, 2);
    put_le(e, 64, c.base_level, 2);
    put_le(e, 68, c.head_bottom, 2);
    put_le(e, 72, c.head_top, 2);
    put_le(e, 74, c.head_mid, 2);
    put_le(e, 76, c.hair_color, 2);
    std::memcpy(e.data() + 80, c.name.data(), std::min<size_t>(c.name.size(), 24));
    put_le(e, 110, c.slot, 2);
    put_le(e, 134, c.robe, 4);
    e[146] = c.sex;
    w.raw(e);
}

ByteWriter char_list_006b(const std::vector<FakeChar>& chars, size_t extra_bytes)
{
    ByteWriter w;
    w.u16(0x006B).u16(0).zeros(23);
    for (const FakeChar& c : chars)
        write_char_entry(w, c);
    w.zeros(extra_bytes);
    w.patch_u16(2, static_cast<uint16_t>(w.size()));
    return w;
}

ByteWriter char_created_006d(const FakeChar& c)
{
    ByteWriter w;
    w.u16(0x006D);
    write_char_entry(w, c);
    return w;
}

ByteWriter map_handover_0071(uint32_t char_id, const std::string& map_name, uint32_t ip, uint16_t port)
{
    ByteWriter w;
    w.u16(0x0071).u32(char_id).fixed(map_name, 16).u32(ip).u16(port);
    return w;
}

ByteWriter var_packet(uint16_t id, uint16_t length)
{
    ByteWriter w;
    w.u16(id).u16(length);
    if (length > 4)
        w.zeros(length - 4u);
    return w;
}

std::vector<uint8_t> garbage(size_t n, uint32_t seed)
{
    std::vector<uint8_t> out(n);
    uint32_t x = seed ? seed : 1;
    for (uint8_t& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return out;
}

} // namespace test_support
