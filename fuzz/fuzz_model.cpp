// Loads the input as a static model file and, when it loads, compiles it with an
// identity placement. The reader may only fail with its header error, its error for a
// float that is no number or the binary reader's read error; anything else (or a crash, or
// a loaded float that is no number) is a fault.
#include "fixtures/finite_floats.h"
#include "resources/model.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<uint8_t> bytes(data, data + size);
    Model model;
    try {
        model.load(bytes);
    } catch (const std::out_of_range& e) {
        if (std::strcmp(e.what(), "BinaryReader: read past end of data") != 0)
            __builtin_trap();
        return 0;
    } catch (const std::runtime_error& e) {
        if (std::strncmp(e.what(), "Model::load() - Invalid header ", 31) != 0 &&
            std::strcmp(e.what(), "Model::load() - Invalid number") != 0)
            __builtin_trap();
        return 0;
    }
    if (!fixtures::floats_finite(model))
        __builtin_trap(); // a float that is no number was handed on
    size_t vertices = 0;
    for (const RsmMeshGroup& group : model.compile(IDENTITY)) {
        if (group.vertices.size() % 3 != 0)
            __builtin_trap();
        vertices += group.vertices.size();
    }
    size_t faces = 0;
    for (const RsmNode& node : model.nodes)
        faces += node.faces.size();
    if (vertices > faces * 3)
        __builtin_trap();
    return 0;
}
