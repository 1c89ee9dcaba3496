#include "app/screenshot.h"

#include "services/log.h"

#include <GL/glew.h>

#include <cstdio>
#include <filesystem>
#include <stb_image_write.h>
#include <system_error>
#include <vector>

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
    if (!stbi_write_png(path.c_str(), width, height, 3, flipped.data(), static_cast<int>(stride))) {
        log_write("[Screenshot] Failed to save %s\n", path.c_str());
        return {};
    }
    log_write("[Screenshot] Saved %s\n", path.c_str());
    return name;
}
