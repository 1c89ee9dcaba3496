/*
 * Sleeps and reads the monotonic clock in whole milliseconds, unaffected by changes to the wall
 * clock.
 */
#include "platform/time.h"

#include <cerrno>
#include <ctime>

namespace platform {

void sleep_ms(uint32_t ms)
{
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted nanosleep writes the remaining time back to req, so a signal does not restart
    // the full wait.
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

uint64_t steady_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void timer_begin_period(uint32_t) {}
void timer_end_period(uint32_t) {}

} // namespace platform
