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

#include "byte_writer.h"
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
    size_t count = 0;            // Expect: total bytes; Gate: gate id
    std::vector<uint8_t> bytes;  // Send: what to write
    size_t chunk = 0;            // Send: piece size; 0 = all at once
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

    size_t connections() const;                   // accepted so far
    std::vector<uint8_t> received(size_t index) const; // the client's bytes on connection index
    bool script_done(size_t index) const;         // every step of that connection has run
    bool peer_closed(size_t index) const;         // the client closed that connection
    void open_gate(size_t id);
    std::string failures() const;                 // steps that timed out or could not write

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
    std::vector<std::thread> threads_;          // one per connection (accept thread only)

    mutable std::mutex mutex_;                  // guards everything below
    std::condition_variable changed_;
    std::deque<ConnectionScript> scripts_;      // for connections not yet accepted
    std::vector<std::unique_ptr<Connection>> connections_;
    std::set<size_t> open_gates_;
    std::string failures_;
};

// =============================================================================================
// Packet builders (server to client) and client packet readers
// =============================================================================================

// IPv4 127.0.0.1 as it travels in packets (network order read as a little-endian uint32).
constexpr uint32_t LOOPBACK_IP = 0x0100007F;

// 0x0AC4 login accept with a character server entry (length 224 by default).
ByteWriter login_accept_0ac4(uint32_t account_id, uint32_t login_id1, uint32_t login_id2, uint8_t sex,
                             uint32_t char_ip, uint16_t char_port, uint16_t length = 224);
// 0x0069 login accept, classic form (length 79 by default).
ByteWriter login_accept_0069(uint32_t account_id, uint32_t login_id1, uint32_t login_id2, uint8_t sex,
                             uint32_t char_ip, uint16_t char_port, uint16_t length = 79);

// One character of the list or of a creation reply (147 bytes).
struct FakeChar {
    uint32_t char_id = 0;
    int32_t zeny = 0;
    uint16_t job_level = 1;
    uint16_t job = 0;
    uint16_t hair_style = 0;
    uint16_t weapon = 0;
    uint16_t base_level = 1;
    uint16_t head_bottom = 0;
    uint16_t head_top = 0;
    uint16_t head_mid = 0;
    uint16_t hair_color = 0;
    std::string name;
    uint8_t slot = 0;
    uint16_t robe = 0;
    uint8_t sex = 0;
};
void write_char_entry(ByteWriter& w, const FakeChar& c);
// 0x006B character list (27-byte header, then the entries); extra_bytes pads the end.
ByteWriter char_list_006b(const std::vector<FakeChar>& chars, size_t extra_bytes = 0);
ByteWriter char_created_006d(const FakeChar& c);
// 0x0071 map server hand-over (28 bytes).
ByteWriter map_handover_0071(uint32_t char_id, const std::string& map_name, uint32_t ip, uint16_t port);
// A packet of `id` with a u16 length at +2 and zero filling up to `length`.
ByteWriter var_packet(uint16_t id, uint16_t length);
// Bytes of any kind from a seed (not a valid packet stream).
std::vector<uint8_t> garbage(size_t n, uint32_t seed);

// =============================================================================================
// Driving a client
// =============================================================================================

// Calls poll() until done() holds or timeout_ms of real time have passed (1 ms pauses between
// calls). Returns done(). The limit only ends a failing test; passing ones never reach it.
template <class Poll, class Done>
bool pump_until(Poll poll, Done done, int timeout_ms = 10000)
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
