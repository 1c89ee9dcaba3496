#include "services/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

// ---- state -------------------------------------------------------------------

namespace {

// The open log file; null while closed. Guarded by s_log_mutex.
FILE* g_log = nullptr;

// Recursive, so that the crash filter can log from a thread that faulted while it was
// already inside log_write. A worker's line racing log_close is either written
// whole before the file closes or goes to standard error only.
std::recursive_mutex s_log_mutex;

// The starts of the trace lines: those that trace single packets of the game connection
// (each packet received or sent, the receive calls, the framing's iterations, parameter
// updates, the first sight of a packet id, and the detail lines under a packet's line), and
// those that trace the own character's sprites as they load (the first action's frames,
// anchors and layers, and each body texture). The log file keeps them for whoever reads a
// session back; the terminal leaves them out, so that what a player needs there (start-up,
// connection, map loads, errors, missing data) is not buried under them.
constexpr const char* TRACES[] = {
    "[KeshNet] ← ",
    "[KeshNet] → ",
    "[KeshNet] <- ",
    "[KeshNet] -> ",
    "[KeshNet]   ",
    "[KeshNet] recv ",
    "[KeshNet] ws recv ",
    "[KeshNet] pm iter=",
    "[KeshNet] par_change ",
    "[KeshNet] zeny updated: ",
    "[KeshNet] first handled ",
    "[KeshNet] Skipping ",
    "[GUILD] 0x0a30 ",
    "[GUILD] spawn ",
    "[WALK-ACK] ",
    "[WALK-SEND] ",
    "[WALK-STOPMOVE] ",
    "Body action[0]: ",
    "  frame[",
    "    layer[",
    "Body tex[",
    "Head action[0]: ",
    "  head frame[",
};

bool trace(const char* format)
{
    for (const char* start : TRACES)
        if (std::strncmp(format, start, std::strlen(start)) == 0)
            return true;
    return false;
}

} // namespace

// ---- public functions ----------------------------------------------------------

void log_open(const char* path)
{
    std::lock_guard<std::recursive_mutex> lock(s_log_mutex);
    if (g_log) {
        std::fclose(g_log);
        g_log = nullptr;
    }
    g_log = std::fopen(path, "w"); // stays null on failure: standard error only
}

void log_write(const char* format, ...)
{
    bool in_file = false;
    {
        std::lock_guard<std::recursive_mutex> lock(s_log_mutex);
        if (g_log) {
            va_list args;
            va_start(args, format);
            std::vfprintf(g_log, format, args);
            va_end(args);
            std::fflush(g_log);
            in_file = true;
        }
    }
    // A trace reaches the terminal only when no log file took it.
    if (in_file && trace(format))
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void log_close()
{
    std::lock_guard<std::recursive_mutex> lock(s_log_mutex);
    if (g_log) {
        std::fclose(g_log);
        g_log = nullptr;
    }
}
