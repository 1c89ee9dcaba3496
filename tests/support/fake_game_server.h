#pragma once

// A fake game server (login, character or map server, or all three in turn) on 127.0.0.1 for
// network client tests. Each accepted connection runs the next script the test queued: wait for
// the client's bytes, answer with exact packets (whole, split into chunks at any byte, or as one
// burst of any size), stop reading, close (also in the middle of a packet) or send garbage.
// Everything the client sends on each connection is recorded.
//
// One server can play every phase: its connections are served in order, so the login accept can
// name the server's own port as the character server's, and a WebSocket gateway that forwards
// every connection to one port reaches the right script for each phase.

#include "fixtures/game_packets.h"
#include "platform/time.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

using namespace fixtures;

// =============================================================================================
// Scripts
// =============================================================================================

struct ServerStep {
    enum class Kind {
        Expect,      // wait until the client has sent `count` bytes in total on this connection
        Send,        // write `bytes`, in pieces of `chunk` bytes when chunk > 0
        Gate,        // wait until the test opens gate `count`
        StopReading, // read nothing more (the client's sends back up)
        Close,       // close the connection and end the script
    };
    Kind kind = Kind::Send;
    size_t count = 0;           // Expect: total bytes; Gate: gate id
    std::vector<uint8_t> bytes; // Send: what to write
    size_t chunk = 0;           // Send: piece size; 0 = all at once
};

class ConnectionScript {
  public:
    // Waits until the client has sent `n` more bytes than at the previous expect (or than 0).
    ConnectionScript& expect(size_t n);
    ConnectionScript& send(std::vector<uint8_t> bytes, size_t chunk = 0);
    ConnectionScript& send(const ByteWriter& w, size_t chunk = 0) { return send(w.bytes(), chunk); }
    ConnectionScript& gate(size_t id);
    ConnectionScript& stop_reading();
    ConnectionScript& close();

    const std::vector<ServerStep>& steps() const { return steps_; }

  private:
    std::vector<ServerStep> steps_;
    size_t expected_total_ = 0; // running total of the expect steps
};

// =============================================================================================
// The server
// =============================================================================================

class FakeGameServer {
  public:
    FakeGameServer();  // listens on 127.0.0.1 with a port the system picks
    ~FakeGameServer(); // closes every connection and joins the threads
    FakeGameServer(const FakeGameServer&) = delete;
    FakeGameServer& operator=(const FakeGameServer&) = delete;

    uint16_t port() const { return port_; }
    bool listening() const { return listener_ >= 0; }

    // Queues the script of the next connection to be accepted. A connection beyond the queued
    // scripts is only recorded.
    void add_connection(ConnectionScript script);

    size_t connections() const;                        // accepted so far
    std::vector<uint8_t> received(size_t index) const; // the client's bytes on connection index
    bool script_done(size_t index) const;              // every step of that connection has run
    bool peer_closed(size_t index) const;              // the client closed that connection
    void open_gate(size_t id);
    std::string failures() const; // steps that timed out or could not write

    // Longest wait of an Expect or Gate step before the script gives up (ms).
    int step_timeout_ms = 10000;

  private:
    struct Connection {
        int64_t socket = -1;
        std::vector<uint8_t> received;
        bool done = false;
        bool closed_by_peer = false;
    };

    void accept_loop_();
    void serve_(size_t index, ConnectionScript script);
    bool read_some_(size_t index, int wait_ms); // false when the peer closed or failed
    bool write_all_(int64_t socket, const uint8_t* data, size_t n);
    void fail_(const std::string& text);

    int64_t listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread accept_thread_;
    std::vector<std::thread> threads_; // one per connection (accept thread only)

    mutable std::mutex mutex_; // guards everything below
    std::condition_variable changed_;
    std::deque<ConnectionScript> scripts_; // for connections not yet accepted
    std::vector<std::unique_ptr<Connection>> connections_;
    std::set<size_t> open_gates_;
    std::string failures_;
};

// =============================================================================================
// Driving a client
// =============================================================================================

// Calls poll() until done() holds or timeout_ms of real time have passed (1 ms pauses between
// calls). Returns done(). The limit only ends a failing test; passing ones never reach it.
template <class Poll, class Done> bool pump_until(Poll poll, Done done, int timeout_ms = 10000)
{
    const uint64_t start = platform::steady_ms();
    while (!done()) {
        if (platform::steady_ms() - start > static_cast<uint64_t>(timeout_ms))
            return done();
        poll();
        platform::sleep_ms(1);
    }
    return true;
}

} // namespace test_support
