// load_image over arbitrary bytes: data beginning with "BM" goes to our BMP decoder, the
// rest to stb_image (JPEG, PNG, BMP and TGA readers). Every input must decode or throw
// std::runtime_error; a decoded picture holds exactly width × height × 4 bytes. The
// input also goes to load_bmp with a "BM" put in front, so the BMP decoder sees every
// input whatever its first bytes.
#include "resources/texture.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

void run(const std::vector<uint8_t>& bytes, bool bmp_only)
{
    ImageData img;
    try {
        img = bmp_only ? load_bmp(bytes) : load_image(bytes);
    } catch (const std::runtime_error&) {
        return;
    }
    if (img.width < 0 || img.height < 0)
        __builtin_trap();
    if (img.pixels.size() != static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    run(bytes, false);
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return 0;
    bytes.insert(bytes.begin(), {'B', 'M'});
    run(bytes, true);
    return 0;
}
