/*
 * Drives SfxPlayer from the outside and judges it by the files it leaves, its counters, its log
 * lines and the samples it mixes. The fixture starts a player on a loopback configuration; the
 * tests pull the mixed samples themselves, and that pull is also what moves playback on. Sounds
 * given as bytes go to a file in the player's temp folder, are remembered by archive name, and
 * later requests for the name reuse that file. The strength of one frequency in the output tells
 * which sound is playing and how loud. The last test uses a player of its own whose init fails.
 */
#include "audio/sfx.h"
#include "audio_test_util.h"
#include "data/log_capture.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using test_support::TempDir;

namespace {

// Gives a mono WAV image in memory, for calls that take bytes rather than a path. With the default
// amplitude of 0.5, a sound at volume 0.8 should measure 0.5 * 0.8 = 0.4.
std::vector<uint8_t> tone_bytes(double freq, double seconds, float amp = 0.5f)
{
    return test_support::wav_bytes(test_support::sine(freq, seconds, amp, RATE), 1, RATE);
}

std::string base_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Each test gets a fresh player and folder. A fatal failure in SetUp makes gtest skip the test
// body, so bodies may dereference player_.engine() without checking it.
class SfxTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(player_.init(loopback_config()));
        ASSERT_FALSE(player_.temp_folder().empty());
        // The two long tones differ in frequency so that amplitude_at can tell which one is
        // playing. The 0.05 s tone is there to run out within one 0.1 s render.
        test_support::write_wav(dir_ / "a.wav", test_support::sine(1000, 1.0, 0.5f, RATE), 1, RATE);
        test_support::write_wav(dir_ / "b.wav", test_support::sine(2000, 1.0, 0.5f, RATE), 1, RATE);
        test_support::write_wav(dir_ / "short.wav", test_support::sine(1000, 0.05, 0.5f, RATE), 1, RATE);
    }

    // Every call uses up that much playback time, so the order and length of the renders matter; a
    // test that just wants time to pass drops the result.
    std::vector<float> out(double seconds) { return channel(render(*player_.engine(), seconds), 0); }
    std::string file(const char* name) { return (dir_ / name).string(); }

    // Members are destroyed in reverse order: the player goes first, while the log capture and the
    // folder with its source files still exist.
    TempDir dir_;
    LogCapture log_;
    SfxPlayer player_;
};

} // namespace

TEST_F(SfxTest, ArchiveSoundsAreWrittenOnceEachInAPrivateFolderThatShutdownRemoves)
{
    const std::string folder = player_.temp_folder();
    EXPECT_EQ(std::filesystem::path(folder).parent_path(), platform::private_temp_dir());
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder would fail the S_ISDIR check.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_TRUE(log_.contains("[SFX] audio engine initialised, temp=" + folder + "\n"));

    const std::vector<uint8_t> hit = tone_bytes(1000, 0.05);
    player_.play_bytes("data\\wav\\hit.wav", hit, 0.5f);
    const std::string path = folder + "/data_wav_hit.wav";
    ASSERT_EQ(player_.temp_files().at("data\\wav\\hit.wav"), path);
    EXPECT_EQ(test_support::read_file(path), std::string(hit.begin(), hit.end()));
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(player_.oneshot_count(), 1u);

    // The second play of the name reuses the file as it is.
    player_.play_bytes("data\\wav\\hit.wav", tone_bytes(2000, 0.2), 0.5f);
    EXPECT_EQ(test_support::read_file(path), std::string(hit.begin(), hit.end()));
    EXPECT_EQ(player_.oneshot_count(), 2u);

    player_.shutdown();
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(std::filesystem::exists(platform::private_temp_dir()));
    EXPECT_TRUE(player_.temp_files().empty());
    player_.shutdown(); // a second shutdown does nothing
}

TEST_F(SfxTest, FileNamesComeFromArchiveNamesByOneReplacementRule)
{
    const std::string long_name = std::string(300, 'x') + ".wav";
    // clang-format off
    const struct { const char* what; std::string name; std::string file; } cases[] = {
        {"folders",        "data\\wav\\a.wav",        "data_wav_a.wav"},
        {"all nine",       "\"*/:<>?\\|",             "_________"},
        {"empty",          "",                        "sfx"},
        {"high bytes kept", "data\\wav\\\xbe\xc6.wav", "data_wav_\xbe\xc6.wav"},
        {"dot dot",        "..",                      ""}, // hashed, below
        {"too long",       long_name,                 ""}, // hashed, below
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = player_.ensure_on_disk_(c.name, {1, 2, 3});
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(std::filesystem::path(path).parent_path().string(), player_.temp_folder());
        if (!c.file.empty())
            EXPECT_EQ(base_name(path), c.file);
        else
            EXPECT_EQ(base_name(path).rfind("sfx-", 0), 0u) << base_name(path);
    }
    // The loop already stored this name, so the call returns the remembered path. Its file name
    // has 4 characters for sfx-, 16 for the hash and 4 for .wav, 24 in total.
    EXPECT_EQ(base_name(player_.ensure_on_disk_(long_name, {1})).size(), 4u + 16u + 4u); // sfx-<hash>.wav
    // The explicit length 3 keeps the zero byte in the string; without it the name would end after
    // the a. Such a name cannot be a C path, so the result is empty and nothing is recorded.
    EXPECT_EQ(player_.ensure_on_disk_(std::string("a\0b", 3), {1, 2}), "");
    EXPECT_EQ(player_.temp_files().count(std::string("a\0b", 3)), 0u);
}

TEST_F(SfxTest, NamesThatComeOutAlikeKeepFilesOfTheirOwn)
{
    // Both : and ? become _, so the two names would share a_b.wav. The first keeps it and the
    // second gets a ~ suffix before the extension.
    const std::string first = player_.ensure_on_disk_("a:b.wav", {1});
    const std::string second = player_.ensure_on_disk_("a?b.wav", {2});
    EXPECT_EQ(base_name(first), "a_b.wav");
    EXPECT_NE(first, second);
    EXPECT_EQ(base_name(second).rfind("a_b~", 0), 0u);
    EXPECT_EQ(std::filesystem::path(second).extension(), ".wav");
    EXPECT_EQ(test_support::read_file(first), "\x01");
    EXPECT_EQ(test_support::read_file(second), "\x02");
    EXPECT_EQ(player_.ensure_on_disk_("a:b.wav", {3}), first);
}

TEST_F(SfxTest, AFailedWriteIsNotRememberedAndALaterCallTriesAgain)
{
    // A folder that is full: the file-size limit stops the write part-way.
    const std::vector<uint8_t> big(256 * 1024, 7);
    // Going over the limit raises SIGXFSZ, whose default action ends the process. Ignored, the
    // write fails with an error instead, which is what the player has to handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Lowering just the soft limit lets the process raise it again without privileges. 64 KiB is
    // under the 256 KiB to be written, so the failure comes after part of the data is out.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string failed = player_.ensure_on_disk_("data\\wav\\big.wav", big);
    // The limit holds for the whole process, so it goes back before anything else is written, the
    // retry below included.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(failed, "");
    EXPECT_EQ(player_.temp_files().count("data\\wav\\big.wav"), 0u);
    EXPECT_FALSE(std::filesystem::exists(player_.temp_folder() + "/data_wav_big.wav"));
    EXPECT_TRUE(log_.contains("[SFX] cannot write " + player_.temp_folder() + "/data_wav_big.wav"));

    const std::string path = player_.ensure_on_disk_("data\\wav\\big.wav", big);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::file_size(path), big.size());
}

TEST_F(SfxTest, OneShotsPlayAboveTheVolumeFloorAndAreReapedWhenTheyEnd)
{
    player_.play_path(file("short.wav"), 0.0001f);
    EXPECT_EQ(player_.oneshot_count(), 0u);
    player_.play_path(file("short.wav"), 0.00011f);
    EXPECT_EQ(player_.oneshot_count(), 1u);
    player_.play_path(file("missing.wav"), 1.0f);
    player_.play_path("", 1.0f);
    EXPECT_EQ(player_.oneshot_count(), 1u);
    player_.play_path(file("short.wav"), 0.5f);
    // No samples were pulled yet, so neither sound has ended and update must keep both.
    player_.update();
    EXPECT_EQ(player_.oneshot_count(), 2u);
    out(0.1);
    player_.update();
    EXPECT_EQ(player_.oneshot_count(), 0u);
    EXPECT_EQ(player_.engine()->stats().live_sounds, 0u);

    // The three-argument form changes the pitch; master volume scales everything.
    player_.set_volume(0.5f);
    player_.play_path(file("a.wav"), 1.0f, 2.0f);
    // Pitch 2 turns 1000 Hz into 2000 Hz, and 0.5 amplitude * 1.0 volume * 0.5 master gives 0.25.
    EXPECT_NEAR(amplitude_at(out(0.1), 2000), 0.25, 0.01);
    player_.stop_all_oneshots();
    EXPECT_EQ(player_.oneshot_count(), 0u);
    EXPECT_LT(rms(out(0.05)), 1e-6);
}

TEST_F(SfxTest, AmbientAndWeatherLoopsKeepOneLoopEach)
{
    using SetLoop = void (SfxPlayer::*)(const std::string&, float);
    using StopLoop = void (SfxPlayer::*)();
    using HasLoop = bool (SfxPlayer::*)() const;
    const struct {
        const char* what;
        SetLoop set;
        StopLoop stop;
        HasLoop has;
    } slots[] = {{"ambient", &SfxPlayer::set_ambient, &SfxPlayer::stop_ambient, &SfxPlayer::has_ambient},
                 {"weather", &SfxPlayer::set_weather_ambient, &SfxPlayer::stop_weather_ambient,
                  &SfxPlayer::has_weather_ambient}};
    // Each pass has to end with its slot stopped, since live_sounds counts the whole engine and
    // the next pass expects exactly 1.
    for (const auto& slot : slots) {
        SCOPED_TRACE(slot.what);
        (player_.*slot.set)(file("a.wav"), 0.5f);
        ASSERT_TRUE((player_.*slot.has)());
        EXPECT_NEAR(amplitude_at(out(0.1), 1000), 0.25, 0.01);
        // The same path only changes the volume: the loop goes on where it was.
        (player_.*slot.set)(file("a.wav"), 1.0f);
        EXPECT_EQ(player_.engine()->stats().live_sounds, 1u);
        EXPECT_NEAR(amplitude_at(out(0.1), 1000), 0.5, 0.01);
        // Another path replaces it.
        (player_.*slot.set)(file("b.wav"), 1.0f);
        std::vector<float> heard = out(0.1);
        EXPECT_NEAR(amplitude_at(heard, 2000), 0.5, 0.01);
        EXPECT_LT(amplitude_at(heard, 1000), 0.01);
        // The loop loops.
        out(1.5);
        // By now 1.6 s of a 1.0 s file have been pulled since this loop began; without looping
        // there would be silence here.
        EXPECT_NEAR(amplitude_at(out(0.1), 2000), 0.5, 0.01);
        // A missing path stops it and none takes its place.
        (player_.*slot.set)(file("missing.wav"), 1.0f);
        EXPECT_FALSE((player_.*slot.has)());
        EXPECT_LT(rms(out(0.05)), 1e-6);
        (player_.*slot.set)(file("a.wav"), 1.0f);
        (player_.*slot.stop)();
        EXPECT_FALSE((player_.*slot.has)());
        EXPECT_EQ(player_.engine()->stats().live_sounds, 0u);
    }
}

TEST_F(SfxTest, ALoopThatCouldNotStartIsNotLookedForAgainUntilItsSlotStops)
{
    // The game loop asks for its loops every frame. A path that made no loop (missing, or
    // not a sound) is not looked at again while it stays the same: the file that appears
    // meanwhile plays only once the slot was stopped, as on a map change.
    const std::string later = file("later.wav"), junk = file("junk.wav");
    test_support::write_file(junk, "not a sound");
    for (const std::string& path : {later, junk}) {
        SCOPED_TRACE(path);
        player_.set_ambient(path, 1.0f);
        EXPECT_FALSE(player_.has_ambient());
        test_support::write_wav(path, test_support::sine(1000, 1.0, 0.5f, RATE), 1, RATE);
        player_.set_ambient(path, 1.0f);
        EXPECT_FALSE(player_.has_ambient()) << "asked again while it did not change";
        // Another path is tried at once; the first again only after the slot stopped.
        player_.set_ambient(file("b.wav"), 1.0f);
        EXPECT_TRUE(player_.has_ambient());
        player_.stop_ambient();
        player_.set_ambient(path, 1.0f);
        EXPECT_TRUE(player_.has_ambient());
        EXPECT_NEAR(amplitude_at(out(0.1), 1000), 0.5, 0.01);
        player_.stop_ambient();
        std::filesystem::remove(path);
    }
}

TEST_F(SfxTest, MapSoundsAreSilentLoopsKnownByTheirIndex)
{
    const std::vector<uint8_t> hum = tone_bytes(1000, 0.5);
    EXPECT_EQ(player_.create_map_sound("data\\wav\\hum.wav", hum), 0);
    // Failures return -1 and use up no index, so the next good sound gets 1, not 3.
    EXPECT_EQ(player_.create_map_sound("data\\wav\\empty.wav", {}), -1);
    EXPECT_EQ(player_.create_map_sound("data\\wav\\junk.wav", {'j', 'u', 'n', 'k'}), -1);
    EXPECT_EQ(player_.create_map_sound("data\\wav\\hum2.wav", tone_bytes(2000, 0.5)), 1);
    EXPECT_LT(rms(out(0.05)), 1e-6); // silent until the game loop gives a volume

    player_.set_map_sound_volume(1, 0.8f);
    // With two sounds the valid indexes are 0 and 1; the calls just below and just above must be
    // ignored.
    player_.set_map_sound_volume(-1, 1.0f);
    player_.set_map_sound_volume(2, 1.0f);
    std::vector<float> heard = out(0.1);
    EXPECT_NEAR(amplitude_at(heard, 2000), 0.4, 0.01);
    EXPECT_LT(amplitude_at(heard, 1000), 0.01);

    player_.clear_map_sounds();
    EXPECT_EQ(player_.map_sound_count(), 0u);
    // Numbering starts again at 0, so indexes from before the clear must not be kept.
    EXPECT_EQ(player_.create_map_sound("data\\wav\\hum.wav", hum), 0);
}

TEST_F(SfxTest, NameOnlyFormsReadThroughTheReaderOnlyWhileTheFileIsNotWritten)
{
    std::vector<std::string> asked;
    const std::vector<uint8_t> hit = tone_bytes(1000, 0.05);
    // Records each request so that the order and number of reads can be checked. It captures
    // locals by reference and may therefore be called only while this test body runs.
    player_.reader = [&](const std::string& name) -> std::optional<std::vector<uint8_t>> {
        asked.push_back(name);
        if (name == "data\\wav\\hit.wav")
            return hit;
        return std::nullopt;
    };
    player_.play_bytes("data\\wav\\hit.wav", 0.5f);
    player_.play_bytes("data\\wav\\hit.wav", 0.5f);
    EXPECT_EQ(player_.create_map_sound("data\\wav\\hit.wav"), 0);
    EXPECT_EQ(player_.create_map_sound("data\\wav\\none.wav"), -1);
    // Two one-shots and a map sound share one read, because the first play left the file on disk.
    // The name the reader does not know was asked for once and gave -1.
    EXPECT_EQ(asked, (std::vector<std::string>{"data\\wav\\hit.wav", "data\\wav\\none.wav"}));
    EXPECT_EQ(player_.oneshot_count(), 2u);
}

TEST(SfxNoDeviceTest, InitFailsAndEveryCallAfterItIsANoOp)
{
    TempDir dir;
    // A real tone, so that the zero counts below come from the failed init and not from a bad
    // path.
    test_support::write_wav(dir / "a.wav", test_support::sine(1000, 0.1, 0.5f, RATE), 1, RATE);
    const std::string a = (dir / "a.wav").string();
    LogCapture log;
    SfxPlayer p;
    EXPECT_FALSE(p.init(missing_device_config()));
    EXPECT_TRUE(log.contains("[SFX] ma_engine_init failed\n"));
    EXPECT_FALSE(p.enabled());
    EXPECT_EQ(p.temp_folder(), "");
    const float here[3] = {0, 0, 0};
    p.set_volume(0.5f);
    p.set_lofi_enabled(true);
    p.play_path(a, 1.0f);
    p.play_path(a, 1.0f, 1.5f);
    p.play_bytes("x.wav", {1, 2, 3}, 1.0f);
    p.set_ambient(a, 1.0f);
    p.set_weather_ambient(a, 1.0f);
    EXPECT_EQ(p.create_map_sound("x.wav", {1, 2, 3}), -1);
    p.set_map_sound_volume(0, 1.0f);
    p.set_reverb_for_map("prt_sewb1");
    p.update_listener(here, here);
    p.play_3d("x.wav", {1, 2, 3}, here, here, 35, 1.0f);
    p.update();
    p.stop_all_oneshots();
    p.stop_ambient();
    p.clear_map_sounds();
    EXPECT_EQ(p.oneshot_count(), 0u);
    EXPECT_FALSE(p.has_ambient());
    EXPECT_TRUE(p.temp_files().empty());
    EXPECT_EQ(p.echo_queue(), nullptr);
    p.shutdown();
}
