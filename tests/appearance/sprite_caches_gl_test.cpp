// The sprite caches in a GL 3.3 core context (skipped without an X display): cached
// player sprites with their recolouring in the uploaded texels and their keys, the
// headgear and garment loaders with their log lines, the character-select previews,
// and the entity sprite cache; every texture released by shutdown, clear or release.
#include "appearance/char_preview.h"
#include "appearance/entity_sprite.h"
#include "appearance/hat_sprite.h"
#include "appearance/player_paths.h"
#include "appearance/player_sprites.h"
#include "appearance/sprite_names.h"
#include "data/entity_db.h"

#include "../data/fake_archive.h"
#include "../data/log_capture.h"
#include "gl_test_util.h"
#include "support/gl_context.h"
#include "support/sprite_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Frames: 0 a 2 x 1 figure of entries 1 and 2 (one channel), 1 empty, 2 a 3 x 2 frame
// whose top row is opaque (feet 0.5), 3 an RGBA pixel of alpha 128.
SprFile sheet()
{
    SprFile spr;
    spr.indexed.push_back({2, 1, {1, 2}});
    spr.indexed.push_back({0, 0, {}});
    // Entry 0 is transparent, so only the first of the two rows is opaque and the feet come out at
    // 1 / 2 = 0.5. The three indexed frames, the empty one included, come before the RGBA frame in
    // the loaded list, which puts that one at position 3.
    spr.indexed.push_back({3, 2, {3, 3, 3, 0, 0, 0}});
    // The bytes are stored alpha first and red last: alpha 128, red 200.
    spr.rgba.push_back({1, 1, {128, 0, 0, 200}});
    spr.palette = make_palette({{1, {100, 100, 100}}, {2, {102, 100, 100}}, {3, {9, 9, 200}}});
    return spr;
}

// Two actions; the first frame's layers name frame 0, the RGBA frame and nothing.
ActFile actions()
{
    ActFile act;
    act.actions.resize(2);
    act.actions[0].frames.resize(1);
    // A layer's index counts within its own kind of frame. For type 1 the loaders add the number
    // of indexed frames, 3 + 0 = 3, to get one index over the whole list. Index 7 is past all four
    // frames, so two of these three layers are left after loading.
    ActFileLayer rgba;
    rgba.sprite_index = 0;
    rgba.sprite_type = 1;
    ActFileLayer bad;
    bad.sprite_index = 7;
    act.actions[0].frames[0].layers = {ActFileLayer{}, rgba, bad};
    act.actions[1].frames.resize(2);
    return act;
}

// Stores both halves of a sprite under a base path without extension, since the code under test is
// given that base and adds .spr and .act itself. Cases with a missing or broken half write to
// archive.files directly.
void put_sheet(FakeArchive& archive, const std::string& path, const SprFile& spr = sheet())
{
    archive.files[path + ".spr"] = write_spr(spr);
    archive.files[path + ".act"] = write_act(actions());
}

// Counts the requests for exactly this path, those for missing files included. A count of 1 after
// two lookups therefore means that the second was answered from memory.
size_t asked(const FakeArchive& archive, const std::string& path)
{
    return static_cast<size_t>(std::count(archive.asked.begin(), archive.asked.end(), path));
}

// Leaves out the empty frame, whose texture is 0. Take the list while the sprite is alive: a
// release empties its frames, and the names could no longer be checked.
std::vector<uint32_t> names_of(const std::vector<SpriteTex>& frames)
{
    std::vector<uint32_t> out;
    for (const SpriteTex& f : frames)
        if (f.texture != 0)
            out.push_back(f.texture);
    return out;
}

// Asks GL itself whether a name still denotes a texture, so the context must be current. Call it
// before anything new is uploaded, because GL may give a freed name to the next texture and the
// check would then find a live one.
void expect_deleted(const std::vector<uint32_t>& names)
{
    for (const uint32_t t : names)
        EXPECT_EQ(glIsTexture(t), GL_FALSE) << t;
}

// The context and the archive are members, so they outlast the caches and records local to a test
// body, whose textures can only be deleted while the context exists.
class SpriteGl : public ::testing::Test {
  protected:
    void SetUp() override { REQUIRE_GL_CONTEXT(gl_); }
    // The override table is shared by the whole process. Emptying it here, which also happens
    // after a failed ASSERT, keeps the ids of one test from reaching the next.
    void TearDown() override { custom_hat_overrides().clear(); }

    test_support::GlContext gl_;
    FakeArchive archive_;
};

} // namespace

// ---------------------------------------------------------------------------------
// Cached player sprites
// ---------------------------------------------------------------------------------

TEST_F(SpriteGl, PlayerSpritesUploadOncePerKey)
{
    PlayerSpriteCache cache;
    cache.init(archive_.reader());
    put_sheet(archive_, "body");

    // This pointer is read again after the failed lookups further down, so a loaded entry has to
    // stay in place until shutdown.
    CachedSprite* plain = cache.get_cached_sprite("body");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->loaded);
    ASSERT_EQ(plain->frames.size(), 4u);
    // The empty frame keeps its place; textures are nearest, clamped, premultiplied.
    EXPECT_EQ(plain->frames[1].texture, 0u);
    EXPECT_EQ(plain->frames[1].width, 0);
    EXPECT_EQ(plain->frames[2].width, 3);
    EXPECT_EQ(plain->frames[2].v_feet, 0.0f); // these lookups do not measure feet
    // Red is multiplied by alpha on upload: 200 * 128 / 255 = 100.4, stored as 100. Alpha itself
    // stays 128.
    EXPECT_EQ(texel(texels(plain->frames[3].texture), 0), (std::array<int, 4>{100, 0, 0, 128}));
    EXPECT_EQ(tex_parameter(plain->frames[0].texture, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(tex_parameter(plain->frames[0].texture, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    // Layers: the RGBA one shifted to frame 3, the one past the end dropped.
    const std::vector<ActLayer>& layers = plain->act.actions[0].frames[0].layers;
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[1].sprite_index, 3);

    // Equal pointers, one read and a size of 1 together show that an empty palette name shares the
    // plain sprite's key, and that an empty path adds no entry.
    EXPECT_EQ(cache.get_cached_sprite("body"), plain);
    EXPECT_EQ(cache.get_sprite_with_palette("body", ""), plain);
    EXPECT_EQ(cache.get_cached_sprite(""), nullptr);
    EXPECT_EQ(asked(archive_, "body.spr"), 1u);
    EXPECT_EQ(cache.size(), 1u);

    // A missing action file fails once and is remembered.
    archive_.files["lone.spr"] = write_spr(sheet());
    // The sheet exists, so both files are asked for before the first lookup fails. Without the
    // remembered failure, each further lookup of a broken sprite would go back to the archive.
    EXPECT_EQ(cache.get_cached_sprite("lone"), nullptr);
    EXPECT_EQ(cache.get_cached_sprite("lone"), nullptr);
    EXPECT_EQ(asked(archive_, "lone.spr"), 1u);
    EXPECT_EQ(asked(archive_, "lone.act"), 1u);
    // So is a malformed sheet.
    archive_.files["bad.spr"] = {'S', 'P', 0, 2, 9, 9};
    // The action file is valid, so the failure can only come from the sheet.
    archive_.files["bad.act"] = write_act(actions());
    EXPECT_EQ(cache.get_cached_sprite("bad"), nullptr);
    EXPECT_EQ(cache.get_cached_sprite("bad"), nullptr);
    EXPECT_EQ(asked(archive_, "bad.spr"), 1u);

    // The names are copied first because shutdown drops the entry that `plain` points to.
    const std::vector<uint32_t> names = names_of(plain->frames);
    cache.shutdown();
    EXPECT_EQ(cache.size(), 0u);
    expect_deleted(names);
}

// All variants come from one sheet and are told apart by the first texel of frame 0. That texel is
// palette entry 1: (100, 100, 100) in the sheet, (50, 60, 70) in the palette file. One step in a
// body or hair palette is worth 5 colour levels.
TEST_F(SpriteGl, PlayerSpritesRecolour)
{
    PlayerSpriteCache cache;
    cache.init(archive_.reader());
    put_sheet(archive_, "head");
    Bytes file = make_palette({{1, {50, 60, 70}}, {2, {50, 60, 70}}});
    archive_.files["hair.pal"] = file;
    // A palette file holds 256 entries of 4 bytes, 1024 in all. One byte short, it is ignored: the
    // lookup still gives a sprite, in the sheet's own colours.
    archive_.files["short.pal"] = Bytes(file.begin(), file.begin() + 1023);

    auto first_texel = [](const CachedSprite* s) { return texel(texels(s->frames[0].texture), 0); };
    const CachedSprite* plain = cache.get_cached_sprite("head");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(first_texel(plain), (std::array<int, 4>{100, 100, 100, 255}));

    const CachedSprite* with_file = cache.get_sprite_with_palette("head", "hair.pal");
    ASSERT_NE(with_file, nullptr);
    EXPECT_NE(with_file, plain);
    EXPECT_EQ(first_texel(with_file), (std::array<int, 4>{50, 60, 70, 255}));
    const CachedSprite* short_file = cache.get_sprite_with_palette("head", "short.pal");
    ASSERT_NE(short_file, nullptr);
    EXPECT_EQ(first_texel(short_file), (std::array<int, 4>{100, 100, 100, 255}));

    Entity::Palette body{};
    body[0] = {2, 0, -1, 0}; // channel 0: red +10, blue -5
    const CachedSprite* recoloured = cache.get_body_sprite("head", &body);
    ASSERT_NE(recoloured, nullptr);
    EXPECT_EQ(first_texel(recoloured), (std::array<int, 4>{110, 100, 95, 255}));
    // A palette of zeros has its own entry, in the sheet's colours.
    const Entity::Palette zeros{};
    const CachedSprite* zero = cache.get_body_sprite("head", &zeros);
    ASSERT_NE(zero, nullptr);
    EXPECT_NE(zero, plain);
    EXPECT_EQ(first_texel(zero), (std::array<int, 4>{100, 100, 100, 255}));

    // Two palettes with one hash: each is drawn in its own colours.
    Entity::Palette a{}, b{};
    a[0] = {0, 33, 0, 0};
    b[0] = {1, 0, 0, 0};
    // This is the precondition of the case: in the hash, 33 in the second value weighs as much as
    // 1 in the first. With another hash function the two keys might not collide and the checks
    // below would prove nothing, so the test stops here.
    ASSERT_EQ(palette_hash(a), palette_hash(b));
    const CachedSprite* pa = cache.get_body_sprite("head", &a);
    const CachedSprite* pb = cache.get_body_sprite("head", &b);
    ASSERT_NE(pa, nullptr);
    ASSERT_NE(pb, nullptr);
    EXPECT_NE(pa, pb);
    // Green is 100 + 33 * 5 = 265, held at 255. A cache that compared only hashes would return the
    // first sprite for both palettes, and the next line would read this colour instead of red 100
    // + 5 = 105.
    EXPECT_EQ(first_texel(pa), (std::array<int, 4>{100, 255, 100, 255}));
    EXPECT_EQ(first_texel(pb), (std::array<int, 4>{105, 100, 100, 255}));

    // Hair: the file's colours, then channel 0 turned grey 58.6 plus (-20, 0, +10).
    Entity::Palette hair{};
    hair[0] = {-4, 0, 2, 0};
    const CachedSprite* head = cache.get_head_sprite("head", "hair.pal", &hair, 0);
    ASSERT_NE(head, nullptr);
    // Results are cut, not rounded: 58.6 - 20 = 38.6 gives 38, 58.6 gives 58, and 58.6 + 10 = 68.6
    // gives 68. The grey comes from the file's colour, so the file has to be applied before the
    // hair palette.
    EXPECT_EQ(first_texel(head), (std::array<int, 4>{38, 58, 68, 255}));
    EXPECT_EQ(cache.get_head_sprite("head", "hair.pal", &hair, 7), head); // the style is not in the key
    const CachedSprite* no_file = cache.get_head_sprite("head", "", &hair, 0);
    ASSERT_NE(no_file, nullptr);
    EXPECT_EQ(first_texel(no_file), (std::array<int, 4>{80, 100, 110, 255})); // grey 100
    // One read was for get_sprite_with_palette and one for the first get_head_sprite; the call
    // with style 7 added none.
    EXPECT_EQ(asked(archive_, "hair.pal"), 2u);                               // once per palette-file key

    std::vector<uint32_t> names;
    // The nine pointers are followed only after the last lookup, so entries must not move as the
    // cache grows.
    for (const CachedSprite* s : {plain, with_file, short_file, recoloured, zero, pa, pb, head, no_file})
        for (uint32_t t : names_of(s->frames))
            names.push_back(t);
    cache.shutdown();
    expect_deleted(names);
}

// ---------------------------------------------------------------------------------
// Headgear and garments
// ---------------------------------------------------------------------------------

TEST_F(SpriteGl, HatLoadersLogAndLoad)
{
    // Each id stands for one outcome: 5 has good files, 6 a name without files, 7 a broken sheet
    // beside a valid action file. Id 9 is left out of the table on purpose and has no path.
    custom_hat_overrides()[5] = "_cap";
    custom_hat_overrides()[6] = "_gone";
    custom_hat_overrides()[7] = "_broken";
    const std::string cap = hat_path(5, 1);
    put_sheet(archive_, cap);
    archive_.files[hat_path(7, 1) + ".spr"] = {1, 2, 3};
    archive_.files[hat_path(7, 1) + ".act"] = write_act(actions());
    put_sheet(archive_, robe_path(1, 4252, 1));

    const AssetReader reader = archive_.reader();
    int loading_frames = 0;
    // The 1 and the 4252 match the arguments given to hat_path and robe_path above, so the loaders
    // ask for the paths stored there.
    HatLoadContext context{reader, 1, 4252, [&] { ++loading_frames; }};
    LogCapture log;

    HatSprite record;
    // Id 0 means no headgear, which is not an error: nothing is loaded and nothing is logged.
    load_hat_sprite(record, 0, context);
    EXPECT_FALSE(record.loaded);
    EXPECT_EQ(log.text(), "");

    // Three kinds of failure reuse one record: no path, no file, bad sheet. They have to leave it
    // unloaded but fit for the load of id 5 that follows.
    load_hat_sprite(record, 9, context);
    load_hat_sprite(record, 6, context);
    load_hat_sprite(record, 7, context);
    EXPECT_FALSE(record.loaded);
    load_hat_sprite(record, 5, context);
    ASSERT_TRUE(record.loaded);
    // The empty frame uploads nothing, so four frames give three calls. The failed loads before it
    // added none.
    EXPECT_EQ(loading_frames, 3); // one per uploaded frame
    EXPECT_EQ(record.indexed_count, 3u);
    ASSERT_EQ(record.frames.size(), 4u);
    // Unlike the player sprite lookups, this loader measures the feet.
    EXPECT_FLOAT_EQ(record.frames[2].v_feet, 0.5f);
    EXPECT_EQ(record.act.actions[0].frames[0].layers[1].sprite_index, 3);

    HatSprite robe;
    load_robe_sprite(robe, 1, context);
    EXPECT_TRUE(robe.loaded);
    // Only the garment path ending in 1 was stored, so with 0 here garment 1 has a path but no
    // file. Garment 2 has no path at all and gets a message of its own.
    HatLoadContext female{reader, 0, 4252, {}};
    HatSprite missing_robe;
    load_robe_sprite(missing_robe, 1, female);
    load_robe_sprite(missing_robe, 2, female);
    EXPECT_FALSE(missing_robe.loaded);

    // Comparing the whole text checks the wording, the order of the lines and that nothing else
    // was logged. The frame count in it includes the empty frame.
    const std::string want = "Hat 9: unknown ID (not in HatTable)\n"
                             "Hat 6: file not found: " +
                             hat_path(6, 1) +
                             "\n"
                             "Hat 7 load failed: SPR: invalid header\n"
                             "Hat 5 loaded: 4 frames, 2 actions (" +
                             cap +
                             ")\n"
                             "Robe 1 loaded: 4 frames, 2 actions (" +
                             robe_path(1, 4252, 1) +
                             ")\n"
                             "Robe 1: file not found: " +
                             robe_path(1, 4252, 0) +
                             "\n"
                             "Robe 2 (job 4252): unknown ID or class (no path)\n";
    EXPECT_EQ(log.text(), want);

    const std::vector<uint32_t> names = names_of(record.frames);
    release_hat_sprite(record);
    release_hat_sprite(robe);
    EXPECT_FALSE(record.loaded);
    EXPECT_TRUE(record.frames.empty());
    expect_deleted(names);
}

TEST_F(SpriteGl, HatHotLoad)
{
    custom_hat_overrides()[5] = "_cap";
    custom_hat_overrides()[6] = "_gone";
    custom_hat_overrides()[7] = "_broken";
    put_sheet(archive_, hat_path(5, 0));
    archive_.files[hat_path(7, 0) + ".spr"] = {1, 2, 3};
    archive_.files[hat_path(7, 0) + ".act"] = write_act(actions());
    const AssetReader reader = archive_.reader();
    int loading_frames = 0;
    HatLoadContext context{reader, 0, 0, [&] { ++loading_frames; }};
    LogCapture log;

    HatSprite record;
    // The caller keeps the id last asked for, and hot_load_hat compares against it and updates it.
    // It changes even when the load fails; otherwise a missing id would be read again on each
    // call.
    uint16_t current = 0;
    hot_load_hat(record, current, 5, context);
    ASSERT_TRUE(record.loaded);
    EXPECT_EQ(current, 5);
    EXPECT_EQ(loading_frames, 0); // no loading frames during play
    const std::vector<uint32_t> names = names_of(record.frames);
    hot_load_hat(record, current, 5, context); // the same id: nothing
    EXPECT_EQ(names_of(record.frames), names);

    // To a missing id: emptied once, nothing logged, not tried again.
    hot_load_hat(record, current, 6, context);
    // Checked before the next successful load, which could be given the same texture names again.
    expect_deleted(names);
    EXPECT_FALSE(record.loaded);
    EXPECT_TRUE(record.frames.empty());
    hot_load_hat(record, current, 6, context);
    EXPECT_EQ(asked(archive_, hat_path(6, 0) + ".spr"), 1u);

    hot_load_hat(record, current, 7, context); // malformed
    hot_load_hat(record, current, 9, context); // no path
    // After two failed ids the earlier good one is read and uploaded afresh, hence its second line
    // in the log.
    hot_load_hat(record, current, 5, context);
    ASSERT_TRUE(record.loaded);
    const std::vector<uint32_t> again = names_of(record.frames);
    hot_load_hat(record, current, 0, context); // to none: deleted, empty
    EXPECT_EQ(current, 0);
    EXPECT_TRUE(record.frames.empty());
    expect_deleted(again);

    // Ids 6, 9 and 0 leave no line here, while load_hat_sprite reports both a missing file and an
    // unknown id. Only a successful load and a malformed sheet are logged during play.
    EXPECT_EQ(log.text(), "Hat 5 hot-loaded (" + hat_path(5, 0) +
                              ")\n"
                              "Hat 7 hot-load failed: SPR: invalid header\n"
                              "Hat 5 hot-loaded (" +
                              hat_path(5, 0) + ")\n");
}

// ---------------------------------------------------------------------------------
// Character-select previews
// ---------------------------------------------------------------------------------

TEST_F(SpriteGl, CharPreviews)
{
    const AssetReader reader = archive_.reader();
    CharEntry entry;
    entry.job = 4008;
    entry.hair_style = 3;
    // With the flag set, the body's red becomes 100 + 1 * 5 = 105. The head is expected to stay at
    // 100, since the body palette must not reach it.
    entry.body_pal_set = 1;
    entry.body_pal[0] = {1, 0, 0, 0}; // red +5
    put_sheet(archive_, player_body_path(4008, 0));
    put_sheet(archive_, player_head_path(3, 0));

    CharPreview preview = build_char_preview(reader, entry, 0);
    EXPECT_TRUE(preview.body_ok);
    ASSERT_NE(preview.body.texture, 0u);
    EXPECT_EQ(preview.body.width, 2);
    // The still layers: linear filtering, the decoded pixels as they are.
    EXPECT_EQ(texel(texels(preview.body.texture), 0), (std::array<int, 4>{105, 100, 100, 255}));
    EXPECT_EQ(tex_parameter(preview.body.texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_NE(preview.head.texture, 0u);
    EXPECT_EQ(texel(texels(preview.head.texture), 0), (std::array<int, 4>{100, 100, 100, 255}));
    for (const CharPreviewLayer* l : {&preview.headgear_1, &preview.headgear_2, &preview.headgear_3, &preview.garment})
        EXPECT_EQ(l->texture, 0u);
    // No hair colour: no palette file asked for.
    for (const std::string& path : archive_.asked)
        EXPECT_EQ(path.find(".pal"), std::string::npos) << path;

    // Copied before the release, which sets the textures in the preview to 0.
    std::vector<uint32_t> names = {preview.body.texture, preview.head.texture};
    release_char_preview(preview);
    expect_deleted(names);
    EXPECT_EQ(preview.body.texture, 0u);

    // A malformed body sheet: no exception out of the build, no body, the id is the caller's to mark.
    archive_.files[player_body_path(4008, 0) + ".spr"] = {'S', 'P', 1, 0, 7};
    // Declared outside the macro, so that the result is still in scope for the checks after it.
    CharPreview broken;
    EXPECT_NO_THROW(broken = build_char_preview(reader, entry, 0));
    EXPECT_FALSE(broken.body_ok);
    EXPECT_EQ(broken.body.texture, 0u);
    // The head sheet is still in the archive, so a preview without a body is released like a
    // complete one.
    release_char_preview(broken);

    // A body sheet that is missing with a body palette: no body either.
    archive_.files.erase(player_body_path(4008, 0) + ".spr");
    CharPreview missing = build_char_preview(reader, entry, 0);
    EXPECT_FALSE(missing.body_ok);
    release_char_preview(missing);
}

// ---------------------------------------------------------------------------------
// Entity sprites
// ---------------------------------------------------------------------------------

TEST_F(SpriteGl, EntitySpriteCache)
{
    EntitySpriteCache cache;
    // Three ids with a name cover three outcomes: 1001 has both files, 0 lacks its action file and
    // 46 has a sheet that ends too early. Ids 1002 and -1, used later, have no name.
    const std::string scorpion = EntityDb::sprite_path(1001);
    const std::string novice = EntityDb::sprite_path(0);
    const std::string npc = EntityDb::sprite_path(46);
    put_sheet(archive_, scorpion);
    archive_.files[novice + ".spr"] = write_spr(sheet()); // no action file
    archive_.files[npc + ".spr"] = {'S', 'P', 1, 2};
    archive_.files[npc + ".act"] = write_act(actions());
    LogCapture log;

    // Before the reader is assigned: null, and nothing remembered.
    EXPECT_EQ(cache.fetch(1001), nullptr);
    // Had the early call been remembered as a failure, the fetch of 1001 below would return null
    // even though its files are there.
    EXPECT_TRUE(cache.failed.empty());
    cache.reader = archive_.reader();

    EntitySprite* sprite = cache.fetch(1001);
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->loaded);
    EXPECT_EQ(cache.fetch(1001), sprite);
    EXPECT_EQ(asked(archive_, scorpion + ".spr"), 1u);
    ASSERT_EQ(sprite->frames.size(), 4u);
    EXPECT_EQ(sprite->frames[1].texture, 0u);
    EXPECT_EQ(sprite->frames[1].v_feet, 0.0f);
    EXPECT_FLOAT_EQ(sprite->frames[2].v_feet, 0.5f);
    EXPECT_EQ(sprite->frames[2].height, 2);
    EXPECT_EQ(texel(texels(sprite->frames[3].texture), 0), (std::array<int, 4>{100, 0, 0, 128}));
    EXPECT_EQ(sprite->act.actions[0].frames[0].layers.size(), 2u);

    // No name: never read, never logged. Negative ids are ordinary keys.
    const size_t reads = archive_.asked.size();
    EXPECT_EQ(cache.fetch(1002), nullptr);
    EXPECT_EQ(cache.fetch(-1), nullptr);
    EXPECT_EQ(archive_.asked.size(), reads);
    // Each id adds at most 1, so a sum of 2 needs both to be remembered.
    EXPECT_EQ(cache.failed.count(1002) + cache.failed.count(-1), 2u);

    // The second round has to be answered from `failed`: one read and one log line for each id,
    // not two.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(cache.fetch(0), nullptr);
        EXPECT_EQ(cache.fetch(46), nullptr);
    }
    EXPECT_EQ(asked(archive_, novice + ".act"), 1u);
    EXPECT_EQ(log.text(), "EntitySprite: 0 " + novice + " missing in ZOTH\n" +
                              "EntitySprite: 46 parse failed: BinaryReader: read past end of data\n");

    // Taken before clear, which destroys the entry that `sprite` points to.
    const std::vector<uint32_t> names = names_of(sprite->frames);
    cache.clear();
    EXPECT_TRUE(cache.sprites.empty());
    EXPECT_TRUE(cache.failed.empty());
    expect_deleted(names);
    // Failed ids are tried again after clear; the reader stays.
    EXPECT_EQ(cache.fetch(0), nullptr);
    EXPECT_EQ(asked(archive_, novice + ".act"), 2u);
    cache.clear();
}
