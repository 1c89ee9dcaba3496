/*
 * Plays queued scripts against real loopback sockets: one thread accepts connections and hands
 * each the next script and a thread of its own, which walks the steps and records what arrives.
 * The test's calls and those threads share the queue, the connections, the open gates and the
 * failure text under mutex_. A connection takes its script at the moment it is accepted, so a
 * script must be queued before its client connects. Waits are cut into short polls that look at
 * stop_, which lets the destructor join the threads without sitting out a step's timeout.
 */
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
    // The total is stored, not the increment: expect(10) and then expect(5) make steps that wait
    // for 10 and 15 bytes, because serve_ compares with everything received since the connection
    // began.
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
    // Port 0 lets the system choose a free port, which comes back in port_. A failure is kept as
    // text and no thread is started, so the test sees it through listening() and failures().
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
    // The order matters: once the accept thread is joined nothing appends to threads_, so the loop
    // over it sees every connection's thread. The listener is closed last because the accept loop
    // uses it until it ends.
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
    // A copy is returned because the connection's thread may append as soon as the lock is gone.
    // An index not yet accepted gives an empty vector.
    return index < connections_.size() ? connections_[index]->received : std::vector<uint8_t>{};
}

// Also true after a step failed, since serve_ marks the connection done whichever way it leaves
// its steps; failures() tells the two apart.
bool FakeGameServer::script_done(size_t index) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return index < connections_.size() && connections_[index]->done;
}

// The close is noticed only by reading, so this stays false while the script has stopped reading.
bool FakeGameServer::peer_closed(size_t index) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return index < connections_.size() && connections_[index]->closed_by_peer;
}

void FakeGameServer::open_gate(size_t id)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A gate stays open once opened: one opened before its script gets there lets it pass at
        // once, and opening it twice changes nothing.
        open_gates_.insert(id);
    }
    changed_.notify_all();
}

std::string FakeGameServer::failures() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
}

// Takes mutex_ itself, so a caller must not hold it: the mutex is not recursive.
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
        // Without a queued script this stays empty, and serve_ goes straight to recording.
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
        // The closure is mutable so that it can move its script on into serve_. threads_ needs no
        // lock, as the destructor reads it only after joining this thread.
        threads_.emplace_back(
            [this, index, script = std::move(script)]() mutable { serve_(index, std::move(script)); });
    }
}

// True means the connection is still usable, also when nothing arrived within the wait; a negative
// receive marks the peer as gone.
bool FakeGameServer::read_some_(size_t index, int wait_ms)
{
    int64_t s;
    {
        // The lock covers only the lookup. Held during the wait, it would block the test's calls
        // and every other connection.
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

// Sends may be partial: of 100 bytes the socket may take 60, and the next turn offers the other
// 40. It has no time limit, so a client that does not read holds it until stop_ is set, which then
// counts as a failed write.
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
                // The count is checked before the timeout and the lost peer, so bytes that came
                // with the last read still satisfy the step.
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
            // Ten bytes with chunk 4 go out as 4, 4 and 2, with a pause after the first two
            // pieces. Chunk 0 makes one piece of everything, and the minimum of 1 keeps the loop's
            // stride above zero.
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
                    // Leaves the waiting loop, and the lock with it.
                    if (open_gates_.count(step.count))
                        break;
                }
                if (stop_ || platform::steady_ms() - start > static_cast<uint64_t>(step_timeout_ms)) {
                    fail_(who + "gate " + std::to_string(step.count) + " never opened");
                    ok = false;
                    break;
                }
                // Reading goes on behind a closed gate, so the client's bytes are recorded
                // meanwhile. Once the peer is gone the sleep takes over and paces the loop.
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
        // The handle is forgotten along with marking the script done, since the system may give a
        // closed socket's number to another one.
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

} // namespace test_support
