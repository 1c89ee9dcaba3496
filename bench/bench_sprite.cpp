// Sprite decode throughput against a memcpy of the same output size.
//
// Each case decodes one sheet of 64 frames of 128 × 128 pixels (about a million pixels)
// with Sprite::load; "MPix/s" is decoded pixels per second in millions. BM_MemcpyOutput
// copies the RGBA bytes that decoding writes (64 × 128 × 128 × 4), the floor for any
// decoder that writes its output once.
//
// Each decode case and the memcpy run twice: /no_trim:0 with glibc's allocator as it comes, and
// /no_trim:1 with its heap trimming switched off for the run. Freeing a whole sheet can
// leave more than the trim threshold free at the top of the heap, which glibc hands back
// to the system, so the next load faults every page in again; on a virtual machine those
// faults can cost more than the decoding itself.
#include "resources/sprite.h"

#include "support/byte_writer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <malloc.h>
#include <vector>

namespace {

constexpr int FRAMES = 64;
constexpr int SIDE = 128;
constexpr double PIXELS = double(FRAMES) * SIDE * SIDE;

// A character-like frame: a transparent border around an opaque blob of varied indices.
std::vector<uint8_t> frame_indices(int seed)
{
    std::vector<uint8_t> px(SIDE * SIDE, 0);
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            const int dx = x - SIDE / 2, dy = y - SIDE / 2;
            if (dx * dx + dy * dy < (SIDE / 3) * (SIDE / 3))
                px[y * SIDE + x] = static_cast<uint8_t>(1 + (x * 7 + y * 13 + seed) % 255);
        }
    return px;
}

std::vector<uint8_t> zero_runs(const std::vector<uint8_t>& in)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < in.size();) {
        if (in[i]) {
            out.push_back(in[i++]);
            continue;
        }
        size_t run = 0;
        while (i < in.size() && in[i] == 0 && run < 255) {
            ++run;
            ++i;
        }
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(run));
    }
    return out;
}

enum class Kind { ZeroRun, Plain, Rgba };

std::vector<uint8_t> make_sheet(Kind kind)
{
    test_support::ByteWriter w;
    w.raw("SP").u8(kind == Kind::Plain ? 0 : 1).u8(2); // version 2.0 or 2.1
    w.u16(kind == Kind::Rgba ? 0 : FRAMES).u16(kind == Kind::Rgba ? FRAMES : 0);
    for (int f = 0; f < FRAMES; ++f) {
        const std::vector<uint8_t> px = frame_indices(f);
        w.u16(SIDE).u16(SIDE);
        if (kind == Kind::Plain) {
            w.raw(px);
        } else if (kind == Kind::ZeroRun) {
            const std::vector<uint8_t> block = zero_runs(px);
            w.u16(static_cast<uint16_t>(block.size())).raw(block);
        } else {
            for (uint8_t i : px)
                w.u8(i ? 255 : 0).u8(i).u8(static_cast<uint8_t>(i * 3)).u8(static_cast<uint8_t>(i * 5));
        }
    }
    std::vector<uint8_t> palette(1024);
    for (int i = 0; i < 1024; ++i)
        palette[i] = static_cast<uint8_t>(i * 37);
    w.raw(palette);
    return w.take();
}

// Heap trimming off while one lives (glibc's default threshold is 128 KiB).
struct NoTrim {
    explicit NoTrim(bool on) : on_(on)
    {
        if (on_)
            mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    ~NoTrim()
    {
        if (on_)
            mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    }
    bool on_;
};

void decode(benchmark::State& state, Kind kind, bool keep)
{
    const std::vector<uint8_t> sheet = make_sheet(kind);
    NoTrim no_trim(state.range(0) != 0);
    for (auto _ : state) {
        Sprite s{};
        s.load(sheet, keep);
        benchmark::DoNotOptimize(s.frames.data());
        benchmark::ClobberMemory();
    }
    state.counters["MPix/s"] = benchmark::Counter(PIXELS * state.iterations() / 1e6, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(PIXELS * 4) * state.iterations());
}

void BM_SpriteDecodeZeroRun(benchmark::State& state) { decode(state, Kind::ZeroRun, false); }
void BM_SpriteDecodeZeroRunKeep(benchmark::State& state) { decode(state, Kind::ZeroRun, true); }
void BM_SpriteDecodePlain(benchmark::State& state) { decode(state, Kind::Plain, false); }
void BM_SpriteDecodeRgba(benchmark::State& state) { decode(state, Kind::Rgba, false); }

void BM_SpriteReapplyPalette(benchmark::State& state)
{
    Sprite s{};
    s.load(make_sheet(Kind::ZeroRun), true);
    std::vector<uint8_t> other(1024, 99);
    for (auto _ : state) {
        s.reapply_palette(other.data());
        benchmark::DoNotOptimize(s.frames.data());
        benchmark::ClobberMemory();
    }
    state.counters["MPix/s"] = benchmark::Counter(PIXELS * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// The same output, written by memcpy into freshly allocated frames as the decoder does.
void BM_MemcpyOutput(benchmark::State& state)
{
    const std::vector<uint8_t> source(static_cast<size_t>(SIDE) * SIDE * 4, 7);
    NoTrim no_trim(state.range(0) != 0);
    for (auto _ : state) {
        std::vector<std::vector<uint8_t>> frames(FRAMES);
        for (auto& f : frames) {
            f.resize(source.size());
            std::memcpy(f.data(), source.data(), source.size());
        }
        benchmark::DoNotOptimize(frames.data());
        benchmark::ClobberMemory();
    }
    state.counters["MPix/s"] = benchmark::Counter(PIXELS * state.iterations() / 1e6, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(PIXELS * 4) * state.iterations());
}

BENCHMARK(BM_SpriteDecodeZeroRun)->ArgName("no_trim")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpriteDecodeZeroRunKeep)->ArgName("no_trim")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpriteDecodePlain)->ArgName("no_trim")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpriteDecodeRgba)->ArgName("no_trim")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpriteReapplyPalette)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyOutput)->ArgName("no_trim")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
