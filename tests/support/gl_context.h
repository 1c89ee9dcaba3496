#pragma once

// A hidden SDL window with an OpenGL 3.3 core context and GLEW initialised, for tests
// that upload or delete textures. A test executable that uses it links SDL2, GLEW and
// OpenGL. While one lives, LeakSanitizer looks away: SDL's start-up on X11 and Mesa's
// software driver keep a few allocations until the process ends.
//
//   test_support::GlContext gl;
//   REQUIRE_GL_CONTEXT(gl); // skips the test when no X display is available

#include <string>

struct SDL_Window;

namespace test_support {

class GlContext {
  public:
    GlContext();
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // Empty when the context is ready and current; else why not. skip is set when the
    // cause is that no display is available (DISPLAY unset or SDL cannot reach it).
    std::string create(bool& skip);

  private:
    bool sdl_ = false;             // SDL_Init succeeded; SDL_Quit is owed
    SDL_Window* window_ = nullptr; // the hidden window, when created
    void* context_ = nullptr;      // the SDL_GLContext, when created
};

} // namespace test_support

#define REQUIRE_GL_CONTEXT(ctx)                                                                                        \
    do {                                                                                                               \
        bool skip_ = false;                                                                                            \
        const std::string why_ = (ctx).create(skip_);                                                                  \
        if (skip_)                                                                                                     \
            GTEST_SKIP() << why_;                                                                                      \
        ASSERT_EQ(why_, "");                                                                                           \
    } while (0)
