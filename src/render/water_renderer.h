#pragma once

// The animated water plane of a map, in two looks: the modern one (Gerstner waves,
// refraction of a scene snapshot with depth absorption, reflection of a mirrored-camera
// pass, caustics, shore foam, rain ripples, a material per water type) and the classic
// one (two sine waves, procedural sky reflection, specular, ripples), used when the
// modern program cannot be built or the settings ask for it. Lava types keep writing
// depth and glow through draw_emissive.
//
// The renderer owns the refraction snapshot (a blit target whose depth attachment is
// DEPTH24_STENCIL8 like the scene framebuffer's, so the depth blit is allowed) and the
// three-quarter-size reflection target; both are made on first use and follow size
// changes.
//
// draw expects depth testing on; it leaves blending off, depth writes on, texture unit
// 0 active and its program in use.

#include "render/shader.h"

#include <cstdint>
#include <vector>

struct Camera;
struct RswWater;

// ---- pure parts ---------------------------------------------------------------------

// One row of the water material table: tint, deep colour, absorption (r, g, b each),
// then emissive, caustic strength, refraction strength, tint amount.
struct WaterMaterial {
    float tint[3];
    float deep[3];
    float absorb[3];
    float params[4];
};

constexpr int WATER_MATERIAL_COUNT = 10;
extern const WaterMaterial WATER_MATERIALS[WATER_MATERIAL_COUNT];

// The material of a world file's water type: types outside 0..9 (negative ones too) use
// row 0.
const WaterMaterial& water_material(int32_t type);
// Whether the type's water glows into the glow buffer (emissive > 0, types 0..9 only).
bool water_glows(int32_t type);
// Lava types keep depth writes on.
inline bool water_writes_depth(int32_t type) { return type == 4 || type == 6; }

// The texture animation frame at time (milliseconds): time / (anim_speed × 60) in
// 64-bit arithmetic, 180 when that is not positive, modulo frame_count; 0 without
// frames. Negative or non-finite times count as 0.
int water_frame_index(float time, int32_t anim_speed, size_t frame_count);

struct WaterVertex {
    float position[3]; // x, 0, z; the vertex stage sets the height
    float uv[2];       // repeats every 8 cells
    float alpha;       // edge alpha 0..1
};
static_assert(sizeof(WaterVertex) == 24, "water vertex layout");

// The mesh of a width × height cell grid in tiles of 2 × 2 cells (an odd size is
// covered by a full last tile). edge_alpha, when given, holds width × height bytes.
std::vector<WaterVertex> build_water_mesh(uint32_t width, uint32_t height, const unsigned char* edge_alpha);

// ---- renderer -----------------------------------------------------------------------

class WaterRenderer {
  public:
    Shader shader; // classic program
    uint32_t vao = 0;
    uint32_t vbo = 0;
    int32_t vertex_count = 0;       // 0 = nothing to draw
    std::vector<uint32_t> textures; // animation frames (the game loop's, never deleted here)
    float sun_dir[3] = {0, 1, 0};
    float sun_color[3] = {1, 1, 1};
    float sky_color[3] = {0.5f, 0.7f, 0.9f};
    float ambient[3] = {1, 1, 1};
    float weather = 0; // 0 = clear
    float fog_density = 0;
    float fog_color[3] = {0.55f, 0.65f, 0.8f};
    float fog_near = 0;
    float fog_far = 0;
    float map_size[2] = {0, 0}; // world units; x = 0 switches the border fade off
    float edge_fade = 0;        // border fade width
    Shader modern_shader;       // program 0 when it failed to build
    uint32_t refract_color = 0;
    uint32_t refract_depth = 0;
    uint32_t refract_fbo = 0;
    int32_t refract_w = 0;
    int32_t refract_h = 0;
    float reflect_vp[16] = {};
    uint32_t reflect_fbo = 0;
    uint32_t reflect_tex = 0;
    uint32_t reflect_depth_rb = 0;
    int32_t reflect_w = 0;
    int32_t reflect_h = 0;

    // Uniform locations of one water program (the classic one has only the first 19).
    struct Locations {
        int mvp = -1, texture = -1, time = -1, wave_height = -1, wave_speed = -1, wave_pitch = -1, water_level = -1,
            alpha = -1, cam_pos = -1, sun_dir = -1, sun_color = -1, sky_color = -1, weather = -1, fog_density = -1,
            fog_color = -1, fog_near = -1, fog_far = -1, map_size = -1, edge_fade = -1;
        int ambient = -1, scene_color = -1, scene_depth = -1, screen_size = -1, near_far = -1, mat_tint = -1,
            mat_deep = -1, mat_absorb = -1, mat_params = -1, reflect_tex = -1, reflect_enabled = -1, reflect_vp = -1;
        void lookup(uint32_t program);
    };
    Locations loc_modern;
    Locations loc_classic;
    Shader lava_shader; // glow program
    int loc_lava_mvp = -1, loc_lava_time = -1, loc_lava_wave_height = -1, loc_lava_wave_speed = -1,
        loc_lava_wave_pitch = -1, loc_lava_water_level = -1, loc_lava_color = -1, loc_lava_alpha = -1;

    WaterRenderer() = default;
    ~WaterRenderer(); // as shutdown
    WaterRenderer(const WaterRenderer&) = delete;
    WaterRenderer& operator=(const WaterRenderer&) = delete;

    // Classic program (throws), then the modern one (a failure is logged and the classic
    // look used), then the glow program (throws).
    void init();
    // The modern fragment source used by init; tests replace it to exercise the fallback.
    const char* modern_fragment_source = nullptr;

    void build(uint32_t width, uint32_t height, const RswWater& water, const unsigned char* edge_alpha);
    void set_textures(std::vector<uint32_t> list);
    void set_env(const float* sun_dir_in, const float* sun_color_in, const float* sky_color_in, const float* ambient_in,
                 float weather_in, float fog_density_in, const float* fog_color_in, float fog_near_in,
                 float fog_far_in);
    // Copies the part x0 <= x < x1, y0 <= y < y1 (held to the scene, rows from the bottom)
    // of the scene's colour and depth (w × h) into the refraction textures, which keep
    // what they held elsewhere; rebinds scene_fbo for reading and drawing.
    void snapshot_refraction(uint32_t scene_fbo, int w, int h, int x0, int y0, int x1, int y1);
    void set_reflect_vp(const float* vp);
    // Makes the reflection target for a scene of w × h (3/4 of it, at least 1 × 1) when it is
    // missing or of another size; leaves framebuffer 0 bound when it made one.
    void make_reflection_target(int w, int h);
    // Binds the reflection target (made as make_reflection_target makes it), sets its
    // viewport and clears it to opaque black.
    void begin_reflection_pass(int w, int h);
    void end_reflection_pass(uint32_t fbo);
    void draw(const Camera& camera, float time, const RswWater& water, int modern, float near_plane, float far_plane);
    void draw_emissive(const Camera& camera, float time, const RswWater& water);
    void shutdown();
};
