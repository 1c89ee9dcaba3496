// The release manifest reader and the version comparison over arbitrary bytes: the
// reader must return a result or an error text, never throw or crash, and the
// comparison must be a strict order on what it reads.
#include "services/updater.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    ReleaseInfo info;
    std::string error;
    if (parse_release_manifest(text, &info, &error)) {
        if (info.tag.empty() || !error.empty())
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }

    // Versions: split the input in three at its first two newlines.
    const size_t a_end = text.find('\n');
    const std::string a = text.substr(0, a_end);
    const std::string rest = a_end == std::string::npos ? std::string() : text.substr(a_end + 1);
    const size_t b_end = rest.find('\n');
    const std::string b = rest.substr(0, b_end);
    const std::string c = b_end == std::string::npos ? std::string() : rest.substr(b_end + 1);
    const bool ab = Updater::is_newer(a, b);
    const bool ba = Updater::is_newer(b, a);
    if ((ab && ba) || Updater::is_newer(a, a))
        std::abort(); // not a strict order
    if (ab && Updater::is_newer(b, c) && !Updater::is_newer(a, c))
        std::abort(); // not transitive
    return 0;
}
