#include "support/gl_context.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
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

GlContext::GlContext()
{
#if defined(QUENMAR_GL_CONTEXT_LSAN)
    __lsan_disable(); // from before SDL starts until after it has stopped
#endif
}

GlContext::~GlContext()
{
    if (context_)
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_)
        SDL_DestroyWindow(window_);
    if (sdl_)
        SDL_Quit();
#if defined(QUENMAR_GL_CONTEXT_LSAN)
    __lsan_enable();
#endif
}

std::string GlContext::create(bool& skip)
{
    skip = false;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        skip = true;
        return "no X display: DISPLAY is not set";
    }
    // Only X11: when the X connection fails, SDL would otherwise fall back to its
    // offscreen EGL driver, whose context GLEW's GLX probe then rejects. A connection
    // refused while the server is busy is tried again a few times before giving up.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    for (int attempt = 0; SDL_Init(SDL_INIT_VIDEO) != 0; ++attempt) {
        if (attempt == 20) {
            skip = true;
            return std::string("no display available: ") + SDL_GetError();
        }
        SDL_Delay(100);
    }
    sdl_ = true;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window_ = SDL_CreateWindow("gl_context", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window_)
        return std::string("SDL_CreateWindow: ") + SDL_GetError();
    context_ = SDL_GL_CreateContext(window_);
    if (!context_)
        return std::string("SDL_GL_CreateContext: ") + SDL_GetError();
    glewExperimental = GL_TRUE;
    const GLenum glew = glewInit();
    if (glew != GLEW_OK)
        return std::string("glewInit: ") + reinterpret_cast<const char*>(glewGetErrorString(glew));
    while (glGetError() != GL_NO_ERROR) {
    } // glewInit's probe in a core context leaves an error behind
    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    if (major * 10 + minor < 33 || !(profile & GL_CONTEXT_CORE_PROFILE_BIT))
        return "not a GL 3.3 core context";
    return "";
}

} // namespace test_support
