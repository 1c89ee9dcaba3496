// Loads the input as an own-format model and prepares it as the entity model cache
// does (expanded indices, baked frames, emblem placement), under a small bound on the
// baked size. A prepared model's drawn meshes must hold exactly their frames.
#include "appearance/entity_model.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size); // exact-size copy so ASan sees over-reads
    Gr2mModel model;
    if (!model.load(bytes.data(), bytes.size()))
        return 0;
    Gr2mPrepared prepared;
    if (!prepare_gr2m(model, prepared, 64ull << 20))
        return 0;
    int emblems = 0;
    for (const Gr2mPreparedMesh& m : prepared.meshes) {
        if (!m.drawn) {
            if (!m.vertices.empty())
                __builtin_trap();
            continue;
        }
        emblems += m.small;
        const uint64_t frames = prepared.animated && !m.small ? uint64_t{prepared.frame_count} + 1 : 1;
        if (m.vertices.size() != frames * m.base_count * 9)
            __builtin_trap();
    }
    if (emblems > 1)
        __builtin_trap();
    return 0;
}
