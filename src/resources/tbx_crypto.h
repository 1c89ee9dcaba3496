#pragma once

// The cipher of the encrypted pack: AES-256 in counter mode under one key
// derived by PBKDF2-HMAC-SHA256 (100,000 iterations) from a 32-byte passphrase and a
// 16-byte salt; each run of bytes (the directory, each entry) has its own initial
// counter, the first 16 bytes of SHA-256(key || file offset as u64 little-endian).
//
// The passphrase and salt are not built into the reader: the pack's caller hands them
// in. The project's default values stand in one named place, default_key_material();
// once settings exist, the hex settings SETTING_PASSPHRASE and SETTING_SALT replace
// them (key_material_from_hex). The key is derived once per process (shared_key) and
// the passphrase is wiped as soon as it has been used.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tbx {

inline constexpr size_t PASSPHRASE_SIZE = 32;
inline constexpr size_t SALT_SIZE = 16;
inline constexpr size_t KEY_SIZE = 32;
inline constexpr int KEY_ITERATIONS = 100000;

// Settings keys (hex text: 64 digits for the passphrase, 32 for the salt) that
// replace the default key material.
inline constexpr const char* SETTING_PASSPHRASE = "tbx_passphrase";
inline constexpr const char* SETTING_SALT = "tbx_salt";

// Overwrites n bytes so that the compiler cannot drop the writes.
inline void wipe(void* data, size_t n)
{
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    for (size_t i = 0; i < n; ++i)
        p[i] = 0;
}

// What the key is derived from. The passphrase is wiped when the material is
// destroyed and when a key is derived from it.
struct KeyMaterial {
    std::array<uint8_t, PASSPHRASE_SIZE> passphrase{}; // secret
    std::array<uint8_t, SALT_SIZE> salt{};

    KeyMaterial() = default;
    KeyMaterial(const KeyMaterial&) = default;
    KeyMaterial& operator=(const KeyMaterial&) = default;
    ~KeyMaterial() { wipe(passphrase.data(), passphrase.size()); }
};

// The derived AES-256 key; wiped when destroyed.
struct Key {
    std::array<uint8_t, KEY_SIZE> bytes{};

    Key() = default;
    Key(const Key&) = default;
    Key& operator=(const Key&) = default;
    ~Key() { wipe(bytes.data(), bytes.size()); }
};

// The project's default passphrase and salt.
KeyMaterial default_key_material();

// Material from the settings' hex texts (upper or lower case); empty unless both are
// whole hex of the right length.
std::optional<KeyMaterial> key_material_from_hex(std::string_view passphrase_hex, std::string_view salt_hex);

// PBKDF2-HMAC-SHA256, KEY_ITERATIONS rounds, then wipes material.passphrase. Throws
// std::runtime_error "TBX: key derivation failed" when OpenSSL fails.
Key derive_key(KeyMaterial& material);

// The key for this material, derived on the first call for it and kept for the life
// of the process; concurrent first calls derive it once and the others wait. Wipes
// material.passphrase. The program calls it with one material, so the derivation runs
// once per run; tests may use materials of their own. Throws as derive_key does.
const Key& shared_key(KeyMaterial& material);

// Enciphers or deciphers (counter mode is symmetric) length bytes in place with the
// key stream of the run at file offset `offset`. A length of 0 does nothing. False
// when an OpenSSL call fails; the data is then unusable.
bool aes_crypt(const Key& key, uint8_t* data, size_t length, uint64_t offset);

} // namespace tbx
