#include "resources/pathfinding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

// ---- types -----------------------------------------------------------------------

namespace {

constexpr int TABLE_SLOTS = 1024;
constexpr int HEAP_CAPACITY = 1088;
// Far above what a search can take (a node is reopened only when its cost improves,
// and costs are bounded); it only guarantees an end whatever the table holds.
constexpr int MAX_TAKES = 64 * TABLE_SLOTS;

struct PathNode {
    PathNode* parent; // node this one was reached from; null for the start
    int16_t x;        // cell column
    int16_t y;        // cell row
    int16_t g;        // cost from the start
    int16_t f;        // g plus the estimate to the goal; the heap's key
    uint8_t closed;   // 1 once taken from the heap
    uint8_t used;     // 1 once the slot holds a cell (x 0, y 0 alone cannot tell)
};

struct NodeHeap {
    PathNode* items[HEAP_CAPACITY]; // binary min-heap on f
    int count;                      // entries in use
};

// ---- internal helpers ------------------------------------------------------------

int slot_of(int x, int y) { return (y * 32 + x) & (TABLE_SLOTS - 1); }

void heap_move_up(NodeHeap& heap, int i)
{
    PathNode* node = heap.items[i];
    while (i > 0) {
        int parent = (i - 1) / 2;
        if (heap.items[parent]->f <= node->f)
            break;
        heap.items[i] = heap.items[parent];
        i = parent;
    }
    heap.items[i] = node;
}

bool heap_push(NodeHeap& heap, PathNode* node)
{
    if (heap.count >= HEAP_CAPACITY)
        return false;
    heap.items[heap.count] = node;
    heap_move_up(heap, heap.count++);
    return true;
}

PathNode* heap_take(NodeHeap& heap)
{
    PathNode* top = heap.items[0];
    PathNode* node = heap.items[--heap.count];
    int i = 0;
    for (;;) {
        int child = 2 * i + 1;
        if (child >= heap.count)
            break;
        if (child + 1 < heap.count && heap.items[child + 1]->f < heap.items[child]->f)
            ++child;
        if (heap.items[child]->f >= node->f)
            break;
        heap.items[i] = heap.items[child];
        i = child;
    }
    if (heap.count > 0)
        heap.items[i] = node;
    return top;
}

enum AddResult { ADD_OK = 0, ADD_COLLISION = 1, ADD_HEAP_FULL = 2 };

// Enters, improves or leaves alone the cell (x, y) reached from parent with cost g and
// estimate h. A slot holding another cell is a collision.
int add_path(NodeHeap& heap, PathNode* table, short x, short y, int g, PathNode* parent, int h)
{
    PathNode* node = &table[slot_of(x, y)];
    if (node->x == x && node->y == y) {
        // A never used slot reads as cell (0, 0) with cost 0, which nothing improves:
        // (0, 0) is never entered except as the start.
        if (node->g <= g)
            return ADD_OK;
        node->g = static_cast<int16_t>(g);
        node->parent = parent;
        node->f = static_cast<int16_t>(g + h);
        if (node->closed) {
            node->closed = 0;
            return heap_push(heap, node) ? ADD_OK : ADD_HEAP_FULL;
        }
        for (int i = 0; i < heap.count; ++i) {
            if (heap.items[i] == node) {
                heap_move_up(heap, i);
                break;
            }
        }
        return ADD_OK;
    }
    if (node->x == 0 && node->y == 0 && !node->used) {
        node->x = x;
        node->y = y;
        node->g = static_cast<int16_t>(g);
        node->f = static_cast<int16_t>(g + h);
        node->parent = parent;
        node->closed = 0;
        node->used = 1;
        return heap_push(heap, node) ? ADD_OK : ADD_HEAP_FULL;
    }
    return ADD_COLLISION;
}

int write_two_points(short* out, int x0, int y0, int x1, int y1)
{
    out[0] = static_cast<short>(x0);
    out[1] = static_cast<short>(y0);
    out[2] = static_cast<short>(x1);
    out[3] = static_cast<short>(y1);
    return 2;
}

// Replays the n written points with every diagonal step before every straight step
// (each kind in its order); keeps the replay only when each replayed step is walkable
// without cutting a corner.
void diagonals_first(short* out, int n, const Altitude& grid)
{
    struct Step {
        int dx, dy;
    };
    Step steps[PATH_MAX_POINTS];
    int count = 0;
    for (bool diagonal_pass : {true, false}) {
        for (int i = 0; i + 1 < n; ++i) {
            int dx = out[2 * (i + 1)] - out[2 * i];
            int dy = out[2 * (i + 1) + 1] - out[2 * i + 1];
            if ((dx != 0 && dy != 0) == diagonal_pass)
                steps[count++] = {dx, dy};
        }
    }

    short replay[2 * PATH_MAX_POINTS];
    int x = out[0];
    int y = out[1];
    replay[0] = static_cast<short>(x);
    replay[1] = static_cast<short>(y);
    for (int i = 0; i < count; ++i) {
        int nx = x + steps[i].dx;
        int ny = y + steps[i].dy;
        if (!path_walkable(grid, nx, ny))
            return;
        if (nx != x && ny != y && (!path_walkable(grid, nx, y) || !path_walkable(grid, x, ny)))
            return;
        x = nx;
        y = ny;
        replay[2 * (i + 1)] = static_cast<short>(x);
        replay[2 * (i + 1) + 1] = static_cast<short>(y);
    }
    std::memcpy(out, replay, sizeof(short) * 2 * static_cast<size_t>(n));
}

} // namespace

// ---- public functions ------------------------------------------------------------

int path_neighbours(const Altitude& grid, int x, int y, PathNeighbour out[8])
{
    bool north = y < grid.height - 1 && path_walkable(grid, x, y + 1);
    bool south = y >= 1 && path_walkable(grid, x, y - 1);
    bool west = x >= 1 && path_walkable(grid, x - 1, y);
    bool east = x < grid.width - 1 && path_walkable(grid, x + 1, y);
    int n = 0;
    if (south && east && path_walkable(grid, x + 1, y - 1))
        out[n++] = {x + 1, y - 1, PATH_DIAGONAL_COST};
    if (east)
        out[n++] = {x + 1, y, PATH_STRAIGHT_COST};
    if (north && east && path_walkable(grid, x + 1, y + 1))
        out[n++] = {x + 1, y + 1, PATH_DIAGONAL_COST};
    if (north)
        out[n++] = {x, y + 1, PATH_STRAIGHT_COST};
    if (north && west && path_walkable(grid, x - 1, y + 1))
        out[n++] = {x - 1, y + 1, PATH_DIAGONAL_COST};
    if (west)
        out[n++] = {x - 1, y, PATH_STRAIGHT_COST};
    if (south && west && path_walkable(grid, x - 1, y - 1))
        out[n++] = {x - 1, y - 1, PATH_DIAGONAL_COST};
    if (south)
        out[n++] = {x, y - 1, PATH_STRAIGHT_COST};
    return n;
}

int path_search(int x0, int y0, int x1, int y1, const Altitude& grid, short* out, int max)
{
    if (x0 == x1 && y0 == y1) {
        out[0] = static_cast<short>(x0);
        out[1] = static_cast<short>(y0);
        return 1;
    }
    if (grid.width <= 0 || grid.height <= 0)
        return write_two_points(out, x0, y0, x1, y1);

    x1 = std::clamp(x1, 0, grid.width - 1);
    y1 = std::clamp(y1, 0, grid.height - 1);
    y0 = std::clamp(y0, 0, grid.height - 1);
    x0 = std::clamp(x0, 0, grid.width - 1);
    if (!path_walkable(grid, x1, y1))
        return write_two_points(out, x0, y0, x1, y1);

    PathNode table[TABLE_SLOTS];
    std::memset(table, 0, sizeof table);
    NodeHeap heap;
    heap.count = 0;

    PathNode* start = &table[slot_of(x0, y0)];
    start->x = static_cast<int16_t>(x0);
    start->y = static_cast<int16_t>(y0);
    start->g = 0;
    start->f = static_cast<int16_t>(path_estimate(x0, y0, x1, y1));
    start->used = 1;
    heap_push(heap, start);

    PathNode* goal = nullptr;
    for (int takes = 0; takes < MAX_TAKES; ++takes) {
        PathNode* node = heap_take(heap);
        node->closed = 1;
        if (node->x == x1 && node->y == y1) {
            goal = node;
            break;
        }
        PathNeighbour next[8];
        int count = path_neighbours(grid, node->x, node->y, next);
        bool failed = false;
        for (int i = 0; i < count; ++i) {
            int result = add_path(heap, table, static_cast<short>(next[i].x), static_cast<short>(next[i].y),
                                  node->g + next[i].cost, node, path_estimate(next[i].x, next[i].y, x1, y1));
            failed = failed || result != ADD_OK;
        }
        if (failed || heap.count == 0)
            break;
    }
    if (!goal)
        return write_two_points(out, x0, y0, x1, y1);

    // The chain back to the start. Parents always have a smaller cost, so it ends
    // within the table's size; the bound keeps that true whatever the table holds.
    int length = 0;
    for (const PathNode* p = goal; p; p = p->parent) {
        if (++length > TABLE_SLOTS)
            return write_two_points(out, x0, y0, x1, y1);
    }
    int limit = std::clamp(max, 2, PATH_MAX_POINTS);
    int n = std::min(length, limit);
    const PathNode* p = goal;
    for (int i = n - 1; i >= 0; --i, p = p->parent) {
        out[2 * i] = p->x;
        out[2 * i + 1] = p->y;
    }
    if (n <= 3)
        return n;
    diagonals_first(out, n, grid);
    return n;
}

// ---- long-range search -----------------------------------------------------------

namespace {

constexpr size_t NAV_RESERVED_NODES = 4096;

struct NavNode {
    int32_t g;       // cost from the start
    int32_t f;       // g plus the estimate to the goal
    uint64_t parent; // cell number of the node it was reached from; 0 for the start
    bool closed;     // taken from the open list; never opened again
};

struct NavOpenEntry {
    int32_t f;     // key of the heap
    uint64_t cell; // cell number of the node; stale once the node was improved or closed
};

// Puts the smallest f on top of the standard heap algorithms.
struct NavOpenOrder {
    bool operator()(const NavOpenEntry& a, const NavOpenEntry& b) const { return a.f > b.f; }
};

// x in the upper 32 bits, y in the lower 32 bits.
uint64_t nav_cell(int x, int y)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y);
}
int nav_cell_x(uint64_t cell) { return static_cast<int>(static_cast<uint32_t>(cell >> 32)); }
int nav_cell_y(uint64_t cell) { return static_cast<int>(static_cast<uint32_t>(cell)); }

} // namespace

NavPath nav_path_search(int x0, int y0, int x1, int y1, const Altitude& grid, int max_nodes)
{
    NavPath result;
    if (grid.width <= 0 || grid.height <= 0)
        return result;
    x0 = std::clamp(x0, 0, grid.width - 1);
    x1 = std::clamp(x1, 0, grid.width - 1);
    y0 = std::clamp(y0, 0, grid.height - 1);
    y1 = std::clamp(y1, 0, grid.height - 1);
    if (x0 == x1 && y0 == y1) {
        result.emplace_back(static_cast<int16_t>(x0), static_cast<int16_t>(y0));
        return result;
    }
    if (!path_walkable(grid, x1, y1))
        return result;

    std::unordered_map<uint64_t, NavNode> nodes;
    nodes.reserve(NAV_RESERVED_NODES);
    std::vector<NavOpenEntry> open;
    const uint64_t start = nav_cell(x0, y0);
    const uint64_t goal = nav_cell(x1, y1);
    const int32_t start_f = path_estimate(x0, y0, x1, y1);
    nodes.emplace(start, NavNode{0, start_f, 0, false});
    open.push_back({start_f, start});

    bool found = false;
    int expanded = 0;
    while (!open.empty() && expanded < max_nodes) {
        std::pop_heap(open.begin(), open.end(), NavOpenOrder{});
        const uint64_t cell = open.back().cell;
        open.pop_back();
        NavNode& node = nodes.at(cell);
        if (node.closed)
            continue; // an older entry of a node improved since, or already taken
        node.closed = true;
        if (cell == goal) {
            found = true;
            break;
        }
        const int x = nav_cell_x(cell);
        const int y = nav_cell_y(cell);
        const int32_t g = node.g;
        PathNeighbour next[8];
        const int count = path_neighbours(grid, x, y, next);
        for (int i = 0; i < count; ++i) {
            const uint64_t key = nav_cell(next[i].x, next[i].y);
            const int32_t new_g = g + next[i].cost;
            const int32_t new_f = new_g + path_estimate(next[i].x, next[i].y, x1, y1);
            auto [it, inserted] = nodes.try_emplace(key, NavNode{new_g, new_f, cell, false});
            if (!inserted) {
                NavNode& other = it->second;
                if (other.closed || new_g >= other.g)
                    continue;
                other.g = new_g;
                other.f = new_f;
                other.parent = cell;
            }
            open.push_back({new_f, key});
            std::push_heap(open.begin(), open.end(), NavOpenOrder{});
        }
        ++expanded;
    }
    if (!found)
        return result;

    // Every parent was closed before its child was entered, with a smaller cost, so the
    // chain ends at the start.
    for (uint64_t cell = goal; cell != start;) {
        result.emplace_back(static_cast<int16_t>(nav_cell_x(cell)), static_cast<int16_t>(nav_cell_y(cell)));
        const uint64_t parent = nodes.at(cell).parent;
        if (parent == cell)
            break;
        cell = parent;
    }
    result.emplace_back(static_cast<int16_t>(x0), static_cast<int16_t>(y0));
    std::reverse(result.begin(), result.end());
    return result;
}
