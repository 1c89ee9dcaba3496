// The world passes' decisions: the nearest point lights and which of them get shadow maps,
// the sky step by setting, the camera's map-edge bounds checked against the real view, the
// screen effects from the settings, where the water can show and what of the reflection it
// samples, and the reflected sprites' scale.
#include "app/game.h"
#include "app/world/map_load.h"
#include "app/world/world_passes.h"
#include "app/world/world_points.h"
#include "resources/ground.h"
#include "ui/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

WorldPointLight light(float x, float range, float r = 1, float g = 1, float b = 1)
{
    WorldPointLight l;
    l.x = x;
    l.range = range;
    l.r = r;
    l.g = g;
    l.b = b;
    return l;
}

TEST(PointLights, TheSixteenNearestFillTheRecordNearestFirst)
{
    std::vector<WorldPointLight> lights;
    for (int i = 0; i < 20; ++i)
        lights.push_back(light(static_cast<float>((i * 7) % 20) + 1, 5.0f + i)); // distances 1..20, shuffled
    const float eye[3] = {0, 0, 0};
    LightParams l;
    std::vector<int> chosen;
    nearest_point_lights(lights, eye, l, &chosen);
    ASSERT_EQ(l.num_point_lights, 16);
    for (int k = 0; k < 16; ++k) {
        EXPECT_FLOAT_EQ(l.pl_pos[k][0], static_cast<float>(k + 1)) << k;
        EXPECT_FLOAT_EQ(l.pl_range[k], lights[static_cast<size_t>(chosen[static_cast<size_t>(k)])].range);
    }
    LightParams none;
    nearest_point_lights({}, eye, none);
    EXPECT_EQ(none.num_point_lights, 0);
}

TEST(PointLightShadows, FourBestScoresByBrightnessRangeAndDistance)
{
    const float eye[3] = {0, 0, 0};
    LightParams l;
    // Five lights of one colour: score range^2 / distance^2 = 4, 1, 9, 0.25, 2.25.
    const std::vector<WorldPointLight> lights = {light(1, 2), light(2, 2), light(3, 9), light(4, 2), light(6, 9)};
    nearest_point_lights(lights, eye, l);
    int slots[4];
    EXPECT_EQ(point_light_shadow_slots(l, eye, slots), 4);
    EXPECT_EQ(slots[0], 2); // record order is by distance: x 1, 2, 3, 4, 6
    EXPECT_EQ(slots[1], 0);
    EXPECT_EQ(slots[2], 4);
    EXPECT_EQ(slots[3], 1); // the light at x 4 (score 0.25) keeps no slot

    // A dim light loses to a bright one at the same place and range.
    LightParams two;
    nearest_point_lights({light(1, 5, 0.1f, 0.1f, 0.1f), light(1.5f, 5)}, eye, two);
    EXPECT_EQ(point_light_shadow_slots(two, eye, slots), 2);
    EXPECT_EQ(slots[0], 1);
    EXPECT_EQ(slots[2], -1);
    EXPECT_EQ(slots[3], -1);

    LightParams none;
    EXPECT_EQ(point_light_shadow_slots(none, eye, slots), 0);
    EXPECT_EQ(std::count(slots, slots + 4, -1), 4);
}

TEST(SkyStep, BySettingAndMapKind)
{
    struct Case {
        bool fixed, sky;
        int setting;
        SkyStep step;
    };
    const Case cases[] = {
        {true, false, 2, SkyStep::FixedLight},  {true, true, 0, SkyStep::FixedLight},
        {false, false, 2, SkyStep::Reflection}, {false, true, 2, SkyStep::Sky},
        {false, false, 1, SkyStep::Sky},        {false, false, 0, SkyStep::LoadingBackdrop},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sky_step(c.fixed, c.sky, c.setting), c.step) << c.fixed << c.sky << c.setting;
}

// Where the four screen corners meet the ground plane through the target, found through
// the inverse view-projection (independent of the bounds' own geometry).
std::vector<std::pair<float, float>> ground_corners(const Camera& cam)
{
    float vp[16], inv[16];
    cam.get_view_projection(vp);
    EXPECT_TRUE(mat4::inverse(vp, inv));
    std::vector<std::pair<float, float>> out;
    for (int corner = 0; corner < 4; ++corner) {
        const float nx = (corner & 1) ? 1.0f : -1.0f, ny = (corner & 2) ? 1.0f : -1.0f;
        float x = 0, z = 0;
        EXPECT_TRUE(screen_point_on_ground(inv, nx, ny, cam.target[1], x, z));
        out.emplace_back(x, z);
    }
    return out;
}

Camera map_camera()
{
    Camera cam;
    cam.distance = 60;
    cam.yaw = 0.6f;
    cam.pitch = -0.75f;
    cam.fov = 15;
    cam.aspect = 16.0f / 9.0f;
    cam.target[1] = 2;
    return cam;
}

TEST(ScreenPointOnGround, AProjectedGroundPointComesBack)
{
    Camera cam = map_camera();
    cam.target[0] = 30;
    cam.target[2] = -40;
    float vp[16], inv[16];
    cam.get_view_projection(vp);
    ASSERT_TRUE(mat4::inverse(vp, inv));
    const float points[3][3] = {{30, 2, -40}, {35, 2, -38}, {24, 2, -47}};
    for (const auto& p : points) {
        float sx, sy;
        ASSERT_TRUE(world_to_screen(cam, p, 800, 600, sx, sy));
        float x = 0, z = 0;
        ASSERT_TRUE(screen_point_on_ground(inv, sx / 400 - 1, 1 - sy / 300, 2, x, z));
        EXPECT_NEAR(x, p[0], 1e-3);
        EXPECT_NEAR(z, p[2], 1e-3);
    }
    // A ray along the plane finds no point on it.
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, x, z;
    EXPECT_FALSE(screen_point_on_ground(identity, 0, 0, 0, x, z));
}

TEST(ViewBounds, AtEachBoundTheViewTouchesTheMapRectangle)
{
    const int w = 200, h = 160;
    Camera cam = map_camera();
    const ViewBounds b = view_bounds(cam, cam.pitch, w, h);
    ASSERT_LT(b.x_lo, b.x_hi);
    ASSERT_LT(b.z_lo, b.z_hi);
    const float xs[2] = {b.x_lo, b.x_hi}, zs[2] = {b.z_lo, b.z_hi};
    for (float x : xs)
        for (float z : zs) {
            cam.target[0] = x;
            cam.target[2] = z;
            float min_x = 1e9f, max_x = -1e9f, min_z = 1e9f, max_z = -1e9f;
            for (const auto& [px, pz] : ground_corners(cam)) {
                min_x = std::min(min_x, px);
                max_x = std::max(max_x, px);
                min_z = std::min(min_z, pz);
                max_z = std::max(max_z, pz);
            }
            EXPECT_GE(min_x, 3 - 0.05f);
            EXPECT_LE(max_x, w - 3 + 0.05f);
            EXPECT_GE(min_z, -(h - 3) - 0.05f);
            EXPECT_LE(max_z, -3 + 0.05f);
            // The bound is tight: the view touches the rectangle on that side.
            EXPECT_NEAR(x == b.x_lo ? min_x : max_x, x == b.x_lo ? 3.0f : w - 3.0f, 0.05f);
            EXPECT_NEAR(z == b.z_lo ? min_z : max_z, z == b.z_lo ? -(h - 3.0f) : -3.0f, 0.05f);
        }
}

TEST(ViewBounds, TooSmallAMapCollapsesToItsMiddle)
{
    Camera cam = map_camera();
    const ViewBounds small = view_bounds(cam, cam.pitch, 20, 20);
    EXPECT_EQ(small.x_lo, small.x_hi);
    EXPECT_EQ(small.z_lo, small.z_hi);
}

// The edge clamp with the camera over a character at (x, z), the target on it as the follow
// leaves it: the view stays inside the map where a fifth of the distance from the character
// (at the pitch the clamp lowers toward its limit) allows it, and the character stays in the
// middle half of the view always: near an edge and beyond what the lowest pitch reaches (the
// view then shows some of what lies past the edge), the target is brought back toward the
// character only as far as that needs. On the meadow's walk grid (100 x 100) with no border the
// clamp alone put the character at the view's bottom edge at (50, 4), under the chat panel at
// (50, 10) and off the view at (96, 50).
TEST(MapEdgeClamp, TheViewStaysInsideTheMapAndTheCharacterInTheMiddleHalfOfIt)
{
    struct Case {
        const char* what;
        int w, h;
        float x, z;
        bool lowered; // the pitch goes down
        bool inside;  // the whole view over the map: the target inside the bounds of its pitch
    } cases[] = {
        {"in the middle of a large map", 200, 160, 100, -80, false, true},
        {"near an edge, the view still over the map", 200, 160, 30, -80, false, true},
        {"ten cells from an edge", 200, 160, 10, -80, true, false},
        {"the meadow at (96, 50)", 100, 100, 96.5f, -50.5f, true, false},
        {"the meadow at (50, 4)", 100, 100, 50.5f, -4.5f, true, false},
        {"the meadow at (50, 10)", 100, 100, 50.5f, -10.5f, false, false},
        {"in the middle of a map smaller than the view", 40, 40, 20, -20, false, true},
        {"in a corner of a map smaller than the view", 40, 40, 2, -2, true, false},
        {"far outside a small map", 40, 40, 200, 50, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Camera cam = map_camera();
        cam.target[0] = c.x;
        cam.target[2] = c.z;
        const float own[2] = {c.x, c.z};
        clamp_camera_to_map(cam, c.w, c.h, own);
        EXPECT_EQ(cam.pitch < -0.75f, c.lowered) << cam.pitch;
        EXPECT_GE(cam.pitch, cam.pitch_min);
        const float p[3] = {c.x, cam.target[1], c.z};
        float sx = 0, sy = 0; // 0..2 across the view
        ASSERT_TRUE(world_to_screen(cam, p, 2, 2, sx, sy));
        const float off_middle = std::max(std::fabs(sx - 1), std::fabs(sy - 1));
        EXPECT_LE(off_middle, 0.5f + 1e-3f) << sx << ", " << sy;
        const ViewBounds b = view_bounds(cam, cam.pitch, c.w, c.h);
        const bool inside = cam.target[0] >= b.x_lo - 1e-3f && cam.target[0] <= b.x_hi + 1e-3f &&
                            cam.target[2] >= b.z_lo - 1e-3f && cam.target[2] <= b.z_hi + 1e-3f;
        EXPECT_EQ(inside, c.inside) << cam.target[0] << ", " << cam.target[2];
        if (!inside) { // brought back no farther than the middle half's edge
            EXPECT_NEAR(off_middle, 0.5f, 0.01f) << sx << ", " << sy;
        }
        if (c.x == 100 && c.z == -80) { // nothing moves
            EXPECT_EQ(cam.target[0], c.x);
            EXPECT_EQ(cam.target[2], c.z);
            EXPECT_EQ(cam.pitch, -0.75f);
        }
    }
}

TEST(PostFxEffects, SwitchesGateTheirStrengths)
{
    AppSettings s;
    s.chromatic_aberration = 0;
    s.film_grain = 1;
    s.film_grain_strength = 0.3f;
    s.motion_blur_enabled = 1;
    s.motion_blur_strength = 0.7f;
    s.tilt_shift = 0;
    s.tilt_shift_focus = 0.4f;
    s.underwater_fx = 1;
    const float prev[16] = {};
    const PostFxEffects on = post_fx_effects(s, true, true, prev, true, 0.02f);
    EXPECT_EQ(on.chromatic, 0);
    EXPECT_FLOAT_EQ(on.grain, 0.3f);
    EXPECT_FLOAT_EQ(on.motion_blur, 0.7f);
    EXPECT_EQ(on.prev_vp, prev);
    EXPECT_EQ(on.tilt_strength, 0);
    EXPECT_FLOAT_EQ(on.tilt_focus, 0.4f);
    EXPECT_EQ(on.underwater, 1);
    EXPECT_FLOAT_EQ(on.fog_density, 0.02f);
    EXPECT_EQ(post_fx_effects(s, true, false, prev, true, 0).motion_blur, 0) << "no inverse, no blur";
    const PostFxEffects first = post_fx_effects(s, false, true, prev, false, 0);
    EXPECT_EQ(first.motion_blur, 0);
    EXPECT_EQ(first.prev_vp, nullptr);
    EXPECT_EQ(first.underwater, 0);
}

// The composite programs built at a map load: the frame's steps under every state of what
// play switches (health, death, lightning, light shafts), as the settings and the map let them
// come; the cheap ones of them held in every program, the light shafts a second program.
TEST(WorldPrograms, TheCompositesPlayCanReachFollowTheSettingsAndTheMap)
{
    const uint32_t defaults = STEP_FXAA | STEP_SSAO | STEP_OUTLINE | STEP_GLOW | STEP_DISTANCE_BLUR | STEP_GAMMA;
    struct Case {
        const char* name;
        void (*settings)(AppSettings&);
        bool fixed_light;
        int biome;
        uint32_t held;
        std::vector<uint32_t> programs;
    };
    const auto as_they_are = [](AppSettings&) {};
    const auto quiet = [](AppSettings& s) { s.low_hp_pulse = s.lightning_flash = s.godrays = 0; };
    const auto all_off = [](AppSettings& s) {
        s.fxaa = s.vignette = s.low_hp_pulse = s.godrays = s.heat_haze = s.underwater_fx = 0;
        s.lightning_flash = s.bloom_enabled = s.chromatic_aberration = s.film_grain = s.edge_outline = 0;
        s.ssao_enabled = s.tilt_shift = s.motion_blur_enabled = 0;
        s.dof_strength = 0;
    };
    const uint32_t life = STEP_LOW_HEALTH | STEP_DEATH, storm = life | STEP_LIGHTNING;
    // clang-format off
    const Case cases[] = {
        {"the defaults outdoors", as_they_are, false, WeatherRenderer::Temperate, storm,
         {defaults | storm, defaults | storm | STEP_LIGHT_SHAFTS}},
        {"the defaults on a fixed-light map", as_they_are, true, WeatherRenderer::Indoor, life, {defaults | life}},
        {"under water", as_they_are, true, WeatherRenderer::Underwater, life,
         {defaults | STEP_UNDERWATER | STEP_HEAT_HAZE | life}},
        {"hot, pulse, flashes and shafts off", quiet, false, WeatherRenderer::Desert, STEP_DEATH,
         {defaults | STEP_HEAT_HAZE | STEP_DEATH}},
        {"everything off: no gamma without an earlier step", all_off, false, WeatherRenderer::Temperate, STEP_DEATH,
         {STEP_DEATH}},
    };
    // clang-format on
    for (const Case& c : cases) {
        Game g;
        g.map.map_is_indoor = c.fixed_light ? 1 : 0;
        g.map.biome = c.biome;
        g.env.weather.biome = static_cast<WeatherRenderer::Biome>(c.biome);
        AppSettings s;
        c.settings(s);
        CompositeReach r = composite_reach(g, s);
        std::sort(r.programs.begin(), r.programs.end());
        EXPECT_EQ(r.held, c.held) << c.name;
        EXPECT_EQ(r.programs, c.programs) << c.name;
    }
}

// What play can switch in the terrain program: the sun's shadow outdoors with a shadow map; the
// torch held in every program, the cloud shadows outdoors; a shadow slot per point light up to
// four; the map's water level and the shadow maps the frames bind.
TEST(WorldPrograms, TheTerrainReachFollowsTheMapsLightWaterAndShadowMap)
{
    struct Case {
        const char* name;
        bool fixed_light;
        bool shadow_map;
        size_t lights;
        uint32_t held, varying;
        int slots;
    };
    const uint32_t outdoors = GROUND_TORCH | GROUND_CLOUD_SHADOWS;
    const Case cases[] = {
        {"outdoors", false, true, 1, outdoors, GROUND_SUN_SHADOW, 1},
        {"outdoors, shadows off", false, false, 0, outdoors, 0, 0},
        {"a fixed light", true, true, 7, GROUND_TORCH, 0, 4},
        {"twenty lights", false, true, 20, outdoors, GROUND_SUN_SHADOW, 4},
    };
    for (const Case& c : cases) {
        Game g;
        g.map.map_is_indoor = c.fixed_light ? 1 : 0;
        g.map.map_water.level = -3.5f;
        g.map.world_point_lights.resize(c.lights);
        g.world.shadow_map.depth_tex = c.shadow_map ? 7 : 0; // only looked at
        g.world.point_shadows.depth_tex[3] = 9;
        const GroundReach r = terrain_reach(g);
        g.world.shadow_map.depth_tex = g.world.point_shadows.depth_tex[3] = 0;
        EXPECT_EQ(r.held, c.held) << c.name;
        EXPECT_EQ(r.varying, c.varying) << c.name;
        EXPECT_EQ(r.shadow_slots, c.slots) << c.name;
        EXPECT_EQ(r.water_level, -3.5f) << c.name;
        EXPECT_EQ(r.shadow_tex, c.shadow_map ? 7u : 0u) << c.name;
        EXPECT_EQ(r.pl_shadow_tex[3], 9u) << c.name;
    }
}

TEST(EffectLight, ClampedBetweenAFloorAndWhite)
{
    LightParams l;
    l.ambient[0] = 0.1f, l.ambient[1] = 0.5f, l.ambient[2] = 0.9f;
    l.diffuse[0] = 0.2f, l.diffuse[1] = 0.4f, l.diffuse[2] = 0.9f;
    float c[3];
    effect_light_color(l, c);
    EXPECT_FLOAT_EQ(c[0], 0.65f);
    EXPECT_FLOAT_EQ(c[1], 0.7f);
    EXPECT_FLOAT_EQ(c[2], 1.0f);
}

// A ground of w x h cells at height 5, every cell with a top surface.
Ground dry_ground(int w, int h)
{
    Ground g;
    g.width = w;
    g.height = h;
    g.surfaces.resize(1);
    g.cells.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (Ground::Cell& c : g.cells) {
        c.top = 0;
        for (float& corner : c.heights)
            corner = 5;
    }
    return g;
}

std::string describe(const std::vector<WaterBlock>& blocks)
{
    std::string out;
    for (const WaterBlock& b : blocks) {
        char text[96];
        std::snprintf(text, sizeof text, "%s[%g,%g %g,%g]", out.empty() ? "" : " ", b.x0, b.z0, b.x1, b.z1);
        out += text;
    }
    return out;
}

TEST(WaterBlocks, OverLowGroundHolesAndBeyondTheEdge)
{
    // Water at 0 with waves of 1: crests reach 2.2 (+0.1); the blocks grow by the wave height
    // and a unit each side.
    struct Case {
        const char* name;
        int w, h;
        void (*shape)(Ground&);
        const char* expect;
    };
    const Case cases[] = {
        {"dry", 20, 20, [](Ground&) {}, ""},
        {"a corner of one cell below the crests", 20, 20, [](Ground& g) { g.cells[3 + 4 * 20].heights[2] = 2.0f; },
         "[2,-14 10,-6]"},
        {"just above them", 20, 20, [](Ground& g) { g.cells[3 + 4 * 20].heights[2] = 2.3f; }, ""},
        {"a hole in the second block", 20, 20, [](Ground& g) { g.cells[17 + 17 * 20].top = -1; }, "[30,-38 38,-30]"},
        {"an odd width reaches past the ground", 5, 4, [](Ground&) {}, "[6,-10 14,2]"},
        {"no ground", 0, 0, [](Ground&) {}, ""},
    };
    for (const Case& c : cases) {
        Ground g = dry_ground(c.w, c.h);
        c.shape(g);
        EXPECT_EQ(describe(water_blocks(g, 0.0f, 1.0f)), c.expect) << c.name;
    }
}

TEST(VisibleWater, TheScreenRectanglesOfTheWaterInView)
{
    Camera cam;
    cam.target[0] = 200; // over the middle of a 400 x 400 ground
    cam.target[2] = -200;
    cam.distance = 60;
    cam.aspect = 320.0f / 240.0f;
    const std::vector<WaterBlock> near = {{196, -204, 204, -196}}, far = {{580, -204, 590, -196}},
                                  around = {{-5000, -5000, 5000, 5000}};
    std::vector<ScreenRect> out;
    visible_water(cam, near, 0.0f, 0.5f, 400, 400, 320, 240, out);
    ASSERT_EQ(out.size(), 1u);
    // The target's point and the block's corners lie inside.
    for (const float p : {0.0f, 1.0f}) {
        const float w[3] = {196 + 8 * p, 0.5f, -204 + 8 * p};
        float sx = 0, sy = 0;
        ASSERT_TRUE(world_to_screen(cam, w, 320, 240, sx, sy));
        EXPECT_TRUE(sx >= out[0].x0 && sx <= out[0].x1 && sy >= out[0].y0 && sy <= out[0].y1) << sx << "," << sy;
    }
    EXPECT_GT(out[0].x0, 0.0f) << "a block in the middle does not fill the screen";
    visible_water(cam, far, 0.0f, 0.5f, 400, 400, 320, 240, out);
    EXPECT_TRUE(out.empty()) << "out of view";
    visible_water(cam, {}, 0.0f, 0.5f, 400, 400, 320, 240, out);
    EXPECT_TRUE(out.empty()) << "no water on the map";
    visible_water(cam, around, 0.0f, 0.5f, 400, 400, 320, 240, out);
    ASSERT_EQ(out.size(), 1u) << "reaching behind the camera";
    EXPECT_EQ(out[0].x0, 0.0f);
    EXPECT_EQ(out[0].y1, 240.0f);
    // From beyond the ground's edge the water under the ground's rim shows, whatever the blocks.
    float eye[3];
    cam.get_eye_position(eye);
    ASSERT_TRUE(eye[0] > 1 && eye[0] < 400 && eye[2] < -1 && eye[2] > -400) << "the eye over the ground";
    for (const std::vector<WaterBlock>& blocks : {std::vector<WaterBlock>{}, near, far}) {
        visible_water(cam, blocks, 0.0f, 0.5f, eye[0] - 1, 400, 320, 240, out);
        ASSERT_EQ(out.size(), 1u) << "beyond the edge toward +x";
        EXPECT_TRUE(out[0].x0 == 0.0f && out[0].y0 == 0.0f && out[0].x1 == 320.0f && out[0].y1 == 240.0f);
        visible_water(cam, blocks, 0.0f, 0.5f, 400, -eye[2] - 1, 320, 240, out);
        EXPECT_EQ(out.size(), 1u) << "beyond the edge toward -z";
    }
}

TEST(ReflectionArea, TheMirroredCameraSeesTheWaterPlaneWhereTheCameraDoesUpsideDown)
{
    Camera cam;
    cam.target[0] = 20;
    cam.target[1] = 1.5f;
    cam.target[2] = -20;
    cam.yaw = 0.7f;
    cam.distance = 50;
    cam.aspect = 1280.0f / 720.0f;
    const float level = -1.6f;
    const Camera mirrored = cam.mirrored(level);
    for (float x : {14.0f, 20.0f, 27.0f})
        for (float z : {-26.0f, -20.0f, -13.0f}) {
            const float w[3] = {x, level, z};
            float sx = 0, sy = 0, rx = 0, ry = 0;
            ASSERT_TRUE(world_to_screen(cam, w, 1280, 720, sx, sy));
            ASSERT_TRUE(world_to_screen(mirrored, w, 960, 540, rx, ry));
            const ScreenRect a = water_sample_area({sx - 0.5f, sy - 0.5f, sx + 0.5f, sy + 0.5f}, 1280, 720, 960, 540);
            EXPECT_TRUE(rx >= a.x0 && rx <= a.x1 && ry >= a.y0 && ry <= a.y1)
                << x << "," << z << ": " << rx << "," << ry << " not in " << a.x0 << "," << a.y0 << " " << a.x1 << ","
                << a.y1;
            EXPECT_LT(a.x1 - a.x0, 0.03f * 960 + 4) << "no larger than the ripples' reach";
        }
}

// The reflection pass is drawn within these bounds: every piece of water's area, held to the
// target.
TEST(ReflectionArea, TheBoundsHoldEveryPieceOfWatersAreaWithinTheTarget)
{
    struct Case {
        const char* name;
        std::vector<ScreenRect> water;
        ScreenRect want; // in the 960 x 540 target of a 1280 x 720 screen
    };
    const ScreenRect pond = water_sample_area({200, 520, 1136, 720}, 1280, 720, 960, 540);
    const ScreenRect puddle = water_sample_area({40, 100, 80, 140}, 1280, 720, 960, 540);
    // clang-format off
    const Case cases[] = {
        {"no water", {}, {0, 0, 0, 0}},
        {"a pond at the bottom edge", {{200, 520, 1136, 720}}, {pond.x0, 0, pond.x1, pond.y1}},
        {"a pond and a puddle", {{200, 520, 1136, 720}, {40, 100, 80, 140}}, {puddle.x0, 0, pond.x1, puddle.y1}},
        {"the whole screen", {{0, 0, 1280, 720}}, {0, 0, 960, 540}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const ScreenRect b = water_sample_bounds(c.water, 1280, 720, 960, 540);
        EXPECT_FLOAT_EQ(b.x0, c.want.x0) << c.name;
        EXPECT_FLOAT_EQ(b.y0, c.want.y0) << c.name;
        EXPECT_FLOAT_EQ(b.x1, c.want.x1) << c.name;
        EXPECT_FLOAT_EQ(b.y1, c.want.y1) << c.name;
    }
    // The refraction snapshot: the screen's own size, rows from the bottom, a lookup moved by up
    // to 0.05 of the screen and a texel for the filter.
    const ScreenRect r = water_sample_bounds({{600, 100, 700, 200}}, 1280, 720, 1280, 720, 0.05f);
    EXPECT_FLOAT_EQ(r.x0, 600 - 64 - 1);
    EXPECT_FLOAT_EQ(r.x1, 700 + 64 + 1);
    EXPECT_FLOAT_EQ(r.y0, 720 - 200 - 36 - 1);
    EXPECT_FLOAT_EQ(r.y1, 720 - 100 + 36 + 1);
}

TEST(ReflectionSpriteScale, ScreenDistanceOrTheCameraDistance)
{
    EXPECT_FLOAT_EQ(reflection_sprite_scale(true, 10, 60), 0.234f);
    EXPECT_FLOAT_EQ(reflection_sprite_scale(false, 10, 60), 2.0f);
}

} // namespace

namespace {

Action actions_of(size_t n, size_t frames, float delay)
{
    Action act;
    act.actions.resize(n);
    for (ActAction& a : act.actions) {
        a.frames.resize(frames);
        a.delay = delay;
    }
    return act;
}

TEST(ReflectionObjectPick, DirectionsPerGroupMotionAndTime)
{
    struct Case {
        size_t actions;
        uint8_t dir;
        bool moving;
        float delay;
        uint32_t ticks;
        int action, frame;
    };
    const Case cases[] = {
        {40, 3, false, 100, 0, 3, 0},   // eight directions
        {40, 3, true, 100, 250, 11, 2}, // walking: the second group; 250 ms at 100 ms a frame
        {40, 7, true, 0, 250, 15, 2},   // no delay: 100 ms
        {15, 6, false, 50, 120, 0, 2},  // 15 / 5 = three directions a group: 6 mod 3
        {15, 5, true, 50, 0, 2 + 3, 0}, // walking: the next group
        {2, 5, true, 10, 35, 1, 3},     // two actions: 5 mod 2, moving adds nothing
        {1, 7, true, 0.5f, 7, 0, 7},    // delay below 1 ms counts as 1
    };
    for (const Case& c : cases) {
        const Action act = actions_of(c.actions, 8, c.delay);
        const ReflPick p = reflection_object_pick(act, c.dir, c.moving, c.ticks);
        EXPECT_EQ(p.action, c.action) << c.actions << " actions, dir " << int(c.dir);
        EXPECT_EQ(p.frame, c.frame) << c.actions << " actions, dir " << int(c.dir);
    }
    EXPECT_EQ(reflection_object_pick(Action{}, 3, true, 100).action, 0);
}

} // namespace
