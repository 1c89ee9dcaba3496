/*
 * Checks Gr2mModel::load on files built in memory: a test fills in a description, write_gr2m turns
 * it into bytes, some tests cut or extend these, and load parses them. The layout is a 16-byte
 * header, textures, a material count with its materials, submeshes, then an optional animation
 * block with frames. A 4-byte field past the end takes a fallback, while a block cut short or a
 * count the data cannot back fails the load. Offsets written as sums, such as 16 + 12 + 23, follow
 * this layout and must change with it.
 */
#include "resources/gr2m.h"

#include "support/byte_writer.h"
#include "support/model_writer.h"

#include <gtest/gtest.h>

namespace {

using test_support::Gr2mAnimDesc;
using test_support::Gr2mFileDesc;
using test_support::Gr2mMaterialDesc;
using test_support::Gr2mSubmeshDesc;
using test_support::Gr2mTextureDesc;

bool load(const std::vector<uint8_t>& bytes, Gr2mModel& model) { return model.load(bytes.data(), bytes.size()); }

// Uses a new model for each call, so nothing left from an earlier load can affect the result.
bool loads(const std::vector<uint8_t>& bytes)
{
    Gr2mModel model;
    return load(bytes, model);
}

// Takes the bytes by value, so the caller's file stays whole and can be cut again at another size.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

// Values derive from the vertex number so that a shifted read shows up: vertex 2 gets position (2,
// 2.5, -2) and uv (0.2, 0.8). Indices cycle through the vertices, so 4 indices over 2 vertices
// give 0, 1, 0, 1. With zero vertices, indices must be zero too, or the modulo divides by zero.
Gr2mSubmeshDesc submesh(size_t vertices, size_t indices, int32_t material)
{
    Gr2mSubmeshDesc s;
    for (size_t v = 0; v < vertices; ++v) {
        float f = static_cast<float>(v);
        s.vertices.push_back({f, f + 0.5f, -f, 0, 1, 0, f / 10, 1 - f / 10});
    }
    for (size_t i = 0; i < indices; ++i)
        s.indices.push_back(static_cast<uint16_t>(i % vertices));
    s.material = material;
    return s;
}

// Frame f of submesh s holds 100 * f + 10 * s + i at float i.
std::vector<std::vector<std::vector<float>>> frames(size_t count, const std::vector<size_t>& vertex_counts)
{
    // Indexed as [frame][submesh][float], with 6 floats for each vertex. The vertex counts must
    // match the submeshes of the description for the frames to fit the file.
    std::vector<std::vector<std::vector<float>>> out(count);
    for (size_t f = 0; f < count; ++f)
        for (size_t s = 0; s < vertex_counts.size(); ++s) {
            out[f].emplace_back();
            for (size_t i = 0; i < vertex_counts[s] * 6; ++i)
                out[f][s].push_back(static_cast<float>(100 * f + 10 * s + i));
        }
    return out;
}

// Two textures, two materials, a submesh of 3 indices (padded) and one of 4, and
// two animations of 10 and 5 frames.
Gr2mFileDesc full_model()
{
    Gr2mFileDesc desc;
    Gr2mTextureDesc t;
    t.width = 2;
    t.height = 3;
    // Any nonzero value must read as true, so the flag is not simply 1.
    t.nearest = 7;
    // 2 x 3 pixels of 4 bytes each make 24.
    for (uint8_t i = 0; i < 24; ++i)
        t.pixels.push_back(i);
    desc.textures = {t, Gr2mTextureDesc{}};
    // The first name fills its 64-byte field completely, leaving no room for a terminator; the
    // reader must stop at the field's end.
    desc.materials = {Gr2mMaterialDesc{std::string(64, 'm'), 0}, Gr2mMaterialDesc{"skin", -1}};
    desc.submeshes = {submesh(3, 3, 1), submesh(2, 4, 0)};
    desc.has_anim_block = true;
    desc.anims = {Gr2mAnimDesc{"walk", 30.0f, 10}, Gr2mAnimDesc{"idle", 12.5f, 5}};
    desc.frames = frames(15, {3, 2});
    return desc;
}

TEST(Gr2m, LoadsEverySection)
{
    Gr2mModel m;
    ASSERT_TRUE(load(test_support::write_gr2m(full_model()), m));
    ASSERT_EQ(m.textures.size(), 2u);
    EXPECT_EQ(m.textures[0].width, 2u);
    EXPECT_EQ(m.textures[0].height, 3u);
    EXPECT_TRUE(m.textures[0].nearest);
    EXPECT_FALSE(m.textures[1].nearest);
    ASSERT_EQ(m.textures[0].pixels.size(), 24u);
    EXPECT_EQ(m.textures[0].pixels[23], 23);
    EXPECT_TRUE(m.textures[1].pixels.empty());

    ASSERT_EQ(m.materials.size(), 2u);
    EXPECT_EQ(m.materials[0].name, std::string(64, 'm'));
    EXPECT_EQ(m.materials[0].texture, 0);
    EXPECT_EQ(m.materials[1].name, "skin");
    EXPECT_EQ(m.materials[1].texture, -1);

    ASSERT_EQ(m.submeshes.size(), 2u);
    const Gr2mSubmesh& odd = m.submeshes[0];
    EXPECT_EQ(odd.vertex_count, 3u);
    EXPECT_EQ(odd.index_count, 3u);
    EXPECT_EQ(odd.material, 1);
    ASSERT_EQ(odd.vertices.size(), 3u);
    EXPECT_FLOAT_EQ(odd.vertices[2].position[0], 2);
    EXPECT_FLOAT_EQ(odd.vertices[2].position[1], 2.5f);
    EXPECT_FLOAT_EQ(odd.vertices[2].normal[1], 1);
    EXPECT_FLOAT_EQ(odd.vertices[2].uv[1], 0.8f);
    EXPECT_EQ(odd.indices, (std::vector<uint16_t>{0, 1, 2}));
    // The padding after three indices is skipped: the next submesh starts right.
    EXPECT_EQ(m.submeshes[1].vertex_count, 2u);
    EXPECT_EQ(m.submeshes[1].indices, (std::vector<uint16_t>{0, 1, 0, 1}));
    EXPECT_EQ(m.submeshes[1].material, 0);

    ASSERT_EQ(m.anims.size(), 2u);
    EXPECT_EQ(m.anims[0].name, "walk");
    EXPECT_FLOAT_EQ(m.anims[0].fps, 30.0f);
    EXPECT_EQ(m.anims[0].first_frame, 0u);
    // first_frame is the sum of the frame counts before it: 10 frames of "walk" put "idle" at 10,
    // and the total is 15.
    EXPECT_EQ(m.anims[1].first_frame, 10u);
    EXPECT_EQ(m.anims[1].frame_count, 5u);
    EXPECT_FLOAT_EQ(m.anims[1].fps, 12.5f);
    EXPECT_EQ(m.frame_count, 15u);
    ASSERT_EQ(m.frames.size(), 15u);
    for (size_t f = 0; f < 15; ++f) {
        ASSERT_EQ(m.frames[f].size(), 2u) << "frame " << f;
        ASSERT_EQ(m.frames[f][0].size(), 18u);
        ASSERT_EQ(m.frames[f][1].size(), 12u);
        // Checks the last float of each frame, where any drift in the frame size would show: in
        // frame 14 it is 1400 + 10 + 11 = 1421.
        EXPECT_FLOAT_EQ(m.frames[f][1][11], static_cast<float>(100 * f + 10 + 11)) << "frame " << f;
    }
}

TEST(Gr2m, HeaderChecks)
{
    Gr2mFileDesc desc;
    Gr2mModel empty;
    ASSERT_TRUE(load(test_support::write_gr2m(desc), empty));
    EXPECT_TRUE(empty.textures.empty() && empty.materials.empty() && empty.submeshes.empty() && empty.anims.empty());
    EXPECT_EQ(empty.frame_count, 0u);

    // One byte short of the 16-byte header.
    EXPECT_FALSE(loads(cut(test_support::write_gr2m(desc), 15)));
    for (uint32_t version : {1u, 3u}) {
        desc.version = version;
        EXPECT_FALSE(loads(test_support::write_gr2m(desc))) << "version " << version;
    }
    // Restores the accepted version, so that the wrong magic alone causes the next refusal.
    desc.version = 2;
    desc.magic = "GR2X";
    EXPECT_FALSE(loads(test_support::write_gr2m(desc)));
}

// A cut inside a 4-byte field gives the field its fallback; a cut inside a block
// rejects the file.
TEST(Gr2m, TruncationFallsBackAtFieldsAndFailsInBlocks)
{
    Gr2mFileDesc one_material;
    // Index 3 differs from the fallback -1, so reading -1 after the cut proves that the fallback
    // was used.
    one_material.materials = {Gr2mMaterialDesc{"only", 3}};
    std::vector<uint8_t> bytes = test_support::write_gr2m(one_material);
    Gr2mModel m;
    ASSERT_TRUE(load(cut(bytes, bytes.size() - 1), m)) << "material index cut";
    EXPECT_EQ(m.materials[0].texture, -1);
    EXPECT_EQ(m.materials[0].name, "only");
    // Removes the 4-byte index and one byte of the name, leaving 63 of 64. The name counts as a
    // block, so there is no fallback.
    EXPECT_FALSE(loads(cut(bytes, bytes.size() - 5))) << "name field cut";
    Gr2mModel none;
    // Keeps the 16-byte header and half of the 4-byte material count, which then falls back to
    // zero.
    ASSERT_TRUE(load(cut(bytes, 18), none)) << "material count cut";
    EXPECT_TRUE(none.materials.empty());

    Gr2mFileDesc texture;
    texture.textures = {Gr2mTextureDesc{2, 3, 0, std::vector<uint8_t>(24, 9)}};
    bytes = test_support::write_gr2m(texture);
    EXPECT_TRUE(loads(bytes));
    EXPECT_FALSE(loads(cut(bytes, 16 + 12 + 23))) << "23 of 24 pixel bytes";

    Gr2mFileDesc mesh;
    mesh.submeshes = {submesh(2, 3, 0)};
    bytes = test_support::write_gr2m(mesh);
    // Three 2-byte indices take 6 bytes and are padded to 8, so the real data ends 2 bytes before
    // the file does. The loop shows that the padding may be whole, missing or half there.
    const size_t indices_end = bytes.size() - 2;
    for (size_t size : {bytes.size(), indices_end, indices_end + 1}) {
        Gr2mModel ended;
        ASSERT_TRUE(load(cut(bytes, size), ended)) << "ends " << bytes.size() - size << " bytes early";
        EXPECT_EQ(ended.submeshes[0].indices.size(), 3u);
        EXPECT_TRUE(ended.anims.empty());
    }
    EXPECT_FALSE(loads(cut(bytes, indices_end - 1))) << "index block cut";
    // Header, material count and submesh header take 16 + 4 + 12 bytes; 63 of the 64 bytes for two
    // 32-byte vertices follow.
    EXPECT_FALSE(loads(cut(bytes, 16 + 4 + 12 + 63))) << "vertex block cut";
}

// Entries whose fields all lie past the end take the fallbacks: a file cut right after
// its textures still loads, with no materials, empty submeshes and no animations.
TEST(Gr2m, EntriesPastTheEndTakeTheFallbacks)
{
    Gr2mFileDesc desc = full_model();
    const std::vector<uint8_t> bytes = test_support::write_gr2m(desc);
    Gr2mModel m;
    // The first texture takes 12 + 24 bytes and the second only its 12-byte header. The submesh
    // count sits in the file header, before the cut, so two submeshes still appear, with empty
    // contents.
    ASSERT_TRUE(load(cut(bytes, 16 + (12 + 24) + 12), m)) << "cut after the textures";
    ASSERT_EQ(m.textures.size(), 2u);
    EXPECT_EQ(m.textures[0].pixels.size(), 24u);
    EXPECT_TRUE(m.materials.empty());
    ASSERT_EQ(m.submeshes.size(), 2u);
    for (const Gr2mSubmesh& s : m.submeshes) {
        EXPECT_EQ(s.vertex_count, 0u);
        EXPECT_EQ(s.index_count, 0u);
        EXPECT_EQ(s.material, -1);
        EXPECT_TRUE(s.vertices.empty() && s.indices.empty());
    }
    EXPECT_TRUE(m.anims.empty());
    EXPECT_EQ(m.frame_count, 0u);

    Gr2mFileDesc header_only;
    // Overrides the count in the header while the texture list stays empty, so all three entries
    // lie past the end.
    header_only.texture_count = 3;
    Gr2mModel t;
    ASSERT_TRUE(load(test_support::write_gr2m(header_only), t)) << "textures announced, none written";
    ASSERT_EQ(t.textures.size(), 3u);
    for (const Gr2mTexture& tex : t.textures)
        EXPECT_TRUE(tex.width == 0 && tex.height == 0 && !tex.nearest && tex.pixels.empty());
}

TEST(Gr2m, AnimationBlockIsOptional)
{
    Gr2mFileDesc desc = full_model();
    desc.has_anim_block = false;
    std::vector<uint8_t> bytes = test_support::write_gr2m(desc);
    Gr2mModel plain;
    ASSERT_TRUE(load(bytes, plain));
    EXPECT_TRUE(plain.anims.empty());
    EXPECT_TRUE(plain.frames.empty());

    test_support::ByteWriter w;
    // The tag differs from ANIM in its last letter only; the count after it must not be taken for
    // an animation count.
    w.raw(bytes).raw("ANIX").u32(1);
    Gr2mModel other;
    ASSERT_TRUE(load(w.bytes(), other)) << "anything but ANIM ends the file";
    EXPECT_TRUE(other.anims.empty());

    std::vector<uint8_t> animated = test_support::write_gr2m(full_model());
    EXPECT_FALSE(loads(cut(animated, animated.size() - 1))) << "last frame cut";
}

// Counts that the data cannot hold are refused before anything is sized, and the
// frame total is summed without wrapping.
TEST(Gr2m, CountsBeyondTheDataAreRejected)
{
    struct Case {
        const char* name;
        void (*patch)(Gr2mFileDesc&);
    };
    // The patches capture nothing, so they convert to plain function pointers. Each gets its own
    // full_model() and breaks one thing in it.
    const Case cases[] = {
        {"texture count", [](Gr2mFileDesc& s) { s.texture_count = 0xFFFFFFFFu; }},
        {"submesh count", [](Gr2mFileDesc& s) { s.submesh_count = 0x10000000u; }},
        {"submesh count above the unbacked allowance", [](Gr2mFileDesc& s) { s.submesh_count = 4097; }},
        {"texture count above the unbacked allowance", [](Gr2mFileDesc& s) { s.texture_count = 4097; }},
        {"animation count", [](Gr2mFileDesc& s) { s.anim_count = 0x01000000u; }},
        {"pixel count wraps to 0 bytes",
         [](Gr2mFileDesc& s) {
             // 2^31 x 2^31 pixels x 4 bytes is 2^64, which wraps to 0 in 64 bits. A size check on
             // the wrapped product would accept a texture with no pixel data.
             s.textures = {Gr2mTextureDesc{0x80000000u, 0x80000000u, 0, {}}};
         }},
        {"more frames announced than written",
         [](Gr2mFileDesc& s) {
             s.submeshes = {submesh(1, 0, 0)};
             s.anims = {Gr2mAnimDesc{"a", 1, 3}};
             s.frames = frames(2, {1});
         }},
        {"frame total wraps to 1",
         [](Gr2mFileDesc& s) {
             // 0xFFFFFFFF + 2 wraps to 1 in 32 bits, and exactly one frame is written, so a
             // wrapped sum would match the data and load.
             s.anims = {Gr2mAnimDesc{"a", 1, 0xFFFFFFFFu}, Gr2mAnimDesc{"b", 1, 2}};
             s.frames = frames(1, {3, 2});
         }},
        {"frames of empty submeshes",
         [](Gr2mFileDesc& s) {
             // Frames without vertices take no bytes, so a check of frame bytes alone could not
             // stop this count, though each frame still needs memory in the model.
             s.submeshes = {submesh(0, 0, 0), submesh(0, 0, 0)};
             s.anims = {Gr2mAnimDesc{"a", 1, 0x7FFFFFFFu}};
             s.frames.clear();
         }},
    };
    for (const Case& c : cases) {
        Gr2mFileDesc desc = full_model();
        c.patch(desc);
        EXPECT_FALSE(loads(test_support::write_gr2m(desc))) << c.name;
    }

    // Frames of empty submeshes are fine while the data could pay for them.
    Gr2mFileDesc few = full_model();
    few.submeshes = {submesh(0, 0, 0)};
    few.anims = {Gr2mAnimDesc{"a", 1, 3}};
    few.frames.clear();
    std::vector<uint8_t> bytes = test_support::write_gr2m(few);
    // Adds 6 spare bytes after the animation block: the three frames hold no data themselves, and
    // their count is weighed against what remains in the file.
    bytes.resize(bytes.size() + 6, 0);
    Gr2mModel m;
    ASSERT_TRUE(load(bytes, m));
    EXPECT_EQ(m.frames.size(), 3u);
    // An empty submesh still gets its own entry in each frame, so frames can be indexed by
    // submesh.
    EXPECT_EQ(m.frames[2].size(), 1u);
}

} // namespace
