// Map loads from generated archives, with a window and GL context (under Xvfb in CI): the
// sample map loads and its world renders, its sprites filtered as "Smooth Sprites" says; its water is snapshot and
// reflects sprites only where it can show (a map whose water lies under its ground has none), other players among them;
// a map without a walk grid has none and leaves the network client no stale pointer; a map whose model cannot be read
// returns to the login screen and leaves no GL object or map sound behind; and a server-side map change through the
// local server tears down, loads the second map and acknowledges it with 0x007D. Every load asks again for the effect
// pictures that failed on the last map and picks its clouds from the world's objects or else the map's name; with "Sky
// & Reflections" off the loading backdrop stands behind the world; and the character-select retry of the game data
// hands out the world's assets as start-up does.
#include "app/game.h"
#include "app/hud/settings_apply.h"
#include "app/phases.h"
#include "app/play/walking.h"
#include "app/sounds.h"
#include "app/world/map_load.h"
#include "app/world/world_passes.h"
#include "app/world/world_points.h"
#include "audio/audio_test_util.h"
#include "data/entity_preview.h"
#include "data/item_icons.h"
#include "local_server.h"
#include "render/gl_census.h"
#include "sample_world.h"
#include "support/gl_context.h"
#include "support/gui_harness.h"
#include "support/kesh_net_probe.h"
#include "support/map_writer.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

#include "resources/tbx_crypto.h"
#include "services/log.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>

namespace {

using fixtures::ZothDesc;
using fixtures::ZothFileDesc;

void put(ZothDesc& desc, const std::string& name, std::vector<uint8_t> content)
{
    for (ZothFileDesc& f : desc.files)
        if (f.name == name) {
            f.content = std::move(content);
            return;
        }
    ZothFileDesc f;
    f.name = name;
    f.content = std::move(content);
    desc.files.push_back(std::move(f));
}

void drop(ZothDesc& desc, const std::string& name)
{
    std::erase_if(desc.files, [&](const ZothFileDesc& f) { return f.name == name; });
}

// The sample world's map files again under another name.
void copy_map(ZothDesc& desc, const std::string& from, const std::string& to)
{
    std::vector<ZothFileDesc> copies;
    for (const ZothFileDesc& f : desc.files)
        for (const char* ext : {".gat", ".gnd", ".rsw"})
            if (f.name == "data\\" + from + ext) {
                ZothFileDesc c = f;
                c.name = "data\\" + to + ext;
                copies.push_back(c);
            }
    desc.files.insert(desc.files.end(), copies.begin(), copies.end());
}

// A world of two crates of one model file and a brook sound.
std::vector<uint8_t> crates_and_brook_world()
{
    fixtures::WorldFile rsw;
    for (int i = 0; i < 2; ++i) {
        fixtures::WorldModelRecord m;
        m.model_file = "sample\\crate.rsm";
        m.position[0] = -50.0f + 40.0f * i;
        m.scale[0] = m.scale[1] = m.scale[2] = 1;
        rsw.objects.push_back(m);
    }
    fixtures::WorldSoundRecord brook;
    brook.file = "brook.wav";
    brook.range = 100;
    rsw.objects.push_back(brook);
    return fixtures::write_world(rsw);
}

// Names of live GL objects of each kind, probed over the low name range.
std::set<std::pair<int, unsigned>> live_gl_objects()
{
    std::set<std::pair<int, unsigned>> out;
    for (unsigned n = 1; n < 3000; ++n) {
        if (glIsTexture(n))
            out.emplace(0, n);
        if (glIsBuffer(n))
            out.emplace(1, n);
        if (glIsVertexArray(n))
            out.emplace(2, n);
        if (glIsFramebuffer(n))
            out.emplace(3, n);
        if (glIsRenderbuffer(n))
            out.emplace(4, n);
        if (glIsProgram(n))
            out.emplace(5, n);
        if (glIsShader(n))
            out.emplace(6, n);
    }
    return out;
}

// The network client and the local server in one thread, each stepped in turn. The bound
// counts steps, not seconds: each waits at most 5 ms for bytes, so an exchange needs the same
// number of them however loaded the machine is.
constexpr int PUMP_STEPS = 6000;

bool pump(KeshNet& net, LocalServer& server, const std::function<bool()>& done)
{
    for (int step = 0; step < PUMP_STEPS; ++step) {
        net.poll();
        server.step(5);
        if (done())
            return true;
    }
    return done();
}

class MapLoadGl : public ::testing::Test {
  protected:
    void SetUp() override
    {
        bool skip = false;
        const std::string why = test_support::probe_display(skip);
        if (!why.empty()) {
            if (skip)
                GTEST_SKIP() << why;
            FAIL() << why;
        }
        log_open((dir_.path() / "test.log").string().c_str());
        game_ = std::make_unique<Game>();
        Game& g = *game_;
        RendererConfig config;
        config.title = "map load test";
        config.width = 320;
        config.height = 240;
        config.vsync = false;
        g.renderer.init(config);
        // Its own GUI context, current whatever an earlier test of this process left current.
        gui_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(gui_);
        ImGui::GetIO().DisplaySize = ImVec2(320, 240);
        audio::EngineConfig loopback;
        loopback.loopback = true;
        ASSERT_TRUE(g.sfx.init(loopback));
        init_screen_renderers(g);
        ASSERT_TRUE(g.world.screen_ready);
        g.frame.view_settings = &g.settings;
        g.pack_key_material = tbx::default_key_material();
    }

    void TearDown() override
    {
        if (!game_)
            return;
        Game& g = *game_;
        teardown_map(g);
        g_item_icons.shutdown(); // the game-data load points it at this game's archives
        shutdown_screen_renderers(g);
        g.sfx.shutdown();
        if (gui_)
            ImGui::DestroyContext(gui_);
        g.renderer.shutdown();
        // The process-wide preview cache reads through this game's archives: let go of it first.
        g_entity_previews.init(nullptr, nullptr, nullptr);
        game_.reset();
        log_close();
    }

    void write_archive(const ZothDesc& desc)
    {
        fixtures::write_zoth(dir_.path() / "data.zoth", desc);
        resolve_archive_paths(game_->archives, [this](const char* name) { return dir_.path().string() + "/" + name; });
    }

    // Enters `map` as a character at the spawn cell and runs the loading state to its end.
    void load(const std::string& map)
    {
        Game& g = *game_;
        if (!g.net)
            g.net = std::make_unique<KeshNet>();
        g.net->character_.map_name = map;
        g.net->walk_.pos_x = sample_world::SPAWN_X;
        g.net->walk_.pos_y = sample_world::SPAWN_Y;
        g.frame.app_state = LOADING;
        for (int i = 0; i < 3; ++i)
            loading_phase(g);
    }

    std::string log() const { return test_support::read_file(dir_.path() / "test.log"); }

    // Two frames of the world passes, and the picture they leave (320 x 240 RGBA, rows from
    // the bottom).
    std::vector<uint8_t> world_picture()
    {
        Game& g = *game_;
        for (int i = 0; i < 2; ++i) {
            read_frame_clock(g.frame);
            world_passes(g);
        }
        std::vector<uint8_t> pixels(320 * 240 * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glReadPixels(0, 0, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // The server warps the player to the second map; the frames' one-shot events run until
    // the client leaves the game for the load (or PUMP_STEPS steps pass).
    void warp_to_second_map(LocalServer& server)
    {
        Game& g = *game_;
        server.warp_all(sample_world::MAP2_NAME, sample_world::MAP2_SPAWN_X, sample_world::MAP2_SPAWN_Y);
        for (int step = 0; step < PUMP_STEPS && g.frame.app_state == RENDERING; ++step) {
            server.step(5);
            in_game_events(g);
        }
    }

    // A network client logged in through the local server, in game on the sample map.
    void enter_through(LocalServer& server)
    {
        Game& g = *game_;
        g.net = std::make_unique<KeshNet>();
        KeshNet& net = *g.net;
        ASSERT_TRUE(net.connect_login("127.0.0.1", server.port(), "tester", "secret", 55));
        ASSERT_TRUE(pump(net, server, [&] { return net.state() == CHAR_LIST; })) << net.error_text();
        net.select_char(0);
        ASSERT_TRUE(pump(net, server, [&] { return net.state() == IN_GAME; })) << net.error_text();
        g.frame.app_state = LOADING;
        for (int i = 0; i < 3; ++i)
            loading_phase(g);
        ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    }

    test_support::LeakCheckPause leaks_;
    test_support::TempDir dir_;
    std::unique_ptr<Game> game_;
    ImGuiContext* gui_ = nullptr;
};

TEST_F(MapLoadGl, TheSampleMapLoadsAndItsWorldRenders)
{
    write_archive(sample_world::describe());
    load(sample_world::MAP_NAME);
    Game& g = *game_;
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    EXPECT_TRUE(g.map.map_ready);
    EXPECT_EQ(g.map.loading_frames_waited, 0);
    EXPECT_EQ(g.map.altitude.width, sample_world::MAP_WIDTH);
    EXPECT_EQ(g.net->altitude_, &g.map.altitude);
    EXPECT_EQ(g.map.ground_textures.size(), 3u);
    EXPECT_EQ(std::count(g.map.ground_textures.begin(), g.map.ground_textures.end(), 0u), 0);
    EXPECT_EQ(g.map.model_textures.size(), 1u) << "the crates share one texture";
    EXPECT_EQ(g.map.water_textures.size(), 4u);
    EXPECT_NE(g.map.minimap_texture, 0u);
    EXPECT_EQ(g.map.minimap_w, sample_world::MAP_WIDTH);
    EXPECT_NE(g.map.lightmap_texture, 0u);
    EXPECT_EQ(g.map.world_point_lights.size(), 1u);
    EXPECT_EQ(g.map.map_title, "Sample Meadow");
    EXPECT_EQ(g.map.map_subtitle, "A quiet field");
    EXPECT_FLOAT_EQ(g.map.camera.distance, 60);
    EXPECT_FLOAT_EQ(g.map.camera.target[0], sample_world::SPAWN_X + 0.5f);
    const std::string text = log();
    EXPECT_NE(text.find("Models: 8 loaded, 0 failed, 1 unique RSMs\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Map 'sample' classified as OUTDOOR\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Minimap built: 100x100 (from 100x100 gat, step 1)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Water: 4 frames (type=0"), std::string::npos) << text;
    EXPECT_NE(text.find("Entering RENDERING state\n"), std::string::npos) << text;

    // Two frames of the world: the picture in the middle is not one colour.
    const std::vector<uint8_t> pixels = world_picture();
    std::set<uint32_t> colours;
    for (int y = 60; y < 180; y += 3)
        for (int x = 80; x < 240; x += 3) {
            const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * 320 + x) * 4;
            colours.insert(static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]);
        }
    EXPECT_GT(colours.size(), 20u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// "Smooth Sprites" filters the sprites of every frame of the world, from the settings the frame
// renders with: the live ones, or the settings panel's copy while the panel is open.
TEST_F(MapLoadGl, SmoothSpritesFiltersTheSpritesOfEachFrameAsTheFramesSettingsSay)
{
    write_archive(sample_world::describe());
    load(sample_world::MAP_NAME);
    Game& g = *game_;
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    AppSettings panel_copy = g.settings;
    struct Case {
        const char* what;
        uint8_t live, in_panel;
        bool panel_open, linear;
    };
    const Case cases[] = {
        {"off", 0, 1, false, false},
        {"on", 1, 0, false, true},
        {"turned on in the open panel", 0, 1, true, true},
        {"turned off in the open panel", 1, 0, true, false},
    };
    for (const Case& c : cases) {
        g.settings.smooth_sprites = c.live;
        panel_copy.smooth_sprites = c.in_panel;
        g.frame.view_settings = c.panel_open ? &panel_copy : &g.settings;
        read_frame_clock(g.frame);
        world_passes(g);
        EXPECT_EQ(g.world.sprites.linear_filter, c.linear) << c.what;
    }
    g.frame.view_settings = &g.settings;
}

// A map with a cloud effect and water reflections on: the water pass draws the clouds
// first, from the camera mirrored in the water, but every cloud is born around the real
// camera point (10 units below it, 3 either way), none around its reflection.
TEST_F(MapLoadGl, CloudsAreBornAroundTheCameraNotItsReflectionInTheWater)
{
    ZothDesc desc = sample_world::describe();
    fixtures::WorldFile rsw; // the sample map's ground under a world of one cloud effect
    rsw.names[0] = "sample.ini";
    rsw.names[1] = "sample.gnd";
    rsw.names[2] = "sample.gat";
    fixtures::WorldEffectRecord clouds;
    clouds.name = "clouds";
    clouds.id = 230;
    rsw.objects.push_back(clouds);
    put(desc, "data\\sample.rsw", fixtures::write_world(rsw));
    write_archive(desc);
    load(sample_world::MAP_NAME);
    Game& g = *game_;
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    ASSERT_EQ(g.settings.sky_reflection, 2) << "water reflections on";
    ASSERT_GE(g.world.cloud_effects.profile(), 0) << log();
    // The water far below, so the mirrored camera point lies 40 units under the real one.
    g.map.map_water.level = g.map.camera.target[1] - 20;
    // Two frames 16 ms apart on the frame's clock, however long they take to draw: the clouds
    // drift by one frame's way only.
    for (int i = 0; i < 2; ++i) {
        g.frame.frame_ticks = 600'000 + 16 * static_cast<uint32_t>(i);
        world_passes(g);
    }
    const float y = g.map.camera.target[1];
    ASSERT_FALSE(g.world.cloud_effects.clouds().empty());
    for (const CloudEffectRenderer::Cloud& c : g.world.cloud_effects.clouds())
        ASSERT_NEAR(c.position[1], y - 10, 3.5f) << "camera point at y " << y;
}

TEST_F(MapLoadGl, TheWaterReflectsOnlyTheSpritesItCanShowAndIsSnapshotOnlyWhenItShows)
{
    write_archive(sample_world::describe());
    Game& g = *game_;
    // Monsters at cells (x, y) in game, two world passes (the first makes the sprite renderer).
    auto frames = [&](std::initializer_list<std::pair<int, int>> cells) {
        KeshNetProbe::set_state(*g.net, IN_GAME);
        uint32_t id = 7100;
        for (const auto& [x, y] : cells) {
            Entity e;
            e.id = ++id;
            e.type = 5;
            e.job = sample_world::MONSTER_CLASS;
            e.x = static_cast<uint16_t>(x);
            e.y = static_cast<uint16_t>(y);
            g.net->world_.entities[e.id] = e;
        }
        for (int i = 0; i < 2; ++i) {
            read_frame_clock(g.frame);
            world_passes(g);
        }
    };
    // The second map's water lies far below its ground: seen from over the ground none shows,
    // nothing is reflected and no snapshot of the scene is taken for it.
    load(sample_world::MAP2_NAME);
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    EXPECT_TRUE(g.map.water_blocks.empty());
    const float distance = g.map.camera.distance;
    g.map.camera.distance = 5; // the eye over the small yard
    frames({{12, 12}});
    float eye[3];
    g.map.camera.get_eye_position(eye);
    ASSERT_TRUE(eye[0] > 0 && eye[0] < 2.0f * static_cast<float>(g.map.ground_w) && eye[2] < 0 &&
                eye[2] > -2.0f * static_cast<float>(g.map.ground_h))
        << eye[0] << "," << eye[2];
    EXPECT_TRUE(g.world.water_on_screen.empty());
    EXPECT_TRUE(g.sprite_lists.refl_sprites.empty());
    EXPECT_EQ(g.world.water.refract_w, 0) << "a refraction snapshot was taken";
    g.map.camera.distance = distance;

    // Over the first map's pond: a monster on its shore and one some way off, both in view.
    teardown_map(g);
    g.net->world_.entities.clear();
    load(sample_world::MAP_NAME);
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    ASSERT_FALSE(g.map.water_blocks.empty());
    constexpr int X0 = sample_world::HOME_X, Y0 = sample_world::HOME_Y; // the middle's corner
    g.map.camera.target[0] = X0 + 24.5f;                                // between the two, the pond to the east
    g.map.camera.target[2] = -(Y0 + 11.5f);
    frames({{X0 + 26, Y0 + 10}, {X0 + 17, Y0 + 12}});
    ASSERT_FALSE(g.world.water_on_screen.empty());
    EXPECT_EQ(g.world.water.refract_w, g.world.post_fx.width) << "the snapshot for the water in view";
    // Both monsters are collected; of the two only the one on the shore is drawn (the own
    // character stands far from the water too).
    const float level = g.map.map_water.level;
    const Camera mirrored = g.map.camera.mirrored(level);
    const int rw = 3 * g.world.post_fx.width / 4, rh = 3 * g.world.post_fx.height / 4;
    auto drawn = [&](float x) {
        const auto r = std::find_if(g.sprite_lists.refl_sprites.begin(), g.sprite_lists.refl_sprites.end(),
                                    [&](const ReflSpr& s) { return s.x == x; });
        EXPECT_NE(r, g.sprite_lists.refl_sprites.end()) << x << " collected";
        if (r == g.sprite_lists.refl_sprites.end())
            return 0;
        const float foot[3] = {r->x, 2.0f * level - r->y, r->z};
        float sx = 0, sy = 0;
        EXPECT_TRUE(world_to_screen(mirrored, foot, static_cast<float>(rw), static_cast<float>(rh), sx, sy));
        return static_cast<int>(
            std::count_if(g.world.refl_quads.begin(), g.world.refl_quads.end(), [&](const SpriteQuad& q) {
                float x0, y0, x1, y1;
                q.bounds(x0, y0, x1, y1);
                return sx >= x0 && sx <= x1;
            }));
    };
    EXPECT_EQ(drawn(X0 + 26.5f), 1) << "on the shore";
    float away[3];
    cell_to_world(g.map.altitude, X0 + 17, Y0 + 12, away[0], away[1], away[2]);
    float ax = 0, ay = 0;
    ASSERT_TRUE(world_to_screen(g.map.camera, away, 320, 240, ax, ay));
    EXPECT_TRUE(ax > 0 && ax < 320 && ay > 0 && ay < 240) << "in view: " << ax << "," << ay;
    EXPECT_EQ(drawn(X0 + 17.5f), 0) << "away from the water";

    // Another player on the shore beside that monster is mirrored too: its body sheet's teal
    // shows in the reflection target's pixels, where none showed before it came.
    const auto teal_in_reflection = [&] {
        const int w = g.world.water.reflect_w, h = g.world.water.reflect_h;
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, g.world.water.reflect_fbo);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        int n = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            n += pixels[i + 1] > pixels[i] + 50 && pixels[i + 2] > pixels[i] + 50 ? 1 : 0;
        return n;
    };
    const int teal_before = teal_in_reflection();
    Entity other;
    other.id = 7300;
    other.type = 0;
    other.job = sample_world::OTHER_PLAYER_JOB;
    other.x = X0 + 26;
    other.y = Y0 + 11;
    g.net->world_.entities[other.id] = other;
    frames({{X0 + 26, Y0 + 10}, {X0 + 17, Y0 + 12}});
    const auto player = std::find_if(g.sprite_lists.refl_sprites.begin(), g.sprite_lists.refl_sprites.end(),
                                     [&](const ReflSpr& r) { return r.z == -(Y0 + 11.5f); });
    ASSERT_NE(player, g.sprite_lists.refl_sprites.end()) << "the other player collected";
    EXPECT_EQ(player->x, X0 + 26.5f);
    EXPECT_GT(teal_in_reflection(), teal_before + 10) << "before: " << teal_before;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The world drawn the cheaper way (the composite cut to the steps in use, the sky only where
// the ground leaves it uncovered, no water reflection without water in view, the terrain's
// triangles in view only) against the reference way, for a table of settings, weathers and
// views: every pixel of the window the same. The reflection and refraction targets are filled
// with magenta (and the nearest depth) before each frame, so a part of either that the cheaper
// way leaves out and the water samples shows. Both ways draw one moment of the frame's clock,
// an hour into the game whatever ran before in this process: what animates (grain, clouds,
// effects, walkers) reads only that, however long the frames take to draw.
TEST_F(MapLoadGl, TheWorldLooksTheSameDrawnTheReferenceWay)
{
    write_archive(sample_world::describe());
    load(sample_world::MAP_NAME);
    Game& g = *game_;
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    const AppSettings defaults = g.settings;
    auto all_off = [](AppSettings& s) {
        s.fxaa = s.vignette = s.low_hp_pulse = s.godrays = s.weather_effects = s.heat_haze = s.underwater_fx = 0;
        s.lightning_flash = s.bloom_enabled = s.chromatic_aberration = s.film_grain = s.edge_outline = 0;
        s.ssao_enabled = s.tilt_shift = s.motion_blur_enabled = 0;
        s.dof_strength = 0;
        s.sky_reflection = 1;
    };
    struct Case {
        const char* name;
        float x, z;  // camera target (world units; the middle's cells from X0, Y0)
        float yaw;   // radians
        float pitch; // radians; 0: the map's
        bool rain;   // else clear weather at noon: sun shadows and light shafts
        void (*settings)(AppSettings&);
    };
    const auto as_they_are = [](AppSettings&) {};
    constexpr float X0 = sample_world::HOME_X, Y0 = sample_world::HOME_Y; // the middle's corner
    // clang-format off
    const Case cases[] = {
        {"the defaults over the pond, clear", X0 + 30.5f, -(Y0 + 10.5f), 0.0f, 0, false, as_they_are},
        {"the defaults over the pond, rain", X0 + 30.5f, -(Y0 + 10.5f), 0.6f, 0, true, as_they_are},
        {"the defaults away from the water", X0 + 12.5f, -(Y0 + 30.5f), 0.0f, 0, false, as_they_are},
        // Across the map to the horizon: the sky, the map's fading edge and the pond's rim.
        {"across the map to the sky", X0 + 20.5f, -(Y0 + 20.5f), 2.5f, -0.12f, false, as_they_are},
        {"across the map in rain", X0 + 20.5f, -(Y0 + 20.5f), -0.5f, -0.12f, true, as_they_are},
        {"classic water", X0 + 30.5f, -(Y0 + 10.5f), -0.4f, 0, false, [](AppSettings& s) { s.water_quality = 0; }},
        {"everything off", X0 + 30.5f, -(Y0 + 10.5f), 0.0f, 0, false, all_off},
        {"everything off, across the map", X0 + 20.5f, -(Y0 + 20.5f), 1.0f, -0.12f, false, all_off},
        {"the sky only, no reflection", X0 + 30.5f, -(Y0 + 10.5f), 0.0f, 0, true, [](AppSettings& s) { s.sky_reflection = 1; }},
    };
    // clang-format on
    const float map_pitch = g.map.camera.pitch, map_pitch_min = g.map.camera.pitch_min;
    const int W = g.renderer.width, H = g.renderer.height;
    auto frame = [&](bool reference, uint32_t ticks, std::chrono::steady_clock::time_point steady) {
        if (g.world.water.reflect_fbo != 0) { // magenta where the frame does not draw
            glBindFramebuffer(GL_FRAMEBUFFER, g.world.water.reflect_fbo);
            glClearColor(1, 0, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        if (g.world.water.refract_fbo != 0) { // and where it does not copy, at the nearest depth
            glBindFramebuffer(GL_FRAMEBUFFER, g.world.water.refract_fbo);
            glClearColor(1, 0, 1, 1);
            glClearDepth(0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glClearDepth(1);
        }
        g.world.draw_mode = reference ? DrawMode::Reference : DrawMode::Normal;
        g.frame.frame_ticks = ticks; // the same moment of the world for both ways
        g.frame.frame_steady = steady;
        world_passes(g);
        std::vector<uint8_t> pixels(static_cast<size_t>(W) * H * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    };
    for (const Case& c : cases) {
        g.settings = defaults;
        c.settings(g.settings);
        prepare_world_programs(g, g.settings); // as applying them does
        WeatherRenderer& weather = g.env.weather;
        weather.auto_cycle = false;
        weather.type = c.rain ? WeatherRenderer::Rain : WeatherRenderer::Clear;
        weather.intensity = weather.target_intensity = 0.8f;
        weather.flash = 0;
        weather.thunder_timer = 1e6f;
        g.env.flash_queue.clear();
        g.env.time_of_day = 12;
        g.map.camera.target[0] = c.x;
        g.map.camera.target[2] = c.z;
        g.map.camera.yaw = c.yaw;
        // A pitch of its own is also the lowest (the map-edge clamp then moves the target only).
        g.map.camera.pitch = c.pitch != 0 ? c.pitch : map_pitch;
        g.map.camera.pitch_min = c.pitch != 0 ? c.pitch : map_pitch_min;
        const uint32_t ticks = 3'600'000 + 1'000 * static_cast<uint32_t>(&c - cases);
        const std::chrono::steady_clock::time_point steady{std::chrono::milliseconds(ticks)};
        frame(false, ticks, steady); // settles the camera and the weather
        const std::vector<uint8_t> reference = frame(true, ticks, steady);
        const std::vector<uint8_t> cheaper = frame(false, ticks, steady);
        size_t differ = 0;
        std::string first;
        for (size_t i = 0; i < reference.size(); ++i)
            if (reference[i] != cheaper[i] && differ++ == 0)
                first = "pixel " + std::to_string(i / 4 % W) + "," + std::to_string(i / 4 / W) + " channel " +
                        std::to_string(i % 4) + ": " + std::to_string(reference[i]) + " against " +
                        std::to_string(cheaper[i]);
        EXPECT_EQ(differ, 0u) << c.name << ": " << first;
    }
    EXPECT_EQ(g.world.programs.stand_ins, 0u) << "every cheaper frame had the program of its own steps";
    g.world.draw_mode = DrawMode::Normal;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The composite and terrain programs a frame can need are built where they become known:
// by the map load, and by the settings panel's frame for the settings it previews (and
// applies). Frames in the states play reaches on the map (noon and night, clear weather and
// rain with lightning, full health, below 35 % and dead) then build none, and none is drawn
// by a stand-in.
TEST_F(MapLoadGl, FramesBuildNoProgramAfterTheMapLoadAndTheSettingsPanel)
{
    write_archive(sample_world::describe());
    load(sample_world::MAP_NAME);
    Game& g = *game_;
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    EXPECT_NE(log().find("composite program(s) built in "), std::string::npos) << log();
    EXPECT_NE(log().find("terrain program(s) built in "), std::string::npos) << log();
    KeshNetProbe::set_state(*g.net, IN_GAME);
    g.net->status_.max_hp = 1000;
    struct State {
        const char* name;
        float hour;
        bool rain;
        float flash;
        int32_t hp;
        bool dead;
        uint32_t steps_on;    // composite steps the frame has on
        uint32_t features_on; // terrain features it has on
    };
    // clang-format off
    const State states[] = {
        {"noon, clear, full health", 12, false, 0, 1000, false, STEP_LIGHT_SHAFTS, GROUND_SUN_SHADOW},
        {"night, clear", 23, false, 0, 1000, false, 0, GROUND_TORCH},
        {"dusk in heavy rain, a flash", 19, true, 0.8f, 1000, false, STEP_LIGHTNING, GROUND_CLOUD_SHADOWS},
        {"a flash at 10 % health", 12, true, 0.8f, 100, false, STEP_LIGHTNING | STEP_LOW_HEALTH, GROUND_CLOUD_SHADOWS},
        {"noon at 30 % health", 12, false, 0, 300, false, STEP_LOW_HEALTH | STEP_LIGHT_SHAFTS, 0},
        {"dead at night in the rain", 23, true, 0.5f, 0, true, STEP_DEATH | STEP_LIGHTNING, GROUND_TORCH},
    };
    // clang-format on
    ProgramCache& programs = g.world.programs;
    auto play = [&](const char* settings) {
        const uint32_t compiles = programs.compiles;
        for (const State& st : states) {
            WeatherRenderer& w = g.env.weather;
            w.auto_cycle = false;
            w.type = st.rain ? WeatherRenderer::Rain : WeatherRenderer::Clear;
            w.intensity = w.target_intensity = st.rain ? 0.8f : 0.0f;
            w.flash = st.flash;
            w.flash_count = 0;
            w.thunder_timer = 1e6f;
            g.env.flash_queue.clear();
            g.env.time_of_day = st.hour;
            g.net->status_.hp = st.hp;
            g.frame.player_dead = st.dead ? 1 : 0;
            read_frame_clock(g.frame);
            world_passes(g);
            ASSERT_NE(g.world.post_fx.last_composite, nullptr);
            ASSERT_NE(g.world.ground.last_drawn, nullptr);
            EXPECT_EQ(g.world.post_fx.last_composite->switches & st.steps_on, st.steps_on)
                << settings << ": " << st.name;
            EXPECT_EQ(g.world.ground.last_drawn->features & st.features_on, st.features_on)
                << settings << ": " << st.name;
            EXPECT_EQ(programs.compiles, compiles) << settings << ": " << st.name << " built a program";
            EXPECT_EQ(programs.stand_ins, 0u) << settings << ": " << st.name << "\n" << log();
        }
    };
    play("the settings at the load");

    // The panel open with other effects: its frame builds what its copy needs.
    {
        test_support::GuiHarness gui(320, 240);
        open_settings_panel(g);
        AppSettings& copy = g.hud.settings_panel.working;
        copy.chromatic_aberration = copy.vignette = copy.film_grain = 1;
        const uint32_t before = programs.compiles;
        gui.frame([&] { run_settings_panel(g); });
        EXPECT_GT(programs.compiles, before) << "the preview's programs";
        g.frame.view_settings = &copy;
        play("previewed");
        const uint32_t lens = STEP_CHROMATIC | STEP_VIGNETTE | STEP_GRAIN;
        EXPECT_EQ(g.world.post_fx.last_composite->switches & lens, lens);
        cancel_settings_panel(g);
        g.frame.view_settings = &g.settings;
    }
    play("back to the settings at the load");
    g.frame.player_dead = 0;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MapLoadGl, AMapWithoutAWalkGridHasNoneAfterOneWithAGrid)
{
    ZothDesc desc = sample_world::describe();
    copy_map(desc, "sample", "bare");
    drop(desc, "data\\bare.gat");
    write_archive(desc);
    load("sample");
    Game& g = *game_;
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    ASSERT_EQ(g.net->altitude_, &g.map.altitude);

    teardown_map(g);
    EXPECT_EQ(g.net->altitude_, nullptr) << "the teardown clears the client's pointer";
    load("bare");
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    EXPECT_EQ(g.map.altitude.width, 0);
    EXPECT_TRUE(g.map.altitude.cells.empty());
    EXPECT_EQ(g.net->altitude_, nullptr);
    EXPECT_EQ(g.map.minimap_texture, 0u);
}

TEST_F(MapLoadGl, AModelThatCannotBeReadReturnsToLoginAndLeavesNothingBehind)
{
    ZothDesc desc = sample_world::describe();
    put(desc, "data\\sample.rsw", crates_and_brook_world());
    put(desc, "data\\wav\\brook.wav", test_support::wav_bytes(test_support::sine(440, 0.2, 0.5f, 22050), 1, 22050));
    put(desc, "data\\model\\sample\\crate.rsm", {'Z', 'O', 'S', 'M', 1, 4, 0, 0}); // cut short
    write_archive(desc);
    Game& g = *game_;
    ASSERT_TRUE(load_game_data(g.archives, g.data, tbx::shared_key(g.pack_key_material), {}));
    const std::set<std::pair<int, unsigned>> before = live_gl_objects();
    const size_t sounds_before = g.sfx.map_sound_count();

    load("sample");
    EXPECT_EQ(g.frame.app_state, LOGIN);
    EXPECT_EQ(g.frame.status_text, "Failed to load map \xE2\x80\x94 check keshClient.log");
    EXPECT_TRUE(g.frame.login_error_pending);
    EXPECT_FALSE(g.map.map_ready);
    EXPECT_EQ(g.net, nullptr) << "the connection is closed with the failed load";
    EXPECT_NE(log().find("Load error: "), std::string::npos) << log();
    EXPECT_EQ(g.sfx.map_sound_count(), sounds_before);
    EXPECT_TRUE(g.map.map_sounds.empty());
    EXPECT_TRUE(g.map.ground_textures.empty());
    EXPECT_EQ(g.map.lightmap_texture, 0u);
    const std::set<std::pair<int, unsigned>> after = live_gl_objects();
    std::string left;
    for (const auto& [kind, name] : after)
        if (!before.count({kind, name}))
            left += " " + std::to_string(kind) + ":" + std::to_string(name);
    EXPECT_EQ(left, "") << "GL objects (kind:name) the failed load left behind";
}

TEST_F(MapLoadGl, MissingGroundOrWorldFilesFailTheLoadWithTheirLogLines)
{
    ZothDesc desc = sample_world::describe();
    copy_map(desc, "sample", "nognd");
    drop(desc, "data\\nognd.gnd");
    copy_map(desc, "sample", "broken");
    put(desc, "data\\broken.gnd", {'Z', 'O', 'G', 'N', 1, 7});
    write_archive(desc);
    Game& g = *game_;
    load("nognd");
    EXPECT_EQ(g.frame.app_state, LOGIN);
    EXPECT_NE(log().find("GND not found: data\\nognd.gnd\n"), std::string::npos) << log();
    load("broken");
    EXPECT_EQ(g.frame.app_state, LOGIN);
    EXPECT_NE(log().find("Load error: "), std::string::npos) << log();
}

TEST_F(MapLoadGl, AServerWarpTearsDownLoadsTheSecondMapAndAcknowledgesIt)
{
    write_archive(sample_world::describe());
    std::vector<std::string> reports;
    LocalServer server([&](const std::string& line) { reports.push_back(line); });
    std::string error;
    ASSERT_TRUE(server.start(0, &error)) << error;
    Game& g = *game_;
    ASSERT_NO_FATAL_FAILURE(enter_through(server));
    KeshNet& net = *g.net;
    ASSERT_EQ(g.map.map_name, "sample");

    auto count = [&](const std::string& start) {
        return std::count_if(reports.begin(), reports.end(),
                             [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    warp_to_second_map(server);
    ASSERT_EQ(g.frame.app_state, LOADING);
    EXPECT_FALSE(g.map.map_ready) << "torn down before the reload";
    EXPECT_EQ(g.net->altitude_, nullptr);
    EXPECT_EQ(count("0x007D map loaded map=sample2"), 0) << "not acknowledged before the load";
    for (int i = 0; i < 3; ++i)
        loading_phase(g);
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    EXPECT_EQ(g.map.map_name, "sample2");
    EXPECT_EQ(g.map.altitude.width, sample_world::MAP2_WIDTH);
    EXPECT_EQ(g.net->altitude_, &g.map.altitude);
    EXPECT_EQ(g.map.map_title, "Sample Yard");
    ASSERT_TRUE(pump(net, server, [&] { return count("0x007D map loaded map=sample2") == 1; }))
        << testing::PrintToString(reports);
    EXPECT_NE(log().find("Map change: tearing down renderers, reloading 'sample2'\n"), std::string::npos);
}

TEST_F(MapLoadGl, AWarpDuringAGroundSkillChaseArrivesStandingAndForgetsTheEffects)
{
    write_archive(sample_world::describe());
    LocalServer server([](const std::string&) {});
    std::string error;
    ASSERT_TRUE(server.start(0, &error)) << error;
    Game& g = *game_;
    ASSERT_NO_FATAL_FAILURE(enter_through(server));
    // Out of reach of a ground cell: the chase walks there and casts on arrival. The left
    // button is down on a monster, the stylist is up, effects stand on units and frozen entities.
    WalkingFrame& w = g.walking.frame;
    w.chase_mode = CHASE_GROUND;
    w.chase_skill_id = 83;
    w.chase_ground_x = 35;
    w.chase_ground_y = 35;
    w.chase_skill_range = 9;
    w.left_held = 1;
    w.attack_press_target = 110000001;
    g.own.own_attack_target = 110000001;
    g.npc_ui.stylist.stylist_open = true;
    g.entity_state.unit_effects[5] = AttachedEffect{7, 0};
    g.entity_state.freeze_effects[110000002] = AttachedEffect{0, 8};

    warp_to_second_map(server);
    ASSERT_EQ(g.frame.app_state, LOADING);
    EXPECT_EQ(w.chase_mode, CHASE_NONE);
    EXPECT_EQ(w.left_held, 0);
    EXPECT_EQ(w.attack_press_target, 0u);
    EXPECT_EQ(g.own.own_attack_target, 0u);
    EXPECT_FALSE(g.npc_ui.stylist.stylist_open);
    EXPECT_TRUE(g.entity_state.unit_effects.empty());
    EXPECT_TRUE(g.entity_state.freeze_effects.empty());
}

TEST_F(MapLoadGl, AReloadOfTheSameMapForgetsTheEffectsAndKeepsTheGlObjectsItHad)
{
    write_archive(sample_world::describe());
    load(sample_world::MAP_NAME);
    Game& g = *game_;
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    const GlCensus loaded = gl_census();
    const size_t meshes = g.world.models.meshes.size();
    ASSERT_GT(meshes, 0u);

    // A teardown and the same map again (a warp to the map the player is on, a logout and
    // a login): the handles of the last load's effects are gone with their effects.
    g.entity_state.unit_effects[5] = AttachedEffect{7, 0};
    g.entity_state.freeze_effects[110000002] = AttachedEffect{0, 8};
    g.walking.frame.chase_mode = CHASE_ATTACK;
    g.walking.frame.chase_target_id = 110000001;
    teardown_map(g);
    EXPECT_TRUE(g.entity_state.unit_effects.empty());
    EXPECT_TRUE(g.entity_state.freeze_effects.empty());
    EXPECT_EQ(g.walking.frame.chase_mode, CHASE_NONE) << "no chase outlives its map";
    load(sample_world::MAP_NAME);
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    EXPECT_EQ(g.world.models.meshes.size(), meshes) << "the last load's models are not drawn twice";
    GlCensus now = gl_census();
    EXPECT_EQ(now.textures, loaded.textures);
    EXPECT_EQ(now.buffers, loaded.buffers);

    // A load over a map that was never torn down leaks none of its textures or meshes either.
    load(sample_world::MAP_NAME);
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    EXPECT_EQ(g.world.models.meshes.size(), meshes);
    now = gl_census();
    EXPECT_EQ(now.textures, loaded.textures);
    EXPECT_EQ(now.buffers, loaded.buffers);
    EXPECT_NE(log().find("[Resources] map loaded: gl textures=" + std::to_string(loaded.textures) +
                         " buffers=" + std::to_string(loaded.buffers) + ", model meshes=" + std::to_string(meshes)),
              std::string::npos)
        << log();
}

TEST_F(MapLoadGl, TheBrookIsHeardNearTheListenerAndFallsSilentBeyondItsRange)
{
    write_archive(sample_world::describe());
    load(sample_world::MAP_NAME);
    Game& g = *game_;
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    ASSERT_EQ(g.map.map_sounds.size(), 1u);
    ASSERT_GE(g.map.map_sounds[0].handle, 0) << log();
    KeshNetProbe::set_state(*g.net, IN_GAME);
    audio::AudioEngine& engine = *g.sfx.engine();
    const auto heard = [&] { return amplitude_at(channel(render(engine, 0.1), 0), sample_world::BROOK_HZ); };
    EXPECT_LT(heard(), 0.001) << "a map sound starts silent";

    // The frame's loop head sets its volume from the listener's ground distance.
    const auto level_at = [&](float x, float y) {
        g.walking.sp_x = x;
        g.walking.sp_y = y;
        audio_loop_head(g);
        render(engine, 0.05); // past the volume change
        return heard();
    };
    const double near = level_at(sample_world::BROOK_X, sample_world::BROOK_Y + 1);
    const double halfway = level_at(sample_world::BROOK_X - 10, sample_world::BROOK_Y + 1);
    const double beyond = level_at(sample_world::HOME_X + 5, sample_world::HOME_Y + 35);
    EXPECT_GT(near, 0.05);
    EXPECT_GT(halfway, 0.005);
    EXPECT_LT(halfway, near * 0.5) << "(1 - d / range)^2 of the volume";
    EXPECT_LT(beyond, 0.001);
}

TEST_F(MapLoadGl, TheServersRouteRequestLaysATrailToThePortalThatFollowsThePlayer)
{
    write_archive(sample_world::describe());
    load(sample_world::MAP_NAME);
    Game& g = *game_;
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    KeshNet& net = *g.net;
    KeshNetProbe::set_state(net, IN_GAME);

    // The navigation request 0x08E2: a cell of the second map.
    std::vector<uint8_t> request(5 + 16 + 6, 0); // id, 3 bytes, the map's name in 16, (x, y), monster
    request[0] = 0xE2;
    request[1] = 0x08;
    const std::string map = sample_world::MAP2_NAME;
    std::copy_n(map.begin(), std::min<size_t>(map.size(), 16), request.begin() + 5);
    request[21] = 4; // (4, 5), no monster
    request[23] = 5;
    KeshNetProbe::rx(net) = request;
    KeshNetProbe::process_map(net);
    ASSERT_TRUE(net.cues_.nav_active);

    // Right after the poll the route is planned over the portal and its trail laid from the
    // player at the spawn cell to the portal 15 cells west: 16 cells of 6 vertices.
    walking_after_poll(g);
    EXPECT_FALSE(net.cues_.nav_active) << "taken";
    EXPECT_EQ(g.data.navigation.state, Navigation::CROSS_MAP);
    EXPECT_NE(log().find("[Nav] Route has 1 portal steps\n"), std::string::npos) << log();
    EXPECT_EQ(g.world.nav_trail.vertex_count, 16 * 6);

    // The player walks toward the portal: the trail is laid again from where they stand.
    net.walk_.pos_x = sample_world::WARP_X + 7;
    walking_after_poll(g);
    EXPECT_EQ(g.world.nav_trail.vertex_count, 8 * 6);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MapLoadGl, AnEffectPictureThatFailedIsAskedForAgainOnTheNextMap)
{
    ZothDesc desc = sample_world::describe();
    drop(desc, "data\\texture\\effect\\ring_blue.tga");
    write_archive(desc);
    Game& g = *game_;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A skill flash on the map asks for the ring picture; counted by its one line a failure.
    auto flash = [&](uint32_t now) {
        g.world.effects.spawn_skill_flash(0, 0, 0);
        g.world.effects.render(identity, identity, now);
        g.world.effects.render(identity, identity, now + 16);
    };
    auto misses = [&] {
        const std::string text = log();
        size_t n = 0;
        for (size_t at = text.find("ring_blue.tga not in ZOTH"); at != std::string::npos;
             at = text.find("ring_blue.tga not in ZOTH", at + 1))
            ++n;
        return n;
    };
    load(sample_world::MAP_NAME);
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    flash(1000);
    flash(2000);
    EXPECT_EQ(misses(), 1u) << "not asked for again on the same map";
    teardown_map(g);
    load(sample_world::MAP_NAME);
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    flash(3000);
    EXPECT_EQ(misses(), 2u) << "asked for again on the next map";
}

TEST_F(MapLoadGl, AMapWithoutCloudObjectsTakesItsCloudsFromTheMapNameTable)
{
    ZothDesc desc = sample_world::describe(); // its world has no effect objects
    copy_map(desc, "sample", "yuno");
    write_archive(desc);
    Game& g = *game_;
    load("yuno");
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    EXPECT_EQ(g.world.cloud_effects.profile(), 1) << "the table's effect 230";
    EXPECT_NE(log().find("[CloudEffect] map 'yuno' matched table"), std::string::npos) << log();
    load(sample_world::MAP_NAME);
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    EXPECT_EQ(g.world.cloud_effects.profile(), -1) << "neither objects nor a table row";
}

// With "Sky & Reflections" off the animated loading backdrop is drawn where the sky would be:
// seen past the edge of a sky map without clouds (whose view is not kept on the ground), the
// picture with the backdrop's program differs from the one without it nearly everywhere.
TEST_F(MapLoadGl, WithSkyAndReflectionsOffTheLoadingBackdropStandsBehindTheWorld)
{
    ZothDesc desc = sample_world::describe();
    copy_map(desc, "sample", "gonryun");
    write_archive(desc);
    Game& g = *game_;
    g.settings.sky_reflection = 0;
    g.settings.weather_effects = 0;
    g.settings.fog_multiplier = 0; // the fog would veil whatever lies behind the world
    load("gonryun");
    ASSERT_EQ(g.frame.app_state, RENDERING) << log();
    ASSERT_TRUE(g.map.map_is_sky);
    auto picture = [&] {
        g.map.camera.target[0] = -400.0f; // far off the map: no ground in view
        g.map.camera.target[2] = 400.0f;
        return world_picture();
    };
    const std::vector<uint8_t> cleared = picture(); // the backdrop has no program yet
    g.login_bg.init();
    const std::vector<uint8_t> backdrop = picture();
    g.login_bg.shutdown();
    // The cleared scene is one colour; the backdrop's bluish haze covers the picture.
    size_t changed = 0;
    for (size_t i = 0; i < cleared.size(); i += 4)
        changed += std::abs(backdrop[i + 2] - cleared[i + 2]) >= 3 ? 1 : 0;
    EXPECT_GT(changed, cleared.size() / 4 * 9 / 10) << "pixels of the backdrop";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Start-up found no game data; once it is there, the loader's retry in character select hands
// out what start-up would have: the ground-skill area picture and the indoor map table.
TEST_F(MapLoadGl, TheCharacterSelectRetryOfTheGameDataHandsOutTheWorldsAssets)
{
    Game& g = *game_;
    WeatherRenderer::set_indoor_table({}); // the table of an earlier load in this process
    resolve_archive_paths(g.archives, [this](const char* name) { return dir_.path().string() + "/" + name; });
    g.frame.app_state = CHAR_SELECT;
    follow_connection(g);
    ASSERT_FALSE(g.data.game_data_loaded) << "no archive yet";

    write_archive(sample_world::describe());
    g.frame.data_retry_ticks = 0; // the next frame tries again
    follow_connection(g);
    ASSERT_TRUE(g.data.game_data_loaded) << log();
    EXPECT_NE(g.world.aoe_indicator.texture, 0u);
    EXPECT_EQ(WeatherRenderer::classify_biome("sample_in"), WeatherRenderer::Indoor);
}

} // namespace
