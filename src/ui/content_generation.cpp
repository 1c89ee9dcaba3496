/*
 * Gives the displayed content a number that rises by one when its key changes or a replacement was
 * marked, and hashes text or integers into such keys.
 */
#include "ui/content_generation.h"

uint32_t ContentGeneration::of(uint64_t key, bool* fresh)
{
    // replaced_ starts out true, so even a first key of 0 counts as a change and gets number 1.
    const bool changed = replaced_ || key != key_;
    if (changed) {
        ++generation_;
        key_ = key;
        replaced_ = false;
    }
    if (fresh)
        *fresh = changed;
    return generation_;
}

uint64_t ContentGeneration::hash(std::string_view bytes, uint64_t seed)
{
    uint64_t h = seed;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

uint64_t ContentGeneration::hash(uint64_t value, uint64_t seed)
{
    char bytes[8];
    // Shifts put the low byte first on any machine, so the key does not depend on byte order.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>(value >> (8 * i));
    return hash(std::string_view(bytes, sizeof bytes), seed);
}
