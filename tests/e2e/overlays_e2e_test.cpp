// The world and screen overlays of the real client: the first monster's name shows as a
// plate under it, where the client's own projection and plate layout put it, and after the
// local server's hit (and the monster's lowered HP) its HP bar appears under the plate.
#include "e2e_support.h"
#include "play_support.h"

#include "app/hud/name_plates.h"
#include "local_server.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using namespace e2e;
using OverlaysEndToEnd = Flow;

// A rectangle of the screenshot, pixels.
struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

std::string describe(const Rect& r)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%d,%d)-(%d,%d)", r.x0, r.y0, r.x1, r.y1);
    return text;
}

bool dark(const uint8_t* p) { return p[0] < 40 && p[1] < 40 && p[2] < 40; }

// Outlined text: near-white pixels with a near-black pixel at most two pixels away (the
// map's light highlights and the rain have no such outline).
int outlined_text_pixels(const ImageData& image, const Rect& r)
{
    int n = 0;
    for (int y = std::max(r.y0, 2); y < std::min(r.y1, image.height - 2); ++y)
        for (int x = std::max(r.x0, 2); x < std::min(r.x1, image.width - 2); ++x) {
            if (!near_white(pixel(image, x, y)))
                continue;
            bool outline = false;
            for (int dy = -2; dy <= 2 && !outline; ++dy)
                for (int dx = -2; dx <= 2 && !outline; ++dx)
                    outline = dark(pixel(image, x + dx, y + dy));
            n += outline ? 1 : 0;
        }
    return n;
}

// Pixels of r that were not near-black before and are now (a bar's frame and background).
int newly_dark_pixels(const ImageData& before, const ImageData& after, const Rect& r)
{
    int n = 0;
    for (int y = std::max(r.y0, 0); y < std::min(r.y1, after.height); ++y)
        for (int x = std::max(r.x0, 0); x < std::min(r.x1, after.width); ++x)
            n += !dark(pixel(before, x, y)) && dark(pixel(after, x, y)) ? 1 : 0;
    return n;
}

// Where the client puts the first monster's plate: its cell projected by the camera the map
// load sets over the spawn point (kept inside the map as the world passes keep it), and the plate laid out under that
// point. The fonts are the install's, so the text sizes are taken at their largest.
struct PlatePlace {
    Rect plate; // the name line
    Rect bar;   // below it: the HP bar (at most one font size further down)
};

PlatePlace first_monster_plate(int width, int height)
{
    // The camera follows the player standing on the spawn cell; the first monster stands on
    // its spot (the server holds it there).
    float ax = 0, ay = 0;
    const sample_world::Cell spot = sample_world::MONSTER_SPOTS[0];
    EXPECT_TRUE(
        sample_map_on_screen(sample_world::SPAWN_X, sample_world::SPAWN_Y, spot.x, spot.y, width, height, ax, ay));
    // "Sandcrawler 1" and its level at the plate size of a large body font.
    PlateSizes sizes;
    sizes.line_h = sizes.label_h = 1.3f * 20.0f;
    sizes.line_w = 13 * 0.6f * sizes.line_h;
    sizes.level_w = 0.6f * sizes.line_h;
    const PlateLayout l = plate_layout(ax, ay + 14.0f, sizes, false, false, true, false);
    const int margin = 12; // the sprite's hit record may move the anchor a little
    PlatePlace out;
    out.plate = {static_cast<int>(l.xs) - margin, static_cast<int>(l.yt) - margin,
                 static_cast<int>(l.xs + l.total_w) + margin, static_cast<int>(l.yt + l.hb) + margin};
    out.bar = {static_cast<int>(ax) - 30 - margin, static_cast<int>(l.yt) + 12, static_cast<int>(ax) + 30 + margin,
               static_cast<int>(l.next_y) + 12 + margin};
    return out;
}

TEST_F(OverlaysEndToEnd, AMonstersPlateShowsUnderItAndItsBarAppearsAfterAHit)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(wait_for([&] { return install.logged("0x09ff STANDENTRY aid=110000001"); })) << install.log();

    // The plate: outlined text where the client lays it out.
    ImageData before;
    PlatePlace place;
    int text = 0;
    const bool plate = wait_for([&] {
        if (!client.frames(1))
            return false;
        before = client.last_screenshot();
        place = first_monster_plate(before.width, before.height);
        text = outlined_text_pixels(before, place.plate);
        return text > 40;
    });
    ASSERT_TRUE(plate) << text << " outlined text pixels in " << describe(place.plate) << " of "
                       << client.last_screenshot_path() << "\n"
                       << install.log();
    const std::string plate_shot = client.last_screenshot_path();
    // Unhurt, the monster has no bar (bars_mobs 1 shows it once it is hurt). The hit and the
    // monster's new HP: its bar appears under the plate and stays.
    server.with_server([](LocalServer& s) {
        s.player_hits_monster(37);
        s.monster_hp(0, 13);
    });
    ASSERT_TRUE(wait_for([&] { return server.has("monster hp sent"); })) << server.all();
    int bar = 0;
    const bool shown = wait_for([&] {
        if (!client.frames(1))
            return false;
        bar = newly_dark_pixels(before, client.last_screenshot(), place.bar);
        return bar > 60;
    });
    EXPECT_TRUE(shown) << bar << " new dark pixels in " << describe(place.bar) << " of "
                       << client.last_screenshot_path() << " (before: " << plate_shot << ")\n"
                       << install.log();
    EXPECT_TRUE(install.logged("HP_INFO aid=110000001 hp=13/50")) << install.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
