#include "resources/zoth.h"

#include "platform/ascii.h"
#include "resources/binary_reader.h"
#include "resources/zoth_decrypt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>

#include <lzma.h>
#include <zlib.h>

// ---------------------------------------------------------------------------
// File layout (all integers little-endian)
//
//   header, 46 bytes at 0:
//     0  15  signature "Master of Magic" (no NUL) or "Event Horizon" + NUL
//     15 15  not read
//     30  4  0x200: directory offset          0x300: directory offset, low half
//     34  4  0x200: count bias                0x300: directory offset, high half
//     38  4  0x200: raw count                 0x300: entry count
//     42  4  version 0x200 or 0x300
//   directory header at 46 + offset (0x200) or 50 + offset (0x300), 8 bytes:
//     packed length u32, unpacked length u32; the zlib-packed directory follows
//   directory records, back to back once inflated:
//     name (NUL-terminated, code page 949), compressed_size u32, aligned_size u32,
//     real_size u32, flags u8, offset u32 (0x200) or u64 (0x300)
//   entry data: aligned_size bytes at 46 + offset; deciphered per flags, then zlib
//   (zlib/gzip header or raw deflate), or raw LZMA1 when byte 0 is 0: props in bytes
//   1..5, stream from byte 6
// ---------------------------------------------------------------------------

namespace {

std::string utf8(const std::filesystem::path& path)
{
    std::u8string s = path.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

bool is_header_only_extension(const std::string& name)
{
    size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = ascii::lower(name.substr(dot));
    return ext == ".gnd" || ext == ".gat" || ext == ".act" || ext == ".str";
}

// Deciphers the stored bytes in place as the entry's flags say.
void decipher(std::vector<uint8_t>& buffer, const ZothEntry& entry)
{
    if (entry.flags & ZOTH_FLAG_MIXED_CIPHER) {
        if (is_header_only_extension(entry.name))
            zoth_decrypt::decode_header(buffer.data(), buffer.size());
        else
            zoth_decrypt::decode_full(buffer.data(), buffer.size(), entry.compressed_size);
    } else if (entry.flags & ZOTH_FLAG_HEADER_CIPHER) {
        zoth_decrypt::decode_header(buffer.data(), buffer.size());
    }
}

struct LzmaStream {
    lzma_stream s = LZMA_STREAM_INIT;
    ~LzmaStream() { lzma_end(&s); }
};

// Raw LZMA1: byte 0 is 0, bytes 1..5 the properties, the stream from byte 6 on.
std::vector<uint8_t> lzma_decode(const std::vector<uint8_t>& buffer, uint32_t real_size)
{
    uint64_t stream_length = buffer.size() - 6;
    if (real_size > zoth::max_lzma_decoded_size(stream_length))
        throw std::runtime_error("lzma: " + std::to_string(stream_length) + " bytes cannot decode to " +
                                 std::to_string(real_size));

    lzma_filter filters[2] = {};
    filters[0].id = LZMA_FILTER_LZMA1;
    filters[1].id = LZMA_VLI_UNKNOWN;
    lzma_ret rc = lzma_properties_decode(&filters[0], nullptr, buffer.data() + 1, 5);
    if (rc != LZMA_OK)
        throw std::runtime_error("lzma_raw_decoder failed: " + std::to_string(rc));
    std::unique_ptr<lzma_options_lzma, void (*)(void*)> options(static_cast<lzma_options_lzma*>(filters[0].options),
                                                                std::free);
    // A match never reaches further back than the bytes produced so far, so a
    // dictionary as large as the output decodes exactly as the stated one does; the
    // stated size (up to 4 GiB) is not allocated.
    uint32_t needed = std::max<uint32_t>(real_size, 4096);
    if (options->dict_size > needed)
        options->dict_size = needed;

    LzmaStream stream;
    rc = lzma_raw_decoder(&stream.s, filters);
    if (rc != LZMA_OK)
        throw std::runtime_error("lzma_raw_decoder failed: " + std::to_string(rc));

    std::vector<uint8_t> out(real_size);
    stream.s.next_in = buffer.data() + 6;
    stream.s.avail_in = static_cast<size_t>(stream_length);
    stream.s.next_out = out.data();
    stream.s.avail_out = out.size();
    rc = lzma_code(&stream.s, LZMA_FINISH);
    if (rc != LZMA_OK && rc != LZMA_STREAM_END)
        throw std::runtime_error("lzma_code failed: " + std::to_string(rc));
    // Served only whole: a stream cut short is not the entry.
    if (stream.s.total_out != real_size)
        throw std::runtime_error("lzma: produced " + std::to_string(stream.s.total_out) + " of " +
                                 std::to_string(real_size) + " bytes");
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Free functions
// ---------------------------------------------------------------------------

namespace zoth {

uint64_t max_inflated_size(uint64_t input_length)
{
    // Deflate's densest code is a 258-byte match in two bits; headers only add.
    return (input_length + 1) * 1032;
}

uint64_t max_lzma_decoded_size(uint64_t input_length)
{
    // A decision costs at least -log2(2017/2048) bits, so one input byte carries at
    // most 364 decisions; the cheapest output is a 273-byte rep0 match of 14
    // decisions: under 7100 bytes per input byte, plus what the 5 initial bytes and
    // the range left at the end allow.
    return (input_length + 2) * 8192;
}

std::vector<uint8_t> read_file_bytes(const std::filesystem::path& path, uint64_t offset, uint64_t count)
{
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        // Missing or not a regular file: opening tells which failure it is.
        std::FILE* probe = std::fopen(path.c_str(), "rb");
        if (!probe)
            throw std::runtime_error("Cannot open file: " + utf8(path));
        std::fclose(probe);
        throw std::runtime_error("Failed to read " + std::to_string(count) + " bytes from " + utf8(path));
    }
    return read_file_range(path, offset, count, static_cast<uint64_t>(size));
}

std::vector<uint8_t> read_file_range(const std::filesystem::path& path, uint64_t offset, uint64_t count,
                                     uint64_t file_size)
{
    auto fail = [&] {
        return std::runtime_error("Failed to read " + std::to_string(count) + " bytes from " + utf8(path));
    };
    if (offset > file_size || count > file_size - offset ||
        offset > static_cast<uint64_t>(std::numeric_limits<long>::max()))
        throw fail();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        throw std::runtime_error("Cannot open file: " + utf8(path));
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    if (count == 0)
        return bytes;
    // Unbuffered: the bytes go straight into the result, with one seek and one read.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    if (offset != 0 && std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0)
        throw fail();
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        throw fail(); // the file shrank since its size was taken
    return bytes;
}

std::vector<uint8_t> zlib_inflate(const uint8_t* data, uint32_t input_length, uint32_t output_length)
{
    std::vector<uint8_t> out(output_length);
    uint8_t spare = 0; // zlib refuses a null output pointer even for zero bytes
    uint8_t* out_ptr = out.empty() ? &spare : out.data();

    z_stream s{};
    auto start = [&](int window_bits) {
        s = z_stream{};
        s.next_in = const_cast<Bytef*>(data);
        s.avail_in = input_length;
        s.next_out = out_ptr;
        s.avail_out = output_length;
        return inflateInit2(&s, window_bits);
    };

    int rc = start(15 + 32); // zlib or gzip header, detected
    if (rc != Z_OK) {
        rc = start(-15); // raw deflate
        if (rc != Z_OK)
            throw std::runtime_error("zlib inflateInit2 failed: " + std::to_string(rc));
    }
    rc = inflate(&s, Z_FINISH);
    if (rc != Z_STREAM_END) {
        inflateEnd(&s);
        rc = start(-15);
        if (rc != Z_OK)
            throw std::runtime_error("zlib inflate failed: " + std::to_string(rc));
        rc = inflate(&s, Z_FINISH);
        if (rc != Z_STREAM_END) {
            inflateEnd(&s);
            throw std::runtime_error("zlib inflate failed: " + std::to_string(rc));
        }
    }
    size_t produced = s.total_out;
    inflateEnd(&s);
    out.resize(produced);
    return out;
}

} // namespace zoth

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

void ZOTH::load(const std::filesystem::path& path)
{
    path_ = path;

    uint64_t file_size = 0;
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in.is_open())
            throw std::runtime_error("ZOTH: cannot open " + utf8(path));
        std::streamoff end = in.tellg();
        file_size = end < 0 ? 0 : static_cast<uint64_t>(end);
    }
    if (file_size <= 45)
        throw std::runtime_error("ZOTH: file too small to be valid (got " + std::to_string(file_size) + " bytes)");

    std::vector<uint8_t> header = zoth::read_file_range(path, 0, ZOTH_HEADER_SIZE, file_size);
    BinaryReader r(header);
    std::string signature = r.read_string(15);
    r.skip(15);
    uint32_t offset32 = r.read_u32();
    uint32_t count_bias = r.read_u32();
    uint32_t raw_count = r.read_u32();
    uint32_t version = r.read_u32();

    if (signature != "Master of Magic" && signature != "Event Horizon")
        throw std::runtime_error("ZOTH: invalid signature \"" + signature + "\"");
    version_ = version;
    if ((version & ~uint32_t{0x100}) != 0x200) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", version);
        throw std::runtime_error(std::string("ZOTH: unsupported version 0x") + hex);
    }

    uint64_t directory_position = 0;
    uint64_t record_count = 0;
    if (version == 0x300) {
        BinaryReader wide(header.data() + 30, 12);
        uint64_t offset64 = wide.read_u64();
        record_count = wide.read_u32();
        if (offset64 > file_size) // keeps 50 + offset from wrapping
            throw std::runtime_error("ZOTH: file table offset past end of file");
        directory_position = 50 + offset64;
    } else {
        directory_position = ZOTH_HEADER_SIZE + offset32;
        record_count = static_cast<uint32_t>(raw_count - count_bias - 7);
    }
    if (file_size < directory_position + 8)
        throw std::runtime_error("ZOTH: file table offset past end of file");

    std::vector<uint8_t> directory_header = zoth::read_file_range(path, directory_position, 8, file_size);
    BinaryReader dh(directory_header);
    uint32_t packed_length = dh.read_u32();
    uint32_t unpacked_length = dh.read_u32();
    std::vector<uint8_t> packed = zoth::read_file_range(path, directory_position + 8, packed_length, file_size);
    // No deflate stream of packed_length bytes inflates past the bound, so capping
    // the output there changes no result and keeps a stated 4 GiB from being allocated.
    uint32_t output_length =
        static_cast<uint32_t>(std::min<uint64_t>(unpacked_length, zoth::max_inflated_size(packed_length)));
    std::vector<uint8_t> directory = zoth::zlib_inflate(packed.data(), packed_length, output_length);
    packed = {};

    entries_.clear();
    index_.clear();
    file_size_ = file_size;
    size_t fixed = version == 0x300 ? 21 : 17; // record bytes after the name's NUL
    const size_t expected = static_cast<size_t>(std::min<uint64_t>(record_count, directory.size() / (fixed + 1)));
    entries_.reserve(expected);
    index_.reserve(expected);

    const uint8_t* base = directory.data();
    size_t size = directory.size();
    size_t pos = 0;
    for (uint64_t i = 0; i < record_count && pos < size; ++i) {
        const void* nul = std::memchr(base + pos, 0, size - pos);
        if (!nul)
            break;
        size_t name_end = static_cast<size_t>(static_cast<const uint8_t*>(nul) - base);
        if (size - (name_end + 1) < fixed)
            break;
        ZothEntry entry;
        entry.name.assign(reinterpret_cast<const char*>(base + pos), name_end - pos);
        BinaryReader rec(base, size);
        rec.pos = name_end + 1;
        entry.compressed_size = rec.read_u32();
        entry.aligned_size = rec.read_u32();
        entry.real_size = rec.read_u32();
        entry.flags = rec.read_u8();
        entry.offset = version == 0x300 ? rec.read_u64() : rec.read_u32();
        pos = rec.pos;
        index_[ascii::lower(entry.name)] = entries_.size();
        entries_.push_back(std::move(entry));
    }
}

// ---------------------------------------------------------------------------
// Lookup and decoding
// ---------------------------------------------------------------------------

const ZothEntry* ZOTH::find(const std::string& name) const
{
    auto it = index_.find(ascii::lower(name));
    return it == index_.end() ? nullptr : &entries_[it->second];
}

std::optional<std::vector<uint8_t>> ZOTH::get_file(const std::string& name, std::string* why) const
{
    const ZothEntry* entry = find(name);
    if (!entry || !(entry->flags & ZOTH_FLAG_FILE))
        return std::nullopt;
    uint64_t at = entry->offset > std::numeric_limits<uint64_t>::max() - ZOTH_HEADER_SIZE
                      ? std::numeric_limits<uint64_t>::max()
                      : ZOTH_HEADER_SIZE + entry->offset;
    return decode_owned(zoth::read_file_range(path_, at, entry->aligned_size, file_size_), *entry, why);
}

std::optional<std::vector<uint8_t>> ZOTH::decode_entry(std::span<const uint8_t> stored, const ZothEntry& entry) const
{
    return decode_owned(std::vector<uint8_t>(stored.begin(), stored.end()), entry, nullptr);
}

std::optional<std::vector<uint8_t>> ZOTH::decode_owned(std::vector<uint8_t> buffer, const ZothEntry& entry,
                                                       std::string* why) const
{
    try {
        decipher(buffer, entry);
        if (buffer.size() >= 6 && buffer[0] == 0)
            return lzma_decode(buffer, entry.real_size);

        if (buffer.size() > std::numeric_limits<uint32_t>::max())
            throw std::runtime_error("zlib: stored data too long");
        uint32_t length = static_cast<uint32_t>(buffer.size());
        if (entry.real_size > zoth::max_inflated_size(length))
            throw std::runtime_error("zlib: " + std::to_string(length) + " bytes cannot inflate to " +
                                     std::to_string(entry.real_size));
        std::vector<uint8_t> out = zoth::zlib_inflate(buffer.data(), length, entry.real_size);
        // Served only whole: a stream that ends short is not the entry.
        if (out.size() != entry.real_size)
            throw std::runtime_error("zlib: produced " + std::to_string(out.size()) + " of " +
                                     std::to_string(entry.real_size) + " bytes");
        return out;
    } catch (const std::exception& e) {
        if (why)
            *why = e.what();
        else
            std::fprintf(stderr, "decode_entry failed for '%s': %s\n", entry.name.c_str(), e.what());
        return std::nullopt;
    }
}

void ZOTH::for_each(const std::function<void(const ZothEntry&)>& fn) const
{
    if (!fn)
        throw std::bad_function_call();
    for (const ZothEntry& entry : entries_)
        fn(entry);
}
