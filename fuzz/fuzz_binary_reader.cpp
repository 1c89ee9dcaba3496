// Drives BinaryReader with a small program taken from the input's first bytes, over
// the rest of the input: every read must either succeed inside the range or throw, and a
// float read must give a number or throw its caller's text.
#include "resources/binary_reader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    size_t ops = data[0] % 32;
    if (ops + 1 > size)
        return 0;
    const uint8_t* program = data + 1;
    BinaryReader r(data + 1 + ops, size - 1 - ops);
    for (size_t i = 0; i < ops; ++i) {
        try {
            switch (program[i] % 10) {
            case 0:
                r.read_u8();
                break;
            case 1:
                r.read_u16();
                break;
            case 2:
                r.read_u32();
                break;
            case 3:
                r.read_i32();
                break;
            case 4:
                r.read_u64();
                break;
            case 5:
                // A float comes out finite or not at all.
                if (!std::isfinite(r.read_f32("f32")))
                    __builtin_trap();
                break;
            case 6:
                r.read_string(program[i] / 10);
                break;
            case 7:
                r.read_bytes(program[i] / 10);
                break;
            case 8:
                r.skip(program[i] % 2 ? SIZE_MAX - program[i] : program[i] / 10);
                break;
            case 9:
                r.seek(program[i] / 10);
                break;
            }
        } catch (const std::out_of_range&) {
        } catch (const std::runtime_error& e) {
            if (std::strcmp(e.what(), "f32") != 0)
                __builtin_trap();
        }
        if (r.pos > r.size)
            __builtin_trap();
    }
    return 0;
}
