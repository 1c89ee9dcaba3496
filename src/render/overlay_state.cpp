/*
 * Gives the ground overlays their draw call and their heights. draw_in_overlay_state changes the
 * GL state around one draw, while lifted_height and cell_quad read a cell's four corner heights
 * from the altitude grid and place points just above the terrain.
 */
#include "render/overlay_state.h"

#include "resources/altitude.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace overlay {

void draw_in_overlay_state(uint32_t vao, int32_t count)
{
    const bool cull = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    const bool blend = glIsEnabled(GL_BLEND) == GL_TRUE;
    const bool depth = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    // Overlays test against the scene but leave its depth alone, so one overlay cannot hide
    // another drawn later.
    glDepthMask(GL_FALSE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1.0f, -1.0f);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, count);
    glBindVertexArray(0);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDepthMask(GL_TRUE);
    if (!depth)
        glDisable(GL_DEPTH_TEST);
    if (!blend)
        glDisable(GL_BLEND);
    if (cull)
        glEnable(GL_CULL_FACE);
}

float lifted_height(const Altitude& grid, float px, float py)
{
    const float fxf = std::floor(px), fyf = std::floor(py);
    // Clamp in float first: a point far outside must not overflow the int conversion.
    const int cx = static_cast<int>(std::clamp(fxf, 0.0f, static_cast<float>(grid.width - 1)));
    const int cy = static_cast<int>(std::clamp(fyf, 0.0f, static_cast<float>(grid.height - 1)));
    // px = -2 gives cx = 0 and fx = 0, the edge height itself rather than a slope carried on past
    // the border.
    const float fx = std::clamp(px - static_cast<float>(cx), 0.0f, 1.0f);
    const float fy = std::clamp(py - static_cast<float>(cy), 0.0f, 1.0f);
    const float* h =
        grid.cells[static_cast<size_t>(cx) + static_cast<size_t>(cy) * static_cast<size_t>(grid.width)].heights;
    const float height = (h[0] * (1 - fx) + h[1] * fx) * (1 - fy) + (h[2] * (1 - fx) + h[3] * fx) * fy;
    // Stored heights grow downward: -5 becomes 5.15.
    return 0.15f - height;
}

void cell_quad(const Altitude& grid, int col, int row, float out[18])
{
    const float* h =
        grid.cells[static_cast<size_t>(col) + static_cast<size_t>(row) * static_cast<size_t>(grid.width)].heights;
    const float x0 = static_cast<float>(col), x1 = x0 + 1;
    // Rows run toward negative z: row 3 spans z -3 to -4, with h[2] and h[3] on the far side.
    const float z0 = -static_cast<float>(row), z1 = z0 - 1;
    // clang-format off
    const float v[18] = {
        x0, 0.15f - h[0], z0,
        x1, 0.15f - h[1], z0,
        x1, 0.15f - h[3], z1,
        x0, 0.15f - h[0], z0,
        x1, 0.15f - h[3], z1,
        x0, 0.15f - h[2], z1,
    };
    // clang-format on
    std::copy(v, v + 18, out);
}

} // namespace overlay
