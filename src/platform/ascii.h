#pragma once

// ASCII text helpers for every folder: the value of a hexadecimal digit and letter case.
// They ask the operating system for nothing; they stand in the platform layer because it is
// the one folder that all the others may use, the updater program and the crash hooks among
// them. Only the 26 letters A to Z change case and no locale is consulted: every other byte
// stays as it is, the code page 949 bytes of 0x80 and above of the game's archive paths among
// them.

#include <string>
#include <string_view>

namespace ascii {

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 when c is not one.
constexpr int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// c with A to Z made a to z; any other byte unchanged.
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// text with A to Z made a to z; every other byte unchanged.
inline std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = lower(c);
    return out;
}

// Whether a and b are the same bytes once A to Z count as a to z.
constexpr bool equal_folded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

} // namespace ascii
