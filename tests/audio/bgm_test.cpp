/*
 * Tests the music player by listening to it: the tracks are sine tones, so the amplitude found at
 * a track's frequency in the rendered output is the gain that track plays with. The fixture writes
 * the tracks to a temporary folder and starts a loopback player, and settle_on brings one track to
 * full gain before a test changes something. Fades and ducking advance through update(dt) while
 * audio advances through rendering, so a level can be measured in mid-fade without moving the
 * fade. File search and the name table are tested on players that were not initialised.
 */
#include "audio/bgm.h"
#include "audio_test_util.h"
#include "data/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using test_support::TempDir;

namespace {

// Copies by the string's stored length, so a NUL inside the text, as in the "nul refused" row
// below, reaches the parser instead of ending the input.
std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

class BgmTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Two looping tracks of whole cycles: A at 300 Hz, B at 1200 Hz, both at 0.5.
        test_support::write_wav(dir_ / "a.wav", test_support::sine(300, 1.0, 0.5f, RATE), 1, RATE);
        test_support::write_wav(dir_ / "b.wav", test_support::sine(1200, 1.0, 0.5f, RATE), 1, RATE);
        // The two channels carry different tones, 500 Hz left and 10 kHz right, so a low-pass can
        // be seen to cut one and pass the other in a single render.
        test_support::write_wav(dir_ / "hiss.wav",
                                test_support::interleave(test_support::sine(500, 1.0, 0.5f, RATE),
                                                         test_support::sine(10000, 1.0, 0.5f, RATE)),
                                2, RATE);
        test_support::write_file(dir_ / "broken.wav", "RIFF this is no sound file");
        ASSERT_TRUE(player_.init(loopback_config()));
        player_.add_search_path(dir_.path().string());
    }

    // Amplitudes of A and B in the next 100 ms of output.
    std::pair<double, double> levels()
    {
        // 100 ms is 4800 frames: 30 cycles of A and 120 of B. With whole cycles of both, neither
        // tone leaks into the other's reading.
        const std::vector<float> left = channel(render_streams(*player_.engine(), 0.1), 0);
        return {amplitude_at(left, 300), amplitude_at(left, 1200)};
    }

    // Renders until the track at freq is heard at least at `level` (the stream fills on
    // its worker after play returns).
    bool heard(double freq, double level)
    {
        // Polling renders 50 ms of output a time but does not call update(), so waiting here
        // leaves a running crossfade where it is.
        return wait_for([&] {
            const std::vector<float> left = channel(render_streams(*player_.engine(), 0.05), 0);
            return amplitude_at(left, freq) >= level;
        });
    }

    // A started track, its crossfade finished.
    void settle_on(const std::string& track)
    {
        // The fade and the step are both one second, so a single update completes the change. The
        // wait that follows covers the stream's filling; 0.45 is 90 % of the track's amplitude of
        // 0.5.
        player_.play(track, 1.0f);
        player_.update(1.0f);
        ASSERT_EQ(player_.current_track(), track);
        ASSERT_TRUE(heard(track == "a.wav" ? 300 : 1200, 0.45));
    }

    // Members are destroyed in reverse order, so the player goes first, while the folder it
    // streams from and the log capture still exist.
    TempDir dir_;
    LogCapture log_;
    BgmPlayer player_;
};

} // namespace

TEST_F(BgmTest, CrossfadeMovesBothGainsStepByStepAndFreesTheOldTrack)
{
    settle_on("a.wav");
    player_.play("b.wav", 2.0f);
    EXPECT_TRUE(player_.changing());
    EXPECT_EQ(player_.pending_track(), "b.wav");
    EXPECT_TRUE(log_.contains("[BGM] playing: " + (dir_ / "b.wav").string() + "  (fade 2.0s)\n"));

    // The gains are linear in the time passed: after 0.5 s of 2 s, A is at 0.75 and B at 0.25,
    // which times the tracks' 0.5 gives 0.375 and 0.125. The step sizes differ to show that dt
    // counts, not the number of updates.
    const struct {
        float dt;
        double a, b; // amplitudes heard after the step
    } steps[] = {{0.5f, 0.375, 0.125}, {0.25f, 0.3125, 0.1875}, {0.25f, 0.25, 0.25}, {0.5f, 0.125, 0.375}};
    bool first = true;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.dt);
        player_.update(s.dt);
        // B can be waited for only after the first step, because its gain is zero until then.
        // Later steps find its stream already running.
        if (first) {
            ASSERT_TRUE(heard(1200, s.b * 0.9));
        }
        first = false;
        const auto [a, b] = levels();
        EXPECT_NEAR(a, s.a, 0.01);
        EXPECT_NEAR(b, s.b, 0.01);
    }
    // The steps above add up to 1.5 s, so this one reaches the full 2 s and B takes over as the
    // current track.
    player_.update(0.5f);
    EXPECT_FALSE(player_.changing());
    EXPECT_EQ(player_.current_track(), "b.wav");
    EXPECT_EQ(player_.pending_track(), "");
    const auto [a, b] = levels();
    EXPECT_LT(a, 0.001);
    EXPECT_NEAR(b, 0.5, 0.01);
    EXPECT_EQ(player_.engine()->stats().live_sounds, 1u);
}

TEST_F(BgmTest, PlayDuringACrossfadeRestartsItAndAFailedOpenKeepsTheCurrentTrack)
{
    settle_on("a.wav");
    player_.play("b.wav", 2.0f);
    player_.update(1.0f); // half-way: A 0.5, B 0.5
    // Another change while B fades in: B is freed and A is back at full gain before it fades again.
    player_.play("b.wav", 2.0f);
    EXPECT_FLOAT_EQ(player_.outgoing_gain(), 1.0f);
    EXPECT_FLOAT_EQ(player_.incoming_gain(), 0.0f);
    // A and the newly opened B. A third live sound would mean that the B of the interrupted
    // crossfade was kept.
    EXPECT_EQ(player_.engine()->stats().live_sounds, 2u);

    // A track that cannot be opened ends the crossfade in favour of A, at full volume.
    player_.play("broken.wav", 2.0f);
    EXPECT_TRUE(log_.contains("[BGM] failed to load: " + (dir_ / "broken.wav").string() + "\n"));
    EXPECT_FALSE(player_.changing());
    EXPECT_EQ(player_.current_track(), "a.wav");
    EXPECT_EQ(player_.pending_track(), "");
    // An update after the failed open must not resume a fade: A stays at its full 0.5 and is the
    // sole live sound.
    player_.update(1.0f);
    EXPECT_EQ(player_.current_track(), "a.wav");
    EXPECT_NEAR(levels().first, 0.5, 0.01);
    EXPECT_EQ(player_.engine()->stats().live_sounds, 1u);

    // And B can still be asked for.
    player_.play("b.wav", 1.0f);
    EXPECT_TRUE(player_.changing());
    player_.update(1.0f);
    EXPECT_EQ(player_.current_track(), "b.wav");
}

TEST_F(BgmTest, PlayOfTheCurrentTrackOrAMissingOneChangesNothing)
{
    settle_on("a.wav");
    const std::string before = log_.text();
    player_.play("a.wav", 1.0f);
    // Asking for the current track while nothing is changing is a no-op that does not even log.
    // During a crossfade the same name is accepted, as the next test shows.
    EXPECT_FALSE(player_.changing());
    EXPECT_EQ(log_.text(), before);
    player_.play("missing.mp3", 1.0f);
    EXPECT_TRUE(log_.contains("[BGM] file not found: missing.mp3\n"));
    EXPECT_FALSE(player_.changing());
    EXPECT_NEAR(levels().first, 0.5, 0.01);
}

TEST_F(BgmTest, ShortFadeCompletesAtTheFirstFrameOfTenMilliseconds)
{
    settle_on("a.wav");
    // Fades shorter than 10 ms are stretched to 10 ms. After 9 ms this one is at 0.9 and still
    // running, whereas 5 ms taken literally would have ended it.
    player_.play("b.wav", 0.005f); // rate 100 per second
    player_.update(0.009f);
    EXPECT_TRUE(player_.changing());
    player_.play("a.wav", 0.01f); // the current name is taken while a crossfade runs
    EXPECT_TRUE(player_.changing());
    player_.update(0.01f);
    EXPECT_FALSE(player_.changing());
    EXPECT_EQ(player_.current_track(), "a.wav");
}

TEST_F(BgmTest, DuckEasesTowardsItsLevelAndVolumeIsClamped)
{
    settle_on("a.wav");
    player_.set_duck(true, 0.35f);
    EXPECT_TRUE(player_.ducked);
    // The distance to the target starts at 0.65 and keeps 14/15 of itself per frame: about 0.00106
    // is left after 93 frames and 0.00099 after 94, the first value within 0.001. The limit of
    // 1000 ends the loop if the gain stops moving.
    int frames = 0;
    while (std::fabs(player_.duck_gain() - 0.35f) > 0.001f && frames < 1000) {
        player_.update(1.0f / 60.0f);
        ++frames;
    }
    EXPECT_EQ(frames, 94); // 1/15 of the distance a frame at 60 frames per second
    EXPECT_NEAR(levels().first, 0.5 * player_.duck_gain(), 0.005);

    // Volume multiplies the duck gain and is heard without an update() in between. Values outside
    // 0 to 1 are clamped, so 1.7 reads back as 1 and -1 as 0.
    player_.set_volume(0.5f);
    EXPECT_NEAR(levels().first, 0.5 * 0.5 * player_.duck_gain(), 0.005);
    player_.set_volume(1.7f);
    EXPECT_EQ(player_.volume(), 1.0f);
    player_.set_volume(-1.0f);
    EXPECT_EQ(player_.volume(), 0.0f);
    EXPECT_LT(levels().first, 0.001);
}

TEST_F(BgmTest, StopFadesTheTrackOutAndLeavesNoTrack)
{
    settle_on("a.wav");
    player_.stop(1.0f);
    player_.update(0.5f);
    EXPECT_NEAR(levels().first, 0.25, 0.01);
    player_.update(0.5f);
    EXPECT_FALSE(player_.changing());
    EXPECT_EQ(player_.current_track(), "");
    EXPECT_LT(levels().first, 0.001);
    // The faded track is released and its name cleared. If the name stayed, the play below would
    // count as a request for the current track and be ignored.
    EXPECT_EQ(player_.engine()->stats().live_sounds, 0u);
    player_.play("a.wav", 1.0f); // the same track can start again
    EXPECT_TRUE(player_.changing());
}

TEST_F(BgmTest, LofiRoutesTheTracksThroughTheFilterAndBack)
{
    player_.play("hiss.wav", 0.0f);
    player_.update(0.1f);
    ASSERT_TRUE(heard(500, 0.45));
    player_.set_lofi(true);
    EXPECT_TRUE(player_.lofi_filter_ready());
    // The first 50 ms (RATE / 20 frames) are left out of the measurement so that the filter has
    // settled; the 150 ms that remain hold whole cycles of both tones.
    std::vector<float> out = render_streams(*player_.engine(), 0.2);
    EXPECT_LT(amplitude_at(channel(out, 1, RATE / 20), 10000), 0.5 * 0.2); // about -18 dB at 4 kHz
    EXPECT_NEAR(amplitude_at(channel(out, 0, RATE / 20), 500), 0.5, 0.02);
    player_.set_lofi(false);
    EXPECT_FALSE(player_.lofi_filter_ready());
    out = render_streams(*player_.engine(), 0.1);
    EXPECT_NEAR(amplitude_at(channel(out, 1), 10000), 0.5, 0.02);
}

// Relies on a file system where a backslash is an ordinary character in a file name. When both
// spellings exist, the forward slash wins, and a full path is found by the last attempt, the name
// without a folder.
TEST_F(BgmTest, FindFileTriesEachFolderWithBothSeparatorsThenTheNameAlone)
{
    BgmPlayer p;
    const std::string f = (dir_ / "F").string();
    std::filesystem::create_directory(f);
    test_support::write_file(f + "\\back.mp3", "x"); // a file whose name holds the backslash
    test_support::write_file(f + "/both.mp3", "x");
    test_support::write_file(f + "\\both.mp3", "x");
    p.add_search_path(f);
    EXPECT_EQ(p.find_file("both.mp3"), f + "/both.mp3");
    EXPECT_EQ(p.find_file("back.mp3"), f + "\\back.mp3");
    const std::string alone = (dir_ / "a.wav").string();
    EXPECT_EQ(p.find_file(alone), alone);
    EXPECT_EQ(p.find_file("nothing.mp3"), "");
    EXPECT_EQ(p.find_file(std::string("a.wav\0x", 7)), "");
}

// Stored and requested map names are both lower-cased, but an extension is cut from the stored
// name alone, and just when written in lower case. So "Geffen.RSW" is kept as "geffen.rsw" and a
// request for "geffen" finds nothing. Rows that leave no usable file name, such as an empty one or
// "..", add no entry.
TEST(BgmNameTableTest, RowsBecomeLowerCaseMapNamesAndBareFileNames)
{
    // clang-format off
    const struct { const char* what; std::string text; const char* map; const char* track; } cases[] = {
        {"hash row",        "prontera.rsw#bgm\\\\08.mp3#\n",   "prontera", "08.mp3"},
        {"any case asked",  "prontera.rsw#bgm\\08.mp3#",       "PronTera", "08.mp3"},
        {"rsw asked",       "prontera.rsw#bgm\\08.mp3#",       "prontera.rsw", ""},
        {"upper extension", "Geffen.RSW#bgm\\13.mp3#",         "geffen", ""},
        {"upper kept",      "Geffen.RSW#bgm\\13.mp3#",         "geffen.rsw", "13.mp3"},
        {"bmp cut",         "izlude.bmp#bgm/26.mp3#",          "izlude", "26.mp3"},
        {"single hash",     "alberta.rsw#bgm/12.mp3\r\n",      "alberta", "12.mp3"},
        {"tab row",         "payon\tbgm/03.mp3",               "payon", "03.mp3"},
        {"neither",         "morocc bgm/04.mp3",               "morocc", ""},
        {"comment",         "//x.rsw#bgm/04.mp3#",             "//x", ""},
        {"slash at end",    "aldebaran.rsw#bgm/#",             "aldebaran", ""},
        {"dot dot",         "evil.rsw#bgm/..#",                "evil", ""},
        {"blanks kept",     " yuno .rsw#bgm/05.mp3#",          " yuno ", "05.mp3"},
        {"later wins",      "a.rsw#x/1.mp3#\na.rsw#x/2.mp3#",  "a", "2.mp3"},
        {"nul refused",     std::string("n.rsw#x/1\0.mp3#", 15), "n", ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new player for each row, so that an entry loaded by an earlier row cannot answer for
        // this one.
        BgmPlayer p;
        p.load_name_table(bytes_of(c.text));
        EXPECT_EQ(p.bgm_for_map(c.map), c.track);
    }
}

TEST(BgmNameTableTest, CountIsLogged)
{
    LogCapture log;
    BgmPlayer p;
    // The empty line and the "c" without a separator are not counted.
    p.load_name_table(bytes_of("a.rsw#x/1.mp3#\nb.rsw#x/2.mp3#\n\nc"));
    EXPECT_TRUE(log.contains("[BGM] mp3nametable: 2 entries loaded\n"));
}

TEST(BgmNoDeviceTest, InitFailsAndThePlayerStaysSilent)
{
    TempDir dir;
    // The track does exist in the search path, so the absence of a "playing" line further down is
    // due to the missing engine and not to a missing file.
    test_support::write_wav(dir / "a.wav", test_support::sine(300, 0.1, 0.5f, RATE), 1, RATE);
    LogCapture log;
    BgmPlayer p;
    p.set_lofi(true); // before init only the flag is stored
    EXPECT_FALSE(p.init(missing_device_config()));
    EXPECT_TRUE(log.contains("[BGM] ma_engine_init failed\n"));
    EXPECT_FALSE(p.enabled());
    EXPECT_EQ(p.engine(), nullptr);
    p.add_search_path(dir.path().string());
    p.play("a.wav", 1.0f);
    p.update(1.0f);
    p.set_volume(0.5f);
    p.stop(1.0f);
    p.set_duck(true, 0.3f);
    // The duck flag is stored even without a device, while play leaves no current track and starts
    // no change.
    EXPECT_TRUE(p.ducked);
    EXPECT_EQ(p.current_track(), "");
    EXPECT_FALSE(p.changing());
    EXPECT_FALSE(log.contains("[BGM] playing"));
    p.shutdown();
    p.shutdown();
}
