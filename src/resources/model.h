#pragma once

// Static 3D models (".rsm" files, magic "ZOSM"): the decoded node tree, its bounding
// boxes and the compilation of one placed instance into per-texture triangle lists.
//
// Model::load reads every file version (1.x up to 2.3 and later) into one shape and
// ends by placing the nodes and computing the boxes, so a loaded Model is ready for
// compile(). It throws std::runtime_error("Model::load() - Invalid header ...") on a
// wrong magic, std::runtime_error("Model::load() - Invalid number") on a float field
// that is NaN or infinite, and std::out_of_range("BinaryReader: read past end of data")
// on any read, skip or count that does not fit in the data (a negative count included).
//
// Matrices are 16 floats, column-major (element [c * 4 + r] is row r of column c,
// translation in 12..14); out = a * b applies b first.

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

struct RsmFace {
    uint16_t vertex_ids[3] = {0, 0, 0};    // indices into the node's vertices
    uint16_t tex_coord_ids[3] = {0, 0, 0}; // indices into the node's texture coordinate entries
    uint16_t texture_slot = 0;             // index into the node's texture_ids
    int32_t two_sided = 0;                 // as read; not used by compilation
    int32_t smooth_group = 0;              // smoothing group (0 before version 1.2)
};

struct RsmRotKey {
    uint32_t frame = 0;                       // key frame number
    float quat[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // x, y, z, w as stored (not necessarily unit length)
};

struct RsmNode {
    std::string name;                 // node name
    std::string parent_name;          // parent's name; the tree is given by these names alone
    std::vector<int32_t> texture_ids; // per texture slot: index into Model::textures
    float offset_matrix[9] = {};      // 3 x 3, file order: 0-2 first column, 3-5 second, 6-8 third
    float offset[3] = {};             // translation applied before offset_matrix
    float position[3] = {};           // translation relative to the parent
    float rotation_angle = 0.0f;      // radians about rotation_axis
    float rotation_axis[3] = {};      // need not be unit length
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float axis_scale[3] = {1.0f, 1.0f, 1.0f}; // (1, -1, 1) from version 2.2 on; used by the placement
    bool only = false;                        // the model has exactly one node
    std::vector<float> vertices;              // x, y, z per vertex
    std::vector<float> tex_coords;            // 6 per entry: colour[4] (0-1, file order), u, v
    std::vector<RsmFace> faces;
    std::vector<RsmRotKey> rot_keys;              // only the first is used
    float bbox_max[3] = {-1e30f, -1e30f, -1e30f}; // written by the node walk
    float bbox_min[3] = {1e30f, 1e30f, 1e30f};
    float bbox_mid[3] = {};
    float bbox_range[3] = {};
    float bbox_center[3] = {};
    float transform[16] = {}; // accumulated placement; all 0 when the walk never reached the node
};

// 36 bytes, uploaded as it is: position at 0, normal at 12, uv at 24, alpha at 32.
struct RsmVertex {
    float position[3]; // after the full transform
    float normal[3];   // by shading type
    float uv[2];       // as stored in the file
    float alpha;       // the model's alpha
};
static_assert(sizeof(RsmVertex) == 36, "RsmVertex is uploaded with a stride of 36 bytes");

struct RsmMeshGroup {
    int32_t texture = 0;             // index into Model::textures
    std::vector<RsmVertex> vertices; // triangle list: every three vertices form one triangle
};

struct Model {
    float version = 0.0f;     // major + minor / 10, single precision
    float alpha = 1.0f;       // opacity: alpha byte / 255 from version 1.4, else 1
    uint32_t anim_length = 0; // from the header; kept, unused
    uint32_t shading = 0;     // 0 none, 1 flat, 2 smooth
    std::vector<std::string> textures;
    std::vector<RsmNode> nodes; // file order
    int32_t root = 0;           // index of the root node in nodes
    float bbox_max[3] = {-1e30f, -1e30f, -1e30f};
    float bbox_min[3] = {1e30f, 1e30f, 1e30f};
    float bbox_mid[3] = {};    // (max + min) * 0.5; used by the placement of 2.2+ models
    float bbox_range[3] = {};  // (max - min) * 0.5
    float bbox_center[3] = {}; // min + range; used by compile

    // Fills the fresh object from the file's bytes, then calls calc_bounding_box().
    void load(const std::vector<uint8_t>& data);

    // Places every node reached from root and computes node and model boxes.
    void calc_bounding_box();
    // Places node `index` under the parent matrix (16 floats), then its subtree.
    void calc_node_bbox(int index, const float* parent);

    // One triangle list per model texture for an instance placed by model_matrix
    // (16 floats). Reads the model only.
    std::vector<RsmMeshGroup> compile(const float* model_matrix) const;
};

// ---------------------------------------------------------------------------
// Normal helpers, shared by compile() and the benchmark / tests that compare the
// linear smooth-normal accumulation with the per-vertex face scan it replaces.
// ---------------------------------------------------------------------------

namespace rsm_normals {

// One normal per face (3 floats each) of a node whose vertices are untransformed:
// the unit cross product of its edges, multiplied by the 3 x 3 part of `matrix`
// (16 floats, column-major) and not normalised again. Faces naming a vertex past the
// end keep (0, 0, 0). Returns the set of smoothing groups 0..31 that valid faces use.
uint32_t face_normals(const RsmNode& node, const float* matrix, std::vector<float>& out);

// Per used group g, per vertex: the normalised sum of the normals of the faces of
// group g that name the vertex. group_normals[g] is left empty for unused groups.
// Linear in the number of faces.
void smooth_normals(const RsmNode& node, const std::vector<float>& face_normals, uint32_t used_groups,
                    std::vector<float> (&group_normals)[32]);

// The same result found by scanning every face for every vertex of every used
// group (quadratic); kept as the reference the linear form is checked against.
void smooth_normals_by_scan(const RsmNode& node, const std::vector<float>& face_normals, uint32_t used_groups,
                            std::vector<float> (&group_normals)[32]);

} // namespace rsm_normals
