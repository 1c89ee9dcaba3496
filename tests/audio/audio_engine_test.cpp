/*
 * Measures what the audio engine really mixes, by pulling its output and comparing tones with
 * their expected level. The fixture opens the engine on a loopback device, where the mix is
 * produced by calls to render instead of by sound hardware. A typical test writes a sine to a
 * temporary file, initialises a Sound from it, starts it, renders a stretch of time and measures
 * the amplitude at one frequency per channel. The engine must be initialised before its sounds and
 * nodes, and a sound started before the render that should contain it. The remaining tests cover
 * the decoders on their own and an engine that found no device.
 */
#include "audio/audio_engine.h"
#include "audio_test_util.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sndfile.h>
#include <thread>

using namespace audio;
using test_support::TempDir;

namespace {

// Without spatialization the listener and the sound's position cannot alter the level, so a
// measured amplitude depends on the volumes and the route alone.
constexpr uint32_t PLAIN = SOUND_FLAG_DECODE | SOUND_FLAG_NO_SPATIALIZATION;

// Sounds are local to the test bodies, so they are gone before TearDown shuts the engine down. The
// directory is declared before the engine and therefore outlives it.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(engine_.init(loopback_config(), &error)) << error;
    }
    void TearDown() override { engine_.uninit(); }

    // Writes a mono sine and returns its path. A second call with the same name overwrites the
    // file; if the size is the same, the new write time is what makes the engine decode it again.
    std::string tone_file(const std::string& name, double freq, double seconds, float amp, uint32_t rate = RATE)
    {
        const std::string path = (dir_ / name).string();
        test_support::write_wav(path, test_support::sine(freq, seconds, amp, rate), 1, rate);
        return path;
    }

    TempDir dir_;
    AudioEngine engine_;
};

// Theoretical gain of the second-order Butterworth low-pass (bilinear, pre-warped) at f.
double butterworth_gain(double f, double cutoff, double rate)
{
    const double pi = 3.14159265358979323846;
    // Both frequencies go through the tangent because the bilinear transform bends the frequency
    // axis. At the cutoff r is 1 and the gain 1 / sqrt(2) = 0.707. The cutoff has to lie below
    // half the rate, where the tangent runs off to infinity.
    const double r = std::tan(pi * f / rate) / std::tan(pi * cutoff / rate);
    return 1.0 / std::sqrt(1.0 + r * r * r * r);
}

} // namespace

TEST_F(EngineTest, ToneComesOutAtItsLevelOnBothChannels)
{
    struct Case {
        const char* what;
        uint32_t rate;
        float engine_volume;
        float sound_volume;
        double expected;
    };
    // The expected level is the file's 0.5 times both volumes, for example 0.5 * 0.4 * 1.0 = 0.2
    // in the last case. Resampling must not change it.
    const Case cases[] = {
        {"native rate", RATE, 1.0f, 1.0f, 0.5},
        {"resampled 44100", 44100, 1.0f, 1.0f, 0.5},
        {"sound volume", RATE, 1.0f, 0.5f, 0.25},
        {"master volume", RATE, 0.4f, 1.0f, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sound s;
        ASSERT_TRUE(s.init_from_file(engine_, tone_file("tone.wav", 1000, 1.0, 0.5f, c.rate), PLAIN));
        // The engine lives through all the cases and keeps its volume, so it is set again in each
        // one.
        engine_.set_volume(c.engine_volume);
        s.set_volume(c.sound_volume);
        ASSERT_TRUE(s.start());
        const std::vector<float> out = render(engine_, 0.5);
        EXPECT_NEAR(amplitude_at(channel(out, 0), 1000), c.expected, c.expected * 0.02);
        EXPECT_NEAR(amplitude_at(channel(out, 1), 1000), c.expected, c.expected * 0.02);
        s.uninit();
    }
}

TEST_F(EngineTest, StereoFileKeepsItsChannelsAndEndsAfterItsLastFrame)
{
    const std::string path = (dir_ / "stereo.wav").string();
    test_support::write_wav(
        path,
        test_support::interleave(test_support::sine(500, 0.25, 0.6f, RATE), test_support::sine(1500, 0.25, 0.3f, RATE)),
        2, RATE);
    Sound s;
    ASSERT_TRUE(s.init_from_file(engine_, path, PLAIN));
    s.start();
    const std::vector<float> out = render(engine_, 0.5);
    const std::vector<float> left = channel(out, 0), right = channel(out, 1);
    // The first 0.2 s lies inside the 0.25 s file and holds whole cycles of both tones, 100 and
    // 300, so neither leaks into the measurement of the other.
    const std::vector<float> head_l(left.begin(), left.begin() + RATE / 5),
        head_r(right.begin(), right.begin() + RATE / 5);
    EXPECT_NEAR(amplitude_at(head_l, 500), 0.6, 0.01);
    EXPECT_NEAR(amplitude_at(head_r, 1500), 0.3, 0.01);
    EXPECT_LT(amplitude_at(head_l, 1500), 0.01);
    // From two frames after the end the output must be exactly zero, not merely quiet.
    EXPECT_EQ(rms(std::vector<float>(left.begin() + RATE / 4 + 2, left.end())), 0.0);
    EXPECT_FALSE(s.is_playing());
    EXPECT_TRUE(s.at_end());
    // The cursor stops at the file's length although twice as much time was rendered.
    EXPECT_EQ(s.cursor_frames(), RATE / 4);
}

TEST_F(EngineTest, LinearDistanceAttenuationInFrontOfTheListener)
{
    // Range 35 from a minimum distance of 1: 1 - (d - 1) / 34 between the two.
    const struct {
        // At 17.5 the gain is 1 - 16.5 / 34 = 0.515, so the tone should measure 0.257. Distances
        // outside the range are clamped: 0.5 plays at full level and 40 is silent.
        float distance;
        double gain;
    } cases[] = {{1.0f, 1.0}, {17.5f, 1.0 - 16.5 / 34.0}, {35.0f, 0.0}, {40.0f, 0.0}, {0.5f, 1.0}};
    const std::string path = tone_file("tone.wav", 1000, 1.0, 0.5f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        Sound s;
        ASSERT_TRUE(s.init_from_file(engine_, path, SOUND_FLAG_DECODE));
        s.set_linear_attenuation(true);
        s.set_min_distance(1);
        s.set_max_distance(35);
        s.set_position(0, 0, -c.distance); // straight ahead of the default listener
        s.start();
        const std::vector<float> out = render(engine_, 0.25);
        // The tolerance is absolute because the expected level is 0 in two cases, where a relative
        // one would allow no error at all.
        EXPECT_NEAR(amplitude_at(channel(out, 0), 1000), 0.5 * c.gain, 0.005);
        EXPECT_NEAR(amplitude_at(channel(out, 1), 1000), 0.5 * c.gain, 0.005);
    }
}

TEST_F(EngineTest, SourceToTheRightIsLouderOnTheRight)
{
    engine_.set_listener_position(10, 0, 10);
    engine_.set_listener_direction(0, 0, -1);
    Sound s;
    ASSERT_TRUE(s.init_from_file(engine_, tone_file("tone.wav", 1000, 1.0, 0.5f), SOUND_FLAG_DECODE));
    // The listener looks along -z, so a source 5 units further along +x is on its right.
    // Attenuation is not switched on, so the right channel keeps the full 0.5 despite the
    // distance.
    s.set_position(15, 0, 10);
    s.start();
    const std::vector<float> out = render(engine_, 0.25);
    EXPECT_NEAR(amplitude_at(channel(out, 1), 1000), 0.5, 0.01);
    EXPECT_NEAR(amplitude_at(channel(out, 0), 1000), 0.25, 0.01);
}

TEST_F(EngineTest, LowPassNodeCutsHighTonesByItsResponseAndKeepsLowOnes)
{
    LowPassNode lpf;
    ASSERT_TRUE(lpf.init(engine_, 4000));
    // A null target connects the node to the engine's own output. The node outlives the sound of
    // each pass and is uninitialised only after the loop.
    ASSERT_TRUE(lpf.attach_output(nullptr));
    for (double freq : {500.0, 10000.0}) {
        SCOPED_TRACE(freq);
        Sound s;
        ASSERT_TRUE(s.init_from_file(engine_, tone_file("tone.wav", freq, 1.0, 0.5f),
                                     PLAIN | SOUND_FLAG_NO_DEFAULT_ATTACHMENT));
        ASSERT_TRUE(s.attach_output(&lpf));
        s.start();
        const std::vector<float> out = render(engine_, 0.5);
        // 500 Hz is an eighth of the cutoff and passes almost unchanged, at about 0.5. 10000 Hz is
        // 2.5 times the cutoff, so r is at least 2.5 and the level falls below 0.08.
        const double expected = 0.5 * butterworth_gain(freq, 4000, RATE);
        EXPECT_NEAR(amplitude_at(channel(out, 0, RATE / 10), freq), expected, expected * 0.1);
    }
    lpf.uninit();
}

TEST_F(EngineTest, UnattachedSoundIsSilentAndDoesNotAdvance)
{
    Sound s;
    ASSERT_TRUE(
        s.init_from_file(engine_, tone_file("tone.wav", 1000, 0.1, 0.5f), PLAIN | SOUND_FLAG_NO_DEFAULT_ATTACHMENT));
    s.start();
    // The render is twice as long as the tone. If an unattached sound advanced, it would have
    // ended by now instead of still playing at frame 0.
    EXPECT_EQ(rms(render(engine_, 0.2)), 0.0);
    EXPECT_TRUE(s.is_playing());
    EXPECT_EQ(s.cursor_frames(), 0u);
    // A node that is uninitialised leaves what fed it connected to nothing.
    LowPassNode lpf;
    ASSERT_TRUE(lpf.init(engine_, 4000));
    lpf.attach_output(nullptr);
    s.attach_output(&lpf);
    EXPECT_GT(rms(render(engine_, 0.02)), 0.1);
    lpf.uninit();
    // Only 0.02 s of the 0.1 s tone has been heard, so the silence that follows comes from the
    // lost connection and not from the end of the file.
    const uint64_t at = s.cursor_frames();
    EXPECT_EQ(rms(render(engine_, 0.02)), 0.0);
    EXPECT_EQ(s.cursor_frames(), at);
}

TEST_F(EngineTest, PitchPlaysFasterAndNoPitchSoundsIgnoreIt)
{
    const std::string path = tone_file("tone.wav", 1000, 1.0, 0.5f);
    for (uint32_t flags : {PLAIN, PLAIN | SOUND_FLAG_NO_PITCH}) {
        Sound s;
        ASSERT_TRUE(s.init_from_file(engine_, path, flags));
        s.set_pitch(1.5f);
        s.start();
        const std::vector<float> left = channel(render(engine_, 0.25), 0);
        // At pitch 1.5 a 1000 Hz tone is heard at 1500 Hz, at the same level. The render uses 0.25
        // * 1.5 = 0.375 s of the file, well short of its end.
        const double heard = (flags & SOUND_FLAG_NO_PITCH) ? 1000 : 1500;
        EXPECT_NEAR(amplitude_at(left, heard), 0.5, 0.02) << flags;
    }
}

TEST_F(EngineTest, DecodedFileIsCachedUntilItChanges)
{
    const std::string path = tone_file("cached.wav", 1000, 0.5, 0.5f);
    const auto first_time = std::filesystem::last_write_time(path);
    {
        // This sound is gone before the file is replaced, so the decoded samples have to outlive
        // the sound that loaded them.
        Sound s;
        ASSERT_TRUE(s.init_from_file(engine_, path, PLAIN));
    }
    // Same size and time: the cached samples play, not the new file.
    test_support::write_wav(path, test_support::sine(2000, 0.5, 0.5f, RATE), 1, RATE);
    // The rewrite changed the time, so it is put back. With equal length and format the size
    // matches too, and only the content differs.
    std::filesystem::last_write_time(path, first_time);
    Sound cached;
    ASSERT_TRUE(cached.init_from_file(engine_, path, PLAIN));
    cached.start();
    EXPECT_NEAR(amplitude_at(channel(render(engine_, 0.1), 0), 1000), 0.5, 0.02);
    cached.uninit();
    // A changed file is decoded again.
    std::filesystem::last_write_time(path, first_time + std::chrono::seconds(5));
    Sound fresh;
    ASSERT_TRUE(fresh.init_from_file(engine_, path, PLAIN));
    fresh.start();
    EXPECT_NEAR(amplitude_at(channel(render(engine_, 0.1), 0), 2000), 0.5, 0.02);
}

TEST_F(EngineTest, StreamKeepsPlayingSeamlesslyWhileTheCallerSleeps)
{
    // One second of 441 Hz holds whole cycles, so the loop joins without a step.
    const std::string path = (dir_ / "music.wav").string();
    test_support::write_wav(
        path,
        test_support::interleave(test_support::sine(441, 1.0, 0.5f, 44100), test_support::sine(441, 1.0, 0.5f, 44100)),
        2, 44100);
    Sound s;
    ASSERT_TRUE(s.init_from_file(engine_, path, SOUND_FLAG_STREAM | SOUND_FLAG_ASYNC));
    s.set_looping(true);
    s.start();

    // The device: a thread that renders in real time, 10 ms at a time, for 2.5 s.
    const size_t block = RATE / 100;
    // 250 blocks of 10 ms make 2.5 s, so the one-second file passes its loop point twice.
    const size_t blocks = 250;
    std::vector<float> out(block * blocks * 2);
    std::atomic<bool> done{false};
    std::thread device([&] {
        const auto start = std::chrono::steady_clock::now();
        for (size_t b = 0; b < blocks; ++b) {
            engine_.render(out.data() + b * block * 2, block);
            // Waiting for a point counted from the fixed start keeps a late block from delaying
            // all those after it.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (b + 1)));
        }
        done = true;
    });
    // The caller sleeps while the music plays; it wakes only to see the device is done.
    ASSERT_TRUE(wait_for([&] { return done.load(); }, std::chrono::milliseconds(30000)));
    // After the join the device thread has finished writing, so `out` can be read here without a
    // lock.
    device.join();

    // Find where sound began (the stream fills after start), then every 20 ms window
    // after it holds the tone, across both loop points.
    const std::vector<float> left = channel(out, 0);
    size_t first = 0;
    while (first < left.size() && left[first] == 0.0f)
        ++first;
    ASSERT_LT(first, RATE / 2) << "the stream took more than half a second to start";
    // The check starts one window after the first sound, past the onset. A sine of amplitude 0.5
    // has an RMS of 0.5 / sqrt(2) = 0.354, and a gap inside a window would pull it down.
    for (size_t at = first + RATE / 50; at + RATE / 50 <= left.size(); at += RATE / 50) {
        const std::vector<float> window(left.begin() + static_cast<std::ptrdiff_t>(at),
                                        left.begin() + static_cast<std::ptrdiff_t>(at + RATE / 50));
        ASSERT_NEAR(rms(window), 0.5 / std::sqrt(2.0), 0.02) << "gap at frame " << at;
    }
    // The limit is 88200 - 22050 = 66150 frames, more than one pass of 44100, so the cursor has to
    // count on across loops instead of returning to zero.
    EXPECT_GT(s.cursor_frames(), 2u * 44100u - 44100u / 2);
}

TEST_F(EngineTest, DecodesEveryFormatTheClientShips)
{
    // WAV (16-bit), FLAC and Ogg written by libsndfile; MP3 by lame.
    const std::vector<float> tone = test_support::sine(1000, 1.0, 0.5f, 44100);
    const std::string wav16 = (dir_ / "tone16.wav").string();
    test_support::write_wav(wav16, tone, 1, 44100, false);
    auto write_with_sndfile = [&](const std::string& name, int format) {
        const std::string path = (dir_ / name).string();
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = format;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        // EXPECT is used because ASSERT returns without a value, which a lambda returning a string
        // does not allow. If the file cannot be opened, the path is still returned and decoding it
        // fails later.
        EXPECT_NE(f, nullptr) << name << ": " << sf_strerror(nullptr);
        if (f) {
            sf_writef_float(f, tone.data(), static_cast<sf_count_t>(tone.size()));
            sf_close(f);
        }
        return path;
    };
    const std::string flac = write_with_sndfile("tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const std::string ogg = write_with_sndfile("tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    const std::string mp3 = (dir_ / "tone.mp3").string();
    ASSERT_EQ(std::system(("lame --quiet -b 192 " + wav16 + " " + mp3).c_str()), 0)
        << "lame is needed (scripts/setup.sh)";

    for (const std::string& path : {wav16, flac, ogg, mp3}) {
        SCOPED_TRACE(path);
        Pcm pcm;
        std::string error;
        ASSERT_TRUE(decode_file(path, &pcm, &error)) << error;
        EXPECT_EQ(pcm.channels, 1u);
        EXPECT_EQ(pcm.sample_rate, 44100u);
        // The wide margin allows for the padding that lossy formats such as MP3 add around the
        // sound.
        EXPECT_NEAR(static_cast<double>(pcm.frames()), 44100.0, 2000.0);
        // The half second from 0.25 s to 0.75 s stays clear of the codec's edges and holds 500
        // whole cycles. The mono check below takes the same stretch at half the rate.
        const std::vector<float> middle(pcm.samples.begin() + 11025, pcm.samples.begin() + 11025 + 22050);
        EXPECT_NEAR(amplitude_at(middle, 1000, 44100), 0.5, 0.03);

        std::vector<float> mono;
        ASSERT_TRUE(decode_file_mono(path, 22050, &mono));
        EXPECT_NEAR(static_cast<double>(mono.size()), 22050.0, 1000.0);
        const std::vector<float> mid22(mono.begin() + 5512, mono.begin() + 5512 + 11025);
        EXPECT_NEAR(amplitude_at(mid22, 1000, 22050), 0.5, 0.03);
    }
}

TEST(AudioDecodeTest, BytesThatAreNoSoundAreRefused)
{
    Pcm pcm;
    std::string error;
    // The RIFF and WAVE tags are in place but no format or data follows, so looking at the tags
    // alone would not be enough to refuse it.
    const std::vector<uint8_t> junk = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E', 0, 0};
    EXPECT_FALSE(decode_memory(junk.data(), junk.size(), &pcm, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(decode_memory(nullptr, 0, &pcm, &error));
    EXPECT_FALSE(decode_file("/nonexistent/quenmar.wav", &pcm, &error));
    // A header that promises more data than there is gives what is there.
    std::vector<uint8_t> cut = test_support::wav_bytes(test_support::sine(1000, 0.1, 0.5f, 8000), 1, 8000);
    // The header still announces all 0.1 * 8000 = 800 frames, while about half of the bytes are
    // left.
    cut.resize(cut.size() / 2);
    ASSERT_TRUE(decode_memory(cut.data(), cut.size(), &pcm, &error)) << error;
    EXPECT_LT(pcm.frames(), 800u);
}

TEST(AudioEngineNoDeviceTest, InitFailsCleanlyAndEverythingAfterIsANoOp)
{
    AudioEngine engine;
    std::string error;
    EXPECT_FALSE(engine.init(missing_device_config(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(engine.ready());
    float buf[64] = {};
    // Without a device render reports 0 frames, so a caller can tell that nothing was produced.
    EXPECT_EQ(engine.render(buf, 32), 0u);
    engine.set_volume(0.5f);
    engine.set_listener_position(1, 2, 3);
    Sound s;
    EXPECT_FALSE(s.init_from_file(engine, "/nonexistent.wav", SOUND_FLAG_DECODE));
    EXPECT_FALSE(s.start());
    s.set_volume(1);
    EXPECT_FALSE(s.is_playing());
    LowPassNode n;
    EXPECT_FALSE(n.init(engine, 4000));
    EXPECT_FALSE(n.attach_output(nullptr));
    engine.uninit();
}
