#pragma once

// The client's sound work outside the world passes: the interface sounds and their hook,
// the music of the login screen and of each map, the per-frame audio update with the
// listener, and stopping the world's loops when the player leaves a map.

#include <cstdint>
#include <string>

struct Game;
struct AppSettings;
class SfxPlayer;

// Starts the music and effect players with the settings (start-up).
void start_audio(Game& g);
// Stops both players (shutdown).
void stop_audio(Game& g);

// The interface sound path for a key: dir + key + ".mp3" when that file exists, else
// dir + key + ".wav".
std::string ui_sound_path(const std::string& dir, const char* key);

// Points the interface sounds at these players, settings and the program's folder and sets
// ui_style::ui_sound_fn (start-up, before the first frame).
void install_ui_sound_hook(SfxPlayer* sfx, const AppSettings* settings, const std::string& exe_folder);
// The hook: plays an interface sound by key ("click", "tick", "cancel") at 0.35 when the
// ui_sounds setting is exactly 1.
void ui_sound_hook(const char* key);
// A window sound by file name ("open.wav") from the interface folder, an MP3 of the same
// name preferred, when the ui_sounds setting is not 0.
void play_ui_sound(const char* name, float volume);

// Sounds from files beside the program (its assets/audio folder): the interface sounds,
// footsteps, thunder and owls play through play_loose_sound, and the ambient and weather loops
// report their file after each change. The log says, once per file and run, what was heard
// ("[Sound] first play of <path>") and what was missed ("[Sound] loose sound not found: <path>",
// or "[Sound] loose sound cannot play: <path>" for a file there that does not decode).
bool play_loose_sound(SfxPlayer& sfx, const std::string& path, float volume);
bool play_loose_sound(SfxPlayer& sfx, const std::string& path, float volume, float pitch);
// After a loop was set to `path`: `playing` says whether its slot holds a loop now.
void report_loose_loop(const SfxPlayer& sfx, const std::string& path, bool playing);
// The footstep sound beside the program for a step at tick `now`: exe + "assets/audio/step/"
// "water_01.wav" on a water cell, else "step_01.wav" to "step_03.wav" by now mod 3.
inline constexpr uint32_t FOOTSTEP_SOUNDS = 3;
std::string footstep_sound_path(const std::string& exe, bool water, uint32_t now);

// The login music, and the ambient and weather loops and every one-shot stopped: the
// return to the login screen or to character select.
void play_login_music(Game& g);
// The ambient loop, the weather loop and every one-shot stopped (map change, logout).
void stop_world_sounds(Game& g);
// The track the music table names for the map, crossfaded over 2 s (end of a map load).
void play_map_music(Game& g, const std::string& map_name);

// The volume of a map sound heard at the listener: volume x (1 - d / range)^2 for a ground
// distance d (x and z) below the range, else 0.
float map_sound_gain(float volume, float range, const float listener[3], const float position[3]);

// The listener at the own character facing the camera's view on the ground (its place is
// written to `position`). The loop head places it each frame in game; a sound that starts
// later in the frame places it again, as the frame that enters a map starts before the map.
void place_sound_listener(Game& g, float position[3]);

// Loop head: music ducking, the players' update, new music name tables, and in game the
// listener at the own character facing the camera's view.
void audio_loop_head(Game& g);
