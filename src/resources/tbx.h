#pragma once

// TBX: the client's own encrypted pack "vyn.tbx", whose entries take
// precedence over the resource archives. Entries are found by the FNV-1a hash of
// their normalised path (names are not stored); the directory and every entry are
// enciphered with AES-256-CTR (resources/tbx_crypto.h), entries may be zlib streams.
//
// load throws "TBX: ..." on failure; get_file never throws and returns an empty
// result whenever the content cannot be produced. get_file is what the game loop's
// chained resource reader calls first.

#include "resources/tbx_crypto.h"
#include "services/deployment.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tbx {

// Where the version message sends the player: the build's download page (empty: none is
// named).
inline constexpr const char* DOWNLOAD_PAGE = deployment::DOWNLOAD_PAGE;

inline constexpr size_t HEADER_SIZE = 16;
inline constexpr size_t RECORD_SIZE = 24;

// '/' becomes '\', ASCII A to Z become lower case; every other byte stays.
std::string normalize(std::string_view path);

// 64-bit FNV-1a over the bytes of normalize(path).
uint64_t hash_path(std::string_view path);

} // namespace tbx

class TBX {
  public:
    struct Entry {
        uint64_t hash = 0;          // FNV-1a of the normalised path
        uint64_t offset = 0;        // absolute file offset of the stored bytes
        uint32_t stored_size = 0;   // stored (enciphered) bytes
        uint32_t unpacked_size = 0; // content size; equal to stored_size when not compressed
    };

    // Reads the header and the directory of the pack at path, deciphered with key
    // (kept for get_file). Throws std::runtime_error "TBX: cannot open <path>",
    // "TBX: invalid magic", "TBX: unsupported version — re-download from <page>" (or "...
    // — re-download the pack" when the build names no page),
    // "TBX: truncated table" or "TBX: cannot decipher table". Records are added to
    // those of an earlier load; a later record of the same hash replaces the earlier.
    void load(const std::filesystem::path& path, const tbx::Key& key);

    // The entry's content, or empty when the path is not in the directory or the
    // content cannot be produced (then why, when given, gets the reason: the pack file
    // could not be read, or its bytes did not decipher or inflate). Never throws.
    std::optional<std::vector<uint8_t>> get_file(const std::string& path, std::string* why = nullptr) const;

    // The record of a path hash, or null.
    const Entry* find(uint64_t hash) const;

    // The content of one record (what get_file returns for its path).
    std::optional<std::vector<uint8_t>> read_entry(const Entry& entry, std::string* why = nullptr) const;

    const std::unordered_map<uint64_t, Entry>& entries() const { return entries_; }
    const std::filesystem::path& path() const { return path_; }
    uint32_t count() const { return count_; }

  private:
    std::filesystem::path path_;                  // pack path, set first thing in load
    uint32_t count_ = 0;                          // the header's entry count, once read
    tbx::Key key_;                                // the key of the last load
    uint64_t file_size_ = 0;                      // pack size in bytes, taken by the last load
    std::unordered_map<uint64_t, Entry> entries_; // path hash -> record
};
