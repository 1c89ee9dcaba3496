// A fight seen by the real client: on the sample map the local server reports that the
// player hit a wandering monster; the client takes the event in its combat step, swings and,
// when the blow lands, plays the hit sound from the archive once.
#include "e2e_support.h"
#include "play_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace e2e;
using CombatEndToEnd = Flow;

TEST_F(CombatEndToEnd, ADamageEventOnASampleMonsterPlaysItsSoundsOnce)
{
    ASSERT_TRUE(start_on_map()) << why;
    // The monsters are on the client's map once it has drawn a frame after the spawns.
    ASSERT_TRUE(wait_for([&] { return install.logged("0x09ff"); })) << install.log();
    ASSERT_TRUE(client.wait_frames(1)) << install.log();

    bool sent = false;
    server.with_server([&](LocalServer& s) { sent = s.player_hits_monster(17); });
    ASSERT_TRUE(sent) << server.all();

    // The swing is decided when the event is taken; the sounds play once the 300 ms motion has
    // passed.
    ASSERT_TRUE(wait_for([&] { return install.logged("[Sound] swing: weapon_view=0 resolved_type=0 left_dmg=0"); }))
        << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("[Sound] PLAY deferred: data\\wav\\_hit_fist"); }))
        << install.log();
    ASSERT_TRUE(wait_for([&] {
        return install.logged("[Sound] PLAY deferred: data\\wav\\attack_fist.wav (fallback=1");
    })) << install.log();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    const std::string log = install.log();
    EXPECT_EQ(count(log, "[Sound] PLAY deferred: data\\wav\\_hit_fist"), 1u) << log;
    EXPECT_EQ(count(log, "[Sound] PLAY deferred: data\\wav\\attack_fist.wav"), 1u) << log;
    EXPECT_EQ(count(log, "[Sound] MISSING"), 0u) << log;
    EXPECT_EQ(client.quit(), 0) << install.log();
}

// Each sample monster on the screenshot is a patch of its red-brown pixels. The patches near the
// middle of the view, where the camera holds the player and the monsters beside the spawn point
// (the interface lies along the edges), largest first.
std::vector<Patch> monster_patches(const ImageData& image)
{
    return colour_patches(image, image.width / 5, image.height / 8, image.width * 4 / 5, image.height * 5 / 6,
                          monster_red, 100);
}

// Where the player stands on the screenshot: the centre of its blue body.
bool player_at(const ImageData& image, int& px, int& py)
{
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
            if (std::abs(p[0] - 60) < 30 && std::abs(p[1] - 90) < 30 && std::abs(p[2] - 170) < 30) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    if (n < 50)
        return false;
    px = static_cast<int>(sx / n);
    py = static_cast<int>(sy / n);
    return true;
}

// The monster patches within `radius` pixels of the player.
size_t monsters_near_player(const ImageData& image, int radius)
{
    int px = 0, py = 0;
    if (!player_at(image, px, py))
        return 99;
    size_t n = 0;
    for (const Patch& m : monster_patches(image))
        n += std::hypot(m.x - px, m.y - py) < radius ? 1 : 0;
    return n;
}

TEST_F(CombatEndToEnd, AClickOnAMonsterAttacksItAndItsHitShowsAndSoundsOnce)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; }); // they stay where they spawned
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(wait_for([&] { return install.logged("0x09ff"); })) << install.log();

    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    std::vector<Patch> monsters;
    ASSERT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        monsters = monster_patches(client.last_screenshot());
        return !monsters.empty();
    })) << "no monster on screen: "
        << client.last_screenshot_path() << "\n"
        << install.log();
    int px = 0, py = 0;
    ASSERT_TRUE(player_at(client.last_screenshot(), px, py)) << client.last_screenshot_path();

    // A click on the largest monster: the player walks up to it and attacks; the server
    // answers with the blow, which fells it. The pointer rests on the monster for a frame
    // first, as a person's would.
    client.move(monsters[0].x, monsters[0].y);
    ASSERT_TRUE(client.wait_frames(1)) << install.log();
    client.click(monsters[0].x, monsters[0].y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0369 action type="); })) << server.all() << install.log();
    ASSERT_TRUE(wait_for([&] { return server.has("monster died "); })) << server.all();
    std::string target;
    for (const std::string& line : server.lines())
        if (line.rfind("monster died ", 0) == 0)
            target = line.substr(13);
    // The blow lands after its 300 ms motion: the hit sound plays from the archive.
    ASSERT_TRUE(wait_for([&] { return install.logged("[Sound] PLAY deferred: data\\wav\\_hit_fist"); }))
        << install.log();
    ASSERT_TRUE(install.logged("[KeshNet] \xE2\x86\x90 0x0080 VANISH aid=" + target + " reason=1")) << install.log();

    // The hit shows: the monster the player walked up to fades out beside it, while the
    // others are still drawn.
    std::vector<Patch> left;
    EXPECT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        const ImageData shot = client.last_screenshot();
        left = monster_patches(shot);
        return monsters_near_player(shot, 150) == 0;
    })) << client.last_screenshot_path()
        << "\n"
        << install.log();
    EXPECT_FALSE(left.empty()) << "the other monsters are drawn: " << client.last_screenshot_path();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();

    // The blow sounds once.
    size_t blows = 0;
    for (const std::string& line : server.lines())
        blows += line.rfind("damage sent ", 0) == 0 ? 1 : 0;
    const std::string log = install.log();
    EXPECT_EQ(blows, 1u) << server.all();
    EXPECT_EQ(count(log, "[Sound] PLAY deferred: data\\wav\\_hit_fist"), 1u) << log;
    EXPECT_EQ(count(log, "[Sound] MISSING"), 0u) << log;
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
