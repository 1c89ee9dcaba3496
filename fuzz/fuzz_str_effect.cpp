// Loads the input as a keyframed effect file. The reader returns no value for a
// rejected file and may throw only the binary reader's read error.
#include "fixtures/finite_floats.h"
#include "resources/str_effect.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    try {
        std::optional<StrFile> file = load_str(bytes);
        if (file) {
            if (!fixtures::floats_finite(*file))
                __builtin_trap(); // a key frame float that is no number was handed on
            for (const StrLayer& layer : file->layers)
                if (layer.textures.size() > 256 || layer.keyframes.size() > 100000)
                    __builtin_trap();
        }
    } catch (const std::out_of_range& e) {
        if (std::strcmp(e.what(), "BinaryReader: read past end of data") != 0)
            __builtin_trap();
    }
    return 0;
}
