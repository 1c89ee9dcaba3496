// Walk path search and terrain build speed, against the frame budget (16.7 ms at
// 60 frames per second) and, for the terrain, against a memset of its output size (into
// fresh memory and into memory in use).
//
// frame_pct: the mean time of one call as a share of one frame budget, in percent.

#include "resources/altitude.h"
#include "resources/ground.h"
#include "resources/pathfinding.h"

#include "frame_budget.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// ---- fixtures --------------------------------------------------------------------

Altitude open_grid(int width, int height)
{
    Altitude grid;
    grid.width = width;
    grid.height = height;
    grid.cells.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (Altitude::Cell& c : grid.cells)
        c.flags = 0x0A;
    return grid;
}

void block(Altitude& grid, int x, int y)
{
    grid.cells[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(grid.width)].flags = 0x01;
}

// A 400 x 400 ground like a real outdoor map: rolling heights shared by neighbouring
// corners, a raised cell now and then (a cliff closed by black walls), four textures,
// a few holes, textured walls on some edges, 8 x 8 lightmap tiles.
Ground big_ground()
{
    const int size = 400;
    std::mt19937 random(1234);
    auto terrain = [](int gx, int gy) {
        return 3.0f * std::sin(static_cast<float>(gx) * 0.05f) * std::cos(static_cast<float>(gy) * 0.07f);
    };
    Ground g;
    g.width = size;
    g.height = size;
    g.textures = {"a.bmp", "b.bmp", "c.bmp", "d.bmp"};
    g.lightmap_count = 64;
    g.lightmap_data.resize(size_t{64} * 8 * 8 * 4);
    for (size_t i = 0; i < g.lightmap_data.size(); ++i)
        g.lightmap_data[i] = static_cast<uint8_t>(i * 31);
    for (uint16_t s = 0; s < 256; ++s) {
        Ground::Surface surface;
        surface.texture = s % 4;
        surface.lightmap = s % 64;
        surface.color[0] = static_cast<uint8_t>(s);
        surface.color[1] = 128;
        surface.color[2] = 255;
        g.surfaces.push_back(surface);
    }
    g.cells.resize(size_t{size} * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Ground::Cell& c = g.cells[static_cast<size_t>(x) + static_cast<size_t>(y) * size];
            float lift = random() % 50 == 0 ? 4.0f : 0.0f;
            for (int i = 0; i < 4; ++i)
                c.heights[i] = terrain(x + (i & 1), y + (i >> 1)) + lift;
            c.top = random() % 200 == 0 ? -1 : static_cast<int32_t>(random() % 256);
            c.front = random() % 10 == 0 ? static_cast<int32_t>(random() % 256) : -1;
            c.right = random() % 10 == 0 ? static_cast<int32_t>(random() % 256) : -1;
        }
    }
    return g;
}

const Ground& ground()
{
    static const Ground g = big_ground();
    return g;
}

// ---- walk path search ------------------------------------------------------------

// 32 cells along a row of an open map: the longest path the window allows.
void BM_PathSearchOpen32(benchmark::State& state)
{
    Altitude grid = open_grid(64, 64);
    short out[2 * PATH_MAX_POINTS];
    if (path_search(0, 20, 31, 20, grid, out, PATH_MAX_POINTS) != 32)
        state.SkipWithError("the open path is not 32 cells");
    run_against_frame(state, [&] {
        benchmark::DoNotOptimize(path_search(0, 20, 31, 20, grid, out, PATH_MAX_POINTS));
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_PathSearchOpen32);

// A goal cell without the walkable bit: the early fallback.
void BM_PathSearchBlockedGoal(benchmark::State& state)
{
    Altitude grid = open_grid(64, 64);
    block(grid, 20, 20);
    short out[2 * PATH_MAX_POINTS];
    run_against_frame(state, [&] {
        benchmark::DoNotOptimize(path_search(10, 10, 20, 20, grid, out, PATH_MAX_POINTS));
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_PathSearchBlockedGoal);

// A walkable goal walled in on a 32 x 32 map, where no two cells share a slot: the
// search expands every reachable cell before it fails, the most work one call can do.
void BM_PathSearchWalledGoal(benchmark::State& state)
{
    Altitude grid = open_grid(32, 32);
    for (int d = -1; d <= 1; ++d) {
        block(grid, 20 + d, 19);
        block(grid, 20 + d, 21);
        block(grid, 19, 20 + d);
        block(grid, 21, 20 + d);
    }
    short out[2 * PATH_MAX_POINTS];
    run_against_frame(state, [&] {
        benchmark::DoNotOptimize(path_search(5, 5, 20, 20, grid, out, PATH_MAX_POINTS));
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_PathSearchWalledGoal);

// ---- terrain mesh and lightmap atlas ---------------------------------------------

size_t mesh_bytes()
{
    static const size_t bytes = [] {
        size_t total = 0;
        for (const Ground::MeshGroup& g : ground().build_mesh(true, false))
            total += g.vertices.size() * sizeof(GroundVertex);
        return total;
    }();
    return bytes;
}

size_t atlas_bytes()
{
    static const size_t bytes = ground().build_lightmap_atlas().rgba.size();
    return bytes;
}

void BM_TerrainMesh400(benchmark::State& state)
{
    const Ground& g = ground();
    run_against_frame(state, [&] {
        auto groups = g.build_mesh(true, false);
        benchmark::DoNotOptimize(groups.data());
    });
    state.counters["output_MB"] = static_cast<double>(mesh_bytes()) / 1e6;
}
BENCHMARK(BM_TerrainMesh400)->Unit(benchmark::kMillisecond);

void BM_LightmapAtlas400(benchmark::State& state)
{
    const Ground& g = ground();
    run_against_frame(state, [&] {
        auto atlas = g.build_lightmap_atlas();
        benchmark::DoNotOptimize(atlas.rgba.data());
    });
    state.counters["output_MB"] = static_cast<double>(atlas_bytes()) / 1e6;
}
BENCHMARK(BM_LightmapAtlas400)->Unit(benchmark::kMillisecond);

void BM_TerrainMeshAndAtlas400(benchmark::State& state)
{
    const Ground& g = ground();
    run_against_frame(state, [&] {
        auto groups = g.build_mesh(true, false);
        auto atlas = g.build_lightmap_atlas();
        benchmark::DoNotOptimize(groups.data());
        benchmark::DoNotOptimize(atlas.rgba.data());
    });
    state.counters["output_MB"] = static_cast<double>(mesh_bytes() + atlas_bytes()) / 1e6;
}
BENCHMARK(BM_TerrainMeshAndAtlas400)->Unit(benchmark::kMillisecond);

// The baselines: writing as many bytes as the mesh and the atlas hold. Into fresh memory
// each time, as the builders do (page faults included), and into memory already in use,
// which shows the builders' own cost apart from the faults.
void BM_MemsetOutputSizeFreshMemory(benchmark::State& state)
{
    const size_t bytes = mesh_bytes() + atlas_bytes();
    run_against_frame(state, [&] {
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes]);
        std::memset(buffer.get(), 1, bytes);
        benchmark::DoNotOptimize(buffer.get());
    });
    state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_MemsetOutputSizeFreshMemory)->Unit(benchmark::kMillisecond);

void BM_MemsetOutputSizeMemoryInUse(benchmark::State& state)
{
    const size_t bytes = mesh_bytes() + atlas_bytes();
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes]);
    std::memset(buffer.get(), 0, bytes); // touched once, before the timing
    uint8_t value = 0;
    run_against_frame(state, [&] {
        std::memset(buffer.get(), ++value, bytes);
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
    });
    state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_MemsetOutputSizeMemoryInUse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
