#pragma once

// The settings panel in the frame: its live preview (volumes, darkness, lo-fi audio), the
// restore on Cancel and, on Apply, the difference between the panel's result and the live
// settings turned into a list of actions (audio options, window mode, swap interval, window
// size, shadow map, texture anisotropy, theme), carried out in order; then the result
// becomes the live settings and "settings.ini" is written.

#include "ui/settings.h"

#include <cstdint>
#include <vector>

struct Game;
struct SDL_Window;
class BgmPlayer;
class SfxPlayer;
class PostFx;
class ShadowMap;

// Window sizes by res_index.
inline constexpr int WINDOW_SIZES[7][2] = {
    {800, 600}, {1024, 768}, {1280, 720}, {1366, 768}, {1600, 900}, {1920, 1080}, {2560, 1440},
};
// The window size of a res_index (an index out of range gives 1280 x 720).
void window_size_for(int32_t res_index, int* w, int* h);

// ---- Apply ---------------------------------------------------------------------------------

enum class ApplyStep {
    Echo,         // value: the echo flag
    AudioOptions, // echo strength (fvalue), pitch variation, distance muffle, lo-fi from the result
    WindowMode,   // value: mode; w, h: the window size for windowed
    SwapInterval, // value: vsync
    WindowSize,   // w, h: the window and the post-processing buffers
    ClampWindows, // value: window_clamp_request (0 or 1)
    Shadows,      // value: shadow map size, 0 = none
    Anisotropy,   // fvalue: level
    Theme,        // value: theme
    CopyAndSave,  // the result becomes the live settings; "settings.ini" written
};

struct ApplyAction {
    ApplyStep step = ApplyStep::CopyAndSave;
    int32_t value = 0;
    int32_t w = 0, h = 0;
    float fvalue = 0;
    bool operator==(const ApplyAction&) const = default;
};

std::vector<ApplyAction> settings_apply_actions(const AppSettings& live, const AppSettings& out);

// What the actions act on; null members are skipped.
struct SettingsTargets {
    SDL_Window* window = nullptr;
    BgmPlayer* bgm = nullptr;
    SfxPlayer* sfx = nullptr;
    PostFx* post_fx = nullptr;
    ShadowMap* shadow_map = nullptr;
    std::vector<uint32_t> textures; // every non-zero texture anisotropy applies to
    uint8_t* window_clamp_request = nullptr;
    const char* settings_path = "settings.ini";
};

void run_apply_actions(const std::vector<ApplyAction>& actions, const AppSettings& out, AppSettings& live,
                       SettingsTargets& t);

// ---- preview ---------------------------------------------------------------------------------

// The music and effect volumes a settings record plays with (0 while muted).
float preview_bgm_volume(const AppSettings& s);
float preview_sfx_volume(const AppSettings& s);

// Opens the panel on the live settings and remembers the darkness values to restore.
void open_settings_panel(Game& g);
// Closes it as Cancel does (Escape).
void cancel_settings_panel(Game& g);
// The panel's frame (every application state, while it is open): draw, preview, Cancel, Apply.
void run_settings_panel(Game& g);
