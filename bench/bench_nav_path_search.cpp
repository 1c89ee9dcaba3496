// Route guidance cell search against the frame budget (16.7 ms at 60 frames per
// second), on a 512 x 512 map.
//
// frame_pct: the mean time of one call as a share of one frame budget, in percent.

#include "resources/altitude.h"
#include "resources/navigation.h"
#include "resources/pathfinding.h"

#include "frame_budget.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int SIZE = 512;

// ---- fixtures ----------------------------------------------------------------------

// An open 512 x 512 map whose cell (400, 400) is walkable but walled in.
Altitude walled_goal_grid()
{
    Altitude grid;
    grid.width = SIZE;
    grid.height = SIZE;
    grid.cells.resize(static_cast<size_t>(SIZE) * SIZE);
    for (Altitude::Cell& c : grid.cells)
        c.flags = ALTITUDE_WALKABLE;
    for (int y = 399; y <= 401; ++y)
        for (int x = 399; x <= 401; ++x)
            if (x != 400 || y != 400)
                grid.cells[static_cast<size_t>(x) + static_cast<size_t>(y) * SIZE].flags = 0x01;
    return grid;
}

const Altitude& grid()
{
    static const Altitude g = walled_goal_grid();
    return g;
}

// ---- searches ----------------------------------------------------------------------

// The unreachable goal: the search spends its whole budget of expanded nodes.
void BM_NavPathSearchUnreachable512(benchmark::State& state)
{
    const int max_nodes = static_cast<int>(state.range(0));
    if (!nav_path_search(10, 10, 400, 400, grid(), max_nodes).empty())
        state.SkipWithError("the walled goal was reached");
    run_against_frame(state, [&] { benchmark::DoNotOptimize(nav_path_search(10, 10, 400, 400, grid(), max_nodes)); });
}
BENCHMARK(BM_NavPathSearchUnreachable512)->Arg(NAV_MAX_NODES)->Arg(10000)->Unit(benchmark::kMillisecond);

// A reachable goal 390 cells away across the open map, for comparison.
void BM_NavPathSearchAcross512(benchmark::State& state)
{
    if (nav_path_search(10, 10, 400, 10, grid(), NAV_MAX_NODES).size() != 391)
        state.SkipWithError("the straight path is not 391 cells");
    run_against_frame(state,
                      [&] { benchmark::DoNotOptimize(nav_path_search(10, 10, 400, 10, grid(), NAV_MAX_NODES)); });
}
BENCHMARK(BM_NavPathSearchAcross512)->Unit(benchmark::kMillisecond);

// ---- per-frame guidance ------------------------------------------------------------

// Frames after the failed search while the player stands still: the failure is
// remembered, so a frame costs no search.
void BM_NavUpdateUnreachableStill(benchmark::State& state)
{
    Navigation navigation;
    navigation.set_target("m", 10, 10, "m", 400, 400);
    navigation.update("m", 10, 10, grid());
    run_against_frame(state, [&] {
        navigation.update("m", 10, 10, grid());
        benchmark::DoNotOptimize(navigation.path.data());
    });
}
BENCHMARK(BM_NavUpdateUnreachableStill);

} // namespace

BENCHMARK_MAIN();
