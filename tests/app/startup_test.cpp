/*
 * Checks the start-up helpers: synthesising short placeholder sounds, writing them to disk,
 * swapping a sound path for an MP3 beside it, and listing login videos. The sound tests read the
 * generated bytes back through two little-endian readers and compare them with a header and
 * samples worked out here. The file tests each build their own temporary directory, so they share
 * no state.
 */
#include "app/startup.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
int16_t i16_at(const std::vector<uint8_t>& b, size_t at)
{
    // The shift binds tighter than the OR, and the 16-bit pattern is then reinterpreted as signed:
    // bytes FF FF give 65535, which becomes -1.
    return static_cast<int16_t>(static_cast<uint16_t>(b[at] | b[at + 1] << 8));
}

TEST(PlaceholderWav, ClickIs882SamplesIn1808Bytes)
{
    const std::vector<uint8_t> wav = placeholder_wav(1200, 0.04f);
    // 0.04 s at 22050 Hz is 882 samples of two bytes, plus the 44-byte header. This has to be an
    // ASSERT, because the iterator and index reads below would run past a shorter buffer.
    ASSERT_EQ(wav.size(), 1808u);
    // clang-format off
    const std::vector<uint8_t> header = {
        'R', 'I', 'F', 'F', 0x08, 0x07, 0x00, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        16, 0, 0, 0, 1, 0, 1, 0, 0x22, 0x56, 0x00, 0x00, 0x44, 0xAC, 0x00, 0x00,
        2, 0, 16, 0, 'd', 'a', 't', 'a', 0xE4, 0x06, 0x00, 0x00,
    };
    // clang-format on
    EXPECT_EQ(std::vector<uint8_t>(wav.begin(), wav.begin() + 44), header);
    // Samples: a fading tone at 30 % of full scale, truncated toward zero, in single precision.
    for (uint32_t i : {0u, 1u, 5u, 100u, 881u}) {
        const float t = static_cast<float>(i) / 22050.0f;
        const float v = (1.0f - t / 0.04f) * 0.3f * std::sin(2.0f * 3.14159265f * 1200.0f * t) * 32767.0f;
        EXPECT_NEAR(i16_at(wav, 44 + 2 * i), static_cast<int16_t>(v), 1) << "sample " << i;
    }
    EXPECT_EQ(i16_at(wav, 44), 0);
    int peak = 0;
    for (size_t at = 44; at < wav.size(); at += 2)
        peak = std::max(peak, std::abs(static_cast<int>(i16_at(wav, at))));
    EXPECT_LE(peak, 9831) << "0.3 x 32767";
    // The lower bound catches a silent or far too quiet tone: sample 5 lies near the first crest,
    // before the fade has taken much, at about 9680.
    EXPECT_GT(peak, 8000);
}

TEST(PlaceholderWav, SampleCountsOfTheTable)
{
    struct Case {
        float seconds;
        uint32_t count;
    };
    // Fractional counts are cut, not rounded: 0.03 s gives 661.5 and so 661 samples, 0.15 s gives
    // 3307.5 and so 3307.
    const Case cases[] = {{2.0f, 44100}, {0.08f, 1764}, {0.12f, 2646}, {0.04f, 882},
                          {0.03f, 661},  {0.15f, 3307}, {0.10f, 2205}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> wav = placeholder_wav(440, c.seconds);
        EXPECT_EQ(u32_at(wav, 40), c.count * 2) << c.seconds;
        // The RIFF size leaves out its own first 8 bytes, so it is the data size plus 44 - 8 = 36.
        EXPECT_EQ(u32_at(wav, 4), c.count * 2 + 36) << c.seconds;
        EXPECT_EQ(wav.size(), 44 + c.count * 2) << c.seconds;
    }
    EXPECT_EQ(placeholder_wav(440, 0.0f).size(), 44u);
    EXPECT_EQ(placeholder_wav(440, -1.0f).size(), 44u) << "no samples for a bad duration";
}

TEST(PlaceholderAudio, WritesMissingFilesAndLeavesExistingOnes)
{
    TempDir dir;
    const std::string base = dir.path().string() + "/";
    std::filesystem::create_directories(dir / "assets/audio/ui");
    // Four bytes that are no WAV, so any overwrite would show.
    write_file(dir / "assets/audio/ui/click.wav", "mine");
    create_placeholder_audio(base);
    EXPECT_EQ(read_file(dir / "assets/audio/ui/click.wav"), "mine");
    for (const PlaceholderSound& s : PLACEHOLDER_SOUNDS)
        EXPECT_TRUE(std::filesystem::exists(dir / s.path)) << s.path;
    const std::string tick = read_file(dir / "assets/audio/ui/tick.wav");
    const std::vector<uint8_t> expected = placeholder_wav(1400, 0.03f);
    EXPECT_EQ(std::vector<uint8_t>(tick.begin(), tick.end()), expected);

    std::filesystem::remove(dir / "assets/audio/ui/click.wav");
    create_placeholder_audio(base);
    EXPECT_EQ(std::filesystem::file_size(dir / "assets/audio/ui/click.wav"), 1808u) << "recreated";
}

TEST(PreferMp3, AnMp3BesideTheFileWins)
{
    TempDir dir;
    const std::string wav = (dir / "open.wav").string();
    EXPECT_EQ(prefer_mp3(wav), wav);
    write_file(dir / "open.mp3", "x");
    EXPECT_EQ(prefer_mp3(wav), (dir / "open.mp3").string());
    EXPECT_EQ(prefer_mp3((dir / "open.ogg").string()), (dir / "open.mp3").string()) << "any four-byte ending";
    write_file(dir / "ab.mp3", "x");
    // Shorter than a four-byte ending, and relative, so it does not point at the ab.mp3 in the
    // temporary directory.
    const std::string short_path = "ab";
    EXPECT_EQ(prefer_mp3(short_path), short_path) << "relative and missing";
}

TEST(LoginVideos, OnlyVideoFilesDirectlyInTheFolder)
{
    TempDir dir;
    EXPECT_TRUE(find_login_videos((dir / "missing").string()).empty());
    write_file(dir / "b.MP4", "");
    write_file(dir / "a.webm", "");
    write_file(dir / "c.avi", "");
    write_file(dir / "notes.txt", "");
    // A directory whose name ends like a video must not be listed.
    std::filesystem::create_directories(dir / "d.mp4");
    const std::vector<std::string> got = find_login_videos(dir.path().string());
    // The comparison depends on order: b.MP4 was written first, yet a.webm is expected ahead of
    // it.
    EXPECT_EQ(
        got, (std::vector<std::string>{(dir / "a.webm").string(), (dir / "b.MP4").string(), (dir / "c.avi").string()}));
}

} // namespace
