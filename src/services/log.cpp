#include "services/log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

// ---- state -------------------------------------------------------------------

namespace {

// The open log file; null while closed. Guarded by s_log_mutex.
FILE* g_log = nullptr;

// Recursive, so that the crash filter can log from a thread that faulted while it was
// already inside log_write. A worker's line racing log_close is either written
// whole before the file closes or goes to standard error only.
std::recursive_mutex s_log_mutex;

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
    {
        std::lock_guard<std::recursive_mutex> lock(s_log_mutex);
        if (g_log) {
            va_list args;
            va_start(args, format);
            std::vfprintf(g_log, format, args);
            va_end(args);
            std::fflush(g_log);
        }
    }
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
