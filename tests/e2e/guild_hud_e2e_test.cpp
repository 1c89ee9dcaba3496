// The guild, chat rooms and the HUD cues against the local server. "@guild" typed in the chat
// line makes the player a member: the guild window (Alt+G) opens at its full size with both
// members online, and the guild's emblem comes to the client and decodes. A chat room is
// opened in the client's own dialog (Alt+C); a second client sees its sign appear over the
// owner, enters it by a click on the sign and both are told; the owner's "Destroy Room"
// hands the room to the second. "@progress" draws the progress bar and its completion reaches
// the server; "@buff" and "@debuff" put a timed icon each in the HUD's status row; "@digits" and
// "@camera" reach the client's cues (its log), the camera turning the picture.
#include "e2e_support.h"
#include "play_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using GuildHudEndToEnd = Flow;

// The text lines (runs of rows) inside a rectangle that hold pixels of a kind.
int text_lines(const ImageData& image, int x0, int y0, int x1, int y1, bool (*match)(const uint8_t*))
{
    int lines = 0;
    bool in_line = false;
    for (int y = y0; y < y1; ++y) {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            n += match(pixel(image, x, y)) ? 1 : 0;
        if (n >= 2 && !in_line)
            ++lines;
        in_line = n >= 2;
    }
    return lines;
}

// Pixels of a kind inside a rectangle.
int pixels_of(const ImageData& image, int x0, int y0, int x1, int y1, bool (*match)(const uint8_t*))
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += match(pixel(image, x, y)) ? 1 : 0;
    return n;
}

// The guild window's "On" (green text); white text.
bool online_green(const uint8_t* p) { return p[1] > 180 && p[0] < 150 && p[2] < 150 && p[1] > p[0] + 80; }
bool white(const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }

// The timer under icon i of the n in the status row (28 x 28 icons from y 233, 31 apart, the row
// ending 8 pixels from the right edge of 1280): its white text centred 1 pixel below the icon.
// (At 1280 x 720 the minimap window covers the icons themselves.)
bool status_timer(const ImageData& image, int i, int n)
{
    const int row_w = 31 * std::min(n, 8) + 7;
    const int centre = 1280 - 8 - row_w + 3 + 31 * i + 14;
    return pixels_of(image, centre - 13, 262, centre + 13, 280, white) > 8;
}
bool button_blue(const uint8_t* p)
{
    return std::abs(p[0] - 31) < 22 && std::abs(p[1] - 51) < 22 && std::abs(p[2] - 115) < 30;
}

// Pixels that differ by more than 40 in some channel between two pictures, in a rectangle.
int changed_in(const ImageData& a, const ImageData& b, int x0, int y0, int x1, int y1)
{
    if (a.width != b.width || a.height != b.height)
        return 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += channel_difference(pixel(a, x, y), pixel(b, x, y)) > 40 ? 1 : 0;
    return n;
}

TEST_F(GuildHudEndToEnd, TheGuildJoinedInTheChatLineShowsInItsWindowWithItsEmblem)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(wait_for([&] { return server.has("0x007D map loaded"); })) << server.all();

    say(client, "@guild", true);
    ASSERT_TRUE(wait_for([&] { return server.has("guild joined Wanderer guild=7001"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x01b6 guild info: Lantern Keepers lv4 gid=7001"); }))
        << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0154 guild members (2)"); })) << install.log();

    // Alt+G: the window of a member (340 x 400 at (470, 80)) with two members online, each
    // row's status a green "On".
    ASSERT_TRUE(client.frames(2));
    const ImageData before = client.last_screenshot();
    client.key("alt+g");
    int lines = 0;
    const bool shown = wait_for([&] {
        if (!client.frames(1))
            return false;
        const ImageData now = client.last_screenshot();
        lines = text_lines(now, 470, 80, 810, 480, online_green);
        return changed_in(before, now, 470, 440, 810, 475) > 2000 && lines == 2;
    });
    EXPECT_TRUE(shown) << lines << " green lines; " << client.last_screenshot_path();

    // The emblem of the wandering player's guild: asked for, sent, and decoded without a fault.
    EXPECT_TRUE(wait_for([&] { return server.has("0x0151 emblem guild=7001 sent"); })) << server.all();
    EXPECT_TRUE(wait_for([&] { return install.logged("0x0152 guild_emblem guild=7001 emblem=3"); })) << install.log();
    ASSERT_TRUE(client.frames(3));
    EXPECT_FALSE(install.logged("emblem FAILED")) << install.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

TEST_F(GuildHudEndToEnd, AProgressBarStatusIconsDigitsAndTheCameraReachTheScreen)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    install.add_settings("show_map_titles=0\n"); // the map's title banner fades out on its own
    // The environment panel of the bottom right corner kept below the status row (at its first
    // place it reaches over the row's icons).
    std::ofstream(install.folder / "ui_layout.ini") << "[Window][Debug##env_debug]\nPos=1032,400\n";
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(wait_for([&] { return server.has("0x007D map loaded"); })) << server.all();
    server.with_server([](LocalServer& s) { s.send_weather(0, 0); }); // no rain over the bar
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0b68 WEATHER type=0 int=0.00"); })) << install.log();

    // The progress bar (316 wide, centred at (640, 468)) while it runs (long enough for the
    // slowest build's frames to show it); its end is reported.
    Quiet before;
    ASSERT_TRUE(quiet_picture(client, before)) << install.log();
    say(client, "@progress 40", true);
    ASSERT_TRUE(wait_for([&] { return install.logged("0x02f0 PROGRESS color=0xFFD08020 time=40s"); })) << install.log();
    int bar = 0;
    const bool drawn = wait_for([&] {
        if (!client.frames(1))
            return false;
        bar = changed_in(before.picture, client.last_screenshot(), 490, 455, 790, 482);
        return bar > 3000;
    });
    EXPECT_TRUE(drawn) << bar << " changed pixels; " << client.last_screenshot_path();
    EXPECT_TRUE(wait_for([&] { return server.has("0x02F1 progress done"); }, BOUND_MS + 40000)) << server.all();
    EXPECT_TRUE(install.logged("0x02f1 CZ_PROGRESS")) << install.log();

    // A buff, then a debuff: the status row at the right edge holds one timed icon, then two.
    say(client, "@buff", false);
    EXPECT_TRUE(wait_for([&] { return client.frames(1) && status_timer(client.last_screenshot(), 0, 1); }))
        << client.last_screenshot_path();
    say(client, "@debuff", false);
    EXPECT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        const ImageData now = client.last_screenshot();
        return status_timer(now, 0, 2) && status_timer(now, 1, 2);
    })) << client.last_screenshot_path();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0983 STATE_CHANGE3 aid=2000001 efst=78 flag=1"); }))
        << install.log();

    // Digits and the camera cue; the camera placed elsewhere turns the world's picture.
    say(client, "@digits 4242", false);
    EXPECT_TRUE(wait_for([&] { return install.logged("0x01b1 SHOWDIGIT type=0 value=4242"); })) << install.log();
    ASSERT_TRUE(client.frames(1));
    const ImageData placed_before = client.last_screenshot();
    say(client, "@camera 150 90 -40", false);
    EXPECT_TRUE(wait_for([&] { return install.logged("0x0a78 CAMERA_INFO action=1 range=150.0 rot=90.0 lat=-40.0"); }))
        << install.log();
    int turned = 0;
    EXPECT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        turned = changed_in(placed_before, client.last_screenshot(), 0, WORLD_TOP, WORLD_COLUMNS, WORLD_ROWS);
        return turned > WORLD_COLUMNS * (WORLD_ROWS - WORLD_TOP) / 4;
    })) << turned
        << " changed pixels; " << client.last_screenshot_path();
    say(client, "@camera off", false);
    EXPECT_TRUE(wait_for([&] { return install.logged("0x0a78 CAMERA_INFO action=0"); })) << install.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

TEST_F(GuildHudEndToEnd, AChatRoomOpenedInItsDialogIsEnteredByASecondClientAndHandedOver)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    install.add_settings("show_map_titles=0\n");
    ASSERT_TRUE(start_on_map()) << why; // the hero "Wanderer", account 2000001
    ASSERT_TRUE(wait_for([&] { return server.has("0x007D map loaded"); })) << server.all();

    // A second client, on the same cell, under a clear, calm sky.
    OwnDisplay display2;
    ASSERT_TRUE(display2.ready());
    Install install2(server.port());
    install2.add_settings("show_map_titles=0\n");
    Client client2(install2);
    ASSERT_TRUE(second_client_on_map(server, client2, "second", &why)) << why;
    server.with_server([](LocalServer& s) { s.send_weather(0, 0); });
    ASSERT_TRUE(wait_for([&] { return install2.logged("0x0b68 WEATHER type=0 int=0.00"); })) << install2.log();
    ASSERT_TRUE(wait_for([&] { return install2.logged("0x09ff STANDENTRY aid=2000001"); })) << install2.log();
    Quiet before;
    ASSERT_TRUE(quiet_picture(client2, before)) << install2.log();

    // The first opens a public room in its dialog: Alt+C, Tab into the title, Enter creates.
    client.key("alt+c");
    ASSERT_TRUE(client.frames(3));
    client.key("Tab");
    ASSERT_TRUE(client.frames(2));
    client.type("Tea time");
    ASSERT_TRUE(client.frames(12));
    client.key("Return");
    ASSERT_TRUE(wait_for([&] { return server.has("0x00D5 create room=1 title=Tea time limit=20 public=1"); }))
        << server.all() << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x00d6 create chatroom ack flag=0"); })) << install.log();

    // The second sees the sign appear over the first and clicks it: it enters, the first is told.
    ASSERT_TRUE(wait_for([&] { return install2.logged("0x00d7 room_newentry owner=2000001 chat_id=1 'Tea time'"); }))
        << install2.log();
    Changed sign;
    const bool appeared = wait_for([&] {
        if (!client2.frames(1))
            return false;
        sign = changed_pixels(before, client2.last_screenshot());
        return sign.bright > 20;
    });
    ASSERT_TRUE(appeared) << describe(sign) << " " << client2.last_screenshot_path();
    const int sx = (sign.tx0 + sign.tx1) / 2, sy = (sign.ty0 + sign.ty1) / 2;
    client2.move(sx, sy);
    client2.frames(1);
    client2.click(sx, sy);
    ASSERT_TRUE(wait_for([&] { return server.has("0x00D9 join room=1 password_bytes=0 entered"); })) << server.all();
    EXPECT_TRUE(wait_for([&] { return install2.logged("0x00db enter_room chat_id=1 members=2"); })) << install2.log();
    EXPECT_TRUE(wait_for([&] { return install.logged("0x00dc member_newentry 'Wanderer2' users=2"); }))
        << install.log();

    // The owner's "Destroy Room" (the room window's bottom left button, 440 x 360 centred):
    // the first leaves, the second owns the room now.
    int bx = 0, by = 0;
    const bool button = wait_for([&] {
        if (!client.frames(1))
            return false;
        std::vector<Patch> buttons = colour_patches(client.last_screenshot(), 420, 420, 640, 540, button_blue, 150);
        if (buttons.empty())
            return false;
        bx = buttons[0].x;
        by = buttons[0].y;
        return true;
    });
    ASSERT_TRUE(button) << client.last_screenshot_path();
    client.move(bx, by);
    client.frames(1);
    client.click(bx, by);
    ASSERT_TRUE(wait_for([&] { return server.has("0x00E3 leave room=1"); })) << server.all();
    EXPECT_TRUE(wait_for([&] { return install.logged("0x00dd member_exit 'Wanderer' flag=0"); })) << install.log();
    EXPECT_TRUE(wait_for([&] { return install2.logged("0x00e1 role_change flag=0 name='Wanderer2'"); }))
        << install2.log();
    EXPECT_EQ(client2.quit(), 0) << install2.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
