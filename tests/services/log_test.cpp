#include "services/log.h"

#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <printf.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

using test_support::read_file;
using test_support::TempDir;

namespace {

class LogTest : public ::testing::Test {
  protected:
    void TearDown() override { log_close(); }
    TempDir dir_;
};

TEST_F(LogTest, LinesReachTheFileAndStandardError)
{
    const auto path = (dir_ / "keshClient.log").string();
    testing::internal::CaptureStderr();
    log_open(path.c_str());
    log_write("[test] %s %d %zu %lld %llu\n", "value", -3, size_t{7}, -9000000000LL, 18000000000ULL);
    log_write("[test] no line feed, ");
    log_write("then the rest\n");
    log_close();
    log_write("[test] after close\n");
    const std::string err = testing::internal::GetCapturedStderr();

    const std::string expected_file = "[test] value -3 7 -9000000000 18000000000\n"
                                      "[test] no line feed, then the rest\n";
    EXPECT_EQ(read_file(path), expected_file);
    EXPECT_EQ(err, expected_file + "[test] after close\n");
}

// The terminal shows what a player needs: the lines that trace single packets of the game
// connection go to the log file only, every other line to both; with no file open they
// reach the terminal, so that nothing is lost.
TEST_F(LogTest, PacketTracesStayInTheFileAndEverythingElseReachesTheTerminalToo)
{
    struct Case {
        const char* line;
        bool terminal;
    };
    const Case cases[] = {
        {"[KeshNet] \u2190 0x09ff STANDENTRY aid=7\n", false},
        {"[KeshNet] \u2192 0x0886 tick (20)\n", false},
        {"[KeshNet] <- 0x0154 guild members (2)\n", false},
        {"[KeshNet] -> 0x0178 identify idx=3\n", false},
        {"[KeshNet]   parsed: skill=83 cause=1 btype=0 itemId=0\n", false},
        {"[KeshNet] recv 6 bytes (buf=6)\n", false},
        {"[KeshNet] ws recv 6 bytes (buf=6)\n", false},
        {"[KeshNet] pm iter=0 buf=6 id=0x007f\n", false},
        {"[KeshNet] par_change param=5 value=432\n", false},
        {"[KeshNet] zeny updated: 500\n", false},
        {"[KeshNet] first handled 0x009A\n", false},
        {"[KeshNet] Skipping map packet 0x0123 (4 bytes)\n", false},
        {"[GUILD] 0x0a30 entity aid=41 NOT FOUND in entities_\n", false},
        {"[GUILD] spawn 0x09ff aid=7 job=1 guild_id=0 emblem=0 name=Bo\n", false},
        {"[WALK-SEND] to (3,4) client_pos=(1,1) walk_to=(3,4) walking=0\n", false},
        {"[WALK-ACK] from(1,1) to(3,4)\n", false},
        {"[WALK-STOPMOVE] server=(3,4)\n", false},
        {"keshClient starting\n", true},
        {"[KeshNet] connecting to 127.0.0.1:6900 ...\n", true},
        {"[KeshNet] ERROR: server closed connection\n", true},
        {"[KeshNet] FATAL unknown packet 0x0B99 (4 bytes remain) \u2014 not in packet table\n", true},
        {"[GUILD] emblem FAILED guild=3: bad bytes\n", true},
        {"[WALK-DONE] at (3,4)\n", true},
        {"Map loaded: sample (100x100)\n", true},
        {"Head sprite: file not found in ZOTH: data\\sprite\\head\n", true},
        {"[KeshNet]\n", true},
    };
    const auto path = (dir_ / "keshClient.log").string();
    std::string all, shown;
    testing::internal::CaptureStderr();
    log_open(path.c_str());
    // Each line is its call's format, as the callers write them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    for (const Case& c : cases) {
        log_write(c.line);
        all += c.line;
        if (c.terminal)
            shown += c.line;
    }
    log_close();
    for (const Case& c : cases)
        log_write(c.line);
#pragma GCC diagnostic pop
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(path), all);
    EXPECT_EQ(err, shown + all) << "without a log file every line reaches the terminal";
}

TEST_F(LogTest, ReopeningTruncatesAndAnotherNameTakesLaterLines)
{
    const auto first = (dir_ / "a.log").string();
    const auto second = (dir_ / "b.log").string();
    testing::internal::CaptureStderr();
    log_open(first.c_str());
    log_write("one\n");
    log_open(first.c_str());
    log_write("two\n");
    log_open(second.c_str());
    log_write("three\n");
    log_close();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(first), "two\n");
    EXPECT_EQ(read_file(second), "three\n");
}

TEST_F(LogTest, AnUnopenablePathLeavesStandardErrorLogging)
{
    const auto path = (dir_ / "missing-folder" / "x.log").string();
    testing::internal::CaptureStderr();
    log_open(path.c_str());
    log_write("[test] still here\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[test] still here\n");
}

// A worker logs while the main thread keeps closing and reopening the log: every line
// in every file must be whole, never torn or written into a closed stream.
TEST_F(LogTest, CloseRacingAWriterNeverTearsALine)
{
    testing::internal::CaptureStderr();
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (int i = 0; !stop.load(); ++i)
            log_write("[worker] line %06d %s\n", i, "abcdefghijklmnopqrstuvwxyz0123456789");
    });
    std::vector<std::string> paths;
    for (int round = 0; round < 200; ++round) {
        paths.push_back((dir_ / ("race" + std::to_string(round) + ".log")).string());
        log_open(paths.back().c_str());
        std::this_thread::yield();
        log_close();
    }
    stop = true;
    worker.join();
    const std::string err = testing::internal::GetCapturedStderr();

    // "[worker] line NNNNNN abc...789", nothing more or less.
    auto whole = [](const std::string& line) {
        const std::string head = "[worker] line ", tail = " abcdefghijklmnopqrstuvwxyz0123456789";
        if (line.size() != head.size() + 6 + tail.size() || line.rfind(head, 0) != 0 ||
            line.compare(head.size() + 6, std::string::npos, tail) != 0)
            return false;
        for (size_t i = head.size(); i < head.size() + 6; ++i)
            if (line[i] < '0' || line[i] > '9')
                return false;
        return true;
    };
    auto check_lines = [&](const std::string& text, const std::string& where) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
            ASSERT_TRUE(whole(line)) << where << ": " << line;
        if (!text.empty()) {
            ASSERT_EQ(text.back(), '\n') << where;
        }
    };
    for (const auto& p : paths)
        check_lines(read_file(p), p);
    check_lines(err, "stderr");
}

// A conversion of our own ("%Q"): printing it logs a nested line, so the nested
// log_write runs inside the outer call's formatting, where the outer call holds its lock.
// Only the first use nests (the outer call formats its text twice: file, standard error).
std::atomic<int> s_nested_calls{0};

int print_nested(FILE* stream, const struct printf_info*, const void* const*)
{
    if (s_nested_calls.fetch_add(1) == 0)
        log_write("[crash] inner\n");
    return std::fputs("outer", stream) < 0 ? -1 : 5;
}

int nested_arginfo(const struct printf_info*, size_t, int*, int*)
{
    return 0; // takes no argument
}

// The crash path may log from a thread that faulted while it was inside log_write; the
// call re-entered from the same thread, while the lock is held, must not deadlock.
TEST_F(LogTest, ReentrantWriteWhileTheLockIsHeldDoesNotBlock)
{
    ASSERT_EQ(register_printf_specifier('Q', print_nested, nested_arginfo), 0);
    s_nested_calls = 0;
    const auto path = (dir_ / "re.log").string();
    const int saved_stderr = ::dup(2);
    ASSERT_GE(saved_stderr, 0);
    testing::internal::CaptureStderr();
    log_open(path.c_str());

    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread t([&] {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
        log_write("[test] %Q\n");
#pragma GCC diagnostic pop
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_one();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
            // The writer is stuck on its own lock and cannot be joined (nor can standard
            // error's capture be ended: it flushes the stuck file): end the run failed.
            static const char msg[] = "LogTest: the nested log_write blocked on the lock its caller holds\n";
            [[maybe_unused]] const ssize_t n = ::write(saved_stderr, msg, sizeof msg - 1);
            std::_Exit(1);
        }
    }
    t.join();
    log_close();
    testing::internal::GetCapturedStderr();
    ::close(saved_stderr);
    EXPECT_EQ(s_nested_calls.load(), 2);
    // The nested line lands inside the outer one, where the outer formatting stood.
    EXPECT_EQ(read_file(path), "[test] [crash] inner\nouter\n");
}

} // namespace
