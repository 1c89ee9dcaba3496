// The decoding halves of the sprite and model loaders, without GL: sheets prepared for
// upload (frame order, layer shift and validation, recolouring, premultiplied pixels,
// feet), the palette hash, preview layers and palettes, the entity model sources, the
// static model placement and the own-format model's expanded, baked and placed meshes.
#include "appearance/char_preview.h"
#include "appearance/entity_model.h"
#include "appearance/player_paths.h"
#include "appearance/player_sprites.h"
#include "appearance/sprite_sheet.h"

#include "../data/fake_archive.h"
#include "appearance_test_util.h"
#include "support/model_writer.h"
#include "support/sprite_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using test_support::ActFile;
using test_support::ActFileLayer;
using test_support::make_palette;
using test_support::SprFile;
using test_support::write_act;
using test_support::write_spr;

namespace {

using Bytes = std::vector<uint8_t>;

// One action of one frame with the given layers (and anchors).
ActFile one_frame(std::vector<ActFileLayer> layers, std::vector<std::pair<int32_t, int32_t>> anchors = {})
{
    ActFile act;
    act.actions.resize(1);
    act.actions[0].frames.resize(1);
    act.actions[0].frames[0].layers = std::move(layers);
    act.actions[0].frames[0].anchors = std::move(anchors);
    return act;
}

ActFileLayer layer(int32_t index, int32_t type = 0, int32_t x = 0, int32_t y = 0)
{
    ActFileLayer l;
    l.sprite_index = index;
    l.sprite_type = type;
    l.x = x;
    l.y = y;
    return l;
}

// A 2 x 1 indexed frame of indices a, b.
test_support::SprIndexedFrame two_pixels(uint8_t a, uint8_t b) { return {2, 1, {a, b}}; }

std::array<int, 4> pixel(const std::vector<uint8_t>& rgba, size_t i)
{
    return {rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]};
}

Entity::Palette palette_with(std::initializer_list<std::pair<int, Entity::BodyPalCh>> channels)
{
    Entity::Palette p{};
    for (const auto& [k, c] : channels)
        p[static_cast<size_t>(k)] = c;
    return p;
}

} // namespace

// ---------------------------------------------------------------------------------
// Sheets
// ---------------------------------------------------------------------------------

TEST(PrepareSheet, FrameOrderLayersAndPixels)
{
    SprFile spr;
    spr.indexed.push_back(two_pixels(1, 0));
    spr.indexed.push_back({0, 0, {}}); // an empty frame keeps its place
    spr.indexed.push_back(two_pixels(1, 1));
    spr.rgba.push_back({1, 2, {128, 50, 100, 200, 255, 1, 2, 3}}); // A, B, G, R per pixel, rows from the top
    spr.palette = make_palette({{1, {10, 20, 30}}});

    ActFile act = one_frame({layer(0, 1), layer(2), layer(-1), layer(4), layer(1, 1), layer(1)});
    const PreparedSheet sheet = prepare_sheet(write_spr(spr), write_act(act), {}, true);

    ASSERT_EQ(sheet.frames.size(), 4u);
    EXPECT_EQ(sheet.indexed_count, 3u);
    EXPECT_EQ(sheet.frames[1].width, 0);
    EXPECT_TRUE(sheet.frames[1].rgba.empty());
    EXPECT_EQ(sheet.frames[2].width, 2);
    EXPECT_EQ(pixel(sheet.frames[0].rgba, 0), (std::array<int, 4>{10, 20, 30, 255}));
    EXPECT_EQ(pixel(sheet.frames[0].rgba, 1), (std::array<int, 4>{0, 0, 0, 0}));
    // The RGBA frame: rows bottom-up, premultiplied.
    ASSERT_EQ(sheet.frames[3].height, 2);
    EXPECT_EQ(pixel(sheet.frames[3].rgba, 0), (std::array<int, 4>{3, 2, 1, 255}));
    EXPECT_EQ(pixel(sheet.frames[3].rgba, 1), (std::array<int, 4>{100, 50, 25, 128}));

    // The RGBA layer 0 now names frame 3; negative and out-of-range layers are gone
    // (RGBA index 1 would be frame 4, past the end).
    const std::vector<ActLayer>& layers = sheet.act.actions.at(0).frames.at(0).layers;
    std::vector<int32_t> indices;
    for (const ActLayer& l : layers)
        indices.push_back(l.sprite_index);
    EXPECT_EQ(indices, (std::vector<int32_t>{3, 2, 1}));
}

TEST(PrepareSheet, FeetOnlyWhenAsked)
{
    SprFile spr;
    // 3 wide, 2 high, top row opaque: the feet row is 1 of 2.
    spr.indexed.push_back({3, 2, {1, 1, 1, 0, 0, 0}});
    spr.palette = make_palette({{1, {255, 255, 255}}});
    const Bytes s = write_spr(spr), a = write_act(one_frame({layer(0)}));
    EXPECT_FLOAT_EQ(prepare_sheet(s, a, {}, true).frames[0].v_feet, 0.5f);
    EXPECT_FLOAT_EQ(prepare_sheet(s, a, {}, false).frames[0].v_feet, 0.0f);
}

TEST(PrepareSheet, Recolouring)
{
    SprFile spr;
    // Entries 1 and 2 form one channel (close colours); entry 3 another far away with 4.
    spr.indexed.push_back({4, 1, {1, 2, 3, 4}});
    spr.palette = make_palette({{1, {100, 100, 100}}, {2, {102, 100, 100}}, {3, {10, 200, 10}}, {4, {12, 200, 10}}});
    const Bytes s = write_spr(spr), a = write_act(one_frame({layer(0)}));

    Bytes file = make_palette({{1, {50, 60, 70}}, {2, {50, 60, 70}}, {3, {1, 2, 3}}, {4, {200, 200, 200}}});
    Bytes short_file(file.begin(), file.begin() + 1023);
    const Entity::Palette red = palette_with({{0, {2, 0, 0, 0}}}); // channel 0: red +10
    const Entity::Palette hair = palette_with({{0, {-4, 0, 2, 0}}});

    struct Case {
        const char* what;
        SheetRecolour recolour;
        std::array<int, 4> p0, p2; // pixels 0 and 2 afterwards
    };
    const std::vector<Case> cases = {
        {"none", {}, {100, 100, 100, 255}, {10, 200, 10, 255}},
        {"palette file", {SheetRecolour::PALETTE_FILE, &file, nullptr, 0}, {50, 60, 70, 255}, {1, 2, 3, 255}},
        {"palette file of 1023 bytes",
         {SheetRecolour::PALETTE_FILE, &short_file, nullptr, 0},
         {100, 100, 100, 255},
         {10, 200, 10, 255}},
        {"body channel 0 (the first of two equal sizes)",
         {SheetRecolour::BODY, nullptr, &red, 0},
         {110, 100, 100, 255},
         {10, 200, 10, 255}},
        // Head: the file's colours first; then entries 1-2 (channel 0, style 0) become
        // grey 50×0.299 + 60×0.587 + 70×0.114 = 58.6 plus (-20, 0, 10).
        {"head with file", {SheetRecolour::HEAD, &file, &hair, 0}, {38, 58, 68, 255}, {1, 2, 3, 255}},
        // Style 2 takes the second channel; the file made entries 3 and 4 too far apart
        // to group, so only one channel remains and channel 0 is recoloured.
        {"head style 2, one channel", {SheetRecolour::HEAD, &file, &hair, 2}, {38, 58, 68, 255}, {1, 2, 3, 255}},
        // Without the file both channels exist: style 2 recolours entries 3-4 (grey 121.5).
        {"head style 2, two channels",
         {SheetRecolour::HEAD, nullptr, &hair, 2},
         {100, 100, 100, 255},
         {101, 121, 131, 255}},
    };
    for (const Case& c : cases) {
        const PreparedSheet sheet = prepare_sheet(s, a, c.recolour, false);
        EXPECT_EQ(pixel(sheet.frames[0].rgba, 0), c.p0) << c.what;
        EXPECT_EQ(pixel(sheet.frames[0].rgba, 2), c.p2) << c.what;
    }
}

TEST(PrepareSheet, MalformedFilesThrow)
{
    SprFile spr;
    spr.indexed.push_back(two_pixels(1, 1));
    const Bytes good_spr = write_spr(spr), good_act = write_act(one_frame({layer(0)}));
    Bytes bad_spr = good_spr;
    bad_spr[0] = 'X';
    Bytes cut_act(good_act.begin(), good_act.begin() + 10);
    EXPECT_THROW(prepare_sheet(bad_spr, good_act, {}, false), std::exception);
    EXPECT_THROW(prepare_sheet(good_spr, cut_act, {}, false), std::exception);
    EXPECT_NO_THROW(prepare_sheet(good_spr, good_act, {}, false));
}

TEST(SetChannelOffsets, TwelveAtMost)
{
    std::vector<BodyPalChannel> channels(13);
    Entity::Palette p{};
    for (size_t k = 0; k < p.size(); ++k)
        p[k] = {static_cast<int8_t>(k + 1), static_cast<int8_t>(-1), 0, static_cast<int8_t>(-128)};
    set_channel_offsets(channels, p);
    EXPECT_EQ(channels[0].off_r, 1);
    EXPECT_EQ(channels[11].off_r, 12);
    EXPECT_EQ(channels[11].off_g, -1);
    EXPECT_EQ(channels[11].off_bright, -128); // signed bytes widened
    EXPECT_EQ(channels[12].off_r, 0);         // the thirteenth keeps zero offsets
    std::vector<BodyPalChannel> two(2);
    set_channel_offsets(two, p); // fewer channels than entries
    EXPECT_EQ(two[1].off_r, 2);
}

TEST(PaletteHash, ValuesAndACollision)
{
    EXPECT_EQ(palette_hash(Entity::Palette{}), 706630405u); // 5381 × 33^48 mod 2^32
    Entity::Palette a{}, b{};
    a[0] = {0, 33, 0, 0};
    b[0] = {1, 0, 0, 0}; // 1 × 33 + 0 == 0 × 33 + 33
    EXPECT_EQ(palette_hash(a), palette_hash(b));
    Entity::Palette c{};
    c[11].brightness = -1; // the last byte, taken as 255
    EXPECT_EQ(palette_hash(c), 706630405u + 255u);
}

// ---------------------------------------------------------------------------------
// Previews
// ---------------------------------------------------------------------------------

TEST(DecodePreviewImage, LayersAnchorsAndPalettes)
{
    SprFile spr;
    for (int i = 0; i < 5; ++i)
        spr.indexed.push_back(two_pixels(1, 1));
    spr.rgba.push_back({1, 1, {255, 0, 0, 200}});
    spr.palette = make_palette({{1, {10, 20, 30}}});
    const Bytes s = write_spr(spr);

    // An RGBA-type layer with index 0 takes decoded frame 5.
    PreviewImage rgba = decode_preview_image(s, write_act(one_frame({layer(0, 1, 7, -9)}, {{3, 4}})), nullptr);
    EXPECT_TRUE(rgba.has_image);
    EXPECT_EQ(rgba.width, 1);
    EXPECT_EQ(pixel(rgba.rgba, 0), (std::array<int, 4>{200, 0, 0, 255}));
    EXPECT_EQ(rgba.offset_x, 7);
    EXPECT_EQ(rgba.offset_y, -9);
    EXPECT_TRUE(rgba.has_anchor);
    EXPECT_EQ(rgba.anchor_x, 3);

    // Layers naming nothing usable are skipped; the anchor is still set.
    SprFile empty = spr;
    empty.indexed[2] = {0, 0, {}};
    PreviewImage none = decode_preview_image(write_spr(empty),
                                             write_act(one_frame({layer(2), layer(-3), layer(9)}, {{1, 2}})), nullptr);
    EXPECT_FALSE(none.has_image);
    EXPECT_TRUE(none.has_anchor);

    // A first action without frames gives nothing at all.
    ActFile no_frames;
    no_frames.actions.resize(1);
    PreviewImage nothing = decode_preview_image(s, write_act(no_frames), nullptr);
    EXPECT_FALSE(nothing.has_image);
    EXPECT_FALSE(nothing.has_anchor);

    // A palette of 1023 bytes leaves the colours; 1024 bytes replace them.
    Bytes file = make_palette({{1, {90, 80, 70}}});
    const Bytes a = write_act(one_frame({layer(0)}));
    Bytes short_file(file.begin(), file.end() - 1);
    EXPECT_EQ(pixel(decode_preview_image(s, a, &short_file).rgba, 0), (std::array<int, 4>{10, 20, 30, 255}));
    EXPECT_EQ(pixel(decode_preview_image(s, a, &file).rgba, 0), (std::array<int, 4>{90, 80, 70, 255}));
}

TEST(PreviewPalettes, BodyAndHead)
{
    FakeArchive archive;
    const AssetReader reader = archive.reader();
    CharEntry entry;
    entry.job = 0;
    entry.hair_style = 0;
    SprFile spr;
    spr.indexed.push_back({2, 1, {1, 2}});
    spr.palette = make_palette({{1, {100, 100, 100}}, {2, {102, 100, 100}}});
    const std::string body = player_body_path(0, 1) + ".spr";
    const std::string head = player_head_path(0, 1) + ".spr";

    // No body palette: nothing fetched.
    EXPECT_FALSE(preview_body_palette(reader, entry, 1));
    EXPECT_TRUE(archive.asked.empty());

    entry.body_pal_set = 1;
    entry.body_pal[0] = {4, 0, 0, 0};
    EXPECT_FALSE(preview_body_palette(reader, entry, 1)); // body sheet missing

    archive.files[body] = write_spr(spr);
    const auto palette = preview_body_palette(reader, entry, 1);
    ASSERT_TRUE(palette);
    ASSERT_EQ(palette->size(), 1024u);
    EXPECT_EQ((*palette)[4], 120); // entry 1 red + 20

    // A malformed body sheet gives no palette rather than an exception.
    archive.files[body] = {'S', 'P', 1, 2, 3};
    EXPECT_NO_THROW(EXPECT_FALSE(preview_body_palette(reader, entry, 1)));

    // Head: hair colour 0 and no hair palette fetch nothing.
    archive.asked.clear();
    EXPECT_FALSE(preview_head_palette(reader, entry, 1));
    EXPECT_TRUE(archive.asked.empty());
    // A palette file alone is the head palette as it stands.
    entry.hair_color = 3;
    const std::string pal = hair_palette_path(0, 1, 3);
    archive.files[pal] = Bytes(1030, 7);
    EXPECT_EQ(preview_head_palette(reader, entry, 1), Bytes(1030, 7));
    // With a hair palette the head sheet is recoloured; a malformed one falls back to the file.
    entry.hair_pal_set = 1;
    entry.hair_pal[0] = {0, 0, 0, 3};
    archive.files[head] = {'S', 'P', 9};
    EXPECT_EQ(preview_head_palette(reader, entry, 1), Bytes(1030, 7));
    archive.files.erase(pal);
    archive.files[head] = write_spr(spr);
    const auto hair = preview_head_palette(reader, entry, 1);
    ASSERT_TRUE(hair);
    EXPECT_EQ((*hair)[4], 100); // brightness alone: grey luminance of (100, 100, 100)
    EXPECT_EQ((*hair)[8], 100); // entry 2: 0.299 × 102 + 0.587 × 100 + 0.114 × 100 = 100.598
}

// ---------------------------------------------------------------------------------
// Entity models
// ---------------------------------------------------------------------------------

TEST(EntityModelNames, ThreeDNamesAndStems)
{
    struct Case {
        const char* name;
        bool is_3d;
        const char* stem;
    };
    const Case cases[] = {
        {"x.gr2", true, "x"},        {"x.rsm", true, "x"},        {".gr2", false, ".gr2"}, {"x.GR2", false, "x.GR2"},
        {"poring", false, "poring"}, {"a.gr2m", false, "a.gr2m"}, {"", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_3d_model_name(c.name), c.is_3d) << c.name;
        EXPECT_EQ(entity_model_stem(c.name), c.stem) << c.name;
    }
}

TEST(EntityModelNames, SourceOrder)
{
    const EntityModelSources rsm = entity_model_sources("x.rsm", "/opt/game/");
    EXPECT_TRUE(rsm.gr2m_archive.empty());
    EXPECT_TRUE(rsm.gr2m_disk.empty());
    EXPECT_EQ(rsm.rsm,
              (std::vector<std::string>{"data\\model\\3dmob\\x.rsm", "data\\model\\3dmob\\x.rsm", "data\\model\\x.rsm",
                                        "data\\model\\x.rsm", "data\\sprite\\npc\\x.rsm", "data\\sprite\\npc\\x.rsm"}));

    const EntityModelSources gr2 = entity_model_sources("x.gr2", "/opt/game/");
    EXPECT_EQ(gr2.gr2m_archive, (std::vector<std::string>{"data\\model\\3dmob\\x.gr2m", "data\\model\\x.gr2m"}));
    EXPECT_EQ(gr2.gr2m_disk, (std::vector<std::filesystem::path>{"/opt/game/gr2m/x.gr2m", "gr2m/x.gr2m", "x.gr2m"}));
    EXPECT_EQ(gr2.rsm,
              (std::vector<std::string>{"data\\model\\3dmob\\x.gr2", "data\\model\\3dmob\\x.rsm", "data\\model\\x.gr2",
                                        "data\\model\\x.rsm", "data\\sprite\\npc\\x.rsm", "data\\sprite\\npc\\x.gr2"}));
}

TEST(RsmEntityMatrix, Placement)
{
    const float DEFAULT[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    auto expect_matrix = [](const Model& m, const float(&want)[16], const char* what) {
        float got[16];
        rsm_entity_matrix(m, got);
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(got[i], want[i]) << what << " element " << i;
    };
    Model old;
    old.version = 2.1f;
    old.nodes.resize(1);
    expect_matrix(old, DEFAULT, "version 2.1");
    Model no_node;
    no_node.version = 2.2f;
    expect_matrix(no_node, DEFAULT, "2.2 without a node");

    Model m;
    m.version = 2.2f;
    m.nodes.resize(2);
    m.root = 1;
    m.nodes[1].axis_scale[1] = -1.0f;
    m.bbox_mid[1] = 5.0f;
    m.bbox_range[1] = 5.0f;
    const float EXAMPLE[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 10, 0, 1};
    expect_matrix(m, EXAMPLE, "the example");

    m.nodes[1].position[0] = 2.0f;
    m.nodes[1].position[2] = 3.0f;
    m.bbox_mid[0] = 1.0f;
    m.bbox_mid[2] = 4.0f;
    const float MOVED[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 3, 10, -7, 1};
    expect_matrix(m, MOVED, "position and centre");
}

namespace {

using test_support::Gr2mFileDesc;

Gr2mModel parse(const Gr2mFileDesc& desc)
{
    Gr2mModel model;
    const Bytes bytes = test_support::write_gr2m(desc);
    EXPECT_TRUE(model.load(bytes.data(), bytes.size()));
    return model;
}

const auto texture = gr2m_texture;
const auto vtx = gr2m_vertex;

// The positions of a prepared mesh's vertices from first to first + n.
std::vector<std::array<float, 3>> positions(const Gr2mPreparedMesh& mesh, size_t first, size_t n)
{
    std::vector<std::array<float, 3>> out;
    for (size_t i = first; i < first + n; ++i)
        out.push_back({mesh.vertices[i * 9], mesh.vertices[i * 9 + 1], mesh.vertices[i * 9 + 2]});
    return out;
}

} // namespace

TEST(PrepareGr2m, TexturesAndDrawnMeshes)
{
    Gr2mFileDesc desc;
    desc.textures = {texture(32, 32), texture(31, 64), texture(64, 31), {0, 0, 0, {}}};
    desc.materials = {{"big", 0}, {"narrow", 1}, {"low", 2}, {"empty", 3}, {"none", -1}, {"bad", 9}};
    const std::array<float, 8> v = vtx(0, 0, 0);
    for (int m : {0, 1, 2, 3, 4, 5, -1, 6})
        desc.submeshes.push_back({{v, v, v}, {0, 1, 2}, m});
    desc.submeshes.push_back({{}, {}, 0});  // no vertices: not prepared
    desc.submeshes.push_back({{v}, {}, 0}); // no indices: not prepared
    Gr2mPrepared out;
    ASSERT_TRUE(prepare_gr2m(parse(desc), out));
    EXPECT_EQ(out.texture_kind, (std::vector<uint8_t>{TEXTURE_UPLOAD, TEXTURE_SMALL, TEXTURE_SMALL, TEXTURE_NONE}));
    ASSERT_EQ(out.meshes.size(), 8u);
    std::string drawn;
    for (const Gr2mPreparedMesh& m : out.meshes)
        drawn += std::to_string(m.submesh) + (m.small ? "s" : "") + (m.drawn ? "+ " : "- ");
    // Only the big texture is drawn, and the last small submesh is the emblem.
    EXPECT_EQ(drawn, "0+ 1s- 2s+ 3- 4- 5- 6- 7- ");
}

TEST(PrepareGr2m, IndicesFramesAndEmblem)
{
    Gr2mFileDesc desc;
    desc.textures = {texture(32, 32), texture(8, 8)};
    desc.materials = {{"skin", 0}, {"emblem", 1}};
    desc.submeshes.push_back({{vtx(0, 0, 0), vtx(1, 1, 1), vtx(2, 2, 2), vtx(3, 3, 3)}, {0, 5, 2}, 0});
    desc.submeshes.push_back({{vtx(1, 0, 0), vtx(3, 2, 4)}, {0, 1}, 1});
    desc.has_anim_block = true;
    desc.anims = {{"walk", 10.0f, 2}};
    // Frame 0 moves every vertex; frame 1's array for submesh 0 stops before vertex 2.
    std::vector<float> moved(4 * 6);
    for (size_t i = 0; i < moved.size(); ++i)
        moved[i] = 100.0f + static_cast<float>(i);
    desc.frames = {{moved, std::vector<float>(12, 0.0f)}, {std::vector<float>(4 * 6, 0.0f), std::vector<float>(12)}};
    Gr2mModel model = parse(desc);
    model.frames[1][0].resize(2 * 6 + 5); // vertex 2 needs 18 floats: it keeps its base pose

    Gr2mPrepared out;
    ASSERT_TRUE(prepare_gr2m(model, out));
    EXPECT_TRUE(out.animated);
    EXPECT_EQ(out.frame_count, 2u);
    ASSERT_EQ(out.meshes.size(), 2u);

    const Gr2mPreparedMesh& body = out.meshes[0];
    EXPECT_EQ(body.base_count, 2u); // index 5 dropped
    ASSERT_EQ(body.vertices.size(), 3u * 2u * 9u);
    EXPECT_EQ(positions(body, 0, 2), (std::vector<std::array<float, 3>>{{0, 0, 0}, {2, 2, 2}}));
    EXPECT_EQ(positions(body, 2, 2), (std::vector<std::array<float, 3>>{{100, 101, 102}, {112, 113, 114}}));
    EXPECT_EQ(positions(body, 4, 2), (std::vector<std::array<float, 3>>{{0, 0, 0}, {2, 2, 2}}));
    EXPECT_FLOAT_EQ(body.vertices[2 * 9 + 6], 0.0f); // texture coordinate from the base vertex
    EXPECT_FLOAT_EQ(body.vertices[3 * 9 + 7], 0.2f);
    EXPECT_FLOAT_EQ(body.vertices[3 * 9 + 8], 1.0f); // alpha

    // The emblem: base pose only, centroid (2, 1, 2), shrunk by 3/4, x centred on 0.
    const Gr2mPreparedMesh& emblem = out.meshes[1];
    EXPECT_TRUE(emblem.small && emblem.drawn);
    EXPECT_EQ(positions(emblem, 0, 2),
              (std::vector<std::array<float, 3>>{{-0.75f, 0.25f, 0.5f}, {0.75f, 1.75f, 3.5f}}));
    EXPECT_EQ(emblem.vertices.size(), 2u * 9u);
}

TEST(PrepareGr2m, AnimationNeedsClipsAndFrames)
{
    Gr2mFileDesc desc;
    desc.textures = {texture(32, 32)};
    desc.materials = {{"skin", 0}};
    desc.submeshes.push_back({{vtx(0, 0, 0), vtx(1, 0, 0), vtx(0, 1, 0)}, {0, 1, 2}, 0});
    desc.has_anim_block = true;
    desc.anims = {{"idle", 10.0f, 0}}; // a clip without frames
    Gr2mPrepared out;
    ASSERT_TRUE(prepare_gr2m(parse(desc), out));
    EXPECT_FALSE(out.animated);
    EXPECT_EQ(out.frame_count, 0u);
    EXPECT_EQ(out.meshes[0].vertices.size(), 3u * 9u);
}

TEST(PrepareGr2m, BakedSizeIsBounded)
{
    // 3 indices over 1 vertex and 4 frames: 5 × 3 × 36 = 540 bytes to bake.
    Gr2mFileDesc desc;
    desc.textures = {texture(32, 32)};
    desc.materials = {{"skin", 0}};
    desc.submeshes.push_back({{vtx(0, 0, 0)}, {0, 0, 0}, 0});
    desc.has_anim_block = true;
    desc.anims = {{"a", 10.0f, 4}};
    desc.frames.assign(4, {std::vector<float>(6, 1.0f)});
    const Gr2mModel model = parse(desc);
    Gr2mPrepared out;
    EXPECT_TRUE(prepare_gr2m(model, out, 540));
    EXPECT_EQ(out.vertex_bytes, 540u);
    EXPECT_FALSE(prepare_gr2m(model, out, 539));
    EXPECT_TRUE(out.meshes[0].vertices.empty()); // refused before anything was baked
}
