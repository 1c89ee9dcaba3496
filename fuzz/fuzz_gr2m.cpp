// Loads the input as an own-format model. The reader never throws; on success every
// array must agree with its count, every animation's frames must exist and every float
// must be a number.
#include "fixtures/finite_floats.h"
#include "resources/gr2m.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size); // exact-size copy so ASan sees over-reads
    Gr2mModel model;
    if (!model.load(bytes.data(), bytes.size()))
        return 0;
    if (!fixtures::floats_finite(model))
        __builtin_trap(); // a float that is no number was handed on
    for (const Gr2mTexture& t : model.textures)
        if (t.pixels.size() != static_cast<size_t>(t.width) * t.height * 4)
            __builtin_trap();
    for (const Gr2mSubmesh& s : model.submeshes)
        if (s.vertices.size() != s.vertex_count || s.indices.size() != s.index_count)
            __builtin_trap();
    if (model.frames.size() != model.frame_count)
        __builtin_trap();
    for (const Gr2mAnim& a : model.anims)
        if (static_cast<uint64_t>(a.first_frame) + a.frame_count > model.frame_count)
            __builtin_trap();
    for (const auto& frame : model.frames) {
        if (frame.size() != model.submeshes.size())
            __builtin_trap();
        for (size_t s = 0; s < frame.size(); ++s)
            if (frame[s].size() != static_cast<size_t>(model.submeshes[s].vertex_count) * 6)
                __builtin_trap();
    }
    return 0;
}
