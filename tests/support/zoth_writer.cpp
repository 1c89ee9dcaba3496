/*
 * Produces archives as byte strings or files for tests. Data runs one way for each file: its
 * content is compressed (or ready stored bytes are taken), zero-padded to 8-byte blocks,
 * enciphered by flags and name, then appended to the data area while a directory record is
 * written. The directory is packed with zlib and placed after the files, and the header comes last
 * because it needs the directory's offset. The override fields change what is recorded, so a
 * record or header can disagree with the bytes around it. Failures in the compressors or in
 * writing the file are thrown as exceptions.
 */
#include "support/zoth_writer.h"

#include "support/byte_writer.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include <lzma.h>
#include <zlib.h>

namespace test_support {
namespace {

// ---------------------------------------------------------------------------
// The published DES tables (FIPS 46-3), walked bit by bit
// ---------------------------------------------------------------------------

constexpr int IP[64] = {58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
                        14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
                        27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};
// The inverse of IP: IP moves bit 58 to place 1, and FP takes bit 58 of its result from place 1.
// The block transform depends on this to undo itself.
constexpr int FP[64] = {40, 8,  48, 16, 56, 24, 64, 32, 39, 7,  47, 15, 55, 23, 63, 31, 38, 6,  46, 14, 54, 22,
                        62, 30, 37, 5,  45, 13, 53, 21, 61, 29, 36, 4,  44, 12, 52, 20, 60, 28, 35, 3,  43, 11,
                        51, 19, 59, 27, 34, 2,  42, 10, 50, 18, 58, 26, 33, 1,  41, 9,  49, 17, 57, 25};
// Widens 32 bits to 48: each group of six repeats the bits at its edges from the neighbouring
// groups, wrapping round from 32 to 1.
constexpr int E[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
                       16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr int P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                       2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Indexed by box, row and column; each value is four bits wide.
constexpr int S[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
};

// Bit n (from 1, most significant first) of a byte string.
int get_bit(const uint8_t* bytes, int n) { return (bytes[(n - 1) / 8] >> (7 - (n - 1) % 8)) & 1; }
// Counts bits as get_bit does and clears as well as sets, so the target's old bit does not matter.
// For n = 10 the byte index is 1 and the mask is 0x40.
void set_bit(uint8_t* bytes, int n, int v)
{
    uint8_t mask = static_cast<uint8_t>(0x80 >> ((n - 1) % 8));
    if (v)
        bytes[(n - 1) / 8] |= mask;
    else
        bytes[(n - 1) / 8] &= static_cast<uint8_t>(~mask);
}

// Swaps the two bytes of a pair and leaves other values alone. No value occurs in two pairs, so
// applying it twice gives the byte back, and both shuffle directions can share it.
uint8_t shuffle_byte(uint8_t b)
{
    constexpr uint8_t PAIRS[7][2] = {{0x00, 0x2B}, {0x01, 0x68}, {0x48, 0x77}, {0x60, 0xFF},
                                     {0x6C, 0x80}, {0xB9, 0xC0}, {0xEB, 0xFE}};
    for (const auto& p : PAIRS) {
        if (b == p[0])
            return p[1];
        if (b == p[1])
            return p[0];
    }
    return b;
}

// Distance between transformed blocks after the first 20, from the count of decimal digits in the
// size: 99 gives 3, 500 gives 4, 12345 gives 14, 1234567 gives 22. It is at least 3, even for size
// 0, so it can be used as a divisor.
unsigned cycle_of(uint32_t basis)
{
    unsigned digits = static_cast<unsigned>(std::to_string(basis).size());
    if (digits <= 2)
        return 3;
    if (digits <= 4)
        return digits + 1;
    if (digits <= 6)
        return digits + 9;
    return digits + 15;
}

// ---------------------------------------------------------------------------
// Compressors
// ---------------------------------------------------------------------------

// lead_block: start with an empty fixed-Huffman block (first byte 0x02).
std::vector<uint8_t> deflate_with(const std::vector<uint8_t>& content, int window_bits, bool lead_block = false)
{
    // window_bits also picks the wrapper, by zlib's convention: 15 writes a zlib header, 31 a gzip
    // header, and -15 a raw stream with none.
    z_stream s{};
    if (deflateInit2(&s, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zoth_writer: deflateInit2 failed");
    // The whole stream must fit, since one Z_FINISH call has to end it. The 64 spare bytes leave
    // room for the leading empty block, which deflateBound does not count.
    std::vector<uint8_t> out(deflateBound(&s, static_cast<uLong>(content.size())) + 64);
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    // No input is set yet, so this flush emits just the empty block, and the content follows it in
    // the same stream.
    if (lead_block && deflate(&s, Z_PARTIAL_FLUSH) != Z_OK)
        throw std::runtime_error("zoth_writer: deflate flush failed");
    s.next_in = const_cast<Bytef*>(content.data());
    s.avail_in = static_cast<uInt>(content.size());
    int rc = deflate(&s, Z_FINISH);
    size_t produced = s.total_out;
    // The encoder is freed before rc is checked, so a failed finish releases it too.
    deflateEnd(&s);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("zoth_writer: deflate failed");
    out.resize(produced);
    return out;
}

std::vector<uint8_t> lzma_compress(const std::vector<uint8_t>& content)
{
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 6))
        throw std::runtime_error("zoth_writer: lzma preset failed");
    // A dictionary no larger than the content keeps the encoder's tables small.
    options.dict_size = 4096;
    // Doubles up to the first power of two that holds the content, with 1 MiB as the ceiling: 5000
    // bytes give 8192, and empty content stays at 4096.
    while (options.dict_size < content.size() && options.dict_size < (1u << 20))
        options.dict_size <<= 1;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    // Byte 0 stays zero as the LZMA1 mark, and bytes 1 to 5 take the properties. The raw encoder
    // writes no header of its own, so a decoder needs these to set itself up.
    std::vector<uint8_t> out(6);
    uint8_t props[5];
    if (lzma_properties_encode(&filters[0], props) != LZMA_OK)
        throw std::runtime_error("zoth_writer: lzma_properties_encode failed");
    std::memcpy(out.data() + 1, props, 5);

    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, filters) != LZMA_OK)
        throw std::runtime_error("zoth_writer: lzma_raw_encoder failed");
    // One lzma_code call must finish the stream. If the output space ran out, it would return
    // something other than LZMA_STREAM_END and be treated as a failure.
    out.resize(6 + content.size() + content.size() / 2 + 4096);
    s.next_in = content.data();
    s.avail_in = content.size();
    s.next_out = out.data() + 6;
    s.avail_out = out.size() - 6;
    lzma_ret rc = lzma_code(&s, LZMA_FINISH);
    size_t produced = static_cast<size_t>(s.total_out);
    lzma_end(&s);
    if (rc != LZMA_STREAM_END)
        throw std::runtime_error("zoth_writer: lzma_code failed");
    out.resize(6 + produced);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Cipher
// ---------------------------------------------------------------------------

void zoth_reference_transform(uint8_t* block)
{
    // One DES round with no key and no swap of the halves. The right half passes unchanged and the
    // left is XORed with a function of the right, so a second pass computes the same f and cancels
    // it.
    uint8_t permuted[8] = {};
    for (int i = 0; i < 64; ++i)
        set_bit(permuted, i + 1, get_bit(block, IP[i]));
    const uint8_t* right = permuted + 4;

    uint8_t substituted[4] = {};
    for (int g = 0; g < 8; ++g) {
        int x = 0;
        for (int k = 0; k < 6; ++k)
            x = (x << 1) | get_bit(right, E[6 * g + k]);
        // The outer two of the six bits choose the row, the inner four the column. For x = 35
        // (100011) the row is 3 and the column 1, which in the first box gives 12.
        int row = ((x >> 4) & 2) | (x & 1);
        int col = (x >> 1) & 15;
        int s = S[g][row][col];
        for (int k = 0; k < 4; ++k)
            set_bit(substituted, 4 * g + k + 1, (s >> (3 - k)) & 1);
    }
    uint8_t f[4] = {};
    for (int i = 0; i < 32; ++i)
        set_bit(f, i + 1, get_bit(substituted, P[i]));
    // Changes the left half only; the right half must stay as it was when f was computed, or the
    // transform would no longer invert itself.
    for (int i = 0; i < 4; ++i)
        permuted[i] ^= f[i];

    uint8_t out[8] = {};
    for (int i = 0; i < 64; ++i)
        set_bit(out, i + 1, get_bit(permuted, FP[i]));
    std::memcpy(block, out, 8);
}

void zoth_reference_shuffle(uint8_t* b)
{
    // Bytes 0 to 6 are reordered as 3 4 6 0 1 2 5. The copy is needed because source and target
    // overlap.
    uint8_t t[8] = {b[3], b[4], b[6], b[0], b[1], b[2], b[5], shuffle_byte(b[7])};
    std::memcpy(b, t, 8);
}

void zoth_reference_unshuffle(uint8_t* b)
{
    // Each index pair mirrors the one in zoth_reference_shuffle: that puts byte 3 first, so here
    // byte 0 goes back to place 3.
    uint8_t t[8];
    t[3] = b[0];
    t[4] = b[1];
    t[6] = b[2];
    t[0] = b[3];
    t[1] = b[4];
    t[2] = b[5];
    t[5] = b[6];
    t[7] = shuffle_byte(b[7]);
    std::memcpy(b, t, 8);
}

void zoth_encipher(std::vector<uint8_t>& stored, const std::string& name, uint8_t flags, uint32_t compressed_size)
{
    // Whole blocks only: a tail shorter than 8 bytes is left as it is. zoth_store pads beforehand,
    // so it leaves no such tail.
    size_t blocks = stored.size() / 8;
    bool full = false;
    // ZOTH_MIXED wins when both cipher flags are set. The extension is compared in ASCII lower
    // case, so "A.GAT" gets the header cipher only, while a name without a dot gets the full one.
    if (flags & ZOTH_MIXED) {
        size_t dot = name.rfind('.');
        std::string ext = dot == std::string::npos ? "" : name.substr(dot);
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        full = !(ext == ".gnd" || ext == ".gat" || ext == ".act" || ext == ".str");
    } else if (!(flags & ZOTH_HEADER)) {
        return;
    }
    for (size_t j = 0; j < blocks && j < 20; ++j)
        zoth_reference_transform(stored.data() + 8 * j);
    if (!full)
        return;
    // Uses the recorded compressed size, not the padded length of the bytes; a different value
    // would shift which blocks are transformed.
    unsigned cycle = cycle_of(compressed_size);
    size_t plain = 0;
    for (size_t j = 20; j < blocks; ++j) {
        // Tests the block's index in the whole file, not its distance from block 20. With cycle 4,
        // blocks 20, 24 and 28 are transformed.
        if (j % cycle == 0) {
            zoth_reference_transform(stored.data() + 8 * j);
        } else {
            // plain counts the untransformed blocks passed so far, so the 8th, 15th and 22nd of
            // them are unshuffled. With cycle 4 the first is block 30: blocks 21 to 23, 25 to 27
            // and 29 come before it.
            if (plain > 0 && plain % 7 == 0)
                zoth_reference_unshuffle(stored.data() + 8 * j);
            ++plain;
        }
    }
}

// ---------------------------------------------------------------------------
// Archives
// ---------------------------------------------------------------------------

std::vector<uint8_t> zoth_compress(const std::vector<uint8_t>& content, ZothCompression compression)
{
    switch (compression) {
    case ZothCompression::Zlib:
        return deflate_with(content, 15);
    case ZothCompression::Gzip:
        return deflate_with(content, 31);
    case ZothCompression::RawDeflate: {
        // A raw stream that opens with a non-final stored block starts with byte 0,
        // which the format reads as LZMA1; such a stream is written with an empty
        // fixed block in front.
        std::vector<uint8_t> out = deflate_with(content, -15);
        // Compresses again only when the first byte is 0, so other streams keep their usual form.
        if (!out.empty() && out[0] == 0)
            out = deflate_with(content, -15, true);
        return out;
    }
    case ZothCompression::Lzma:
        return lzma_compress(content);
    }
    throw std::logic_error("zoth_writer: unknown compression");
}

ZothStored zoth_store(const ZothFileDesc& file)
{
    ZothStored out;
    out.bytes = file.stored ? *file.stored : zoth_compress(file.content, file.compression);
    // Taken before padding, so it gives the compressed length proper: 13 bytes are recorded as 13
    // here and as 16 in aligned_size.
    out.compressed_size = file.compressed_size.value_or(static_cast<uint32_t>(out.bytes.size()));
    out.bytes.resize((out.bytes.size() + 7) / 8 * 8, 0);
    out.aligned_size = file.aligned_size.value_or(static_cast<uint32_t>(out.bytes.size()));
    // Comes from content even when ready stored bytes are given, so such a file needs content or
    // an override to record a nonzero size.
    out.real_size = file.real_size.value_or(static_cast<uint32_t>(file.content.size()));
    // Runs last, on padded blocks, and takes the size after any override, so the cipher's cycle
    // agrees with the size in the record.
    zoth_encipher(out.bytes, file.name, file.flags, out.compressed_size);
    return out;
}

std::vector<uint8_t> build_zoth(const ZothDesc& desc)
{
    bool wide = desc.version == 0x300;

    ByteWriter data; // everything after the 46-byte header
    ByteWriter directory;
    for (const ZothFileDesc& file : desc.files) {
        ZothStored stored = zoth_store(file);
        // Read before the bytes are appended, so it marks the file's start, counted from the end
        // of the header. An override changes the record only; the bytes still go here.
        uint64_t offset = file.offset.value_or(data.size());
        data.raw(stored.bytes);
        directory.raw(file.name).u8(0);
        directory.u32(stored.compressed_size).u32(stored.aligned_size).u32(stored.real_size).u8(file.flags);
        if (wide)
            directory.u64(offset);
        else
            directory.u32(static_cast<uint32_t>(offset));
    }
    std::vector<uint8_t> plain = directory.take();
    // The edit comes before packing and before the size is taken, so the default unpacked length
    // matches the edited directory.
    if (desc.edit_directory)
        desc.edit_directory(plain);
    std::vector<uint8_t> packed = deflate_with(plain, 15);

    // For version 0x300 this points at the four skipped bytes, not at the packed size after them.
    uint64_t directory_offset = data.size();
    if (wide)
        data.zeros(4); // skipped by the reader
    data.u32(static_cast<uint32_t>(packed.size()))
        .u32(desc.unpacked_length.value_or(static_cast<uint32_t>(plain.size())))
        .raw(packed);

    uint32_t records = desc.record_count.value_or(static_cast<uint32_t>(desc.files.size()));
    ByteWriter out;
    out.fixed(desc.signature, 15).zeros(15);
    // Both layouts fill 16 bytes with the version field, after 30 bytes of signature and zeros, so
    // the header is 46 bytes either way. In the narrow layout, 3 records with a bias of 5 store a
    // count of 15.
    if (wide)
        out.u64(directory_offset).u32(records);
    else
        out.u32(static_cast<uint32_t>(directory_offset)).u32(desc.count_bias).u32(records + desc.count_bias + 7);
    out.u32(desc.version);
    out.raw(data.bytes());
    return out.take();
}

void write_zoth(const std::filesystem::path& path, const ZothDesc& desc)
{
    // Built before the file is opened, so an exception while building leaves an existing file
    // untouched.
    std::vector<uint8_t> bytes = build_zoth(desc);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("zoth_writer: cannot write " + path.string());
}

} // namespace test_support
