// Day and night, weather and ambience without a window: the colours of the hour, the clock,
// the sun, shadow and night factors, the fog blend, the ambience choice, thunder, flashes and
// owls on an injected clock, the god rays, and the whole environment step over a game state.
#include "app/world/environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

constexpr float EPS = 1e-4f;

// Compares three consecutive floats within EPS. It serves for directions as well as colours, so
// got must point to at least three values.
void expect_rgb(const float* got, float r, float g, float b, const std::string& what)
{
    EXPECT_NEAR(got[0], r, EPS) << what;
    EXPECT_NEAR(got[1], g, EPS) << what;
    EXPECT_NEAR(got[2], b, EPS) << what;
}

// ---------------------------------------------------------------------------------------------
// Colours of the hour, clock and sun
// ---------------------------------------------------------------------------------------------

TEST(DayNightCycle, InterpolatesEachTableBetweenTheKeysAroundTheHour)
{
    using Fn = void (*)(float, float*);
    // Each row names a table, an hour and the colour expected there. Hour 24 must give the same
    // ambient as hour 0, or the light would jump at midnight. The diffuse row at 18.5 and the one
    // at 1.5 fall between keys and check blended values.
    struct Case {
        const char* table;
        Fn fn;
        float hour;
        float r, g, b;
    };
    // clang-format off
    const Case cases[] = {
        {"ambient", DayNightCycle::get_ambient,   0.0f,  0.18f,  0.18f,  0.32f},
        {"ambient", DayNightCycle::get_ambient,   6.0f,  0.28f,  0.21f,  0.18f},  // a key ends its segment
        {"ambient", DayNightCycle::get_ambient,  10.25f, 0.38f,  0.38f,  0.375f}, // halfway 8.5 .. 12
        {"ambient", DayNightCycle::get_ambient,  24.0f,  0.18f,  0.18f,  0.32f},
        {"diffuse", DayNightCycle::get_diffuse,  12.0f,  1.00f,  0.96f,  0.88f},
        {"diffuse", DayNightCycle::get_diffuse,  18.5f,  0.435f, 0.27f,  0.18f},
        {"diffuse", DayNightCycle::get_diffuse,   1.5f,  0.105f, 0.105f, 0.195f},
        {"sky",     DayNightCycle::get_sky_color, 5.8f,  0.20f,  0.09f,  0.06f},  // the sky's own hours
        {"sky",     DayNightCycle::get_sky_color, 6.15f, 0.42f,  0.205f, 0.08f},
        {"sky",     DayNightCycle::get_sky_color, 21.0f, 0.0142857f, 0.0117143f, 0.0475714f},
    };
    // clang-format on
    for (const Case& c : cases) {
        float out[3];
        c.fn(c.hour, out);
        expect_rgb(out, c.r, c.g, c.b, std::string(c.table) + " at " + std::to_string(c.hour));
    }
}

TEST(EnvironmentClock, AdvancesByTheRateAndWrapsOnce)
{
    // The rate is in game hours per real second and the step in milliseconds. For the midnight
    // row, 23.999 + 1/60 = 24.015667, and taking 24 off leaves 0.015667. A step of 0 ms leaves the
    // hour alone.
    struct Case {
        float t, rate, ms, want;
    };
    const Case cases[] = {
        {10.0f, 1.0f / 3600, 1000, 10.0f + 1.0f / 3600}, // real time
        {10.0f, 1.0f / 60, 1000, 10.0f + 1.0f / 60},     // the debug speed 1: a game minute per second
        {23.999f, 1.0f / 60, 1000, 0.015667f},           // past midnight: 24 subtracted
        {5.0f, 1.0f / 3600, 0, 5.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(advance_clock(c.t, c.rate, c.ms), c.want, 1e-5f) << c.t << " + " << c.ms << " ms";
}

TEST(EnvironmentSun, DirectionAndHeightByDayAndByNight)
{
    // Day runs from 5.5 to 18.5, thirteen hours mapped to half a circle. At 9:00 the angle is 3.5
    // / 13 * pi = 0.846, its sine 0.7485 is the sun height, and 0.95 times that is the elevation.
    // At sunrise the elevation would be 0 and is raised to 0.25. At night the height is 0 while
    // the direction follows the moon.
    struct Case {
        float t;
        float x, y, z;
        float height;
    };
    // clang-format off
    const Case cases[] = {
        {12.0f,  0.0f,              std::sin(0.95f), std::cos(0.95f), 1.0f},  // noon: elevation 0.95
        {5.5f,   std::cos(0.25f),   std::sin(0.25f), 0.0f,            0.0f},  // sunrise: the 0.25 floor
        {18.5f, -std::cos(0.25f),   std::sin(0.25f), 0.0f,            0.0f},
        {0.0f,   0.0f,              std::sin(0.45f), std::cos(0.45f), 0.0f},  // the moon at its top
        {9.0f,   std::cos(3.5f / 13 * 3.14159265f) * std::cos(0.95f * std::sin(3.5f / 13 * 3.14159265f)),
                 std::sin(0.95f * std::sin(3.5f / 13 * 3.14159265f)),
                 std::sin(3.5f / 13 * 3.14159265f) * std::cos(0.95f * std::sin(3.5f / 13 * 3.14159265f)),
                 std::sin(3.5f / 13 * 3.14159265f)},
    };
    // clang-format on
    for (const Case& c : cases) {
        float d[3];
        sun_direction(c.t, d);
        expect_rgb(d, c.x, c.y, c.z, "sun at " + std::to_string(c.t));
        EXPECT_NEAR(sun_height_at(c.t), c.height, EPS) << c.t;
    }
    // Always a unit vector above the horizon.
    for (float t = 0; t < 24; t += 0.25f) {
        float d[3];
        sun_direction(t, d);
        EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, EPS) << t;
        // The lowest elevation in the table is 0.25, whose sine is 0.247, so 0.19 leaves some
        // room. A direction near the horizon would give a very flat light.
        EXPECT_GT(d[1], 0.19f) << t;
    }
}

TEST(EnvironmentShadow, ShadowStrengthAndNightFactorOverTheDay)
{
    // m is the night factor: 1 leaves the light alone, less dims it and more brightens it. By day
    // it is 1 whatever the darkness setting is, deep at night it equals the setting, and around
    // sunrise it blends. At 6:00 a setting of 0.5 has only risen to 0.551. The moon's shadow peaks
    // at 0.18 and is at half of that at 5:00 and 19:00.
    struct Case {
        float t, darkness;
        bool weather;
        float shadow, m;
    };
    // clang-format off
    const Case cases[] = {
        {12.0f, 1.0f, false, 1.0f,      1.0f},      // noon: full shadow, no dimming
        {23.0f, 0.5f, true,  0.0f,      0.5f},      // weather at night: no shadow
        { 4.0f, 1.0f, false, 0.18f,     1.0f},      // moon shadow
        { 5.0f, 1.0f, false, 0.09f,     1.0f},      // fading before sunrise
        {19.0f, 0.7f, false, 0.09f,     0.7f},      // rising after sunset
        {20.0f, 1.0f, false, 0.18f,     1.0f},
        { 6.0f, 0.5f, false, 0.0f,      0.551339f}, // sun too low for shadows; night factor blending
        { 7.0f, 0.5f, false, 0.221867f, 1.0f},      // smoothstep of the height
        { 5.6f, 2.0f, false, 0.0f,      2.0f},      // brighter nights: m above 1
    };
    // clang-format on
    for (const Case& c : cases) {
        // The height is taken from the same hour, as the two arguments have to agree: the hour
        // drives the moon's fading, the height the daytime shadow.
        const ShadowNight r = shadow_and_night(c.t, sun_height_at(c.t), c.darkness, c.weather);
        EXPECT_NEAR(r.shadow_intensity, c.shadow, EPS) << c.t;
        EXPECT_NEAR(r.night_factor, c.m, EPS) << c.t;
    }
}

// ---------------------------------------------------------------------------------------------
// Fog and light adjustments
// ---------------------------------------------------------------------------------------------

TEST(EnvironmentFog, WeatherFogBlendsWithTheMapsEntry)
{
    FogTable::Entry red;
    red.near = 0.2f, red.far = 0.8f, red.r = 1, red.g = 0, red.b = 0, red.a = 1, red.factor = 10;
    // The same entry with factor 0 must behave exactly like having no entry, distances included.
    FogTable::Entry none = red;
    none.factor = 0;
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    // The entry alone gives density 0.015 and distances 0.2 * 500 = 100 and 0.8 * 500 = 400. Mixed
    // with weather at 0.005, its colour weighs 0.015 / 0.020 = 0.75, so red is 0.75 * 1 + 0.25 *
    // 0.5 = 0.875, while the density stays at the larger 0.015. A multiplier of 2 doubles the
    // density and halves the distances. With 0 the distances are 100 / 0.01 and 400 / 0.01, large
    // but finite.
    struct Case {
        const char* what;
        float weather_density;
        const FogTable::Entry* entry;
        float multiplier;
        float density, r, g, b, near_dist, far_dist;
    };
    // clang-format off
    const Case cases[] = {
        {"weather only",        0.005f, nullptr, 1, 0.005f, 0.5f,   0.5f,   0.5f,   0,     0},
        {"entry without fog",   0.005f, &none,   1, 0.005f, 0.5f,   0.5f,   0.5f,   0,     0},
        {"both, by weight",     0.005f, &red,    1, 0.015f, 0.875f, 0.125f, 0.125f, 100,   400},
        {"double fog",          0.005f, &red,    2, 0.03f,  0.875f, 0.125f, 0.125f, 50,    200},
        {"map only",            0.0f,   &red,    1, 0.015f, 1.0f,   0.0f,   0.0f,   100,   400},
        {"fog off",             0.005f, &red,    0, 0.0f,   0.5f,   0.5f,   0.5f,   10000, 40000},
    };
    // clang-format on
    for (const Case& c : cases) {
        const FogBlend f = blend_fog(c.weather_density, grey, c.entry, c.multiplier);
        EXPECT_NEAR(f.density, c.density, 1e-6f) << c.what;
        expect_rgb(f.color, c.r, c.g, c.b, c.what);
        EXPECT_NEAR(f.near_dist, c.near_dist, 1e-2f) << c.what;
        EXPECT_NEAR(f.far_dist, c.far_dist, 1e-2f) << c.what;
    }
}

TEST(EnvironmentLight, WeatherFlashAndNightAdjustTheLight)
{
    EXPECT_FLOAT_EQ(night_dim_of(1.0f), 1.0f);
    // Below 1 the factor is raised to the power 0.6, so 0.5 dims only to about 0.66. From 1
    // upwards it passes unchanged.
    EXPECT_NEAR(night_dim_of(0.5f), std::pow(0.5f, 0.6f), EPS);
    EXPECT_FLOAT_EQ(night_dim_of(1.5f), 1.5f);

    // Returns a fresh light for each adjustment, since the functions under test change their
    // argument in place and one effect would leak into the next check.
    auto base = [] {
        LightParams l;
        for (int c = 0; c < 3; ++c)
            l.ambient[c] = 0.5f, l.diffuse[c] = 0.9f;
        l.shadow_intensity = 1;
        return l;
    };
    LightParams rain = base();
    // At intensity 0.5 the rain multiplies red by 0.9, green by 0.918 and blue by 0.936, so the
    // light becomes both darker and cooler.
    apply_weather_tint(rain, WeatherRenderer::Rain, 0.5f);
    expect_rgb(rain.ambient, 0.45f, 0.459f, 0.468f, "rain tint");
    EXPECT_NEAR(rain.shadow_intensity, 0.45f, EPS);
    LightParams volcano = base();
    apply_weather_tint(volcano, WeatherRenderer::Volcano, 0.5f);
    EXPECT_NEAR(volcano.shadow_intensity, 1.0f, EPS) << "only rain, snow and sandstorm weaken shadows";
    LightParams faint = base();
    apply_weather_tint(faint, WeatherRenderer::Snow, 0.0005f);
    expect_rgb(faint.ambient, 0.5f, 0.5f, 0.5f, "intensity at or below 0.001 changes nothing");

    LightParams flash = base();
    // A flash of 0.5 adds 0.35 to the ambient light. The diffuse light starts at 0.9 and is
    // stopped at 1.
    apply_flash(flash, 0.5f);
    expect_rgb(flash.ambient, 0.85f, 0.85f, 0.85f, "flash ambient");
    expect_rgb(flash.diffuse, 1.0f, 1.0f, 1.0f, "flash diffuse capped at 1");

    LightParams night = base();
    apply_night_factor(night, 0.5f);
    // Blue is scaled by 0.5 to the power 0.4, about 0.76, while red and green are halved. Dark
    // nights therefore turn bluish. Above 1, as in the bright case below, all three channels are
    // multiplied alike.
    const float blue = std::pow(0.5f, 0.4f);
    expect_rgb(night.ambient, 0.25f, 0.25f, 0.5f * blue, "night ambient");
    expect_rgb(night.diffuse, 0.45f, 0.45f, 0.9f * blue, "night diffuse");
    LightParams bright = base();
    apply_night_factor(bright, 1.5f);
    expect_rgb(bright.ambient, 0.75f, 0.75f, 0.75f, "bright night");

    EXPECT_NEAR(cloud_strength_of(WeatherRenderer::Rain, 0.5f), 0.65f, EPS);
    EXPECT_NEAR(cloud_strength_of(WeatherRenderer::Snow, 1.0f), 0.55f, EPS);
    // Clear weather with high intensity still brings clouds, 0.85 at full strength, but its
    // weather amount below is 0. For rain at 0.5 the two functions agree on 0.65.
    EXPECT_NEAR(cloud_strength_of(WeatherRenderer::Clear, 1.0f), 0.85f, EPS);
    EXPECT_NEAR(cloud_strength_of(WeatherRenderer::Clear, 0.1f), 0.0f, EPS);
    EXPECT_NEAR(cloud_strength_of(WeatherRenderer::Ash, 1.0f), 0.0f, EPS);
    EXPECT_NEAR(weather_amount_of(WeatherRenderer::Clear, 1.0f), 0.0f, EPS);
    EXPECT_NEAR(weather_amount_of(WeatherRenderer::Rain, 0.5f), 0.65f, EPS);
    EXPECT_NEAR(weather_amount_of(WeatherRenderer::Sandstorm, 1.0f), 0.5f, EPS);
}

// ---------------------------------------------------------------------------------------------
// Ambience
// ---------------------------------------------------------------------------------------------

TEST(EnvironmentAmbience, ChoosesTheWeatherLoopAndTheOneAmbientLoop)
{
    using W = WeatherRenderer;
    // An empty path with volume 0 means that no loop plays. Weather that counts as loud lowers the
    // ambient loop by half its intensity: crickets in rain at 0.5 play at 0.7 * 0.75 = 0.525, and
    // the cold loop in full snow at 0.25 * 0.5 = 0.125. The crickets do not depend on the sounds
    // flag, and a desert keeps its own loop at night. Town wins over both the biome and the
    // dungeon flag.
    struct Case {
        const char* what;
        int32_t type;
        float intensity, hour;
        int32_t biome;
        bool dungeon, town, sounds;
        const char* weather;
        float weather_volume;
        const char* ambient;
        float ambient_volume;
    };
    // clang-format off
    const Case cases[] = {
        {"rainy night",       W::Rain,      0.5f, 23, W::Temperate,  false, false, true,  "assets/audio/weather/rain.mp3",      0.45f, "assets/audio/night/crickets.mp3",   0.525f},
        {"rainy dungeon",     W::Rain,      0.5f, 23, W::Temperate,  true,  false, true,  "assets/audio/weather/rain.mp3",      0.45f, "",                                  0},
        {"clear noon",        W::Clear,     0.0f, 12, W::Temperate,  false, false, true,  "",                                   0,     "assets/audio/ambient/temperate.wav", 0.25f},
        {"town",              W::Clear,     0.0f, 12, W::Desert,     false, true,  true,  "",                                   0,     "assets/audio/ambient/town.mp3",     0.2f},
        {"town dungeon",      W::Clear,     0.0f, 12, W::Desert,     true,  true,  true,  "",                                   0,     "assets/audio/ambient/town.mp3",     0.2f},
        {"heavy snow",        W::Snow,      1.0f, 12, W::Cold,       false, false, true,  "assets/audio/weather/wind.mp3",      0.45f, "assets/audio/ambient/cold.wav",     0.125f},
        {"sandstorm",         W::Sandstorm, 1.0f, 12, W::Desert,     false, false, true,  "assets/audio/weather/sandstorm.mp3", 0.6f,  "assets/audio/ambient/desert.wav",   0.125f},
        {"desert night",      W::Clear,     0.0f, 2,  W::Desert,     false, false, true,  "",                                   0,     "assets/audio/ambient/desert.wav",   0.25f},
        {"crickets, no sets", W::Clear,     0.0f, 2,  W::Tropical,   false, false, false, "",                                   0,     "assets/audio/night/crickets.mp3",   0.7f},
        {"ambience off",      W::Clear,     0.0f, 12, W::Tropical,   false, false, false, "",                                   0,     "",                                  0},
        {"heavy ash",         W::Ash,       1.0f, 12, W::VolcanicFallout, false, false, true, "",                               0,     "assets/audio/ambient/volcanic.wav", 0.125f},
        {"indoor",            W::Clear,     0.0f, 12, W::Indoor,     false, false, true,  "",                                   0,     "",                                  0},
        {"unknown biome",     W::Clear,     0.0f, 12, 42,            false, false, true,  "",                                   0,     "",                                  0},
    };
    // clang-format on
    for (const Case& c : cases) {
        AmbienceInputs in;
        in.weather_type = c.type;
        in.intensity = c.intensity;
        in.time_of_day = c.hour;
        // Derived from the hour, so that no row can describe an impossible sky such as a high sun
        // at 23:00.
        in.sun_height = sun_height_at(c.hour);
        in.biome = c.biome;
        in.dungeon = c.dungeon;
        in.town = c.town;
        in.ambient_sounds = c.sounds;
        const AmbienceChoice got = choose_ambience(in);
        EXPECT_EQ(got.weather_path, c.weather) << c.what;
        EXPECT_NEAR(got.weather_volume, c.weather_volume, EPS) << c.what;
        EXPECT_EQ(got.ambient_path, c.ambient) << c.what;
        EXPECT_NEAR(got.ambient_volume, c.ambient_volume, EPS) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Thunder, flashes and owls on an injected clock
// ---------------------------------------------------------------------------------------------

TEST(EnvironmentThunder, ARisingFlashQueuesThunderAndItsSpikesOncePerWindow)
{
    std::array<ThunderSpikes, 5> spikes;
    // Sounds are numbered from 1, so index 2 belongs to sound 3. Each spike is an offset in
    // seconds from the start and a flash strength.
    spikes[2] = {{0.1f, 0.9f}, {0.5f, 1.0f}};
    std::vector<PendingThunder> thunders;
    std::vector<PendingFlash> flashes;
    uint32_t next = 0;

    // Not rising, or too weak: nothing.
    EXPECT_FALSE(schedule_thunder(thunders, flashes, next, spikes, 0.6f, 0.2f, 1000, 7, 0.5f));
    EXPECT_FALSE(schedule_thunder(thunders, flashes, next, spikes, 0.5f, 0.0f, 1000, 7, 0.5f));

    // World time 7 ms picks sound 3; delay 0.3 + 1.2 * 0.5 + 0.3 * 3 / 5 = 1.08 s.
    ASSERT_TRUE(schedule_thunder(thunders, flashes, next, spikes, 0.6f, 0.05f, 1000, 7, 0.5f));
    ASSERT_EQ(thunders.size(), 1u);
    EXPECT_EQ(thunders[0].due, 2080u);
    EXPECT_EQ(thunders[0].sound, 3);
    EXPECT_NEAR(thunders[0].volume, 0.4f, EPS);
    ASSERT_EQ(flashes.size(), 2u);
    EXPECT_EQ(flashes[0].due, 1100u);
    EXPECT_NEAR(flashes[0].strength, 0.9f, EPS);
    EXPECT_EQ(flashes[1].due, 1500u);
    EXPECT_EQ(next, 4080u);

    // A second flash before due + 2000 ms schedules nothing; from then on it may.
    EXPECT_FALSE(schedule_thunder(thunders, flashes, next, spikes, 0.9f, 0.0f, 4079, 0, 1.0f));
    ASSERT_TRUE(schedule_thunder(thunders, flashes, next, spikes, 0.9f, 0.0f, 4080, 0, 1.0f));
    EXPECT_EQ(thunders.back().sound, 1);
    EXPECT_EQ(thunders.back().due, 4080u + 360u) << "full intensity: 0.3 + 0.3 / 5 s";
    EXPECT_EQ(flashes.size(), 2u) << "sound 1 has no spikes: no flash";

    // Due entries leave in order, the clock read per entry.
    std::vector<PendingThunder> queue = {{100, 1, 0}, {500, 2, 0}, {900, 3, 0}};
    // The clock moves on by 100 with each reading: 450 releases the entry due at 100, 550 the one
    // due at 500, and 650 leaves the one due at 900. With a single reading of 450 the second entry
    // would have stayed.
    uint32_t now = 450;
    const auto due = take_due(queue, [&] {
        const uint32_t t = now;
        now += 100;
        return t;
    });
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].sound, 1);
    EXPECT_EQ(due[1].sound, 2);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].sound, 3);
    // This queue is not sorted by time. At 200 the first entry must stay while the one behind it
    // leaves, so the scan may not stop at the first entry that is not due.
    std::vector<PendingFlash> fq = {{300, 1}, {100, 0.5f}};
    const auto fired = take_due(fq, [] { return 200u; });
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_NEAR(fired[0].strength, 0.5f, EPS);
    EXPECT_EQ(fq.size(), 1u);
}

TEST(EnvironmentThunder, TheStrikeButtonQueuesThunderAndFlashesOrOneFlashAtOnce)
{
    std::array<ThunderSpikes, 5> spikes;
    spikes[1] = {{0.25f, 0.7f}};
    std::vector<PendingThunder> thunders;
    std::vector<PendingFlash> flashes;
    uint32_t next = 0;
    // The sound is 1003 mod 5 + 1 = 4. True tells the caller that no flash was queued and that it
    // should flash at once. The thunder follows 400 ms later, and the next natural one is held
    // back until 1003 + 2500 = 3503.
    EXPECT_TRUE(queue_strike(thunders, flashes, next, spikes, 1003)) << "sound 4 has no spikes";
    ASSERT_EQ(thunders.size(), 1u);
    EXPECT_EQ(thunders[0].sound, 4);
    EXPECT_EQ(thunders[0].due, 1403u);
    EXPECT_NEAR(thunders[0].volume, 0.3f, EPS);
    EXPECT_TRUE(flashes.empty());
    EXPECT_EQ(next, 3503u);
    // 2001 mod 5 + 1 = 2, whose spikes are at index 1, and 0.25 s later is 2251. The call comes
    // before next (3503) and still queues, so the button does not wait for the window.
    EXPECT_FALSE(queue_strike(thunders, flashes, next, spikes, 2001));
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_EQ(flashes[0].due, 2251u);
}

TEST(EnvironmentOwls, CallAtNightOnQuietWoodedMapsOnlyAndWaitBetweenCalls)
{
    using W = WeatherRenderer;
    // Sound 0 means no call, and then the next time comes back unchanged. After a call the wait is
    // 20 s plus the spread: 30000 + 20000 + 70 = 50070. Rain is accepted at 0.3 and refused at
    // 0.4, while snow is refused even at 0.1.
    struct Case {
        const char* what;
        int32_t type;
        float intensity;
        bool dungeon, sun_down;
        int32_t biome;
        uint32_t now, next;
        int32_t sound;
        uint32_t want_next;
    };
    // clang-format off
    const Case cases[] = {
        {"clear night",  W::Clear, 0.0f, false, true,  W::Temperate,  30000, 0,     2, 50070},
        {"light rain",   W::Rain,  0.3f, false, true,  W::Cold,       30000, 0,     2, 50070},
        {"heavier rain", W::Rain,  0.4f, false, true,  W::Cold,       30000, 0,     0, 0},
        {"snow",         W::Snow,  0.1f, false, true,  W::Rainforest, 30000, 0,     0, 0},
        {"dungeon",      W::Clear, 0.0f, true,  true,  W::Temperate,  30000, 0,     0, 0},
        {"daytime",      W::Clear, 0.0f, false, false, W::Temperate,  30000, 0,     0, 0},
        {"desert",       W::Clear, 0.0f, false, true,  W::Desert,     30000, 0,     0, 0},
        {"too soon",     W::Clear, 0.0f, false, true,  W::Temperate,  30000, 30001, 0, 30001},
    };
    // clang-format on
    for (const Case& c : cases) {
        OwlInputs in;
        in.weather_type = c.type;
        in.intensity = c.intensity;
        in.dungeon = c.dungeon;
        // Passed in directly and not derived from an hour, so each row can switch the night on or
        // off by itself.
        in.sun_down = c.sun_down;
        in.biome = c.biome;
        in.now = c.now;
        in.next_owl_ms = c.next;
        in.world_time_ms = 10.0f; // sound 10 mod 3 + 1; spread 70 ms
        const OwlCall call = owl_call(in);
        EXPECT_EQ(call.sound, c.sound) << c.what;
        EXPECT_EQ(call.next_owl_ms, c.want_next) << c.what;
    }
}

TEST(EnvironmentGodRays, StrengthScreenPointAndColourByTheHour)
{
    // With an identity matrix the sun's direction reaches the screen without any camera, so the
    // expected points depend on the hour alone.
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // In the first three rows the rays are off, and the result keeps the screen centre and red at
    // 1. At noon and at 6:00 the point lies 0.8 from the centre (0.5, 0.5): noon gives 0.5 + 0.8 =
    // 1.3 straight up, and the morning offsets 0.7748 and 0.1993 have the same length. A sun
    // outside the view is thus held at that distance.
    struct Case {
        const char* what;
        bool enabled, fixed;
        int32_t type;
        float t;
        float strength, sx, sy, red;
    };
    // clang-format off
    const Case cases[] = {
        {"off",          false, false, WeatherRenderer::Clear, 12,  0.0f,      0.5f, 0.5f, 1.0f},
        {"fixed light",  true,  true,  WeatherRenderer::Clear, 12,  0.0f,      0.5f, 0.5f, 1.0f},
        {"rain",         true,  false, WeatherRenderer::Rain,  12,  0.0f,      0.5f, 0.5f, 1.0f},
        {"noon",         true,  false, WeatherRenderer::Clear, 12,  0.15f,     0.5f, 1.3f, 1.0f},
        {"low morning",  true,  false, WeatherRenderer::Clear, 6,   0.519095f, 1.2748f, 0.6993f, 1.0f},
        {"after sunset", true,  false, WeatherRenderer::Clear, 19,  0.1f,      0.0f, 0.0f, 0.55f},
        {"deep night",   true,  false, WeatherRenderer::Clear, 2,   0.2f,      0.0f, 0.0f, 0.55f},
    };
    // clang-format on
    for (const Case& c : cases) {
        const GodRays r = god_rays(c.enabled, c.fixed, c.type, c.t, sun_height_at(c.t), identity);
        EXPECT_NEAR(r.strength, c.strength, EPS) << c.what;
        EXPECT_NEAR(r.color[0], c.red, EPS) << c.what;
        // A zero in sx marks the night rows, whose screen point is not checked.
        if (c.sx > 0.0f) {
            EXPECT_NEAR(r.screen[0], c.sx, 0.01f) << c.what;
            EXPECT_NEAR(r.screen[1], c.sy, 0.01f) << c.what;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The whole step over a game state
// ---------------------------------------------------------------------------------------------

class EnvironmentStep : public ::testing::Test {
  protected:
    // Starts every test with a new game on a temperate map in clear weather. The automatic weather
    // cycle is switched off and the weather set last, so whatever the map change chose cannot
    // affect the expected numbers.
    void SetUp() override
    {
        g = std::make_unique<Game>();
        g->env.weather.on_map_change(WeatherRenderer::Temperate);
        g->env.weather.auto_cycle = false;
        set_weather(WeatherRenderer::Clear, 0.0f);
    }
    // Sets the current and the target values alike and ends any transition, or the next update
    // would drift away from the requested weather. The derived values are then computed again,
    // because writing the fields by hand does not refresh them.
    void set_weather(WeatherRenderer::Type type, float intensity)
    {
        WeatherRenderer& w = g->env.weather;
        w.type = w.next_type = type;
        w.intensity = w.target_intensity = intensity;
        w.transitioning = false;
        w.compute_weather_params();
    }
    // Sets the hour, runs one update and returns the light it produced. The update changes the
    // light in place, so the direction set here survives only where the map's own light is kept.
    LightParams step(float hour, const EnvironmentFrame& frame = {})
    {
        g->env.time_of_day = hour;
        LightParams light; // the template: the map's own light
        light.light_dir[0] = 0.3f, light.light_dir[1] = 0.9f, light.light_dir[2] = 0.3f;
        update_environment(*g, light, frame);
        return light;
    }
    std::unique_ptr<Game> g;
};

TEST_F(EnvironmentStep, NoonOnADayMapHasTheHoursLightAndFullShadow)
{
    const LightParams l = step(12.0f);
    expect_rgb(l.ambient, 0.42f, 0.42f, 0.40f, "ambient");
    expect_rgb(l.diffuse, 1.0f, 0.96f, 0.88f, "diffuse");
    expect_rgb(l.light_dir, 0.0f, std::sin(0.95f), std::cos(0.95f), "the sun");
    EXPECT_NEAR(l.shadow_intensity, 1.0f, EPS);
    // By day nothing is dimmed, so the clear colour and the sky checked below are the plain table
    // values.
    EXPECT_FLOAT_EQ(g->env.night_dim, 1.0f);
    expect_rgb(g->env.clear_color, 0, 0, 0, "clear colour");
    expect_rgb(g->env.sky_color, 0.26f, 0.49f, 1.0f, "sky");
    EXPECT_NEAR(g->env.light.shadow_intensity, 1.0f, EPS) << "the debug window's copy";
}

TEST_F(EnvironmentStep, DarkerNightsDimTheLightTheSkyAndTheFog)
{
    // Halves red and green of the midnight tables: ambient 0.18 becomes 0.09 and diffuse 0.11
    // becomes 0.055. Blue falls less, through the power 0.4. The sky, the fog and the particles
    // use the milder dimming with the power 0.6, about 0.66.
    g->settings.night_darkness = 0.5f;
    const LightParams l = step(0.0f);
    const float blue = std::pow(0.5f, 0.4f);
    const float dim = std::pow(0.5f, 0.6f);
    expect_rgb(l.ambient, 0.09f, 0.09f, 0.32f * blue, "ambient");
    expect_rgb(l.diffuse, 0.055f, 0.055f, 0.2f * blue, "diffuse");
    EXPECT_NEAR(g->env.night_dim, dim, EPS);
    expect_rgb(g->env.clear_color, 0.01f * dim, 0.01f * dim, 0.045f * dim, "clear colour");
    // Read after the step: the weather keeps its undimmed fog colour, and only the copy in the
    // light is multiplied. Dimming the weather's own colour would darken it again with every
    // frame.
    const float* wc = g->env.weather.fog_color;
    expect_rgb(l.fog_color, wc[0] * dim, wc[1] * dim, wc[2] * dim, "fog colour");
    EXPECT_NEAR(g->env.weather.light, dim, EPS) << "the weather particles dim too";
}

TEST_F(EnvironmentStep, RainAtElevenAtNightDropsShadowsAndDimsTheEnvironment)
{
    set_weather(WeatherRenderer::Rain, 0.5f);
    const LightParams l = step(23.0f);
    EXPECT_NEAR(l.shadow_intensity, 0.0f, EPS);
    expect_rgb(l.env_light, 0.775f, 0.775f, 0.775f, "env light");
    EXPECT_NEAR(g->env.weather_amount, 0.65f, EPS);
    EXPECT_NEAR(l.cloud_strength, 0.65f, EPS);
    float ambient[3];
    DayNightCycle::get_ambient(23.0f, ambient);
    // The tint factors are those of rain at 0.5. No night factor appears here, since the default
    // darkness setting leaves the night colours as they are.
    expect_rgb(l.ambient, ambient[0] * 0.9f, ambient[1] * 0.918f, ambient[2] * 0.936f, "rain-tinted ambient");
}

TEST_F(EnvironmentStep, FixedLightMapsKeepTheMapLightAndWaitWithServerWeather)
{
    g->net = std::make_unique<KeshNet>();
    // A reference into the game's network state, so the checks below see the update clear
    // weather_active itself.
    Environment& e = g->net->environment_;
    e.weather_active = true;
    e.weather_type = WeatherRenderer::Snow;
    // The first parameter is the intensity; the other two end up as the wind along x and z.
    e.weather_params[0] = 0.8f;
    e.weather_params[1] = 1.0f;
    e.weather_params[2] = 2.0f;
    g->settings.dungeon_darkness = 0.5f;

    EnvironmentFrame dungeon;
    dungeon.fixed_light = true;
    dungeon.dungeon = true;
    // The first step runs on a dungeon map with fixed light. The hour has no effect there: the
    // direction stays as given, shadows and fog are zero, and the dungeon setting becomes the
    // environment light.
    const LightParams l = step(12.0f, dungeon);
    expect_rgb(l.light_dir, 0.3f, 0.9f, 0.3f, "the map's light direction");
    expect_rgb(l.env_light, 0.5f, 0.5f, 0.5f, "dungeon darkness");
    EXPECT_FLOAT_EQ(l.shadow_intensity, 0.0f);
    EXPECT_FLOAT_EQ(l.fog_density, 0.0f);
    expect_rgb(g->env.sun_dir, 0, 1, 0, "no sun");
    EXPECT_FLOAT_EQ(g->env.sun_height, 0.0f);
    EXPECT_TRUE(e.weather_active) << "the server's weather waits for a day-cycle map";
    EXPECT_EQ(g->env.weather.type, WeatherRenderer::Clear);

    // The same game now gets an ordinary frame, as after a warp to a map with a day cycle. The
    // waiting weather is taken over once and its flag cleared. It starts at full intensity,
    // without a transition, and with its particles already present.
    step(12.0f);
    EXPECT_FALSE(e.weather_active);
    const WeatherRenderer& w = g->env.weather;
    EXPECT_EQ(w.type, WeatherRenderer::Snow);
    EXPECT_NEAR(w.intensity, 0.8f, EPS);
    EXPECT_NEAR(w.target_intensity, 0.8f, EPS);
    EXPECT_FALSE(w.auto_cycle);
    EXPECT_FALSE(w.transitioning);
    EXPECT_NEAR(w.wind[0], 1.0f, EPS);
    EXPECT_NEAR(w.wind[2], 2.0f, EPS);
    EXPECT_GT(w.particles.size(), 0u);
}

TEST_F(EnvironmentStep, TheServersTimeSetsTheHourAndResetsTheSpeed)
{
    g->net = std::make_unique<KeshNet>();
    g->net->environment_.time_valid = true;
    // This hour must replace the 3.0 set below, and the message is used up by clearing time_valid.
    g->net->environment_.hour = 18.25f;
    g->env.clock_rate = 4.0f / 60; // the debug speed at 4x
    g->env.time_of_day = 3.0f;
    LightParams light;
    EnvironmentFrame frame;
    // 900 seconds at the real-time rate of 1 / 3600 are 0.25 hours, so 18.25 becomes 18.5. At the
    // old debug rate they would be 60 hours, so the speed has to be reset before the clock
    // advances within the same step.
    frame.frame_ms = 3600.0f * 1000.0f / 4.0f; // a quarter of an hour of real time
    update_environment(*g, light, frame);
    EXPECT_FALSE(g->net->environment_.time_valid);
    EXPECT_FLOAT_EQ(g->env.clock_rate, 1.0f / 3600);
    EXPECT_NEAR(g->env.time_of_day, 18.5f, 1e-3f);
}

} // namespace
