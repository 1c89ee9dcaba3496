// A screenshot's PNG of a 1280 x 720 frame (the window's default size), as the screenshot key
// writes it, against stb_image_write's own compressor (the baseline: the system's stb library
// as it comes). The frame the key is pressed in waits for the encoding.
//
// Counters: png_bytes, the file's size.
#include "app/screenshot.h"

#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int WIDTH = 1280, HEIGHT = 720;

// A frame's kind of picture: a smooth sky, noisy ground and sharp-edged text.
std::vector<uint8_t> frame()
{
    std::vector<uint8_t> rgb(static_cast<size_t>(WIDTH) * HEIGHT * 3);
    uint32_t noise = 12345;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * WIDTH + x) * 3];
            noise = noise * 1664525u + 1013904223u;
            if (y < HEIGHT / 3) {
                p[0] = static_cast<uint8_t>(90 + y / 4), p[1] = static_cast<uint8_t>(140 + y / 5), p[2] = 230;
            } else if ((x / 6 + y / 9) % 7 == 0) {
                p[0] = p[1] = p[2] = (x % 3 == 0) ? 255 : 0;
            } else {
                p[0] = static_cast<uint8_t>(60 + (noise >> 28)), p[1] = static_cast<uint8_t>(110 + (noise >> 27)),
                p[2] = static_cast<uint8_t>(40 + (noise >> 29));
            }
        }
    return rgb;
}

void BM_ScreenshotPng(benchmark::State& state)
{
    const std::vector<uint8_t> rgb = frame();
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> png = encode_screenshot_png(WIDTH, HEIGHT, rgb.data());
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ScreenshotPng)->Unit(benchmark::kMillisecond);

void append(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

void BM_ScreenshotPngBaselineStbCompressor(benchmark::State& state)
{
    const std::vector<uint8_t> rgb = frame();
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> png;
        stbi_write_png_to_func(append, &png, WIDTH, HEIGHT, 3, rgb.data(), WIDTH * 3);
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ScreenshotPngBaselineStbCompressor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
