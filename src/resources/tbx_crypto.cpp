/*
 * Turns a passphrase and salt into an AES key and runs file bytes through the cipher in place.
 * Material comes from the built-in hex constants or from a caller's hex text, both through
 * parse_hex; shared_key then looks its digest up in a process-wide list and calls derive_key only
 * on a miss. Callers pass the resulting key to aes_crypt with the file offset of the run. The key
 * list is the only shared mutable state, and a mutex guards it.
 */
#include "resources/tbx_crypto.h"

#include "platform/ascii.h"

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace tbx {

// ---------------------------------------------------------------------------
// The default key material: the one place the project's values stand. Packs made
// for the client are enciphered with the key these derive, unless the settings
// SETTING_PASSPHRASE / SETTING_SALT give others.
// ---------------------------------------------------------------------------

namespace {

// Both constants must keep their exact lengths, 64 and 32 hex digits: default_key_material
// dereferences the parse result without testing it.
constexpr std::string_view DEFAULT_PASSPHRASE_HEX = "076828bf703044d3d0ee37facb65cf0f65e74f6e39de08da75b7a7adbda6dbae";
constexpr std::string_view DEFAULT_SALT_HEX = "763411cdb5685a980a5f529915629397";

using ascii::hex_digit;

// Accepts exactly two digits per byte, so N = 16 needs 32 characters; the length test also keeps
// the indexing below in range. The digits 'a' and '5' give 10 << 4 | 5 = 165.
template <size_t N> bool parse_hex(std::string_view text, std::array<uint8_t, N>& out)
{
    if (text.size() != 2 * N)
        return false;
    for (size_t i = 0; i < N; ++i) {
        int hi = hex_digit(text[2 * i]);
        int lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            // Bytes before the bad digit are already stored, so a partly parsed secret is cleared
            // here.
            wipe(out.data(), out.size());
            return false;
        }
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

// Owns the OpenSSL context, so aes_crypt frees it on return. Don't copy it: two copies would free
// one context twice.
struct EvpCipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~EvpCipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// SHA-256 of the bytes; false when OpenSSL fails.
bool sha256(const uint8_t* data, size_t length, uint8_t (&digest)[32])
{
    unsigned int digest_length = 0;
    return EVP_Digest(data, length, digest, &digest_length, EVP_sha256(), nullptr) == 1 && digest_length == 32;
}

} // namespace

// ---------------------------------------------------------------------------
// Key material and derivation
// ---------------------------------------------------------------------------

KeyMaterial default_key_material()
{
    std::optional<KeyMaterial> m = key_material_from_hex(DEFAULT_PASSPHRASE_HEX, DEFAULT_SALT_HEX);
    return *m; // the constants above are well-formed
}

std::optional<KeyMaterial> key_material_from_hex(std::string_view passphrase_hex, std::string_view salt_hex)
{
    KeyMaterial m;
    if (!parse_hex(passphrase_hex, m.passphrase) || !parse_hex(salt_hex, m.salt))
        return std::nullopt;
    return m;
}

Key derive_key(KeyMaterial& material)
{
    Key key;
    int ok = PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(material.passphrase.data()),
                               static_cast<int>(material.passphrase.size()), material.salt.data(),
                               static_cast<int>(material.salt.size()), KEY_ITERATIONS, EVP_sha256(),
                               static_cast<int>(key.bytes.size()), key.bytes.data());
    // Wiped before the result is tested, so a failed derivation clears it too and a retry needs
    // fresh material.
    OPENSSL_cleanse(material.passphrase.data(), material.passphrase.size());
    if (ok != 1)
        throw std::runtime_error("TBX: key derivation failed");
    return key;
}

const Key& shared_key(KeyMaterial& material)
{
    // Keyed by a digest of the material, so the passphrase itself is not kept. The
    // lock is held over the derivation: concurrent first calls derive once and wait.
    static std::mutex s_mutex;
    // Keys sit behind unique_ptr so that references already handed out stay valid when the vector
    // grows; for the same reason entries must not be removed.
    static std::vector<std::pair<std::array<uint8_t, 32>, std::unique_ptr<Key>>> s_keys;

    uint8_t buffer[11 + PASSPHRASE_SIZE + SALT_SIZE];
    std::memcpy(buffer, "quenmar-tbx", 11);
    std::memcpy(buffer + 11, material.passphrase.data(), PASSPHRASE_SIZE);
    std::memcpy(buffer + 11 + PASSPHRASE_SIZE, material.salt.data(), SALT_SIZE);
    uint8_t digest[32];
    bool hashed = sha256(buffer, sizeof buffer, digest);
    OPENSSL_cleanse(buffer, sizeof buffer);
    if (!hashed) {
        OPENSSL_cleanse(material.passphrase.data(), material.passphrase.size());
        throw std::runtime_error("TBX: key derivation failed");
    }
    std::array<uint8_t, 32> id;
    std::memcpy(id.data(), digest, 32);

    std::lock_guard<std::mutex> lock(s_mutex);
    for (const auto& [known, key] : s_keys) {
        if (known == id) {
            // A hit bypasses derive_key, which would otherwise do the wiping.
            OPENSSL_cleanse(material.passphrase.data(), material.passphrase.size());
            return *key;
        }
    }
    // If this throws, nothing has been added to the list, so a later call can try again.
    auto key = std::make_unique<Key>(derive_key(material));
    s_keys.emplace_back(id, std::move(key));
    return *s_keys.back().second;
}

// ---------------------------------------------------------------------------
// The cipher
// ---------------------------------------------------------------------------

bool aes_crypt(const Key& key, uint8_t* data, size_t length, uint64_t offset)
{
    if (length == 0)
        return true;

    // Initial counter block: the first 16 bytes of SHA-256(key || offset LE).
    uint8_t seed[KEY_SIZE + 8];
    std::memcpy(seed, key.bytes.data(), KEY_SIZE);
    // Low byte first: offset 0x0102 stores 0x02, then 0x01, then six zeros.
    for (int i = 0; i < 8; ++i)
        seed[KEY_SIZE + static_cast<size_t>(i)] = static_cast<uint8_t>(offset >> (8 * i));
    uint8_t digest[32];
    bool hashed = sha256(seed, sizeof seed, digest);
    OPENSSL_cleanse(seed, sizeof seed);
    if (!hashed)
        return false;

    EvpCipherContext c;
    // The digest has 32 bytes, but CTR mode takes only the first 16 as its initial counter.
    bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_ctr(), nullptr, key.bytes.data(), digest) == 1;
    OPENSSL_cleanse(digest, sizeof digest);
    // OpenSSL takes an int length, so 3 GiB goes through as 2147483647 and then 1073741825 bytes.
    // The one context carries the counter across chunks, keeping the key stream continuous. A
    // failure in a later chunk leaves the earlier ones already converted.
    while (ok && length > 0) {
        int chunk = length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
        int written = 0;
        ok = EVP_EncryptUpdate(c.ctx, data, &written, data, chunk) == 1 && written == chunk;
        data += chunk;
        length -= static_cast<size_t>(chunk);
    }
    return ok;
}

} // namespace tbx
