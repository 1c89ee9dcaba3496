#include "render/post_fx.h"

#include "support/gl_context.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using test_support::to_string;

TEST(PostFxSizeTest, ReducedSizesAreQuotientsOfAtLeastOne)
{
    EXPECT_EQ(reduced_size(7, 8), 1);
    EXPECT_EQ(reduced_size(7, 4), 1);
    EXPECT_EQ(reduced_size(3, 2), 1);
    EXPECT_EQ(reduced_size(1280, 8), 160);
    EXPECT_EQ(reduced_size(0, 2), 1);
}

class PostFxGlTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_GL_CONTEXT(gl_);
        out_ = std::make_unique<test_support::Framebuffer>(W, H);
        post_.init(W, H);
        post_.output_fbo = out_->name();
    }
    void TearDown() override
    {
        post_.shutdown();
        out_.reset();
    }

    // A uniform scene of grey g with depth cleared to depth, composited with the given
    // switches.
    void composite(float grey, float gamma, bool fxaa, float bloom, float dof, const PostFxEffects& fx, float dead = 0,
                   float lightning = 0, float hp = 1)
    {
        post_.bind_scene_fbo();
        glClearColor(grey, grey, grey, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (bloom > 0) {
            post_.bind_emissive_fbo();
            post_.rebind_scene_fbo();
        }
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        post_.render(W, H, fxaa, gamma, false, 0, hp, 1.0f, 0, lightning, 0, 0.5f, 0.5f, 1, 100, bloom, 1, 0.9f, 0.65f,
                     0, identity, identity, dof, dead, fx);
    }
    // Every pixel of the output as "r,g,b,a" when they all agree, else the first differing one.
    std::string uniform_output() const
    {
        const std::string first = to_string(out_->color(0, 0));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (to_string(out_->color(x, y)) != first)
                    return "pixel " + std::to_string(x) + "," + std::to_string(y) + " " + to_string(out_->color(x, y));
        return first;
    }

    static constexpr int W = 7;
    static constexpr int H = 3;
    test_support::GlContext gl_{true}; // a few pixels through large shaders: interpreted
    std::unique_ptr<test_support::Framebuffer> out_;
    PostFx post_;
};

TEST_F(PostFxGlTest, BuffersAreCompleteAtOddSizesAndResizeToTheSameSizeRebuildsNothing)
{
    EXPECT_EQ(post_.half_width, 3);
    EXPECT_EQ(post_.half_height, 1);
    EXPECT_EQ(post_.quarter_width, 1);
    EXPECT_EQ(post_.dof_width, 1);
    EXPECT_EQ(post_.dof_height, 1);
    for (uint32_t fbo : {post_.scene_fbo, post_.emissive_fbo, post_.blur_fbo[0], post_.blur_fbo[1], post_.dof_fbo[0],
                         post_.dof_fbo[1]}) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE)) << fbo;
    }
    post_.bind_scene_fbo();
    GLint stencil_bits = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE,
                                          &stencil_bits);
    EXPECT_EQ(stencil_bits, 8);
    const uint32_t scene = post_.scene_fbo;
    post_.resize(W, H);
    EXPECT_EQ(post_.scene_fbo, scene);
    post_.resize(9, 5);
    EXPECT_EQ(post_.width, 9);
    EXPECT_EQ(post_.half_width, 4);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PostFxGlTest, NeutralCompositeGivesAUniformGreySceneBackUnchanged)
{
    const PostFxEffects neutral;
    struct Case {
        const char* name;
        float gamma;
        bool fxaa;
    };
    // A gamma of 0.01 or less is taken as 1.
    for (const Case& c : {Case{"plain", 1.0f, false}, Case{"fxaa", 1.0f, true}, Case{"gamma 0", 0.0f, false},
                          Case{"gamma 0.01", 0.01f, false}}) {
        composite(0.5f, c.gamma, c.fxaa, 0, 0, neutral);
        EXPECT_EQ(uniform_output(), "128,128,128,255") << c.name;
    }
    composite(0.5f, 2.0f, false, 0, 0, neutral);
    EXPECT_NE(uniform_output(), "128,128,128,255") << "a real gamma changes the grey";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(PostFxGlTest, EveryEffectSwitchRunsWithoutError)
{
    struct Case {
        const char* name;
        PostFxEffects fx;
        float bloom, dof, dead, lightning, hp;
    };
    PostFxEffects base;
    const float prev[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    auto with = [&](auto set) {
        PostFxEffects e = base;
        set(e);
        return e;
    };
    const Case cases[] = {
        {"glow", base, 1.0f, 0, 0, 0, 1},
        {"depth of field", base, 0, 1.0f, 0, 0, 1},
        {"dead", base, 0, 0, 1.0f, 0, 1},
        {"lightning", base, 0, 0, 0, 1.0f, 1},
        {"low health", base, 0, 0, 0, 0, 0.0f},
        {"grading", with([](PostFxEffects& e) { e.contrast = 1.2f, e.saturation = 0.5f, e.temperature = 1; }), 0, 0, 0,
         0, 1},
        {"lens", with([](PostFxEffects& e) { e.chromatic = 1, e.grain = 0.1f; }), 0, 0, 0, 0, 1},
        {"depth effects", with([](PostFxEffects& e) { e.ssao = 1, e.outline = 1, e.fog_density = 0.01f; }), 0, 0, 0, 0,
         1},
        {"tilt and motion", with([&](PostFxEffects& e) { e.tilt_strength = 1, e.motion_blur = 1, e.prev_vp = prev; }),
         0, 0, 0, 0, 1},
        {"underwater", with([](PostFxEffects& e) { e.underwater = 1; }), 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        composite(0.5f, 1.0f, false, c.bloom, c.dof, c.fx, c.dead, c.lightning, c.hp);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.name;
    }
    composite(0.5f, 1.0f, false, 0, 0, base, 1.0f);
    const auto c = out_->color(3, 1);
    EXPECT_GT(c[0], 128) << "the death whitewash lightens grey";
}

TEST_F(PostFxGlTest, ColourBlindModesOutsideOneToThreeLeaveThePictureUnchanged)
{
    out_->bind();
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    for (int mode : {0, 4, -1}) {
        post_.apply_colorblind(W, H, mode, 1.0f);
        EXPECT_EQ(uniform_output(), "255,0,0,255") << mode;
        EXPECT_EQ(post_.colorblind_copy, 0u) << "no copy was made";
    }
    post_.apply_colorblind(W, H, 1, 1.0f);
    EXPECT_NE(uniform_output(), "255,0,0,255") << "protanopia correction moves red";
    post_.apply_crt(W, H, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f);
    EXPECT_EQ(post_.crt_copy_width, W);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    post_.shutdown();
    EXPECT_EQ(post_.crt_copy_width, 0);
    EXPECT_EQ(post_.width, 0);
    EXPECT_EQ(post_.scene_fbo, 0u);
}

} // namespace
