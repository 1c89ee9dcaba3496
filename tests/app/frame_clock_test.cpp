// The frame's clock: read at the top of every frame, and read again by a step that blocked for
// long (a map load and its loading frames), which keeps the time since the last frame as it
// was: the rest of the frame happens after the step, yet nothing that counts the time step of
// a frame takes the whole load for one.
#include "app/game.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

uint32_t s_ticks = 0;

std::chrono::steady_clock::time_point steady_at(uint32_t ms)
{
    return std::chrono::steady_clock::time_point{std::chrono::milliseconds(ms) + std::chrono::hours(2)};
}

TEST(FrameClock, AStepThatBlockedMovesTheFrameOnAndKeepsItsTimeStep)
{
    FrameState f;
    f.clock.ticks = [] { return s_ticks; };
    f.clock.steady = [] { return steady_at(s_ticks); };
    struct Step {
        bool again; // read again after a long step, else the top of a frame
        uint32_t clock;
        uint32_t since_last; // frame_ticks - prev_frame_ticks afterwards
    };
    // clang-format off
    const Step steps[] = {
        {false, 1000, 1000},
        {false, 1016, 16},
        {true, 4016, 16},  // a map load of three seconds
        {true, 4500, 16},  // its last loading frame
        {false, 4520, 20}, // the next frame counts from the load's end
        {false, 0xFFFFFFF8u, 0xFFFFFFF8u - 4520},
        {true, 8, 0xFFFFFFF8u - 4520}, // across the tick counter's wrap
        {false, 24, 16},
    };
    // clang-format on
    for (const Step& s : steps) {
        s_ticks = s.clock;
        if (s.again)
            reread_frame_clock(f);
        else
            read_frame_clock(f);
        EXPECT_EQ(f.frame_ticks, s.clock);
        EXPECT_EQ(f.frame_ticks - f.prev_frame_ticks, s.since_last) << "at " << s.clock;
        EXPECT_EQ(f.frame_steady, steady_at(s.clock)) << "at " << s.clock;
        EXPECT_EQ(frame_steady_ms(f), static_cast<uint32_t>(7'200'000u + s.clock)) << "at " << s.clock;
    }
}

} // namespace
