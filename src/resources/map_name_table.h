#pragma once

// Map name table, "data\mapnametable.txt": display names of maps.
//
// One map a line, "name.rsw#Display name, Subtitle#". Lines are split at '\n' and '\r'
// and are not trimmed; comment lines ("//") and lines without '#' are skipped. The key is
// the text before the first '#' with a trailing ".rsw" removed (5 or more bytes, lower
// case only; the key is not lower-cased). The value runs to the next '#' or the end of
// the line, loses its trailing blanks (0x20) and is split at its first ", " into name and
// subtitle. Never throws on bad content. The text is code page 949, kept as bytes.
//
// The table is read by its users directly: entries is the hash map by map name.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

struct MapNameEntry {
    std::string name;     // display name
    std::string subtitle; // text after the first ", "; may be empty
};

class MapNameTable {
  public:
    // Empties the table and fills it from the file's bytes; a later line wins.
    void load(const uint8_t* data, size_t length)
    {
        entries.clear();
        if (!data || length == 0)
            return;
        const std::string_view text(reinterpret_cast<const char*>(data), length);
        size_t pos = 0;
        while (pos < text.size()) {
            while (pos < text.size() && (text[pos] == '\n' || text[pos] == '\r'))
                ++pos;
            const size_t start = pos;
            while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r')
                ++pos;
            const std::string_view line = text.substr(start, pos - start);
            if (line.empty() || line.substr(0, 2) == "//")
                continue;
            const size_t first = line.find('#');
            if (first == std::string_view::npos)
                continue;

            std::string_view key = line.substr(0, first);
            if (key.size() >= 5 && key.substr(key.size() - 4) == ".rsw")
                key.remove_suffix(4);

            std::string_view value = line.substr(first + 1);
            const size_t second = value.find('#');
            if (second != std::string_view::npos)
                value = value.substr(0, second);
            while (!value.empty() && value.back() == ' ')
                value.remove_suffix(1);
            if (value.empty())
                continue;

            MapNameEntry entry;
            const size_t comma = value.find(", ");
            if (comma == std::string_view::npos) {
                entry.name = std::string(value);
            } else {
                entry.name = std::string(value.substr(0, comma));
                entry.subtitle = std::string(value.substr(comma + 2));
            }
            entries[std::string(key)] = std::move(entry);
        }
    }

    std::unordered_map<std::string, MapNameEntry> entries; // by map name without ".rsw"
};
