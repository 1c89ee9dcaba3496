// Input is acted on in time however fast a player gives it. After eight seconds of clicks on the
// ground, two a second and then four, the clicks walk and a command typed at once (the chat line
// closed the first time, left open the second) reaches the server within two seconds of its
// Enter (on a machine whose client draws fewer than five frames a second, within the frames the
// line itself needs: its Enter, the keyboard settling, the line, its Enter). And a window closed
// while a burst of keys waits ends the client at once: no key of the burst acts.
#include "e2e_support.h"
#include "play_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using InputBurstEndToEnd = Flow;
using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Clicks alternate between two cells CLICK_STEP to either side of the character along a row.
// The camera follows the character a little behind it, so each click lands a cell or two beside
// where it was aimed, and over a burst the character strays along the row by up to about a dozen
// cells. A cell of the meadow with open ground around it for that stray: every cell within
// STRAY steps along the row and two across walkable, and no one (the ferryman, the merchant,
// the monsters' spots, the portal) within REACH of it, so that every click finds only ground.
constexpr int CLICK_STEP = 3;
constexpr int STRAY = 14;
constexpr int REACH = STRAY + 4;

Cell open_ground()
{
    namespace w = sample_world;
    std::vector<Cell> others{{w::NPC_X, w::NPC_Y}, {w::MERCHANT_X, w::MERCHANT_Y}, {w::WARP_X, w::WARP_Y}};
    for (const auto& spot : w::MONSTER_SPOTS)
        others.push_back({spot.x, spot.y});
    // The nearest such cell to the middle of the meadow.
    for (int r = 0; r < 40; ++r) {
        for (int y = w::SPAWN_Y - r; y <= w::SPAWN_Y + r; ++y) {
            for (int x = w::SPAWN_X - r; x <= w::SPAWN_X + r; ++x) {
                if (std::max(std::abs(x - w::SPAWN_X), std::abs(y - w::SPAWN_Y)) != r)
                    continue; // on the ring r steps out
                bool open = true;
                for (int dy = -2; dy <= 2 && open; ++dy)
                    for (int dx = -STRAY; dx <= STRAY && open; ++dx)
                        open = w::walkable(x + dx, y + dy);
                for (const Cell& o : others)
                    open = open && std::max(std::abs(o.x - x), std::abs(o.y - y)) > REACH;
                if (open)
                    return {x, y};
            }
        }
    }
    return {-1, -1};
}

TEST_F(InputBurstEndToEnd, ACommandTypedAfterEightSecondsOfClicksOnTheGroundReachesTheServerInTime)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start_on_map()) << why;
    const Cell at = open_ground();
    ASSERT_GE(at.x, 0) << "no open ground on the meadow";
    const long warp = static_cast<long>(server.lines().size());
    ASSERT_TRUE(say(client, "@warp sample " + std::to_string(at.x) + " " + std::to_string(at.y), true))
        << install.log();
    ASSERT_TRUE(wait_for([&] { return lines_after(server, "0x007D map loaded", warp) > 0; }))
        << server.all() << install.log();
    client.key("Return");                                 // the chat line, left open, closes
    ASSERT_TRUE(client.wait_frames(12)) << install.log(); // the camera has caught up with the character
    // Two places on the ground, on either side of the character: as it walks to one and the
    // other, the camera follows it.
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_TRUE(screen_point(at, {static_cast<uint16_t>(at.x - CLICK_STEP), at.y}, 1280, 720, x1, y1));
    ASSERT_TRUE(screen_point(at, {static_cast<uint16_t>(at.x + CLICK_STEP), at.y}, 1280, 720, x2, y2));

    // Eight seconds of clicks, the two places in turn, two a second and then four a second; after
    // each, the command at once, typed at full speed, its Enter the last key. The chat line is
    // closed before the first and left open (as it stays after a line) before the second.
    for (const int per_second : {2, 4}) {
        SCOPED_TRACE(std::to_string(per_second) + " clicks a second");
        const long from = static_cast<long>(server.lines().size());
        std::vector<std::string> burst;
        for (int i = 0; i < 8 * per_second; ++i) {
            const float x = i % 2 ? x2 : x1, y = i % 2 ? y2 : y1;
            for (const std::string& a :
                 {std::string("mousemove"), std::string("--window"), client.window(),
                  std::to_string(static_cast<int>(x)), std::to_string(static_cast<int>(y)), std::string("click"),
                  std::string("1"), std::string("sleep"), std::to_string(1.0 / per_second)})
                burst.push_back(a);
        }
        client.xdotool(burst);
        if (per_second == 2)
            client.key("Return");
        client.type("@heal");
        client.key("Return");
        const Clock::time_point entered = Clock::now();
        const long long enter_frame = client.frame_number();
        ASSERT_GE(enter_frame, 0) << install.log();
        ASSERT_TRUE(wait_for([&] { return lines_after(server, "0x00F3 chat text=Wanderer : @heal", from) > 0; }))
            << server.all() << install.log();
        const long long took_ms = ms_since(entered);
        const long long took_frames = client.frame_number() - enter_frame;
        std::printf("[ measure  ] after 8 s of %d clicks a second the command reached the server %lld ms (%lld "
                    "frames) after its Enter\n",
                    per_second, took_ms, took_frames);
        EXPECT_TRUE(took_ms <= 2000 || took_frames <= 10)
            << "the command waited " << took_ms << " ms, " << took_frames << " frames\n"
            << server.all() << install.log();
        // The clicks walked (a click on the cell the character walks to stops it instead), on
        // the ground alone: none of them struck anyone.
        EXPECT_GE(lines_after(server, "0x0363 walk to=", from), static_cast<size_t>(2 * per_second)) << server.all();
        EXPECT_EQ(lines_after(server, "0x0369 action", from), 0u) << server.all();
    }
    EXPECT_EQ(client.quit(), 0) << install.log();
}

TEST_F(InputBurstEndToEnd, ClosingTheWindowWhileABurstOfKeysWaitsEndsTheClientAtOnce)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    const size_t toggles = count(install.log(), "[Window] game menu");

    // Within one frame of the client: thirty taps of Escape, each of which opens or closes the
    // game menu, with Tab between them (the window library would take the taps of one key with
    // nothing between as the key held down); each holds the keys after it for the frames the
    // keyboard settles in. Then the window's close button.
    kill(client.pid(), SIGSTOP);
    std::vector<std::string> taps{"key", "--window", client.window(), "--delay", "0"};
    for (int i = 0; i < 30; ++i) {
        taps.push_back("Escape");
        taps.push_back("Tab");
    }
    client.xdotool(taps);
    const bool asked = client.close_window();
    kill(client.pid(), SIGCONT);
    ASSERT_TRUE(asked) << "the window could not be asked to close";

    EXPECT_EQ(client.wait_end(), 0) << install.log();
    const std::string log = install.log();
    // The burst was still waiting, every Escape of it at least.
    const size_t line = log.find("[Input] window closed: closing the client, ");
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_GE(std::stoul(log.substr(line + 43)), 30u) << log.substr(line, 80);
    EXPECT_EQ(count(log, "[Window] game menu"), toggles) << "a key of the burst acted before the client ended";
}

} // namespace
