/*
 * Draws small made-up grounds through the terrain renderer into a 17 x 17 framebuffer and compares
 * the colour, depth and stencil read back with values worked out by hand or with a reference
 * drawing. A test uploads mesh groups with their textures, sets up a light, and has the fixture
 * prepare a program for that light before drawing with it. The renderer and framebuffer are shared
 * by the cases of a test, so the buffers under test are cleared between draws and settings kept in
 * the renderer are put back. The last test checks the sorting of triangles for the sky mask on the
 * CPU, without a GL context.
 */
#include "render/ground_renderer.h"

#include "gl_test_util.h"
#include "render/camera.h"
#include "render/light_params.h"
#include "support/gl_context.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace render_test;
using test_support::capture_gl_state;
using test_support::Framebuffer;
using test_support::GlContext;
using test_support::GlState;
using test_support::to_string;

// Odd, so that the middle pixel's centre is the camera's look-at point.
constexpr int SIZE = 17;
// Pixel 8 of 17 has its centre at 8.5 / 17 = 0.5 of the view, which is 0 in device coordinates.
constexpr int MID = 8;

// Vertex alpha matters as well as colour: 255 makes the ground opaque to the sky mask, and 254
// already counts as see-through.
const uint8_t WHITE[4] = {255, 255, 255, 255};

class GroundRendererTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_GL_CONTEXT(gl_);
        fb_ = std::make_unique<Framebuffer>(SIZE, SIZE);
        ground_.init(programs_);
        camera_.distance = 50;
        camera_.aspect = 1;
        // GL_LESS rejects a surface at the same depth as one already drawn. A test that draws the
        // same ground twice must therefore clear depth in between, or it reads the earlier
        // picture.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // The blue background tells an untouched pixel (0, 0, 255, 255) from ground drawn black,
        // and its red of 0 lets the red channel show the ground's share alone.
        glClearColor(0, 0, 1, 1);
        glClearDepth(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // googletest runs this even when SetUp skipped or failed, so shutdown may meet a renderer that
    // init never reached; fb_ is then null and reset does nothing.
    void TearDown() override
    {
        ground_.shutdown();
        fb_.reset();
    }

    // A frame's draw with the light, through the program that a map load makes for a map
    // whose frames all have this light.
    void draw(const LightParams& light, DrawMode mode = DrawMode::Normal)
    {
        // The features, water level and shadow slots all come from the light about to be drawn.
        // Prepare has to run before draw, and after the upload, because the height of the ground
        // decides whether water effects count.
        GroundReach reach;
        reach.held = ground_.features_for(light);
        reach.water_level = light.water_level;
        reach.shadow_slots = used_shadow_slots(light);
        ground_.prepare(reach);
        ground_.draw(camera_, light, mode);
    }

    // Declared first and so destroyed last: members are destroyed in reverse order, and the GL
    // context has to outlive the objects made in it.
    GlContext gl_;
    std::unique_ptr<Framebuffer> fb_;
    ProgramCache programs_;
    GroundRenderer ground_;
    Camera camera_;
};

TEST_F(GroundRendererTest, OneCellLitByHandComputedLight)
{
    const GLuint grey = solid_texture(128, 128, 128, 255);
    const GLuint lightmap = solid_texture(64, 64, 64, 255);
    ground_.upload({flat_ground_group(0, 1000, 0, WHITE)}, {grey});
    ground_.set_lightmap(lightmap);

    // About 0.502 and 0.251. The plain overhead sun then gives 0.502 * (0.5 + 0.2 + 0.251) =
    // 0.477, which is stored as byte 122; several cases below expect this same value because their
    // setting must change nothing.
    const float t = 128.0f / 255.0f, lm = 64.0f / 255.0f;
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so the light and the
        // renderer are handed in as arguments.
        void (*setup)(LightParams&, GroundRenderer&);
        float expect; // red = green = blue
    };
    // colour = t * clamp(weight * diffuse + ambient) + t * lm (+ t * point lights), times env light.
    // clang-format off
    const Case cases[] = {
        {"sun overhead", [](LightParams&, GroundRenderer&) {}, t * (0.5f + 0.2f + lm)},
        {"slanted sun", [](LightParams& l, GroundRenderer&) { l.light_dir[0] = 0.6f; l.light_dir[1] = 0.8f; },
         t * (0.8f * 0.5f + 0.2f + lm)},
        {"flat lighting", [](LightParams& l, GroundRenderer&) { l.light_dir[0] = 0.6f; l.light_dir[1] = 0.8f; l.opacity = 0; },
         t * (0.5f + 0.2f + lm)},
        {"sun from below lights both faces", [](LightParams& l, GroundRenderer&) { l.light_dir[1] = -1; },
         t * (0.5f + 0.2f + lm)},
        {"half environment light", [](LightParams& l, GroundRenderer&) { l.env_light[0] = l.env_light[1] = l.env_light[2] = 0.5f; },
         0.5f * t * (0.5f + 0.2f + lm)},
        {"point light at half its range", [](LightParams& l, GroundRenderer&) {
             // The light hangs 3 above the look-at point with a range of 6. Its share of 0.125 *
             // 0.8 = 0.1 lifts the expected value from about 121.7 to 134.5, well outside the
             // tolerance of 2.
             l.num_point_lights = 1; l.pl_pos[0][1] = 3; l.pl_range[0] = 6;
             l.pl_color[0][0] = l.pl_color[0][1] = l.pl_color[0][2] = 1; },
         t * (0.5f + 0.2f + lm + 0.125f * 0.8f)},
        {"point light exactly at its range", [](LightParams& l, GroundRenderer&) {
             // Distance and range are both 6: the light must have faded to nothing exactly at its
             // range, with no step in brightness there.
             l.num_point_lights = 1; l.pl_pos[0][1] = 6; l.pl_range[0] = 6;
             l.pl_color[0][0] = l.pl_color[0][1] = l.pl_color[0][2] = 1; },
         t * (0.5f + 0.2f + lm)},
        {"fog at the eye distance 50", [](LightParams& l, GroundRenderer&) {
             // 50 * 0.01 = 0.5, so exp(-0.5) = 0.607 of the ground colour remains and 0.393 of
             // white fog is added: 0.477 * 0.607 + 0.393 = 0.683, byte 174.
             l.fog_density = 0.01f; l.fog_color[0] = l.fog_color[1] = l.fog_color[2] = 1; },
         t * (0.5f + 0.2f + lm) * std::exp(-0.5f) + (1 - std::exp(-0.5f))},
        {"sun shadow without a shadow map", [](LightParams& l, GroundRenderer&) {
             // Full shadow strength with texture 0 must leave the sun unshaded instead of
             // darkening the ground.
             l.shadow_intensity = 1; l.shadow_tex = 0; mat4::identity(l.light_vp); },
         t * (0.5f + 0.2f + lm)},
        {"inside the border band", [](LightParams&, GroundRenderer& g) {
             // These settings belong to the renderer, not the light. All three channels must be 0
             // although the background is blue, so the border fades to black and does not let the
             // background through.
             g.map_size[0] = 20; g.map_size[1] = 20; g.edge_fade = 4; },
         0}, // the look-at point (0, 0, 0) lies on the border line
        {"torch on the spot: the unshaded daylight look", [](LightParams& l, GroundRenderer&) {
             // Inside the torch's reach the sun and ambient sum of 0.7 gives way to 1, so the
             // expected byte is 128 * 1.251 = 160.
             l.torch_strength = 1; l.torch_radius = 6; },
         t * (1 + lm)},
        {"torch beyond its reach", [](LightParams& l, GroundRenderer&) {
             l.torch_strength = 1; l.torch_radius = 6; l.torch_pos[0] = 60; },
         t * (0.5f + 0.2f + lm)},
        {"caustics off at the default water level", [](LightParams& l, GroundRenderer&) { l.time = 3; },
         t * (0.5f + 0.2f + lm)},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A new light for each case, so no setting leaks from one row of the table to the next.
        LightParams light;
        light.diffuse[0] = light.diffuse[1] = light.diffuse[2] = 0.5f;
        light.ambient[0] = light.ambient[1] = light.ambient[2] = 0.2f;
        // The renderer outlives the case: without this reset, the map size and fade of the border
        // case would blacken the look-at point in the cases after it.
        ground_.map_size[0] = ground_.map_size[1] = 0;
        ground_.edge_fade = 0;
        c.setup(light, ground_);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The drawing may leave another program bound; a change in the rest of the captured state
        // fails the case.
        const GlState before = capture_gl_state();
        draw(light);
        EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state(), test_support::GL_STATE_PROGRAM), "")
            << c.name;
        const auto got = fb_->color(MID, MID);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(near_byte(got[i], to_byte(c.expect)))
                << c.name << ": " << to_string(got) << ", expected " << to_byte(c.expect);
    }
    // GL holds an error until it is asked for, so one query here covers all the cases above.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    delete_texture(grey);
    delete_texture(lightmap);
}

TEST_F(GroundRendererTest, BorderFadeFollowsTheDistanceToTheMapEdge)
{
    ground_.upload({flat_ground_group(0, 1000, 0, WHITE)}, {}); // no textures: white
    LightParams light;
    // Without ambient light the default sun still brings this white ground to full brightness, so
    // the red byte is the fade itself times 255.
    light.ambient[0] = light.ambient[1] = light.ambient[2] = 0;
    ground_.map_size[0] = 10;
    ground_.map_size[1] = 10;
    ground_.edge_fade = 4;
    // The map covers x from 0 to 10 and z from 0 to -10. At (1, -5) the nearest edge is 1 away: 1
    // / 4 = 0.25, and 0.0625 * 2.5 = 0.156, byte 40. At (5, -9) the far z edge is the near one and
    // gives the same value; at (5, -5) the distance of 5 exceeds the band of 4 and the fade is 1.
    struct Case {
        float x, z; // look-at point
        float fade; // smoothstep(0, 4, min(dx, dz))
    };
    // clang-format off
    const Case cases[] = {
        {5, -5, 1},
        {1, -5, 0.25f * 0.25f * (3 - 2 * 0.25f)},
        {5, -9, 0.25f * 0.25f * (3 - 2 * 0.25f)},
        {5, -12, 0}, // beyond the far edge
    };
    // clang-format on
    for (const Case& c : cases) {
        // The camera moves and the ground stays, so the middle pixel shows the ground at the point
        // under test.
        camera_.target[0] = c.x;
        camera_.target[2] = c.z;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw(light);
        const auto got = fb_->color(MID, MID);
        EXPECT_TRUE(near_byte(got[0], to_byte(c.fade))) << c.x << "," << c.z << ": " << to_string(got);
    }
}

TEST_F(GroundRendererTest, UploadSkipsEmptyGroupsAndFallsBackToWhite)
{
    const GLuint red = solid_texture(255, 0, 0, 255);
    Ground::MeshGroup empty;
    ground_.upload({empty, flat_ground_group(1, 1000, 0, WHITE)}, {red}); // index 1 == the list's length
    // Two groups went in and one mesh came out: the empty group gets no mesh, and the later group
    // moves up to index 0.
    ASSERT_EQ(ground_.meshes.size(), 1u);
    EXPECT_EQ(ground_.meshes[0].texture, ground_.white_tex);
    EXPECT_EQ(ground_.meshes[0].count, 6);
    LightParams light;
    light.ambient[0] = light.ambient[1] = light.ambient[2] = 0;
    draw(light);
    EXPECT_EQ(fb_->color(MID, MID), (std::array<uint8_t, 4>{255, 255, 255, 255}));

    // A second upload replaces the meshes.
    ground_.upload({flat_ground_group(0, 1000, 0, WHITE)}, {red});
    // Still one mesh: upload replaces the earlier list and does not append to it.
    ASSERT_EQ(ground_.meshes.size(), 1u);
    EXPECT_EQ(ground_.meshes[0].texture, red);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw(light);
    EXPECT_EQ(fb_->color(MID, MID), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    delete_texture(red);
}

TEST_F(GroundRendererTest, ThinTexelsAreDiscardedButStillOccludeInTheDepthPass)
{
    const GLuint thin = solid_texture(255, 0, 0, 100); // alpha 0.39
    ground_.upload({flat_ground_group(0, 1000, 0, WHITE)}, {thin});
    LightParams light;
    draw(light);
    // Blue and depth 1 together show that the pixels were discarded. Blending red at alpha 0.39
    // would have changed the colour and written depth.
    EXPECT_EQ(fb_->color(MID, MID), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(fb_->depth(MID, MID), 1.0f);

    float vp[16];
    camera_.get_view_projection(vp);
    const GlState before = capture_gl_state();
    ground_.draw_depth(vp);
    EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state(), test_support::GL_STATE_PROGRAM), "");
    // The draw above wrote no depth, so a value below 1 can only come from the depth pass, which
    // does not drop thin texels.
    EXPECT_LT(fb_->depth(MID, MID), 1.0f);
    delete_texture(thin);
}

TEST_F(GroundRendererTest, FreeShadowSlotsCarryIndexMinusOne)
{
    ground_.upload({flat_ground_group(0, 1000, 0, WHITE)}, {});
    LightParams light;
    light.num_point_lights = 3;
    light.num_pl_shadows = 2;
    light.pl_shadow_idx[0] = 2;
    light.pl_shadow_idx[1] = 0;
    light.pl_shadow_idx[2] = 1;       // beyond num_pl_shadows: uploaded as -1
    draw(light, DrawMode::Reference); // the program with all four slots
    ASSERT_NE(ground_.last_drawn, nullptr);
    const GroundProgram& full = *ground_.last_drawn;
    const int expect[4] = {2, 0, -1, -1};
    for (int s = 0; s < 4; ++s) {
        // A query that fails leaves the variable alone, and 99 matches no expected index, so a
        // missing uniform cannot pass unnoticed.
        GLint value = 99;
        glGetUniformiv(full.shader.program, full.lighting.point_lights.loc_pl_shadow_idx[s], &value);
        EXPECT_EQ(value, expect[s]) << "slot " << s;
    }
    // A program keeps its uniforms between draws. Without a fresh upload of -1, slots 0 and 1
    // would still hold 2 and 0 from the draw before.
    light.num_pl_shadows = 0;
    draw(light, DrawMode::Reference);
    for (int s = 0; s < 4; ++s) {
        GLint value = 99;
        glGetUniformiv(full.shader.program, full.lighting.point_lights.loc_pl_shadow_idx[s], &value);
        EXPECT_EQ(value, -1) << "slot " << s;
    }
    // Units 2..6 are left unbound.
    for (int unit = 2; unit <= 6; ++unit) {
        // The binding query answers for the active unit, so each unit has to be selected first.
        glActiveTexture(GL_TEXTURE0 + unit);
        GLint bound = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(bound, 0) << "unit " << unit;
    }
    glActiveTexture(GL_TEXTURE0);
}

// The sky's mask: stencil 1 where the sky can show through the terrain (no ground, or the
// nearest ground lets what lies behind it show), 0 where an opaque surface is nearest. The
// cases stack whole-view squares (half 1000) at heights; a square of half 2 leaves the
// corner of the view empty.
TEST_F(GroundRendererTest, TheSkyIsMarkedWhereNoOpaqueGroundIsNearest)
{
    const GLuint solid = solid_texture(200, 200, 200, 255);
    // The second texel has alpha 40. One such texel makes all ground with this texture see-through
    // to the mask, including the parts covered by the solid texel.
    const GLuint cut_out = make_texture(2, 1, {200, 200, 200, 255, 200, 200, 200, 40});
    struct Square {
        float half, y;
        uint8_t alpha;
        uint16_t texture; // 0 solid, 1 with cut-out texels
    };
    struct Case {
        const char* name;
        // The square at height 1 is nearer the camera than the one at 0, whatever the upload
        // order. Hence fading over opaque expects 1, and opaque over fading expects 0.
        std::vector<Square> squares; // in upload order
        int middle, corner;          // stencil expected
    };
    // clang-format off
    const Case cases[] = {
        {"opaque ground", {{1000, 0, 255, 0}}, 0, 0},
        {"no ground at the corner", {{2, 0, 255, 0}}, 0, 1},
        {"a fading edge", {{1000, 0, 254, 0}}, 1, 1},
        {"fading ground over opaque ground", {{1000, 0, 255, 0}, {1000, 1, 128, 0}}, 1, 1},
        {"opaque ground over fading ground", {{1000, 0, 128, 0}, {1000, 1, 255, 0}}, 0, 0},
        {"a texture with cut-out texels", {{1000, 0, 255, 1}}, 1, 1},
        {"an invisible fill under opaque ground", {{1000, -1, 0, 0}, {1000, 0, 255, 0}}, 0, 0},
    };
    // clang-format on
    float vp[16];
    camera_.get_view_projection(vp);
    for (const Case& c : cases) {
        std::vector<Ground::MeshGroup> groups;
        for (const Square& q : c.squares) {
            const uint8_t color[4] = {255, 255, 255, q.alpha};
            groups.push_back(flat_ground_group(q.texture, q.half, q.y, color));
        }
        ground_.upload(groups, {solid, cut_out});
        // Stencil is cleared to 0, GL's initial clear value, so a 1 must have been written by
        // mark_sky. Colour is left out on purpose: the blue from SetUp has to survive every case.
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        const GlState before = capture_gl_state();
        ground_.mark_sky(camera_);
        EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state(),
                                                 test_support::GL_STATE_PROGRAM | test_support::GL_STATE_STENCIL),
                  "")
            << c.name;
        // Changes to the stencil settings are allowed above, but the test itself must end up off,
        // or later draws would be cut by the mask.
        EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST)) << c.name;
        EXPECT_EQ(fb_->stencil(MID, MID), c.middle) << c.name;
        EXPECT_EQ(fb_->stencil(0, 0), c.corner) << c.name;
        EXPECT_EQ(fb_->color(MID, MID), (std::array<uint8_t, 4>{0, 0, 255, 255})) << c.name << ": no colour written";
    }
    delete_texture(solid);
    delete_texture(cut_out);
}

// The terrain program cut to what a light switches on against the full one, on the
// software rasteriser the client runs on: every pixel the same, for a table of lights.
// The ground steps from 1 below to 0.5 above the water's usual level; the sun's shadow map
// and the point lights' maps hold lit and shadowed texels.
TEST_F(GroundRendererTest, EveryCutOfTheTerrainProgramGivesThePictureOfTheFullOne)
{
    const GLuint grass =
        make_texture(2, 2, {90, 160, 60, 255, 120, 190, 80, 255, 70, 140, 50, 255, 100, 170, 70, 255}, GL_REPEAT);
    const GLuint lightmap = solid_texture(70, 60, 50, 255);
    std::vector<Ground::MeshGroup> groups;
    // Squares of half 9, 6 and 3 at rising heights form steps, so one picture holds ground below
    // and above a water level of 0.2.
    const float heights[3] = {-1, 0, 0.5f};
    for (int i = 0; i < 3; ++i) {
        const uint8_t colour[4] = {255, 255, 255, 255};
        Ground::MeshGroup g = flat_ground_group(0, 9.0f - 3.0f * static_cast<float>(i), heights[i], colour);
        groups.push_back(g);
    }
    ground_.upload(groups, {grass});
    ground_.set_lightmap(lightmap);
    // The lowest vertex decides whether water matters: a level of 0.2 lies above -1 and needs
    // caustics, while -1.5 lies below all the ground and drops them.
    EXPECT_EQ(ground_.lowest_y, -1.0f);
    // Depth maps of 2 x 2 texels, half of them at the near end: compared as shadow samplers.
    auto depth_map = [] {
        // With the less-or-equal comparison a texel of 1 lights the ground and a texel of 0 shades
        // it; linear filtering adds the values in between.
        const float depths[4] = {1, 0, 0, 1};
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, 2, 2, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glBindTexture(GL_TEXTURE_2D, 0);
        return tex;
    };
    const GLuint sun_map = depth_map();
    const GLuint pl_maps[4] = {depth_map(), depth_map(), depth_map(), depth_map()};
    // A light view of the ground from above: x and z to the map's 0..1, heights to depth.
    static const float LIGHT_VP[16] = {0.08f, 0, 0, 0, 0, 0, -0.1f, 0, 0, 0.08f, 0, 0, 0, 0, 0.5f, 1};

    struct Case {
        const char* name;
        void (*setup)(LightParams&);
        uint32_t features; // expected in the cut
        int slots;
    };
    // clang-format off
    const Case cases[] = {
        {"rain at noon: nothing but the light and fog", [](LightParams& l) {
             l.fog_density = 0.01f; }, 0, 0},
        {"a sunny day", [](LightParams& l) {
             // A cloud strength of 0.0005 is too faint to switch on the cloud feature, whereas 0.4
             // in the next case does.
             l.shadow_intensity = 0.18f; l.cloud_strength = 0.0005f; }, GROUND_SUN_SHADOW, 0},
        {"dusk in the rain with a torch", [](LightParams& l) {
             l.torch_strength = 0.5f; l.torch_radius = 14; l.torch_pos[0] = 2;
             l.cloud_strength = 0.4f; l.time = 12.5f; l.cloud_wind[0] = 0.1f; },
         GROUND_TORCH | GROUND_CLOUD_SHADOWS, 0},
        {"water over the low ground", [](LightParams& l) {
             l.water_level = 0.2f; l.wave_speed = 2; l.time = 3; }, GROUND_CAUSTICS, 0},
        {"water below all the ground", [](LightParams& l) {
             l.water_level = -1.5f; l.time = 3; }, 0, 0},
        {"three point lights, two shadowed", [](LightParams& l) {
             // Point lights set no feature bit; only the number of shadowed ones, here 2 of 3,
             // shapes the expected program.
             l.num_point_lights = 3;
             for (int i = 0; i < 3; ++i) {
                 l.pl_pos[i][0] = -4.0f + 4.0f * static_cast<float>(i); l.pl_pos[i][1] = 2; l.pl_range[i] = 7;
                 l.pl_color[i][0] = 1; l.pl_color[i][1] = 0.6f; l.pl_color[i][2] = 0.3f;
             }
             l.num_pl_shadows = 2; l.pl_shadow_idx[0] = 2; l.pl_shadow_idx[1] = 0; }, 0, 2},
        {"everything at once", [](LightParams& l) {
             l.shadow_intensity = 0.18f; l.torch_strength = 0.5f; l.torch_radius = 14; l.cloud_strength = 0.4f;
             l.water_level = 0.2f; l.time = 7; l.num_point_lights = 4; l.num_pl_shadows = 4;
             for (int i = 0; i < 4; ++i) {
                 l.pl_pos[i][0] = -5.0f + 3.0f * static_cast<float>(i); l.pl_pos[i][1] = 1.5f; l.pl_range[i] = 6;
                 l.pl_color[i][0] = l.pl_color[i][1] = l.pl_color[i][2] = 0.8f; l.pl_shadow_idx[i] = 3 - i;
             } }, EVERY_GROUND_FEATURE, 4},
    };
    // clang-format on
    for (const Case& c : cases) {
        LightParams light;
        light.diffuse[0] = light.diffuse[1] = light.diffuse[2] = 0.5f;
        light.ambient[0] = light.ambient[1] = light.ambient[2] = 0.2f;
        light.light_dir[0] = 0.3f;
        light.light_dir[1] = 0.9f;
        light.shadow_tex = sun_map;
        // All the maps share one view: x = 9 lands at 0.72, height -1 at depth 0.6 and height 0.5
        // at 0.45. The whole ground thus lies inside the maps and between their near and far
        // texels.
        std::copy(LIGHT_VP, LIGHT_VP + 16, light.light_vp);
        for (int s = 0; s < 4; ++s) {
            light.pl_shadow_tex[s] = pl_maps[s];
            std::copy(LIGHT_VP, LIGHT_VP + 16, light.pl_shadow_vp[s]);
        }
        // Runs after the common values, so a case can override them. The shadow textures are set
        // in every case, yet must add no feature or slot unless the light asks for shadows.
        c.setup(light);
        std::vector<uint8_t> pictures[2];
        for (int full = 0; full < 2; ++full) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            draw(light, full == 1 ? DrawMode::Reference : DrawMode::Normal);
            pictures[full].resize(SIZE * SIZE * 4);
            // A row is 17 * 4 = 68 bytes, a multiple of GL's default pack alignment of 4, so no
            // padding falls between rows.
            glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pictures[full].data());
            // Checked after the cut draw alone, because the reference draw that follows replaces
            // last_drawn.
            if (full == 0) {
                ASSERT_NE(ground_.last_drawn, nullptr);
                EXPECT_EQ(ground_.last_drawn->features, c.features) << c.name;
                EXPECT_EQ(ground_.last_drawn->shadow_slots, c.slots) << c.name;
            }
        }
        for (size_t i = 0; i < pictures[0].size(); ++i)
            if (pictures[0][i] != pictures[1][i]) {
                // The byte index unpacks to a pixel: 586 is channel 2 of pixel 146, at x = 146 %
                // 17 = 10 and y = 146 / 17 = 8. The loop stops at the first difference to keep the
                // log short.
                ADD_FAILURE() << c.name << ": pixel " << i / 4 % SIZE << "," << i / 4 / SIZE << " channel " << i % 4
                              << ": " << int(pictures[1][i]) << " in full, " << int(pictures[0][i]) << " cut";
                break;
            }
    }
    EXPECT_EQ(programs_.stand_ins, 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    delete_texture(grass);
    delete_texture(lightmap);
    delete_texture(sun_map);
    for (GLuint t : pl_maps)
        delete_texture(t);
}

// A ground far larger than the view, of hills and colours that vary from tile to tile: the
// main pass, the depth pass and the sky's mask draw only the triangles in view, and every
// pixel of colour, depth and stencil is the one the whole ground gives.
TEST_F(GroundRendererTest, OnlyTheTrianglesInViewAreDrawnForThePictureOfTheWholeGround)
{
    constexpr int TILES = 120;
    constexpr float TILE = 4;
    Ground::MeshGroup hills;
    for (int ty = 0; ty < TILES; ++ty)
        for (int tx = 0; tx < TILES; ++tx) {
            const int corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int c : {0, 1, 2, 0, 2, 3}) {
                // Heights depend on the grid corner, not the tile, so neighbouring tiles agree
                // along shared edges and the hills have no cracks.
                const float gx = static_cast<float>(tx + corners[c][0]), gy = static_cast<float>(ty + corners[c][1]);
                GroundVertex v{};
                // Grid corners 0 to 120 map to -240 to 240, far beyond what a camera 50 away can
                // see.
                v.position[0] = (gx - TILES / 2) * TILE;
                v.position[1] = 3.0f * std::sin(gx * 0.7f) * std::cos(gy * 0.5f);
                v.position[2] = (gy - TILES / 2) * TILE;
                v.normal[1] = 1;
                v.lm_uv[0] = v.lm_uv[1] = 0.5f;
                // The largest values are 200, 210 and 180, so nothing wraps in a byte.
                // Neighbouring tiles differ, which makes a missing or wrong triangle show in the
                // picture.
                v.color[0] = static_cast<uint8_t>(40 * (tx % 6));
                v.color[1] = static_cast<uint8_t>(30 * (ty % 8));
                v.color[2] = static_cast<uint8_t>(c * 60);
                v.color[3] = 255;
                hills.vertices.push_back(v);
            }
        }
    ground_.upload({hills}, {});
    // Turns the view off the tile axes, so its edges cut across the rows of tiles.
    camera_.yaw = 0.6f;
    float vp[16];
    camera_.get_view_projection(vp);
    LightParams light;
    for (int i = 0; i < 3; ++i)
        light.ambient[i] = light.diffuse[i] = 0.5f;
    struct Pass {
        const char* name;
        std::function<void(DrawMode)> draw;
    };
    const Pass passes[] = {
        {"main", [&](DrawMode mode) { draw(light, mode); }},
        {"depth",
         [&](DrawMode mode) {
             glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE); // a shadow map has no colour
             ground_.draw_depth(vp, mode);
             // glClear obeys the colour mask too: left off, the clears for the next pass would not
             // touch colour.
             glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
         }},
        {"sky mask", [&](DrawMode mode) { ground_.mark_sky(camera_, mode); }},
    };
    GLuint query = 0;
    glGenQueries(1, &query);
    for (const Pass& pass : passes) {
        std::vector<float> pixels[2];
        GLuint primitives[2] = {0, 0};
        for (int all = 0; all < 2; ++all) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            // Counts triangles before clipping, so those sent outside the view are included; that
            // is what tells the two modes apart when their pictures are equal.
            glBeginQuery(GL_PRIMITIVES_GENERATED, query);
            pass.draw(all != 0 ? DrawMode::Reference : DrawMode::Normal);
            glEndQuery(GL_PRIMITIVES_GENERATED);
            glGetQueryObjectuiv(query, GL_QUERY_RESULT, &primitives[all]);
            for (int y = 0; y < SIZE; ++y)
                for (int x = 0; x < SIZE; ++x) {
                    for (uint8_t b : fb_->color(x, y))
                        pixels[all].push_back(b);
                    pixels[all].push_back(fb_->depth(x, y));
                    pixels[all].push_back(fb_->stencil(x, y));
                }
        }
        // 120 * 120 tiles of two triangles make 28800, the whole ground. The normal mode must stay
        // below a quarter of that, 7200.
        EXPECT_EQ(primitives[1], 2u * TILES * TILES) << pass.name;
        EXPECT_LT(primitives[0], primitives[1] / 4) << pass.name << ": the triangles out of view are left out";
        EXPECT_GT(primitives[0], 0u) << pass.name;
        for (size_t i = 0; i < pixels[0].size(); ++i)
            if (pixels[0][i] != pixels[1][i]) {
                // Six values are kept per pixel: 0 to 3 are the colour channels, 4 is depth and 5
                // is stencil.
                ADD_FAILURE() << pass.name << ": pixel " << i / 6 % SIZE << "," << i / 6 / SIZE << " value " << i % 6
                              << ": " << pixels[1][i] << " from the whole ground, " << pixels[0][i] << " in view";
                break;
            }
    }
    glDeleteQueries(1, &query);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GroundCover, SeeThroughTrianglesFirstThenTheOpaqueOnes)
{
    const uint8_t opaque[4] = {255, 255, 255, 255};
    const uint8_t fading[4] = {10, 20, 30, 170};
    Ground::MeshGroup a = flat_ground_group(0, 1, 0, opaque);
    // Vertices 3 to 5 form the second triangle. One alpha of 254 moves that triangle alone to the
    // see-through part, which shows that the choice is made per triangle and not per group.
    a.vertices[4].color[3] = 254; // the second triangle has one vertex below full opacity
    const Ground::MeshGroup b = flat_ground_group(1, 2, 5, opaque);
    const Ground::MeshGroup c = flat_ground_group(2, 3, 7, fading);
    size_t see_through = 0;
    // The flags are looked up by the group's texture index: b uses texture 1, so it counts as
    // see-through although its vertices are opaque.
    const std::vector<float> p = cover_positions({a, b, c}, {false, true, false}, see_through);
    ASSERT_EQ(p.size(), 3u * 18);
    // Counted in vertices: 3 from a, 6 from b and 6 from c. The remaining 3 of the 18 are a's
    // opaque triangle.
    EXPECT_EQ(see_through, 15u) << "a's second triangle, b (cut out) and c";
    // In upload order within each part: a's second triangle, b, c, then a's first.
    const float ys[6] = {0, 5, 5, 7, 7, 0};
    // A triangle takes nine floats, three positions of x, y and z, so t * 9 + 1 is the height of
    // its first vertex.
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(p[static_cast<size_t>(t) * 9 + 1], ys[t]) << "triangle " << t;
    EXPECT_EQ(p[0], a.vertices[3].position[0]);

    // Only the alpha byte of each texel counts, and the limit lies between 127 and 128: 128 is
    // still solid, 127 is cut out. An empty picture has no cut-out texels.
    EXPECT_FALSE(has_cut_out_texels({1, 2, 3, 255, 4, 5, 6, 128}));
    EXPECT_TRUE(has_cut_out_texels({1, 2, 3, 255, 4, 5, 6, 127}));
    EXPECT_FALSE(has_cut_out_texels({}));
}

} // namespace
