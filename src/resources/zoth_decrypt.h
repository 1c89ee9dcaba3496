#pragma once

// The entry cipher of the Zoth resource archives. Stored bytes of an entry
// are deciphered in place, before they are decompressed, in whole 8-byte blocks: the
// last length mod 8 bytes are never touched and a length below 8 changes nothing.
//
// The block transform is one DES round without key (IP, L ^= f(R) with an all-zero
// round key, no swap, FP); it is its own inverse. decode_full also leaves most blocks
// after the 20th plain and byte-shuffles every 7th plain one. Nothing is enciphered by
// the program; there is no key and no state (every table is a constant).

#include <cstddef>
#include <cstdint>

namespace zoth_decrypt {

// Deciphers blocks 0 to min(length / 8, 20) - 1 in place.
void decode_header(uint8_t* buffer, size_t length);

// Deciphers over the whole length in place: the first 20 blocks, then every block
// whose number is a multiple of the cycle (taken from the decimal digit count of
// cycle_basis, the entry's compressed size); of the blocks in between, every 7th is
// shuffled.
void decode_full(uint8_t* buffer, size_t length, uint32_t cycle_basis);

// The cycle of decode_full for a cycle basis: 3 for up to 2 digits, digits + 1 for 3
// or 4, digits + 9 for 5 or 6, digits + 15 from 7 on.
unsigned cycle_for(uint32_t cycle_basis);

// The block transform over one 8-byte block in place (exposed for the tests and the
// benchmark; the archive calls only the two functions above).
void transform_block(uint8_t* block);

// The shuffle of one plain 8-byte block in place: b3 b4 b6 b0 b1 b2 b5 T[b7].
void shuffle_block(uint8_t* block);

// The shuffle's byte substitution (the identity but for seven swapped pairs; its own
// inverse).
uint8_t shuffle_byte(uint8_t b);

} // namespace zoth_decrypt
