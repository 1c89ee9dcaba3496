#include "resources/pathfinding.h"

#include "support/map_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using test_support::altitude_grid;

using Rows = std::vector<std::string>;

Rows open_rows(int width, int height)
{
    return Rows(static_cast<size_t>(height), std::string(static_cast<size_t>(width), '.'));
}

std::string path_text(const NavPath& path)
{
    std::string text;
    for (const auto& [x, y] : path)
        text += (text.empty() ? "(" : " (") + std::to_string(x) + "," + std::to_string(y) + ")";
    return text;
}

// Every step moves one cell onto a walkable cell without cutting a blocked corner; the
// sum of the step costs.
int checked_cost(const Altitude& grid, const NavPath& path)
{
    int cost = 0;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        int x = path[i].first, y = path[i].second;
        int dx = path[i + 1].first - x, dy = path[i + 1].second - y;
        EXPECT_TRUE(std::abs(dx) <= 1 && std::abs(dy) <= 1 && (dx || dy)) << "step " << i;
        EXPECT_TRUE(path_walkable(grid, x + dx, y + dy)) << "step " << i;
        if (dx && dy) {
            EXPECT_TRUE(path_walkable(grid, x + dx, y) && path_walkable(grid, x, y + dy)) << "corner cut at step " << i;
        }
        cost += dx && dy ? PATH_DIAGONAL_COST : PATH_STRAIGHT_COST;
    }
    return cost;
}

const Rows SERPENTINE = {
    "S........", "########.", ".........", ".########", ".........", "########.", "G........",
};

// ---- results -----------------------------------------------------------------------

TEST(NavPathSearch, FindsTheExpectedCells)
{
    struct Case {
        const char* name;
        Rows rows; // the grid; empty for a grid of width and height 0
        int x0, y0, x1, y1;
        int max_nodes;
        std::string expected;
    };
    const Case cases[] = {
        // No reordering of the A* cells (unlike the walk path search).
        {"open grid", open_rows(8, 6), 1, 1, 5, 3, 50000, "(1,1) (2,1) (3,1) (4,2) (5,3)"},
        {"empty grid", {}, 0, 0, 0, 0, 50000, ""},
        {"same cell", {"#"}, 0, 0, 0, 0, 50000, "(0,0)"},
        {"equal after clamping", open_rows(3, 3), -5, -5, -1, -2, 50000, "(0,0)"},
        {"clamped onto the far corner", open_rows(3, 3), 0, 0, 99, 99, 50000, "(0,0) (1,1) (2,2)"},
        {"goal blocked", {"S.#"}, 0, 0, 2, 0, 50000, ""},
        {"goal not walkable (type 5)", {"S.%"}, 0, 0, 2, 0, 50000, ""},
        {"start cell never tested", {"#.."}, 0, 0, 2, 0, 50000, "(0,0) (1,0) (2,0)"},
        {"corner not cut", {"S#", ".G"}, 0, 0, 1, 1, 50000, "(0,0) (0,1) (1,1)"},
        {"no way round", {"S#", "#G"}, 0, 0, 1, 1, 50000, ""},
        {"walled goal", {"S....", "..###", "..#G#", "..###"}, 0, 0, 3, 2, 50000, ""},
        // No slot window: (0,0) is an ordinary cell and distance is no limit.
        {"path through (0,0)", {".S", "G#"}, 1, 0, 0, 1, 50000, "(1,0) (0,0) (0,1)"},
        {"goal at (0,0)", open_rows(3, 3), 2, 2, 0, 0, 50000, "(2,2) (1,1) (0,0)"},
        // The node budget.
        {"max_nodes 0", open_rows(3, 1), 0, 0, 2, 0, 0, ""},
        {"max_nodes 0, same cell", open_rows(3, 1), 2, 0, 2, 0, 0, "(2,0)"},
        // Three cells are expanded before the goal is taken.
        {"budget short by one", open_rows(4, 1), 0, 0, 3, 0, 3, ""},
        {"budget just enough", open_rows(4, 1), 0, 0, 3, 0, 4, "(0,0) (1,0) (2,0) (3,0)"},
    };
    for (const Case& c : cases) {
        Altitude grid = c.rows.empty() ? Altitude{} : altitude_grid(c.rows);
        EXPECT_EQ(path_text(nav_path_search(c.x0, c.y0, c.x1, c.y1, grid, c.max_nodes)), c.expected) << c.name;
    }
}

TEST(NavPathSearch, FollowsALongWindingPathWhole)
{
    // The serpentine's only path has 39 cells, more than the walk path search keeps.
    Altitude grid = altitude_grid(SERPENTINE);
    NavPath path = nav_path_search(0, 0, 0, 6, grid, 50000);
    ASSERT_EQ(path.size(), 39u) << path_text(path);
    EXPECT_EQ(path.front(), std::make_pair(int16_t{0}, int16_t{0}));
    EXPECT_EQ(path.back(), std::make_pair(int16_t{0}, int16_t{6}));
    checked_cost(grid, path);
}

// Shortest costs from (x0, y0) to every cell by plain Dijkstra over the same steps;
// -1 where nothing leads.
std::vector<int> shortest_costs(const Altitude& grid, int x0, int y0)
{
    std::vector<int> cost(grid.cells.size(), -1);
    std::vector<bool> done(grid.cells.size(), false);
    cost[static_cast<size_t>(x0 + y0 * grid.width)] = 0;
    for (;;) {
        int best = -1;
        for (size_t i = 0; i < cost.size(); ++i)
            if (!done[i] && cost[i] >= 0 && (best < 0 || cost[i] < cost[static_cast<size_t>(best)]))
                best = static_cast<int>(i);
        if (best < 0)
            return cost;
        done[static_cast<size_t>(best)] = true;
        PathNeighbour next[8];
        int n = path_neighbours(grid, best % grid.width, best / grid.width, next);
        for (int i = 0; i < n; ++i) {
            int& c = cost[static_cast<size_t>(next[i].x + next[i].y * grid.width)];
            int candidate = cost[static_cast<size_t>(best)] + next[i].cost;
            if (c < 0 || candidate < c)
                c = candidate;
        }
    }
}

TEST(NavPathSearch, FindsShortestPathsAroundWalls)
{
    // Every start and goal on a map with walls and closed pockets: a path is found
    // exactly when the goal can be reached, it is legal, and it is as short as the
    // plain search finds.
    Altitude grid = altitude_grid({
        "..#.......",
        ".##.####..",
        "....#.....",
        "#.#.#.###.",
        "..#...#..#",
        "..#...#.#.",
    });
    for (int y0 = 0; y0 < grid.height; ++y0)
        for (int x0 = 0; x0 < grid.width; ++x0) {
            std::vector<int> costs = shortest_costs(grid, x0, y0);
            for (int y1 = 0; y1 < grid.height; ++y1)
                for (int x1 = 0; x1 < grid.width; ++x1) {
                    if (x0 == x1 && y0 == y1)
                        continue;
                    SCOPED_TRACE("(" + std::to_string(x0) + "," + std::to_string(y0) + ") to (" + std::to_string(x1) +
                                 "," + std::to_string(y1) + ")");
                    NavPath path = nav_path_search(x0, y0, x1, y1, grid, 50000);
                    int expected = path_walkable(grid, x1, y1) ? costs[static_cast<size_t>(x1 + y1 * grid.width)] : -1;
                    if (expected < 0) {
                        ASSERT_TRUE(path.empty()) << path_text(path);
                        continue;
                    }
                    ASSERT_FALSE(path.empty());
                    ASSERT_EQ(path.front(), std::make_pair(static_cast<int16_t>(x0), static_cast<int16_t>(y0)));
                    ASSERT_EQ(path.back(), std::make_pair(static_cast<int16_t>(x1), static_cast<int16_t>(y1)));
                    ASSERT_EQ(checked_cost(grid, path), expected) << path_text(path);
                }
        }
}

} // namespace
