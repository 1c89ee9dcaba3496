#pragma once

// One GLSL program (vertex and fragment stage). Renderers set uniforms themselves
// through the GL calls, with locations looked up once after compiling.

#include <cstdint>
#include <string_view>

class Shader {
  public:
    uint32_t program = 0; // GL program name; 0 when there is none

    Shader() = default;
    ~Shader(); // deletes a non-zero program
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    // Builds and links a program from both sources, deleting any previous one first.
    // Throws std::runtime_error "Shader compile error: <driver log>" or "Shader link
    // error: <driver log>" (and logs the same text); after a failure no shader or
    // program object is left and program is 0.
    void compile(std::string_view vertex_source, std::string_view fragment_source);
    // Compiles one stage (GL_VERTEX_SHADER, GL_FRAGMENT_SHADER) and returns its name.
    // The source needs no terminating NUL. Throws as compile does.
    static uint32_t compile_stage(uint32_t stage, std::string_view source);
    // Deletes program when it is not 0 and sets it to 0.
    void destroy();
};
