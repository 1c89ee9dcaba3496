/*
 * Builds archives from a ZothDesc, writes them to a temporary directory, loads them with ZOTH and
 * compares what find, get_file and decode_entry give back with the content that went in. The
 * fixture's write and write_bytes make the file, and load_error turns a failed load into its
 * message. Tests that need no archive pass stored bytes straight to decode_entry or to the zoth
 * functions. Broken input comes from overriding a field of the description or from patching a
 * finished image. A failed decode prints its reason to stderr unless the caller passes a string
 * for it, so tests that check the reason capture stderr.
 */
#include "resources/zoth.h"

#include "resources/zoth_decrypt.h"
#include "support/byte_writer.h"
#include "support/fixture_bytes.h"
#include "support/temp_dir.h"
#include "support/thrown.h"
#include "support/zoth_writer.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using test_support::bytes;
using test_support::error_text;
using test_support::from_hex;
using test_support::random_bytes;
using test_support::ZOTH_FILE;
using test_support::ZOTH_HEADER;
using test_support::ZOTH_MIXED;
using test_support::ZothCompression;
using test_support::ZothDesc;
using test_support::ZothFileDesc;

// Text-like bytes that compress a little (so compressed sizes come out in every
// digit count as the length grows).
std::vector<uint8_t> texty_bytes(size_t n, uint32_t seed)
{
    // The standard fixes the output of mt19937, so one seed gives the same bytes with every
    // library. Taking remainders keeps that true, where the standard distributions may differ
    // between libraries.
    std::mt19937 rng(seed);
    // The longest words have 7 characters, which with the closing NUL just fill a slot of 8. No
    // word may contain a NUL, since strlen measures it below.
    static const char WORDS[][8] = {"sprite ", "data\\", "texture", " map ", "0123", "\xB0\xA1", "act\n"};
    std::vector<uint8_t> v;
    while (v.size() < n) {
        const char* w = WORDS[rng() % 7];
        v.insert(v.end(), w, w + std::strlen(w));
        // About one round in three adds a random byte, which breaks up the repeats and keeps the
        // compressed length growing with n.
        if (rng() % 3 == 0)
            v.push_back(static_cast<uint8_t>(rng()));
    }
    // The last round can overshoot by up to 7 bytes (a 7-letter word and a random byte added at n
    // - 1), so the surplus is cut off. With n = 0 the loop does not run and the result is empty.
    v.resize(n);
    return v;
}

std::string hex_name(uint32_t v)
{
    // A uint32_t needs at most 8 hex digits and a NUL. The result has no prefix or padding: 0x200
    // gives "200", and callers put "0x" in front where they want it.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

const char* compression_name(ZothCompression c)
{
    switch (c) {
    case ZothCompression::Zlib:
        return "zlib";
    case ZothCompression::Gzip:
        return "gzip";
    case ZothCompression::RawDeflate:
        return "raw deflate";
    case ZothCompression::Lzma:
        return "lzma";
    }
    // Reached only by a value outside the enumerators. Leaving out a default label lets the
    // compiler warn when an enumerator is added without a case.
    return "?";
}

// gtest makes a new fixture object for each test, so each has its own directory. Within one test,
// writes with the default name share one path; a test that needs two archives side by side must
// name them.
class ZothTest : public ::testing::Test {
  protected:
    std::filesystem::path write(const ZothDesc& desc, const std::string& name = "data.zoth")
    {
        auto path = dir_ / name;
        test_support::write_zoth(path, desc);
        return path;
    }
    std::filesystem::path write_bytes(const std::vector<uint8_t>& data, const std::string& name = "data.zoth")
    {
        auto path = dir_ / name;
        // The string is built from a range, not from a C string, so NUL bytes in the data are
        // kept.
        test_support::write_file(path, std::string(data.begin(), data.end()));
        return path;
    }
    std::string load_error(const std::filesystem::path& path)
    {
        // A new ZOTH for each call keeps the records of an earlier load out of the result. An
        // empty return means that load threw nothing.
        ZOTH z;
        return error_text([&] { z.load(path); });
    }

    test_support::TempDir dir_;
};

// ---------------------------------------------------------------------------
// Round trips
// ---------------------------------------------------------------------------

// Every compression, cipher flag set and cipher-choosing name, at sizes whose
// compressed lengths have 1 to 7 digits, into one archive of the version; every entry
// must come back byte-exact.
void round_trip(const std::filesystem::path& dir, uint32_t version)
{
    const ZothCompression compressions[] = {ZothCompression::Zlib, ZothCompression::Gzip, ZothCompression::RawDeflate,
                                            ZothCompression::Lzma};
    // Each set includes ZOTH_FILE, because a record without it yields no data at all.
    const uint8_t flag_sets[] = {ZOTH_FILE, ZOTH_FILE | ZOTH_HEADER, ZOTH_FILE | ZOTH_MIXED,
                                 ZOTH_FILE | ZOTH_MIXED | ZOTH_HEADER};
    // Names choosing the full cipher (.bmp, none) and the header-only one (.gnd ...).
    const char* names[] = {"data\\texture\\a.bmp", "data\\noext", "data\\map.GND",
                           "data\\a.gat",          "data\\b.act", "data\\c.Str"};
    // Sizes whose compressed lengths have 1 to 5 digits (cycles 3 to 14); larger ones
    // below.
    const size_t sizes[] = {0, 5, 300, 2500, 30000};

    ZothDesc desc;
    desc.version = version;
    // Pairing each version with a different signature makes the two round trips cover both
    // accepted signatures.
    desc.signature = version == 0x200 ? "Master of Magic" : "Event Horizon";
    uint32_t seed = 1;
    // The loops make 4 x 4 x 6 x 5 = 480 entries; the five added below bring the archive to 485.
    for (ZothCompression c : compressions)
        for (uint8_t flags : flag_sets)
            for (const char* name : names)
                for (size_t size : sizes) {
                    ZothFileDesc f;
                    // The name holds every loop value because lookup is by name, and two equal
                    // names would hide the earlier entry. For "data\\noext" the name ends in the
                    // size, such as ".300", which is none of the extensions that choose the
                    // header-only cipher.
                    f.name = std::string(name) + "." + compression_name(c) + "." + std::to_string(flags) + "." +
                             std::to_string(size);
                    // keep the extension that picks the cipher at the end of the name
                    if (const char* dot = std::strrchr(name, '.'))
                        f.name += dot;
                    // Odd seeds give text-like content and even ones random content. There are
                    // five sizes, an odd number, so the kind flips from one name to the next: size
                    // 300 is text-like under seed 3 and random under seed 8.
                    f.content = seed % 2 ? texty_bytes(size, seed) : random_bytes(size, seed);
                    f.compression = c;
                    f.flags = flags;
                    desc.files.push_back(std::move(f));
                    ++seed;
                }
    // 6-digit compressed sizes (cycle 15) in every compression, and one entry over a
    // megabyte of incompressible bytes: 7 digits (cycle 22).
    for (ZothCompression c : compressions)
        desc.files.push_back({.name = std::string("data\\large.") + compression_name(c),
                              .content = random_bytes(200000, seed++),
                              .compression = c,
                              .flags = ZOTH_FILE | ZOTH_MIXED});
    desc.files.push_back(
        {.name = "data\\big.bmp", .content = random_bytes(1100000, 99), .flags = ZOTH_FILE | ZOTH_MIXED});
    auto path = dir / ("v" + hex_name(version) + ".zoth");
    test_support::write_zoth(path, desc);

    ZOTH z;
    z.load(path);
    EXPECT_EQ(z.version(), version);
    // A fatal assertion returns from round_trip only, not from the test that called it. That is
    // enough here, as the callers do nothing afterwards.
    ASSERT_EQ(z.size(), desc.files.size());
    for (const ZothFileDesc& f : desc.files) {
        auto got = z.get_file(f.name);
        // This must be fatal, since the next line dereferences the optional.
        ASSERT_TRUE(got.has_value()) << "version 0x" << hex_name(version) << " " << f.name;
        // Comparing inside EXPECT_TRUE keeps the contents, up to a megabyte, out of the failure
        // message, which names the version and entry instead.
        EXPECT_TRUE(*got == f.content) << "version 0x" << hex_name(version) << " " << f.name;
    }
}

TEST_F(ZothTest, Version200WithEveryCompressionAndCipherComesBackByteExact) { round_trip(dir_.path(), 0x200); }

TEST_F(ZothTest, Version300WithEveryCompressionAndCipherComesBackByteExact) { round_trip(dir_.path(), 0x300); }

TEST_F(ZothTest, FindsNamesWithoutRegardToAsciiCase)
{
    ZothDesc desc;
    desc.files.push_back({.name = "data\\texture\\a.bmp", .content = bytes("A")});
    // A hex escape takes in every hex digit that follows it, so the backslash after \xA4 also ends
    // the escape before the B, which would otherwise be read as part of it.
    desc.files.push_back({.name = "data\\\xC1\xA4\\B.bmp", .content = bytes("B")});
    ZOTH z;
    z.load(write(desc));

    const ZothEntry* e = z.find("DATA\\TEXTURE\\A.BMP");
    ASSERT_NE(e, nullptr);
    // The entry keeps the spelling stored in the archive, not the one that was asked for.
    EXPECT_EQ(e->name, "data\\texture\\a.bmp");
    EXPECT_EQ(z.get_file("Data\\Texture\\A.bmp"), bytes("A"));
    EXPECT_EQ(z.get_file("DATA\\\xC1\xA4\\b.BMP"), bytes("B"));
    // Bytes of 0x80 and above are compared as they are: 0xE1 is not 0xC1 lower-cased.
    EXPECT_EQ(z.find("data\\\xE1\xA4\\b.bmp"), nullptr);
    // Slashes are not backslashes in the archive.
    EXPECT_EQ(z.find("data/texture/a.bmp"), nullptr);
    EXPECT_FALSE(z.get_file("data\\missing.bmp").has_value());
}

// Both records carry content, so the missing result comes from the flags and not from a lack of
// data. The second one shows that a cipher flag does not stand in for ZOTH_FILE. Callers that must
// tell a folder from a missing name need find, as get_file gives an empty optional for both.
TEST_F(ZothTest, FolderRecordsAreFoundButYieldNoData)
{
    ZothDesc desc;
    desc.files.push_back({.name = "data\\texture", .content = bytes("folder"), .flags = 0});
    desc.files.push_back({.name = "data\\mixed", .content = bytes("no file flag"), .flags = ZOTH_MIXED});
    ZOTH z;
    z.load(write(desc));
    EXPECT_NE(z.find("data\\texture"), nullptr);
    EXPECT_FALSE(z.get_file("data\\texture").has_value());
    EXPECT_FALSE(z.get_file("data\\mixed").has_value());
}

TEST_F(ZothTest, DuplicateNamesServeTheLaterRecordAndForEachVisitsBoth)
{
    ZothDesc desc;
    desc.files.push_back({.name = "data\\a.txt", .content = bytes("first")});
    desc.files.push_back({.name = "data\\other.txt", .content = bytes("other")});
    // Differs from the first name only in case, so for lookup it is the same name.
    desc.files.push_back({.name = "DATA\\A.TXT", .content = bytes("second")});
    ZOTH z;
    z.load(write(desc));
    EXPECT_EQ(z.find("data\\a.txt")->name, "DATA\\A.TXT");
    EXPECT_EQ(z.get_file("data\\a.txt"), bytes("second"));

    std::vector<std::string> seen;
    z.for_each([&](const ZothEntry& e) { seen.push_back(e.name); });
    // Iteration follows the order of the records in the archive and still includes the one that
    // lookup no longer reaches.
    EXPECT_EQ(seen, (std::vector<std::string>{"data\\a.txt", "data\\other.txt", "DATA\\A.TXT"}));
    // A null callback becomes an empty std::function, which throws when it is called. The archive
    // has records, so the call does take place.
    EXPECT_THROW(z.for_each(nullptr), std::bad_function_call);
}

// An empty file must stay distinct from a missing one: get_file returns an optional that holds an
// empty vector. Even for empty content a compressed stream takes up some bytes, so these entries
// still go through the decoder, unlike a record whose stored size is zero.
TEST_F(ZothTest, EmptyEntriesArePresentAndEmpty)
{
    ZothDesc desc;
    desc.files.push_back({.name = "empty.zlib", .content = {}});
    desc.files.push_back({.name = "empty.gz", .content = {}, .compression = ZothCompression::Gzip});
    desc.files.push_back({.name = "empty.raw", .content = {}, .compression = ZothCompression::RawDeflate});
    desc.files.push_back({.name = "empty.lzma", .content = {}, .compression = ZothCompression::Lzma});
    desc.files.push_back({.name = "empty.bmp", .content = {}, .flags = ZOTH_FILE | ZOTH_MIXED});
    ZOTH z;
    z.load(write(desc));
    for (const auto& f : desc.files) {
        auto got = z.get_file(f.name);
        ASSERT_TRUE(got.has_value()) << f.name;
        EXPECT_TRUE(got->empty()) << f.name;
    }
}

TEST_F(ZothTest, ReloadingReplacesTheRecords)
{
    ZothDesc a, b;
    a.files.push_back({.name = "a.txt", .content = bytes("a")});
    // A different version and a different entry name make anything left over from the first
    // archive visible in the checks.
    b.version = 0x200;
    b.files.push_back({.name = "b.txt", .content = bytes("b")});
    ZOTH z;
    z.load(write(a, "a.zoth"));
    z.load(write(b, "b.zoth"));
    EXPECT_EQ(z.find("a.txt"), nullptr);
    EXPECT_EQ(z.get_file("b.txt"), bytes("b"));
    EXPECT_EQ(z.version(), 0x200u);
}

// ---------------------------------------------------------------------------
// Cipher choice by flags and extension
// ---------------------------------------------------------------------------

// Stored bytes built for one name, decoded under a record with another name.
std::optional<std::vector<uint8_t>> decode_as(const ZothFileDesc& built_for, const std::string& read_as)
{
    // Sizes and flags come from the entry as it was built, and only the name is replaced. Any
    // difference in the result is therefore due to the cipher that read_as selects.
    test_support::ZothStored s = test_support::zoth_store(built_for);
    ZothEntry e{read_as, s.compressed_size, s.aligned_size, s.real_size, built_for.flags, 0};
    ZOTH z;
    // The failing cases print a line, which is captured and dropped to keep the test output quiet.
    // gtest allows one stderr capture at a time, so it has to be ended before the next call begins
    // one.
    testing::internal::CaptureStderr();
    auto out = z.decode_entry(s.bytes, e);
    testing::internal::GetCapturedStderr();
    return out;
}

TEST(ZothCipherChoice, MixedFlagDeciphersOnlyTheHeaderOfGndGatActStr)
{
    // The content has to reach far beyond the enciphered header. If it ended inside it, both
    // ciphers could cover the same bytes and the mismatches expected below might decode after all.
    auto content = random_bytes(4000, 8); // stored well past 20 blocks
    ZothFileDesc gnd{.name = "x.GND", .content = content, .flags = ZOTH_FILE | ZOTH_MIXED};
    ZothFileDesc bmp{.name = "x.bmp", .content = content, .flags = ZOTH_FILE | ZOTH_MIXED};
    ZothFileDesc header{.name = "x.bmp", .content = content, .flags = ZOTH_FILE | ZOTH_HEADER};

    EXPECT_EQ(decode_as(gnd, "x.GND"), content);
    EXPECT_EQ(decode_as(gnd, "y.gat"), content);
    EXPECT_EQ(decode_as(gnd, "y.Act"), content);
    EXPECT_EQ(decode_as(gnd, "y.str"), content);
    // Failure is the proof that the name decides: bytes deciphered with the wrong cipher no longer
    // form a stream that can be decoded.
    EXPECT_FALSE(decode_as(gnd, "x.bmp").has_value());
    EXPECT_EQ(decode_as(bmp, "x.bmp"), content);
    EXPECT_EQ(decode_as(bmp, "x"), content);           // no dot: full cipher
    EXPECT_EQ(decode_as(bmp, "data.gnd\\x"), content); // the extension runs from the last '.'
    EXPECT_FALSE(decode_as(bmp, "x.gnd").has_value());
    // Flag 0x04 alone is the header cipher whatever the name; with 0x02 it is ignored.
    EXPECT_EQ(decode_as(header, "x.bmp"), content);
    // Of the two extensions only the last counts, and here it is ".gnd" again.
    EXPECT_EQ(decode_as(gnd, "x.gnd.gnd"), content);
}

// ---------------------------------------------------------------------------
// Decompression edge cases
// ---------------------------------------------------------------------------

TEST(ZothDecode, FiveStoredBytesStartingWithZeroGoToZlibNotLzma)
{
    ZOTH z;
    ZothEntry e{"five", 5, 5, 10, ZOTH_FILE, 0};
    // These look like the start of an LZMA entry, but that needs a zero byte and five property
    // bytes, 6 in all, before its stream. With 5 bytes the properties are incomplete, so the entry
    // has to take the zlib path and fail there. No cipher flag is set, so the decoder sees the
    // bytes as they stand.
    std::vector<uint8_t> stored = {0, 0x5D, 0, 0, 1};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(z.decode_entry(stored, e).has_value());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("decode_entry failed for 'five': zlib inflate failed"), std::string::npos) << err;
}

TEST(ZothDecode, AlignedSizeZeroIsEmptyWithOneLine)
{
    ZOTH z;
    ZothEntry e{"data\\zero.bmp", 0, 0, 0, ZOTH_FILE, 0};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(z.decode_entry({}, e).has_value());
    std::string err = testing::internal::GetCapturedStderr();
    // -5 is zlib's Z_BUF_ERROR, which inflate returns when it can make no progress, here for want
    // of input. Comparing the whole text also proves that just one line was printed.
    EXPECT_EQ(err, "decode_entry failed for 'data\\zero.bmp': zlib inflate failed: -5\n");
}

// The raw LZMA1 stream python3's lzma module writes for 12 lines of
// "Quenmar fixture line %d: the quick brown fox\n", with
//   lzma.compress(content, format=lzma.FORMAT_RAW,
//                 filters=[{"id": lzma.FILTER_LZMA1, "dict_size": 1 << 16, "lc": 3, "lp": 0, "pb": 2}])
// and lzma._encode_filter_properties of that filter (5d 00 00 01 00).
constexpr const char* PYTHON_LZMA_PROPS = "5d00000100";
constexpr const char* PYTHON_LZMA_STREAM =
    "00289d48a710fa43159ba61e8ec4bcbde22fd1b24af8ca07409fbee12264c73bc7e9b59136333f27337f3ecb02888ab082ab1d86"
    "a977a5c0ad3e3fc5a78d0079f2baf89b09a97497062427d548d877777ffff7395646";

// Must match byte for byte what PYTHON_LZMA_STREAM was made from; a change here needs a new
// stream. Ten lines of 44 bytes and two of 45, where the number has two digits, make 440 + 90 =
// 530.
std::vector<uint8_t> python_fixture_content()
{
    std::string s;
    for (int i = 0; i < 12; ++i)
        s += "Quenmar fixture line " + std::to_string(i) + ": the quick brown fox\n";
    return bytes(s);
}

// Lays out an LZMA entry by hand: a zero byte, the property bytes, then the raw stream. Nothing is
// checked, so tests can pass bad properties or a cut stream.
std::vector<uint8_t> lzma_stored(const std::string& props_hex, const std::vector<uint8_t>& stream)
{
    std::vector<uint8_t> stored = {0};
    // The first property byte packs the options as (pb * 5 + lp) * 9 + lc, so pb 2, lp 0, lc 3
    // give 93, or 0x5d. The other four hold the dictionary size, lowest byte first: 00 00 01 00 is
    // 1 << 16.
    auto props = from_hex(props_hex);
    stored.insert(stored.end(), props.begin(), props.end());
    stored.insert(stored.end(), stream.begin(), stream.end());
    return stored;
}

TEST_F(ZothTest, LzmaFromPythonsEncoderDecodesUnderEveryCipher)
{
    auto content = python_fixture_content();
    ASSERT_EQ(content.size(), 530u);
    auto stored = lzma_stored(PYTHON_LZMA_PROPS, from_hex(PYTHON_LZMA_STREAM));
    ZothDesc desc;
    // Combining flags with | yields an int, so the casts are needed to give the braced list a
    // single element type. The names end in ".txt", which makes the mixed flag choose the full
    // cipher.
    for (uint8_t flags : {ZOTH_FILE, uint8_t(ZOTH_FILE | ZOTH_HEADER), uint8_t(ZOTH_FILE | ZOTH_MIXED)})
        desc.files.push_back(
            {.name = "py" + std::to_string(flags) + ".txt", .content = content, .flags = flags, .stored = stored});
    ZOTH z;
    z.load(write(desc));
    for (const auto& f : desc.files)
        EXPECT_EQ(z.get_file(f.name), content) << f.name;
}

// More streams from python3 at test time, over the options the properties byte can
// carry (skipped where python3 or its lzma module is missing).
TEST_F(ZothTest, LzmaFromPythonAtTestTimeAcrossProperties)
{
    auto script = dir_ / "make.py";
    // The script writes the plain content to the path in its argument and prints one line for each
    // option set: the property bytes in hex, a space, the stream in hex. The content is 50000 +
    // 12000 = 62000 bytes, larger than the 4096-byte dictionary and smaller than the other three,
    // so one stream has to work with a window that cannot hold all the output.
    test_support::write_file(script, R"(import lzma, sys
data = bytes((i * 7 + (i >> 5)) % 251 for i in range(50000)) + b"tail" * 3000
open(sys.argv[1], "wb").write(data)
for lc, lp, pb, dict_size in [(3, 0, 2, 1 << 16), (0, 2, 0, 1 << 20), (4, 0, 4, 4096), (1, 3, 1, 1 << 24)]:
    f = {"id": lzma.FILTER_LZMA1, "dict_size": dict_size, "lc": lc, "lp": lp, "pb": pb}
    stream = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[f])
    print(lzma._encode_filter_properties(f).hex(), stream.hex())
)");
    auto content_path = dir_ / "content.bin";
    // The quotes keep a path with spaces as one argument. Error text is discarded, as the exit
    // status already tells whether the script ran.
    std::string command = "python3 '" + script.string() + "' '" + content_path.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[65536];
    size_t n;
    // The output is read to its end before pclose; closing earlier would break the pipe while the
    // script is still printing.
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        output.append(buf, n);
    // The status is nonzero both when the shell finds no python3 and when the script stops on an
    // exception, such as a failed import of lzma.
    int status = pclose(pipe);
    if (status != 0 || output.empty())
        GTEST_SKIP() << "python3 with lzma is not available";

    // Can only be read after pclose has waited for the script, which creates this file.
    std::string text = test_support::read_file(content_path);
    std::vector<uint8_t> content(text.begin(), text.end());
    ZothDesc desc;
    desc.version = 0x200;
    size_t line_start = 0;
    int i = 0;
    while (line_start < output.size()) {
        size_t end = output.find('\n', line_start);
        std::string line = output.substr(line_start, end - line_start);
        // If the last line had no newline, end would be npos: substr then takes the rest of the
        // text, and the position moves to the end so that the loop stops.
        line_start = end == std::string::npos ? output.size() : end + 1;
        size_t space = line.find(' ');
        auto stored = lzma_stored(line.substr(0, space), from_hex(line.substr(space + 1)));
        desc.files.push_back({.name = "py" + std::to_string(i++) + ".bin",
                              .content = content,
                              .flags = uint8_t(ZOTH_FILE | ZOTH_MIXED),
                              .stored = stored});
    }
    // Guards the loop below, which would pass without checking anything if no line had been
    // parsed.
    ASSERT_EQ(desc.files.size(), 4u);
    ZOTH z;
    z.load(write(desc));
    for (const auto& f : desc.files)
        EXPECT_TRUE(z.get_file(f.name) == content) << f.name;
}

// A cut LZMA entry must never be served as if it were whole.
TEST_F(ZothTest, CutOrShortEntriesAreNotFound)
{
    auto content = python_fixture_content();
    auto stream = from_hex(PYTHON_LZMA_STREAM);
    // Half the stream with whole properties: the decoder starts normally and runs out of input
    // partway.
    std::vector<uint8_t> cut_stream(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
    auto zlib_stored = test_support::zoth_compress(content, ZothCompression::Zlib);
    std::vector<uint8_t> cut_zlib(zlib_stored.begin(), zlib_stored.begin() + static_cast<long>(zlib_stored.size() / 2));

    ZothDesc desc;
    desc.files.push_back(
        {.name = "cut.lzma", .content = content, .stored = lzma_stored(PYTHON_LZMA_PROPS, cut_stream)});
    // The stream is whole, but the record claims 531 bytes where it yields 530.
    desc.files.push_back({.name = "long.lzma",
                          .content = content,
                          .compression = ZothCompression::Lzma,
                          .real_size = uint32_t(content.size() + 1)});
    desc.files.push_back({.name = "cut.zlib", .content = content, .stored = cut_zlib});
    desc.files.push_back({.name = "long.zlib", .content = content, .real_size = uint32_t(content.size() + 1)});
    // A zlib stream marks its own end, so one that has more to give than the record's 529 bytes is
    // an error. The same mismatch in an LZMA entry is served, as the next test shows.
    desc.files.push_back({.name = "short.zlib", .content = content, .real_size = uint32_t(content.size() - 1)});
    desc.files.push_back(
        {.name = "huge.lzma", .content = content, .compression = ZothCompression::Lzma, .real_size = 0xFFFFFFFFu});
    desc.files.push_back({.name = "huge.zlib", .content = content, .real_size = 0xFFFFFFFFu});
    // The largest valid first property byte is (4 * 5 + 4) * 9 + 8 = 224, and 0xff is 255.
    desc.files.push_back({.name = "bad.props",
                          .content = content,
                          .stored = lzma_stored("ff00000100", stream)}); // lc/lp/pb byte out of range
    ZOTH z;
    z.load(write(desc));
    testing::internal::CaptureStderr();
    for (const auto& f : desc.files)
        EXPECT_FALSE(z.get_file(f.name).has_value()) << f.name;
    std::string err = testing::internal::GetCapturedStderr();
    // Only the start of the message is matched, which leaves the number of bytes produced open.
    EXPECT_NE(err.find("decode_entry failed for 'cut.lzma': lzma: produced "), std::string::npos) << err;
    EXPECT_NE(err.find("decode_entry failed for 'bad.props': lzma_raw_decoder failed: "), std::string::npos) << err;

    // Asked with a place for it, the reason goes there and nothing is printed; a missing
    // name is no failure.
    testing::internal::CaptureStderr();
    for (const auto& f : desc.files) {
        std::string why;
        EXPECT_FALSE(z.get_file(f.name, &why).has_value()) << f.name;
        EXPECT_NE(why, "") << f.name;
        if (f.name == "cut.lzma") {
            EXPECT_EQ(why.rfind("lzma: produced ", 0), 0u) << why;
        }
    }
    std::string why;
    EXPECT_FALSE(z.get_file("not.there", &why).has_value());
    EXPECT_EQ(why, "");
    // The capture spans the whole second pass, so this covers both the failing entries and the
    // missing name.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// An LZMA1 stream need not end in a marker, so one that still runs on when real_size
// bytes are out cannot be told from one that ends there: the record's size governs.
TEST_F(ZothTest, AnLzmaStreamLongerThanTheRealSizeIsServedToTheRealSize)
{
    auto content = python_fixture_content();
    ZothDesc desc;
    desc.files.push_back({.name = "short.lzma",
                          .content = content,
                          .compression = ZothCompression::Lzma,
                          .real_size = uint32_t(content.size() - 1)});
    ZOTH z;
    z.load(write(desc));
    // Done only after the archive is written: the stream has to hold all 530 bytes while the
    // expected result has 529.
    content.pop_back();
    EXPECT_EQ(z.get_file("short.lzma"), content);
}

TEST_F(ZothTest, DeclaredDictionaryOfFourGigabytesIsNotAllocated)
{
    auto content = python_fixture_content();
    ZothDesc desc;
    // Only the dictionary size in the properties is changed. A window larger than the encoder's
    // does not alter the output, so the stream made for 1 << 16 must still give the same content.
    desc.files.push_back(
        {.name = "dict.bin", .content = content, .stored = lzma_stored("5dffffffff", from_hex(PYTHON_LZMA_STREAM))});
    ZOTH z;
    z.load(write(desc));
    EXPECT_EQ(z.get_file("dict.bin"), content);
}

// ---------------------------------------------------------------------------
// Header and directory faults
// ---------------------------------------------------------------------------

TEST_F(ZothTest, OnlyTheTwoKnownSignaturesAreAccepted)
{
    ZothDesc desc;
    desc.files.push_back({.name = "a", .content = bytes("a")});
    desc.signature = "Master of Magic";
    EXPECT_EQ(load_error(write(desc)), "");
    desc.signature = "Event Horizon";
    EXPECT_EQ(load_error(write(desc)), "");
    // With 15 characters this fills the signature field, so it shows that the bytes after "Event
    // Horizon" count too. The next case is one letter short of a valid signature, so a matching
    // start is not enough either.
    desc.signature = "Event HorizonXY";
    EXPECT_EQ(load_error(write(desc)), "ZOTH: invalid signature \"Event HorizonXY\"");
    desc.signature = "Master of Magi";
    EXPECT_EQ(load_error(write(desc)), "ZOTH: invalid signature \"Master of Magi\"");
    desc.signature = "";
    EXPECT_EQ(load_error(write(desc)), "ZOTH: invalid signature \"\"");
}

TEST_F(ZothTest, OnlyVersions200And300AreAccepted)
{
    ZothDesc desc;
    desc.files.push_back({.name = "a", .content = bytes("a")});
    for (uint32_t v : {0x100u, 0x201u, 0x301u, 0x0u, 0x12345678u}) {
        auto image = test_support::build_zoth(desc);
        test_support::ByteWriter w;
        w.raw(image);
        // Only the version field of a finished image changes, so the rest of the file stays well
        // formed and the version alone causes the error.
        w.patch_u32(test_support::ZOTH_OFFSET_VERSION, v);
        EXPECT_EQ(load_error(write_bytes(w.bytes())), "ZOTH: unsupported version 0x" + hex_name(v));
    }
}

TEST_F(ZothTest, SizeAndOpenErrors)
{
    EXPECT_EQ(load_error(dir_ / "missing.zoth"), "ZOTH: cannot open " + (dir_ / "missing.zoth").string());
    // One byte less than the 46-byte header.
    EXPECT_EQ(load_error(write_bytes(std::vector<uint8_t>(45, 'x'))),
              "ZOTH: file too small to be valid (got 45 bytes)");
    EXPECT_EQ(load_error(write_bytes({})), "ZOTH: file too small to be valid (got 0 bytes)");

    // 46 bytes passes the size test and fails on the directory.
    test_support::ByteWriter w;
    // The fields add up to 15 + 15 + 4 x 4 = 46 bytes, a whole header with nothing behind it. The
    // signature and version are valid, so those checks pass and the missing directory is what gets
    // reported.
    w.fixed("Event Horizon", 15).zeros(15).u32(0).u32(0).u32(7).u32(0x200);
    ASSERT_EQ(w.size(), 46u);
    EXPECT_EQ(load_error(write_bytes(w.bytes())), "ZOTH: file table offset past end of file");
}

TEST_F(ZothTest, DirectoryOffsetsPastTheEndAreRejected)
{
    ZothDesc desc;
    desc.files.push_back({.name = "a", .content = bytes("a")});
    for (uint32_t version : {0x200u, 0x300u}) {
        desc.version = version;
        auto image = test_support::build_zoth(desc);
        // An offset equal to the image size leaves no byte for a directory. 0xFFFFFFFF tests the
        // addition of the header size: kept in 32 bits, 0xFFFFFFFF + 46 would wrap to 45, a
        // position inside the file.
        struct Patch {
            size_t at;
            uint32_t value;
        } patches[] = {{test_support::ZOTH_OFFSET_DIRECTORY, uint32_t(image.size())},
                       {test_support::ZOTH_OFFSET_DIRECTORY, 0xFFFFFFFFu},
                       {test_support::ZOTH_OFFSET_BIAS, version == 0x300 ? 0xFFFFFFFFu : 0u}};
        for (const Patch& p : patches) {
            // In version 0x200 this field is taken off the record count and has no part in
            // locating the directory, so patching it would not give this error. In 0x300 it does
            // affect the directory's position.
            if (version == 0x200 && p.at == test_support::ZOTH_OFFSET_BIAS)
                continue;
            test_support::ByteWriter w;
            w.raw(image);
            w.patch_u32(p.at, p.value);
            EXPECT_EQ(load_error(write_bytes(w.bytes())), "ZOTH: file table offset past end of file")
                << "version 0x" << hex_name(version) << " at " << p.at;
        }
    }
}

TEST_F(ZothTest, CutAndBrokenDirectoriesGiveTheirErrors)
{
    ZothDesc desc;
    desc.files.push_back({.name = "a.txt", .content = bytes("aaaa")});
    desc.files.push_back({.name = "b.txt", .content = bytes("bbbb")});
    auto image = test_support::build_zoth(desc);

    // Cut inside the packed directory.
    std::vector<uint8_t> cut(image.begin(), image.end() - 3);
    auto path = write_bytes(cut);
    std::string err = load_error(path);
    EXPECT_EQ(err.rfind("Failed to read ", 0), 0u) << err;
    EXPECT_NE(err.find(" bytes from " + path.string()), std::string::npos) << err;

    // Packed bytes that do not inflate.
    std::vector<uint8_t> broken = image;
    // The last four bytes of a zlib stream are its checksum. Positions 5 and 8 from the end lie
    // before it, so the compressed data itself is damaged.
    broken[broken.size() - 5] ^= 0xFF;
    broken[broken.size() - 8] ^= 0xFF;
    err = load_error(write_bytes(broken));
    EXPECT_EQ(err.rfind("zlib inflate failed: ", 0), 0u) << err;
}

TEST_F(ZothTest, ADirectoryEndingInsideARecordKeepsTheWholeRecordsBeforeIt)
{
    for (uint32_t version : {0x200u, 0x300u}) {
        for (size_t cut : {1u, 5u, 17u, 22u}) {
            ZothDesc desc;
            desc.version = version;
            desc.files.push_back({.name = "a.txt", .content = bytes("aaaa")});
            desc.files.push_back({.name = "b.txt", .content = bytes("bbbb")});
            desc.files.push_back({.name = "c.txt", .content = bytes("cccc")});
            // The edit is made on the unpacked directory, so the packed form still inflates and
            // only the record parser meets the cut. Each cut is shorter than the last record, so
            // c.txt alone is lost.
            desc.edit_directory = [cut](std::vector<uint8_t>& d) { d.resize(d.size() - cut); };
            ZOTH z;
            z.load(write(desc));
            EXPECT_EQ(z.size(), 2u) << "version 0x" << hex_name(version) << " cut " << cut;
            EXPECT_EQ(z.get_file("b.txt"), bytes("bbbb"));
            EXPECT_EQ(z.find("c.txt"), nullptr);
        }
    }
}

TEST_F(ZothTest, RecordCountsAreFollowedAndBoundedByTheDirectory)
{
    ZothDesc desc;
    desc.version = 0x200;
    desc.files.push_back({.name = "a.txt", .content = bytes("a")});
    desc.files.push_back({.name = "b.txt", .content = bytes("b")});

    // Raw count 10, bias 3: no records.
    desc.record_count = 0;
    // The stored count is records + bias + 7, here 0 + 3 + 7 = 10, and load takes the bias and the
    // 7 off again.
    desc.count_bias = 3;
    ZOTH z;
    z.load(write(desc));
    EXPECT_EQ(z.size(), 0u);

    // One record of two.
    desc.record_count = 1;
    z.load(write(desc));
    EXPECT_EQ(z.size(), 1u);

    // A bias above raw count - 7 wraps to about 4 billion records: the parse stops at
    // the directory's end and nothing that large is reserved.
    test_support::ByteWriter w;
    desc.record_count = 2;
    desc.count_bias = 0;
    w.raw(test_support::build_zoth(desc));
    // Patched afterwards because a bias set in the description would raise the stored count with
    // it. The count stays at 2 + 0 + 7 = 9, and 9 - 100 - 7 = -98 becomes 4294967198 in 32 bits.
    w.patch_u32(test_support::ZOTH_OFFSET_BIAS, 100);
    z.load(write_bytes(w.bytes()));
    EXPECT_EQ(z.size(), 2u);

    // Version 0x300 with a count far above the records.
    desc.version = 0x300;
    desc.record_count = 0xFFFFFFFFu;
    z.load(write(desc));
    EXPECT_EQ(z.size(), 2u);
}

TEST_F(ZothTest, AStatedDirectoryOfFourGigabytesIsNotAllocated)
{
    ZothDesc desc;
    desc.files.push_back({.name = "a.txt", .content = bytes("a")});
    // Overrides only the stated length. The directory unpacks to far less, and load must accept
    // that.
    desc.unpacked_length = 0xFFFFFFFFu;
    ZOTH z;
    z.load(write(desc));
    EXPECT_EQ(z.get_file("a.txt"), bytes("a"));
}

TEST_F(ZothTest, AFailedLoadKeepsTheRecordsItHad)
{
    ZothDesc good;
    good.files.push_back({.name = "a.txt", .content = bytes("a")});
    ZOTH z;
    auto good_path = write(good, "good.zoth");
    z.load(good_path);

    ZothDesc other = good;
    other.version = 0x200;
    auto image = test_support::build_zoth(other);
    // Cuts the end of the packed directory and leaves the header whole, so the load fails only
    // after the header has been read.
    image.resize(image.size() - 2);
    auto bad_path = write_bytes(image, "bad.zoth");
    EXPECT_NE(error_text([&] { z.load(bad_path); }), "");
    // The path and version already belong to the file that failed, while the records are still
    // those of the good one. The last check uses find, which needs no file, because reading an
    // entry would go to the new path.
    EXPECT_EQ(z.path(), bad_path);
    EXPECT_EQ(z.version(), 0x200u);
    EXPECT_NE(z.find("a.txt"), nullptr);
}

TEST_F(ZothTest, EntriesPastTheEndOfTheFileThrowTheReadError)
{
    ZothDesc desc;
    desc.files.push_back({.name = "a.txt", .content = bytes("a")});
    desc.files.push_back({.name = "far.txt", .content = bytes("far"), .offset = uint64_t(1) << 40});
    // The offset is 2^64 - 11. Adding the 46-byte header to it without a check would wrap to 35, a
    // position inside the file.
    desc.files.push_back({.name = "wrap.txt", .content = bytes("wrap"), .offset = ~uint64_t(0) - 10});
    desc.files.push_back({.name = "long.txt", .content = bytes("long"), .aligned_size = 0xFFFFFFF0u});
    auto path = write(desc);
    ZOTH z;
    z.load(path);
    // The load accepts records that point outside the file; each fails only when it is asked for,
    // and the good entry stays readable.
    EXPECT_EQ(z.get_file("a.txt"), bytes("a"));
    for (const char* name : {"far.txt", "wrap.txt", "long.txt"}) {
        // A failed read throws, whereas data that was read but cannot be decoded gives an empty
        // optional.
        std::string err = error_text([&] { z.get_file(name); });
        EXPECT_EQ(err.rfind("Failed to read ", 0), 0u) << name << ": " << err;
    }
    // get_file goes by the size seen at load: a file cut short since then fails the read.
    std::filesystem::resize_file(path, ZOTH_HEADER_SIZE);
    const std::string cut = error_text([&] { z.get_file("a.txt"); });
    EXPECT_EQ(cut.rfind("Failed to read ", 0), 0u) << cut;
    std::filesystem::remove(path);
    // The message shows that get_file opens the file again for each read and does not keep it open
    // from load, so the archive has to stay in place while it is used.
    EXPECT_EQ(error_text([&] { z.get_file("a.txt"); }), "Cannot open file: " + path.string());
}

TEST(ZothFunctions, ReadFileBytesAndInflateReportTheirFailures)
{
    test_support::TempDir dir;
    auto path = dir / "f.bin";
    test_support::write_file(path, "0123456789");
    EXPECT_EQ(zoth::read_file_bytes(path, 2, 3), bytes("234"));
    // Reading nothing exactly at the end is allowed; an error needs at least one byte past it.
    EXPECT_EQ(zoth::read_file_bytes(path, 10, 0), bytes(""));
    EXPECT_EQ(error_text([&] { zoth::read_file_bytes(path, 8, 3); }), "Failed to read 3 bytes from " + path.string());
    // The offset plus one wraps to zero in 64 bits, so a plain comparison of the sum with the file
    // size would let this through.
    EXPECT_EQ(error_text([&] { zoth::read_file_bytes(path, ~uint64_t(0), 1); }),
              "Failed to read 1 bytes from " + path.string());
    EXPECT_EQ(error_text([&] { zoth::read_file_bytes(dir / "none", 0, 1); }),
              "Cannot open file: " + (dir / "none").string());

    auto content = texty_bytes(5000, 3);
    // zlib_inflate is not told which format it gets, so one call has to recognise all three.
    for (auto c : {ZothCompression::Zlib, ZothCompression::Gzip, ZothCompression::RawDeflate}) {
        auto packed = test_support::zoth_compress(content, c);
        packed.resize(packed.size() + 9, 0xAA); // bytes after the stream end are ignored
        EXPECT_EQ(zoth::zlib_inflate(packed.data(), uint32_t(packed.size()), 6000), content);
        // An output larger than the data is cut to what was produced.
        EXPECT_EQ(zoth::zlib_inflate(packed.data(), uint32_t(packed.size()), 5000), content);
        // One byte too little room is an error, not a shortened result.
        EXPECT_EQ(error_text([&] {
                      zoth::zlib_inflate(packed.data(), uint32_t(packed.size()), 4999);
                  }).rfind("zlib inflate failed: ", 0),
                  0u);
    }
    // No input at all is reported like any other failure, with the same -5 as an entry whose
    // aligned size is zero.
    EXPECT_EQ(error_text([&] { zoth::zlib_inflate(nullptr, 0, 0); }), "zlib inflate failed: -5");
}

} // namespace
