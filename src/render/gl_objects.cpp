/*
 * Creates and releases OpenGL objects, and lets draws run without touching a pixel. The delete
 * helpers zero the caller's name, so zero stands for "no object" throughout. The two make
 * functions leave their bindings at zero rather than restoring what was bound before.
 * InvisibleDraws saves state when constructed and puts it back when destroyed, so its scope must
 * enclose the draws. All of it needs a current GL context.
 */
#include "render/gl_objects.h"

#include <GL/glew.h>

namespace gl_objects {

// Zeroing the caller's variable makes a second call do nothing; other copies of the name go stale.
void delete_vertex_array(uint32_t& name)
{
    if (name != 0) {
        GLuint n = name;
        glDeleteVertexArrays(1, &n);
        name = 0;
    }
}

void delete_buffer(uint32_t& name)
{
    if (name != 0) {
        GLuint n = name;
        glDeleteBuffers(1, &n);
        name = 0;
    }
}

void delete_texture(uint32_t& name)
{
    if (name != 0) {
        GLuint n = name;
        glDeleteTextures(1, &n);
        name = 0;
    }
}

void delete_framebuffer(uint32_t& name)
{
    if (name != 0) {
        GLuint n = name;
        glDeleteFramebuffers(1, &n);
        name = 0;
    }
}

void delete_renderbuffer(uint32_t& name)
{
    if (name != 0) {
        GLuint n = name;
        glDeleteRenderbuffers(1, &n);
        name = 0;
    }
}

// Allocates level 0 only, with undefined contents until something is drawn or uploaded. The caller
// owns the returned name.
uint32_t make_target_texture(int internal_format, uint32_t format, uint32_t type, int w, int h, int filter)
{
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, internal_format, w, h, 0, format, type, nullptr);
    // The default minifying filter expects mipmaps, and without them the texture would be
    // incomplete. The same value serves magnification, so it must be GL_NEAREST or GL_LINEAR.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

// Attributes are tightly interleaved floats at locations 0 upwards. Names already held in vao and
// vbo are overwritten, not deleted.
void make_float_vertex_array(uint32_t& vao, uint32_t& vbo, long bytes, const void* data, uint32_t usage,
                             const int* sizes, int attributes)
{
    GLuint names[1] = {0};
    glGenVertexArrays(1, names);
    vao = names[0];
    glGenBuffers(1, names);
    vbo = names[0];
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, usage);
    // Sizes {3, 2} give a stride of 20 bytes, with offsets 0 and 12.
    int stride = 0;
    for (int i = 0; i < attributes; ++i)
        stride += sizes[i] * static_cast<int>(sizeof(float));
    int offset = 0;
    for (int i = 0; i < attributes; ++i) {
        glEnableVertexAttribArray(static_cast<GLuint>(i));
        // Records the buffer bound now, so vbo must already be bound.
        glVertexAttribPointer(static_cast<GLuint>(i), sizes[i], GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(static_cast<intptr_t>(offset)));
        offset += sizes[i] * static_cast<int>(sizeof(float));
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Only the state read here is restored; vertex array and texture bindings are not.
InvisibleDraws::InvisibleDraws()
{
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo_);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
    glGetIntegerv(GL_VIEWPORT, viewport_);
    glGetIntegerv(GL_SCISSOR_BOX, box_);
    glGetIntegerv(GL_DEPTH_FUNC, &depth_func_);
    glGetIntegerv(GL_BLEND_SRC_RGB, &blend_src_);
    glGetIntegerv(GL_BLEND_DST_RGB, &blend_dst_);
    GLboolean mask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    depth_mask_ = mask == GL_TRUE;
    scissor_ = glIsEnabled(GL_SCISSOR_TEST);
    depth_ = glIsEnabled(GL_DEPTH_TEST);
    blend_ = glIsEnabled(GL_BLEND);
    stencil_ = glIsEnabled(GL_STENCIL_TEST);
    clip_ = glIsEnabled(GL_CLIP_DISTANCE0);
    // An empty scissor box discards every fragment, while vertex work still runs.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 0, 0);
}

InvisibleDraws::~InvisibleDraws()
{
    const auto set = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fbo_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fbo_));
    glUseProgram(static_cast<GLuint>(program_));
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    glScissor(box_[0], box_[1], box_[2], box_[3]);
    glDepthFunc(static_cast<GLenum>(depth_func_));
    glDepthMask(depth_mask_ ? GL_TRUE : GL_FALSE);
    glBlendFunc(static_cast<GLenum>(blend_src_), static_cast<GLenum>(blend_dst_));
    set(GL_SCISSOR_TEST, scissor_);
    set(GL_DEPTH_TEST, depth_);
    set(GL_BLEND, blend_);
    set(GL_STENCIL_TEST, stencil_);
    set(GL_CLIP_DISTANCE0, clip_);
}

} // namespace gl_objects
