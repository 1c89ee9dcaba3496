#pragma once

// Drawing only the part of a large static mesh that a view can show. The mesh's triangles are
// cut, in their order, into blocks of BLOCK_TRIANGLES, each with the box that holds its
// vertices; a draw tests the boxes against the six sides of the view's clip volume and draws
// the blocks that pass, neighbours joined into runs, with one multi-draw. The triangles
// drawn keep their order and a triangle left out lies wholly outside one side, where it
// gives no fragment: the picture is the one the whole mesh gives. What is saved is the
// driver's work on the triangles out of view (on a software rasteriser the vertex shading,
// clipping and binning of every one, on the thread that issues the draw).

#include <cstddef>
#include <cstdint>
#include <vector>

struct TriangleBlocks {
    static constexpr int32_t BLOCK_TRIANGLES = 64;

    int32_t first = 0;        // the mesh's first vertex of these triangles
    int32_t count = 0;        // vertices
    std::vector<float> boxes; // per block: least x, y, z, then greatest x, y, z

    // Cuts the count vertices (three a triangle) from first on into blocks; the position is
    // the three floats at the start of each vertex, stride bytes apart in vertices, which
    // holds the mesh from its vertex 0.
    void build(const void* vertices, size_t stride, int32_t first, int32_t count);
};

// Which blocks a draw takes by their height: every one, those whose lowest point lies at or
// above a height, or the rest.
struct HeightCut {
    enum Side : uint8_t { ALL, ABOVE, REST };
    Side side = ALL;
    float y = 0;
};

// The runs of blocks that the view-projection vp (column-major) can show, as the firsts and
// counts of a multi-draw (replaced); every vertex in one run when vp is null. A block is left
// out when its box lies wholly outside one of the clip volume's six sides x = -w, x = w,
// y = -w, y = w, z = -w, z = w (a little more than wholly, for the rounding of the driver's own
// transform). For draws without depth clamping.
// Only the blocks on the side of cut are taken.
void visible_runs(const TriangleBlocks& blocks, const float* vp, std::vector<int32_t>& firsts,
                  std::vector<int32_t>& counts, HeightCut cut = {});

// Draws the runs of visible_runs as triangles from the bound vertex array: one draw call, none
// when nothing is in view. firsts and counts are scratch space.
void draw_visible(const TriangleBlocks& blocks, const float* vp, std::vector<int32_t>& firsts,
                  std::vector<int32_t>& counts, HeightCut cut = {});
