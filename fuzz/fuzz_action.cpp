// Action::load over arbitrary bytes, then the frame numbering: every input must load or
// throw the reader's own exceptions; no count may size a vector beyond the data (an
// allocation failure or a length error is a finding).
#include "fixtures/finite_floats.h"
#include "resources/action.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    Action a{};
    try {
        a.load(bytes);
    } catch (const std::out_of_range&) {
        return 0;
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (!fixtures::floats_finite(a))
        __builtin_trap(); // a scale or delay that is no number was handed on
    // Only non-negative indices of RGBA layers move, and only upwards.
    const Action before = a;
    a.apply_indexed_offset(size);
    a.apply_indexed_offset(UINT64_MAX);
    for (size_t i = 0; i < a.actions.size(); ++i)
        for (size_t j = 0; j < a.actions[i].frames.size(); ++j)
            for (size_t k = 0; k < a.actions[i].frames[j].layers.size(); ++k) {
                const ActLayer& was = before.actions[i].frames[j].layers[k];
                const ActLayer& now = a.actions[i].frames[j].layers[k];
                const bool moves = was.sprite_type == 1 && was.sprite_index >= 0;
                if (moves ? now.sprite_index != INT32_MAX : now.sprite_index != was.sprite_index)
                    __builtin_trap();
            }
    return 0;
}
