// A monster of the sample map speaks: its speech bubble appears above it in the picture,
// on its side of the player, and is gone again a few seconds later. Monsters open chat
// rooms: a click on a public room's sign asks to join it at once (the room is full, and the
// server's refusal reaches the client), one on a private room's sign asks for the password
// first.
#include "e2e_support.h"
#include "play_support.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using BubblesEndToEnd = Flow;

TEST_F(BubblesEndToEnd, AMonstersChatLineShowsAsABubbleAboveItThenGoes)
{
    // The monsters stay on their cells: the second stands 4 cells east and 2 north of the
    // player's, on the right of the player in the screen's centre.
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    install.add_settings("show_map_titles=0\n"); // the map's title banner fades out on its own
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(wait_for([&] { return server.has("0x007D map loaded"); })) << server.all();
    // A clear, calm sky: no rain and no cloud shadows drifting over the ground.
    server.with_server([](LocalServer& s) { s.send_weather(0, 0); });
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0b68 WEATHER type=0 int=0.00"); })) << install.log();

    // The picture before anyone speaks (the monsters in it).
    ASSERT_TRUE(client.wait_frames(1)) << install.log();
    Quiet before;
    ASSERT_TRUE(quiet_picture(client, before)) << install.log();
    server.with_server([](LocalServer& s) { s.monster_say(1, "Fine weather for a walk"); });

    // The bubble: a compact box of changed pixels, dark behind bright text, above and to the
    // right of the player in the middle of the screen.
    Changed bubble;
    const bool shown = wait_for([&] {
        if (!client.frames(1))
            return false;
        bubble = changed_pixels(before, client.last_screenshot());
        return bubble.bright > 20 && bubble.dark > 200;
    });
    ASSERT_TRUE(shown) << describe(bubble) << "\n" << client.last_screenshot_path() << "\n" << install.log();
    const int cx = before.picture.width / 2;
    const sample_world::Cell speaker = sample_world::MONSTER_SPOTS[1];
    float foot_x = 0, foot_y = 0; // where the speaker stands on the screen
    ASSERT_TRUE(sample_map_on_screen(sample_world::SPAWN_X, sample_world::SPAWN_Y, speaker.x, speaker.y,
                                     before.picture.width, before.picture.height, foot_x, foot_y));
    EXPECT_GT((bubble.x0 + bubble.x1) / 2, cx + 10) << describe(bubble) << " " << client.last_screenshot_path();
    EXPECT_LT(bubble.y1, static_cast<int>(foot_y)) << describe(bubble) << " " << client.last_screenshot_path();
    EXPECT_LT(bubble.x1 - bubble.x0, 420) << describe(bubble);
    EXPECT_LT(bubble.y1 - bubble.y0, 60) << describe(bubble);
    EXPECT_GT(bubble.x1 - bubble.x0, 60) << "the text is there: " << describe(bubble);

    // Five seconds on the bubble is gone, and the line does not stay as a second box.
    Changed after;
    const bool gone = wait_for([&] {
        if (!client.frames(1))
            return false;
        after = changed_pixels(before, client.last_screenshot());
        return after.count < 100;
    });
    EXPECT_TRUE(gone) << describe(after) << " " << client.last_screenshot_path();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

TEST_F(BubblesEndToEnd, ARoomSignClickedJoinsAPublicRoomAndAsksThePasswordOfAPrivateOne)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    install.add_settings("show_map_titles=0\n"); // the map's title banner fades out on its own
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(wait_for([&] { return server.has("0x007D map loaded"); })) << server.all();
    // A clear, calm sky: no rain and no cloud shadows drifting over the ground.
    server.with_server([](LocalServer& s) { s.send_weather(0, 0); });
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0b68 WEATHER type=0 int=0.00"); })) << install.log();
    ASSERT_TRUE(client.wait_frames(1)) << install.log();
    Quiet before;
    ASSERT_TRUE(quiet_picture(client, before)) << install.log();
    const int cx = before.picture.width / 2;

    // The second monster (right of the player) opens a public room, full, the first (left) a
    // private one.
    server.with_server([](LocalServer& s) {
        s.monster_room(1, 501, "Trade corner", 20, 20, true);
        s.monster_room(0, 502, "Quiet talk", 1, 5, false);
    });
    Changed open_sign, closed_sign;
    const bool signs = wait_for([&] {
        if (!client.frames(1))
            return false;
        const ImageData now = client.last_screenshot();
        open_sign = changed_pixels(before, now, cx, now.width);
        closed_sign = changed_pixels(before, now, 0, cx);
        return open_sign.bright > 20 && closed_sign.bright > 20;
    });
    ASSERT_TRUE(signs) << describe(open_sign) << "\n" << describe(closed_sign) << "\n" << install.log();
    // Each sign's text is one compact line; a click on its middle picks the sign.
    EXPECT_LT(open_sign.ty1 - open_sign.ty0, 30) << describe(open_sign);
    EXPECT_LT(closed_sign.ty1 - closed_sign.ty0, 30) << describe(closed_sign);

    client.click((open_sign.tx0 + open_sign.tx1) / 2, (open_sign.ty0 + open_sign.ty1) / 2);
    EXPECT_TRUE(wait_for([&] { return server.has("0x00D9 join room=501 password_bytes=0 refused: full"); }))
        << server.all();
    EXPECT_TRUE(wait_for([&] { return install.logged("0x00da refuse_enter_room result=0"); })) << install.log();

    // The private room: no request yet, the password prompt over a dimmed world instead.
    Quiet prompt_before;
    ASSERT_TRUE(quiet_picture(client, prompt_before));
    client.click((closed_sign.tx0 + closed_sign.tx1) / 2, (closed_sign.ty0 + closed_sign.ty1) / 2);
    Changed prompt;
    const bool asked = wait_for([&] {
        if (!client.frames(1))
            return false;
        prompt = changed_pixels(prompt_before, client.last_screenshot());
        return prompt.count > WORLD_COLUMNS * (WORLD_ROWS - WORLD_TOP) / 3;
    });
    EXPECT_TRUE(asked) << describe(prompt) << " " << client.last_screenshot_path();
    // Nothing reached the server before the connection closed behind the client's last request.
    const long open_until = static_cast<long>(server.lines().size());
    EXPECT_EQ(client.quit(), 0) << install.log();
    ASSERT_TRUE(wait_for([&] { return lines_after(server, "closed ", open_until) > 0; })) << server.all();
    EXPECT_FALSE(server.has("0x00D9 join room=502")) << server.all();
}

} // namespace
