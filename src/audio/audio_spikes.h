#pragma once

// Onset analysis: the moments where the energy of a recording above about 800 Hz
// peaks, each with its strength relative to the loudest moment. Used on the thunder
// recordings so that the lightning flashes follow the thunder that is heard.

#include <string>
#include <utility>
#include <vector>

// The spikes of the sound file at path whose strength is at least threshold, as
// (seconds from the start, strength in (0, 1]) in time order; empty when the file
// cannot be decoded or holds no spike.
std::vector<std::pair<float, float>> analyze_audio_spikes(const std::string& path, float threshold);

// The same analysis over mono samples at 22050 Hz.
std::vector<std::pair<float, float>> analyze_spike_samples(const std::vector<float>& samples, float threshold);

inline constexpr unsigned SPIKE_SAMPLE_RATE = 22050;
