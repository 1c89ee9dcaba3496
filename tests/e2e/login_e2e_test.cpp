// The screens before the game, driven as a person would: a refused password shows the
// server's refusal on the login screen and a second try goes through; a character is
// created in an empty slot by typing its name and clicking, then played. Its "Balanced" stats
// are what a new character has: on the map the plan goes without a single stat raise.
#include "e2e_support.h"
#include "play_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace e2e;
using LoginEndToEnd = Flow;

TEST_F(LoginEndToEnd, AWrongPasswordShowsTheRefusalAndTheNextTryGoesThrough)
{
    server.with_server([](LocalServer& s) { s.refused_password = "wrong"; });
    ASSERT_TRUE(start()) << why;
    ASSERT_TRUE(client.reach_login_screen(&why)) << why;
    ASSERT_TRUE(client.frames(2)) << install.log();
    const int red_before = login_red_text_pixels(client.last_screenshot());

    ASSERT_TRUE(client.log_in("tester", "wrong", &why)) << why;
    ASSERT_TRUE(wait_for([&] { return server.all().find("user=tester password_bytes=5") != std::string::npos; }))
        << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("NET_ERROR: Login refused by server (code 1)\n"); }))
        << install.log();
    EXPECT_NE(server.all().find("client_type=5 refused"), std::string::npos) << server.all();
    EXPECT_FALSE(server.has("0x0065 char server entry")) << server.all();
    ASSERT_TRUE(client.frames(2)) << install.log();
    EXPECT_GT(login_red_text_pixels(client.last_screenshot()), red_before + 50)
        << "no refusal text on the login screen: " << client.last_screenshot_path();

    // The same screen takes the right password: a new client replaces the refused one. The
    // window grew by the refusal line (it stays centred), so the password field sits higher.
    client.click(590, 476);
    ASSERT_TRUE(client.wait_frames(2));
    // The interface reads the keys' state once a frame: each BackSpace is held over a frame.
    for (int i = 0; i < 6; ++i) {
        client.xdotool({"keydown", "--window", client.window(), "BackSpace"});
        ASSERT_TRUE(client.wait_frames(1));
        client.xdotool({"keyup", "--window", client.window(), "BackSpace"});
        ASSERT_TRUE(client.wait_frames(1));
    }
    client.type("secret");
    ASSERT_TRUE(client.wait_frames(1));
    client.key("Return");
    ASSERT_TRUE(wait_for([&] { return server.has("0x0065 char server entry"); })) << server.all() << install.log();
    EXPECT_NE(server.all().find("user=tester password_bytes=6 client_type=5\n"), std::string::npos) << server.all();
    EXPECT_EQ(install.log().find("secret"), std::string::npos) << "the password is never logged";
    EXPECT_EQ(client.quit(), 0) << install.log();
}

TEST_F(LoginEndToEnd, ACharacterIsCreatedByTypingAndClickingAndThenPlayed)
{
    ASSERT_TRUE(start()) << why;
    ASSERT_TRUE(client.reach_login_screen(&why)) << why;
    ASSERT_TRUE(client.log_in("tester", "secret", &why)) << why;
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] ← 0x006b char list received (1 chars)"); }))
        << install.log();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();

    // Character select at 1280 x 720: the middle card (slot 1) is empty; its Create button.
    client.click(640, 498);
    ASSERT_TRUE(wait_for([&] { return install.logged("[cc] body palette: "); })) << install.log();
    ASSERT_TRUE(client.wait_frames(2));
    // The dialog (centred; the sample body and hair are recolourable, so both palette blocks
    // show and the right column sets its height): the name field under the preview, then the
    // "Balanced" preset and "Create".
    client.click(427, 282);
    ASSERT_TRUE(client.wait_frames(2));
    client.type("Heroine");
    ASSERT_TRUE(client.wait_frames(2));
    client.click(372, 597);
    ASSERT_TRUE(client.wait_frames(2));
    client.click(332, 681);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0A39 create name=Heroine slot=1 hair=1/0 job=0 sex=1"); }))
        << server.all() << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x006d char created: 'Heroine' slot=1"); })) << install.log();
    EXPECT_TRUE(install.logged("[UI] create_char click: slot=1 name='Heroine' hair=1/0 sex=1 stats=5/5/5/5/5/5\n"))
        << install.log();

    // The new card's Play button.
    ASSERT_TRUE(client.wait_frames(2));
    client.click(640, 472);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0066 select slot=1"); })) << server.all() << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("Map loaded: sample"); })) << install.log();
    EXPECT_FALSE(server.has("0x0360 map entry account=2000001 char=150000")) << "the first character was played";
    EXPECT_TRUE(server.has("0x0360 map entry account=2000001 char=150001")) << server.all();

    // The plan the creation left ("Balanced": the new character's own stats) goes once the
    // map server has reported the stats, with no raise. A line said afterwards on the same
    // connection marks how far the server has read.
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] stat plan applied for 'Heroine'"); })) << install.log();
    ASSERT_TRUE(say(client, "ready", true)) << client.log();
    ASSERT_TRUE(wait_for([&] { return server.has("0x00F3 chat text=Heroine : ready"); })) << server.all();
    EXPECT_FALSE(server.has("0x00BB")) << server.all();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
