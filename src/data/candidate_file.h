#pragma once

// The databases in this folder are read from the first of several candidate paths that
// holds the file.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <system_error>

// Opens ("rb") the first of the count paths that names a regular file and opens; null
// paths are passed over. Null when none does; else path names the file opened.
inline std::FILE* open_first_candidate(const char* const* paths, size_t count, const char*& path)
{
    for (size_t i = 0; paths && i < count; ++i) {
        if (!paths[i])
            continue;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(std::filesystem::path(paths[i]), ec))
            continue; // a folder would "open" but not read
        if (std::FILE* f = std::fopen(paths[i], "rb")) {
            path = paths[i];
            return f;
        }
    }
    return nullptr;
}
