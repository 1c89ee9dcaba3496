/*
 * Checks the ground overlays in two stages: first the functions that turn grid cells into vertex
 * lists, which need no GL context, then the objects that draw those lists. The first stage feeds a
 * synthetic height grid to the builders and compares positions, texture coordinates and progress
 * values with numbers worked out by hand. The second draws into a 16 x 16 framebuffer over
 * flattened ground and compares GL state snapshots taken before and after. There the overlays are
 * initialised before they load, update or draw, and are shut down while the context still exists.
 */
#include "render/aoe_indicator.h"
#include "render/camera.h"
#include "render/cell_highlight.h"
#include "render/nav_trail.h"
#include "resources/altitude.h"
#include "support/gl_context.h"
#include "support/image_writer.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using test_support::capture_gl_state;
using test_support::GlState;

// A grid whose cell (x, y) has corner heights 10x + y + 0.1 k for corner k.
Altitude make_grid(int w, int h)
{
    // Up to ten rows no two corners share a height, so reading a wrong cell or corner shows: (1,
    // 0) corner 2 is 10.2, (0, 1) corner 2 is 1.2. With more rows heights repeat, as (0, 10)
    // equals (1, 0).
    Altitude g;
    g.width = w;
    g.height = h;
    g.cells.resize(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k)
                g.cells[static_cast<size_t>(x + y * w)].heights[k] = 10.0f * x + y + 0.1f * k;
    return g;
}

// ---- pure parts ---------------------------------------------------------------------

TEST(CellHighlightTest, QuadSitsAboveTheCornersAndCellsOutsideGiveNothing)
{
    const Altitude g = make_grid(3, 2);
    // Two triangles of three vertices, each x, y, z.
    float v[18];
    ASSERT_TRUE(cell_highlight_vertices(g, 1, 1, v));
    // Cell (1, 1) is index 4 with heights 11.0 to 11.3, so the first vertex has y = 0.15 - 11 =
    // -10.85. Grid rows run toward negative z, and corners 0 to 3 are (x, y), (x + 1, y), (x, y +
    // 1), (x + 1, y + 1).
    const float* h = g.cells[1 + 1 * 3].heights;
    // clang-format off
    const float expect[18] = {1, 0.15f - h[0], -1,  2, 0.15f - h[1], -1,  2, 0.15f - h[3], -2,
                              1, 0.15f - h[0], -1,  2, 0.15f - h[3], -2,  1, 0.15f - h[2], -2};
    // clang-format on
    for (int i = 0; i < 18; ++i)
        EXPECT_FLOAT_EQ(v[i], expect[i]) << i;
    // The first column and row beyond each side; 3 and 2 equal the width and height, which are
    // already outside.
    for (const auto& [col, row] : {std::pair{-1, 0}, std::pair{3, 0}, std::pair{0, 2}, std::pair{0, -1}})
        EXPECT_FALSE(cell_highlight_vertices(g, col, row, v)) << col << "," << row;
}

TEST(AoeIndicatorTest, DecalCoversSizePlusTwoCellsWithAtMost32QuadsASide)
{
    const Altitude g = make_grid(64, 64);
    struct Case {
        int size;
        int n;
        float x0, extent;
    };
    // The decal is centred on the middle of the cell: x0 = 10 + 0.5 - (size + 2) / 2, so size 5
    // starts at 7. Size 40 spans 42 cells but stops at 32 quads, each then 42 / 32 = 1.3125 cells
    // wide.
    for (const Case& c : {Case{1, 3, 9.0f, 3.0f}, Case{5, 7, 7.0f, 7.0f}, Case{40, 32, -10.5f, 42.0f}}) {
        const std::vector<float> v = aoe_indicator_vertices(g, 10, 20, c.size, 0);
        // Six vertices a quad, five floats a vertex (x, y, z, u, v): size 1 gives 3 x 3 x 30 =
        // 270.
        ASSERT_EQ(v.size(), static_cast<size_t>(c.n * c.n * 6 * 5)) << c.size;
        float min_x = 1e9f, max_x = -1e9f;
        for (size_t i = 0; i < v.size(); i += 5) {
            min_x = std::fmin(min_x, v[i]);
            max_x = std::fmax(max_x, v[i]);
        }
        EXPECT_NEAR(min_x, c.x0, 1e-4f) << c.size;
        EXPECT_NEAR(max_x - min_x, c.extent, 1e-4f) << c.size;
    }
    // A negative cell or a size of zero gives no vertices, whereas a decal that merely reaches
    // past the border is still built.
    for (const auto& [x, y, size] : {std::tuple{-1, 0, 3}, std::tuple{0, -1, 3}, std::tuple{5, 5, 0}})
        EXPECT_TRUE(aoe_indicator_vertices(g, x, y, size, 0).empty());
}

TEST(AoeIndicatorTest, TextureCoordinatesTurnOnceEveryThreeSeconds)
{
    const Altitude g = make_grid(8, 8);
    const std::vector<float> at0 = aoe_indicator_vertices(g, 3, 3, 2, 0);
    const std::vector<float> at3000 = aoe_indicator_vertices(g, 3, 3, 2, 3000);
    // 750 ms is a quarter of the 3000 ms period, hence a quarter turn.
    const std::vector<float> at750 = aoe_indicator_vertices(g, 3, 3, 2, 750);
    ASSERT_EQ(at0.size(), at3000.size());
    for (size_t i = 0; i < at0.size(); ++i)
        EXPECT_NEAR(at0[i], at3000[i], 1e-5f) << i;
    // The first vertex is the decal's top-left corner: (u, v) = (0, 0) unturned; a
    // quarter turn maps (xr, yr) = (-0.5, -0.5) to (0.5 + 0.5, 0.5 - 0.5).
    EXPECT_NEAR(at0[3], 0.0f, 1e-5f);
    EXPECT_NEAR(at0[4], 0.0f, 1e-5f);
    EXPECT_NEAR(at750[3], 1.0f, 1e-5f);
    EXPECT_NEAR(at750[4], 0.0f, 1e-5f);
}

TEST(AoeIndicatorTest, DecalPastTheMapBorderTakesTheHeightsOfTheEdgeCells)
{
    const Altitude g = make_grid(4, 4);
    // The 4 is the grid's width and has to follow make_grid above.
    const auto h = [&](int x, int y, int k) { return 0.15f - g.cells[static_cast<size_t>(x + y * 4)].heights[k]; };
    // Size 3 at (0, 0): from (-2, -2) to (3, 3) in 5 x 5 quads.
    std::vector<float> v = aoe_indicator_vertices(g, 0, 0, 3, 0);
    ASSERT_EQ(v.size(), 25u * 6 * 5);
    EXPECT_FLOAT_EQ(v[0], -2.0f); // first vertex (-2, -2): cell (0, 0), fractions clamped to 0
    EXPECT_FLOAT_EQ(v[1], h(0, 0, 0));
    EXPECT_FLOAT_EQ(v[2], 2.0f);
    // Size 3 at (3, 3): the last quad's far corner (6, 6) clamps into cell (3, 3), corner 3.
    v = aoe_indicator_vertices(g, 3, 3, 3, 0);
    // Quad 24 is the last of 25 and its vertex 2 is the far corner, so its floats start at (144 +
    // 2) * 5 = 730.
    const float* c = &v[(24 * 6 + 2) * 5];
    EXPECT_FLOAT_EQ(c[0], 6.0f);
    EXPECT_FLOAT_EQ(c[1], h(3, 3, 3));
    EXPECT_FLOAT_EQ(c[2], -6.0f);
    // Inside the grid the height is bilinear: (1.5, 2.5) in the middle of cell (1, 2).
    v = aoe_indicator_vertices(g, 1, 2, 2, 0);      // x0 = -0.5, y0 = 0.5, step 1
    const float* m = &v[((1 * 4 + 2) * 6 + 0) * 5]; // quad (i 2, j 1), vertex A at (1.5, 1.5)
    EXPECT_FLOAT_EQ(m[0], 1.5f);
    // The vertex lies halfway across cell (1, 1) both ways, so the four corners weigh a quarter
    // each: their mean is 11.15 and the expected height 0.15 - 11.15 = -11.
    const float mid = 0.15f - 0.25f * (g.cells[1 + 1 * 4].heights[0] + g.cells[1 + 1 * 4].heights[1] +
                                       g.cells[1 + 1 * 4].heights[2] + g.cells[1 + 1 * 4].heights[3]);
    EXPECT_NEAR(m[1], mid, 1e-5f);
}

TEST(NavTrailTest, CellsOutsideTheGridAreSkippedWithoutShiftingProgress)
{
    const Altitude g = make_grid(8, 8);
    std::vector<std::pair<int16_t, int16_t>> path;
    // Entry 3 is off the grid; entries 8 and 9 wrap to columns 0 and 1, so revisited cells must
    // still get their own quads.
    for (int16_t i = 0; i < 10; ++i)
        path.emplace_back(i == 3 ? int16_t(-1) : int16_t(i % 8), int16_t(1));
    const std::vector<float> v = nav_trail_vertices(path, g);
    // Nine of the ten entries remain, six vertices each, with four floats a vertex: x, y, z and
    // progress.
    ASSERT_EQ(v.size(), 54u * 4);
    std::vector<float> progress;
    for (size_t i = 0; i < v.size(); i += 4 * 6)
        progress.push_back(v[i + 3]);
    // Progress is the path index over the full path length, so the skipped entry leaves a gap at
    // 0.3 instead of closing up.
    const std::vector<float> expect = {0.0f, 0.1f, 0.2f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
    ASSERT_EQ(progress.size(), expect.size());
    for (size_t i = 0; i < expect.size(); ++i)
        EXPECT_FLOAT_EQ(progress[i], expect[i]) << i;
    // Each quad is the highlight quad of its cell.
    float q[18];
    ASSERT_TRUE(cell_highlight_vertices(g, 4, 1, q));
    // The fourth quad kept belongs to path entry 4, cell (4, 1), because entry 3 produced none.
    const float* quad = &v[3 * 6 * 4];
    for (int k = 0; k < 6; ++k)
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(quad[k * 4 + c], q[k * 3 + c]);
    EXPECT_TRUE(nav_trail_vertices({}, g).empty());
}

// ---- GL -----------------------------------------------------------------------------

class OverlayGlTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_GL_CONTEXT(gl_);
        fb_ = std::make_unique<test_support::Framebuffer>(16, 16);
        grid_ = make_grid(4, 4);
        for (auto& c : grid_.cells)
            for (float& h : c.heights)
                h = 0;
        // The middle of the 4 x 4 grid, with z negative because rows run that way.
        camera_.target[0] = 2;
        camera_.target[2] = -2;
        camera_.distance = 12;
        camera_.fov = 40;
        camera_.aspect = 1;
        camera_.pitch = -1.5f;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override { fb_.reset(); }

    // Declared first and so destroyed last, after the objects that need the context.
    test_support::GlContext gl_;
    std::unique_ptr<test_support::Framebuffer> fb_;
    Altitude grid_;
    Camera camera_;
};

// The state the overlays restore, for each mix of culling, blending and depth testing.
TEST_F(OverlayGlTest, DrawsRestoreCullingBlendingAndDepthState)
{
    CellHighlight highlight;
    AoeIndicator aoe;
    NavTrail trail;
    highlight.init();
    aoe.init();
    trail.init();
    const std::vector<uint8_t> white(4 * 4 * 4, 255);
    aoe.load_texture(test_support::write_png(4, 4, white));
    ASSERT_NE(aoe.texture, 0u);
    // Three cells on the grid, six vertices each.
    trail.update({{1, 1}, {2, 1}, {2, 2}}, grid_);
    EXPECT_EQ(trail.vertex_count, 18);

    // Each bit is one switch: mask 5 has culling and depth testing on and blending off.
    for (int mask = 0; mask < 8; ++mask) {
        (mask & 1) ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
        (mask & 2) ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        (mask & 4) ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // One snapshot spans the three draws, so state leaked by one shows unless a later draw
        // puts it back.
        const GlState before = capture_gl_state();
        const bool cull = glIsEnabled(GL_CULL_FACE);
        highlight.draw(camera_, grid_, 1, 1, 1.0f, 0.85f, 0.25f, 0.35f);
        aoe.draw(camera_, grid_, 2, 2, 1, 0);
        trail.draw(camera_, 0.5f);
        // The program stays in use and the offset values stay set; offset filling is off.
        EXPECT_EQ(
            test_support::gl_state_changes(before, capture_gl_state(),
                                           test_support::GL_STATE_PROGRAM | test_support::GL_STATE_POLYGON_OFFSET),
            "")
            << mask;
        EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE) == GL_TRUE, cull) << mask;
    }
    // The highlight reached the picture.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Opaque white over black, so a covered pixel reads well above 200 in red.
    highlight.draw(camera_, grid_, 1, 1, 1, 1, 1, 1);
    bool lit = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            lit = lit || fb_->color(x, y)[0] > 200;
    EXPECT_TRUE(lit);

    // Outside the grid, cleared or empty: nothing drawn and no state touched.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The earlier draws left a program bound. Starting from none makes a skipped draw that still
    // binds one show up, as the comparison below exempts nothing.
    glUseProgram(0);
    trail.clear();
    const GlState before = capture_gl_state();
    highlight.draw(camera_, grid_, -1, 0, 1, 1, 1, 1);
    highlight.draw(camera_, grid_, 4, 0, 1, 1, 1, 1);
    highlight.draw(camera_, grid_, 0, 4, 1, 1, 1, 1);
    trail.draw(camera_, 0.5f);
    aoe.draw(camera_, grid_, 2, 2, 0, 0);
    EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state()), "");
    EXPECT_EQ(fb_->color(8, 8)[0], 0);

    highlight.shutdown();
    aoe.shutdown();
    trail.shutdown();
    EXPECT_EQ(aoe.texture, 0u);
    EXPECT_EQ(trail.vertex_count, 0);
    // GL keeps an error until it is read, so this also catches one raised by the earlier draws.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(OverlayGlTest, UnreadablePictureLeavesTheDecalOff)
{
    AoeIndicator aoe;
    aoe.init();
    // Neither five stray bytes nor an empty buffer is a picture, and both must leave the texture
    // name at 0, which GL reserves for no texture.
    aoe.load_texture({1, 2, 3, 4, 5});
    EXPECT_EQ(aoe.texture, 0u);
    aoe.load_texture({});
    EXPECT_EQ(aoe.texture, 0u);
    aoe.shutdown();
}

} // namespace
