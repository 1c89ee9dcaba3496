/*
 * Builds small ground files in memory, loads them through Ground::load and checks the fields or
 * the error that comes out. small_ground gives a valid description that tests alter before
 * write_ground turns it into bytes; where the description is not enough, the bytes themselves are
 * patched or cut. The expected values lean on each other: surfaces refer to texture slots, slots
 * to the deduplicated names, and a block read with the wrong size would shift the blocks behind
 * it. Failures are compared as one string of exception type and message.
 */
#include "resources/ground.h"

#include "support/map_writer.h"
#include "support/thrown.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using test_support::GroundCellRecord;
using test_support::GroundFile;
using test_support::GroundSurfaceRecord;
using test_support::write_ground;

// The type is part of the text, so a truncated file must fail with out_of_range, while a file
// whose values are refused gives runtime_error.
constexpr const char* READ_ERROR = "out_of_range: BinaryReader: read past end of data";

std::string load_error(const std::vector<uint8_t>& bytes)
{
    // A new Ground for each call keeps a failed load from affecting the next one. An empty result
    // means that nothing was thrown.
    Ground ground;
    return test_support::thrown([&] { ground.load(bytes); });
}

GroundFile small_ground()
{
    GroundFile file;
    // The cells vector has to hold width * height records, here 2 * 1. Tests that change the size
    // either clear the cells or expect the load to fail.
    file.width = 2;
    file.height = 1;
    file.zoom = 12.5f;
    file.texture_names = {"a.bmp", "b.bmp", "a.bmp"};
    file.lightmap_count = 1;
    file.lightmap_width = 2;
    file.lightmap_height = 2;
    file.lightmap_bytes = test_support::lightmap_tile(2, 2, 200, 1, 2, 3);
    GroundSurfaceRecord s;
    s.u[0] = 0.25f;
    s.v[3] = 0.75f;
    s.texture_slot = 1;
    s.lightmap = 0;
    s.blue = 10;
    s.green = 20;
    s.red = 30;
    s.alpha = 40;
    file.surfaces = {s, s, s};
    file.surfaces[1].texture_slot = 2;
    file.surfaces[2].texture_slot = 7; // beyond the three slots
    GroundCellRecord c;
    c.heights[0] = 10.0f;
    c.heights[1] = -5.0f;
    c.top = 0;
    c.front = 1;
    c.right = -1;
    file.cells = {c, GroundCellRecord{}};
    return file;
}

TEST(Ground, FreshObjectHasTheDefaults)
{
    Ground ground;
    EXPECT_EQ(ground.zoom, 10.0f);
    EXPECT_EQ(ground.lightmap_width, 8u);
    EXPECT_EQ(ground.lightmap_height, 8u);
    EXPECT_EQ(ground.lightmap_count, 0u);
    EXPECT_EQ(ground.width, 0);
    EXPECT_TRUE(ground.cells.empty());
}

TEST(Ground, LoadsEveryBlock)
{
    Ground ground;
    ground.load(write_ground(small_ground()));
    EXPECT_FLOAT_EQ(ground.version, 1.7f);
    EXPECT_EQ(ground.width, 2);
    EXPECT_EQ(ground.height, 1);
    EXPECT_EQ(ground.zoom, 12.5f);

    // Names deduplicated in order of first appearance; slots point into the list.
    EXPECT_EQ(ground.textures, (std::vector<std::string>{"a.bmp", "b.bmp"}));
    EXPECT_EQ(ground.texture_slots, (std::vector<uint32_t>{0, 1, 0}));

    EXPECT_EQ(ground.lightmap_count, 1u);
    EXPECT_EQ(ground.lightmap_width, 2u);
    EXPECT_EQ(ground.lightmap_height, 2u);
    EXPECT_EQ(ground.lightmap_data, test_support::lightmap_tile(2, 2, 200, 1, 2, 3));

    ASSERT_EQ(ground.surfaces.size(), 3u);
    const Ground::Surface& s = ground.surfaces[0];
    EXPECT_EQ(s.u[0], 0.25f);
    EXPECT_EQ(s.v[3], 0.75f);
    EXPECT_EQ(s.texture, 1); // slot 1 is b.bmp
    EXPECT_EQ(s.lightmap, 0);
    EXPECT_EQ(s.color[0], 30); // file order blue, green, red, alpha
    EXPECT_EQ(s.color[1], 20);
    EXPECT_EQ(s.color[2], 10);
    EXPECT_EQ(s.color[3], 40);
    EXPECT_EQ(ground.surfaces[1].texture, 0); // slot 2 repeats a.bmp
    EXPECT_EQ(ground.surfaces[2].texture, 0); // slot 7 does not exist

    ASSERT_EQ(ground.cells.size(), 2u);
    const Ground::Cell& c = ground.cells[0];
    EXPECT_FLOAT_EQ(c.heights[0], -2.0f); // negated and divided by 5: up is positive
    EXPECT_FLOAT_EQ(c.heights[1], 1.0f);
    EXPECT_EQ(c.top, 0);
    EXPECT_EQ(c.front, 1);
    EXPECT_EQ(c.right, -1);
}

TEST(Ground, VersionIsStoredAndChangesNothing)
{
    // The cell and surface counts must be the same for 1.7, 2.0 and 9.9, so a high version must
    // not switch the loader to another layout.
    for (auto [major, minor, version] : {std::tuple{1, 7, 1.7f}, std::tuple{2, 0, 2.0f}, std::tuple{9, 9, 9.9f}}) {
        GroundFile file = small_ground();
        file.major = static_cast<uint8_t>(major);
        file.minor = static_cast<uint8_t>(minor);
        Ground ground;
        ground.load(write_ground(file));
        EXPECT_EQ(ground.version, version);
        EXPECT_EQ(ground.cells.size(), 2u);
        EXPECT_EQ(ground.surfaces.size(), 3u);
    }
}

TEST(Ground, TextureNames)
{
    // length is the stored width of each name field; textures and slots are the expected result.
    // With length 0 both names read as empty strings, so a single "" remains and both slots point
    // to it. The NUL case needs the explicit string size of 6, because a plain literal would end
    // at the NUL.
    const struct {
        const char* name;
        std::vector<std::string> names;
        uint32_t length;
        std::vector<std::string> textures;
        std::vector<uint32_t> slots;
    } cases[] = {
        {"case matters", {"A.BMP", "a.bmp"}, 80, {"A.BMP", "a.bmp"}, {0, 1}},
        {"no NUL keeps all bytes", {"abcdef"}, 6, {"abcdef"}, {0}},
        {"cut at the first NUL", {std::string("abc\0ef", 6), "xyz"}, 6, {"abc", "xyz"}, {0, 1}},
        {"empty names are names", {"", "x", ""}, 4, {"", "x"}, {0, 1, 0}},
        {"length 0", {"ignored", "ignored"}, 0, {""}, {0, 0}},
    };
    for (const auto& c : cases) {
        GroundFile file = small_ground();
        file.texture_names = c.names;
        file.name_length = c.length;
        Ground ground;
        ground.load(write_ground(file));
        EXPECT_EQ(ground.textures, c.textures) << c.name;
        EXPECT_EQ(ground.texture_slots, c.slots) << c.name;
        EXPECT_EQ(ground.cells.size(), 2u) << c.name; // the rest still lines up
    }
}

TEST(Ground, EmptyLightmapBlockAndEmptyGrid)
{
    GroundFile file = small_ground();
    // The stored bytes have to go with the count: with no tile announced, the loader would take
    // leftover bytes for the surface block. The grid becomes 0 * 1 = 0 cells.
    file.lightmap_count = 0;
    file.lightmap_bytes.clear();
    file.width = 0;
    file.cells.clear();
    Ground ground;
    ground.load(write_ground(file));
    EXPECT_TRUE(ground.lightmap_data.empty());
    EXPECT_EQ(ground.lightmap_count, 0u);
    EXPECT_EQ(ground.surfaces.size(), 3u); // read right after the 16 bytes of the block
    EXPECT_EQ(ground.textures.size(), 2u);
    EXPECT_EQ(ground.width, 0);
    EXPECT_TRUE(ground.cells.empty());
}

TEST(Ground, TileMultiplierSetsTheStoredBytes)
{
    GroundFile file = small_ground();
    file.lightmap_multiplier = 2; // two tiles' worth of bytes per announced tile
    // A 2 x 2 tile takes 16 bytes, so one tile with multiplier 2 stores 1 * 2 * 2 * 2 * 4 = 32. A
    // loader that ignored the multiplier would stop after 16 and read the later blocks from the
    // wrong place.
    file.lightmap_bytes.insert(file.lightmap_bytes.end(), 16, 9);
    Ground ground;
    ground.load(write_ground(file));
    EXPECT_EQ(ground.lightmap_data.size(), 32u);
    EXPECT_EQ(ground.cells.size(), 2u);

    file.lightmap_multiplier = 0; // tiles announced, nothing stored
    file.lightmap_bytes.clear();
    Ground empty;
    empty.load(write_ground(file));
    EXPECT_TRUE(empty.lightmap_data.empty());
    // The announced count survives although no data backs it, so code that uses lightmap_count
    // must not assume that lightmap_data is filled.
    EXPECT_EQ(empty.lightmap_count, 1u);
}

TEST(Ground, BadMagicAndCutFilesFail)
{
    const std::vector<uint8_t> valid = write_ground(small_ground());
    // n must not exceed valid.size(), since the end iterator is formed without a check.
    auto prefix = [&](size_t n) { return std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<long>(n)); };
    GroundFile wrong = small_ground();
    wrong.magic = "ZOGX";
    std::vector<uint8_t> trailing = valid;
    trailing.insert(trailing.end(), 5, 0xEE);
    GroundFile no_textures = small_ground();
    no_textures.texture_names.clear();
    // Without names the header is 26 bytes long and the lightmap block follows directly, so a cut
    // at 25 loses the last byte of the name length.
    const std::vector<uint8_t> bare = write_ground(no_textures);

    // The offsets add up the layout: 26 header bytes, three names of 80 bytes (240), 16 bytes of
    // lightmap fields, then the tile. Cut 126 falls inside the second name, cut 285 three bytes
    // into the tile, and dropping 28 bytes removes exactly the last cell.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"empty", {}, READ_ERROR},
        {"one byte", prefix(1), READ_ERROR},
        {"three bytes", prefix(3), READ_ERROR},
        {"wrong magic", write_ground(wrong), "runtime_error: GND: invalid header"},
        {"25 bytes without textures", std::vector<uint8_t>(bare.begin(), bare.begin() + 25), READ_ERROR},
        {"name cut", prefix(26 + 100), READ_ERROR},
        {"lightmap bytes cut", prefix(26 + 240 + 16 + 3), READ_ERROR},
        {"one cell short", prefix(valid.size() - 28), READ_ERROR},
        {"last field cut", prefix(valid.size() - 1), READ_ERROR},
        {"whole", valid, ""},
        {"trailing bytes", trailing, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(load_error(c.bytes), c.error) << c.name;

    // Every cut of the file fails, with the truncation error.
    for (size_t n = 0; n < valid.size(); ++n)
        ASSERT_EQ(load_error(prefix(n)), READ_ERROR) << "cut at " << n;
}

TEST(Ground, RejectsCountsTheDataCannotHold)
{
    // Each case starts from a fresh valid description, so the changed fields are the only reason
    // for the load to fail.
    auto with = [](auto change) {
        GroundFile file = small_ground();
        change(file);
        return write_ground(file);
    };
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"negative width", with([](GroundFile& f) { f.width = -2; }), "runtime_error: GND: invalid map size"},
        {"negative height", with([](GroundFile& f) { f.height = -1; }), "runtime_error: GND: invalid map size"},
        // 65536 x 65536 is 0 as a 32-bit product: it must not load as an empty grid.
        {"cell count wrapping 32 bits", with([](GroundFile& f) { f.width = 65536, f.height = 65536; }),
         "runtime_error: GND: invalid map size"},
        {"cell count past the data", with([](GroundFile& f) { f.width = 1000, f.height = 1000; }), READ_ERROR},
        {"surface count past the data", with([](GroundFile& f) { f.surface_count = 0xFFFFFFFF; }), READ_ERROR},
        {"lightmap product past 64 bits", with([](GroundFile& f) {
             f.lightmap_count = 0xFFFFFFFF;
             f.lightmap_width = 0xFFFFFFFF;
             f.lightmap_height = 0xFFFFFFFF;
             f.lightmap_multiplier = 0xFFFFFFFF;
         }),
         READ_ERROR},
        // 32-bit wrap of w * h * g would give 0 bytes; the block is not there.
        {"lightmap product wrapping 32 bits", with([](GroundFile& f) {
             f.lightmap_width = 65536;
             f.lightmap_height = 65536;
         }),
         READ_ERROR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(load_error(c.bytes), c.error) << c.name;

    // Names longer than the data: the three slots of 4 GB each are not there.
    std::vector<uint8_t> long_names = write_ground(small_ground());
    // Bytes 22 to 25 hold the name length, and 0xFF in all four reads as 4294967295 whatever the
    // byte order.
    long_names[22] = long_names[23] = long_names[24] = long_names[25] = 0xFF;
    EXPECT_EQ(load_error(long_names), READ_ERROR);

    // Empty names cost nothing, so their count is bounded on its own.
    GroundFile empty_names = small_ground();
    empty_names.name_length = 0;
    std::vector<uint8_t> bytes = write_ground(empty_names);
    // Bytes 18 to 21 hold the texture count, just before the name length.
    bytes[18] = bytes[19] = bytes[20] = bytes[21] = 0xFF; // 4 billion slots of nothing
    EXPECT_EQ(load_error(bytes), "runtime_error: GND: invalid texture count");
}

} // namespace
