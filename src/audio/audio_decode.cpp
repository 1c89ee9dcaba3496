/*
 * Decodes sound files and in-memory sound bytes through libsndfile into float samples of one or
 * two channels, whole or piece by piece. A whole decode opens a handle, checks its header, folds
 * each chunk and closes the handle; the mono variants then average the channels and resample.
 * StreamFile keeps its handle open instead and hands out frames on request, with the same header
 * check and the same folding. The functions with an error parameter write to it without a null
 * test.
 */
#include "audio/audio_engine.h"
#include "audio/biquad.h"
#include "audio/decode_internal.h"

#include <algorithm>
#include <cstring>
#include <sndfile.h>

namespace audio {

// ---- internal helpers ------------------------------------------------------------

namespace {

constexpr sf_count_t READ_CHUNK = 4096; // frames per read
constexpr int MAX_CHANNELS = 64;        // files claiming more are refused
constexpr int MAX_SAMPLE_RATE = 768000; // and so are rates above this

// Sound file bytes in memory, read through libsndfile's virtual I/O.
struct MemoryFile {
    const uint8_t* data;
    sf_count_t size;
    // Read position; mem_seek and mem_read keep it within 0 to size.
    sf_count_t at;
};

sf_count_t mem_length(void* user) { return static_cast<MemoryFile*>(user)->size; }

sf_count_t mem_seek(sf_count_t offset, int whence, void* user)
{
    MemoryFile* m = static_cast<MemoryFile*>(user);
    sf_count_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->size : 0;
    // Bounding the offset first keeps base + offset from overflowing. With a size of 100, offsets
    // of 101 and -101 are refused from every base.
    if (offset > m->size || offset < -m->size)
        return -1;
    sf_count_t to = base + offset;
    if (to < 0 || to > m->size)
        return -1;
    m->at = to;
    return m->at;
}

sf_count_t mem_read(void* ptr, sf_count_t count, void* user)
{
    MemoryFile* m = static_cast<MemoryFile*>(user);
    if (count <= 0)
        return 0;
    // A short count shows the end: with 10 bytes left a request for 64 copies 10, and the next one
    // returns 0.
    const sf_count_t n = std::min(count, m->size - m->at);
    if (n <= 0)
        return 0;
    std::memcpy(ptr, m->data + m->at, static_cast<size_t>(n));
    m->at += n;
    return n;
}

// The handles are opened for reading, so this just fills the write slot of the callback table.
sf_count_t mem_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t mem_tell(void* user) { return static_cast<MemoryFile*>(user)->at; }

// Folds `channels` interleaved channels into one or two: even channels to the left,
// odd ones to the right, each side averaged.
void fold_into(const float* in, sf_count_t frames, int channels, std::vector<float>* out)
{
    // Mono stays one channel here, so callers count one output channel for a mono file and two for
    // everything else.
    if (channels <= 2) {
        out->insert(out->end(), in, in + frames * channels);
        return;
    }
    // With an odd count the left side gets one more: 5 channels make 3 left (0, 2, 4) and 2 right
    // (1, 3). Dividing by these counts keeps extra channels from raising the level.
    const int left_count = (channels + 1) / 2;
    const int right_count = channels / 2;
    for (sf_count_t f = 0; f < frames; ++f) {
        const float* frame = in + f * channels;
        float l = 0, r = 0;
        for (int c = 0; c < channels; ++c)
            (c % 2 == 0 ? l : r) += frame[c];
        out->push_back(l / static_cast<float>(left_count));
        out->push_back(r / static_cast<float>(right_count));
    }
}

SNDFILE* open_file(const std::string& path, SF_INFO* info, std::string* error)
{
    // c_str() would end at an embedded zero byte and so open a different, shorter path.
    if (path.find('\0') != std::string::npos) {
        *error = "invalid path";
        return nullptr;
    }
    *info = SF_INFO{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, info);
    if (!file)
        *error = sf_strerror(nullptr);
    return file;
}

bool check_info(const SF_INFO& info, std::string* error)
{
    // Has to pass before any buffer is sized, because the header's channel count multiplies the
    // chunk size: at most 4096 * 64 floats.
    if (info.channels <= 0 || info.channels > MAX_CHANNELS || info.samplerate <= 0 ||
        info.samplerate > MAX_SAMPLE_RATE) {
        *error = "unsupported channel count or sample rate";
        return false;
    }
    return true;
}

// Reads every frame (up to the decode limit) into out. A read error in mid-file ends
// the samples there.
bool read_all(SNDFILE* file, const SF_INFO& info, Pcm* out, std::string* error)
{
    if (!check_info(info, error))
        return false;
    out->channels = info.channels == 1 ? 1 : 2;
    out->sample_rate = static_cast<uint32_t>(info.samplerate);
    out->samples.clear();
    // The limit counts samples, so stereo gets half as many frames as mono.
    const uint64_t limit = MAX_DECODED_SAMPLES / out->channels; // frames
    // The header's frame count is only a hint: it reserves no more than a second or so.
    if (info.frames > 0)
        out->samples.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(info.frames), 65536)) *
                             out->channels);
    // Sized by the file's own channels, since folding happens after the read.
    std::vector<float> chunk(static_cast<size_t>(READ_CHUNK) * static_cast<size_t>(info.channels));
    uint64_t total = 0;
    while (total < limit) {
        // The last request is cut so that total lands on the limit and does not pass it.
        const sf_count_t want = static_cast<sf_count_t>(std::min<uint64_t>(READ_CHUNK, limit - total));
        const sf_count_t got = sf_readf_float(file, chunk.data(), want);
        if (got <= 0)
            break;
        fold_into(chunk.data(), got, info.channels, &out->samples);
        total += static_cast<uint64_t>(got);
    }
    return true;
}

// Averages the channels of pcm into one.
std::vector<float> to_mono(const Pcm& pcm)
{
    if (pcm.channels == 1)
        return pcm.samples;
    std::vector<float> mono(pcm.frames());
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (pcm.samples[2 * i] + pcm.samples[2 * i + 1]);
    return mono;
}

} // namespace

// ---- public functions -------------------------------------------------------------

std::vector<float> resample_mono(const std::vector<float>& in, uint32_t from_rate, uint32_t to_rate)
{
    // Past this test both rates are above 0, so step below is finite and positive.
    if (from_rate == to_rate || in.empty() || from_rate == 0 || to_rate == 0)
        return in;
    std::vector<float> src = in;
    // Only a lower rate can alias. From 48000 to 22050 the cutoff is 0.45 * 22050 = 9922.5 Hz,
    // under the new Nyquist frequency of 11025 Hz.
    if (to_rate < from_rate) {
        // Fourth-order Butterworth anti-alias filter just below the new Nyquist frequency.
        const double cutoff = 0.45 * to_rate;
        const Biquad s1 = Biquad::low_pass(cutoff, from_rate, 0.54119610);
        const Biquad s2 = Biquad::low_pass(cutoff, from_rate, 1.3065630);
        BiquadState st1, st2;
        for (float& x : src)
            x = st2.step(s2, st1.step(s1, x));
    }
    // Source samples per output sample: 44100 to 22050 gives 2, so 1000 samples become 500; 22050
    // to 44100 gives 0.5, so they become 2000.
    const double step = static_cast<double>(from_rate) / to_rate;
    const size_t out_count = static_cast<size_t>(static_cast<double>(src.size()) / step);
    std::vector<float> out(out_count);
    for (size_t i = 0; i < out_count; ++i) {
        const double pos = static_cast<double>(i) * step;
        const size_t k = static_cast<size_t>(pos);
        const float t = static_cast<float>(pos - static_cast<double>(k));
        const float a = src[k];
        // The last sample has no right neighbour and is held.
        const float b = k + 1 < src.size() ? src[k + 1] : a;
        out[i] = a + (b - a) * t;
    }
    return out;
}

bool decode_file(const std::string& path, Pcm* out, std::string* error)
{
    SF_INFO info{};
    SNDFILE* file = open_file(path, &info, error);
    if (!file)
        return false;
    const bool ok = read_all(file, info, out, error);
    sf_close(file);
    return ok;
}

bool decode_memory(const uint8_t* data, size_t size, Pcm* out, std::string* error)
{
    if (!data || size == 0) {
        *error = "no data";
        return false;
    }
    SF_VIRTUAL_IO io{mem_length, mem_seek, mem_read, mem_write, mem_tell};
    // The handle keeps a pointer to mem, so mem has to live until sf_close below.
    MemoryFile mem{data, static_cast<sf_count_t>(size), 0};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &mem);
    if (!file) {
        *error = sf_strerror(nullptr);
        return false;
    }
    const bool ok = read_all(file, info, out, error);
    sf_close(file);
    return ok;
}

bool decode_file_mono(const std::string& path, uint32_t sample_rate, std::vector<float>* out)
{
    Pcm pcm;
    std::string error;
    if (!decode_file(path, &pcm, &error))
        return false;
    *out = resample_mono(to_mono(pcm), pcm.sample_rate, sample_rate);
    return true;
}

bool decode_memory_mono(const uint8_t* data, size_t size, uint32_t sample_rate, std::vector<float>* out)
{
    Pcm pcm;
    std::string error;
    if (!decode_memory(data, size, &pcm, &error))
        return false;
    *out = resample_mono(to_mono(pcm), pcm.sample_rate, sample_rate);
    return true;
}

// ---- streams ------------------------------------------------------------------------

StreamFile::~StreamFile() { close(); }

bool StreamFile::open(const std::string& path, std::string* error)
{
    SF_INFO info{};
    SNDFILE* file = open_file(path, &info, error);
    if (!file)
        return false;
    // handle_ is not set yet, so close() would not reach this file and it has to be closed here.
    if (!check_info(info, error)) {
        sf_close(file);
        return false;
    }
    handle_ = file;
    file_channels_ = info.channels;
    channels = info.channels == 1 ? 1 : 2;
    sample_rate = static_cast<uint32_t>(info.samplerate);
    seekable = info.seekable != 0;
    return true;
}

void StreamFile::close()
{
    if (handle_)
        sf_close(static_cast<SNDFILE*>(handle_));
    // Clearing the handle makes a second close, such as the destructor's, do nothing.
    handle_ = nullptr;
}

// Reads in the file's own channel count, then appends the folded frames to out and keeps what out
// already held. The result counts frames, not samples; 0 means no handle, no frames asked for, the
// end or a read error.
size_t StreamFile::read(size_t frames, std::vector<float>* out)
{
    if (!handle_ || frames == 0)
        return 0;
    scratch_.resize(frames * static_cast<size_t>(file_channels_));
    const sf_count_t got =
        sf_readf_float(static_cast<SNDFILE*>(handle_), scratch_.data(), static_cast<sf_count_t>(frames));
    if (got <= 0)
        return 0;
    fold_into(scratch_.data(), got, file_channels_, out);
    return static_cast<size_t>(got);
}

// False also for a file that cannot seek, which the stream worker takes as the end of looping.
bool StreamFile::rewind() { return handle_ && seekable && sf_seek(static_cast<SNDFILE*>(handle_), 0, SEEK_SET) == 0; }

} // namespace audio
