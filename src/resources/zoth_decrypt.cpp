#include "resources/zoth_decrypt.h"

#include <array>

// The block transform is built from the published DES tables (FIPS
// 46-3). Rather than walking the permutations bit by bit, the tables below are
// compiled into lookup tables once, at compile time, as fast DES software does:
//   - IP and FP: for each of the 8 input bytes and each byte value, the 64-bit word of
//     the output bits that byte contributes; a permutation is 8 lookups ORed together.
//   - f: for each S-box, its 64 inputs mapped through the S-box and then through P;
//     f(R) is 8 lookups ORed together, each over the 6-bit group of E(R).
// The tests check this against a bit-by-bit reference and against OpenSSL's DES.
//
// Bit numbering as in DES: bit 1 is 0x80 of byte 0, bit 64 is 0x01 of byte 7. As a
// 64-bit word read big-endian, DES bit k sits at bit position 64 - k.

namespace zoth_decrypt {
namespace {

// ---------------------------------------------------------------------------
// The published tables
// ---------------------------------------------------------------------------

constexpr uint8_t IP_TABLE[64] = {
    58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
    14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
    27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7,
};

constexpr uint8_t FP_TABLE[64] = {
    40, 8,  48, 16, 56, 24, 64, 32, 39, 7,  47, 15, 55, 23, 63, 31, 38, 6,  46, 14, 54, 22,
    62, 30, 37, 5,  45, 13, 53, 21, 61, 29, 36, 4,  44, 12, 52, 20, 60, 28, 35, 3,  43, 11,
    51, 19, 59, 27, 34, 2,  42, 10, 50, 18, 58, 26, 33, 1,  41, 9,  49, 17, 57, 25,
};

constexpr uint8_t P_TABLE[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
};

// S1 to S8, each as 4 rows of 16 columns.
constexpr uint8_t S_BOXES[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8, 14, 6,  11, 3,  4, 9, 7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,  8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0,  14, 7, 11, 10, 4,  13, 1, 5, 8, 12, 6,  9,  3, 2, 15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7, 5, 10, 6, 1, 13, 0,  11, 7, 4, 9, 1,  10, 14, 3, 5, 12, 2,  15, 8, 6,
     1, 4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5,  9, 2, 6,  11, 13, 8, 1, 4, 10, 7,  9,  5, 0, 15, 14, 2,  3, 12},
    {13, 2,  8, 4, 6, 15, 11, 1, 10, 9, 3,  14, 5,  0, 12, 7, 1, 15, 13, 8, 10, 3,  7, 4,  12, 5,  6, 11, 0, 14, 9, 2,
     7,  11, 4, 1, 9, 12, 14, 2, 0,  6, 10, 13, 15, 3, 5,  8, 2, 1,  14, 7, 4,  10, 8, 13, 15, 12, 9, 0,  3, 5,  6, 11},
};

// The shuffle's substitution: the identity except for seven swapped pairs.
constexpr std::array<uint8_t, 256> make_shuffle_table()
{
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    constexpr uint8_t PAIRS[7][2] = {{0x00, 0x2B}, {0x01, 0x68}, {0x48, 0x77}, {0x60, 0xFF},
                                     {0x6C, 0x80}, {0xB9, 0xC0}, {0xEB, 0xFE}};
    for (const auto& p : PAIRS) {
        t[p[0]] = p[1];
        t[p[1]] = p[0];
    }
    return t;
}

// ---------------------------------------------------------------------------
// Lookup tables compiled from them
// ---------------------------------------------------------------------------

using PermutationTable = std::array<std::array<uint64_t, 256>, 8>;

// For a 64-entry permutation: out[byte][value] = the output bits that input byte
// `byte` holding `value` sets.
constexpr PermutationTable make_permutation(const uint8_t (&table)[64])
{
    PermutationTable out{};
    for (int i = 0; i < 64; ++i) {
        int from = table[i] - 1; // input bit, from 0
        int byte = from / 8;
        uint8_t mask = static_cast<uint8_t>(0x80 >> (from % 8));
        uint64_t bit = uint64_t{1} << (63 - i);
        for (int v = 0; v < 256; ++v)
            if (v & mask)
                out[static_cast<size_t>(byte)][static_cast<size_t>(v)] |= bit;
    }
    return out;
}

// For each S-box g and 6-bit input x: P applied to S_g(x) in its place (bits 4g+1 to
// 4g+4 of the 32-bit word, DES numbering).
constexpr std::array<std::array<uint32_t, 64>, 8> make_sp()
{
    std::array<std::array<uint32_t, 64>, 8> out{};
    for (int g = 0; g < 8; ++g) {
        for (int x = 0; x < 64; ++x) {
            int row = ((x >> 4) & 2) | (x & 1);
            int col = (x >> 1) & 15;
            uint32_t s = static_cast<uint32_t>(S_BOXES[g][row * 16 + col]) << (28 - 4 * g);
            uint32_t p = 0;
            for (int i = 0; i < 32; ++i) {
                int from = P_TABLE[i]; // DES bit number 1..32
                if (s & (uint32_t{1} << (32 - from)))
                    p |= uint32_t{1} << (31 - i);
            }
            out[static_cast<size_t>(g)][static_cast<size_t>(x)] = p;
        }
    }
    return out;
}

constexpr PermutationTable IP_LUT = make_permutation(IP_TABLE);
constexpr PermutationTable FP_LUT = make_permutation(FP_TABLE);
constexpr std::array<std::array<uint32_t, 64>, 8> SP_LUT = make_sp();
constexpr std::array<uint8_t, 256> SHUFFLE_TABLE = make_shuffle_table();

// ---------------------------------------------------------------------------
// Internal helpers
// ---------------------------------------------------------------------------

inline uint64_t permute(const PermutationTable& t, const uint8_t* b)
{
    return t[0][b[0]] | t[1][b[1]] | t[2][b[2]] | t[3][b[3]] | t[4][b[4]] | t[5][b[5]] | t[6][b[6]] | t[7][b[7]];
}

inline uint64_t permute_word(const PermutationTable& t, uint64_t w)
{
    return t[0][w >> 56] | t[1][(w >> 48) & 0xFF] | t[2][(w >> 40) & 0xFF] | t[3][(w >> 32) & 0xFF] |
           t[4][(w >> 24) & 0xFF] | t[5][(w >> 16) & 0xFF] | t[6][(w >> 8) & 0xFF] | t[7][w & 0xFF];
}

inline uint32_t rotr(uint32_t v, unsigned n)
{
    n &= 31;
    return n ? (v >> n) | (v << (32 - n)) : v;
}

// f(R) with an all-zero round key: E, the S-boxes, P. Group g of E(R) is the six R
// bits 4g .. 4g+5 (DES numbering, bit 0 standing for bit 32).
inline uint32_t round_function(uint32_t r)
{
    uint32_t f = 0;
    for (unsigned g = 0; g < 8; ++g)
        f |= SP_LUT[g][rotr(r, 27 - 4 * g) & 0x3F];
    return f;
}

inline void decrypt_block(uint8_t* block)
{
    uint64_t v = permute(IP_LUT, block);
    uint32_t l = static_cast<uint32_t>(v >> 32);
    uint32_t r = static_cast<uint32_t>(v);
    l ^= round_function(r);
    uint64_t out = permute_word(FP_LUT, (static_cast<uint64_t>(l) << 32) | r);
    for (int i = 0; i < 8; ++i)
        block[i] = static_cast<uint8_t>(out >> (56 - 8 * i));
}

inline void shuffle(uint8_t* b)
{
    uint8_t t[8] = {b[3], b[4], b[6], b[0], b[1], b[2], b[5], SHUFFLE_TABLE[b[7]]};
    for (int i = 0; i < 8; ++i)
        b[i] = t[i];
}

} // namespace

// ---------------------------------------------------------------------------
// Public functions
// ---------------------------------------------------------------------------

void transform_block(uint8_t* block) { decrypt_block(block); }

void shuffle_block(uint8_t* block) { shuffle(block); }

uint8_t shuffle_byte(uint8_t b) { return SHUFFLE_TABLE[b]; }

unsigned cycle_for(uint32_t cycle_basis)
{
    unsigned digits = 1;
    for (uint32_t v = cycle_basis; v >= 10; v /= 10)
        ++digits;
    if (digits < 3)
        return 3;
    if (digits < 5)
        return digits + 1;
    if (digits < 7)
        return digits + 9;
    return digits + 15;
}

void decode_header(uint8_t* buffer, size_t length)
{
    size_t blocks = length / 8;
    if (blocks > 20)
        blocks = 20;
    for (size_t i = 0; i < blocks; ++i)
        decrypt_block(buffer + 8 * i);
}

void decode_full(uint8_t* buffer, size_t length, uint32_t cycle_basis)
{
    size_t blocks = length / 8;
    decode_header(buffer, length);
    // Blocks from 20 on: those at multiples of the cycle are transformed; the runs of
    // plain blocks between them are numbered on from 0, and those of a positive
    // multiple of 7 are shuffled. The loop jumps from block to block that needs work.
    size_t cycle = cycle_for(cycle_basis);
    size_t next_transform = (20 + cycle - 1) / cycle * cycle;
    size_t plain = 0; // number of the next plain block
    size_t j = 20;
    while (j < blocks) {
        if (j == next_transform) {
            decrypt_block(buffer + 8 * j);
            next_transform += cycle;
            ++j;
            continue;
        }
        size_t run_end = next_transform < blocks ? next_transform : blocks;
        size_t run_plain_end = plain + (run_end - j);
        size_t p = plain == 0 ? 7 : (plain + 6) / 7 * 7;
        for (; p < run_plain_end; p += 7)
            shuffle(buffer + 8 * (j + (p - plain)));
        plain = run_plain_end;
        j = run_end;
    }
}

} // namespace zoth_decrypt
