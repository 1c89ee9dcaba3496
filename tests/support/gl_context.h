#pragma once

// The GL test harness: a hidden SDL window with an OpenGL 3.3 core context and GLEW
// initialised, an offscreen framebuffer with read-back of colour, depth and stencil,
// and a snapshot of the GL state that renderers promise to leave as they found it. A
// test executable that uses it links SDL2, GLEW and OpenGL. While a context lives,
// LeakSanitizer looks away: SDL's start-up on X11 and Mesa's software driver keep a
// few allocations until the process ends.
//
//   test_support::GlContext gl;
//   REQUIRE_GL_CONTEXT(gl); // skips the test when no X display is available, except
//                           // under CI (CI=true), where that is a failure
//   test_support::Framebuffer fb(8, 8); // bound, viewport set
//   const test_support::GlState before = test_support::capture_gl_state();
//   ... draw ...
//   EXPECT_EQ(test_support::gl_state_changes(before, test_support::capture_gl_state()), "");

#include <array>
#include <cstdint>
#include <string>

struct SDL_Window;

namespace test_support {

// True when the environment says it is a CI run (CI=true): a test that needs a display
// or a GL context must then fail when it has none instead of skipping.
bool gl_required();

// Turns LeakSanitizer off for its lifetime (nested uses are counted by the sanitizer).
class LeakCheckPause {
  public:
    LeakCheckPause();
    ~LeakCheckPause();
    LeakCheckPause(const LeakCheckPause&) = delete;
    LeakCheckPause& operator=(const LeakCheckPause&) = delete;
};

class GlContext {
  public:
    // Where the software rasteriser renders (no GPU), interpreted: true asks for its
    // interpreting driver, whose shaders need no compiler. Tests that draw a few pixels with
    // large shaders (the post-processing composite) run several times faster on it: the
    // default driver compiles every shader variant to machine code first, which takes
    // seconds each under the sanitizers. A GPU context ignores it.
    explicit GlContext(bool interpreted = false) : interpreted_(interpreted) {}
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // Empty when the context is ready and current; else why not. skip is set when the
    // cause is that no display is available (DISPLAY unset or SDL cannot reach it) and
    // the run is not a CI run.
    std::string create(bool& skip);

  private:
    LeakCheckPause leaks_;         // from before SDL starts until after it has stopped
    bool interpreted_ = false;     // the software rasteriser's interpreting driver asked for
    bool sdl_ = false;             // SDL_Init succeeded; SDL_Quit is owed
    SDL_Window* window_ = nullptr; // the hidden window, when created
    void* context_ = nullptr;      // the SDL_GLContext, when created
};

// Checks that an X display can be reached (for tests that open their own window, such
// as the renderer's). Empty when it can; skip as for GlContext::create.
std::string probe_display(bool& skip);

// An offscreen render target: an RGBA8 colour renderbuffer and a 24-bit depth, 8-bit
// stencil renderbuffer. The constructor binds it (read and draw) and sets the viewport
// to its size; the destructor deletes it and binds framebuffer 0.
class Framebuffer {
  public:
    Framebuffer(int width, int height);
    ~Framebuffer();
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    uint32_t name() const { return fbo_; }
    void bind() const; // read and draw, and the viewport

    // Read-back of one pixel, x from the left and y from the bottom (GL's window
    // coordinates), from this framebuffer.
    std::array<uint8_t, 4> color(int x, int y) const;
    float depth(int x, int y) const;
    uint8_t stencil(int x, int y) const;

  private:
    int width_ = 0;
    int height_ = 0;
    uint32_t fbo_ = 0;
    uint32_t color_rb_ = 0;
    uint32_t depth_rb_ = 0;
};

// Depth of one texel of a depth-only framebuffer (a shadow map's), read through it.
float read_framebuffer_depth(uint32_t framebuffer, int x, int y);

// "r,g,b,a" of a read-back colour, for messages.
std::string to_string(const std::array<uint8_t, 4>& rgba);

// The GL state that a draw call may be expected to leave as it found it.
struct GlState {
    int program = 0;
    int draw_framebuffer = 0;
    int read_framebuffer = 0;
    std::array<int, 4> viewport{};
    bool blend = false;
    std::array<int, 4> blend_func{}; // src rgb, dst rgb, src alpha, dst alpha
    bool depth_test = false;
    bool depth_mask = false;
    int depth_func = 0;
    bool stencil_test = false;
    std::array<int, 7> stencil{}; // func, ref, value mask, write mask, fail, depth fail, pass (front faces)
    bool polygon_offset_fill = false;
    float polygon_offset_factor = 0;
    float polygon_offset_units = 0;
    std::array<bool, 4> color_mask{};
    int active_texture = 0;
    int vertex_array = 0;
    int unpack_alignment = 4; // rows of texture uploads
};

// Parts of GlState that a comparison may leave out, for renderers whose contract
// leaves them changed (the sprite setters, for one, leave their program in use).
enum GlStatePart : unsigned {
    GL_STATE_PROGRAM = 1u << 0,
    GL_STATE_FRAMEBUFFER = 1u << 1,
    GL_STATE_VIEWPORT = 1u << 2,
    GL_STATE_BLEND = 1u << 3,
    GL_STATE_DEPTH = 1u << 4,
    GL_STATE_STENCIL = 1u << 5,
    GL_STATE_POLYGON_OFFSET = 1u << 6,
    GL_STATE_COLOR_MASK = 1u << 7,
    GL_STATE_TEXTURE_UNIT = 1u << 8,
    GL_STATE_VERTEX_ARRAY = 1u << 9,
    GL_STATE_PIXEL_STORE = 1u << 10,
};

GlState capture_gl_state();

// One "name: before -> after" line per field that differs, outside the ignored parts;
// empty when the states agree.
std::string gl_state_changes(const GlState& before, const GlState& after, unsigned ignore = 0);

} // namespace test_support

#define REQUIRE_GL_CONTEXT(ctx)                                                                                        \
    do {                                                                                                               \
        bool skip_ = false;                                                                                            \
        const std::string why_ = (ctx).create(skip_);                                                                  \
        if (skip_)                                                                                                     \
            GTEST_SKIP() << why_;                                                                                      \
        ASSERT_EQ(why_, "");                                                                                           \
    } while (0)

#define REQUIRE_DISPLAY()                                                                                              \
    do {                                                                                                               \
        bool skip_ = false;                                                                                            \
        const std::string why_ = test_support::probe_display(skip_);                                                   \
        if (skip_)                                                                                                     \
            GTEST_SKIP() << why_;                                                                                      \
        ASSERT_EQ(why_, "");                                                                                           \
    } while (0)
