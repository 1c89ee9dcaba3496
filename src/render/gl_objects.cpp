#include "render/gl_objects.h"

#include <GL/glew.h>

namespace gl_objects {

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

uint32_t make_target_texture(int internal_format, uint32_t format, uint32_t type, int w, int h, int filter)
{
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, internal_format, w, h, 0, format, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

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
    int stride = 0;
    for (int i = 0; i < attributes; ++i)
        stride += sizes[i] * static_cast<int>(sizeof(float));
    int offset = 0;
    for (int i = 0; i < attributes; ++i) {
        glEnableVertexAttribArray(static_cast<GLuint>(i));
        glVertexAttribPointer(static_cast<GLuint>(i), sizes[i], GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(static_cast<intptr_t>(offset)));
        offset += sizes[i] * static_cast<int>(sizeof(float));
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

} // namespace gl_objects
