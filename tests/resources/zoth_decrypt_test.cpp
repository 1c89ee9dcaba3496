/*
 * Checks the block cipher primitives first and then the buffer decoders built on them. The block
 * transform is compared with fixed vectors, a slow reference and OpenSSL's DES; the shuffle and
 * the cycle length are compared with fixed tables. The buffer tests then establish which 8-byte
 * blocks decode_header and decode_full alter, and that decode_full reverses the test writer's
 * encipherment. Random inputs use fixed seeds, so a failure can be repeated.
 */
#include "resources/zoth_decrypt.h"

#include "support/fixture_bytes.h"
#include "support/zoth_writer.h"

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

using test_support::random_bytes;

using Block = std::array<uint8_t, 8>;

// The block is taken by value because transform_block works in place; the caller's input stays
// available for comparison.
Block transformed(Block b)
{
    zoth_decrypt::transform_block(b.data());
    return b;
}

Block reference(Block b)
{
    test_support::zoth_reference_transform(b.data());
    return b;
}

// Which of the buffer's 8-byte blocks differ between a and b.
std::vector<size_t> changed_blocks(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // Both buffers must have the same length. A tail shorter than 8 bytes is ignored: 167 bytes
    // give 20 blocks, and the last 7 bytes need their own check.
    std::vector<size_t> out;
    for (size_t i = 0; i + 8 <= a.size(); i += 8)
        if (std::memcmp(a.data() + i, b.data() + i, 8) != 0)
            out.push_back(i / 8);
    return out;
}

// ---------------------------------------------------------------------------
// The block transform
// ---------------------------------------------------------------------------

TEST(ZothDecrypt, BlockTransformGivesTheKnownVectors)
{
    struct Case {
        Block in, out;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, {0x04, 0x04, 0x01, 0x55, 0x55, 0x01, 0x54, 0x55}},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, {0x51, 0x76, 0x05, 0x76, 0x98, 0xEA, 0xD9, 0xEB}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transformed(c.in), c.out);
        EXPECT_EQ(reference(c.in), c.out);
        EXPECT_EQ(transformed(c.out), c.in); // its own inverse
    }
}

TEST(ZothDecrypt, BlockTransformMatchesTheBitByBitReference)
{
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        uint64_t v = rng();
        Block b;
        // The host's byte order does not matter here, since both implementations receive the same
        // bytes.
        std::memcpy(b.data(), &v, 8);
        ASSERT_EQ(transformed(b), reference(b)) << "block " << i;
        ASSERT_EQ(transformed(transformed(b)), b);
    }
}

// DES under the weak key 01..01 runs 16 rounds with an all-zero round key, which is
// the round our transform makes once. With S = FP(swap(IP(x))), a bit permutation,
// DES(x) = S((S o T)^16 (x)). OpenSSL's triple DES with three copies of a weak key is
// single DES (E o D o E = E when D = E), so this checks the S-boxes, E and P over
// inputs that reach every S-box entry.
Block swap_halves_in_plain_space(const Block& x)
{
    // Entries count bits from 1, beginning with the top bit of byte 0. Entry i names the input bit
    // that moves to output bit i + 1.
    static const int IP[64] = {58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
                               14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
                               27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};
    // Bit 58, for example, is in byte 7 under mask 0x40: 57 / 8 is 7 and 57 % 8 is 1.
    auto bit = [](const Block& b, int n) { return (b[(n - 1) / 8] >> (7 - (n - 1) % 8)) & 1; };
    // This can only turn bits on, so each target block must start out zeroed.
    auto set = [](Block& b, int n, int v) {
        if (v)
            b[(n - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((n - 1) % 8));
    };
    Block ip{}, swapped{}, out{};
    for (int i = 0; i < 64; ++i)
        set(ip, i + 1, bit(x, IP[i]));
    // Exchanges the 32-bit halves: output bit 1 comes from bit 33, and output bit 33 from bit 1.
    for (int i = 0; i < 64; ++i)
        set(swapped, i + 1, bit(ip, ((i + 32) % 64) + 1));
    // FP is the inverse of IP: output bit IP[i] is input bit i + 1.
    for (int i = 0; i < 64; ++i)
        set(out, IP[i], bit(swapped, i + 1));
    return out;
}

TEST(ZothDecrypt, SixteenTransformsMakeOpenSslDesUnderAWeakKey)
{
    uint8_t key[24];
    // Fills all three 8-byte keys with the same weak key, which reduces triple DES to a single
    // one.
    std::memset(key, 0x01, sizeof key);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_des_ede3_ecb(), nullptr, key, nullptr), 1);
    // Each input is one whole block and ECB carries nothing from block to block, so one context
    // serves the entire loop without being set up again.
    EVP_CIPHER_CTX_set_padding(ctx, 0);

    std::mt19937_64 rng(11);
    for (int i = 0; i < 2000; ++i) {
        uint64_t v = rng();
        Block x;
        std::memcpy(x.data(), &v, 8);
        Block des{};
        int n = 0;
        ASSERT_EQ(EVP_EncryptUpdate(ctx, des.data(), &n, x.data(), 8), 1);
        ASSERT_EQ(n, 8);

        Block ours = x;
        for (int round = 0; round < 16; ++round)
            ours = swap_halves_in_plain_space(transformed(ours));
        // DES does not swap halves after its last round. The swap is its own inverse, so this
        // extra one cancels the swap made in round 16.
        ours = swap_halves_in_plain_space(ours);
        ASSERT_EQ(ours, des) << "block " << i;
    }
    EVP_CIPHER_CTX_free(ctx);
}

// ---------------------------------------------------------------------------
// The shuffle and the cycle
// ---------------------------------------------------------------------------

TEST(ZothDecrypt, ShuffleGivesTheKnownExamples)
{
    Block a = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    zoth_decrypt::shuffle_block(a.data());
    // The output takes input bytes 3, 4, 6, 0, 1, 2, 5 in that order, then byte 7 passed through
    // the substitution table, which leaves 0x07 alone.
    EXPECT_EQ(a, (Block{0x03, 0x04, 0x06, 0x00, 0x01, 0x02, 0x05, 0x07}));
    Block b = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x00};
    zoth_decrypt::shuffle_block(b.data());
    // Here the last byte is 0x00, which the table turns into 0x2B. In the first example 0x00 stood
    // at the front and was moved unchanged, so only the last byte is substituted.
    EXPECT_EQ(b, (Block{0x13, 0x14, 0x16, 0x10, 0x11, 0x12, 0x15, 0x2B}));
}

TEST(ZothDecrypt, ShuffleTableSwapsSevenPairsAndIsItsOwnInverse)
{
    const std::pair<int, int> pairs[] = {{0x00, 0x2B}, {0x01, 0x68}, {0x48, 0x77}, {0x60, 0xFF},
                                         {0x6C, 0x80}, {0xB9, 0xC0}, {0xEB, 0xFE}};
    int moved = 0;
    for (int b = 0; b < 256; ++b) {
        uint8_t s = zoth_decrypt::shuffle_byte(static_cast<uint8_t>(b));
        EXPECT_EQ(zoth_decrypt::shuffle_byte(s), b);
        // Adds 1 for a byte that the table changes. Seven pairs make 14, so together with the pair
        // checks below this shows that the other 242 bytes map to themselves.
        moved += s != b;
    }
    EXPECT_EQ(moved, 14);
    for (auto [a, b] : pairs)
        EXPECT_EQ(zoth_decrypt::shuffle_byte(static_cast<uint8_t>(a)), b);
}

TEST(ZothDecrypt, CycleFollowsTheDigitCountOfTheBasis)
{
    // With d decimal digits the cycle is 3 for d below 3, d + 1 for 3 and 4, d + 9 for 5 and 6,
    // and d + 15 from 7 up. For example, 10000 has 5 digits and gives 14. Zero counts as one
    // digit. The cases sit on both sides of the steps.
    struct Case {
        uint32_t basis;
        unsigned cycle;
    } cases[] = {{0, 3},        {9, 3},         {99, 3},         {100, 4},         {999, 4},         {1000, 5},
                 {9999, 5},     {10000, 14},    {99999, 14},     {100000, 15},     {999999, 15},     {1000000, 22},
                 {9999999, 22}, {10000000, 23}, {100000000, 24}, {1000000000, 25}, {4294967295u, 25}};
    for (const Case& c : cases)
        EXPECT_EQ(zoth_decrypt::cycle_for(c.basis), c.cycle) << "basis " << c.basis;
}

// ---------------------------------------------------------------------------
// Whole buffers
// ---------------------------------------------------------------------------

TEST(ZothDecrypt, ShortBuffersAndTailsAreNotTouched)
{
    for (size_t n = 0; n < 8; ++n) {
        auto v = random_bytes(n, 1);
        auto w = v;
        zoth_decrypt::decode_header(w.data(), w.size());
        EXPECT_EQ(w, v);
        zoth_decrypt::decode_full(w.data(), w.size(), 5);
        EXPECT_EQ(w, v);
    }
    // 167 is 20 whole blocks and 7 bytes over, so the whole blocks change and the tail must not.
    auto v = random_bytes(167, 2);
    auto w = v;
    zoth_decrypt::decode_full(w.data(), w.size(), 167);
    auto changed = changed_blocks(v, w);
    EXPECT_EQ(changed.size(), 20u);
    EXPECT_TRUE(std::equal(v.begin() + 160, v.end(), w.begin() + 160)); // the last 7 bytes
}

TEST(ZothDecrypt, HeaderCipherTouchesTheFirst160BytesOnly)
{
    auto v = random_bytes(400, 3);
    auto w = v;
    zoth_decrypt::decode_header(w.data(), w.size());
    // Counting 20 relies on no random block being transformed into itself, which the fixed seed
    // settles.
    EXPECT_EQ(changed_blocks(v, w).size(), 20u);
    EXPECT_TRUE(std::equal(v.begin() + 160, v.end(), w.begin() + 160));
    zoth_decrypt::decode_header(w.data(), w.size());
    EXPECT_EQ(w, v); // twice restores
}

TEST(ZothDecrypt, FullCipherOverTwentyBlocksOrFewerIsTheHeaderCipher)
{
    // None of these sizes holds a block beyond the 20 that the header cipher covers, so the basis
    // has no effect. 159 and 167 also leave a 7-byte tail.
    for (size_t n : {0u, 8u, 80u, 159u, 160u, 167u}) {
        auto a = random_bytes(n, 4);
        auto b = a;
        zoth_decrypt::decode_header(a.data(), a.size());
        zoth_decrypt::decode_full(b.data(), b.size(), 123456);
        EXPECT_EQ(a, b) << n;
    }
}

TEST(ZothDecrypt, FullCipherFollowsTheWorkedExample)
{
    // Length 256 (32 blocks), basis 250 (cycle 4): blocks 0-20, 24, 28 transformed;
    // block 30 (plain number 7) shuffled; the rest plain.
    auto v = random_bytes(256, 5);
    auto w = v;
    zoth_decrypt::decode_full(w.data(), w.size(), 250);
    // Plain blocks are numbered from 0 after the first 20, leaving out multiples of the cycle: 21,
    // 22, 23, 25, 26, 27, 29 and 30 get numbers 0 to 7, so block 30 is the one shuffled.
    for (size_t j = 0; j < 32; ++j) {
        Block in, out;
        std::memcpy(in.data(), v.data() + 8 * j, 8);
        std::memcpy(out.data(), w.data() + 8 * j, 8);
        Block expected = in;
        if (j <= 20 || j == 24 || j == 28)
            expected = reference(in);
        else if (j == 30)
            test_support::zoth_reference_shuffle(expected.data());
        EXPECT_EQ(out, expected) << "block " << j;
    }
}

TEST(ZothDecrypt, FullCipherUndoesTheWritersEncipherment)
{
    // The digit counts of these bases give the cycles 3, 3, 4, 5, 14, 15, 22 and 25.
    const uint32_t bases[] = {0, 7, 250, 4096, 65535, 123456, 1234567, 4000000000u};
    std::mt19937 rng(6);
    for (uint32_t basis : bases) {
        for (int k = 0; k < 5; ++k) {
            // Lengths run from 0 to 5999 and need not be multiples of 8, so short buffers and
            // tails can occur too.
            size_t n = rng() % 6000;
            auto plain = random_bytes(n, static_cast<uint32_t>(rng()));
            auto buffer = plain;
            // Both directions need the same basis, because it determines the cycle and so which
            // blocks are transformed. It is independent of the buffer length here.
            test_support::zoth_encipher(buffer, "x.bmp", test_support::ZOTH_MIXED, basis);
            zoth_decrypt::decode_full(buffer.data(), buffer.size(), basis);
            ASSERT_EQ(buffer, plain) << "basis " << basis << " length " << n;
        }
    }
}

} // namespace
