#pragma once

// The one SDL window and its OpenGL 3.3 core context: the global GL defaults, the
// frame's clear, window resizes and the buffer swap.
//
// The world passes of a frame, in the order the game loop runs them (the renderers
// rely on it):
//  1. Renderer::begin_frame; the post-processing scene framebuffer is bound and cleared.
//  2. The frame's LightParams are built.
//  3. Sun shadow pass (ShadowMap) when shadow_intensity > 0.01; the scene depth is
//     cleared; the map's texture and matrix go into LightParams.
//  4. Point-light shadow passes (PointLightShadow), one per chosen light; depth cleared.
//  5. Water reflection pass.
//  6. Sky, then with blending on the ground (GroundRenderer), then static models
//     (ModelRenderer) inside the stencil marking; stencil and blending off again.
//  7. Water.
//  8. Ground overlays, the entity pass (SpriteRenderer, entity models), effects,
//     weather, clouds, post-processing, the user interface, Renderer::end_frame.
// Each draw call binds every texture its program samples and leaves unit 0 active.

#include <cstdint>
#include <string>

struct SDL_Window;

// How long a display that refuses the connection is tried again before giving up.
inline constexpr uint32_t VIDEO_START_PATIENCE_MS = 10000;

// Starts SDL's video subsystem on the display the environment names (DISPLAY, WAYLAND_DISPLAY).
// An X server busy enough to refuse the connection is tried again every 100 ms for up to
// `patience_ms`; so is a start on which SDL fell back to its offscreen or dummy driver while a
// display was named (nothing would be shown, and GL there is no context GLEW can load), unless
// SDL_VIDEODRIVER chose that driver. Empty on success (SDL_Quit is then owed), else the cause
// of the last try, with the display named.
std::string start_sdl_video(uint32_t patience_ms = VIDEO_START_PATIENCE_MS);

struct RendererConfig {
    std::string title = "keshClient"; // window title
    int32_t width = 1024;             // window size in pixels
    int32_t height = 768;
    bool vsync = true; // swap interval 1, else 0
};

class Renderer {
  public:
    SDL_Window* window = nullptr; // null until init succeeds and after shutdown
    void* context = nullptr;      // the SDL_GLContext; null until created and after shutdown
    int32_t width = 0;            // current drawable size in pixels
    int32_t height = 0;

    Renderer() = default;
    ~Renderer(); // as shutdown
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Creates window and context and sets the GL defaults; does nothing when a window
    // exists. SDL's video starts through start_sdl_video. Throws std::runtime_error
    // "SDL_Init failed: " followed by its cause, or "SDL_CreateWindow failed: ",
    // "SDL_GL_CreateContext failed: " or "glewInit failed: " followed by the library's
    // text; a failure leaves no window, context or initialised SDL behind.
    void init(const RendererConfig& config);
    // Follows a change of the drawable size (viewport), then clears colour and depth.
    void begin_frame();
    // Swaps the window's buffers.
    void end_frame();
    // Deletes the context, destroys the window, shuts SDL down.
    void shutdown();

  private:
    bool sdl_started_ = false; // SDL_Init succeeded; SDL_Quit is owed
};
