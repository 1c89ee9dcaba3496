// The client's whole frame with a crowd in view, as a player sees it: the real Quenmar frame
// (run_frame: events, network poll, the world passes with the sun shadow, the water
// reflection, the entity pass's colour and depth-only drawing, post-processing, then the
// interface with the name plates) into a 1280 x 720 window, default settings, on the sample
// map, logged in through the local game server of tools/ over loopback, which spawns N
// monsters that hold still (N = 3, 30, 120, 500; beyond six they fill the cells around the
// spawn point). Mesa's software rasteriser runs as in a player's session: its threads draw
// while the main thread goes on, and the main thread pays whatever waits that costs it.
//
// The measured frames alternate: MEASURED_FRAMES give the frame figures, as many more time
// each of their sprite draws (two thread-clock reads around each, system calls that the
// player's frame does not make) for the draw_* figures.
//
// Counters per frame:
//   draws          every GL draw call of the frame (the interface's included), average
//   sprite_draws   draws with the sprite program in use (entity colour, depth and reflection)
//   gui_draws      draws of the interface back end (name plates, windows)
//   gl_calls       every GL call of the frame
//   cpu_median_ms  main-thread CPU time of the frame, median of the measured frames (the
//                  rasteriser's threads not included; cpu_min_ms the least)
//   wall_ms        wall-clock time of the frame, average
//   draw_early_us  main-thread CPU time of one sprite draw call, mean over the first
//                  TIMED_DRAWS sprite draws of every timed frame
//   draw_late_us   the same over the last TIMED_DRAWS sprite draws of every frame: equal to
//                  draw_early_us when no draw pays for earlier ones
//   draw_1_30_us   main-thread CPU time of one sprite draw call, mean over sprite draws 1 to
//                  SPLIT_DRAW of every timed frame; draw_31_up_us the same over the later
//                  ones (0 when a frame has no more): a draw that costs more once a frame has
//                  made many shows as draw_31_up_us above draw_1_30_us
//   on_screen      entities with a pick record this frame (drawn and in view)
// Baselines: the 8 ms main-thread budget of a frame on the software rasteriser (budget_pct
// of cpu_median_ms); the early sprite draws of the same frames for the late ones; and this
// bench built from an earlier commit of the client, run in turn with this one (A, B, A, B)
// so that both see the machine's load.
//
// Needs an X display (Xvfb) and LIBGL_ALWAYS_SOFTWARE=1 for Mesa's software rasteriser. Run:
//   build/bench/bench/bench_crowd_frame --benchmark_counters_tabular=true
// With QUENMAR_BENCH_PROGRESS set each measured frame's figures go to standard error. On a
// busy machine a frame takes seconds; the run takes minutes.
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
#include <string>
#include <vector>

namespace {

// ==== Set-up: a client in the world of the local server (shared by the frame benches) ========

constexpr int WIDTH = 1280, HEIGHT = 720;
constexpr int WARM_FRAMES = 5;      // sprites loaded, looks resolved, the camera settled
constexpr int MEASURED_FRAMES = 10; // per crowd size, and as many timed frames

double thread_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// ==== The measurement ============================================================================

constexpr size_t TIMED_DRAWS = 10; // sprite draws timed at each end of a frame
constexpr size_t SPLIT_DRAW = 30;  // the last sprite draw of a frame's first part

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double mean(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

// The figures of the measured frames.
struct Figures {
    double wall = 0, draws = 0, sprite_draws = 0, gui_draws = 0, calls = 0, on_screen = 0;
    std::vector<double> frame_cpu, early, late, first_part, second_part;

    void report(benchmark::State& state) const
    {
        if (frame_cpu.empty())
            return;
        const double n = static_cast<double>(frame_cpu.size());
        state.counters["draws"] = draws / n;
        state.counters["sprite_draws"] = sprite_draws / n;
        state.counters["gui_draws"] = gui_draws / n;
        state.counters["gl_calls"] = calls / n;
        state.counters["cpu_min_ms"] = *std::min_element(frame_cpu.begin(), frame_cpu.end());
        state.counters["cpu_median_ms"] = median(frame_cpu);
        state.counters["budget_pct"] = median(frame_cpu) / 8.0 * 100.0;
        state.counters["draw_early_us"] = mean(early);
        state.counters["draw_late_us"] = mean(late);
        state.counters["draw_1_30_us"] = mean(first_part);
        state.counters["draw_31_up_us"] = mean(second_part);
        state.counters["wall_ms"] = wall / n;
        state.counters["on_screen"] = on_screen / n;
    }
};

void BM_CrowdFrame(benchmark::State& state)
{
    const int monsters = static_cast<int>(state.range(0));
    const std::filesystem::path folder = client_frame::make_run_folder();
    std::error_code ec;
    if (folder.empty() || (std::filesystem::current_path(folder, ec), ec)) {
        state.SkipWithError("no run folder");
        return;
    }
    sample_world::write(folder);
    ServerThread server(monsters, true);
    std::string why;
    if (!server.start(why)) {
        state.SkipWithError(("server: " + why).c_str());
        return;
    }
    auto g = std::make_unique<Game>();
    if (!client_frame::start_client(*g, folder, why, gl_count::install_client_hooks, gl_count::install_gui_hooks)) {
        state.SkipWithError(why.c_str());
        return;
    }
    if (!client_frame::enter_map(*g, server.port(), static_cast<size_t>(monsters), why)) {
        state.SkipWithError(why.c_str());
        shutdown(*g);
        return;
    }
    for (int i = 0; i < WARM_FRAMES; ++i)
        run_frame(*g);

    gl_count::g_counts.tracked_program = g->world.sprites.shader.program;
    Figures f;
    int frame = 0;
    for (auto _ : state) {
        // Every other frame times its sprite draws; the frame figures come from the others,
        // free of the two clock reads (system calls) around each timed draw.
        const bool timing = frame++ % 2 == 1;
        gl_count::g_counts.time_tracked = timing;
        gl_count::reset();
        const double cpu0 = thread_cpu_ms();
        const auto wall0 = std::chrono::steady_clock::now();
        if (!run_frame(*g)) { // the process was asked to end (the window library turns signals into a quit)
            state.SkipWithError("quit");
            break;
        }
        const double cpu = thread_cpu_ms() - cpu0;
        const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
        const gl_count::Counts& k = gl_count::g_counts;
        if (!timing) {
            f.frame_cpu.push_back(cpu);
            f.wall += wall;
            f.draws += static_cast<double>(k.draws);
            f.sprite_draws += static_cast<double>(k.tracked_draws);
            f.gui_draws += static_cast<double>(k.gui_draws);
            f.calls += static_cast<double>(k.calls);
            f.on_screen += static_cast<double>(g->entity_state.entity_hits.size());
            if (std::getenv("QUENMAR_BENCH_PROGRESS"))
                std::fprintf(stderr, "monsters %d: draws %llu, sprite draws %llu, calls %llu, cpu %.2f ms\n", monsters,
                             static_cast<unsigned long long>(k.draws), static_cast<unsigned long long>(k.tracked_draws),
                             static_cast<unsigned long long>(k.calls), cpu);
            continue;
        }
        const std::vector<double>& t = k.tracked_draw_us;
        const auto n = static_cast<std::ptrdiff_t>(std::min(TIMED_DRAWS, t.size() / 2)); // the ends never overlap
        f.early.insert(f.early.end(), t.begin(), t.begin() + n);
        f.late.insert(f.late.end(), t.end() - n, t.end());
        const auto split = static_cast<std::ptrdiff_t>(std::min(SPLIT_DRAW, t.size()));
        f.first_part.insert(f.first_part.end(), t.begin(), t.begin() + split);
        f.second_part.insert(f.second_part.end(), t.begin() + split, t.end());
        if (std::getenv("QUENMAR_BENCH_PROGRESS"))
            std::fprintf(stderr, "monsters %d, timed draws: sprite draw early %.0f us, late %.0f us\n", monsters,
                         mean({t.begin(), t.begin() + n}), mean({t.end() - n, t.end()}));
    }
    f.report(state);
    gl_count::g_counts.time_tracked = false;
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
    ->Iterations(2 * MEASURED_FRAMES)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
