#pragma once

// The local game server of tools/ on a thread of the bench, stepping until stopped: what
// the benches that drive a client (in-process or a started program) log in to.

#include "local_server.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class ServerThread {
  public:
    // monsters: how many the map holds (the server's own few when 0); hold: they stand still.
    explicit ServerThread(int monsters = 0, bool hold = false) : server_([](const std::string&) {})
    {
        if (monsters > 0)
            server_.monster_count = monsters;
        server_.hold_monsters = hold;
    }
    ~ServerThread() { stop(); }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    // Listens on a port of the system's choice and starts stepping; false with the reason.
    bool start(std::string& why)
    {
        if (!server_.start(0, &why))
            return false;
        thread_ = std::thread([this] {
            while (!stop_.load())
                server_.step(2);
        });
        return true;
    }
    void stop()
    {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
    }
    uint16_t port() const { return server_.port(); }

  private:
    LocalServer server_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
