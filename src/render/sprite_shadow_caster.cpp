#include "render/sprite_shadow_caster.h"

#include <GL/glew.h>

#include <cmath>

namespace {

const char* const CASTER_VS = R"(#version 330 core
layout(location = 0) in vec4 a_position;
layout(location = 1) in vec2 a_uv;
uniform mat4 u_mvp;
out vec2 v_uv;
void main()
{
    v_uv = a_uv;
    gl_Position = u_mvp * vec4(a_position.xyz, 1.0);
}
)";

const char* const CASTER_FS = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_tex;
uniform float u_alpha;
void main()
{
    if (texture(u_tex, v_uv).a * u_alpha < 0.5)
        discard;
}
)";

constexpr int QUAD_FLOATS = 6 * 5;

} // namespace

SpriteShadowCaster::~SpriteShadowCaster() { shutdown(); }

void SpriteShadowCaster::init()
{
    shutdown();
    shader.compile(CASTER_VS, CASTER_FS);
    loc_mvp = glGetUniformLocation(shader.program, "u_mvp");
    loc_tex = glGetUniformLocation(shader.program, "u_tex");
    loc_alpha = glGetUniformLocation(shader.program, "u_alpha");
    GLuint names[1] = {0};
    glGenVertexArrays(1, names);
    vao = names[0];
    glGenBuffers(1, names);
    vbo = names[0];
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, QUAD_FLOATS * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                          reinterpret_cast<const void*>(3 * sizeof(float)));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void SpriteShadowCaster::begin(const float* matrix, const float* light_dir)
{
    for (int i = 0; i < 16; ++i)
        light_vp[i] = matrix[i];
    const float len = std::sqrt(light_dir[0] * light_dir[0] + light_dir[2] * light_dir[2]);
    if (len > 1e-4f) {
        axis[0] = -light_dir[2] / len;
        axis[1] = 0;
        axis[2] = light_dir[0] / len;
    } else {
        axis[0] = 1;
        axis[1] = 0;
        axis[2] = 0;
    }
    glUseProgram(shader.program);
    glUniformMatrix4fv(loc_mvp, 1, GL_FALSE, light_vp);
    glUniform1i(loc_tex, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    offset_was_on = glIsEnabled(GL_POLYGON_OFFSET_FILL) == GL_TRUE;
    glDisable(GL_POLYGON_OFFSET_FILL);
    active = true;
}

void SpriteShadowCaster::cast(uint32_t texture, float x, float y, float z, float w, float h, bool mirror, float alpha)
{
    if (!active || texture == 0 || !(w > 0) || !(h > 0))
        return;
    glUniform1f(loc_alpha, alpha);
    const float hw = w / 2;
    const float lx = x - hw * axis[0], lz = z - hw * axis[2];
    const float rx = x + hw * axis[0], rz = z + hw * axis[2];
    const float top = y + h / 2, bottom = y - h / 2;
    const float ul = mirror ? 1.0f : 0.0f, ur = mirror ? 0.0f : 1.0f;
    // clang-format off
    const float vertices[QUAD_FLOATS] = {
        lx, top,    lz, ul, 1,   rx, top,    rz, ur, 1,   lx, bottom, lz, ul, 0,
        rx, top,    rz, ur, 1,   rx, bottom, rz, ur, 0,   lx, bottom, lz, ul, 0,
    };
    // clang-format on
    glBindTexture(GL_TEXTURE_2D, texture);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_DYNAMIC_DRAW); // fresh storage, no wait
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

void SpriteShadowCaster::end()
{
    if (!active)
        return;
    if (offset_was_on)
        glEnable(GL_POLYGON_OFFSET_FILL);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    active = false;
}

void SpriteShadowCaster::shutdown()
{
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
