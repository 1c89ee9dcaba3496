#pragma once

// The small text files of the interface: reading them a line at a time in constant
// memory, and writes that replace the old file only once the new one is complete.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui_files {

// The longest line these files hold, without its line end. Writers keep within it; a
// longer line is skipped whole when read, so no part of it can pass for a line of its own.
inline constexpr size_t MAX_LINE = 4096;
// The most of one file that is read; the rest is ignored (and the line it cuts).
inline constexpr uint64_t MAX_FILE_SIZE = 1u << 20;

// The lines of a file, or of a text in memory, one at a time: each without its "\n"
// and without the "\r"s before it. Holds one buffer and one line, whatever the size of
// the file.
class LineReader {
  public:
    explicit LineReader(std::string_view text);
    // The file's lines; nothing (open() false) when it cannot be opened. A skipped line
    // and a cut at the size bound are logged once each, "<tag><path>: ...".
    LineReader(const std::filesystem::path& path, const char* tag);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool open() const { return open_; }
    // The next line (valid until the next call); false at the end.
    bool next(std::string_view& line);

  private:
    bool fill_();
    void note_long_line_();

    std::string_view data_;     // unread bytes of the text, or of the file's buffer
    std::FILE* file_ = nullptr; // null for a text
    bool open_ = true;
    std::unique_ptr<char[]> buffer_;
    uint64_t taken_ = 0; // bytes taken from the file or text so far
    bool cut_ = false;   // the size bound stopped the reading
    std::string line_;
    size_t line_number_ = 0;
    bool long_line_logged_ = false;
    std::string where_; // "<tag><path>: " for log lines; empty for a text
};

// "key=value": a key of 1 to 63 bytes before the first "=" and a value that is not empty.
bool split_key_value(std::string_view line, std::string_view& key, std::string_view& value);

// Appends "<key>=<items separated by ','>\n" lines with at most max_value bytes after the
// "=" on each, so a reader that takes max_value bytes of a value reads every item back;
// readers add up repeated lines of such a key. An item that could not come back as
// itself (empty, longer than max_value, or holding ',', '\r' or '\n') is left out.
void append_list_lines(std::string& out, std::string_view key, const std::vector<std::string>& items, size_t max_value);

// Writes text to "<target>.tmp" beside the file and renames it over the file, so a crash
// mid-write leaves the old file or the new one. A symbolic link is followed: its target
// is replaced and the link stays. The new file keeps the old one's permissions. A file
// that exists but may not be written (read-only) is left as it is. On failure logs one
// line, "<tag>cannot write <path>: <reason>\n", removes the temp file and returns false.
bool replace_text(const std::filesystem::path& path, std::string_view text, const char* tag);

} // namespace ui_files
