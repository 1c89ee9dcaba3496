/*
 * Draws single quads through SpriteRenderer into a 16 x 16 offscreen target and reads the pixels
 * back to pin down what the sprite shader writes. The fixture builds the context, target and
 * renderer anew for each test and sets GL up so that a read-back value is the shader's own output,
 * not a blend or the result of a depth comparison. A test makes a tiny texture with known texels,
 * calls the setters, draws, and then compares colour or depth at chosen pixels. Setters act on the
 * draws that follow them, so the order of setter, draw and read-back matters.
 */
#include "render/sprite_renderer.h"

#include "gl_test_util.h"
#include "support/gl_context.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace render_test;
using test_support::capture_gl_state;
using test_support::Framebuffer;
using test_support::GlContext;
using test_support::GlState;
using test_support::to_string;

// Edge of the square target in pixels. The projection has the same size, so one sprite unit is one
// pixel and a full quad of a 4-texel texture gives 4 pixels to a texel.
constexpr int SIZE = 16;

class SpriteRendererTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Has to come first, because the lines below it make GL calls and need a current context.
        REQUIRE_GL_CONTEXT(gl_);
        fb_ = std::make_unique<Framebuffer>(SIZE, SIZE);
        sprites_.init();
        sprites_.set_projection(SIZE, SIZE);
        glDisable(GL_BLEND); // raw shader output
        // GL writes no depth while the depth test is disabled, so it must be on even though the
        // comparison below lets everything through.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS); // every fragment that is not discarded writes its depth
        glClearColor(0, 0, 1, 1);
        // 0.5 marks a pixel whose depth was never written, as the blue clear colour does for
        // colour. Tests that look for untouched pixels draw at another depth, such as 0.25.
        glClearDepth(0.5);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // Runs before the members are destroyed, so the GL context is still there while the renderer
    // and the target release their objects.
    void TearDown() override
    {
        sprites_.shutdown();
        fb_.reset();
    }

    // Colour and depth at pixel (x, y) in the renderer's coordinates (y down).
    std::array<uint8_t, 4> color(int x, int y) const { return fb_->color(x, SIZE - 1 - y); }
    // glReadPixels counts rows from the bottom, hence the turn: sprite row 0 is framebuffer row
    // 15.
    float depth(int x, int y) const { return fb_->depth(x, SIZE - 1 - y); }

    // Declared first so that it is destroyed last, after the members that hold GL objects.
    GlContext gl_;
    std::unique_ptr<Framebuffer> fb_;
    SpriteRenderer sprites_;
};

// Faint texels are where the two passes differ. Alpha 26/255 (about 0.1) still gives colour in the
// colour pass, but its depth goes to the far plane, 1.0, instead of the sprite's 0.25; the depth
// pass discards it altogether. Alpha 0 is discarded in both, and 128/255 counts as solid in both.
TEST_F(SpriteRendererTest, AlphaDecidesWhatIsWrittenInTheColourAndDepthPasses)
{
    // Four texel columns, each 4 pixels wide on screen: alpha 0, 0.1, 0.5, 1.
    const GLuint tex = make_texture(4, 1, {255, 0, 0, 0, 255, 0, 0, 26, 255, 0, 0, 128, 255, 0, 0, 255});
    struct Expect {
        int column;
        bool colour_written;
        float depth;
    };
    struct Pass {
        const char* name;
        bool depth_pass;
        Expect expect[4];
    };
    // clang-format off
    const Pass passes[] = {
        {"colour pass", false, {{0, false, 0.5f}, {1, true, 1.0f}, {2, true, 0.25f}, {3, true, 0.25f}}},
        {"depth pass",  true,  {{0, false, 0.5f}, {1, false, 0.5f}, {2, true, 0.25f}, {3, true, 0.25f}}},
    };
    // clang-format on
    for (const Pass& pass : passes) {
        // Without a fresh clear the pixels of the colour pass would still be there and look as if
        // the depth pass had written them.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        sprites_.set_depth_pass(pass.depth_pass);
        // Taken after set_depth_pass, so the comparison covers the draw alone.
        const GlState before = capture_gl_state();
        sprites_.draw(tex, 0, 0, SIZE, SIZE, false, 1, 1, 1, 1, 0.25f, 0, false);
        EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state(), test_support::GL_STATE_PROGRAM), "");
        for (const Expect& e : pass.expect) {
            // The middle of a column, away from texel borders: column 2 covers pixels 8 to 11 and
            // is read at 10.
            const int x = e.column * 4 + 2;
            const auto c = color(x, 8);
            if (e.colour_written)
                EXPECT_EQ(c[0], 255) << pass.name << " column " << e.column << ": " << to_string(c);
            else
                EXPECT_EQ(c, (std::array<uint8_t, 4>{0, 0, 255, 255})) << pass.name << " column " << e.column;
            EXPECT_NEAR(depth(x, 8), e.depth, 1e-5) << pass.name << " column " << e.column;
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    delete_texture(tex);
}

// The quad's depth holds at the feet and falls toward the viewer with height. With 0.8 and a
// gradient of 0.4, row 15 gets 0.7875, row 8 gets 0.6125 and row 0 gets 0.4125; the half in the
// formula is the pixel centre.
TEST_F(SpriteRendererTest, DepthSlopesFromTheFeetToTheHead)
{
    const GLuint tex = solid_texture(255, 255, 255, 255);
    struct Case {
        float gradient;
        int row;
        float depth; // 0.8 - gradient * (16 - (row + 0.5)) / 16
    };
    // clang-format off
    const Case cases[] = {
        {0.4f, 15, 0.8f - 0.4f * 0.5f / 16},
        {0.4f, 0,  0.8f - 0.4f * 15.5f / 16},
        {0.4f, 8,  0.8f - 0.4f * 7.5f / 16},
        {0.0f, 0,  0.8f},  // no gradient: one depth for the whole quad
        {0.0f, 15, 0.8f},
    };
    // clang-format on
    for (const Case& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        sprites_.set_depth_gradient(c.gradient, SIZE, SIZE);
        sprites_.draw(tex, 0, 0, SIZE, SIZE, false, 1, 1, 1, 1, 0.8f, 0, false);
        EXPECT_NEAR(depth(5, c.row), c.depth, 1e-4) << "gradient " << c.gradient << " row " << c.row;
    }
    // A height of 0 counts as 1.
    sprites_.set_depth_gradient(0.3f, 10, 0);
    // The arguments are the foot's y and the height, and the top is their difference: 10 - 1 = 9.
    // Counting 0 as 1 keeps top and bottom apart, so the slope has a span to run over.
    EXPECT_FLOAT_EQ(sprites_.state().y_bottom, 10);
    EXPECT_FLOAT_EQ(sprites_.state().y_top, 9);
    EXPECT_FLOAT_EQ(sprites_.depth_gradient, 0.3f);
    delete_texture(tex);
}

TEST_F(SpriteRendererTest, MirrorAndFlipTurnTheTextureHalfAround)
{
    // 2 x 2 texels; texture row 0 (v = 0) is the bottom of an unflipped quad.
    const GLuint tex = make_texture(2, 2, {10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255, 40, 0, 0, 255});
    struct Case {
        bool mirror;
        bool flip_v;
        int top_left, top_right, bottom_left, bottom_right; // red of each quadrant
    };
    // clang-format off
    const Case cases[] = {
        {false, false, 30, 40, 10, 20},
        {true,  false, 40, 30, 20, 10},
        {false, true,  10, 20, 30, 40},
        {true,  true,  20, 10, 40, 30}, // both: turned by 180 degrees
    };
    // clang-format on
    for (const Case& c : cases) {
        // No clear is needed between cases: the opaque quad covers the whole target and, with
        // blending off, replaces what was there. The exact values below need nearest filtering, as
        // a linear filter would already mix in a neighbouring texel at pixel 4.
        sprites_.draw(tex, 0, 0, SIZE, SIZE, c.mirror, 1, 1, 1, 1, 0.5f, 0, c.flip_v);
        EXPECT_EQ(color(4, 4)[0], c.top_left) << c.mirror << c.flip_v;
        EXPECT_EQ(color(12, 4)[0], c.top_right) << c.mirror << c.flip_v;
        EXPECT_EQ(color(4, 12)[0], c.bottom_left) << c.mirror << c.flip_v;
        EXPECT_EQ(color(12, 12)[0], c.bottom_right) << c.mirror << c.flip_v;
    }
    // Rotated by 180 degrees about its centre the unflipped quad matches mirror + flip.
    sprites_.draw_rotated(tex, 8, 8, 8, 8, 3.14159265f, 1, 1, 1, 1, 0.5f, 0);
    EXPECT_EQ(color(4, 4)[0], 20);
    EXPECT_EQ(color(12, 12)[0], 30);
    delete_texture(tex);
}

TEST_F(SpriteRendererTest, TheFilterSwitchSetsTheTexturesOwnFilter)
{
    const GLuint tex = solid_texture(255, 255, 255, 255);
    // Filters are stored in the texture object, so they can be read back after a draw by binding
    // the texture again.
    auto filters = [&] {
        GLint min_filter = 0, mag_filter = 0;
        glBindTexture(GL_TEXTURE_2D, tex);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
        glBindTexture(GL_TEXTURE_2D, 0);
        return std::array<GLint, 2>{min_filter, mag_filter};
    };
    sprites_.linear_filter = true;
    sprites_.draw(tex, 0, 0, SIZE, SIZE, false, 1, 1, 1, 1, 0.5f, 0, false);
    EXPECT_EQ(filters(), (std::array<GLint, 2>{GL_LINEAR, GL_LINEAR}));
    // The switch is read at draw time: the same texture changes from linear to nearest with the
    // next draw, here through the rotated path.
    sprites_.linear_filter = false;
    sprites_.draw_rotated(tex, 8, 8, 8, 8, 0, 1, 1, 1, 1, 0.5f, 0);
    EXPECT_EQ(filters(), (std::array<GLint, 2>{GL_NEAREST, GL_NEAREST}));
    delete_texture(tex);
}

TEST_F(SpriteRendererTest, ColourLightAndTheWaterLine)
{
    const GLuint tex = solid_texture(200, 100, 50, 255);
    struct Case {
        const char* name;
        float additive[3];
        float color[4];
        // A negative value means no water line, while 0 is a real one at the top edge that darkens
        // row 0 as well.
        float water_y;
        int row;
        // Worked out in bytes: additive light gives 200 * (0.5 + 0.25) = 150. Under water alpha is
        // scaled along with the colour: 200 * 0.45 = 90, 50 * 0.45 = 22.5, rounded to 23, and 255
        // * 0.45 = 114.75, rounded to 115.
        int expect[4];
    };
    // rgb = tex * (color.rgb * color.a + additive); below the water line all of it * 0.45.
    // clang-format off
    const Case cases[] = {
        {"plain",              {0, 0, 0},       {1, 1, 1, 1},       -1, 12, {200, 100, 50, 255}},
        {"tinted",             {0, 0, 0},       {0.5f, 1, 1, 1},    -1, 12, {100, 100, 50, 255}},
        {"additive light",     {0.25f, 0, 0},   {0.5f, 1, 1, 1},    -1, 12, {150, 100, 50, 255}},
        {"above the water",    {0, 0, 0},       {1, 1, 1, 1},       8,  4,  {200, 100, 50, 255}},
        {"below the water",    {0, 0, 0},       {1, 1, 1, 1},       8,  12, {90, 45, 23, 115}},
        {"water at the top",   {0, 0, 0},       {1, 1, 1, 1},       0,  0,  {90, 45, 23, 115}},
    };
    // clang-format on
    for (const Case& c : cases) {
        sprites_.set_additive_light(c.additive[0], c.additive[1], c.additive[2]);
        sprites_.set_water_clip(c.water_y);
        sprites_.draw(tex, 0, 0, SIZE, SIZE, false, c.color[0], c.color[1], c.color[2], c.color[3], 0.5f, 0, false);
        const auto got = color(8, c.row);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(near_byte(got[i], c.expect[i])) << c.name << ": " << to_string(got);
    }
    // clear_shadow_sample turns the per-sprite extras off.
    sprites_.set_additive_light(1, 1, 1);
    sprites_.set_water_clip(0);
    // Either extra left on would show at row 12: light of 1 doubles the colour before clamping,
    // and a water line at 0 scales the whole quad by 0.45.
    sprites_.clear_shadow_sample();
    sprites_.draw(tex, 0, 0, SIZE, SIZE, false, 1, 1, 1, 1, 0.5f, 0, false);
    EXPECT_EQ(color(8, 12), (std::array<uint8_t, 4>{200, 100, 50, 255}));
    delete_texture(tex);
}

TEST_F(SpriteRendererTest, FogPullsTowardTheFogColour)
{
    const GLuint tex = solid_texture(255, 255, 255, 255);
    // Black fog adds nothing of its own, so the pixel is just the share of white that is left.
    const float fog_color[3] = {0, 0, 0};
    sprites_.set_fog(0.1f, fog_color);
    // f = 1 - e^(-0.1 * 10) = 0.632: white becomes 0.368.
    sprites_.draw(tex, 0, 0, SIZE, SIZE, false, 1, 1, 1, 1, 0.5f, 10, false);
    EXPECT_TRUE(near_byte(color(8, 8)[0], to_byte(std::exp(-1.0f)))) << to_string(color(8, 8));
    // A fog distance of 0 leaves the sprite alone.
    sprites_.draw(tex, 0, 0, SIZE, SIZE, false, 1, 1, 1, 1, 0.5f, 0, false);
    EXPECT_EQ(color(8, 8)[0], 255);
    delete_texture(tex);
}

TEST_F(SpriteRendererTest, TheShadowEnvironmentNeedsAMapAndAnIntensity)
{
    float first[16], second[16];
    for (int i = 0; i < 16; ++i) {
        first[i] = static_cast<float>(i);
        second[i] = static_cast<float>(100 + i);
    }
    // Reads element 1 of the uploaded matrix, which is 1 for the first and 101 for the second.
    // Element 0 would not do: it is 0 in the first matrix, the same as a uniform that was never
    // set.
    auto light_vp = [&] {
        GLfloat m[16];
        glGetUniformfv(sprites_.shader.program, sprites_.loc_light_vp, m);
        return m[1];
    };
    sprites_.set_shadow_env(first, 7, 0.5f);
    EXPECT_FLOAT_EQ(light_vp(), 1);
    EXPECT_FLOAT_EQ(sprites_.shadow_intensity, 0.5f);
    sprites_.set_shadow_env(second, 7, 0); // intensity 0: the matrix stays
    EXPECT_FLOAT_EQ(light_vp(), 1);
    sprites_.set_shadow_env(second, 0, 0.5f); // no shadow map: no shadow either
    EXPECT_FLOAT_EQ(light_vp(), 1);
    EXPECT_FLOAT_EQ(sprites_.shadow_intensity, 0);
    EXPECT_EQ(sprites_.shadow_tex, 0u);
}

TEST_F(SpriteRendererTest, SoftShadowsBlurTheSilhouette)
{
    // A texture whose left half is opaque: the soft silhouette is black where it is
    // opaque, blurred at the edge and absent beyond the blur.
    const GLuint tex = make_texture(4, 1, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0});
    // Unlike the other tests this one blends, since the silhouette's coverage shows in its alpha:
    // over white, red reads 255 * (1 - alpha).
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const GlState before = capture_gl_state();
    sprites_.draw_shadow_soft(tex, 0, 0, SIZE, SIZE, false, 0, 0, 1, 1, 0.5f, 0);
    EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state(), test_support::GL_STATE_PROGRAM), "");
    EXPECT_EQ(color(2, 8)[0], 0) << "feather 0: one tap";
    EXPECT_EQ(color(14, 8)[0], 255);
    // Clearing colour is enough, because GL_ALWAYS ignores the depth left by the previous draw.
    glClear(GL_COLOR_BUFFER_BIT);
    sprites_.draw_shadow_soft(tex, 0, 0, SIZE, SIZE, false, 0, 0, 1, 1, 0.5f, 1);
    // Pixel 7 (texel 1, near texel 2): a third of the taps fall on transparent texels.
    EXPECT_TRUE(near_byte(color(7, 8)[0], to_byte(1.0f / 3.0f), 3)) << to_string(color(7, 8));
    EXPECT_EQ(color(14, 8)[0], 255);
    // The same through draw_shadow_quad with explicit corners.
    glClear(GL_COLOR_BUFFER_BIT);
    // x, y pairs with y down: bottom left, bottom right, top right, top left. They span the same
    // area as the quads above, so the same two pixels can be checked.
    const float corners[8] = {0, SIZE, SIZE, SIZE, SIZE, 0, 0, 0};
    sprites_.draw_shadow_quad(tex, corners, false, 1, 0.5f, 0);
    EXPECT_EQ(color(2, 8)[0], 0);
    EXPECT_EQ(color(14, 8)[0], 255);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    delete_texture(tex);
}

} // namespace
