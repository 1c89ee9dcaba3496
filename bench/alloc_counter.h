#pragma once

// Counts every allocation through the global operator new of the benchmark executable that
// includes this header (include it in one file per executable): allocations per frame are
// read as the difference of s_allocations around the measured calls, the bytes they asked
// for as that of s_allocated_bytes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
std::atomic<uint64_t> s_allocations{0};
std::atomic<uint64_t> s_allocated_bytes{0};
} // namespace

void* operator new(size_t n)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    s_allocated_bytes.fetch_add(n, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
