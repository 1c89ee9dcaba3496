#pragma once

// Post-processing: the off-screen scene framebuffer every world pass draws into (colour
// plus a depth-stencil texture), a half-size glow buffer with a quarter-size blur pair,
// an eighth-size distance-blur pair, and the composite pass that writes the default
// framebuffer (anti-aliasing, lens and screen effects, ambient occlusion, outlines,
// glow, depth of field, tilt-shift, underwater look, gamma and grading, light shafts,
// vignette, grain, the low-health pulse, death whitewash, lightning). The CRT and
// colour-blind passes work on the finished back buffer. Messages go to the log with the
// "[PostFx] " area tag.
//
// Full-screen passes bind an empty vertex array and make the triangle from the vertex
// index; they switch depth testing off and on again and leave blending off.
//
// The composite is built for the steps a frame switches on (each step also keeps its own
// test of its uniforms, so the program with every step gives the same picture): its programs
// live in the world's ProgramCache, made by prepare for the combinations play can reach.

#include "render/draw_mode.h"
#include "render/program_cache.h"
#include "render/shader.h"

#include <cstdint>
#include <functional>
#include <vector>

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

// Everything one composite takes, filled by the game loop each frame; neutral as initialised.
struct PostFxFrame {
    int32_t width = 0, height = 0; // of the window
    bool fxaa = false;
    float gamma = 1; // 0.01 or less: 1
    bool vignette = false;
    float vignette_strength = 0;
    float hp_ratio = 1; // health fraction: the low-health pulse below 0.3
    float time = 0;     // seconds
    float heat_haze = 0;
    float lightning = 0; // the weather's flash
    float godrays = 0;   // light-shaft strength
    float sun_uv[2] = {0.5f, 0.5f};
    float near_plane = 1, far_plane = 1000; // the camera's clip planes
    float bloom_strength = 0;
    float ray_color[3] = {1, 0.9f, 0.65f};
    uint32_t shadow_tex = 0;         // the sun shadow depth texture, compared
    const float* light_vp = nullptr; // the sun's view-projection (16 floats) or null
    const float* inv_vp = nullptr;   // the inverse camera view-projection or null
    float dof_strength = 0;
    float dead = 0; // 0 alive, 1 dead
    PostFxEffects effects;
};

// A reduced buffer size: the integer quotient, at least 1.
inline int32_t reduced_size(int32_t size, int32_t divisor) { return size / divisor > 1 ? size / divisor : 1; }

// The steps of the composite, in its order (bits of a composite program's switches). The
// underwater look both warps the scene lookups and tints the colour.
enum CompositeStep : uint32_t {
    STEP_HEAT_HAZE = 1u << 0,
    STEP_UNDERWATER = 1u << 1,
    STEP_FXAA = 1u << 2,
    STEP_CHROMATIC = 1u << 3,
    STEP_MOTION_BLUR = 1u << 4,
    STEP_SSAO = 1u << 5,
    STEP_OUTLINE = 1u << 6,
    STEP_GLOW = 1u << 7,
    STEP_DISTANCE_BLUR = 1u << 8,
    STEP_TILT_SHIFT = 1u << 9,
    STEP_GAMMA = 1u << 10,
    STEP_GRADING = 1u << 11,
    STEP_LIGHT_SHAFTS = 1u << 12,
    STEP_VIGNETTE = 1u << 13,
    STEP_GRAIN = 1u << 14,
    STEP_LOW_HEALTH = 1u << 15,
    STEP_DEATH = 1u << 16,
    STEP_LIGHTNING = 1u << 17,
    EVERY_COMPOSITE_STEP = (1u << 18) - 1,
};

class PostFx {
  public:
    // The composite's programs (given to init); the one with every step, made by init, is the
    // reference, which gives the same picture as a program cut to the steps a frame switches on
    // for more work on a software rasteriser, where a step that is off still costs its code.
    ProgramCache* programs = nullptr;
    const CachedProgram* last_composite = nullptr; // the program of the last composite
    uint32_t held_steps = 0; // steps the prepared programs hold whether or not a frame switches them on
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
    Shader colorblind;
    uint32_t colorblind_copy = 0;
    int32_t colorblind_copy_width = 0, colorblind_copy_height = 0;
    int loc_cb_scene = -1, loc_cb_mode = -1, loc_cb_strength = -1;
    Shader crt;
    uint32_t crt_copy = 0;
    int32_t crt_copy_width = 0, crt_copy_height = 0;
    int loc_crt_scene = -1, loc_crt_resolution = -1, loc_crt_time = -1, loc_crt_curvature = -1, loc_crt_scanline = -1,
        loc_crt_mask = -1, loc_crt_bleed = -1, loc_crt_glow = -1;

    PostFx() = default;
    ~PostFx(); // as shutdown
    PostFx(const PostFx&) = delete;
    PostFx& operator=(const PostFx&) = delete;

    // Compiles the four programs, the composite with every step into programs (throws the
    // Shader errors), then builds the buffers.
    void init(int32_t w, int32_t h, ProgramCache& programs);
    // The steps of the composite that the frame switches on: every step whose uniform test
    // could pass. Gamma is left out only where it is 1 and no earlier step runs, so that the
    // colour is a texel of the scene, which the power of 1 gives back.
    static uint32_t composite_steps(const PostFxFrame& frame);
    // Builds the composite for each of the step combinations not built yet (between runs
    // after each compile); from then on a composite draws through the program of its steps
    // and the held ones (held_steps). Then draws each program, and the blurs its glow and
    // distance blur need, once where nothing is written, with the textures its frames bind
    // (the sun's shadow map shadow_tex): the software rasteriser makes a program's machine
    // code at its first draw in each state. A composite only looks its program up.
    void prepare(const std::vector<uint32_t>& step_combinations, uint32_t held, uint32_t shadow_tex,
                 const std::function<void()>& between = {});
    // Rebuilds every buffer when the size changed.
    void resize(int32_t w, int32_t h);
    // Binds the scene buffer with its viewport, stencil write mask 0xFF, and clears
    // colour, depth and stencil with the current clear colour.
    void bind_scene_fbo();
    // Copies the scene depth and stencil into the glow buffer, binds it (half-size viewport) and
    // clears its colour to transparent black, leaving that clear colour set.
    void bind_emissive_fbo();
    void rebind_scene_fbo();
    // The glow and distance blurs the frame uses, then the composite into output_fbo: through
    // the program of the frame's steps and the held ones (every step with DrawMode::Reference).
    void render(const PostFxFrame& frame, DrawMode mode = DrawMode::Normal);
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

    // The matrices last given to render: a null one leaves the uniform as it was, whichever
    // program the frame uses.
    float last_light_vp_[16] = {}, last_inv_vp_[16] = {}, last_prev_vp_[16] = {};
    bool have_light_vp_ = false, have_inv_vp_ = false, have_prev_vp_ = false;
};
