// Drives ZOTH::load and get_file over a whole archive file. The first input byte
// picks how the rest is used:
//   even: the rest is the archive file as it is (header, zlib directory, data);
//   odd:  the rest is [version bit, u32 record count, u16 n, n bytes of plain
//         directory, data]; the harness writes a valid header and packs the directory
//         with zlib, so the record parser and the entry decoder are reached.
// The file lives in a memfd, so nothing touches the disk. Every failure must be an
// exception or an empty result, never a crash, a leak or an allocation of what a
// stated size claims.
#include "resources/zoth.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

int s_fd = -1;
std::string s_path;

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
}

std::vector<uint8_t> build(const uint8_t* data, size_t size)
{
    if (size < 7)
        return {};
    bool wide = data[0] & 1;
    uint32_t count = static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8 |
                     static_cast<uint32_t>(data[3]) << 16 | static_cast<uint32_t>(data[4]) << 24;
    size_t n = static_cast<size_t>(data[5]) | static_cast<size_t>(data[6]) << 8;
    data += 7;
    size -= 7;
    if (n > size)
        n = size;
    std::vector<uint8_t> packed(compressBound(static_cast<uLong>(n)));
    uLongf packed_length = static_cast<uLongf>(packed.size());
    if (compress2(packed.data(), &packed_length, data, static_cast<uLong>(n), 1) != Z_OK)
        return {};
    const uint8_t* body = data + n;
    size_t body_size = size - n;

    // The 46-byte header (its fields are put in below), then the data.
    std::vector<uint8_t> file(46 + body_size, 0);
    std::memcpy(file.data(), "Master of Magic", 15);
    std::copy(body, body + body_size, file.begin() + 46);
    uint32_t directory_offset = static_cast<uint32_t>(body_size);
    if (wide)
        file.insert(file.end(), 4, 0);
    size_t dh = file.size();
    file.resize(dh + 8);
    put32(file, dh, static_cast<uint32_t>(packed_length));
    put32(file, dh + 4, static_cast<uint32_t>(n));
    file.insert(file.end(), packed.begin(), packed.begin() + static_cast<long>(packed_length));
    put32(file, 30, directory_offset);
    if (wide) {
        put32(file, 34, 0);
        put32(file, 38, count);
        put32(file, 42, 0x300);
    } else {
        put32(file, 34, 0);
        put32(file, 38, count + 7);
        put32(file, 42, 0x200);
    }
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (s_fd < 0) {
        s_fd = memfd_create("fuzz_zoth", 0);
        if (s_fd < 0)
            __builtin_trap();
        s_path = "/proc/self/fd/" + std::to_string(s_fd);
    }
    if (size < 1)
        return 0;
    std::vector<uint8_t> file;
    if (data[0] & 1)
        file = build(data + 1, size - 1);
    else
        file.assign(data + 1, data + size);

    if (ftruncate(s_fd, 0) != 0 ||
        (!file.empty() && pwrite(s_fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())))
        __builtin_trap();

    ZOTH z;
    try {
        z.load(s_path);
    } catch (const std::exception&) {
        return 0;
    }
    size_t visited = 0;
    z.for_each([&](const ZothEntry& e) {
        // A stated size is allocated once it is possible for the stored bytes; keep the
        // fuzzer's memory to real archives' sizes.
        if (visited++ >= 64 || e.real_size > (4u << 20))
            return;
        try {
            auto out = z.get_file(e.name);
            const ZothEntry* served = z.find(e.name); // the later record of a repeated name
            if (out && (!served || out->size() != served->real_size))
                __builtin_trap(); // an entry is served only whole
        } catch (const std::runtime_error&) {
        }
    });
    return 0;
}
