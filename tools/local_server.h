#pragma once

// A local game server for the sample world, on 127.0.0.1 only: one port plays the login,
// character and map server (each connection's first packet says which). It accepts any
// account, offers one character, hands over to the map on the same port, spawns a few
// monsters that wander, and answers walking. What the clients send is reported one line
// per packet through the report function (the password is never reported).

#include "platform/net_socket.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

class LocalServer {
  public:
    using Report = std::function<void(const std::string& line)>;

    explicit LocalServer(Report report);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Listens on 127.0.0.1:port (0: a port the system picks). False with the reason.
    bool start(uint16_t port, std::string* error);
    uint16_t port() const { return port_; }

    // One pass: accepts waiting clients, reads and answers what arrived, moves the
    // monsters. Waits at most wait_ms for something to happen.
    void step(int wait_ms);

    // The own numbers sent once the map is loaded.
    static constexpr int32_t STATUS_HP = 432, STATUS_MAX_HP = 500, STATUS_SP = 60, STATUS_MAX_SP = 120;

    int monster_count = 3;           // wandering monsters on the map
    uint32_t wander_every_ms = 1500; // each monster's pause between walks

  private:
    struct Connection;
    struct Monster {
        uint32_t id = 0;
        uint16_t x = 0;
        uint16_t y = 0;
        uint32_t next_move_ms = 0;
        std::string name;
    };

    void accept_();
    bool read_(Connection& c); // false when the peer left
    void handle_(Connection& c, const uint8_t* p, size_t n);
    void send_(Connection& c, const std::vector<uint8_t>& bytes);
    void wander_();
    void enter_map_(Connection& c);
    void send_status_(Connection& c);
    void report_chat_(Connection& c, const uint8_t* p, size_t n);
    void report_action_(Connection& c, const uint8_t* p);
    uint32_t tick_() const;

    Report report_;
    platform::SocketHandle listener_ = platform::INVALID_SOCKET_HANDLE;
    uint16_t port_ = 0;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<Monster> monsters_;
    uint32_t next_account_ = 2000001;
    std::mt19937 rng_{12345};
    uint64_t started_ms_ = 0;
};
