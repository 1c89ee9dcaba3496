#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(Ascii, HexDigitValues)
{
    struct Case {
        char c;
        int value;
    };
    // clang-format off
    const Case cases[] = {
        {'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'c', 12}, {'C', 12},
        // Not digits: the neighbours of each range, letters past f, signs, blanks, NUL and
        // the bytes of 0x80 and above.
        {'/', -1}, {':', -1}, {'@', -1}, {'G', -1}, {'`', -1}, {'g', -1}, {'x', -1}, {'X', -1},
        {'-', -1}, {'+', -1}, {' ', -1}, {'\0', -1}, {'\x80', -1}, {'\xB0', -1}, {'\xFF', -1},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(ascii::hex_digit(c.c), c.value) << "byte 0x" << std::hex << (static_cast<unsigned>(c.c) & 0xFF);
}

TEST(Ascii, LowerChangesOnlyTheLettersAToZ)
{
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {"", ""},
        {"ABCXYZ", "abcxyz"},
        {"Prontera.RSW", "prontera.rsw"},
        {"@[\\]^_`{|}~ 09", "@[\\]^_`{|}~ 09"}, // the neighbours of A..Z and a..z stay
        {"already lower", "already lower"},
        // A code page 949 archive path: its bytes of 0x80 and above are never touched, even
        // where their low seven bits would be a capital letter (0xC1 & 0x7F is 'A').
        {"data\\TEXTURE\\\xC0\xAF\xC0\xFA\xC0\xCE\\BMP", "data\\texture\\\xC0\xAF\xC0\xFA\xC0\xCE\\bmp"},
        {"\xC1\xC8\xDA\xE1\xFA", "\xC1\xC8\xDA\xE1\xFA"},
        {std::string_view("A\0B", 3), std::string_view("a\0b", 3)}, // a NUL inside is a byte like any
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ascii::lower(c.in), c.out) << c.in;
        for (size_t i = 0; i < c.in.size(); ++i)
            EXPECT_EQ(ascii::lower(c.in[i]), c.out[i]) << c.in << " at " << i;
    }
}

TEST(Ascii, EqualFoldedComparesWholeTextsAcrossCase)
{
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},
        {"Quenmar", "qUENMAR", true},
        {"/Where", "/where", true},
        {"/where", "/wher", false}, // a prefix is not equal
        {"", "a", false},
        {"a", "b", false},
        {"@", "`", false}, // 0x40 and 0x60 differ by the case bit but are not letters
        {"[", "{", false},
        {"\xC1", "\xE1", false}, // code page 949 bytes that differ by the case bit
        {"\xC8\xAD", "\xC8\xAD", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ascii::equal_folded(c.a, c.b), c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ(ascii::equal_folded(c.b, c.a), c.equal) << "either way round";
    }
}

} // namespace
