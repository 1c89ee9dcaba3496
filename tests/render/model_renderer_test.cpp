/*
 * Draws small flat quads with ModelRenderer into a 17 x 17 framebuffer and checks single pixels,
 * depth, stencil, GL state and object counts. Map models go through upload, which queues groups,
 * then a flush or a draw, which turns the queue into meshes. Entity models bypass that queue: the
 * caller owns their buffers and brackets each draw with a setup and an end call. Each test starts
 * from a cleared target and a freshly initialised renderer, and deletes the textures it made,
 * because the renderer does not own them.
 */
#include "render/model_renderer.h"

#include "gl_test_util.h"
#include "render/camera.h"
#include "render/gl_census.h"
#include "render/light_params.h"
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

constexpr int SIZE = 17; // odd: the middle pixel's centre is the look-at point
constexpr int MID = 8;

// Lighting that makes a texel of value t come out as t * 0.7 on an upward face.
LightParams plain_light()
{
    // Ambient 0.2 plus diffuse 0.5 at full strength gives the 0.7; the remaining fields keep their
    // defaults.
    LightParams light;
    for (int i = 0; i < 3; ++i) {
        light.diffuse[i] = 0.5f;
        light.ambient[i] = 0.2f;
    }
    return light;
}

class ModelRendererTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_GL_CONTEXT(gl_);
        fb_ = std::make_unique<Framebuffer>(SIZE, SIZE);
        models_.init();
        camera_.distance = 50;
        camera_.aspect = 1;
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        clear();
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp was skipped, so shutdown can run here without
        // a preceding init.
        models_.shutdown();
        fb_.reset();
    }
    static void clear()
    {
        // Blue 255 marks a pixel no model touched, since the lit quads stay below it. Depth 1 and
        // stencil 0 serve the same purpose, which is why tests compare them exactly.
        glClearColor(0, 0, 1, 1);
        glClearDepth(1);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    // The game loop's stencil marking around model draws.
    static void begin_marking()
    {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_ALWAYS, 1, 0xFF);
        // The 1 is written only where a fragment passes the depth test; discarded or hidden
        // fragments leave the stencil alone.
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glStencilMask(0xFF);
    }
    static void end_marking() { glDisable(GL_STENCIL_TEST); }

    GlContext gl_;
    std::unique_ptr<Framebuffer> fb_;
    ModelRenderer models_;
    Camera camera_;
};

TEST_F(ModelRendererTest, StaticModelsAreLitAndMarkTheStencil)
{
    const GLuint grey = solid_texture(128, 128, 128, 255);
    models_.upload({{3, flat_model_quad(-1, -1, 1, 1)}}, {{3, grey}});
    models_.flush_uploads();
    ASSERT_EQ(models_.meshes.size(), 1u);
    const LightParams light = plain_light();
    begin_marking();
    // Taken after the marking is set up, so the draw must keep the caller's stencil settings as
    // well. Only the bound program may differ afterwards.
    const GlState before = capture_gl_state();
    models_.draw(camera_, light);
    EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state(), test_support::GL_STATE_PROGRAM), "");
    end_marking();
    const auto got = fb_->color(MID, MID);
    // 128 * 0.7 is 89.6, so red should be about 90.
    EXPECT_TRUE(near_byte(got[0], to_byte(128.0f / 255 * 0.7f))) << to_string(got);
    EXPECT_EQ(fb_->stencil(MID, MID), 1);
    EXPECT_EQ(fb_->stencil(0, 0), 0) << "no model in the corner";
    EXPECT_EQ(fb_->color(0, 0), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    delete_texture(grey);
}

TEST_F(ModelRendererTest, UploadSkipsGroupsWithoutVerticesOrTexture)
{
    const GLuint tex = solid_texture(255, 255, 255, 255);
    const std::unordered_map<int32_t, uint32_t> textures = {{0, tex}, {1, 0}};
    // clang-format off
    models_.upload({
        {0, {}},                         // no vertices
        {1, flat_model_quad(-1, -1, 1, 1)},    // texture name 0
        {2, flat_model_quad(-1, -1, 1, 1)},    // index not in the map
        {0, flat_model_quad(-1, -1, 1, 1)},    // drawn
    }, textures);
    // clang-format on
    models_.flush_uploads();
    ASSERT_EQ(models_.meshes.size(), 1u);
    // The first and last group share index 0, yet only the empty one is dropped: skipping is
    // decided per group, not per texture.
    EXPECT_EQ(models_.meshes[0].texture, tex);
    EXPECT_EQ(models_.meshes[0].count, 6);
    // Same texture as the existing mesh, but that one has already been flushed. Groups merge only
    // while they wait, so this becomes a second mesh.
    models_.upload({{0, flat_model_quad(-1, -1, 1, 1)}}, textures);
    models_.flush_uploads();
    EXPECT_EQ(models_.meshes.size(), 2u) << "uploads append";
    delete_texture(tex);
}

// The instances of a model come one upload each: groups that follow one another with the same
// texture become one mesh (one draw), in their order; a texture between them starts a new one.
TEST_F(ModelRendererTest, GroupsInARunOfOneTextureBecomeOneMeshInTheirOrder)
{
    const GLuint a = solid_texture(255, 255, 255, 255), b = solid_texture(0, 0, 255, 255);
    const std::unordered_map<int32_t, uint32_t> textures = {{0, a}, {1, b}};
    const GlCensus before = gl_census();
    // The queue ends up as a, a, a, b, a across three uploads. The first three merge into 3 * 6 =
    // 18 vertices, even over the upload boundary; b cuts the run, so the last a group stands alone
    // with 6.
    models_.upload({{0, flat_model_quad(-1, -1, 1, 1)}, {0, flat_model_quad(2, 2, 3, 3)}}, textures);
    models_.upload({{0, flat_model_quad(4, 4, 5, 5)}}, textures); // the next instance
    models_.upload({{1, flat_model_quad(-1, -1, 1, 1)}, {0, flat_model_quad(6, 6, 7, 7)}}, textures);
    float vp[16];
    camera_.get_view_projection(vp);
    clear();
    models_.draw_depth(vp); // a draw uploads what waits
    ASSERT_EQ(models_.meshes.size(), 3u);
    const std::pair<GLuint, int> want[] = {{a, 18}, {b, 6}, {a, 6}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(models_.meshes[i].texture, want[i].first) << i;
        EXPECT_EQ(models_.meshes[i].count, want[i].second) << i;
    }
    // One vertex buffer per mesh, not per group or per upload.
    EXPECT_EQ(gl_census().buffers, before.buffers + 3);
    // The first mesh holds the groups back to back: the third quad's corner lies at 18 - 6.
    std::vector<RsmVertex> first(18);
    glBindBuffer(GL_ARRAY_BUFFER, models_.meshes[0].vbo);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(first.size() * sizeof(RsmVertex)), first.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const std::vector<RsmVertex> third = flat_model_quad(4, 4, 5, 5);
    EXPECT_EQ(first[12].position[0], third[0].position[0]);
    EXPECT_EQ(first[12].position[2], third[0].position[2]);
    delete_texture(a);
    delete_texture(b);
}

TEST_F(ModelRendererTest, InitForTheNextMapDeletesTheMeshesOfTheLastOne)
{
    // A map's load starts with init and then uploads its models: the last map's meshes are
    // neither drawn again nor kept alive on the GPU, and what waited to be uploaded is dropped.
    const GLuint tex = solid_texture(255, 255, 255, 255), other = solid_texture(0, 0, 0, 255);
    // Counted after both textures exist, so the texture count has to be the same at the end.
    const GlCensus before = gl_census();
    models_.upload({{0, flat_model_quad(-1, -1, 1, 1)}, {1, flat_model_quad(2, 2, 3, 3)}}, {{0, tex}, {1, other}});
    models_.flush_uploads();
    ASSERT_EQ(models_.meshes.size(), 2u);
    EXPECT_EQ(gl_census().buffers, before.buffers + 2);
    // Uses the same texture as the upload after init. If init kept this waiting group, the two
    // would merge and the count checked below would be 12 instead of 6.
    models_.upload({{0, flat_model_quad(-1, -1, 1, 1)}}, {{0, tex}}); // waits
    models_.init();
    EXPECT_TRUE(models_.meshes.empty());
    EXPECT_EQ(gl_census().buffers, before.buffers);
    models_.upload({{0, flat_model_quad(-1, -1, 1, 1)}}, {{0, tex}});
    models_.flush_uploads();
    EXPECT_EQ(models_.meshes.size(), 1u);
    EXPECT_EQ(models_.meshes[0].count, 6) << "nothing of the last map's waiting run";
    EXPECT_EQ(gl_census().textures, before.textures) << "the textures are the caller's";
    delete_texture(tex);
    delete_texture(other);
}

TEST_F(ModelRendererTest, LightmapBorderAndAlphaRules)
{
    const GLuint grey = solid_texture(128, 128, 128, 255);
    const GLuint lightmap = solid_texture(64, 64, 64, 255);
    const float t = 128.0f / 255, lm = 64.0f / 255, lit = t * 0.7f;
    // The quad reaches far past every target used below, so only the map rules decide what the
    // middle pixel shows. It is not flushed here; the first draw in the loop does that.
    models_.upload({{0, flat_model_quad(-1000, -1000, 1000, 1000)}}, {{0, grey}});
    models_.lightmap = lightmap;
    struct Case {
        const char* name;
        float target_x, target_z;
        int lm_cells;
        float map_size, edge_fade;
        float expect; // red, or -1 when the fragment is discarded
    };
    // clang-format off
    const Case cases[] = {
        {"no lightmap cells",          4, -4,  0,  0,  0, lit},
        {"under the lightmap",         4, -4,  8,  0,  0, lit + t * lm},
        {"overhanging the map",       -4, -4,  8,  0,  0, lit},
        {"linear border fade",         1, -5,  0, 10,  4, lit * 0.25f},
        {"inside the map",             5, -5,  0, 10,  4, lit},
        {"on the border line",         0, -5,  0, 10,  4, -1},
    };
    // clang-format on
    const LightParams light = plain_light();
    // The map covers x from 0 up and z from 0 down. At 1, -5 the nearest border is 1 away, and
    // with a fade of 4 that leaves 1 / 4 of the light; at 5, -5 the distance exceeds 4 and nothing
    // fades. Lightmap light is added as t * lm, about 32, to the lit 90. Zero cells switch the
    // lightmap off, and a zero map size the fade.
    for (const Case& c : cases) {
        clear();
        // The camera looks at its target, so moving it puts that map point under the middle pixel.
        camera_.target[0] = c.target_x;
        camera_.target[2] = c.target_z;
        models_.lm_cells[0] = models_.lm_cells[1] = c.lm_cells;
        models_.map_size[0] = models_.map_size[1] = c.map_size;
        models_.edge_fade = c.edge_fade;
        models_.draw(camera_, light);
        const auto got = fb_->color(MID, MID);
        if (c.expect < 0)
            EXPECT_EQ(got, (std::array<uint8_t, 4>{0, 0, 255, 255})) << c.name << ": " << to_string(got);
        else
            EXPECT_TRUE(near_byte(got[0], to_byte(c.expect)))
                << c.name << ": " << to_string(got) << ", expected " << to_byte(c.expect);
    }
    delete_texture(grey);
    delete_texture(lightmap);
}

TEST_F(ModelRendererTest, CutOutTexelsCastNoDepth)
{
    const GLuint solid = solid_texture(255, 255, 255, 255);
    const GLuint cut = solid_texture(255, 255, 255, 100);
    float vp[16];
    camera_.get_view_projection(vp);
    struct Case {
        GLuint texture;
        bool writes;
    };
    for (const Case& c : {Case{solid, true}, Case{cut, false}}) {
        // A new renderer per case, because uploads append and the solid quad would still write
        // depth in the second case.
        ModelRenderer models;
        models.init();
        models.upload({{0, flat_model_quad(-1, -1, 1, 1)}}, {{0, c.texture}});
        clear();
        models.draw_depth(vp);
        if (c.writes)
            EXPECT_LT(fb_->depth(MID, MID), 1.0f);
        else
            EXPECT_EQ(fb_->depth(MID, MID), 1.0f);
        models.shutdown();
    }
    delete_texture(solid);
    delete_texture(cut);
}

TEST_F(ModelRendererTest, EdgeAlphaMapIsReplacedOrCleared)
{
    const uint8_t cells[6] = {0, 255, 255, 255, 255, 0};
    models_.set_edge_alpha_map(cells, 3, 2);
    EXPECT_NE(models_.edge_tex, 0u);
    EXPECT_EQ(models_.edge_w, 3);
    EXPECT_EQ(models_.edge_h, 2);
    const GLuint first = models_.edge_tex;
    models_.set_edge_alpha_map(nullptr, 3, 2);
    EXPECT_EQ(models_.edge_tex, 0u);
    EXPECT_EQ(models_.edge_w, 0);
    // Zeroing the field is not enough: the GL texture itself must be deleted, or each map change
    // would leak one.
    EXPECT_FALSE(glIsTexture(first));
    // A zero width counts as no map even with valid cells, so no texture may be created.
    models_.set_edge_alpha_map(cells, 0, 2);
    EXPECT_EQ(models_.edge_tex, 0u);
}

// An entity model of two animation frames: frame 0 a square left of the look-at point,
// frame 1 the same square right of it.
class EntityModelTest : public ModelRendererTest {
  protected:
    void SetUp() override
    {
        ModelRendererTest::SetUp();
        // A skip in the base SetUp only returns from that function; without this check the GL
        // calls below would run without a context.
        if (IsSkipped() || HasFatalFailure())
            return;
        texture_ = solid_texture(255, 255, 255, 255);
        std::vector<RsmVertex> frames = flat_model_quad(-4, -1, -2, 1);
        const std::vector<RsmVertex> right = flat_model_quad(2, -1, 4, 1);
        // Frames lie back to back in one buffer: frame 0 is vertices 0 to 5, frame 1 vertices 6 to
        // 11.
        frames.insert(frames.end(), right.begin(), right.end());
        GLuint names[1] = {0};
        glGenVertexArrays(1, names);
        group_.vao = names[0];
        glGenBuffers(1, names);
        group_.vbo = names[0];
        glBindVertexArray(group_.vao);
        glBindBuffer(GL_ARRAY_BUFFER, group_.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(frames.size() * sizeof(RsmVertex)), frames.data(),
                     GL_STATIC_DRAW);
        // The arrays are enabled but given no pointers. The entity draw has to set them, since
        // their offsets depend on the two frames being blended.
        for (GLuint i = 0; i < 4; ++i)
            glEnableVertexAttribArray(i);
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        group_.texture = texture_;
        // Vertices of one frame, not of the whole buffer, which holds 6 * 2 = 12.
        group_.count = 6;
        group_.frames = 2;
    }
    void TearDown() override
    {
        // Still 0 when SetUp stopped early, in which case there is nothing to delete and perhaps
        // no context.
        if (group_.vao) {
            GLuint vao = group_.vao, vbo = group_.vbo;
            glDeleteVertexArrays(1, &vao);
            glDeleteBuffers(1, &vbo);
            delete_texture(texture_);
        }
        ModelRendererTest::TearDown();
    }

    GLuint texture_ = 0;
    ModelRenderer::DrawGroup group_;
};

TEST_F(EntityModelTest, BlendSelectsTheFramesAndOutOfRangeFramesAreClamped)
{
    // Screen columns of the two squares: x -4..-2 lies left of the middle, 2..4 right.
    const int left = 4, right = SIZE - 5;
    struct Case {
        const char* name;
        int frame_a, frame_b;
        float blend;
        bool left_drawn, right_drawn;
    };
    // clang-format off
    const Case cases[] = {
        {"blend 0 shows frame a",           0, 1,  0, true,  false},
        {"blend 1 shows frame b",           0, 1,  1, false, true},
        {"frame past the end: the last",    7, 0,  0, false, true},
        {"negative frame: the first",      -3, 1,  0, true,  false},
        {"both past the end",              2, 99,  1, false, true},
    };
    // clang-format on
    const LightParams light = plain_light();
    float model[16];
    mat4::identity(model);
    for (const Case& c : cases) {
        clear();
        begin_marking();
        const GlState before = capture_gl_state();
        models_.setup_entity_pass(camera_, light);
        // Each frame number is clamped to 0..1 before blending: 7 becomes 1 and shows the right
        // square at blend 0, -3 becomes 0 and shows the left one, and 2 with 99 both become 1.
        models_.draw_entity_model({group_}, model, c.frame_a, c.frame_b, c.blend);
        models_.end_entity_pass();
        EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state(), test_support::GL_STATE_PROGRAM), "")
            << c.name;
        end_marking();
        EXPECT_EQ(fb_->stencil(left, MID), c.left_drawn ? 1 : 0) << c.name;
        EXPECT_EQ(fb_->stencil(right, MID), c.right_drawn ? 1 : 0) << c.name;
        // The white texture is lit to about 178, so a drawn pixel can never show the 255 of the
        // clear colour.
        EXPECT_EQ(fb_->color(left, MID)[2] == 255, !c.left_drawn) << c.name << ": " << to_string(fb_->color(left, MID));
        EXPECT_EQ(fb_->color(right, MID)[2] == 255, !c.right_drawn) << c.name;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.name;
    }
    // Halfway, both squares meet in the middle.
    clear();
    models_.setup_entity_pass(camera_, light);
    // Positions are interpolated, not cross-faded: the left edge is (-4 + 2) / 2 = -1 and the
    // right edge (-2 + 4) / 2 = 1, which covers the middle pixel.
    models_.draw_entity_model({group_}, model, 0, 1, 0.5f);
    models_.end_entity_pass();
    EXPECT_NE(fb_->color(MID, MID)[2], 255);
}

TEST_F(EntityModelTest, DepthPassFollowsTheBlendedFrame)
{
    float vp[16], model[16];
    camera_.get_view_projection(vp);
    mat4::identity(model);
    const int left = 4, right = SIZE - 5;
    // Using the camera's own matrix keeps the squares at the same columns as in the colour pass, 4
    // and 12. The target still holds the cleared depth from SetUp.
    models_.setup_entity_depth_pass(vp);
    models_.draw_entity_model_depth({group_}, model, 0, 5, 1); // frame b clamped to 1
    models_.end_entity_depth_pass();
    EXPECT_EQ(fb_->depth(left, MID), 1.0f);
    EXPECT_LT(fb_->depth(right, MID), 1.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
