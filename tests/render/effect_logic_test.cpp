// Pure rules of the effect players: key-frame evaluation, cloud profiles and spawns,
// portal, casting-circle and flash geometry, aura steps and sprite-effect timing.

#include "platform/codepage.h"
#include "render/cloud_effect_renderer.h"
#include "render/effects.h"
#include "render/spr_effect_renderer.h"
#include "render/str_renderer.h"
#include "resources/world.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// ---- Keyframed effects ----------------------------------------------------------------

StrKeyFrame key(int32_t frame, uint32_t type)
{
    // Type 0 is a base key, which holds a full pose; type 1 is a delta key, which holds the change
    // per frame.
    StrKeyFrame k;
    k.frame = frame;
    k.type = type;
    return k;
}

// Builds a layer from keys in the order given, with texture names t0, t1 and so on. Passing 0
// textures gives a layer that has keys but nothing to draw.
StrLayer layer_with(std::vector<StrKeyFrame> keys, int textures = 1)
{
    StrLayer l;
    for (int i = 0; i < textures; ++i)
        l.textures.push_back("t" + std::to_string(i));
    l.keyframes = std::move(keys);
    return l;
}

TEST(StrEvaluation, BaseKeysHoldUntilTheLastKeyThenTheLayerVanishes)
{
    StrKeyFrame a = key(5, 0);
    a.pos[0] = 100;
    StrKeyFrame b = key(20, 0);
    b.pos[0] = 200;
    const StrLayer layer = layer_with({a, b});
    struct Case {
        float f;
        bool visible;
        float x;
    };
    // Both ends belong to the visible span: frame 5 shows the first key and frame 20 the last.
    // Frame 12 still has x = 100 and not a value between 100 and 200, because base keys do not
    // blend into each other.
    for (const Case& c :
         {Case{4.9f, false, 0}, Case{5, true, 100}, Case{12, true, 100}, Case{20, true, 200}, Case{20.5f, false, 0}}) {
        const StrLayerPose p = evaluate_str_layer(layer, c.f);
        EXPECT_EQ(p.visible, c.visible) << "f=" << c.f;
        if (c.visible) {
            EXPECT_FLOAT_EQ(p.pos[0], c.x) << "f=" << c.f;
        }
    }
}

TEST(StrEvaluation, DeltaKeyRightAfterItsBaseInterpolatesEveryValue)
{
    StrKeyFrame base = key(0, 0);
    base.xy[1] = 10;
    base.angle = 5;
    base.color[3] = 0.5f;
    base.aniframe = 0;
    StrKeyFrame delta = key(0, 1);
    delta.xy[1] = 2;
    delta.angle = 1;
    delta.color[3] = -0.01f;
    delta.aniframe = 0.25f;
    delta.anitype = 3;
    // Without a later base key the layer would already have vanished at frame 10, since the last
    // base key would be the one at frame 0.
    StrKeyFrame end = key(40, 0);
    const StrLayer layer = layer_with({base, delta, end}, 4);
    const StrLayerPose p = evaluate_str_layer(layer, 10);
    ASSERT_TRUE(p.visible);
    EXPECT_FLOAT_EQ(p.xy[1], 30); // 10 + 10 x 2
    EXPECT_FLOAT_EQ(p.angle, 15);
    // Ten frames at -0.01 each take 0.5 down to 0.4. The animation frame runs the same way, 0 + 10
    // x 0.25 = 2.5.
    EXPECT_FLOAT_EQ(p.color[3], 0.4f);
    EXPECT_EQ(p.texture_index, 2); // trunc(2.5) mod 4 under the delta's type 3

    // A delta key that does not sit right after its base key: the base shows as it is
    // until the last base key's frame.
    const StrLayer apart = layer_with({base, key(2, 0), delta, end});
    // In the list the delta does follow key(2), but their frames are 2 and 0, so being neighbours
    // in the list is not enough to pair them. The 0 expected next is key(2)'s own value, where
    // applying the delta would have added 2 per frame.
    StrLayerPose q = evaluate_str_layer(apart, 10);
    ASSERT_TRUE(q.visible);
    EXPECT_FLOAT_EQ(q.xy[1], 0);
    EXPECT_FALSE(evaluate_str_layer(apart, 41).visible);
}

TEST(StrEvaluation, TextureAnimationTypes)
{
    // Ping-pong, cycle and clamp over three textures, one step per frame.
    const std::vector<int> ping = {0, 1, 2, 1, 0, 1, 2};
    // Cycling has a period of n = 3. Ping-pong above has 2 x (n - 1) = 4, because neither end is
    // shown twice in a row.
    const std::vector<int> cycle = {0, 1, 2, 0, 1, 2, 0};
    const std::vector<int> clamp = {0, 1, 2, 2, 2, 2, 2};
    for (int a = 0; a < 7; ++a) {
        EXPECT_EQ(str_texture_index(4, static_cast<float>(a), 3), ping[a]) << a;
        EXPECT_EQ(str_texture_index(3, static_cast<float>(a), 3), cycle[a]) << a;
        EXPECT_EQ(str_texture_index(0, static_cast<float>(a), 3), clamp[a]) << a;
    }
    // One texture makes the ping-pong period 2 x (1 - 1) = 0, so this count needs an answer that
    // does not take a remainder by it.
    EXPECT_EQ(str_texture_index(4, 5, 1), 0);
    EXPECT_EQ(str_texture_index(0, 0, 0), -1) << "no texture";

    // With values held, types 1, 3 and 4 advance by h / delay; a delay of 0 counts as 1.
    StrKeyFrame k = key(0, 0);
    k.anitype = 3;
    k.delay = 2;
    // The key at frame 100 keeps the layer alive for the frames asked below.
    const StrLayer held = layer_with({k, key(100, 0)}, 3);
    EXPECT_EQ(evaluate_str_layer(held, 5).texture_index, 2); // 5 / 2 = 2.5
    EXPECT_EQ(evaluate_str_layer(held, 6).texture_index, 0); // 3 mod 3
    k.anitype = 0;                                           // no advance
    EXPECT_EQ(evaluate_str_layer(layer_with({k, key(100, 0)}, 3), 50).texture_index, 0);
    k.anitype = 1;
    k.delay = 0;
    EXPECT_EQ(evaluate_str_layer(layer_with({k, key(100, 0)}, 3), 50).texture_index, 2); // clamped

    // A negative animation frame would reach another layer's textures: not drawn.
    k.anitype = 3;
    // In C++ the remainder takes the sign of the dividend, so -4 % 3 is -1 and not 2. Used as an
    // index it would point before the layer's first texture.
    k.aniframe = -4.5f; // trunc(-4.49) mod 3 = -1
    k.delay = 100;
    EXPECT_FALSE(evaluate_str_layer(layer_with({k, key(100, 0)}, 3), 1).visible);
    // A layer without texture names draws nothing.
    EXPECT_FALSE(evaluate_str_layer(layer_with({key(0, 0)}, 0), 0).visible);
}

// A one-texture layer whose frame is negative draws nothing where the rule of its type
// gives a negative index: the clamping types do, cycling and ping-pong over one texture give 0.
TEST(StrEvaluation, NegativeFramesOfOneTextureLayers)
{
    struct Case {
        uint32_t anitype;
        float aniframe;
        bool visible;
    };
    // Truncation goes towards 0, so -0.5 becomes index 0 and still draws, while -1 stays negative
    // under clamping, which has an upper bound alone. With one texture, -4 % 1 is 0, so the
    // cycling type draws even there.
    const Case cases[] = {
        {0, -1.0f, false}, {0, -0.5f, true},  {0, 0.0f, true},
        {0, 5.0f, true},   {2, -3.0f, false}, {1, -2.0f, false}, // advances by 1 / 100 at frame 1: still below -1
        {3, -4.0f, true},  {4, -4.0f, true},
    };
    for (const Case& c : cases) {
        StrKeyFrame k = key(0, 0);
        k.anitype = c.anitype;
        k.aniframe = c.aniframe;
        k.delay = 100;
        const StrLayerPose pose = evaluate_str_layer(layer_with({k, key(100, 0)}, 1), 1);
        EXPECT_EQ(pose.visible, c.visible) << "type " << c.anitype << " frame " << c.aniframe;
        if (pose.visible) {
            EXPECT_EQ(pose.texture_index, 0) << "type " << c.anitype << " frame " << c.aniframe;
        }
    }
}

TEST(StrEvaluation, FrameClockAndRules)
{
    float f = 0;
    // The arguments are frames per second, last frame, loop flag and elapsed milliseconds. The
    // frame comes back through f, which is meaningful when the call returns true.
    ASSERT_TRUE(str_effect_frame(0, 0, false, 1000, f));
    EXPECT_FLOAT_EQ(f, 30); // fps 0 plays at 30
    ASSERT_TRUE(str_effect_frame(60, 0, false, 100000, f));
    EXPECT_FLOAT_EQ(f, 6000); // max_frame 0 never ends
    ASSERT_TRUE(str_effect_frame(10, 30, true, 3500, f));
    EXPECT_FLOAT_EQ(f, 5); // fmod(35, 30)
    // 3000 ms at 10 frames a second is frame 30 exactly, and reaching max_frame already ends an
    // effect that does not loop. A negative elapsed time counts as not playing.
    EXPECT_FALSE(str_effect_frame(10, 30, false, 3000, f));
    EXPECT_FALSE(str_effect_frame(10, 30, false, -1, f));

    // Blend numbers are small indices and not GL constants, so they need translating before they
    // reach GL. Both 0 and 11 come out as GL_ONE.
    EXPECT_EQ(str_blend_factor(0), static_cast<uint32_t>(GL_ONE));
    EXPECT_EQ(str_blend_factor(11), static_cast<uint32_t>(GL_ONE));
    EXPECT_EQ(str_blend_factor(1), static_cast<uint32_t>(GL_ZERO));
    EXPECT_EQ(str_blend_factor(6), static_cast<uint32_t>(GL_ONE_MINUS_SRC_ALPHA));
    EXPECT_EQ(str_blend_factor(10), static_cast<uint32_t>(GL_ONE_MINUS_DST_COLOR));

    // Slashes become backslashes and .bmp is appended. A .jpg name keeps its ending, while a.TGA
    // gets .bmp added after its own.
    EXPECT_EQ(str_texture_path("fire/ring"), "data\\texture\\effect\\fire\\ring.bmp");
    EXPECT_EQ(str_texture_path("a.TGA"), "data\\texture\\effect\\a.TGA.bmp");
    EXPECT_EQ(str_texture_path("a.jpg"), "data\\texture\\effect\\a.jpg");

    EXPECT_EQ(StrEffectRenderer::lookup_str_path(1062), std::string("data\\texture\\effect\\stormgust.str"));
    // An id without a keyframed effect gives a null pointer, so callers must test the result
    // before making a string of it. Id 7 is in the sprite-effect table, which the tests further
    // down use.
    EXPECT_EQ(StrEffectRenderer::lookup_str_path(987), nullptr);
    EXPECT_EQ(StrEffectRenderer::lookup_str_path(7), nullptr);
}

TEST(StrEvaluation, QuadCornersFollowOffsetAngleAndCameraAxes)
{
    // Positions are in pixels around a centre of (320, 320), and 35 pixels make one world unit. An
    // x of 355 is therefore one unit along the camera's right axis, taking the origin from 10 to
    // 11.
    StrLayerPose pose;
    pose.pos[0] = 320 + 35; // one unit right of centre
    pose.pos[1] = 320;
    // The first four numbers are the corners' x and the last four their y, so corner 0 is (xy[0],
    // xy[4]). Pixel y grows downwards, which is why -35 ends up one unit above the origin.
    const float xy[8] = {-35, 35, 35, -35, -35, -35, 35, 35};
    std::copy(std::begin(xy), std::end(xy), pose.xy);
    pose.color[3] = 1;
    const float position[3] = {10, 0, 0};
    const float right[3] = {1, 0, 0};
    const float up[3] = {0, 1, 0};
    float v[54];
    str_layer_vertices(pose, position, right, up, v);
    // Corner 0 (x -35, y -35) lies at (-1, +1) from the offset point (11, 0).
    EXPECT_NEAR(v[0], 10, 1e-5);
    EXPECT_NEAR(v[1], 1, 1e-5);
    pose.angle = 90;
    str_layer_vertices(pose, position, right, up, v);
    EXPECT_NEAR(v[0], 10, 1e-5); // (-1, 1) turned a quarter: (-1, -1)
    // The turn is counter-clockwise as seen on screen. Corner 0 keeps its x of 10, so y is what
    // tells the turned quad from the unturned one.
    EXPECT_NEAR(v[1], -1, 1e-5);
}

// ---- Archive paths in code page 949 ------------------------------------------------------

TEST(EffectPaths, KoreanNamesAreCodePage949)
{
    struct Case {
        int id;
        const char* utf8;
    };
    const Case cases[] = {{204, "빨간포션"}, {209, "초록포션"},         {218, "집중"},
                          {220, "버서크"},   {235, "디스펠"},           {273, "연환"},
                          {407, "사람효과"}, {491, "찹쌀떡"},           {646, "트랙킹"},
                          {649, "불스아이"}, {722, "이그니션브레이크"}, {756, "버서크"}};
    for (const Case& c : cases) {
        // The table holds code page 949 bytes while this source is UTF-8, so the expected name is
        // converted before comparing. Comparing the literals directly would fail for each Korean
        // name.
        const std::optional<std::string> want =
            platform::utf8_to_cp949(std::string("data\\texture\\effect\\") + c.utf8 + ".str");
        ASSERT_TRUE(want.has_value());
        const char* have = StrEffectRenderer::lookup_str_path(c.id);
        ASSERT_NE(have, nullptr) << c.id;
        EXPECT_EQ(std::string(have), *want) << c.id;
    }
    const int smoke = SprEffectRenderer::find_row(44);
    // The row is used as an array index below, so a failed lookup has to stop the test here.
    ASSERT_GE(smoke, 0);
    EXPECT_EQ(platform::cp949_to_utf8(EFF3D_TABLE[smoke].sprite), std::string("data\\sprite\\이팩트\\굴뚝연기"));
    EXPECT_EQ(platform::cp949_to_utf8(EFF3D_TABLE[SprEffectRenderer::find_row(47)].sprite),
              std::string("data\\sprite\\이팩트\\torch_01"));
}

// ---- Clouds ---------------------------------------------------------------------------

TEST(CloudProfiles, ChosenByEffectObjectThenByExactMapName)
{
    RswEffect e230;
    e230.id = 230;
    RswEffect other;
    other.id = 12;
    struct Case {
        std::vector<RswEffect> objects;
        const char* map;
        int profile;
        bool from_table;
    };
    // The first two rows use the same map: effect object 230 selects profile 1 ahead of the map
    // table, and without it the table gives 2. It also counts when it is not first in the list.
    // Map names are case-sensitive, so "Einbroch" finds nothing and gives -1.
    const Case cases[] = {
        {{other, e230}, "einbroch", 1, false}, {{other}, "einbroch", 2, true}, {{}, "Einbroch", -1, false},
        {{}, "prontera", -1, false},           {{}, "ra_fild01", 7, true},
    };
    for (const Case& c : cases) {
        bool from_table = false;
        EXPECT_EQ(CloudEffectRenderer::choose_profile(c.objects.data(), c.objects.size(), c.map, from_table), c.profile)
            << c.map;
        EXPECT_EQ(from_table, c.from_table) << c.map;
    }
    const CloudProfile& fog = CloudEffectRenderer::PROFILES[2];
    EXPECT_TRUE(fog.no_depth_test);
    EXPECT_FLOAT_EQ(fog.r, 0.91f);
}

TEST(CloudProfiles, SpawnSequenceOfTheSeededGenerator)
{
    // Draws in order: x, y, z, velocity x, y, z, the two staggered lifetimes, the slot.
    std::mt19937 gen(12345);
    // A twin generator with the same seed repeats the raw draws that birth will consume. Dividing
    // by 2 to the 32nd maps each into 0 up to but not including 1. The C++ standard fixes the
    // output of mt19937, so the sequence is the same on every platform.
    std::mt19937 raw(12345);
    std::vector<double> u;
    for (int i = 0; i < 9; ++i)
        u.push_back(static_cast<double>(raw()) / 4294967296.0);
    const CloudProfile& p = CloudEffectRenderer::PROFILES[1]; // area 35, speed 0.05
    const float c[3] = {100, 5, -50};
    CloudEffectRenderer::Cloud cloud;
    CloudEffectRenderer::birth(cloud, p, c, 50000, true, 3, gen);
    // The area is a half width: 35 gives x from 65 to 135 around a centre of 100. An added,
    // dropped or swapped draw in birth shifts the values that follow it and fails the checks
    // below.
    EXPECT_NEAR(cloud.position[0], 100 - 35 + 70 * u[0], 1e-3);
    EXPECT_NEAR(cloud.position[1], 5 - 10 - 3 + 6 * u[1], 1e-3);
    EXPECT_NEAR(cloud.position[2], -50 - 35 + 70 * u[2], 1e-3);
    EXPECT_NEAR(cloud.velocity[0], (2 * u[3] - 1) * 0.05, 1e-6);
    EXPECT_NEAR(cloud.velocity[1], (-0.05 + 0.1 * u[4]) * 0.05, 1e-6);
    EXPECT_NEAR(cloud.velocity[2], (2 * u[5] - 1) * 0.05, 1e-6);
    const auto l = static_cast<uint32_t>(8000 * u[6]);
    const auto m = static_cast<uint32_t>(8000 * u[7]);
    // Birth lies in the past by l + 2000 ms, so the first clouds appear at different points of
    // their life. The time from born to dies is m + 2000, between 2000 and 9999 ms.
    EXPECT_EQ(cloud.born, 50000u - l - 2000u);
    EXPECT_EQ(cloud.dies, 50000u + m - l);
    // Three slots are loaded, and the factor 2.99 keeps the truncated result at 0, 1 or 2 even for
    // a draw close to 1.
    EXPECT_EQ(cloud.slot, static_cast<int>(2.99 * u[8]));

    // Not staggered: a six-second life from now; one loaded slot pins the slot to 0.
    for (int i = 0; i < 50; ++i) {
        CloudEffectRenderer::birth(cloud, p, c, 70000, false, 1, gen);
        EXPECT_EQ(cloud.born, 70000u);
        EXPECT_EQ(cloud.dies, 76000u);
        EXPECT_EQ(cloud.slot, 0);
    }
}

TEST(CloudProfiles, FadeInHoldFadeOutAndRebirth)
{
    CloudEffectRenderer::Cloud cloud;
    cloud.born = 1000;
    cloud.dies = 7000;
    struct Case {
        uint32_t tick;
        float alpha;
        bool reborn;
    };
    // Alpha rises by 1 per second up to the profile's limit: 250 ms gives 0.25, and 900 ms would
    // give 0.9 but is held at 0.58. After dies it falls by 1 per 2000 ms, 0.58 - 0.5 = 0.08 at
    // 8000, and runs below 0 until the cloud is reborn. Exactly 2000 ms after dies is still the
    // old life; one more millisecond starts the new one.
    const Case cases[] = {{999, 0, false},      {1250, 0.25f, false},  {1900, 0.58f, false}, {5000, 0.58f, false},
                          {8000, 0.08f, false}, {9000, -0.42f, false}, {9001, 0, true}};
    for (const Case& c : cases) {
        bool reborn = false;
        EXPECT_NEAR(CloudEffectRenderer::alpha_at(cloud, c.tick, 0.58f, reborn), c.alpha, 1e-5) << c.tick;
        EXPECT_EQ(reborn, c.reborn) << c.tick;
    }
    // A staggered birth shortly after start lies "before" tick 0 and still shows.
    cloud.born = 0u - 3000u;
    cloud.dies = 4000;
    bool reborn = false;
    EXPECT_NEAR(CloudEffectRenderer::alpha_at(cloud, 100, 0.5f, reborn), 0.5f, 1e-6);
}

// ---- Built-in effects -----------------------------------------------------------------

TEST(BuiltInEffects, PortalRingsOverTime)
{
    // One cycle takes 4000 ms and the four rings run a quarter of it apart, with ring j behind
    // ring 0 by j quarters. After 1000 ms ring 1 has moved from 0.75 to the end and starts again
    // at 0.
    const float first[4] = {0, 0.75f, 0.5f, 0.25f};
    for (int j = 0; j < 4; ++j)
        EXPECT_FLOAT_EQ(portal_ring(0, j).t, first[j]) << j;
    const PortalRing r0 = portal_ring(1000, 0);
    EXPECT_FLOAT_EQ(r0.t, 0.25f);
    EXPECT_FLOAT_EQ(r0.alpha, 0.4f);
    EXPECT_FLOAT_EQ(r0.height, 0.55f);
    EXPECT_FLOAT_EQ(portal_ring(1000, 1).t, 0);
    const PortalRing half = portal_ring(2000, 0);
    EXPECT_FLOAT_EQ(half.height, 1.1f);
    EXPECT_FLOAT_EQ(half.alpha, 0.4f);
    // 3600 ms is t = 0.9, where alpha has dropped from the 0.4 it still had at half time.
    const PortalRing late = portal_ring(3600, 0);
    EXPECT_NEAR(late.alpha, 0.16f, 1e-6);
    EXPECT_NEAR(late.bottom[0], 0.2f, 1e-6);
    EXPECT_NEAR(late.bottom[1], 0.19f, 1e-6);
    EXPECT_FLOAT_EQ(portal_ring(4000 + 1000, 0).t, 0.25f); // the cycle repeats
}

TEST(BuiltInEffects, CastingCircleLayersAndFlashes)
{
    const CastStyle& fire = cast_circle_style(3);
    ASSERT_EQ(fire.layer_count, 3);
    // At 125 ms the height is at an eighth of 6.6 and alpha at half of 0.3, so the two grow at
    // different rates: the layer is fully opaque for its style long before it is fully tall.
    const CastLayerDraw pillar = cast_circle_layer(fire.layers[0], 125);
    EXPECT_NEAR(pillar.height, 6.6f * 0.125f, 1e-5);
    EXPECT_NEAR(pillar.alpha, 0.3f * 0.5f, 1e-6);
    const CastLayerDraw cone = cast_circle_layer(fire.layers[2], 2000);
    EXPECT_FLOAT_EQ(cone.top, 4);
    // A quarter turn after two seconds, which is 45 degrees per second.
    EXPECT_NEAR(cone.rotation, 3.14159265f / 2, 1e-5);
    const CastStyle& other = cast_circle_style(12);
    ASSERT_EQ(other.layer_count, 1);
    EXPECT_FLOAT_EQ(other.layers[0].top, 4);
    EXPECT_FLOAT_EQ(other.r, 1);
    EXPECT_FALSE(cast_circle_style(0).layers[0].rotates);

    EXPECT_NEAR(skill_flash_alpha(0), 0, 1e-6);
    EXPECT_NEAR(skill_flash_alpha(0.15f), 0.6f, 1e-5);
    EXPECT_NEAR(skill_flash_alpha(1), 0, 1e-6);
    float top_a[12], rot_a[12], top_b[12], rot_b[12];
    // The rays are computed afresh on each call. If they did not depend on the start tick alone
    // for their pattern, they would jump about from frame to frame.
    skill_flash_rays(1234, 0.5f, top_a, rot_a);
    skill_flash_rays(1234, 0.5f, top_b, rot_b);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(top_a[i], top_b[i]); // the pattern is fixed by the start tick
        EXPECT_GE(top_a[i], 1.5f);
        EXPECT_LT(top_a[i], 2.0f);
        EXPECT_GE(rot_a[i], 0);
        EXPECT_LT(rot_a[i], 2 * 3.1416f);
    }
}

TEST(Auras, SeedsBandsBreathAndSparks)
{
    Effects::AuraInstance a, b, special;
    Effects::init_aura_state_(a, 7);
    Effects::init_aura_state_(b, 8);
    Effects::init_aura_state_(special, 0xDEADBEEFu);
    EXPECT_NE(a.groups[0].particles[0][1], b.groups[0].particles[0][1]);
    // The random state must not be 0 whichever seed it was made from, and this seed is singled out
    // to check that.
    EXPECT_EQ(special.rng != 0, true);
    Effects::AuraInstance again;
    Effects::init_aura_state_(again, 7);
    // Equal seeds have to give equal auras. The comparison comes before the ticks below, which
    // advance a but not again.
    EXPECT_EQ(again.groups[3].targets[15], a.groups[3].targets[15]);

    // Breath quad A grows for 59 steps, turns at the 60th (sweep 180) and shrinks.
    float prev = a.breath[0].size_x;
    for (int s = 1; s <= 90; ++s) {
        Effects::tick_aura_(a);
        const float now = a.breath[0].size_x;
        if (s < 60) {
            EXPECT_GT(now, prev) << s;
            // The size follows a curve and not a straight line, so each step's growth is checked
            // against a band around 0.0135.
            EXPECT_NEAR(now - prev, 0.0135f, 0.0016f) << s;
        } else {
            EXPECT_LT(now, prev) << s;
        }
        prev = now;
    }
    EXPECT_EQ(a.breath[0].direction, -1);
    // After 90 steps the arch stands: inner segments near peak x sin(9k), ends at 0.
    for (const Effects::AuraBand& band : a.bands) {
        EXPECT_FLOAT_EQ(band.heights[0], 0);
        EXPECT_NEAR(band.heights[20], 0, 1e-4);
        for (int k = 1; k < 20; ++k) {
            // A segment settles once it reaches 99 % of its target.
            const float target = band.peak * std::sin(9.0f * static_cast<float>(k) * 3.14159265f / 180);
            EXPECT_GE(band.heights[k], 0.99f * target - 1e-4f) << k;
            EXPECT_LE(band.heights[k], target + 1e-4f) << k;
        }
    }
    EXPECT_FLOAT_EQ(Effects::spark_alpha(-10), 250);
    EXPECT_FLOAT_EQ(Effects::spark_alpha(-25), 100);
    // From -10 to -25 alpha falls by 10 per unit on average, which carried on would leave 66 here.
    // It has to reach 0 by this point, so the fall is much steeper at the end.
    EXPECT_LE(Effects::spark_alpha(-28.4f), 0);
}

TEST(Auras, FixedStepClockAtUnevenFrameTimes)
{
    uint32_t clock = 0;
    EXPECT_EQ(Effects::aura_steps(clock, 1000), 0); // first frame sets the clock
    struct Case {
        uint32_t now;
        int steps;
        uint32_t clock;
    };
    // Steps are 16 ms long and the rows share one clock, so their order matters. At 1070, 54 ms
    // have passed: three steps take the clock to 1064 and the 6 ms left over count towards the
    // next call. Setting the clock to now would lose such remainders and slow the aura down at
    // uneven frame rates.
    const Case cases[] = {{1015, 0, 1000}, {1016, 1, 1016}, {1070, 3, 1064},
                          {1079, 0, 1064}, {1081, 1, 1080}, {1300, 13, 1288}};
    for (const Case& c : cases) {
        EXPECT_EQ(Effects::aura_steps(clock, c.now), c.steps) << c.now;
        EXPECT_EQ(clock, c.clock) << c.now;
    }
}

// ---- Sprite effects -------------------------------------------------------------------

SprEffectRenderer::ActiveEffect texture_effect(int id)
{
    SprEffectRenderer::ActiveEffect e;
    e.row = SprEffectRenderer::find_row(id);
    // Any non-zero number serves as the texture, because step builds quads without drawing them.
    // At 35 pixels the picture is one world unit wide, which keeps the expected sizes simple.
    e.texture = 1;
    e.texture_width = 35;
    e.texture_height = 35;
    // The row must be set before this call, since it decides how many instances there are.
    SprEffectRenderer::add_instances(e);
    return e;
}

TEST(SprEffects, StaggeredInstancesAndTheErasure)
{
    SprEffectRenderer::ActiveEffect e = texture_effect(7);
    ASSERT_EQ(e.instances.size(), 6u);
    std::vector<SprQuad> quads;
    const uint32_t T = 10000;
    // The first step gives the instances their start times, 80 ms apart. The sixth begins at T +
    // 400, so a step at that very tick already shows all six.
    SprEffectRenderer::step(e, T, quads);
    for (size_t k = 0; k < 6; ++k)
        EXPECT_EQ(e.instances[k].start, T + 80 * k) << k;
    EXPECT_EQ(quads.size(), 1u); // only instance 0 has started
    quads.clear();
    SprEffectRenderer::step(e, T + 400, quads);
    EXPECT_EQ(quads.size(), 6u);
    EXPECT_FALSE(SprEffectRenderer::finished(e, T + 999));
    EXPECT_TRUE(SprEffectRenderer::finished(e, T + 1000));
    e.loop = true;
    // A looping effect outlives the time at which the same effect was finished a moment ago.
    EXPECT_FALSE(SprEffectRenderer::finished(e, T + 5000));
}

TEST(SprEffects, FadesRepeatAndSize)
{
    SprEffectRenderer::ActiveEffect e = texture_effect(0); // 300 ms, fades in and out, alpha 0.8
    e.start = 1000;
    // Equal starts remove the stagger, so all four instances have the same age in each step.
    for (auto& i : e.instances)
        i.start = 1000;
    struct Case {
        uint32_t now;
        float alpha;
    };
    // Half of 0.8 is reached at t = 0.1 and again at t = 0.85, so the fade-out is longer than the
    // fade-in. All three times lie within the first 300 ms, where no start is moved, so they can
    // be stepped out of order.
    for (const Case& c : {Case{1030, 0.4f}, Case{1255, 0.4f}, Case{1150, 0.8f}}) {
        std::vector<SprQuad> quads;
        SprEffectRenderer::step(e, c.now, quads);
        ASSERT_EQ(quads.size(), 4u);
        EXPECT_NEAR(quads[0].color[3], c.alpha, 1e-4) << c.now;
    }
    // Repeat: at 1.5 durations an instance plays its second round from t = 0.5 and has
    // its start moved to now - 150.
    std::vector<SprQuad> quads;
    SprEffectRenderer::step(e, 1450, quads);
    ASSERT_EQ(quads.size(), 4u);
    for (const auto& i : e.instances)
        EXPECT_EQ(i.start, 1300u);

    // Without repeat (the path row), a played-through instance is no longer drawn.
    SprEffectRenderer::ActiveEffect path;
    // Row -1 means that no table row applies. The instance is added by hand because there is no
    // row to derive it from.
    path.row = -1;
    path.texture = 1;
    path.instances.push_back({});
    path.start = 100;
    quads.clear();
    SprEffectRenderer::step(path, 100, quads);
    EXPECT_EQ(quads.size(), 1u);
    quads.clear();
    SprEffectRenderer::step(path, 1600, quads);
    EXPECT_TRUE(quads.empty());
    EXPECT_FALSE(SprEffectRenderer::finished(path, 100000)); // never erased by render

    // Size range with ease: id 862 runs 850% -> 100% over t squared.
    SprEffectRenderer::ActiveEffect big = texture_effect(862);
    big.start = 1;
    big.instances[0].start = 1;
    quads.clear();
    SprEffectRenderer::step(big, 1 + 750, quads); // t = 0.5, eased 0.25
    ASSERT_EQ(quads.size(), 1u);
    // The eased size is 850 - 750 x 0.25 = 662.5 percent, a half width of 3.3125 units. Without
    // the easing it would be 475 percent.
    const float scale = (850.0f + (100.0f - 850.0f) * 0.25f) / 100.0f;
    EXPECT_NEAR(quads[0].half_w, 35 * 0.5f / 35 * scale, 1e-4);
    EXPECT_NEAR(quads[0].centre[1], 7, 1e-6);
}

TEST(SprEffects, SpriteFramesWithAndWithoutAction)
{
    SprEffectRenderer::ActiveEffect e;
    e.row = SprEffectRenderer::find_row(47); // animate, 600 ms
    e.frame_textures = {11, 12, 13};
    // The first frame's width differs from the others, which takes it out of the cycle: 11 does
    // not appear in the expected list. Once all widths are equal, the same effect shows all three
    // frames.
    e.frame_widths = {40, 32, 32};
    e.frame_heights = {10, 10, 10};
    e.frame_count = 3;
    e.frame_delay = 100;
    SprEffectRenderer::add_instances(e);
    e.start = 1;
    e.instances[0].start = 1;
    std::vector<uint32_t> shown;
    // Stopping before 600 ms keeps the effect in its first round, so its start stays at 1 and the
    // second loop can step from the beginning again.
    for (uint32_t ms = 0; ms < 600; ms += 100) {
        std::vector<SprQuad> quads;
        SprEffectRenderer::step(e, 1 + ms, quads);
        ASSERT_EQ(quads.size(), 1u);
        shown.push_back(quads[0].texture);
    }
    EXPECT_EQ(shown, (std::vector<uint32_t>{12, 13, 12, 13, 12, 13}));
    e.frame_widths = {32, 32, 32};
    shown.clear();
    for (uint32_t ms = 0; ms < 400; ms += 100) {
        std::vector<SprQuad> quads;
        SprEffectRenderer::step(e, 1 + ms, quads);
        shown.push_back(quads.at(0).texture);
    }
    EXPECT_EQ(shown, (std::vector<uint32_t>{11, 12, 13, 11}));

    // With an action: one quad per valid layer, at most eight.
    e.has_action = true;
    // Texture 0 means there is no texture for that frame. Of the three layers below, one has no
    // sprite, one points at this empty entry and one is drawable, which leaves a single quad.
    e.frame_textures = {11, 0, 13};
    e.action.actions.resize(1);
    ActFrame frame;
    ActLayer good;
    good.sprite_index = 2;
    ActLayer empty_texture;
    empty_texture.sprite_index = 1;
    ActLayer none;
    none.sprite_index = -1;
    frame.layers = {none, empty_texture, good};
    e.action.actions[0].frames = {frame};
    std::vector<SprQuad> quads;
    SprEffectRenderer::step(e, 2, quads);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].texture, 13u);
    // Ten drawable layers exceed the limit, so the last two produce no quads.
    e.action.actions[0].frames[0].layers.assign(10, good);
    quads.clear();
    SprEffectRenderer::step(e, 2, quads);
    EXPECT_EQ(quads.size(), 8u);
}

TEST(SprEffects, QuadAtMinusNinetyIsUpright)
{
    SprQuad q;
    q.half_w = 1;
    q.half_h = 2;
    // At -90 the quad is not turned at all, so sprite angles are measured from there. The unequal
    // half sizes make a stray quarter turn visible, as the corner would lie 2 units sideways and 1
    // unit up or down.
    q.angle = -90;
    const float right[3] = {1, 0, 0};
    const float up[3] = {0, 1, 0};
    float v[54];
    spr_quad_vertices(q, right, up, v);
    // First vertex: corner (-hw, -hh) with uv (0, 1) at the lower left.
    EXPECT_NEAR(v[0], -1, 1e-5);
    EXPECT_NEAR(v[1], -2, 1e-5);
    EXPECT_FLOAT_EQ(v[4], 1);
}

} // namespace
