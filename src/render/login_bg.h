#pragma once

// The full-screen backdrop of the screens without a game world: the animated background
// picture (slow zoom and pan, cursor parallax, fog, embers, scanlines, vignette) with the
// title logo above it on the login and connecting screens, and the picture-less variant
// behind the loading screens. The pictures come from the archives, else from loose
// files. Messages go to the log with the "[LoginBg] " area tag.
//
// draw and draw_loading leave the depth test on, no vertex array bound and texture 0 on
// the active unit; blending is off after the background alone and on with (one, one
// minus source alpha) after the logo.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The resource reader: an archive path to the entry's bytes, or no value.
using AssetReader = std::function<std::optional<std::vector<uint8_t>>(const std::string&)>;

// ---- pure parts ---------------------------------------------------------------------

// The logo's alpha treatment on width × height RGBA pixels: erode (minimum of the pixel
// and its inside 4-neighbours), blur (1 2 1 / 2 4 2 / 1 2 1 over the taps inside,
// truncating), then premultiply the colour by the new alpha.
void treat_logo_alpha(std::vector<uint8_t>& rgba, int width, int height);

// Where the logo goes on a window of w × h pixels: centre and half extents in device
// coordinates, and the drawn size in pixels.
struct LogoPlacement {
    float cx = 0, cy = 0;         // centre
    float half_w = 0, half_h = 0; // half extents
    float width_px = 0, height_px = 0;
};
LogoPlacement place_logo(float w, float h, float logo_aspect, float mouse_x, float mouse_y);

// ---- renderer -----------------------------------------------------------------------

class LoginBg {
  public:
    uint32_t vao = 0;
    uint32_t bg_program = 0;
    int32_t loc_time = -1, loc_res = -1, loc_bg = -1, loc_bg_asp = -1, loc_use_bg = -1, loc_mouse = -1, loc_bg2 = -1,
            loc_bg_blend = -1;
    uint32_t bg_tex = 0;
    float bg_aspect = 1.777f; // width / height of the background picture
    uint32_t logo_program = 0;
    int32_t loc_logo_tex = -1, loc_logo_rect = -1, loc_shadow = -1, loc_shadow_radius = -1, loc_time_ms = -1;
    uint32_t logo_tex = 0;    // alpha-treated, premultiplied
    float logo_aspect = 1.0f; // width / height
    int32_t logo_width = 0;   // pixels; 0 when it failed to load
    int32_t logo_height = 0;
    float mouse[2] = {0.5f, 0.5f}; // cursor as a fraction of the display, (0, 0) top-left
    uint32_t bg_override_tex = 0;  // drawn instead of bg_tex when not 0
    float bg_override_aspect = 1.777f;
    uint32_t bg2_tex = 0;  // picture to cross-fade to; 0 = the first picture
    float bg_blend = 0.0f; // 0 = first picture only, 1 = second only

    LoginBg() = default;
    ~LoginBg(); // as shutdown
    LoginBg(const LoginBg&) = delete;
    LoginBg& operator=(const LoginBg&) = delete;

    // Builds both programs (a program that does not link stays 0 and is reported) and
    // the empty vertex array.
    void init();
    // The background picture and the logo, each only while its texture is still 0:
    // archive path first, then the loose file.
    void load_assets(const AssetReader& reader);
    void draw(float time_ms, int32_t width, int32_t height, bool show_logo);
    void draw_loading(float time_ms, int32_t width, int32_t height);
    void shutdown();
};
