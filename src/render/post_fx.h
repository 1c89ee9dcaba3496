#pragma once

// Post-processing: the off-screen scene framebuffer every world pass draws into (colour
// plus a depth-stencil texture), a half-size glow buffer with a quarter-size blur pair,
// an eighth-size distance-blur pair, and the composite pass that writes the default
// framebuffer (anti-aliasing, lens and screen effects, ambient occlusion, outlines,
// glow, depth of field, tilt-shift, underwater look, gamma and grading, light shafts,
// vignette, grain, the low-health pulse, death whitewash, lightning). The CRT and
// colour-blind passes work on the finished back buffer. Messages go to standard error
// with the "[PostFx] " prefix.
//
// Full-screen passes bind an empty vertex array and make the triangle from the vertex
// index; they switch depth testing off and on again and leave blending off.

#include "render/shader.h"

#include <cstdint>

// The screen effects the game loop fills each frame; neutral values as initialised.
struct PostFxEffects {
    float contrast = 1;
    float saturation = 1;
    float temperature = 0;
    float chromatic = 0;
    float grain = 0;
    float outline = 0;
    float ssao = 0;
    float tilt_focus = 0;
    float tilt_strength = 0;
    float motion_blur = 0;
    const float* prev_vp = nullptr; // previous frame's view-projection (16 floats) or null
    float underwater = 0;
    float fog_density = 0;
};

// A reduced buffer size: the integer quotient, at least 1.
inline int32_t reduced_size(int32_t size, int32_t divisor) { return size / divisor > 1 ? size / divisor : 1; }

class PostFx {
  public:
    Shader composite;
    uint32_t output_fbo = 0; // where the composite and the screen passes draw; 0 = the window
    uint32_t scene_fbo = 0, scene_color = 0, scene_depth = 0;
    uint32_t vao = 0;
    int32_t width = 0, height = 0;
    uint32_t dof_fbo[2] = {0, 0}, dof_tex[2] = {0, 0};
    int32_t dof_width = 0, dof_height = 0;
    uint32_t emissive_fbo = 0, emissive_tex = 0, emissive_depth = 0;
    int32_t half_width = 0, half_height = 0;
    uint32_t blur_fbo[2] = {0, 0}, blur_tex[2] = {0, 0};
    int32_t quarter_width = 0, quarter_height = 0;
    Shader blur;
    int loc_blur_source = -1, loc_blur_horizontal = -1, loc_blur_texel_size = -1;
    int loc_scene = -1, loc_depth = -1, loc_fxaa = -1, loc_gamma = -1, loc_vignette = -1, loc_vig_strength = -1,
        loc_resolution = -1, loc_hp_ratio = -1, loc_time = -1, loc_heat_haze = -1, loc_near_far = -1,
        loc_lightning = -1, loc_godrays = -1, loc_sun_uv = -1, loc_ray_color = -1, loc_shadow_map = -1,
        loc_light_vp = -1, loc_inv_vp = -1, loc_bloom_tex = -1, loc_bloom_str = -1, loc_dof_tex = -1, loc_dof_str = -1,
        loc_dead = -1;
    Shader colorblind;
    uint32_t colorblind_copy = 0;
    int32_t colorblind_copy_width = 0, colorblind_copy_height = 0;
    int loc_cb_scene = -1, loc_cb_mode = -1, loc_cb_strength = -1;
    int loc_contrast = -1, loc_saturation = -1, loc_temperature = -1, loc_chromatic = -1, loc_grain = -1,
        loc_outline = -1, loc_ssao = -1, loc_tilt_focus = -1, loc_tilt_str = -1, loc_motion_blur = -1, loc_prev_vp = -1,
        loc_underwater = -1, loc_fog_density = -1;
    Shader crt;
    uint32_t crt_copy = 0;
    int32_t crt_copy_width = 0, crt_copy_height = 0;
    int loc_crt_scene = -1, loc_crt_resolution = -1, loc_crt_time = -1, loc_crt_curvature = -1, loc_crt_scanline = -1,
        loc_crt_mask = -1, loc_crt_bleed = -1, loc_crt_glow = -1;

    PostFx() = default;
    ~PostFx(); // as shutdown
    PostFx(const PostFx&) = delete;
    PostFx& operator=(const PostFx&) = delete;

    // Compiles the four programs (throws the Shader errors), then builds the buffers.
    void init(int32_t w, int32_t h);
    // Rebuilds every buffer when the size changed.
    void resize(int32_t w, int32_t h);
    // Binds the scene buffer with its viewport, stencil write mask 0xFF, and clears
    // colour, depth and stencil with the current clear colour.
    void bind_scene_fbo();
    // Copies the scene depth and stencil into the glow buffer, binds it (half-size viewport) and
    // clears its colour to transparent black, leaving that clear colour set.
    void bind_emissive_fbo();
    void rebind_scene_fbo();
    void render(int32_t w, int32_t h, bool fxaa, float gamma, bool vignette, float vignette_strength, float hp_ratio,
                float time, float heat_haze, float lightning, float godrays, float sun_u, float sun_v, float near_plane,
                float far_plane, float bloom_strength, float ray_r, float ray_g, float ray_b, uint32_t shadow_tex,
                const float* light_vp, const float* inv_vp, float dof_strength, float dead,
                const PostFxEffects& effects);
    void apply_crt(int32_t w, int32_t h, float curvature, float scanline, float mask, float bleed, float glow,
                   float time);
    // mode 1 protanopia, 2 deuteranopia, 3 tritanopia; any other mode does nothing.
    void apply_colorblind(int32_t w, int32_t h, int mode, float strength);
    void shutdown();

    void rebuild_fbo();
    void rebuild_bloom_fbos();
    void rebuild_dof_fbos();
    void blur_emissive();
    void blur_dof();

  private:
    void blur_pass(uint32_t source, uint32_t target, bool horizontal, float texel_x, float texel_y);
    void copy_back_buffer(uint32_t& copy, int32_t& copy_w, int32_t& copy_h, int32_t w, int32_t h, int filter);
};
