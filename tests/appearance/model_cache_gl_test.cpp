// The entity model cache in a GL 3.3 core context (skipped without an X display): the
// source order over the archives, the program's folder and the working folder; the
// own-format upload with its baked frames and emblem surface read back from the vertex
// buffers; static models with shared and failed textures; and clear leaving no texture,
// buffer or vertex array behind.
#include "appearance/entity_model.h"

#include "../data/fake_archive.h"
#include "appearance_test_util.h"
#include "data/entity_db.h"
#include "gl_test_util.h"
#include "support/gl_context.h"
#include "support/image_writer.h"
#include "support/model_writer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using test_support::Gr2mFileDesc;

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr int FLAG = 722;       // "guildflag90_1.gr2"
constexpr int DRAGON = 1181;    // "dragon_5.gr2"
constexpr int EMPERIUM = 1288;  // "empelium90_0.gr2"
constexpr int CHEST = 1324;     // "treasurebox_2.gr2"
constexpr int CHEST_TOO = 1325; // "treasurebox_2.gr2"

// A textured triangle, not animated.
Bytes plain_gr2m()
{
    Gr2mFileDesc desc;
    desc.textures = {gr2m_texture(32, 32)};
    desc.materials = {{"skin", 0}};
    desc.submeshes.push_back({{gr2m_vertex(0, 0, 0), gr2m_vertex(1, 0, 0), gr2m_vertex(0, 1, 0)}, {0, 1, 2}, 0});
    return test_support::write_gr2m(desc);
}

// One vertex drawn by 60,000 indices and as many frames as the bytes allow: billions of
// baked vertices from a file of a few hundred kilobytes.
Bytes crafted_gr2m()
{
    Gr2mFileDesc desc;
    desc.textures = {gr2m_texture(32, 32)};
    desc.materials = {{"skin", 0}};
    desc.submeshes.push_back({{gr2m_vertex(0, 0, 0)}, std::vector<uint16_t>(60000, 0), 0});
    desc.has_anim_block = true;
    desc.anims = {{"spin", 10.0f, 4000}};
    desc.frames.assign(4000, {std::vector<float>(6, 1.0f)});
    return test_support::write_gr2m(desc);
}

void write_bytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Moves the working folder for the life of the object.
struct WorkingFolder {
    explicit WorkingFolder(const fs::path& to) : before(fs::current_path()) { fs::current_path(to); }
    ~WorkingFolder() { fs::current_path(before); }
    fs::path before;
};

// A one-node static model of one triangle textured with texture.
Bytes rsm_with(const std::string& texture)
{
    test_support::RsmFileDesc desc;
    desc.major = 1;
    desc.minor = 4;
    desc.textures = {texture};
    desc.root_name = "root";
    test_support::RsmNodeDesc node;
    node.name = "root";
    node.texture_ids = {0};
    node.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    node.tex_coords = {test_support::RsmTexCoordDesc{}};
    node.faces = {test_support::RsmFaceDesc{}};
    desc.nodes = {node};
    return test_support::write_rsm(desc);
}

Bytes small_bmp()
{
    test_support::BmpFile bmp;
    bmp.width = 2;
    bmp.height = 2;
    bmp.pixels.assign(12, 0x40);
    return test_support::write_bmp(bmp);
}

struct GlNames {
    std::vector<uint32_t> buffers, arrays, textures;
};

GlNames names_of(const EntityModelCache& cache)
{
    GlNames n;
    auto add = [&](const EntityDrawGroup& g) {
        n.buffers.push_back(g.vbo);
        n.arrays.push_back(g.vao);
        if (g.texture)
            n.textures.push_back(g.texture);
    };
    for (const auto& [id, data] : cache.models) {
        for (const EntityDrawGroup& g : data->groups)
            add(g);
        if (data->has_emblem)
            add(data->emblem);
    }
    for (const auto& [key, t] : cache.textures)
        if (t)
            n.textures.push_back(t);
    return n;
}

void expect_alive(const GlNames& n, GLboolean alive)
{
    for (uint32_t b : n.buffers)
        EXPECT_EQ(glIsBuffer(b), alive) << "buffer " << b;
    for (uint32_t a : n.arrays)
        EXPECT_EQ(glIsVertexArray(a), alive) << "vertex array " << a;
    for (uint32_t t : n.textures)
        EXPECT_EQ(glIsTexture(t), alive) << "texture " << t;
}

class ModelGl : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_GL_CONTEXT(gl_);
        fs::create_directories(dir_ / "exe" / "gr2m");
        fs::create_directories(dir_ / "work" / "gr2m");
        cache_.reader = archive_.reader();
        cache_.base_dir = (dir_ / "exe").string() + "/";
    }
    void TearDown() override { cache_.clear(); }

    test_support::GlContext gl_;
    test_support::TempDir dir_;
    FakeArchive archive_;
    EntityModelCache cache_;
};

} // namespace

TEST_F(ModelGl, ThreeDClasses)
{
    EXPECT_TRUE(EntityModelCache::is_3d_entity(FLAG));
    EXPECT_FALSE(EntityModelCache::is_3d_entity(1001)); // a sprite monster
    EXPECT_FALSE(EntityModelCache::is_3d_entity(1002)); // no name
    EXPECT_EQ(cache_.get(1001), nullptr);
    EXPECT_TRUE(cache_.failed.empty());
    EXPECT_TRUE(archive_.asked.empty());

    // Without a reader the class fails and is remembered.
    EntityModelCache bare;
    EXPECT_EQ(bare.get(FLAG), nullptr);
    EXPECT_EQ(bare.failed.count(FLAG), 1u);
}

TEST_F(ModelGl, SourceOrder)
{
    WorkingFolder work(dir_ / "work");
    const EntityModelSources sources = entity_model_sources("guildflag90_1.gr2", {});

    // Nothing anywhere: both archive sources, the loose files, then the static candidates.
    EXPECT_EQ(cache_.get(FLAG), nullptr);
    std::vector<std::string> want = sources.gr2m_archive;
    want.insert(want.end(), sources.rsm.begin(), sources.rsm.end());
    EXPECT_EQ(archive_.asked, want);
    EXPECT_EQ(cache_.failed.count(FLAG), 1u);
    EXPECT_EQ(cache_.get(FLAG), nullptr);
    EXPECT_EQ(archive_.asked.size(), want.size()); // remembered

    // Loose files: a broken one in the program's folder, an empty one under gr2m\ of the
    // working folder (skipped without a word), a good one in the working folder.
    cache_.clear();
    archive_.asked.clear();
    const Bytes broken = {'G', 'R', '2', 'M', 2, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    const fs::path exe_file = dir_ / "exe" / "gr2m" / "guildflag90_1.gr2m";
    write_bytes(exe_file, broken);
    write_bytes(dir_ / "work" / "gr2m" / "guildflag90_1.gr2m", {});
    const Bytes good = plain_gr2m();
    write_bytes(dir_ / "work" / "guildflag90_1.gr2m", good);
    testing::internal::CaptureStderr();
    EntityModelData* loose = cache_.get(FLAG);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(loose, nullptr) << err;
    EXPECT_EQ(archive_.asked, sources.gr2m_archive);
    const std::string n = std::to_string(broken.size());
    const std::string g = std::to_string(good.size());
    EXPECT_EQ(err, "[GR2M] Loading from filesystem: " + exe_file.string() + " (" + n + " bytes)\n" +
                       "[GR2M] Failed to parse gr2m for job 722 (" + n + " bytes)\n" +
                       "[GR2M] Loading from filesystem: guildflag90_1.gr2m (" + g + " bytes)\n" +
                       "[GR2M] Loaded job 722: 1 textures, 1 materials, 1 submeshes, 0 anims (0 frames)\n" +
                       "[GR2M] Created 1 draw groups for job 722 (anim=0, frames=0)\n");
    EXPECT_EQ(cache_.get(FLAG), loose);

    // The archives come first; a model asking for more than its bytes can pay for is
    // passed over like a missing one.
    cache_.clear();
    archive_.files[sources.gr2m_archive[0]] = crafted_gr2m();
    archive_.files[sources.gr2m_archive[1]] = good;
    testing::internal::CaptureStderr();
    EntityModelData* packed = cache_.get(FLAG);
    const std::string err2 = testing::internal::GetCapturedStderr();
    ASSERT_NE(packed, nullptr) << err2;
    EXPECT_NE(err2.find("[GR2M] Frames too large for job 722"), std::string::npos) << err2;
    EXPECT_EQ(err2.find("filesystem"), std::string::npos) << err2;
}

TEST_F(ModelGl, OwnFormatUpload)
{
    Gr2mFileDesc desc;
    desc.textures = {gr2m_texture(32, 32), gr2m_texture(31, 64), gr2m_texture(64, 31)};
    desc.materials = {{"skin", 0}, {"narrow", 1}, {"low", 2}};
    desc.submeshes.push_back({{gr2m_vertex(0, 0, 0), gr2m_vertex(1, 0, 0), gr2m_vertex(0, 1, 0)}, {0, 1, 2}, 0});
    desc.submeshes.push_back({{gr2m_vertex(9, 9, 9), gr2m_vertex(8, 8, 8)}, {0, 1}, 1}); // an earlier small one
    desc.submeshes.push_back({{gr2m_vertex(1, 0, 0), gr2m_vertex(3, 2, 4)}, {0, 1}, 2}); // the emblem
    desc.has_anim_block = true;
    desc.anims = {{"idle", 5.0f, 1}, {"attack", 10.0f, 1}};
    std::vector<float> frame0 = {10, 11, 12, 0, 1, 0, 20, 21, 22, 0, 1, 0, 30, 31, 32, 0, 1, 0};
    std::vector<float> frame1 = {40, 41, 42, 1, 0, 0, 50, 51, 52, 1, 0, 0, 60, 61, 62, 1, 0, 0};
    desc.frames = {{frame0, std::vector<float>(12), std::vector<float>(12)},
                   {frame1, std::vector<float>(12), std::vector<float>(12)}};
    archive_.files["data\\model\\3dmob\\guildflag90_1.gr2m"] = test_support::write_gr2m(desc);

    testing::internal::CaptureStderr();
    EntityModelData* model = cache_.get(FLAG);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(model, nullptr) << err;
    EXPECT_NE(err.find("[GR2M] Submesh 0: 3 base verts \xC3\x97 3 frames = 9 total in VBO\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("[GR2M] Created 1 draw groups for job 722 (anim=2, frames=2)\n"), std::string::npos) << err;

    ASSERT_EQ(model->groups.size(), 1u);
    const EntityDrawGroup& body = model->groups[0];
    EXPECT_EQ(body.count, 3);
    EXPECT_EQ(body.frames, 3);
    EXPECT_EQ(model->frame_count, 2u);
    ASSERT_EQ(model->clips.size(), 2u);
    EXPECT_EQ(model->clips[1].name, "attack");
    EXPECT_EQ(model->clips[1].first_frame, 1u);
    EXPECT_EQ(texel(texels(body.texture), 0), (std::array<int, 4>{0x80, 0x80, 0x80, 0x80}));
    EXPECT_EQ(cache_.textures.size(), 1u); // only the 32 × 32 texture, under "gr2m_722_0"
    EXPECT_EQ(cache_.textures.count("gr2m_722_0"), 1u);

    // The buffer: base pose, frame 0, frame 1; 9 floats a vertex.
    const std::vector<float> vbo = buffer_floats(body.vbo);
    ASSERT_EQ(vbo.size(), 9u * 9u);
    auto vertex = [&](size_t i) { return std::vector<float>(vbo.begin() + i * 9, vbo.begin() + i * 9 + 9); };
    EXPECT_EQ(vertex(1), (std::vector<float>{1, 0, 0, 0, 0, 1, 0.1f, 0, 1}));
    EXPECT_EQ(vertex(3), (std::vector<float>{10, 11, 12, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(vertex(5), (std::vector<float>{30, 31, 32, 0, 1, 0, 0, 0.1f, 1}));
    EXPECT_EQ(vertex(6), (std::vector<float>{40, 41, 42, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(vertex(7), (std::vector<float>{50, 51, 52, 1, 0, 0, 0.1f, 0, 1}));

    // The emblem: the last small submesh, one frame, shrunk about its centroid (2, 1, 2).
    ASSERT_TRUE(model->has_emblem);
    EXPECT_EQ(model->emblem.texture, 0u);
    EXPECT_EQ(model->emblem.count, 2);
    const std::vector<float> emblem = buffer_floats(model->emblem.vbo);
    ASSERT_EQ(emblem.size(), 18u);
    EXPECT_FLOAT_EQ(emblem[0], -0.75f);
    EXPECT_FLOAT_EQ(emblem[1], 0.25f);
    EXPECT_FLOAT_EQ(emblem[2], 0.5f);
    EXPECT_FLOAT_EQ(emblem[9], 0.75f);
    EXPECT_FLOAT_EQ(emblem[10], 1.75f);
    EXPECT_FLOAT_EQ(emblem[11], 3.5f);

    const GlNames names = names_of(cache_);
    expect_alive(names, GL_TRUE);
    cache_.clear();
    EXPECT_TRUE(cache_.models.empty() && cache_.textures.empty() && cache_.failed.empty());
    expect_alive(names, GL_FALSE);
}

TEST_F(ModelGl, StaticModelsAndTextures)
{
    WorkingFolder work(dir_ / "work");
    archive_.files["data\\texture\\shared\\tex.bmp"] = small_bmp();
    archive_.files["data\\model\\3dmob\\dragon_5.rsm"] = rsm_with("shared/tex.bmp");
    archive_.files["data\\sprite\\npc\\empelium90_0.gr2"] = rsm_with("shared\\tex.bmp");
    archive_.files["data\\model\\treasurebox_2.rsm"] = rsm_with("missing.bmp");

    EntityModelData* dragon = cache_.get(DRAGON);
    EntityModelData* emperium = cache_.get(EMPERIUM);
    ASSERT_NE(dragon, nullptr);
    ASSERT_NE(emperium, nullptr);
    ASSERT_EQ(dragon->groups.size(), 1u);
    EXPECT_EQ(dragon->groups[0].count, 3);
    EXPECT_EQ(dragon->groups[0].frames, 1);
    EXPECT_EQ(dragon->groups[0].texture, emperium->groups[0].texture); // one texture for one path
    EXPECT_FALSE(dragon->has_emblem);
    EXPECT_TRUE(dragon->clips.empty());
    EXPECT_EQ(buffer_floats(dragon->groups[0].vbo).size(), 27u);

    // Only a missing texture: the class fails; the texture key stays 0 and is not read again.
    EXPECT_EQ(cache_.get(CHEST), nullptr);
    EXPECT_EQ(cache_.get(CHEST_TOO), nullptr);
    EXPECT_EQ(cache_.failed.count(CHEST) + cache_.failed.count(CHEST_TOO), 2u);
    EXPECT_EQ(cache_.textures.at("data\\texture\\missing.bmp"), 0u);
    EXPECT_EQ(std::count(archive_.asked.begin(), archive_.asked.end(), "data\\texture\\missing.bmp"), 1);

    // A malformed static model fails and is remembered.
    archive_.files["data\\model\\3dmob\\dragon_5.rsm"] = {'Z', 'O', 'S', 'X', 1, 4};
    cache_.clear();
    EXPECT_EQ(cache_.get(DRAGON), nullptr);
    EXPECT_EQ(cache_.failed.count(DRAGON), 1u);
}
