#include "render/renderer.h"

#include "platform/process.h"
#include "support/gl_context.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <string>

namespace {

std::array<int, 4> viewport()
{
    std::array<int, 4> v{};
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
}

TEST(Renderer, OpensTheWindowWithTheDefaultsAndFollowsResizes)
{
    REQUIRE_DISPLAY();
    test_support::LeakCheckPause leaks;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    Renderer renderer;
    RendererConfig config;
    config.title = "renderer test";
    config.width = 320;
    config.height = 200;
    config.vsync = false;
    renderer.init(config);
    ASSERT_NE(renderer.window, nullptr);
    ASSERT_NE(renderer.context, nullptr);
    EXPECT_EQ(renderer.width, 320);
    EXPECT_EQ(renderer.height, 200);
    EXPECT_STREQ(SDL_GetWindowTitle(renderer.window), "renderer test");

    // From here on the process keeps memory it frees: a block of 20 MiB comes from the heap,
    // not from a mapping of its own, and stays there once freed (glibc's defaults map it and
    // unmap it again; a sanitizer's allocator has no such settings).
#if !defined(__SANITIZE_ADDRESS__)
    const size_t mapped_before = mallinfo2().hblks;
    void* block = std::malloc(20u << 20);
    ASSERT_NE(block, nullptr);
    static_cast<volatile char*>(block)[0] = 1;
    EXPECT_EQ(mallinfo2().hblks, mapped_before);
    const size_t heap_before = mallinfo2().arena;
    std::free(block);
    EXPECT_EQ(mallinfo2().arena, heap_before);
#endif

    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    const test_support::GlState state = test_support::capture_gl_state();
    EXPECT_TRUE(state.depth_test);
    EXPECT_TRUE(state.blend);
    EXPECT_EQ(state.blend_func,
              (std::array<int, 4>{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
    EXPECT_EQ(state.viewport, (std::array<int, 4>{0, 0, 320, 200}));
    GLfloat clear[4] = {0, 0, 0, 0};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0.15f);
    EXPECT_FLOAT_EQ(clear[2], 0.2f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A second init changes nothing.
    SDL_Window* const window = renderer.window;
    void* const context = renderer.context;
    RendererConfig other;
    other.width = 640;
    renderer.init(other);
    EXPECT_EQ(renderer.window, window);
    EXPECT_EQ(renderer.context, context);
    EXPECT_EQ(renderer.width, 320);

    // A frame with an unchanged size leaves the viewport alone.
    glViewport(1, 2, 3, 4);
    renderer.begin_frame();
    EXPECT_EQ(viewport(), (std::array<int, 4>{1, 2, 3, 4}));
    renderer.end_frame();

    // After a resize the next frame takes the new size.
    SDL_SetWindowSize(renderer.window, 200, 120);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int w = 0, h = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        SDL_PumpEvents();
        SDL_GL_GetDrawableSize(renderer.window, &w, &h);
        if (w == 200 && h == 120)
            break;
        SDL_Delay(10);
    }
    ASSERT_EQ(w, 200);
    ASSERT_EQ(h, 120);
    renderer.begin_frame();
    EXPECT_EQ(renderer.width, 200);
    EXPECT_EQ(renderer.height, 120);
    EXPECT_EQ(viewport(), (std::array<int, 4>{0, 0, 200, 120}));
    renderer.end_frame();

    renderer.shutdown();
    EXPECT_EQ(renderer.window, nullptr);
    EXPECT_EQ(renderer.context, nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    renderer.shutdown(); // a second shutdown is harmless
}

// An X display number no X server holds (nor its socket or lock file).
int free_display()
{
    for (int n = 600 + platform::current_pid() % 200;; ++n)
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
            !std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            return n;
}

// The video starts on the display the environment names, or not at all: on one that does not
// open, SDL by itself goes on with its offscreen driver, where nothing shows and GLEW finds no
// GL to load ("glewInit failed: Unknown error"). The start says which display failed; a display
// that opens late, as a busy X server's does, is waited for.
TEST(Renderer, VideoStartsOnTheNamedDisplayOnlyAndWaitsForIt)
{
    test_support::LeakCheckPause leaks;
    const std::string display = ":" + std::to_string(free_display());
    const char* old_display = std::getenv("DISPLAY");
    const std::string restore = old_display ? old_display : "";
    setenv("DISPLAY", display.c_str(), 1);
    SDL_ResetHint(SDL_HINT_VIDEODRIVER); // SDL picks the driver, as in the client
    struct Restore {
        const std::string& display;
        ~Restore()
        {
            if (display.empty())
                unsetenv("DISPLAY");
            else
                setenv("DISPLAY", display.c_str(), 1);
        }
    } restore_display{restore};
    if (const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER); chosen && *chosen)
        GTEST_SKIP() << "SDL_VIDEODRIVER chooses the driver: " << chosen;

    const std::string why = start_sdl_video(0);
    EXPECT_NE(why.find("(display " + display + ")"), std::string::npos) << why;
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "started on " << SDL_GetCurrentVideoDriver();

    // The X server starts now: the video waits for it.
    if (!std::filesystem::exists("/usr/bin/Xvfb")) {
        if (test_support::gl_required())
            FAIL() << "no /usr/bin/Xvfb";
        GTEST_SKIP() << "no /usr/bin/Xvfb";
    }
    const platform::SpawnResult x = platform::spawn_process(
        "/usr/bin/Xvfb", {"Xvfb", display, "-screen", "0", "320x200x24", "-nolisten", "tcp", "-noreset"}, "/");
    ASSERT_TRUE(x.ok) << x.error;
    const std::string late = start_sdl_video(60000);
    EXPECT_EQ(late, "");
    if (late.empty()) {
        EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
        SDL_Quit();
    }
    kill(x.pid, SIGTERM);
    platform::wait_process(x.pid, 10000);
}

} // namespace
