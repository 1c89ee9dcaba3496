#pragma once

// The terrain of the current map: one static vertex buffer and one draw call per ground
// texture (of the triangles the view can show: TriangleBlocks), lit by the sun or moon with
// filtered sun shadows, the baked lightmap, up to 16 point lights (4 of them shadowed), the
// player's torch, cloud shadows, caustics under water, distance fog and a fade to black at
// the map border; and the same meshes depth-only for the shadow maps.
//
// Expected GL state for draw: depth test and writes on, blending with source alpha /
// one minus source alpha, the target framebuffer and viewport bound. Only texture
// bindings, the active unit (left at 0), the program and the vertex array (left at 0)
// change.

#include "render/draw_mode.h"
#include "render/program_cache.h"
#include "render/shader.h"
#include "render/triangle_blocks.h"
#include "render/world_lighting.h"
#include "resources/ground.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct Camera;
struct LightParams;

// One uploaded vertex buffer (ground meshes and static model meshes alike).
struct GroundMesh {
    uint32_t vao = 0;     // owned by the renderer
    uint32_t vbo = 0;     // owned by the renderer
    uint32_t texture = 0; // GL texture, not owned
    int32_t count = 0;    // vertices
};

// The features of the terrain program that a frame's light can leave unused everywhere
// (bits of GroundProgram::features).
enum GroundFeature : uint32_t {
    GROUND_SUN_SHADOW = 1u << 0,    // the 3 x 3 filtered sun shadow: a shadow intensity above 0
    GROUND_TORCH = 1u << 1,         // the player's torch: strength and radius above 0.001
    GROUND_CLOUD_SHADOWS = 1u << 2, // drifting cloud shadows: strength above 0.001
    GROUND_CAUSTICS = 1u << 3,      // caustics: a water level above -9000 with ground below it
    EVERY_GROUND_FEATURE = (1u << 4) - 1,
};

// The switches of a terrain program: the features in the low bits, then from bit 8 one bit
// per point-light shadow slot it looks at (slots 0..n-1, n clamped to 0..4), so that a
// program whose switches hold another's draws that one's frames too.
constexpr uint32_t terrain_switches(uint32_t features, int shadow_slots)
{
    const int slots = shadow_slots < 0                         ? 0
                      : shadow_slots > MAX_POINT_LIGHT_SHADOWS ? MAX_POINT_LIGHT_SHADOWS
                                                               : shadow_slots;
    return (features & EVERY_GROUND_FEATURE) | ((1u << slots) - 1) << 8;
}

// One build of the terrain program: the features it holds (each still behind its own test),
// the point-light shadow slots it looks at, and its uniform locations.
struct GroundProgram : CachedProgram {
    uint32_t features = 0; // GroundFeature bits
    int shadow_slots = 0;  // 0 to 4
    int loc_texture = -1;
    int loc_lightmap = -1;
    int loc_shadow_map = -1;
    int loc_cloud_strength = -1;
    int loc_cloud_wind = -1;
    int loc_time = -1;
    int loc_water_level = -1;
    int loc_wave_speed = -1;
    WorldLightUniforms lighting; // camera, light, fog, torch, border and point-light uniforms
};

// What the frames on a map can switch on in the terrain program (GroundRenderer::prepare):
// the features every program holds (those on in every frame, and those cheap enough to keep
// in while off), those that come and go with play (the hour, the weather), the water's level
// (caustics where ground lies below it) and the point-light shadow slots; and where and with
// what the frames draw the terrain.
struct GroundReach {
    uint32_t held = 0;    // GroundFeature bits
    uint32_t varying = 0; // GroundFeature bits
    float water_level = -10000;
    int shadow_slots = 0;
    uint32_t shadow_tex = 0;                              // the sun's shadow map the frames bind
    uint32_t pl_shadow_tex[MAX_POINT_LIGHT_SHADOWS] = {}; // the point lights' shadow maps
    // The framebuffers the terrain is drawn into; clipped: with clip plane 0 (the reflection).
    struct Target {
        uint32_t fbo = 0;
        bool clipped = false;
    };
    std::vector<Target> targets;
};

class GroundRenderer {
  public:
    // The terrain programs (given to init). The one with every feature and four shadow slots,
    // made by init, is the reference; a draw uses the program cut to what its light switches
    // on: the same picture for a fraction of the work on a software rasteriser, where an
    // unused feature still costs its whole code. The cut programs are made by prepare.
    ProgramCache* programs = nullptr;
    const GroundProgram* last_drawn = nullptr; // the program of the last draw
    uint32_t held_features = 0;                // features every prepared program holds (prepare)
    Shader depth_shader;                       // depth-only program
    uint32_t lightmap = 0;                     // lightmap atlas, not owned; 0 = none (samples black)
    uint32_t white_tex = 0;                    // 1 x 1 white fallback, owned
    std::vector<GroundMesh> meshes;            // in upload order
    std::vector<TriangleBlocks> mesh_blocks;   // per mesh: its triangles' blocks
    float lowest_y = 0;                        // the uploaded ground's lowest vertex height

    float map_size[2] = {0, 0}; // map width and height in world units; (0, 0) = no border fade
    float edge_fade = 0;        // border fade band in world units; 0 = none
    int loc_depth_mvp = -1;     // "u_mvp" of the depth program
    // The positions of every ground triangle for the sky's mask (mark_sky): first those that
    // can let what lies behind them show (a vertex below full opacity, or a texture with texels
    // the terrain program discards), then the rest.
    uint32_t cover_vao = 0, cover_vbo = 0;           // owned
    int32_t cover_see_through = 0, cover_opaque = 0; // vertices of each part
    TriangleBlocks cover_blocks[2];                  // of each part

    GroundRenderer() = default;
    ~GroundRenderer(); // as shutdown
    GroundRenderer(const GroundRenderer&) = delete;
    GroundRenderer& operator=(const GroundRenderer&) = delete;

    // Compiles the depth program and the reference terrain program (into programs) and
    // creates the white texture. Throws the Shader errors.
    void init(ProgramCache& programs);
    // Replaces all meshes: one per non-empty group, textured by textures[group.texture]
    // or white when the index is past the list.
    void upload(const std::vector<Ground::MeshGroup>& groups, const std::vector<uint32_t>& textures);
    void set_lightmap(uint32_t texture);
    // Builds the terrain programs the frames of the uploaded ground can need (between runs
    // after each compile): every combination of the varying features over the held ones,
    // with caustics when ground lies below the water, and each of those without caustics for
    // the ground above it; from then on a draw uses the program of its light's features and
    // the held ones. Then draws each program once into each target where it writes
    // nothing, as the frames draw (depth test, blending, each mesh's texture, the lightmap and
    // shadow maps): the software rasteriser makes a program's machine code at its first draw in
    // each state. A draw only looks its program up.
    void prepare(const GroundReach& reach, const std::function<void()>& between = {});
    // The main pass (also the water reflection pass): with DrawMode::Reference through the
    // reference program, every triangle.
    void draw(const Camera& camera, const LightParams& light, DrawMode mode = DrawMode::Normal);
    // The features the light switches on for this ground: each whose test can pass somewhere.
    uint32_t features_for(const LightParams& light) const;
    // Every mesh with the depth program into the bound shadow map (the triangles the light's
    // view can show, all of them with DrawMode::Reference). Transparent texels cast shadows
    // too: nothing is sampled.
    void draw_depth(const float* light_vp, DrawMode mode = DrawMode::Normal);
    // Where the sky can show through the terrain: the stencil of the bound framebuffer
    // becomes 1 where no ground is drawn or the nearest ground can let what lies behind it
    // show, 0 where an opaque surface of the ground is nearest. Draws depth only (the depth
    // buffer is left holding the ground's, for the caller to clear); expects depth and
    // stencil cleared, the depth test on with the function less, and leaves the stencil test
    // off and colour writes on. The terrain's own draw afterwards gives every pixel marked 0
    // the same colour whatever was drawn there before it. The triangles in view; every one
    // with DrawMode::Reference.
    void mark_sky(const Camera& camera, DrawMode mode = DrawMode::Normal);
    // Deletes the meshes, the white texture, the depth program and the terrain programs (from
    // the cache); lightmap becomes 0.
    void shutdown();

  private:
    // The terrain program for the features and shadow slots (a stand-in when it was not
    // prepared); null without init.
    const GroundProgram* program_for(uint32_t features, int slots);
    // Makes t current with the camera's and the light's uniforms and textures (the active
    // unit left at 0).
    void use_program_(const GroundProgram& t, const Camera& camera, const LightParams& light);
    void delete_cover();
    // Each mesh's triangles that the view-projection can show (all of them when vp is null);
    // with bind_textures each mesh's texture (when not 0) on the active unit first.
    void draw_in_view_(const float* vp, bool bind_textures, HeightCut cut = {});

    std::vector<int32_t> run_firsts_, run_counts_; // scratch of the draws
};

// One attribute of a mesh's vertices, as glVertexAttribPointer takes it.
struct MeshAttribute {
    uint32_t index = 0;      // attribute location
    int32_t size = 0;        // components
    uint32_t type = 0;       // GL component type (GL_FLOAT, GL_UNSIGNED_BYTE, ...)
    bool normalized = false; // integer components mapped to 0..1
    size_t offset = 0;       // bytes from the start of a vertex
};

// A mesh of count vertices of stride bytes each: its vertex array and a static buffer made
// and filled, the attributes enabled in their order; texture as given. Leaves vertex array
// and buffer 0 bound.
GroundMesh upload_mesh(uint32_t texture, const void* vertices, size_t count, size_t stride,
                       const MeshAttribute* attributes, size_t attribute_count);

// Draws each mesh's triangles from its vertex array; with bind_textures its texture (when
// not 0) is bound on the active unit first. Leaves the last mesh's vertex array bound.
void draw_meshes(const std::vector<GroundMesh>& meshes, bool bind_textures);

// Deletes the vertex arrays and buffers of the meshes and empties the list.
void delete_meshes(std::vector<GroundMesh>& meshes);

// Whether a texture (its level 0 RGBA, width x height) has a texel below half opacity: only
// then can a filtered sample of it, and of its mipmaps, fall below the alpha of 0.5 at which
// the terrain and model programs discard.
bool has_cut_out_texels(const std::vector<uint8_t>& rgba);

// The positions of the triangles of the ground's mesh groups, for the sky's mask: the
// triangles that can let what lies behind show (a vertex alpha below 255, or a group whose
// texture may_discard says can have discarded texels), then the opaque ones. see_through
// receives the number of vertices of the first part.
std::vector<float> cover_positions(const std::vector<Ground::MeshGroup>& groups, const std::vector<bool>& may_discard,
                                   size_t& see_through);
