// Loads the input as a ground file and, when it loads and is small, builds the
// terrain mesh, the edge alpha map and the lightmap atlas from it: every load must
// succeed (with every float a number) or throw, and the builders must keep their shapes.
#include "fixtures/finite_floats.h"
#include "resources/ground.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    Ground ground;
    try {
        ground.load(bytes);
    } catch (const std::exception&) {
        return 0;
    }
    if (!fixtures::floats_finite(ground))
        __builtin_trap(); // a float that is no number was handed on
    if (ground.width < 0 || ground.height < 0 ||
        ground.cells.size() != static_cast<size_t>(ground.width) * static_cast<size_t>(ground.height))
        __builtin_trap();
    for (const Ground::Surface& s : ground.surfaces)
        if (s.texture != 0 && s.texture >= ground.textures.size())
            __builtin_trap();

    // The builders are linear in the grid and the atlas; keep each run quick.
    if (ground.cells.size() > 4096)
        return 0;
    for (int flags = 0; flags < 4; ++flags) {
        for (const Ground::MeshGroup& g : ground.build_mesh(flags & 1, flags & 2))
            if (g.vertices.empty() || g.vertices.size() % 6 != 0)
                __builtin_trap();
    }
    if (ground.compute_edge_alpha_map(3).size() != ground.cells.size())
        __builtin_trap();
    uint64_t texels = uint64_t{ground.lightmap_width} * ground.lightmap_height * ground.cells.size();
    if (texels <= (1u << 20)) {
        Ground::LightmapAtlas atlas = ground.build_lightmap_atlas();
        if (atlas.rgba.size() != static_cast<size_t>(atlas.width) * static_cast<size_t>(atlas.height) * 4)
            __builtin_trap();
    }
    return 0;
}
