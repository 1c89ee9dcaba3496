#pragma once

// What a fuzz target and the seed writer (seeds.cpp) must agree on to make inputs that
// reach deep: the pack target's key and the archive entry target's names.

#include "resources/tbx_crypto.h"

#include <cstddef>

// The pack target's key material (a passphrase of its own, salt zero).
inline tbx::KeyMaterial fuzz_tbx_material()
{
    tbx::KeyMaterial material;
    for (size_t i = 0; i < material.passphrase.size(); ++i)
        material.passphrase[i] = static_cast<uint8_t>(i * 7 + 1);
    return material;
}

// The names the archive entry target gives an entry, by its second input byte (modulo the
// count): the extension decides how much of a mixed-cipher entry is enciphered.
inline constexpr const char* FUZZ_ZOTH_ENTRY_NAMES[] = {"data\\x.bmp", "data\\x.gnd", "data\\x.GAT", "x.act",
                                                        "x.str",       "noext",       "a.b.c"};
inline constexpr size_t FUZZ_ZOTH_ENTRY_NAME_COUNT = sizeof FUZZ_ZOTH_ENTRY_NAMES / sizeof FUZZ_ZOTH_ENTRY_NAMES[0];
