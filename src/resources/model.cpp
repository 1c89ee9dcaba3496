#include "resources/model.h"

#include "resources/binary_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace {

// ---------------------------------------------------------------------------
// Internal helpers: reading
// ---------------------------------------------------------------------------

constexpr const char* READ_ERROR = "BinaryReader: read past end of data";
// A float field that holds NaN or an infinity.
constexpr const char* BAD_NUMBER = "Model::load() - Invalid number";

// Version thresholds, compared in single precision with major + minor / 10.
constexpr float V1_2 = 1.2f;
constexpr float V1_3 = 1.3f;
constexpr float V1_4 = 1.4f;
constexpr float V1_6 = 1.6f;
constexpr float V2_2 = 2.2f;
constexpr float V2_3 = 2.3f;

[[noreturn]] void fail_read() { throw std::out_of_range(READ_ERROR); }

// The count of a list sized before it is read: a count that is negative as a signed
// value, or whose entries of at least min_entry bytes cannot fit in what is left, makes
// the file malformed: it fails like a read past the end, before anything is sized.
uint32_t read_count(BinaryReader& r, uint64_t min_entry)
{
    uint32_t n = r.read_u32();
    if (n > 0x7FFFFFFFu || static_cast<uint64_t>(n) * min_entry > r.remaining())
        fail_read();
    return n;
}

// The count of a list read or skipped entry by entry: a count of zero or less (as a
// signed value) gives no entries. Entries that cannot fit in what is left fail like a
// read past the end.
uint32_t read_entry_count(BinaryReader& r, uint64_t min_entry)
{
    const int32_t n = r.read_i32();
    if (n <= 0)
        return 0;
    if (static_cast<uint64_t>(n) * min_entry > r.remaining())
        fail_read();
    return static_cast<uint32_t>(n);
}

// Skips count entries of entry bytes each, checked like a read.
void skip_entries(BinaryReader& r, uint32_t count, uint64_t entry)
{
    uint64_t total = static_cast<uint64_t>(count) * entry;
    if (total > r.remaining())
        fail_read();
    r.skip(static_cast<size_t>(total));
}

// A 32-bit length L, then L bytes cut at their first NUL.
std::string read_lname(BinaryReader& r)
{
    uint32_t len = r.read_u32();
    return r.read_string(len);
}

void read_floats(BinaryReader& r, float* out, size_t n)
{
    r.check(n * 4);
    for (size_t i = 0; i < n; ++i)
        out[i] = r.read_f32(BAD_NUMBER);
}

// The fewest bytes a node record of this version can take (all its counts 0).
uint64_t min_node_bytes(float version)
{
    uint64_t n = version < V2_2 ? 80 : 8; // name and parent name
    n += 4;                               // texture slot count
    n += 36 + 12;                         // offset matrix, offset
    if (version < V2_2)
        n += 12 + 4 + 12 + 12; // position, angle, axis, scale
    n += 4 + 4 + 4;            // vertex, texture coordinate and face counts
    if (version >= V1_6)
        n += 4;
    n += 4; // rotation key count
    if (version >= V2_2)
        n += 4;
    if (version >= V2_3)
        n += 4;
    return n;
}

uint64_t face_min_bytes(float version)
{
    if (version >= V2_2)
        return 4 + 24;
    return version >= V1_2 ? 24 : 20;
}

// Face record: [2.2+: i32 length L] u16 vertex[3], u16 tex_coord[3], u16 slot,
// 2 padding, i32 two_sided, [1.2+: i32 smooth_group], [2.2+: L > 24: 4 skipped,
// L > 28: 4 skipped, L > 32: L - 32 skipped].
void read_face(BinaryReader& r, float version, RsmFace& f)
{
    int32_t length = 0;
    if (version >= V2_2)
        length = r.read_i32();
    for (uint16_t& id : f.vertex_ids)
        id = r.read_u16();
    for (uint16_t& id : f.tex_coord_ids)
        id = r.read_u16();
    f.texture_slot = r.read_u16();
    r.skip(2);
    f.two_sided = r.read_i32();
    if (version >= V1_2)
        f.smooth_group = r.read_i32();
    if (version >= V2_2) {
        if (length > 24)
            r.skip(4);
        if (length > 28)
            r.skip(4);
        if (length > 32)
            r.skip(static_cast<size_t>(length) - 32);
    }
}

// Node record, by version:
//   name, parent name: name40 each (below 2.2) or lname each (2.2+)
//   u32 K texture slots: K x u32 index (below 2.3) or K x lname (2.3+)
//   f32 offset_matrix[9], f32 offset[3]
//   below 2.2: f32 position[3], f32 angle, f32 axis[3], f32 scale[3]
//   u32 V, V x f32[3]; u32 C, C x tex coord (u, v; 1.2+: 4 colour bytes first)
//   u32 F, F x face; 1.6+: u32 S, S x 20 skipped; u32 R, R x rotation key (20)
//   2.2+: u32 P, P x 20 skipped; 2.3+: u32 M, M x texture animation (skipped)
void read_node(BinaryReader& r, float version, RsmNode& n, std::vector<std::string>& textures,
               std::unordered_map<std::string, int32_t>& texture_index)
{
    if (version < V2_2) {
        n.name = r.read_string(40);
        n.parent_name = r.read_string(40);
    } else {
        n.name = read_lname(r);
        n.parent_name = read_lname(r);
    }

    uint32_t slots = read_count(r, 4);
    n.texture_ids.resize(slots);
    for (int32_t& id : n.texture_ids) {
        if (version < V2_3) {
            id = static_cast<int32_t>(r.read_u32());
            continue;
        }
        std::string name = read_lname(r);
        auto found = texture_index.find(name);
        if (found != texture_index.end()) {
            id = found->second;
        } else {
            id = static_cast<int32_t>(textures.size());
            texture_index.emplace(name, id);
            textures.push_back(std::move(name));
        }
    }

    read_floats(r, n.offset_matrix, 9);
    read_floats(r, n.offset, 3);
    if (version < V2_2) {
        read_floats(r, n.position, 3);
        n.rotation_angle = r.read_f32(BAD_NUMBER);
        read_floats(r, n.rotation_axis, 3);
        read_floats(r, n.scale, 3);
    } else {
        n.axis_scale[1] = -1.0f;
    }

    uint32_t vertex_count = read_count(r, 12);
    n.vertices.resize(static_cast<size_t>(vertex_count) * 3);
    read_floats(r, n.vertices.data(), n.vertices.size());

    uint64_t tc_bytes = version >= V1_2 ? 12 : 8;
    uint32_t tc_count = read_count(r, tc_bytes);
    n.tex_coords.assign(static_cast<size_t>(tc_count) * 6, 0.0f);
    for (uint32_t i = 0; i < tc_count; ++i) {
        float* e = &n.tex_coords[static_cast<size_t>(i) * 6];
        if (version >= V1_2) {
            for (int c = 0; c < 4; ++c)
                e[c] = static_cast<float>(r.read_u8()) / 255.0f;
        }
        e[4] = r.read_f32(BAD_NUMBER);
        e[5] = r.read_f32(BAD_NUMBER);
    }

    uint32_t face_count = read_count(r, face_min_bytes(version));
    n.faces.resize(face_count);
    for (RsmFace& f : n.faces)
        read_face(r, version, f);

    if (version >= V1_6)
        skip_entries(r, read_entry_count(r, 20), 20);

    uint32_t key_count = read_count(r, 20);
    n.rot_keys.resize(key_count);
    for (RsmRotKey& k : n.rot_keys) {
        k.frame = r.read_u32();
        read_floats(r, k.quat, 4);
    }

    if (version >= V2_2)
        skip_entries(r, read_entry_count(r, 20), 20);
    if (version >= V2_3) {
        // Texture animation: u32 skipped, u32 Q, Q x (u32 skipped, u32 Z, Z x 8 bytes).
        uint32_t anims = read_entry_count(r, 8);
        for (uint32_t a = 0; a < anims; ++a) {
            r.skip(4);
            uint32_t tracks = read_entry_count(r, 8);
            for (uint32_t t = 0; t < tracks; ++t) {
                r.skip(4);
                skip_entries(r, read_entry_count(r, 8), 8);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Internal helpers: matrices (16 floats, column-major)
// ---------------------------------------------------------------------------

void mat4_identity(float* m)
{
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// out = a * b (out applied to a point equals a applied to b applied to it).
void mat4_multiply(float* out, const float* a, const float* b)
{
    float r[16];
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            r[c * 4 + row] = a[0 * 4 + row] * b[c * 4 + 0] + a[1 * 4 + row] * b[c * 4 + 1] +
                             a[2 * 4 + row] * b[c * 4 + 2] + a[3 * 4 + row] * b[c * 4 + 3];
    std::memcpy(out, r, sizeof r);
}

// m = m * translate(v): the translation column becomes m * (v, 1).
void mat4_translate(float* m, const float* v)
{
    for (int row = 0; row < 4; ++row)
        m[12 + row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row];
}

// m = m * O, O holding the 3 x 3 offset matrix as its first three columns.
void mat4_apply_offset_matrix(float* m, const float* o)
{
    float om[16] = {o[0], o[1], o[2], 0.0f, o[3], o[4], o[5], 0.0f, o[6], o[7], o[8], 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    mat4_multiply(m, m, om);
}

void transform_point(const float* m, const float* p, float* out)
{
    for (int row = 0; row < 3; ++row)
        out[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
}

// The vertex matrix of a node: its placement, then (unless it is the only node)
// its offset, then its offset matrix.
void node_vertex_matrix(const RsmNode& n, const float* placement, float* out)
{
    std::memcpy(out, placement, 16 * sizeof(float));
    if (!n.only)
        mat4_translate(out, n.offset);
    mat4_apply_offset_matrix(out, n.offset_matrix);
}

void finish_box(const float* max, const float* min, float* mid, float* range, float* center)
{
    for (int a = 0; a < 3; ++a) {
        mid[a] = (max[a] + min[a]) * 0.5f;
        range[a] = (max[a] - min[a]) * 0.5f;
        center[a] = min[a] + range[a];
    }
}

// Steps one node under the parent matrix: transform = parent x translate(position)
// x rotation x scale; then its box from the vertices under the vertex matrix.
void place_node(RsmNode& n, const float* parent)
{
    float t[16];
    std::memcpy(t, parent, sizeof t);
    mat4_translate(t, n.position);

    if (!n.rot_keys.empty()) {
        const float x = n.rot_keys[0].quat[0], y = n.rot_keys[0].quat[1];
        const float z = n.rot_keys[0].quat[2], w = n.rot_keys[0].quat[3];
        const float rot[16] = {1 - 2 * (y * y + z * z),
                               2 * (x * y + z * w),
                               2 * (x * z - y * w),
                               0,
                               2 * (x * y - z * w),
                               1 - 2 * (x * x + z * z),
                               2 * (y * z + x * w),
                               0,
                               2 * (x * z + y * w),
                               2 * (y * z - x * w),
                               1 - 2 * (x * x + y * y),
                               0,
                               0,
                               0,
                               0,
                               1};
        mat4_multiply(t, t, rot);
    } else {
        const float* ax = n.rotation_axis;
        float len = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
        if (len >= 0.000001f) {
            const float x = ax[0] / len, y = ax[1] / len, z = ax[2] / len;
            const float c = std::cos(n.rotation_angle), s = std::sin(n.rotation_angle), k = 1 - c;
            const float rot[16] = {k * x * x + c,
                                   k * x * y + s * z,
                                   k * x * z - s * y,
                                   0,
                                   k * x * y - s * z,
                                   k * y * y + c,
                                   k * y * z + s * x,
                                   0,
                                   k * x * z + s * y,
                                   k * y * z - s * x,
                                   k * z * z + c,
                                   0,
                                   0,
                                   0,
                                   0,
                                   1};
            mat4_multiply(t, t, rot);
        }
    }

    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 4; ++row)
            t[c * 4 + row] *= n.scale[c];
    std::memcpy(n.transform, t, sizeof t);

    float v[16];
    node_vertex_matrix(n, t, v);
    if (n.vertices.size() >= 3) {
        size_t count = n.vertices.size() / 3;
        for (size_t i = 0; i < count; ++i) {
            float q[3];
            transform_point(v, &n.vertices[i * 3], q);
            for (int a = 0; a < 3; ++a) {
                n.bbox_max[a] = std::max(n.bbox_max[a], q[a]);
                n.bbox_min[a] = std::min(n.bbox_min[a], q[a]);
            }
        }
    }
    finish_box(n.bbox_max, n.bbox_min, n.bbox_mid, n.bbox_range, n.bbox_center);
}

float vec_length(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

void normalise_if_long(float* v)
{
    float len = vec_length(v[0], v[1], v[2]);
    if (len > 0.000001f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

// Header: "ZOSM", u8 major, u8 minor, u32 anim_length, u32 shading, [1.4+: u8 alpha].
// Below 2.2: 16 reserved, u32 T, T x name40 textures, name40 root name, u32 N.
// 2.2: 4 skipped, u32 A, A x lname, u32 B, B x lname (both lists into textures), u32 N.
// 2.3+: 4 skipped, u32 C, C x lname textures, u32 N.
// Then N node records, then two optional skipped blocks, each read only when at
// least 4 bytes remain: below 1.6, u32 count x 20 bytes; all versions, u32 count x
// (36 bytes, 40 from 1.3). Later bytes are ignored.
void Model::load(const std::vector<uint8_t>& data)
{
    BinaryReader r(data);

    std::string magic = r.read_string(4);
    if (magic != "ZOSM")
        throw std::runtime_error("Model::load() - Invalid header \"" + magic + "\", expected \"ZOSM\"");

    uint8_t major = r.read_u8();
    uint8_t minor = r.read_u8();
    version = static_cast<float>(major) + static_cast<float>(minor) / 10.0f;
    anim_length = r.read_u32();
    shading = r.read_u32();
    alpha = version >= V1_4 ? static_cast<float>(r.read_u8()) / 255.0f : 1.0f;

    std::string root_name;
    if (version < V2_2) {
        r.skip(16);
        uint32_t count = read_entry_count(r, 40);
        for (uint32_t i = 0; i < count; ++i)
            textures.push_back(r.read_string(40));
        root_name = r.read_string(40);
    } else if (version < V2_3) {
        r.skip(4);
        for (int list = 0; list < 2; ++list) {
            uint32_t count = read_entry_count(r, 4);
            for (uint32_t i = 0; i < count; ++i)
                textures.push_back(read_lname(r));
        }
    } else {
        r.skip(4);
        uint32_t count = read_count(r, 4);
        textures.resize(count);
        for (std::string& name : textures)
            name = read_lname(r);
    }

    uint32_t node_count = read_count(r, min_node_bytes(version));
    nodes.resize(node_count);
    root = 0;

    // Node texture names of 2.3+ files resolve to the first equal entry.
    std::unordered_map<std::string, int32_t> texture_index;
    if (version >= V2_3) {
        for (size_t i = 0; i < textures.size(); ++i)
            texture_index.emplace(textures[i], static_cast<int32_t>(i));
    }

    for (uint32_t i = 0; i < node_count; ++i) {
        RsmNode& n = nodes[i];
        n.only = node_count == 1;
        read_node(r, version, n, textures, texture_index);
        if (version < V2_2 && !root_name.empty() && n.name == root_name)
            root = static_cast<int32_t>(i);
    }

    if (version < V1_6 && r.remaining() >= 4)
        skip_entries(r, read_entry_count(r, 20), 20);
    if (r.remaining() >= 4) {
        uint64_t entry = version >= V1_3 ? 40 : 36;
        skip_entries(r, read_entry_count(r, entry), entry);
    }

    calc_bounding_box();
}

// ---------------------------------------------------------------------------
// Node walk and bounds
// ---------------------------------------------------------------------------

// A node's children are the other nodes whose parent name is its name and whose own
// name differs from it. The walk is depth first in node order, like a recursion, but
// keeps its own stack, and places each node at most once: a node met again through a
// cycle of parent names (or a second parent of the same name) is left where it was
// first placed, as if its parent were unknown from there.
void Model::calc_node_bbox(int index, const float* parent)
{
    if (index < 0 || static_cast<size_t>(index) >= nodes.size())
        return;

    std::unordered_map<std::string_view, std::vector<int>> children; // by parent name, node order
    for (size_t i = 0; i < nodes.size(); ++i)
        children[nodes[i].parent_name].push_back(static_cast<int>(i));
    auto children_of = [&](int i) -> const std::vector<int>* {
        auto it = children.find(nodes[static_cast<size_t>(i)].name);
        return it == children.end() ? nullptr : &it->second;
    };

    std::vector<char> placed(nodes.size(), 0);
    struct Frame {
        int node;                     // index of the node whose children are walked
        const std::vector<int>* kids; // candidates by parent name; null when none
        size_t next;                  // next position in kids
    };
    std::vector<Frame> stack;

    place_node(nodes[static_cast<size_t>(index)], parent);
    placed[static_cast<size_t>(index)] = 1;
    stack.push_back({index, children_of(index), 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (!f.kids || f.next >= f.kids->size()) {
            stack.pop_back();
            continue;
        }
        int i = (*f.kids)[f.next++];
        const RsmNode& here = nodes[static_cast<size_t>(f.node)];
        RsmNode& child = nodes[static_cast<size_t>(i)];
        if (i == f.node || placed[static_cast<size_t>(i)] || child.name == here.name)
            continue;
        place_node(child, here.transform);
        placed[static_cast<size_t>(i)] = 1;
        stack.push_back({i, children_of(i), 0}); // f is not used after this
    }
}

void Model::calc_bounding_box()
{
    if (root >= 0 && static_cast<size_t>(root) < nodes.size()) {
        float identity[16];
        mat4_identity(identity);
        calc_node_bbox(root, identity);
    }

    for (int a = 0; a < 3; ++a) {
        bbox_max[a] = -1e30f;
        bbox_min[a] = 1e30f;
        bbox_mid[a] = bbox_range[a] = bbox_center[a] = 0.0f;
    }
    for (const RsmNode& n : nodes) {
        for (int a = 0; a < 3; ++a) {
            bbox_max[a] = std::max(bbox_max[a], n.bbox_max[a]);
            bbox_min[a] = std::min(bbox_min[a], n.bbox_min[a]);
        }
    }
    finish_box(bbox_max, bbox_min, bbox_mid, bbox_range, bbox_center);
}

// ---------------------------------------------------------------------------
// Normals
// ---------------------------------------------------------------------------

namespace rsm_normals {

uint32_t face_normals(const RsmNode& node, const float* m, std::vector<float>& out)
{
    const size_t vertex_count = node.vertices.size() / 3;
    const float* v = node.vertices.data();
    uint32_t used = 0;
    out.assign(node.faces.size() * 3, 0.0f);
    for (size_t f = 0; f < node.faces.size(); ++f) {
        const RsmFace& face = node.faces[f];
        if (face.vertex_ids[0] >= vertex_count || face.vertex_ids[1] >= vertex_count ||
            face.vertex_ids[2] >= vertex_count)
            continue;
        const float* p0 = v + face.vertex_ids[0] * size_t{3};
        const float* p1 = v + face.vertex_ids[1] * size_t{3};
        const float* p2 = v + face.vertex_ids[2] * size_t{3};
        const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        normalise_if_long(n);
        for (int row = 0; row < 3; ++row)
            out[f * 3 + static_cast<size_t>(row)] = m[row] * n[0] + m[4 + row] * n[1] + m[8 + row] * n[2];
        if (face.smooth_group >= 0 && face.smooth_group <= 31)
            used |= 1u << face.smooth_group;
    }
    return used;
}

void smooth_normals(const RsmNode& node, const std::vector<float>& face_normals, uint32_t used_groups,
                    std::vector<float> (&group_normals)[32])
{
    const size_t vertex_count = node.vertices.size() / 3;
    for (int g = 0; g < 32; ++g) {
        group_normals[g].clear();
        if (used_groups & (1u << g))
            group_normals[g].assign(vertex_count * 3, 0.0f);
    }
    // Each face adds its normal once to each distinct vertex it names, in face order:
    // the same sums, in the same order, as scanning the faces for every vertex.
    for (size_t f = 0; f < node.faces.size(); ++f) {
        const RsmFace& face = node.faces[f];
        int32_t g = face.smooth_group;
        if (g < 0 || g > 31 || !(used_groups & (1u << g)))
            continue;
        std::vector<float>& sums = group_normals[g];
        const uint16_t* ids = face.vertex_ids;
        for (int k = 0; k < 3; ++k) {
            if (ids[k] >= vertex_count || (k >= 1 && ids[k] == ids[0]) || (k == 2 && ids[2] == ids[1]))
                continue;
            float* s = &sums[ids[k] * size_t{3}];
            s[0] += face_normals[f * 3];
            s[1] += face_normals[f * 3 + 1];
            s[2] += face_normals[f * 3 + 2];
        }
    }
    for (int g = 0; g < 32; ++g) {
        for (size_t j = 0; j < group_normals[g].size(); j += 3)
            normalise_if_long(&group_normals[g][j]);
    }
}

void smooth_normals_by_scan(const RsmNode& node, const std::vector<float>& face_normals, uint32_t used_groups,
                            std::vector<float> (&group_normals)[32])
{
    const size_t vertex_count = node.vertices.size() / 3;
    for (int g = 0; g < 32; ++g) {
        group_normals[g].clear();
        if (!(used_groups & (1u << g)))
            continue;
        group_normals[g].assign(vertex_count * 3, 0.0f);
        for (size_t j = 0; j < vertex_count; ++j) {
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (size_t f = 0; f < node.faces.size(); ++f) {
                const RsmFace& face = node.faces[f];
                if (face.smooth_group != g)
                    continue;
                if (face.vertex_ids[0] != j && face.vertex_ids[1] != j && face.vertex_ids[2] != j)
                    continue;
                sum[0] += face_normals[f * 3];
                sum[1] += face_normals[f * 3 + 1];
                sum[2] += face_normals[f * 3 + 2];
            }
            normalise_if_long(sum);
            std::memcpy(&group_normals[g][j * 3], sum, sizeof sum);
        }
    }
}

} // namespace rsm_normals

// ---------------------------------------------------------------------------
// Compilation
// ---------------------------------------------------------------------------

namespace {

// A node takes part in compilation when it has vertices, faces and texture slots.
bool node_compiles(const RsmNode& n) { return !n.vertices.empty() && !n.faces.empty() && !n.texture_ids.empty(); }

// A face is emitted when its slot exists and all three corners name a vertex and a
// texture coordinate entry that exist; otherwise it is left out whole.
bool face_is_emitted(const RsmNode& n, const RsmFace& face)
{
    const size_t vertex_count = n.vertices.size() / 3;
    const size_t tc_count = n.tex_coords.size() / 6;
    if (face.texture_slot >= n.texture_ids.size())
        return false;
    for (int k = 0; k < 3; ++k)
        if (face.vertex_ids[k] >= vertex_count || face.tex_coord_ids[k] >= tc_count)
            return false;
    return true;
}

} // namespace

std::vector<RsmMeshGroup> Model::compile(const float* model_matrix) const
{
    std::map<int32_t, std::vector<RsmVertex>> lists; // by model texture index

    // Each list is sized once: a first pass counts the faces every texture receives.
    std::map<int32_t, size_t> face_counts;
    for (const RsmNode& n : nodes) {
        if (!node_compiles(n))
            continue;
        for (const RsmFace& face : n.faces)
            if (face_is_emitted(n, face))
                ++face_counts[n.texture_ids[face.texture_slot]];
    }
    for (const auto& [texture, count] : face_counts)
        lists[texture].reserve(count * 3);

    // Centring: footprint centre to x = z = 0, top of the model to y = 0.
    float centred[16];
    mat4_identity(centred);
    const float centre[3] = {-bbox_center[0], -bbox_max[1], -bbox_center[2]};
    mat4_translate(centred, centre);
    float base[16];
    mat4_multiply(base, model_matrix, centred);

    static const float FALLBACK_NORMAL[3] = {0.0f, -1.0f, 0.0f};
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> group_normals[32];

    for (const RsmNode& n : nodes) {
        if (!node_compiles(n))
            continue;
        const size_t vertex_count = n.vertices.size() / 3;

        float placement[16];
        mat4_multiply(placement, base, n.transform);
        float m[16];
        node_vertex_matrix(n, placement, m);

        positions.resize(vertex_count * 3);
        for (size_t i = 0; i < vertex_count; ++i)
            transform_point(m, &n.vertices[i * 3], &positions[i * 3]);

        uint32_t used = 0;
        normals.clear();
        if (shading == 1 || shading == 2)
            used = rsm_normals::face_normals(n, m, normals);
        if (shading == 2)
            rsm_normals::smooth_normals(n, normals, used, group_normals);

        for (size_t f = 0; f < n.faces.size(); ++f) {
            const RsmFace& face = n.faces[f];
            if (!face_is_emitted(n, face))
                continue;

            std::vector<RsmVertex>& out = lists[n.texture_ids[face.texture_slot]];
            for (int k = 0; k < 3; ++k) {
                const size_t vid = face.vertex_ids[k];
                const float* tc = &n.tex_coords[face.tex_coord_ids[k] * size_t{6}];
                const float* normal = FALLBACK_NORMAL;
                if (shading == 1) {
                    normal = &normals[f * 3];
                } else if (shading == 2 && face.smooth_group >= 0 && face.smooth_group <= 31 &&
                           (used & (1u << face.smooth_group))) {
                    normal = &group_normals[face.smooth_group][vid * 3];
                }
                RsmVertex vertex;
                std::memcpy(vertex.position, &positions[vid * 3], sizeof vertex.position);
                std::memcpy(vertex.normal, normal, sizeof vertex.normal);
                vertex.uv[0] = tc[4];
                vertex.uv[1] = tc[5];
                vertex.alpha = alpha;
                out.push_back(vertex);
            }
        }
    }

    std::vector<RsmMeshGroup> groups;
    groups.reserve(lists.size());
    for (auto& [texture, vertices] : lists)
        groups.push_back(RsmMeshGroup{texture, std::move(vertices)});
    return groups;
}
