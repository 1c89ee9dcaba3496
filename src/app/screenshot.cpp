#include "app/screenshot.h"

#include "services/log.h"

#include <GL/glew.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace {

// The PNG's data stream through zlib at its fastest level: stb's own compressor takes two to
// two and a half times as long for a 1280 x 720 frame, and the frame the key is pressed in
// waits for it. The file stays about the same size (a few per cent larger for a frame of flat
// colours, a fifth smaller for one full of textured ground).
unsigned char* screenshot_deflate(unsigned char* data, int length, int* out_length, int /*quality*/)
{
    uLongf size = compressBound(static_cast<uLong>(length));
    auto* out = static_cast<unsigned char*>(std::malloc(size));
    if (!out || compress2(out, &size, data, static_cast<uLong>(length), Z_BEST_SPEED) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *out_length = static_cast<int>(size);
    return out;
}

} // namespace

#define STBIW_ZLIB_COMPRESS screenshot_deflate
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

void append_bytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

} // namespace

std::vector<uint8_t> encode_screenshot_png(int width, int height, const uint8_t* rgb)
{
    std::vector<uint8_t> png;
    if (width <= 0 || height <= 0 || !rgb)
        return png;
    if (!stbi_write_png_to_func(append_bytes, &png, width, height, 3, rgb, width * 3))
        png.clear();
    return png;
}

std::string screenshot_name(const std::tm& local, const std::function<bool(const std::string&)>& exists)
{
    char stem[128];
    std::snprintf(stem, sizeof stem, "screenshots/screenshot_%04d-%02d-%02d_%02d-%02d-%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string name = std::string(stem) + ".png";
    for (int n = 2; exists(name) && n < 10000; ++n)
        name = std::string(stem) + "_" + std::to_string(n) + ".png";
    return name;
}

std::string take_screenshot(const std::string& folder, int width, int height)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(folder) / "screenshots", ec);
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    const std::string name = screenshot_name(local, [&](const std::string& n) {
        std::error_code e;
        return std::filesystem::exists(folder + n, e);
    });
    const std::string path = folder + name;
    if (width <= 0 || height <= 0) {
        log_write("[Screenshot] Failed to save %s\n", path.c_str());
        return {};
    }
    const size_t stride = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> pixels(stride * static_cast<size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    std::vector<uint8_t> flipped(pixels.size());
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels.data() + static_cast<size_t>(height - 1 - y) * stride, stride,
                    flipped.data() + static_cast<size_t>(y) * stride);
    const std::vector<uint8_t> png = encode_screenshot_png(width, height, flipped.data());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    out.close();
    if (png.empty() || !out) {
        std::filesystem::remove(path, ec); // no partly written picture under the name
        log_write("[Screenshot] Failed to save %s\n", path.c_str());
        return {};
    }
    log_write("[Screenshot] Saved %s\n", path.c_str());
    return name;
}
