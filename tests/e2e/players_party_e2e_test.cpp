// Other players, the party and friends against the local server. Two clients on one server
// see each other drawn where the other stands, one's walk moves it on the other's screen, its
// chat line shows over it there, an invitation by name from one is accepted in the other's
// popup and both party windows list both members with their HP; when one logs out it vanishes
// for the other and goes offline in the party. One client alone sees the server's wandering
// player drawn through the other-player path (its class's body, the head in its hair palette,
// the goggles), accepts its invitation, and makes it a friend and removes it again through the
// friends window.
#include "e2e_support.h"
#include "play_support.h"

#include "sample_world.h"

#include <gtest/gtest.h>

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

// The popup's "Accept" button: the left one of the two buttons of the invitation popup (300 x
// 100, centred at (640, 216)).
bool accept_button(const ImageData& image, int& x, int& y)
{
    std::vector<Patch> buttons = colour_patches(image, 490, 166, 790, 266, button_blue, 200);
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
    client.frames(1);
    client.click(x, y);
    return wait_for([&] { return server.has("0x00FF party reply party=1 accept=1"); });
}

TEST_F(PlayersEndToEnd, TwoClientsSeeEachOtherWalkTalkAndFormAParty)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start_on_map()) << why; // the hero "Wanderer", account 2000001

    // A second client with a display, an install folder and an account of its own.
    OwnDisplay display2;
    ASSERT_TRUE(display2.ready());
    Install install2(server.port());
    Client client2(install2);
    ASSERT_TRUE(second_client_on_map(server, client2, "second", &why)) << why;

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
    client2.frames(1);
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
    // The bubble lasts a few seconds: the first's picture is watched from the moment the line
    // is sent, with no frame of the second's in between.
    const int before = light_above(client.last_screenshot());
    client2.key("Return");
    client2.frames(2);
    const std::string hello = "hello from two";
    client2.type(hello);
    client2.frames(static_cast<int>(hello.size()) + 2);
    client2.key("Return");
    int after = before;
    EXPECT_TRUE(wait_for([&] {
        after = client.frames(1) ? light_above(client.last_screenshot()) : before;
        return after > before + 40;
    })) << "no bubble over the second player: "
        << before << " -> " << after << " " << client.last_screenshot_path();
    ASSERT_TRUE(wait_for([&] { return server.has("0x00F3 chat text=Wanderer2 : hello from two"); })) << server.all();

    // An invitation by name from the first; the second accepts in its popup.
    say(client, "@invite Wanderer2", true);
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

    // The second logs out through the game menu: it vanishes for the first, and goes offline in
    // its party (no HP bar).
    std::vector<int> rows;
    for (int tries = 0; tries < 3 && rows.size() != 5; ++tries) {
        client2.key("Escape"); // the chat line closes first, then the menu opens
        client2.frames(2);
        rows = menu_button_rows(client2.last_screenshot());
    }
    ASSERT_EQ(rows.size(), 5u) << client2.last_screenshot_path();
    client2.click(WIDTH / 2, rows[3]);
    ASSERT_TRUE(wait_for([&] { return server.has("player left Wanderer2"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0080 VANISH aid=2000002 reason=2"); })) << install.log();
    EXPECT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        const ImageData image = client.last_screenshot();
        return around(image, sx, sy, body_blue, 150).empty() && party_bars(image) == 1;
    })) << "the second player still drawn, or still online in the party: "
        << client.last_screenshot_path();
    client2.end();
}

TEST_F(PlayersEndToEnd, TheWanderingPlayerIsDrawnJoinsThePartyAndBecomesAFriend)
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
    })) << "the wandering player at "
        << wx << "," << wy << " (" << sx << "," << sy << ") is not drawn whole: " << body.size() << " body, "
        << head.size() << " head, " << goggles.size() << " goggles " << client.last_screenshot_path();
    EXPECT_LT(head.front().y, body.front().y) << "the head stands on the body";
    EXPECT_LE(goggles.front().y, head.front().y) << "the goggles sit on top of the head";

    // "@invite": it invites the player into its party; accepted, the window lists both.
    say(client, "@invite", true);
    ASSERT_TRUE(wait_for([&] { return install.logged("0x00fe party invite id=1 name='Pilgrim's party'"); }))
        << install.log();
    ASSERT_TRUE(accept_invitation(client, server)) << server.all() << client.last_screenshot_path();
    client.key("Escape"); // the chat line
    client.key("alt+p");
    EXPECT_TRUE(wait_for([&] { return client.frames(1) && party_bars(client.last_screenshot()) == 2; }))
        << "the party window does not list both: " << client.last_screenshot_path();
    client.key("alt+p");

    // The friends window (its first place: 260 x 300 at (1010, 100)), opened from the menu bar:
    // the name typed in the field beside "Add", then the button.
    client.click(700, 23);
    std::vector<Patch> add;
    ASSERT_TRUE(wait_for([&] {
        add = client.frames(1) ? colour_patches(client.last_screenshot(), 1190, 100, 1270, 400, button_blue, 100)
                               : std::vector<Patch>{};
        return !add.empty();
    })) << "no \"Add\" button: "
        << client.last_screenshot_path();
    client.click(add.front().x0 - 80, add.front().y);
    client.frames(2);
    const std::string name = sample_world::PILGRIM_NAME;
    client.type(name);
    client.frames(static_cast<int>(name.size()) + 4); // the field takes a typed letter a frame
    client.click(add.front().x, add.front().y);
    ASSERT_TRUE(wait_for([&] { return server.has("friends Wanderer + Pilgrim"); })) << server.all();
    // Online friends are listed in green.
    std::vector<Patch> listed;
    const auto friend_lines = [&](const ImageData& image) {
        return colour_patches(image, 1010, 100, 1270, add.front().y0 - 4, bar_green, 4);
    };
    ASSERT_TRUE(wait_for([&] {
        listed = client.frames(1) ? friend_lines(client.last_screenshot()) : std::vector<Patch>{};
        return !listed.empty();
    })) << "the friend is not listed: "
        << client.last_screenshot_path();

    // A right click on the friend's line offers "Remove" just below the pointer.
    int lx = listed.front().x, ly = listed.front().y;
    for (const Patch& p : listed)
        lx = std::min(lx, p.x0 + 2);
    client.click(lx, ly, 3);
    client.frames(2);
    client.click(lx + 24, ly + 14);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0203 friend remove account=2999999 char=159999"); }))
        << server.all() << client.last_screenshot_path();
    EXPECT_TRUE(wait_for([&] { return client.frames(1) && friend_lines(client.last_screenshot()).empty(); }))
        << "the friend is still listed: " << client.last_screenshot_path();
}

} // namespace
