/*
 * Lays a route over the terrain as quads and draws them with a travelling alpha pulse.
 * nav_trail_vertices builds the geometry without touching GL, update counts and uploads it, and
 * draw supplies the camera matrix and the time. init must come first, as update and draw skip
 * their GL work while the buffer or the vertex array is 0.
 */
#include "render/nav_trail.h"

#include "render/camera.h"
#include "render/gl_objects.h"
#include "render/overlay_state.h"
#include "resources/altitude.h"

#include <GL/glew.h>

namespace {

const char* const TRAIL_VS = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 1) in float a_progress;
uniform mat4 u_mvp;
out float v_progress;
void main()
{
    v_progress = a_progress;
    gl_Position = u_mvp * vec4(a_pos, 1.0);
}
)";

// The phase covers one full turn over the path, and u_time * 3.0 makes the crest run its length in
// about 2.1 seconds.
const char* const TRAIL_FS = R"(#version 330 core
in float v_progress;
uniform float u_time;
out vec4 o_color;
void main()
{
    float wave = 0.35 + 0.2 * sin(u_time * 3.0 - v_progress * 6.2832);
    o_color = vec4(0.15, 0.75, 1.0, wave);
}
)";

} // namespace

std::vector<float> nav_trail_vertices(const std::vector<std::pair<int16_t, int16_t>>& path, const Altitude& grid)
{
    std::vector<float> out;
    if (path.empty())
        return out;
    out.reserve(path.size() * 6 * 4);
    const float n = static_cast<float>(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        const int x = path[i].first, y = path[i].second;
        // cell_quad indexes the grid unchecked, so cells outside must be dropped here.
        if (x < 0 || y < 0 || x >= grid.width || y >= grid.height)
            continue;
        float q[18];
        overlay::cell_quad(grid, x, y, q);
        // Counted over the full path: four cells give 0, 0.25, 0.5 and 0.75, shared by a cell's
        // six vertices.
        const float progress = static_cast<float>(i) / n;
        for (int v = 0; v < 6; ++v) {
            out.insert(out.end(), q + v * 3, q + v * 3 + 3);
            out.push_back(progress);
        }
    }
    return out;
}

NavTrail::~NavTrail() { shutdown(); }

void NavTrail::init()
{
    shader.compile(TRAIL_VS, TRAIL_FS);
    loc_mvp = glGetUniformLocation(shader.program, "u_mvp");
    loc_time = glGetUniformLocation(shader.program, "u_time");
    const int sizes[2] = {3, 1};
    gl_objects::make_float_vertex_array(vao, vbo, 0, nullptr, GL_DYNAMIC_DRAW, sizes, 2);
}

void NavTrail::update(const std::vector<std::pair<int16_t, int16_t>>& path, const Altitude& grid)
{
    const std::vector<float> v = nav_trail_vertices(path, grid);
    // Set before the return, so an empty path hides the old trail although its buffer stays
    // filled.
    vertex_count = static_cast<int32_t>(v.size() / 4);
    if (vertex_count == 0 || vbo == 0)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(), GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void NavTrail::draw(const Camera& camera, float time)
{
    if (vertex_count == 0 || vao == 0)
        return;
    glUseProgram(shader.program);
    float vp[16];
    camera.get_view_projection(vp);
    glUniformMatrix4fv(loc_mvp, 1, GL_FALSE, vp);
    glUniform1f(loc_time, time);
    overlay::draw_in_overlay_state(vao, vertex_count);
}

void NavTrail::shutdown()
{
    gl_objects::delete_buffer(vbo);
    gl_objects::delete_vertex_array(vao);
    vertex_count = 0;
    shader.destroy();
}
