#pragma once

// The small text files of the interface: whole-file reads and writes that replace the
// old file only once the new one is complete.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui_files {

// The whole file, or empty when it cannot be opened or read.
std::optional<std::string> read_text(const std::filesystem::path& path);

// Writes text to "<path>.tmp" and renames it over path, so a crash mid-write leaves
// the old file or the new one. On failure logs one line, "<tag>cannot write <path>:
// <reason>\n", removes the temp file and returns false; the old file stays.
bool replace_text(const std::filesystem::path& path, std::string_view text, const char* tag);

// The lines of text as a reader with a fixed line buffer of buffer_size bytes sees
// them (each with its "\n"): a longer line comes in pieces of buffer_size - 1 bytes.
std::vector<std::string> buffered_lines(std::string_view text, size_t buffer_size);

} // namespace ui_files
