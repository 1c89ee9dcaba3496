#pragma once

// Number text of archive paths: unsigned decimal without leading zeros or sign.

#include <charconv>
#include <cstdint>
#include <string>

inline void append_decimal(std::string& out, uint32_t n)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}
