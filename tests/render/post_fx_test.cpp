#include "render/post_fx.h"

#include "support/gl_context.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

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

// Every argument of the composite, neutral unless a case sets it. The scene is one colour
// and one depth all over.
struct CompositeArgs {
    std::array<uint8_t, 3> scene = {128, 128, 128};
    float depth = 0.5f; // of the scene; near 1, far 100
    bool fxaa = false;
    float gamma = 1;
    bool vignette = false;
    float vignette_strength = 0;
    float hp = 1;
    float time = 1;
    float heat_haze = 0, lightning = 0, godrays = 0;
    float shadow_depth = 1; // the whole shadow map, with godrays
    float bloom = 0;
    uint8_t glow = 0; // grey of the whole glow buffer, with bloom
    float dof = 0, dead = 0;
    PostFxEffects fx;
};

// The composite's record of the arguments, with the sun at sun_uv and a camera from 1 to 100.
PostFxFrame frame_of(const CompositeArgs& a, int w, int h, uint32_t shadow, const float* light_vp, const float* inv_vp,
                     float sun_u = 0.5f, float sun_v = 0.5f)
{
    PostFxFrame f;
    f.width = w;
    f.height = h;
    f.fxaa = a.fxaa;
    f.gamma = a.gamma;
    f.vignette = a.vignette;
    f.vignette_strength = a.vignette_strength;
    f.hp_ratio = a.hp;
    f.time = a.time;
    f.heat_haze = a.heat_haze;
    f.lightning = a.lightning;
    f.godrays = a.godrays;
    f.sun_uv[0] = sun_u;
    f.sun_uv[1] = sun_v;
    f.near_plane = 1;
    f.far_plane = 100;
    f.bloom_strength = a.bloom;
    f.shadow_tex = shadow;
    f.light_vp = light_vp;
    f.inv_vp = inv_vp;
    f.dof_strength = a.dof;
    f.dead = a.dead;
    f.effects = a.fx;
    return f;
}

// The composite of the frame through the program of its steps, made first as the map load
// makes it.
void composite_prepared(PostFx& post, const PostFxFrame& f)
{
    post.prepare({PostFx::composite_steps(f)}, 0, f.shadow_tex);
    post.render(f);
}

class PostFxGlTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_GL_CONTEXT(gl_);
        out_ = std::make_unique<test_support::Framebuffer>(W, H);
        post_.init(W, H, programs_);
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
        CompositeArgs a;
        a.fxaa = fxaa;
        a.gamma = gamma;
        a.hp = hp;
        a.lightning = lightning;
        a.bloom = bloom;
        a.dof = dof;
        a.dead = dead;
        a.fx = fx;
        composite_prepared(post_, frame_of(a, W, H, 0, identity, identity));
    }
    // The composite of a uniform scene with every argument from args.
    void composite(const CompositeArgs& a)
    {
        glClearColor(a.scene[0] / 255.0f, a.scene[1] / 255.0f, a.scene[2] / 255.0f, 1);
        glClearDepth(a.depth);
        post_.bind_scene_fbo();
        glClearDepth(1);
        if (a.bloom > 0) {
            post_.bind_emissive_fbo();
            glClearColor(a.glow / 255.0f, a.glow / 255.0f, a.glow / 255.0f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            post_.rebind_scene_fbo();
        }
        // The sun's shadow map: one texel at shadow_depth, compared as a shadow sampler.
        GLuint shadow = 0;
        if (a.godrays > 0) {
            glGenTextures(1, &shadow);
            glBindTexture(GL_TEXTURE_2D, shadow);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 1, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                         &a.shadow_depth);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        composite_prepared(post_, frame_of(a, W, H, shadow, identity, identity));
        if (shadow != 0)
            glDeleteTextures(1, &shadow);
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
    ProgramCache programs_;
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

// The composite, step by step, on uniform scenes: each case sets one step and gives the
// colour worked out by hand at the centre pixel (3, 1) (v = 0.5, 0.5) and at the corner
// pixel (0, 0) (v = 1/14, 1/6). Steps that only move or blur the scene must give a uniform
// scene back unchanged.
TEST_F(PostFxGlTest, EveryCompositeStepGivesTheColourWorkedOutByHand)
{
    using Rgb = std::array<int, 3>;
    struct Case {
        const char* name;
        CompositeArgs args;
        Rgb centre, corner;
        int tolerance = 1;
    };
    auto with = [](auto set) {
        CompositeArgs a;
        set(a);
        return a;
    };
    // A previous view-projection half a screen to the side: every pixel moves.
    static const float SHIFTED[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
    const Rgb grey = {128, 128, 128};
    // clang-format off
    const Case cases[] = {
        {"neutral", {}, grey, grey},
        // 1-11: moves, blurs and darkenings that leave a uniform, flat scene as it is.
        {"heat haze", with([](CompositeArgs& a) { a.heat_haze = 1, a.depth = 1; }), grey, grey},
        {"anti-aliasing", with([](CompositeArgs& a) { a.fxaa = true; }), grey, grey},
        {"chromatic aberration", with([](CompositeArgs& a) { a.fx.chromatic = 1; }), grey, grey},
        {"motion blur", with([](CompositeArgs& a) { a.fx.motion_blur = 1, a.fx.prev_vp = SHIFTED; }), grey, grey},
        {"ambient occlusion, flat depth", with([](CompositeArgs& a) { a.fx.ssao = 1; }), grey, grey},
        {"outlines, flat depth", with([](CompositeArgs& a) { a.fx.outline = 1; }), grey, grey},
        {"depth of field", with([](CompositeArgs& a) { a.dof = 1, a.depth = 1; }), grey, grey},
        {"tilt-shift", with([](CompositeArgs& a) { a.fx.tilt_strength = 1; }), grey, grey},
        // 8: glow 64 + 64 x strength.
        {"glow", with([](CompositeArgs& a) { a.scene = {64, 64, 64}, a.glow = 64, a.bloom = 1; }), grey, grey},
        {"half glow", with([](CompositeArgs& a) { a.scene = {64, 64, 64}, a.glow = 64, a.bloom = 0.5f; }),
         {96, 96, 96}, {96, 96, 96}},
        // 2 and 11 at the far plane (lin 100, f = 1 - e^-0.6): mixed 0.316 toward the deep colour,
        // times (0.55, 0.85, 1.1), times 0.85 at the centre and 0.75 at the corner, plus caustics.
        {"underwater, far", with([](CompositeArgs& a) { a.fx.underwater = 1, a.depth = 1; }), {43, 74, 104},
         {38, 65, 91}},
        {"underwater, near", with([](CompositeArgs& a) { a.fx.underwater = 1; }), {60, 92, 120}, {53, 82, 106}},
        // 12: 0.502 ^ (1 / gamma).
        {"gamma 2", with([](CompositeArgs& a) { a.gamma = 2; }), {181, 181, 181}, {181, 181, 181}},
        {"gamma 0.5", with([](CompositeArgs& a) { a.gamma = 0.5f; }), {64, 64, 64}, {64, 64, 64}},
        // 13: 0.5 + 1.5 (0.749 - 0.5); red toward its luma 0.299; +-(0.08, 0.02, -0.08).
        {"contrast 1.5", with([](CompositeArgs& a) { a.scene = {191, 191, 191}, a.fx.contrast = 1.5f; }),
         {223, 223, 223}, {223, 223, 223}},
        {"saturation 0.5", with([](CompositeArgs& a) { a.scene = {255, 0, 0}, a.fx.saturation = 0.5f; }),
         {166, 38, 38}, {166, 38, 38}},
        {"saturation 0", with([](CompositeArgs& a) { a.scene = {255, 0, 0}, a.fx.saturation = 0; }), {76, 76, 76},
         {76, 76, 76}},
        {"warm", with([](CompositeArgs& a) { a.fx.temperature = 1; }), {148, 133, 108}, {148, 133, 108}},
        {"cool", with([](CompositeArgs& a) { a.fx.temperature = -1; }), {108, 123, 148}, {108, 123, 148}},
        // 14: all 32 samples lit: sum 0.97^i / 32 = 0.6486, times e^(-1.5 |v - sun|) and the
        // border fade (0.4429 and 0.8017 at the corner), times the ray colour (1, 0.9, 0.65).
        {"light shafts, lit", with([](CompositeArgs& a) { a.scene = {0, 0, 0}, a.godrays = 1; }), {165, 149, 108},
         {59, 53, 38}},
        {"light shafts, shadowed", with([](CompositeArgs& a) { a.scene = {0, 0, 0}, a.godrays = 1, a.shadow_depth = 0; }),
         {0, 0, 0}, {0, 0, 0}},
        // 15: times 1 - smoothstep(0.5, 1.4, |2v - 1|): 1 at the centre, 0.2803 at the corner.
        {"vignette", with([](CompositeArgs& a) { a.vignette = true, a.vignette_strength = 1; }), grey, {36, 36, 36}},
        {"half vignette", with([](CompositeArgs& a) { a.vignette = true, a.vignette_strength = 0.5f; }), grey,
         {82, 82, 82}},
        // 16: at most half the grain either way.
        {"grain", with([](CompositeArgs& a) { a.fx.grain = 0.2f; }), grey, grey, 26},
        // 17: no health, at a time when the pulse peaks (sin 12t = 1): red mixed in by 0.9 at
        // the corner, nothing at the centre; above 30 % health nothing.
        {"low health", with([](CompositeArgs& a) { a.hp = 0, a.time = std::numbers::pi_v<float> / 24; }), grey,
         {242, 13, 13}},
        {"health 30 %", with([](CompositeArgs& a) { a.hp = 0.3f, a.time = std::numbers::pi_v<float> / 24; }), grey,
         grey},
        // 18: red 0.75 toward its luma 0.299, then 0.2 toward white (half of both at 0.5).
        {"dead", with([](CompositeArgs& a) { a.scene = {255, 0, 0}, a.dead = 1; }), {148, 97, 97}, {148, 97, 97}},
        {"dying", with([](CompositeArgs& a) { a.scene = {255, 0, 0}, a.dead = 0.5f; }), {195, 51, 51}, {195, 51, 51}},
        // 19: the overlay with the tint (0.92, 0.93, 1) and the flash above luma 0.4.
        {"lightning", with([](CompositeArgs& a) { a.lightning = 1; }), {231, 233, 250}, {231, 233, 250}},
        {"half lightning", with([](CompositeArgs& a) { a.lightning = 0.5f; }), {179, 181, 189}, {179, 181, 189}},
    };
    // clang-format on
    for (const Case& c : cases) {
        composite(c.args);
        const auto centre = out_->color(3, 1);
        const auto corner = out_->color(0, 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_LE(std::abs(centre[i] - c.centre[i]), c.tolerance)
                << c.name << ": centre " << to_string(centre) << ", channel " << i << " should be " << c.centre[i];
            EXPECT_LE(std::abs(corner[i] - c.corner[i]), c.tolerance)
                << c.name << ": corner " << to_string(corner) << ", channel " << i << " should be " << c.corner[i];
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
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

// The composite cut to the steps a frame switches on against the program with every step,
// on the software rasteriser the client runs on (whose power and noise functions are
// approximations): every pixel the same. The scene holds every value of every channel, a depth
// with edges and slopes, a glow and a shadow map with lit and shadowed texels.
class PostFxCutGlTest : public ::testing::Test {
  protected:
    static constexpr int W = 256;
    static constexpr int H = 12;

    void SetUp() override
    {
        REQUIRE_GL_CONTEXT(gl_);
        out_ = std::make_unique<test_support::Framebuffer>(W, H);
        post_.init(W, H, programs_);
        post_.output_fbo = out_->name();
        std::vector<uint8_t> rgb(static_cast<size_t>(W) * H * 3);
        std::vector<uint32_t> depth_stencil(static_cast<size_t>(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint8_t* c = &rgb[(static_cast<size_t>(y) * W + x) * 3];
                c[0] = static_cast<uint8_t>(x);
                c[1] = static_cast<uint8_t>(255 - x);
                c[2] = static_cast<uint8_t>(x * 7 + y * 31);
                // Steps of near ground, a slope and the far plane (the sky).
                const double d = x < 64 ? 0.3 + 0.02 * (y % 4) : x < 160 ? 0.5 + 0.004 * x : x < 224 ? 0.9 : 1.0;
                depth_stencil[static_cast<size_t>(y) * W + x] = static_cast<uint32_t>(d * 16777215.0) << 8;
            }
        glBindTexture(GL_TEXTURE_2D, post_.scene_color);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        glBindTexture(GL_TEXTURE_2D, post_.scene_depth);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, W, H, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, depth_stencil.data());
        std::vector<uint8_t> glow(static_cast<size_t>(post_.half_width) * post_.half_height * 3);
        for (size_t i = 0; i < glow.size(); ++i)
            glow[i] = static_cast<uint8_t>((i * 37) % 200);
        glBindTexture(GL_TEXTURE_2D, post_.emissive_tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, post_.half_width, post_.half_height, GL_RGB, GL_UNSIGNED_BYTE,
                        glow.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // A shadow map half lit, half shadowed, compared as a shadow sampler.
        const float shadow_depths[4] = {1, 0, 1, 0};
        glGenTextures(1, &shadow_);
        glBindTexture(GL_TEXTURE_2D, shadow_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, 2, 2, 0, GL_DEPTH_COMPONENT, GL_FLOAT, shadow_depths);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    void TearDown() override
    {
        if (shadow_ != 0)
            glDeleteTextures(1, &shadow_);
        post_.shutdown();
        out_.reset();
    }

    // The output of the composite with args, through the reference program or the cut one.
    std::vector<uint8_t> composite(const CompositeArgs& a, bool every_step)
    {
        // A camera a little turned and moved, for the steps that reconstruct world points.
        static const float INV_VP[16] = {1.2f, 0, 0.1f, 0, 0, 0.9f, 0, 0, 0.2f, 0, 1, -0.4f, 0.5f, -0.3f, 0, 1};
        static const float LIGHT_VP[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.1f, 0, 0, 1};
        const PostFxFrame f = frame_of(a, W, H, shadow_, LIGHT_VP, INV_VP, 0.3f, 0.6f);
        if (every_step)
            post_.render(f, DrawMode::Reference);
        else
            composite_prepared(post_, f);
        std::vector<uint8_t> pixels(static_cast<size_t>(W) * H * 4);
        out_->bind();
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    test_support::GlContext gl_; // the client's rasteriser, not the interpreting one
    std::unique_ptr<test_support::Framebuffer> out_;
    ProgramCache programs_;
    PostFx post_;
    uint32_t shadow_ = 0;
};

TEST_F(PostFxCutGlTest, EveryCutGivesThePictureOfTheProgramWithEveryStep)
{
    static const float PREV_VP[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.05f, 0.02f, 0, 1};
    struct Case {
        const char* name;
        CompositeArgs args;
    };
    auto with = [](auto set) {
        CompositeArgs a;
        set(a);
        return a;
    };
    // clang-format off
    const Case cases[] = {
        // Nothing on, gamma 1: a plain copy of the scene, without even the power of 1.
        {"all off", {}},
        {"the default settings", with([](CompositeArgs& a) {
            a.fxaa = true, a.fx.ssao = 0.5f, a.fx.outline = 0.5f, a.bloom = 0.7f, a.dof = 0.5f, a.godrays = 0.6f,
            a.fx.fog_density = 0.01f; })},
        {"gamma alone", with([](CompositeArgs& a) { a.gamma = 2.2f; })},
        {"lens, grading and vignette", with([](CompositeArgs& a) {
            a.fx.chromatic = 0.5f, a.fx.grain = 0.1f, a.fx.contrast = 1.2f, a.fx.saturation = 0.8f,
            a.fx.temperature = 0.3f, a.vignette = true, a.vignette_strength = 0.4f; })},
        {"saturation alone", with([](CompositeArgs& a) { a.fx.saturation = 0.5f; })},
        {"tilt-shift, motion blur and heat haze", with([](CompositeArgs& a) {
            a.fx.tilt_strength = 0.7f, a.fx.tilt_focus = 0.4f, a.fx.motion_blur = 1, a.fx.prev_vp = PREV_VP,
            a.heat_haze = 0.002f; })},
        {"underwater, dying, lightning", with([](CompositeArgs& a) {
            a.fx.underwater = 1, a.hp = 0.1f, a.dead = 0.5f, a.lightning = 0.6f, a.time = 2.5f; })},
        // The pulse fades out at 30 % health; the step stays in up to 35 %.
        {"health 30 %", with([](CompositeArgs& a) { a.hp = 0.3f; })},
        {"health 35 %", with([](CompositeArgs& a) { a.hp = 0.35f; })},
    };
    // clang-format on
    const uint32_t at_init = programs_.compiles;
    for (const Case& c : cases) {
        const std::vector<uint8_t> reference = composite(c.args, true);
        const std::vector<uint8_t> cut = composite(c.args, false);
        size_t differ = 0;
        std::string first;
        for (size_t i = 0; i < reference.size(); ++i)
            if (reference[i] != cut[i] && differ++ == 0)
                first = "pixel " + std::to_string(i / 4 % W) + "," + std::to_string(i / 4 / W) + " channel " +
                        std::to_string(i % 4) + ": " + std::to_string(reference[i]) + " against " +
                        std::to_string(cut[i]);
        EXPECT_EQ(differ, 0u) << c.name << ": " << first;
        if (std::string(c.name) == "all off") {
            ASSERT_NE(post_.last_composite, nullptr);
            EXPECT_EQ(post_.last_composite->switches, 0u) << "a plain copy";
        }
    }
    // Each combination made its program once: the same switches again make none.
    const uint32_t made = programs_.compiles - at_init;
    EXPECT_EQ(made, std::size(cases) - 1) << "35 % health shares the plain copy";
    composite(cases[1].args, false);
    EXPECT_EQ(programs_.compiles - at_init, made);
    EXPECT_EQ(programs_.stand_ins, 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
