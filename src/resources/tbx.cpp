#include "resources/tbx.h"

#include "platform/ascii.h"
#include "resources/zoth.h" // read_file_range

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <zlib.h>

// ---------------------------------------------------------------------------
// File layout (all integers little-endian)
//
//   header, 16 bytes at 0, plain:
//     0  4  magic "TBXA"
//     4  4  version 2
//     8  4  entry count
//     12 4  directory offset (absolute)
//   directory: entry count x 24 bytes at the directory offset, enciphered as one run
//   (key stream of offset 0); each record once deciphered:
//     0  8  FNV-1a 64 of the normalised path
//     8  8  absolute offset of the stored bytes
//     16 4  stored size
//     20 4  unpacked size
//   entry: stored size bytes at its offset, enciphered with the key stream of that
//   offset; the content itself when both sizes agree, else a zlib stream
// ---------------------------------------------------------------------------

namespace {

std::string utf8(const std::filesystem::path& path)
{
    std::u8string s = path.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint64_t le64(const uint8_t* p) { return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32; }

// Size of an open stream's file, or -1.
int64_t stream_size(std::ifstream& in)
{
    in.seekg(0, std::ios::end);
    std::streamoff end = in.tellg();
    if (!in || end < 0)
        return -1;
    return end;
}

} // namespace

// ---------------------------------------------------------------------------
// Path hashing
// ---------------------------------------------------------------------------

namespace tbx {

std::string normalize(std::string_view path)
{
    std::string out(path);
    for (char& c : out)
        c = c == '/' ? '\\' : ascii::lower(c);
    return out;
}

uint64_t hash_path(std::string_view path)
{
    uint64_t h = 0xcbf29ce484222325ull; // FNV-1a 64 offset basis
    for (char c : normalize(path)) {
        h ^= static_cast<uint8_t>(c);
        h *= 0x100000001b3ull; // FNV-1a 64 prime
    }
    return h;
}

} // namespace tbx

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

void TBX::load(const std::filesystem::path& path, const tbx::Key& key)
{
    path_ = path;
    key_ = key;

    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        throw std::runtime_error("TBX: cannot open " + utf8(path));

    uint8_t header[tbx::HEADER_SIZE];
    in.read(reinterpret_cast<char*>(header), sizeof header);
    if (in.gcount() != static_cast<std::streamsize>(sizeof header) || std::memcmp(header, "TBXA", 4) != 0)
        throw std::runtime_error("TBX: invalid magic");
    if (le32(header + 4) != 2)
        throw std::runtime_error(*tbx::DOWNLOAD_PAGE
                                     ? std::string("TBX: unsupported version \xE2\x80\x94 re-download from ") +
                                           tbx::DOWNLOAD_PAGE
                                     : std::string("TBX: unsupported version \xE2\x80\x94 re-download the pack"));
    count_ = le32(header + 8);
    uint64_t directory_offset = le32(header + 12);

    // The table is checked against the file before anything is allocated.
    int64_t file_size = stream_size(in);
    uint64_t table_size = static_cast<uint64_t>(count_) * tbx::RECORD_SIZE;
    if (file_size < 0 || directory_offset > static_cast<uint64_t>(file_size) ||
        table_size > static_cast<uint64_t>(file_size) - directory_offset)
        throw std::runtime_error("TBX: truncated table");

    std::vector<uint8_t> table(static_cast<size_t>(table_size));
    in.clear();
    in.seekg(static_cast<std::streamoff>(directory_offset));
    if (!table.empty()) {
        in.read(reinterpret_cast<char*>(table.data()), static_cast<std::streamsize>(table.size()));
        if (!in || in.gcount() != static_cast<std::streamsize>(table.size()))
            throw std::runtime_error("TBX: truncated table");
    }
    if (!tbx::aes_crypt(key_, table.data(), table.size(), 0)) {
        tbx::wipe(table.data(), table.size());
        throw std::runtime_error("TBX: cannot decipher table");
    }

    file_size_ = static_cast<uint64_t>(file_size);
    entries_.reserve(entries_.size() + count_);
    for (size_t i = 0; i < count_; ++i) {
        const uint8_t* r = table.data() + i * tbx::RECORD_SIZE;
        Entry e;
        e.hash = le64(r);
        e.offset = le64(r + 8);
        e.stored_size = le32(r + 16);
        e.unpacked_size = le32(r + 20);
        entries_.insert_or_assign(e.hash, e);
    }
}

// ---------------------------------------------------------------------------
// Lookup
// ---------------------------------------------------------------------------

const TBX::Entry* TBX::find(uint64_t hash) const
{
    auto it = entries_.find(hash);
    return it == entries_.end() ? nullptr : &it->second;
}

std::optional<std::vector<uint8_t>> TBX::get_file(const std::string& path, std::string* why) const
{
    const Entry* entry = find(tbx::hash_path(path));
    if (!entry)
        return std::nullopt;
    return read_entry(*entry, why);
}

std::optional<std::vector<uint8_t>> TBX::read_entry(const Entry& entry, std::string* why) const
{
    auto fail = [why](const std::string& reason) -> std::optional<std::vector<uint8_t>> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    try {
        // The size known from load bounds the record: no seek to learn it again.
        std::vector<uint8_t> stored = zoth::read_file_range(path_, entry.offset, entry.stored_size, file_size_);
        if (!tbx::aes_crypt(key_, stored.data(), stored.size(), entry.offset))
            return fail("TBX: cannot decipher entry");
        if (entry.stored_size == entry.unpacked_size)
            return stored;

        // No zlib stream of stored_size bytes inflates past 1032 bytes per byte, so
        // the output is capped there: same result, no 4 GiB allocation on a bad size.
        uint64_t cap = (static_cast<uint64_t>(entry.stored_size) + 1) * 1032;
        uLongf out_length = static_cast<uLongf>(std::min<uint64_t>(entry.unpacked_size, cap));
        std::vector<uint8_t> out(out_length);
        int rc = uncompress(out.data(), &out_length, stored.data(), static_cast<uLong>(stored.size()));
        if (rc != Z_OK)
            return fail("TBX: zlib uncompress failed: " + std::to_string(rc));
        out.resize(out_length);
        return out;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
