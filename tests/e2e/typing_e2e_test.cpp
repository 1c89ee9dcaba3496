// Typing as fast as keys can come, on the software driver: Enter, a line and Enter again with no
// delay between the keys reach the server as the line typed, whole; the chat line stays open and
// the next line typed straight after it goes out whole too, and none of its letters (W, A, S and
// D among them) walks the character.
#include "e2e_support.h"
#include "play_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace e2e;
using TypingEndToEnd = Flow;

TEST_F(TypingEndToEnd, LinesTypedWithNoDelayBetweenKeysReachTheServerWholeAndWalkNoStep)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(client.frames(2)) << install.log();
    const long from = static_cast<long>(server.lines().size());

    // The chat line is closed: Enter opens it, the line, Enter sends it; then the next line and
    // its Enter, all as one stream of keys.
    const std::string keys = "xdotool key --window " + client.window() + " Return";
    const std::string type = "xdotool type --delay 0 --window " + client.window() + " ";
    run(keys + "; " + type + "'@broadcast #00FF00 Hello swords'; " + keys + "; " + type + "'wasd wasd'; " + keys);

    ASSERT_TRUE(wait_for([&] { return server.has("0x00F3 chat text=Wanderer : wasd wasd"); }))
        << server.all() << install.log();
    const long second = server.index_of("0x00F3 chat text=Wanderer : wasd wasd");
    EXPECT_EQ(lines_after(server, "0x00F3 chat text=Wanderer : @broadcast #00FF00 Hello swords", from, second), 1u)
        << server.all();
    EXPECT_EQ(lines_after(server, "0x00F3", from, second), 1u) << "a cut line went out first: " << server.all();
    EXPECT_TRUE(server.has("broadcast sent #00FF00 Hello swords")) << server.all();
    EXPECT_EQ(lines_after(server, "0x0363 walk", from, second), 0u) << server.all();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
