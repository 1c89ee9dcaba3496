// The program's own animated model format as entity models: textures uploaded,
// indexed submeshes expanded, every animation frame baked into the submesh's buffer
// behind the base pose, and a submesh with a small texture set apart as the
// guild-emblem surface. Messages go to the standard error stream only.
#include "appearance/entity_model.h"

#include "appearance/model_buffers.h"
#include "resources/texture.h"

#include <GL/glew.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <utility>

// =====================================================================================
// The CPU half
// =====================================================================================

namespace {

// Appends the vertex of each index below the vertex count (position and normal from
// frame, when given and long enough, else the base vertex), with alpha 1.
void expand(const Gr2mSubmesh& s, const std::vector<float>* frame, std::vector<float>& out)
{
    // Walks the indices in order, so the output is a plain vertex list that needs no index buffer:
    // an index used six times gives six copies.
    for (const uint16_t index : s.indices) {
        // This test looks only at the base vertices, never at frame, so every pose of a submesh
        // yields the same number of vertices. prepare_gr2m counts base_count with the same test;
        // the two must stay alike or poses would no longer start at multiples of base_count.
        if (index >= s.vertices.size())
            continue;
        const Gr2mVertex& v = s.vertices[index];
        // A frame stores six floats per vertex, position then normal, so index 10 reads floats 60
        // to 65. If the frame ends at float 63, that one vertex falls back to the base pose while
        // lower indices still use the frame.
        const size_t at = static_cast<size_t>(index) * 6;
        if (frame != nullptr && at + 5 < frame->size())
            out.insert(out.end(), frame->begin() + static_cast<std::ptrdiff_t>(at),
                       frame->begin() + static_cast<std::ptrdiff_t>(at + 6));
        else
            out.insert(out.end(), {v.position[0], v.position[1], v.position[2], v.normal[0], v.normal[1], v.normal[2]});
        // Texture coordinates come from the base vertex in every pose. With the alpha this makes
        // nine floats, the 36 bytes that upload_model_vertices expects.
        out.insert(out.end(), {v.uv[0], v.uv[1], 1.0f});
    }
}

// Shrinks the emblem surface to three quarters about its centroid; x ends centred on 0.
void place_emblem(std::vector<float>& v, uint32_t count)
{
    // An empty surface has no centroid, and the division below would be by zero.
    if (count == 0)
        return;
    double sum[3] = {0.0, 0.0, 0.0};
    for (uint32_t i = 0; i < count; ++i)
        for (int j = 0; j < 3; ++j)
            sum[j] += v[i * 9 + static_cast<size_t>(j)];
    float c[3];
    for (int j = 0; j < 3; ++j)
        c[j] = static_cast<float>(sum[j] / count);
    for (uint32_t i = 0; i < count; ++i) {
        float* p = &v[i * 9];
        // Only x drops its centroid after scaling. With a centroid of 10 on each axis, a
        // coordinate of 14 becomes 3 on x but 13 on y and z.
        p[0] = 0.75f * (p[0] - c[0]);
        p[1] = c[1] + 0.75f * (p[1] - c[1]);
        p[2] = c[2] + 0.75f * (p[2] - c[2]);
    }
}

} // namespace

// Works in passes without touching GL: classify the textures, collect the usable submeshes, choose
// the emblem, add up the baked size, then bake. It returns false only for a size above max_bytes;
// an allocation failure leaves as an exception, which load_gr2m_ catches.
bool prepare_gr2m(const Gr2mModel& model, Gr2mPrepared& out, uint64_t max_bytes)
{
    out = Gr2mPrepared{};
    out.texture_kind.resize(model.textures.size(), TEXTURE_NONE);
    for (size_t i = 0; i < model.textures.size(); ++i) {
        const Gr2mTexture& t = model.textures[i];
        if (t.width == 0 || t.height == 0 || t.pixels.empty())
            continue;
        // One short side is enough to count as small: 31 by 256 is small, 32 by 32 is uploaded.
        out.texture_kind[i] = t.width <= 31 || t.height <= 31 ? TEXTURE_SMALL : TEXTURE_UPLOAD;
    }
    out.animated = !model.anims.empty() && model.frame_count != 0;
    out.frame_count = out.animated ? model.frame_count : 0;

    int32_t last_small = -1; // the emblem: the last small submesh wins
    for (size_t s = 0; s < model.submeshes.size(); ++s) {
        const Gr2mSubmesh& sub = model.submeshes[s];
        if (sub.vertices.empty() || sub.indices.empty())
            continue;
        Gr2mPreparedMesh mesh;
        // Skipped submeshes make positions in out.meshes differ from those in the model, so the
        // original index is kept to find the vertices and frames again.
        mesh.submesh = static_cast<int32_t>(s);
        const int32_t m = sub.material;
        // A material index out of range gives -1. The texture index read from a valid material may
        // itself be out of range, hence the second check below.
        mesh.texture = m >= 0 && static_cast<size_t>(m) < model.materials.size() ? model.materials[m].texture : -1;
        const bool valid_texture = mesh.texture >= 0 && static_cast<size_t>(mesh.texture) < model.textures.size();
        const uint8_t kind = valid_texture ? out.texture_kind[static_cast<size_t>(mesh.texture)] : TEXTURE_NONE;
        mesh.small = kind == TEXTURE_SMALL;
        mesh.drawn = mesh.small || kind == TEXTURE_UPLOAD;
        for (const uint16_t index : sub.indices)
            mesh.base_count += index < sub.vertices.size();
        // Taken before the push, so this is the position the mesh is about to get in out.meshes,
        // not its submesh index.
        if (mesh.small)
            last_small = static_cast<int32_t>(out.meshes.size());
        out.meshes.push_back(std::move(mesh));
    }
    // Earlier small submeshes are neither baked nor uploaded, so at most one emblem reaches the
    // upload.
    for (size_t i = 0; i < out.meshes.size(); ++i)
        if (out.meshes[i].small && static_cast<int32_t>(i) != last_small)
            out.meshes[i].drawn = false;

    // The size of what will be baked, before any of it is allocated: a file's frames
    // may be re-used by many indices, so the baked size is not bounded by the file.
    for (const Gr2mPreparedMesh& mesh : out.meshes) {
        if (!mesh.drawn)
            continue;
        // An animated mesh holds the base pose plus each frame: 300 base vertices with 10 frames
        // take 11 × 300 × 36 = 118800 bytes. The emblem is always a single pose.
        const uint64_t frames = mesh.small || !out.animated ? 1 : static_cast<uint64_t>(out.frame_count) + 1;
        out.vertex_bytes += frames * mesh.base_count * 36;
        // A total equal to the limit still passes. On failure vertex_bytes keeps the sum reached
        // so far, which load_gr2m_ prints.
        if (out.vertex_bytes > max_bytes)
            return false;
    }

    for (Gr2mPreparedMesh& mesh : out.meshes) {
        if (!mesh.drawn)
            continue;
        const Gr2mSubmesh& sub = model.submeshes[static_cast<size_t>(mesh.submesh)];
        const bool bake = out.animated && !mesh.small;
        const uint64_t frames = bake ? static_cast<uint64_t>(out.frame_count) + 1 : 1;
        mesh.vertices.reserve(static_cast<size_t>(frames * mesh.base_count * 9));
        // The base pose goes first, so animation frame f starts at vertex (f + 1) × base_count.
        expand(sub, nullptr, mesh.vertices);
        if (mesh.small) {
            place_emblem(mesh.vertices, mesh.base_count);
            continue;
        }
        if (!bake)
            continue;
        for (uint32_t f = 0; f < out.frame_count; ++f) {
            // A frame absent from the model still takes up its slot, filled with the base pose;
            // leaving it out would shift every later frame.
            const std::vector<float>* frame = nullptr; // none: the base pose
            if (f < model.frames.size() && static_cast<size_t>(mesh.submesh) < model.frames[f].size())
                frame = &model.frames[f][static_cast<size_t>(mesh.submesh)];
            expand(sub, frame, mesh.vertices);
        }
    }
    return true;
}

// =====================================================================================
// Upload
// =====================================================================================

EntityModelData* EntityModelCache::load_gr2m_(int id, const std::vector<uint8_t>& bytes)
{
    Gr2mModel model;
    bool parsed = false;
    try {
        // Running out of memory while parsing is handled like a malformed file: a message and a
        // null result.
        parsed = model.load(bytes.data(), bytes.size());
    } catch (const std::bad_alloc&) {
        parsed = false;
    }
    if (!parsed) {
        std::fprintf(stderr, "[GR2M] Failed to parse gr2m for job %d (%zu bytes)\n", id, bytes.size());
        return nullptr;
    }
    std::fprintf(stderr, "[GR2M] Loaded job %d: %zu textures, %zu materials, %zu submeshes, %zu anims (%u frames)\n",
                 id, model.textures.size(), model.materials.size(), model.submeshes.size(), model.anims.size(),
                 model.frame_count);

    // Declared outside the try block so that the message below can still read vertex_bytes after a
    // failure.
    Gr2mPrepared prepared;
    bool fits = false;
    try {
        fits = prepare_gr2m(model, prepared);
    } catch (const std::bad_alloc&) {
        fits = false;
    }
    if (!fits) {
        std::fprintf(stderr, "[GR2M] Frames too large for job %d (%llu bytes)\n", id,
                     static_cast<unsigned long long>(prepared.vertex_bytes));
        return nullptr;
    }

    // Runs parallel to model.textures; 0 marks a texture that was not uploaded, including the
    // small ones.
    std::vector<uint32_t> names(model.textures.size(), 0);
    for (size_t i = 0; i < model.textures.size(); ++i) {
        if (prepared.texture_kind[i] != TEXTURE_UPLOAD)
            continue;
        // The key joins job id and texture index, such as gr2m_1002_3, so a texture already in the
        // map is reused instead of uploaded again.
        const std::string key = "gr2m_" + std::to_string(id) + "_" + std::to_string(i);
        auto found = textures.find(key);
        if (found == textures.end()) {
            const Gr2mTexture& t = model.textures[i];
            const uint32_t name = upload_rgba_texture(t.pixels.data(), static_cast<int>(t.width),
                                                      static_cast<int>(t.height), t.nearest, true);
            found = textures.emplace(key, name).first;
        }
        names[i] = found->second;
    }

    if (prepared.meshes.empty()) {
        std::fprintf(stderr, "[GR2M] No valid draw groups for job %d\n", id);
        return nullptr;
    }

    auto data = std::make_unique<EntityModelData>();
    for (const Gr2mPreparedMesh& mesh : prepared.meshes) {
        if (!mesh.drawn)
            continue;
        // The index is in range because prepare_gr2m marks a mesh as drawn only when its texture
        // index is valid.
        const uint32_t texture = mesh.small ? 0 : names[static_cast<size_t>(mesh.texture)];
        if (!mesh.small && texture == 0)
            continue;
        EntityDrawGroup group = upload_model_vertices(mesh.vertices.data(), mesh.vertices.size() / 9);
        // count covers one pose, not the whole buffer; frames says how many poses of that length
        // follow each other.
        group.count = static_cast<int32_t>(mesh.base_count);
        group.frames = prepared.animated && !mesh.small ? static_cast<int32_t>(prepared.frame_count + 1) : 1;
        if (mesh.small) {
            data->emblem = group;
            data->has_emblem = true;
            continue;
        }
        group.texture = texture;
        data->groups.push_back(group);
        if (prepared.animated)
            std::fprintf(stderr, "[GR2M] Submesh %d: %zu base verts \xC3\x97 %d frames = %zu total in VBO\n",
                         mesh.submesh, static_cast<size_t>(mesh.base_count), static_cast<int>(prepared.frame_count + 1),
                         mesh.vertices.size() / 9);
    }
    // An emblem alone does not make a model. Its vertex array and buffer may already exist here,
    // so they are released before data goes away.
    if (data->groups.empty()) {
        std::fprintf(stderr, "[GR2M] No valid draw groups for job %d\n", id);
        release_entity_model(*data);
        return nullptr;
    }
    // Without usable animation, clips and frame_count keep their defaults, matching groups that
    // hold one pose.
    if (prepared.animated) {
        data->frame_count = prepared.frame_count;
        data->clips = model.anims;
    }
    std::fprintf(stderr, "[GR2M] Created %zu draw groups for job %d (anim=%d, frames=%d)\n", data->groups.size(), id,
                 static_cast<int>(data->clips.size()), static_cast<int>(data->frame_count));
    return store_(id, std::move(data));
}
