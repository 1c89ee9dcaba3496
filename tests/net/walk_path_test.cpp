#include "net/walk_path.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using std::chrono::milliseconds;
using TP = std::chrono::steady_clock::time_point;

WalkPath make_path(std::initializer_list<int16_t> cells, float sx, float sy)
{
    WalkPath p;
    int i = 0;
    for (int16_t v : cells)
        p.cells[i++] = v;
    p.count = i;
    p.start_x = sx;
    p.start_y = sy;
    p.started_at = TP(std::chrono::hours(1));
    return p;
}

TEST(WalkPath, FacingTable)
{
    struct Case {
        float dx, dy;
        uint8_t facing;
    } cases[] = {
        {0.005f, -0.005f, 0}, {0, 0, 0}, {-1, 0, 2}, {1, 1, 5}, {0, -1, 0},       {-1, -1, 1},
        {1, -1, 7},           {1, 0, 6}, {-1, 1, 3}, {0, 1, 4}, {0.02f, 0.0f, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dir_from_delta(c.dx, c.dy), c.facing) << "dx=" << c.dx << " dy=" << c.dy;
}

TEST(WalkPath, ServerDirectionsOfPlayersAndOthers)
{
    EXPECT_EQ(facing_from_server_dir(0, 0), 0); // player keeps it
    EXPECT_EQ(facing_from_server_dir(5, 0), 4); // monster: north becomes facing 4
    EXPECT_EQ(facing_from_server_dir(5, 4), 0);
    EXPECT_EQ(facing_from_server_dir(5, 2), 2);
    EXPECT_EQ(facing_from_server_dir(1, 7), 5);
}

TEST(WalkPath, PackedCells)
{
    const uint8_t b[3] = {0x19, 0x00, 0x52};
    PackedPos p = unpack_pos(b);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 5);
    EXPECT_EQ(p.dir, 2);

    struct Case {
        uint16_t x, y;
        uint8_t b0, b1, b2;
    } cases[] = {{100, 5, 0x19, 0x00, 0x50}, {301, 517, 0x4B, 0x60, 0x50}, {1023, 1023, 0xFF, 0xFF, 0xF0}};
    for (const Case& c : cases) {
        uint8_t out[3];
        pack_pos(c.x, c.y, out);
        EXPECT_EQ(out[0], c.b0) << c.x << "," << c.y;
        EXPECT_EQ(out[1], c.b1) << c.x << "," << c.y;
        EXPECT_EQ(out[2], c.b2) << c.x << "," << c.y;
        PackedPos back = unpack_pos(out);
        EXPECT_EQ(back.x, c.x);
        EXPECT_EQ(back.y, c.y);
    }

    // A move from (100, 5) to (301, 517): 10-bit fields packed end to end.
    const uint8_t m[6] = {0x19, 0x00, 0x54, 0xB6, 0x05, 0x88};
    PackedMove mv = unpack_move(m);
    EXPECT_EQ(mv.from_x, 100);
    EXPECT_EQ(mv.from_y, 5);
    EXPECT_EQ(mv.to_x, 301);
    EXPECT_EQ(mv.to_y, 517);
}

TEST(WalkPath, OneCellIsNoWalk)
{
    WalkPath p = make_path({3, 4}, 3.0f, 4.0f);
    float x = -1, y = -1;
    uint8_t f = 9;
    EXPECT_FALSE(walk_path_visual_pos_at(p, 150.0f, p.started_at + milliseconds(50), x, y, f));
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(y, 4.0f);
    EXPECT_EQ(f, 0);

    WalkPath empty;
    EXPECT_FALSE(walk_path_visual_pos_at(empty, 150.0f, empty.started_at, x, y, f));
}

TEST(WalkPath, DiagonalFirstLegTakesItsLength)
{
    WalkPath p = make_path({0, 0, 1, 1}, 0.0f, 0.0f);
    float x, y;
    uint8_t f;
    ASSERT_TRUE(walk_path_visual_pos_at(p, 150.0f, p.started_at + milliseconds(106), x, y, f));
    EXPECT_NEAR(x, 0.5f, 0.01f);
    EXPECT_NEAR(y, 0.5f, 0.01f);
    EXPECT_EQ(f, 5);
    EXPECT_TRUE(walk_path_visual_pos_at(p, 150.0f, p.started_at + milliseconds(210), x, y, f));
    EXPECT_FALSE(walk_path_visual_pos_at(p, 150.0f, p.started_at + milliseconds(213), x, y, f));
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 1.0f);
    EXPECT_EQ(f, 5);
}

TEST(WalkPath, LaterLegsStraightAndDiagonal)
{
    // (0,0) -> (1,0) straight 150 ms, -> (2,1) diagonal 212.13 ms, -> (2,2) straight 150 ms.
    WalkPath p = make_path({0, 0, 1, 0, 2, 1, 2, 2}, 0.0f, 0.0f);
    struct Case {
        int ms;
        float x, y;
        uint8_t facing;
        bool moving;
    } cases[] = {
        {75, 0.5f, 0.0f, 6, true},        // half the straight first leg
        {149, 0.9933f, 0.0f, 6, true},    //
        {150 + 106, 1.5f, 0.5f, 5, true}, // half the diagonal
        {150 + 211, 1.995f, 0.995f, 5, true},
        {150 + 213 + 75, 2.0f, 1.5f, 4, true}, // half the last straight leg
        {150 + 213 + 151, 2.0f, 2.0f, 4, false},
    };
    for (const Case& c : cases) {
        float x, y;
        uint8_t f;
        bool moving = walk_path_visual_pos_at(p, 150.0f, p.started_at + milliseconds(c.ms), x, y, f);
        EXPECT_EQ(moving, c.moving) << "at " << c.ms << " ms";
        EXPECT_NEAR(x, c.x, 0.02f) << "at " << c.ms << " ms";
        EXPECT_NEAR(y, c.y, 0.02f) << "at " << c.ms << " ms";
        EXPECT_EQ(f, c.facing) << "at " << c.ms << " ms";
    }
}

// The edges of a walk in time. A start time in the future draws the walker at its start point,
// facing its first leg, still walking. A leg that ends exactly at the elapsed time is over: the
// walker stands at the start of the next leg and faces it; at the exact end of the last leg the
// walk is over, on the last cell, facing the last step. A first leg of length zero (the walker
// already on the second cell) lasts 0.01 ms and is then passed.
TEST(WalkPath, ExactLegEndsAFutureStartAndAZeroLengthFirstLeg)
{
    using std::chrono::nanoseconds;
    // 100 ms a cell: east to (1,0) until 100 ms, north to (1,1) until 200, east to (2,1) until 300.
    const WalkPath corner = make_path({0, 0, 1, 0, 1, 1, 2, 1}, 0.0f, 0.0f);
    // Drawn on (4,3) already: the first leg is empty, then north to (4,4) in 150 ms.
    const WalkPath on_second = make_path({3, 3, 4, 3, 4, 4}, 4.0f, 3.0f);
    struct Case {
        const char* what;
        const WalkPath* path;
        float ms_per_cell;
        int64_t at_ns; // from the start time
        float x, y;
        uint8_t facing;
        bool moving;
    };
    const Case cases[] = {
        {"50 ms before the start", &corner, 100.0f, -50'000'000, 0.0f, 0.0f, 6, true},
        {"an hour before the start", &corner, 100.0f, -3'600'000'000'000, 0.0f, 0.0f, 6, true},
        {"at the start", &corner, 100.0f, 0, 0.0f, 0.0f, 6, true},
        {"exactly at the end of the first leg", &corner, 100.0f, 100'000'000, 1.0f, 0.0f, 4, true},
        {"exactly at the end of the second leg", &corner, 100.0f, 200'000'000, 1.0f, 1.0f, 6, true},
        {"half the last leg", &corner, 100.0f, 250'000'000, 1.5f, 1.0f, 6, true},
        {"exactly at the end of the last leg", &corner, 100.0f, 300'000'000, 2.0f, 1.0f, 6, false},
        {"zero-length first leg, before the start", &on_second, 150.0f, -5'000'000, 4.0f, 3.0f, 0, true},
        {"zero-length first leg, at the start", &on_second, 150.0f, 0, 4.0f, 3.0f, 0, true},
        {"zero-length first leg, 1 us in", &on_second, 150.0f, 1'000, 4.0f, 3.0f, 0, true},
        {"zero-length first leg over after 0.01 ms", &on_second, 150.0f, 10'000, 4.0f, 3.0f, 4, true},
        {"zero-length first leg, then half the next", &on_second, 150.0f, 75'010'000, 4.0f, 3.5f, 4, true},
        {"zero-length first leg, long after", &on_second, 150.0f, 151'000'000, 4.0f, 4.0f, 4, false},
    };
    for (const Case& c : cases) {
        float x = -1, y = -1;
        uint8_t f = 99;
        const bool moving =
            walk_path_visual_pos_at(*c.path, c.ms_per_cell, c.path->started_at + nanoseconds(c.at_ns), x, y, f);
        EXPECT_EQ(moving, c.moving) << c.what;
        EXPECT_NEAR(x, c.x, 1e-4f) << c.what;
        EXPECT_NEAR(y, c.y, 1e-4f) << c.what;
        EXPECT_EQ(f, c.facing) << c.what;
    }
}

TEST(WalkPath, StartBetweenCellsAndBadCount)
{
    // Drawn at (0.5, 0) when the walk starts: the first leg is half a cell long.
    WalkPath p = make_path({0, 0, 1, 0}, 0.5f, 0.0f);
    float x, y;
    uint8_t f;
    EXPECT_TRUE(walk_path_visual_pos_at(p, 100.0f, p.started_at + milliseconds(25), x, y, f));
    EXPECT_NEAR(x, 0.75f, 0.01f);
    EXPECT_FALSE(walk_path_visual_pos_at(p, 100.0f, p.started_at + milliseconds(51), x, y, f));

    // A count beyond the array never reads past it.
    WalkPath big = make_path({0, 0, 1, 0}, 0.0f, 0.0f);
    big.count = 1000;
    EXPECT_FALSE(walk_path_visual_pos_at(big, 150.0f, big.started_at + std::chrono::hours(1), x, y, f));
}

} // namespace
