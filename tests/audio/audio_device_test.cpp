// The engine on a real output rather than the loopback device. OpenAL reads its driver
// list once per process, so each case runs again in a child process of this binary
// whose OpenAL sees only the drivers the case names: its null output (a device that
// plays nothing, in real time) or none at all (then the engine's own null output stands
// in for the device).
#include "audio/bgm.h"
#include "audio/sfx.h"
#include "audio_test_util.h"
#include "platform/process.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace audio;

namespace {

constexpr const char* CHILD_MARK = "QUENMAR_AUDIO_TEST_CHILD";

bool in_child() { return std::getenv(CHILD_MARK) != nullptr; }

// Runs the current test again in a child whose OpenAL uses only `drivers`; true when
// it passed.
void rerun_with_drivers(const char* drivers)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    setenv("ALSOFT_DRIVERS", drivers, 1);
    setenv(CHILD_MARK, "1", 1);
    const platform::SpawnResult child =
        platform::spawn_process(exe, {exe, filter}, std::filesystem::current_path().string());
    unsetenv("ALSOFT_DRIVERS");
    unsetenv(CHILD_MARK);
    ASSERT_TRUE(child.ok) << child.error;
    const platform::WaitResult done = platform::wait_process(child.pid, 120000);
    ASSERT_EQ(done.status, platform::WaitStatus::Exited);
    EXPECT_EQ(done.exit_code, 0) << "the case failed in the child (its output is above)";
}

} // namespace

TEST(AudioDeviceTest, DeviceThreadMixesAndStreamsWhileTheCallerSleeps)
{
    if (!in_child())
        return rerun_with_drivers("null");
    test_support::TempDir dir;
    test_support::write_wav(dir / "music.wav", test_support::sine(441, 1.0, 0.5f, 44100), 1, 44100);
    test_support::write_wav(dir / "click.wav", test_support::sine(1000, 0.2, 0.5f, 44100), 1, 44100);
    AudioEngine engine;
    std::string error;
    ASSERT_TRUE(engine.init(EngineConfig{}, &error)) << error;
    Sound music, click;
    ASSERT_TRUE(music.init_from_file(engine, (dir / "music.wav").string(), SOUND_FLAG_STREAM | SOUND_FLAG_ASYNC));
    music.set_looping(true);
    music.start();
    ASSERT_TRUE(click.init_from_file(engine, (dir / "click.wav").string(), SOUND_FLAG_DECODE));
    click.start();
    // Nothing here renders: the device thread mixes on its own while this thread waits.
    EXPECT_TRUE(wait_for([&] { return music.cursor_frames() >= 2 * 44100; }));
    EXPECT_TRUE(wait_for([&] { return click.at_end(); }));
    EXPECT_FALSE(click.is_playing());
    EXPECT_TRUE(music.is_playing());
    EXPECT_GE(engine.stats().frames_mixed, 2u * engine.sample_rate());
    music.uninit();
    click.uninit();
    engine.uninit();
}

// A machine without a sound device: both players start on a null output that plays in real
// time, so music runs and one-shots end as they would with sound, and the log says once why
// nothing is heard.
TEST(AudioDeviceTest, WithoutAnyDeviceBothPlayersPlayToANullOutput)
{
    if (!in_child())
        return rerun_with_drivers("quenmar-no-such-driver");
    test_support::LogCapture log;
    test_support::TempDir dir;
    test_support::write_wav(dir / "a.wav", test_support::sine(1000, 0.1, 0.5f, 44100), 1, 44100);
    BgmPlayer bgm;
    SfxPlayer sfx;
    ASSERT_TRUE(bgm.init());
    ASSERT_TRUE(sfx.init());
    EXPECT_EQ(log.count("[audio] no sound device: sound goes to a null output\n"), 1u) << log.text();
    bgm.add_search_path(dir.path().string());
    bgm.play("a.wav", 1.0f);
    bgm.update(1.0f);
    EXPECT_EQ(bgm.current_track(), "a.wav");
    sfx.play_path((dir / "a.wav").string(), 1.0f);
    EXPECT_EQ(sfx.oneshot_count(), 1u);
    EXPECT_TRUE(wait_for([&] {
        sfx.update();
        return sfx.oneshot_count() == 0;
    })) << "the one-shot ends on the null output with nothing rendering it";
    EXPECT_NE(sfx.temp_folder(), "");
    bgm.shutdown();
    sfx.shutdown();
}
