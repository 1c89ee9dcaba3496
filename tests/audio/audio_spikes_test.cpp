#include "audio/audio_spikes.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>

using test_support::TempDir;

namespace {

constexpr size_t HOP = 551;
constexpr uint32_t SR = 22050;

// Quiet sound of `samples` samples with 800-sample bursts of a 4 kHz tone starting 100
// samples into each given window, so that the window holds the whole burst and no other
// window holds as much of it.
std::vector<float> bursts(size_t samples, std::initializer_list<size_t> windows, float amp = 0.8f)
{
    std::vector<float> x(samples, 0.0f);
    for (size_t w : windows) {
        const size_t at = w * HOP + 100;
        for (size_t i = 0; i < 800 && at + i < x.size(); ++i)
            x[at + i] = amp * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * 4000.0 * i / SR));
    }
    return x;
}

float window_time(size_t w) { return static_cast<float>(w * HOP) / static_cast<float>(SR); }

class SpikesTest : public ::testing::Test {
  protected:
    std::vector<std::pair<float, float>> analyze(const std::vector<float>& x, float threshold = 0.85f,
                                                 uint32_t rate = SR)
    {
        const std::string path = (dir_ / "thunder.wav").string();
        test_support::write_wav(path, x, 1, rate);
        return analyze_audio_spikes(path, threshold);
    }
    TempDir dir_;
};

} // namespace

TEST_F(SpikesTest, NothingFromMissingSilentOrShortFiles)
{
    EXPECT_TRUE(analyze_audio_spikes((dir_ / "missing.mp3").string(), 0.85f).empty());
    test_support::write_file(dir_ / "junk.mp3", "not a sound at all");
    EXPECT_TRUE(analyze_audio_spikes((dir_ / "junk.mp3").string(), 0.85f).empty());
    EXPECT_TRUE(analyze(std::vector<float>(SR * 2, 0.0f)).empty());
    // Fewer than 1102 samples: no window; 1102: one window; 2203: two; never a spike.
    for (size_t n : {1u, 1101u, 1102u, 2203u}) {
        std::vector<float> x(n, 0.0f);
        for (size_t i = n / 2; i < n && i < n / 2 + 100; ++i)
            x[i] = (i % 2) ? 0.9f : -0.9f;
        EXPECT_TRUE(analyze(x, 0.0f).empty()) << n;
    }
}

TEST_F(SpikesTest, ABurstIsFoundAtTheStartOfItsWindowWithStrengthOne)
{
    for (size_t w : {12u, 40u, 70u}) {
        SCOPED_TRACE(w);
        const auto spikes = analyze(bursts(SR * 2, {w}));
        ASSERT_EQ(spikes.size(), 1u);
        EXPECT_FLOAT_EQ(spikes[0].first, window_time(w));
        EXPECT_FLOAT_EQ(spikes[0].second, 1.0f);
    }
    EXPECT_NEAR(window_time(12), 0.29986f, 1e-5f);
    // The first and the last window are never reported.
    EXPECT_TRUE(analyze(bursts(HOP * 2 + 1102, {0})).empty());
    // A low rumble below the high-pass does not count against a crack above it.
    std::vector<float> x = bursts(SR * 2, {30}, 0.3f);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * 60.0 * i / SR));
    const auto spikes = analyze(x);
    ASSERT_EQ(spikes.size(), 1u);
    EXPECT_FLOAT_EQ(spikes[0].first, window_time(30));
}

TEST_F(SpikesTest, BurstsCloserThanTwelveHopsCountOnce)
{
    // 0.2 s is 8 hops: only the first; 0.5 s is 20 hops: both.
    auto close = analyze(bursts(SR * 3, {40, 48}));
    ASSERT_EQ(close.size(), 1u);
    EXPECT_FLOAT_EQ(close[0].first, window_time(40));
    auto apart = analyze(bursts(SR * 3, {40, 60}));
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_FLOAT_EQ(apart[0].first, window_time(40));
    EXPECT_FLOAT_EQ(apart[1].first, window_time(60));
    EXPECT_GE(apart[1].second, 0.85f);
    // A quieter burst falls under the threshold; a threshold above 1 keeps nothing.
    std::vector<float> x = bursts(SR * 3, {40});
    const std::vector<float> soft = bursts(SR * 3, {70}, 0.4f);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += soft[i];
    EXPECT_EQ(analyze(x).size(), 1u);
    EXPECT_EQ(analyze(x, 0.4f).size(), 2u);
    EXPECT_TRUE(analyze(x, 1.01f).empty());
}

TEST_F(SpikesTest, ThresholdZeroKeepsEveryPeakTwelveHopsAfterTheLast)
{
    // Flat quiet windows are peaks too: windows 1, 13 and 25, then the burst in 37.
    const auto spikes = analyze(bursts(SR * 3, {37}), 0.0f);
    ASSERT_GE(spikes.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(spikes[i].first, window_time(1 + 12 * i)) << i;
    EXPECT_FLOAT_EQ(spikes[3].second, 1.0f);
    for (size_t i = 1; i < spikes.size(); ++i) {
        const float hops = (spikes[i].first - spikes[i - 1].first) * SR / HOP;
        EXPECT_GE(hops, 11.99f);
    }
}

TEST_F(SpikesTest, OtherRatesChannelsAndMp3AreConvertedFirst)
{
    // The same burst at 1.0 s in a 44.1 kHz stereo file and in an MP3 made from it.
    std::vector<float> mono(44100 * 2, 0.0f);
    for (size_t i = 0; i < 1600; ++i)
        mono[44100 + i] = 0.8f * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * 4000.0 * i / 44100));
    const std::string wav = (dir_ / "thunder-01.wav").string();
    test_support::write_wav(wav, test_support::interleave(mono, mono), 2, 44100, false);
    const std::string mp3 = (dir_ / "thunder-01.mp3").string();
    ASSERT_EQ(std::system(("lame --quiet " + wav + " " + mp3).c_str()), 0) << "lame is needed (scripts/setup.sh)";
    for (const std::string& path : {wav, mp3}) {
        SCOPED_TRACE(path);
        const auto spikes = analyze_audio_spikes(path, 0.85f);
        ASSERT_EQ(spikes.size(), 1u);
        EXPECT_NEAR(spikes[0].first, 1.0f, 3 * 0.025f);
        EXPECT_FLOAT_EQ(spikes[0].second, 1.0f);
    }
}
