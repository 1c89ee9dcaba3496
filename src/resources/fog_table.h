#pragma once

// Fog parameter table, "data\fogparametertable.txt".
//
// Records of five meaningful lines: map name, near, far, colour (hexadecimal AARRGGBB,
// with or without "0x"), factor. Comment lines ("//") and empty lines are skipped and a
// trailing '#' is dropped from each line. Keys are the lower-cased map names without
// ".rsw". The text is code page 949; names are compared as bytes. Never throws on bad
// content: the parse stops at the first incomplete record and keeps what it has; a
// record whose near, far or factor is NaN, infinite or beyond a float's range is skipped.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class FogTable {
  public:
    struct Entry {
        float near = 0.0f; // fog start, the record's second line
        float far = 1.0f;  // fog end, the record's third line
        float r = 0.5f;    // fog colour, 0 to 1
        float g = 0.5f;
        float b = 0.5f;
        float a = 1.0f;
        float factor = 0.0f; // the record's fifth line
    };

    // Empties the table and parses the file; true when the table then holds an entry.
    bool load(const std::vector<uint8_t>& bytes);

    // The entry of a map: the name is lower-cased and a trailing ".rsw" removed. Null
    // when there is none.
    const Entry* find(std::string_view map_name) const;

    std::unordered_map<std::string, Entry> entries; // by lower-case map name without ".rsw"
};
