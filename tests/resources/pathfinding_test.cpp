#include "resources/pathfinding.h"

#include "support/map_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::altitude_grid;

using Rows = std::vector<std::string>;

Rows open_rows(int width, int height)
{
    return Rows(static_cast<size_t>(height), std::string(static_cast<size_t>(width), '.'));
}

// "(x,y) (x,y) ..." for the n points of out.
std::string points_text(const short* out, int n)
{
    std::string text;
    for (int i = 0; i < n; ++i) {
        if (i)
            text += ' ';
        text += "(" + std::to_string(out[2 * i]) + "," + std::to_string(out[2 * i + 1]) + ")";
    }
    return text;
}

// The points (x0,y) .. (x1,y) along one row.
std::string row_text(int x0, int x1, int y)
{
    std::string text;
    for (int x = x0; x <= x1; ++x)
        text += (x > x0 ? " (" : "(") + std::to_string(x) + "," + std::to_string(y) + ")";
    return text;
}

// The points (x,y0) .. (x,y1) along one column.
std::string column_text(int x, int y0, int y1)
{
    std::string text;
    for (int y = y0; y <= y1; ++y)
        text += (y > y0 ? " (" : "(") + std::to_string(x) + "," + std::to_string(y) + ")";
    return text;
}

const Rows SERPENTINE = {
    "S........", "########.", ".........", ".########", ".........", "########.", "G........",
};

struct Case {
    const char* name;
    Rows rows; // the grid; empty for a grid of width and height 0
    int x0, y0, x1, y1;
    int max;
    std::string expected;
};

TEST(PathSearch, FindsTheExpectedCells)
{
    const Case cases[] = {
        // Start equal to goal as passed: one point, nothing else looked at.
        {"same cell", {"#"}, 0, 0, 0, 0, 32, "(0,0)"},
        {"same cell off an empty grid", {}, 5, 7, 5, 7, 32, "(5,7)"},
        // No grid: the two points as passed.
        {"empty grid", {}, -3, 4, 70, 2, 32, "(-3,4) (70,2)"},
        // Equal only after clamping: the search runs and finds the single cell.
        {"equal after clamping", open_rows(3, 3), -5, 1, -2, 1, 32, "(0,1)"},
        // An unwalkable goal gives the clamped start and goal, also right beside the start.
        {"goal blocked beside start", {"S#"}, 0, 0, 1, 0, 32, "(0,0) (1,0)"},
        {"goal clamped onto a blocked cell", {"..#"}, 0, 0, 9, 0, 32, "(0,0) (2,0)"},
        {"goal not walkable (type 5)", {"S.%"}, 0, 0, 2, 0, 32, "(0,0) (2,0)"},
        {"walkable water goal", {"S.~"}, 0, 0, 2, 0, 32, "(0,0) (1,0) (2,0)"},
        {"start cell is never tested", {"#.."}, 0, 0, 2, 0, 32, "(0,0) (1,0) (2,0)"},
        // The A* cells replayed with their diagonal steps first.
        {"diagonals first", open_rows(8, 6), 1, 1, 5, 3, 32, "(1,1) (2,2) (3,3) (4,3) (5,3)"},
        {"only diagonals", open_rows(8, 8), 1, 1, 5, 5, 32, "(1,1) (2,2) (3,3) (4,4) (5,5)"},
        {"only straight steps", {"....."}, 0, 0, 4, 0, 32, "(0,0) (1,0) (2,0) (3,0) (4,0)"},
        // The replay would start with a diagonal past the blocked (0,1): the A* cells stay.
        {"replay refused at a corner", {"S...", "#..G"}, 0, 0, 3, 1, 32, "(0,0) (1,0) (2,0) (3,1)"},
        // No diagonal step past a blocked side cell.
        {"corner not cut", {"S#", ".G"}, 0, 0, 1, 1, 32, "(0,0) (0,1) (1,1)"},
        {"no way round", {"S#", "#G"}, 0, 0, 1, 1, 32, "(0,0) (1,1)"},
        // The slot window: 31 columns from column 0 are reached, 32 meet a held slot.
        {"31 columns from column 0", open_rows(40, 3), 0, 1, 31, 1, 32, row_text(0, 31, 1)},
        {"32 columns from column 0", open_rows(40, 3), 0, 1, 32, 1, 32, "(0,1) (32,1)"},
        // Away from column 0 the start's north-west neighbour (x - 1, y + 1) takes the
        // goal's slot, so 31 columns are not reached there...
        {"31 columns from column 1", open_rows(40, 3), 1, 1, 32, 1, 32, "(1,1) (32,1)"},
        // ...unless there is no row beside the walk.
        {"31 columns along a single row", open_rows(40, 1), 1, 0, 32, 0, 32, row_text(1, 32, 0)},
        // (0, 0) is entered only as the start.
        {"path through (0,0)", {".S", "G#"}, 1, 0, 0, 1, 32, "(1,0) (0,1)"},
        {"goal at (0,0)", open_rows(3, 3), 2, 2, 0, 0, 32, "(2,2) (0,0)"},
        {"start at (0,0)", open_rows(3, 3), 0, 0, 2, 2, 32, "(0,0) (1,1) (2,2)"},
        // A corridor from (0,0): (0,32) shares the start's slot and must not take it over
        // (that made the parent chain a loop); it is a collision like any other.
        {"corridor from (0,0) to its slot twin", Rows(40, "."), 0, 0, 0, 32, 32, "(0,0) (0,32)"},
        {"corridor from (0,0), 31 rows", Rows(40, "."), 0, 0, 0, 31, 32, column_text(0, 0, 31)},
        // The limit is max clamped into [2, 32].
        {"max 0 acts as 2", {"......"}, 0, 0, 5, 0, 0, "(4,0) (5,0)"},
        {"max 1 acts as 2", {"......"}, 0, 0, 5, 0, 1, "(4,0) (5,0)"},
        {"max 3", {"......"}, 0, 0, 5, 0, 3, "(3,0) (4,0) (5,0)"},
    };
    for (const Case& c : cases) {
        Altitude grid = c.rows.empty() ? Altitude{} : altitude_grid(c.rows);
        short out[2 * PATH_MAX_POINTS + 8];
        std::fill(std::begin(out), std::end(out), short{0x7777});
        int n = path_search(c.x0, c.y0, c.x1, c.y1, grid, out, c.max);
        EXPECT_EQ(points_text(out, n), c.expected) << c.name;
        int limit = std::clamp(c.max, 2, PATH_MAX_POINTS);
        for (int i = 2 * limit; i < 2 * PATH_MAX_POINTS + 8; ++i)
            ASSERT_EQ(out[i], 0x7777) << c.name << ": wrote past the limit at short " << i;
    }
}

TEST(PathSearch, LongPathKeepsTheCellsNearestTheGoal)
{
    // The serpentine's only path has 39 cells; the first seven are dropped.
    const std::string expected = "(7,0) (8,0) (8,1) (8,2) (7,2) (6,2) (5,2) (4,2) (3,2) (2,2) (1,2) (0,2) "
                                 "(0,3) (0,4) (1,4) (2,4) (3,4) (4,4) (5,4) (6,4) (7,4) (8,4) (8,5) (8,6) "
                                 "(7,6) (6,6) (5,6) (4,6) (3,6) (2,6) (1,6) (0,6)";
    Altitude grid = altitude_grid(SERPENTINE);
    for (int max : {32, 33, 1000}) {
        short out[2 * PATH_MAX_POINTS];
        int n = path_search(0, 0, 0, 6, grid, out, max);
        EXPECT_EQ(points_text(out, n), expected) << "max " << max;
    }
}

TEST(PathSearch, EndsOnEveryCellOfASmallMap)
{
    // Every start (on the map and just off it) and every goal on a map with walls:
    // each search ends on the goal, an unwalkable goal gives the clamped start and the
    // goal, and every step of a longer path moves one cell to a walkable cell without
    // cutting a blocked corner.
    Altitude grid = altitude_grid({
        "..#.......",
        ".##.####..",
        "....#.....",
        "#.#.#.###.",
        "..#...#...",
    });
    for (int y0 = -1; y0 <= grid.height; ++y0)
        for (int x0 = -1; x0 <= grid.width; ++x0)
            for (int y1 = 0; y1 < grid.height; ++y1)
                for (int x1 = 0; x1 < grid.width; ++x1) {
                    short out[2 * PATH_MAX_POINTS];
                    int n = path_search(x0, y0, x1, y1, grid, out, 32);
                    ASSERT_GE(n, 1);
                    ASSERT_LE(n, 32);
                    ASSERT_EQ(out[2 * (n - 1)], x1);
                    ASSERT_EQ(out[2 * (n - 1) + 1], y1);
                    if (!path_walkable(grid, x1, y1) && !(x0 == x1 && y0 == y1)) {
                        ASSERT_EQ(n, 2);
                        ASSERT_EQ(out[0], std::clamp(x0, 0, grid.width - 1));
                        ASSERT_EQ(out[1], std::clamp(y0, 0, grid.height - 1));
                    }
                    if (n < 3)
                        continue; // a one-step path or the fallback: both are start and goal
                    for (int i = 0; i + 1 < n; ++i) {
                        int x = out[2 * i], y = out[2 * i + 1];
                        int dx = out[2 * i + 2] - x, dy = out[2 * i + 3] - y;
                        SCOPED_TRACE(points_text(out, n));
                        ASSERT_TRUE(std::abs(dx) <= 1 && std::abs(dy) <= 1 && (dx || dy));
                        ASSERT_TRUE(path_walkable(grid, x + dx, y + dy));
                        if (dx && dy) {
                            ASSERT_TRUE(path_walkable(grid, x + dx, y) && path_walkable(grid, x, y + dy));
                        }
                    }
                }
}

TEST(PathNeighbours, OffersInTheFixedOrderWithoutCuttingCorners)
{
    auto text = [](const Altitude& grid, int x, int y) {
        PathNeighbour next[8];
        int n = path_neighbours(grid, x, y, next);
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "(" + std::to_string(next[i].x) + "," + std::to_string(next[i].y) + ")" +
                 std::to_string(next[i].cost) + " ";
        return s;
    };
    Altitude open = altitude_grid(open_rows(3, 3));
    EXPECT_EQ(text(open, 1, 1), "(2,0)14 (2,1)10 (2,2)14 (1,2)10 (0,2)14 (0,1)10 (0,0)14 (1,0)10 ");
    EXPECT_EQ(text(open, 0, 0), "(1,0)10 (1,1)14 (0,1)10 ");
    Altitude walled = altitude_grid({
        "...",
        "..#",
        "...",
    });
    // East is blocked, so neither eastern diagonal is offered.
    EXPECT_EQ(text(walled, 1, 1), "(1,2)10 (0,2)14 (0,1)10 (0,0)14 (1,0)10 ");
    EXPECT_EQ(path_estimate(0, 0, 3, 1), 34);
    EXPECT_EQ(path_estimate(5, 5, 5, 0), 50);
}

} // namespace
