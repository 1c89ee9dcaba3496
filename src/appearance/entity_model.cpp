/*
 * Finds, loads and keeps the 3D model of an entity class. EntityModelCache::get answers from
 * models or failed when it can; otherwise load_ walks the candidate paths, animated format first,
 * and a static model goes through load_rsm_, which gathers textures, compiles the mesh, uploads it
 * and hands it to store_. Static textures are shared between classes through the textures map, so
 * releasing a model frees its buffers only and clear deletes the textures.
 */
#include "appearance/entity_model.h"

#include "appearance/model_buffers.h"
#include "data/entity_db.h"
#include "resources/texture.h"

#include <GL/glew.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <optional>
#include <utility>

// =====================================================================================
// Names and sources
// =====================================================================================

bool is_3d_model_name(const std::string& name)
{
    // Keeps the substr below in range and refuses a bare ".gr2" with no stem.
    if (name.size() <= 4)
        return false;
    const std::string tail = name.substr(name.size() - 4);
    return tail == ".gr2" || tail == ".rsm";
}

std::string entity_model_stem(const std::string& name)
{
    return is_3d_model_name(name) ? name.substr(0, name.size() - 4) : name;
}

EntityModelSources entity_model_sources(const std::string& name, const std::filesystem::path& base_dir)
{
    EntityModelSources out;
    const std::string stem = entity_model_stem(name);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gr2") == 0) {
        const std::string file = stem + ".gr2m";
        out.gr2m_archive = {"data\\model\\3dmob\\" + file, "data\\model\\" + file};
        // The program's folder is tried before the paths relative to the working directory.
        out.gr2m_disk = {base_dir / "gr2m" / file, std::filesystem::path("gr2m") / file, std::filesystem::path(file)};
    }
    const std::string rsm = stem + ".rsm";
    // A ".gr2" name is listed both as it stands and with ".rsm" in its place. For a ".rsm" name
    // the two spellings are equal, so each path appears twice.
    out.rsm = {"data\\model\\3dmob\\" + name, "data\\model\\3dmob\\" + rsm, "data\\model\\" + name,
               "data\\model\\" + rsm,         "data\\sprite\\npc\\" + rsm,  "data\\sprite\\npc\\" + name};
    return out;
}

void rsm_entity_matrix(const Model& model, float out[16])
{
    for (int i = 0; i < 16; ++i)
        out[i] = 0.0f;
    out[0] = 1.0f;
    out[5] = -1.0f;
    out[10] = -1.0f;
    out[15] = 1.0f;
    // Older models, models without nodes and a NaN version keep the plain flip of y and z set
    // above.
    if (!(model.version >= 2.2f) || model.nodes.empty())
        return;
    // A root index outside the node list falls back to node 0.
    const size_t main_node =
        model.root >= 0 && static_cast<size_t>(model.root) < model.nodes.size() ? static_cast<size_t>(model.root) : 0;
    const RsmNode& node = model.nodes[main_node];
    const float* p = node.position;
    const float* f = node.axis_scale;
    const float* c = model.bbox_mid;
    const float* h = model.bbox_range;
    out[0] = f[0];
    out[5] = -f[1];
    out[10] = -f[2];
    out[12] = f[0] * (c[0] + p[0]);
    // The half height is added to y only. With f[1] = 1, c[1] = 2, p[1] = 3 and h[1] = 5 the shift
    // is -10.
    out[13] = -f[1] * (c[1] + p[1] + h[1]);
    out[14] = -f[2] * (p[2] + c[2]);
}

// =====================================================================================
// The cache
// =====================================================================================

namespace {

// A loose file's whole bytes; no value when it does not open, is empty or reads short.
std::optional<std::vector<uint8_t>> read_loose_file(const std::filesystem::path& path)
{
    // Opened at the end so that tellg gives the size; a failed tellg returns -1 and is caught by
    // the test below.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size <= 0)
        return std::nullopt;
    std::fprintf(stderr, "[GR2M] Loading from filesystem: %s (%lld bytes)\n", path.string().c_str(),
                 static_cast<long long>(size));
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    if (in.gcount() != size)
        return std::nullopt;
    return bytes;
}

} // namespace

bool EntityModelCache::is_3d_entity(int id)
{
    const char* name = EntityDb::ostric_name(id);
    return name != nullptr && is_3d_model_name(name);
}

EntityModelData* EntityModelCache::get(int id)
{
    // The failed test spares a broken class from being read again on every call.
    if (!is_3d_entity(id) || failed.count(id) != 0)
        return nullptr;
    if (auto found = models.find(id); found != models.end())
        return found->second.get();
    return load_(id);
}

EntityModelData* EntityModelCache::load_(int id)
{
    const char* raw_name = EntityDb::ostric_name(id);
    // A missing reader counts as a failure too, so reader must be assigned before the first get:
    // an id asked for earlier stays in failed until clear.
    if (!reader || raw_name == nullptr) {
        failed.insert(id);
        return nullptr;
    }
    const std::string name = raw_name;
    const EntityModelSources sources = entity_model_sources(name, std::filesystem::path(base_dir));

    for (const std::string& path : sources.gr2m_archive) {
        std::optional<std::vector<uint8_t>> bytes = reader(path);
        if (!bytes || bytes->empty())
            continue;
        // A null result is not final here; the next candidate is tried, and after the loose files
        // the static format.
        if (EntityModelData* data = load_gr2m_(id, *bytes))
            return data;
    }
    for (const std::filesystem::path& path : sources.gr2m_disk) {
        std::optional<std::vector<uint8_t>> bytes = read_loose_file(path);
        if (!bytes)
            continue;
        if (EntityModelData* data = load_gr2m_(id, *bytes))
            return data;
    }

    for (const std::string& path : sources.rsm) {
        std::optional<std::vector<uint8_t>> bytes = reader(path);
        // The first static file with any bytes decides the outcome. If it does not load, the later
        // paths are not tried.
        if (bytes && !bytes->empty())
            return load_rsm_(id, *bytes);
    }
    failed.insert(id);
    return nullptr;
}

// The texture of a static model's texture name, shared by key; 0 when it is missing or
// cannot be decoded or uploaded (remembered as 0).
uint32_t EntityModelCache::rsm_texture_(const std::string& name)
{
    std::string path = "data\\texture\\" + name;
    // Slashes are unified before the lookup, so "a/b.bmp" and "a\b.bmp" share one texture.
    for (char& c : path)
        if (c == '/')
            c = '\\';
    if (auto found = textures.find(path); found != textures.end())
        return found->second;
    uint32_t texture = 0;
    try {
        std::optional<std::vector<uint8_t>> bytes = reader(path);
        if (bytes && !bytes->empty()) {
            const ImageData image = load_bmp(*bytes);
            texture = upload_rgba_texture(image.pixels.data(), image.width, image.height, false, true);
        }
    } catch (...) {
        texture = 0;
    }
    // A failure is stored as 0 as well, so a missing file is read only once until clear.
    textures.emplace(path, texture);
    return texture;
}

EntityModelData* EntityModelCache::load_rsm_(int id, const std::vector<uint8_t>& bytes)
{
    Model model;
    try {
        model.load(bytes);
    } catch (...) {
        failed.insert(id);
        return nullptr;
    }
    float matrix[16];
    rsm_entity_matrix(model, matrix);

    // Runs parallel to model.textures, so a group's texture index can be used on it directly. If a
    // later step fails, these textures stay in the shared map until clear.
    std::vector<uint32_t> names(model.textures.size());
    for (size_t i = 0; i < model.textures.size(); ++i)
        names[i] = rsm_texture_(model.textures[i]);

    std::vector<RsmMeshGroup> groups;
    try {
        groups = model.compile(matrix);
    } catch (...) {
        failed.insert(id);
        return nullptr;
    }
    if (groups.empty()) {
        failed.insert(id);
        return nullptr;
    }

    auto data = std::make_unique<EntityModelData>();
    for (const RsmMeshGroup& g : groups) {
        // Groups without a usable texture are dropped before upload, which keeps every stored
        // group's texture non-zero.
        if (g.vertices.empty() || g.texture < 0 || static_cast<size_t>(g.texture) >= names.size() ||
            names[static_cast<size_t>(g.texture)] == 0)
            continue;
        EntityDrawGroup group = upload_model_vertices(g.vertices.data(), g.vertices.size());
        group.texture = names[static_cast<size_t>(g.texture)];
        group.count = static_cast<int32_t>(g.vertices.size());
        data->groups.push_back(group);
    }
    if (data->groups.empty()) {
        failed.insert(id);
        return nullptr;
    }
    return store_(id, std::move(data));
}

EntityModelData* EntityModelCache::store_(int id, std::unique_ptr<EntityModelData> data)
{
    // Taken before the move. The model lives on the heap, so the pointer stays valid when the map
    // grows.
    EntityModelData* out = data.get();
    auto found = models.find(id);
    if (found != models.end()) {
        // The old model's GL names must be released before the assignment destroys it; pointers
        // handed out for it earlier become invalid.
        release_entity_model(*found->second);
        found->second = std::move(data);
    } else {
        models.emplace(id, std::move(data));
    }
    return out;
}

void release_entity_model(EntityModelData& data)
{
    // Leaves g.texture alone, since other models may be using the same texture.
    auto release = [](EntityDrawGroup& g) {
        if (g.vbo != 0) {
            const GLuint name = g.vbo;
            glDeleteBuffers(1, &name);
            g.vbo = 0;
        }
        if (g.vao != 0) {
            const GLuint name = g.vao;
            glDeleteVertexArrays(1, &name);
            g.vao = 0;
        }
    };
    for (EntityDrawGroup& g : data.groups)
        release(g);
    if (data.has_emblem)
        release(data.emblem);
}

void EntityModelCache::clear()
{
    // Must come before models.clear(), which drops the buffer names needed here. Pointers returned
    // by get are invalid afterwards.
    for (auto& [id, data] : models)
        release_entity_model(*data);
    models.clear();
    for (const auto& [key, texture] : textures) {
        if (texture != 0) {
            const GLuint name = texture;
            glDeleteTextures(1, &name);
        }
    }
    textures.clear();
    // Forgetting the failures lets those classes be tried again.
    failed.clear();
}
