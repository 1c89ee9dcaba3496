#pragma once

// WebSocket frames as a server sends them, for the frame reader's tests and fuzz seeds.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

// A server frame: first byte as given (FIN bit and opcode), unmasked, the payload length
// in its shortest form.
inline std::vector<uint8_t> server_frame(uint8_t b0, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> f{b0};
    size_t n = payload.size();
    if (n < 126) {
        f.push_back(static_cast<uint8_t>(n));
    } else if (n <= 0xFFFF) {
        f.push_back(126);
        f.push_back(static_cast<uint8_t>(n >> 8));
        f.push_back(static_cast<uint8_t>(n));
    } else {
        f.push_back(127);
        for (int i = 7; i >= 0; --i)
            f.push_back(static_cast<uint8_t>(static_cast<uint64_t>(n) >> (8 * i)));
    }
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

} // namespace test_support
