// A monster of the sample map speaks: its speech bubble appears above it in the picture,
// on its side of the player, and is gone again a few seconds later. Monsters open chat
// rooms: a click on a public room's sign joins it, one on a private room's sign asks for
// the password first.
#include "e2e_support.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using BubblesEndToEnd = Flow;

// The screen rectangle of the pixels that differ by more than 40 in some channel.
struct Changed {
    int count = 0;
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int bright = 0;                                       // changed pixels that became near white (the text)
    int dark = 0;                                         // changed pixels that became much darker (the bubble's fill)
    int tx0 = 1 << 30, ty0 = 1 << 30, tx1 = -1, ty1 = -1; // the rectangle of the bright ones
};

// The picture without what is about to appear, and which of its pixels stay still on
// their own (animated effects of the map do not).
struct Quiet {
    ImageData picture;
    std::vector<uint8_t> still; // one flag a pixel
};

int channel_difference(const uint8_t* a, const uint8_t* b)
{
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// Three frames of the client; a pixel is still when it differs by 40 or less across them.
bool quiet_picture(Client& client, Quiet& quiet)
{
    std::vector<ImageData> shots;
    for (int i = 0; i < 3; ++i) {
        if (!client.frames(1))
            return false;
        shots.push_back(client.last_screenshot());
        if (shots.back().width <= 0 || shots.back().pixels.size() != shots.front().pixels.size())
            return false;
    }
    quiet.picture = shots.back();
    const size_t n = quiet.picture.pixels.size() / 4;
    quiet.still.assign(n, 1);
    for (size_t i = 0; i < n; ++i)
        for (const ImageData& shot : shots)
            if (channel_difference(shot.pixels.data() + i * 4, quiet.picture.pixels.data() + i * 4) > 40)
                quiet.still[i] = 0;
    return true;
}

// The world's part of the picture at 1280 x 720: the rows below the screenshot toast at the
// top (each screenshot the flow takes shows it anew) and above the chat panel and the skill
// bar (whose log shows the same line and a line for every screenshot), and the columns left
// of the environment window in the bottom right corner, whose clock runs.
constexpr int WORLD_TOP = 140;
constexpr int WORLD_ROWS = 460;
constexpr int WORLD_COLUMNS = 1030;

// The still pixels of the world's part that changed, within the columns [from_x, to_x) (all of
// it by default).
Changed changed_pixels(const Quiet& quiet, const ImageData& after, int from_x = 0, int to_x = 1 << 30)
{
    Changed c;
    const ImageData& before = quiet.picture;
    if (before.width != after.width || before.height != after.height)
        return c;
    for (int y = WORLD_TOP; y < std::min(after.height, WORLD_ROWS); ++y)
        for (int x = std::max(0, from_x); x < std::min({after.width, WORLD_COLUMNS, to_x}); ++x) {
            const size_t pixel = static_cast<size_t>(y) * after.width + x;
            const uint8_t* a = before.pixels.data() + pixel * 4;
            const uint8_t* b = after.pixels.data() + pixel * 4;
            if (!quiet.still[pixel] || channel_difference(a, b) <= 40)
                continue;
            ++c.count;
            c.x0 = std::min(c.x0, x);
            c.y0 = std::min(c.y0, y);
            c.x1 = std::max(c.x1, x);
            c.y1 = std::max(c.y1, y);
            if (b[0] > 200 && b[1] > 200 && b[2] > 200) {
                ++c.bright;
                c.tx0 = std::min(c.tx0, x);
                c.ty0 = std::min(c.ty0, y);
                c.tx1 = std::max(c.tx1, x);
                c.ty1 = std::max(c.ty1, y);
            }
            if (b[0] + b[1] + b[2] + 120 < a[0] + a[1] + a[2])
                ++c.dark;
        }
    return c;
}

std::string describe(const Changed& c)
{
    return std::to_string(c.count) + " changed pixels in (" + std::to_string(c.x0) + "," + std::to_string(c.y0) +
           ")-(" + std::to_string(c.x1) + "," + std::to_string(c.y1) + "), " + std::to_string(c.bright) + " bright, " +
           std::to_string(c.dark) + " darker, text in (" + std::to_string(c.tx0) + "," + std::to_string(c.ty0) + ")-(" +
           std::to_string(c.tx1) + "," + std::to_string(c.ty1) + ")";
}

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
    ASSERT_TRUE(client.frames(1)) << install.log();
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
    ASSERT_TRUE(client.frames(1)) << install.log();
    Quiet before;
    ASSERT_TRUE(quiet_picture(client, before)) << install.log();
    const int cx = before.picture.width / 2;

    // The second monster (right of the player) opens a public room, the first (left) a
    // private one.
    server.with_server([](LocalServer& s) {
        s.monster_room(1, 501, "Trade corner", 2, 20, true);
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
    EXPECT_TRUE(wait_for([&] { return server.has("0x00D9 join room=501 password_bytes=0"); })) << server.all();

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
    EXPECT_FALSE(server.has("0x00D9 join room=502")) << server.all();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
