#pragma once

// Before the first frame and after the last one: asset paths beside the program, the
// placeholder sounds written for missing interface, footstep and ambience sounds, and the
// choice of an MP3 beside a WAV.

#include <cstdint>
#include <string>
#include <vector>

// The program's folder (ending with its separator) followed by name.
std::string resolve_data_path(const char* name);

// path with its last four characters replaced by ".mp3" (".mp3" appended to a path of
// fewer than four) when that file exists, else path unchanged.
std::string prefer_mp3(const std::string& path);

// ---- placeholder sounds ------------------------------------------------------------------

struct PlaceholderSound {
    const char* path; // relative to the program's folder
    float hz;         // tone frequency
    float seconds;    // duration
};

inline constexpr int PLACEHOLDER_SOUND_COUNT = 20;
extern const PlaceholderSound PLACEHOLDER_SOUNDS[PLACEHOLDER_SOUND_COUNT];

// A 16-bit mono PCM WAV at 22050 Hz: a tone at 30 % of full scale fading linearly to
// silence over the duration (44-byte header, then duration x 22050 samples).
std::vector<uint8_t> placeholder_wav(float hz, float seconds);

// Writes every placeholder sound that does not exist under base (a folder ending with its
// separator), creating its folders. Existing files are never touched.
void create_placeholder_audio(const std::string& base);

// Login videos: the regular files directly in folder whose lower-cased extension is
// ".mp4", ".webm" or ".avi", sorted by name; empty when the folder is missing.
std::vector<std::string> find_login_videos(const std::string& folder);
