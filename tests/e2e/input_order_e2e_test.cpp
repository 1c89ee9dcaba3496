// Input as fast or as held as a person gives it, on the software driver. Enter, a line and Enter
// again with no delay between the keys reach the server as the line typed, whole; the chat line
// stays open and the next line typed straight after it goes out whole too, and none of its letters
// (W, A, S and D among them) walks the character. A line typed at once after "@warp sample_cave",
// while the client leaves the map and loads the cave, reaches the server whole once the cave is
// up, its Enter too. The left button held on the ground and let go
// while the game menu is open ends the walk toward the pointer. Shift held for a click on the
// ground and let go at once turns the character in place, with no walk.
#include "e2e_support.h"
#include "play_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace e2e;
using InputOrderEndToEnd = Flow;

TEST_F(InputOrderEndToEnd, LinesTypedWithNoDelayBetweenKeysReachTheServerWholeAndWalkNoStep)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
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

    // The line left open asks for the cave and the next line follows at once: the map changes,
    // loads and is up while its keys wait.
    run(type + "'@warp sample_cave'; " + keys + "; " + type + "'down in the cave'; " + keys);
    ASSERT_TRUE(wait_for([&] { return server.has("0x00F3 chat text=Wanderer : down in the cave"); }))
        << server.all() << install.log();
    EXPECT_LT(server.index_of("warp to=sample_cave"), server.index_of("0x00F3 chat text=Wanderer : down in the cave"))
        << server.all();
    EXPECT_NE(install.log().find("Map change: tearing down renderers, reloading 'sample_cave'"), std::string::npos);
    EXPECT_EQ(lines_after(server, "0x0363 walk", from), 0u) << server.all();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

TEST_F(InputOrderEndToEnd, AReleaseUnderTheGameMenuEndsTheWalkAndAShiftClickLetGoAtOnceTurnsInPlace)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    // Two cells of ground near the character that nothing stands on, on different rows.
    const Cell at{sample_world::SPAWN_X, sample_world::SPAWN_Y};
    const int near[][2] = {{2, -2}, {-2, -2}, {3, 0}, {-3, 0}, {2, 2}, {-2, 2}};
    std::vector<Cell> free;
    server.with_server([&](LocalServer& s) {
        for (const auto& d : near)
            if (s.cell_free(static_cast<uint16_t>(at.x + d[0]), static_cast<uint16_t>(at.y + d[1])) &&
                (free.empty() || free.front().y != at.y + d[1]))
                free.push_back({at.x + d[0], at.y + d[1]});
    });
    ASSERT_GE(free.size(), 2u);
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_TRUE(screen_point(at, free[0], 1280, 720, x1, y1));
    ASSERT_TRUE(screen_point(at, free[1], 1280, 720, x2, y2));
    const long from = static_cast<long>(server.lines().size());

    // The button held on the ground walks there; Escape opens the menu; once it shows, the
    // button is let go over it; Escape closes the menu.
    client.move(static_cast<int>(x1), static_cast<int>(y1));
    ASSERT_TRUE(client.frames(1)) << install.log();
    client.xdotool({"mousedown", "--window", client.window(), "1"});
    ASSERT_TRUE(wait_for([&] { return lines_after(server, "0x0363 walk to=", from) > 0; })) << server.all();
    ASSERT_TRUE(open_game_menu(client, install, &why)) << why;
    ASSERT_TRUE(wait_for([&] { return client.frames(1) && menu_button_rows(client.last_screenshot()).size() == 5; }))
        << "the menu never showed: " << client.last_screenshot_path();
    client.xdotool({"mouseup", "--window", client.window(), "1"});
    const size_t closed = count(install.log(), "[Window] game menu closed");
    client.key("Escape");
    ASSERT_TRUE(wait_for([&] { return count(install.log(), "[Window] game menu closed") > closed; })) << install.log();

    // Between two lines said, the pointer rests on other ground for a while: a held button
    // would walk there.
    ASSERT_TRUE(say(client, "one", true)) << client.log();
    ASSERT_TRUE(wait_for([&] { return server.has("0x00F3 chat text=Wanderer : one"); })) << server.all();
    const long after_release = server.index_of("0x00F3 chat text=Wanderer : one");
    client.move(static_cast<int>(x2), static_cast<int>(y2));
    ASSERT_TRUE(client.wait_frames(10)) << install.log();
    ASSERT_TRUE(say(client, "two", false)) << client.log();
    ASSERT_TRUE(wait_for([&] { return server.has("0x00F3 chat text=Wanderer : two"); })) << server.all();
    const long later = server.index_of("0x00F3 chat text=Wanderer : two");
    EXPECT_EQ(lines_after(server, "0x0363 walk", after_release, later), 0u) << server.all();

    // Shift held for a click on the ground and let go at once, with no delay between the three:
    // the click is a Shift+click, the character turns toward the cell where it stands.
    const long before_turn = static_cast<long>(server.lines().size());
    client.xdotool({"keydown", "shift", "click", "1", "keyup", "shift"});
    ASSERT_TRUE(wait_for([&] { return lines_after(server, "0x0928 turn", before_turn) > 0; }))
        << server.all() << install.log();
    ASSERT_TRUE(client.wait_frames(5)) << install.log();
    EXPECT_EQ(lines_after(server, "0x0363 walk", before_turn), 0u) << "the Shift+click walked: " << server.all();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
