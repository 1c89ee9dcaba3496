#pragma once

// The frame budget that per-frame work is measured against: 16.7 ms at 60 frames per
// second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

constexpr double FRAME_SECONDS = 1.0 / 60.0;

// Runs body once per iteration and reports the mean time per call as a share of one
// frame budget, in percent (the counter frame_pct).
template <typename Body> void run_against_frame(benchmark::State& state, Body body)
{
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    double per_call = elapsed.count() / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["frame_pct"] = per_call / FRAME_SECONDS * 100.0;
}
