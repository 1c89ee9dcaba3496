#pragma once

// Measuring what the engine renders through OpenAL's loopback device.

#include "audio/audio_engine.h"
#include "support/wav_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <thread>
#include <vector>

inline constexpr uint32_t RATE = 48000; // the loopback engines' sample rate

inline audio::EngineConfig loopback_config()
{
    audio::EngineConfig c;
    c.loopback = true;
    c.loopback_rate = RATE;
    return c;
}

// A device that certainly is not there.
inline audio::EngineConfig missing_device_config()
{
    audio::EngineConfig c;
    c.device_name = "quenmar-no-such-device";
    return c;
}

// Renders `seconds` of the engine's output (interleaved stereo).
inline std::vector<float> render(audio::AudioEngine& engine, double seconds)
{
    std::vector<float> out(static_cast<size_t>(seconds * RATE) * 2);
    engine.render(out.data(), out.size() / 2);
    return out;
}

// Renders `seconds` of the engine's output as its streams' worker decodes them. Rendering runs
// faster than real time, and a stream's ring holds about a second: a long render catches up
// with the worker, all the more on a loaded machine. It goes piece by piece, each at most one
// of the engine's mixing blocks (512 frames): a piece in which a stream had no data yet is
// silence that consumed nothing of it, so it is dropped and rendered again once the worker
// has caught up (looked at every millisecond, 20 s in all). What comes out is the streams as
// they play, without gaps.
inline std::vector<float> render_streams(audio::AudioEngine& engine, double seconds)
{
    constexpr size_t PIECE = 256;
    const size_t frames = static_cast<size_t>(seconds * RATE);
    std::vector<float> out(frames * 2);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(PIECE, frames - done);
        const uint64_t before = engine.stats().stream_underruns;
        engine.render(out.data() + done * 2, n);
        if (engine.stats().stream_underruns == before || std::chrono::steady_clock::now() > end)
            done += n;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return out;
}

// One channel of interleaved stereo, from frame `from` on.
inline std::vector<float> channel(const std::vector<float>& stereo, int c, size_t from = 0)
{
    std::vector<float> out;
    for (size_t i = from * 2 + static_cast<size_t>(c); i < stereo.size(); i += 2)
        out.push_back(stereo[i]);
    return out;
}

// The amplitude of the sine at freq in x (a whole number of cycles gives it exactly).
inline double amplitude_at(const std::vector<float>& x, double freq, double rate = RATE)
{
    std::complex<double> sum = 0;
    const double w = 2.0 * 3.14159265358979323846 * freq / rate;
    for (size_t i = 0; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * std::polar(1.0, -w * static_cast<double>(i));
    return 2.0 * std::abs(sum) / static_cast<double>(x.size());
}

inline double rms(const std::vector<float>& x)
{
    double s = 0;
    for (float v : x)
        s += static_cast<double>(v) * v;
    return x.empty() ? 0 : std::sqrt(s / static_cast<double>(x.size()));
}

// Waits up to `bound` for cond, looking every millisecond.
template <class Cond> bool wait_for(Cond cond, std::chrono::milliseconds bound = std::chrono::milliseconds(20000))
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
