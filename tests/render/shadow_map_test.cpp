/*
 * Checks the light matrices by plain arithmetic and the shadow passes by reading pixels back. The
 * matrix tests project known points and need no GL. The pass tests share a fixture with a white
 * ground and a small square above it: they draw depth between begin_pass and end_pass, hand the
 * depth texture and matrix to a LightParams, then draw the lit scene and read its middle pixel.
 * The matrix is read only after begin_pass, which is what receives the light's direction or
 * position.
 */
#include "render/shadow_map.h"

#include "gl_test_util.h"
#include "render/camera.h"
#include "render/ground_renderer.h"
#include "render/light_params.h"
#include "render/model_renderer.h"
#include "render/sprite_renderer.h"
#include "render/sprite_shadow_caster.h"
#include "support/gl_context.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace render_test;
using test_support::capture_gl_state;
using test_support::Framebuffer;
using test_support::GlContext;
using test_support::GlState;
using test_support::to_string;

// ---- matrices, without GL ----------------------------------------------------------

void project(const float m[16], const float p[3], float out[3])
{
    // The matrix is column-major, as GL takes it: m[12] to m[14] hold the translation, and p
    // counts as a point with w = 1. The divide needs a w other than 0, so a point level with a
    // downward-looking light cannot be projected.
    float v[4];
    for (int r = 0; r < 4; ++r)
        v[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    for (int i = 0; i < 3; ++i)
        out[i] = v[i] / v[3];
}

bool finite(const float m[16])
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m[i]))
            return false;
    return true;
}

TEST(ShadowMatrices, TheSunMapCentresOnTheTargetForAnyLightDirection)
{
    const float centre[3] = {10, 2, -30};
    const float s = std::sqrt(0.5f);
    // Unit vectors. The two vertical ones are the hard cases: a view that looks along its own up
    // vector has no defined sideways axis and would give NaN.
    const float directions[][3] = {{0, 1, 0}, {0, -1, 0}, {s, s, 0}, {0.6f, 0.8f, 0}, {0, 0.6f, -0.8f}};
    for (const auto& dir : directions) {
        float vp[16], ndc[3];
        sun_light_view_projection(dir, centre, 80, vp);
        ASSERT_TRUE(finite(vp)) << dir[0] << "," << dir[1] << "," << dir[2];
        project(vp, centre, ndc);
        EXPECT_NEAR(ndc[0], 0, 1e-4);
        EXPECT_NEAR(ndc[1], 0, 1e-4);
        // Orthographic depth with planes at 1 and 400: (300 - 401) / 399 is about -0.253.
        EXPECT_NEAR(ndc[2], (2.0f * 150 - 401) / 399, 1e-4) << "150 units from the eye";
    }
    // Straight overhead the square spans radius units on either side along x and z.
    float vp[16], ndc[3];
    const float overhead[3] = {0, 1, 0};
    sun_light_view_projection(overhead, centre, 80, vp);
    const float edge_x[3] = {centre[0] + 80, centre[1], centre[2]};
    project(vp, edge_x, ndc);
    // The sum accepts world x on either map axis and with either sign.
    EXPECT_NEAR(std::fabs(ndc[0]) + std::fabs(ndc[1]), 1, 1e-4);
}

TEST(ShadowMatrices, PointLightsLookStraightDown)
{
    const float light[3] = {4, 10, -6};
    // A range of 0 would put the far plane at the light itself, yet the matrix must stay finite.
    for (float range : {30.0f, 0.0f}) {
        float vp[16], ndc[3];
        point_light_view_projection(light, range, vp);
        ASSERT_TRUE(finite(vp)) << "range " << range;
        const float below[3] = {4, 9.95f, -6};
        project(vp, below, ndc);
        EXPECT_NEAR(ndc[0], 0, 1e-4);
        EXPECT_NEAR(ndc[1], 0, 1e-4);
    }
    float vp[16], ndc[3];
    point_light_view_projection(light, 30, vp);
    const float on_far[3] = {4, -20, -6};
    project(vp, on_far, ndc);
    EXPECT_NEAR(ndc[2], 1, 1e-4);
    // The 2.27-radian field: a point 45 degrees off the axis is well inside.
    const float off[3] = {14, 0, -6};
    project(vp, off, ndc);
    // Half the field is 1.135 radians, with a tangent of about 2.15, so a point 10 across and 10
    // down lands near 0.47.
    EXPECT_LT(std::fabs(ndc[0]) + std::fabs(ndc[1]), 1);
}

// ---- passes under GL -----------------------------------------------------------

constexpr int SIZE = 17;
// With an odd SIZE the centre of pixel 8 is at 8.5 = 17 / 2, right on the camera's axis, so it
// shows the look-at point. An even size would put that point on a pixel corner.
constexpr int MID = 8;
const uint8_t WHITE[4] = {255, 255, 255, 255};

RsmMeshGroup square_at(float y, float half) { return {0, flat_model_quad(-half, -half, half, half, y)}; }

// Holds the context, the target and the geometry the pass tests draw. ground_ receives the
// shadows; occluder_ is in a map only if the test draws it there, so a test can cast a shadow of
// its own without the square.
class ShadowPassTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_GL_CONTEXT(gl_);
        fb_ = std::make_unique<Framebuffer>(SIZE, SIZE);
        white_ = solid_texture(255, 255, 255, 255);
        ground_.init(programs_);
        ground_.upload({flat_ground_group(0, 1000, 0, WHITE)}, {white_});
        occluder_.init();
        occluder_.upload({square_at(5, 3)}, {{0, white_}});
        camera_.distance = 50;
        camera_.aspect = 1;
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LESS);
        glDisable(GL_BLEND);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped at the context check; then nothing was made and
        // there may be no GL to call.
        if (!fb_)
            return;
        ground_.shutdown();
        occluder_.shutdown();
        delete_texture(white_);
        fb_.reset();
    }
    void clear_scene()
    {
        fb_->bind();
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // Red of the ground at the look-at point (x, 0, z).
    int ground_red(const LightParams& light, float x, float z)
    {
        camera_.target[0] = x;
        camera_.target[2] = z;
        clear_scene();
        GroundReach reach; // the program a map whose frames all have this light makes
        // Worked out anew on each call, because the cases change the light between draws. prepare
        // comes before draw so that a program fitting this light is there to be used.
        reach.held = ground_.features_for(light);
        reach.shadow_slots = used_shadow_slots(light);
        ground_.prepare(reach);
        ground_.draw(camera_, light);
        return fb_->color(MID, MID)[0];
    }

    // Members are destroyed in reverse order: the context goes last, and programs_ outlives the
    // ground_ that was given it.
    GlContext gl_;
    std::unique_ptr<Framebuffer> fb_;
    GLuint white_ = 0;
    ProgramCache programs_;
    GroundRenderer ground_;
    ModelRenderer occluder_; // a 6 x 6 square 5 units above the ground
    Camera camera_;
};

TEST_F(ShadowPassTest, AnOccluderOverLitGroundDarkensItByTheShadowFactor)
{
    ShadowMap sun;
    sun.init(256);
    const float light_dir[3] = {0, 1, 0};
    const float centre[3] = {0, 0, 0};
    fb_->bind();
    // An unusual viewport shows whether end_pass puts back the caller's own and not a full-size
    // one.
    glViewport(1, 2, SIZE - 1, SIZE - 2);
    const GlState before = capture_gl_state();
    sun.begin_pass(light_dir, centre, 80);
    ground_.draw_depth(sun.light_vp);
    occluder_.draw_depth(sun.light_vp);
    sun.end_pass();
    EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state(), test_support::GL_STATE_PROGRAM), "");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    LightParams light;
    // Without ambient light the red is the sun's share alone, so the shadow factor can be read
    // straight from the byte.
    light.ambient[0] = light.ambient[1] = light.ambient[2] = 0;
    light.shadow_tex = sun.depth_tex;
    for (int i = 0; i < 16; ++i)
        light.light_vp[i] = sun.light_vp[i];
    struct Case {
        float intensity;
        float x;      // look-at point
        float factor; // 1 - s * 0.65
    };
    // clang-format off
    const Case cases[] = {
        {1,    0,  0.35f},
        {0.5f, 0,  1 - 0.5f * 0.65f},
        {1,    20, 1},     // beside the occluder
        {1,    200, 1},    // outside the map's square: the border reads as lit
        {0,    0,  1},
    };
    // clang-format on
    for (const Case& c : cases) {
        light.shadow_intensity = c.intensity;
        // Intensity 0.5 gives 1 - 0.325 = 0.675, a byte of about 172; full intensity gives 0.35,
        // about 89.
        const int red = ground_red(light, c.x, 0);
        EXPECT_TRUE(near_byte(red, to_byte(c.factor))) << "intensity " << c.intensity << " at x " << c.x << ": " << red;
    }

    // A model on the ground takes the same shadow.
    ModelRenderer floor;
    floor.init();
    floor.upload({square_at(0, 1000)}, {{0, white_}});
    for (const Case& c : cases) {
        light.shadow_intensity = c.intensity;
        camera_.target[0] = c.x;
        clear_scene();
        floor.draw(camera_, light);
        const int red = fb_->color(MID, MID)[0];
        EXPECT_TRUE(near_byte(red, to_byte(c.factor)))
            << "model, intensity " << c.intensity << " at x " << c.x << ": " << red;
    }
    floor.shutdown();

    // A sprite whose foot stands in the shadow is darkened as a whole by s * 0.45.
    SpriteRenderer sprites;
    sprites.init();
    sprites.set_projection(SIZE, SIZE);
    sprites.set_shadow_env(sun.light_vp, sun.depth_tex, 1);
    for (float foot_x : {0.0f, 20.0f}) {
        clear_scene();
        sprites.set_foot_world(foot_x, 0, 0);
        sprites.draw(white_, 0, 0, SIZE, SIZE, false, 1, 1, 1, 1, 0.5f, 0, false);
        const int expect = to_byte(foot_x == 0 ? 0.55f : 1.0f);
        EXPECT_TRUE(near_byte(fb_->color(MID, MID)[0], expect))
            << "foot at " << foot_x << ": " << to_string(fb_->color(MID, MID));
    }
    sprites.shutdown();
}

TEST_F(ShadowPassTest, SpriteSilhouettesCastShadowsAwayFromTheSun)
{
    ShadowMap sun;
    sun.init(256);
    const float light_dir[3] = {0.6f, 0.8f, 0};
    const float centre[3] = {0, 0, 0};
    SpriteShadowCaster caster;
    caster.init();

    // Direction and centre are the same with and without the sprite, so the matrix copied into
    // light after the first call also fits the second.
    auto render_map = [&](bool with_caster) {
        fb_->bind();
        glEnable(GL_POLYGON_OFFSET_FILL); // the caster must restore what it found
        sun.begin_pass(light_dir, centre, 80);
        ground_.draw_depth(sun.light_vp);
        if (with_caster) {
            caster.begin(sun.light_vp, light_dir);
            EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
            // Upright 6 wide and 10 tall, standing on the origin: its shadow falls toward -x.
            caster.cast(white_, 0, 5, 0, 6, 10, false, 1);
            caster.cast(0, 0, 5, 0, 6, 10, false, 1); // ignored: no texture
            caster.end();
            EXPECT_TRUE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
        }
        sun.end_pass();
        glDisable(GL_POLYGON_OFFSET_FILL);
    };
    LightParams light;
    light.ambient[0] = light.ambient[1] = light.ambient[2] = 0;
    for (int i = 0; i < 3; ++i)
        light.light_dir[i] = light_dir[i];
    light.shadow_tex = sun.depth_tex;
    light.shadow_intensity = 1;

    render_map(false);
    for (int i = 0; i < 16; ++i)
        light.light_vp[i] = sun.light_vp[i];
    // A point at height h shades the ground at x = -h * 0.6 / 0.8, so the sprite's shadow reaches
    // x -7.5 and -3.75 is its middle. Unshadowed, the ground there gets the cosine 0.8, a byte of
    // 204.
    const int lit = ground_red(light, -3.75f, 0);
    EXPECT_TRUE(near_byte(lit, to_byte(0.8f))) << lit;
    render_map(true);
    EXPECT_TRUE(near_byte(ground_red(light, -3.75f, 0), to_byte(0.8f * 0.35f)));
    EXPECT_TRUE(near_byte(ground_red(light, 3.75f, 0), lit)) << "the sun's side stays lit";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Outside begin/end, end and cast do nothing.
    glEnable(GL_POLYGON_OFFSET_FILL);
    caster.end();
    caster.cast(white_, 0, 5, 0, 6, 10, false, 1);
    EXPECT_TRUE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    glDisable(GL_POLYGON_OFFSET_FILL);
    // A vertical light has no horizontal direction: the axis falls back to x.
    caster.begin(sun.light_vp, std::array<float, 3>{0, 1, 0}.data());
    EXPECT_EQ(caster.axis[0], 1);
    EXPECT_EQ(caster.axis[2], 0);
    caster.end();
    caster.shutdown();
}

TEST_F(ShadowPassTest, PointLightShadowsBlockOnlyTheirOwnLight)
{
    PointLightShadow maps;
    maps.init();
    const float light_pos[3] = {0, 10, 0};
    fb_->bind();
    const GlState before = capture_gl_state();
    // The light hangs 10 above the ground and 5 above the square, so the 6-wide square shades a
    // patch 12 wide, x -6 to 6. The case at x 8 is just outside it.
    maps.begin_pass(0, light_pos, 30);
    occluder_.draw_depth(maps.vp[0]);
    ground_.draw_depth(maps.vp[0]);
    maps.end_pass();
    EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state(), test_support::GL_STATE_PROGRAM), "");
    // An invalid slot binds nothing, and its end restores nothing.
    maps.begin_pass(7, light_pos, 30);
    maps.end_pass();
    EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state(), test_support::GL_STATE_PROGRAM), "");

    LightParams light;
    light.ambient[0] = light.ambient[1] = light.ambient[2] = 0;
    light.diffuse[0] = light.diffuse[1] = light.diffuse[2] = 0;
    light.num_point_lights = 1;
    for (int i = 0; i < 3; ++i) {
        light.pl_pos[0][i] = light_pos[i];
        light.pl_color[0][i] = 1;
    }
    light.pl_range[0] = 30;
    // Falls off with distance alone, with no term for the angle: at distance 10, (2/3) cubed * 0.8
    // is about 0.237, a byte of 60.
    auto point_light = [](float d) {
        const float a = 1 - d / 30;
        return a * a * a * 0.8f;
    };
    struct Case {
        const char* name;
        int slots;
        // Only an index from 0 to slots - 1 has a map; -1 and 3 must leave the light unshadowed.
        int index;
        float x;
        // In shade this is 0, not 0.35: the map takes away the whole of a point light, unlike the
        // sun's.
        float expect;
    };
    // clang-format off
    const Case cases[] = {
        {"no shadow slot",                 0, -1, 0, point_light(10)},
        {"under the occluder",             1,  0, 0, 0},
        {"beside the occluder",            1,  0, 8, point_light(std::sqrt(164.0f))},
        {"slot of another light",          1,  3, 0, point_light(10)},
    };
    // clang-format on
    for (const Case& c : cases) {
        light.num_pl_shadows = c.slots;
        light.pl_shadow_idx[0] = c.index;
        light.pl_shadow_tex[0] = c.slots ? maps.depth_tex[0] : 0;
        for (int i = 0; i < 16; ++i)
            light.pl_shadow_vp[0][i] = maps.vp[0][i];
        const int red = ground_red(light, c.x, 0);
        EXPECT_TRUE(near_byte(red, to_byte(c.expect))) << c.name << ": " << red << ", expected " << to_byte(c.expect);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShadowPassTest, DepthTexturesCompareAndReadLitOutsideTheMap)
{
    ShadowMap sun;
    sun.init(64);
    EXPECT_EQ(sun.size, 64);
    ASSERT_NE(sun.depth_tex, 0u);
    glBindTexture(GL_TEXTURE_2D, sun.depth_tex);
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, &value);
    EXPECT_EQ(value, GL_COMPARE_REF_TO_TEXTURE);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, &value);
    EXPECT_EQ(value, GL_LEQUAL);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_BORDER);
    GLfloat border[4] = {};
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    // A border depth of 1 is the farthest there is, so under GL_LEQUAL a lookup beyond the edge
    // compares as lit. The case at x 200 in the occluder test rests on this.
    EXPECT_EQ(border[0], 1.0f);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &value);
    EXPECT_EQ(value, GL_DEPTH_COMPONENT32F);
    glBindTexture(GL_TEXTURE_2D, 0);

    // A re-init releases the old objects; shutdown zeroes the names.
    const GLuint old_tex = sun.depth_tex, old_fbo = sun.fbo;
    sun.init(128);
    EXPECT_FALSE(glIsTexture(old_tex));
    EXPECT_FALSE(glIsFramebuffer(old_fbo));
    EXPECT_EQ(sun.size, 128);

    // The pass writes depth only.
    const float light_dir[3] = {0, 1, 0}, centre[3] = {0, 0, 0};
    sun.begin_pass(light_dir, centre, 80);
    occluder_.draw_depth(sun.light_vp);
    sun.end_pass();
    // 160 units over 128 texels make a texel 1.25 units wide: texel 64 lies about 0.6 from the
    // centre on each axis, under the square, and texel 2 about 77 away, far outside it.
    const float d = test_support::read_framebuffer_depth(sun.fbo, 64, 64);
    // (290 - 401) / 399 is about -0.278, which the 0 to 1 depth range turns into about 0.361.
    EXPECT_NEAR(d, 0.5f * ((2.0f * (150 - 5) - 401) / 399 + 1), 1e-3) << "the occluder 145 units from the eye";
    EXPECT_EQ(test_support::read_framebuffer_depth(sun.fbo, 2, 2), 1.0f) << "cleared where nothing was drawn";
    sun.shutdown();
    EXPECT_EQ(sun.fbo, 0u);
    EXPECT_EQ(sun.depth_tex, 0u);
    EXPECT_FALSE(glIsTexture(old_tex));
}

} // namespace
