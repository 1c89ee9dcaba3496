// The effect players against a real GL context: one draw of each that leaves the GL
// state as it found it, the stencil rule in the scene and glow buffers, clouds in the
// water reflection, and the handling of missing and damaged assets (one log line, not
// read again).

#include "render/camera.h"
#include "render/cloud_effect_renderer.h"
#include "render/effects.h"
#include "render/post_fx.h"
#include "render/spr_effect_renderer.h"
#include "render/str_renderer.h"
#include "resources/world.h"
#include "services/log.h"
#include "support/gl_context.h"
#include "support/image_writer.h"
#include "support/model_writer.h"
#include "support/sprite_writer.h"
#include "support/temp_dir.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using test_support::capture_gl_state;
using test_support::Framebuffer;
using test_support::GlContext;
using test_support::GlState;

const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// An archive held in memory that counts the reads of each path.
struct FakeArchive {
    std::map<std::string, std::vector<uint8_t>> files;
    std::map<std::string, int> reads;

    AssetReader reader()
    {
        return [this](const std::string& path) -> std::optional<std::vector<uint8_t>> {
            ++reads[path];
            auto it = files.find(path);
            if (it == files.end())
                return std::nullopt;
            return it->second;
        };
    }
};

// The log written while it lives, for counting lines.
class LogCapture {
  public:
    LogCapture() { log_open((dir_ / "client.log").c_str()); }
    ~LogCapture() { log_close(); }
    int count(const std::string& needle) const
    {
        const std::string text = test_support::read_file(dir_ / "client.log");
        int n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    }

  private:
    test_support::TempDir dir_;
};

std::vector<uint8_t> white_png(int side = 2)
{
    return test_support::write_png(side, side, std::vector<uint8_t>(static_cast<size_t>(side * side * 4), 255));
}

// An opaque grey picture of 2 x 2 pixels.
std::vector<uint8_t> grey_png(uint8_t grey)
{
    return test_support::write_png(
        2, 2, {grey, grey, grey, 255, grey, grey, grey, 255, grey, grey, grey, 255, grey, grey, grey, 255});
}

// One channel of one pixel of a framebuffer (x, y from the bottom left).
int channel_at(uint32_t framebuffer, int x, int y, int channel)
{
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    uint8_t rgba[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return rgba[channel];
}

// A one-layer effect: a full-view quad of texture "glow" for 30 frames.
std::vector<uint8_t> glow_str()
{
    test_support::StrFileDesc desc;
    desc.fps = 30;
    desc.max_key = 30;
    test_support::StrLayerDesc layer;
    layer.textures = {"glow.tga"}; // the decoder goes by content: a PNG
    test_support::StrKeyDesc k;
    k.pos[0] = 320;
    k.pos[1] = 320;
    const float xy[8] = {-70, 70, 70, -70, -70, -70, 70, 70};
    std::copy(std::begin(xy), std::end(xy), k.xy);
    layer.keys = {k};
    test_support::StrKeyDesc end = k;
    end.frame = 30;
    layer.keys.push_back(end);
    desc.layers = {layer};
    return test_support::write_str(desc);
}

bool lit(const Framebuffer& fb, int x, int y)
{
    const auto c = fb.color(x, y);
    return c[0] > 0 || c[1] > 0 || c[2] > 0;
}

class EffectPlayersGl : public ::testing::Test {
  protected:
    void SetUp() override
    {
        bool skip = false;
        const std::string why = gl_.create(skip);
        if (skip)
            GTEST_SKIP() << why;
        ASSERT_EQ(why, "");
        fb_ = std::make_unique<Framebuffer>(16, 16);
        glClearColor(0, 0, 0, 0);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
    }
    void TearDown() override { fb_.reset(); }

    GlContext gl_;
    std::unique_ptr<Framebuffer> fb_;
    FakeArchive archive_;
};

TEST_F(EffectPlayersGl, KeyframedEffectDrawsAndRestoresState)
{
    archive_.files["data\\texture\\effect\\glow.str"] = glow_str();
    archive_.files["data\\texture\\effect\\glow.tga"] = white_png();
    StrEffectRenderer str(archive_.reader());
    const uint32_t handle = str.spawn_str_path("data\\texture\\effect\\glow.str", 0, 0, 0, false);
    ASSERT_EQ(handle, 1u);
    const GlState before = capture_gl_state();
    str.render(IDENTITY, IDENTITY, 1000, nullptr);
    EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state()), "");
    EXPECT_TRUE(lit(*fb_, 8, 8));
    EXPECT_EQ(str.effects().size(), 1u);
    str.render(IDENTITY, IDENTITY, 2000, nullptr); // frame 30 of 30: finished
    EXPECT_TRUE(str.effects().empty());
    str.shutdown();
}

TEST_F(EffectPlayersGl, DamagedEffectFileIsLoggedOnceAndNotReadAgain)
{
    LogCapture log;
    // A header cut inside (28 to 35 bytes) makes the reader throw.
    std::vector<uint8_t> cut = glow_str();
    cut.resize(30);
    archive_.files["data\\texture\\effect\\cut.str"] = cut;
    std::vector<uint8_t> bad_picture = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    archive_.files["data\\texture\\effect\\glow.str"] = glow_str();
    archive_.files["data\\texture\\effect\\glow.tga"] = bad_picture;
    StrEffectRenderer str(archive_.reader());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(str.spawn_str_path("data\\texture\\effect\\cut.str", 0, 0, 0, false), 0u);
    EXPECT_EQ(archive_.reads["data\\texture\\effect\\cut.str"], 1);
    EXPECT_EQ(log.count("cut.str"), 1);
    EXPECT_EQ(str.spawn(1062, 0, 0, 0, false), 0u); // missing file
    EXPECT_EQ(str.spawn(1062, 0, 0, 0, false), 0u);
    EXPECT_EQ(archive_.reads["data\\texture\\effect\\stormgust.str"], 1);
    EXPECT_EQ(log.count("stormgust.str"), 1);

    // A damaged picture: the effect plays without it; one line, one read.
    EXPECT_NE(str.spawn_str_path("data\\texture\\effect\\glow.str", 0, 0, 0, false), 0u);
    EXPECT_NE(str.spawn_str_path("data\\texture\\effect\\glow.str", 0, 0, 0, false), 0u);
    EXPECT_EQ(archive_.reads["data\\texture\\effect\\glow.tga"], 1);
    EXPECT_EQ(log.count("glow.tga"), 1);
    str.render(IDENTITY, IDENTITY, 1000, nullptr);
    EXPECT_FALSE(lit(*fb_, 8, 8));

    // A map load forgets the failures: the file is tried again.
    str.load_map_effects(nullptr, 0, 0, 0);
    EXPECT_EQ(str.spawn_str_path("data\\texture\\effect\\cut.str", 0, 0, 0, false), 0u);
    EXPECT_EQ(archive_.reads["data\\texture\\effect\\cut.str"], 2);
    str.shutdown();
}

TEST_F(EffectPlayersGl, BuiltInEffectsDrawEveryKindAndRestoreState)
{
    archive_.files["data\\texture\\effect\\ring_blue.tga"] = white_png();
    archive_.files["data\\texture\\effect\\pikapika2.bmp"] = white_png();
    archive_.files["data\\texture\\effect\\whitelight.tga"] = white_png();
    Effects fx(archive_.reader());
    const GlState empty_before = capture_gl_state();
    fx.render(IDENTITY, IDENTITY, 500); // nothing to draw: nothing built
    EXPECT_FALSE(fx.ready());
    EXPECT_EQ(test_support::gl_state_changes(empty_before, capture_gl_state()), "");

    fx.spawn_warp(1, 0, -0.5f, 0);
    fx.spawn_cast_circle(2, 3, 0, -0.5f, 0);
    fx.spawn_skill_flash(0, -0.5f, 0);
    fx.spawn_aura(3, 0, -0.9f, 0);
    fx.spawn_spirit_balls(4, 65535, 0, -0.9f, 0); // a 16-bit count from the server
    const GlState before = capture_gl_state();
    fx.render(IDENTITY, IDENTITY, 1000);
    fx.render(IDENTITY, IDENTITY, 1400);
    EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state()), "");
    EXPECT_TRUE(fx.ready());
    bool any = false;
    for (int y = 0; y < 16 && !any; ++y)
        for (int x = 0; x < 16 && !any; ++x)
            any = lit(*fb_, x, y);
    EXPECT_TRUE(any);
    fx.render(IDENTITY, IDENTITY, 1801); // the flash is erased after 800 ms
    EXPECT_TRUE(fx.skill_flashes().empty());

    // shutdown keeps circles and spirit balls; a later render builds everything again.
    fx.shutdown();
    EXPECT_EQ(fx.cast_circles().size(), 1u);
    EXPECT_TRUE(fx.warps().empty());
    fx.render(IDENTITY, IDENTITY, 2000);
    EXPECT_TRUE(fx.ready());
    fx.shutdown();
}

// The cylinders of portals, casting circles and skill flashes go out a kind at a time; the
// picture is the one they made when each ring, layer and ray was a draw of its own. A ring
// texture with colour and alpha that vary across it, two portals whose rings overlap, a
// casting circle turning and a flash with its rays, seen from above and the side at two
// moments; each pinned pixel below is what the one-draw-per-cylinder path wrote (within one
// step of 255, as the other picture tests allow).
TEST_F(EffectPlayersGl, PortalCircleAndFlashCylindersLookAsWhenDrawnOneByOne)
{
    std::vector<uint8_t> ring(8 * 4 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = &ring[static_cast<size_t>((y * 8 + x) * 4)];
            p[0] = static_cast<uint8_t>(40 + 25 * x);
            p[1] = static_cast<uint8_t>(200 - 40 * y);
            p[2] = static_cast<uint8_t>(90 + 20 * x + 10 * y);
            p[3] = static_cast<uint8_t>(255 - 30 * y);
        }
    archive_.files["data\\texture\\effect\\ring_blue.tga"] = test_support::write_png(8, 4, ring);
    constexpr int SIDE = 48;
    fb_.reset();
    fb_ = std::make_unique<Framebuffer>(SIDE, SIDE);
    fb_->bind();
    Camera camera;
    camera.target[0] = 1;
    camera.distance = 30;
    camera.pitch = -0.6f;
    camera.yaw = 0.4f;
    camera.fov = 40;
    camera.aspect = 1;
    float view[16], proj[16];
    camera.get_view_matrix(view);
    camera.get_projection_matrix(proj);

    Effects fx(archive_.reader());
    fx.spawn_warp(1, 0, 0, 0);
    fx.spawn_warp(2, 2.5f, 0, -1);
    fx.spawn_cast_circle(3, 4, -3, 0, 2);
    fx.spawn_skill_flash(3, 0, 3);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    fx.render(view, proj, 1000); // every start is set here: phase 0
    fx.render(view, proj, 1700);

    struct Pinned {
        int x, y;
        std::array<uint8_t, 4> rgba;
    };
    // clang-format off
    const Pinned pinned[] = {
        {27, 13, {3, 13, 6, 1}},       {24, 15, {99, 125, 124, 12}},   {29, 15, {67, 129, 95, 11}},
        {28, 17, {62, 101, 99, 14}},   {24, 18, {82, 54, 97, 1}},      {20, 19, {121, 132, 145, 14}},
        {23, 20, {100, 87, 132, 13}},  {19, 22, {36, 34, 97, 26}},     {17, 24, {146, 135, 255, 138}},
        {18, 25, {198, 198, 255, 200}}, {25, 27, {255, 255, 255, 255}}, {12, 30, {38, 105, 52, 42}},
        {14, 32, {26, 59, 31, 23}},
    };
    // clang-format on
    int lit_pixels = 0;
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x)
            lit_pixels += lit(*fb_, x, y) ? 1 : 0;
    EXPECT_EQ(lit_pixels, 300);
    for (const Pinned& p : pinned) {
        const auto got = fb_->color(p.x, p.y);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[static_cast<size_t>(c)], p.rgba[static_cast<size_t>(c)], 1)
                << "pixel " << p.x << "," << p.y << ": " << test_support::to_string(got) << ", was "
                << test_support::to_string(p.rgba);
    }
    fx.shutdown();
}

TEST_F(EffectPlayersGl, MissingRingTextureBoundsTheFlashListAndLogsOnce)
{
    LogCapture log;
    Effects fx(archive_.reader());
    size_t most = 0;
    for (uint32_t now = 1000; now < 4000; now += 16) {
        fx.spawn_skill_flash(0, 0, 0);
        fx.render(IDENTITY, IDENTITY, now);
        most = std::max(most, fx.skill_flashes().size());
    }
    EXPECT_LE(most, 800u / 16u + 2u);
    EXPECT_EQ(log.count("ring_blue.tga not in ZOTH"), 1);
    EXPECT_EQ(archive_.reads["data\\texture\\effect\\ring_blue.tga"], 1);
    fx.forget_failed_textures();
    fx.render(IDENTITY, IDENTITY, 5000);
    EXPECT_EQ(archive_.reads["data\\texture\\effect\\ring_blue.tga"], 2);
    fx.shutdown();
}

TEST_F(EffectPlayersGl, SpriteEffectsDrawAndRememberDamagedSprites)
{
    LogCapture log;
    archive_.files["data\\texture\\effect\\pok3.tga"] = white_png();
    archive_.files["data\\texture\\effect\\ef_epitree.tga"] = white_png(35);
    archive_.files["data\\sprite\\bad.spr"] = {'S', 'P', 1, 2, 3};
    SprEffectRenderer spr(archive_.reader());
    EXPECT_EQ(spr.spawn(3, 0, 0, 0, false), 0u); // no row: no handle taken
    EXPECT_EQ(spr.next_handle(), 1u);
    // Id 883: a green quad four times its picture's size, 7 units above its point.
    EXPECT_EQ(spr.spawn(883, 0, -7, 0, false), 1u);
    const GlState before = capture_gl_state();
    spr.render(IDENTITY, IDENTITY, 1000, nullptr);
    EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state()), "");
    const auto green = fb_->color(8, 8);
    EXPECT_EQ(green[0], 0);
    EXPECT_GT(green[1], 100);
    spr.remove(1);
    EXPECT_EQ(spr.spawn(7, 0, 0, 0, false), 2u);
    spr.render(IDENTITY, IDENTITY, 1000, nullptr);
    spr.render(IDENTITY, IDENTITY, 1999, nullptr);
    EXPECT_EQ(spr.effects().size(), 1u);
    spr.render(IDENTITY, IDENTITY, 2000, nullptr);
    EXPECT_TRUE(spr.effects().empty());

    EXPECT_EQ(spr.spawn_spr_path("data\\sprite\\bad", 0, 0, 0, false), 0u);
    EXPECT_EQ(spr.spawn_spr_path("data\\sprite\\bad", 0, 0, 0, false), 0u);
    EXPECT_EQ(archive_.reads["data\\sprite\\bad.spr"], 1);
    EXPECT_EQ(log.count("bad.spr"), 1);
    EXPECT_EQ(spr.next_handle(), 5u); // failed spawns by path use up their handles
    spr.shutdown();
}

TEST_F(EffectPlayersGl, CloudsSpawnAtFirstRenderAndRestoreState)
{
    for (const char* name : {"cloud4", "cloud1", "cloud2"})
        archive_.files[std::string("data\\texture\\effect\\") + name + ".tga"] = white_png();
    CloudEffectRenderer clouds(archive_.reader());
    const float target[3] = {0, 0, 0};
    clouds.render(IDENTITY, IDENTITY, target, 1000, nullptr, 0, 0, 0, 1, 100, 0, nullptr, nullptr);
    EXPECT_TRUE(clouds.clouds().empty()); // no profile yet
    clouds.load_map_effects(nullptr, 0, "yuno");
    ASSERT_EQ(clouds.profile(), 1);
    const GlState before = capture_gl_state();
    clouds.render(IDENTITY, IDENTITY, target, 1000, nullptr, 0, 0, 0, 1, 100, 0, nullptr, nullptr);
    EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state()), "");
    EXPECT_EQ(clouds.clouds().size(), 60u);

    // A map whose cloud pictures are all missing gets no clouds.
    FakeArchive empty;
    CloudEffectRenderer bare(empty.reader());
    bare.load_map_effects(nullptr, 0, "einbroch");
    EXPECT_EQ(bare.profile(), -1);
    bare.shutdown();
    clouds.shutdown();
}

// The stencil rule, in the scene buffer and in the half-size glow buffer the effects are
// drawn into again when glow is on: an effect quad behind a model is hidden, behind
// terrain it shows (terrain never cuts an effect), and with nothing in front it shows,
// each pixel drawn once. Three columns of the scene: a model in front (stencil 1), terrain
// in front (stencil 0), nothing.
TEST_F(EffectPlayersGl, EffectsAreHiddenByModelsNotByTerrainInTheSceneAndGlowBuffers)
{
    archive_.files["data\\texture\\effect\\glow.str"] = glow_str();
    archive_.files["data\\texture\\effect\\glow.tga"] = grey_png(64);
    archive_.files["data\\texture\\effect\\ef_epitree.tga"] = white_png(35); // four times 35 pixels: the whole view
    ProgramCache programs;
    PostFx post;
    post.init(24, 8, programs); // glow buffer 12 x 4
    StrEffectRenderer str(archive_.reader());
    SprEffectRenderer spr(archive_.reader());
    struct Case {
        const char* player;
        std::function<void()> draw;
        int channel; // the channel the effect adds to
        int shown;   // its value where the effect shows once; -1: any but 0, the same in both buffers
    };
    // The keyframed quad adds 64 of grey where it is drawn (source alpha, one); the sprite
    // effect is the green tree (id 883) over the whole view.
    const Case cases[] = {
        {"keyframed", [&] { str.render(IDENTITY, IDENTITY, 1000, nullptr); }, 0, 64},
        {"sprite", [&] { spr.render(IDENTITY, IDENTITY, 1000, nullptr); }, 1, -1},
    };
    const uint32_t keyframed = str.spawn_str_path("data\\texture\\effect\\glow.str", 0, 0, 0, true);
    ASSERT_NE(keyframed, 0u);
    for (const Case& c : cases) {
        if (c.channel == 1) { // one player at a time
            str.remove(keyframed);
            ASSERT_NE(spr.spawn(883, 0, -7, 0, true), 0u);
        }
        glClearColor(0, 0, 0, 0);
        post.bind_scene_fbo();
        // The quads lie at depth 0.5; the model and the terrain in front at 0.25.
        glEnable(GL_SCISSOR_TEST);
        glClearDepth(0.25);
        glScissor(0, 0, 8, 8);
        glClearStencil(1);
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glScissor(8, 0, 8, 8);
        glClearStencil(0);
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glClearDepth(1);
        glEnable(GL_DEPTH_TEST);

        c.draw(); // the effect pass
        post.bind_emissive_fbo();
        c.draw(); // and again into the glow buffer
        post.rebind_scene_fbo();

        struct Column {
            const char* front;
            int scene_x, glow_x;
            bool shown;
        };
        for (const Column& col :
             {Column{"model", 4, 2, false}, Column{"terrain", 12, 6, true}, Column{"nothing", 20, 10, true}}) {
            const int scene = channel_at(post.scene_fbo, col.scene_x, 4, c.channel);
            const int glow = channel_at(post.emissive_fbo, col.glow_x, 2, c.channel);
            if (!col.shown)
                EXPECT_EQ(scene, 0) << c.player << ", " << col.front << " in front";
            else if (c.shown >= 0)
                EXPECT_EQ(scene, c.shown) << c.player << ", " << col.front << " in front";
            else
                EXPECT_GT(scene, 0) << c.player << ", " << col.front << " in front";
            EXPECT_EQ(glow, scene) << c.player << ", " << col.front << " in front: the glow buffer";
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    str.shutdown();
    spr.shutdown();
    post.shutdown();
}

// The water reflection draws the clouds where the main pass keeps them: it spawns none,
// moves none and bears none again around the mirrored camera.
TEST_F(EffectPlayersGl, TheReflectionDrawsTheCloudsWithoutBearingOrMovingThem)
{
    for (const char* name : {"cloud4", "cloud1", "cloud2"})
        archive_.files[std::string("data\\texture\\effect\\") + name + ".tga"] = white_png();
    CloudEffectRenderer clouds(archive_.reader());
    clouds.load_map_effects(nullptr, 0, "yuno");
    ASSERT_EQ(clouds.profile(), 1);
    const float eye[3] = {0, 5, 5};
    clouds.render_reflection(IDENTITY, IDENTITY, 1000, nullptr, 1, 100, 0, nullptr, eye);
    EXPECT_TRUE(clouds.clouds().empty()) << "the main pass spawns them";

    const float target[3] = {0, 0, 0};
    clouds.render(IDENTITY, IDENTITY, target, 1000, nullptr, 0, 0, 0, 1, 100, 0, nullptr, eye);
    const std::vector<CloudEffectRenderer::Cloud> spawned = clouds.clouds();
    ASSERT_EQ(spawned.size(), 60u);
    auto same = [](const std::vector<CloudEffectRenderer::Cloud>& a, const std::vector<CloudEffectRenderer::Cloud>& b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (!std::equal(a[i].position, a[i].position + 3, b[i].position) || a[i].born != b[i].born ||
                a[i].dies != b[i].dies)
                return false;
        return a.size() == b.size();
    };
    // Later, and at 30 s when every cloud is due to be born again: the reflection leaves
    // the list as it was.
    for (uint32_t tick : {1500u, 30000u}) {
        const GlState before = capture_gl_state();
        clouds.render_reflection(IDENTITY, IDENTITY, tick, nullptr, 1, 100, 0, nullptr, eye);
        EXPECT_EQ(test_support::gl_state_changes(before, capture_gl_state()), "") << tick;
        EXPECT_TRUE(same(clouds.clouds(), spawned)) << tick;
    }
    // The main pass bears them again around its own camera point.
    const float moved[3] = {100, 50, 0};
    clouds.render(IDENTITY, IDENTITY, moved, 30000, nullptr, 0, 0, 0, 1, 100, 0, nullptr, eye);
    for (const CloudEffectRenderer::Cloud& c : clouds.clouds()) {
        EXPECT_EQ(c.born, 30000u);
        EXPECT_NEAR(c.position[1], 40.0f, 3.0f);
        EXPECT_NEAR(c.position[0], 100.0f, 35.0f);
    }
    clouds.shutdown();
}

} // namespace
