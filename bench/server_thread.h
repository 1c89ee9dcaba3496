#pragma once

// The local game server of tools/ on a thread of the bench, stepping until stopped: what
// the benches that drive a client (in-process or a started program) log in to.

#include "local_server.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <ctime>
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
    // CPU seconds the server's thread has used (it runs in the bench's process, not the client's).
    double cpu_seconds()
    {
        clockid_t clock{};
        timespec ts{};
        if (!thread_.joinable() || pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 ||
            clock_gettime(clock, &ts) != 0)
            return 0;
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }

  private:
    LocalServer server_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
