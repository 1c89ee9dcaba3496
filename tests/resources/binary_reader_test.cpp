/*
 * Pins down the contract of BinaryReader, a cursor (pos, size) over bytes it does not own:
 * little-endian reads, bounds checks that throw before pos moves, floats limited to finite values,
 * and text fields cut at a NUL. Apart from the empty reader, the input sits in a named vector made
 * by bytes(), and reads run through it in order, so an expectation often depends on the reads
 * before it. out_of_range_text turns a throw into a string that is compared with the two exact
 * messages.
 */
#include "resources/binary_reader.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Takes ints so that computed values, like the shifted float bits below, can be listed without
// narrowing errors; the cast keeps the low 8 bits of each.
std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(static_cast<uint8_t>(b));
    return v;
}

// Runs f and returns the text of the std::out_of_range it throws ("" when none).
template <typename F> std::string out_of_range_text(F f)
{
    try {
        // Any other exception type passes through, so it cannot be mistaken for a bounds error.
        f();
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "";
}

constexpr const char* READ_ERROR = "BinaryReader: read past end of data";
constexpr const char* SEEK_ERROR = "BinaryReader::seek past end";

// The reader keeps a pointer into the vector: one made over a temporary would read freed
// memory, so that does not compile.
static_assert(std::is_constructible_v<BinaryReader, const std::vector<uint8_t>&>);
static_assert(std::is_constructible_v<BinaryReader, std::vector<uint8_t>&>);
static_assert(!std::is_constructible_v<BinaryReader, std::vector<uint8_t>>);
// A const temporary cannot bind to a plain vector&& parameter and would fall back to the const&
// constructor, so it needs its own check.
static_assert(!std::is_constructible_v<BinaryReader, const std::vector<uint8_t>>);

TEST(BinaryReader, ReadsLittleEndianValues)
{
    // Field widths are 4 + 4 + 4 + 2 + 2 + 8 = 24 bytes, which the reads below use up exactly. The
    // first four form 0x3F800000, the bits of 1.0f.
    auto data = bytes({0x00, 0x00, 0x80, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                       0xFF, 0xFF, 0x34, 0x12, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    BinaryReader r(data);
    EXPECT_FLOAT_EQ(r.read_f32("bad float"), 1.0f);
    EXPECT_EQ(r.read_i32(), -1);
    EXPECT_EQ(r.read_u32(), 4294967295u);
    EXPECT_EQ(r.read_u16(), 65535u);
    EXPECT_EQ(r.read_u16(), 0x1234u);
    EXPECT_EQ(r.read_u64(), 0x0807060504030201ull);
    EXPECT_EQ(r.pos, r.size);
}

TEST(BinaryReader, EveryReadStopsAtTheEndAndKeepsItsPosition)
{
    auto data = bytes({1, 2, 3, 4});
    BinaryReader r(data);
    EXPECT_EQ(r.read_u32(), 0x04030201u);
    EXPECT_EQ(out_of_range_text([&] { r.read_u8(); }), READ_ERROR);
    r.check(0); // nothing left, nothing asked: fine

    BinaryReader partial(data);
    // Leaves pos at 2 with two bytes to go, so a request for 3 or more must fail.
    partial.read_u16();
    // A failed wide read leaves pos alone; a smaller one still fits.
    struct Case {
        const char* name;
        std::function<void()> read;
    };
    // clang-format off
    const Case cases[] = {
        {"u32", [&] { partial.read_u32(); }},      {"u64", [&] { partial.read_u64(); }},
        {"f32", [&] { partial.read_f32("bad float"); }},      {"i32", [&] { partial.read_i32(); }},
        {"string", [&] { partial.read_string(3); }}, {"bytes", [&] { partial.read_bytes(3); }},
        {"skip", [&] { partial.skip(3); }},        {"check", [&] { partial.check(3); }},
        {"huge", [&] { partial.skip(SIZE_MAX); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        // For the huge skip, pos + SIZE_MAX wraps to 1, which is within the 4 bytes; a bounds
        // check that adds to pos would let it pass. All cases share one reader, so pos is checked
        // after each.
        EXPECT_EQ(out_of_range_text(c.read), READ_ERROR) << c.name;
        EXPECT_EQ(partial.pos, 2u) << c.name;
    }
    EXPECT_EQ(partial.read_u16(), 0x0403u);
}

// Floats come out as numbers only: NaN (quiet or signalling, either sign) and the two
// infinities throw the text the caller names; the largest, smallest and subnormal values pass.
TEST(BinaryReader, FloatsThatAreNoNumberThrowTheFormatsText)
{
    struct Case {
        const char* what;
        uint32_t bits;
        bool refused;
    };
    const Case cases[] = {
        {"quiet NaN", 0x7FC00000u, true},      {"negative NaN", 0xFFC00000u, true},
        {"signalling NaN", 0x7F800001u, true}, {"NaN with all bits", 0xFFFFFFFFu, true},
        {"+inf", 0x7F800000u, true},           {"-inf", 0xFF800000u, true},
        {"largest", 0x7F7FFFFFu, false},       {"lowest", 0xFF7FFFFFu, false},
        {"subnormal", 0x00000001u, false},     {"-0", 0x80000000u, false},
    };
    for (const Case& c : cases) {
        // Splits the pattern low byte first, the order the reader expects. The vector is named
        // because it must outlive the reader.
        const std::vector<uint8_t> data =
            bytes({static_cast<int>(c.bits & 0xFF), static_cast<int>((c.bits >> 8) & 0xFF),
                   static_cast<int>((c.bits >> 16) & 0xFF), static_cast<int>(c.bits >> 24)});
        BinaryReader r(data);
        std::string error;
        // std::out_of_range is a logic_error, not a runtime_error, so a read past the end would
        // escape this handler instead of passing for a refused float.
        try {
            const float f = r.read_f32("XYZ: invalid number");
            EXPECT_TRUE(std::isfinite(f)) << c.what;
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.refused ? "XYZ: invalid number" : "") << c.what;
    }
}

TEST(BinaryReader, ReadStringCutsAtTheFirstNulButAdvancesTheWholeField)
{
    auto data = bytes({'A', 'B', 0, 'D', 'W', 'X', 'Y', 'Z', 0xC7, 0xD1});
    BinaryReader r(data);
    // The 'D' after the NUL is dropped, yet pos moves by all 4 bytes, so the next field starts at
    // 'W'.
    EXPECT_EQ(r.read_string(4), "AB");
    EXPECT_EQ(r.pos, 4u);
    EXPECT_EQ(r.read_string(0), "");
    EXPECT_EQ(r.pos, 4u);
    // A field with no NUL ends at its length: the 0xC7 that follows stays unread.
    EXPECT_EQ(r.read_string(4), "WXYZ");
    EXPECT_EQ(r.read_string(2), "\xC7\xD1"); // code page bytes pass unchanged
}

TEST(BinaryReader, SeekAllowsTheEndButNotBeyond)
{
    auto data = bytes({1, 2, 3});
    BinaryReader r(data);
    r.seek(3);
    EXPECT_EQ(out_of_range_text([&] { r.read_u8(); }), READ_ERROR);
    // The failed seek must leave pos at 3, and the reader stays usable: seeking back to 2 reads
    // the last byte.
    EXPECT_EQ(out_of_range_text([&] { r.seek(4); }), SEEK_ERROR);
    EXPECT_EQ(r.pos, 3u);
    r.seek(2);
    EXPECT_EQ(r.read_u8(), 3u);
}

TEST(BinaryReader, EmptyRange)
{
    // With no data the end is offset 0, so checking for 0 bytes and seeking to 0 are both still
    // within range.
    BinaryReader r;
    r.check(0);
    r.seek(0);
    EXPECT_EQ(out_of_range_text([&] { r.read_u8(); }), READ_ERROR);
}

} // namespace
