#include "app/startup.h"

#include "platform/paths.h"
#include "services/log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <system_error>

// =============================================================================================
// Paths
// =============================================================================================

std::string resolve_data_path(const char* name) { return platform::exe_dir() + name; }

std::string prefer_mp3(const std::string& path)
{
    std::string mp3 = path.size() < 4 ? path + ".mp3" : path.substr(0, path.size() - 4) + ".mp3";
    std::error_code ec;
    return std::filesystem::exists(mp3, ec) ? mp3 : path;
}

std::vector<std::string> find_login_videos(const std::string& folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (ext == ".mp4" || ext == ".webm" || ext == ".avi")
            out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// =============================================================================================
// Placeholder sounds
// =============================================================================================

// clang-format off
const PlaceholderSound PLACEHOLDER_SOUNDS[PLACEHOLDER_SOUND_COUNT] = {
    {"assets/audio/ambient/temperate.wav",  220, 2.0f},
    {"assets/audio/ambient/desert.wav",     180, 2.0f},
    {"assets/audio/ambient/tropical.wav",   260, 2.0f},
    {"assets/audio/ambient/rainforest.wav", 300, 2.0f},
    {"assets/audio/ambient/cold.wav",       160, 2.0f},
    {"assets/audio/ambient/underwater.wav", 120, 2.0f},
    {"assets/audio/ambient/volcanic.wav",   100, 2.0f},
    {"assets/audio/step/step_01.wav",       800, 0.08f},
    {"assets/audio/step/step_02.wav",       850, 0.08f},
    {"assets/audio/step/step_03.wav",       750, 0.08f},
    {"assets/audio/step/water_01.wav",      400, 0.12f},
    {"assets/audio/ui/click.wav",          1200, 0.04f},
    {"assets/audio/ui/tick.wav",           1400, 0.03f},
    {"assets/audio/ui/cancel.wav",          400, 0.08f},
    {"assets/audio/ui/equip.wav",           600, 0.15f},
    {"assets/audio/ui/unequip.wav",         500, 0.12f},
    {"assets/audio/ui/open.wav",            700, 0.10f},
    {"assets/audio/ui/close.wav",           550, 0.08f},
    {"assets/audio/ui/stat_up.wav",         660, 0.10f},
    {"assets/audio/ui/skill_up.wav",        770, 0.12f},
};
// clang-format on

namespace {

constexpr uint32_t SAMPLE_RATE = 22050;

void put_u32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_u16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put_text(std::vector<uint8_t>& b, const char* text)
{
    for (const char* p = text; *p; ++p)
        b.push_back(static_cast<uint8_t>(*p));
}

} // namespace

std::vector<uint8_t> placeholder_wav(float hz, float seconds)
{
    // Sample count in single precision, truncated (44100 for 2 s, 882 for 0.04 s).
    const float exact = seconds * static_cast<float>(SAMPLE_RATE);
    const uint32_t count = exact > 0.0f && exact < 1.0e8f ? static_cast<uint32_t>(exact) : 0;
    std::vector<uint8_t> b;
    b.reserve(44 + size_t{count} * 2);
    put_text(b, "RIFF");
    put_u32(b, count * 2 + 36);
    put_text(b, "WAVEfmt ");
    put_u32(b, 16);
    put_u16(b, 1); // PCM
    put_u16(b, 1); // mono
    put_u32(b, SAMPLE_RATE);
    put_u32(b, SAMPLE_RATE * 2);
    put_u16(b, 2);
    put_u16(b, 16);
    put_text(b, "data");
    put_u32(b, count * 2);
    const float two_pi = 2.0f * std::numbers::pi_v<float>;
    for (uint32_t i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(SAMPLE_RATE);
        const float v = (1.0f - t / seconds) * 0.3f * std::sin(two_pi * hz * t) * 32767.0f;
        put_u16(b, static_cast<uint16_t>(static_cast<int16_t>(v)));
    }
    return b;
}

void create_placeholder_audio(const std::string& base)
{
    for (const PlaceholderSound& s : PLACEHOLDER_SOUNDS) {
        const std::filesystem::path path = std::filesystem::path(base) / s.path;
        std::error_code ec;
        if (std::filesystem::exists(path, ec) || ec)
            continue;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) {
            log_write("[Sound] cannot create %s: %s\n", path.parent_path().string().c_str(), ec.message().c_str());
            continue;
        }
        std::ofstream out(path, std::ios::binary);
        if (!out)
            continue;
        const std::vector<uint8_t> wav = placeholder_wav(s.hz, s.seconds);
        out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    }
}
