// The local game server for the sample world on 127.0.0.1. Usage:
//   quenmar-local-server [port [pid [web_port]]]   (port 6900 by default; 0 picks a free port)
// Beside the game it serves the web API stand-in on web_port: the argument, else the
// environment's QUENMAR_LOCAL_WEB_PORT, else the game port + 1 (0 picks a free port).
// Prints "listening on 127.0.0.1:<port>" and "web API on http://127.0.0.1:<web_port>" once
// ready, then one line per packet and web request received, and runs until it is stopped
// (SIGINT or SIGTERM) or, given a pid, until that process ends (scripts/run.sh passes its
// own, so the server never outlives the run). The next character id is kept in
// "local_server_ids.ini" in the working folder, so that no run numbers a character as an
// earlier one did.
#include "local_server.h"
#include "local_server/web_api.h"
#include "platform/process.h"
#include "platform/time.h"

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
    // A whole decimal number within [low, high], or -1.
    auto number = [](const char* text, long low, long high) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        return end != text && *end == '\0' && n >= low && n <= high ? n : -1;
    };
    long port = 6900;
    if (argc > 1 && (port = number(argv[1], 0, 65535)) < 0) {
        std::fprintf(stderr, "local server: bad port '%s'\n", argv[1]);
        return 2;
    }
    long watched = 0;
    if (argc > 2 && (watched = number(argv[2], 1, 0x7fffffff)) < 0) {
        std::fprintf(stderr, "local server: bad pid '%s'\n", argv[2]);
        return 2;
    }
    const char* web_text = argc > 3 ? argv[3] : std::getenv("QUENMAR_LOCAL_WEB_PORT");
    long web_port = port == 0 || port == 65535 ? 0 : port + 1;
    if (web_text && *web_text && (web_port = number(web_text, 0, 65535)) < 0) {
        std::fprintf(stderr, "local server: bad web API port '%s'\n", web_text);
        return 2;
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    LocalServer server([](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    // Character ids go on across runs (a client keeps skill bars by character id).
    server.keep_char_ids_in(LocalServer::CHAR_ID_FILE);
    std::string error;
    if (!server.start(static_cast<uint16_t>(port), &error)) {
        std::fprintf(stderr, "local server: cannot listen on 127.0.0.1:%ld: %s\n", port, error.c_str());
        return 1;
    }
    WebApi web([](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    if (!web.start(static_cast<uint16_t>(web_port), &error)) {
        std::fprintf(stderr, "local server: no web API: %s (QUENMAR_LOCAL_WEB_PORT names another port)\n",
                     error.c_str());
        return 1;
    }
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
    std::printf("web API on %s\n", web.base_url().c_str());
    std::fflush(stdout);
    // Each step sleeps until a client or a due walk wakes it, or a signal, at most WATCH_MS.
    constexpr int WATCH_MS = 500;
    uint64_t last_check = platform::steady_ms();
    while (!s_stop) {
        server.step(WATCH_MS);
        if (watched && platform::steady_ms() - last_check >= WATCH_MS) {
            last_check = platform::steady_ms();
            if (platform::wait_process(static_cast<int>(watched), 0).status == platform::WaitStatus::Exited)
                break;
        }
    }
    return 0;
}
