/*
 * Builds a TBX archive in memory and can write it to disk. build_tbx lays down a plain 16-byte
 * header, then the encrypted bytes of each file, then the encrypted directory, and last patches
 * the directory's count and position into the header. Optional fields in the description replace
 * computed values, so a test can get an archive whose directory disagrees with its contents. The
 * test key is derived once from fixed material and then shared.
 */
#include "support/tbx_writer.h"

#include "support/byte_writer.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include <openssl/evp.h>
#include <zlib.h>

namespace test_support {

// FNV-1a over the path, with '/' read as '\' and ASCII capitals lowered, so "A/b" and "a\b" hash
// alike. Other bytes go in unchanged.
uint64_t tbx_reference_hash(const std::string& path)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : path) {
        if (c == '/')
            c = '\\';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c + 32);
        h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

// Works in place, and a second run with the same key and offset restores the data, since CTR mode
// only XORs a keystream. The IV is the first 16 bytes of SHA-256 over the key followed by the
// offset's eight little-endian bytes.
void tbx_reference_crypt(const tbx::Key& key, uint8_t* data, size_t length, uint64_t offset)
{
    if (length == 0)
        return;
    uint8_t seed[40];
    std::memcpy(seed, key.bytes.data(), 32);
    for (int i = 0; i < 8; ++i)
        seed[32 + i] = static_cast<uint8_t>(offset >> (8 * i));
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    if (EVP_Digest(seed, sizeof seed, digest, &digest_length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("tbx_writer: SHA-256 failed");

    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    bool ok = ctx && EVP_CipherInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key.bytes.data(), digest, 1) == 1 &&
              EVP_CipherUpdate(ctx, data, &written, data, static_cast<int>(length)) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok || written != static_cast<int>(length))
        throw std::runtime_error("tbx_writer: AES-256-CTR failed");
}

tbx::KeyMaterial tbx_test_material()
{
    tbx::KeyMaterial m;
    for (size_t i = 0; i < m.passphrase.size(); ++i)
        m.passphrase[i] = static_cast<uint8_t>(0x30 + i);
    for (size_t i = 0; i < m.salt.size(); ++i)
        m.salt[i] = static_cast<uint8_t>(0xA0 + i);
    return m;
}

const tbx::Key& tbx_test_key()
{
    static const tbx::Key key = [] {
        tbx::KeyMaterial m = tbx_test_material();
        tbx::Key k;
        if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(m.passphrase.data()), 32, m.salt.data(), 16,
                              tbx::KEY_ITERATIONS, EVP_sha256(), 32, k.bytes.data()) != 1)
            throw std::runtime_error("tbx_writer: PBKDF2 failed");
        return k;
    }();
    return key;
}

std::vector<uint8_t> build_tbx(const TbxDesc& desc, const tbx::Key& key)
{
    ByteWriter out;
    out.fixed(desc.magic, 4).u32(desc.version).u32(0).u32(0); // count and offset patched below

    ByteWriter directory;
    for (const TbxFileDesc& file : desc.files) {
        std::vector<uint8_t> stored;
        // Given stored bytes skip compression but are still encrypted below; the unpacked size
        // keeps coming from content unless it is overridden too.
        if (file.stored) {
            stored = *file.stored;
        } else if (file.compress) {
            uLongf length = compressBound(static_cast<uLong>(file.content.size()));
            stored.resize(length);
            if (compress2(stored.data(), &length, file.content.data(), static_cast<uLong>(file.content.size()), 6) !=
                Z_OK)
                throw std::runtime_error("tbx_writer: compress2 failed");
            stored.resize(length);
        } else {
            stored = file.content;
        }
        uint64_t at = out.size();
        // An overridden offset changes both the keystream and the directory entry, while the bytes
        // still land at `at`.
        tbx_reference_crypt(key, stored.data(), stored.size(), file.offset.value_or(at));
        out.raw(stored);
        directory.u64(file.hash.value_or(tbx_reference_hash(file.path)))
            .u64(file.offset.value_or(at))
            .u32(file.stored_size.value_or(static_cast<uint32_t>(stored.size())))
            .u32(file.unpacked_size.value_or(static_cast<uint32_t>(file.content.size())));
    }
    std::vector<uint8_t> table = directory.take();
    // The directory's keystream is derived from offset 0, wherever the table lands, so it can be
    // decrypted without mixing in its position.
    tbx_reference_crypt(key, table.data(), table.size(), 0);
    uint32_t table_at = static_cast<uint32_t>(out.size());
    out.raw(table);
    out.patch_u32(8, desc.count.value_or(static_cast<uint32_t>(desc.files.size())));
    out.patch_u32(12, desc.directory_offset.value_or(table_at));
    return out.take();
}

void write_tbx(const std::filesystem::path& path, const TbxDesc& desc, const tbx::Key& key)
{
    std::vector<uint8_t> bytes = build_tbx(desc, key);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("tbx_writer: cannot write " + path.string());
}

} // namespace test_support
