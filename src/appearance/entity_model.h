#pragma once

// The 3D models of the few entity classes drawn as models (internal names ending in
// ".gr2" or ".rsm"): each class loaded once per run into vertex buffers ready for the
// model renderer, and kept until clear. A ".gr2" class is looked for in the program's
// own animated format (GR2M) first, in the archives and then in loose files, and falls
// back to the game's static format; a ".rsm" class is looked for in the static format
// only. Failed classes are remembered.
//
// Every buffer holds 36-byte vertices (position 3 floats, normal 3, texture coordinate
// 2, alpha 1): the base pose, then frame_count animation frames of count vertices each.
//
// Main thread, GL context current for get and clear. The game loop assigns reader and
// base_dir once the archives are open.

#include "data/item_icons.h" // AssetReader
#include "render/model_renderer.h"
#include "resources/gr2m.h"
#include "resources/model.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// One textured batch of a model, as the model renderer draws it: vertex array, the
// buffer of the base pose and its frames, texture (0 for the emblem surface), vertices
// of one frame and the frames stored.
using EntityDrawGroup = ModelRenderer::DrawGroup;

// The GPU side of one class.
struct EntityModelData {
    std::vector<EntityDrawGroup> groups; // drawn batches; texture never 0
    EntityDrawGroup emblem;              // the guild-emblem surface of a GR2M model (texture 0); no buffers when none
    bool has_emblem = false;             // emblem holds buffers
    std::vector<Gr2mAnim> clips;         // name, fps, frame count, first frame; empty when not animated
    uint32_t frame_count = 0;            // animation frames after the base pose in every buffer; 0 when not animated
};

// ---------------------------------------------------------------------------------
// The CPU half
// ---------------------------------------------------------------------------------

// True for a name longer than 4 bytes ending in ".gr2" or ".rsm" (case-sensitive).
bool is_3d_model_name(const std::string& name);

// The name without its ".gr2" or ".rsm", or the name itself.
std::string entity_model_stem(const std::string& name);

// Where a class's model is looked for, in order.
struct EntityModelSources {
    std::vector<std::string> gr2m_archive;        // archive paths (".gr2" names only)
    std::vector<std::filesystem::path> gr2m_disk; // loose files (".gr2" names only)
    std::vector<std::string> rsm;                 // archive paths of the static model
};
EntityModelSources entity_model_sources(const std::string& name, const std::filesystem::path& base_dir);

// The placement of a static entity model (16 floats, column-major): diag(1, -1, -1, 1),
// or for version 2.2 and later with a node, the main node's axis signs and position with
// the bounding box's centre and half height.
void rsm_entity_matrix(const Model& model, float out[16]);

// One submesh of a GR2M model, expanded from its indices.
struct Gr2mPreparedMesh {
    int32_t submesh = 0;         // index in the model
    int32_t texture = -1;        // model texture index; -1 when none
    bool small = false;          // its texture is under 32 pixels in width or height: the emblem surface
    bool drawn = false;          // becomes a group or the emblem; the others get no buffer
    uint32_t base_count = 0;     // vertices of one frame (indices below the vertex count)
    std::vector<float> vertices; // drawn meshes only: 9 floats per vertex, the base pose, then the baked frames
};

// A GR2M model ready for upload.
struct Gr2mPrepared {
    std::vector<uint8_t> texture_kind;    // per model texture: TEXTURE_NONE, TEXTURE_SMALL or TEXTURE_UPLOAD
    bool animated = false;                // clips present and a frame total above 0
    uint32_t frame_count = 0;             // the frame total when animated
    std::vector<Gr2mPreparedMesh> meshes; // submeshes with vertices and indices, in order
    uint64_t vertex_bytes = 0;            // bytes of every drawn mesh's vertices
};
inline constexpr uint8_t TEXTURE_NONE = 0;
inline constexpr uint8_t TEXTURE_SMALL = 1;
inline constexpr uint8_t TEXTURE_UPLOAD = 2;

// A model whose baked frames would take more than this is refused.
inline constexpr uint64_t MAX_BAKED_BYTES = 512ull << 20;

// Expands, bakes and places the submeshes of model. False (out partly filled) when the
// drawn vertices would take more than max_bytes.
bool prepare_gr2m(const Gr2mModel& model, Gr2mPrepared& out, uint64_t max_bytes = MAX_BAKED_BYTES);

// ---------------------------------------------------------------------------------
// The cache
// ---------------------------------------------------------------------------------

class EntityModelCache {
  public:
    // True when the class's internal name is a 3D model name.
    static bool is_3d_entity(int id);

    // The class's model: null when it is not a 3D class or has failed; loaded on first use.
    EntityModelData* get(int id);

    // Deletes every buffer, vertex array and texture of the cache and empties it.
    void clear();

    AssetReader reader;   // the resource reader; empty until assigned
    std::string base_dir; // the program's folder with its trailing separator
    std::unordered_map<int, std::unique_ptr<EntityModelData>> models; // successful loads only
    std::unordered_map<std::string, uint32_t> textures; // shared textures by key; 0 = failed, not tried again
    std::unordered_set<int> failed;                     // ids whose load failed

    EntityModelData* load_(int id);
    EntityModelData* load_gr2m_(int id, const std::vector<uint8_t>& bytes);

  private:
    EntityModelData* load_rsm_(int id, const std::vector<uint8_t>& bytes);
    uint32_t rsm_texture_(const std::string& name);
    EntityModelData* store_(int id, std::unique_ptr<EntityModelData> data);
};

// Releases the buffers and vertex arrays of data (each only when not 0).
void release_entity_model(EntityModelData& data);
