#include "render/skybox_renderer.h"

#include "render/camera.h"
#include "support/gl_context.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace {

using test_support::capture_gl_state;
using test_support::GlState;

TEST(SkyMathTest, InverseOfAViewProjectionAndSingularMatrices)
{
    Camera cam;
    float vp[16], inv[16], product[16];
    cam.get_view_projection(vp);
    ASSERT_TRUE(mat4::inverse(vp, inv));
    mat4::multiply(vp, inv, product);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-3f) << i;
    float zero[16] = {};
    float untouched[16] = {7};
    EXPECT_FALSE(mat4::inverse(zero, untouched));
    EXPECT_EQ(untouched[0], 7.0f);
}

TEST(SkyMathTest, WeatherBiomesMapToSkyTints)
{
    using W = WeatherRenderer;
    const std::pair<W::Biome, int> cases[] = {{W::Desert, 1},       {W::Rainforest, 3},      {W::Cold, 2},
                                              {W::AlwaysSnow, 2},   {W::Tropical, 4},        {W::Temperate, 0},
                                              {W::VolcanicVent, 5}, {W::VolcanicFallout, 5}, {W::Indoor, 0},
                                              {W::Underwater, 0}};
    for (const auto& [biome, index] : cases)
        EXPECT_EQ(sky_biome_index(biome), index) << W::biome_name(biome);
}

class SkyboxGlTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_GL_CONTEXT(gl_);
        fb_ = std::make_unique<test_support::Framebuffer>(8, 8);
        sky_.init();
        camera_.aspect = 1;
        camera_.fov = 60;
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override
    {
        sky_.shutdown();
        fb_.reset();
    }
    void draw_sky()
    {
        const float sky[3] = {0.3f, 0.5f, 0.9f}, fog[3] = {0.6f, 0.6f, 0.6f}, sun[3] = {0, 1, 0}, sun_c[3] = {1, 1, 1};
        sky_.draw(camera_, sky, fog, sun, sun_c, 0.5f, 0.3f, 1, 10.0f, 1.0f);
    }

    test_support::GlContext gl_;
    std::unique_ptr<test_support::Framebuffer> fb_;
    SkyboxRenderer sky_;
    Camera camera_;
};

TEST_F(SkyboxGlTest, ModeZeroIsBlackAndOutdoorSkyIsNot)
{
    sky_.mode = 0;
    draw_sky();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(test_support::to_string(fb_->color(x, y)), "0,0,0,255") << x << "," << y;
    sky_.mode = 1;
    draw_sky();
    const auto c = fb_->color(4, 4);
    EXPECT_GT(c[0] + c[1] + c[2], 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The sky's colours worked out from its uniforms, at the centre pixel of a 9 x 9 view
// (the view direction itself). Straight up (pitch 1.5) the gradient is the sky colour
// alone: no haze, no stars by day, the sun off to the side, and no cloud over the zenith
// at time 0 (the cloud noise is 0 there); the sun in the middle of the view is white.
// Straight down (pitch -1.5) lie the mountains, between 0.55 and 0.85 of the horizon
// colour (climate tint and weather included), or black.
TEST_F(SkyboxGlTest, ColoursWorkedOutFromTheUniforms)
{
    test_support::Framebuffer fb(9, 9);
    struct Case {
        const char* name;
        float pitch;
        bool sun_ahead; // the sun in the view direction, else along +x
        float weather;
        int biome;
        float night_dim;
        bool black_ground;
        std::array<float, 3> colour; // the expected colour; mountains: the horizon colour
        bool mountains;
    };
    const Case cases[] = {
        {"zenith", 1.5f, false, 0, 0, 1, false, {0.2f, 0.4f, 0.8f}, false},
        {"zenith, dimmed at night", 1.5f, false, 0, 0, 0.5f, false, {0.1f, 0.2f, 0.4f}, false},
        {"zenith in the desert", 1.5f, false, 0, 1, 1, false, {0.2f, 0.4f, 0.8f}, false},
        {"the sun's disc", 1.5f, true, 0, 0, 1, false, {1, 1, 1}, false},
        {"mountains in bad weather: the fog colour", -1.5f, false, 1, 0, 1, false, {0.5f, 0.5f, 0.5f}, true},
        {"mountains in the desert: tinted horizon", -1.5f, false, 0, 1, 1, false, {0.82f, 0.88f, 0.95f}, true},
        {"black ground", -1.5f, false, 0, 0, 1, true, {0, 0, 0}, false},
    };
    const float sky[3] = {0.2f, 0.4f, 0.8f}, fog[3] = {0.5f, 0.5f, 0.5f}, side[3] = {1, 0, 0}, white[3] = {1, 1, 1};
    for (const Case& c : cases) {
        camera_.pitch = c.pitch;
        float eye[3], ahead[3];
        camera_.get_eye_position(eye);
        for (int i = 0; i < 3; ++i)
            ahead[i] = (camera_.target[i] - eye[i]) / camera_.distance;
        sky_.black_ground = c.black_ground;
        glClear(GL_COLOR_BUFFER_BIT);
        sky_.draw(camera_, sky, fog, c.sun_ahead ? ahead : side, white, 0.5f, c.weather, c.biome, 0, c.night_dim);
        const auto px = fb.color(4, 4);
        if (!c.mountains) {
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(px[i], c.colour[i] * 255.0f, 1.0f) << c.name << ": " << test_support::to_string(px);
            continue;
        }
        // One factor k of the horizon colour for all three channels, k in [0.55, 0.85].
        const float k = px[0] / (c.colour[0] * 255.0f);
        EXPECT_GE(k, 0.545f) << c.name << ": " << test_support::to_string(px);
        EXPECT_LE(k, 0.855f) << c.name << ": " << test_support::to_string(px);
        for (int i = 1; i < 3; ++i)
            EXPECT_NEAR(px[i], k * c.colour[i] * 255.0f, 1.5f) << c.name << ": " << test_support::to_string(px);
    }
}

TEST_F(SkyboxGlTest, DepthAndCullingStateIsRestoredAndASingularMatrixSkipsTheDraw)
{
    for (int mask = 0; mask < 8; ++mask) {
        (mask & 1) ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
        (mask & 2) ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        glDepthMask((mask & 4) ? GL_TRUE : GL_FALSE);
        const bool cull = glIsEnabled(GL_CULL_FACE);
        const GlState before = capture_gl_state();
        draw_sky();
        EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state(), test_support::GL_STATE_PROGRAM), "")
            << mask;
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE) == GL_TRUE, cull) << mask;
    }
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(0);
    camera_.distance = 0; // eye on the target: the view matrix has no rows, nothing inverts
    const GlState before = capture_gl_state();
    draw_sky();
    EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state()), "");
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(test_support::to_string(fb_->color(4, 4)), "255,0,0,255");
}

} // namespace
