/*
 * Builds programs from small GLSL sources and checks what is left in the context afterwards: the
 * program name, the stage objects, the thrown text and the log. Each test requires a context
 * before its first GL call. live_objects counts over the whole context and is expected to be 0, so
 * a test must delete what it made before it counts.
 */
#include "render/shader.h"

#include "data/log_capture.h"
#include "support/gl_context.h"
#include "support/thrown.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::GlContext;

const char* const GOOD_VS = "#version 330 core\n"
                            "layout(location = 0) in vec3 a_position;\n"
                            "out vec3 v_color;\n"
                            "void main() { v_color = a_position; gl_Position = vec4(a_position, 1.0); }\n";
const char* const GOOD_FS = "#version 330 core\n"
                            "in vec3 v_color;\n"
                            "out vec4 frag_color;\n"
                            "void main() { frag_color = vec4(v_color, 1.0); }\n";
// Fails to compile in either stage, so one source serves both the vertex and the fragment case.
const char* const BROKEN = "#version 330 core\n"
                           "void main() { this is not glsl; }\n";
// Compiles, but a vertex stage without main cannot be linked.
const char* const NO_MAIN_VS = "#version 330 core\n"
                               "void helper() {}\n";

// How many of the GL names 1..512 are live shader and program objects.
int live_objects()
{
    int n = 0;
    // Shaders and programs share one name space in GL, so a name adds at most 1; a name above 512
    // goes uncounted.
    for (GLuint name = 1; name <= 512; ++name)
        n += (glIsShader(name) ? 1 : 0) + (glIsProgram(name) ? 1 : 0);
    return n;
}

TEST(Shader, BuildsAProgramFromSourcesWithoutTerminatingNul)
{
    GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    // The sources are views into larger buffers whose rest is not GLSL.
    const std::string vs = std::string(GOOD_VS) + "garbage after the view";
    // GOOD_FS ends in a newline, so this #error would start a line and stop the build if the
    // view's length were ignored.
    const std::string fs = std::string(GOOD_FS) + "#error not part of the source";
    Shader shader;
    shader.compile(std::string_view(vs).substr(0, std::string(GOOD_VS).size()),
                   std::string_view(fs).substr(0, std::string(GOOD_FS).size()));
    ASSERT_NE(shader.program, 0u);
    EXPECT_TRUE(glIsProgram(shader.program));
    shader.destroy();
    EXPECT_EQ(shader.program, 0u);
    // A stage deleted while attached stays a live shader until its program goes, so the count
    // comes after destroy.
    EXPECT_EQ(live_objects(), 0) << "the stages went with the program";
}

TEST(Shader, AFailedBuildLeavesNoObjectsAndReportsTheDriversText)
{
    GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    struct Case {
        const char* name;
        const char* vs;
        const char* fs;
        const char* prefix;
    };
    // clang-format off
    const Case cases[] = {
        {"vertex stage fails",   BROKEN,  GOOD_FS,      "runtime_error: Shader compile error: "},
        {"fragment stage fails", GOOD_VS, BROKEN,       "runtime_error: Shader compile error: "},
        {"link fails",           NO_MAIN_VS, GOOD_FS,    "runtime_error: Shader link error: "},
    };
    // clang-format on
    for (const Case& c : cases) {
        LogCapture log;
        Shader shader;
        shader.compile(GOOD_VS, GOOD_FS); // a program that the failed build must delete
        const GLuint old_program = shader.program;
        const std::string error = test_support::thrown([&] { shader.compile(c.vs, c.fs); });
        ASSERT_EQ(error.rfind(c.prefix, 0), 0u) << c.name << ": " << error;
        const std::string driver_text = error.substr(std::string(c.prefix).size());
        EXPECT_FALSE(driver_text.empty()) << c.name << ": the driver's log follows the prefix";
        EXPECT_EQ(shader.program, 0u) << c.name;
        EXPECT_FALSE(glIsProgram(old_program)) << c.name;
        EXPECT_EQ(live_objects(), 0) << c.name;
        // The log line is the thrown text without its exception type: a link failure reads
        // "[Shader] Shader link error: " and then the driver's text.
        EXPECT_TRUE(log.contains("[Shader] " + error.substr(std::string("runtime_error: ").size()) + "\n"))
            << c.name << ": " << log.text();
    }
}

TEST(Shader, CompileStageReturnsALiveShader)
{
    GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    // The caller owns the returned name and deletes it. The failing call below hands no name back,
    // so it has to free its own shader for the count to be 0.
    const uint32_t vs = Shader::compile_stage(GL_VERTEX_SHADER, GOOD_VS);
    EXPECT_TRUE(glIsShader(vs));
    glDeleteShader(vs);
    EXPECT_NE(test_support::thrown([] { Shader::compile_stage(GL_FRAGMENT_SHADER, BROKEN); }), "");
    EXPECT_EQ(live_objects(), 0);
}

} // namespace
