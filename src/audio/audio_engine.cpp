/*
 * Mixes sounds in software into stereo float blocks and plays them through one OpenAL source, on a
 * device thread, into nothing at real-time pace when there is no device, or on request through a
 * loopback device. Each block is built backwards from the endpoint: voices feeding a target are
 * resampled and added, then the filter nodes feeding it are mixed recursively and filtered. One
 * worker thread per engine decodes streams into rings that the mixer empties. The engine mutex
 * guards the graph and the voice settings. Sounds and nodes hold raw pointers to the engine state,
 * so they go before the engine does.
 */
#include "audio/audio_engine.h"

#include "audio/biquad.h"
#include "audio/decode_internal.h"
#include "platform/sound_system.h"
#include "services/log.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace audio {

// ---- types ----------------------------------------------------------------------

namespace {

constexpr size_t BLOCK_FRAMES = 512;      // frames mixed at a time
// Four blocks of 512 frames are 2048 frames, about 43 ms at 48000 Hz. That is the slack for a late
// device thread and roughly the delay before a change is heard.
constexpr int DEVICE_BUFFERS = 4;         // blocks queued on the playback source
constexpr size_t STREAM_CHUNK = 4096;     // frames the stream worker decodes at a time
constexpr double STREAM_RING_SECONDS = 1; // decoded frames a stream keeps ahead
constexpr size_t CACHE_LIMIT = 64u << 20; // bytes of decoded PCM the cache keeps
constexpr int MAX_GRAPH_DEPTH = 16;       // filter nodes chained behind one another

} // namespace

// A streamed file: the worker decodes into the ring, the mixer reads from it.
struct StreamState {
    StreamFile file;                   // read by the worker only, once started
    uint32_t channels = 0;             // of the ring's frames
    size_t capacity = 0;               // frames the ring holds
    std::vector<float> ring;           // capacity * channels samples
    // Both positions only grow and each has a single writer. Their difference is the unread part,
    // and the remainder by capacity is the slot: with a capacity of 48000, frame 50000 lies in
    // slot 2000.
    std::atomic<uint64_t> write_at{0}; // frames written since the start (worker)
    std::atomic<uint64_t> read_at{0};  // frames read since the start (mixer)
    std::atomic<bool> looping{false};  // at the end the worker starts the file again
    std::atomic<bool> ended{false};    // the worker has written the last frame
    std::atomic<bool> closed{false};   // the sound is gone; the worker drops the stream
};

// Mixer state of one Sound. Fields other than the atomics are guarded by the engine's lock.
struct VoiceState {
    uint32_t flags = 0;
    std::shared_ptr<const Pcm> pcm;      // decoded sounds
    std::shared_ptr<StreamState> stream; // streamed sounds
    bool stream_registered = false;      // handed to the stream worker
    uint32_t channels = 1;               // 1 or 2
    uint32_t rate = 0;                   // source frames per second

    float volume = 1;
    float pitch = 1;
    bool looping = false;
    bool linear = false; // linear distance attenuation
    float min_distance = 1;
    float max_distance = std::numeric_limits<float>::max();
    float position[3] = {0, 0, 0};

    NodeState* output = nullptr; // the node the sound feeds; null: the endpoint
    bool attached = true;        // false: connected to nothing, so not pulled

    std::atomic<bool> playing{false};
    std::atomic<bool> at_end{false};
    std::atomic<uint64_t> cursor{0}; // source frames played

    size_t read_pos = 0;      // decoded: next source frame to pull
    std::vector<float> carry; // pulled source frames not yet passed (resampler history)
    // Keeps the zeros appended past the end out of the cursor and out of the test for the end of
    // the sound.
    size_t carry_real = 0;    // leading frames of carry that are sound, not end padding
    double frac = 0;          // position between carry[0] and carry[1]
    bool source_done = false; // the source has given its last frame
};

// Mixer state of one filter node, guarded by the engine's lock. A new node is connected to nothing
// and stays silent until attach_output.
struct NodeState {
    Biquad filter;
    // Left and right run through the same filter but need separate histories.
    BiquadState channel[2];
    NodeState* output = nullptr;
    bool attached = false;
    std::vector<float> buffer; // one block of the node's input
};

// One decoded file with the size and modification time it had when decoded; both must still match
// for the entry to be used.
struct CacheEntry {
    std::shared_ptr<const Pcm> pcm;
    uintmax_t file_size = 0;
    std::filesystem::file_time_type modified;
    // The cache_clock value of the latest use; the smallest is evicted first.
    uint64_t last_use = 0;
    size_t bytes = 0;
};

// Everything the engine object shares with its threads, sounds and nodes. They hold raw pointers
// to it, so it stays at one heap address from init to uninit. Where two locks nest, mutex is taken
// inside render_mutex, and stream_mutex inside mutex; the reverse order could deadlock.
struct EngineState {
    EngineConfig config;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    ALuint source = 0;
    ALuint buffers[DEVICE_BUFFERS] = {};
    uint32_t rate = 48000;

    // The graph, guarded by mutex.
    std::mutex mutex;
    float master = 1;
    float listener_position[3] = {0, 0, 0};
    float listener_direction[3] = {0, 0, -1};
    float listener_up[3] = {0, 1, 0};
    std::vector<VoiceState*> voices;
    std::vector<NodeState*> nodes;
    std::vector<float> block; // one mixed block, interleaved stereo
    std::vector<float> voice_out;

    // Device thread (with no device: the null output's thread, see null_loop).
    bool null_output = false; // no device could be opened: mixed in real time, then dropped
    std::thread device_thread;
    std::mutex wake_mutex;
    std::condition_variable wake;
    bool quit = false; // guarded by wake_mutex

    // Stream worker.
    std::thread stream_thread;
    std::mutex stream_mutex;
    std::condition_variable stream_wake;
    std::vector<std::shared_ptr<StreamState>> streams; // guarded by stream_mutex
    bool stream_quit = false;                          // guarded by stream_mutex

    // Loopback rendering.
    std::mutex render_mutex;
    std::vector<ALuint> free_buffers;  // buffers not queued
    std::vector<ALuint> extra_buffers; // made when every buffer was still queued

    // Statistics.
    std::atomic<uint64_t> frames_mixed{0};
    std::atomic<uint64_t> mix_ns{0};
    std::atomic<uint64_t> underruns{0};

    // Decoded PCM by file path, guarded by cache_mutex.
    std::mutex cache_mutex;
    std::unordered_map<std::string, CacheEntry> cache;
    size_t cache_bytes = 0;
    uint64_t cache_clock = 0;
};

// ---- internal helpers ------------------------------------------------------------

namespace {

float length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// A spatialised voice's offset from the listener, and the gain its distance leaves it.
float distance_gain_of(const EngineState& e, const VoiceState& v, float rel[3], float* distance)
{
    for (int i = 0; i < 3; ++i)
        rel[i] = v.position[i] - e.listener_position[i];
    const float d = length3(rel);
    *distance = d;
    // Without linear attenuation or with an empty distance range the voice keeps full gain, and
    // the divisor below stays above 0.
    if (!v.linear || v.max_distance <= v.min_distance)
        return 1;
    // With a minimum of 10 and a maximum of 110, a distance of 35 gives 1 - 25 / 100 = 0.75.
    // Nearer than 10 gives 1, farther than 110 gives 0.
    const float clamped = std::clamp(d, v.min_distance, v.max_distance);
    return std::clamp(1.0f - (clamped - v.min_distance) / (v.max_distance - v.min_distance), 0.0f, 1.0f);
}

// Left and right gains of a spatialised voice: its distance gain and a gentle pan
// (a source fully to one side keeps half its level on the other).
void spatial_gains(const EngineState& e, const VoiceState& v, float* left, float* right)
{
    float rel[3];
    float d = 0;
    const float gain = distance_gain_of(e, v, rel, &d);
    float pan = 0;
    const float* f = e.listener_direction;
    const float* u = e.listener_up;
    // Direction cross up points to the listener's right: the defaults (0, 0, -1) and (0, 1, 0)
    // give (1, 0, 0).
    float right_axis[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
    const float rl = length3(right_axis);
    // A source at the listener, or a direction parallel to up, would divide by zero and stays
    // centred instead. Otherwise pan is the cosine between the offset and the right axis, so a
    // source fully to the right has pan 1 and gains of 0.5 left and 1 right, before distance.
    if (d > 1e-6f && rl > 1e-6f)
        pan = (rel[0] * right_axis[0] + rel[1] * right_axis[1] + rel[2] * right_axis[2]) / (d * rl);
    *left = gain * (1.0f - 0.5f * std::max(0.0f, pan));
    *right = gain * (1.0f - 0.5f * std::max(0.0f, -pan));
}

// Appends up to `count` source frames to v.carry; returns how many came.
size_t pull_decoded(VoiceState& v, size_t count)
{
    const Pcm& pcm = *v.pcm;
    const size_t total = pcm.frames();
    size_t got = 0;
    // A short looping sound may go round several times: 250 frames asked of a 100-frame sound are
    // copied as 100, 100 and 50, and read_pos ends at 50. The test of total keeps an empty looping
    // sound from spinning here forever.
    while (got < count && total > 0) {
        if (v.read_pos >= total) {
            if (!v.looping)
                break;
            v.read_pos = 0;
        }
        const size_t n = std::min(count - got, total - v.read_pos);
        const float* from = pcm.samples.data() + v.read_pos * pcm.channels;
        v.carry.insert(v.carry.end(), from, from + n * pcm.channels);
        v.read_pos += n;
        got += n;
    }
    return got;
}

// Appends up to `count` frames of the stream's ring to v.carry; returns how many came.
size_t pull_stream(VoiceState& v, size_t count)
{
    StreamState& s = *v.stream;
    // Acquire pairs with the worker's release store, so the samples below write_at are in the ring
    // before they are copied.
    const uint64_t w = s.write_at.load(std::memory_order_acquire);
    uint64_t r = s.read_at.load(std::memory_order_relaxed);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, w - r));
    for (size_t i = 0; i < n; ++i, ++r) {
        const float* frame = s.ring.data() + (r % s.capacity) * s.channels;
        v.carry.insert(v.carry.end(), frame, frame + s.channels);
    }
    // Stored after the copy, because the worker may overwrite these slots as soon as it sees the
    // new position.
    s.read_at.store(r, std::memory_order_release);
    return n;
}

// Resamples the voice for its pitch and adds `frames` frames into out (stereo).
void render_voice(EngineState& e, VoiceState& v, float* out, size_t frames)
{
    const uint32_t ch = v.channels;
    // Source frames per output frame: a 22050 Hz sound at pitch 2 on a 44100 Hz engine steps by 1.
    double step = static_cast<double>(v.rate) / e.rate;
    if (!(v.flags & SOUND_FLAG_NO_PITCH))
        step *= v.pitch;
    // The first term reaches the right neighbour of the last output frame, the second the frames
    // erased after the loop plus one. For 512 frames from frac 0, step 1 makes both 513, while
    // step 4 makes them 2046 and 2049, so both are needed. frames must be at least 1.
    const size_t need = std::max(static_cast<size_t>(std::floor(v.frac + static_cast<double>(frames - 1) * step)) + 2,
                                 static_cast<size_t>(std::floor(v.frac + static_cast<double>(frames) * step)) + 1);
    size_t have = v.carry.size() / ch;
    if (have < need && !v.source_done) {
        const size_t missing = need - have;
        if (v.stream) {
            StreamState& s = *v.stream;
            const uint64_t avail =
                s.write_at.load(std::memory_order_acquire) - s.read_at.load(std::memory_order_relaxed);
            // A block the ring covers only in part is skipped whole. Pulling the few frames there
            // are would come up short, set source_done below and end the sound in mid-file.
            if (avail < missing && !s.ended.load(std::memory_order_acquire)) {
                e.underruns.fetch_add(1, std::memory_order_relaxed);
                return; // nothing decoded yet: silence, nothing consumed
            }
        }
        const size_t got = v.stream ? pull_stream(v, missing) : pull_decoded(v, missing);
        v.carry_real = have + got;
        // A short pull is taken as the end of the source. A looping decoded sound wraps until the
        // request is met unless it is empty, and a stream short of frames passes the test above
        // only once the worker has ended it.
        if (got < missing)
            v.source_done = true;
        have += got;
    } else if (!v.source_done) {
        v.carry_real = have;
    }
    // Interpolation reads c[i + 1] and the erase below needs whole frames, so with 200 frames left
    // of 513 needed, 313 zero frames are added. They are not counted in carry_real.
    if (have < need)
        v.carry.resize(need * ch, 0.0f); // silence past the last frame

    float left = v.volume, right = v.volume;
    if (!(v.flags & SOUND_FLAG_NO_SPATIALIZATION)) {
        float gl = 1, gr = 1;
        spatial_gains(e, v, &gl, &gr);
        left *= gl;
        right *= gr;
    }

    // Points into carry, which must not grow or shrink until the loop is done.
    const float* c = v.carry.data();
    double p = v.frac;
    for (size_t j = 0; j < frames; ++j, p += step) {
        // Position 2.25 takes 0.75 of frame 2 and 0.25 of frame 3.
        const size_t i = static_cast<size_t>(p);
        const float t = static_cast<float>(p - static_cast<double>(i));
        if (ch == 1) {
            const float s = c[i] + (c[i + 1] - c[i]) * t;
            out[2 * j] += s * left;
            out[2 * j + 1] += s * right;
        } else {
            const float* a = c + 2 * i;
            out[2 * j] += (a[0] + (a[2] - a[0]) * t) * left;
            out[2 * j + 1] += (a[1] + (a[3] - a[1]) * t) * right;
        }
    }
    // Passed frames leave carry and the fraction stays, so consecutive blocks join without a jump.
    // From frac 0.5 with step 0.75, 512 frames end at 384.5: 384 frames are erased and 0.5 is
    // kept.
    const double end = v.frac + static_cast<double>(frames) * step;
    const size_t base = static_cast<size_t>(end);
    v.frac = end - static_cast<double>(base);
    v.carry.erase(v.carry.begin(), v.carry.begin() + static_cast<std::ptrdiff_t>(base * ch));
    // Padding does not count as played: if 384 frames pass and 200 of them are real, the cursor
    // moves by 200.
    const size_t played = std::min(base, v.carry_real);
    v.carry_real -= played;
    v.cursor.fetch_add(played, std::memory_order_relaxed);
    // The source running dry is not yet the end, since carry can still hold frames to be heard.
    // Only when the last real one has passed does the voice stop, and the leftover padding is then
    // dropped.
    if (v.source_done && v.carry_real == 0) {
        v.playing.store(false, std::memory_order_release);
        v.at_end.store(true, std::memory_order_release);
        v.carry.clear();
        v.frac = 0;
    }
}

// Adds everything attached to target (null: the endpoint) into out.
void mix_into(EngineState& e, NodeState* target, float* out, size_t frames, int depth)
{
    for (VoiceState* v : e.voices) {
        if (v->attached && v->output == target && v->playing.load(std::memory_order_relaxed))
            render_voice(e, *v, out, frames);
    }
    // The endpoint is depth 0, so 16 chained nodes are mixed. Voices at the last depth have
    // already been added above; just the nodes feeding it are left out.
    if (depth >= MAX_GRAPH_DEPTH)
        return;
    for (NodeState* n : e.nodes) {
        if (!n->attached || n->output != target || n == target)
            continue;
        // Each node sums its inputs in a buffer of its own, because the filter may act only on
        // what feeds this node and not on what out already holds.
        n->buffer.assign(frames * 2, 0.0f);
        mix_into(e, n, n->buffer.data(), frames, depth + 1);
        // Runs even when no input was playing, so the filter's tail rings out and its history
        // stays continuous.
        for (size_t j = 0; j < frames; ++j) {
            out[2 * j] += n->channel[0].step(n->filter, n->buffer[2 * j]);
            out[2 * j + 1] += n->channel[1].step(n->filter, n->buffer[2 * j + 1]);
        }
    }
}

// Mixes one block of the whole graph into e.block.
void mix_block(EngineState& e, size_t frames)
{
    // Taken before the lock, so mix_ns includes the time spent waiting for it.
    const auto start = std::chrono::steady_clock::now();
    // Held for the whole block: changes to the graph and the voice settings fall between two
    // blocks, and a sound that has taken itself off the list under this lock is no longer in use
    // by the mixer.
    std::lock_guard<std::mutex> lock(e.mutex);
    e.block.assign(frames * 2, 0.0f);
    mix_into(e, nullptr, e.block.data(), frames, 0);
    for (float& s : e.block)
        s *= e.master;
    e.frames_mixed.fetch_add(frames, std::memory_order_relaxed);
    e.mix_ns.fetch_add(
        static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()),
        std::memory_order_relaxed);
}

// Needs e.context current on the calling thread and a buffer that is not queued. alBufferData
// copies the samples, so e.block is free for the next mix at once.
void queue_block(EngineState& e, ALuint buffer, size_t frames)
{
    mix_block(e, frames);
    alBufferData(buffer, AL_FORMAT_STEREO_FLOAT32, e.block.data(), static_cast<ALsizei>(frames * 2 * sizeof(float)),
                 static_cast<ALsizei>(e.rate));
    alSourceQueueBuffers(e.source, 1, &buffer);
}

// Body of the device thread: refills each buffer the source has finished and queues it again. The
// context is made current for this thread alone and let go before the thread ends, so that uninit
// can destroy it.
void device_loop(EngineState* e)
{
    alcSetThreadContext(e->context);
    // Half a block's time, 512 * 1000000 / 48000 / 2 = 5333 microseconds at 48000 Hz, so a
    // finished buffer is found well before the others run out.
    const auto period = std::chrono::microseconds(static_cast<int64_t>(BLOCK_FRAMES * 1000000 / e->rate / 2));
    std::unique_lock<std::mutex> lock(e->wake_mutex);
    while (!e->quit) {
        // Dropped during mixing, so that uninit can set quit without waiting for a block.
        lock.unlock();
        ALint processed = 0;
        alGetSourcei(e->source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0) {
            ALuint b = 0;
            alSourceUnqueueBuffers(e->source, 1, &b);
            queue_block(*e, b, BLOCK_FRAMES);
        }
        // Looked at after the refill, so a restart finds fresh blocks in the queue.
        ALint state = 0;
        alGetSourcei(e->source, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING)
            alSourcePlay(e->source); // an underrun stopped it
        lock.lock();
        // The predicate is tested before sleeping too, so a quit set while the lock was dropped is
        // seen at once.
        e->wake.wait_for(lock, period, [e] { return e->quit; });
    }
    lock.unlock();
    alcSetThreadContext(nullptr);
}

// The output of an engine without a device: mixes a block each block's time and drops it,
// so sounds advance, end and stream as they would on a device, and nothing is heard. A
// stall (a debugger, a loaded machine) is not caught up on.
void null_loop(EngineState* e)
{
    const auto period = std::chrono::microseconds(static_cast<int64_t>(BLOCK_FRAMES * 1000000 / e->rate));
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(e->wake_mutex);
    while (!e->quit) {
        lock.unlock();
        mix_block(*e, BLOCK_FRAMES);
        // Deadlines follow one another at a fixed distance, 10666 microseconds at 48000 Hz,
        // whatever time the mix itself took. A small delay therefore shortens the next waits and
        // the pace holds.
        next += period;
        const auto now = std::chrono::steady_clock::now();
        // Up to 250 ms late is made up by mixing without pauses; beyond that the schedule starts
        // again from now.
        if (next < now - std::chrono::milliseconds(250))
            next = now;
        lock.lock();
        e->wake.wait_until(lock, next, [e] { return e->quit; });
    }
}

// Said once per process: both players find the same missing device.
void log_no_device()
{
    static std::atomic<bool> said{false};
    // exchange lets exactly one caller see false, even when two engines start at the same time.
    if (!said.exchange(true))
        log_write("[audio] no sound device: sound goes to a null output\n");
}

// Keeps every registered stream's ring filled.
void stream_loop(EngineState* e)
{
    std::vector<float> chunk;
    std::unique_lock<std::mutex> lock(e->stream_mutex);
    while (!e->stream_quit) {
        // Decoding works on a copy of the list, so the lock is free meanwhile. The shared pointers
        // keep a stream alive even if its Sound is deleted during the pass.
        std::vector<std::shared_ptr<StreamState>> work = e->streams;
        lock.unlock();
        bool busy = false;
        for (const std::shared_ptr<StreamState>& sp : work) {
            StreamState& s = *sp;
            if (s.closed.load(std::memory_order_acquire))
                continue;
            if (s.ended.load(std::memory_order_acquire)) {
                // Looping may be switched on after the last frame was written; the file then
                // starts over, if it can seek.
                if (!s.looping.load(std::memory_order_acquire) || !s.file.rewind())
                    continue;
                s.ended.store(false, std::memory_order_release);
            }
            const uint64_t w = s.write_at.load(std::memory_order_relaxed);
            // With a capacity of 48000 and 46000 frames unread, 2000 are free and the stream waits
            // its turn. Asking for room for a whole chunk means a read cannot overwrite frames the
            // mixer has yet to take.
            const uint64_t free = s.capacity - (w - s.read_at.load(std::memory_order_acquire));
            if (free < STREAM_CHUNK)
                continue;
            chunk.clear();
            size_t got = s.file.read(STREAM_CHUNK, &chunk);
            if (got == 0 && s.looping.load(std::memory_order_acquire) && s.file.rewind())
                got = s.file.read(STREAM_CHUNK, &chunk); // the loop goes on without a gap
            if (got == 0) {
                // Set after the last write_at store, so a mixer that sees ended also sees every
                // frame written before it.
                s.ended.store(true, std::memory_order_release);
                continue;
            }
            for (size_t i = 0; i < got; ++i) {
                float* frame = s.ring.data() + ((w + i) % s.capacity) * s.channels;
                std::copy_n(chunk.data() + i * s.channels, s.channels, frame);
            }
            // Published after the copy; any earlier and the mixer could read stale slots.
            s.write_at.store(w + got, std::memory_order_release);
            busy = true;
        }
        lock.lock();
        // Closed streams leave the list here on the worker, between passes, so none is dropped
        // while its file is being read.
        e->streams.erase(std::remove_if(e->streams.begin(), e->streams.end(),
                                        [](const std::shared_ptr<StreamState>& s) { return s->closed.load(); }),
                         e->streams.end());
        // A pass decodes at most one chunk per stream and goes round again while there is work, so
        // one stream cannot starve the rest. The mixer does not signal free space, hence the 10 ms
        // poll.
        if (!busy)
            e->stream_wake.wait_for(lock, std::chrono::milliseconds(10));
    }
}

void register_stream(EngineState& e, const std::shared_ptr<StreamState>& stream)
{
    std::lock_guard<std::mutex> lock(e.stream_mutex);
    e.streams.push_back(stream);
    // The worker starts with the first stream, so an engine without streamed sounds has no such
    // thread. stream_mutex keeps two first streams from both starting one.
    if (!e.stream_thread.joinable())
        e.stream_thread = std::thread(stream_loop, &e);
    e.stream_wake.notify_one();
}

// The decoded PCM of a file, from the cache while the file is unchanged.
std::shared_ptr<const Pcm> cached_pcm(EngineState& e, const std::string& path)
{
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec)
        return nullptr;
    const auto modified = std::filesystem::last_write_time(path, ec);
    if (ec)
        return nullptr;
    // Held through the decode as well, so two threads asking for the same new file decode it once
    // and the second finds it cached.
    std::lock_guard<std::mutex> lock(e.cache_mutex);
    auto found = e.cache.find(path);
    if (found != e.cache.end()) {
        if (found->second.file_size == size && found->second.modified == modified) {
            found->second.last_use = ++e.cache_clock;
            return found->second.pcm;
        }
        // The file has changed since it was decoded. Voices still playing the old samples keep
        // them through their own shared pointer.
        e.cache_bytes -= found->second.bytes;
        e.cache.erase(found);
    }
    auto pcm = std::make_shared<Pcm>();
    std::string error;
    if (!decode_file(path, pcm.get(), &error))
        return nullptr;
    CacheEntry entry;
    entry.bytes = pcm->samples.size() * sizeof(float);
    entry.pcm = pcm;
    entry.file_size = size;
    entry.modified = modified;
    entry.last_use = ++e.cache_clock;
    // Drops the least recently used entries until the new one fits: with 60 MiB cached and 10 MiB
    // to add, entries go until at most 54 MiB are left.
    while (e.cache_bytes + entry.bytes > CACHE_LIMIT && !e.cache.empty()) {
        auto oldest = std::min_element(e.cache.begin(), e.cache.end(), [](const auto& a, const auto& b) {
            return a.second.last_use < b.second.last_use;
        });
        e.cache_bytes -= oldest->second.bytes;
        e.cache.erase(oldest);
    }
    // A sound larger than the whole limit is handed out but not kept.
    if (entry.bytes <= CACHE_LIMIT) {
        e.cache_bytes += entry.bytes;
        e.cache.emplace(path, std::move(entry));
    }
    return pcm;
}

// A voice of decoded samples or of a stream, filled before the mixer can see it.
VoiceState* add_voice(EngineState& e, std::shared_ptr<const Pcm> pcm, std::shared_ptr<StreamState> stream,
                      uint32_t flags)
{
    // Takes either pcm or stream, the other being null. The engine's list does not own the voice;
    // Sound::uninit takes it off the list and deletes it.
    auto* v = new VoiceState;
    v->flags = flags;
    v->attached = !(flags & SOUND_FLAG_NO_DEFAULT_ATTACHMENT);
    // Channels and rate are read before the moves below empty both pointers.
    v->channels = pcm ? pcm->channels : stream->channels;
    v->rate = pcm ? pcm->sample_rate : stream->file.sample_rate;
    v->pcm = std::move(pcm);
    v->stream = std::move(stream);
    std::lock_guard<std::mutex> lock(e.mutex);
    e.voices.push_back(v);
    return v;
}

} // namespace

// ---- engine ---------------------------------------------------------------------

AudioEngine::~AudioEngine() { uninit(); }

// On failure state_ is left as it was and whatever was opened so far is closed again. On success
// the state is complete before the output thread starts, because that thread uses it at once.
// error may be null.
bool AudioEngine::init(const EngineConfig& config, std::string* error)
{
    std::string ignored;
    if (!error)
        error = &ignored;
    if (state_) {
        *error = "already initialised";
        return false;
    }
    auto e = std::make_unique<EngineState>();
    e->config = config;
    if (config.loopback) {
        e->device = alcLoopbackOpenDeviceSOFT(nullptr);
        if (!e->device) {
            *error = "no loopback device";
            return false;
        }
        e->rate = config.loopback_rate ? config.loopback_rate : 48000;
        if (!alcIsRenderFormatSupportedSOFT(e->device, static_cast<ALCsizei>(e->rate), ALC_STEREO_SOFT,
                                            ALC_FLOAT_SOFT)) {
            alcCloseDevice(e->device);
            *error = "loopback format not supported";
            return false;
        }
    } else {
        // The sound library's own console output stays off the player's terminal.
        platform::quiet_sound_system_console();
        e->device = alcOpenDevice(config.device_name.empty() ? nullptr : config.device_name.c_str());
        // A device asked for by name has to open; just the default device falls back to the null
        // output.
        if (!e->device && !config.device_name.empty()) {
            *error = "no playback device";
            return false;
        }
        if (!e->device) {
            // No default device (a machine without sound): the null output takes its place.
            log_no_device();
            e->null_output = true;
            state_ = e.release();
            state_->device_thread = std::thread(null_loop, state_);
            return true;
        }
    }
    // The device thread, render() and uninit each make the context current for themselves and
    // leave the process-wide current context alone, which takes this extension.
    if (!alcIsExtensionPresent(e->device, "ALC_EXT_thread_local_context")) {
        alcCloseDevice(e->device);
        *error = "OpenAL lacks thread-local contexts";
        return false;
    }
    const ALCint loopback_attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                     ALC_FLOAT_SOFT,           ALC_FREQUENCY,   static_cast<ALCint>(e->rate),
                                     ALC_OUTPUT_LIMITER_SOFT,  ALC_FALSE,       0};
    // With the limiter off, OpenAL does not turn loud passages down, and levels stay as mixed.
    const ALCint device_attrs[] = {ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
    e->context = alcCreateContext(e->device, config.loopback ? loopback_attrs : device_attrs);
    if (!e->context) {
        alcCloseDevice(e->device);
        *error = "cannot create an OpenAL context";
        return false;
    }
    // Mixing at the device's own rate spares a second resampling. It must be known before the
    // first block is mixed, since voice steps and filter coefficients are worked out from e->rate.
    if (!config.loopback) {
        ALCint frequency = 0;
        alcGetIntegerv(e->device, ALC_FREQUENCY, 1, &frequency);
        if (frequency > 0)
            e->rate = static_cast<uint32_t>(frequency);
    }
    alcSetThreadContext(e->context);
    if (!alIsExtensionPresent("AL_EXT_FLOAT32") || !alIsExtensionPresent("AL_SOFT_direct_channels")) {
        alcSetThreadContext(nullptr);
        alcDestroyContext(e->context);
        alcCloseDevice(e->device);
        *error = "OpenAL lacks float buffers or direct channels";
        return false;
    }
    // Clears any older error, so the check below speaks for these calls alone.
    alGetError();
    alGenSources(1, &e->source);
    alGenBuffers(DEVICE_BUFFERS, e->buffers);
    // The samples already carry their pan, so left and right go straight to the matching outputs
    // without OpenAL placing them again.
    alSourcei(e->source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alSourcei(e->source, AL_SOURCE_RELATIVE, AL_TRUE);
    if (alGetError() != AL_NO_ERROR) {
        alcSetThreadContext(nullptr);
        alcDestroyContext(e->context);
        alcCloseDevice(e->device);
        *error = "cannot create the output source";
        return false;
    }
    if (config.loopback) {
        e->free_buffers.assign(e->buffers, e->buffers + DEVICE_BUFFERS);
    } else {
        // All four buffers must be queued here, as device_loop refills just the ones the source
        // reports as processed.
        for (ALuint b : e->buffers)
            queue_block(*e, b, BLOCK_FRAMES);
        alSourcePlay(e->source);
    }
    alcSetThreadContext(nullptr);
    state_ = e.release();
    if (!config.loopback)
        state_->device_thread = std::thread(device_loop, state_);
    return true;
}

void AudioEngine::uninit()
{
    if (!state_)
        return;
    EngineState* e = state_;
    // Both threads are joined before any OpenAL object or the state goes, since they use them
    // until they return.
    if (e->device_thread.joinable()) {
        {
            // Setting the flag under the mutex keeps the thread from missing it between its test
            // and its wait.
            std::lock_guard<std::mutex> lock(e->wake_mutex);
            e->quit = true;
        }
        e->wake.notify_all();
        e->device_thread.join();
    }
    if (e->stream_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(e->stream_mutex);
            e->stream_quit = true;
        }
        e->stream_wake.notify_all();
        e->stream_thread.join();
    }
    // The null output has no device, context or buffers to release.
    if (!e->null_output) {
        alcSetThreadContext(e->context);
        // Buffers still queued on a source cannot be deleted, so it is stopped and its queue
        // emptied first.
        alSourceStop(e->source);
        alSourcei(e->source, AL_BUFFER, 0);
        alDeleteSources(1, &e->source);
        alDeleteBuffers(DEVICE_BUFFERS, e->buffers);
        // free_buffers just repeats names from buffers and extra_buffers, so deleting these two
        // sets covers it.
        if (!e->extra_buffers.empty())
            alDeleteBuffers(static_cast<ALsizei>(e->extra_buffers.size()), e->extra_buffers.data());
        alcSetThreadContext(nullptr);
        alcDestroyContext(e->context);
        alcCloseDevice(e->device);
    }
    delete e; // sounds and nodes were uninitialised before (see the header)
    state_ = nullptr;
}

uint32_t AudioEngine::sample_rate() const { return state_ ? state_->rate : 0; }

void AudioEngine::set_volume(float volume)
{
    if (!state_)
        return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Negative values become silence; values above 1 amplify.
    state_->master = std::max(0.0f, volume);
}

float AudioEngine::volume() const
{
    if (!state_)
        return 0;
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->master;
}

void AudioEngine::set_listener_position(float x, float y, float z) { set_vector_(0, x, y, z); }

void AudioEngine::set_listener_direction(float x, float y, float z) { set_vector_(1, x, y, z); }

void AudioEngine::set_listener_world_up(float x, float y, float z) { set_vector_(2, x, y, z); }

void AudioEngine::set_vector_(int which, float x, float y, float z)
{
    if (!state_)
        return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    float* v = which == 0 ? state_->listener_position : which == 1 ? state_->listener_direction : state_->listener_up;
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// Renders on the caller's thread, for loopback engines only. out needs room for frames * 2 floats.
// The work is cut into blocks, so 1200 frames are rendered as 512, 512 and 176.
size_t AudioEngine::render(float* out, size_t frames)
{
    if (!state_ || !state_->config.loopback)
        return 0;
    EngineState& e = *state_;
    std::lock_guard<std::mutex> lock(e.render_mutex);
    alcSetThreadContext(e.context);
    size_t done = 0;
    while (done < frames) {
        ALint processed = 0;
        alGetSourcei(e.source, AL_BUFFERS_PROCESSED, &processed);
        // Played buffers are collected before a new one is made, which keeps extra_buffers from
        // growing without need.
        while (processed-- > 0) {
            ALuint b = 0;
            alSourceUnqueueBuffers(e.source, 1, &b);
            e.free_buffers.push_back(b);
        }
        if (e.free_buffers.empty()) {
            ALuint b = 0;
            alGenBuffers(1, &b);
            e.extra_buffers.push_back(b);
            e.free_buffers.push_back(b);
        }
        // Mix exactly what is rendered next, so that what the caller changed between two
        // renders is heard from the first frame of the second.
        const size_t n = std::min(BLOCK_FRAMES, frames - done);
        const ALuint b = e.free_buffers.back();
        e.free_buffers.pop_back();
        queue_block(e, b, n);
        ALint state = 0;
        alGetSourcei(e.source, AL_SOURCE_STATE, &state);
        // Each pass queues no more than it renders, so the source can run dry between passes and
        // has to be started again.
        if (state != AL_PLAYING)
            alSourcePlay(e.source);
        alcRenderSamplesSOFT(e.device, out + done * 2, static_cast<ALCsizei>(n));
        done += n;
    }
    alcSetThreadContext(nullptr);
    return done;
}

EngineStats AudioEngine::stats() const
{
    EngineStats s;
    if (!state_)
        return s;
    // The counters are read one by one while mixing goes on, so they need not belong to the same
    // block.
    s.frames_mixed = state_->frames_mixed.load();
    s.mix_nanoseconds = state_->mix_ns.load();
    s.stream_underruns = state_->underruns.load();
    std::lock_guard<std::mutex> lock(state_->mutex);
    s.live_sounds = state_->voices.size();
    return s;
}

// ---- filter nodes ------------------------------------------------------------------

bool LowPassNode::init(AudioEngine& engine, double cutoff_hz)
{
    uninit();
    EngineState* e = engine.state();
    // Written as a negated comparison so that NaN is refused too.
    if (!e || !(cutoff_hz > 0))
        return false;
    auto* n = new NodeState;
    // The coefficients depend on the engine's rate, which stays fixed after init.
    n->filter = Biquad::low_pass(cutoff_hz, e->rate);
    std::lock_guard<std::mutex> lock(e->mutex);
    e->nodes.push_back(n);
    engine_ = e;
    node_ = n;
    return true;
}

void LowPassNode::uninit()
{
    if (!node_)
        return;
    {
        std::lock_guard<std::mutex> lock(engine_->mutex);
        // Whatever fed this node is now connected to nothing.
        for (VoiceState* v : engine_->voices) {
            if (v->output == node_) {
                // Clearing the pointer keeps a later node at the same address from picking this
                // voice up. A null output alone would mean the endpoint and let the sound through
                // unfiltered, so attached has to go false as well.
                v->output = nullptr;
                v->attached = false;
            }
        }
        for (NodeState* n : engine_->nodes) {
            if (n->output == node_) {
                n->output = nullptr;
                n->attached = false;
            }
        }
        engine_->nodes.erase(std::remove(engine_->nodes.begin(), engine_->nodes.end(), node_), engine_->nodes.end());
    }
    delete node_;
    node_ = nullptr;
    engine_ = nullptr;
}

bool LowPassNode::attach_output(LowPassNode* target)
{
    // The target must be another initialised node of the same engine; null stands for the
    // endpoint.
    if (!node_ || target == this || (target && (!target->node_ || target->engine_ != engine_)))
        return false;
    std::lock_guard<std::mutex> lock(engine_->mutex);
    node_->output = target ? target->node_ : nullptr;
    node_->attached = true;
    return true;
}

// ---- sounds -------------------------------------------------------------------------

bool Sound::init_from_file(AudioEngine& engine, const std::string& path, uint32_t flags)
{
    uninit();
    EngineState* e = engine.state();
    if (!e || path.empty())
        return false;
    if (flags & SOUND_FLAG_STREAM) {
        auto stream = std::make_shared<StreamState>();
        std::string error;
        if (!stream->file.open(path, &error))
            return false;
        stream->channels = stream->file.channels;
        // One second of frames, but at least two chunks, so a chunk can be written while another
        // is unread: 44100 Hz gives 44100 frames, 4000 Hz gives 8192.
        stream->capacity =
            std::max<size_t>(2 * STREAM_CHUNK, static_cast<size_t>(STREAM_RING_SECONDS * stream->file.sample_rate));
        stream->ring.assign(stream->capacity * stream->channels, 0.0f);
        // Nothing is decoded yet; the stream goes to the worker at the first start().
        voice_ = add_voice(*e, nullptr, std::move(stream), flags);
        engine_ = e;
        return true;
    }
    std::shared_ptr<const Pcm> pcm = cached_pcm(*e, path);
    if (!pcm)
        return false;
    voice_ = add_voice(*e, std::move(pcm), nullptr, flags);
    engine_ = e;
    return true;
}

bool Sound::init_from_memory(AudioEngine& engine, const uint8_t* data, size_t size, uint32_t flags)
{
    uninit();
    EngineState* e = engine.state();
    if (!e)
        return false;
    auto pcm = std::make_shared<Pcm>();
    std::string error;
    if (!decode_memory(data, size, pcm.get(), &error))
        return false;
    // The bytes are fully decoded here, so the stream flag is dropped from the voice.
    voice_ = add_voice(*e, std::move(pcm), nullptr, flags & ~SOUND_FLAG_STREAM);
    engine_ = e;
    return true;
}

void Sound::uninit()
{
    if (!voice_)
        return;
    {
        std::lock_guard<std::mutex> lock(engine_->mutex);
        // Once this lock is released no mix refers to the voice, which makes the delete below
        // possible.
        engine_->voices.erase(std::remove(engine_->voices.begin(), engine_->voices.end(), voice_),
                              engine_->voices.end());
    }
    if (voice_->stream) {
        // The worker may be reading this stream right now, so it is only marked; the worker's own
        // reference keeps it alive until the pass is over.
        voice_->stream->closed.store(true, std::memory_order_release);
        std::lock_guard<std::mutex> lock(engine_->stream_mutex);
        engine_->stream_wake.notify_one();
    }
    delete voice_;
    voice_ = nullptr;
    engine_ = nullptr;
}

// Continues where stop() left off, because stop() keeps the read position and the carried frames.
bool Sound::start()
{
    if (!voice_)
        return false;
    std::lock_guard<std::mutex> lock(engine_->mutex);
    VoiceState& v = *voice_;
    if (v.at_end.load() && v.pcm) {
        // A finished sound starts again from its first frame.
        v.read_pos = 0;
        v.carry.clear();
        v.carry_real = 0;
        v.frac = 0;
        v.source_done = false;
        v.at_end.store(false);
    }
    if (v.stream && !v.stream_registered) {
        v.stream_registered = true;
        // Takes stream_mutex while the engine's lock is held; the worker does not take the
        // engine's lock, so the two cannot block each other.
        register_stream(*engine_, v.stream);
    }
    v.playing.store(true, std::memory_order_release);
    return true;
}

bool Sound::stop()
{
    if (!voice_)
        return false;
    // No lock is taken, so a block being mixed at this moment may still contain the sound.
    voice_->playing.store(false, std::memory_order_release);
    return true;
}

bool Sound::is_playing() const { return voice_ && voice_->playing.load(std::memory_order_acquire); }

bool Sound::at_end() const { return voice_ && voice_->at_end.load(std::memory_order_acquire); }

// Applies a setter's change under the engine's lock, and does nothing on an uninitialised sound.
// The lock is not recursive, so edit must not call other methods of the sound that take it.
template <class Edit> void Sound::edit_(Edit edit)
{
    if (!voice_)
        return;
    std::lock_guard<std::mutex> lock(engine_->mutex);
    edit(*voice_);
}

void Sound::set_volume(float volume)
{
    edit_([volume](VoiceState& v) { v.volume = std::max(0.0f, volume); });
}

void Sound::set_pitch(float pitch)
{
    // Refuses NaN as well as zero and negative pitches; render_voice needs a step above 0 to move
    // forward through the source.
    if (!(pitch > 0))
        return;
    edit_([pitch](VoiceState& v) {
        if (!(v.flags & SOUND_FLAG_NO_PITCH))
            v.pitch = pitch;
    });
}

void Sound::set_looping(bool looping)
{
    edit_([looping](VoiceState& v) {
        v.looping = looping;
        // The worker does not hold the engine's lock and so reads this atomic copy instead of
        // v.looping.
        if (v.stream)
            v.stream->looping.store(looping, std::memory_order_release);
    });
}

void Sound::set_linear_attenuation(bool linear)
{
    edit_([linear](VoiceState& v) { v.linear = linear; });
}

void Sound::set_min_distance(float distance)
{
    // Both distances matter only with linear attenuation and while the maximum is above the
    // minimum.
    edit_([distance](VoiceState& v) { v.min_distance = distance; });
}

void Sound::set_max_distance(float distance)
{
    edit_([distance](VoiceState& v) { v.max_distance = distance; });
}

void Sound::set_position(float x, float y, float z)
{
    edit_([x, y, z](VoiceState& v) {
        v.position[0] = x;
        v.position[1] = y;
        v.position[2] = z;
    });
}

DistanceGain Sound::distance_gain() const
{
    DistanceGain out;
    if (!voice_)
        return out;
    std::lock_guard<std::mutex> lock(engine_->mutex);
    if (voice_->flags & SOUND_FLAG_NO_SPATIALIZATION)
        return out;
    float rel[3];
    // The same function the mixer uses, so the value matches the distance part of what is heard;
    // volume and pan are not in it.
    out.gain = distance_gain_of(*engine_, *voice_, rel, &out.distance);
    return out;
}

bool Sound::attach_output(LowPassNode* target)
{
    if (!voice_)
        return false;
    if (target && (!target->node() || !target->initialised()))
        return false;
    std::lock_guard<std::mutex> lock(engine_->mutex);
    // Null means the endpoint. Either way the voice is attached again, including one created
    // without default attachment or cut loose when its node was removed.
    voice_->output = target ? target->node() : nullptr;
    voice_->attached = true;
    return true;
}

// Counts source frames and does not go back on a loop: a 100-frame sound looped two and a half
// times gives 250.
uint64_t Sound::cursor_frames() const { return voice_ ? voice_->cursor.load(std::memory_order_relaxed) : 0; }

} // namespace audio
