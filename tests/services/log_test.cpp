#include "services/log.h"

#include "support/temp_dir.h"

#include <atomic>
#include <sstream>
#include <thread>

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

// The crash path may log from a thread that is already inside log_write; a
// re-entrant call from the same thread must not deadlock.
TEST_F(LogTest, ReentrantWriteFromTheSameThreadDoesNotBlock)
{
    const auto path = (dir_ / "re.log").string();
    testing::internal::CaptureStderr();
    log_open(path.c_str());
    struct Nested {
        static const char* text()
        {
            log_write("[crash] inner\n");
            return "outer";
        }
    };
    // The argument is evaluated before the call, so this exercises a nested call
    // while another log_write sits further up the same stack.
    std::thread t([] { log_write("[test] %s\n", Nested::text()); });
    t.join();
    log_close();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(path), "[crash] inner\n[test] outer\n");
}

} // namespace
