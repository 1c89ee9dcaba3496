#pragma once

// Zip packages for tests, three ways:
// - build_zip: stored (uncompressed) entries written byte by byte, for names and
//   attributes no tool makes (raw non-UTF-8 bytes, a damaged CRC, a Unix link entry);
// - zip_with_tool: Debian's `zip` over files in a folder, as a release would be packed;
// - zip_with_python: python3's zipfile, for names `zip` cannot make ("../x", "/x",
//   "a/../../x", backslash names, the empty name).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

struct ZipEntry {
    std::string name;           // stored name, raw bytes
    std::string data;           // the content (stored, not compressed)
    unsigned unix_mode = 0;     // full st_mode of a Unix entry (0100755, 0120777 …); 0: made on MS-DOS
    uint8_t dos_attributes = 0; // the MS-DOS attribute byte (0x10: folder)
    bool bad_crc = false;       // store a CRC that does not match the data
};

// The bytes of a zip file holding the entries in this order.
std::vector<uint8_t> build_zip(const std::vector<ZipEntry>& entries);

// CRC-32 as zip uses it.
uint32_t zip_crc32(const std::string& data);

// Runs `zip -q -X [-y] <zip> <names...>` in folder: exactly the names given become
// entries, in order ("a/" is a folder entry); with keep_links, links are stored as links.
bool zip_with_tool(const std::filesystem::path& zip, const std::filesystem::path& folder,
                   const std::vector<std::string>& names, bool keep_links, std::string* error);

struct PythonZipEntry {
    std::string name; // ASCII (zipfile stores other text as UTF-8)
    std::string data;
    unsigned unix_mode = 0; // 0: the entry carries no Unix mode
};

// Writes the entries with python3's zipfile (deflated), in this order.
bool zip_with_python(const std::filesystem::path& zip, const std::vector<PythonZipEntry>& entries, std::string* error);

} // namespace test_support
