/*
 * Brings up SDL video, the window, the GL context and GLEW in that order, since each step needs
 * the one before, then sets the default GL state. A failed step in init copies its error text,
 * calls shutdown and throws. shutdown tests each handle before releasing it, so the same code
 * serves a half-finished init, an explicit call and the destructor.
 */
#include "render/renderer.h"

#include "platform/memory.h"
#include "platform/time.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// The environment's display, "" when it names none.
std::string named_display()
{
    // DISPLAY is asked first, and a variable set to an empty text counts as unset.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "";
}

// SDL's drivers that show nothing on any display.
bool headless_driver(const char* driver)
{
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

} // namespace

std::string start_sdl_video(uint32_t patience_ms)
{
    const std::string display = named_display();
    const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER); // SDL_VIDEODRIVER too
    const bool driver_chosen = chosen && *chosen;
    // The deadline is tested after an attempt, so a patience of 0 still gives one try.
    const uint64_t give_up_at = platform::steady_ms() + patience_ms;
    std::string cause;
    for (;;) {
        if (SDL_Init(SDL_INIT_VIDEO) == 0) {
            const char* driver = SDL_GetCurrentVideoDriver();
            // A headless driver is refused only if a display was named and no driver was chosen;
            // without a display it is an acceptable result.
            if (display.empty() || driver_chosen || !headless_driver(driver))
                return "";
            cause = std::string("the display did not open, SDL fell back to its ") + driver + " driver";
            // SDL_Init succeeded here, so it is undone before the next try and also before a
            // failure is returned, where the caller owes no SDL_Quit.
            SDL_Quit();
        } else {
            cause = SDL_GetError();
        }
        // With no display named there is nothing to wait for, so the first failure is final.
        if (display.empty() || platform::steady_ms() >= give_up_at)
            break;
        SDL_Delay(100);
    }
    return cause + (display.empty() ? " (no display named)" : " (display " + display + ")");
}

Renderer::~Renderer() { shutdown(); }

void Renderer::init(const RendererConfig& config)
{
    if (window)
        return;
    // The software rasteriser's threads start with the context: from then on every piece of
    // memory handed back to the system stalls them all (see keep_freed_memory).
    platform::keep_freed_memory();
    const std::string video = start_sdl_video();
    if (!video.empty())
        throw std::runtime_error("SDL_Init failed: " + video);
    sdl_started_ = true;
    // SDL reads these attributes when it creates the window and context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    window = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, config.width,
                              config.height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!window) {
        // Copied first, because the SDL calls in shutdown may replace the error text.
        const std::string error = SDL_GetError();
        shutdown();
        throw std::runtime_error("SDL_CreateWindow failed: " + error);
    }
    width = config.width;
    height = config.height;
    context = SDL_GL_CreateContext(window);
    if (!context) {
        const std::string error = SDL_GetError();
        shutdown();
        throw std::runtime_error("SDL_GL_CreateContext failed: " + error);
    }
    // Must be set before glewInit: GLEW then loads entry points even where a core context's
    // extension report does not list them.
    glewExperimental = GL_TRUE;
    const GLenum glew = glewInit();
    if (glew != GLEW_OK) {
        const std::string error = reinterpret_cast<const char*>(glewGetErrorString(glew));
        shutdown();
        throw std::runtime_error("glewInit failed: " + error);
    }
    while (glGetError() != GL_NO_ERROR) {
    } // GLEW's extension probe in a core context leaves an error behind
    SDL_GL_SetSwapInterval(config.vsync ? 1 : 0);
    glViewport(0, 0, width, height);
    glClearColor(0.15f, 0.15f, 0.2f, 1.0f);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    SDL_Log("OpenGL %s, GLSL %s", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
            reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));
}

void Renderer::begin_frame()
{
    if (window) {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        // A drawable of zero size keeps the last size and viewport. The first frame also corrects
        // the configured size if the drawable came out different.
        if (w > 0 && h > 0 && (w != width || h != height)) {
            width = w;
            height = h;
            glViewport(0, 0, w, h);
        }
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Renderer::end_frame()
{
    if (window)
        SDL_GL_SwapWindow(window);
}

void Renderer::shutdown()
{
    // The context goes before its window and SDL last; resetting each handle makes a second call
    // do nothing.
    if (context) {
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
        context = nullptr;
    }
    if (window) {
        SDL_DestroyWindow(window);
        window = nullptr;
    }
    if (sdl_started_) {
        SDL_Quit();
        sdl_started_ = false;
    }
}
