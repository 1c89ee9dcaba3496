// Loads the input as a world file: every load must succeed with every float a number, or throw.
#include "fixtures/finite_floats.h"
#include "resources/world.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    World world;
    try {
        world.load(bytes);
    } catch (const std::exception&) {
        return 0;
    }
    if (!fixtures::floats_finite(world))
        __builtin_trap(); // a float that is no number was handed on
    return 0;
}
