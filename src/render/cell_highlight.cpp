/*
 * Marks one map cell with a two-triangle quad that is rebuilt and uploaded again on each draw.
 * init has to run first, since draw returns early while the vertex array handle is 0.
 */
#include "render/cell_highlight.h"

#include "render/camera.h"
#include "render/gl_objects.h"
#include "render/overlay_state.h"
#include "resources/altitude.h"

#include <GL/glew.h>

namespace {

const char* const HIGHLIGHT_VS = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
uniform mat4 u_mvp;
void main() { gl_Position = u_mvp * vec4(a_pos, 1.0); }
)";

const char* const HIGHLIGHT_FS = R"(#version 330 core
uniform vec4 u_color;
out vec4 o_color;
void main() { o_color = u_color; }
)";

} // namespace

bool cell_highlight_vertices(const Altitude& grid, int col, int row, float out[18])
{
    // Column -1 or a column equal to the width stops here, before cell_quad is asked for a cell
    // the grid does not have.
    if (col < 0 || row < 0 || col >= grid.width || row >= grid.height)
        return false;
    overlay::cell_quad(grid, col, row, out);
    return true;
}

CellHighlight::~CellHighlight() { shutdown(); }

void CellHighlight::init()
{
    shader.compile(HIGHLIGHT_VS, HIGHLIGHT_FS);
    loc_mvp = glGetUniformLocation(shader.program, "u_mvp");
    loc_color = glGetUniformLocation(shader.program, "u_color");
    const int sizes[1] = {3};
    // 72 bytes are 6 vertices of 3 floats, exactly what draw overwrites; glBufferSubData cannot
    // grow a buffer, so both sizes must change together.
    gl_objects::make_float_vertex_array(vao, vbo, 72, nullptr, GL_DYNAMIC_DRAW, sizes, 1);
}

void CellHighlight::draw(const Camera& camera, const Altitude& grid, int col, int row, float r, float g, float b,
                         float a)
{
    float v[18];
    // The quad is built before any GL call, so a cell outside the grid leaves the GL state
    // untouched.
    if (vao == 0 || !cell_highlight_vertices(grid, col, row, v))
        return;
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof v, v);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(shader.program);
    float vp[16];
    camera.get_view_projection(vp);
    glUniformMatrix4fv(loc_mvp, 1, GL_FALSE, vp);
    glUniform4f(loc_color, r, g, b, a);
    overlay::draw_in_overlay_state(vao, 6);
}

void CellHighlight::shutdown()
{
    gl_objects::delete_buffer(vbo);
    gl_objects::delete_vertex_array(vao);
    shader.destroy();
}
