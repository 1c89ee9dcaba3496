#pragma once

// The audio engine under the music and sound-effect players: one output (a playback
// device, or a loopback device that renders on request), a small mixing graph of
// sounds and low-pass filter nodes that ends in the engine's endpoint, a 3D listener,
// and the decoders (libsndfile) that turn sound files into PCM.
//
// The mixing is ours: every sound is decoded (or streamed) to float PCM, resampled for
// its pitch, given its volume and distance gain, passed through the filter nodes it is
// attached to, and summed into one stereo block that OpenAL Soft plays through a
// streaming source. Sounds and nodes are owned by the caller; their mixer state lives in
// the engine and is reached only under the engine's lock, so every call below may be
// made while the device thread mixes.
//
// All calls on one engine, its sounds and its nodes come from one thread (the players'
// main thread); the device thread and the stream worker belong to the engine.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace audio {

// ---- sound flags ---------------------------------------------------------------

// clang-format off
inline constexpr uint32_t SOUND_FLAG_STREAM                = 0x0001; // decoded bit by bit on the stream worker
inline constexpr uint32_t SOUND_FLAG_DECODE                = 0x0002; // decoded whole before it starts
inline constexpr uint32_t SOUND_FLAG_ASYNC                 = 0x0004; // the stream fills after init returns
inline constexpr uint32_t SOUND_FLAG_NO_DEFAULT_ATTACHMENT = 0x1000; // attached to nothing until attach_output
inline constexpr uint32_t SOUND_FLAG_NO_PITCH              = 0x2000; // set_pitch has no effect
inline constexpr uint32_t SOUND_FLAG_NO_SPATIALIZATION     = 0x4000; // no listener, distance or panning
// clang-format on

// ---- engine --------------------------------------------------------------------

struct EngineConfig {
    bool loopback = false;          // render only through AudioEngine::render, with no device or thread
    std::string device_name;        // playback device to open; empty: the system's default
    uint32_t loopback_rate = 48000; // sample rate of the loopback output
};

// What the mixer has done so far (for measurements).
struct EngineStats {
    uint64_t frames_mixed = 0;     // output frames mixed since init
    uint64_t mix_nanoseconds = 0;  // time spent mixing them
    size_t live_sounds = 0;        // sounds initialised on the engine
    uint64_t stream_underruns = 0; // mixer blocks in which a playing stream had no data yet
};

struct EngineState;

class AudioEngine {
  public:
    AudioEngine() = default;
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Opens the output and starts mixing. False, with the reason in *error, when no
    // device can be opened or OpenAL refuses the set-up; the engine then stays unready.
    bool init(const EngineConfig& config, std::string* error);
    // Stops the device thread and the stream worker and closes the output. Sounds and
    // nodes must be uninitialised first.
    void uninit();
    bool ready() const { return state_ != nullptr; }

    uint32_t channels() const { return 2; }
    uint32_t sample_rate() const;

    void set_volume(float volume); // master gain, 0 or more
    float volume() const;

    void set_listener_position(float x, float y, float z);
    void set_listener_direction(float x, float y, float z);
    void set_listener_world_up(float x, float y, float z);

    // Loopback engines: mixes and renders `frames` stereo frames (interleaved float)
    // through OpenAL into out. Returns the frames rendered (0 on a device engine).
    size_t render(float* out, size_t frames);

    EngineStats stats() const;

    EngineState* state() const { return state_; } // for the sounds and nodes

  private:
    void set_vector_(int which, float x, float y, float z); // 0 position, 1 direction, 2 world up

    EngineState* state_ = nullptr;
};

// ---- decoding ------------------------------------------------------------------

// Decoded sound: float samples, one or two channels interleaved.
struct Pcm {
    uint32_t channels = 0;    // 1 or 2 (files with more are folded into two)
    uint32_t sample_rate = 0; // frames per second
    std::vector<float> samples;
    size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// Most samples a sound decoded whole may have (128 MiB of floats, about six minutes of
// stereo at 48 kHz); longer files are cut there, so a small compressed file cannot
// decode into all of memory.
inline constexpr uint64_t MAX_DECODED_SAMPLES = 32u << 20;

// Decodes a whole sound file or sound file bytes (WAV, FLAC, Ogg, MP3). False, with the
// reason in *error, when the data is not a sound the decoder knows.
bool decode_file(const std::string& path, Pcm* out, std::string* error);
bool decode_memory(const uint8_t* data, size_t size, Pcm* out, std::string* error);

// Decodes a whole sound file to one channel at `sample_rate`. A read error in the middle
// ends the samples there. False when the file cannot be opened as sound.
bool decode_file_mono(const std::string& path, uint32_t sample_rate, std::vector<float>* out);
bool decode_memory_mono(const uint8_t* data, size_t size, uint32_t sample_rate, std::vector<float>* out);

// ---- graph ---------------------------------------------------------------------

struct NodeState;
struct VoiceState;

// A second-order (Butterworth) low-pass filter node with a fixed cut-off.
class LowPassNode {
  public:
    LowPassNode() = default;
    ~LowPassNode() { uninit(); }
    LowPassNode(const LowPassNode&) = delete;
    LowPassNode& operator=(const LowPassNode&) = delete;

    // Creates the node on the engine, attached to nothing. False on an unready engine or
    // a cut-off that is not above 0.
    bool init(AudioEngine& engine, double cutoff_hz);
    void uninit();
    bool initialised() const { return node_ != nullptr; }

    // Sends the node's output to target, or to the engine's endpoint when target is null.
    bool attach_output(LowPassNode* target);

    NodeState* node() const { return node_; }

  private:
    EngineState* engine_ = nullptr;
    NodeState* node_ = nullptr;
};

// Where a sound lies from the listener: its distance and the share of its volume that the
// distance leaves it (1 without attenuation). A sound made without spatialisation lies at 0.
struct DistanceGain {
    float distance = 0;
    float gain = 1;
};

class Sound {
  public:
    Sound() = default;
    ~Sound() { uninit(); }
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // Opens a sound file with SOUND_FLAG_* flags. Files decoded whole come from the
    // engine's PCM cache, so a file is decoded once while it stays unchanged. False when
    // the engine is not ready or the file cannot be opened or decoded.
    bool init_from_file(AudioEngine& engine, const std::string& path, uint32_t flags);
    // Decodes sound file bytes (always whole; the stream flag is ignored).
    bool init_from_memory(AudioEngine& engine, const uint8_t* data, size_t size, uint32_t flags);
    void uninit();
    bool initialised() const { return voice_ != nullptr; }

    bool start();
    bool stop();
    bool is_playing() const;
    bool at_end() const; // a sound that does not loop has played its last frame

    void set_volume(float volume);
    void set_pitch(float pitch); // ignored with SOUND_FLAG_NO_PITCH or a pitch not above 0
    void set_looping(bool looping);

    // Distance attenuation: none (the default) or linear between min and max distance:
    // gain = 1 - (clamp(d, min, max) - min) / (max - min).
    void set_linear_attenuation(bool linear);
    void set_min_distance(float distance);
    void set_max_distance(float distance);
    void set_position(float x, float y, float z);
    // Its distance from the listener and its distance gain now, as the mixer takes them.
    DistanceGain distance_gain() const;

    // Sends the sound's output to target, or to the engine's endpoint when null.
    bool attach_output(LowPassNode* target);

    // Frames of the source played since init (for measurements).
    uint64_t cursor_frames() const;

  private:
    template <class Edit> void edit_(Edit edit); // runs edit on the voice under the engine's lock

    EngineState* engine_ = nullptr;
    VoiceState* voice_ = nullptr;
};

} // namespace audio
