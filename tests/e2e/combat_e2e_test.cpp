// A fight seen by the real client: on the sample map the local server reports that the
// player hit a wandering monster; the client takes the event in its combat step, swings and,
// when the blow lands, plays the hit sound from the archive once.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace e2e;

TEST(CombatEndToEnd, ADamageEventOnASampleMonsterPlaysItsSoundsOnce)
{
    if (!have("xdotool"))
        GTEST_SKIP() << "needs xdotool and Xvfb (scripts/setup.sh installs them)";
    OwnDisplay display;
    ASSERT_TRUE(display.ready()) << "no virtual display could be started";
    ServerThread server;
    ASSERT_TRUE(server.started());
    Install install(server.port());
    isolate_network();
    Client client(install);
    std::string why;
    ASSERT_TRUE(client.start(&why)) << why;
    ASSERT_TRUE(client.reach_map(server, &why)) << why;
    // The monsters are on the client's map once it has drawn a frame after the spawns.
    ASSERT_TRUE(wait_for([&] { return install.logged("0x09ff"); })) << install.log();
    ASSERT_TRUE(client.frames(1)) << install.log();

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
    ASSERT_TRUE(client.frames(2)) << install.log();
    const std::string log = install.log();
    EXPECT_EQ(count(log, "[Sound] PLAY deferred: data\\wav\\_hit_fist"), 1u) << log;
    EXPECT_EQ(count(log, "[Sound] PLAY deferred: data\\wav\\attack_fist.wav"), 1u) << log;
    EXPECT_EQ(count(log, "[Sound] MISSING"), 0u) << log;
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
