// The entity pass drawing for real: entities that the server spawns show up at their cells
// (read back from an offscreen framebuffer).
#include "app/entity_pass.h"
#include "app/world_points.h"
#include "data/entity_db.h"
#include "fixtures/map_packets.h"
#include "fixtures/sprite_writer.h"
#include "net/kesh_net.h"
#include "render/camera.h"
#include "render/light_params.h"
#include "resources/altitude.h"
#include "support/gl_context.h"
#include "support/kesh_net_probe.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace {

// A sheet of one 16 x 16 frame in one colour, and an act of 8 actions whose layer stands
// on the foot point.
std::vector<uint8_t> square_spr(uint8_t r, uint8_t g, uint8_t b)
{
    // Palette entry 1 holds the requested colour and each of the 256 pixels (16 x 16) uses that
    // index, so the whole frame is one solid colour and a pixel read anywhere inside it tells
    // which sheet was drawn.
    fixtures::SprFile spr;
    spr.indexed.emplace_back(16, 16, std::vector<uint8_t>(256, 1));
    spr.palette = fixtures::make_palette({{1, {r, g, b}}});
    return fixtures::write_spr(spr);
}

// A y of -8 puts the layer's centre 8 pixels above the foot point, so a 16-pixel-high frame spans
// -16 to 0 and its bottom edge rests on the foot. The 8 actions are identical, so the picture does
// not depend on which of them is chosen.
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
    // Stays -1 when no class qualifies, which the caller's ASSERT_GT turns into a failure before
    // the id is cast to uint16_t. Otherwise the smallest match wins, so the result does not depend
    // on the order in which the table is walked.
    int32_t best = -1;
    for (const auto& [id, name] : EntityDb::all())
        if (id > 1000 && EntityDb::classify(id) == kind && !EntityModelCache::is_3d_entity(id) && id != 45 && id != 139 &&
            !EntityDb::sprite_path(id).empty() && (best < 0 || id < best))
            best = id;
    return best;
}

// Appends the packet to the client's receive buffer and processes it at once, with no socket
// involved.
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
    // Opaque black is the background that the last check expects to find untouched between the two
    // squares.
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    const int32_t monster = class_of_kind(EntityDb::OTHER);
    const int32_t npc = class_of_kind(EntityDb::NPC);
    ASSERT_GT(monster, 0);
    ASSERT_GT(npc, 0);

    KeshNet net;
    KeshNetProbe::set_state(net, IN_GAME);
    // Columns 13 and 7 lie three cells either side of column 10, where the camera looks.
    feed(net,
         fixtures::spawn_packet({.type = 5, .game_id = 7001, .job = static_cast<uint16_t>(monster), .x = 13, .y = 10}));
    feed(net, fixtures::spawn_packet({.type = 1, .game_id = 7002, .job = static_cast<uint16_t>(npc), .x = 7, .y = 10}));
    ASSERT_EQ(net.world_.entities.size(), 2u) << net.error_text();

    const std::string monster_path = EntityDb::sprite_path(monster), npc_path = EntityDb::sprite_path(npc);
    EntitySpriteCache cache;
    // Serves the sheets and acts from memory, with red for the monster and green for the NPC. The
    // lambda captures both path strings by reference, so they must outlive every use of the cache.
    cache.reader = [&](const std::string& path) -> std::optional<std::vector<uint8_t>> {
        if (path == monster_path + ".spr")
            return square_spr(255, 0, 0);
        if (path == npc_path + ".spr")
            return square_spr(0, 255, 0);
        if (path == monster_path + ".act" || path == npc_path + ".act")
            return standing_act();
        return std::nullopt;
    };

    Altitude altitude;
    altitude.width = altitude.height = 20;
    altitude.cells.resize(400);
    Camera camera;
    cell_to_world(altitude, 10, 10, camera.target[0], camera.target[1], camera.target[2]);
    camera.distance = 60;
    camera.aspect = static_cast<float>(W) / H;
    LightParams light;
    SpriteRenderer sprites;
    sprites.init();
    sprites.set_projection(W, H);

    EntityPassState state;
    // The frame and the targets hold pointers to the locals above, which must stay alive until
    // run_entity_pass returns.
    EntityPassFrame f;
    f.camera = &camera;
    f.altitude = &altitude;
    f.light = &light;
    f.screen_w = W;
    f.screen_h = H;
    f.now = 1000;
    f.now_steady = 1000;
    f.in_game = true;
    EntityPassTargets t;
    t.sprites = SpriteOut(sprites);
    t.entity_sprites = &cache;
    t.gl_state = true;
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
        // Hits are looked up by id, so the order in which the pass records them does not matter.
        for (const EntityHit& h : state.entity_hits)
            if (h.id == e.id)
                hit = &h;
        ASSERT_NE(hit, nullptr);
        // Hit boxes count y downwards from the top, while the framebuffer is read from the bottom
        // row up, hence the H - 1 - y below: with H = 240, a mid_y of 100 reads row 139.
        const float mid_y = (hit->y0 + hit->y1) * 0.5f;
        EXPECT_NEAR((hit->x0 + hit->x1) * 0.5f, sx, 1.0f);
        EXPECT_NEAR(hit->y1, sy, 1.5f) << "the square's bottom is the foot";
        // Monsters vary their hue slightly: each channel within 10 % of the sheet's colour.
        const auto got = fb.color(static_cast<int>(sx), H - 1 - static_cast<int>(mid_y));
        // The tolerance of 26 is 10 % of 255 rounded up; alpha is not compared.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(got[ch], e.colour[ch], 26) << e.id << ": " << test_support::to_string(got);
    }
    // Between the two nothing is drawn.
    float p[3], sx = 0, sy = 0;
    // Cell (10, 10) is halfway between the two entities. The + 4 moves the sample four rows up
    // from the ground point, to a height that a square standing there would cover.
    cell_to_world(altitude, 10, 10, p[0], p[1], p[2]);
    ASSERT_TRUE(world_to_screen(camera, p, W, H, sx, sy));
    EXPECT_EQ(test_support::to_string(fb.color(static_cast<int>(sx), H - 1 - static_cast<int>(sy) + 4)), "0,0,0,255");

    // Both are released by hand while the GL context is still current; gl was declared first and
    // is therefore destroyed last.
    cache.clear();
    sprites.shutdown();
}

} // namespace
