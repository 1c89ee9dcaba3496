// The frame's answer to a status request from outside (a script or test that drives the client
// sends SIGUSR1): the frame that begins after the request logs its number at its end, once;
// frames without a request log nothing.
#include "app/game.h"
#include "app/phases.h"

#include "in_process_client.h"
#include "platform/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

using app_test::InProcessClient;

size_t count_of(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

TEST(FrameReportGl, TheFrameBegunAfterARequestLogsItsNumberOnceAtItsEnd)
{
    bool skip = false;
    const std::string why = test_support::probe_display(skip);
    if (skip)
        GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
    test_support::TempDir dir;
    InProcessClient client(dir.path(), dir / "client.log"); // no game data: the login screen's frames
    Game& g = client.game();
    ASSERT_TRUE(client.gui());
    platform::watch_status_requests();
    const auto log = [&] { return test_support::read_file(dir / "client.log"); };

    ASSERT_TRUE(client.frames(3));
    EXPECT_EQ(count_of(log(), "[Frame] "), 0u) << log();
    const uint64_t before = g.frame.frame_number;
    ASSERT_EQ(raise(SIGUSR1), 0);
    ASSERT_EQ(raise(SIGUSR1), 0); // two requests before a frame: one answer
    ASSERT_TRUE(client.frames(1));
    EXPECT_EQ(g.frame.frame_number, before + 1);
    EXPECT_EQ(count_of(log(), "[Frame] " + std::to_string(before + 1) + " drawn\n"), 1u) << log();
    ASSERT_TRUE(client.frames(2));
    EXPECT_EQ(count_of(log(), "[Frame] "), 1u) << log();
}

} // namespace
