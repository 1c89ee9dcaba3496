#include "platform/message_box.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace platform {

namespace {

// SDL's simple message box, loaded at run time so that programs without a window
// (the updater) do not carry SDL.
using ShowSimpleMessageBox = int (*)(unsigned flags, const char* title, const char* message, void* window);
constexpr unsigned SDL_MESSAGEBOX_ERROR = 0x10;

bool has_display()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

bool show_with_sdl(const std::string& title, const std::string& text)
{
    void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    auto show = reinterpret_cast<ShowSimpleMessageBox>(dlsym(lib, "SDL_ShowSimpleMessageBox"));
    const bool shown = show && show(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr) == 0;
    dlclose(lib);
    return shown;
}

} // namespace

void show_error_message(const std::string& title, const std::string& text)
{
    if (has_display() && show_with_sdl(title, text))
        return;
    std::fprintf(stderr, "%s\n\n%s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
}

} // namespace platform
