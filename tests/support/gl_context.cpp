/*
 * Gives GL tests a hidden window with a 3.3 core context, an offscreen framebuffer whose pixels
 * can be read back, and a snapshot of GL state to compare before and after a piece of drawing.
 * GlContext::create has to succeed first, since it opens the display, makes the context current
 * and loads the GL functions that the rest calls. Failures come back as text, and a missing
 * display also sets a skip flag unless GL is required. Framebuffers and snapshots work on the
 * current context, so they must be used and destroyed while it lives.
 */
#include "support/gl_context.h"

#include "render/renderer.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro, Clang through __has_feature. That test is
// nested below because a preprocessor without __has_feature could not parse it as part of one
// condition.
#define QUENMAR_GL_CONTEXT_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENMAR_GL_CONTEXT_LSAN 1
#endif
#endif
#if defined(QUENMAR_GL_CONTEXT_LSAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace test_support {

// ---- display and context -------------------------------------------------------

bool gl_required()
{
    // Only the exact text "true" counts; with any other value, or none, a missing display lets the
    // tests be skipped.
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

#if defined(QUENMAR_GL_CONTEXT_LSAN)
namespace {

// The leak check of a program that made GL contexts runs once its tests are done, not at its
// exit: at exit the GL driver takes its threads down while the check stops every thread to
// read its stack, and the check's tracer then faults now and then on a thread half gone.
class LeakCheckAfterTheTests : public ::testing::Environment {
  public:
    // Reports leaks at this point and takes the place of the check at exit, which then does not
    // run again.
    void TearDown() override { __lsan_do_leak_check(); }
};

// Registered during static initialisation, before the tests run. GoogleTest owns the environment
// and deletes it; the variable exists only to make the call happen.
[[maybe_unused]] ::testing::Environment* const s_leak_check =
    ::testing::AddGlobalTestEnvironment(new LeakCheckAfterTheTests);

} // namespace
#endif

// What this thread allocates between here and the destructor is not reported as leaked. The pause
// counts per thread, so the object must be destroyed on the thread that made it.
LeakCheckPause::LeakCheckPause()
{
#if defined(QUENMAR_GL_CONTEXT_LSAN)
    __lsan_disable();
#endif
}

LeakCheckPause::~LeakCheckPause()
{
#if defined(QUENMAR_GL_CONTEXT_LSAN)
    __lsan_enable();
#endif
}

namespace {

// SDL's video subsystem on the X11 driver, started as the client starts it (a display that
// refuses the connection while its server is busy is tried again). Only X11: the GL tests
// want the display's GLX. Empty on success; skip as for GlContext::create.
std::string start_video(bool& skip)
{
    skip = false;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        skip = !gl_required();
        return "no X display: DISPLAY is not set";
    }
    // The hint has to be set before the video subsystem starts, as SDL chooses its driver then.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    const std::string why = start_sdl_video();
    if (!why.empty()) {
        skip = !gl_required();
        return "no display available: " + why;
    }
    return "";
}

} // namespace

std::string probe_display(bool& skip)
{
    // Declared first so that it outlives both the start and the SDL_Quit below. SDL is shut down
    // again only if it started, which leaves a later create to begin afresh.
    LeakCheckPause leaks;
    std::string why = start_video(skip);
    if (why.empty())
        SDL_Quit();
    return why;
}

// Releases in the reverse order of creation. Each part is checked by itself, so a create that
// failed halfway is cleaned up as well.
GlContext::~GlContext()
{
    if (context_)
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_)
        SDL_DestroyWindow(window_);
    if (sdl_)
        SDL_Quit();
}

namespace {

// Sets an environment entry for the life of the object, then puts the old one back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // A null value means leave the environment alone, and the destructor then does nothing
        // either.
        if (!value)
            return;
        const char* old = std::getenv(name);
        // An entry that was unset and one that was empty are told apart, so that the first is
        // removed again and the second is put back as empty. The old value is copied because
        // setenv may invalidate the pointer getenv gave.
        had_ = old != nullptr;
        old_ = had_ ? old : "";
        setenv(name, value, 1);
        set_ = true;
    }
    ~ScopedEnv()
    {
        if (!set_)
            return;
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    // A copy would restore the entry a second time, possibly over a newer value.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    bool set_ = false, had_ = false;
    std::string old_;
};

} // namespace

// With interpreted_ set, Mesa is asked for its softpipe software rasteriser while the display and
// context are made; the old entry returns on every way out. An early return leaves what was made
// so far in the members for the destructor.
std::string GlContext::create(bool& skip)
{
    // The driver is picked when the display is opened for GL and the context made.
    const ScopedEnv driver("GALLIUM_DRIVER", interpreted_ ? "softpipe" : nullptr);
    std::string why = start_video(skip);
    if (!why.empty())
        return why;
    sdl_ = true;
    // The attributes must precede the window, because its pixel format is chosen from them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window_ = SDL_CreateWindow("gl_context", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window_)
        return std::string("SDL_CreateWindow: ") + SDL_GetError();
    context_ = SDL_GL_CreateContext(window_);
    if (!context_)
        return std::string("SDL_GL_CreateContext: ") + SDL_GetError();
    // Without this GLEW can leave functions unloaded in a core context, where the old way of
    // listing extensions is gone.
    glewExperimental = GL_TRUE;
    const GLenum glew = glewInit();
    if (glew != GLEW_OK)
        return std::string("glewInit: ") + reinterpret_cast<const char*>(glewGetErrorString(glew));
    // Emptied here so that a test's first glGetError does not report it as its own.
    while (glGetError() != GL_NO_ERROR) {
    } // glewInit's probe in a core context leaves an error behind
    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // A driver may give more than was asked: 4.6 counts as 46 and passes, 3.2 as 32 and is
    // refused, as is a context without the core profile bit.
    if (major * 10 + minor < 33 || !(profile & GL_CONTEXT_CORE_PROFILE_BIT))
        return "not a GL 3.3 core context";
    return "";
}

// ---- offscreen framebuffer -----------------------------------------------------

Framebuffer::Framebuffer(int width, int height) : width_(width), height_(height)
{
    GLuint names[2] = {0, 0};
    glGenRenderbuffers(2, names);
    color_rb_ = names[0];
    depth_rb_ = names[1];
    glBindRenderbuffer(GL_RENDERBUFFER, color_rb_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_rb_);
    // Depth and stencil share one renderbuffer, which is why it is attached below at the combined
    // attachment point.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    fbo_ = fbo;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_rb_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_rb_);
    // The new framebuffer stays bound with the viewport covering it, so a test can draw at once
    // without calling bind().
    glViewport(0, 0, width, height);
}

// Leaves the window's own framebuffer bound, not the one that was bound before this object.
Framebuffer::~Framebuffer()
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLuint fbo = fbo_;
    glDeleteFramebuffers(1, &fbo);
    GLuint names[2] = {color_rb_, depth_rb_};
    glDeleteRenderbuffers(2, names);
}

void Framebuffer::bind() const
{
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    // The viewport belongs to the context, not to the framebuffer, so it has to be set again with
    // each bind.
    glViewport(0, 0, width_, height_);
}

std::array<uint8_t, 4> Framebuffer::color(int x, int y) const
{
    std::array<uint8_t, 4> rgba{};
    // Only the read binding is switched and put back, so a pixel can be read in the middle of
    // drawing without moving the draw target. As always in GL, y counts from the bottom row.
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return rgba;
}

float Framebuffer::depth(int x, int y) const { return read_framebuffer_depth(fbo_, x, y); }

uint8_t Framebuffer::stencil(int x, int y) const
{
    uint8_t value = 0;
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &value);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return value;
}

float read_framebuffer_depth(uint32_t framebuffer, int x, int y)
{
    // Depth lies between 0 and 1, so a -1 that comes back means that nothing was read.
    float value = -1.0f;
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &value);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return value;
}

std::string to_string(const std::array<uint8_t, 4>& rgba)
{
    // to_string makes numbers of the bytes, where a stream would print them as characters: opaque
    // red gives "255,0,0,255".
    return std::to_string(rgba[0]) + "," + std::to_string(rgba[1]) + "," + std::to_string(rgba[2]) + "," +
           std::to_string(rgba[3]);
}

// ---- GL state snapshot ---------------------------------------------------------

namespace {

int get_int(GLenum what)
{
    // A name that GL refuses leaves the value untouched, so the result is then 0.
    GLint value = 0;
    glGetIntegerv(what, &value);
    return value;
}

float get_float(GLenum what)
{
    GLfloat value = 0;
    glGetFloatv(what, &value);
    return value;
}

template <typename T> std::string text(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// Chosen over the general template for arrays, as the more specialised one: a viewport becomes
// "0,0,16,16".
template <typename T, size_t N> std::string text(const std::array<T, N>& values)
{
    std::ostringstream out;
    for (size_t i = 0; i < N; ++i)
        out << (i ? "," : "") << values[i];
    return out.str();
}

} // namespace

// Only queries, so taking a snapshot changes none of the state it records. Of the textures it
// keeps the active unit but not what is bound to it.
GlState capture_gl_state()
{
    GlState s;
    s.program = get_int(GL_CURRENT_PROGRAM);
    s.draw_framebuffer = get_int(GL_DRAW_FRAMEBUFFER_BINDING);
    s.read_framebuffer = get_int(GL_READ_FRAMEBUFFER_BINDING);
    glGetIntegerv(GL_VIEWPORT, s.viewport.data());
    s.blend = glIsEnabled(GL_BLEND);
    s.blend_func = {get_int(GL_BLEND_SRC_RGB), get_int(GL_BLEND_DST_RGB), get_int(GL_BLEND_SRC_ALPHA),
                    get_int(GL_BLEND_DST_ALPHA)};
    s.depth_test = glIsEnabled(GL_DEPTH_TEST);
    GLboolean depth_mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
    s.depth_mask = depth_mask;
    s.depth_func = get_int(GL_DEPTH_FUNC);
    s.stencil_test = glIsEnabled(GL_STENCIL_TEST);
    // These names query the front face's stencil state; a difference set for back faces alone does
    // not show.
    s.stencil = {get_int(GL_STENCIL_FUNC),           get_int(GL_STENCIL_REF),  get_int(GL_STENCIL_VALUE_MASK),
                 get_int(GL_STENCIL_WRITEMASK),      get_int(GL_STENCIL_FAIL), get_int(GL_STENCIL_PASS_DEPTH_FAIL),
                 get_int(GL_STENCIL_PASS_DEPTH_PASS)};
    s.polygon_offset_fill = glIsEnabled(GL_POLYGON_OFFSET_FILL);
    s.polygon_offset_factor = get_float(GL_POLYGON_OFFSET_FACTOR);
    s.polygon_offset_units = get_float(GL_POLYGON_OFFSET_UNITS);
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    s.color_mask = {mask[0] != 0, mask[1] != 0, mask[2] != 0, mask[3] != 0};
    // This is the enum, not the unit's index: unit 2 is recorded and printed as 33986, which is
    // GL_TEXTURE0 (33984) plus 2.
    s.active_texture = get_int(GL_ACTIVE_TEXTURE);
    s.vertex_array = get_int(GL_VERTEX_ARRAY_BINDING);
    s.unpack_alignment = get_int(GL_UNPACK_ALIGNMENT);
    return s;
}

// Gives one line for each differing field, such as "viewport: 0,0,16,16 -> 0,0,64,64", and an
// empty text when nothing differs. Bits set in ignore silence whole parts.
std::string gl_state_changes(const GlState& before, const GlState& after, unsigned ignore)
{
    std::string out;
    // Generic, so that numbers, flags and arrays go through the same comparison. Floats are
    // compared exactly, which suits values that should have been left alone or restored.
    auto field = [&](unsigned part, const char* name, const auto& a, const auto& b) {
        if ((ignore & part) || a == b)
            return;
        out += std::string(name) + ": " + text(a) + " -> " + text(b) + "\n";
    };
    field(GL_STATE_PROGRAM, "program", before.program, after.program);
    // Both bindings share one bit, so ignoring the framebuffer part silences the draw and the read
    // side together.
    field(GL_STATE_FRAMEBUFFER, "draw framebuffer", before.draw_framebuffer, after.draw_framebuffer);
    field(GL_STATE_FRAMEBUFFER, "read framebuffer", before.read_framebuffer, after.read_framebuffer);
    field(GL_STATE_VIEWPORT, "viewport", before.viewport, after.viewport);
    field(GL_STATE_BLEND, "blend", before.blend, after.blend);
    field(GL_STATE_BLEND, "blend func", before.blend_func, after.blend_func);
    field(GL_STATE_DEPTH, "depth test", before.depth_test, after.depth_test);
    field(GL_STATE_DEPTH, "depth mask", before.depth_mask, after.depth_mask);
    field(GL_STATE_DEPTH, "depth func", before.depth_func, after.depth_func);
    field(GL_STATE_STENCIL, "stencil test", before.stencil_test, after.stencil_test);
    // Prints seven numbers in the order capture_gl_state stored them, so a change to that order
    // must be matched in this label.
    field(GL_STATE_STENCIL, "stencil func/ref/masks/ops", before.stencil, after.stencil);
    field(GL_STATE_POLYGON_OFFSET, "polygon offset fill", before.polygon_offset_fill, after.polygon_offset_fill);
    field(GL_STATE_POLYGON_OFFSET, "polygon offset factor", before.polygon_offset_factor, after.polygon_offset_factor);
    field(GL_STATE_POLYGON_OFFSET, "polygon offset units", before.polygon_offset_units, after.polygon_offset_units);
    field(GL_STATE_COLOR_MASK, "colour mask", before.color_mask, after.color_mask);
    field(GL_STATE_TEXTURE_UNIT, "active texture", before.active_texture, after.active_texture);
    field(GL_STATE_VERTEX_ARRAY, "vertex array", before.vertex_array, after.vertex_array);
    field(GL_STATE_PIXEL_STORE, "unpack alignment", before.unpack_alignment, after.unpack_alignment);
    return out;
}

} // namespace test_support
