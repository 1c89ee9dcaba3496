// The local game server for the sample world on 127.0.0.1. Usage:
//   quenmar-local-server [port]     (default 6900; 0 picks a free port)
// Prints "listening on 127.0.0.1:<port>" once ready, then one line per packet received,
// and runs until it is stopped (SIGINT or SIGTERM).
#include "local_server.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::atomic<bool> s_stop{false};

void on_signal(int) { s_stop = true; }

} // namespace

int main(int argc, char** argv)
{
    long port = 6900;
    if (argc > 1) {
        char* end = nullptr;
        port = std::strtol(argv[1], &end, 10);
        if (!end || *end != '\0' || port < 0 || port > 65535) {
            std::fprintf(stderr, "local server: bad port '%s'\n", argv[1]);
            return 2;
        }
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    LocalServer server([](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    std::string error;
    if (!server.start(static_cast<uint16_t>(port), &error)) {
        std::fprintf(stderr, "local server: cannot listen on 127.0.0.1:%ld: %s\n", port, error.c_str());
        return 1;
    }
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    while (!s_stop)
        server.step(5);
    return 0;
}
