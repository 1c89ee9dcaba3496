// Map-phase packet processing against the frame budget (16.7 ms at 60 frames per second):
//   - a 64 KiB burst of small packets, taken in one call and in 8 polls of 8 KiB (what one TCP
//     read delivers per poll);
//   - a crowd of 2,000 objects on a walk grid with 200 packets a frame (walks expanded into cell
//     paths, stops, turns, emotions), one poll per frame.
//
// Run with standard error sent to /dev/null (every packet logs a line).
//
// frame_pct: the mean time of one poll as a share of one frame budget, in percent.

#include "net/kesh_net.h"
#include "resources/altitude.h"
#include "services/log.h"
#include "support/byte_writer.h"
#include "support/kesh_net_probe.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using test_support::ByteWriter;

constexpr double FRAME_SECONDS = 1.0 / 60.0;
constexpr uint32_t AID = 2000001;

KeshNet::TimePoint s_now = KeshNet::TimePoint(std::chrono::hours(1));
KeshNet::TimePoint bench_now() { return s_now; }

void put_pos(ByteWriter& w, uint16_t x, uint16_t y)
{
    w.u8(static_cast<uint8_t>(x >> 2)).u8(static_cast<uint8_t>((x << 6) | ((y >> 4) & 0x3F)));
    w.u8(static_cast<uint8_t>(y << 4));
}

void put_move(ByteWriter& w, uint16_t fx, uint16_t fy, uint16_t tx, uint16_t ty)
{
    w.u8(static_cast<uint8_t>(fx >> 2)).u8(static_cast<uint8_t>((fx << 6) | ((fy >> 4) & 0x3F)));
    w.u8(static_cast<uint8_t>((fy << 4) | ((tx >> 6) & 0x0F))).u8(static_cast<uint8_t>((tx << 2) | ((ty >> 8) & 3)));
    w.u8(static_cast<uint8_t>(ty)).u8(0);
}

// 0x09FF idle spawn of a monster.
void spawn(ByteWriter& w, uint32_t id, uint16_t x, uint16_t y)
{
    w.u16(0x09FF).u16(104).u8(5).u32(id).u32(0).u16(150).zeros(8).u16(1002).zeros(33).u8(0);
    put_pos(w, x, y);
    w.zeros(2).u8(0).u16(10).zeros(2).u32(100).u32(100).u8(0).zeros(2).fixed("Monster", 24);
}

// The mean time of one poll (polls_per_iteration polls per iteration) as a share of one frame
// budget, in percent.
void report_frame_pct(benchmark::State& state, std::chrono::steady_clock::time_point started, int polls_per_iteration)
{
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    const double polls =
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations())) * polls_per_iteration;
    state.counters["frame_pct"] = elapsed.count() / polls / FRAME_SECONDS * 100.0;
}

KeshNet& game_net()
{
    static KeshNet* net = [] {
        // Every packet writes its log line, as in the game: to a log file and standard error.
        static const std::string log_path = (std::filesystem::temp_directory_path() / "bench_map_phase.log").string();
        if (!std::getenv("BENCH_NO_LOG_FILE"))
            log_open(log_path.c_str());
        auto* n = new KeshNet();
        n->clock_ = &bench_now;
        n->use_websocket_ = true; // no gateway connection: requests are dropped
        n->account_.account_id = AID;
        n->character_.entity_id = AID;
        KeshNetProbe::set_state(*n, IN_GAME);
        return n;
    }();
    return *net;
}

Altitude& crowd_grid()
{
    static Altitude g = [] {
        Altitude a;
        a.width = 256;
        a.height = 256;
        a.cells.resize(256 * 256);
        std::mt19937 rng(7);
        for (auto& c : a.cells)
            c.flags = (rng() % 10 == 0) ? 0 : ALTITUDE_WALKABLE;
        return a;
    }();
    return g;
}

// ---- 64 KiB of small packets ---------------------------------------------------------

std::vector<uint8_t> burst_bytes()
{
    ByteWriter w;
    std::mt19937 rng(1);
    while (w.size() < 65536 - 32) {
        const uint32_t id = 1000 + rng() % 50;
        switch (rng() % 4) {
        case 0:
            w.u16(0x009C).u32(id).u16(0).u8(static_cast<uint8_t>(rng() % 8));
            break;
        case 1:
            w.u16(0x0088).u32(id).u16(static_cast<uint16_t>(rng() % 200)).u16(static_cast<uint16_t>(rng() % 200));
            break;
        case 2:
            w.u16(0x00C0).u32(id).u8(static_cast<uint8_t>(rng() % 30));
            break;
        default:
            w.u16(0x007F).u32(rng());
            break;
        }
    }
    return w.take();
}

void prepare_fifty()
{
    KeshNet& net = game_net();
    net.world_.entities.clear();
    net.altitude_ = nullptr;
    ByteWriter w;
    for (uint32_t i = 0; i < 50; ++i)
        spawn(w, 1000 + i, static_cast<uint16_t>(10 + i), 20);
    KeshNetProbe::rx(net) = w.take();
    KeshNetProbe::process_map(net);
}

void BM_Burst64KiBOneCall(benchmark::State& state)
{
    prepare_fifty();
    KeshNet& net = game_net();
    const std::vector<uint8_t> burst = burst_bytes();
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        KeshNetProbe::rx(net) = burst;
        KeshNetProbe::process_map(net);
        if (!KeshNetProbe::rx(net).empty() || net.state() != IN_GAME)
            state.SkipWithError("burst not consumed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(burst.size()));
    report_frame_pct(state, started, 1);
}
BENCHMARK(BM_Burst64KiBOneCall)->Unit(benchmark::kMicrosecond);

void BM_Burst64KiBEightPolls(benchmark::State& state)
{
    prepare_fifty();
    KeshNet& net = game_net();
    const std::vector<uint8_t> burst = burst_bytes();
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (size_t at = 0; at < burst.size(); at += 8192) {
            const size_t n = std::min<size_t>(8192, burst.size() - at);
            KeshNetProbe::rx(net).insert(KeshNetProbe::rx(net).end(), burst.begin() + static_cast<std::ptrdiff_t>(at),
                                         burst.begin() + static_cast<std::ptrdiff_t>(at + n));
            KeshNetProbe::process_map(net);
        }
        if (!KeshNetProbe::rx(net).empty() || net.state() != IN_GAME)
            state.SkipWithError("burst not consumed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(burst.size()));
    // Per poll: eight polls each iteration.
    report_frame_pct(state, started, 8);
}
BENCHMARK(BM_Burst64KiBEightPolls)->Unit(benchmark::kMicrosecond);

// ---- 2,000 objects, 200 packets a frame ------------------------------------------------

void BM_Crowd2000With200PacketsAFrame(benchmark::State& state)
{
    KeshNet& net = game_net();
    net.world_.entities.clear();
    net.altitude_ = &crowd_grid();
    std::mt19937 rng(3);
    {
        ByteWriter w;
        for (uint32_t i = 0; i < 2000; ++i)
            spawn(w, 5000 + i, static_cast<uint16_t>(rng() % 256), static_cast<uint16_t>(rng() % 256));
        KeshNetProbe::rx(net) = w.take();
        KeshNetProbe::process_map(net);
    }
    // 64 prepared frames of 200 packets: half walks of up to 8 cells, then stops, turns and emotions.
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < 64; ++f) {
        ByteWriter w;
        for (int i = 0; i < 200; ++i) {
            const uint32_t id = 5000 + rng() % 2000;
            const uint16_t x = static_cast<uint16_t>(8 + rng() % 240);
            const uint16_t y = static_cast<uint16_t>(8 + rng() % 240);
            switch (i % 4) {
            case 0:
            case 1:
                w.u16(0x0086).u32(id);
                put_move(w, x, y, static_cast<uint16_t>(x + rng() % 17 - 8), static_cast<uint16_t>(y + rng() % 17 - 8));
                w.u32(0);
                break;
            case 2:
                w.u16(0x0088).u32(id).u16(x).u16(y);
                break;
            default:
                if (rng() % 2)
                    w.u16(0x009C).u32(id).u16(0).u8(static_cast<uint8_t>(rng() % 8));
                else
                    w.u16(0x00C0).u32(id).u8(1);
                break;
            }
        }
        frames.push_back(w.take());
    }
    size_t frame = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        KeshNetProbe::rx(net) = frames[frame++ % frames.size()];
        s_now += std::chrono::microseconds(16667);
        KeshNetProbe::process_map(net);
    }
    if (net.world_.entities.size() != 2000)
        state.SkipWithError("entities lost");
    report_frame_pct(state, started, 1);
}
BENCHMARK(BM_Crowd2000With200PacketsAFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
