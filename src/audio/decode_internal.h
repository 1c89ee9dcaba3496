#pragma once

// Decoder pieces shared inside the audio folder: the streamed file the stream worker
// reads, and the resampler of the mono decoder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace audio {

// Resamples one channel; downsampling first filters out what the new rate cannot hold.
std::vector<float> resample_mono(const std::vector<float>& in, uint32_t from_rate, uint32_t to_rate);

// A sound file read bit by bit, folded to one or two channels.
class StreamFile {
  public:
    StreamFile() = default;
    ~StreamFile();
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;

    bool open(const std::string& path, std::string* error);
    void close();
    // Appends up to `frames` frames to out; returns how many (0 at the end or on error).
    size_t read(size_t frames, std::vector<float>* out);
    bool rewind(); // back to the first frame; false when the file cannot seek

    uint32_t channels = 0;    // after folding: 1 or 2
    uint32_t sample_rate = 0; // frames per second
    bool seekable = false;

  private:
    void* handle_ = nullptr; // the libsndfile handle
    int file_channels_ = 0;  // channels in the file
    std::vector<float> scratch_;
};

} // namespace audio
