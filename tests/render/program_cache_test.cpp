#include "render/program_cache.h"

#include "support/gl_context.h"
#include "support/log_capture.h"
#include "support/thrown.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using test_support::GlContext;
using test_support::LogCapture;

const char* const VS = "#version 330 core\n"
                       "void main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n";

// A family of three switches (bits 0..2), each adding to the colour; bit 4 makes a source
// that does not compile.
std::unique_ptr<CachedProgram> build_probe(uint32_t switches)
{
    std::string fs = "#version 330 core\n";
    for (int bit = 0; bit < 3; ++bit)
        if (switches & (1u << bit))
            fs += "#define PART" + std::to_string(bit) + "\n";
    fs += "out vec4 frag_color;\n"
          "void main() {\n"
          "    frag_color = vec4(0.0);\n"
          "#ifdef PART0\n    frag_color.r += 0.25;\n#endif\n"
          "#ifdef PART1\n    frag_color.g += 0.25;\n#endif\n"
          "#ifdef PART2\n    frag_color.b += 0.25;\n#endif\n";
    fs += (switches & 0x10u) ? "    this is not glsl;\n}\n" : "}\n";
    auto p = std::make_unique<CachedProgram>();
    p->shader.compile(VS, fs);
    return p;
}

const ProgramFamily PROBE = {"[Probe] ", "probe", 0x7, build_probe};

TEST(ProgramCache, EachCombinationIsBuiltOnceAndAnUnpreparedOneIsDrawnByTheSmallestThatHoldsIt)
{
    GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    LogCapture log;
    ProgramCache cache;
    const CachedProgram& every = cache.make(PROBE, 0x7);
    EXPECT_EQ(every.switches, 0x7u);
    EXPECT_EQ(&cache.make(PROBE, 0x7), &every) << "made once";
    EXPECT_EQ(cache.prepare(PROBE, {0x1, 0x3, 0x1, 0x7}), 2);
    EXPECT_EQ(cache.compiles, 3u);
    EXPECT_GT(cache.compile_seconds, 0.0);
    EXPECT_EQ(cache.prepare(PROBE, {0x3, 0x1}), 0) << "nothing new";
    EXPECT_NE(log.text().find("[Probe] 2 probe program(s) built in "), std::string::npos) << log.text();

    // Prepared combinations are found as they are, and count no stand-in.
    ASSERT_NE(cache.find(PROBE, 0x1), nullptr);
    EXPECT_EQ(cache.find(PROBE, 0x1)->switches, 0x1u);
    EXPECT_EQ(cache.find(PROBE, 0x3)->switches, 0x3u);
    EXPECT_EQ(cache.stand_ins, 0u);

    // The others: the smallest prepared program that holds them, logged once each.
    struct Case {
        uint32_t wanted, drawn_by;
    };
    for (const Case c : {Case{0x2, 0x3}, Case{0x2, 0x3}, Case{0x0, 0x1}, Case{0x4, 0x7}, Case{0x6, 0x7}}) {
        const CachedProgram* p = cache.find(PROBE, c.wanted);
        ASSERT_NE(p, nullptr) << c.wanted;
        EXPECT_EQ(p->switches, c.drawn_by) << c.wanted;
    }
    EXPECT_EQ(cache.stand_ins, 5u);
    EXPECT_EQ(log.count("[Probe] probe 0x2 was not prepared; 0x3 draws it\n"), 1u) << log.text();
    EXPECT_EQ(cache.compiles, 3u) << "a draw compiles nothing";
    EXPECT_TRUE(cache.has(PROBE, 0x3));
    EXPECT_FALSE(cache.has(PROBE, 0x2));

    // Released, the family has no program left.
    const GLuint name = cache.find(PROBE, 0x3)->shader.program;
    cache.release(PROBE);
    EXPECT_EQ(cache.find(PROBE, 0x3), nullptr);
    EXPECT_FALSE(glIsProgram(name));
}

// A program that does not build: its failure line reaches the log under the family's area,
// it is not tried again by the next prepare, its draws take a stand-in, and make throws.
TEST(ProgramCache, AFailedBuildIsLoggedUnderTheFamilysAreaAndNotTriedAgain)
{
    GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    LogCapture log;
    ProgramCache cache;
    cache.make(PROBE, 0x7);
    EXPECT_EQ(cache.prepare(PROBE, {0x11, 0x1}), 2);
    EXPECT_TRUE(log.contains("[Probe] probe program 0x11 failed, a larger one stands in: Shader compile error: "))
        << log.text();
    EXPECT_EQ(cache.prepare(PROBE, {0x11}), 0);
    EXPECT_EQ(cache.compiles, 3u);
    EXPECT_EQ(cache.find(PROBE, 0x11), nullptr) << "no program holds the broken switch";
    EXPECT_EQ(cache.find(PROBE, 0x1)->switches, 0x1u);
    EXPECT_NE(test_support::thrown([&] { cache.make(PROBE, 0x11); }), "");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
