/*
 * Converts text between code page 949 and UTF-8 with iconv and tells whether a text goes beyond
 * ASCII. Both directions share one helper, which gives either the whole converted text or no
 * value.
 */
#include "platform/codepage.h"

#include <cerrno>
#include <iconv.h>

namespace platform {

namespace {

std::optional<std::string> convert(const char* to, const char* from, std::string_view text)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out;
    // Ten input bytes start with room for 36 output bytes; empty text skips the loop and gives an
    // empty string.
    out.resize(text.size() * 2 + 16);
    char* in_ptr = const_cast<char*>(text.data());
    size_t in_left = text.size();
    size_t done = 0;
    bool ok = true;
    while (in_left > 0) {
        char* out_ptr = out.data() + done;
        size_t out_left = out.size() - done;
        size_t r = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
        done = out.size() - out_left;
        if (r == static_cast<size_t>(-1)) {
            // iconv has already moved in_ptr and in_left past what it converted, so the next round
            // continues there. out_ptr is taken anew because resize may move the storage.
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            ok = false; // EILSEQ or EINVAL: not convertible
            break;
        }
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    out.resize(done);
    return out;
}

} // namespace

std::optional<std::string> cp949_to_utf8(std::string_view text) { return convert("UTF-8", "CP949", text); }

std::optional<std::string> utf8_to_cp949(std::string_view text) { return convert("CP949", "UTF-8", text); }

bool has_high_bytes(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

} // namespace platform
