/*
 * Tests positional one-shot sounds by rendering tones through the loopback engine and comparing
 * their amplitude with the gain expected from distance, filters and echo. The fixture replaces the
 * player's clock with now_, so echo taps start when a test moves now_ and calls update(), however
 * much audio has been rendered. It also turns pitch variation off, because the amplitude is read
 * at one exact frequency. The map and pitch functions are tested without a player.
 */
#include "audio/sfx.h"
#include "audio_test_util.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace {

std::vector<uint8_t> tone_bytes(double freq, double seconds, float amp = 0.5f)
{
    return test_support::wav_bytes(test_support::sine(freq, seconds, amp, RATE), 1, RATE);
}

// Gain of a second-order Butterworth low-pass made with the bilinear transform, whose frequency
// warping is why tangents are compared instead of plain frequencies. At the cut-off r is 1 and the
// gain 0.707; 10 kHz through a 4 kHz filter at 48 kHz gives r = 2.86 and a gain of about 0.12.
// Valid for f below half the rate.
double butterworth_gain(double f, double cutoff, double rate)
{
    const double pi = 3.14159265358979323846;
    const double r = std::tan(pi * f / rate) / std::tan(pi * cutoff / rate);
    return 1.0 / std::sqrt(1.0 + r * r * r * r);
}

class PositionalTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(player_.init(loopback_config()));
        player_.clock_ms = [this] { return now_; };
        player_.pitch_variation = false;
        player_.update_listener(listener_, forward_);
    }
    std::vector<float> out(double seconds) { return channel(render(*player_.engine(), seconds), 0); }

    // Declared ahead of player_, whose clock reads it, so it outlives the player.
    int64_t now_ = 100000;
    const float listener_[3] = {50.5f, 0.0f, -50.5f};
    // The listener faces down the z axis, so a source with a smaller z and the same x lies
    // straight ahead, and the left channel is enough to measure it.
    const float forward_[3] = {0.0f, 0.0f, -1.0f};
    SfxPlayer player_;
};

} // namespace

// The match is case-sensitive and depends on position: "cave_x" and "mjo_cave" are indoor,
// "mycave" and "CAVE" are not. An empty name counts as outdoor.
TEST(MapReverbTest, IndoorMapsByPartOrPrefix)
{
    // clang-format off
    const struct { const char* map; bool indoor; } cases[] = {
        {"prt_sewb1", true}, {"xx_sew", true}, {"pay_dun00", true}, {"gef_dn01", true}, {"mjo_cave", true},
        {"anydungeon", true}, {"cave", true}, {"cave_x", true}, {"gl_church", true}, {"ver_tunn", true},
        {"un_bunker", true}, {"prontera", false}, {"mycave", false}, {"PRT_SEWB1", false}, {"CAVE", false},
        {"", false}, {"abyss_03", true}, {"nyd_dun01", true}, {"tur_dun01", true}, {"geffen", false},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(map_has_reverb(c.map), c.indoor) << c.map;
}

TEST(PitchDrawTest, DrawsFromTheRangeAndRedrawsWhatRoundsToOne)
{
    // As floats the first two values round up to 2^32, which would give the excluded upper end of
    // the range. Zero gives the lower end, 0.92, and 0x80000000 the middle, 0.92 + 0.5 * 0.16 =
    // 1.0.
    std::vector<uint32_t> outputs = {0xFFFFFFFFu, 0xFFFFFF80u, 0u, 0x80000000u};
    size_t at = 0;
    auto fake = [&] { return outputs[at++]; };
    EXPECT_FLOAT_EQ(draw_pitch(fake), 0.92f); // two outputs that round to 1.0 were drawn again
    EXPECT_EQ(at, 3u);
    EXPECT_FLOAT_EQ(draw_pitch(fake), 1.0f);
    std::mt19937 rng(7);
    for (int i = 0; i < 10000; ++i) {
        const float p = draw_pitch(rng);
        ASSERT_GE(p, 0.92f);
        ASSERT_LT(p, 1.08f);
    }
}

TEST_F(PositionalTest, IndoorEchoQueuesFiveTapsAndStartsEachOnTime)
{
    test_support::LogCapture log;
    player_.set_reverb_for_map("prt_sewb1");
    ASSERT_TRUE(player_.indoor());
    player_.play_3d("data\\wav\\hit.wav", tone_bytes(1000, 0.05), listener_, listener_, 35, 0.8f);
    ASSERT_EQ(player_.echo_queue()->size(), 5u);
    EXPECT_TRUE(log.contains("[SFX] positional data\\wav\\hit.wav at (50.50, 0.00, -50.50): distance 0.00 of 35, gain "
                             "1.00, muffle 0.00, echo taps 5\n"))
        << log.text();
    // Each tap is the sound's volume of 0.8 times a falling factor: 0.4, 0.25, 0.14, 0.07 and
    // 0.03. The logged gain of 1.00 covers distance alone, without that volume.
    const double volumes[] = {0.32, 0.2, 0.112, 0.056, 0.024};
    const int64_t delays[] = {70, 150, 280, 430, 620};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR((*player_.echo_queue())[i].volume, volumes[i], 1e-6);
        EXPECT_EQ((*player_.echo_queue())[i].start_ms, now_ + delays[i]);
    }
    EXPECT_NEAR(amplitude_at(out(0.05), 1000), 0.4, 0.01); // the sound itself
    // Plays past the end of the 50 ms tone so that the first silence check in the loop hears
    // nothing of it.
    out(0.02);
    const int64_t start = now_;
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(delays[i]);
        // One millisecond early the tap must still be queued and silent; at its exact time one
        // update takes it off the queue and starts it. The tone's amplitude of 0.5 times the tap's
        // volume is what is heard.
        now_ = start + delays[i] - 1;
        player_.update();
        EXPECT_EQ(player_.echo_queue()->size(), 5 - i);
        EXPECT_LT(rms(out(0.05)), 1e-6);
        now_ = start + delays[i];
        player_.update();
        EXPECT_EQ(player_.echo_queue()->size(), 4 - i);
        EXPECT_NEAR(amplitude_at(out(0.05), 1000), volumes[i] * 0.5, 0.005);
        out(0.02);
    }
    // The queue is empty by now, so back() is the last tap of the new sound: 0.024 doubled to
    // 0.048.
    player_.echo_gain = 2.0f;
    player_.play_3d("data\\wav\\hit.wav", tone_bytes(1000, 0.05), listener_, listener_, 35, 0.8f);
    EXPECT_NEAR(player_.echo_queue()->back().volume, 0.048, 1e-6);
}

TEST_F(PositionalTest, NoTapsOutdoorsWithoutEchoOrAfterStopAll)
{
    const std::vector<uint8_t> hit = tone_bytes(1000, 0.05);
    player_.set_reverb_for_map("prontera");
    player_.play_3d("hit.wav", hit, listener_, listener_, 35, 0.8f);
    EXPECT_TRUE(player_.echo_queue()->empty());
    EXPECT_EQ(player_.oneshot_count(), 1u);

    player_.set_reverb_for_map("pay_dun00");
    player_.echo_enabled = false;
    player_.play_3d("hit.wav", hit, listener_, listener_, 35, 0.8f);
    EXPECT_TRUE(player_.echo_queue()->empty());

    player_.echo_enabled = true;
    player_.play_3d("hit.wav", hit, listener_, listener_, 0, 0.8f); // no range: nothing at all
    EXPECT_TRUE(player_.echo_queue()->empty());
    // Nothing is rendered in this test, so the two earlier voices are still counted and a third
    // would show.
    EXPECT_EQ(player_.oneshot_count(), 2u);

    player_.play_3d("hit.wav", hit, listener_, listener_, 35, 0.8f);
    EXPECT_EQ(player_.echo_queue()->size(), 5u);
    player_.stop_all_oneshots();
    EXPECT_TRUE(player_.echo_queue()->empty());
    // Moves the clock beyond the latest tap delay of 620 ms: a tap that had survived the stop
    // would start here and raise the count.
    now_ += 1000;
    player_.update();
    EXPECT_EQ(player_.oneshot_count(), 0u);
}

TEST_F(PositionalTest, DistanceFadesAndMufflesFarSounds)
{
    // A 10 kHz tone from straight ahead: linear fading over 35 units, and beyond a
    // muffle of 0.4 a low-pass whose cut-off falls from 16 kHz towards 4 kHz. Each voice's
    // line says where it plays, its distance and the gain the mixer gives it.
    test_support::LogCapture log;
    const std::vector<uint8_t> hiss = tone_bytes(10000, 1.0);
    // Muffle is distance / 35. At 14 units it is exactly 0.4, which still means no filter; at 24.5
    // it is 0.7 and the cut-off is 16000 - 0.3 / 0.6 * 12000 = 10000 Hz.
    const struct {
        float distance;
        double cutoff; // 0: no filter
    } cases[] = {{1.0f, 0}, {14.0f, 0}, {24.5f, 10000}, {30.0f, 16000 - (30.0 / 35.0 - 0.4) / 0.6 * 12000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        const float source[3] = {listener_[0], listener_[1], listener_[2] - c.distance};
        player_.play_3d("data\\wav\\hiss.wav", hiss, listener_, source, 35, 1.0f);
        // Full gain up to one unit, then a straight line to zero at 35: 24.5 units give 1 - 23.5 /
        // 34, about 0.31.
        const double fade = 1.0 - (std::max(1.0f, c.distance) - 1.0) / 34.0;
        const double filter = c.cutoff > 0 ? butterworth_gain(10000, c.cutoff, RATE) : 1.0;
        EXPECT_NEAR(amplitude_at(out(0.2), 10000), 0.5 * fade * filter, 0.5 * fade * filter * 0.08);
        char line[160];
        std::snprintf(line, sizeof line,
                      "[SFX] positional data\\wav\\hiss.wav at (50.50, 0.00, %.2f): distance %.2f of 35, gain %.2f, "
                      "muffle %.2f, echo taps 0\n",
                      static_cast<double>(source[2]), static_cast<double>(c.distance), fade,
                      static_cast<double>(c.distance) / 35.0);
        EXPECT_TRUE(log.contains(line)) << line << log.text();
        // The tone lasts a second and just 0.2 s of it were rendered, so it would otherwise sound
        // on into the next case.
        player_.stop_all_oneshots();
    }
    player_.distance_muffle = false;
    const float far[3] = {listener_[0], listener_[1], listener_[2] - 24.5f};
    player_.play_3d("data\\wav\\hiss.wav", hiss, listener_, far, 35, 1.0f);
    EXPECT_NEAR(amplitude_at(out(0.2), 10000), 0.5 * (1.0 - 23.5 / 34.0), 0.01);
}

TEST_F(PositionalTest, LofiReroutesAMuffledVoiceThroughItsOwnFilter)
{
    const float far[3] = {listener_[0], listener_[1], listener_[2] - 24.5f};
    player_.play_3d("data\\wav\\hiss.wav", tone_bytes(10000, 2.0), listener_, far, 35, 1.0f);
    player_.set_lofi_enabled(true);
    // Both filters multiply: 0.154 from distance, times 0.707, times 0.12 gives about 0.013. The
    // first 100 ms are skipped below, since the route changed while the voice was playing.
    const std::vector<float> heard = out(0.3);
    // The voice keeps its distance filter (10 kHz) and now also passes the 4 kHz one.
    const double expected =
        0.5 * (1.0 - 23.5 / 34.0) * butterworth_gain(10000, 10000, RATE) * butterworth_gain(10000, 4000, RATE);
    EXPECT_NEAR(amplitude_at(std::vector<float>(heard.begin() + RATE / 10, heard.end()), 10000), expected,
                expected * 0.15);
    player_.set_lofi_enabled(false);
    // Leaving lo-fi removes the 4 kHz stage alone; the voice's own distance filter stays in its
    // path.
    EXPECT_NEAR(amplitude_at(out(0.2), 10000), 0.5 * (1.0 - 23.5 / 34.0) * butterworth_gain(10000, 10000, RATE), 0.01);
}

TEST_F(PositionalTest, PitchVariationDrawsAPitchPerVoice)
{
    player_.pitch_variation = true;
    const std::vector<uint8_t> tone = tone_bytes(1000, 1.0);
    int off_pitch = 0;
    for (int i = 0; i < 10; ++i) {
        player_.play_3d("data\\wav\\tone.wav", tone, listener_, listener_, 35, 1.0f);
        const std::vector<float> heard = out(0.25);
        double peak = 0, peak_level = 0;
        // Searches for the strongest frequency in steps of 2 Hz. The 0.25 s render resolves 1 /
        // 0.25 = 4 Hz, hence the margin of 4 Hz in the checks below.
        for (double f = 880; f <= 1120; f += 2) {
            if (const double level = amplitude_at(heard, f); level > peak_level) {
                peak = f;
                peak_level = level;
            }
        }
        EXPECT_GE(peak, 916); // 0.92 to 1.08 of 1000 Hz, give or take the 4 Hz resolution
        EXPECT_LE(peak, 1084);
        if (std::fabs(peak - 1000) > 4)
            ++off_pitch;
        player_.stop_all_oneshots();
    }
    // One pitch may fall within 4 Hz of 1000 by chance, about 1 in 20 for an even draw, so a
    // single clearly shifted voice out of ten is enough.
    EXPECT_GE(off_pitch, 1);
    player_.pitch_variation = false;
    player_.play_3d("data\\wav\\tone.wav", tone, listener_, listener_, 35, 1.0f);
    EXPECT_NEAR(amplitude_at(out(0.1), 1000), 0.5, 0.01);
}
