/*
 * Puts a counting layer between the client's code and the driver: a call lands in a wrapper, which
 * updates the shared g_counts and then passes the same arguments on to the real function. Draw
 * wrappers also read the calling thread's CPU clock around the real call when the program in use
 * is the tracked one and timing is on. The linked functions count from the first call, the GLEW
 * ones only once install_client_hooks has run, so totals that span start-up are partial until
 * reset. The counts have no lock, so GL calls must come from one thread at a time.
 */
#pragma once

// Counts the GL calls of the client's code in a benchmark process (see gl_call_counts.h for
// the counts). Include in ONE source file of a benchmark executable that is also built with
// gl_call_counter_imgui.cpp:
// - functions of OpenGL 1.1 are linked straight from libGL: this file defines them in the
//   executable (which wins over the library for the client's libraries linked into it) and
//   forwards each to libGL's own;
// - later functions are GLEW's pointers: install_client_hooks() swaps them for wrappers once
//   GLEW has loaded them.
// A function not listed here is not counted; the list holds every GL function the client
// calls.

#include "gl_call_counts.h"

#include <GL/glew.h>
#include <dlfcn.h>

namespace gl_count {
// Wrap keeps the real function in a static member, one for each combination of source, Id and
// pointer type, and __COUNTER__ gives every use of the macro a new Id. CompileShader and
// DeleteProgram both take one unsigned integer and return nothing; with a shared Id, wrapping
// DeleteProgram would overwrite the pointer saved for CompileShader, and compiling a shader would
// delete a program instead. The Source argument likewise keeps these wrappers apart from the GUI
// half's, whose Ids can have the same numbers.
#define GLC_WRAP(name) wrap<Source::Client, __COUNTER__>(__glew##name)
// The true flag picks the wrapper that adds to draws as well as calls and can time the driver. It
// counts submissions, not geometry: one instanced draw of 50 copies adds 1 to each total.
#define GLC_WRAP_DRAW(name) wrap<Source::Client, __COUNTER__>(__glew##name, true)

// Wraps GLEW's pointers (call once after glewInit, i.e. after Renderer::init).
inline void install_client_hooks()
{
    // Needs a wrapper of its own because the program number must be noted before the draws that
    // follow are judged. With program 7 tracked, using 7, drawing twice, using 3 and drawing once
    // gives 5 calls, 3 draws and 2 tracked draws. A program put in use before this hook is in
    // place goes unnoticed, so its draws are not recognised as tracked until the next switch.
    wrap_use_program<Source::Client>(__glewUseProgram);
    // A pointer that GLEW left null is skipped and stays null, so code that tests it for support
    // still gets the right answer. An entry that already holds its wrapper is skipped too; saving
    // the wrapper as the real function would make it call itself without end.
    GLC_WRAP_DRAW(DrawArraysInstanced);
    GLC_WRAP_DRAW(DrawElementsInstanced);
    GLC_WRAP_DRAW(DrawElementsBaseVertex);
    GLC_WRAP_DRAW(DrawRangeElements);
    GLC_WRAP_DRAW(MultiDrawArrays);
    // The entries from here on add to calls alone, even those that move pixels, such as
    // BlitFramebuffer. Return values pass through unchanged.
    GLC_WRAP(ActiveTexture);
    GLC_WRAP(AttachShader);
    GLC_WRAP(BindBuffer);
    GLC_WRAP(BindFramebuffer);
    GLC_WRAP(BindRenderbuffer);
    GLC_WRAP(BindSampler);
    GLC_WRAP(BindVertexArray);
    GLC_WRAP(BlendEquation);
    GLC_WRAP(BlendFuncSeparate);
    GLC_WRAP(BlitFramebuffer);
    GLC_WRAP(BufferData);
    GLC_WRAP(BufferSubData);
    GLC_WRAP(CheckFramebufferStatus);
    GLC_WRAP(CompileShader);
    GLC_WRAP(CreateProgram);
    GLC_WRAP(CreateShader);
    GLC_WRAP(DeleteBuffers);
    GLC_WRAP(DeleteFramebuffers);
    GLC_WRAP(DeleteProgram);
    GLC_WRAP(DeleteRenderbuffers);
    GLC_WRAP(DeleteShader);
    GLC_WRAP(DeleteVertexArrays);
    GLC_WRAP(DetachShader);
    GLC_WRAP(DisableVertexAttribArray);
    GLC_WRAP(EnableVertexAttribArray);
    GLC_WRAP(FramebufferRenderbuffer);
    GLC_WRAP(FramebufferTexture2D);
    GLC_WRAP(GenBuffers);
    GLC_WRAP(GenFramebuffers);
    GLC_WRAP(GenRenderbuffers);
    GLC_WRAP(GenVertexArrays);
    GLC_WRAP(GenerateMipmap);
    GLC_WRAP(GetProgramInfoLog);
    GLC_WRAP(GetProgramiv);
    GLC_WRAP(GetShaderInfoLog);
    GLC_WRAP(GetShaderiv);
    GLC_WRAP(GetUniformLocation);
    GLC_WRAP(GetUniformfv);
    GLC_WRAP(LinkProgram);
    // Writes through the mapped pointer are plain memory writes and go uncounted, so an upload by
    // mapping shows as two calls, the map and the unmap, whatever its size.
    GLC_WRAP(MapBufferRange);
    GLC_WRAP(RenderbufferStorage);
    GLC_WRAP(ShaderSource);
    GLC_WRAP(Uniform1f);
    GLC_WRAP(Uniform1fv);
    GLC_WRAP(Uniform1i);
    GLC_WRAP(Uniform1iv);
    GLC_WRAP(Uniform2f);
    GLC_WRAP(Uniform2fv);
    GLC_WRAP(Uniform3f);
    GLC_WRAP(Uniform3fv);
    GLC_WRAP(Uniform4f);
    GLC_WRAP(Uniform4fv);
    GLC_WRAP(UniformMatrix3fv);
    GLC_WRAP(UniformMatrix4fv);
    GLC_WRAP(UnmapBuffer);
    GLC_WRAP(VertexAttribDivisor);
    GLC_WRAP(VertexAttribIPointer);
    GLC_WRAP(VertexAttribPointer);
}

#undef GLC_WRAP
#undef GLC_WRAP_DRAW

} // namespace gl_count

// ---- OpenGL 1.1, straight from libGL ---------------------------------------------------------

#define GLC_FORWARD(ret, name, params, args, is_draw)                                                                  \
    extern "C" ret GLAPIENTRY name params                                                                              \
    {                                                                                                                  \
        using Fn = ret(GLAPIENTRY*) params;                                                                            \
        static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, #name));                                          \
        gl_count::call(gl_count::Source::Client);                                                                      \
        if constexpr (is_draw) {                                                                                       \
            gl_count::draw(gl_count::Source::Client);                                                                  \
            const double start = gl_count::begin_draw();                                                               \
            real args;                                                                                                 \
            gl_count::end_draw(start);                                                                                 \
        } else {                                                                                                       \
            return real args;                                                                                          \
        }                                                                                                              \
    }

// RTLD_NEXT starts the search after the object that holds this definition; a default search would
// find the wrapper again and recurse. The lookup happens once, on the first call, and is kept in a
// static. The parameter and argument lists stand in their own parentheses so that their commas do
// not split the macro's arguments. The last argument must be true only for functions that return
// nothing, because the draw branch drops the result. A glDrawArrays call thus adds 1 to calls and
// 1 to draws before it is forwarded.
GLC_FORWARD(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count), true)
GLC_FORWARD(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices),
            (mode, count, type, indices), true)
GLC_FORWARD(void, glBindTexture, (GLenum target, GLuint texture), (target, texture), false)
GLC_FORWARD(void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param), false)
GLC_FORWARD(void, glTexParameterf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param), false)
GLC_FORWARD(void, glTexParameterfv, (GLenum target, GLenum pname, const GLfloat* params), (target, pname, params),
            false)
GLC_FORWARD(void, glEnable, (GLenum cap), (cap), false)
GLC_FORWARD(void, glDisable, (GLenum cap), (cap), false)
GLC_FORWARD(GLboolean, glIsEnabled, (GLenum cap), (cap), false)
GLC_FORWARD(void, glBlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor), false)
GLC_FORWARD(void, glDepthMask, (GLboolean flag), (flag), false)
GLC_FORWARD(void, glDepthFunc, (GLenum func), (func), false)
GLC_FORWARD(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a), false)
GLC_FORWARD(void, glStencilMask, (GLuint mask), (mask), false)
GLC_FORWARD(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask), false)
GLC_FORWARD(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass), false)
GLC_FORWARD(void, glPolygonOffset, (GLfloat factor, GLfloat units), (factor, units), false)
GLC_FORWARD(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height), false)
GLC_FORWARD(void, glClear, (GLbitfield mask), (mask), false)
GLC_FORWARD(void, glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a), false)
GLC_FORWARD(void, glGenTextures, (GLsizei n, GLuint* textures), (n, textures), false)
GLC_FORWARD(void, glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures), false)
GLC_FORWARD(void, glTexImage2D,
            (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,
             GLenum format, GLenum type, const void* pixels),
            (target, level, internalformat, width, height, border, format, type, pixels), false)
GLC_FORWARD(void, glTexSubImage2D,
            (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format,
             GLenum type, const void* pixels),
            (target, level, xoffset, yoffset, width, height, format, type, pixels), false)
GLC_FORWARD(void, glCopyTexSubImage2D,
            (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height),
            (target, level, xoffset, yoffset, x, y, width, height), false)
GLC_FORWARD(void, glPixelStorei, (GLenum pname, GLint param), (pname, param), false)
GLC_FORWARD(void, glGetIntegerv, (GLenum pname, GLint* data), (pname, data), false)
GLC_FORWARD(void, glGetFloatv, (GLenum pname, GLfloat* data), (pname, data), false)
GLC_FORWARD(void, glGetBooleanv, (GLenum pname, GLboolean* data), (pname, data), false)
GLC_FORWARD(void, glGetTexParameteriv, (GLenum target, GLenum pname, GLint* params), (target, pname, params), false)
GLC_FORWARD(void, glGetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint* params),
            (target, level, pname, params), false)
GLC_FORWARD(const GLubyte*, glGetString, (GLenum name), (name), false)
GLC_FORWARD(GLenum, glGetError, (void), (), false)
GLC_FORWARD(void, glReadPixels,
            (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels),
            (x, y, width, height, format, type, pixels), false)
GLC_FORWARD(void, glReadBuffer, (GLenum mode), (mode), false)
GLC_FORWARD(void, glDrawBuffer, (GLenum mode), (mode), false)
GLC_FORWARD(void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height), false)
GLC_FORWARD(void, glCullFace, (GLenum mode), (mode), false)
GLC_FORWARD(void, glFrontFace, (GLenum mode), (mode), false)
GLC_FORWARD(void, glLineWidth, (GLfloat width), (width), false)
GLC_FORWARD(void, glClearDepth, (GLclampd depth), (depth), false)
GLC_FORWARD(void, glClearStencil, (GLint s), (s), false)

#undef GLC_FORWARD
