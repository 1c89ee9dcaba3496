/*
 * Exercises the weather state machine, its particle list and its lightning by setting public
 * fields directly and stepping update by hand. Two random sources run side by side: rng_state
 * drives timers, types and intensities, and the Lcg below replays it draw for draw, while the C
 * library generator places particles and is fixed with std::srand. Expected values therefore
 * depend on the exact order of draws, so an added or reordered draw in the renderer breaks these
 * tests. The indoor table is static state shared between tests, and the test that fills it also
 * empties it.
 */
#include "render/weather_renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using W = WeatherRenderer;

// Specific rules have to win over general ones: ve_fild03 is fallout while ve_fild01 is plain
// desert, and ra_temple is cold while ra_fild01 is desert. The upper-case entries show that case
// does not matter.
TEST(WeatherBiomeTest, MapNamesClassifyByTheFirstMatchingRule)
{
    // The table belongs to the class and not to an object, so whatever is set here stays in force
    // until it is replaced.
    W::set_indoor_table({"listed_town"});
    struct Case {
        const char* name;
        W::Biome biome;
    };
    // clang-format off
    const Case cases[] = {
        {"", W::Temperate},
        {"thor_v01", W::VolcanicVent},      {"MAG_DUN01", W::VolcanicVent},
        {"ve_fild03", W::VolcanicFallout},  {"ve_fild01", W::Desert},
        {"tur_dun01", W::Rainforest},       {"tur_dun02", W::Indoor},
        {"prt_maze01", W::Temperate},       {"prt_maze1", W::Temperate},
        {"mosk_dun01", W::Temperate},       {"mosk_dun03", W::Indoor},
        {"ma_dun01", W::Tropical},
        {"iz_dun03", W::Underwater},        {"iz_dun04", W::Underwater},  {"iz_dun05", W::Indoor},
        {"1@tower", W::Indoor},             {"anthell01", W::Indoor},     {"gl_church", W::Indoor},
        {"listed_town", W::Indoor},         {"LISTED_TOWN", W::Indoor},
        {"prt_sewb1", W::Indoor},           {"some_cave", W::Indoor},
        {"xmas", W::AlwaysSnow},            {"niflxmas", W::AlwaysSnow},
        {"aldebaran", W::Cold},             {"ra_temple", W::Cold},       {"mosk_fild01", W::Cold},
        {"morocc", W::Desert},              {"ra_fild01", W::Desert},
        {"umbala", W::Rainforest},          {"lasagna", W::Rainforest},
        {"comodo", W::Tropical},            {"izlude", W::Tropical},      {"ma_zif01", W::Tropical},
        {"prontera", W::Temperate},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(W::classify_biome(c.name), c.biome) << c.name;
    // Emptying the table restores the shared state, and the check after it proves that listed_town
    // was indoor only because of its entry.
    W::set_indoor_table({});
    EXPECT_EQ(W::classify_biome("listed_town"), W::Temperate);
}

TEST(WeatherBiomeTest, HeatHazeIsSetOnlyForHotAndUnderwaterBiomes)
{
    // One object serves every case, so the haze has to follow the biome field as it stands,
    // without a map change in between.
    W w;
    const std::pair<W::Biome, float> cases[] = {{W::Desert, 0.0012f},          {W::VolcanicVent, 0.0018f},
                                                {W::VolcanicFallout, 0.0012f}, {W::Underwater, 0.0015f},
                                                {W::Temperate, 0.0f},          {W::Indoor, 0.0f}};
    for (const auto& [biome, haze] : cases) {
        w.biome = biome;
        EXPECT_FLOAT_EQ(w.heat_haze(), haze) << W::biome_name(biome);
    }
}

// The generator the state machine uses, stepped by hand.
struct Lcg {
    // Must equal the rng_state of a fresh renderer, because the map entry test compares both
    // generators from their starting values.
    uint32_t state = 0x9E3779B9u;
    float next()
    {
        // Unsigned arithmetic wraps modulo 2^32, which is part of the sequence.
        state = state * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 24, which a float holds exactly. The largest result is
        // 16777215 / 16777216, so 1.0 is never returned.
        return static_cast<float>(state >> 8) / 16777216.0f;
    }
};

TEST(WeatherStateTest, EnteringAMapDrawsTimerTypeAndIntensityInOrder)
{
    W w;
    Lcg g;
    // The draws must be taken in the renderer's order: first the jitter timer, between 20 and 60,
    // then the type, then the intensity.
    const float jitter = 20 + 40 * g.next();
    const float r = g.next();
    const float intensity = g.next();
    std::srand(1);
    w.on_map_change(W::Temperate);
    EXPECT_FLOAT_EQ(w.jitter_timer, jitter);
    // In the temperate biome a draw below 0.7 means clear weather and the rest means rain.
    EXPECT_EQ(w.type, r < 0.7f ? W::Clear : W::Rain);
    EXPECT_FLOAT_EQ(w.intensity, intensity);
    // Entering a map starts at the target, so there is nothing to ease towards.
    EXPECT_FLOAT_EQ(w.target_intensity, intensity);
    // Equal states show that entering the map took the same three draws from this generator and no
    // further ones.
    EXPECT_EQ(w.rng_state, g.state);
    EXPECT_TRUE(w.auto_cycle);
}

TEST(WeatherStateTest, AScheduledChangeFadesOutThenSwitchesForAFixedSeed)
{
    // Rainforest draws Rain for r >= 0.4: find a seed whose scheduled change is to Clear
    // while Rain shows, then follow the fade-out to the switch.
    W w;
    std::srand(7);
    w.biome = W::Rainforest;
    w.type = W::Rain;
    w.intensity = w.target_intensity = 0.8f;
    w.rebuild_particles(W::Rain);
    w.change_interval = 10;
    // Puts jitter out of reach, so that the scheduled change is the only thing drawing from
    // rng_state.
    w.jitter_timer = 1e9f;
    const float cam[3] = {0, 0, 0};
    // Find the state of the generator that makes the next change a Clear one.
    uint32_t seed = 1;
    // Skips the interval draw and tests the type draw. Seed 1 already fits: its draws are about
    // 0.236 and 0.369, and the second is below 0.4.
    for (;; ++seed) {
        Lcg g;
        g.state = seed;
        g.next(); // interval
        if (g.next() < 0.4f)
            break;
    }
    w.rng_state = seed;
    Lcg g;
    g.state = seed;
    // The new interval lies between 270 and 450. For seed 1 it is (0.75 + 0.5 * 0.236) * 360,
    // about 312.6.
    const float interval = (0.75f + 0.5f * g.next()) * 360;
    // The type draw is thrown away here, but it must be taken so that the next one is the
    // intensity.
    g.next();
    const float n = g.next();

    w.update(1.0f, cam, 10.0f); // the change is due
    EXPECT_TRUE(w.transitioning);
    EXPECT_EQ(w.next_type, W::Clear);
    EXPECT_FLOAT_EQ(w.next_intensity, n);
    // The old type stays in place while its intensity falls to zero. The drawn type and intensity
    // wait in next_type and next_intensity until the switch.
    EXPECT_FLOAT_EQ(w.target_intensity, 0.0f);
    EXPECT_FLOAT_EQ(w.change_interval, interval);
    EXPECT_EQ(w.type, W::Rain);

    // Further due changes during the fade are dropped; the fade completes.
    w.change_interval = 0.5f;
    std::vector<W::Type> seen;
    // The bound of 2000 steps, 200 seconds, turns a fade that never ends into a failed check
    // instead of a hang.
    for (int i = 0; i < 2000 && w.transitioning; ++i) {
        w.update(0.1f, cam, 1.0f);
        seen.push_back(w.type);
        if (w.transitioning) {
            ASSERT_EQ(w.next_type, W::Clear);
        }
        ASSERT_LE(w.particles.size(), static_cast<size_t>(W::particle_cap(W::Rain)));
    }
    EXPECT_FALSE(w.transitioning);
    EXPECT_EQ(w.type, W::Clear);
    EXPECT_TRUE(w.particles.empty());
}

TEST(WeatherStateTest, IndoorAndUnderwaterNeverChangeButStillEase)
{
    for (W::Biome b : {W::Indoor, W::Underwater}) {
        W w;
        w.on_map_change(b);
        EXPECT_EQ(w.type, W::Clear);
        // Read after on_map_change, since only draws made by the updates matter here.
        const uint32_t state = w.rng_state;
        w.target_intensity = 1.0f;
        w.intensity = 0.0f;
        const float cam[3] = {0, 0, 0};
        // Each update passes 100 as its third argument and the steps add up to 100 seconds, longer
        // than the 60 second maximum of a drawn jitter timer.
        for (int i = 0; i < 100; ++i)
            w.update(1.0f, cam, 100.0f);
        EXPECT_EQ(w.type, W::Clear);
        EXPECT_EQ(w.rng_state, state); // no scheduled change and no jitter drew anything
        EXPECT_FLOAT_EQ(w.intensity, 1.0f);
    }
}

TEST(WeatherParticlesTest, CountsFollowIntensityAndNeverPassTheCap)
{
    struct Case {
        W::Type type;
        float intensity;
        size_t count;
    };
    // clang-format off
    const Case cases[] = {
        {W::Rain, 0.0f, 0},    {W::Rain, 1.0f, 1500},  {W::Rain, 3.0f, 1500}, {W::Rain, -1.0f, 0},
        {W::Snow, 0.5f, 235},  {W::Sandstorm, 1.0f, 1200}, {W::Volcano, 2.0f, 350}, {W::Ash, 0.25f, 100},
        {W::Clear, 1.0f, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        W w;
        w.type = c.type;
        w.intensity = c.intensity;
        w.adjust_particle_count();
        EXPECT_EQ(w.particles.size(), c.count) << c.type << " at " << c.intensity;
        // Rebuilding a list that is already full must replace it, as appending would double the
        // count.
        w.rebuild_particles(c.type);
        EXPECT_EQ(w.particles.size(), c.count) << c.type << " at " << c.intensity;
    }
}

TEST(WeatherParticlesTest, ParticleFieldIsRepeatableFromTheCLibrarySeed)
{
    W a, b;
    a.type = b.type = W::Snow;
    a.intensity = b.intensity = 1.0f;
    std::srand(42);
    a.rebuild_particles(W::Snow);
    // The C library generator is global, so it is seeded again right before the second field is
    // built.
    std::srand(42);
    b.rebuild_particles(W::Snow);
    ASSERT_EQ(a.particles.size(), 470u);
    for (size_t i = 0; i < a.particles.size(); ++i)
        ASSERT_EQ(a.particles[i].position[0], b.particles[i].position[0]) << i;
    for (const W::Particle& p : a.particles) {
        ASSERT_GE(p.position[0], -40.0f);
        ASSERT_LE(p.position[0], 40.0f);
        ASSERT_GE(p.position[1], 0.0f);
        ASSERT_LE(p.position[1], 20.0f);
    }
}

TEST(WeatherParticlesTest, ADriftingParticleReappearsOnTheOppositeSideAtTheSameHeight)
{
    W w;
    w.type = W::Rain;
    w.intensity = 0.0f;
    w.target_intensity = 0.0f;
    w.auto_cycle = false;
    W::Particle p;
    p.position[0] = 29.9f;
    p.position[1] = 5.0f;
    p.position[2] = 0.0f;
    p.velocity[0] = 1.0f;
    // Without wind the particle moves sideways by its own velocity only: 29.9 + 1 * 0.2 = 30.1,
    // which comes back 60 lower at -29.9.
    w.wind[0] = w.wind[2] = 0;
    w.particles.push_back(p);
    // adjust_particle_count would empty the list at intensity 0: keep one particle.
    w.intensity = w.target_intensity = 1.0f / 1500.0f + 1e-6f;
    const float cam[3] = {0, 0, 0};
    w.update(0.2f, cam, 0.0f);
    // The cap of 1500 times the intensity is 1.0015, whose whole part is the one particle.
    ASSERT_EQ(w.particles.size(), 1u);
    EXPECT_NEAR(w.particles[0].position[0], -29.9f, 1e-3f);
    EXPECT_NEAR(w.particles[0].position[1], 5.0f + p.velocity[1] * 0.2f, 1e-4f);
}

TEST(WeatherThunderTest, FlashesComeOnlyInHeavyRainAfterTheTimer)
{
    const float cam[3] = {0, 0, 0};
    {
        W w;
        w.auto_cycle = false;
        w.type = W::Rain;
        // Just under the heavy rain threshold: 0.64 gives no flash and 0.65 below does. The loop
        // covers 30 seconds, several times the 5 second timer.
        w.intensity = w.target_intensity = 0.64f;
        for (int i = 0; i < 600; ++i) {
            w.update(0.05f, cam, 0.0f);
            ASSERT_EQ(w.flash, 0.0f) << i;
        }
    }
    {
        W w;
        w.auto_cycle = false;
        w.type = W::Rain;
        w.intensity = w.target_intensity = 0.65f;
        // Stays -1 if no flash comes within 20 seconds, which the lower bound below then reports.
        int first = -1;
        for (int i = 0; i < 200 && first < 0; ++i) {
            w.update(0.1f, cam, 0.0f);
            if (w.flash > 0)
                first = i;
        }
        EXPECT_GE(first, 48); // 5 s of 0.1 s steps, within float rounding
        EXPECT_LE(first, 50);
        EXPECT_GE(w.flash_count, 1);
        EXPECT_LE(w.flash_count, 3);
        // Leaving heavy rain clears the flash at the next update.
        w.type = W::Snow;
        w.update(0.1f, cam, 0.0f);
        EXPECT_EQ(w.flash, 0.0f);
        EXPECT_EQ(w.flash_count, 0);
        // The timer is full again, so rain that returns has to wait the whole 5 seconds.
        EXPECT_FLOAT_EQ(w.thunder_timer, 5.0f);
    }
    {
        // A flash under way when the map changes ends with the map: an indoor map, whose
        // weather is never updated, would keep it for good.
        W w;
        w.force_thunder_flash(0.9f, true);
        // Without a flash under way the checks after the map change would pass for nothing.
        ASSERT_GT(w.flash_count, 0);
        w.on_map_change(W::Indoor);
        EXPECT_EQ(w.flash, 0.0f);
        EXPECT_EQ(w.flash_count, 0);
    }
}

} // namespace
