#pragma once

// Walk paths on the altitude grid.
//
// path_search is the bounded walk path the network client uses to turn a move
// (start cell, goal cell) into the cells a walker passes: an A* over the 8-connected
// grid in a fixed table of 1024 node slots addressed by (x + 32 * y) mod 1024, so it
// only reaches cells near the start and fails instead of growing. The cost, estimate
// and neighbour rules below are shared with the long-range search of navigation.

#include "resources/altitude.h"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

// ---- shared search rules ---------------------------------------------------------

constexpr int PATH_STRAIGHT_COST = 10; // one of x, y changes by 1
constexpr int PATH_DIAGONAL_COST = 14; // both change by 1

// 14 per diagonal and 10 per remaining straight step from (x, y) to (gx, gy).
inline int path_estimate(int x, int y, int gx, int gy)
{
    int dx = std::abs(gx - x);
    int dy = std::abs(gy - y);
    return dx > dy ? 10 * dx + 4 * dy : 10 * dy + 4 * dx;
}

// The cell lies on the grid and has the walkable bit.
inline bool path_walkable(const Altitude& grid, int x, int y)
{
    return x >= 0 && y >= 0 && x < grid.width && y < grid.height &&
           (grid.cells[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(grid.width)].flags &
            ALTITUDE_WALKABLE) != 0;
}

struct PathNeighbour {
    int x;    // cell column
    int y;    // cell row
    int cost; // PATH_STRAIGHT_COST or PATH_DIAGONAL_COST
};

// The cells a walker may step to from (x, y), in the fixed order the searches offer
// them: south-east, east, north-east, north, north-west, west, south-west, south
// (north is y + 1). A side is open when it is on the grid and walkable; a diagonal
// needs both of its sides open and its own cell walkable, so no step cuts a corner.
// Writes up to 8 entries and returns their number.
int path_neighbours(const Altitude& grid, int x, int y, PathNeighbour out[8]);

// ---- walk path search ------------------------------------------------------------

constexpr int PATH_MAX_POINTS = 32;

// Finds the walk path from (x0, y0) to (x1, y1) and writes it to out as points of two
// shorts (x, y), from the start side to the goal; returns the number of points. out
// needs room for max points, max clamped into [2, 32]. Longer paths keep the cells
// nearest the goal; four or more points are reordered diagonals first where the grid
// allows. Every failure (goal not walkable, no path inside the slot window) gives the
// clamped start and the clamped goal: 2 points.
int path_search(int x0, int y0, int x1, int y1, const Altitude& grid, short* out, int max);

// ---- long-range search -----------------------------------------------------------

// Cells (x, y) from a start to a goal, both included.
using NavPath = std::vector<std::pair<int16_t, int16_t>>;

// The route guidance's cell search: an A* with the rules above but no slot window. It
// grows a hash map of nodes and stops after max_nodes expanded nodes. Start and goal
// are clamped onto the grid; the result runs from the start to the goal, is the one
// cell when they coincide, and is empty for an empty grid, a goal that is not walkable
// or a goal not reached within the budget. The start cell is never tested.
NavPath nav_path_search(int x0, int y0, int x1, int y1, const Altitude& grid, int max_nodes);
