/*
 * Tests the reading side of TBX packs: path hashing, key derivation, the offset-dependent cipher
 * and the TBX class that ties them together. Pack tests describe their files in a TbxDesc, have
 * test_support write the pack with the test key, load it and ask for entries by path. A load fills
 * the directory, and content is read from disk and deciphered only when get_file asks, so damage
 * done between the two calls shows up there. Load and key derivation report failure by throwing,
 * get_file by an empty optional and aes_crypt by false.
 */
#include "resources/tbx.h"
#include "resources/tbx_crypto.h"

#include "support/byte_writer.h"
#include "support/fixture_bytes.h"
#include "support/tbx_writer.h"
#include "support/temp_dir.h"
#include "support/thrown.h"

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

using test_support::bytes;
using test_support::error_text;
using test_support::from_hex;
using test_support::random_bytes;
using test_support::TbxDesc;
using test_support::TbxFileDesc;

// The escapes are the UTF-8 bytes of a dash. The space after \x94 ends the escape, which would
// otherwise take in further hex digits.
const std::string VERSION_ERROR = "TBX: unsupported version \xE2\x80\x94 re-download";

// The write helpers default to one file name, so a second write in a test replaces the first pack.
// Tests that need two packs at once pass their own names.
class TbxTest : public ::testing::Test {
  protected:
    std::filesystem::path write(const TbxDesc& desc, const std::string& name = "vyn.tbx")
    {
        auto path = dir_ / name;
        test_support::write_tbx(path, desc, test_support::tbx_test_key());
        return path;
    }
    std::filesystem::path write_bytes(const std::vector<uint8_t>& data, const std::string& name = "vyn.tbx")
    {
        auto path = dir_ / name;
        test_support::write_file(path, std::string(data.begin(), data.end()));
        return path;
    }
    // Each call loads into a new TBX, so nothing left by an earlier load can affect the error.
    std::string load_error(const std::filesystem::path& path)
    {
        TBX t;
        return error_text([&] { t.load(path, test_support::tbx_test_key()); });
    }

    test_support::TempDir dir_;
};

// ---------------------------------------------------------------------------
// Path hashing
// ---------------------------------------------------------------------------

TEST(TbxHash, NormalizeTurnsSlashesAndAsciiCaseOnly)
{
    EXPECT_EQ(tbx::normalize("Data/Sprite/X.SPR"), "data\\sprite\\x.spr");
    EXPECT_EQ(tbx::normalize("data\\sprite\\x.spr"), "data\\sprite\\x.spr");
    // Bytes of 0x80 and up pass through untouched, while the slash and the Z between and after
    // them still change.
    EXPECT_EQ(tbx::normalize("\xC1\xA4/\xB0\xA1Z"), "\xC1\xA4\\\xB0\xA1z");
    EXPECT_EQ(tbx::normalize(""), "");
}

TEST(TbxHash, HashIsFnv1a64OfTheNormalisedPath)
{
    // Published FNV-1a 64 values, and python3's over "data\sprite\x.spr".
    EXPECT_EQ(tbx::hash_path(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(tbx::hash_path("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(tbx::hash_path("Data/Sprite/X.SPR"), 0xde4e7312d409c313ull);
    EXPECT_EQ(tbx::hash_path("data\\sprite\\x.spr"), 0xde4e7312d409c313ull);
    EXPECT_EQ(tbx::hash_path("a"), tbx::hash_path("A"));
    EXPECT_EQ(tbx::hash_path("a/b"), tbx::hash_path("A\\B"));
    // 0xC1 and 0xE1 differ by 0x20, just as 'A' and 'a' do. Case folding that went beyond ASCII
    // would merge the two names.
    EXPECT_NE(tbx::hash_path("\xC1"), tbx::hash_path("\xE1"));
    for (const char* p : {"x", "Data/Sprite/X.SPR", "\xC1\xA4/b"})
        EXPECT_EQ(tbx::hash_path(p), test_support::tbx_reference_hash(p)) << p;
}

// ---------------------------------------------------------------------------
// Key material and the cipher
// ---------------------------------------------------------------------------

TEST(TbxKey, DerivationMatchesPythonsPbkdf2)
{
    // python3: hashlib.pbkdf2_hmac("sha256", bytes(0x30 + i for i in range(32)),
    //                              bytes(0xA0 + i for i in range(16)), 100000, 32)
    auto expected = from_hex("3e8700fb5a526af6a4e44b791acc4b9209ad8986b059a8fdca7ca31a3cf8a4b0");
    // Needs to be a modifiable copy, because derive_key clears the passphrase in the object it is
    // given.
    tbx::KeyMaterial m = test_support::tbx_test_material();
    tbx::Key key = tbx::derive_key(m);
    EXPECT_EQ(std::vector<uint8_t>(key.bytes.begin(), key.bytes.end()), expected);
    EXPECT_EQ(key.bytes, test_support::tbx_test_key().bytes);
    // The passphrase is wiped once used; the salt is no secret.
    EXPECT_EQ(m.passphrase, (std::array<uint8_t, 32>{}));
    EXPECT_EQ(m.salt, test_support::tbx_test_material().salt);
}

TEST(TbxKey, SharedKeyIsDerivedOncePerMaterial)
{
    // Sized before the threads start, so each thread writes only its own element and the vector
    // does not reallocate under them.
    std::vector<const tbx::Key*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] {
            // Each thread has its own copy. shared_key wipes the passphrase, so a shared one would
            // be a data race and could reach a later caller already zeroed.
            tbx::KeyMaterial m = test_support::tbx_test_material();
            seen[i] = &tbx::shared_key(m);
            EXPECT_EQ(m.passphrase, (std::array<uint8_t, 32>{}));
        });
    for (auto& t : threads)
        t.join();
    // Equal addresses, not just equal bytes, show that all eight calls were given one Key object.
    for (const tbx::Key* k : seen)
        EXPECT_EQ(k, seen[0]);
    EXPECT_EQ(seen[0]->bytes, test_support::tbx_test_key().bytes);

    tbx::KeyMaterial other = test_support::tbx_test_material();
    // One changed salt bit is enough for a separate key. seen[0] is still read after this second
    // derivation, so adding a key must not move those handed out before.
    other.salt[0] ^= 1;
    const tbx::Key& k2 = tbx::shared_key(other);
    EXPECT_NE(&k2, seen[0]);
    EXPECT_NE(k2.bytes, seen[0]->bytes);
}

TEST(TbxKey, DefaultMaterialDerivesAKeyOfItsOwn)
{
    tbx::KeyMaterial m = tbx::default_key_material();
    EXPECT_NE(m.passphrase, (std::array<uint8_t, 32>{}));
    const tbx::Key& key = tbx::shared_key(m);
    EXPECT_NE(key.bytes, test_support::tbx_test_key().bytes);
    // The first copy lost its passphrase to shared_key, so the material is fetched again. Equal
    // material must lead back to the same Key object.
    tbx::KeyMaterial again = tbx::default_key_material();
    EXPECT_EQ(&tbx::shared_key(again), &key);
}

TEST(TbxKey, SettingsHexReplacesTheMaterial)
{
    // Digits pair up into bytes, high digit first: "A0" gives passphrase[0] = 0xA0 and the closing
    // "0f" gives passphrase[31] = 0x0F. Both letter cases are accepted.
    std::string pass(64, '0');
    pass[0] = 'A';
    pass[63] = 'f';
    std::string salt = "00112233445566778899aabbccddeeFF";
    auto m = tbx::key_material_from_hex(pass, salt);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->passphrase[0], 0xA0);
    EXPECT_EQ(m->passphrase[31], 0x0F);
    EXPECT_EQ(m->salt[1], 0x11);
    EXPECT_EQ(m->salt[15], 0xFF);

    // The lengths must be exact, 64 digits and 32: 63 digits, 34 digits and an empty salt are
    // refused rather than padded or cut. A 'g' fails at the right length because it is no hex
    // digit.
    EXPECT_FALSE(tbx::key_material_from_hex(pass.substr(1), salt).has_value());
    EXPECT_FALSE(tbx::key_material_from_hex(pass, salt + "00").has_value());
    EXPECT_FALSE(tbx::key_material_from_hex(std::string(64, 'g'), salt).has_value());
    EXPECT_FALSE(tbx::key_material_from_hex(pass, "").has_value());
}

TEST(TbxCipher, MatchesOpensslsCommandLine)
{
    // openssl enc -aes-256-ctr -K <test key> -iv <first 16 bytes of SHA-256(key ||
    // 0x123456789 as u64 LE)> over the bytes 0..39.
    auto expected = from_hex("fe3d2a8195fca7fdd06299b7339197187e260787d258f9a10dedd882a85025899497b268e430d460");
    // 40 bytes are two AES blocks and a half, so the partial last block is compared too.
    std::vector<uint8_t> data(40);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    // The offset needs more than 32 bits, so cutting it to 32 anywhere on the way would change the
    // output.
    ASSERT_TRUE(tbx::aes_crypt(test_support::tbx_test_key(), data.data(), data.size(), 0x123456789ull));
    EXPECT_EQ(data, expected);
}

TEST(TbxCipher, IsSymmetricAndDependsOnTheOffset)
{
    const tbx::Key& key = test_support::tbx_test_key();
    // 15, 16 and 17 lie around the 16-byte AES block, and 70000 is more than 64 KiB.
    for (size_t n : {1u, 15u, 16u, 17u, 1000u, 70000u}) {
        auto plain = random_bytes(n, static_cast<uint32_t>(n));
        auto a = plain, b = plain, ref = plain;
        ASSERT_TRUE(tbx::aes_crypt(key, a.data(), a.size(), 16));
        test_support::tbx_reference_crypt(key, ref.data(), ref.size(), 16);
        EXPECT_EQ(a, ref);
        EXPECT_NE(a, plain);
        // An offset only one higher must give a different key stream, even though both lie in the
        // same 16-byte block of the file.
        ASSERT_TRUE(tbx::aes_crypt(key, b.data(), b.size(), 17));
        EXPECT_NE(a, b);
        // Counter mode XORs the data with a key stream, so a second pass at the same offset
        // restores the plain bytes.
        ASSERT_TRUE(tbx::aes_crypt(key, a.data(), a.size(), 16));
        EXPECT_EQ(a, plain);
    }
    // No data is a success, and the null pointer must not be touched.
    EXPECT_TRUE(tbx::aes_crypt(key, nullptr, 0, 5));
}

// ---------------------------------------------------------------------------
// Packs
// ---------------------------------------------------------------------------

TEST_F(TbxTest, EveryEntryComesBackByteExact)
{
    TbxDesc desc;
    uint32_t seed = 1;
    for (size_t size : {1u, 16u, 100u, 5000u, 300000u, 1200000u}) {
        // Each size adds a plain entry and then a zipped one, so size 100, third in the list,
        // fills indexes 4 and 5. The lookup of ZIPPED100 below relies on that order.
        desc.files.push_back(
            {.path = "data/plain" + std::to_string(size) + ".bin", .content = random_bytes(size, seed++)});
        std::vector<uint8_t> text;
        while (text.size() < size)
            for (char c : std::string("data\\sprite\\ "))
                text.push_back(static_cast<uint8_t>(c));
        // The text grows by 13 bytes a round and can overshoot: for size 100, eight rounds give
        // 104 bytes, cut here to 100.
        text.resize(size);
        desc.files.push_back(
            {.path = "Data\\Zipped" + std::to_string(size) + ".TXT", .content = text, .compress = true});
    }
    desc.files.push_back({.path = "data\\\xC1\xA4.spr", .content = bytes("code page 949 name")});
    TBX t;
    auto path = write(desc);
    t.load(path, test_support::tbx_test_key());
    EXPECT_EQ(t.count(), desc.files.size());
    EXPECT_EQ(t.path(), path);
    EXPECT_EQ(t.entries().size(), desc.files.size());
    for (const auto& f : desc.files) {
        auto got = t.get_file(f.path);
        ASSERT_TRUE(got.has_value()) << f.path;
        EXPECT_TRUE(*got == f.content) << f.path;
    }
    // Spelled another way, the same entry.
    EXPECT_EQ(t.get_file("DATA/ZIPPED100.txt"), desc.files[5].content);
    EXPECT_FALSE(t.get_file("data/missing.bin").has_value());
}

TEST_F(TbxTest, EmptyAndUndecodableEntries)
{
    auto zipped = bytes("not a zlib stream at all");
    TbxDesc desc;
    desc.files.push_back({.path = "empty", .content = {}});
    desc.files.push_back({.path = "empty.compressed", .content = {}, .compress = true});
    // Neither this entry nor notzlib sets compress, yet both are expected to end in a zlib error
    // below.
    desc.files.push_back({.path = "stored0", .content = {}, .unpacked_size = 10});
    desc.files.push_back({.path = "notzlib", .content = bytes("0123456789"), .stored = zipped});
    desc.files.push_back({.path = "past.end", .content = bytes("abc"), .offset = 1ull << 40});
    // The offset is 2^64 - 2, so adding the 3 stored bytes wraps round to 1. A bounds check on
    // that sum would let the entry through.
    desc.files.push_back({.path = "wraps", .content = bytes("abc"), .offset = ~0ull - 1});
    desc.files.push_back({.path = "too.long", .content = bytes("abc"), .stored_size = 0xFFFFFFF0u});
    // The stream inflates to 6 bytes but states 3. Too small a stated size is an error, unlike one
    // that is too large.
    desc.files.push_back({.path = "short.inflate", .content = bytes("abcdef"), .compress = true, .unpacked_size = 3});
    TBX t;
    // The load must succeed in spite of the bad records. They are judged one at a time in
    // get_file, so the good entries stay readable.
    t.load(write(desc), test_support::tbx_test_key());

    auto empty = t.get_file("empty");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    auto empty2 = t.get_file("empty.compressed");
    ASSERT_TRUE(empty2.has_value()); // a zlib stream of nothing, stated size 0
    EXPECT_TRUE(empty2->empty());
    for (const char* p : {"stored0", "notzlib", "past.end", "wraps", "too.long", "short.inflate"})
        EXPECT_FALSE(t.get_file(p).has_value()) << p;

    // Asked with a place for it, each failure says why; a missing path or a present entry
    // leaves it empty.
    const std::pair<const char*, const char*> reasons[] = {
        {"stored0", "TBX: zlib uncompress failed: "},
        {"notzlib", "TBX: zlib uncompress failed: "},
        {"past.end", "Failed to read "},
        {"wraps", "Failed to read "},
        {"too.long", "Failed to read "},
        {"short.inflate", "TBX: zlib uncompress failed: "},
        {"empty", ""},
        {"not.there", ""},
    };
    for (const auto& [p, reason] : reasons) {
        std::string why;
        t.get_file(p, &why);
        EXPECT_EQ(why.substr(0, std::string(reason).size()), reason) << p << ": " << why;
        // For an empty reason the comparison above holds whatever the text is, so this line is
        // what checks that nothing was written.
        EXPECT_EQ(why.empty(), *reason == '\0') << p << ": " << why;
    }
}

TEST_F(TbxTest, AStatedSizeAboveTheStreamIsCutToWhatInflates)
{
    // The output is cut to the length uncompress reports; a stated size of
    // 4 GiB is not allocated.
    TbxDesc desc;
    desc.files.push_back(
        {.path = "big", .content = bytes("hello hello hello"), .compress = true, .unpacked_size = 0xFFFFFFFFu});
    // The content is 17 bytes long, so 18 is the smallest overstatement. No padding byte may be
    // left at the end.
    desc.files.push_back(
        {.path = "one.more", .content = bytes("hello hello hello"), .compress = true, .unpacked_size = 18});
    TBX t;
    t.load(write(desc), test_support::tbx_test_key());
    EXPECT_EQ(t.get_file("big"), bytes("hello hello hello"));
    EXPECT_EQ(t.get_file("one.more"), bytes("hello hello hello"));
}

TEST_F(TbxTest, TheLaterOfTwoRecordsWithOneHashWins)
{
    TbxDesc desc;
    desc.files.push_back({.path = "data/a.txt", .content = bytes("first")});
    desc.files.push_back({.path = "DATA\\A.TXT", .content = bytes("second")});
    TBX t;
    t.load(write(desc), test_support::tbx_test_key());
    // Both spellings normalise to data\a.txt and share one hash, so one entry is kept, while
    // count() still reports the two records of the pack.
    EXPECT_EQ(t.entries().size(), 1u);
    EXPECT_EQ(t.count(), 2u);
    EXPECT_EQ(t.get_file("data/a.txt"), bytes("second"));
}

TEST_F(TbxTest, ASecondLoadAddsToTheFirst)
{
    TbxDesc a, b;
    a.files.push_back({.path = "a", .content = bytes("from a")});
    a.files.push_back({.path = "both", .content = bytes("both from a")});
    b.files.push_back({.path = "b", .content = bytes("from b")});
    b.files.push_back({.path = "both", .content = bytes("both from b")});
    TBX t;
    t.load(write(a, "a.tbx"), test_support::tbx_test_key());
    t.load(write(b, "b.tbx"), test_support::tbx_test_key());
    // Four records make three entries, since "both" occurs in each pack and the later load
    // replaces the earlier record.
    EXPECT_EQ(t.entries().size(), 3u);
    EXPECT_NE(t.find(tbx::hash_path("a")), nullptr);
    EXPECT_EQ(t.get_file("b"), bytes("from b"));
    EXPECT_EQ(t.get_file("both"), bytes("both from b"));
}

TEST_F(TbxTest, APackCutShortAfterLoadServesWhatIsLeft)
{
    // Reads go by the size seen at load; what the file no longer holds is not served.
    TbxDesc desc;
    desc.files.push_back({.path = "first", .content = bytes("kept")});
    desc.files.push_back({.path = "second", .content = bytes("cut off")});
    const auto path = write(desc);
    TBX t;
    t.load(path, test_support::tbx_test_key());
    const TBX::Entry* second = t.find(tbx::hash_path("second"));
    ASSERT_NE(second, nullptr);
    // Leaves one of the second entry's 7 bytes. A partial read must count as a failure and not
    // come back as shorter content.
    std::filesystem::resize_file(path, second->offset + 1);
    EXPECT_EQ(t.get_file("first"), bytes("kept"));
    EXPECT_FALSE(t.get_file("second").has_value());
    std::filesystem::remove(path);
    std::string why;
    EXPECT_FALSE(t.get_file("first", &why).has_value());
    EXPECT_EQ(why, "Cannot open file: " + path.string());
}

TEST_F(TbxTest, AnotherKeyFindsNothing)
{
    TbxDesc desc;
    desc.files.push_back({.path = "a", .content = bytes("secret")});
    auto path = write(desc);
    tbx::KeyMaterial other = tbx::default_key_material();
    TBX t;
    // A wrong key does not make the load throw: the magic and version are still recognised, but
    // the path's hash is not found among the wrongly deciphered records.
    t.load(path, tbx::shared_key(other));
    EXPECT_FALSE(t.get_file("a").has_value());
}

TEST_F(TbxTest, HeaderErrorsGiveTheirTexts)
{
    TbxDesc desc;
    desc.files.push_back({.path = "a", .content = bytes("a")});
    EXPECT_EQ(load_error(dir_ / "none.tbx"), "TBX: cannot open " + (dir_ / "none.tbx").string());

    auto image = test_support::build_tbx(desc, test_support::tbx_test_key());
    // These ten bytes include the whole magic, yet a file too short for its header gets the same
    // error as a wrong magic.
    EXPECT_EQ(load_error(write_bytes(std::vector<uint8_t>(image.begin(), image.begin() + 10))), "TBX: invalid magic");
    EXPECT_EQ(load_error(write_bytes({})), "TBX: invalid magic");
    for (const char* magic : {"TBXB", "tbxa", ""}) {
        desc.magic = magic;
        EXPECT_EQ(load_error(write(desc)), "TBX: invalid magic") << magic;
    }
    // Put back first, because a wrong magic would be reported before the version is looked at.
    desc.magic = "TBXA";
    for (uint32_t v : {0u, 1u, 3u, 0x02000000u}) {
        desc.version = v;
        // rfind with position 0 tests for a prefix, so the message may go on after the shared
        // text.
        EXPECT_EQ(load_error(write(desc)).rfind(VERSION_ERROR, 0), 0u) << v;
    }
}

TEST_F(TbxTest, TablesPastTheEndAreTruncated)
{
    TbxDesc desc;
    desc.files.push_back({.path = "a", .content = bytes("a")});
    desc.files.push_back({.path = "b", .content = bytes("b")});
    auto image = test_support::build_tbx(desc, test_support::tbx_test_key());

    // Dropping the last byte already damages the table, which the writer puts at the end of the
    // image.
    std::vector<uint8_t> cut(image.begin(), image.end() - 1);
    EXPECT_EQ(load_error(write_bytes(cut)), "TBX: truncated table");

    struct Patch {
        size_t at;
        uint32_t value;
    } patches[] = {{8, 3}, {8, 0xFFFFFFFFu}, {8, 0x0AAAAAABu}, {12, uint32_t(image.size())}, {12, 0xFFFFFFFFu}};
    // Every patch starts again from the intact image, so each bad header value is tested alone.
    for (const Patch& p : patches) {
        test_support::ByteWriter w;
        w.raw(image);
        w.patch_u32(p.at, p.value);
        EXPECT_EQ(load_error(write_bytes(w.bytes())), "TBX: truncated table") << p.at << " " << p.value;
    }

    // A table of no records at the very end loads empty.
    TbxDesc none;
    TBX t;
    t.load(write(none), test_support::tbx_test_key());
    EXPECT_EQ(t.count(), 0u);
    EXPECT_TRUE(t.entries().empty());
}

TEST_F(TbxTest, AFailedLoadKeepsTheEntriesAndSetsPathAndCount)
{
    TbxDesc good;
    good.files.push_back({.path = "a", .content = bytes("a")});
    TBX t;
    t.load(write(good, "good.tbx"), test_support::tbx_test_key());

    TbxDesc bad;
    bad.files.push_back({.path = "x", .content = bytes("x")});
    // States 50 records where only one is written, so the table check fails after the header has
    // been read.
    bad.count = 50;
    auto bad_path = write(bad, "bad.tbx");
    EXPECT_EQ(error_text([&] { t.load(bad_path, test_support::tbx_test_key()); }), "TBX: truncated table");
    // Path and count are taken over before the table is checked. After a failed load they describe
    // the bad pack while the entries are still those of the good one, so count() need not match
    // entries().
    EXPECT_EQ(t.path(), bad_path);
    EXPECT_EQ(t.count(), 50u);
    EXPECT_NE(t.find(tbx::hash_path("a")), nullptr);
}

// When OpenSSL cannot do its part (here no cipher or digest can be fetched, because
// every fetch asks for a FIPS provider that is not installed), load ends with its
// error, reads give nothing and a derivation throws: no undeciphered bytes are ever
// taken for a directory or served as content.
TEST_F(TbxTest, OpenSslFailuresEndLoadsAndReadsCleanly)
{
    const tbx::Key& key = test_support::tbx_test_key(); // derived while OpenSSL still works
    TbxDesc desc;
    desc.files.push_back({.path = "a", .content = bytes("plain text")});
    auto path = write(desc);
    TBX loaded;
    loaded.load(path, key);
    ASSERT_EQ(loaded.get_file("a"), bytes("plain text"));

    // The null argument means OpenSSL's default library context, which the whole process shares.
    // The destructor resets it even when an ASSERT leaves the test early; otherwise later tests in
    // this process would fail too.
    struct NoProvider {
        bool set = EVP_default_properties_enable_fips(nullptr, 1) == 1;
        ~NoProvider() { EVP_default_properties_enable_fips(nullptr, 0); }
    } no_provider;
    ASSERT_TRUE(no_provider.set);

    TBX t;
    EXPECT_EQ(error_text([&] { t.load(path, key); }), "TBX: cannot decipher table");
    EXPECT_TRUE(t.entries().empty());
    // This pack was loaded while OpenSSL worked, but content is deciphered at each read, so the
    // read fails now.
    EXPECT_FALSE(loaded.get_file("a").has_value());
    std::vector<uint8_t> data(32, 0x5A);
    EXPECT_FALSE(tbx::aes_crypt(key, data.data(), data.size(), 0));

    tbx::KeyMaterial m = test_support::tbx_test_material();
    EXPECT_EQ(error_text([&] { tbx::derive_key(m); }), "TBX: key derivation failed");
    EXPECT_EQ(m.passphrase, (std::array<uint8_t, 32>{})); // wiped all the same
    tbx::KeyMaterial fresh = test_support::tbx_test_material();
    fresh.salt[0] ^= 0x55; // not derived yet in this process
    // The unaltered test material could be answered with the key already derived, without calling
    // OpenSSL. The changed salt forces a new derivation.
    EXPECT_EQ(error_text([&] { tbx::shared_key(fresh); }), "TBX: key derivation failed");
    EXPECT_EQ(fresh.passphrase, (std::array<uint8_t, 32>{}));
}

TEST_F(TbxTest, AMissingPackFileGivesEmptyResults)
{
    TbxDesc desc;
    desc.files.push_back({.path = "a", .content = bytes("a")});
    auto path = write(desc);
    TBX t;
    t.load(path, test_support::tbx_test_key());
    std::filesystem::remove(path);
    // Called without a place for the reason, so the failure has to show in the empty result alone.
    EXPECT_FALSE(t.get_file("a").has_value());
}

} // namespace
