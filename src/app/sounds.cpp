// Interface sounds, music changes and the per-frame audio update (see sounds.h).
#include "app/sounds.h"

#include "app/game.h"
#include "app/startup.h"
#include "app/world/world_points.h"
#include "services/log.h"
#include "ui/ui_style.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_set>

namespace {

SfxPlayer* s_sfx = nullptr;                     // the effect player the hooks play through
const AppSettings* s_settings = nullptr;        // the live settings the hooks read
std::string s_ui_audio_dir;                     // the program's folder + "assets/audio/ui/"
constexpr const char* LOGIN_TRACK = "01.mp3";   // music of the login screen
std::unordered_set<std::string> s_loose_heard;  // files beside the program that have played this run
std::unordered_set<std::string> s_loose_missed; // files beside the program reported as missing or unplayable

// What a request for a file beside the program came to, logged once per file: its first play,
// or that it is not there or does not play. Nothing is said while the player is off or the
// volume is at its floor, when nothing could have played.
void report_loose(const SfxPlayer& sfx, const std::string& path, bool played, float volume)
{
    if (played) {
        if (s_loose_heard.insert(path).second)
            log_write("[Sound] first play of %s\n", path.c_str());
        return;
    }
    if (!sfx.enabled() || path.empty() || volume <= 0.0001f || s_loose_missed.count(path) != 0)
        return;
    s_loose_missed.insert(path);
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        log_write("[Sound] loose sound cannot play: %s\n", path.c_str());
    else
        log_write("[Sound] loose sound not found: %s\n", path.c_str());
}

} // namespace

// =============================================================================================
// Start and stop
// =============================================================================================

void start_audio(Game& g)
{
    const AppSettings& s = g.settings;
    g.bgm.init();
    g.bgm.add_search_path(g.exe_folder + "BGM");
    g.bgm.play(LOGIN_TRACK, 1.5f);
    g.bgm.set_volume(s.bgm_muted ? 0.0f : s.bgm_volume);
    g.bgm.set_lofi(s.lofi_audio != 0);

    g.sfx.init();
    g.sfx.set_volume(s.sfx_muted ? 0.0f : s.sfx_volume);
    g.sfx.echo_enabled = s.reverb_enabled != 0;
    g.sfx.echo_gain = std::clamp(s.reverb_strength, 0.1f, 2.0f);
    g.sfx.pitch_variation = s.sfx_pitch_rand != 0;
    g.sfx.distance_muffle = s.sfx_distance_lpf != 0;
    g.sfx.set_lofi_enabled(s.lofi_audio != 0);
}

void stop_audio(Game& g)
{
    if (ui_style::ui_sound_fn == ui_sound_hook)
        ui_style::ui_sound_fn = nullptr;
    s_sfx = nullptr;
    s_settings = nullptr;
    g.bgm.shutdown();
    g.sfx.shutdown();
}

// =============================================================================================
// Interface sounds
// =============================================================================================

std::string ui_sound_path(const std::string& dir, const char* key)
{
    const std::string mp3 = dir + key + ".mp3";
    std::error_code ec;
    return std::filesystem::exists(mp3, ec) ? mp3 : dir + key + ".wav";
}

void install_ui_sound_hook(SfxPlayer* sfx, const AppSettings* settings, const std::string& exe_folder)
{
    s_sfx = sfx;
    s_settings = settings;
    s_ui_audio_dir = exe_folder + "assets/audio/ui/";
    ui_style::ui_sound_fn = ui_sound_hook;
}

void ui_sound_hook(const char* key)
{
    if (s_sfx == nullptr || s_settings == nullptr || s_settings->ui_sounds != 1 || key == nullptr)
        return;
    play_loose_sound(*s_sfx, ui_sound_path(s_ui_audio_dir, key), 0.35f);
}

void play_ui_sound(const char* name, float volume)
{
    if (s_sfx == nullptr || s_settings == nullptr || s_settings->ui_sounds == 0 || name == nullptr)
        return;
    play_loose_sound(*s_sfx, prefer_mp3(s_ui_audio_dir + name), volume);
}

// =============================================================================================
// Sounds from files beside the program
// =============================================================================================

// A one-shot that starts joins the player's voices at once (they are reaped only by its update),
// so one more voice after the call is the sound playing.
bool play_loose_sound(SfxPlayer& sfx, const std::string& path, float volume)
{
    const size_t before = sfx.oneshot_count();
    sfx.play_path(path, volume);
    const bool played = sfx.oneshot_count() > before;
    report_loose(sfx, path, played, volume);
    return played;
}

bool play_loose_sound(SfxPlayer& sfx, const std::string& path, float volume, float pitch)
{
    const size_t before = sfx.oneshot_count();
    sfx.play_path(path, volume, pitch);
    const bool played = sfx.oneshot_count() > before;
    report_loose(sfx, path, played, volume);
    return played;
}

void report_loose_loop(const SfxPlayer& sfx, const std::string& path, bool playing)
{
    report_loose(sfx, path, playing, 1.0f);
}

std::string footstep_sound_path(const std::string& exe, bool water, uint32_t now)
{
    if (water)
        return exe + "assets/audio/step/water_01.wav";
    char name[32];
    std::snprintf(name, sizeof name, "step_%02u.wav", static_cast<unsigned>(now % FOOTSTEP_SOUNDS + 1));
    return exe + "assets/audio/step/" + name;
}

// =============================================================================================
// Music and loops
// =============================================================================================

void play_login_music(Game& g)
{
    g.bgm.play(LOGIN_TRACK, 1.5f);
    stop_world_sounds(g);
}

void stop_world_sounds(Game& g)
{
    g.env.ambient_asked.clear(); // the loops' files are looked for again on the next map
    g.env.ambient_file.clear();
    g.sfx.stop_ambient();
    g.sfx.stop_weather_ambient();
    g.sfx.stop_all_oneshots();
}

void play_map_music(Game& g, const std::string& map_name)
{
    const std::string track = g.bgm.bgm_for_map(map_name);
    if (!track.empty())
        g.bgm.play(track, 2.0f);
}

float map_sound_gain(float volume, float range, const float listener[3], const float position[3])
{
    const float dx = listener[0] - position[0];
    const float dz = listener[2] - position[2];
    const float d = std::sqrt(dx * dx + dz * dz);
    if (!(d < range))
        return 0.0f;
    const float k = 1.0f - d / range;
    return volume * k * k;
}

// =============================================================================================
// Loop head
// =============================================================================================

void place_sound_listener(Game& g, float position[3])
{
    // The listener stands at the own character and faces the camera's view on the ground.
    const Camera& cam = g.map.camera;
    cell_to_world(g.map.altitude, g.walking.sp_x, g.walking.sp_y, position[0], position[1], position[2]);
    float eye[3];
    cam.get_eye_position(eye);
    float dir[3] = {cam.target[0] - eye[0], 0.0f, cam.target[2] - eye[2]};
    const float len = std::sqrt(dir[0] * dir[0] + dir[2] * dir[2]);
    if (len > 0.0001f)
        dir[0] /= len, dir[2] /= len;
    g.sfx.update_listener(position, dir);
}

void audio_loop_head(Game& g)
{
    const AppSettings& s = g.settings;
    // Music name tables read by the game-data loader since the last frame.
    if (!g.data.music_name_tables.empty()) {
        for (const std::vector<uint8_t>& table : g.data.music_name_tables)
            g.bgm.load_name_table(table);
        g.data.music_name_tables.clear();
    }
    if (s.bgm_duck_npc)
        g.bgm.set_duck(g.net && g.net->npc_.dialog.open, s.bgm_duck_level);
    else if (g.bgm.ducked)
        g.bgm.set_duck(false, 0.35f);
    g.bgm.update(static_cast<float>(g.frame.frame_ticks - g.frame.prev_frame_ticks) / 1000.0f);
    g.sfx.update();
    g.sfx.tick_ambient();

    if (g.frame.app_state != RENDERING || !g.net || g.net->state() != IN_GAME || !g.map.map_ready)
        return;
    float pos[3];
    place_sound_listener(g, pos);
    // Map sounds fade with the ground distance from the listener to silence at their range.
    for (const MapSound& sound : g.map.map_sounds) {
        if (sound.handle < 0)
            continue;
        const float at[3] = {sound.x, sound.y, sound.z};
        g.sfx.set_map_sound_volume(sound.handle, map_sound_gain(sound.volume, sound.range, pos, at));
    }
}
