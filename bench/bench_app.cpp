// The game loop's own costs against the 16.7 ms frame budget: the pacing of a frame with
// nothing to draw (the frame-cap decision and its clock reads), and the start-up work up to
// the first frame with the sample world (opening the archives and loading every table; the
// window and GUI are not part of it).
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENMAR_BENCH=ON -DQUENMAR_TESTS=OFF
//   cmake --build build/bench --target bench_app && build/bench/bench/bench_app
#include "app/asset_reader.h"
#include "app/pacing.h"
#include "frame_budget.h"
#include "resources/tbx_crypto.h"
#include "sample_world.h"
#include "services/log.h"

#include <SDL2/SDL.h>

#include <filesystem>

namespace {

void BM_FramePacingUncapped(benchmark::State& state)
{
    uint32_t prev = 1;
    run_against_frame(state, [&] {
        apply_frame_cap(0, prev);
        benchmark::DoNotOptimize(frame_cap_plan(60, SDL_GetTicks(), prev));
        prev = SDL_GetTicks();
    });
}
BENCHMARK(BM_FramePacingUncapped);

void BM_StartupGameDataSampleWorld(benchmark::State& state)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "quenmar_bench_app";
    sample_world::write(dir);
    log_open((dir / "bench.log").string().c_str());
    tbx::KeyMaterial material = tbx::default_key_material();
    const tbx::Key& key = tbx::shared_key(material);
    run_against_frame(state, [&] {
        GameArchives archives;
        GameData data;
        resolve_archive_paths(archives, [folder = dir.string() + "/"](const char* name) { return folder + name; });
        benchmark::DoNotOptimize(load_game_data(archives, data, key, {}));
    });
    log_close();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StartupGameDataSampleWorld)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
