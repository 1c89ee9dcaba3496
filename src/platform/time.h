#pragma once

#include <cstdint>

namespace platform {

void sleep_ms(uint32_t ms);

// Milliseconds of a monotonic clock; only differences mean anything.
uint64_t steady_ms();

// Ask for (and give back) a finer system timer for the whole run. The POSIX clock
// is already fine-grained, so both are no-ops here.
void timer_begin_period(uint32_t ms);
void timer_end_period(uint32_t ms);

} // namespace platform
