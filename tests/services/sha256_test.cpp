/*
 * Checks the digest functions against one shared table of inputs with known digests. The first
 * test hashes each input in memory, as a string and as pointer plus length. The second writes the
 * same bytes to a file and expects the same digest, then expects an empty result where no file can
 * be read.
 */
#include "services/sha256.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using test_support::TempDir;
using test_support::write_file;

// Bytes of every value, past the 64 KiB that a file is read in at a time.
std::string long_bytes()
{
    std::string out;
    // 7 is odd, so each run of 256 bytes holds every value once: i = 0 gives 3, i = 36 gives 255,
    // i = 37 wraps to 6.
    for (size_t i = 0; i < 65536 + 100; ++i)
        out += static_cast<char>((i * 7 + 3) & 0xFF);
    return out;
}

struct Case {
    const char* what;
    std::string bytes;
    const char* hex; // from sha256sum
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> table = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"NUL and high bytes", std::string("\x00\xFF\x80\xC8\xAD", 5),
         "635d5e5c00a463bae55ff06cf9aac69d38669b4fb3f47617b6a7447774448e09"},
        {"past one read", long_bytes(), "ce87f55c7fb40266105a0619afa9728a7e2543f9971dd563945129d3d3d550b2"},
    };
    return table;
}

TEST(Sha256, KnownDigestsInLowerCaseHex)
{
    for (const Case& c : cases()) {
        EXPECT_EQ(sha256_hex(c.bytes), c.hex) << c.what;
        EXPECT_EQ(sha256_hex(c.bytes.data(), c.bytes.size()), c.hex) << c.what;
    }
    // Relies on the empty input staying the first entry of the table.
    EXPECT_EQ(sha256_hex(nullptr, 0), cases()[0].hex) << "no bytes at all";
}

TEST(Sha256, FilesHashAsTheirBytesAndUnreadableOnesGiveNothing)
{
    TempDir dir;
    for (const Case& c : cases()) {
        write_file(dir / "f", c.bytes);
        EXPECT_EQ(sha256_file_hex((dir / "f").string()), c.hex) << c.what;
    }
    // No digest, which matches none: a missing file, a folder.
    EXPECT_EQ(sha256_file_hex((dir / "missing").string()), "");
    EXPECT_EQ(sha256_file_hex(dir.path().string()), "") << "a folder is not an empty file";
}

} // namespace
