/*
 * Checks the login backdrop in two halves. The pure half feeds small RGBA pictures to the alpha
 * treatment and window sizes to the logo placement, and compares the results with fixed numbers.
 * The GL half draws a LoginBg into a 32 x 18 framebuffer and reads back its public fields, the GL
 * state and pixels. Loose pictures are found through the process-wide working folder, so the
 * loading tests switch to a temporary folder and back.
 */
#include "render/login_bg.h"

#include "support/gl_context.h"
#include "support/image_writer.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::capture_gl_state;
using test_support::GlState;

// ---- pure parts ---------------------------------------------------------------------

// An RGBA picture of w x h, colour (200, 100, 50), alpha 255 inside the rectangle
// [x0, x1) x [y0, y1) and 0 elsewhere.
std::vector<uint8_t> block_picture(int w, int h, int x0, int y0, int x1, int y1)
{
    std::vector<uint8_t> p(static_cast<size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* q = &p[static_cast<size_t>((y * w + x) * 4)];
            q[0] = 200;
            q[1] = 100;
            q[2] = 50;
            q[3] = (x >= x0 && x < x1 && y >= y0 && y < y1) ? 255 : 0;
        }
    return p;
}

TEST(LoginBgAlphaTest, BlockEdgeIsErodedBlurredAndPremultiplied)
{
    // A 12 x 12 field with an opaque block from column 3 on, rows 0..11: the straight edge
    // runs down column 3.
    std::vector<uint8_t> p = block_picture(12, 12, 3, 0, 12, 12);
    // Erosion takes the smallest alpha of the 3 x 3 neighbourhood, so column 3 drops to 0 because
    // column 2 is 0. The blur then weighs neighbouring columns 1, 2, 1 out of 4: column 3 gets 255
    // / 4 = 63, column 4 gets 3 * 255 / 4 = 191, and column 5 sees only 255.
    treat_logo_alpha(p, 12, 12);
    const auto alpha = [&](int x, int y) { return p[static_cast<size_t>((y * 12 + x) * 4 + 3)]; };
    const int row = 6;
    EXPECT_EQ(alpha(1, row), 0);
    EXPECT_EQ(alpha(2, row), 0);
    EXPECT_EQ(alpha(3, row), 63);  // outermost pixel of the block
    EXPECT_EQ(alpha(4, row), 191); // the next one
    EXPECT_EQ(alpha(5, row), 255);
    EXPECT_EQ(alpha(8, row), 255);
    // Premultiplied by the treated alpha, truncating.
    const uint8_t* q = &p[static_cast<size_t>((row * 12 + 4) * 4)];
    // 200 * 191 / 255 is 149.8 and must come out as 149; rounding to nearest would give 150.
    EXPECT_EQ(q[0], 200 * 191 / 255);
    EXPECT_EQ(q[1], 100 * 191 / 255);
    EXPECT_EQ(q[2], 50 * 191 / 255);
    // Column 0 is transparent but still stores 200, which premultiplying must clear: with GL_ONE
    // as source factor it would otherwise be added to the backdrop.
    const uint8_t* outside = &p[static_cast<size_t>((row * 12 + 0) * 4)];
    EXPECT_EQ(outside[0], 0);
    // Corner and edge pixels divide by the weights inside (9 and 12): an opaque picture
    // stays opaque everywhere after erosion and blur.
    std::vector<uint8_t> full = block_picture(5, 4, 0, 0, 5, 4);
    // The blur weights add up to 16. An edge loses one outer row, leaving 4 * 3 = 12, and a corner
    // keeps 3 * 3 = 9. Dividing by 16 there would lower a full corner to 143.
    treat_logo_alpha(full, 5, 4);
    for (size_t i = 3; i < full.size(); i += 4)
        EXPECT_EQ(full[i], 255) << i / 4;
}

TEST(LoginBgAlphaTest, OnePixelLogoKeepsItsAlpha)
{
    for (uint8_t a : {uint8_t(0), uint8_t(1), uint8_t(128), uint8_t(255)}) {
        std::vector<uint8_t> p = {255, 128, 10, a};
        // Without neighbours, erosion returns the pixel itself and the blur divides the centre
        // weight by itself. Alpha 128 turns green into 128 * 128 / 255 = 64.
        treat_logo_alpha(p, 1, 1);
        EXPECT_EQ(p[3], a);
        EXPECT_EQ(p[0], 255 * a / 255);
        EXPECT_EQ(p[1], 128 * a / 255);
    }
}

TEST(LoginBgPlacementTest, LogoWidthIsCappedByHeightAndShiftsAgainstTheCursor)
{
    struct Case {
        float aspect, mouse_x, mouse_y;
        float width, height, cx, cy;
    };
    // clang-format off
    const Case cases[] = {
        {4.0f, 0.5f, 0.5f, 832, 208, 0.0f, 0.33f},
        {1.0f, 0.5f, 0.5f, 288, 288, 0.0f, 0.33f},
        {4.0f, 0.0f, 0.0f, 832, 208, 0.015f, 0.315f},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The width is 0.65 of the window unless the height would pass 0.4 of the window's. Aspect
        // 4 gives 832 x 208, under the cap of 288; aspect 1 would be 832 high, so it shrinks to
        // 288 x 288. A cursor at 0, 0 moves the centre by 0.015 per axis, to 0.015 and 0.315.
        const LogoPlacement p = place_logo(1280, 720, c.aspect, c.mouse_x, c.mouse_y);
        EXPECT_FLOAT_EQ(p.width_px, c.width);
        EXPECT_FLOAT_EQ(p.height_px, c.height);
        EXPECT_NEAR(p.cx, c.cx, 1e-6f);
        EXPECT_NEAR(p.cy, c.cy, 1e-6f);
        // Clip space is 2 units across, so width over window width is already the half extent: 832
        // / 1280 = 0.65.
        EXPECT_FLOAT_EQ(p.half_w, c.width / 1280);
        EXPECT_FLOAT_EQ(p.half_h, c.height / 720);
    }
}

// ---- GL -----------------------------------------------------------------------------

class LoginBgGlTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_GL_CONTEXT(gl_);
        fb_ = std::make_unique<test_support::Framebuffer>(32, 18);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override { fb_.reset(); }

    test_support::GlContext gl_;
    std::unique_ptr<test_support::Framebuffer> fb_;
};

TEST_F(LoginBgGlTest, BeforeInitAndAfterShutdownNothingIsDrawn)
{
    LoginBg bg;
    glUseProgram(0);
    const GlState before = capture_gl_state();
    bg.draw(0, 32, 18, true);
    bg.draw_loading(0, 32, 18);
    EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state()), "");
    bg.init();
    EXPECT_NE(bg.bg_program, 0u);
    EXPECT_NE(bg.logo_program, 0u);
    bg.shutdown();
    bg.draw(0, 32, 18, true);
    bg.draw_loading(0, 32, 18);
    // The snapshot dates from before init, so init and shutdown must also leave the captured state
    // as they found it.
    EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state()), "");
    EXPECT_EQ(fb_->color(16, 9)[1], 0);
}

TEST_F(LoginBgGlTest, PicturesComeFromTheArchiveFirstThenTheLooseFolder)
{
    // Loose files in a temporary working folder.
    test_support::TempDir dir;
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::filesystem::create_directories("assets/splash");
    {
        const std::vector<uint8_t> logo = test_support::write_png(8, 2, block_picture(8, 2, 0, 0, 8, 2));
        std::ofstream("assets/splash/vyn_title.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(logo.data()), static_cast<std::streamsize>(logo.size()));
    }
    std::vector<std::string> asked;
    const AssetReader reader = [&](const std::string& path) -> std::optional<std::vector<uint8_t>> {
        asked.push_back(path);
        if (path == "data\\zoal\\splash\\bg.jpg")
            return test_support::write_png(4, 2, std::vector<uint8_t>(4 * 2 * 4, 255));
        return std::nullopt;
    };
    LoginBg bg;
    bg.init();
    bg.load_assets(reader);
    std::filesystem::current_path(old);
    // The logo was asked for after the background and missed, which is what sends the loader to
    // the loose file.
    EXPECT_EQ(asked, (std::vector<std::string>{"data\\zoal\\splash\\bg.jpg", "data\\zoal\\splash\\vyn_title.png"}));
    EXPECT_NE(bg.bg_tex, 0u);
    EXPECT_FLOAT_EQ(bg.bg_aspect, 2.0f);
    EXPECT_NE(bg.logo_tex, 0u);
    EXPECT_EQ(bg.logo_width, 8);
    EXPECT_EQ(bg.logo_height, 2);
    EXPECT_FLOAT_EQ(bg.logo_aspect, 4.0f);
    // A second call asks for nothing.
    asked.clear();
    bg.load_assets(reader);
    EXPECT_TRUE(asked.empty());

    // Background alone: blending stays off; with the logo it is on (one, one minus
    // source alpha). Both leave depth testing on, no vertex array and unit 0 empty.
    glEnable(GL_BLEND);
    bg.draw(1000, 32, 18, false);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    bg.draw(1000, 32, 18, true);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    // The start values differ from the expected ones, so a query that writes nothing cannot pass.
    GLint src = 0, vao = -1, tex = -1;
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    EXPECT_EQ(src, GL_ONE);
    EXPECT_EQ(vao, 0);
    EXPECT_EQ(tex, 0);
    bg.draw_loading(1000, 32, 18);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_GT(fb_->color(16, 9)[0] + fb_->color(16, 9)[2], 0) << "the backdrop was drawn";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    bg.shutdown();
    EXPECT_EQ(bg.bg_tex, 0u);
    EXPECT_EQ(bg.logo_tex, 0u);
}

TEST_F(LoginBgGlTest, MissingAndUndecodablePicturesLeaveNoTexture)
{
    test_support::TempDir dir;
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const AssetReader reader = [](const std::string& path) -> std::optional<std::vector<uint8_t>> {
        // These bytes are not empty, so they count as found and reach the decoder, unlike the
        // empty answer below.
        if (path == "data\\zoal\\splash\\bg.jpg")
            return std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
        return std::vector<uint8_t>{}; // present but empty: a miss
    };
    LoginBg bg;
    bg.init();
    {
        test_support::LogCapture log; // the client's log has the lines, as every renderer's
        bg.load_assets(reader);
        EXPECT_TRUE(log.contains("[LoginBg] stb_image failed: bg.jpg (")) << log.text();
        EXPECT_TRUE(log.contains("[LoginBg] vyn_title.png not in ZOTH or loose folder\n")) << log.text();
    }
    std::filesystem::current_path(old);
    EXPECT_EQ(bg.bg_tex, 0u);
    // A failed load leaves an aspect that is still usable for drawing, not 0.
    EXPECT_FLOAT_EQ(bg.bg_aspect, 1.777f);
    EXPECT_EQ(bg.logo_tex, 0u);
    EXPECT_EQ(bg.logo_width, 0);
    bg.load_assets(AssetReader{}); // no reader: nothing
    // The logo is requested here, but without a texture its blended pass must be skipped, hence
    // blending stays off.
    bg.draw(0, 32, 18, true);      // picture-less backdrop, no logo
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    bg.shutdown();
}

} // namespace
