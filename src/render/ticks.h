#pragma once

// The 32-bit millisecond tick counter wraps after about 49.7 days. Stamps are compared
// by their signed difference, so an interval that spans the wrap behaves like any
// other (as long as it is shorter than about 24.8 days).

#include <cstdint>

// Milliseconds from since to now; negative when since lies ahead of now.
inline int32_t ticks_between(uint32_t since, uint32_t now) { return static_cast<int32_t>(now - since); }

// True once now has reached when.
inline bool tick_reached(uint32_t now, uint32_t when) { return ticks_between(when, now) >= 0; }
