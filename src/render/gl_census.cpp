#include "render/gl_census.h"

#include <GL/glew.h>

namespace {

// Past the newest name the driver hands out, the probe goes on this far: a driver that gives
// freed names out again may hold live ones above the fresh one.
constexpr GLuint PROBE_MARGIN = 4096;

template <class Gen, class Del, class Is> int32_t count_live(Gen gen, Del del, Is is)
{
    GLuint fresh = 0;
    gen(1, &fresh);
    del(1, &fresh);
    int32_t live = 0;
    for (GLuint name = 1, end = fresh + PROBE_MARGIN; name < end; ++name)
        if (is(name))
            ++live;
    return live;
}

} // namespace

GlCensus gl_census()
{
    GlCensus c;
    c.textures = count_live([](GLsizei n, GLuint* t) { glGenTextures(n, t); },
                            [](GLsizei n, const GLuint* t) { glDeleteTextures(n, t); },
                            [](GLuint t) { return glIsTexture(t) == GL_TRUE; });
    c.buffers = count_live([](GLsizei n, GLuint* b) { glGenBuffers(n, b); },
                           [](GLsizei n, const GLuint* b) { glDeleteBuffers(n, b); },
                           [](GLuint b) { return glIsBuffer(b) == GL_TRUE; });
    return c;
}
