/*
 * Turns a stored walk and the clock into a drawn position and facing, and converts map cells to
 * and from their packed network bytes. The interpolation goes through the legs from the start,
 * adding up their times until it finds the one under way, and takes the facing from that leg's
 * direction by the same table lookup that dir_from_delta offers to others. Nothing is kept between
 * calls, so they can come in any order.
 */
#include "net/walk_path.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------------------------
// Facings
// ---------------------------------------------------------------------------------------------

namespace {

// Indexed by (dy class) * 3 + (dx class), class 0 negative, 1 zero, 2 positive.
constexpr uint8_t FACING_TABLE[9] = {
    1, 0, 7, // dy < 0
    2, 0, 6, // dy = 0
    3, 4, 5, // dy > 0
};

int delta_class(float v)
{
    if (v < -0.01f)
        return 0;
    if (v > 0.01f)
        return 2;
    return 1;
}

} // namespace

// A step of (1, 0) has dy class 1 and dx class 2, so entry 5 gives 6, east.
uint8_t dir_from_delta(float dx, float dy) { return FACING_TABLE[delta_class(dy) * 3 + delta_class(dx)]; }

uint8_t facing_from_server_dir(uint8_t object_type, uint8_t server_dir)
{
    if (object_type == 0)
        return server_dir;
    // Direction 0 becomes 12 & 7 = 4 and 1 becomes 3, while 2 and 6 stay as they are.
    return static_cast<uint8_t>((12 - server_dir) & 7);
}

// ---------------------------------------------------------------------------------------------
// Interpolation
// ---------------------------------------------------------------------------------------------

bool walk_path_visual_pos_at(const WalkPath& path, float ms_per_cell, std::chrono::steady_clock::time_point now,
                             float& x, float& y, uint8_t& facing)
{
    // A count outside the array is treated as the whole array, never read past it.
    int count = std::min(path.count, 64) & ~1;
    // A leg needs two cells, so an empty, negative or one-cell path leaves the walker at its
    // start, facing 0.
    if (count <= 3) {
        x = path.start_x;
        y = path.start_y;
        facing = 0;
        return false;
    }
    float elapsed =
        static_cast<float>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - path.started_at).count()) /
        1000000.0f;

    float prev_x = path.start_x;
    float prev_y = path.start_y;
    float accumulated = 0.0f;
    for (int i = 2; i < count; i += 2) {
        float cx = path.cells[i];
        float cy = path.cells[i + 1];
        float dx = cx - prev_x;
        float dy = cy - prev_y;
        float leg;
        // The first leg begins at the drawn start, which may lie between cells, so its time
        // follows the true distance: half a cell at 150 ms per cell takes 75 ms.
        if (i == 2)
            leg = std::sqrt(dx * dx + dy * dy) * ms_per_cell;
        else if (std::fabs(dx) > 0.01f && std::fabs(dy) > 0.01f)
            leg = 1.4142f * ms_per_cell;
        else
            leg = ms_per_cell;
        // Keeps the division below from dividing by zero when the start already lies on the second
        // cell.
        leg = std::max(0.01f, leg);
        if (accumulated + leg > elapsed) {
            float t = std::clamp((elapsed - accumulated) / leg, 0.0f, 1.0f);
            x = prev_x + dx * t;
            y = prev_y + dy * t;
            facing = dir_from_delta(dx, dy);
            return true;
        }
        accumulated += leg;
        prev_x = cx;
        prev_y = cy;
    }
    x = path.cells[count - 2];
    y = path.cells[count - 1];
    facing = dir_from_delta(static_cast<float>(path.cells[count - 2] - path.cells[count - 4]),
                            static_cast<float>(path.cells[count - 1] - path.cells[count - 3]));
    return false;
}

// ---------------------------------------------------------------------------------------------
// Packed cells
// ---------------------------------------------------------------------------------------------

PackedPos unpack_pos(const uint8_t* b)
{
    PackedPos p;
    p.x = static_cast<uint16_t>((b[0] << 2) | (b[1] >> 6));
    p.y = static_cast<uint16_t>(((b[1] & 0x3F) << 4) | (b[2] >> 4));
    p.dir = static_cast<uint8_t>(b[2] & 0x0F);
    return p;
}

void pack_pos(uint16_t x, uint16_t y, uint8_t* out)
{
    // Cell (100, 200) packs to 25, 12, 128, which unpack_pos reads back as the same cell.
    out[0] = static_cast<uint8_t>(x >> 2);
    out[1] = static_cast<uint8_t>((x << 6) | ((y >> 4) & 0x3F));
    out[2] = static_cast<uint8_t>(y << 4);
}

PackedMove unpack_move(const uint8_t* b)
{
    PackedMove m;
    m.from_x = static_cast<uint16_t>((b[0] << 2) | (b[1] >> 6));
    m.from_y = static_cast<uint16_t>(((b[1] & 0x3F) << 4) | (b[2] >> 4));
    m.to_x = static_cast<uint16_t>(((b[2] & 0x0F) << 6) | (b[3] >> 2));
    m.to_y = static_cast<uint16_t>(((b[3] & 0x03) << 8) | b[4]);
    return m;
}
