/*
 * Parses '#'-separated text into a hash map from map name to nine floats and looks names up in it.
 * Storing and lookup both pass the name through map_key, so their spellings meet on one key. Each
 * load replaces the earlier contents.
 */
#include "resources/viewpoint_table.h"

#include "resources/text_parse.h"

#include <cmath>
#include <cstdlib>

using text_parse::map_key;
using text_parse::trim;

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
        // Without a final newline this becomes size + 1, which ends the loop.
        pos = end + 1;
        if (line.empty() || line.substr(0, 2) == "//")
            continue;

        std::string_view pieces[10];
        size_t count = 0;
        size_t start = 0;
        // Stops at ten pieces, so later fields are ignored. The last piece moves start past the
        // size: "a#b" gives start 0, 2, then 4.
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
        bool numbers = true;
        for (size_t i = 0; i < 9; ++i) {
            const std::string number(pieces[i + 1]);
            // atof needs a NUL-terminated copy; text without a leading number gives 0 and is kept.
            entry.values[i] = static_cast<float>(std::atof(number.c_str()));
            numbers = numbers && std::isfinite(entry.values[i]);
        }
        // "nan", "inf" or a number beyond a float's range: the line is no view point.
        if (numbers)
            entries[map_key(pieces[0])] = entry;
    }
    return !entries.empty();
}

const ViewPointTable::Entry* ViewPointTable::find(std::string_view map_name) const
{
    const auto it = entries.find(map_key(map_name));
    // The pointer refers into the map, so the next load invalidates it.
    return it == entries.end() ? nullptr : &it->second;
}
