// Loads the input as an altitude file and, when it loads, runs walk path searches
// between cells taken from the input's last bytes (the loader ignores trailing
// bytes): every load must succeed or throw, and every search must end with a path
// inside its limit that ends on the clamped goal.
#include "fixtures/finite_floats.h"
#include "resources/altitude.h"
#include "resources/pathfinding.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    Altitude grid;
    try {
        grid.load(bytes);
    } catch (const std::exception&) {
        if (!grid.cells.empty() || grid.width != 0 || grid.height != 0)
            __builtin_trap(); // a failed load must leave the fresh grid alone
        return 0;
    }
    if (!fixtures::floats_finite(grid))
        __builtin_trap(); // a height that is no number was handed on
    if (grid.width < 0 || grid.height < 0 ||
        grid.cells.size() != static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height))
        __builtin_trap();
    if (grid.cells.empty() || size < 8)
        return 0;

    // Four signed bytes: start and goal, a little off the grid on either side.
    const int8_t* tail = reinterpret_cast<const int8_t*>(data + size - 4);
    const uint8_t max = data[size - 5];
    int x0 = tail[0], y0 = tail[1], x1 = tail[2], y1 = tail[3];
    short out[2 * PATH_MAX_POINTS];
    int n = path_search(x0, y0, x1, y1, grid, out, max);
    if (n < 1 || n > std::clamp(static_cast<int>(max), 2, PATH_MAX_POINTS))
        __builtin_trap();
    if (!(x0 == x1 && y0 == y1)) {
        if (out[2 * (n - 1)] != std::clamp(x1, 0, grid.width - 1) ||
            out[2 * (n - 1) + 1] != std::clamp(y1, 0, grid.height - 1))
            __builtin_trap();
    }
    return 0;
}
