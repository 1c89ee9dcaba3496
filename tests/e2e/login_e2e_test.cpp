// The login screen driven as a person would: a refused password shows the server's refusal
// and a second try goes through. (A character's creation is played by the entry flow.)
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

} // namespace
