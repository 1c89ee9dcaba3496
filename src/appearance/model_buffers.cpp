/*
 * Copies ready-made vertices into a new static buffer and records their layout in a new vertex
 * array, returning both names for the caller to own.
 */
#include "appearance/model_buffers.h"

#include <GL/glew.h>

EntityDrawGroup upload_model_vertices(const void* vertices, size_t vertex_count)
{
    GLuint vao = 0;
    GLuint vbo = 0;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertex_count * 36), vertices, GL_STATIC_DRAW);
    constexpr GLsizei STRIDE = 36;
    // Location, float count and byte offset: 3 + 3 + 2 + 1 floats end at 12, 24, 32 and 36 bytes,
    // filling the stride exactly.
    const struct {
        GLuint index;
        GLint size;
        size_t offset;
    } attributes[] = {{0, 3, 0}, {1, 3, 12}, {2, 2, 24}, {3, 1, 32}};
    for (const auto& a : attributes) {
        glEnableVertexAttribArray(a.index);
        glVertexAttribPointer(a.index, a.size, GL_FLOAT, GL_FALSE, STRIDE, reinterpret_cast<const void*>(a.offset));
    }
    glBindVertexArray(0);
    EntityDrawGroup group;
    group.vao = vao;
    group.vbo = vbo;
    return group;
}
