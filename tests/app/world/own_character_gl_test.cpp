// The own character drawn and heard for real. Beside a lamp and at night it takes the same
// light as a monster standing in the same light (read back from an offscreen framebuffer). A
// cast with a cast time that the server reports for the player of the client in this process
// begins with its sound, and the chant its cast pose names plays once.
#include "app/game.h"
#include "app/world/entity_pass.h"
#include "app/world/own_character.h"
#include "app/world/player_sprites.h"
#include "app/world/world_points.h"
#include "render/texture_upload.h"

#include "fixtures/map_packets.h"
#include "in_process_client.h"
#include "sample_world.h"
#include "support/gl_context.h"
#include "support/kesh_net_probe.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t OWN = 2000001, MONSTER = 110000001;
constexpr int16_t MONSTER_CLASS = 1002;

// A grey square of 16 x 16 pixels as a texture.
SpriteTex grey_square()
{
    std::vector<uint8_t> pixels(16 * 16 * 4, 160);
    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255;
    return SpriteTex{upload_rgba_texture(pixels.data(), 16, 16, true, true), 16, 16, 0.0f};
}

// `count` actions of one frame: the square three times its size, standing on the foot point.
Action square_actions(size_t count)
{
    Action act;
    act.actions.resize(count);
    for (ActAction& a : act.actions) {
        ActFrame frame;
        ActLayer layer;
        layer.y = -24;
        layer.scale_x = layer.scale_y = 3.0f;
        frame.layers.push_back(layer);
        a.frames.push_back(frame);
    }
    return act;
}

// The game in the map's state: flat ground of 20 x 20 cells, the player on cell (10, 10) with a
// grey body, and a boss monster of the same grey (bosses keep their colours) on cell (12, 10),
// both in view of a camera 40 units from the point between them.
struct LitScene {
    static constexpr int W = 320, H = 240;
    std::unique_ptr<Game> game = std::make_unique<Game>();
    SpriteTex own_body;

    LitScene()
    {
        Game& g = *game;
        g.renderer.width = W;
        g.renderer.height = H;
        g.frame.app_state = RENDERING;
        g.net = std::make_unique<KeshNet>();
        KeshNetProbe::set_state(*g.net, IN_GAME);
        g.net->character_.entity_id = OWN;
        g.map.map_ready = 1;
        g.map.altitude.width = g.map.altitude.height = 20;
        g.map.altitude.cells.resize(400);
        Camera& camera = g.map.camera;
        cell_to_world(g.map.altitude, 11.0f, 10.0f, camera.target[0], camera.target[1], camera.target[2]);
        camera.distance = 40.0f;
        camera.aspect = static_cast<float>(W) / static_cast<float>(H);
        g.walking.sp_x = g.walking.sp_y = 10.0f;
        PlayerSpriteSet& set = g.own_sprites;
        own_body = grey_square();
        set.body_frames = {own_body};
        set.body_action = square_actions(104);
        set.sprite_renderer_ready = 1;

        auto sprite = std::make_unique<EntitySprite>();
        sprite->frames = {grey_square()}; // released with the entity sprites
        sprite->act = square_actions(8);
        sprite->loaded = true;
        g.entity_looks.entity_sprites.sprites[MONSTER_CLASS] = std::move(sprite);
        Entity e;
        e.id = MONSTER;
        e.type = 5;
        e.job = MONSTER_CLASS;
        e.x = 12;
        e.y = 10;
        e.boss = 1;
        g.net->world_.entities[e.id] = e;

        // A lightmap under the whole ground (10 x 10 tiles of two cells), a dim grey.
        g.map.atlas_w = g.map.atlas_h = 8;
        g.map.atlas_pixels.assign(8 * 8 * 4, 128);
        g.map.ground_w = g.map.ground_h = 10;
    }
    ~LitScene()
    {
        Game& g = *game;
        entity_pass_shutdown(g);
        g.own_sprites.body_frames.clear();
        delete_texture(own_body.texture);
        g.world.sprites.shutdown();
    }
    LitScene(const LitScene&) = delete;
    LitScene& operator=(const LitScene&) = delete;

    // One frame's sprites as the world passes draw them: the pass's set-up, the own character,
    // every other entity.
    void draw()
    {
        Game& g = *game;
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        entity_pass_setup(g);
        draw_own_character(g);
        entity_pass(g);
    }
};

TEST(OwnCharacterGl, BesideALampAndAtNightTheHeroGlowsAsTheMonsterBesideIt)
{
    test_support::GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    test_support::Framebuffer fb(LitScene::W, LitScene::H);
    LitScene scene;
    Game& g = *scene.game;

    struct Case {
        const char* what;
        float sun_height;
        bool lamp;
    };
    const Case cases[] = {
        {"by day in the open", 1.0f, false},
        {"by day beside a lamp", 1.0f, true},
        {"at night: the ground's lightmap", 0.0f, false},
    };
    int day = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LightParams& light = g.world.light_params;
        light = LightParams{};
        light.ambient[0] = light.ambient[1] = light.ambient[2] = 0.5f;
        light.diffuse[0] = light.diffuse[1] = light.diffuse[2] = 0.0f;
        if (c.lamp) {
            // Halfway between the two, at their feet's height: a white lamp reaching 2 cells.
            light.num_point_lights = 1;
            cell_to_world(g.map.altitude, 11.0f, 10.0f, light.pl_pos[0][0], light.pl_pos[0][1], light.pl_pos[0][2]);
            light.pl_pos[0][1] += 0.03f;
            light.pl_color[0][0] = light.pl_color[0][1] = light.pl_color[0][2] = 1.0f;
            light.pl_range[0] = 2.0f;
        }
        g.env.sun_height = c.sun_height;
        scene.draw();
        ASSERT_EQ(g.own.own_on_screen, 1);
        ASSERT_EQ(g.entity_state.entity_hits.size(), 1u);
        const EntityHit& monster = g.entity_state.entity_hits[0];
        const auto pixel = [&](float x, float y) {
            return fb.color(static_cast<int>(x), LitScene::H - 1 - static_cast<int>(y));
        };
        const auto hero = pixel(g.own.own_sx, g.own.own_sy - 24.0f * g.own.own_scale);
        const auto beside = pixel((monster.x0 + monster.x1) * 0.5f, (monster.y0 + monster.y1) * 0.5f);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(hero[ch], beside[ch], 3)
                << "hero " << test_support::to_string(hero) << ", monster " << test_support::to_string(beside);
        if (day < 0) {
            day = hero[0];
            EXPECT_NEAR(day, 80, 4) << "the grey at half light";
        } else {
            EXPECT_GT(hero[0], day + 12) << test_support::to_string(hero);
        }
    }
}

// A client of this process on the sample map, in game.
class OwnCastGl : public ::testing::Test {
  protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        client_ = std::make_unique<app_test::InProcessClient>(install_.folder, install_.log);
        ASSERT_TRUE(client_->gui());
        ASSERT_TRUE(client_->load_map()) << log();
    }
    std::string log() const { return install_.log_text(); }

    const app_test::SampleInstall install_;
    std::unique_ptr<app_test::InProcessClient> client_; // gone before the install folder
};

TEST_F(OwnCastGl, ACastWithACastTimeBeginsWithItsSoundAndItsPoseChantsOnce)
{
    app_test::InProcessClient& client = *client_;
    Game& g = client.game();
    const std::string chant = std::string("data\\wav\\") + sample_world::PLAYER_CAST_SOUND;
    const auto played = [&](const std::string& name) { return g.sfx.temp_files().count(name) != 0; };
    ASSERT_TRUE(g.sfx.enabled());
    // Alive, standing on the spawn cell.
    client.feed(fixtures::par_change_00b0(fixtures::par::MAX_HP, 100).bytes());
    client.feed(fixtures::par_change_00b0(fixtures::par::HP, 100).bytes());
    ASSERT_TRUE(client.frames(2)) << log();
    ASSERT_EQ(g.frame.player_dead, 0);
    ASSERT_FALSE(played(sample_world::CAST_BEGIN_SOUND));

    // The server reports the player's cast of a minute at a cell beside it.
    client.feed(
        fixtures::cast_start_07fb(app_test::OWN_ID, 0, sample_world::SPAWN_X + 2, sample_world::SPAWN_Y, 83, 3, 60000)
            .bytes());
    ASSERT_TRUE(client.frames(20, [&] { return played(sample_world::CAST_BEGIN_SOUND) && played(chant); })) << log();
    EXPECT_TRUE(played(sample_world::CAST_BEGIN_SOUND)) << log();
    EXPECT_TRUE(played(chant)) << log();
    ASSERT_TRUE(client.frames(5)) << log();
    const std::string text = log();
    const std::string line = "[Sound] ACT player: " + chant + " group=12 frame=0";
    size_t chants = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++chants;
    EXPECT_EQ(chants, 1u) << text;
}

} // namespace
