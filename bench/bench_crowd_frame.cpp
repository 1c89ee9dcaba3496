// The client's whole frame with a crowd in view, as a player sees it: the real Quenmar frame
// (run_frame: events, network poll, the world passes with the sun shadow, the water
// reflection, the entity pass's colour and depth-only drawing, post-processing, then the
// interface with the name plates) into a 1280 x 720 window, default settings, on the sample
// map, logged in through the local game server of tools/ over loopback, which spawns N
// monsters that hold still (N = 3, 30, 120, 500; beyond six they fill the cells around the
// spawn point).
//
// Counters per frame (averages over the measured frames):
//   draws        every GL draw call of the frame (the interface's included)
//   sprite_draws draws with the sprite program in use (entity colour, depth and reflection)
//   gui_draws    draws of the interface back end (name plates, windows)
//   gl_calls     every GL call of the frame
//   cpu_ms       main-thread CPU time of the frame (the rasteriser's threads not included);
//                cpu_min_ms and cpu_median_ms of the measured frames (a busy machine stretches some)
//   wall_ms      wall-clock time of the frame
//   on_screen    entities with a pick record this frame (drawn and in view)
// Baseline: the 16.7 ms frame budget (frame_pct of cpu_ms).
//
// Needs an X display (Xvfb) and LIBGL_ALWAYS_SOFTWARE=1 for Mesa's software rasteriser. Run:
//   build/bench/bench/bench_crowd_frame --benchmark_counters_tabular=true
// With QUENMAR_BENCH_PROGRESS set each measured frame's figures go to standard error. On a
// busy machine the rasteriser makes a frame take minutes; LP_NO_RAST=1 has Mesa's software
// renderer set up and bin every draw on the main thread as always but skip the rasteriser
// threads' work, which leaves the main thread's work (what cpu_ms measures) as it is.
#include "gl_call_counter.h"

#include "client_frame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using client_frame::enter_map;
using client_frame::make_run_folder;
using client_frame::ServerThread;

constexpr int WARM_FRAMES = 5;      // sprites loaded, looks resolved, the camera settled
constexpr int MEASURED_FRAMES = 10; // per crowd size (a frame takes seconds under the software rasteriser)

double thread_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The client's start-up (client_frame.h) with the GL call counters hooked in.
bool start_client(Game& g, const std::filesystem::path& folder, std::string& why)
{
    return client_frame::start_client(g, folder, why, gl_count::install_client_hooks, gl_count::install_gui_hooks);
}

void BM_CrowdFrame(benchmark::State& state)
{
    const int monsters = static_cast<int>(state.range(0));
    const std::filesystem::path folder = make_run_folder();
    std::error_code ec;
    if (folder.empty() || (std::filesystem::current_path(folder, ec), ec)) {
        state.SkipWithError("no run folder");
        return;
    }
    sample_world::write(folder);
    ServerThread server(monsters);
    std::string why;
    if (!server.start(why)) {
        state.SkipWithError(("server: " + why).c_str());
        return;
    }
    auto g = std::make_unique<Game>();
    if (!start_client(*g, folder, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    if (!enter_map(*g, server.port(), static_cast<size_t>(monsters), why)) {
        state.SkipWithError(why.c_str());
        shutdown(*g);
        return;
    }
    for (int i = 0; i < WARM_FRAMES; ++i)
        run_frame(*g);

    gl_count::g_counts.tracked_program = g->world.sprites.shader.program;
    double cpu = 0, wall = 0, draws = 0, sprite_draws = 0, gui_draws = 0, calls = 0, on_screen = 0;
    std::vector<double> frame_cpu;
    for (auto _ : state) {
        gl_count::reset();
        const double cpu0 = thread_cpu_ms();
        const auto wall0 = std::chrono::steady_clock::now();
        if (!run_frame(*g)) { // the process was asked to end (the window library turns signals into a quit)
            state.SkipWithError("quit");
            break;
        }
        frame_cpu.push_back(thread_cpu_ms() - cpu0);
        cpu += frame_cpu.back();
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
        draws += static_cast<double>(gl_count::g_counts.draws);
        sprite_draws += static_cast<double>(gl_count::g_counts.tracked_draws);
        gui_draws += static_cast<double>(gl_count::g_counts.gui_draws);
        calls += static_cast<double>(gl_count::g_counts.calls);
        on_screen += static_cast<double>(g->entity_state.entity_hits.size());
        if (std::getenv("QUENMAR_BENCH_PROGRESS"))
            std::fprintf(stderr, "monsters %d: draws %llu, sprite draws %llu, calls %llu, cpu %.2f ms\n", monsters,
                         static_cast<unsigned long long>(gl_count::g_counts.draws),
                         static_cast<unsigned long long>(gl_count::g_counts.tracked_draws),
                         static_cast<unsigned long long>(gl_count::g_counts.calls), frame_cpu.back());
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["draws"] = draws / n;
    state.counters["sprite_draws"] = sprite_draws / n;
    state.counters["gui_draws"] = gui_draws / n;
    state.counters["gl_calls"] = calls / n;
    state.counters["cpu_ms"] = cpu / n;
    if (!frame_cpu.empty()) {
        std::sort(frame_cpu.begin(), frame_cpu.end());
        state.counters["cpu_min_ms"] = frame_cpu.front();
        state.counters["cpu_median_ms"] = frame_cpu[frame_cpu.size() / 2];
    }
    state.counters["wall_ms"] = wall / n;
    state.counters["frame_pct"] = cpu / n / (1000.0 / 60.0) * 100.0;
    state.counters["on_screen"] = on_screen / n;
    gl_count::g_counts.tracked_program = 0;
    shutdown(*g);
    g.reset();
    server.stop();
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_CrowdFrame)
    ->ArgName("monsters")
    ->Arg(3)
    ->Arg(30)
    ->Arg(120)
    ->Arg(500)
    ->Iterations(MEASURED_FRAMES)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
