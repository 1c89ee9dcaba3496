// Drives ZOTH::decode_entry, the entry cipher and both decompressors over stored
// bytes from outside. Input: flags (1 byte), name choice (1), real size (3 bytes,
// so at most 16 MiB), cycle basis (4), then the stored bytes. An entry comes back
// whole (exactly real_size bytes) or not at all.
#include "harness_inputs.h"
#include "resources/zoth.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    ZothEntry e;
    e.flags = data[0];
    e.name = FUZZ_ZOTH_ENTRY_NAMES[data[1] % FUZZ_ZOTH_ENTRY_NAME_COUNT];
    e.real_size =
        static_cast<uint32_t>(data[2]) | static_cast<uint32_t>(data[3]) << 8 | static_cast<uint32_t>(data[4]) << 16;
    e.compressed_size = static_cast<uint32_t>(data[5]) | static_cast<uint32_t>(data[6]) << 8 |
                        static_cast<uint32_t>(data[7]) << 16 | static_cast<uint32_t>(data[8]) << 24;
    std::span<const uint8_t> stored(data + 9, size - 9);
    e.aligned_size = static_cast<uint32_t>(stored.size());

    ZOTH z;
    auto out = z.decode_entry(stored, e);
    if (out && out->size() != e.real_size)
        __builtin_trap();
    return 0;
}
