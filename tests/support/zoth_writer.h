#pragma once

// Builds whole Zoth resource archives for tests, in memory or
// on disk, of both versions, with every compression and cipher flag. It shares no code
// with the reader: the compressors are zlib and liblzma called directly, and the
// cipher is a bit-by-bit walk of the published DES tables.
//
//   ZothDesc desc;                       // version 0x300, "Event Horizon"
//   desc.files.push_back({.name = "data\\a.txt", .content = bytes("hello")});
//   desc.files.push_back({.name = "data\\b.bmp", .content = ..., .compression = ZothCompression::Lzma,
//                         .flags = ZOTH_FILE | ZOTH_MIXED});
//   write_zoth(dir / "data.zoth", desc);
//
// Fault fixtures: the override fields of a file, record_count, unpacked_length and
// edit_directory (runs on the plain directory before it is packed); or patch the
// bytes of build_zoth at the fixed header offsets (ZOTH_OFFSET_*).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

inline constexpr uint8_t ZOTH_FILE = 0x01;
inline constexpr uint8_t ZOTH_MIXED = 0x02;  // full cipher (header only for .gnd .gat .act .str)
inline constexpr uint8_t ZOTH_HEADER = 0x04; // first 20 blocks enciphered

// Header field offsets, for patching a built archive.
inline constexpr size_t ZOTH_OFFSET_SIGNATURE = 0;
inline constexpr size_t ZOTH_OFFSET_DIRECTORY = 30; // 0x200: offset; 0x300: offset low half
inline constexpr size_t ZOTH_OFFSET_BIAS = 34;      // 0x200: count bias; 0x300: offset high half
inline constexpr size_t ZOTH_OFFSET_COUNT = 38;     // 0x200: raw count; 0x300: entry count
inline constexpr size_t ZOTH_OFFSET_VERSION = 42;

enum class ZothCompression {
    Zlib,       // zlib header
    Gzip,       // gzip header
    RawDeflate, // no header (never starting with byte 0, which would read as LZMA1)
    Lzma,       // byte 0 = 0, 5 bytes of LZMA1 properties, raw LZMA1 stream (liblzma)
};

struct ZothFileDesc {
    std::string name{};             // archive path, stored as given
    std::vector<uint8_t> content{}; // what get_file should return
    ZothCompression compression = ZothCompression::Zlib;
    uint8_t flags = ZOTH_FILE;                    // ZOTH_FILE | ZOTH_MIXED | ZOTH_HEADER
    std::optional<std::vector<uint8_t>> stored{}; // stored bytes before the cipher, used as
                                                  // given in place of compressing content
    std::optional<uint32_t> compressed_size{};    // overrides of the record's fields
    std::optional<uint32_t> aligned_size{};
    std::optional<uint32_t> real_size{};
    std::optional<uint64_t> offset{};
};

struct ZothDesc {
    uint32_t version = 0x300;                                    // 0x200 or 0x300 (others written as 0x200)
    std::string signature = "Event Horizon";                     // padded with NULs (cut) to 15 bytes
    std::vector<ZothFileDesc> files{};                           // in directory order
    uint32_t count_bias = 0;                                     // 0x200: the raw count is records + bias + 7
    std::optional<uint32_t> record_count{};                      // the header's count of records (default: files)
    std::optional<uint32_t> unpacked_length{};                   // the directory header's (default: the true one)
    std::function<void(std::vector<uint8_t>&)> edit_directory{}; // on the plain directory
};

// One file as build_zoth stores it: the enciphered stored bytes (aligned_size long,
// zero-padded to whole 8-byte blocks) and the record's size fields.
struct ZothStored {
    std::vector<uint8_t> bytes;
    uint32_t compressed_size = 0;
    uint32_t aligned_size = 0;
    uint32_t real_size = 0;
};

std::vector<uint8_t> build_zoth(const ZothDesc& desc);
void write_zoth(const std::filesystem::path& path, const ZothDesc& desc);
ZothStored zoth_store(const ZothFileDesc& file);

// Compressed bytes of content as the archive stores them (before the cipher).
std::vector<uint8_t> zoth_compress(const std::vector<uint8_t>& content, ZothCompression compression);

// The inverse of the reader's decipher for a record's name and flags, in place.
void zoth_encipher(std::vector<uint8_t>& stored, const std::string& name, uint8_t flags, uint32_t compressed_size);

// Reference cipher pieces: the block transform walked bit by bit through the DES
// tables (its own inverse), the plain-block shuffle and its inverse.
void zoth_reference_transform(uint8_t* block);
void zoth_reference_shuffle(uint8_t* block);
void zoth_reference_unshuffle(uint8_t* block);

} // namespace test_support
