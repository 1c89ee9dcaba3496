#pragma once

// Static map models (buildings, trees, props) and 3D entity models, with one lighting
// program that matches the ground's look: sun with filtered shadows, the ground's
// lightmap below each fragment, point lights with their shadow slots, the torch, fog
// and a fade at the map border. Entity models blend two stored animation frames in
// the vertex stage. Static models are also drawn alpha-tested into shadow maps.
//
// The game loop brackets model draws with the stencil marking (test always, reference
// 1, replace), so that every model pixel carries stencil 1 for the effect players.

#include "render/ground_renderer.h"
#include "render/shader.h"
#include "render/world_lighting.h"
#include "resources/model.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

struct Camera;
struct LightParams;

class ModelRenderer {
  public:
    // One textured batch of a 3D entity model. The entity model cache builds it and
    // owns its GL objects.
    struct DrawGroup {
        uint32_t vao = 0;     // attributes 0..3 enabled over vbo, stride 36
        uint32_t vbo = 0;     // every animation frame back to back: frame f holds vertices f * count ..
        uint32_t texture = 0; // GL texture of the batch
        int32_t count = 0;    // vertices per animation frame (triangles)
        int32_t frames = 1;   // animation frames in vbo; requested frames are clamped to 0 .. frames - 1
    };

    Shader shader;                  // model program (static and entity models)
    Shader depth_shader;            // alpha-tested depth program
    std::vector<GroundMesh> meshes; // static model meshes in upload order; textures not owned (flush_uploads)

    int loc_model = -1;
    int loc_texture = -1;
    int loc_shadow_map = -1;
    int loc_edge_tex = -1;
    int loc_edge_cells = -1;
    int loc_edge_enabled = -1;
    int loc_blend = -1;
    WorldLightUniforms lighting; // camera, light, fog, torch, border and point-light uniforms

    float map_size[2] = {0, 0}; // map size in world units; x = 0 switches the border fade off
    float edge_fade = 0;        // border fade width in world units
    uint32_t edge_tex = 0;      // owned one-channel edge-alpha texture; 0 = none
    int32_t edge_w = 0;         // size of edge_tex in cells
    int32_t edge_h = 0;
    int loc_lightmap = -1;
    int loc_lm_cells = -1;
    uint32_t lightmap = 0;        // the ground's lightmap atlas, not owned
    int32_t lm_cells[2] = {0, 0}; // ground grid width and height in cells
    int loc_depth_mvp = -1;
    int loc_depth_model = -1;
    int loc_depth_texture = -1;
    int loc_depth_blend = -1;

    ModelRenderer() = default;
    ~ModelRenderer(); // as shutdown
    ModelRenderer(const ModelRenderer&) = delete;
    ModelRenderer& operator=(const ModelRenderer&) = delete;

    // Deletes the meshes of an earlier map, compiles both programs and looks up the
    // locations. Throws the Shader errors.
    void init();
    // Appends the groups that have vertices and a texture index that maps to a non-zero GL
    // texture; never removes meshes. Groups that follow one another with the same texture,
    // also across calls (the instances of one model), become one mesh: the same triangles in
    // the same order, one draw. The last run waits for flush_uploads (or the next draw).
    void upload(const std::vector<RsmMeshGroup>& groups, const std::unordered_map<int32_t, uint32_t>& textures);
    // Uploads the run of groups still waiting as a mesh.
    void flush_uploads();
    // Replaces edge_tex with width x height bytes (one per cell); null data or a size
    // that is not positive only deletes the old one.
    void set_edge_alpha_map(const uint8_t* data, int width, int height);
    // The static meshes (main pass and water reflection).
    void draw(const Camera& camera, const LightParams& light);
    // The static meshes into the bound shadow map; texels below alpha 0.5 cast nothing.
    void draw_depth(const float* light_vp);

    // Entity models: setup, one draw per entity, end.
    void setup_entity_pass(const Camera& camera, const LightParams& light);
    // Draws frame_a blended toward frame_b by blend (0 = frame_a, 1 = frame_b) under the
    // model matrix. Both frames are clamped to the group's frames.
    void draw_entity_model(const std::vector<DrawGroup>& groups, const float* model, int frame_a, int frame_b,
                           float blend);
    void end_entity_pass();
    // The depth-only counterparts for entity models.
    void setup_entity_depth_pass(const float* light_vp);
    void draw_entity_model_depth(const std::vector<DrawGroup>& groups, const float* model, int frame_a, int frame_b,
                                 float blend);
    void end_entity_depth_pass();

    // Deletes the meshes, the edge texture and both programs.
    void shutdown();

  private:
    uint32_t pending_texture_ = 0;   // GL texture of the run still to upload
    std::vector<RsmVertex> pending_; // its vertices, groups in upload order
    // Everything of the main pass but "u_blend" and "u_model": program, matrices,
    // lighting, samplers and their textures.
    void bind_lighting_(const Camera& camera, const LightParams& light);
    // Unbinds the vertex array and the textures of units 6..1 but the lightmap's.
    void unbind_lighting_();
};
