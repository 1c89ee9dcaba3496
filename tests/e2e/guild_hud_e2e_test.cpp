// The guild, chat rooms and the HUD cues against the local server. "@guild" typed in the chat
// line makes the player a member: the guild window (Alt+G) opens at its full size with both
// members online, and the guild's emblem comes to the client and decodes. A chat room is
// opened in the client's own dialog (Alt+C, which from the dialog's title closes it, typing no
// "c" there, and opens it again with the title kept); a second client sees its sign appear over
// the owner, enters it by a click on the sign and both are told; the owner's "Destroy Room"
// hands the room to the second. "@progress" draws the progress bar and its completion reaches
// the server; "@buff" and "@debuff" put a timed icon each in the HUD's status row; "@digits" and
// "@camera" reach the client's cues (its log), the camera turning the picture.
#include "app/hud/hud_status.h"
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

// The guild window's "On" (green text).
bool online_green(const uint8_t* p) { return p[1] > 180 && p[0] < 150 && p[2] < 150 && p[1] > p[0] + 80; }
// A window's dark body over the world.
bool window_dark(const uint8_t* p) { return p[0] < 45 && p[1] < 45 && p[2] < 55; }

// The timer under icon i of the n in the status row, placed where the HUD places the icon at
// 1280 wide: its white text centred 1 pixel below the icon.
bool status_timer(const ImageData& image, int i, int n)
{
    const BuffCell cell = buff_cell(i, n, 1280.0f, 16.0f); // the body font's 16 px line
    const int centre = static_cast<int>(cell.x) + 14;
    const int below = static_cast<int>(cell.timer_y);
    return pixels_of(image, centre - 13, below, centre + 13, below + 18, white) > 8;
}
// The progress bar's fill: the interface's orange.
bool bar_orange(const uint8_t* p) { return p[0] > 225 && std::abs(p[1] - 178) < 30 && std::abs(p[2] - 64) < 40; }

// The sample guild's emblem as a name plate draws it (its 24 x 24 picture at 32 x 32): a light
// grey ground about 26 pixels square inside a grey frame, around a dark grey lantern about 11
// wide and 17 high.
bool emblem_ground(const uint8_t* p)
{
    return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) < 12 && p[0] > 200 && p[0] < 240;
}
bool emblem_lantern(const uint8_t* p)
{
    return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) < 12 && p[0] > 30 && p[0] < 75;
}
bool emblem_on(const ImageData& image)
{
    for (const Patch& ground : colour_patches(image, 0, 0, image.width, image.height, emblem_ground, 250)) {
        if (std::abs(ground.width() - 26) > 4 || std::abs(ground.height() - 26) > 4)
            continue;
        for (const Patch& lantern :
             colour_patches(image, ground.x0, ground.y0, ground.x1 + 1, ground.y1 + 1, emblem_lantern, 60))
            if (std::abs(lantern.width() - 11) <= 3 && std::abs(lantern.height() - 17) <= 3)
                return true;
    }
    return false;
}

TEST_F(GuildHudEndToEnd, TheGuildJoinedInTheChatLineShowsInItsWindowWithItsEmblem)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(wait_for([&] { return server.has("0x007D map loaded"); })) << server.all();

    ASSERT_TRUE(say(client, "@guild", true)) << client.log();
    ASSERT_TRUE(wait_for([&] { return server.has("guild joined Wanderer guild=7001"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x01b6 guild info: Lantern Keepers lv4 gid=7001"); }))
        << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0154 guild members (2)"); })) << install.log();

    // Alt+G: the window of a member (340 x 400 at (470, 72), its foot on the chat panel's top)
    // with two members online, each row's status a green "On", its dark body reaching down to
    // its full height.
    client.key("alt+g");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] guild opened"); })) << install.log();
    int lines = 0, body = 0;
    const bool shown = wait_for([&] {
        if (!client.frames(1))
            return false;
        const ImageData now = client.last_screenshot();
        lines = text_lines(now, 470, 72, 810, 472, online_green);
        body = pixels_of(now, 475, 432, 805, 467, window_dark);
        return lines == 2 && body > (805 - 475) * (467 - 432) * 3 / 4;
    });
    EXPECT_TRUE(shown) << lines << " green lines, " << body << " dark pixels at the bottom; "
                       << client.last_screenshot_path();

    // The emblem of Pilgrim's guild: asked for, sent, decoded without a fault and,
    // with the window closed again, drawn beside the names of the guild's members.
    EXPECT_TRUE(wait_for([&] { return server.has("0x0151 emblem guild=7001 sent"); })) << server.all();
    EXPECT_TRUE(wait_for([&] { return install.logged("0x0152 guild_emblem guild=7001 emblem=3"); })) << install.log();
    client.key("alt+g");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] guild closed"); })) << install.log();
    EXPECT_TRUE(wait_for([&] { return client.frames(1) && emblem_on(client.last_screenshot()); }))
        << client.last_screenshot_path();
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

    // The progress bar on a frame the client drew it in: its orange fill, 20 high, grows from
    // the left end of the 300-wide bar centred at (640, 468). A minute's bar is on screen for
    // as many frames as the slowest build draws; a walk breaks it off, which the client
    // acknowledges. A bar of a second then runs out, and its end is reported.
    ASSERT_TRUE(say(client, "@progress 60", true)) << client.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x02f0 PROGRESS color=0xFFD08020 time=60s"); })) << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("[Progress] bar shown for 60000 ms"); })) << install.log();
    Patch fill;
    EXPECT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        const std::vector<Patch> found = colour_patches(client.last_screenshot(), 470, 440, 810, 500, bar_orange, 20);
        fill = found.empty() ? Patch{} : found.front();
        return fill.width() >= 6 && fill.x0 >= 486 && fill.x0 <= 500 && std::abs(fill.height() - 20) <= 3;
    })) << "fill "
        << fill.width() << " x " << fill.height() << " from x " << fill.x0 << "; " << client.last_screenshot_path();
    const long walked = static_cast<long>(server.lines().size());
    ASSERT_TRUE(click_free_ground(client, server, {sample_world::SPAWN_X, sample_world::SPAWN_Y}, walked))
        << server.all();
    ASSERT_TRUE(wait_for([&] { return server.has("0x02F1 progress broken off, acknowledged"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("[WALK-DONE]"); })) << install.log();
    const size_t answered = count(install.log(), "0x02f1 CZ_PROGRESS");
    ASSERT_TRUE(say(client, "@progress 1", false)) << client.log();
    EXPECT_TRUE(wait_for([&] { return server.has("0x02F1 progress done"); })) << server.all();
    EXPECT_GT(count(install.log(), "0x02f1 CZ_PROGRESS"), answered) << install.log();

    // A buff, then a debuff: the status row at the right edge holds one timed icon, then two.
    // Each lasts ten minutes: the slowest build's frames see both.
    ASSERT_TRUE(say(client, "@buff 600", false)) << client.log();
    EXPECT_TRUE(wait_for([&] { return client.frames(1) && status_timer(client.last_screenshot(), 0, 1); }))
        << client.last_screenshot_path();
    ASSERT_TRUE(say(client, "@debuff 600", false)) << client.log();
    EXPECT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        const ImageData now = client.last_screenshot();
        return status_timer(now, 0, 2) && status_timer(now, 1, 2);
    })) << client.last_screenshot_path();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0983 STATE_CHANGE3 aid=2000001 efst=78 flag=1"); }))
        << install.log();

    // Digits and the camera cue; the camera placed elsewhere turns the world's picture.
    ASSERT_TRUE(say(client, "@digits 4242", false)) << client.log();
    EXPECT_TRUE(wait_for([&] { return install.logged("0x01b1 SHOWDIGIT type=0 value=4242"); })) << install.log();
    ASSERT_TRUE(client.frames(1));
    const ImageData placed_before = client.last_screenshot();
    ASSERT_TRUE(say(client, "@camera 150 90 -40", false)) << client.log();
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
    ASSERT_TRUE(say(client, "@camera off", false)) << client.log();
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
    SecondPlayer second(server, "show_map_titles=0\n");
    ASSERT_TRUE(second.on_map(server, "second", &why)) << why;
    Install& install2 = second.install;
    Client& client2 = second.client;
    server.with_server([](LocalServer& s) { s.send_weather(0, 0); });
    ASSERT_TRUE(wait_for([&] { return install2.logged("0x0b68 WEATHER type=0 int=0.00"); })) << install2.log();
    ASSERT_TRUE(wait_for([&] { return install2.logged("0x09ff STANDENTRY aid=2000001"); })) << install2.log();
    Quiet before;
    ASSERT_TRUE(quiet_picture(client2, before)) << install2.log();

    // The first opens a public room in its dialog: Alt+C, Tab into the title, Enter creates.
    // Alt+C in the title closes the dialog and types no "c"; Alt+C opens it again with the title.
    client.key("alt+c");
    ASSERT_TRUE(client.wait_frames(3));
    client.key("Tab");
    ASSERT_TRUE(client.wait_frames(2));
    client.type("Tea time");
    ASSERT_TRUE(client.wait_frames(2));
    client.key("alt+c");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] chat room closed"); })) << install.log();
    client.key("alt+c");
    ASSERT_TRUE(wait_for([&] { return count(install.log(), "[Window] chat room opened") == 2; })) << install.log();
    ASSERT_TRUE(client.wait_frames(3));
    client.key("Tab");
    ASSERT_TRUE(client.wait_frames(2));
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
    client2.wait_frames(1);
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
    client.wait_frames(1);
    client.click(bx, by);
    ASSERT_TRUE(wait_for([&] { return server.has("0x00E3 leave room=1"); })) << server.all();
    EXPECT_TRUE(wait_for([&] { return install.logged("0x00dd member_exit 'Wanderer' flag=0"); })) << install.log();
    EXPECT_TRUE(wait_for([&] { return install2.logged("0x00e1 role_change flag=0 name='Wanderer2'"); }))
        << install2.log();
    EXPECT_EQ(client2.quit(), 0) << install2.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
