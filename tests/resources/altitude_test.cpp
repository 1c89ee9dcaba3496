/*
 * Checks the altitude grid loader by writing small maps to bytes, loading them and comparing size,
 * heights and flags. The tests describe a map as an AltitudeFile, change the fields of interest
 * and pass it through write_altitude. Failures are compared as text through load_error, which
 * tells a rejected header or size from data that runs out. A load must either replace the whole
 * grid or leave the earlier one as it was. The last test covers the picture helpers in the test
 * support code.
 */
#include "resources/altitude.h"

#include "support/map_writer.h"
#include "support/thrown.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using test_support::AltitudeCellRecord;
using test_support::AltitudeFile;
using test_support::write_altitude;

// Part of exact string comparisons, so it has to match the reader's message letter for letter.
constexpr const char* READ_ERROR = "BinaryReader: read past end of data";

// The text of the exception load throws, prefixed with its kind; "" when none.
std::string load_error(Altitude& grid, const std::vector<uint8_t>& bytes)
{
    // The grid belongs to the caller, who can look at what a failed load left in it.
    return test_support::thrown([&] { grid.load(bytes); });
}

std::string load_error(const std::vector<uint8_t>& bytes)
{
    Altitude grid;
    return load_error(grid, bytes);
}

// The cell list is sized from the product of both sides, so neither may be negative. Tests for bad
// sizes start from an empty map and set the fields afterwards.
AltitudeFile sized(int32_t width, int32_t height, uint32_t type = 0)
{
    AltitudeFile file;
    file.width = width;
    file.height = height;
    file.cells.assign(static_cast<size_t>(width) * static_cast<size_t>(height), AltitudeCellRecord{{}, type});
    return file;
}

TEST(Altitude, LoadsHeaderCellsAndScaledHeights)
{
    AltitudeFile file = sized(3, 2);
    file.major = 1;
    file.minor = 5;
    // Cells are stored row by row, so (1, 1) in a map 3 wide is 1 + 1 * 3 = 4.
    file.cells[4] = {{10.0f, -5.0f, 0.5f, 0.0f}, 3}; // the cell (1, 1)
    file.cells[5].type = 1;

    Altitude grid;
    grid.load(write_altitude(file));
    EXPECT_FLOAT_EQ(grid.version, 1.5f);
    EXPECT_EQ(grid.width, 3);
    EXPECT_EQ(grid.height, 2);
    ASSERT_EQ(grid.cells.size(), 6u);
    const Altitude::Cell& c = grid.cells[1 + 1 * 3];
    // Stored heights are divided by 5: 10 becomes 2, -5 becomes -1 and 0.5 becomes 0.1.
    EXPECT_FLOAT_EQ(c.heights[0], 2.0f);
    EXPECT_FLOAT_EQ(c.heights[1], -1.0f); // no change of sign
    EXPECT_FLOAT_EQ(c.heights[2], 0.1f);
    EXPECT_FLOAT_EQ(c.heights[3], 0.0f);
    EXPECT_EQ(c.flags, 0x0E);
    EXPECT_EQ(grid.cells[0].flags, 0x0A);
    EXPECT_EQ(grid.cells[5].flags, 0x01);
}

TEST(Altitude, VersionIsMajorPlusMinorTenths)
{
    const struct {
        uint8_t major, minor;
        float version;
    } cases[] = {{1, 2, 1.2f}, {2, 0, 2.0f}, {1, 5, 1.5f}, {7, 9, 7.9f}};
    for (const auto& c : cases) {
        AltitudeFile file;
        file.major = c.major;
        file.minor = c.minor;
        Altitude grid;
        grid.load(write_altitude(file));
        // Exact equality, so major and minor have to combine to the very float that the literal
        // names.
        EXPECT_EQ(grid.version, c.version) << int(c.major) << "." << int(c.minor);
    }
}

TEST(Altitude, FlagsFollowTheTypeTable)
{
    // Types beyond the table, here 7, 255 and the largest 32-bit value, get the same flags as type
    // 1. The last one also shows that the type must not be used unchecked as an index.
    const struct {
        uint32_t type;
        uint8_t flags;
    } cases[] = {{0, 0x0A}, {1, 0x01}, {2, 0x0A}, {3, 0x0E},   {4, 0x0A},
                 {5, 0x08}, {6, 0x0A}, {7, 0x01}, {255, 0x01}, {0xFFFFFFFF, 0x01}};
    // One row with a cell for each case, so the cell index is also the case index.
    AltitudeFile file = sized(static_cast<int32_t>(std::size(cases)), 1);
    for (size_t i = 0; i < std::size(cases); ++i)
        file.cells[i].type = cases[i].type;
    Altitude grid;
    grid.load(write_altitude(file));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(grid.cells[i].flags, cases[i].flags) << "type " << cases[i].type;
}

TEST(Altitude, EmptyGridKeepsItsSize)
{
    // A size with a zero side is valid. The other side must still be kept, although there are no
    // cells.
    for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
        Altitude grid;
        grid.load(write_altitude(sized(w, h)));
        EXPECT_EQ(grid.width, w);
        EXPECT_EQ(grid.height, h);
        EXPECT_TRUE(grid.cells.empty());
    }
}

TEST(Altitude, BadMagicAndCutFilesFail)
{
    // The file has a header of 14 bytes and four cells of 20, each with four floats and a type, 94
    // bytes in all. The cuts below are chosen from these sizes.
    const std::vector<uint8_t> valid = write_altitude(sized(2, 2));
    auto prefix = [&](size_t n) { return std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<long>(n)); };
    AltitudeFile wrong = sized(2, 2);
    // Only the magic differs from a valid file, so nothing else can cause the error. The four-byte
    // case below shows that the magic is checked before more is read.
    wrong.magic = "ZOAX";
    std::vector<uint8_t> trailing = valid;
    trailing.insert(trailing.end(), {1, 2, 3});

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {"empty", {}, std::string("out_of_range: ") + READ_ERROR},
        {"three bytes", prefix(3), std::string("out_of_range: ") + READ_ERROR},
        {"magic only", prefix(4), std::string("out_of_range: ") + READ_ERROR},
        {"wrong magic", write_altitude(wrong), "runtime_error: GAT: invalid header"},
        {"wrong four bytes", {'A', 'B', 'C', 'D'}, "runtime_error: GAT: invalid header"},
        {"header cut", prefix(13), std::string("out_of_range: ") + READ_ERROR},
        {"one cell short", prefix(valid.size() - 20), std::string("out_of_range: ") + READ_ERROR},
        {"last field cut", prefix(valid.size() - 1), std::string("out_of_range: ") + READ_ERROR},
        {"whole", valid, ""},
        {"trailing bytes", trailing, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(load_error(c.bytes), c.error) << c.name;
}

TEST(Altitude, RejectsSizesTheDataCannotHold)
{
    AltitudeFile negative_width = sized(0, 0);
    negative_width.width = -1;
    negative_width.height = -1; // the product alone would be 1
    // One cell is present to match the product of -1 and -1, so only a check of each side can
    // reject this file.
    negative_width.cells.resize(1);
    AltitudeFile negative_height = sized(0, 0);
    negative_height.width = 4;
    negative_height.height = -2;
    AltitudeFile too_many = sized(0, 0);
    too_many.width = 65536;
    too_many.height = 65536; // wraps to 0 in 32 bits
    // Here the size itself is acceptable: 1600000000 cells of 20 bytes. That is why a read error
    // is expected and not the invalid size error.
    AltitudeFile huge = sized(0, 0);
    huge.width = 40000;
    huge.height = 40000; // fits in 32 bits, but 32 GB of records are not there

    const struct {
        const char* name;
        AltitudeFile file;
        std::string error;
    } cases[] = {
        {"negative width and height", negative_width, "runtime_error: GAT: invalid map size"},
        {"negative height", negative_height, "runtime_error: GAT: invalid map size"},
        {"count past 32 bits", too_many, "runtime_error: GAT: invalid map size"},
        {"count past the data", huge, std::string("out_of_range: ") + READ_ERROR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(load_error(write_altitude(c.file)), c.error) << c.name;
}

TEST(Altitude, LoadingAgainReplacesTheMap)
{
    Altitude grid;
    // The first map has 30 cells with flags 0x01, so cells left over would show in the count or in
    // the flags.
    grid.load(write_altitude(sized(6, 5, 1)));
    grid.load(write_altitude(sized(2, 3, 0)));
    EXPECT_EQ(grid.width, 2);
    EXPECT_EQ(grid.height, 3);
    ASSERT_EQ(grid.cells.size(), 6u);
    for (const Altitude::Cell& c : grid.cells)
        EXPECT_EQ(c.flags, 0x0A);
}

TEST(Altitude, FailedLoadKeepsThePreviousMap)
{
    AltitudeFile old_map = sized(3, 3, 0);
    old_map.major = 1;
    old_map.minor = 2;
    old_map.cells[0].heights[0] = 5.0f;
    Altitude grid;
    grid.load(write_altitude(old_map));

    // Differs from the old map in version, size, flags and first height, so any one of them taken
    // over too early is noticed.
    AltitudeFile new_map = sized(4, 4, 1);
    new_map.major = 2;
    new_map.minor = 0;
    new_map.cells[0].heights[0] = 50.0f;
    // The full file has 14 + 16 * 20 = 334 bytes. After the cut 304 remain, enough for the header
    // and 14 whole cells.
    std::vector<uint8_t> cut = write_altitude(new_map);
    cut.erase(cut.end() - 30, cut.end()); // the first cells are there, the last ones are not

    EXPECT_EQ(load_error(grid, cut), std::string("out_of_range: ") + READ_ERROR);
    EXPECT_FLOAT_EQ(grid.version, 1.2f);
    EXPECT_EQ(grid.width, 3);
    EXPECT_EQ(grid.height, 3);
    ASSERT_EQ(grid.cells.size(), 9u);
    // The old height, 5 / 5 = 1. The new map would have given 10.
    EXPECT_FLOAT_EQ(grid.cells[0].heights[0], 1.0f);
    for (const Altitude::Cell& c : grid.cells)
        EXPECT_EQ(c.flags, 0x0A);
}

TEST(Altitude, PictureWriterMarksCells)
{
    Altitude grid = test_support::altitude_grid({
        "S.#",
        "~%",
    });
    ASSERT_EQ(grid.width, 3);
    ASSERT_EQ(grid.height, 2);
    // In order these are S, dot and hash, then tilde, percent and the missing cell. The mark S
    // gets the same flags as a dot.
    const uint8_t expected[] = {0x0A, 0x0A, 0x01, 0x0E, 0x08, 0x01}; // short row padded blocked
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(grid.cells[i].flags, expected[i]) << "cell " << i;
    // Positions are column first, then row, both from zero. A mark that does not occur gives -1
    // for both.
    EXPECT_EQ(test_support::find_mark({"...", "..G"}, 'G'), (test_support::CellPosition{2, 1}));
    EXPECT_EQ(test_support::find_mark({"..."}, 'G'), (test_support::CellPosition{-1, -1}));
}

} // namespace
