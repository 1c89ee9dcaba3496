#pragma once

// View-point table, "data\viewpointtable.txt".
//
// One map a line: ten or more '#'-separated fields (empty ones dropped): the map name,
// then nine numbers that the game loop's camera set-up reads by position. Comment lines
// ("//"), lines with fewer than ten fields and lines with a number that is NaN, infinite
// or beyond a float's range are skipped. Keys are the lower-cased map
// names without ".rsw". Never throws on bad content.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class ViewPointTable {
  public:
    struct Entry {
        std::array<float, 9> values{}; // fields 1 to 9 of the line, in order
    };

    // Empties the table and parses the file; true when the table then holds an entry.
    bool load(const std::vector<uint8_t>& bytes);

    // The entry of a map: the name is lower-cased and a trailing ".rsw" removed. Null
    // when there is none.
    const Entry* find(std::string_view map_name) const;

    std::unordered_map<std::string, Entry> entries; // by lower-case map name without ".rsw"
};
