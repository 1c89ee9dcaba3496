#pragma once

// ZOTH: one resource archive of the game's Zoth format, "data.zoth" and
// "rdata.zoth" beside the executable. load reads and indexes the directory once;
// get_file hands out the decoded bytes of an entry by its archive path (code page 949
// bytes, backslash separators, matched without regard to ASCII letter case).
//
// Lookups return an empty result for a missing name, a folder record, or data that
// does not decode to the entry's whole real size; a failure to open or read the
// archive file itself comes through as the std::runtime_error of read_file_bytes.
// This is what the game loop's chained resource reader calls; it makes such a failure a
// missing asset.
//
// Main thread only; after load the object is not modified, and every get_file opens,
// reads and closes the file on its own.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

// One directory record.
struct ZothEntry {
    std::string name;             // archive path exactly as stored (letter case kept)
    uint32_t compressed_size = 0; // compressed length; only the full cipher's cycle basis
    uint32_t aligned_size = 0;    // stored bytes: read, deciphered, decompressed
    uint32_t real_size = 0;       // decompressed length
    uint8_t flags = 0;            // ZOTH_FLAG_* bits; others ignored
    uint64_t offset = 0;          // stored data at file offset 46 + offset
};

inline constexpr uint8_t ZOTH_FLAG_FILE = 0x01;          // a file; records without it are folders
inline constexpr uint8_t ZOTH_FLAG_MIXED_CIPHER = 0x02;  // full cipher (header only for .gnd .gat .act .str)
inline constexpr uint8_t ZOTH_FLAG_HEADER_CIPHER = 0x04; // the first 20 blocks enciphered
inline constexpr uint64_t ZOTH_HEADER_SIZE = 46;

class ZOTH {
  public:
    // Opens and parses the archive; throws std::runtime_error ("ZOTH: ...", or the
    // texts of read_file_bytes and zlib_inflate). May be called again: the old
    // records are dropped only once the new directory has been inflated.
    void load(const std::filesystem::path& path);

    // The record whose ASCII-lower-cased name equals the lower-cased argument (the
    // later one of two with the same name), or null.
    const ZothEntry* find(const std::string& name) const;

    // The entry's whole decoded bytes; empty for a missing name, a folder record or
    // data that does not decode. Throws only when the archive file cannot be read.
    // With why given, a present entry that does not decode leaves its reason there
    // instead of on standard error (a missing name leaves why as it was).
    std::optional<std::vector<uint8_t>> get_file(const std::string& name, std::string* why = nullptr) const;

    // Deciphers and decompresses stored bytes of the entry; empty (with one line on
    // standard error) when they do not decode to exactly real_size bytes.
    std::optional<std::vector<uint8_t>> decode_entry(std::span<const uint8_t> stored, const ZothEntry& entry) const;

    // Every record in directory order; an empty function throws std::bad_function_call.
    void for_each(const std::function<void(const ZothEntry&)>& fn) const;

    const std::filesystem::path& path() const { return path_; }
    uint32_t version() const { return version_; }
    size_t size() const { return entries_.size(); }

  private:
    // The decode; its failure's reason goes to why, or to standard error without it.
    std::optional<std::vector<uint8_t>> decode_owned(std::vector<uint8_t> buffer, const ZothEntry& entry,
                                                     std::string* why) const;

    std::filesystem::path path_;                    // archive path, set first thing in load
    uint32_t version_ = 0;                          // header version (0x200 or 0x300 once loaded)
    uint64_t file_size_ = 0;                        // archive size in bytes, taken by load
    std::vector<ZothEntry> entries_;                // all records in directory order
    std::unordered_map<std::string, size_t> index_; // lower-cased name -> position in entries_
};

namespace zoth {

// Exactly count bytes at offset of the file. Throws std::runtime_error "Cannot open
// file: <path>" or "Failed to read <count> bytes from <path>"; the range is checked
// against the file's size before anything is allocated.
std::vector<uint8_t> read_file_bytes(const std::filesystem::path& path, uint64_t offset, uint64_t count);

// The same for a file whose size the caller already knows (from its load): the range
// is checked against file_size and the file is opened, positioned once and read, without
// asking its size again. A file that has shrunk since fails the read.
std::vector<uint8_t> read_file_range(const std::filesystem::path& path, uint64_t offset, uint64_t count,
                                     uint64_t file_size);

// Inflates a zlib or gzip stream (header detected), falling back to raw deflate, into
// at most output_length bytes; the result is cut to what was produced. Throws
// std::runtime_error "zlib inflateInit2 failed: <code>" / "zlib inflate failed: <code>".
std::vector<uint8_t> zlib_inflate(const uint8_t* data, uint32_t input_length, uint32_t output_length);

// The most bytes a deflate stream (1032:1) or an LZMA1 stream (the range coder's
// cheapest 273-byte match, under 7100:1) of input_length bytes can decode to; a size
// stated beyond it cannot be reached and is not allocated.
uint64_t max_inflated_size(uint64_t input_length);
uint64_t max_lzma_decoded_size(uint64_t input_length);

} // namespace zoth
