// The client's own effects on the sample map: a warp portal's rings, drawn with the sample
// world's ring picture (a TGA), rise where the client's projection puts the portal. Then the two
// skills the server teaches outside the tree, typed in the chat line (left open after each): a
// reed arrow ("@aim 46") shot at a monster flies the sample world's arrow sprite from the player
// to it, and a rally ("@aim 5", used at once) flashes at the player's feet.
#include "e2e_support.h"
#include "play_support.h"

#include "local_server.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using namespace e2e;
using EffectsEndToEnd = Flow;

// Pixels of a ring: the rings add their picture's pale blue times (0.5, 0.5, 1), so blue
// stands well above red and green, which no ground, crate or sprite of the map shows.
bool ring_blue(const uint8_t* p) { return p[2] > p[0] + 50 && p[2] > p[1] + 15; }

// Ring pixels within a box of half-size `half` around (cx, cy).
int ring_pixels(const ImageData& image, float cx, float cy, int half)
{
    int n = 0;
    const int x0 = std::max(0, static_cast<int>(cx) - half), x1 = std::min(image.width, static_cast<int>(cx) + half);
    const int y0 = std::max(0, static_cast<int>(cy) - half), y1 = std::min(image.height, static_cast<int>(cy) + half);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += ring_blue(image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4) ? 1 : 0;
    return n;
}

TEST_F(EffectsEndToEnd, APortalsRingsRiseWhereThePortalStandsAnArrowFliesAndARallyFlashes)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start_on_map()) << why;
    // A clear sky: no rain tints the ground blue.
    server.with_server([](LocalServer& s) { s.send_weather(0, 0); });
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0b68 WEATHER type=0 int=0.00"); })) << install.log();
    ASSERT_TRUE(client.frames(1)) << install.log();
    ImageData image = client.last_screenshot();

    // The map's own portal lies in the corner of the view the map's edge holds the camera
    // to; a second one stands on the path six steps from the player, clear of the player
    // and of the interface.
    const int cell_x = sample_world::SPAWN_X - 6, cell_y = sample_world::SPAWN_Y;
    float px = 0, py = 0;
    ASSERT_TRUE(sample_map_on_screen(sample_world::SPAWN_X, sample_world::SPAWN_Y, cell_x, cell_y, image.width,
                                     image.height, px, py));
    ASSERT_TRUE(px > 300 && px < image.width - 300 && py > 80 && py < image.height - 80)
        << "the portal at (" << px << ", " << py << ") is well inside the view";
    EXPECT_EQ(ring_pixels(image, px, py, 70), 0) << "no portal there yet: " << client.last_screenshot_path();
    server.with_server(
        [&](LocalServer& s) { s.show_portal(static_cast<uint16_t>(cell_x), static_cast<uint16_t>(cell_y)); });
    ASSERT_TRUE(wait_for([&] { return server.has("portal shown"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("[Effects] loaded ring_blue.tga (32x32)"); })) << install.log();

    // The rings grow, fade and start again every 4 s; a frame shows some of them around
    // the portal, and the same box on the other side of the screen shows none.
    int near = 0;
    const bool shown = wait_for([&] {
        if (!client.frames(1))
            return false;
        image = client.last_screenshot();
        near = ring_pixels(image, px, py, 70);
        return near > 300;
    });
    EXPECT_TRUE(shown) << near << " ring pixels around (" << px << ", " << py << ") in "
                       << client.last_screenshot_path() << "\n"
                       << install.log();
    EXPECT_LT(ring_pixels(image, static_cast<float>(image.width) - px, py, 70), 10) << client.last_screenshot_path();
    EXPECT_EQ(install.log().find("ring_blue.tga not in ZOTH"), std::string::npos);

    // The reed arrow, aimed at the first monster (held on its spot): cast, it strikes with the
    // skill's damage, and the client flies the arrow's sprite from the player.
    ASSERT_TRUE(say(client, "@aim 46 1", true)) << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("[AIM] skill=46 lv=1 entity targeting on"); })) << install.log();
    const sample_world::Cell first = sample_world::MONSTER_SPOTS[0];
    ASSERT_TRUE(click_monster_on(client, {first.x, first.y})) << client.last_screenshot_path();
    ASSERT_TRUE(wait_for([&] { return server.has("skill used skill=46 lv=1 target="); }))
        << server.all() << install.log();
    const std::string launch =
        std::string("[Projectile] skill=46 eff_id=-1 str=(null) spr=") + sample_world::ARROW_SPRITE;
    const std::string result = "[Projectile] result: pid=";
    const auto result_at = [&](const std::string& log) {
        const size_t at = log.find(launch);
        return at == std::string::npos ? at : log.find(result, at);
    };
    ASSERT_TRUE(wait_for([&] { return result_at(install.log()) != std::string::npos; })) << install.log();
    const std::string log = install.log();
    unsigned pid = 0;
    int sprite = -1;
    ASSERT_EQ(std::sscanf(log.c_str() + result_at(log) + result.size(), "%u is_spr=%d", &pid, &sprite), 2) << log;
    EXPECT_NE(pid, 0u) << "the arrow's sprite was there to fly";
    EXPECT_EQ(sprite, 1);
    EXPECT_FALSE(install.logged("[Projectile] FAILED")) << install.log();

    // The rally: the client uses it on the player at once, the server blesses the player, and
    // the use flashes where the player stands (the middle of its cell, on the ground).
    ASSERT_TRUE(client.wait_frames(3)) << install.log(); // the chat line takes the keyboard back after the click
    ASSERT_TRUE(say(client, "@aim 5 1", false)) << install.log();
    ASSERT_TRUE(wait_for([&] { return server.has("skill used skill=5 lv=1 blessing ms="); }))
        << server.all() << install.log();
    const std::string flash = "[SkillFlash] SPAWN pos=(";
    ASSERT_TRUE(wait_for([&] { return install.logged(flash); })) << install.log();
    const std::string flashed = install.log();
    float fx = 0, fy = 0, fz = 0;
    ASSERT_EQ(std::sscanf(flashed.c_str() + flashed.find(flash) + flash.size(), "%f, %f, %f", &fx, &fy, &fz), 3)
        << flashed;
    EXPECT_NEAR(fx, sample_world::SPAWN_X + 0.5f, 0.05f) << flashed;
    EXPECT_NEAR(fz, -(sample_world::SPAWN_Y + 0.5f), 0.05f) << flashed;
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
