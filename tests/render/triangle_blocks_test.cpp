#include "render/triangle_blocks.h"

#include "render/camera.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr int32_t PER_BLOCK = TriangleBlocks::BLOCK_TRIANGLES * 3; // vertices

// A vertex as the ground's: the position first, then other attributes.
struct Vertex {
    float position[3];
    float other[5];
};

struct Box {
    float lo[3], hi[3];
};

// Blocks whose vertices span the boxes given (the first and last vertex of each block at the
// box's corners, the rest in its middle), the last block cut to last_block_vertices when not 0.
std::vector<Vertex> mesh_of(const std::vector<Box>& boxes, int32_t last_block_vertices = 0)
{
    std::vector<Vertex> v;
    for (size_t b = 0; b < boxes.size(); ++b) {
        const Box& box = boxes[b];
        const int32_t n = b + 1 == boxes.size() && last_block_vertices > 0 ? last_block_vertices : PER_BLOCK;
        for (int32_t i = 0; i < n; ++i) {
            Vertex x{};
            for (int k = 0; k < 3; ++k)
                x.position[k] = i == 0 ? box.lo[k] : i == n - 1 ? box.hi[k] : 0.5f * (box.lo[k] + box.hi[k]);
            x.other[0] = 99.0f; // never read as a position
            v.push_back(x);
        }
    }
    return v;
}

using Runs = std::vector<std::pair<int32_t, int32_t>>; // first, count

Runs runs_of(const TriangleBlocks& blocks, const float* vp)
{
    std::vector<int32_t> firsts{-1}, counts{-1}; // replaced
    visible_runs(blocks, vp, firsts, counts);
    Runs runs;
    for (size_t i = 0; i < firsts.size(); ++i)
        runs.emplace_back(firsts[i], counts[i]);
    return runs;
}

// Clip space = world space: the visible volume is -1 <= x, y <= 1.
constexpr float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(TriangleBlocks, ABlockIsLeftOutOnlyWhenItLiesWhollyOutsideOneSideAndNeighboursDrawAsOneRun)
{
    // clang-format off
    const std::vector<Box> boxes = {
        {{-5, 0, 0}, {-3, 0.5f, 0}},          // 0: beyond x = -1
        {{-1.5f, 0, 0}, {-0.5f, 0, 0}},       // 1: across x = -1
        {{-0.5f, -0.5f, -1}, {0.5f, 0.5f, 1}}, // 2: inside
        {{2, 0, 0}, {3, 0, 0}},                // 3: beyond x = 1
        {{0, 1.5f, 0}, {0.5f, 4, 0}},          // 4: beyond y = 1
        {{0, -9, 0}, {0.5f, -1.25f, 0}},       // 5: beyond y = -1
        {{0, 0, 1.5f}, {0.5f, 0.5f, 3}},       // 6: beyond z = 1 (the far side)
        {{0, 0, -3}, {0.5f, 0.5f, -1.01f}},    // 7: beyond z = -1 (the near side)
        {{-1, -1, 1}, {-1, -1, 1}},            // 8: a corner of the volume exactly
        {{-9, -9, -9}, {9, 9, 9}},             // 9: around the whole volume
    };
    // clang-format on
    const std::vector<Vertex> v = mesh_of(boxes, 30);
    TriangleBlocks blocks;
    blocks.build(v.data(), sizeof(Vertex), 0, static_cast<int32_t>(v.size()));
    ASSERT_EQ(blocks.boxes.size(), boxes.size() * 6);
    EXPECT_EQ(runs_of(blocks, IDENTITY), (Runs{{1 * PER_BLOCK, 2 * PER_BLOCK}, {8 * PER_BLOCK, PER_BLOCK + 30}}));
    // No view: everything in one run.
    EXPECT_EQ(runs_of(blocks, nullptr), (Runs{{0, 9 * PER_BLOCK + 30}}));
}

// The ground above the water and the rest: every block falls on exactly one side of a height
// by its lowest point, in view or not.
TEST(TriangleBlocks, AHeightCutTakesTheBlocksWhollyAboveItOrTheRest)
{
    const std::vector<Vertex> v = mesh_of({
        {{0, 2, 0}, {0.5f, 3, 0}},    // 0: above 1
        {{0, 1, 0}, {0.5f, 3, 0}},    // 1: its lowest point at 1 exactly: above
        {{0, 0.5f, 0}, {0.5f, 3, 0}}, // 2: reaches below
        {{0, -9, 0}, {0.5f, -5, 0}},  // 3: below, out of view
        {{0, 5, 0}, {0.5f, 6, 0}},    // 4: above, out of view
    });
    TriangleBlocks blocks;
    blocks.build(v.data(), sizeof(Vertex), 0, static_cast<int32_t>(v.size()));
    const HeightCut above = {HeightCut::ABOVE, 1}, rest = {HeightCut::REST, 1};
    const auto runs = [&](const float* vp, HeightCut cut) {
        std::vector<int32_t> firsts, counts;
        visible_runs(blocks, vp, firsts, counts, cut);
        Runs r;
        for (size_t i = 0; i < firsts.size(); ++i)
            r.emplace_back(firsts[i], counts[i]);
        return r;
    };
    EXPECT_EQ(runs(nullptr, above), (Runs{{0, 2 * PER_BLOCK}, {4 * PER_BLOCK, PER_BLOCK}}));
    EXPECT_EQ(runs(nullptr, rest), (Runs{{2 * PER_BLOCK, 2 * PER_BLOCK}}));
    // Clip space y a quarter of the height: blocks 0, 1 and 2 reach into view, 3 and 4 do not.
    const float lift[16] = {1, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // y / 4
    EXPECT_EQ(runs(lift, above), (Runs{{0, 2 * PER_BLOCK}}));
    EXPECT_EQ(runs(lift, rest), (Runs{{2 * PER_BLOCK, PER_BLOCK}}));
}

TEST(TriangleBlocks, APartOfAMeshKeepsItsOwnVerticesAndAnEmptyPartDrawsNothing)
{
    // Three blocks from vertex 2 * PER_BLOCK of a mesh whose first two blocks lie elsewhere.
    std::vector<Vertex> v = mesh_of({{{50, 50, 0}, {60, 60, 0}},
                                     {{50, 50, 0}, {60, 60, 0}},
                                     {{5, 5, 0}, {6, 6, 0}},
                                     {{0, 0, 0}, {0.5f, 0.5f, 0}},
                                     {{0, 0, 0}, {0.5f, 0.5f, 0}}});
    TriangleBlocks part;
    part.build(v.data(), sizeof(Vertex), 2 * PER_BLOCK, 3 * PER_BLOCK);
    EXPECT_EQ(part.first, 2 * PER_BLOCK);
    EXPECT_EQ(runs_of(part, IDENTITY), (Runs{{3 * PER_BLOCK, 2 * PER_BLOCK}}));

    TriangleBlocks none;
    none.build(v.data(), sizeof(Vertex), 0, 0);
    EXPECT_TRUE(runs_of(none, IDENTITY).empty());
    EXPECT_TRUE(runs_of(none, nullptr).empty());
}

TEST(TriangleBlocks, WithAPerspectiveViewWhatLiesBehindTheEyeBesideTheViewOrBeyondItsFarPlaneIsLeftOut)
{
    Camera camera;
    camera.target[0] = 100;
    camera.target[2] = -100;
    float vp[16], eye[3];
    camera.get_view_projection(vp);
    camera.get_eye_position(eye);
    const auto around = [](float x, float y, float z) { return Box{{x - 1, y - 1, z - 1}, {x + 1, y + 1, z + 1}}; };
    const float behind[3] = {2 * eye[0] - camera.target[0], 2 * eye[1] - camera.target[1],
                             2 * eye[2] - camera.target[2]};
    // Along the line of sight, at a distance from the eye.
    const auto ahead = [&](float distance) {
        float d[3], length = 0;
        for (int k = 0; k < 3; ++k) {
            d[k] = camera.target[k] - eye[k];
            length += d[k] * d[k];
        }
        const float f = distance / std::sqrt(length);
        return around(eye[0] + d[0] * f, eye[1] + d[1] * f, eye[2] + d[2] * f);
    };
    const std::vector<Vertex> v = mesh_of({
        around(camera.target[0], camera.target[1], camera.target[2]), // 0: looked at
        around(behind[0], behind[1], behind[2]),                      // 1: as far behind the eye
        around(camera.target[0] + 5000, 0, camera.target[2] + 5000),  // 2: far beside the view
        ahead(0.9f * camera.far_plane),                               // 3: short of the far plane
        ahead(1.1f * camera.far_plane),                               // 4: beyond it
    });
    TriangleBlocks blocks;
    blocks.build(v.data(), sizeof(Vertex), 0, static_cast<int32_t>(v.size()));
    EXPECT_EQ(runs_of(blocks, vp), (Runs{{0, PER_BLOCK}, {3 * PER_BLOCK, PER_BLOCK}}));
}

} // namespace
