// Aiming a ground skill, as a player does: Escape while aiming ends the aim (the game menu
// stays shut, the next click walks); a warp while the character chases a ground cell out of
// reach ends the chase, so on the new map it neither walks on nor casts.
#include "e2e_support.h"
#include "play_support.h"

#include "sample_world.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace e2e;
using TargetingEndToEnd = Flow;

TEST_F(TargetingEndToEnd, EscapeWhileAimingEndsTheAimAndOpensNoMenu)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(client.frames(2)) << install.log();
    ASSERT_TRUE(aim_ground_skill(server, install)) << install.log();

    client.key("Escape");
    ASSERT_TRUE(client.frames(2)) << install.log();
    EXPECT_FALSE(install.logged("[Window] game menu")) << install.log();
    const long from = static_cast<long>(server.lines().size());
    ASSERT_TRUE(click_ground_until_walk(client, server, from)) << server.all() << install.log();
    EXPECT_EQ(lines_after(server, "0x0438 ground skill"), 0u) << server.all();
    EXPECT_FALSE(install.logged("[CLICK-GROUND]")) << install.log();

    // Nothing aimed any more: the next Escape opens the menu.
    client.key("Escape");
    EXPECT_TRUE(wait_for([&] { return install.logged("[Window] game menu opened"); })) << install.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

TEST_F(TargetingEndToEnd, AWarpDuringAGroundSkillChaseArrivesStanding)
{
    // The server turns every walk down: the chase never reaches its cell and walks again
    // every 300 ms, with the skill beside every walk, until something ends it.
    server.with_server([](LocalServer& s) {
        s.hold_monsters = true;
        s.refuse_walks = true;
    });
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(client.frames(2)) << install.log();
    // Aimed at a cell beyond the skill's 9 cells: the corners of the view lie farther.
    const int corners[][2] = {{300, 110}, {980, 110}, {150, 320}, {900, 600}};
    bool chasing = false;
    for (const auto& c : corners) {
        ASSERT_TRUE(aim_ground_skill(server, install)) << install.log();
        client.move(c[0], c[1]);
        client.frames(1);
        client.click(c[0], c[1]);
        if (wait_for([&] { return install.logged("[CLICK-GROUND] OUT OF RANGE"); }, 5000)) {
            chasing = true;
            break;
        }
    }
    ASSERT_TRUE(chasing) << install.log();
    ASSERT_TRUE(wait_for([&] { return lines_after(server, "0x0438 ground skill") >= 2; })) << server.all();

    server.with_server([](LocalServer& s) {
        s.warp_all(sample_world::MAP2_NAME, sample_world::MAP2_SPAWN_X, sample_world::MAP2_SPAWN_Y);
    });
    ASSERT_TRUE(wait_for([&] { return server.has("0x007D map loaded map=sample2"); })) << server.all();
    const long arrived = server.index_of("0x007D map loaded map=sample2");
    const size_t repaths = count(install.log(), "[CHASE-REPATH]");
    // Long enough for several repaths of a chase that went on (one per 300 ms): frames of the
    // client over at least two seconds.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_for([&] {
        return client.frames(1) && std::chrono::steady_clock::now() - start > std::chrono::seconds(2);
    })) << install.log();
    EXPECT_EQ(lines_after(server, "0x0363 walk to=", arrived), 0u) << server.all();
    EXPECT_EQ(lines_after(server, "0x0438 ground skill", arrived), 0u) << server.all();
    EXPECT_EQ(count(install.log(), "[CHASE-REPATH]"), repaths) << install.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
