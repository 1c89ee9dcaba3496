// Sprite sheet format: every version branch, zero-run frames, RGBA frames,
// the palette, recolouring, the row order, and the checks of counts and sizes against
// the bytes left. Expected pixels are written out by hand.
#include "resources/sprite.h"

#include "support/sprite_writer.h"
#include "support/thrown.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace test_support;

namespace {

using Bytes = std::vector<uint8_t>;

// These are the bare message texts. The tests put the exception type's name in front, since
// thrown() gives back "type: message". TOO_LARGE_ERROR already carries its prefix and is compared
// as it stands.
constexpr const char* READ_ERROR = "BinaryReader: read past end of data";
constexpr const char* SEEK_ERROR = "BinaryReader::seek past end";
constexpr const char* HEADER_ERROR = "SPR: invalid header";
const std::string TOO_LARGE_ERROR = "runtime_error: SPR: frames too large";

std::string read_error() { return std::string("out_of_range: ") + READ_ERROR; }

Sprite loaded(const Bytes& bytes, bool keep = false)
{
    // The value-initialisation matters: a version 1.0 sheet brings no palette, so its pixels are
    // coloured from the zeros set here. With keep false, raw_frames ends up empty, so a test that
    // looks at stored indices has to pass true.
    Sprite s{};
    s.load(bytes, keep);
    return s;
}

// Palette entries used throughout: 1 red, 2 green, 3 blue, 4 grey, 7 and 9 for the runs.
Bytes test_palette()
{
    return make_palette(
        {{1, {255, 0, 0}}, {2, {0, 255, 0}}, {3, {0, 0, 255}}, {4, {9, 8, 7}}, {7, {70, 71, 72}}, {9, {90, 91, 92}}});
}

// Expected output for one pixel each. Index 0 becomes four zero bytes, alpha included, while the
// other entries take their three colour bytes and alpha 255.
const Bytes T = {0, 0, 0, 0};         // transparent
const Bytes RED = {255, 0, 0, 255};   // palette 1
const Bytes GREEN = {0, 255, 0, 255}; // palette 2
const Bytes BLUE = {0, 0, 255, 255};  // palette 3
const Bytes GREY = {9, 8, 7, 255};    // palette 4

Bytes cat(std::initializer_list<Bytes> pixels)
{
    Bytes out;
    for (const Bytes& p : pixels)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

SprFile sheet(uint8_t major, uint8_t minor)
{
    // The palette is set for each version, though a version 1.0 file is written without it. The
    // frame counts are left to the writer unless a test sets indexed_count or rgba_count to
    // announce something other than the frames it adds.
    SprFile f;
    f.major = major;
    f.minor = minor;
    f.palette = test_palette();
    return f;
}

// ---------------------------------------------------------------------------------
// Header
// ---------------------------------------------------------------------------------

TEST(Sprite, HeaderErrors)
{
    // Data that ends too early gives the read error, while two magic bytes that are present but
    // wrong give the header error. One wrong byte is enough: both SX and AP are refused.
    EXPECT_EQ(thrown([] { loaded({}); }), read_error());
    EXPECT_EQ(thrown([] { loaded({'S'}); }), read_error()) << "one byte, even the S of the magic";
    EXPECT_EQ(thrown([] { loaded({'S', 'X', 1, 2, 0, 0}); }), std::string("runtime_error: ") + HEADER_ERROR);
    EXPECT_EQ(thrown([] { loaded({'A', 'P', 1, 2, 0, 0}); }), std::string("runtime_error: ") + HEADER_ERROR);
    EXPECT_EQ(thrown([] { loaded({'S', 'P', 0}); }), read_error());
    EXPECT_EQ(thrown([] { loaded({'S', 'P', 0, 1, 0}); }), read_error()) << "the indexed count is cut";
}

TEST(Sprite, VersionIsMajorPlusMinorTenths)
{
    struct Case {
        uint8_t major, minor;
        float version;
    };
    // EXPECT_EQ compares floats exactly, so load has to round to the same float as the literal: 3
    // and 4 must give precisely 3.4f. A change of precision or of the order of the arithmetic can
    // break this.
    const Case cases[] = {{1, 0, 1.0f}, {1, 1, 1.1f}, {1, 2, 1.2f}, {2, 0, 2.0f}, {2, 1, 2.1f}, {3, 4, 3.4f}};
    for (const Case& c : cases) {
        SprFile f = sheet(c.major, c.minor);
        EXPECT_EQ(loaded(write_spr(f)).version, c.version) << int(c.major) << "." << int(c.minor);
    }
}

// ---------------------------------------------------------------------------------
// Version branches
// ---------------------------------------------------------------------------------

TEST(Sprite, Version10HasNoPaletteAndNoRgbaCount)
{
    SprFile f = sheet(1, 0);
    f.indexed.push_back({2, 1, {0, 5}});
    const Bytes bytes = write_spr(f);
    // Magic, version and indexed count take 6 bytes, width and height 4, and the two pixels 2,
    // which makes 12.
    ASSERT_EQ(bytes.size(), 6u + 4 + 2) << "frames start at offset 6; no palette";
    const Sprite s = loaded(bytes);
    EXPECT_EQ(s.indexed_count, 1);
    EXPECT_EQ(s.rgba_count, 0);
    ASSERT_EQ(s.frames.size(), 1u);
    // A value-initialised Sprite has an all-zero palette: index 5 is opaque black.
    EXPECT_EQ(s.frames[0].rgba, cat({T, {0, 0, 0, 255}}));
    EXPECT_EQ(s.palette, (std::array<uint8_t, 1024>{}));
    EXPECT_TRUE(s.raw_frames.empty());
}

TEST(Sprite, Version11TakesThePaletteFromTheFinalBytes)
{
    SprFile f = sheet(1, 1);
    f.indexed.push_back({1, 2, {1, 2}});
    f.gap = 7; // ignored bytes between the frames and the palette
    const Bytes bytes = write_spr(f);
    // The file has 1043 bytes, so the palette starts at 1043 - 1024 = 19, while the frame ends at
    // 12. A loader that took the palette straight after the last frame would read the 7 gap bytes
    // as colours.
    ASSERT_EQ(bytes.size(), 6u + 4 + 2 + 7 + 1024);
    const Sprite s = loaded(bytes);
    EXPECT_EQ(s.rgba_count, 0);
    EXPECT_EQ(Bytes(s.palette.begin(), s.palette.end()), test_palette());
    // Rows flipped: the bottom source row (2, green) comes first.
    EXPECT_EQ(s.frames.at(0).rgba, cat({GREEN, RED}));
}

TEST(Sprite, Version12ReadsTheRgbaCountAndRgbaFrames)
{
    SprFile f = sheet(1, 2);
    f.indexed.push_back({1, 1, {3}});
    f.rgba.push_back({1, 1, {200, 1, 2, 3}});
    const Bytes bytes = write_spr(f);
    // The second count pushes the first frame from offset 6 to offset 8, which is why the later
    // size checks start with 8.
    ASSERT_EQ(bytes[6], 1) << "RGBA count at offset 6";
    const Sprite s = loaded(bytes);
    EXPECT_EQ(s.indexed_count, 1);
    EXPECT_EQ(s.rgba_count, 1);
    ASSERT_EQ(s.frames.size(), 2u);
    EXPECT_EQ(s.frames[0].rgba, BLUE);
    // File order is alpha, blue, green, red, so 200, 1, 2, 3 comes out as 3, 2, 1, 200. RGBA
    // frames follow the indexed ones in frames, so the first of them sits at index indexed_count.
    EXPECT_EQ(s.frames[1].rgba, (Bytes{3, 2, 1, 200}));
}

TEST(Sprite, Version20KeepsPlainIndexedPixels)
{
    SprFile f = sheet(2, 0);
    f.indexed.push_back({2, 2, {0, 0, 0, 4}}); // zeros are stored as they stand
    const Bytes bytes = write_spr(f);
    ASSERT_EQ(bytes.size(), 8u + 4 + 4 + 1024);
    const Sprite s = loaded(bytes, true);
    // The source rows are 0, 0 and 0, 4, and the flip puts the second one first. raw_frames keeps
    // the file's order, so the 4 is the last index there but the second pixel here.
    EXPECT_EQ(s.frames.at(0).rgba, cat({T, GREY, T, T}));
    EXPECT_EQ(s.raw_frames.at(0).pixels, (Bytes{0, 0, 0, 4}));
}

TEST(Sprite, Version21DecodesZeroRuns)
{
    SprFile f = sheet(2, 1);
    // The run of four crosses the row break: the rows are 1, 0, 0 and 0, 0, 2. Runs are counted
    // over the whole frame as one stream of pixels, not row by row.
    f.indexed.push_back({3, 2, {1, 0, 0, 0, 0, 2}});
    const Bytes bytes = write_spr(f);
    // Block: 1, (0, 4), 2 = four bytes behind the 6-byte frame header.
    ASSERT_EQ(bytes.size(), 8u + 6 + 4 + 1024);
    const Sprite s = loaded(bytes, true);
    EXPECT_EQ(s.raw_frames.at(0).pixels, (Bytes{1, 0, 0, 0, 0, 2}));
    EXPECT_EQ(s.frames.at(0).rgba, cat({T, T, GREEN, RED, T, T}));
}

// ---------------------------------------------------------------------------------
// Zero-run rule
// ---------------------------------------------------------------------------------

TEST(Sprite, ZeroRunCases)
{
    struct Case {
        const char* name;
        uint16_t width;
        Bytes block;
        Bytes indices; // expected, a 1-row frame
    };
    // A zero byte is followed by a count of zeros, and a count of 0 stands for two pixels. For 7,
    // 0, 3, 9 the 7 is copied, the zero with its count writes three zeros, and the 9 is copied:
    // five pixels. Decoding stops when the frame is full, and places the block does not reach stay
    // 0.
    const Case cases[] = {
        {"0, 0 is two pixels", 4, {0, 0, 7, 9}, {0, 0, 7, 9}},
        {"0, 1 is one pixel", 3, {0, 1, 7, 9}, {0, 7, 9}},
        {"0, 5 is five pixels", 6, {0, 5, 9}, {0, 0, 0, 0, 0, 9}},
        {"7, 0, 3, 9", 5, {7, 0, 3, 9}, {7, 0, 0, 0, 9}},
        {"a run past the end is cut", 3, {9, 0, 200}, {9, 0, 0}},
        {"0, 0 with one place left is one pixel", 3, {7, 9, 0, 0}, {7, 9, 0}},
        {"a short block leaves the rest transparent", 5, {7, 9}, {7, 9, 0, 0, 0}},
        {"a long block is cut at the frame", 2, {7, 9, 7, 7, 7}, {7, 9}},
        // The count is the next frame's first byte (its width, 1): one pixel.
        {"a zero whose count lies past the block", 3, {9, 0}, {9, 0, 0}},
    };
    for (const Case& c : cases) {
        SprFile f = sheet(2, 1);
        // with_block takes the encoded bytes as given, which allows blocks that are too short, too
        // long or end in the middle of a run.
        SprIndexedFrame frame = SprIndexedFrame::with_block(c.width, 1, c.block);
        f.indexed.push_back(frame);
        // A second frame proves that reading went on at the end of the first block.
        f.indexed.push_back({1, 1, {9}});
        const Bytes bytes = write_spr(f);
        Sprite s{};
        ASSERT_NO_THROW(s.load(bytes, true)) << c.name;
        EXPECT_EQ(s.raw_frames.at(0).pixels, c.indices) << c.name;
        // In the last case the count is read from one byte beyond the block. Only a jump to the
        // recorded end of the block, and not reading on from the current position, brings this
        // frame out as a single 9.
        EXPECT_EQ(s.raw_frames.at(1).pixels, Bytes{9}) << c.name;
    }
}

TEST(Sprite, EncodedSizeLargerThanUsedIsSkippedWhole)
{
    SprFile f = sheet(2, 1);
    // 2 pixels from the first two bytes; the other four bytes of the block are skipped.
    f.indexed.push_back(SprIndexedFrame::with_block(2, 1, Bytes{1, 2, 3, 3, 3, 3}));
    // Without the skip, the four leftover 3s would be taken for this frame's width and height, 771
    // by 771.
    f.indexed.push_back({1, 1, {4}});
    const Sprite s = loaded(write_spr(f));
    EXPECT_EQ(s.frames.at(0).rgba, cat({RED, GREEN}));
    EXPECT_EQ(s.frames.at(1).rgba, GREY);
}

TEST(Sprite, BlockEndPastTheDataThrowsTheSeekError)
{
    SprFile f = sheet(2, 1);
    // The block holds one byte but claims 60000. The only pixel decodes without trouble, so the
    // failure comes from the move to the claimed end.
    f.indexed.push_back(SprIndexedFrame::with_block(1, 1, Bytes{1}, 60000));
    EXPECT_EQ(thrown([&] { loaded(write_spr(f)); }), std::string("out_of_range: ") + SEEK_ERROR);
}

// A frame whose block claims 2000 bytes while the data ends 1024 bytes after its
// header (those bytes double as the palette).
Bytes block_past_the_end(uint16_t width, const Bytes& block)
{
    SprFile f = sheet(2, 1);
    f.indexed.push_back(SprIndexedFrame::with_block(width, 1, block, 2000));
    Bytes bytes = write_spr(f);
    // The block would end at 14 + 2000 = 2014, but only 1038 bytes remain. Keeping 1024 bytes
    // after the frame header leaves room for a palette at the end, so that the error comes from
    // the frame and not from a missing palette.
    bytes.resize(8 + 6 + 1024); // drop the palette the writer put behind the block
    return bytes;
}

TEST(Sprite, BlockRunningPastTheData)
{
    // The frame is full after 4 bytes: decoding stops, then the jump to the block's end fails.
    EXPECT_EQ(thrown([] { loaded(block_past_the_end(4, Bytes(1024, 7))); }),
              std::string("out_of_range: ") + SEEK_ERROR);
    // The frame needs more than the data holds: the read past the end fails first.
    EXPECT_EQ(thrown([] { loaded(block_past_the_end(2000, Bytes(1024, 7))); }), read_error());
    // A zero as the data's last byte has no count byte to read.
    Bytes block(1024, 7);
    // The 1023 sevens before it fill only 1023 of the 2000 pixels, so decoding is still going on
    // when it meets this zero.
    block.back() = 0;
    EXPECT_EQ(thrown([&] { loaded(block_past_the_end(2000, block)); }), read_error());
}

// ---------------------------------------------------------------------------------
// Decoding
// ---------------------------------------------------------------------------------

TEST(Sprite, IndexedRowsAreFlippedBottomFirst)
{
    // No index is 0, so both encodings describe the same pixels and one expectation serves for the
    // two versions.
    for (uint8_t minor : {0, 1}) { // plain and zero-run
        SprFile f = sheet(2, minor);
        f.indexed.push_back({2, 2, {1, 2, 3, 4}});
        const Sprite s = loaded(write_spr(f));
        EXPECT_EQ(s.frames.at(0).width, 2);
        EXPECT_EQ(s.frames.at(0).height, 2);
        EXPECT_EQ(s.frames.at(0).rgba, cat({BLUE, GREY, RED, GREEN})) << int(minor);
    }
}

TEST(Sprite, RgbaPixelsAreAbgrAndFlipped)
{
    // A pixel with alpha 0 loses its colour: 0, 255, 255, 255 comes out as four zeros. The other
    // alphas, 128, 255 and 1, are kept as stored and not forced to 255 as for indexed pixels.
    SprFile f = sheet(2, 1);
    f.rgba.push_back({2,
                      2,
                      {0, 255, 255, 255, 128, 10, 20, 30, //
                       255, 1, 2, 3, 1, 0, 0, 0}});
    const Sprite s = loaded(write_spr(f));
    ASSERT_EQ(s.frames.size(), 1u);
    EXPECT_EQ(s.frames[0].rgba, (Bytes{3, 2, 1, 255, 0, 0, 0, 1, //
                                       0, 0, 0, 0, 30, 20, 10, 128}));
}

TEST(Sprite, FramesWithoutPixelsKeepTheirPlace)
{
    // Frames without pixels still take an entry, so the numbers of the frames behind them do not
    // shift: the three indexed frames are 0 to 2 and the RGBA frames 3 to 5.
    SprFile f = sheet(2, 1);
    f.indexed.push_back({0, 5, {}});
    f.indexed.push_back({3, 0, {}});
    f.indexed.push_back({1, 1, {1}});
    f.rgba.push_back({0, 0, {}});
    f.rgba.push_back({-2, -1, Bytes(8, 9)}); // both negative: 8 bytes read, nothing decoded
    f.rgba.push_back({1, 1, {255, 0, 0, 1}});
    const Sprite s = loaded(write_spr(f));
    ASSERT_EQ(s.frames.size(), 6u);
    EXPECT_EQ(s.frames[0].width, 0);
    EXPECT_EQ(s.frames[0].height, 5);
    EXPECT_TRUE(s.frames[0].rgba.empty());
    EXPECT_EQ(s.frames[1].width, 3);
    EXPECT_TRUE(s.frames[1].rgba.empty());
    EXPECT_EQ(s.frames[2].rgba, RED);
    EXPECT_TRUE(s.frames[3].rgba.empty());
    EXPECT_EQ(s.frames[4].width, -2);
    EXPECT_EQ(s.frames[4].height, -1);
    EXPECT_TRUE(s.frames[4].rgba.empty());
    // This frame is right only if the one before it used up its bytes: -2 × -1 is 2 pixels, or 8
    // bytes. Skipping a frame with negative sides without reading them would start this one at the
    // wrong offset.
    EXPECT_EQ(s.frames[5].rgba, (Bytes{1, 0, 0, 255}));
}

TEST(Sprite, PaletteFourthByteIsIgnored)
{
    SprFile f = sheet(2, 1);
    // Entries are four bytes wide, so this is the last byte of entry 1. If it served as alpha, the
    // pixel would end in 17 instead of 255.
    f.palette[1 * 4 + 3] = 17;
    f.indexed.push_back({1, 1, {1}});
    EXPECT_EQ(loaded(write_spr(f)).frames.at(0).rgba, RED);
}

TEST(Sprite, LoadReplacesAnEarlierSheet)
{
    SprFile big = sheet(2, 1);
    for (int i = 0; i < 4; ++i)
        big.indexed.push_back({1, 1, {1}});
    SprFile small = sheet(1, 2);
    small.rgba.push_back({1, 1, {9, 3, 2, 1}});
    Sprite s{};
    // Both loads go into the same object. If the second one appended, there would be five frames
    // instead of one.
    s.load(write_spr(big), true);
    s.load(write_spr(small), true);
    EXPECT_EQ(s.version, 1.2f);
    EXPECT_EQ(s.indexed_count, 0);
    EXPECT_EQ(s.rgba_count, 1);
    ASSERT_EQ(s.frames.size(), 1u);
    // The only frame is an RGBA one, yet it has an entry here: raw_frames is as long as frames, so
    // one index serves for both.
    ASSERT_EQ(s.raw_frames.size(), 1u);
    EXPECT_EQ(s.frames[0].rgba, (Bytes{1, 2, 3, 9}));
}

// ---------------------------------------------------------------------------------
// Recolouring
// ---------------------------------------------------------------------------------

SprFile recolour_sheet()
{
    // Frame 0 puts a colour beside a transparent pixel, frame 1 uses a single index twice, and
    // frame 2 is RGBA with bytes that could be mistaken for indices.
    SprFile f = sheet(2, 1);
    f.indexed.push_back({2, 1, {1, 0}});
    f.indexed.push_back({1, 2, {3, 3}});
    f.rgba.push_back({1, 1, {255, 3, 3, 3}});
    return f;
}

TEST(Sprite, ReapplyPaletteRedecodesKeptIndexedFrames)
{
    Sprite s = loaded(write_spr(recolour_sheet()), true);
    ASSERT_EQ(s.raw_frames.size(), 3u);
    const Bytes other = make_palette({{1, {11, 12, 13}}, {3, {31, 32, 33}}});
    // The new palette is stored first of all in s.palette and also drives a new decode of the kept
    // indices. Index 0 stays transparent under it.
    s.reapply_palette(other.data());
    EXPECT_EQ(Bytes(s.palette.begin(), s.palette.end()), other);
    EXPECT_EQ(s.frames[0].rgba, cat({{11, 12, 13, 255}, T}));
    EXPECT_EQ(s.frames[1].rgba, cat({{31, 32, 33, 255}, {31, 32, 33, 255}}));
    EXPECT_EQ(s.frames[2].rgba, (Bytes{3, 3, 3, 255})) << "RGBA frames are not touched";

    // The copy is needed to show that a null palette changes neither the stored palette nor the
    // decoded pixels.
    const Sprite before = s;
    s.reapply_palette(nullptr);
    EXPECT_EQ(s.palette, before.palette);
    EXPECT_EQ(s.frames[0].rgba, before.frames[0].rgba);
}

TEST(Sprite, ReapplyPaletteWithoutKeptFramesOnlyReplacesThePalette)
{
    Sprite s = loaded(write_spr(recolour_sheet()), false);
    EXPECT_TRUE(s.raw_frames.empty());
    EXPECT_EQ(s.raw_frames.capacity(), 0u) << "storage released";
    const Bytes other = make_palette({{1, {11, 12, 13}}});
    s.reapply_palette(other.data());
    EXPECT_EQ(Bytes(s.palette.begin(), s.palette.end()), other);
    // With the indices gone there is nothing to decode again, so the pixels keep the old red
    // although the palette now has another colour for entry 1.
    EXPECT_EQ(s.frames[0].rgba, cat({RED, T}));
}

TEST(Sprite, DecodePaletteFrameUsesTheCurrentPalette)
{
    Sprite s = loaded(write_spr(recolour_sheet()), true);
    // Writing to the palette does not change decoded pixels by itself. This sets the red byte of
    // entry 3, so 0, 0, 255 becomes 77, 0, 255 once frame 1 is decoded again.
    s.palette[3 * 4 + 0] = 77;
    s.decode_palette_frame(1);
    EXPECT_EQ(s.frames[1].rgba, cat({{77, 0, 255, 255}, {77, 0, 255, 255}}));
    EXPECT_EQ(s.frames[0].rgba, cat({RED, T})) << "only frame 1";
    s.decode_palette_frame(99); // not held: nothing happens
}

TEST(Sprite, UsedPaletteIndices)
{
    const Sprite dropped = loaded(write_spr(recolour_sheet()), false);
    // Without kept indices the answer is all false, even though the sheet does use entries. A
    // caller that wants real answers has to load with keep set.
    EXPECT_EQ(dropped.used_palette_indices(), std::vector<bool>(256, false));

    const Sprite kept = loaded(write_spr(recolour_sheet()), true);
    // The RGBA frame contains the byte 255, so counting its bytes would wrongly set entry 255.
    std::vector<bool> expected(256, false);
    expected[0] = expected[1] = expected[3] = true; // the RGBA frame's bytes do not count
    EXPECT_EQ(kept.used_palette_indices(), expected);
}

// ---------------------------------------------------------------------------------
// Hostile counts and sizes: refused before anything is allocated
// ---------------------------------------------------------------------------------

TEST(Sprite, CountsAndSizesAreCheckedAgainstTheBytesLeft)
{
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        std::string error;
    };
    const Case cases[] = {
        {"indexed count 65535 in a small file",
         [] {
             // One frame is present while the count field announces 65535. Their 6-byte headers
             // alone would take 393,210 bytes, far more than this file holds.
             SprFile f = sheet(2, 1);
             f.indexed.push_back({1, 1, {1}});
             f.indexed_count = 65535;
             return write_spr(f);
         },
         read_error()},
        {"RGBA count 65535 in a small file",
         [] {
             SprFile f = sheet(2, 1);
             f.rgba_count = 65535;
             return write_spr(f);
         },
         read_error()},
        {"version 1.0 indexed count without frames",
         [] {
             // A version 1.0 file has no palette behind the frames, so the data ends right after
             // the count and even two frames cannot fit.
             SprFile f = sheet(1, 0);
             f.indexed_count = 2;
             return write_spr(f);
         },
         read_error()},
        {"plain frame larger than the data",
         [] {
             // The product is 4,294,836,225 pixels, which is beyond a signed 32-bit integer. The
             // size has to be worked out in a wider type, or it could wrap and pass the check.
             SprFile f = sheet(2, 0);
             f.indexed.push_back({65535, 65535, {}});
             return write_spr(f);
         },
         read_error()},
        {"zero-run frame above the sheet's pixel cap",
         [] {
             // The bytes left put no bound on a zero-run frame, because a short block is legal for
             // a large one. That is why a pixel cap exists beside the data check, with an error of
             // its own.
             SprFile f = sheet(2, 1);
             f.indexed.push_back(SprIndexedFrame::with_block(65535, 65535, Bytes{0, 255, 0, 255}));
             return write_spr(f);
         },
         TOO_LARGE_ERROR},
        {"zero-run frames together above the sheet's pixel cap",
         [] {
             // The cap applies to the sum over the sheet. One frame has 4,194,240 pixels, eight
             // have 33,553,920 and nine have 37,748,160, so this case only holds while the cap
             // lies between the last two.
             SprFile f = sheet(2, 1);
             // 8 × 65535 × 64 pixels stay under the cap, the ninth frame passes it.
             for (int i = 0; i < 9; ++i)
                 f.indexed.push_back(SprIndexedFrame::with_block(65535, 64, Bytes{0}));
             return write_spr(f);
         },
         TOO_LARGE_ERROR},
        {"RGBA frame with one negative dimension",
         [] {
             // Here the product is negative, -2 pixels, and the frame is refused. Two negative
             // sides give a positive product and are accepted, as in
             // FramesWithoutPixelsKeepTheirPlace.
             SprFile f = sheet(2, 1);
             f.rgba.push_back({-1, 2, Bytes(8, 1)});
             return write_spr(f);
         },
         read_error()},
        {"RGBA frame larger than the data",
         [] {
             SprFile f = sheet(2, 1);
             // 32767 × 32767 × 4 is 4,294,705,156 bytes, again too large for a signed 32-bit
             // integer.
             f.rgba.push_back({32767, 32767, {}});
             return write_spr(f);
         },
         read_error()},
        {"palette version shorter than the palette", [] { return Bytes{'S', 'P', 1, 1, 0, 0}; }, read_error()},
    };
    for (const Case& c : cases) {
        // The sprite lives outside the lambda so that what the failed load left behind can still
        // be measured below.
        Sprite s{};
        EXPECT_EQ(thrown([&] { s.load(c.make(), true); }), c.error) << c.name;
        // Nothing was sized from a count that the data cannot hold, nor past the cap.
        EXPECT_LE(s.raw_frames.size(), 9u) << c.name;
        uint64_t pixels = 0;
        for (const Sprite::RawFrame& raw : s.raw_frames)
            pixels += raw.pixels.size();
        EXPECT_LE(pixels, Sprite::MAX_SHEET_PIXELS) << c.name;
    }
}

TEST(Sprite, AZeroRunBlockFarShorterThanItsFrameLeavesTheRestTransparent)
{
    // One byte for 256 pixels: a zero (whose count is the next frame's first byte), then
    // nothing. The next frame proves reading went on after the block.
    SprFile f = sheet(2, 1);
    f.indexed.push_back(SprIndexedFrame::with_block(16, 16, Bytes{0}));
    f.indexed.push_back({1, 1, {1}});
    const Sprite s = loaded(write_spr(f), true);
    ASSERT_EQ(s.frames.size(), 2u);
    EXPECT_EQ(s.raw_frames[0].pixels, Bytes(256, 0));
    EXPECT_EQ(s.frames[0].rgba, Bytes(256 * 4, 0));
    EXPECT_EQ(s.frames[1].rgba, RED);

    // A one-pixel block colours the bottom-left corner of the flipped image only.
    f.indexed[0] = SprIndexedFrame::with_block(16, 16, Bytes{3});
    const Sprite coloured = loaded(write_spr(f));
    Bytes expected(256 * 4, 0);
    // The first source pixel lands in the last output row, at byte 15 × 16 × 4 = 960, because rows
    // are written bottom first.
    std::copy(BLUE.begin(), BLUE.end(), expected.begin() + 15 * 16 * 4);
    EXPECT_EQ(coloured.frames.at(0).rgba, expected);
}

} // namespace
