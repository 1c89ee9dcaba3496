// The title logo's road from file bytes to texture pixels: load_image, then the alpha
// treatment (erode, blur, premultiply) over whatever size the picture decodes to. Every
// input must decode or throw std::runtime_error; after the treatment no colour channel
// exceeds its alpha.
#include "render/login_bg.h"
#include "resources/texture.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImageData img;
    try {
        img = load_image(std::vector<uint8_t>(data, data + size));
    } catch (const std::runtime_error&) {
        return 0;
    }
    treat_logo_alpha(img.pixels, img.width, img.height);
    for (size_t i = 0; i + 3 < img.pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            if (img.pixels[i + static_cast<size_t>(c)] > img.pixels[i + 3])
                __builtin_trap();
    return 0;
}
