/*
 * Compiles a vertex and a fragment stage, links them and owns the resulting program name. compile
 * works on local GL objects and stores the name once linking has succeeded; failures go through
 * fail, which logs and throws. GL calls need the context current, so a Shader holding a program
 * must be destroyed before its context.
 */
#include "render/shader.h"

#include "services/log.h"

#include <GL/glew.h>

#include <stdexcept>
#include <string>

// ---- internal helpers ----------------------------------------------------------

namespace {

// The driver's log of a shader or program, without its trailing line breaks.
template <typename GetIv, typename GetLog> std::string info_log(GLuint object, GetIv get_iv, GetLog get_log)
{
    // GL's length counts the terminating NUL and is 0 without a log; the written count leaves the
    // NUL out, hence the second resize.
    GLint length = 0;
    get_iv(object, GL_INFO_LOG_LENGTH, &length);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) {
        GLsizei written = 0;
        get_log(object, length, &written, text.data());
        text.resize(written > 0 ? static_cast<size_t>(written) : 0);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0'))
        text.pop_back();
    return text;
}

[[noreturn]] void fail(const std::string& message)
{
    log_write("[Shader] %s\n", message.c_str());
    throw std::runtime_error(message);
}

} // namespace

// ---- public functions ----------------------------------------------------------

Shader::~Shader() { destroy(); }

void Shader::destroy()
{
    if (program != 0) {
        glDeleteProgram(program);
        program = 0;
    }
}

uint32_t Shader::compile_stage(uint32_t stage, std::string_view source)
{
    const GLuint shader = glCreateShader(stage);
    const GLchar* text = source.data();
    const GLint length = static_cast<GLint>(source.size());
    // The explicit length lets the source be a slice of a larger text with no NUL at its end.
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        // Read before the delete, which takes the log with the shader.
        const std::string log = info_log(shader, glGetShaderiv, glGetShaderInfoLog);
        glDeleteShader(shader);
        fail("Shader compile error: " + log);
    }
    return shader;
}

void Shader::compile(std::string_view vertex_source, std::string_view fragment_source)
{
    // The old program goes first, so a throw further down leaves program at 0.
    destroy();
    const GLuint vertex = compile_stage(GL_VERTEX_SHADER, vertex_source);
    GLuint fragment = 0;
    try {
        fragment = compile_stage(GL_FRAGMENT_SHADER, fragment_source);
    } catch (...) {
        // The vertex stage is a bare GL name that nothing else would free when the fragment stage
        // throws.
        glDeleteShader(vertex);
        throw;
    }
    const GLuint linked = glCreateProgram();
    glAttachShader(linked, vertex);
    glAttachShader(linked, fragment);
    glLinkProgram(linked);
    glDeleteShader(vertex); // flagged: they go with the program, or now once detached
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(linked, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        const std::string log = info_log(linked, glGetProgramiv, glGetProgramInfoLog);
        glDeleteProgram(linked);
        fail("Shader link error: " + log);
    }
    program = linked;
}
