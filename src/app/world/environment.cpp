// Day and night, weather and ambience (see environment.h).
#include "app/world/environment.h"

#include "app/hud/chat_panel.h"
#include "app/hud/hud_status.h"
#include "app/play/hotbar.h"
#include "app/sounds.h"
#include "app/startup.h"
#include "audio/audio_spikes.h"
#include "render/skybox_renderer.h"
#include "render/water_renderer.h"
#include "services/log.h"
#include "ui/ui_style.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <imgui.h>
#include <numbers>

// =============================================================================================
// Colours of the hour
// =============================================================================================

namespace {

constexpr float PI = std::numbers::pi_v<float>;

// One point of a colour curve. The tables below rise strictly in hour, which interpolate needs for
// its division, and their keys at 0 and 24 hold the same colour so that midnight passes without a
// jump.
struct ColourKey {
    float hour, r, g, b;
};

// clang-format off
constexpr ColourKey AMBIENT_KEYS[13] = {
    {0, 0.18f, 0.18f, 0.32f},  {3, 0.17f, 0.17f, 0.30f},  {5, 0.19f, 0.17f, 0.28f},    {6, 0.28f, 0.21f, 0.18f},
    {7, 0.32f, 0.29f, 0.28f},  {8.5f, 0.34f, 0.34f, 0.35f}, {12, 0.42f, 0.42f, 0.40f}, {15, 0.40f, 0.38f, 0.34f},
    {17, 0.38f, 0.30f, 0.22f}, {18, 0.32f, 0.23f, 0.18f}, {19, 0.24f, 0.19f, 0.24f},   {20.5f, 0.20f, 0.18f, 0.30f},
    {24, 0.18f, 0.18f, 0.32f},
};
// Directional light colour, on the same hours as the ambient table. It climbs steeply from 5 to 7
// and falls steeply from 17 to 19, around the 5.5 and 18.5 at which sun_direction switches between
// its day and night arcs.
constexpr ColourKey DIFFUSE_KEYS[13] = {
    {0, 0.11f, 0.11f, 0.20f},  {3, 0.10f, 0.10f, 0.19f},  {5, 0.12f, 0.11f, 0.18f},    {6, 0.55f, 0.32f, 0.14f},
    {7, 0.80f, 0.72f, 0.60f},  {8.5f, 0.90f, 0.87f, 0.82f}, {12, 1.00f, 0.96f, 0.88f}, {15, 0.96f, 0.91f, 0.82f},
    {17, 0.88f, 0.72f, 0.46f}, {18, 0.65f, 0.38f, 0.18f}, {19, 0.22f, 0.16f, 0.18f},   {20.5f, 0.11f, 0.11f, 0.20f},
    {24, 0.11f, 0.11f, 0.20f},
};
// The sky has its own hours, packed more closely around dawn and dusk. The count must stay 13,
// since interpolate takes a reference to an array of exactly that size.
constexpr ColourKey SKY_KEYS[13] = {
    {0, 0.010f, 0.010f, 0.045f},  {3, 0.008f, 0.008f, 0.038f},   {5, 0.030f, 0.020f, 0.060f},
    {5.8f, 0.20f, 0.09f, 0.06f},  {6.5f, 0.64f, 0.32f, 0.10f},   {7.5f, 0.44f, 0.58f, 0.90f},
    {12, 0.26f, 0.49f, 1.00f},    {16, 0.29f, 0.50f, 0.96f},     {17.5f, 0.50f, 0.30f, 0.11f},
    {18.2f, 0.26f, 0.10f, 0.10f}, {19, 0.080f, 0.035f, 0.090f},  {20.5f, 0.015f, 0.012f, 0.048f},
    {24, 0.010f, 0.010f, 0.045f},
};
// clang-format on

void interpolate(const ColourKey (&keys)[13], float hour, float out[3])
{
    if (!(hour > keys[0].hour)) { // at or before the first key (and NaN)
        out[0] = keys[0].r, out[1] = keys[0].g, out[2] = keys[0].b;
        return;
    }
    // Finds the first key at or after the hour and blends from the key before it. Ambient red at
    // 10.25 lies between 8.5 and 12, so f = 1.75 / 3.5 = 0.5 and the result is 0.34 + 0.08 * 0.5 =
    // 0.38.
    for (int i = 1; i < 13; ++i) {
        if (hour <= keys[i].hour) {
            const ColourKey& a = keys[i - 1];
            const ColourKey& b = keys[i];
            const float f = (hour - a.hour) / (b.hour - a.hour);
            out[0] = a.r + (b.r - a.r) * f;
            out[1] = a.g + (b.g - a.g) * f;
            out[2] = a.b + (b.b - a.b) * f;
            return;
        }
    }
    // Reached only for hours past the last key, which then hold the colour of 24.
    out[0] = keys[12].r, out[1] = keys[12].g, out[2] = keys[12].b;
}

// Clear is the one type that counts as no weather; Volcano and Ash count as active although
// several functions below give them no effect of their own.
bool weather_active(int32_t type) { return type != WeatherRenderer::Clear; }

} // namespace

void DayNightCycle::get_ambient(float hour, float out[3]) { interpolate(AMBIENT_KEYS, hour, out); }
void DayNightCycle::get_diffuse(float hour, float out[3]) { interpolate(DIFFUSE_KEYS, hour, out); }
void DayNightCycle::get_sky_color(float hour, float out[3]) { interpolate(SKY_KEYS, hour, out); }

// =============================================================================================
// Clock, sun, shadow and fog
// =============================================================================================

float advance_clock(float time_of_day, float clock_rate, float frame_ms)
{
    // clock_rate is game hours per real second: at 1/60, a frame of 1000 ms moves the clock by one
    // game minute.
    float t = time_of_day + clock_rate * (frame_ms / 1000.0f);
    // One subtraction brings the clock back below 24 as long as a single step adds less than a
    // full day. At the debug slider's top speed of 4 hours per second that means a frame shorter
    // than 6 seconds.
    if (t >= 24.0f)
        t -= 24.0f;
    return t;
}

// Both ends count as day, which leaves a day of 13 hours and a night of 11. The other sun formulas
// divide by these two lengths, so the limits and the divisors must change together.
bool sun_is_up(float t) { return t >= 5.5f && t <= 18.5f; }

// Half a sine wave over the day: 0 at 5.5, 1 at noon and about 0 again at 18.5. Because the height
// is already 0 at the very edge of the day, callers test for height <= 0 as well as for the hour.
float sun_height_at(float t) { return sun_is_up(t) ? std::sin((t - 5.5f) * PI / 13.0f) : 0.0f; }

// Builds a unit vector from an angle a along the arc and an elevation e in radians. At noon a is
// PI / 2 and e is 0.95, giving about (0, 0.81, 0.58). At 18.5 the day arc ends at -x and the night
// arc begins at +x, so the direction jumps there, and again at 5.5.
void sun_direction(float t, float out[3])
{
    float a, e;
    if (sun_is_up(t)) {
        a = (t - 5.5f) / 13.0f * PI;
        // The floor of 0.25 keeps the light above the horizon at sunrise and sunset, where the
        // sine alone would bring it down to 0.
        e = std::max(0.25f, 0.95f * std::sin(a));
    } else {
        // Hours after midnight continue the evening's count, so the night is one unbroken arc: 2
        // becomes 26 and a is 7.5 / 11 of PI. Midnight itself is 5.5 / 11, the top of the night
        // arc.
        const float tn = t < 5.5f ? t + 24.0f : t;
        a = (tn - 18.5f) / 11.0f * PI;
        e = std::max(0.2f, 0.45f * std::sin(a));
    }
    out[0] = std::cos(a) * std::cos(e);
    out[1] = std::sin(e);
    out[2] = std::sin(a) * std::cos(e);
}

ShadowNight shadow_and_night(float t, float s, float night_darkness, bool weather_on)
{
    ShadowNight r;
    const float dark = night_darkness;
    if (t < 5.5f) {
        // In clear weather the night shadow of 0.18 fades over the last hour before sunrise: 0.09
        // at 5.0 and 0 at 5.5. It is therefore gone when sun_direction jumps to the day arc.
        // Active weather removes night shadows altogether.
        r.shadow_intensity = weather_on ? 0.0f : (t < 4.5f ? 0.18f : (5.5f - t) * 0.18f);
        r.night_factor = dark;
    } else if (t > 18.5f) {
        // The mirror of the morning: shadows start from 0 at 18.5, after the jump to the night
        // arc, and reach 0.18 an hour later.
        r.shadow_intensity = weather_on ? 0.0f : (t < 19.5f ? (t - 18.5f) * 0.18f : 0.18f);
        r.night_factor = dark;
    } else {
        // By day the shadow follows a smoothstep between sun heights 0.15 and 0.5, times the
        // height itself. At s = 0.325, x is 0.5, the smoothstep gives 0.5 and the intensity is
        // 0.1625. Below 0.15 it keeps its initial value. Weather is not considered here;
        // apply_weather_tint weakens day shadows later.
        const float x = (s - 0.15f) / 0.35f;
        if (x >= 0.0f) {
            const float c = std::min(x, 1.0f);
            r.shadow_intensity = c * c * (3.0f - 2.0f * c) * s;
        }
        // Moves from the night setting to 1 as the sun climbs from 0.1 to 0.3, meeting both ends
        // without a step. With dark = 0.5 and s = 0.2 the factor is 1 - 0.5 * 0.5 = 0.75. A
        // setting above 1 works the same way and brightens the night.
        if (s >= 0.3f)
            r.night_factor = 1.0f;
        else if (s >= 0.1f)
            r.night_factor = 1.0f + (dark - 1.0f) * (1.0f - (s - 0.1f) / 0.2f);
        else
            r.night_factor = dark;
    }
    return r;
}

FogBlend blend_fog(float weather_density, const float weather_color[3], const FogTable::Entry* entry,
                   float fog_multiplier)
{
    FogBlend f;
    const float d_w = weather_density * fog_multiplier;
    f.density = d_w;
    f.color[0] = weather_color[0], f.color[1] = weather_color[1], f.color[2] = weather_color[2];
    // Without a map entry, or with a factor that is not positive (NaN included), the weather's fog
    // stands alone and the near and far distances keep their initial values.
    if (entry == nullptr || !(entry->factor > 0.0f))
        return f;
    const float d_map = entry->factor * entry->a * 0.0015f * fog_multiplier;
    // The denser fog sets the density, while the colour is mixed by each one's share. With 0.001
    // from the weather and 0.003 from the map, the density is 0.003 and the colour is a quarter
    // weather and three quarters map.
    if (d_map > 0.0f) {
        const float total = d_w + d_map;
        const float w_w = total > 0.0f ? d_w / total : 0.0f;
        const float w_m = total > 0.0f ? d_map / total : 1.0f;
        f.density = std::max(d_w, d_map);
        f.color[0] = entry->r * w_m + weather_color[0] * w_w;
        f.color[1] = entry->g * w_m + weather_color[1] * w_w;
        f.color[2] = entry->b * w_m + weather_color[2] * w_w;
    }
    // The distances shrink as the density grows: a multiplier of 2 halves them, so an entry near
    // of 0.1 becomes 0.1 * 500 * 0.5 = 25. Multipliers of 0.01 and below use the fixed 100, which
    // avoids a division by zero. The distances are set even when the map's density came out as 0.
    const float k = fog_multiplier > 0.01f ? 1.0f / fog_multiplier : 100.0f;
    f.near_dist = entry->near * 500.0f * k;
    f.far_dist = entry->far * 500.0f * k;
    return f;
}

float night_dim_of(float m)
{
    if (m == 1.0f)
        return 1.0f;
    // The power makes the sky and fog darken less than the light does: a night factor of 0.5 dims
    // them to about 0.66. Negative values are raised to 0 first, because a fractional power of a
    // negative number is NaN. Values above 1 pass through unchanged.
    return m < 1.0f ? std::pow(std::max(m, 0.0f), 0.6f) : m;
}

float cloud_strength_of(int32_t type, float i)
{
    switch (type) {
    case WeatherRenderer::Rain:
        return 0.4f + 0.5f * i;
    case WeatherRenderer::Snow:
        return 0.25f + 0.3f * i;
    case WeatherRenderer::Clear:
        // A clear sky shows no clouds up to intensity 0.1, then grows steadily to 0.85 at
        // intensity 1; 0.55 gives 0.425. Subtracting the 0.1 first avoids a jump at the threshold.
        return i > 0.1f ? (i - 0.1f) / 0.9f * 0.85f : 0.0f;
    default:
        return 0.0f;
    }
}

float weather_amount_of(int32_t type, float i)
{
    if (type == WeatherRenderer::Clear)
        return 0.0f;
    // Active types other than rain share the weaker range of 0.15 to 0.5. Active weather thus has
    // an amount above 0 even at intensity 0, which sets it apart from Clear.
    return type == WeatherRenderer::Rain ? 0.3f + 0.7f * i : 0.15f + 0.35f * i;
}

void apply_weather_tint(LightParams& light, int32_t type, float i)
{
    if (!weather_active(type) || !(i > 0.001f))
        return;
    // Only the ambient light is tinted. Green and blue lose less than red, so the light turns
    // cooler: at full intensity the factors are 0.8, 0.816 and 0.832.
    const float k = 1.0f - 0.2f * i;
    light.ambient[0] *= k;
    light.ambient[1] *= k * 1.02f;
    light.ambient[2] *= k * 1.04f;
    // Shadows soften with intensity, keeping 0.45 of their strength at 0.5 and 0.15 at 1. The
    // types not listed here leave them as they were.
    if (type == WeatherRenderer::Rain || type == WeatherRenderer::Snow || type == WeatherRenderer::Sandstorm)
        light.shadow_intensity *= 0.15f + 0.6f * (1.0f - i);
}

void apply_flash(LightParams& light, float f)
{
    if (!(f > 0.001f))
        return;
    // A full flash multiplies the light by 2.4, and the cap at 1 keeps channels that are already
    // bright from going beyond full.
    const float k = 1.0f + 1.4f * f;
    for (int c = 0; c < 3; ++c) {
        light.ambient[c] = std::min(1.0f, light.ambient[c] * k);
        light.diffuse[c] = std::min(1.0f, light.diffuse[c] * k);
    }
}

void apply_night_factor(LightParams& light, float m)
{
    if (m < 1.0f) {
        // Blue falls by a gentler power than red and green, so a darkened night shifts towards
        // blue: at m = 0.5 red and green are halved while blue keeps about 0.76.
        const float blue = std::pow(std::max(m, 0.0f), 0.4f);
        for (float* c : {light.ambient, light.diffuse}) {
            c[0] *= m;
            c[1] *= m;
            c[2] *= blue;
        }
    } else if (m > 1.0f) {
        for (int c = 0; c < 3; ++c) {
            light.ambient[c] *= m;
            light.diffuse[c] *= m;
        }
    }
}

// =============================================================================================
// Ambience
// =============================================================================================

AmbienceChoice choose_ambience(const AmbienceInputs& in)
{
    AmbienceChoice c;
    const float i = in.intensity;
    // Turns the ambient loop down under weather so that the weather loop is heard over it: 0.75 of
    // its volume at intensity 0.5 and half at 1.
    const float a = in.weather_type == WeatherRenderer::Clear ? 1.0f : std::max(0.3f, 1.0f - 0.5f * i);
    switch (in.weather_type) {
    case WeatherRenderer::Rain:
        c.weather_path = "assets/audio/weather/rain.mp3", c.weather_volume = 0.2f + 0.5f * i;
        break;
    case WeatherRenderer::Snow:
        c.weather_path = "assets/audio/weather/wind.mp3", c.weather_volume = 0.1f + 0.35f * i;
        break;
    case WeatherRenderer::Sandstorm:
        c.weather_path = "assets/audio/weather/sandstorm.mp3", c.weather_volume = 0.15f + 0.45f * i;
        break;
    // Other types leave weather_path empty, which apply_ambience takes as the order to stop the
    // weather loop.
    default:
        break;
    }
    // The height test covers the exact edge of the day, where sun_is_up is already true but the
    // height is still 0.
    const bool sun_down = !sun_is_up(in.time_of_day) || in.sun_height <= 0.0f;
    const int32_t b = in.biome;
    // Checked before the ambient setting and the town, so in these biomes crickets take the place
    // of the town loop at night and play whatever ambient_sounds says.
    if (sun_down && !in.dungeon &&
        (b == WeatherRenderer::Rainforest || b == WeatherRenderer::Tropical || b == WeatherRenderer::Temperate)) {
        c.ambient_path = "assets/audio/night/crickets.mp3";
        c.ambient_volume = 0.7f * a;
        return c;
    }
    if (!in.ambient_sounds)
        return c;
    if (in.town) {
        c.ambient_path = "assets/audio/ambient/town.mp3";
        c.ambient_volume = 0.2f * a;
        c.ambient_prefers_mp3 = true;
        return c;
    }
    // The town test comes first, so this silences only dungeons that are not towns. A weather loop
    // chosen above is still returned.
    if (in.dungeon)
        return c;
    const char* name = nullptr;
    switch (b) {
    case WeatherRenderer::Desert:
        name = "desert.wav";
        break;
    case WeatherRenderer::Rainforest:
        name = "rainforest.wav";
        break;
    case WeatherRenderer::Cold:
    case WeatherRenderer::AlwaysSnow:
        name = "cold.wav";
        break;
    case WeatherRenderer::Tropical:
        name = "tropical.wav";
        break;
    case WeatherRenderer::Temperate:
        name = "temperate.wav";
        break;
    case WeatherRenderer::VolcanicVent:
    case WeatherRenderer::VolcanicFallout:
        name = "volcanic.wav";
        break;
    case WeatherRenderer::Underwater:
        name = "underwater.wav";
        break;
    default: // Indoor and unknown values: silence
        break;
    }
    if (name != nullptr) {
        c.ambient_path = std::string("assets/audio/ambient/") + name;
        c.ambient_volume = 0.25f * a;
        c.ambient_prefers_mp3 = true;
    }
    return c;
}

// =============================================================================================
// Thunder, flashes and owls
// =============================================================================================

bool schedule_thunder(std::vector<PendingThunder>& thunders, std::vector<PendingFlash>& flashes,
                      uint32_t& next_thunder_ms, const std::array<ThunderSpikes, THUNDER_SOUNDS>& spikes, float flash,
                      float prev_flash, uint32_t now, float world_time_ms, float intensity)
{
    // Fires on the rising edge of a flash: bright now, dark at the previous reading, and past the
    // waiting time. A flash that stays bright over several frames therefore starts one thunder.
    if (!(flash > 0.5f) || !(prev_flash < 0.1f) || now < next_thunder_ms)
        return false;
    // The world time picks a sound from 1 to THUNDER_SOUNDS. Raising it to at least 0 matters,
    // since a negative remainder would give an index before the start of spikes.
    const int32_t n = static_cast<int32_t>(static_cast<int64_t>(std::max(0.0f, world_time_ms)) % THUNDER_SOUNDS) + 1;
    const float volume = 0.3f + 0.2f * intensity;
    // Stronger storms sound closer: intensity 1 with sound 5 waits 0.6 s, intensity 0 with sound 1
    // waits 1.56 s.
    const float delay = 0.3f + 1.2f * (1.0f - intensity) + 0.3f * static_cast<float>(n) / 5.0f;
    const uint32_t due = now + static_cast<uint32_t>(std::max(0.0f, delay * 1000.0f));
    thunders.push_back({due, n, volume});
    // The flash times count from now and not from due, so the light runs ahead of the sound by the
    // delay.
    for (const auto& [time, strength] : spikes[static_cast<size_t>(n - 1)])
        flashes.push_back({now + static_cast<uint32_t>(std::max(0.0f, time * 1000.0f)), strength});
    // The wait counts from the start of the sound, so the next thunder cannot be scheduled until
    // two seconds after this one is due.
    next_thunder_ms = due + 2000;
    return true;
}

bool queue_strike(std::vector<PendingThunder>& thunders, std::vector<PendingFlash>& flashes, uint32_t& next_thunder_ms,
                  const std::array<ThunderSpikes, THUNDER_SOUNDS>& spikes, uint32_t now)
{
    // A strike on request skips the edge and waiting tests of schedule_thunder. The index n0 is
    // zero-based for spikes, while the queued sound number starts at 1.
    const uint32_t n0 = now % THUNDER_SOUNDS;
    thunders.push_back({now + 400, static_cast<int32_t>(n0 + 1), 0.3f});
    const ThunderSpikes& list = spikes[n0];
    for (const auto& [time, strength] : list)
        flashes.push_back({now + static_cast<uint32_t>(std::max(0.0f, time * 1000.0f)), strength});
    // Holds schedule_thunder back for 2.5 s, so that a flash during the strike does not schedule a
    // second thunder on top of it.
    next_thunder_ms = now + 2500;
    // True means the sound has no spikes and nothing was queued to light it, so the caller has to
    // make the flash itself.
    return list.empty();
}

namespace {

// Moves the entries whose time has come into a new list, in queue order. The clock is read again
// for each entry, so one that falls due during the loop is still taken. Entries need not be sorted
// by time, as the whole queue is walked.
template <class T> std::vector<T> take_due_of(std::vector<T>& queue, const std::function<uint32_t()>& clock)
{
    std::vector<T> due;
    for (size_t i = 0; i < queue.size();) {
        if (clock() >= queue[i].due) {
            due.push_back(queue[i]);
            // The next entry slides into place i, so i advances only when nothing was removed.
            queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return due;
}

} // namespace

std::vector<PendingThunder> take_due(std::vector<PendingThunder>& queue, const std::function<uint32_t()>& clock)
{
    return take_due_of(queue, clock);
}

std::vector<PendingFlash> take_due(std::vector<PendingFlash>& queue, const std::function<uint32_t()>& clock)
{
    return take_due_of(queue, clock);
}

OwlCall owl_call(const OwlInputs& in)
{
    OwlCall call;
    // Starts from the old time, so the caller can store the result whether or not an owl calls.
    call.next_owl_ms = in.next_owl_ms;
    const bool weather_ok =
        in.weather_type == WeatherRenderer::Clear || (in.weather_type == WeatherRenderer::Rain && in.intensity < 0.4f);
    const bool biome_ok = in.biome == WeatherRenderer::Rainforest || in.biome == WeatherRenderer::Cold ||
                          in.biome == WeatherRenderer::Temperate;
    if (!weather_ok || in.dungeon || !in.sun_down || !biome_ok || in.now < in.next_owl_ms)
        return call;
    const float w = std::max(0.0f, in.world_time_ms);
    call.sound = static_cast<int32_t>(static_cast<int64_t>(w) % OWL_CALLS) + 1;
    // Spreads the calls by the world time: the gap is 20 s plus 0 to just under 40 s. At a world
    // time of 10000 ms, 70000 % 40000 = 30000 and the next call waits 50 s.
    const uint32_t spread = static_cast<uint32_t>(static_cast<uint64_t>(w * 7.0f) % 40000u);
    call.next_owl_ms = in.now + 20000 + spread;
    return call;
}

// =============================================================================================
// God rays
// =============================================================================================

GodRays god_rays(bool enabled, bool fixed_light, int32_t weather_type, float t, float s, const float vp[16])
{
    GodRays r;
    if (!enabled || fixed_light || weather_type != WeatherRenderer::Clear)
        return r;
    float d[3];
    sun_direction(t, d);
    // Projects the light as a direction: the matrix's translation terms are left out, so the
    // camera's position does not move the rays, only its orientation and projection do.
    const float x = d[0] * vp[0] + d[1] * vp[4] + d[2] * vp[8];
    const float y = d[0] * vp[1] + d[1] * vp[5] + d[2] * vp[9];
    const float len = std::sqrt(x * x + y * y);
    // Places the source 0.8 from the screen centre in the light's direction. Its larger component
    // is at least 0.56, more than the 0.5 to the edge, so the point lies outside the screen. When
    // the direction has almost no sideways part, the initial point is kept.
    if (len > 0.001f) {
        r.screen[0] = 0.5f + 0.8f * x / len;
        r.screen[1] = 0.5f + 0.8f * y / len;
    }
    if (s > 0.0f) {
        // a fades the rays in over the first 0.08 of sun height, and b weakens them as the sun
        // climbs: about 0.58 at height 0.08, down to 0.15 from two thirds upwards.
        const float a = std::min(s / 0.08f, 1.0f);
        const float b = std::min(1.5f * s, 1.0f);
        r.strength = a * a * (3.0f - 2.0f * a) * (0.15f + 0.55f * (1.0f - b) * (1.0f - b));
    } else {
        // Night rays are faint and bluish. They grow during the hour after 18.5 and fade during
        // the hour before 5.5, so at 5.0 the strength is 0.2 * 0.5 = 0.1, and they vanish where
        // the light changes arcs.
        float g = 1.0f;
        if (t >= 18.5f && t < 19.5f)
            g = t - 18.5f;
        else if (t >= 4.5f && t <= 5.5f)
            g = std::max(5.5f - t, 0.0f);
        r.strength = 0.2f * g;
        r.color[0] = 0.55f, r.color[1] = 0.65f, r.color[2] = 1.0f;
    }
    return r;
}

// =============================================================================================
// The frame
// =============================================================================================

std::string thunder_sound_path(const std::string& exe, int n)
{
    char name[64];
    // Numbers are padded to two digits, so 3 gives thunder-03.mp3. The folder is joined as it is
    // and must end with its separator. The spike analysis uses this path too, which keeps the
    // flashes matched to the sound played.
    std::snprintf(name, sizeof name, "assets/audio/weather/thunder-%02d.mp3", n);
    return exe + name;
}

std::string owl_sound_path(const std::string& exe, int n)
{
    char name[64];
    std::snprintf(name, sizeof name, "assets/audio/night/owl-%02d.mp3", n);
    return exe + name;
}

namespace {

// The ambience loops of a day-cycle map.
void apply_ambience(Game& g, const EnvironmentFrame& frame)
{
    EnvironmentState& env = g.env;
    AmbienceInputs in;
    in.weather_type = env.weather.type;
    in.intensity = env.weather.intensity;
    in.time_of_day = env.time_of_day;
    in.sun_height = env.sun_height;
    in.biome = env.weather.biome;
    in.dungeon = frame.dungeon;
    in.town = frame.town;
    in.ambient_sounds = g.settings.ambient_sounds != 0;
    const AmbienceChoice c = choose_ambience(in);
    if (c.weather_path.empty()) {
        g.sfx.stop_weather_ambient();
    } else {
        const std::string path = g.exe_folder + c.weather_path;
        g.sfx.set_weather_ambient(path, c.weather_volume);
        report_loose_loop(g.sfx, path, g.sfx.has_weather_ambient());
    }
    if (c.ambient_path.empty()) {
        // Dropping the remembered path along with the loop means the next loop to start looks for
        // its .mp3 afresh.
        g.sfx.stop_ambient();
        env.ambient_asked.clear();
        env.ambient_file.clear();
    } else {
        // The .mp3 beside the file is looked for once per path (not every frame), until the
        // map changes.
        const std::string path = g.exe_folder + c.ambient_path;
        const uint8_t mp3 = c.ambient_prefers_mp3 ? 1 : 0;
        if (env.ambient_asked != path || env.ambient_mp3 != mp3 || env.ambient_file.empty()) {
            env.ambient_asked = path;
            env.ambient_mp3 = mp3;
            env.ambient_file = mp3 ? prefer_mp3(path) : path;
        }
        g.sfx.set_ambient(env.ambient_file, c.ambient_volume);
        report_loose_loop(g.sfx, env.ambient_file, g.sfx.has_ambient());
    }
}

// Thunder scheduling, due thunders and due flashes; returns the flash value read first.
float run_thunder(Game& g, float world_time_ms)
{
    EnvironmentState& env = g.env;
    // Read before the due flashes below change it. The caller keeps it as prev_flash, so the edge
    // test in schedule_thunder compares values taken at the same point of two frames.
    const float f = env.weather.flash;
    schedule_thunder(env.thunder_queue, env.flash_queue, env.next_thunder_ms, env.thunder_spikes, f, env.prev_flash,
                     g.frame.frame_ticks, world_time_ms, env.weather.intensity);
    // Due entries leave the queue before they are played, so each thunder sounds once.
    for (const PendingThunder& t : take_due(env.thunder_queue, g.frame.clock.ticks))
        play_loose_sound(g.sfx, thunder_sound_path(g.exe_folder, t.sound), t.volume);
    for (const PendingFlash& p : take_due(env.flash_queue, g.frame.clock.ticks))
        env.weather.force_thunder_flash(p.strength, false);
    return f;
}

void fixed_light_step(Game& g, LightParams& light, const EnvironmentFrame& frame, float dt)
{
    EnvironmentState& env = g.env;
    // The frame may carry its own view settings, which then win over the saved ones for fog.
    // Dungeon darkness is still read from the saved settings.
    const AppSettings& view = g.frame.view_settings ? *g.frame.view_settings : g.settings;
    light.shadow_intensity = 0;
    light.fog_density = 0;
    light.fog_near = 0;
    light.fog_far = 0;
    if (frame.dungeon)
        for (float& c : light.env_light)
            c *= g.settings.dungeon_darkness;
    // The one biome whose weather runs under fixed light: the zero fog density set above is
    // replaced by the weather's own, while near and far stay 0.
    if (env.weather.biome == WeatherRenderer::VolcanicVent) {
        env.weather.update(dt, g.map.camera.target, 60.0f * env.clock_rate);
        light.fog_density = env.weather.fog_density * view.fog_multiplier;
        std::copy(env.weather.fog_color, env.weather.fog_color + 3, light.fog_color);
    }
    const float zero[3] = {0, 0, 0};
    if (frame.water)
        frame.water->set_env(light.light_dir, zero, zero, light.env_light, 0, 0, zero, 0, 0);
    // Neutral values, so that nothing from an earlier day-cycle map lingers: a night factor of 1
    // changes no light and a ray strength of 0 shows no rays.
    env.night_factor = 1;
    env.night_dim = 1;
    env.weather_amount = 0;
    env.sun_height = 0;
    env.godray_strength = 0;
    env.sun_screen[0] = env.sun_screen[1] = 0.5f;
    env.godray_color[0] = 1, env.godray_color[1] = 0.9f, env.godray_color[2] = 0.65f;
}

// Runs in a fixed order, because later steps change the light that earlier ones read: the hour's
// colours, then weather and fog, then the water's copy, and only then tint, flash and night
// factor.
void day_cycle_step(Game& g, LightParams& light, const EnvironmentFrame& frame, float dt)
{
    EnvironmentState& env = g.env;
    WeatherRenderer& w = env.weather;
    const AppSettings& view = g.frame.view_settings ? *g.frame.view_settings : g.settings;
    const float t = env.time_of_day;

    // Sun, the hour's colours and the light.
    sun_direction(t, env.sun_dir);
    DayNightCycle::get_diffuse(t, env.sun_color);
    DayNightCycle::get_sky_color(t, env.sky_color);
    env.sun_height = sun_height_at(t);
    std::copy(env.sun_dir, env.sun_dir + 3, light.light_dir);
    DayNightCycle::get_ambient(t, light.ambient);
    std::copy(env.sun_color, env.sun_color + 3, light.diffuse);

    // Shadow and night factor.
    const ShadowNight sn = shadow_and_night(t, env.sun_height, g.settings.night_darkness, weather_active(w.type));
    light.shadow_intensity = sn.shadow_intensity;
    env.night_factor = sn.night_factor;
    if (env.sun_height <= 0.0f && weather_active(w.type)) {
        // Bad weather with the sun down darkens the environment light further, to 0.55 of its
        // value at full intensity. The water's ambient colour below takes this in through
        // env_light.
        const float k = 1.0f - 0.45f * w.intensity;
        for (float& c : light.env_light)
            c *= k;
        light.shadow_intensity *= k;
    }

    // The server's weather, then the weather itself.
    apply_server_weather(g);
    // Runs after the server's change so that the fog read next belongs to the new type. The speed
    // passed is in the debug window's units, where 1 is a game minute per second.
    w.update(dt, g.map.camera.target, 60.0f * env.clock_rate);

    // Fog.
    const FogBlend fog = blend_fog(w.fog_density, w.fog_color, frame.fog, view.fog_multiplier);
    light.fog_density = fog.density;
    std::copy(fog.color, fog.color + 3, light.fog_color);
    light.fog_near = fog.near_dist;
    light.fog_far = fog.far_dist;

    // Night dimming of the sky, the fog and the clear colour.
    env.night_dim = night_dim_of(env.night_factor);
    // At a factor of exactly 1 the clear colour stays the black that update_environment set;
    // otherwise it follows the dimmed sky.
    if (env.night_factor != 1.0f) {
        for (float& c : light.fog_color)
            c *= env.night_dim;
        for (int c = 0; c < 3; ++c)
            env.clear_color[c] = env.sky_color[c] * env.night_dim;
        env.clear_color[3] = 1;
    }
    w.light = env.night_dim;

    // Clouds.
    light.cloud_wind[0] = w.wind[0] * 0.08f;
    light.cloud_wind[1] = w.wind[2] * 0.08f;
    light.time = frame.world_time_ms * 0.001f;
    light.cloud_strength = cloud_strength_of(w.type, w.intensity);

    // Ambience, weather amount, the water's environment.
    apply_ambience(g, frame);
    env.weather_amount = weather_amount_of(w.type, w.intensity);
    // Taken before the tint, flash and night factor are applied, so the water's ambient colour
    // does not carry them.
    for (int c = 0; c < 3; ++c)
        env.water_ambient[c] = (light.ambient[c] + 0.5f * light.diffuse[c]) * light.env_light[c];
    if (frame.water)
        frame.water->set_env(env.sun_dir, env.sun_color, env.sky_color, env.water_ambient, env.weather_amount,
                             light.fog_density, light.fog_color, light.fog_near, light.fog_far);

    // Weather tint, thunder and flashes, flash light, night factor.
    apply_weather_tint(light, w.type, w.intensity);
    // Must come before apply_flash: a flash falling due now is forced into the weather here and
    // lights this same frame.
    const float seen_flash = run_thunder(g, frame.world_time_ms);
    apply_flash(light, w.flash);
    // Last, so it darkens the flash as well: an ambient red of 0.18 rises to 0.432 in a full
    // flash, and a night factor of 0.5 then halves it to 0.216.
    apply_night_factor(light, env.night_factor);

    // Owls; the flash value seen this frame.
    OwlInputs owl;
    owl.weather_type = w.type;
    owl.intensity = w.intensity;
    owl.dungeon = frame.dungeon;
    owl.sun_down = env.sun_height <= 0.0f;
    owl.biome = w.biome;
    owl.now = g.frame.frame_ticks;
    owl.next_owl_ms = env.next_owl_ms;
    owl.world_time_ms = frame.world_time_ms;
    const OwlCall call = owl_call(owl);
    env.next_owl_ms = call.next_owl_ms;
    if (call.sound > 0)
        play_loose_sound(g.sfx, owl_sound_path(g.exe_folder, call.sound), 0.06f);
    env.prev_flash = seen_flash;

    // God rays for post-processing.
    float vp[16];
    g.map.camera.get_view_projection(vp);
    const GodRays rays = god_rays(view.godrays == 1, false, w.type, t, env.sun_height, vp);
    env.godray_strength = rays.strength;
    std::copy(rays.screen, rays.screen + 2, env.sun_screen);
    std::copy(rays.color, rays.color + 3, env.godray_color);
}

} // namespace

void apply_server_weather(Game& g)
{
    // The flag marks a message not yet applied. Clearing it below means each one takes effect
    // once, and later debug changes are not overwritten every frame.
    if (!g.net || !g.net->environment_.weather_active)
        return;
    Environment& e = g.net->environment_;
    e.weather_active = false;
    WeatherRenderer& w = g.env.weather;
    // Types beyond Ash fall back to 0, which is Clear, so the cast cannot produce a value outside
    // the known range.
    const int32_t type = e.weather_type <= WeatherRenderer::Ash ? static_cast<int32_t>(e.weather_type) : 0;
    w.type = static_cast<WeatherRenderer::Type>(type);
    // Target, next type and both switches are set together, so that no running transition or
    // automatic cycle moves the weather away from what the server asked for.
    w.next_type = w.type;
    w.transitioning = false;
    w.auto_cycle = false;
    w.target_intensity = w.intensity;
    w.rebuild_particles(w.type);
    w.intensity = std::clamp(e.weather_params[0], 0.0f, 1.0f);
    w.target_intensity = w.intensity;
    w.transitioning = false;
    // The particles were rebuilt with the old intensity still in place, so the count is adjusted
    // once the new one is set.
    w.adjust_particle_count();
    w.wind[0] = e.weather_params[1];
    w.wind[2] = e.weather_params[2];
}

void update_environment(Game& g, LightParams& light, const EnvironmentFrame& frame)
{
    EnvironmentState& env = g.env;
    // The clock runs on every map; the server's time resets any debug speed.
    if (g.net && g.net->environment_.time_valid) {
        g.net->environment_.time_valid = false;
        // The upper limit stays just below 24, which keeps an hour of 24 from the server within
        // the clock's range.
        env.time_of_day = std::clamp(g.net->environment_.hour, 0.0f, 23.9999f);
        // Real time: one game hour per 3600 seconds.
        env.clock_rate = 1.0f / 3600.0f;
    }
    env.time_of_day = advance_clock(env.time_of_day, env.clock_rate, frame.frame_ms);
    const float dt = frame.frame_ms / 1000.0f;

    // Starting values for every map: light from straight above, a white sun and a black sky. A
    // day-cycle map overwrites them; a fixed-light map keeps them.
    const float up[3] = {0, 1, 0};
    std::copy(up, up + 3, env.sun_dir);
    env.sun_color[0] = env.sun_color[1] = env.sun_color[2] = 1;
    env.sky_color[0] = env.sky_color[1] = env.sky_color[2] = 0;
    env.clear_color[0] = env.clear_color[1] = env.clear_color[2] = 0;
    env.clear_color[3] = 1;
    env.sky_biome_style = sky_biome_index(env.weather.biome);

    if (frame.fixed_light)
        fixed_light_step(g, light, frame, dt);
    else
        day_cycle_step(g, light, frame, dt);
    // Keeps the finished light of the frame; the debug window reads its shadow, fog and cloud
    // figures from this copy.
    env.light = light;
}

void analyse_thunder_sounds(Game& g)
{
    // Sound n is stored at index n - 1, the order both thunder functions rely on. Until this has
    // run, a thunder has no flashes of its own and queue_strike reports an empty list.
    for (int n = 1; n <= THUNDER_SOUNDS; ++n)
        g.env.thunder_spikes[static_cast<size_t>(n - 1)] =
            analyze_audio_spikes(thunder_sound_path(g.exe_folder, n), 0.85f);
}

// =============================================================================================
// Debug window
// =============================================================================================

namespace {

// clang-format off
const char* const BIOME_NAMES[10] = {
    "Indoor", "Desert", "Rainforest", "Cold", "AlwaysSnow", "Tropical", "Temperate", "VolcanicVent",
    "VolcanicFallout", "Underwater",
};
// In the order of the weather type values, since the debug buttons cast the index straight to a
// type.
const char* const WEATHER_NAMES[6] = {"Clear", "Rain", "Snow", "Sandstorm", "Volcano", "Ash"};
// clang-format on

} // namespace

DebugWindowPlace debug_window_default(float display_w, float display_h, float chat_h, float skill_bar_h, float timer_h)
{
    DebugWindowPlace p;
    // As high as the room below a row of status icons leaves (it scrolls), so that it covers
    // neither them nor the minimap above them.
    const BuffCell strip = buff_cell(0, 1, display_w, timer_h);
    p.y = strip.window_y + strip.window_h + 8;
    const float right = display_w - 8;
    // Beside the chat panel, whose rows it shares.
    const float chat_right = CHAT_PANEL_X + CHAT_PANEL_W;
    // As wide as the room right of the chat panel, between 120 and 240 pixels: 184 free pixels
    // give a width of 184. The lower limit wins when there is less room, and the window then
    // overlaps the chat.
    p.w = std::max(std::min(240.0f, right - (chat_right + 8)), 120.0f);
    p.x = right - p.w;
    float bottom = display_h - 8;
    const SkillBarPlace bar = skill_bar_default(display_w, display_h, chat_h);
    const float bar_top = bar.y - skill_bar_h;
    // bar.x is the middle of the skill bar and bar.y its lower edge. Only a bar that shares
    // columns with the window and ends below its top shortens it.
    if (bar.x + SKILL_BAR_W * 0.5f > p.x && bar.x - SKILL_BAR_W * 0.5f < right && bar.y > p.y)
        bottom = std::min(bottom, bar_top - 8);
    p.h = std::max(120.0f, bottom - p.y);
    return p;
}

void draw_environment_debug(Game& g)
{
    EnvironmentState& env = g.env;
    WeatherRenderer& w = env.weather;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const DebugWindowPlace place = debug_window_default(
        display.x, display.y, clamp_chat_height(g.frame.chat_height, display.y),
        skill_bar_geometry(std::clamp(g.settings.visible_skill_bars, 1, HOTBAR_BARS)).window_h, buff_timer_line_h());
    // Placed and sized by the HUD layout as the other HUD windows are: at its default for the
    // display until the player moves (or resizes) it.
    HudLayout& layout = g.hud_layout;
    layout.begin_size(HudLayout::DEBUG, ImVec2(place.w, place.h));
    layout.begin_pos(HudLayout::DEBUG, ImVec2(place.x, place.y), ImVec2(0, 0));
    ImGui::SetNextWindowBgAlpha(0.8f);
    const bool shown = ImGui::Begin("Debug##env_debug", nullptr, ImGuiWindowFlags_NoCollapse);
    layout.track(HudLayout::DEBUG);
    if (!shown) {
        // ImGui needs End after Begin even when the window is collapsed or hidden and its contents
        // are skipped.
        ImGui::End();
        return;
    }
    ImGui::TextColored(ui_style::COL_GOLD, "TIME OF DAY");
    ImGui::Text("%.2fh", static_cast<double>(env.time_of_day));
    ImGui::SliderFloat("##tod", &env.time_of_day, 0.0f, 24.0f, "");
    // The slider's right end is midnight, which the clock stores as 0.
    if (env.time_of_day >= 24.0f)
        env.time_of_day = 0.0f;
    float speed = 60.0f * env.clock_rate;
    // The slider leaves room for its label in a narrow window (800 x 600).
    const float speed_room =
        ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize("Speed").x - ImGui::GetStyle().ItemInnerSpacing.x;
    ImGui::SetNextItemWidth(std::max(40.0f, std::min(ImGui::CalcItemWidth(), speed_room)));
    // The rate is written only when the slider moves. The server's rate of 1/3600 is about 0.02
    // here and shows as 0x, so writing it back every frame could lose it.
    if (ImGui::SliderFloat("Speed", &speed, 0.0f, 240.0f, "%.0fx"))
        env.clock_rate = speed / 60.0f;

    ImGui::Separator();
    ImGui::TextColored(ui_style::COL_GOLD, "WEATHER");
    // The buttons in rows, each on the row before while it fits the window's width.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row_w = ImGui::GetContentRegionAvail().x;
    float used = 0.0f;
    for (int type = 0; type < 6; ++type) {
        // The width of a radio button before it is drawn: a square as high as a frame, the inner
        // gap and the label. The choice of row has to be made before the button is placed.
        const float button_w =
            ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(WEATHER_NAMES[type]).x;
        if (type != 0 && used + style.ItemSpacing.x + button_w <= row_w) {
            ImGui::SameLine();
            used += style.ItemSpacing.x + button_w;
        } else {
            used = button_w;
        }
        if (ImGui::RadioButton(WEATHER_NAMES[type], w.type == type)) {
            // The same steps as for the server's weather, except that the intensity stays as it
            // is. Turning the automatic cycle off keeps it from replacing the choice.
            w.type = static_cast<WeatherRenderer::Type>(type);
            w.next_type = w.type;
            w.transitioning = false;
            w.auto_cycle = false;
            w.target_intensity = w.intensity;
            w.rebuild_particles(w.type);
        }
    }
    float intensity = w.intensity;
    // The slider leaves room for its label and the widest word after it.
    ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize("Intensity").x -
                                                style.ItemInnerSpacing.x - style.ItemSpacing.x -
                                                ImGui::CalcTextSize("(Moderate)").x));
    if (ImGui::SliderFloat("Intensity", &intensity, 0.0f, 1.0f, "%.2f")) {
        w.transitioning = false;
        // Both values move together, so there is no difference left for the weather to drift
        // across.
        w.intensity = w.target_intensity = intensity;
        w.adjust_particle_count();
    }
    ImGui::SameLine();
    ImGui::TextDisabled("(%s)", w.intensity < 0.35f ? "Light" : w.intensity < 0.65f ? "Moderate" : "Heavy");
    if (ImGui::Checkbox("Auto-cycle", &w.auto_cycle) && ui_style::ui_sound_fn)
        ui_style::ui_sound_fn("tick");

    ImGui::Separator();
    ImGui::TextColored(ui_style::COL_GOLD, "EFFECTS");
    if (ImGui::Button("Strike!")) {
        // When the chosen thunder has no spikes to light it, one full flash is forced at once so
        // that the strike can still be seen.
        if (queue_strike(env.thunder_queue, env.flash_queue, env.next_thunder_ms, env.thunder_spikes,
                         g.frame.frame_ticks))
            w.force_thunder_flash(1.0f, false);
    }
    // The readouts wrap at the window's edge: the light line is wider than the window.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("Sun elev %.2f", static_cast<double>(env.sun_height));
    // Shows the value run_thunder read, before any flash forced in that frame.
    ImGui::TextDisabled("Flash    %.3f", static_cast<double>(env.prev_flash));
    ImGui::TextDisabled("Heat haze %.4f", static_cast<double>(w.heat_haze()));
    ImGui::TextDisabled("Intensity %.2f", static_cast<double>(w.intensity));
    ImGui::TextDisabled("Biome     %d", static_cast<int>(w.biome));
    ImGui::Separator();
    ImGui::TextDisabled("Shadow %.2f | Fog %.4f | Clouds %.2f", static_cast<double>(env.light.shadow_intensity),
                        static_cast<double>(env.light.fog_density), static_cast<double>(env.light.cloud_strength));
    const int b = static_cast<int>(w.biome);
    // The range check keeps a biome value outside the table from reading past the names.
    ImGui::TextDisabled("Biome: %s", b >= 0 && b < 10 ? BIOME_NAMES[b] : "?");
    ImGui::PopTextWrapPos();
    ImGui::End();
}
