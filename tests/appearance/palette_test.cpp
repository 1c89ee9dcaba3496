// Palette channels (detection on hand-built 1,024-byte palettes, body and hair
// recolouring, the hair channel of each style) and the pixel helpers (premultiplied
// alpha, the feet row), the feet row also on frames made by the sprite reader.
#include "appearance/palette_channels.h"
#include "appearance/sprite_sheet.h"

#include "resources/sprite.h"
#include "support/sprite_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Palette = std::array<uint8_t, 1024>;

struct Entry {
    int index;
    uint8_t r, g, b;
};

// A palette of the given entries (alpha 255 on each), and the used flags of those entries.
Palette palette_of(std::initializer_list<Entry> entries, std::vector<bool>* used = nullptr)
{
    Palette p{};
    if (used)
        used->assign(256, false);
    for (const Entry& e : entries) {
        p[e.index * 4 + 0] = e.r;
        p[e.index * 4 + 1] = e.g;
        p[e.index * 4 + 2] = e.b;
        p[e.index * 4 + 3] = 255;
        if (used)
            (*used)[e.index] = true;
    }
    return p;
}

// The channels' index lists, e.g. "[10 11 12][20 21]".
std::string groups(const std::vector<BodyPalChannel>& channels)
{
    std::string out;
    for (const BodyPalChannel& c : channels) {
        out += "[";
        for (size_t i = 0; i < c.indices.size(); ++i)
            out += (i ? " " : "") + std::to_string(c.indices[i]);
        out += "]";
    }
    return out;
}

std::array<int, 4> entry(const Palette& p, int i) { return {p[i * 4], p[i * 4 + 1], p[i * 4 + 2], p[i * 4 + 3]}; }

BodyPalChannel channel(std::vector<uint8_t> indices, int r, int g, int b, int bright)
{
    BodyPalChannel c;
    c.indices = std::move(indices);
    c.off_r = r;
    c.off_g = g;
    c.off_b = b;
    c.off_bright = bright;
    return c;
}

} // namespace

// ---------------------------------------------------------------------------------
// Detection
// ---------------------------------------------------------------------------------

TEST(DetectPaletteChannels, Grouping)
{
    struct Case {
        const char* what;
        std::vector<Entry> entries; // all used
        std::string want;
    };
    const std::vector<Case> cases = {
        {"near black left out", {{10, 0, 0, 7}, {11, 0, 0, 8}, {12, 0, 0, 9}}, "[11 12]"},
        {"entry 0 never joins", {{0, 100, 100, 100}, {1, 100, 100, 100}, {2, 100, 100, 100}}, "[1 2]"},
        {"close neighbours", {{10, 50, 50, 50}, {11, 52, 50, 50}, {12, 54, 50, 50}}, "[10 11 12]"},
        {"index gap of 3 opens a group", {{10, 50, 50, 50}, {11, 52, 50, 50}, {14, 54, 50, 50}}, "[10 11]"},
        {"index gap of 2 stays", {{10, 50, 50, 50}, {12, 52, 50, 50}}, "[10 12]"},
        {"distance 90 stays", {{20, 10, 50, 50}, {21, 100, 50, 50}}, "[20 21]"},
        {"distance 91 splits", {{20, 10, 50, 50}, {21, 101, 50, 50}}, ""},
        {"compared with the one before, not the first",
         {{40, 0, 0, 50}, {41, 0, 80, 50}, {42, 0, 160, 50}},
         "[40 41 42]"},
        {"largest first, equal sizes in palette order",
         {{10, 50, 50, 50},
          {11, 50, 50, 50},
          {20, 90, 90, 90},
          {21, 90, 90, 90},
          {22, 90, 90, 90},
          {30, 200, 0, 0},
          {31, 200, 0, 0}},
         "[20 21 22][10 11][30 31]"},
    };
    for (const Case& c : cases) {
        Palette p{};
        std::vector<bool> used(256, false);
        for (const Entry& e : c.entries) {
            p[e.index * 4] = e.r;
            p[e.index * 4 + 1] = e.g;
            p[e.index * 4 + 2] = e.b;
            used[e.index] = true;
        }
        EXPECT_EQ(groups(detect_palette_channels(p.data(), used)), c.want) << c.what;
    }
}

TEST(DetectPaletteChannels, UsedFlagsAndColour)
{
    std::vector<bool> used;
    Palette p = palette_of({{5, 10, 20, 30}, {6, 11, 21, 31}, {7, 12, 22, 32}}, &used);
    used[7] = false; // present in the palette, used by no frame
    const std::vector<BodyPalChannel> channels = detect_palette_channels(p.data(), used);
    ASSERT_EQ(groups(channels), "[5 6]");
    // Means 10.5, 20.5 and 30.5 truncated, 255 on top.
    EXPECT_EQ(channels[0].color, 10u | 20u << 8 | 30u << 16 | 255u << 24);
    EXPECT_EQ(channels[0].off_r | channels[0].off_g | channels[0].off_b | channels[0].off_bright, 0);

    // Fewer than 256 flags: the missing ones count as clear.
    EXPECT_EQ(groups(detect_palette_channels(p.data(), std::vector<bool>(6, true))), "");
    EXPECT_TRUE(detect_palette_channels(p.data(), {}).empty());
}

TEST(DetectPaletteChannels, ManyChannelsLargestFirst)
{
    // 20 channels of sizes 2 and 3, far apart in colour: more than the insertion sort's 16.
    Palette p{};
    std::vector<bool> used(256, false);
    int index = 1;
    for (int c = 0; c < 20; ++c) {
        const int size = c % 3 == 0 ? 3 : 2;
        for (int k = 0; k < size; ++k, ++index) {
            p[index * 4] = static_cast<uint8_t>(c % 2 ? 250 : 20);
            p[index * 4 + 1] = 100;
            used[index] = true;
        }
    }
    const std::vector<BodyPalChannel> channels = detect_palette_channels(p.data(), used);
    ASSERT_EQ(channels.size(), 20u);
    for (size_t i = 0; i < channels.size(); ++i)
        EXPECT_EQ(channels[i].indices.size(), i < 7 ? 3u : 2u) << i;
}

// Past 16 channels, channels of equal size come in the order the unstable sort leaves them,
// and that order decides which of a character's twelve offsets recolours which entries. A body
// sheet whose frame uses 25 channels of the sizes below (in palette order, each a run of
// entries of one colour, neighbours far apart), recoloured with green offset k + 1 on the k-th
// channel: the entries of the first twelve channels in that order turn greener by their step,
// the rest keep their colour.
TEST(DetectPaletteChannels, PastSixteenChannelsTheSortsOrderPicksTheRecolouredEntries)
{
    const size_t SIZES[25] = {4, 2, 3, 2, 2, 4, 2, 3, 2, 2, 2, 3, 2, 2, 4, 2, 2, 3, 2, 2, 2, 3, 2, 2, 2};
    // Channels by place in the palette, in the order detected: the steps of the introsort
    // (median-of-three partitions down to 16, then the insertion sort) on these sizes, largest
    // first.
    const size_t ORDER[25] = {5, 0, 14, 2, 21, 7, 11, 17, 12, 24, 23, 22, 20, 19, 18, 16, 15, 13, 10, 9, 8, 6, 4, 3, 1};
    std::vector<uint8_t> palette(1024, 0);
    std::vector<uint8_t> pixels;
    size_t first[25];
    uint8_t index = 1;
    for (size_t c = 0; c < 25; ++c) {
        first[c] = index;
        for (size_t k = 0; k < SIZES[c]; ++k, ++index) {
            palette[index * 4] = c % 2 ? 200 : 20;
            palette[index * 4 + 1] = 100;
            palette[index * 4 + 2] = static_cast<uint8_t>(c);
            pixels.push_back(index);
        }
    }
    fixtures::SprFile file;
    file.indexed.emplace_back(static_cast<uint16_t>(pixels.size()), 1, pixels);
    file.palette = palette;
    Sprite sheet;
    sheet.load(fixtures::write_spr(file), true);

    const std::vector<BodyPalChannel> channels =
        detect_palette_channels(sheet.palette.data(), sheet.used_palette_indices());
    ASSERT_EQ(channels.size(), 25u);
    for (size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(channels[i].indices.front(), first[ORDER[i]]) << "channel " << i;
        EXPECT_EQ(channels[i].indices.size(), SIZES[ORDER[i]]) << "channel " << i;
    }

    Entity::Palette offsets{};
    for (size_t k = 0; k < offsets.size(); ++k)
        offsets[k].g = static_cast<int8_t>(k + 1);
    const std::array<uint8_t, 1024> body = body_palette_of(sheet, offsets);
    for (size_t i = 0; i < 25; ++i) {
        const size_t c = ORDER[i];
        const int want_green = i < 12 ? 100 + 5 * static_cast<int>(i + 1) : 100;
        for (size_t k = 0; k < SIZES[c]; ++k) {
            const size_t e = first[c] + k;
            EXPECT_EQ(body[e * 4 + 1], want_green) << "entry " << e << " of channel " << c << ", detected " << i;
            EXPECT_EQ(body[e * 4], palette[e * 4]) << "entry " << e;
        }
    }
}

// ---------------------------------------------------------------------------------
// Recolouring
// ---------------------------------------------------------------------------------

TEST(ApplyBodyPalette, OffsetsClampAndSource)
{
    Palette src = palette_of({{1, 230, 20, 100}, {2, 100, 100, 100}, {3, 40, 40, 40}, {5, 10, 10, 10}});
    src[1 * 4 + 3] = 77; // alpha is never touched
    Palette dst{};
    const std::vector<BodyPalChannel> channels = {
        channel({1}, 8, -8, 0, -1), // red 230 + 40 - 5 clamps at 255; green 20 - 40 - 5 at 0
        channel({2}, 0, 0, 0, 0),   // all zero: left alone
        channel({3}, 1, 0, 0, 0),   // the same entry in two channels: the later one wins,
        channel({3}, 2, 0, 0, 0),   // computed from src, not from the earlier result
    };
    apply_body_palette_channels(src.data(), dst.data(), channels);
    EXPECT_EQ(entry(dst, 1), (std::array<int, 4>{255, 0, 95, 77}));
    EXPECT_EQ(entry(dst, 2), entry(src, 2));
    EXPECT_EQ(entry(dst, 3), (std::array<int, 4>{50, 40, 40, 255}));
    EXPECT_EQ(entry(dst, 5), entry(src, 5)); // in no channel
    apply_body_palette_channels(src.data(), dst.data(), {});
    EXPECT_EQ(dst, src);
}

TEST(ApplyHairPalette, ChannelChoiceAndLuminance)
{
    const Palette src = palette_of({{1, 255, 255, 255}, {2, 255, 255, 255}, {3, 200, 100, 50}, {4, 200, 100, 50}});
    struct Case {
        const char* what;
        std::vector<BodyPalChannel> channels;
        int which;
        std::array<int, 4> e1, e3; // entries 1 and 3 afterwards
    };
    const std::array<int, 4> WHITE = {255, 255, 255, 255};
    const std::array<int, 4> ORANGE = {200, 100, 50, 255};
    const std::vector<Case> cases = {
        {"white with (-4, 0, 2)", {channel({1, 2}, -4, 0, 2, 0)}, 0, {235, 255, 255, 255}, ORANGE},
        {"which 1 with one channel takes channel 0", {channel({1, 2}, -4, 0, 2, 0)}, 1, {235, 255, 255, 255}, ORANGE},
        {"which 1 with two channels: channel 1 with channel 0's offsets",
         {channel({1, 2}, -4, 0, 2, 0), channel({3, 4}, 9, 9, 9, 9)},
         1,
         WHITE,
         {104, 124, 134, 255}},
        {"which 0 with two channels",
         {channel({1, 2}, -4, 0, 2, 0), channel({3, 4}, 9, 9, 9, 9)},
         0,
         {235, 255, 255, 255},
         ORANGE},
        {"brightness alone turns grey", {channel({3, 4}, 0, 0, 0, 7)}, 0, WHITE, {124, 124, 124, 255}},
        {"channel 0 all zero: unchanged", {channel({1, 2}, 0, 0, 0, 0), channel({3, 4}, 9, 9, 9, 9)}, 1, WHITE, ORANGE},
        {"no channels", {}, 1, WHITE, ORANGE},
    };
    for (const Case& c : cases) {
        Palette dst{};
        apply_hair_palette_channels(src.data(), dst.data(), c.channels, c.which);
        EXPECT_EQ(entry(dst, 1), c.e1) << c.what;
        EXPECT_EQ(entry(dst, 3), c.e3) << c.what;
    }
}

TEST(HairColorChannel, Styles)
{
    const std::vector<int> second = {2, 5, 6, 8, 9, 10, 13, 14, 16, 17, 18, 19, 22, 27, 32, 33, 34, 37, 39};
    for (int style = 0; style <= 45; ++style) {
        const bool listed = std::find(second.begin(), second.end(), style) != second.end();
        EXPECT_EQ(hair_color_channel(static_cast<uint16_t>(style)), listed ? 1 : 0) << style;
    }
    EXPECT_EQ(hair_color_channel(65535), 0);
}

// ---------------------------------------------------------------------------------
// Pixels
// ---------------------------------------------------------------------------------

TEST(SpriteBleedAlpha, Premultiplies)
{
    std::vector<uint8_t> px = {200, 100, 50, 128, 200, 100, 50, 0, 200, 100, 50, 255, 255, 255, 255, 1};
    sprite_bleed_alpha(px.data(), 2, 2);
    EXPECT_EQ(px, (std::vector<uint8_t>{100, 50, 25, 128, 0, 0, 0, 0, 200, 100, 50, 255, 1, 1, 1, 1}));
    // Nothing to do, and nothing touched.
    std::vector<uint8_t> keep = {9, 9, 9, 9};
    sprite_bleed_alpha(keep.data(), 0, 1);
    sprite_bleed_alpha(keep.data(), 1, -1);
    sprite_bleed_alpha(nullptr, 1, 1);
    EXPECT_EQ(keep, (std::vector<uint8_t>{9, 9, 9, 9}));
}

namespace {

// A width × height frame whose given rows hold n pixels of the given alpha.
std::vector<uint8_t> frame_with(int width, int height, std::initializer_list<std::pair<int, int>> rows_counts,
                                uint8_t alpha = 255)
{
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4, 0);
    for (const auto& [row, count] : rows_counts)
        for (int x = 0; x < count; ++x)
            px[(static_cast<size_t>(row) * width + x) * 4 + 3] = alpha;
    return px;
}

float feet(const std::vector<uint8_t>& px, int width, int height)
{
    return compute_sprite_v_feet(px.data(), width, height, FEET_SHARE, FEET_ALPHA_BOUND);
}

} // namespace

TEST(ComputeSpriteVFeet, RowsAndThresholds)
{
    struct Case {
        const char* what;
        int width, height;
        std::vector<uint8_t> px;
        float want;
    };
    const std::vector<Case> cases = {
        {"three pixels in row 4 of 20 x 10", 20, 10, frame_with(20, 10, {{4, 3}}), 0.4f},
        {"two pixels are too few", 20, 10, frame_with(20, 10, {{4, 2}}), 0.0f},
        {"first row qualifies", 20, 10, frame_with(20, 10, {{0, 5}, {4, 5}}), 0.0f},
        {"row 30 of 40", 10, 40, frame_with(10, 40, {{29, 2}, {30, 3}}), 0.75f},
        {"width 33 needs 3", 33, 4, frame_with(33, 4, {{2, 3}}), 0.5f},
        {"width 34 needs 4", 34, 4, frame_with(34, 4, {{1, 3}, {2, 4}}), 0.5f},
        {"width 30 needs 3", 30, 4, frame_with(30, 4, {{3, 3}}), 0.75f},
        {"width 100 needs 12", 100, 4, frame_with(100, 4, {{1, 11}, {2, 12}}), 0.5f},
        {"width 255 needs 30", 255, 4, frame_with(255, 4, {{1, 29}, {3, 30}}), 0.75f},
        {"alpha 200 counts", 20, 10, frame_with(20, 10, {{5, 3}}, 200), 0.5f},
        {"alpha 199 does not", 20, 10, frame_with(20, 10, {{5, 3}}, 199), 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(feet(c.px, c.width, c.height), c.want) << c.what;
    EXPECT_EQ(compute_sprite_v_feet(nullptr, 4, 4, FEET_SHARE, FEET_ALPHA_BOUND), 0.0f);
    std::vector<uint8_t> px = frame_with(4, 4, {{0, 4}});
    EXPECT_EQ(compute_sprite_v_feet(px.data(), 0, 4, FEET_SHARE, FEET_ALPHA_BOUND), 0.0f);
    EXPECT_EQ(compute_sprite_v_feet(px.data(), 4, -1, FEET_SHARE, FEET_ALPHA_BOUND), 0.0f);
}

TEST(ComputeSpriteVFeet, AgreesWithTheSpriteReader)
{
    // 4 wide, 4 high, written top row first: only the top row is opaque. The reader
    // keeps rows bottom-up, so the feet row is 3 of 4; a bottom-only figure stands at 0.
    test_support::SprFile spr;
    spr.indexed.push_back({4, 4, {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
    spr.indexed.push_back({4, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}});
    spr.palette = test_support::make_palette({{1, {255, 0, 0}}});
    Sprite sprite;
    sprite.load(test_support::write_spr(spr), false);
    ASSERT_EQ(sprite.frames.size(), 2u);
    EXPECT_FLOAT_EQ(feet(sprite.frames[0].rgba, 4, 4), 0.75f);
    EXPECT_FLOAT_EQ(feet(sprite.frames[1].rgba, 4, 4), 0.0f);
}
