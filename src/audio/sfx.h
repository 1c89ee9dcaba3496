#pragma once

// Every sound of the client that is not music: interface sounds and other loose files,
// sounds from the game archives (written once each into a private temporary folder so
// that the engine can open them as files), one ambient and one weather loop, the
// looping sounds placed on the current map, positional sounds with distance fading,
// random pitch and distance muffling, and the indoor echo. Main thread only.

#include "audio/audio_engine.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The resource reader: an archive path to the file's bytes, empty when not found (the
// same type as the one the texture caches take).
using AssetReader = std::function<std::optional<std::vector<uint8_t>>(const std::string&)>;

// One playing voice: its sound and, for a muffled positional voice, its distance filter.
struct ActiveSound {
    std::unique_ptr<audio::Sound> sound;
    std::unique_ptr<audio::LowPassNode> filter; // null unless muffled
};

// One delayed repeat of a positional sound, waiting in the echo queue.
struct EchoTap {
    std::string path;       // the temp-folder file to play
    float position[3] = {}; // where the repeat is heard from
    float max_distance = 0; // attenuation distance of the sound it repeats
    float volume = 0;       // the repeat's volume
    int64_t start_ms = 0;   // steady-clock milliseconds at which it starts
};

struct ReverbTap {
    int64_t delay_ms;
    float gain;
};

// clang-format off
inline constexpr std::array<ReverbTap, 5> REVERB_TAPS = {{
    {70, 0.40f}, {150, 0.25f}, {280, 0.14f}, {430, 0.07f}, {620, 0.03f},
}};
// clang-format on

// True when a map counts as indoor (dungeons, caves, sewers and a list of map families).
bool map_has_reverb(const std::string& map_name);

// A pitch drawn uniformly from [0.92, 1.08) from a 32-bit generator's next output; an
// output that rounds to 1.0 in single precision is drawn again.
template <class Generator> float draw_pitch(Generator& next)
{
    float u;
    do {
        u = static_cast<float>(next()) * (1.0f / 4294967296.0f);
    } while (u >= 1.0f);
    return u * (1.08f - 0.92f) + 0.92f;
}

// Steady-clock milliseconds; the echo queue's clock unless a test puts its own in.
int64_t steady_clock_ms();

struct SfxEngine;

class SfxPlayer {
  public:
    SfxPlayer();
    ~SfxPlayer();
    SfxPlayer(const SfxPlayer&) = delete;
    SfxPlayer& operator=(const SfxPlayer&) = delete;

    bool init(const audio::EngineConfig& config = {});
    void shutdown();

    void set_volume(float volume);
    void set_lofi_enabled(bool on);

    void play_path(const std::string& path, float volume);
    void play_path(const std::string& path, float volume, float pitch);
    void play_bytes(const std::string& name, const std::vector<uint8_t>& bytes, float volume);
    void set_ambient(const std::string& path, float volume);
    void set_weather_ambient(const std::string& path, float volume);
    void stop_ambient();
    void stop_weather_ambient();
    int create_map_sound(const std::string& name, const std::vector<uint8_t>& bytes);
    void set_map_sound_volume(int index, float volume);
    void clear_map_sounds();
    void stop_all_oneshots();
    void tick_ambient() {}
    void update();

    // The archive forms through the resource reader: the bytes are read only when the
    // sound is not on disk yet.
    void play_bytes(const std::string& name, float volume);
    int create_map_sound(const std::string& name);
    void play_3d(const std::string& name, const float* listener, const float* source, float max_distance, float volume);

    // Positional sounds and the indoor echo.
    void update_listener(const float* position, const float* direction);
    void play_3d(const std::string& name, const std::vector<uint8_t>& bytes, const float* listener, const float* source,
                 float max_distance, float volume);
    void set_reverb_for_map(const std::string& map_name);

    // ---- settings the game loop writes ----
    bool echo_enabled = true;                            // indoor echo wanted
    float echo_gain = 1.0f;                              // loudness of the echo taps (0.1..2.0)
    bool pitch_variation = true;                         // random pitch for positional sounds
    bool distance_muffle = true;                         // low-pass on distant positional sounds
    AssetReader reader;                                  // archive sounds for the name-only forms; empty: none found
    std::function<int64_t()> clock_ms = steady_clock_ms; // the echo queue's clock

    // ---- state (read by the game loop and by tests) ----
    bool enabled() const { return enabled_; }
    bool indoor() const { return indoor_; }
    float volume() const { return volume_; }
    bool lofi() const { return lofi_; }
    const std::string& temp_folder() const { return temp_folder_; }
    const std::unordered_map<std::string, std::string>& temp_files() const { return temp_files_; }
    size_t oneshot_count() const;
    size_t map_sound_count() const;
    const std::vector<EchoTap>* echo_queue() const; // null while disabled
    bool has_ambient() const;
    bool has_weather_ambient() const;
    audio::AudioEngine* engine(); // null while disabled

    std::string ensure_on_disk_(const std::string& name, const std::vector<uint8_t>& bytes);
    // Starts one positional voice; false when none started.
    bool spawn_sound_(const std::string& path, const float* position, float max_distance, float volume, float muffle,
                      bool extras);

  private:
    void set_loop_(int which, const std::string& path, float volume);
    void stop_loop_(int which);
    uint32_t lofi_flags_(uint32_t flags) const;
    void play_file_(const std::string& path, float volume, uint32_t flags, float pitch);
    void drop_oneshots_();
    int map_sound_from_(const std::string& path);
    void play_3d_at_(const std::string& name, const std::string& path, const float* listener, const float* source,
                     float max_distance, float volume);
    std::string file_name_for_(const std::string& name) const;

    std::unique_ptr<SfxEngine> engine_;                       // the audio objects; null until init
    bool enabled_ = false;                                    // init succeeded and no shutdown since
    float volume_ = 1.0f;                                     // master volume of all effects, 0..1
    bool indoor_ = false;                                     // the current map counts as indoor
    bool lofi_ = false;                                       // effect sounds go through the low-pass filter
    std::string temp_folder_;                                 // this process's folder of archive sounds; empty: none
    std::unordered_map<std::string, std::string> temp_files_; // archive sound name to its file
    std::unordered_map<std::string, std::string> file_owner_; // file name in the folder to its sound name
};
