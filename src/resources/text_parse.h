#pragma once

// Small text helpers shared by the readers in this folder: white-space trimming and map
// keys for the line-based tables.

#include "platform/ascii.h"

#include <string>
#include <string_view>

namespace text_parse {

// Removes every byte of value 0x00 to 0x20 at both ends; bytes of 0x80 and above stay.
inline std::string_view trim(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20)
        s.remove_suffix(1);
    return s;
}

// Lower-cases ASCII A to Z and removes a trailing ".rsw" from a key of 4 or more bytes.
inline std::string map_key(std::string_view name)
{
    std::string key = ascii::lower(name);
    if (key.size() >= 4 && key.compare(key.size() - 4, 4, ".rsw") == 0)
        key.resize(key.size() - 4);
    return key;
}

} // namespace text_parse
