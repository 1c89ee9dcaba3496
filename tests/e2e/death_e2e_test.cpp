// Death and the return to the save point, as a player lives them: a monster of the sample map
// hits the player to 0 HP; the death overlay, the body lying on the ground, the emptied HP bar
// and the greyed world show, and clicks on the ground or on a monster send nothing; "Return
// to save point" sends the restart request, and the server's answer brings the player back,
// standing, to the meadow's spawn cell (not to the yard behind the portal).
#include "e2e_support.h"
#include "play_support.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using DeathEndToEnd = Flow;

// How colourful the world is: the mean spread between the strongest and the weakest channel
// over the open ground left of the character (the status panel above, the chat below).
double world_chroma(const ImageData& image)
{
    double sum = 0;
    int n = 0;
    for (int y = 190; y < 450; y += 4)
        for (int x = 260; x < 560; x += 4) {
            const uint8_t* p = pixel(image, x, y);
            sum += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
            ++n;
        }
    return sum / n;
}

// Pixels of the HP fill's bright green (the grass is darker and yellower) in the bars under
// the character's feet, in the middle of the view where the camera follows it.
int own_hp_fill(const ImageData& image)
{
    int n = 0;
    for (int y = image.height / 2 - 10; y < image.height / 2 + 30; ++y)
        for (int x = image.width / 2 - 60; x < image.width / 2 + 60; ++x) {
            const uint8_t* p = pixel(image, x, y);
            n += p[1] > 165 && p[1] > p[0] + 90 && p[2] > p[0] ? 1 : 0;
        }
    return n;
}

TEST_F(DeathEndToEnd, AMonsterFellsThePlayerAndTheSavePointBringsItBackStanding)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(wait_for([&] { return install.logged("0x09ff"); })) << install.log();
    ASSERT_TRUE(client.frames(2)) << install.log();
    const ImageData alive = client.last_screenshot();
    const Patch standing = body_patch(alive, vivid_blue);
    ASSERT_GT(standing.pixels, 0) << client.last_screenshot_path();
    EXPECT_GT(standing.height(), standing.width()) << client.last_screenshot_path();
    ASSERT_GT(own_hp_fill(alive), 0) << "432 of 500 HP: " << client.last_screenshot_path();

    bool hit = false;
    server.with_server([&](LocalServer& s) { hit = s.monster_hits_player(0, 1000); });
    ASSERT_TRUE(hit) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("[DEATH] player_is_dead=true  hp=0 max_hp=500\n"); }))
        << install.log();
    const long died = server.index_of("player died ");

    // Dead: the body lies on the ground, the world is greyed, the HP bar eases to empty.
    ImageData dead;
    Patch lying;
    EXPECT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        dead = client.last_screenshot();
        lying = body_patch(dead, any_blue);
        return own_hp_fill(dead) == 0 && lying.pixels > 0 && lying.width() > lying.height();
    })) << client.last_screenshot_path();
    EXPECT_EQ(body_patch(dead, vivid_blue).pixels, 0) << "no vivid colour left: " << client.last_screenshot_path();
    EXPECT_LT(world_chroma(dead), world_chroma(alive) / 2) << client.last_screenshot_path();

    // The ground and a monster beside the player take no clicks while it is dead.
    float monster_x = 0, monster_y = 0;
    ASSERT_TRUE(sample_map_on_screen(sample_world::SPAWN_X, sample_world::SPAWN_Y, sample_world::MONSTER_SPOTS[0].x,
                                     sample_world::MONSTER_SPOTS[0].y, dead.width, dead.height, monster_x, monster_y));
    for (const auto& p :
         {std::pair{760, 330}, {700, 300}, {static_cast<int>(monster_x), static_cast<int>(monster_y) - 20}}) {
        client.move(p.first, p.second);
        ASSERT_TRUE(client.wait_frames(1)) << install.log();
        client.click(p.first, p.second);
    }

    // "Return to save point", the button below the overlay's question in the middle of the
    // screen, once it stands still: one click sends the restart request. Sent after the clicks
    // above on the same connection, it is the last request the server has to see before it can
    // tell that they sent nothing.
    Patch button, previous;
    const bool still = wait_for([&] {
        if (!client.frames(1))
            return false;
        const std::vector<Patch> found =
            colour_patches(client.last_screenshot(), 440, 380, 840, 600, button_blue, 1500);
        previous = button;
        button = found.empty() ? Patch{} : found.front();
        return button.width() > 150 && button.x0 == previous.x0 && button.y0 == previous.y0;
    });
    ASSERT_TRUE(still) << client.last_screenshot_path();
    client.move(button.x, button.y);
    ASSERT_TRUE(client.wait_frames(1)) << install.log();
    client.click(button.x, button.y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x00B2 respawn"); })) << server.all() << install.log();
    EXPECT_TRUE(install.logged("[DEATH] 'Return to save point' clicked!")) << install.log();
    const long respawn = server.index_of("0x00B2 respawn");
    EXPECT_EQ(lines_after(server, "0x0363 walk to=", died, respawn), 0u) << server.all();
    EXPECT_EQ(lines_after(server, "0x0369 action", died, respawn), 0u) << server.all();

    // Back at the save point, the meadow's spawn cell (its load acknowledged a second time),
    // standing in its colours, with HP; not in the yard, whose achievement the portal alone
    // unlocks.
    const auto meadow_loads = [&] {
        const std::vector<std::string> lines = server.lines();
        return std::count(lines.begin(), lines.end(), "0x007D map loaded map=" + std::string(sample_world::MAP_NAME));
    };
    ASSERT_TRUE(wait_for([&] { return meadow_loads() >= 2; })) << server.all() << install.log();
    EXPECT_TRUE(server.has("warp to=" + std::string(sample_world::MAP_NAME) + " " +
                           std::to_string(sample_world::SPAWN_X) + "," + std::to_string(sample_world::SPAWN_Y)))
        << server.all();
    EXPECT_EQ(lines_after(server, "0x00B2 respawn"), 1u) << "one click, one request: " << server.all();
    EXPECT_TRUE(install.logged("[DEATH] player_is_dead=false  hp=500 max_hp=500\n")) << install.log();
    Patch back;
    EXPECT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        back = body_patch(client.last_screenshot(), vivid_blue);
        return back.pixels > 0 && back.height() > back.width();
    })) << client.last_screenshot_path();
    EXPECT_FALSE(install.logged("Map loaded: sample2")) << install.log();
    EXPECT_FALSE(install.logged("unlocked 'Through the Portal'")) << install.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
