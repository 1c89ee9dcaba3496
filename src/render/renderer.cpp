#include "render/renderer.h"

#include "platform/memory.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>

#include <stdexcept>

Renderer::~Renderer() { shutdown(); }

void Renderer::init(const RendererConfig& config)
{
    if (window)
        return;
    // The software rasteriser's threads start with the context: from then on every piece of
    // memory handed back to the system stalls them all (see keep_freed_memory).
    platform::keep_freed_memory();
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        throw std::runtime_error(std::string("SDL_Init failed: ") + SDL_GetError());
    sdl_started_ = true;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    window = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, config.width,
                              config.height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!window) {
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
