/*
 * Computes SHA-256 through OpenSSL's EVP interface, either in one call over bytes in memory or by
 * feeding a file through a context block by block. Both ways end in hex_of, and a failed OpenSSL
 * or file call gives the empty string. The context and the file are held by unique_ptr, so the
 * early returns release them too.
 */
#include "services/sha256.h"

#include <cstdio>
#include <memory>
#include <vector>

#include <openssl/evp.h>

namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A 32-byte digest as 64 lower-case hex digits; empty for any other length.
std::string hex_of(const unsigned char* md, unsigned int length)
{
    if (length != 32)
        return {};
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (unsigned int i = 0; i < length; ++i) {
        // The high four bits come first: 0xA7 gives 'a' (10), then '7'.
        out += HEX[md[i] >> 4];
        out += HEX[md[i] & 15];
    }
    return out;
}

} // namespace

std::string sha256_hex(const void* data, size_t size)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(size > 0 ? data : "", size, md, &length, EVP_sha256(), nullptr) != 1)
        return {};
    return hex_of(md, length);
}

std::string sha256_file_hex(const std::string& path)
{
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
    DigestContext ctx(EVP_MD_CTX_new());
    if (!file || !ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return {};
    std::vector<unsigned char> buf(1 << 16);
    for (;;) {
        const size_t got = std::fread(buf.data(), 1, buf.size(), file.get());
        if (got > 0 && EVP_DigestUpdate(ctx.get(), buf.data(), got) != 1)
            return {};
        // A short read means the end or an error, told apart below. A file of exactly 65536 bytes
        // takes a second read that returns 0.
        if (got < buf.size())
            break;
    }
    // A read error (a folder, a disk fault) is not the end of the file.
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (std::ferror(file.get()) || EVP_DigestFinal_ex(ctx.get(), md, &length) != 1)
        return {};
    return hex_of(md, length);
}
