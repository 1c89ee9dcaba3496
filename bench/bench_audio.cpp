// Sound-effect load and the onset decoder, against the frame budget and real time.
//
// BM_OneShotStorm: 10 s of play at 60 frames per second with 200 one-shots a second of a
// cached 0.5 s sound (so about 100 voices live at once), rendered through a loopback
// engine. Reported: update_us (SfxPlayer::update per frame, the game loop's cost),
// update_frame_pct (that against the 16.7 ms frame budget), mixer_cpu_pct (time the
// mixer spent per second of sound: the device thread's load) and live_voices.
//
// BM_OnsetDecodeMp3: analyze_audio_spikes on a 10 s 44.1 kHz MP3 (decode to mono at
// 22050 Hz plus the analysis). realtime_x is seconds of sound per second of work.
#include "audio/audio_spikes.h"
#include "audio/sfx.h"
#include "frame_budget.h"
#include "support/wav_writer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::filesystem::path bench_dir()
{
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quenmar-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

void BM_OneShotStorm(benchmark::State& state)
{
    const std::filesystem::path hit = bench_dir() / "hit.wav";
    test_support::write_wav(hit, test_support::sine(700, 0.5, 0.2f, 44100), 1, 44100);
    audio::EngineConfig config;
    config.loopback = true;
    config.loopback_rate = 48000;
    const size_t frame_samples = 48000 / 60;
    std::vector<float> out(frame_samples * 2);
    double update_seconds = 0, audio_seconds = 0;
    size_t updates = 0, live = 0;
    uint64_t mix_ns = 0;
    for (auto _ : state) {
        SfxPlayer player;
        if (!player.init(config)) {
            state.SkipWithError("no loopback device");
            return;
        }
        double due = 0;
        for (int frame = 0; frame < 600; ++frame) {
            for (due += 200.0 / 60.0; due >= 1.0; due -= 1.0)
                player.play_path(hit.string(), 0.3f);
            player.engine()->render(out.data(), frame_samples);
            const auto t0 = std::chrono::steady_clock::now();
            player.update();
            update_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            ++updates;
            if (frame == 599)
                live = player.oneshot_count();
        }
        audio_seconds += 10.0;
        mix_ns += player.engine()->stats().mix_nanoseconds;
        player.shutdown();
    }
    const double per_update = update_seconds / static_cast<double>(updates);
    state.counters["update_us"] = per_update * 1e6;
    state.counters["update_frame_pct"] = per_update / FRAME_SECONDS * 100.0;
    state.counters["mixer_cpu_pct"] = static_cast<double>(mix_ns) * 1e-9 / audio_seconds * 100.0;
    state.counters["live_voices"] = static_cast<double>(live);
}
BENCHMARK(BM_OneShotStorm)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OnsetDecodeMp3(benchmark::State& state)
{
    const std::filesystem::path wav = bench_dir() / "thunder.wav";
    const std::filesystem::path mp3 = bench_dir() / "thunder.mp3";
    std::vector<float> x = test_support::sine(90, 10.0, 0.3f, 44100);
    for (size_t i = 0; i < x.size(); i += 44100)
        for (size_t k = 0; k < 2000 && i + k < x.size(); ++k)
            x[i + k] += 0.6f * static_cast<float>((k * 2654435761u % 1000) / 1000.0 - 0.5);
    test_support::write_wav(wav, x, 1, 44100, false);
    if (std::system(("lame --quiet " + wav.string() + " " + mp3.string()).c_str()) != 0) {
        state.SkipWithError("lame is needed");
        return;
    }
    size_t spikes = 0;
    for (auto _ : state)
        spikes = analyze_audio_spikes(mp3.string(), 0.85f).size();
    state.counters["spikes"] = static_cast<double>(spikes);
    state.counters["realtime_x"] = benchmark::Counter(10.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OnsetDecodeMp3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
