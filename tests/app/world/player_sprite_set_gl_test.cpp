// The own character's equipment with a GL context: the map load's sprite set takes the weapon,
// its trail, the shield and the garment of the look from the archives, and the own character's
// frame draws them beside the body; when the look changes the frame loads the new ones in their
// place, a look with the same ids loads nothing again, and a look without them leaves the body
// alone. The fixture sprites are made here: each part a square of its own colour in its own place
// around the body (read back from an offscreen framebuffer). The load's traces of the body's
// and the head's frames are written to the log file alone.
#include "app/game.h"
#include "app/world/own_character.h"
#include "app/world/player_sprites.h"
#include "app/world/world_passes.h"
#include "app/world/world_points.h"
#include "appearance/cp949_words.h"
#include "appearance/player_paths.h"
#include "appearance/sprite_names.h"
#include "appearance/weapon_paths.h"
#include "fixtures/sprite_writer.h"
#include "fixtures/zoth_writer.h"
#include "support/gl_context.h"
#include "support/kesh_net_probe.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int W = 320, H = 240;
using Rgb = std::array<uint8_t, 3>;

// A sheet of one 16 x 16 frame in one colour.
std::vector<uint8_t> square_spr(Rgb colour)
{
    fixtures::SprFile spr;
    spr.indexed.emplace_back(16, 16, std::vector<uint8_t>(256, 1));
    spr.palette = fixtures::make_palette({{1, colour}});
    return fixtures::write_spr(spr);
}

// Actions enough for every pose (13 groups of 8 directions), each one frame whose layer lies
// at (x, y) from the foot point, with an anchor where the parts meet.
std::vector<uint8_t> placed_act(int x, int y)
{
    fixtures::ActFile act;
    for (int a = 0; a < 13 * 8; ++a) {
        fixtures::ActFileFrame frame;
        frame.layers.push_back(fixtures::ActFileLayer{.x = x, .y = y});
        frame.anchors.push_back({0, 0});
        act.actions.push_back(fixtures::ActFileAction{{frame}});
    }
    return fixtures::write_act(act);
}

// One equipment part: where its files lie (without the extension), its colour and its place.
struct Part {
    const char* what;
    std::string path;
    Rgb colour;
    int x, y;
};

void add_files(fixtures::ZothDesc& desc, const std::string& path, Rgb colour, int x, int y)
{
    desc.files.push_back({.name = path + ".spr", .content = square_spr(colour)});
    desc.files.push_back({.name = path + ".act", .content = placed_act(x, y)});
}

// Whether the picture holds a patch of the colour (a few pixels within a small distance).
bool shows(const std::vector<uint8_t>& pixels, Rgb colour)
{
    int n = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
        if (std::abs(pixels[i] - colour[0]) < 30 && std::abs(pixels[i + 1] - colour[1]) < 30 &&
            std::abs(pixels[i + 2] - colour[2]) < 30)
            ++n;
    return n >= 4;
}

// The first garment view id from `from` on that has a sprite path for the job.
uint16_t garment_from(uint16_t from, uint16_t job, uint8_t sex)
{
    for (uint16_t id = from; id < 1000; ++id)
        if (!robe_path(id, job, sex).empty())
            return id;
    return 0;
}

// A game in play on the map "test" with the archive of `desc` written into `dir`, its own
// character of that job and sex (the network client in game, no map drawn yet).
std::unique_ptr<Game> game_with(const fixtures::ZothDesc& desc, const test_support::TempDir& dir, uint16_t job,
                                uint8_t sex)
{
    fixtures::write_zoth(dir.path() / "data.zoth", desc);
    auto game = std::make_unique<Game>();
    game->archives.zoth_base.load(dir.path() / "data.zoth");
    game->renderer.width = W;
    game->renderer.height = H;
    game->net = std::make_unique<KeshNet>();
    KeshNetProbe::set_state(*game->net, IN_GAME);
    game->net->character_.job = job;
    game->net->account_.sex = sex;
    game->net->character_.map_name = "test";
    return game;
}

TEST(PlayerSpriteSetGl, EquipmentIsLoadedDrawnReplacedKeptAndTakenOff)
{
    test_support::GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    test_support::Framebuffer fb(W, H);
    test_support::TempDir dir;
    test_support::LogCapture log;

    const uint16_t job = 0;
    const uint8_t sex = 1;
    const uint16_t garment1 = garment_from(1, job, sex);
    const uint16_t garment2 = garment_from(garment1 + 1, job, sex);
    ASSERT_NE(garment1, 0);
    ASSERT_NE(garment2, 0);
    const std::string trail = std::string("_") + cp949::TRAIL;
    const auto first = [](const std::vector<std::string>& candidates) {
        return candidates.empty() ? std::string() : candidates.front();
    };
    // Two looks: weapon 1, shield 1 and the first garment; weapon 2, shield 2 and the second.
    // Each part of a look has its own colour: where a part is missing its colour is too.
    const Part look1[] = {
        {"weapon", first(weapon_sprite_paths(1, job, sex)), {255, 0, 0}, -40, -8},
        {"trail", first(weapon_sprite_paths(1, job, sex)) + trail, {255, 255, 0}, 0, 30},
        {"shield", first(shield_sprite_paths(1, job, sex)), {0, 0, 255}, 40, -8},
        {"garment", robe_path(garment1, job, sex), {0, 255, 0}, 0, -48},
    };
    const Part look2[] = {
        {"weapon", first(weapon_sprite_paths(2, job, sex)), {255, 0, 255}, -40, -8},
        {"trail", first(weapon_sprite_paths(2, job, sex)) + trail, {255, 255, 255}, 0, 30},
        {"shield", first(shield_sprite_paths(2, job, sex)), {0, 255, 255}, 40, -8},
        {"garment", robe_path(garment2, job, sex), {255, 128, 0}, 0, -48},
    };
    const Rgb body_colour = {120, 120, 120};
    fixtures::ZothDesc desc;
    add_files(desc, player_body_path(job, sex), body_colour, 0, -8);
    for (const Part* look : {look1, look2})
        for (size_t i = 0; i < 4; ++i) {
            ASSERT_FALSE(look[i].path.empty() || look[i].path == trail) << look[i].what;
            add_files(desc, look[i].path, look[i].colour, look[i].x, look[i].y);
        }
    ASSERT_NE(look1[0].path, look2[0].path);

    const std::unique_ptr<Game> game = game_with(desc, dir, job, sex);
    Game& g = *game;
    g.frame.app_state = RENDERING;
    g.map.map_ready = 1;
    g.map.altitude.width = g.map.altitude.height = 20;
    g.map.altitude.cells.resize(400);
    g.walking.sp_x = g.walking.sp_y = 10;
    cell_to_world(g.map.altitude, 10, 10, g.map.camera.target[0], g.map.camera.target[1], g.map.camera.target[2]);
    g.map.camera.distance = 60;
    g.map.camera.aspect = static_cast<float>(W) / static_cast<float>(H);
    KeshNet& net = *g.net;
    const auto wear = [&](uint32_t weapon, uint32_t shield, uint16_t garment) {
        net.character_.weapon = weapon;
        net.character_.shield = shield;
        net.character_.robe = garment;
    };
    PlayerSpriteSet& set = g.own_sprites;
    HatSprite* const holders[] = {&set.weapon_sprite, &set.weapon_slash_sprite, &set.shield_sprite, &set.robe_sprite};

    // One frame of the own character in an attack (the trail shows only then), read back.
    uint32_t ticks = 1000;
    const auto picture = [&] {
        ticks += 16;
        g.frame.prev_frame_ticks = g.frame.frame_ticks;
        g.frame.frame_ticks = ticks;
        g.own.own_attack_ms = ticks;
        g.own.own_attack_motion_ms = 400;
        fb.bind();
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw_own_character(g);
        std::vector<uint8_t> pixels(static_cast<size_t>(W) * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    };
    // What the frame shows of each part of a look.
    const auto expect_look = [&](const std::vector<uint8_t>& pixels, const Part* look, bool shown, const char* when) {
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(shows(pixels, look[i].colour), shown) << when << ": the " << look[i].what;
    };

    // The map load: every part of the first look is loaded and drawn beside the body.
    wear(1, 1, garment1);
    load_player_sprite_set(g);
    ASSERT_EQ(set.sprite_renderer_ready, 1) << log.text();
    for (HatSprite* h : holders) {
        EXPECT_TRUE(h->loaded) << log.text();
        ASSERT_EQ(h->frames.size(), 1u);
        EXPECT_NE(h->frames[0].texture, 0u);
    }
    EXPECT_TRUE(log.contains("Weapon 1 loaded: 1 frames, 104 actions (" + look1[0].path + ")\n")) << log.text();
    EXPECT_TRUE(log.contains("Shield 1 loaded: 1 frames, 104 actions (" + look1[2].path + ")\n")) << log.text();
    std::vector<uint8_t> pixels = picture();
    ASSERT_EQ(g.own.own_on_screen, 1);
    EXPECT_TRUE(shows(pixels, body_colour));
    expect_look(pixels, look1, true, "after the map load");
    expect_look(pixels, look2, false, "after the map load");

    // The server reports other equipment: the next frame loads it in place of the first.
    wear(2, 2, garment2);
    pixels = picture();
    for (HatSprite* h : holders)
        EXPECT_TRUE(h->loaded);
    EXPECT_EQ(set.loaded_weapon_id, 2u);
    EXPECT_EQ(set.loaded_shield_id, 2u);
    EXPECT_EQ(set.loaded_robe_id, garment2);
    EXPECT_TRUE(
        log.contains("Weapon 2 hot-loaded: 1 spr frames (1 indexed), 104 actions, ACT v2.5 (" + look2[0].path + ")\n"))
        << log.text();
    EXPECT_TRUE(log.contains("Shield 2 hot-loaded: 1 spr frames, 104 actions (" + look2[2].path + ")\n")) << log.text();
    EXPECT_TRUE(log.contains("Robe " + std::to_string(garment2) + " hot-loaded: 1 spr frames, 104 actions (" +
                             look2[3].path + ")\n"))
        << log.text();
    expect_look(pixels, look2, true, "after the change");
    expect_look(pixels, look1, false, "after the change");

    // The same ids again: nothing is loaded anew, the same textures draw.
    GLuint textures[4];
    for (size_t i = 0; i < 4; ++i)
        textures[i] = holders[i]->frames[0].texture;
    const size_t lines = log.text().size();
    wear(2, 2, garment2);
    pixels = picture();
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(holders[i]->frames.empty() ? 0u : holders[i]->frames[0].texture, textures[i]) << look2[i].what;
    EXPECT_EQ(log.text().substr(lines).find("loaded"), std::string::npos) << log.text().substr(lines);
    expect_look(pixels, look2, true, "with the same ids");

    // All taken off: the parts are released and only the body is drawn.
    wear(0, 0, 0);
    pixels = picture();
    for (HatSprite* h : holders) {
        EXPECT_FALSE(h->loaded);
        EXPECT_TRUE(h->frames.empty());
    }
    for (GLuint t : textures)
        EXPECT_FALSE(glIsTexture(t)) << "texture " << t << " kept";
    EXPECT_TRUE(shows(pixels, body_colour));
    expect_look(pixels, look1, false, "with nothing worn");
    expect_look(pixels, look2, false, "with nothing worn");

    release_player_sprite_set(set);
    g.world.sprites.shutdown();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The map load's traces of the body's and the head's frames (the first action's frames, their
// anchors and layers, the body's textures) go to the log file alone; the terminal gets the
// lines that say what loaded.
TEST(PlayerSpriteSetGl, TheSpritesFrameTracesStayInTheLogFile)
{
    test_support::GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    test_support::TempDir dir;
    const uint16_t job = 0, hair = 2;
    const uint8_t sex = 1;
    fixtures::ZothDesc desc;
    add_files(desc, player_body_path(job, sex), {120, 120, 120}, 0, -8);
    add_files(desc, player_head_path(hair, sex), {90, 60, 30}, 0, -30);
    const std::unique_ptr<Game> game = game_with(desc, dir, job, sex);
    Game& g = *game;
    g.net->character_.hair_style = hair;

    std::string file;
    testing::internal::CaptureStderr();
    {
        test_support::LogCapture log;
        load_player_sprite_set(g);
        file = log.text();
    }
    const std::string terminal = testing::internal::GetCapturedStderr();
    ASSERT_EQ(g.own_sprites.sprite_renderer_ready, 1) << file;
    ASSERT_EQ(g.own_sprites.head_loaded, 1) << file;
    struct Line {
        const char* text;
        bool terminal;
    };
    // clang-format off
    const Line lines[] = {
        {"Sprite: loaded 1 frames, 104 actions (job=0 sex=1)\n", true},
        {"Body action[0]: 1 frames, delay=", false},
        {"  frame[0] anchor: x=0 y=0\n", false},
        {"    layer[0] spr=0 pos=(0,-8) scale=(1.00,1.00)\n", false},
        {"Body tex[0] 16x16 v_feet=", false},
        {"Head sprite: loaded 1 frames, 104 actions (hair=2 sex=1)\n", true},
        {"Head action[0]: 1 frames, delay=", false},
        {"  head frame[0] anchor: x=0 y=0\n", false},
        {"  head frame[0] layer[0] pos=(0,-30) spr=0\n", false},
    };
    // clang-format on
    for (const Line& line : lines) {
        EXPECT_NE(file.find(line.text), std::string::npos) << line.text << " not in the log file:\n" << file;
        EXPECT_EQ(terminal.find(line.text) != std::string::npos, line.terminal)
            << line.text << (line.terminal ? " not" : "") << " on the terminal:\n"
            << terminal;
    }
    release_player_sprite_set(g.own_sprites);
    g.world.sprites.shutdown();
}

} // namespace
