// The entity pass drawing for real: entities that the server spawns show up at their cells,
// a crowd drawn in batches looks the same as drawn entity by entity, and an entity of a 3D
// class is drawn as its model (read back from an offscreen framebuffer).
#include "app/world/entity_pass.h"
#include "app/world/world_points.h"
#include "data/entity_db.h"
#include "fixtures/map_packets.h"
#include "fixtures/model_writer.h"
#include "fixtures/sprite_writer.h"
#include "net/kesh_net.h"
#include "render/camera.h"
#include "render/light_params.h"
#include "render/model_renderer.h"
#include "resources/altitude.h"
#include "support/gl_context.h"
#include "support/kesh_net_probe.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

// A sheet of one 16 x 16 frame in one colour, and an act of 8 actions whose layer stands
// on the foot point.
std::vector<uint8_t> square_spr(uint8_t r, uint8_t g, uint8_t b)
{
    fixtures::SprFile spr;
    spr.indexed.emplace_back(16, 16, std::vector<uint8_t>(256, 1));
    spr.palette = fixtures::make_palette({{1, {r, g, b}}});
    return fixtures::write_spr(spr);
}

std::vector<uint8_t> standing_act()
{
    fixtures::ActFile act;
    for (int a = 0; a < 8; ++a) {
        fixtures::ActFileFrame frame;
        frame.layers.push_back(fixtures::ActFileLayer{.x = 0, .y = -8});
        act.actions.push_back(fixtures::ActFileAction{{frame}});
    }
    return fixtures::write_act(act);
}

// The first class id above the player jobs of the kind with a sprite path that is not a 3D model.
int32_t class_of_kind(int32_t kind)
{
    int32_t best = -1;
    for (const auto& [id, name] : EntityDb::all())
        if (id > 1000 && EntityDb::classify(id) == kind && !EntityModelCache::is_3d_entity(id) && id != 45 &&
            id != 139 && !EntityDb::sprite_path(id).empty() && (best < 0 || id < best))
            best = id;
    return best;
}

// A frame of the pass in game at tick 1000 on a W x H target.
EntityPassFrame pass_frame(const Camera& camera, const Altitude& altitude, const LightParams& light, int w, int h)
{
    EntityPassFrame f;
    f.camera = &camera;
    f.altitude = &altitude;
    f.light = &light;
    f.screen_w = static_cast<float>(w);
    f.screen_h = static_cast<float>(h);
    f.now = 1000;
    f.now_steady = 1000;
    f.in_game = true;
    return f;
}

// Flat ground of 20 x 20 cells seen by a camera 60 units from cell (10, 10), and the sprite
// renderer drawing on a W x H target (GL context current).
struct FlatScene {
    FlatScene(int w, int h)
    {
        altitude.width = altitude.height = 20;
        altitude.cells.resize(400);
        cell_to_world(altitude, 10, 10, camera.target[0], camera.target[1], camera.target[2]);
        camera.distance = 60;
        camera.aspect = static_cast<float>(w) / static_cast<float>(h);
        sprites.init();
        sprites.set_projection(w, h);
    }
    ~FlatScene() { sprites.shutdown(); }
    FlatScene(const FlatScene&) = delete;
    FlatScene& operator=(const FlatScene&) = delete;

    Altitude altitude;
    Camera camera;
    LightParams light;
    SpriteRenderer sprites;
};

// Drawing through the sprite renderer with the sprites of the cache, the GL state set by the pass.
EntityPassTargets pass_targets(SpriteRenderer& sprites, EntitySpriteCache& cache)
{
    EntityPassTargets t;
    t.sprites = SpriteOut(sprites);
    t.entity_sprites = &cache;
    t.gl_state = true;
    return t;
}

void feed(KeshNet& net, const fixtures::ByteWriter& w)
{
    auto& rx = KeshNetProbe::rx(net);
    rx.insert(rx.end(), w.bytes().begin(), w.bytes().end());
    KeshNetProbe::process_map(net);
}

TEST(EntityPassGl, SpawnedEntitiesAreDrawnAtTheirCells)
{
    test_support::GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    const int W = 320, H = 240;
    test_support::Framebuffer fb(W, H);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    const int32_t monster = class_of_kind(EntityDb::OTHER);
    const int32_t npc = class_of_kind(EntityDb::NPC);
    ASSERT_GT(monster, 0);
    ASSERT_GT(npc, 0);

    KeshNet net;
    KeshNetProbe::set_state(net, IN_GAME);
    feed(net,
         fixtures::spawn_packet({.type = 5, .game_id = 7001, .job = static_cast<uint16_t>(monster), .x = 13, .y = 10}));
    feed(net, fixtures::spawn_packet({.type = 1, .game_id = 7002, .job = static_cast<uint16_t>(npc), .x = 7, .y = 10}));
    ASSERT_EQ(net.world_.entities.size(), 2u) << net.error_text();

    const std::string monster_path = EntityDb::sprite_path(monster), npc_path = EntityDb::sprite_path(npc);
    EntitySpriteCache cache;
    cache.reader = [&](const std::string& path) -> std::optional<std::vector<uint8_t>> {
        if (path == monster_path + ".spr")
            return square_spr(255, 0, 0);
        if (path == npc_path + ".spr")
            return square_spr(0, 255, 0);
        if (path == monster_path + ".act" || path == npc_path + ".act")
            return standing_act();
        return std::nullopt;
    };

    FlatScene scene(W, H);
    const Altitude& altitude = scene.altitude;
    const Camera& camera = scene.camera;

    EntityPassState state;
    const EntityPassFrame f = pass_frame(camera, altitude, scene.light, W, H);
    const EntityPassTargets t = pass_targets(scene.sprites, cache);
    run_entity_pass(state, net, f, t);
    ASSERT_EQ(state.entity_hits.size(), 2u);

    // Each square stands on its entity's foot point: its middle is 8 sprite pixels above it.
    struct Expect {
        uint32_t id;
        float cx, cy;
        std::array<uint8_t, 4> colour;
    };
    const Expect expects[] = {{7001, 13, 10, {255, 0, 0, 255}}, {7002, 7, 10, {0, 255, 0, 255}}};
    for (const Expect& e : expects) {
        float p[3];
        cell_to_world(altitude, e.cx, e.cy, p[0], p[1], p[2]);
        float sx = 0, sy = 0;
        ASSERT_TRUE(world_to_screen(camera, p, W, H, sx, sy));
        const EntityHit* hit = nullptr;
        for (const EntityHit& h : state.entity_hits)
            if (h.id == e.id)
                hit = &h;
        ASSERT_NE(hit, nullptr);
        const float mid_y = (hit->y0 + hit->y1) * 0.5f;
        EXPECT_NEAR((hit->x0 + hit->x1) * 0.5f, sx, 1.0f);
        EXPECT_NEAR(hit->y1, sy, 1.5f) << "the square's bottom is the foot";
        // Monsters vary their hue slightly: each channel within 10 % of the sheet's colour.
        const auto got = fb.color(static_cast<int>(sx), H - 1 - static_cast<int>(mid_y));
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(got[ch], e.colour[ch], 26) << e.id << ": " << test_support::to_string(got);
    }
    // Between the two nothing is drawn.
    float p[3], sx = 0, sy = 0;
    cell_to_world(altitude, 10, 10, p[0], p[1], p[2]);
    ASSERT_TRUE(world_to_screen(camera, p, W, H, sx, sy));
    EXPECT_EQ(test_support::to_string(fb.color(static_cast<int>(sx), H - 1 - static_cast<int>(sy) + 4)), "0,0,0,255");

    cache.clear();
}

// A monster sheet of two pictures: a 16 x 16 square with a transparent hole, and a 10 x 10
// square of another colour; its act draws the square, then the small one turned, half
// transparent, over its corner; both twice the size.
std::vector<uint8_t> holed_spr()
{
    fixtures::SprFile spr;
    std::vector<uint8_t> square(256, 1);
    for (int y = 5; y < 10; ++y)
        for (int x = 5; x < 10; ++x)
            square[static_cast<size_t>(y * 16 + x)] = 0;
    spr.indexed.emplace_back(16, 16, square);
    spr.indexed.emplace_back(10, 10, std::vector<uint8_t>(100, 2));
    spr.palette = fixtures::make_palette({{1, {220, 60, 40}}, {2, {40, 90, 230}}});
    return fixtures::write_spr(spr);
}

std::vector<uint8_t> layered_act()
{
    fixtures::ActFile act;
    for (int a = 0; a < 8; ++a) {
        fixtures::ActFileFrame frame;
        frame.layers.push_back(fixtures::ActFileLayer{.x = 0, .y = -16, .scale_x = 2, .scale_y = 2});
        frame.layers.push_back(fixtures::ActFileLayer{
            .x = 8, .y = -24, .sprite_index = 1, .a = 140, .scale_x = 2, .scale_y = 2, .angle = 20});
        act.actions.push_back(fixtures::ActFileAction{{frame}});
    }
    return fixtures::write_act(act);
}

TEST(EntityPassGl, ACrowdInBatchesLooksAsDrawnEntityByEntity)
{
    test_support::GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    const int W = 320, H = 240;
    test_support::Framebuffer fb(W, H);

    const int32_t monster = class_of_kind(EntityDb::OTHER);
    const int32_t npc = class_of_kind(EntityDb::NPC);
    ASSERT_GT(monster, 0);
    ASSERT_GT(npc, 0);
    const std::string monster_path = EntityDb::sprite_path(monster), npc_path = EntityDb::sprite_path(npc);
    EntitySpriteCache cache;
    cache.reader = [&](const std::string& path) -> std::optional<std::vector<uint8_t>> {
        if (path == monster_path + ".spr")
            return holed_spr();
        if (path == npc_path + ".spr")
            return square_spr(30, 200, 90);
        if (path == monster_path + ".act")
            return layered_act();
        if (path == npc_path + ".act")
            return standing_act();
        return std::nullopt;
    };
    const GLuint icon = [] {
        const uint8_t rgba[16] = {250, 250, 60, 255, 250, 250, 60, 40, 250, 250, 60, 255, 0, 0, 0, 0};
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glBindTexture(GL_TEXTURE_2D, 0);
        return t;
    }();

    // Close together on a slope: monsters, NPCs and ground items overlap their neighbours; the
    // pass draws the nearer rows first, so later entities hide behind earlier ones.
    KeshNet net;
    KeshNetProbe::set_state(net, IN_GAME);
    uint32_t id = 9000;
    for (int y = 6; y < 14; ++y)
        for (int x = 6; x < 14; ++x) {
            Entity e;
            e.id = ++id;
            e.x = static_cast<uint16_t>(x);
            e.y = static_cast<uint16_t>(y);
            e.dir = static_cast<uint8_t>((x + y) % 8);
            const int kind = (x * 3 + y) % 5;
            e.type = kind == 4 ? 2 : kind == 3 ? 1 : 5;
            e.job = e.type == 2 ? 501 : e.type == 1 ? npc : monster;
            e.item_offset_x = 0.3f;
            net.world_.entities[e.id] = e;
        }
    Altitude altitude;
    altitude.width = altitude.height = 20;
    altitude.cells.resize(400);
    for (size_t i = 0; i < altitude.cells.size(); ++i)
        for (float& h : altitude.cells[i].heights)
            h = -0.3f * static_cast<float>(i % 20);
    Camera camera;
    cell_to_world(altitude, 10, 10, camera.target[0], camera.target[1], camera.target[2]);
    camera.distance = 25;
    camera.yaw = 0.3f;
    camera.aspect = static_cast<float>(W) / H;
    LightParams light;
    SpriteRenderer sprites;
    sprites.init();
    sprites.set_projection(W, H);

    const EntityPassFrame f = pass_frame(camera, altitude, light, W, H);
    EntityPassTargets t = pass_targets(sprites, cache);
    t.item_icon = [icon](uint16_t, bool) { return icon; };
    // Colour and depth of the whole target after one pass.
    auto picture = [&](bool batched, uint32_t& draws, size_t& hits) {
        glClearColor(0.2f, 0.3f, 0.1f, 1);
        glClearDepth(0.999);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        EntityPassState state;
        t.batch_sprites = batched;
        sprites.reset_draw_count();
        run_entity_pass(state, net, f, t);
        draws = sprites.draw_count();
        hits = state.entity_hits.size();
        std::vector<uint8_t> out(static_cast<size_t>(W) * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        std::vector<uint32_t> depth(static_cast<size_t>(W) * H);
        glReadPixels(0, 0, W, H, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depth.data());
        for (uint32_t d : depth)
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<uint8_t>(d >> (8 * i)));
        return out;
    };
    uint32_t one_by_one_draws = 0, batched_draws = 0;
    size_t hits = 0, batched_hits = 0;
    const std::vector<uint8_t> expected = picture(false, one_by_one_draws, hits);
    const std::vector<uint8_t> batched = picture(true, batched_draws, batched_hits);
    ASSERT_GT(hits, 40u) << "the crowd is in view";
    EXPECT_EQ(batched_hits, hits);
    ASSERT_EQ(batched.size(), expected.size());
    size_t differing = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        differing += batched[i] != expected[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "bytes of colour and depth that differ";
    // Drawn at all: the monsters' two colours and the NPCs' are on the picture.
    auto has = [&](int r, int g, int b) {
        for (size_t i = 0; i + 3 < static_cast<size_t>(W) * H * 4; i += 4)
            if (std::abs(expected[i] - r) < 40 && std::abs(expected[i + 1] - g) < 40 &&
                std::abs(expected[i + 2] - b) < 40)
                return true;
        return false;
    };
    EXPECT_TRUE(has(220, 60, 40));
    EXPECT_TRUE(has(30, 200, 90));
    // Entity by entity the draws grow with the crowd; in batches they stay a handful per
    // level of entities that overlap.
    EXPECT_GT(one_by_one_draws, 2 * hits);
    EXPECT_LT(batched_draws, one_by_one_draws / 2) << batched_draws << " of " << one_by_one_draws;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    glDeleteTextures(1, &icon);
    cache.clear();
    sprites.shutdown();
}

// A model of the program's own format: a 40 x 40 upright square (model x across, z up, so
// 8 x 8 world units standing on the foot point), both windings, one red 32 x 32 texture.
std::vector<uint8_t> red_square_gr2m()
{
    fixtures::Gr2mFileDesc desc;
    std::vector<uint8_t> red(32 * 32 * 4);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = 250;
        red[i + 1] = 30;
        red[i + 2] = 30;
        red[i + 3] = 255;
    }
    desc.textures = {{32, 32, 0, red}};
    desc.materials = {{"skin", 0}};
    const auto v = [](float x, float z, float u, float w) { return std::array<float, 8>{x, 0, z, 0, 0, 1, u, w}; };
    desc.submeshes.push_back({{v(-20, 0, 0, 0), v(20, 0, 1, 0), v(20, 40, 1, 1), v(-20, 40, 0, 1)},
                              {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2},
                              0});
    return fixtures::write_gr2m(desc);
}

// An entity of a 3D class goes through the entity pass as its model: loaded from the
// archives on first sight, drawn upright on its cell through the model renderer, and it
// keeps its pick record. Without the model renderer the pass draws no model.
TEST(EntityPassGl, AnEntityOfA3dClassIsDrawnAsItsModel)
{
    test_support::GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    const int W = 320, H = 240;
    test_support::Framebuffer fb(W, H);

    constexpr int32_t FLAG = 722; // a guild flag: a class with a 3D model
    ASSERT_TRUE(EntityModelCache::is_3d_entity(FLAG));
    KeshNet net;
    KeshNetProbe::set_state(net, IN_GAME);
    feed(net, fixtures::spawn_packet({.type = 5, .game_id = 7101, .job = FLAG, .x = 10, .y = 10}));
    ASSERT_EQ(net.world_.entities.size(), 1u) << net.error_text();

    std::vector<std::string> asked;
    EntityModelCache models;
    models.reader = [&](const std::string& path) -> std::optional<std::vector<uint8_t>> {
        asked.push_back(path);
        if (path.ends_with(".gr2m"))
            return red_square_gr2m();
        return std::nullopt;
    };
    models.base_dir = "/nonexistent/";
    EntitySpriteCache sprites_cache;
    FlatScene scene(W, H);
    const Altitude& altitude = scene.altitude;
    const Camera& camera = scene.camera;
    ModelRenderer renderer;
    renderer.init();

    const EntityPassFrame f = pass_frame(camera, altitude, scene.light, W, H);
    EntityPassTargets t = pass_targets(scene.sprites, sprites_cache);
    t.entity_models = &models;
    // The middle of the square, 4 units over the foot point.
    float mid[3];
    cell_to_world(altitude, 10, 10, mid[0], mid[1], mid[2]);
    mid[1] += 4.0f;
    float sx = 0, sy = 0;
    ASSERT_TRUE(world_to_screen(camera, mid, W, H, sx, sy));
    auto pass = [&](ModelRenderer* with) {
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        t.models = with;
        EntityPassState state;
        run_entity_pass(state, net, f, t);
        EXPECT_EQ(state.entity_hits.size(), 1u) << "the model entity keeps its pick record";
        return fb.color(static_cast<int>(sx), H - 1 - static_cast<int>(sy));
    };
    const auto none = pass(nullptr);
    EXPECT_EQ(test_support::to_string(none), "0,0,0,255") << "no model renderer, no model";
    EXPECT_TRUE(models.models.empty()) << "nothing loaded without a renderer to draw it";
    const auto drawn = pass(&renderer);
    EXPECT_GT(drawn[0], 120) << test_support::to_string(drawn);
    EXPECT_LT(drawn[1], 80) << test_support::to_string(drawn);
    EXPECT_LT(drawn[2], 80) << test_support::to_string(drawn);
    EXPECT_EQ(models.models.count(FLAG), 1u);
    EXPECT_FALSE(asked.empty());
    // Beside the square (4 units either side of the foot) nothing is drawn.
    const float beside[3] = {mid[0] + 6.0f, mid[1], mid[2]};
    float bx = 0, by = 0;
    ASSERT_TRUE(world_to_screen(camera, beside, W, H, bx, by));
    EXPECT_EQ(test_support::to_string(fb.color(static_cast<int>(bx), H - 1 - static_cast<int>(by))), "0,0,0,255");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    models.clear();
    renderer.shutdown();
}

} // namespace
