#include "render/ground_renderer.h"

#include "gl_test_util.h"
#include "render/camera.h"
#include "render/light_params.h"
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

// Odd, so that the middle pixel's centre is the camera's look-at point.
constexpr int SIZE = 17;
constexpr int MID = 8;

const uint8_t WHITE[4] = {255, 255, 255, 255};

class GroundRendererTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_GL_CONTEXT(gl_);
        fb_ = std::make_unique<Framebuffer>(SIZE, SIZE);
        ground_.init();
        camera_.distance = 50;
        camera_.aspect = 1;
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glClearColor(0, 0, 1, 1);
        glClearDepth(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override
    {
        ground_.shutdown();
        fb_.reset();
    }

    GlContext gl_;
    std::unique_ptr<Framebuffer> fb_;
    GroundRenderer ground_;
    Camera camera_;
};

TEST_F(GroundRendererTest, OneCellLitByHandComputedLight)
{
    const GLuint grey = solid_texture(128, 128, 128, 255);
    const GLuint lightmap = solid_texture(64, 64, 64, 255);
    ground_.upload({flat_ground_group(0, 1000, 0, WHITE)}, {grey});
    ground_.set_lightmap(lightmap);

    const float t = 128.0f / 255.0f, lm = 64.0f / 255.0f;
    struct Case {
        const char* name;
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
             l.num_point_lights = 1; l.pl_pos[0][1] = 3; l.pl_range[0] = 6;
             l.pl_color[0][0] = l.pl_color[0][1] = l.pl_color[0][2] = 1; },
         t * (0.5f + 0.2f + lm + 0.125f * 0.8f)},
        {"point light exactly at its range", [](LightParams& l, GroundRenderer&) {
             l.num_point_lights = 1; l.pl_pos[0][1] = 6; l.pl_range[0] = 6;
             l.pl_color[0][0] = l.pl_color[0][1] = l.pl_color[0][2] = 1; },
         t * (0.5f + 0.2f + lm)},
        {"fog at the eye distance 50", [](LightParams& l, GroundRenderer&) {
             l.fog_density = 0.01f; l.fog_color[0] = l.fog_color[1] = l.fog_color[2] = 1; },
         t * (0.5f + 0.2f + lm) * std::exp(-0.5f) + (1 - std::exp(-0.5f))},
        {"sun shadow without a shadow map", [](LightParams& l, GroundRenderer&) {
             l.shadow_intensity = 1; l.shadow_tex = 0; mat4::identity(l.light_vp); },
         t * (0.5f + 0.2f + lm)},
        {"inside the border band", [](LightParams&, GroundRenderer& g) {
             g.map_size[0] = 20; g.map_size[1] = 20; g.edge_fade = 4; },
         0}, // the look-at point (0, 0, 0) lies on the border line
        {"torch on the spot: the unshaded daylight look", [](LightParams& l, GroundRenderer&) {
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
        LightParams light;
        light.diffuse[0] = light.diffuse[1] = light.diffuse[2] = 0.5f;
        light.ambient[0] = light.ambient[1] = light.ambient[2] = 0.2f;
        ground_.map_size[0] = ground_.map_size[1] = 0;
        ground_.edge_fade = 0;
        c.setup(light, ground_);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const GlState before = capture_gl_state();
        ground_.draw(camera_, light);
        EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state(), test_support::GL_STATE_PROGRAM), "")
            << c.name;
        const auto got = fb_->color(MID, MID);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(near_byte(got[i], to_byte(c.expect)))
                << c.name << ": " << to_string(got) << ", expected " << to_byte(c.expect);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    delete_texture(grey);
    delete_texture(lightmap);
}

TEST_F(GroundRendererTest, BorderFadeFollowsTheDistanceToTheMapEdge)
{
    ground_.upload({flat_ground_group(0, 1000, 0, WHITE)}, {}); // no textures: white
    LightParams light;
    light.ambient[0] = light.ambient[1] = light.ambient[2] = 0;
    ground_.map_size[0] = 10;
    ground_.map_size[1] = 10;
    ground_.edge_fade = 4;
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
        camera_.target[0] = c.x;
        camera_.target[2] = c.z;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ground_.draw(camera_, light);
        const auto got = fb_->color(MID, MID);
        EXPECT_TRUE(near_byte(got[0], to_byte(c.fade))) << c.x << "," << c.z << ": " << to_string(got);
    }
}

TEST_F(GroundRendererTest, UploadSkipsEmptyGroupsAndFallsBackToWhite)
{
    const GLuint red = solid_texture(255, 0, 0, 255);
    Ground::MeshGroup empty;
    ground_.upload({empty, flat_ground_group(1, 1000, 0, WHITE)}, {red}); // index 1 == the list's length
    ASSERT_EQ(ground_.meshes.size(), 1u);
    EXPECT_EQ(ground_.meshes[0].texture, ground_.white_tex);
    EXPECT_EQ(ground_.meshes[0].count, 6);
    LightParams light;
    light.ambient[0] = light.ambient[1] = light.ambient[2] = 0;
    ground_.draw(camera_, light);
    EXPECT_EQ(fb_->color(MID, MID), (std::array<uint8_t, 4>{255, 255, 255, 255}));

    // A second upload replaces the meshes.
    ground_.upload({flat_ground_group(0, 1000, 0, WHITE)}, {red});
    ASSERT_EQ(ground_.meshes.size(), 1u);
    EXPECT_EQ(ground_.meshes[0].texture, red);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ground_.draw(camera_, light);
    EXPECT_EQ(fb_->color(MID, MID), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    delete_texture(red);
}

TEST_F(GroundRendererTest, ThinTexelsAreDiscardedButStillOccludeInTheDepthPass)
{
    const GLuint thin = solid_texture(255, 0, 0, 100); // alpha 0.39
    ground_.upload({flat_ground_group(0, 1000, 0, WHITE)}, {thin});
    LightParams light;
    ground_.draw(camera_, light);
    EXPECT_EQ(fb_->color(MID, MID), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(fb_->depth(MID, MID), 1.0f);

    float vp[16];
    camera_.get_view_projection(vp);
    const GlState before = capture_gl_state();
    ground_.draw_depth(vp);
    EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state(), test_support::GL_STATE_PROGRAM), "");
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
    light.pl_shadow_idx[2] = 1; // beyond num_pl_shadows: uploaded as -1
    ground_.draw(camera_, light);
    const int expect[4] = {2, 0, -1, -1};
    for (int s = 0; s < 4; ++s) {
        GLint value = 99;
        glGetUniformiv(ground_.shader.program, ground_.lighting.point_lights.loc_pl_shadow_idx[s], &value);
        EXPECT_EQ(value, expect[s]) << "slot " << s;
    }
    light.num_pl_shadows = 0;
    ground_.draw(camera_, light);
    for (int s = 0; s < 4; ++s) {
        GLint value = 99;
        glGetUniformiv(ground_.shader.program, ground_.lighting.point_lights.loc_pl_shadow_idx[s], &value);
        EXPECT_EQ(value, -1) << "slot " << s;
    }
    // Units 2..6 are left unbound.
    for (int unit = 2; unit <= 6; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        GLint bound = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(bound, 0) << "unit " << unit;
    }
    glActiveTexture(GL_TEXTURE0);
}

} // namespace
