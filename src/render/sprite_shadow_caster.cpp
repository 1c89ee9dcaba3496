/*
 * Gathers sprite quads in CPU memory and draws them as alpha-tested silhouettes in one go. begin
 * fixes the light matrix and the horizontal direction the quads extend along, cast appends 36
 * floats and one texture name per quad, and end groups the quads by texture, uploads them and
 * draws into whatever framebuffer is bound. The two lists grow together, so quad i owns floats 36i
 * to 36i + 35. init has to run, with a GL context current, before end can draw.
 */
#include "render/sprite_shadow_caster.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace {

const char* const CASTER_VS = R"(#version 330 core
layout(location = 0) in vec4 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in float a_alpha;
uniform mat4 u_mvp;
out vec2 v_uv;
flat out float v_alpha;
void main()
{
    v_uv = a_uv;
    v_alpha = a_alpha;
    gl_Position = u_mvp * vec4(a_position.xyz, 1.0);
}
)";

// No colour is written. A fragment counts only through its depth, so the discard is what cuts the
// silhouette out of the quad: texel alpha 0.8 times 0.6 gives 0.48 and is dropped.
const char* const CASTER_FS = R"(#version 330 core
in vec2 v_uv;
flat in float v_alpha;
uniform sampler2D u_tex;
void main()
{
    if (texture(u_tex, v_uv).a * v_alpha < 0.5)
        discard;
}
)";

constexpr int VERTEX_FLOATS = 6;
constexpr int QUAD_FLOATS = 6 * VERTEX_FLOATS;

} // namespace

SpriteShadowCaster::~SpriteShadowCaster() { shutdown(); }

void SpriteShadowCaster::init()
{
    shutdown();
    shader.compile(CASTER_VS, CASTER_FS);
    loc_mvp = glGetUniformLocation(shader.program, "u_mvp");
    loc_tex = glGetUniformLocation(shader.program, "u_tex");
    GLuint names[1] = {0};
    glGenVertexArrays(1, names);
    vao = names[0];
    glGenBuffers(1, names);
    vbo = names[0];
    glBindVertexArray(vao);
    // glVertexAttribPointer records the buffer bound at the time of the call, so vbo must be bound
    // before the pointers are set.
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    constexpr GLsizei stride = VERTEX_FLOATS * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(5 * sizeof(float)));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void SpriteShadowCaster::begin(const float* matrix, const float* light_dir)
{
    for (int i = 0; i < 16; ++i)
        light_vp[i] = matrix[i];
    const float len = std::sqrt(light_dir[0] * light_dir[0] + light_dir[2] * light_dir[2]);
    // The horizontal part of the light turned by 90 degrees gives the width direction: light (0.6,
    // -1, 0.8) gives axis (-0.8, 0, 0.6). A nearly vertical light leaves too short a length to
    // divide by, so the x axis stands in.
    if (len > 1e-4f) {
        axis[0] = -light_dir[2] / len;
        axis[1] = 0;
        axis[2] = light_dir[0] / len;
    } else {
        axis[0] = 1;
        axis[1] = 0;
        axis[2] = 0;
    }
    offset_was_on = glIsEnabled(GL_POLYGON_OFFSET_FILL) == GL_TRUE;
    glDisable(GL_POLYGON_OFFSET_FILL);
    vertices_.clear();
    textures_.clear();
    active = true;
}

void SpriteShadowCaster::cast(uint32_t texture, float x, float y, float z, float w, float h, bool mirror, float alpha)
{
    // The negated comparisons also reject NaN sizes.
    if (!active || texture == 0 || !(w > 0) || !(h > 0))
        return;
    const float hw = w / 2;
    const float lx = x - hw * axis[0], lz = z - hw * axis[2];
    const float rx = x + hw * axis[0], rz = z + hw * axis[2];
    const float top = y + h / 2, bottom = y - h / 2;
    const float ul = mirror ? 1.0f : 0.0f, ur = mirror ? 0.0f : 1.0f;
    const float a = alpha;
    // clang-format off
    const float vertices[QUAD_FLOATS] = {
        lx, top,    lz, ul, 1, a,   rx, top,    rz, ur, 1, a,   lx, bottom, lz, ul, 0, a,
        rx, top,    rz, ur, 1, a,   rx, bottom, rz, ur, 0, a,   lx, bottom, lz, ul, 0, a,
    };
    // clang-format on
    vertices_.insert(vertices_.end(), vertices, vertices + QUAD_FLOATS);
    textures_.push_back(texture);
}

void SpriteShadowCaster::end()
{
    if (!active)
        return;
    const size_t count = textures_.size();
    if (count > 0) {
        order_.resize(count);
        for (size_t i = 0; i < count; ++i)
            order_[i] = static_cast<uint32_t>(i);
        // Sorts indices instead of moving 36-float blocks. Textures 7, 3, 7 give the order 1, 0, 2
        // and two draws: 6 vertices with texture 3, then 12 with texture 7 from vertex 6.
        std::stable_sort(order_.begin(), order_.end(),
                         [&](uint32_t a, uint32_t b) { return textures_[a] < textures_[b]; });
        staging_.resize(vertices_.size());
        for (size_t i = 0; i < count; ++i)
            std::copy_n(vertices_.data() + static_cast<size_t>(order_[i]) * QUAD_FLOATS, QUAD_FLOATS,
                        staging_.data() + i * QUAD_FLOATS);
        glUseProgram(shader.program);
        glUniformMatrix4fv(loc_mvp, 1, GL_FALSE, light_vp);
        glUniform1i(loc_tex, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(staging_.size() * sizeof(float)), staging_.data(),
                     GL_STREAM_DRAW);
        for (size_t run = 0; run < count;) {
            size_t next = run + 1;
            while (next < count && textures_[order_[next]] == textures_[order_[run]])
                ++next;
            glBindTexture(GL_TEXTURE_2D, textures_[order_[run]]);
            glDrawArrays(GL_TRIANGLES, static_cast<GLint>(run * 6), static_cast<GLsizei>((next - run) * 6));
            run = next;
        }
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    // Reached even when nothing was cast, because begin has already changed the state.
    if (offset_was_on)
        glEnable(GL_POLYGON_OFFSET_FILL);
    vertices_.clear();
    textures_.clear();
    active = false;
}

void SpriteShadowCaster::shutdown()
{
    // Zeroing the names makes a repeated call harmless, which init and the destructor rely on.
    if (vbo != 0) {
        GLuint name = vbo;
        glDeleteBuffers(1, &name);
        vbo = 0;
    }
    if (vao != 0) {
        GLuint name = vao;
        glDeleteVertexArrays(1, &name);
        vao = 0;
    }
    shader.destroy();
    active = false;
}
