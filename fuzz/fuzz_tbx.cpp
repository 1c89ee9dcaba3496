// Drives TBX::load and every record's read over a pack file. The first input byte
// picks how the rest is used:
//   even: the rest is the pack file as it is (mostly rejected: the directory is
//         enciphered, so it deciphers to noise);
//   odd:  the rest is a plain pack: the harness enciphers the directory run and each
//         record's stored bytes with the fixed key, as a writer would, so the index
//         and the entry reads see the records the fuzzer wrote.
// The file lives in a memfd. The key is derived once per process.
#include "harness_inputs.h"
#include "resources/tbx.h"
#include "resources/tbx_crypto.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

int s_fd = -1;
std::string s_path;
const tbx::Key* s_key = nullptr;

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint64_t le64(const uint8_t* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

void encipher_plain_pack(std::vector<uint8_t>& file)
{
    if (file.size() < 16)
        return;
    uint64_t count = le32(file.data() + 8);
    uint64_t at = le32(file.data() + 12);
    uint64_t table = count * 24;
    if (at > file.size() || table > file.size() - at)
        return;
    // Entries first (their offsets are read from the plain table), then the table.
    for (uint64_t i = 0; i < count && i < 256; ++i) {
        const uint8_t* r = file.data() + at + 24 * i;
        uint64_t offset = le64(r + 8);
        uint64_t stored = le32(r + 16);
        if (offset <= file.size() && stored <= file.size() - offset)
            tbx::aes_crypt(*s_key, file.data() + offset, static_cast<size_t>(stored), offset);
    }
    tbx::aes_crypt(*s_key, file.data() + at, static_cast<size_t>(table), 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (s_fd < 0) {
        s_fd = memfd_create("fuzz_tbx", 0);
        if (s_fd < 0)
            __builtin_trap();
        s_path = "/proc/self/fd/" + std::to_string(s_fd);
        tbx::KeyMaterial material = fuzz_tbx_material();
        s_key = &tbx::shared_key(material);
    }
    if (size < 1)
        return 0;
    std::vector<uint8_t> file(data + 1, data + size);
    if (data[0] & 1)
        encipher_plain_pack(file);

    if (ftruncate(s_fd, 0) != 0 ||
        (!file.empty() && pwrite(s_fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())))
        __builtin_trap();

    TBX t;
    try {
        t.load(s_path, *s_key);
    } catch (const std::runtime_error&) {
        return 0;
    }
    size_t visited = 0;
    for (const auto& [hash, entry] : t.entries()) {
        if (visited++ >= 64)
            break;
        auto out = t.read_entry(entry); // never throws
        if (out && entry.stored_size == entry.unpacked_size && out->size() != entry.stored_size)
            __builtin_trap();
        if (out && out->size() > entry.unpacked_size)
            __builtin_trap();
    }
    t.get_file("data\\sprite\\x.spr");
    return 0;
}
