#include "resources/viewpoint_table.h"

#include <cstdlib>

// ---------------------------------------------------------------------------------
// Internal helpers
// ---------------------------------------------------------------------------------

namespace {

// Removes every byte of value 0x00 to 0x20 at both ends; bytes of 0x80 and above stay.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20)
        s.remove_suffix(1);
    return s;
}

// Lower-cases ASCII A to Z and removes a trailing ".rsw" from a key of 4 or more bytes.
std::string map_key(std::string_view name)
{
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (key.size() >= 4 && key.compare(key.size() - 4, 4, ".rsw") == 0)
        key.resize(key.size() - 4);
    return key;
}

} // namespace

// ---------------------------------------------------------------------------------
// Public functions
// ---------------------------------------------------------------------------------

// One map a line, fields separated by '#' (empty fields dropped):
//   prontera.rsw#v1#v2#v3#v4#v5#v6#v7#v8#v9#
bool ViewPointTable::load(const std::vector<uint8_t>& bytes)
{
    entries.clear();
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find('\n', pos);
        if (end == std::string_view::npos)
            end = data.size();
        const std::string_view line = trim(data.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.substr(0, 2) == "//")
            continue;

        std::string_view pieces[10];
        size_t count = 0;
        size_t start = 0;
        while (count < 10 && start <= line.size()) {
            size_t hash = line.find('#', start);
            if (hash == std::string_view::npos)
                hash = line.size();
            const std::string_view piece = trim(line.substr(start, hash - start));
            if (!piece.empty())
                pieces[count++] = piece;
            start = hash + 1;
        }
        if (count < 10)
            continue;

        Entry entry;
        for (size_t i = 0; i < 9; ++i) {
            const std::string number(pieces[i + 1]);
            entry.values[i] = static_cast<float>(std::atof(number.c_str()));
        }
        entries[map_key(pieces[0])] = entry;
    }
    return !entries.empty();
}

const ViewPointTable::Entry* ViewPointTable::find(std::string_view map_name) const
{
    const auto it = entries.find(map_key(map_name));
    return it == entries.end() ? nullptr : &it->second;
}
