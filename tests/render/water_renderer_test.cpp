/*
 * Checks the water renderer in two parts: functions that need no OpenGL (mesh building, the
 * material table, the animation frame) and drawing in a real context. The GL tests share a fixture
 * holding a small framebuffer, a camera over the middle of a 4 x 4 cell mesh and one plain
 * texture. Each drawing test calls init, then build and set_textures, then draw, and reads back
 * pixels, depth or GL state. The modern look also needs a refraction snapshot taken before draw;
 * when its program fails to build, the classic program draws instead.
 */
#include "render/water_renderer.h"

#include "gl_test_util.h"
#include "render/camera.h"
#include "render/post_fx.h"
#include "resources/world.h"
#include "support/gl_context.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace render_test;
using test_support::Framebuffer;
using test_support::GlContext;

// ---- pure parts ---------------------------------------------------------------------

TEST(WaterMeshTest, TilesOfTwoByTwoCellsCoverTheGrid)
{
    // A tile is 2 x 2 cells of 2 world units and has 6 vertices, with rows running toward negative
    // z. For 3 x 2 cells the width rounds up to 2 tiles and the height is 1, giving 2 * 1 * 6 = 12
    // vertices, a max_x of 2 * 4 = 8 and a min_z of -4.
    struct Case {
        uint32_t width, height;
        size_t vertices;
        float max_x, min_z; // world extent of the mesh
    };
    // clang-format off
    const Case cases[] = {
        {0, 5, 0, 0, 0},     // no tile across: nothing
        {5, 0, 0, 0, 0},
        {1, 1, 6, 4, -4},    // one tile reaching a cell past the grid
        {2, 2, 6, 4, -4},
        {3, 2, 12, 8, -4},   // an odd width is covered by a full last tile
        {4, 4, 24, 8, -8},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Without an alpha grid every vertex is fully opaque and no tile is dropped.
        const std::vector<WaterVertex> mesh = build_water_mesh(c.width, c.height, nullptr);
        ASSERT_EQ(mesh.size(), c.vertices) << c.width << "x" << c.height;
        // Starting both at 0 lets the empty meshes meet their expected extent of 0, and suits a
        // grid that grows toward positive x and negative z.
        float max_x = 0, min_z = 0;
        for (const WaterVertex& v : mesh) {
            max_x = std::fmax(max_x, v.position[0]);
            min_z = std::fmin(min_z, v.position[2]);
            EXPECT_EQ(v.position[1], 0.0f);
            EXPECT_EQ(v.alpha, 1.0f);
        }
        EXPECT_EQ(max_x, c.max_x) << c.width << "x" << c.height;
        EXPECT_EQ(min_z, c.min_z) << c.width << "x" << c.height;
    }
}

TEST(WaterMeshTest, FirstTileHasItsCornersAndTextureRepeatInOrder)
{
    const std::vector<WaterVertex> mesh = build_water_mesh(4, 4, nullptr);
    // (i, j), (i + 2, j), (i + 2, j + 2), (i + 2, j + 2), (i, j + 2), (i, j) in cells
    const float cells[6][2] = {{0, 0}, {2, 0}, {2, 2}, {2, 2}, {0, 2}, {0, 0}};
    // The six vertices form two triangles sharing the diagonal from (0, 0) to (2, 2). Positions
    // are twice the cell index, with z negated; texture coordinates are an eighth of it, so the
    // picture repeats every 8 cells.
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(mesh[k].position[0], 2 * cells[k][0]) << k;
        EXPECT_EQ(mesh[k].position[2], -2 * cells[k][1]) << k;
        EXPECT_EQ(mesh[k].uv[0], cells[k][0] * 0.125f) << k;
        EXPECT_EQ(mesh[k].uv[1], cells[k][1] * 0.125f) << k;
    }
    // The second tile of the first row starts at cell column 2.
    EXPECT_EQ(mesh[6].position[0], 4.0f);
    EXPECT_EQ(mesh[6].position[2], 0.0f);
}

TEST(WaterMeshTest, EdgeAlphaTakesTheLeastOfTheCornerCellsAndDropsInvisibleTiles)
{
    std::vector<unsigned char> alpha(16, 255);
    std::vector<WaterVertex> mesh = build_water_mesh(4, 4, alpha.data());
    // Four tiles of six vertices: each touches the opaque centre corner, so none is dropped
    // although their corners on the border have alpha 0.
    ASSERT_EQ(mesh.size(), 24u);
    // The grid's border corners see cells outside (0); the centre corner (2, 2) sees four
    // opaque cells.
    EXPECT_EQ(mesh[0].alpha, 0.0f);
    EXPECT_EQ(mesh[2].alpha, 1.0f);

    // The least of the four cells around the corner wins, so one cell of 51 among three of 255
    // gives 51 / 255 = 0.2.
    alpha[1 + 1 * 4] = 51; // cell (1, 1) touches corner (2, 2)
    mesh = build_water_mesh(4, 4, alpha.data());
    EXPECT_FLOAT_EQ(mesh[2].alpha, 0.2f);

    std::vector<unsigned char> clear(16, 0);
    // A tile goes only when all its corners are at 0, which here is true of every tile.
    EXPECT_TRUE(build_water_mesh(4, 4, clear.data()).empty());
}

TEST(WaterMaterialTest, TypesOutsideTheTableUseRowZeroAndNeverGlow)
{
    // Types 9 and 10 stand on either side of the table's end. Type -6 would glow if its sign were
    // dropped, and the smallest int32_t cannot be negated without overflow.
    struct Case {
        int32_t type;
        const WaterMaterial* row;
        bool glows;
        bool depth;
    };
    // clang-format off
    const Case cases[] = {
        {0, &WATER_MATERIALS[0], false, false},
        {4, &WATER_MATERIALS[4], true, true},
        {6, &WATER_MATERIALS[6], true, true},
        {9, &WATER_MATERIALS[9], false, false},
        {10, &WATER_MATERIALS[0], false, false},
        {-1, &WATER_MATERIALS[0], false, false},
        {-6, &WATER_MATERIALS[0], false, false},
        {std::numeric_limits<int32_t>::min(), &WATER_MATERIALS[0], false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Addresses are compared, not contents, so a different row with equal values would not
        // pass.
        EXPECT_EQ(&water_material(c.type), c.row) << c.type;
        EXPECT_EQ(water_glows(c.type), c.glows) << c.type;
        EXPECT_EQ(water_writes_depth(c.type), c.depth) << c.type;
    }
}

TEST(WaterFrameTest, AnimationFramesAdvanceWithoutOverflow)
{
    // A frame lasts anim_speed * 60 units of time. For speed 35791395 that is 2147483700, just
    // past the int32_t maximum of 2147483647, and 1e9 divided by it still gives frame 0. Negative,
    // NaN and enormous times give frame 0 too, as does an empty list of frames, where a modulo
    // would divide by zero.
    struct Case {
        float time;
        int32_t anim_speed;
        size_t frames;
        int frame;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // clang-format off
    const Case cases[] = {
        {0, 3, 4, 0},      {179, 3, 4, 0},   {180, 3, 4, 1},    {900, 3, 4, 1},  // 900 / 180 = 5, mod 4
        {180, 0, 4, 1},    {180, -5, 4, 1},  // not positive: every 180
        {1e9f, 35791395, 4, 0},              // anim × 60 passes 2^31
        {1e9f, std::numeric_limits<int32_t>::max(), 4, 0},
        {-500, 3, 4, 0},   {nan, 3, 4, 0},   {1e30f, 3, 4, 0},
        {500, 3, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(water_frame_index(c.time, c.anim_speed, c.frames), c.frame)
            << c.time << " speed " << c.anim_speed << " frames " << c.frames;
}

// ---- GL -----------------------------------------------------------------------------

constexpr int SIZE = 16;

// gl_ is declared first and so destroyed last, which keeps the context alive while the other
// members go away.
class WaterRendererGlTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_GL_CONTEXT(gl_);
        fb_ = std::make_unique<Framebuffer>(SIZE, SIZE);
        // A 4 x 4 cell mesh covers x from 0 to 8 and z from 0 to -8, so this target is its centre
        // and the water fills the middle of the picture.
        camera_.target[0] = 4;
        camera_.target[2] = -4;
        camera_.distance = 30;
        camera_.pitch = -1.2f;
        camera_.fov = 40;
        camera_.aspect = 1;
        camera_.near_plane = 1;
        camera_.far_plane = 100;
        tex_ = solid_texture(40, 90, 160, 255);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp stopped early, hence the check for a texture
        // name of 0. GL objects are released here, while the context still exists.
        water_.shutdown();
        if (tex_ != 0)
            delete_texture(tex_);
        fb_.reset();
    }

    GlContext gl_;
    std::unique_ptr<Framebuffer> fb_;
    Camera camera_;
    WaterRenderer water_;
    GLuint tex_ = 0;
};

TEST_F(WaterRendererGlTest, ClassicProgramDrawsWhenTheModernOneFailsToBuild)
{
    // The broken source has to be in place before init, which builds the programs.
    water_.modern_fragment_source = "#version 330 core\nvoid main() { not glsl }\n";
    water_.init();
    EXPECT_EQ(water_.modern_shader.program, 0u);
    ASSERT_NE(water_.shader.program, 0u);
    water_.build(4, 4, RswWater{}, nullptr);
    water_.set_textures({tex_});
    // A refraction snapshot exists, so only the missing program sends it to the classic look.
    water_.snapshot_refraction(fb_->name(), SIZE, SIZE, 0, 0, SIZE, SIZE);
    fb_->bind();
    water_.draw(camera_, 0, RswWater{}, 1, 1, 100);
    // draw leaves its program current, so the binding tells which look was used.
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(static_cast<GLuint>(program), water_.shader.program);
    EXPECT_GT(fb_->color(SIZE / 2, SIZE / 2)[2], 0) << "the water was drawn";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The classic look worked out from its uniforms at the centre of a 9 x 9 view straight
// down (pitch -1.5) on flat water, the sun along +x (no glint, no sun in the sky's
// reflection): fresnel 0.13 mixes the water texture (40, 90, 160) toward the reflected sky
// (0.5, 0.7, 0.9 at 0.998 of its height), alpha 0.6182 over black; fog and the map-border
// fade act on that colour.
TEST_F(WaterRendererGlTest, ClassicShadingWorkedOutFromTheUniforms)
{
    water_.init();
    water_.build(4, 4, RswWater{}, nullptr);
    water_.set_textures({tex_});
    // An odd size gives the view one exact central pixel, (4, 4).
    Framebuffer fb(9, 9);
    camera_.pitch = -1.5f;
    const float side[3] = {1, 0, 0}, white[3] = {1, 1, 1}, sky[3] = {0.5f, 0.7f, 0.9f}, fog[3] = {0.4f, 0.6f, 0.8f};
    struct Case {
        const char* name;
        float fog_density, fog_far; // the eye is 30 units from the water
        float edge_fade;            // over a map of 8 x 8 units; the centre is 4 from each side
        std::array<float, 3> expected;
    };
    // A fog_far of 10 is nearer than the eye's 30 units, so the colour is all fog: red is 0.4 *
    // 0.6182 * 255 = 63.1. A density of ln 2 / 30 over 30 units leaves exp(-ln 2) = one half,
    // midway between clear and fog. A fade of 8 with 4 units to the border halves the clear
    // result.
    const Case cases[] = {
        {"clear", 0, 0, 0, {31.7f, 62.7f, 104.5f}},
        {"fog by distance", 0, 10, 0, {63.1f, 94.6f, 126.1f}},
        {"fog half by density", std::log(2.0f) / 30.0f, 0, 0, {47.4f, 78.7f, 115.3f}},
        {"half way into the border fade", 0, 0, 8, {15.9f, 31.4f, 52.2f}},
    };
    for (const Case& c : cases) {
        water_.set_env(side, white, sky, white, 0, c.fog_density, fog, 0, c.fog_far);
        water_.map_size[0] = water_.map_size[1] = c.edge_fade > 0 ? 8.0f : 0.0f;
        water_.edge_fade = c.edge_fade;
        RswWater still;
        still.wave_height = 0;
        // The water is blended over what is already there, so each case needs a fresh black
        // background.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        water_.draw(camera_, 0, still, 0, 1, 100);
        const auto px = fb.color(4, 4);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(px[i], c.expected[i], 1.0f) << c.name << ": " << test_support::to_string(px);
    }
}

TEST_F(WaterRendererGlTest, LavaWritesDepthAndOtherWaterDoesNot)
{
    water_.init();
    water_.build(4, 4, RswWater{}, nullptr);
    water_.set_textures({tex_});
    for (int32_t type : {0, 4, 6, 10, -3}) {
        // Without a clear in each round, the depth written by lava would still be there when type
        // 10 is checked.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        RswWater w;
        w.type = type;
        w.wave_height = 0;
        water_.draw(camera_, 0, w, 0, 1, 100);
        const bool lava = type == 4 || type == 6;
        if (lava)
            EXPECT_LT(fb_->depth(SIZE / 2, SIZE / 2), 1.0f) << type;
        else
            EXPECT_EQ(fb_->depth(SIZE / 2, SIZE / 2), 1.0f) << type;
        GLboolean mask = GL_FALSE;
        // draw has to hand back depth writes switched on and blending off. glClear obeys the depth
        // mask too, so a mask left off would spoil the next round's clear.
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        EXPECT_EQ(mask, GL_TRUE);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WaterRendererGlTest, RefractionCopyFromTheSceneBufferRaisesNoErrorAndFeedsTheModernLook)
{
    water_.init();
    ASSERT_NE(water_.modern_shader.program, 0u) << "the modern program builds on this driver";
    ProgramCache programs;
    PostFx post;
    post.init(7, 3, programs);
    post.bind_scene_fbo();
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    water_.snapshot_refraction(post.scene_fbo, 7, 3, 0, 0, 7, 3);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint draw_fb = 0, read_fb = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    // Both bindings must be back on the scene buffer after the copy, so that drawing can go on
    // there.
    EXPECT_EQ(static_cast<GLuint>(draw_fb), post.scene_fbo);
    EXPECT_EQ(static_cast<GLuint>(read_fb), post.scene_fbo);
    // The copied colour.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, water_.refract_fbo);
    uint8_t px[4] = {};
    glReadPixels(3, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_TRUE(near_byte(px[0], 51) && near_byte(px[1], 102) && near_byte(px[2], 153))
        << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
    // A second snapshot of the same size reuses the targets and copies only its part (held
    // to the scene); the rest keeps the first one's picture. A snapshot of nothing keeps them.
    const uint32_t fbo = water_.refract_fbo;
    post.bind_scene_fbo();
    glClearColor(0.8f, 0.0f, 0.4f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The last four numbers are two corners, not a corner and a size: (2, -5) to (99, 2) is cut to
    // columns 2 to 6 and rows 0 and 1. Pixels (2, 0) and (6, 1) therefore take the new colour,
    // while (1, 1) and (3, 2) lie just outside and keep the old one.
    water_.snapshot_refraction(post.scene_fbo, 7, 3, 2, -5, 99, 2);
    EXPECT_EQ(water_.refract_fbo, fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, water_.refract_fbo);
    const struct {
        int x, y;
        int want[3];
    } pixels[] = {{2, 0, {204, 0, 102}}, {6, 1, {204, 0, 102}}, {1, 1, {51, 102, 153}}, {3, 2, {51, 102, 153}}};
    for (const auto& p : pixels) {
        glReadPixels(p.x, p.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        EXPECT_TRUE(near_byte(px[0], p.want[0]) && near_byte(px[1], p.want[1]) && near_byte(px[2], p.want[2]))
            << p.x << "," << p.y << ": " << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
    }
    water_.snapshot_refraction(post.scene_fbo, 0, 3, 0, 0, 0, 3); // nothing
    EXPECT_EQ(water_.refract_w, 7);

    water_.build(4, 4, RswWater{}, nullptr);
    water_.set_textures({tex_});
    fb_->bind();
    water_.draw(camera_, 1000, RswWater{}, 1, 1, 100);
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(static_cast<GLuint>(program), water_.modern_shader.program);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    post.shutdown();
}

TEST_F(WaterRendererGlTest, ReflectionTargetIsThreeQuartersOfTheScreenAndAtLeastOnePixel)
{
    water_.init();
    struct Case {
        int w, h, tw, th;
    };
    // Three quarters of each side, rounded down: 7 x 3 gives 5.25 and 2.25, so 5 x 2. For 1 x 1
    // the 0.75 would round to 0 and is raised to 1, since a target without pixels cannot be
    // complete.
    for (const Case& c : {Case{1, 1, 1, 1}, Case{16, 8, 12, 6}, Case{7, 3, 5, 2}}) {
        water_.begin_reflection_pass(c.w, c.h);
        EXPECT_EQ(water_.reflect_w, c.tw);
        EXPECT_EQ(water_.reflect_h, c.th);
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], c.tw);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        water_.end_reflection_pass(fb_->name());
    }
    // TearDown calls shutdown again, so a second call on a renderer already released has to be
    // harmless.
    water_.shutdown();
    EXPECT_EQ(water_.reflect_w, 0);
    EXPECT_EQ(water_.reflect_fbo, 0u);
    EXPECT_EQ(water_.vertex_count, 0);
}

} // namespace
