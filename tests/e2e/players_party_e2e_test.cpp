// Other players, the party, friends and the guild against the local server. Two clients on one
// server see each other drawn where the other stands, one's walk moves it on the other's screen,
// its chat line shows over it there, an invitation by name from one is accepted in the other's
// popup and both party windows list both members with their HP. Both join Pilgrim's
// guild in the chat line; a line the second says in the party's channel comes to the first in the
// party's colour, an emotion it picks from the wheel shows over it on the first's screen (the
// wheel opens again with no list out, and Escape closes it before it opens the menu), and a
// friend request the first sends from its friends window is accepted in the second's. When the
// second logs out it vanishes for the first and goes offline in the party, the friends window and
// the guild window; the first leaves the party by its window's button; then the second client
// logs in with the first's account, and the first's session ends with the reason on its login
// screen. One client alone sees the server's own player, Pilgrim, drawn through the other-player path
// (its class's body, the head in its hair palette, the goggles), accepts its invitation, and makes
// it a friend and removes it again through the friends window.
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
using PlayersEndToEnd = Flow;

constexpr int WIDTH = 1280, HEIGHT = 720;

// Where cell (x, y) of the first map shows for a player standing on the spawn point.
bool spawn_view(int x, int y, float& sx, float& sy)
{
    return sample_map_on_screen(sample_world::SPAWN_X, sample_world::SPAWN_Y, x, y, WIDTH, HEIGHT, sx, sy);
}

// The player body's blue (lit and shaded), the other player's body teal and head pink, the
// goggles' yellow, an HP bar's green, a button's blue.
bool body_blue(const uint8_t* p) { return p[2] > p[0] + 40 && p[2] > p[1] + 25; }
bool teal(const uint8_t* p) { return p[1] > p[0] + 40 && p[2] > p[0] + 40 && std::abs(p[1] - p[2]) < 35; }
bool pink(const uint8_t* p) { return p[0] > p[1] + 60 && p[2] > p[1] + 40 && p[0] > p[2]; }
bool yellow(const uint8_t* p) { return p[0] > 150 && p[1] > 110 && p[2] < 90 && p[0] >= p[1]; }
bool bar_green(const uint8_t* p) { return p[1] > 200 && p[0] < 120 && p[2] < 120; }

// Patches of `match` around a screen point where a character stands on its cell: the sprite
// rises above the point.
std::vector<Patch> around(const ImageData& image, float sx, float sy, bool (*match)(const uint8_t*), int min_pixels)
{
    const int x0 = std::max(0, static_cast<int>(sx) - 45), x1 = std::min(image.width, static_cast<int>(sx) + 45);
    const int y0 = std::max(0, static_cast<int>(sy) - 110), y1 = std::min(image.height, static_cast<int>(sy) + 15);
    return colour_patches(image, x0, y0, x1, y1, match, min_pixels);
}

// The HP bars of the party window (its first place, (8, 200), 280 x 200): one a member on the
// map.
size_t party_bars(const ImageData& image) { return colour_patches(image, 8, 200, 288, 400, bar_green, 60).size(); }

// The popup's "Accept" button: the left one of the two buttons of the invitation popup (300
// wide, as high as its lines, centred at (640, 216)).
bool accept_button(const ImageData& image, int& x, int& y)
{
    std::vector<Patch> buttons = colour_patches(image, 490, 136, 790, 296, button_blue, 200);
    if (buttons.size() < 2)
        return false;
    const Patch& left = buttons[0].x < buttons[1].x ? buttons[0] : buttons[1];
    x = left.x;
    y = left.y;
    return true;
}

// Clicks the popup's "Accept" once it shows.
bool accept_invitation(Client& client, const ServerThread& server)
{
    int x = 0, y = 0;
    if (!wait_for([&] { return client.frames(1) && accept_button(client.last_screenshot(), x, y); }))
        return false;
    client.move(x, y);
    client.wait_frames(1);
    client.click(x, y);
    return wait_for([&] { return server.has("0x00FF party reply party=1 accept=1"); });
}

// Party chat's colour in the chat log.
bool party_teal(const uint8_t* p) { return std::abs(p[0] - 76) < 25 && p[1] > 205 && std::abs(p[2] - 217) < 25; }

// ---- the emote wheel -----------------------------------------------------------------------

// The wheel at 1280 x 720: the categories' panel from (560, 224), 34 pixels a row; the hovered
// category lists its emotes right of it from x 722, 36 pixels a row. The first category's first
// emote is "!" (emotion 0).
constexpr int WHEEL_CATEGORY_X = 640, WHEEL_LIST_X = 842, WHEEL_FIRST_ROW_Y = 242;

// The wheel's label colour (240, 230, 200) right of the categories' panel: the texts of a
// category's list of emotes, where one is out.
bool wheel_label(const uint8_t* p) { return p[0] > 215 && p[1] > 205 && p[2] > 170 && p[2] < 225; }
int list_labels(const ImageData& image) { return pixels_of(image, 730, 0, 960, 720, wheel_label); }

// The emotion's yellow above a character standing at a screen point.
int yellow_above(const ImageData& image, float sx, float sy)
{
    return pixels_of(image, static_cast<int>(sx) - 60, static_cast<int>(sy) - 220, static_cast<int>(sx) + 60,
                     static_cast<int>(sy) - 30, yellow);
}

// ---- the friends window --------------------------------------------------------------------

// The window's first place: 260 x 300 at (772, 100), left of the minimap and the Debug window.
constexpr int FRIENDS_X0 = 772, FRIENDS_Y0 = 100, FRIENDS_X1 = FRIENDS_X0 + 260, FRIENDS_Y1 = FRIENDS_Y0 + 300;

// Its "Add" button, once it shows.
bool friends_add_button(Client& client, Patch& add)
{
    return wait_for([&] {
        if (!client.frames(1))
            return false;
        const std::vector<Patch> found = colour_patches(client.last_screenshot(), FRIENDS_X1 - 80, FRIENDS_Y0,
                                                        FRIENDS_X1, FRIENDS_Y1, button_blue, 100);
        if (found.empty())
            return false;
        add = found.front();
        return true;
    });
}

// A friend request: the name typed in the field beside "Add", then the button; waits until the
// client has sent the request for that name (false when it never did).
[[nodiscard]] bool add_friend(Client& client, const Patch& add, const std::string& name)
{
    client.click(add.x0 - 80, add.y);
    if (!client.wait_frames(2))
        return false;
    client.type(name);
    client.click(add.x, add.y);
    return client.wait_for(
        [&] { return client.log().find("0x07EC friend_add name=" + name + "\n") != std::string::npos; });
}

// The friends listed online (in green), above the "Add" row.
std::vector<Patch> friend_lines(const ImageData& image, const Patch& add)
{
    return colour_patches(image, FRIENDS_X0, FRIENDS_Y0, FRIENDS_X1, add.y0 - 4, bar_green, 4);
}

// A friend request's "Accept": the left one of the two buttons of the window's lowest row, below
// the "Add" button.
bool friend_accept_button(const ImageData& image, Patch& accept)
{
    std::vector<Patch> found;
    for (const Patch& p : colour_patches(image, FRIENDS_X0, FRIENDS_Y0, FRIENDS_X1, FRIENDS_Y1, button_blue, 100))
        if (p.width() >= 20 && p.height() >= 12)
            found.push_back(p);
    if (found.size() < 3)
        return false;
    int lowest = 0;
    for (const Patch& p : found)
        lowest = std::max(lowest, p.y);
    accept.x = 1 << 30;
    for (const Patch& p : found)
        if (lowest - p.y <= 6 && p.x < accept.x)
            accept = p;
    return true;
}

TEST_F(PlayersEndToEnd, TwoClientsSeeEachOtherWalkTalkAndFormAParty)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start_on_map()) << why; // the hero "Wanderer", account 2000001

    // A second client with a display, an install folder and an account of its own.
    SecondPlayer second(server);
    ASSERT_TRUE(second.on_map(server, "second", &why)) << why;
    Install& install2 = second.install;
    Client& client2 = second.client;

    // Each is shown the other.
    ASSERT_TRUE(wait_for([&] { return install.logged("0x09fe NEWENTRY aid=2000002"); })) << install.log();
    ASSERT_TRUE(wait_for([&] { return install2.logged("0x09ff STANDENTRY aid=2000001"); })) << install2.log();

    // The second walks a few cells east; the first sees the move and its body there.
    const int tx = sample_world::SPAWN_X + 4, ty = sample_world::SPAWN_Y;
    ASSERT_TRUE(sample_world::walkable(tx, ty));
    float sx = 0, sy = 0;
    ASSERT_TRUE(spawn_view(tx, ty, sx, sy));
    const long walked = static_cast<long>(server.lines().size());
    client2.move(static_cast<int>(sx), static_cast<int>(sy));
    client2.wait_frames(1);
    client2.click(static_cast<int>(sx), static_cast<int>(sy));
    const std::string walk_line = "0x0363 walk to=" + std::to_string(tx) + "," + std::to_string(ty);
    ASSERT_TRUE(wait_for([&] { return lines_after(server, walk_line, walked) > 0; })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0086 MOVE aid=2000002"); })) << install.log();
    ASSERT_TRUE(wait_for([&] {
        return client.frames(1) && !around(client.last_screenshot(), sx, sy, body_blue, 150).empty();
    })) << "the second player is not drawn on its cell in the first's picture: "
        << client.last_screenshot_path();

    // A line it says shows over it in the first's picture (the speech bubble's light text).
    const auto light = [](const uint8_t* p) { return p[0] > 215 && p[1] > 215 && p[2] > 215; };
    const auto light_above = [&](const ImageData& image) {
        int n = 0;
        for (int y = std::max(0, static_cast<int>(sy) - 220); y < static_cast<int>(sy) - 40; ++y)
            for (int x = std::max(0, static_cast<int>(sx) - 120); x < std::min(WIDTH, static_cast<int>(sx) + 120); ++x)
                n += light(pixel(image, x, y)) ? 1 : 0;
        return n;
    };
    // The bubble lasts a few seconds: the first's picture is of the frame that takes the line
    // in, the first held until the server has passed the line on (its step over).
    const int before = light_above(client.last_screenshot());
    const auto passed_on = [&](const std::string& line) {
        if (!wait_for([&] { return server.has(line); }))
            return false;
        server.with_server([](LocalServer&) {});
        return true;
    };
    ASSERT_TRUE(client.frame_after([&] {
        return say(client2, "hello from two", true) && passed_on("0x00F3 chat text=Wanderer2 : hello from two");
    })) << install2.log()
        << server.all();
    const int after = light_above(client.last_screenshot());
    EXPECT_GT(after, before + 40) << "no bubble over the second player: " << client.last_screenshot_path();

    // An invitation by name from the first; the second accepts in its popup.
    ASSERT_TRUE(say(client, "@invite Wanderer2", true)) << client.log();
    ASSERT_TRUE(wait_for([&] { return server.has("party invite Wanderer -> Wanderer2 party=1"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install2.logged("0x00fe party invite id=1 name='Wanderer's party'"); }))
        << install2.log();
    ASSERT_TRUE(accept_invitation(client2, server)) << server.all() << client2.last_screenshot_path();

    // Both party windows list both members, each with its HP bar.
    for (Client* c : {&client, &client2}) {
        c->key("alt+p");
        EXPECT_TRUE(wait_for([&] { return c->frames(1) && party_bars(c->last_screenshot()) == 2; }))
            << "the party window does not list both: " << c->last_screenshot_path();
    }

    // Both join Pilgrim's guild in the chat line. Each line is open (it stays open
    // after a sent line) but a window was opened since: Escape closes it, Enter opens it again
    // with the keyboard. The first's client lists the three members.
    for (const auto& [c, name] : {std::pair{&client, "Wanderer"}, {&client2, "Wanderer2"}}) {
        c->key("Escape");
        c->wait_frames(2);
        ASSERT_TRUE(say(*c, "@guild", true)) << c->log();
        const std::string joined = std::string("guild joined ") + name + " guild=7001";
        ASSERT_TRUE(wait_for([&] { return server.has(joined); })) << server.all();
    }
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0154 guild members (3)"); })) << install.log();

    // Party chat: the second picks the party's channel in the list by its line and says a line
    // there; it comes to the first, in the party's colour in its chat log.
    ASSERT_TRUE(client.frames(1));
    const int teal_before =
        pixels_of(client.last_screenshot(), CHAT_LOG_X0, CHAT_LOG_Y0, CHAT_LOG_X1, CHAT_LOG_Y1, party_teal);
    ASSERT_TRUE(choose_channel(client2, NORMAL, PARTY)) << client2.last_screenshot_path();
    ASSERT_TRUE(say(client2, "At dusk", false)) << client2.log();
    ASSERT_TRUE(wait_for([&] { return server.has("0x0108 party chat text=Wanderer2 : At dusk"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("first handled 0x0109"); })) << install.log();
    int teal_after = teal_before;
    EXPECT_TRUE(wait_for([&] {
        teal_after = client.frames(1) ? pixels_of(client.last_screenshot(), CHAT_LOG_X0, CHAT_LOG_Y0, CHAT_LOG_X1,
                                                  CHAT_LOG_Y1, party_teal)
                                      : teal_before;
        return teal_after > teal_before + 20;
    })) << "no party line in the first's chat log: "
        << teal_before << " -> " << teal_after << " " << client.last_screenshot_path();

    // An emotion from the wheel: V (with the chat line closed) opens it, the first category's
    // first emote is clicked. The first's client shows it over the second player; it lasts three
    // seconds, so the first's picture is of the frame that takes it in.
    client2.key("Escape"); // the chat line
    client2.wait_frames(2);
    client2.key("v");
    ASSERT_TRUE(wait_for([&] { return install2.logged("[Window] emote wheel opened"); })) << install2.log();
    client2.move(WHEEL_CATEGORY_X, WHEEL_FIRST_ROW_Y);
    client2.wait_frames(2);
    client2.move(WHEEL_LIST_X, WHEEL_FIRST_ROW_Y);
    client2.frames(1);
    const int yellow_before = yellow_above(client.last_screenshot(), sx, sy);
    ASSERT_TRUE(client.frame_after([&] {
        client2.click(WHEEL_LIST_X, WHEEL_FIRST_ROW_Y);
        return passed_on("0x00BF emote id=0");
    })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("first handled 0x00C0"); })) << install.log();
    const int yellow_after = yellow_above(client.last_screenshot(), sx, sy);
    EXPECT_GT(yellow_after, yellow_before + 60)
        << "no emotion over the second player: " << client.last_screenshot_path();
    EXPECT_TRUE(wait_for([&] { return install.logged("0x00c0 EMOTION aid=2000002 type=0 entity_found=1"); }))
        << install.log();

    // The wheel again, with the last category's list out (Games, the longest): Escape closes it
    // and opens no menu; V opens it with no list out, the pointer off the panel; Escape closes
    // it, and the next Escape opens the game menu, the one after closes it.
    const auto times = [&](const char* line) { return count(install2.log(), line); };
    const auto logged_times = [&](const char* line, size_t n) { return wait_for([&] { return times(line) == n; }); };
    client2.key("v");
    ASSERT_TRUE(logged_times("[Window] emote wheel opened", 2)) << install2.log();
    client2.move(WHEEL_CATEGORY_X, WHEEL_FIRST_ROW_Y + 34 * 7);
    int labels = 0;
    EXPECT_TRUE(wait_for([&] {
        labels = client2.frames(1) ? list_labels(client2.last_screenshot()) : 0;
        return labels > 100;
    })) << "no list of emotes out: "
        << labels << " " << client2.last_screenshot_path();
    client2.move(WHEEL_CATEGORY_X, 690); // below the panel
    client2.key("Escape");
    ASSERT_TRUE(logged_times("[Window] emote wheel closed", 1)) << install2.log();
    client2.key("v");
    ASSERT_TRUE(logged_times("[Window] emote wheel opened", 3)) << install2.log();
    ASSERT_TRUE(client2.frames(1));
    EXPECT_EQ(list_labels(client2.last_screenshot()), 0)
        << "the wheel opened with a list out: " << client2.last_screenshot_path();
    client2.key("Escape");
    ASSERT_TRUE(logged_times("[Window] emote wheel closed", 2)) << install2.log();
    EXPECT_EQ(times("[Window] game menu opened"), 0u) << install2.log();
    client2.key("Escape");
    ASSERT_TRUE(logged_times("[Window] game menu opened", 1)) << install2.log();
    client2.key("Escape");
    ASSERT_TRUE(logged_times("[Window] game menu closed", 1)) << install2.log();

    // A friend request from the first's friends window (Alt+F), the chat line closed first (an
    // open line takes back the keyboard that a window opening took): the second's client holds
    // the request until its own friends window shows it, where it is accepted. The first lists
    // the friend online, in green.
    client.key("Escape");
    client.key("alt+f");
    Patch add;
    ASSERT_TRUE(friends_add_button(client, add)) << "no \"Add\" button: " << client.last_screenshot_path();
    ASSERT_TRUE(add_friend(client, add, "Wanderer2")) << install.log();
    ASSERT_TRUE(wait_for([&] { return server.has("friend request Wanderer -> Wanderer2"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install2.logged("first handled 0x0207"); })) << install2.log();
    client2.key("alt+f");
    Patch accept;
    ASSERT_TRUE(wait_for([&] { return client2.frames(1) && friend_accept_button(client2.last_screenshot(), accept); }))
        << "no request to accept: " << client2.last_screenshot_path();
    press(client2, accept.x, accept.y);
    ASSERT_TRUE(wait_for([&] { return server.has("friends Wanderer + Wanderer2"); })) << server.all();
    EXPECT_TRUE(wait_for([&] { return client.frames(1) && !friend_lines(client.last_screenshot(), add).empty(); }))
        << "the friend is not listed online: " << client.last_screenshot_path();

    // The second logs out through the game menu (its chat line closed): it vanishes for the
    // first, and goes offline in its party (no HP bar) and among its friends (not in green).
    ASSERT_TRUE(open_game_menu(client2, install2, &why) && click_game_menu(client2, 3, &why)) << why;
    ASSERT_TRUE(wait_for([&] { return server.has("player left Wanderer2"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0080 VANISH aid=2000002 reason=2"); })) << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("first handled 0x0206"); })) << install.log();
    EXPECT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        const ImageData image = client.last_screenshot();
        return around(image, sx, sy, body_blue, 150).empty() && party_bars(image) == 1 &&
               friend_lines(image, add).empty();
    })) << "the second player still drawn, or still online in the party or among the friends: "
        << client.last_screenshot_path();

    // The guild window (Alt+G; its first place 340 x 400 at (470, 72), its foot on the chat
    // panel's top) shows two of the three members online (a green "On"): Pilgrim and the first.
    ASSERT_TRUE(wait_for([&] { return install.logged("first handled 0x01F2"); })) << install.log();
    client.key("alt+g");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] guild opened"); })) << install.log();
    int online = 0;
    EXPECT_TRUE(wait_for([&] {
        online = client.frames(1) ? text_lines(client.last_screenshot(), 470, 72, 810, 472, bar_green) : 0;
        return online == 2;
    })) << online
        << " members online in the guild window: " << client.last_screenshot_path();

    // The first leaves the party by its window's button; its window holds no member any more.
    client.move(640, 60); // the pointer off the button (a hovered button changes its colour)
    std::vector<Patch> leave;
    ASSERT_TRUE(wait_for([&] {
        leave = client.frames(1) ? colour_patches(client.last_screenshot(), 8, 200, 288, 400, button_blue, 100)
                                 : std::vector<Patch>{};
        return !leave.empty();
    })) << "no \"Leave Party\" button: "
        << client.last_screenshot_path();
    press(client, leave.front().x, leave.front().y);
    ASSERT_TRUE(wait_for([&] { return server.has("party left Wanderer party=1"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("first handled 0x0105"); })) << install.log();
    EXPECT_TRUE(wait_for([&] { return client.frames(1) && party_bars(client.last_screenshot()) == 0; }))
        << "the party window still lists a member: " << client.last_screenshot_path();

    // The second client, back at its login screen, logs in with the first's account: the first's
    // session ends, and its login screen says why in red.
    ASSERT_TRUE(wait_for([&] { return install2.logged("[Audio] login screen: "); })) << install2.log();
    ASSERT_TRUE(client2.frames(2)) << install2.log();
    const int red_before = login_red_text_pixels(client2.last_screenshot());
    ASSERT_TRUE(client2.log_in("tester", "secret", &why)) << why;
    ASSERT_TRUE(wait_for([&] { return install.logged("first handled 0x0081"); })) << install.log();
    EXPECT_TRUE(wait_for([&] { return server.has("session ended account=2000001: logged in again"); })) << server.all();
    EXPECT_TRUE(wait_for([&] { return install.logged("NET_ERROR during play: Map server kicked us (code 2)"); }))
        << install.log();
    EXPECT_TRUE(wait_for([&] {
        return client.frames(1) && login_red_text_pixels(client.last_screenshot()) > red_before + 50;
    })) << "no reason on the first's login screen: "
        << client.last_screenshot_path();
    client2.end();
}

TEST_F(PlayersEndToEnd, PilgrimIsDrawnJoinsThePartyAndBecomesAFriend)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(wait_for([&] { return install.logged("0x09ff STANDENTRY aid=2999999"); })) << install.log();

    // Drawn on its cell: its class's teal body, the head in its hair palette's pink, the
    // goggles' yellow on top of the head.
    std::string map;
    uint16_t wx = 0, wy = 0;
    server.with_server([&](LocalServer& s) { s.player_cell(sample_world::PILGRIM_NAME, map, wx, wy); });
    float sx = 0, sy = 0;
    ASSERT_TRUE(spawn_view(wx, wy, sx, sy));
    std::vector<Patch> body, head, goggles;
    ASSERT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        const ImageData image = client.last_screenshot();
        body = around(image, sx, sy, teal, 80);
        head = around(image, sx, sy, pink, 25);
        goggles = around(image, sx, sy, yellow, 15);
        return !body.empty() && !head.empty() && !goggles.empty();
    })) << "Pilgrim at "
        << wx << "," << wy << " (" << sx << "," << sy << ") is not drawn whole: " << body.size() << " body, "
        << head.size() << " head, " << goggles.size() << " goggles " << client.last_screenshot_path();
    EXPECT_LT(head.front().y, body.front().y) << "the head stands on the body";
    EXPECT_LE(goggles.front().y, head.front().y) << "the goggles sit on top of the head";

    // "@invite": it invites the player into its party; accepted, the window lists both.
    ASSERT_TRUE(say(client, "@invite", true)) << client.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x00fe party invite id=1 name='Pilgrim's party'"); }))
        << install.log();
    ASSERT_TRUE(accept_invitation(client, server)) << server.all() << client.last_screenshot_path();
    client.key("Escape"); // the chat line
    client.key("alt+p");
    EXPECT_TRUE(wait_for([&] { return client.frames(1) && party_bars(client.last_screenshot()) == 2; }))
        << "the party window does not list both: " << client.last_screenshot_path();
    client.key("alt+p");

    // The friends window, opened from the menu bar: the name typed in the field beside "Add",
    // then the button.
    client.click(700, 23);
    Patch add;
    ASSERT_TRUE(friends_add_button(client, add)) << "no \"Add\" button: " << client.last_screenshot_path();
    ASSERT_TRUE(add_friend(client, add, sample_world::PILGRIM_NAME)) << install.log();
    ASSERT_TRUE(wait_for([&] { return server.has("friends Wanderer + Pilgrim"); })) << server.all();
    // Online friends are listed in green.
    std::vector<Patch> listed;
    ASSERT_TRUE(wait_for([&] {
        listed = client.frames(1) ? friend_lines(client.last_screenshot(), add) : std::vector<Patch>{};
        return !listed.empty();
    })) << "the friend is not listed: "
        << client.last_screenshot_path();

    // A right click on the friend's line offers "Remove" just below the pointer.
    int lx = listed.front().x, ly = listed.front().y;
    for (const Patch& p : listed)
        lx = std::min(lx, p.x0 + 2);
    client.click(lx, ly, 3);
    client.wait_frames(2);
    client.click(lx + 24, ly + 14);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0203 friend remove account=2999999 char=159999"); }))
        << server.all() << client.last_screenshot_path();
    EXPECT_TRUE(wait_for([&] { return client.frames(1) && friend_lines(client.last_screenshot(), add).empty(); }))
        << "the friend is still listed: " << client.last_screenshot_path();
}

} // namespace
