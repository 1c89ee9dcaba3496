#include "render/triangle_blocks.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>

void TriangleBlocks::build(const void* vertices, size_t stride, int32_t first_vertex, int32_t vertex_count)
{
    first = first_vertex;
    count = std::max(vertex_count, 0);
    boxes.clear();
    const auto* base = static_cast<const unsigned char*>(vertices);
    const int32_t per_block = BLOCK_TRIANGLES * 3;
    for (int32_t start = 0; start < count; start += per_block) {
        const int32_t end = std::min(count, start + per_block);
        float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        for (int32_t v = start; v < end; ++v) {
            float p[3];
            std::memcpy(p, base + static_cast<size_t>(first + v) * stride, sizeof p);
            for (int k = 0; k < 3; ++k) {
                lo[k] = v == start ? p[k] : std::min(lo[k], p[k]);
                hi[k] = v == start ? p[k] : std::max(hi[k], p[k]);
            }
        }
        boxes.insert(boxes.end(), {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]});
    }
}

namespace {

// Whether the box (centre c, half sizes e) lies wholly on the negative side of the plane
// a . p + d = 0, by more than the rounding of a transform could move it.
bool box_outside(const double a[3], double d, const double c[3], const double e[3])
{
    double nearest = d, scale = std::fabs(d);
    for (int k = 0; k < 3; ++k) {
        nearest += a[k] * c[k] + std::fabs(a[k]) * e[k];
        scale += std::fabs(a[k]) * (std::fabs(c[k]) + e[k]);
    }
    return nearest < -1e-5 * scale;
}

} // namespace

void visible_runs(const TriangleBlocks& blocks, const float* vp, std::vector<int32_t>& firsts,
                  std::vector<int32_t>& counts, HeightCut cut)
{
    firsts.clear();
    counts.clear();
    if (blocks.count <= 0)
        return;
    if (vp == nullptr && cut.side == HeightCut::ALL) {
        firsts.push_back(blocks.first);
        counts.push_back(blocks.count);
        return;
    }
    // The sides as planes in world space: w + x, w - x, w + y, w - y, w + z, w - z >= 0
    // (column-major: row r of the matrix is vp[r], vp[4 + r], vp[8 + r], vp[12 + r]). Nothing
    // is drawn with depth clamping, so the near and far sides bound what shows as the others do.
    double planes[6][4] = {};
    for (int s = 0; s < 6 && vp != nullptr; ++s) {
        const int row = s / 2;
        const double sign = s % 2 == 0 ? 1.0 : -1.0;
        for (int j = 0; j < 4; ++j)
            planes[s][j] = static_cast<double>(vp[4 * j + 3]) + sign * static_cast<double>(vp[4 * j + row]);
    }
    const int32_t per_block = TriangleBlocks::BLOCK_TRIANGLES * 3;
    const size_t block_count = blocks.boxes.size() / 6;
    for (size_t b = 0; b < block_count; ++b) {
        const float* box = &blocks.boxes[6 * b];
        if (cut.side != HeightCut::ALL && (box[1] >= cut.y) != (cut.side == HeightCut::ABOVE))
            continue;
        const double c[3] = {0.5 * (double(box[0]) + box[3]), 0.5 * (double(box[1]) + box[4]),
                             0.5 * (double(box[2]) + box[5])};
        const double e[3] = {0.5 * (double(box[3]) - box[0]), 0.5 * (double(box[4]) - box[1]),
                             0.5 * (double(box[5]) - box[2])};
        bool outside = false;
        for (int s = 0; s < 6 && !outside && vp != nullptr; ++s)
            outside = box_outside(planes[s], planes[s][3], c, e);
        if (outside)
            continue;
        const int32_t start = blocks.first + static_cast<int32_t>(b) * per_block;
        const int32_t n = std::min(per_block, blocks.first + blocks.count - start);
        if (!firsts.empty() && firsts.back() + counts.back() == start)
            counts.back() += n;
        else {
            firsts.push_back(start);
            counts.push_back(n);
        }
    }
}

void draw_visible(const TriangleBlocks& blocks, const float* vp, std::vector<int32_t>& firsts,
                  std::vector<int32_t>& counts, HeightCut cut)
{
    visible_runs(blocks, vp, firsts, counts, cut);
    if (firsts.size() == 1)
        glDrawArrays(GL_TRIANGLES, firsts[0], counts[0]);
    else if (!firsts.empty())
        glMultiDrawArrays(GL_TRIANGLES, firsts.data(), counts.data(), static_cast<GLsizei>(firsts.size()));
}
