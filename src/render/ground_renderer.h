#pragma once

// The terrain of the current map: one static vertex buffer and one draw call per ground
// texture, lit by the sun or moon with filtered sun shadows, the baked lightmap, up to
// 16 point lights (4 of them shadowed), the player's torch, cloud shadows, caustics
// under water, distance fog and a fade to black at the map border; and the same meshes
// depth-only for the shadow maps.
//
// Expected GL state for draw: depth test and writes on, blending with source alpha /
// one minus source alpha, the target framebuffer and viewport bound. Only texture
// bindings, the active unit (left at 0), the program and the vertex array (left at 0)
// change.

#include "render/shader.h"
#include "render/world_lighting.h"
#include "resources/ground.h"

#include <cstddef>
#include <cstdint>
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

class GroundRenderer {
  public:
    Shader shader;                  // terrain program
    Shader depth_shader;            // depth-only program
    uint32_t lightmap = 0;          // lightmap atlas, not owned; 0 = none (samples black)
    uint32_t white_tex = 0;         // 1 x 1 white fallback, owned
    std::vector<GroundMesh> meshes; // in upload order

    int loc_texture = -1;
    int loc_lightmap = -1;
    int loc_shadow_map = -1;
    int loc_cloud_strength = -1;
    int loc_cloud_wind = -1;
    int loc_time = -1;
    int loc_water_level = -1;
    int loc_wave_speed = -1;
    WorldLightUniforms lighting; // camera, light, fog, torch, border and point-light uniforms

    float map_size[2] = {0, 0}; // map width and height in world units; (0, 0) = no border fade
    float edge_fade = 0;        // border fade band in world units; 0 = none
    int loc_depth_mvp = -1;     // "u_mvp" of the depth program

    GroundRenderer() = default;
    ~GroundRenderer(); // as shutdown
    GroundRenderer(const GroundRenderer&) = delete;
    GroundRenderer& operator=(const GroundRenderer&) = delete;

    // Compiles both programs and creates the white texture. Throws the Shader errors.
    void init();
    // Replaces all meshes: one per non-empty group, textured by textures[group.texture]
    // or white when the index is past the list.
    void upload(const std::vector<Ground::MeshGroup>& groups, const std::vector<uint32_t>& textures);
    void set_lightmap(uint32_t texture);
    // The main pass (also the water reflection pass).
    void draw(const Camera& camera, const LightParams& light);
    // Every mesh with the depth program into the bound shadow map. Transparent texels
    // cast shadows too: nothing is sampled.
    void draw_depth(const float* light_vp);
    // Deletes the meshes, the white texture and both programs; lightmap becomes 0.
    void shutdown();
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
