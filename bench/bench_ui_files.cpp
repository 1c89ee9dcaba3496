// Loading "settings.ini": the file the client saves (the baseline, about 4 KB) against a
// hostile 20 MiB file of empty lines, which is read only up to the size bound of the
// interface's files. Counters: the file's size and the bytes allocated per load, which stay
// near the baseline's however large the file is.
#include "alloc_counter.h"
#include "ui/settings.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

void load(benchmark::State& state, const std::string& text)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "bench_settings.ini";
    std::ofstream(path, std::ios::binary) << text;
    uint64_t bytes = 0;
    for (auto _ : state) {
        const uint64_t before = s_allocated_bytes.load();
        benchmark::DoNotOptimize(settings_load(path));
        bytes = s_allocated_bytes.load() - before;
    }
    state.counters["file_bytes"] = static_cast<double>(text.size());
    state.counters["alloc_bytes"] = static_cast<double>(bytes);
    std::filesystem::remove(path);
}

void BM_SettingsLoadSaved(benchmark::State& state) { load(state, settings_format(AppSettings())); }
BENCHMARK(BM_SettingsLoadSaved)->Unit(benchmark::kMicrosecond);

void BM_SettingsLoadEmptyLines20MiB(benchmark::State& state) { load(state, std::string(20u << 20, '\n')); }
BENCHMARK(BM_SettingsLoadEmptyLines20MiB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
