/*
 * Supplies the GL groundwork for textured effect quads: compiling programs, a streaming vertex
 * array, and saving and restoring the state a pass changes. A QuadProgram is made once and
 * released at the end. For each pass, the caller takes save_state, calls begin_pass, draws its
 * quads and hands the saved values to restore_state. draw_stenciled_quad relies on the buffer,
 * texture unit and stencil test that begin_pass sets up.
 */
#include "render/effect_shader.h"

#include "services/log.h"

#include <GL/glew.h>

namespace effect_shader {

namespace {

// Compiles one stage; on failure logs its info log under tag, deletes it and returns 0.
GLuint compile_stage(GLenum type, const char* source, const char* tag)
{
    GLuint shader = glCreateShader(type);
    if (shader == 0)
        return 0;
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok)
        return shader;
    char text[1024];
    GLsizei length = 0;
    glGetShaderInfoLog(shader, sizeof text, &length, text);
    log_write("[%s] shader compile: %.*s\n", tag, static_cast<int>(length), text);
    glDeleteShader(shader);
    return 0;
}

} // namespace

uint32_t compile(const char* vertex_source, const char* fragment_source, const char* tag)
{
    if (vertex_source == nullptr || fragment_source == nullptr)
        return 0;
    if (tag == nullptr)
        tag = "Effect";
    // Both stages are compiled before either result is checked, so one run logs the errors of
    // both.
    GLuint vs = compile_stage(GL_VERTEX_SHADER, vertex_source, tag);
    GLuint fs = compile_stage(GL_FRAGMENT_SHADER, fragment_source, tag);
    if (vs == 0 || fs == 0) {
        // One stage may have succeeded while the other failed; it is deleted here because no
        // program will own it.
        if (vs != 0)
            glDeleteShader(vs);
        if (fs != 0)
            glDeleteShader(fs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    // A shader that is still attached is only marked for deletion. Detaching first frees both
    // stages now, while the linked program keeps its own executable code.
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (!ok) {
        char text[1024];
        GLsizei length = 0;
        glGetProgramInfoLog(program, sizeof text, &length, text);
        log_write("[%s] link: %.*s\n", tag, static_cast<int>(length), text);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

const char* const QUAD_VERTEX_SOURCE = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform mat4 u_vp;
out vec2 v_uv;
out vec4 v_color;
void main() {
    gl_Position = u_vp * vec4(a_pos, 1.0);
    v_uv = a_uv;
    v_color = a_color;
}
)";

// Texture, vertex colour and ambient light are multiplied; ambient tints the colour but leaves
// alpha alone. Nearly transparent fragments are dropped.
const char* const QUAD_FRAGMENT_SOURCE = R"(#version 330 core
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_tex;
uniform vec3 u_ambient;
out vec4 frag;
void main() {
    vec4 c = texture(u_tex, v_uv) * v_color;
    c.rgb *= u_ambient;
    if (c.a < 0.004) discard;
    frag = c;
}
)";

void create_quad_vertex_array(uint32_t& vao, uint32_t& vbo)
{
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // 216 bytes are 6 vertices of 36 bytes: position at 0, texture coordinates at 12, colour at
    // 20, all floats. The shaders' locations 0 to 2 and each caller's vertex array of 54 floats
    // must keep this layout.
    glBufferData(GL_ARRAY_BUFFER, 216, nullptr, GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<const void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<const void*>(20));
    // The vertex array is unbound first; it has already recorded the buffer for each attribute, so
    // clearing the array buffer binding afterwards does not affect it.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void release(uint32_t& vao, uint32_t& vbo, uint32_t& program)
{
    if (vao != 0)
        glDeleteVertexArrays(1, &vao);
    if (vbo != 0)
        glDeleteBuffers(1, &vbo);
    if (program != 0)
        glDeleteProgram(program);
    // Zeroed handles make a second release do nothing.
    vao = vbo = program = 0;
}

// Draws the quad twice, split by the stencil value: where it is 0 the quad ignores depth, where it
// is 1 scene depth can hide it, and other values get nothing. The stencil write mask of 0 from
// begin_pass keeps the first draw from changing what the second one tests. Depth testing is left
// on afterwards.
void draw_stenciled_quad(const float vertices[54], uint32_t texture)
{
    glBufferData(GL_ARRAY_BUFFER, 54 * sizeof(float), vertices, GL_STREAM_DRAW);
    glBindTexture(GL_TEXTURE_2D, texture);
    glStencilFunc(GL_EQUAL, 0, 0xFF);
    glDisable(GL_DEPTH_TEST);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glStencilFunc(GL_EQUAL, 1, 0xFF);
    glEnable(GL_DEPTH_TEST);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

SavedState save_state()
{
    SavedState s;
    s.blend = glIsEnabled(GL_BLEND) == GL_TRUE;
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.blend_src_rgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.blend_dst_rgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.blend_src_alpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &s.blend_dst_alpha);
    s.depth_test = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
    GLboolean mask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    s.depth_mask = mask == GL_TRUE;
    s.stencil_test = glIsEnabled(GL_STENCIL_TEST) == GL_TRUE;
    glGetIntegerv(GL_STENCIL_FUNC, &s.stencil_func);
    glGetIntegerv(GL_STENCIL_REF, &s.stencil_ref);
    glGetIntegerv(GL_STENCIL_VALUE_MASK, &s.stencil_value_mask);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &s.stencil_write_mask);
    s.polygon_offset_fill = glIsEnabled(GL_POLYGON_OFFSET_FILL) == GL_TRUE;
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &s.polygon_offset_factor);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &s.polygon_offset_units);
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertex_array);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active_texture);
    // The texture binding belongs to a unit, so unit 0 is selected to read it, after the caller's
    // active unit has been stored. Unit 0 stays active on return. Bindings of other units and the
    // array buffer are not saved; a pass that changes them has to tidy up itself.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture);
    return s;
}

void restore_state(const SavedState& s)
{
    auto set = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };
    set(GL_BLEND, s.blend);
    glBlendFuncSeparate(static_cast<GLenum>(s.blend_src_rgb), static_cast<GLenum>(s.blend_dst_rgb),
                        static_cast<GLenum>(s.blend_src_alpha), static_cast<GLenum>(s.blend_dst_alpha));
    set(GL_DEPTH_TEST, s.depth_test);
    glDepthMask(s.depth_mask ? GL_TRUE : GL_FALSE);
    set(GL_STENCIL_TEST, s.stencil_test);
    glStencilFunc(static_cast<GLenum>(s.stencil_func), s.stencil_ref, static_cast<GLuint>(s.stencil_value_mask));
    glStencilMask(static_cast<GLuint>(s.stencil_write_mask));
    set(GL_POLYGON_OFFSET_FILL, s.polygon_offset_fill);
    glPolygonOffset(s.polygon_offset_factor, s.polygon_offset_units);
    glUseProgram(static_cast<GLuint>(s.program));
    glBindVertexArray(static_cast<GLuint>(s.vertex_array));
    // The saved texture was read from unit 0, so it goes back there before the caller's active
    // unit is selected again.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.texture));
    glActiveTexture(static_cast<GLenum>(s.active_texture));
}

bool QuadProgram::make(const char* tag)
{
    program = compile(QUAD_VERTEX_SOURCE, QUAD_FRAGMENT_SOURCE, tag);
    // On failure no vertex array is created, and program stays 0.
    if (program == 0) {
        log_write("[%s] shader compile failed\n", tag);
        return false;
    }
    loc_vp = glGetUniformLocation(program, "u_vp");
    loc_tex = glGetUniformLocation(program, "u_tex");
    loc_ambient = glGetUniformLocation(program, "u_ambient");
    create_quad_vertex_array(vao, vbo);
    log_write("[%s] ready\n", tag);
    return true;
}

// The qualifier is needed: inside the class the plain name finds this member, which takes no
// arguments.
void QuadProgram::release() { effect_shader::release(vao, vbo, program); }

void QuadProgram::begin_pass(const float vp[16], const float* ambient) const
{
    static const float WHITE[3] = {1, 1, 1};
    // Blending is switched on but its factors are left alone, so the caller chooses them.
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glEnable(GL_STENCIL_TEST);
    // The stencil is tested but never written during the pass.
    glStencilMask(0);
    glUseProgram(program);
    glUniformMatrix4fv(loc_vp, 1, GL_FALSE, vp);
    glUniform1i(loc_tex, 0);
    // White ambient multiplies by 1 and leaves the colours as they are.
    glUniform3fv(loc_ambient, 1, ambient != nullptr ? ambient : WHITE);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao);
    // The vertex array does not hold the array buffer binding, so it is bound separately for the
    // glBufferData calls that follow.
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
}

} // namespace effect_shader
