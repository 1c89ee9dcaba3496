#pragma once

// The prewarm loop of the texture caches in this folder: every key of a table is fetched
// once, up front, and the hits and misses are counted for the cache's log line.

#include <chrono>
#include <functional>

struct PrewarmCounts {
    int loaded = 0;  // fetches that gave a texture
    int missed = 0;  // fetches that gave 0
    double ms = 0.0; // wall time of the whole loop, milliseconds
};

// Calls fetch(key) for every key of table (a map), in its order; a non-zero result counts
// as loaded, 0 as missed. progress(done, total), when set, follows every 100th key.
template <typename Table, typename Fetch>
PrewarmCounts prewarm_table(const Table& table, Fetch&& fetch, const std::function<void(int, int)>& progress)
{
    const auto start = std::chrono::steady_clock::now();
    const int total = static_cast<int>(table.size());
    PrewarmCounts counts;
    int done = 0;
    for (const auto& entry : table) {
        if (fetch(entry.first) != 0)
            ++counts.loaded;
        else
            ++counts.missed;
        ++done;
        if (done % 100 == 0 && progress)
            progress(done, total);
    }
    counts.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return counts;
}
