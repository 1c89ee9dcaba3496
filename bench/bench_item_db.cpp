// Parsing the item-info table (ItemDb::load_from_buffer over a generated 5 MB text of
// item blocks) against a memchr scan for the line feeds of the same bytes, the least
// any line reader must do.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENMAR_BENCH=ON -DQUENMAR_TESTS=OFF
//   cmake --build build/bench --target bench_item_db && build/bench/bench/bench_item_db 2>/dev/null
//
// load_from_buffer logs one line per run to standard error; redirect it.
#include "data/item_db.h"

#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

constexpr size_t TEXT_SIZE = 5u << 20;

// Blocks shaped like the game's table: display and resource names, a description list
// of a few lines, a nested list of another key, slot and class numbers.
const std::string& item_text()
{
    static const std::string text = [] {
        std::string t = "tbl = {\n";
        for (unsigned id = 500; t.size() < TEXT_SIZE; ++id) {
            const std::string n = std::to_string(id);
            t += "\t[" + n + "] = {\n";
            t += "\t\tunidentifiedDisplayName = \"Unknown Item " + n + "\",\n";
            t += "\t\tunidentifiedResourceName = \"\xB9\xDA\xBD\xBA_" + n + "\",\n";
            t += "\t\tunidentifiedDescriptionName = {\n\t\t\t\"Can be identified with a magnifier.\"\n\t\t},\n";
            t += "\t\tidentifiedDisplayName = \"Item " + n + "\",\n";
            t += "\t\tidentifiedResourceName = \"\xB9\xDA\xBD\xBA_" + n + "\",\n";
            t += "\t\tidentifiedDescriptionName = {\n";
            t += "\t\t\t\"A description line of item " + n + ".\",\n";
            t += "\t\t\t\"^0000ffClass :^000000 Etc\",\n";
            t += "\t\t\t\"Weight :^777777 " + std::to_string(id % 100) + "^000000\"\n";
            t += "\t\t},\n";
            t += "\t\tEffectList = {\n\t\t\t1,\n\t\t\t2\n\t\t},\n";
            t += "\t\tslotCount = " + std::to_string(id % 5) + ",\n";
            t += "\t\tClassNum = " + std::to_string(id % 30) + "\n";
            t += "\t},\n";
        }
        t += "}\n";
        return t;
    }();
    return text;
}

void BM_ItemDbLoadFromBuffer(benchmark::State& state)
{
    const std::string& text = item_text();
    ItemDb db;
    for (auto _ : state) {
        const size_t n = db.load_from_buffer(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "bench");
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["items"] = static_cast<double>(db.size());
}
BENCHMARK(BM_ItemDbLoadFromBuffer)->Unit(benchmark::kMillisecond);

// Baseline: find every line feed with memchr.
void BM_MemchrLines(benchmark::State& state)
{
    const std::string& text = item_text();
    for (auto _ : state) {
        size_t lines = 0;
        const char* p = text.data();
        const char* const end = p + text.size();
        while (const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
            ++lines;
            p = static_cast<const char*>(lf) + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_MemchrLines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
