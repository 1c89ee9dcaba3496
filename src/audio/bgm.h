#pragma once

// The background music: one looping track at a time, streamed from a file found in a
// list of folders, crossfaded on every change, under a master volume, a duck level
// (lowered while the player talks to an NPC) and an optional lo-fi low-pass filter.
// It also keeps the table that names each map's track. Main thread only.

#include "audio/audio_engine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct BgmEngine;

class BgmPlayer {
  public:
    BgmPlayer();
    ~BgmPlayer();
    BgmPlayer(const BgmPlayer&) = delete;
    BgmPlayer& operator=(const BgmPlayer&) = delete;

    // Opens the music's own engine; false (logged) when there is no audio output, and
    // the player then stays silent for the rest of the run.
    bool init(const audio::EngineConfig& config = {});
    void shutdown();

    void add_search_path(const std::string& folder);
    std::string find_file(const std::string& file_name) const;
    std::string bgm_for_map(const std::string& map_name) const;
    void load_name_table(const std::vector<uint8_t>& text);

    void play(const std::string& track, float fade_seconds);
    void stop(float fade_seconds); // fades the current track out, then no track plays
    void set_volume(float volume);
    void set_duck(bool on, float level);
    void update(float dt_seconds);
    void set_lofi(bool on);

    // ---- state (read by the game loop and by tests) ----
    const std::string& current_track() const { return current_track_; }
    const std::string& pending_track() const { return pending_track_; }
    bool enabled() const { return enabled_; }
    bool changing() const { return changing_; }
    float outgoing_gain() const { return outgoing_gain_; }
    float incoming_gain() const { return incoming_gain_; }
    float volume() const { return volume_; }
    float duck_gain() const { return duck_gain_; }
    bool lofi() const { return lofi_; }
    bool lofi_filter_ready() const;
    size_t name_table_size() const { return name_table_.size(); }
    audio::AudioEngine* engine(); // null while disabled

    bool ducked = false; // the last on/off given to set_duck; the game loop reads it

  private:
    void free_slot_(int slot);

    std::unique_ptr<BgmEngine> engine_;                       // the audio objects; null until init
    std::unordered_map<std::string, std::string> name_table_; // lower-case map name to track file name
    std::vector<std::string> search_paths_;                   // folders searched for music, in order added
    std::string current_track_;                               // name given to play for the track that plays
    std::string pending_track_;                               // name of the track fading in
    float fade_rate_ = 0.5f;                                  // gain per second of the running crossfade
    float outgoing_gain_ = 1.0f;                              // volume of the current slot while changing
    float incoming_gain_ = 0.0f;                              // volume of the incoming slot while changing
    float volume_ = 1.0f;                                     // music master volume, 0..1
    bool changing_ = false;                                   // a crossfade runs
    bool enabled_ = false;                                    // init succeeded and no shutdown since
    bool lofi_ = false;                                       // tracks go through the low-pass filter
    float duck_gain_ = 1.0f;                                  // duck factor applied now
    float duck_target_ = 1.0f;                                // duck factor update eases towards
};
