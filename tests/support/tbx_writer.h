#pragma once

// Builds encrypted packs of the TBX format for tests, in memory or on
// disk. It shares no code with the reader: the path hash, the key derivation and the
// AES-256-CTR runs are written here again over OpenSSL's EVP calls.
//
//   TbxDesc desc;
//   desc.files.push_back({.path = "data/a.txt", .content = bytes("hello")});
//   desc.files.push_back({.path = "data/b.spr", .content = ..., .compress = true});
//   write_tbx(dir / "vyn.tbx", desc, tbx_test_key());
//   TBX pack; pack.load(dir / "vyn.tbx", tbx_test_key());
//
// Fault fixtures: the override fields of a file and of the desc, or patch the bytes of
// build_tbx (header at 0: magic, version, count, directory offset).

#include "resources/tbx_crypto.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct TbxFileDesc {
    std::string path{};                           // hashed after the reader's normalisation
    std::vector<uint8_t> content{};               // what get_file should return
    bool compress = false;                        // stored as a zlib stream
    std::optional<std::vector<uint8_t>> stored{}; // plain stored bytes, used as given
    std::optional<uint64_t> hash{};               // overrides of the record's fields
    std::optional<uint64_t> offset{};
    std::optional<uint32_t> stored_size{};
    std::optional<uint32_t> unpacked_size{};
};

struct TbxDesc {
    std::string magic = "TBXA"; // first 4 bytes (cut or NUL-padded)
    uint32_t version = 2;
    std::vector<TbxFileDesc> files{}; // entries in file order, then the directory
    std::optional<uint32_t> count{};  // the header's entry count (default: files)
    std::optional<uint32_t> directory_offset{};
};

std::vector<uint8_t> build_tbx(const TbxDesc& desc, const tbx::Key& key);
void write_tbx(const std::filesystem::path& path, const TbxDesc& desc, const tbx::Key& key);

// A key material of the tests' own (not the project's default) and its key, derived
// once per process with PBKDF2-HMAC-SHA256 straight through OpenSSL.
tbx::KeyMaterial tbx_test_material();
const tbx::Key& tbx_test_key();

// The writer's own pieces: FNV-1a 64 of the normalised path, and the AES-256-CTR
// run of a file offset (enciphers and deciphers).
uint64_t tbx_reference_hash(const std::string& path);
void tbx_reference_crypt(const tbx::Key& key, uint8_t* data, size_t length, uint64_t offset);

} // namespace test_support
