/*
 * Makes float samples in memory and turns them into a complete WAV file image. sine and interleave
 * return plain sample vectors, wav_bytes puts a 44-byte header in front of them, and write_wav
 * saves the result. Samples keep their exact values in the float form; in the 16-bit form they are
 * clamped and rounded.
 */
#pragma once

// Sound file fixtures: generated tones and bursts, written as WAV (16-bit or float).

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace test_support {

// A sine of `seconds` at `rate`, one channel.
inline std::vector<float> sine(double freq, double seconds, float amplitude, uint32_t rate)
{
    // The sample count is cut to a whole number: 0.0001 s at 44100 is 4.41, which gives 4 samples.
    std::vector<float> s(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = amplitude *
               static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * freq * static_cast<double>(i) / rate));
    return s;
}

// Interleaves channels of equal length.
inline std::vector<float> interleave(const std::vector<float>& left, const std::vector<float>& right)
{
    std::vector<float> out(left.size() * 2);
    for (size_t i = 0; i < left.size(); ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
    return out;
}

// The bytes of a WAV file of interleaved samples: 32-bit float, or 16-bit PCM.
inline std::vector<uint8_t> wav_bytes(const std::vector<float>& samples, uint16_t channels, uint32_t rate,
                                      bool float_samples = true)
{
    const uint16_t bits = float_samples ? 32 : 16;
    const uint32_t data_size = static_cast<uint32_t>(samples.size() * (bits / 8));
    std::vector<uint8_t> b;
    b.reserve(44 + data_size);
    auto put = [&b](uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto tag = [&b](const char* t) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(t[i]));
    };
    tag("RIFF");
    // The RIFF size leaves out the tag and the size field themselves: 44 + data_size - 8.
    put(36 + data_size, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(float_samples ? 3 : 1, 2);
    put(channels, 2);
    put(rate, 4);
    // Bytes per second here, bytes per frame next: stereo float at 48000 gives 384000 and 8.
    put(rate * channels * (bits / 8), 4);
    put(channels * (bits / 8), 2);
    put(bits, 2);
    tag("data");
    put(data_size, 4);
    for (float s : samples) {
        if (float_samples) {
            uint32_t bits32;
            std::memcpy(&bits32, &s, 4);
            put(bits32, 4);
        } else {
            const float c = s > 1 ? 1 : s < -1 ? -1 : s;
            // Scaling by 32767 keeps both ends in range: -1 becomes -32767, written as the bytes
            // 01 80.
            put(static_cast<uint16_t>(static_cast<int16_t>(std::lround(c * 32767.0f))), 2);
        }
    }
    return b;
}

inline void write_wav(const std::filesystem::path& path, const std::vector<float>& samples, uint16_t channels,
                      uint32_t rate, bool float_samples = true)
{
    const std::vector<uint8_t> b = wav_bytes(samples, channels, rate, float_samples);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

} // namespace test_support
