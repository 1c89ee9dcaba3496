#pragma once

// Day and night, weather and ambience: the world clock, the sun and moon, the light of the
// hour with its shadow and night factors, the fog of the weather blended with the map's,
// the ambience loops, thunder with flashes that follow the thunder's loudness, owls at
// night and the god rays. The rules are plain functions over small values (tested without
// GL or sound); update_environment applies them to the frame.

#include "app/game.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---- colours of the hour ---------------------------------------------------------------

// Linear interpolation over tables of 13 keys {hour, r, g, b}; the segment (h[i-1], h[i]]
// holds the hours above h[i-1] up to h[i].
struct DayNightCycle {
    static void get_ambient(float hour, float out[3]);
    static void get_diffuse(float hour, float out[3]);
    static void get_sky_color(float hour, float out[3]);
};

// ---- clock and sun ----------------------------------------------------------------------

// The hour after frame_ms of real time at clock_rate hours per second (24 subtracted once).
float advance_clock(float time_of_day, float clock_rate, float frame_ms);
// 5.5 <= t <= 18.5.
bool sun_is_up(float t);
// sin((t - 5.5) * pi / 13) while the sun is up, else 0.
float sun_height_at(float t);
// The sun's (by day) or moon's (by night) direction at hour t, a unit vector.
void sun_direction(float t, float out[3]);

// Shadow strength and night factor m of a day-cycle map.
struct ShadowNight {
    float shadow_intensity = 0;
    float night_factor = 1; // m
};
ShadowNight shadow_and_night(float t, float sun_height, float night_darkness, bool weather_active);

// The fog of the frame: the weather's fog, blended with the map's fog table entry.
struct FogBlend {
    float density = 0;
    float color[3] = {0, 0, 0};
    float near_dist = 0;
    float far_dist = 0;
};
FogBlend blend_fog(float weather_density, const float weather_color[3], const FogTable::Entry* entry,
                   float fog_multiplier);

// Brightness of sky, fog and clear colour for night factor m: 1, m^0.6 below 1, m above.
float night_dim_of(float m);
// Cloud shadow strength and weather amount by weather type and intensity.
float cloud_strength_of(int32_t type, float intensity);
float weather_amount_of(int32_t type, float intensity);

// Light changes of the frame, in the order they apply.
// Weather active with intensity > 0.001: ambient dimmed and tinted blue; rain, snow and
// sandstorm also weaken the shadow.
void apply_weather_tint(LightParams& light, int32_t type, float intensity);
// A lightning flash f > 0.001 brightens ambient and diffuse by (1 + 1.4 f), capped at 1.
void apply_flash(LightParams& light, float flash);
// Night factor m: below 1 the red and green channels of ambient and diffuse take m and the
// blue ones m^0.4; above 1 all six take m.
void apply_night_factor(LightParams& light, float m);

// ---- ambience ----------------------------------------------------------------------------

struct AmbienceInputs {
    int32_t weather_type = 0; // WeatherRenderer::Type
    float intensity = 0;      // weather intensity 0..1
    float time_of_day = 12;   // hour
    float sun_height = 0;
    int32_t biome = 6; // WeatherRenderer::Biome
    bool dungeon = false;
    bool town = false;
    bool ambient_sounds = true; // the setting
};

// The two loops to keep: paths relative to the program's folder, empty to stop.
struct AmbienceChoice {
    std::string weather_path;
    float weather_volume = 0;
    std::string ambient_path;
    float ambient_volume = 0;
    bool ambient_prefers_mp3 = false; // town and biome loops: an MP3 of the same name wins
};
AmbienceChoice choose_ambience(const AmbienceInputs& in);

// ---- thunder, flashes, owls ---------------------------------------------------------------

// The thunder sounds (1 to THUNDER_SOUNDS) and the owl calls (1 to OWL_CALLS) beside the
// program: exe + "assets/audio/weather/thunder-NN.mp3" and exe + "assets/audio/night/owl-NN.mp3".
inline constexpr int THUNDER_SOUNDS = 5, OWL_CALLS = 3;
std::string thunder_sound_path(const std::string& exe, int n);
std::string owl_sound_path(const std::string& exe, int n);

// A thunder for a flash that rises above 0.5 from below 0.1 once now >= next_thunder_ms:
// its sound is queued after a delay that shrinks with the intensity and the sound's spikes
// are queued as flashes. True when one was scheduled.
bool schedule_thunder(std::vector<PendingThunder>& thunders, std::vector<PendingFlash>& flashes,
                      uint32_t& next_thunder_ms, const std::array<ThunderSpikes, THUNDER_SOUNDS>& spikes, float flash,
                      float prev_flash, uint32_t now, float world_time_ms, float intensity);

// The debug window's strike: thunder n0 + 1 (n0 = now mod 5) after 400 ms with its spikes
// as flashes from now; true when that sound has no spikes and one flash must fire at once.
bool queue_strike(std::vector<PendingThunder>& thunders, std::vector<PendingFlash>& flashes, uint32_t& next_thunder_ms,
                  const std::array<ThunderSpikes, THUNDER_SOUNDS>& spikes, uint32_t now);

// Removes and returns the entries whose due tick has come, the clock read per entry; the
// others keep their order.
std::vector<PendingThunder> take_due(std::vector<PendingThunder>& queue, const std::function<uint32_t()>& clock);
std::vector<PendingFlash> take_due(std::vector<PendingFlash>& queue, const std::function<uint32_t()>& clock);

struct OwlInputs {
    int32_t weather_type = 0;
    float intensity = 0;
    bool dungeon = false;
    bool sun_down = false;
    int32_t biome = 6;
    uint32_t now = 0;
    uint32_t next_owl_ms = 0;
    float world_time_ms = 0;
};
// The owl sound 1..3 to play now (0 none) and the tick before which no owl follows.
struct OwlCall {
    int32_t sound = 0;
    uint32_t next_owl_ms = 0;
};
OwlCall owl_call(const OwlInputs& in);

// ---- god rays --------------------------------------------------------------------------

struct GodRays {
    float strength = 0;
    float screen[2] = {0.5f, 0.5f};
    float color[3] = {1, 0.9f, 0.65f};
};
// vp: the camera's view-projection, column-major.
GodRays god_rays(bool enabled, bool fixed_light, int32_t weather_type, float t, float sun_height, const float vp[16]);

// ---- the frame ---------------------------------------------------------------------------

// The environment step of the world passes: light holds the frame's template copy (the map
// light); the step writes the environment fields into it, sets the water's environment,
// drives the weather and the ambience, thunder, flashes and owls, and keeps the results in
// g.env. Runs every in-game frame once a map is ready.
void update_environment(Game& g, LightParams& light, const EnvironmentFrame& frame);

// Applies the server's weather message to the weather renderer when one is pending.
void apply_server_weather(Game& g);

// The debug environment window's first place and size: in the display's bottom-right corner
// (8 px in), from 8 px below a row of status icons down, 240 wide; narrower where the chat
// panel (chat_h high at the bottom-left) leaves less room beside it, and ending 8 px above
// the skill bar (skill_bar_h high at its default place) where the two would share columns;
// at least 120 high. timer_h: the height of a status icon's timer line.
struct DebugWindowPlace {
    float x = 0.0f, y = 0.0f; // top-left
    float w = 0.0f, h = 0.0f;
};
DebugWindowPlace debug_window_default(float display_w, float display_h, float chat_h, float skill_bar_h, float timer_h);

// The debug environment window (every in-game frame once the map is ready and the interface
// is shown), placed by the HUD layout.
void draw_environment_debug(Game& g);

// The five thunder sounds' spikes (start-up; an unreadable file gives an empty list).
void analyse_thunder_sounds(Game& g);
