/*
 * Builds and draws a turning textured square that follows the terrain around an aimed cell. The
 * mesh is computed anew on the CPU for each draw, copied into a vertex buffer allocated once at
 * its largest size, and drawn through the shared overlay state. Both init and a successful
 * load_texture must come before draw has any effect. These calls and shutdown work on OpenGL
 * objects and need their context current.
 */
#include "render/aoe_indicator.h"

#include "render/camera.h"
#include "render/gl_objects.h"
#include "render/overlay_state.h"
#include "render/texture_upload.h"
#include "resources/altitude.h"
#include "resources/texture.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Sized for the largest mesh: 32 × 32 quads, 6 vertices each, 5 floats per vertex, 4 bytes per
// float. Raising the vertex layout or the quad limit must keep this in step, since draw uploads
// without a size check.
constexpr GLsizeiptr AOE_BUFFER_BYTES = AOE_MAX_QUADS * AOE_MAX_QUADS * 6 * 5 * sizeof(float); // 122,880

const char* const AOE_VS = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec2 a_uv;
uniform mat4 u_mvp;
out vec2 v_uv;
void main()
{
    v_uv = a_uv;
    gl_Position = u_mvp * vec4(a_pos, 1.0);
}
)";

// Turning pushes the square's corners outside 0..1: at 45 degrees one lands at v = -0.207. The
// discard keeps the repeating texture from showing further copies there.
const char* const AOE_FS = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_tex;
uniform vec4 u_color;
out vec4 o_color;
void main()
{
    if (v_uv.x < 0.0 || v_uv.x > 1.0 || v_uv.y < 0.0 || v_uv.y > 1.0)
        discard;
    o_color = texture(u_tex, v_uv) * u_color;
}
)";

} // namespace

std::vector<float> aoe_indicator_vertices(const Altitude& grid, int x, int y, int size, uint32_t tick)
{
    std::vector<float> out;
    if (size <= 0 || x < 0 || y < 0 || grid.width <= 0 || grid.height <= 0)
        return out;
    // Half the side, with one extra cell on each side. For x = 10 and size = 3, v is 2.5, x0 is 8
    // and the square spans 8 to 13 in 5 quads of step 1.
    const float v = static_cast<float>(size) * 0.5f + 1;
    const float x0 = static_cast<float>(x) + 0.5f - v;
    const float y0 = static_cast<float>(y) + 0.5f - v;
    const float w = 2 * v;
    // Past the limit the quads grow instead of multiplying: size 40 gives w = 42, n = 32 and a
    // step of 1.3125.
    const int n = static_cast<int>(std::clamp(std::ceil(w), 1.0f, static_cast<float>(AOE_MAX_QUADS)));
    const float step = w / static_cast<float>(n);
    // The remainder is taken in integers first, so large ticks lose no float precision. Tick 750
    // is a quarter turn.
    const float theta = 6.2831853f * static_cast<float>(tick % 3000u) / 3000.0f;
    const float c = std::cos(theta), s = std::sin(theta);
    out.reserve(static_cast<size_t>(n) * static_cast<size_t>(n) * 6 * 5);
    // Only the texture coordinates turn, about the centre 0.5, 0.5; the mesh stays aligned to the
    // grid so its heights follow the terrain. Grid y becomes negative world z.
    const auto vertex = [&](float px, float py) {
        const float xr = (px - x0) / w - 0.5f;
        const float yr = (py - y0) / w - 0.5f;
        out.push_back(px);
        out.push_back(overlay::lifted_height(grid, px, py));
        out.push_back(-py);
        out.push_back(c * xr - s * yr + 0.5f);
        out.push_back(s * xr + c * yr + 0.5f);
    };
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const float xa = x0 + static_cast<float>(i) * step, xb = x0 + static_cast<float>(i + 1) * step;
            const float ya = y0 + static_cast<float>(j) * step, yb = y0 + static_cast<float>(j + 1) * step;
            // Two triangles share the diagonal from (xa, ya) to (xb, yb).
            vertex(xa, ya);
            vertex(xb, ya);
            vertex(xb, yb);
            vertex(xa, ya);
            vertex(xb, yb);
            vertex(xa, yb);
        }
    }
    return out;
}

AoeIndicator::~AoeIndicator() { shutdown(); }

void AoeIndicator::init()
{
    shader.compile(AOE_VS, AOE_FS);
    loc_mvp = glGetUniformLocation(shader.program, "u_mvp");
    loc_color = glGetUniformLocation(shader.program, "u_color");
    loc_tex = glGetUniformLocation(shader.program, "u_tex");
    // Three position floats, then two texture floats, matching locations 0 and 1 in the vertex
    // shader and the push order in aoe_indicator_vertices.
    const int sizes[2] = {3, 2};
    gl_objects::make_float_vertex_array(vao, vbo, AOE_BUFFER_BYTES, nullptr, GL_DYNAMIC_DRAW, sizes, 2);
}

void AoeIndicator::load_texture(const std::vector<uint8_t>& bytes)
{
    ImageData image;
    try {
        image = load_image(bytes);
    } catch (const std::exception&) {
        return; // no decal
    }
    if (image.width <= 0 || image.height <= 0)
        return;
    // The old texture is released only once a new picture has been decoded.
    gl_objects::delete_texture(texture);
    texture = upload_rgba_texture(image.pixels.data(), image.width, image.height, false, false);
}

void AoeIndicator::draw(const Camera& camera, const Altitude& grid, int x, int y, int size, uint32_t tick)
{
    if (texture == 0 || vao == 0)
        return;
    const std::vector<float> v = aoe_indicator_vertices(grid, x, y, size, tick);
    if (v.empty())
        return;
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // Overwrites only the start of the buffer; the draw count below keeps older vertices beyond it
    // from being used.
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(shader.program);
    float vp[16];
    camera.get_view_projection(vp);
    glUniformMatrix4fv(loc_mvp, 1, GL_FALSE, vp);
    glUniform4f(loc_color, 1, 1, 1, 0.75f);
    glUniform1i(loc_tex, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    overlay::draw_in_overlay_state(vao, static_cast<int32_t>(v.size() / 5));
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The destructor runs this again after an explicit call, so the release helpers must accept
// objects already released.
void AoeIndicator::shutdown()
{
    gl_objects::delete_buffer(vbo);
    gl_objects::delete_vertex_array(vao);
    gl_objects::delete_texture(texture);
    shader.destroy();
}
