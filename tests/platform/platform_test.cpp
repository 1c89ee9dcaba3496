#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/time.h"
#include "platform/wine.h"

#include "support/temp_dir.h"

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using test_support::read_file;
using test_support::TempDir;

namespace {

TEST(Paths, ExeDirIsTheTestBinaryFolderWithASeparator)
{
    const std::string dir = platform::exe_dir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)).rfind(dir, 0), 0u);
}

TEST(Paths, PrivateTempDirIsOursAndClosedToOthers)
{
    std::string error;
    const auto dir = platform::private_temp_dir(&error);
    ASSERT_FALSE(dir.empty()) << error;
    struct stat st {};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(platform::private_temp_dir(), dir); // chosen once per process
}

TEST(Process, SpawnedChildGetsItsExactArgumentsAndWorkingFolder)
{
    TempDir dir;
    const auto out = (dir / "out.txt").string();
    // Arguments a shell would split, expand or run: they must arrive untouched.
    const std::vector<std::string> args = {
        "python3",
        "-c",
        "import os,sys\nopen(sys.argv[1],'w').write(os.getcwd()+'\\n'+'\\n'.join(sys.argv[2:]))",
        out,
        "two words",
        "$HOME",
        "a;rm -rf x",
        "'quoted'",
        "",
        "\xED\x95\x9C"};
    auto started = platform::spawn_process("/usr/bin/python3", args, dir.path().string());
    ASSERT_TRUE(started.ok) << started.error;
    auto waited = platform::wait_process(started.pid, 20000);
    ASSERT_EQ(waited.status, platform::WaitStatus::Exited);
    EXPECT_EQ(waited.exit_code, 0);
    EXPECT_EQ(read_file(out), dir.path().string() + "\ntwo words\n$HOME\na;rm -rf x\n'quoted'\n\n\xED\x95\x9C");
}

TEST(Process, SpawnOfAMissingProgramFails)
{
    auto started = platform::spawn_process("/nonexistent/program", {"program"}, "");
    EXPECT_FALSE(started.ok);
    EXPECT_FALSE(started.error.empty());
}

// A child that runs until the test lets it go: the first wait must time out, and the
// one after the release must see the exit and its code, whatever the machine's load.
TEST(Process, WaitTimesOutThenSeesTheExit)
{
    TempDir dir;
    const auto go = (dir / "go").string();
    auto started = platform::spawn_process(
        "/bin/sh", {"sh", "-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done; exit 3", "sh", go}, "");
    ASSERT_TRUE(started.ok) << started.error;
    EXPECT_EQ(platform::wait_process(started.pid, 20).status, platform::WaitStatus::TimedOut);
    std::ofstream(go).put('x');
    auto waited = platform::wait_process(started.pid, 20000);
    EXPECT_EQ(waited.status, platform::WaitStatus::Exited);
    EXPECT_EQ(waited.exit_code, 3);
    EXPECT_EQ(platform::wait_process(started.pid, 0).status, platform::WaitStatus::Exited);
    EXPECT_NE(platform::current_pid(), started.pid);
    EXPECT_EQ(platform::current_pid(), static_cast<int>(getpid()));
}

// A process that is not our child (as the client is to the updater) is polled: it
// runs until it is killed, and then counts as ended whether or not anyone has reaped
// it yet.
TEST(Process, WaitPollsAProcessThatIsNotOurChild)
{
    TempDir dir;
    const auto pid_file = (dir / "pid").string();
    auto started = platform::spawn_process(
        "/bin/sh", {"sh", "-c", "sleep 600 & echo $! > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"", "sh", pid_file}, "");
    ASSERT_TRUE(started.ok) << started.error;
    ASSERT_EQ(platform::wait_process(started.pid, 20000).status, platform::WaitStatus::Exited);
    const int grandchild = std::stoi(read_file(pid_file));
    ASSERT_GT(grandchild, 0);

    EXPECT_EQ(platform::wait_process(grandchild, 20).status, platform::WaitStatus::TimedOut);
    ASSERT_EQ(kill(grandchild, SIGKILL), 0);
    EXPECT_EQ(platform::wait_process(grandchild, 20000).status, platform::WaitStatus::Exited);
}

TEST(Process, LockProbeFailsOnARunningExecutable)
{
    TempDir dir;
    const auto copy = dir / "busy";
    std::filesystem::copy_file("/bin/sleep", copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    EXPECT_TRUE(platform::try_exclusive_open(copy.string()));

    auto started = platform::spawn_process(copy.string(), {"busy", "5"}, "");
    ASSERT_TRUE(started.ok) << started.error;
    platform::sleep_ms(100);
    EXPECT_FALSE(platform::try_exclusive_open(copy.string()));
    kill(started.pid, SIGKILL);
    platform::wait_process(started.pid, 20000);
    EXPECT_TRUE(platform::try_exclusive_open(copy.string()));
    EXPECT_TRUE(platform::try_exclusive_open((dir / "missing").string()));
}

// A status request (SIGUSR1) is taken once; requests that come before it is taken are one, and
// the signal no longer ends the program once it is watched.
TEST(Process, AStatusRequestIsTakenOnce)
{
    platform::watch_status_requests();
    EXPECT_FALSE(platform::take_status_request());
    ASSERT_EQ(raise(SIGUSR1), 0);
    EXPECT_TRUE(platform::take_status_request());
    EXPECT_FALSE(platform::take_status_request());
    ASSERT_EQ(raise(SIGUSR1), 0);
    ASSERT_EQ(raise(SIGUSR1), 0);
    EXPECT_TRUE(platform::take_status_request());
    EXPECT_FALSE(platform::take_status_request());
}

TEST(Time, SteadyClockMovesForwardAcrossASleep)
{
    const uint64_t before = platform::steady_ms();
    platform::sleep_ms(20);
    EXPECT_GE(platform::steady_ms() - before, 20u);
    platform::timer_begin_period(1);
    platform::timer_end_period(1);
}

TEST(Wine, NativeBuildIsNotWineUnlessATestSaysSo)
{
    EXPECT_FALSE(platform::running_under_wine());
    platform::set_wine_override(true);
    EXPECT_TRUE(platform::running_under_wine());
    platform::set_wine_override(std::nullopt);
    EXPECT_FALSE(platform::running_under_wine());
}

// Expected bytes are what glibc's iconv gives for code page 949.
TEST(Codepage, RoundTripsKoreanAndAsciiNames)
{
    struct Case {
        const char* utf8;
        const char* cp949;
    };
    const Case cases[] = {
        {"data\\texture\\", "data\\texture\\"},
        {"\xEC\x9C\xA0\xEC\xA0\x80\xEC\x9D\xB8\xED\x84\xB0\xED\x8E\x98\xEC\x9D\xB4\xEC\x8A\xA4",
         "\xC0\xAF\xC0\xFA\xC0\xCE\xC5\xCD\xC6\xE4\xC0\xCC\xBD\xBA"}, // user-interface folder
        {"\xED\x95\x9C\xEA\xB8\x80 \xEA\xB0\x80", "\xC7\xD1\xB1\xDB \xB0\xA1"},
        {"", ""},
    };
    for (const Case& c : cases) {
        auto to_cp = platform::utf8_to_cp949(c.utf8);
        ASSERT_TRUE(to_cp) << c.utf8;
        EXPECT_EQ(*to_cp, c.cp949) << c.utf8;
        auto back = platform::cp949_to_utf8(c.cp949);
        ASSERT_TRUE(back) << c.utf8;
        EXPECT_EQ(*back, c.utf8);
        EXPECT_EQ(platform::has_high_bytes(c.cp949), std::string(c.cp949) != std::string(c.utf8));
    }
}

TEST(Codepage, InvalidSequencesGiveNoValue)
{
    EXPECT_FALSE(platform::cp949_to_utf8("\xC7")); // a lead byte with nothing after it
    EXPECT_FALSE(platform::utf8_to_cp949("\xFF\xFE"));
    EXPECT_FALSE(platform::utf8_to_cp949("\xF0\x9F\x98\x80")); // no such character in the code page
}

} // namespace
