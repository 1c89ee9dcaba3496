#include "platform/memory.h"

#include <malloc.h>

namespace platform {

bool keep_freed_memory()
{
    constexpr int MiB = 1024 * 1024;
    // Blocks below 32 MiB come from the heap, not from a mapping of their own (the largest
    // threshold glibc would reach by itself); freed memory at the heap's top goes back to
    // the system only beyond 64 MiB; the heap grows 16 MiB at a time.
    const bool mmap_set = mallopt(M_MMAP_THRESHOLD, 32 * MiB) == 1;
    const bool trim_set = mallopt(M_TRIM_THRESHOLD, 64 * MiB) == 1;
    const bool pad_set = mallopt(M_TOP_PAD, 16 * MiB) == 1;
    return mmap_set && trim_set && pad_set;
}

} // namespace platform
