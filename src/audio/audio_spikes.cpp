#include "audio/audio_spikes.h"

#include "audio/audio_engine.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float HIGH_PASS_ALPHA = 0.8143579f; // 1 / (1 + 2 pi 800 / 22050): first-order high-pass at 800 Hz
constexpr size_t WINDOW = 1102;               // samples per level window (about 50 ms)
constexpr size_t HOP = 551;                   // samples between windows (about 25 ms)
constexpr float SILENCE_FLOOR = 0.000001f;    // loudest level below this: nothing to find
constexpr long MIN_SPIKE_HOPS = 11;           // two spikes lie more than this many hops apart
constexpr long FIRST_LAST = -24;              // "last spike" before the first

} // namespace

std::vector<std::pair<float, float>> analyze_spike_samples(const std::vector<float>& x, float threshold)
{
    std::vector<std::pair<float, float>> result;
    const size_t n = x.size();
    if (n <= 1 || n < WINDOW)
        return result;
    std::vector<float> y(n);
    y[0] = x[0];
    for (size_t i = 1; i < n; ++i)
        y[i] = HIGH_PASS_ALPHA * (y[i - 1] + x[i] - x[i - 1]);

    std::vector<float> level;
    for (size_t w = 0; w * HOP + WINDOW <= n; ++w) {
        float s = 0;
        for (size_t i = w * HOP; i < w * HOP + WINDOW; ++i)
            s += y[i] * y[i];
        level.push_back(std::sqrt(s / static_cast<float>(WINDOW)));
    }
    const float max = *std::max_element(level.begin(), level.end());
    if (!(max >= SILENCE_FLOOR))
        return result;
    for (float& l : level)
        l /= max;
    if (level.size() < 3)
        return result;
    long last = FIRST_LAST;
    for (size_t w = 1; w + 1 < level.size(); ++w) {
        const long wi = static_cast<long>(w);
        if (level[w] >= threshold && level[w] >= level[w - 1] && level[w] >= level[w + 1] &&
            wi - last > MIN_SPIKE_HOPS) {
            result.emplace_back(static_cast<float>(w * HOP) / static_cast<float>(SPIKE_SAMPLE_RATE), level[w]);
            last = wi;
        }
    }
    return result;
}

std::vector<std::pair<float, float>> analyze_audio_spikes(const std::string& path, float threshold)
{
    std::vector<float> samples;
    samples.reserve(132300); // 6 s, the length of most thunder
    if (!audio::decode_file_mono(path, SPIKE_SAMPLE_RATE, &samples))
        return {};
    return analyze_spike_samples(samples, threshold);
}
