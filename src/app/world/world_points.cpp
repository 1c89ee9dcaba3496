/*
 * Turns map cells into world points and world points into pixels. For an entity, entity_world_pos
 * first settles which cell the id stands on, then cell_to_world adds the ground height;
 * world_to_screen is a separate step that projects the finished point. No state is kept between
 * calls.
 */
#include "app/world/world_points.h"

#include "net/kesh_net.h"
#include "render/camera.h"
#include "resources/altitude.h"

#include <algorithm>
#include <cmath>

void cell_to_world(const Altitude& altitude, float cx, float cy, float& x, float& y, float& z)
{
    x = cx + 0.5f;
    z = -(cy + 0.5f);
    y = 0.0f;
    if (altitude.width <= 0 || altitude.height <= 0 || altitude.cells.empty())
        return;
    // Out-of-range and non-finite inputs land on the nearest edge cell.
    const float tx = std::isfinite(cx) ? std::trunc(cx) : 0.0f;
    const float ty = std::isfinite(cy) ? std::trunc(cy) : 0.0f;
    // Clamping comes before the cast because converting a float outside int's range is undefined.
    // With width 10, cx = 12.7 truncates to 12 and lands on column 9.
    const int col = static_cast<int>(std::clamp(tx, 0.0f, static_cast<float>(altitude.width - 1)));
    const int row = static_cast<int>(std::clamp(ty, 0.0f, static_cast<float>(altitude.height - 1)));
    const size_t index = static_cast<size_t>(row) * static_cast<size_t>(altitude.width) + static_cast<size_t>(col);
    if (index >= altitude.cells.size())
        return;
    const float* h = altitude.cells[index].heights;
    // Corner heights 4, 4, 8, 8 give y = -6.
    y = -0.25f * (h[0] + h[1] + h[2] + h[3]);
}

bool entity_world_pos(const KeshNet& net, const Altitude& altitude, float sp_x, float sp_y, uint32_t id, float& x,
                      float& y, float& z)
{
    // Without the zero test, id 0 would match a character whose entity_id is 0.
    if (id != 0 && id == net.character_.entity_id) {
        cell_to_world(altitude, sp_x, sp_y, x, y, z);
        return true;
    }
    float cx = 0, cy = 0;
    if (const auto e = net.world_.entities.find(id); e != net.world_.entities.end()) {
        cx = e->second.x;
        cy = e->second.y;
    } else if (const auto u = net.skills_.units.find(id); u != net.skills_.units.end()) {
        cx = u->second.x;
        cy = u->second.y;
    } else {
        return false;
    }
    cell_to_world(altitude, cx, cy, x, y, z);
    return true;
}

bool world_to_screen(const float m[16], const float p[3], float w, float h, float& sx, float& sy, float* depth)
{
    const float cw = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    // Written as a negation so that a NaN cw is rejected too.
    if (!(cw > 0.0f))
        return false;
    sx = ((m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12]) / cw + 1.0f) * 0.5f * w;
    // Flips y: with h = 600, a projected y of 0.5 becomes pixel row 150.
    sy = (1.0f - (m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13]) / cw) * 0.5f * h;
    if (depth)
        *depth = ((m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]) / cw + 1.0f) * 0.5f;
    return true;
}

bool world_to_screen(const Camera& camera, const float p[3], float w, float h, float& sx, float& sy, float* depth)
{
    float m[16];
    camera.get_view_projection(m);
    return world_to_screen(m, p, w, h, sx, sy, depth);
}
