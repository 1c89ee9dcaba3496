// What a player wears, as a person puts it on and takes it off, seen by itself and by another
// player on the map. "@shop" typed in the chat line opens the merchant's deal, where the buckler
// and the cape are bought ("Add" on each, "Purchase"); the inventory's row buttons put on the
// knife, the buckler and the cape. The hero draws each (the knife beside the body, the buckler on
// its other side, the cape over its shoulders), and a second player's client learns each look and
// draws the cape on the first player. A click with Ctrl held on a monster (the server's blows only
// scratch it here, so the attack goes on): the hero keeps striking with the knife's slash, and the
// knife's swing and hit are heard, not the fist's. The row buttons take all three off again: the
// hero draws none of them, the second client learns each look go and draws no cape. (A client
// draws the weapon and the shield of its own hero only.) Held: the server's report of the purchase,
// both clients' logs (each answer and look, the pieces loaded, the sounds played) and both
// pictures.
#include "e2e_support.h"
#include "play_support.h"
#include "sample_view.h"

#include "sample_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using WearEndToEnd = Flow;

constexpr int WIDTH = 1280, HEIGHT = 720;

// The shop window's first place (540 x 600 at (370, 108)) on the 1280 x 720 screen.
constexpr int SHOP_X = 370, SHOP_Y = 108, SHOP_W = 540, SHOP_H = 600;

// Pixels within 40 of a colour in each channel around the screen point (sx, sy) where a hero
// stands on its cell: 70 px to either side, from 130 above the point to 20 below it.
int near_hero(const ImageData& image, float sx, float sy, const uint8_t (&colour)[3])
{
    int n = 0;
    const int x0 = std::max(0, static_cast<int>(sx) - 70), x1 = std::min(image.width, static_cast<int>(sx) + 70);
    const int y0 = std::max(0, static_cast<int>(sy) - 130), y1 = std::min(image.height, static_cast<int>(sy) + 20);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = pixel(image, x, y);
            n += std::abs(p[0] - colour[0]) <= 40 && std::abs(p[1] - colour[1]) <= 40 &&
                 std::abs(p[2] - colour[2]) <= 40;
        }
    return n;
}

// How much of each worn piece shows around a hero: the knife, the buckler and the cape.
struct Worn {
    int knife = 0, buckler = 0, cape = 0;
};
Worn worn_on(const ImageData& image, float sx, float sy)
{
    return {near_hero(image, sx, sy, sample_world::KNIFE_BLADE), near_hero(image, sx, sy, sample_world::BUCKLER_COLOUR),
            near_hero(image, sx, sy, sample_world::CAPE_COLOUR)};
}
std::string describe(const Worn& w)
{
    return "knife " + std::to_string(w.knife) + ", buckler " + std::to_string(w.buckler) + ", cape " +
           std::to_string(w.cape);
}

// Where cell `cell` shows for a player standing on `at`.
bool view_of(Cell at, Cell cell, float& sx, float& sy)
{
    return sample_map_on_screen(at.x, at.y, cell.x, cell.y, WIDTH, HEIGHT, sx, sy);
}

TEST_F(WearEndToEnd, WhatThePlayerWearsIsDrawnOnItsHeroForItselfAndForAnotherPlayer)
{
    using sample_world::BUCKLER_COLOUR, sample_world::CAPE_COLOUR, sample_world::KNIFE_ICON;
    server.with_server([](LocalServer& s) {
        s.hold_monsters = true;
        s.attack_damage = 1;
    });
    ASSERT_TRUE(start_on_map()) << why; // the hero "Wanderer", account 2000001
    SecondPlayer second(server);        // its hero stands on the spawn point too, and sees the first there
    ASSERT_TRUE(second.on_map(server, "second", &why)) << why;
    Install& install2 = second.install;
    Client& client2 = second.client;
    ASSERT_TRUE(wait_for([&] { return install2.logged("0x09ff STANDENTRY aid=2000001"); })) << install2.log();
    const Cell spawn{sample_world::SPAWN_X, sample_world::SPAWN_Y};

    // "@shop": the buckler and the cape, the third and fourth of the goods sorted by name, each
    // added to the cart, then "Purchase" (the first of the buttons at the window's foot).
    ASSERT_TRUE(say(client, "@shop", true)) << client.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x00c6 buy list (4 items)"); })) << install.log();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    std::vector<Patch> rows = buttons(client, SHOP_X + SHOP_W - 120, SHOP_Y + 120, SHOP_X + SHOP_W, SHOP_Y + 400);
    ASSERT_EQ(rows.size(), 4u) << boxes(rows) << " " << client.last_screenshot_path();
    press(client, rows[2].x, rows[2].y);
    press(client, rows[3].x, rows[3].y);
    std::vector<Patch> foot = buttons(client, SHOP_X, SHOP_Y + SHOP_H - 60, SHOP_X + 300, SHOP_Y + SHOP_H);
    ASSERT_EQ(foot.size(), 2u) << boxes(foot) << " " << client.last_screenshot_path();
    press(client, foot[0].x, foot[0].y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x00C8 buy"); })) << server.all();
    EXPECT_TRUE(server.has("0x00C8 buy item=2101 count=1 item=2501 count=1 total=270 zeny=230")) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x00ca buy result=0"); })) << install.log();
    foot = buttons(client, SHOP_X, SHOP_Y + SHOP_H - 60, SHOP_X + 300, SHOP_Y + SHOP_H);
    ASSERT_FALSE(foot.empty()) << client.last_screenshot_path();
    press(client, foot.back().x, foot.back().y); // "Close"

    // The three put on with their rows' "Equip" in the inventory: each loaded for the hero, and
    // its look comes to the second client.
    client.key("alt+e");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] inventory opened"); })) << install.log();
    struct Piece {
        const char* what;
        const uint8_t (&icon)[3];
        std::string on, loaded, seen;
        std::string off, gone;
    } pieces[] = {
        {"knife", KNIFE_ICON, "0x0999 EQUIP_ACK idx=2 ", "Weapon 1201 hot-loaded", "type=2 val1=1201 val2=0",
         "0x099a UNEQUIP_ACK idx=2 result=0", "type=2 val1=0 val2=2101"},
        {"buckler", BUCKLER_COLOUR, "0x0999 EQUIP_ACK idx=3 ", "Shield 2101 hot-loaded", "type=2 val1=1201 val2=2101",
         "0x099a UNEQUIP_ACK idx=3 result=0", "type=2 val1=0 val2=0"},
        {"cape", CAPE_COLOUR, "0x0999 EQUIP_ACK idx=4 ", "Robe 1 hot-loaded", "type=12 val1=1 val2=0",
         "0x099a UNEQUIP_ACK idx=4 result=0", "type=12 val1=0 val2=0"},
    };
    const std::string look_of_first = "0x01d7 SPRITE_CHANGE aid=2000001 ";
    for (const Piece& piece : pieces) {
        SCOPED_TRACE(piece.what);
        ASSERT_TRUE(press_item_row(client, piece.icon)) << client.last_screenshot_path();
        ASSERT_TRUE(wait_for([&] { return install.logged(piece.on); })) << install.log();
        ASSERT_TRUE(wait_for([&] { return install.logged(piece.loaded); })) << install.log();
        ASSERT_TRUE(wait_for([&] { return install2.logged(look_of_first + piece.seen); })) << install2.log();
    }
    client.key("alt+e");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] inventory closed"); })) << install.log();

    // Drawn on the hero, on its cell in the middle of the view.
    float hx = 0, hy = 0;
    ASSERT_TRUE(view_of(spawn, spawn, hx, hy));
    Worn worn;
    EXPECT_TRUE(wait_for([&] {
        worn = client.frames(1) ? worn_on(client.last_screenshot(), hx, hy) : Worn{};
        return worn.knife > 30 && worn.buckler > 50 && worn.cape > 150;
    })) << describe(worn)
        << " " << client.last_screenshot_path();

    // A click with Ctrl held on a monster (its blows scratch it, so it stands): the hero walks up
    // and keeps striking, the knife's slash drawn over its side (the camera follows the hero, so
    // it stands where it stood in the view), and the knife's swing and hit are heard.
    std::vector<Patch> monsters;
    ASSERT_TRUE(wait_for([&] {
        monsters = client.frames(1) ? colour_patches(client.last_screenshot(), WIDTH / 5, HEIGHT / 8, WIDTH * 4 / 5,
                                                     HEIGHT * 5 / 6, monster_red, 100)
                                    : std::vector<Patch>{};
        return !monsters.empty();
    })) << client.last_screenshot_path();
    client.move(monsters[0].x, monsters[0].y);
    ASSERT_TRUE(client.wait_frames(1)) << install.log();
    client.xdotool({"keydown", "--window", client.window(), "ctrl"});
    client.click(monsters[0].x, monsters[0].y);
    client.xdotool({"keyup", "--window", client.window(), "ctrl"});
    ASSERT_TRUE(wait_for([&] { return install.logged("(continuous)"); })) << install.log();
    int slash = 0;
    EXPECT_TRUE(wait_for([&] {
        slash = client.frames(1) ? near_hero(client.last_screenshot(), hx, hy, sample_world::KNIFE_SLASH) : 0;
        return slash > 50;
    })) << slash
        << " " << client.last_screenshot_path();
    ASSERT_TRUE(wait_for([&] { return server.has("damage sent 2000001 -> "); })) << server.all();
    EXPECT_FALSE(server.has("monster died")) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("[Sound] PLAY deferred: data\\wav\\_hit_sword.wav"); }))
        << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("[Sound] PLAY deferred: data\\wav\\attack_short_sword"); }))
        << install.log();
    const std::string log = install.log();
    EXPECT_TRUE(install.logged("[Sound] swing: weapon_view=1201 resolved_type=1 left_dmg=0")) << log;
    EXPECT_EQ(count(log, "data\\wav\\attack_fist.wav"), 0u) << log;
    EXPECT_EQ(count(log, "[Sound] MISSING"), 0u) << log;

    // The second client draws the cape on the first player, where it stands after its blow.
    std::string map;
    uint16_t fx = 0, fy = 0;
    server.with_server([&](LocalServer& s) { s.player_cell(sample_world::HERO_NAME, map, fx, fy); });
    float ox = 0, oy = 0;
    ASSERT_TRUE(view_of(spawn, {fx, fy}, ox, oy));
    int cape = 0;
    EXPECT_TRUE(wait_for([&] {
        cape = client2.frames(1) ? near_hero(client2.last_screenshot(), ox, oy, CAPE_COLOUR) : 0;
        return cape > 150;
    })) << "no cape on the first player at "
        << fx << "," << fy << ": " << cape << " " << client2.last_screenshot_path();

    // The three taken off with their rows' "Take Off": each look goes for the second client.
    client.key("alt+e");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] inventory opened"); })) << install.log();
    for (const Piece& piece : pieces) {
        SCOPED_TRACE(piece.what);
        ASSERT_TRUE(press_item_row(client, piece.icon)) << client.last_screenshot_path();
        ASSERT_TRUE(wait_for([&] { return install.logged(piece.off); })) << install.log();
        ASSERT_TRUE(wait_for([&] { return install2.logged(look_of_first + piece.gone); })) << install2.log();
    }
    client.key("alt+e");
    ASSERT_TRUE(wait_for([&] { return count(install.log(), "[Window] inventory closed") == 2; })) << install.log();

    // Drawn no more: on the hero, and on the first player for the second client.
    EXPECT_TRUE(wait_for([&] {
        worn = client.frames(1) ? worn_on(client.last_screenshot(), hx, hy) : Worn{1, 1, 1};
        return worn.knife < 15 && worn.buckler < 15 && worn.cape < 15;
    })) << describe(worn)
        << " " << client.last_screenshot_path();
    EXPECT_TRUE(wait_for([&] {
        cape = client2.frames(1) ? near_hero(client2.last_screenshot(), ox, oy, CAPE_COLOUR) : 1;
        return cape < 15;
    })) << cape
        << " " << client2.last_screenshot_path();
    client2.end();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
