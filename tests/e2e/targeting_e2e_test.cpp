// Aiming a ground skill, as a player does: "@aim" said in the chat line (which stays open)
// has the server ask for the aim; the skill's area lies on the ground around the cell under
// the pointer and the pointer is the aiming cursor. Escape while aiming ends the aim (the area
// and the aiming cursor go, the game menu stays shut, the next click walks); a warp while the
// character chases a ground cell out of reach ends the chase, so on the new map it neither
// walks on nor casts.
#include "e2e_support.h"
#include "play_support.h"

#include "local_server.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

namespace {

using namespace e2e;
using TargetingEndToEnd = Flow;

// The decal's light blue over the ground: blue rises well above what red does (light and
// haze lift both alike, white text lifts them together).
bool decal_change(const uint8_t* before, const uint8_t* after)
{
    const int red = after[0] - before[0], blue = after[2] - before[2];
    return blue > 60 && blue > red + 30;
}

// The still pixels of the world's part that took the decal's colour, inside the box and
// outside it.
struct DecalPixels {
    int inside = 0, outside = 0;
};
// Pilgrim's figure, teal, stands where the "Screenshot saved" note comes and goes over it: its
// uncovered pixels would read as the decal's. `skip` is the box around it (x0, y0, x1, y1).
struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool holds(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};
DecalPixels decal_pixels(const Quiet& quiet, const ImageData& after, int x0, int y0, int x1, int y1, const Box& skip)
{
    DecalPixels d;
    for (int y = WORLD_TOP; y < std::min(after.height, WORLD_ROWS); ++y)
        for (int x = 0; x < std::min(after.width, WORLD_COLUMNS); ++x) {
            const size_t i = static_cast<size_t>(y) * after.width + x;
            if (skip.holds(x, y) || !quiet.still[i] || !decal_change(pixel(quiet.picture, x, y), pixel(after, x, y)))
                continue;
            (x >= x0 && x <= x1 && y >= y0 && y <= y1 ? d.inside : d.outside) += 1;
        }
    return d;
}

// Pixels of the cursor's light fill (plain) or of its red tint (aiming) in the square below
// and right of the pointer, where the cursor's lower part lies.
int cursor_pixels(const ImageData& image, int px, int py, bool aiming)
{
    int n = 0;
    for (int y = py + 7; y < py + 13; ++y)
        for (int x = px + 3; x < px + 13; ++x) {
            const uint8_t* p = pixel(image, x, y);
            const uint8_t* want = sample_world::CURSOR_FILL;
            const int tinted[3] = {want[0] * sample_world::AIM_CURSOR_TINT[0] / 255,
                                   want[1] * sample_world::AIM_CURSOR_TINT[1] / 255,
                                   want[2] * sample_world::AIM_CURSOR_TINT[2] / 255};
            bool match = true;
            for (int k = 0; k < 3; ++k)
                match = match && std::abs(p[k] - (aiming ? tinted[k] : want[k])) <= 30;
            n += match ? 1 : 0;
        }
    return n;
}

TEST_F(TargetingEndToEnd, AnAimShowsItsAreaAndTheAimingCursorAndEscapeEndsIt)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    install.add_settings("show_map_titles=0\n"); // the map's title banner fades out on its own
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(client.wait_frames(2)) << install.log();

    // The pointer on the ground two cells up and left of the character (on the screen). The
    // skill's area (7 cells, its decal 9 cells a side) lies within the box of the cells 4 away
    // from that one, with a margin.
    const Cell at{sample_world::SPAWN_X, sample_world::SPAWN_Y};
    const Cell aimed{at.x - 2, at.y + 2};
    float px = 0, py = 0;
    ASSERT_TRUE(screen_point(at, aimed, 1280, 720, px, py));
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    for (int dy : {-4, 4})
        for (int dx : {-4, 4}) {
            float sx = 0, sy = 0;
            ASSERT_TRUE(screen_point(at, {aimed.x + dx, aimed.y + dy}, 1280, 720, sx, sy));
            x0 = std::min(x0, static_cast<int>(sx) - 50);
            x1 = std::max(x1, static_cast<int>(sx) + 50);
            y0 = std::min(y0, static_cast<int>(sy) - 40);
            y1 = std::max(y1, static_cast<int>(sy) + 40);
        }
    std::string map;
    uint16_t wx = 0, wy = 0;
    server.with_server([&](LocalServer& s) { s.player_cell(sample_world::PILGRIM_NAME, map, wx, wy); });
    const Cell pilgrim{wx, wy};
    float fx = 0, fy = 0;
    Box figure;
    if (screen_point(at, pilgrim, 1280, 720, fx, fy))
        figure = {static_cast<int>(fx) - 40, static_cast<int>(fy) - 110, static_cast<int>(fx) + 40,
                  static_cast<int>(fy) + 20};
    client.move(static_cast<int>(px), static_cast<int>(py));
    Quiet quiet; // the ground with the one-cell highlight under the plain cursor
    ASSERT_TRUE(client.wait_frames(3) && quiet_picture(client, quiet)) << install.log();
    ASSERT_GT(cursor_pixels(quiet.picture, static_cast<int>(px), static_cast<int>(py), false), 20)
        << "no plain cursor at the pointer on " << client.last_screenshot_path();

    // "@aim" in the chat line, which stays open after it.
    ASSERT_TRUE(say(client, "@aim", true)) << client.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("[AIM] skill=83 lv=5 ground targeting on"); }))
        << server.all() << install.log();
    ASSERT_TRUE(client.frames(3)) << install.log();
    const ImageData aiming = client.last_screenshot();
    const DecalPixels decal = decal_pixels(quiet, aiming, x0, y0, x1, y1, figure);
    EXPECT_GT(decal.inside, 400) << "no decal around the aimed cell in (" << x0 << "," << y0 << ")-(" << x1 << "," << y1
                                 << ") on " << client.last_screenshot_path();
    EXPECT_LT(decal.outside, std::max(40, decal.inside / 20))
        << decal.inside << " inside; " << client.last_screenshot_path();
    EXPECT_GT(cursor_pixels(aiming, static_cast<int>(px), static_cast<int>(py), true), 20)
        << "no aiming cursor at the pointer on " << client.last_screenshot_path();
    EXPECT_EQ(cursor_pixels(aiming, static_cast<int>(px), static_cast<int>(py), false), 0);

    // Escape ends the aim: the area and the aiming cursor go, and no menu opens.
    client.key("Escape");
    ASSERT_TRUE(client.frames(3)) << install.log();
    const ImageData after = client.last_screenshot();
    EXPECT_LT(decal_pixels(quiet, after, x0, y0, x1, y1, figure).inside, 40) << client.last_screenshot_path();
    EXPECT_GT(cursor_pixels(after, static_cast<int>(px), static_cast<int>(py), false), 20)
        << client.last_screenshot_path();
    EXPECT_FALSE(install.logged("[Window] game menu")) << install.log();
    const long from = static_cast<long>(server.lines().size());
    ASSERT_TRUE(click_free_ground(client, server, at, from)) << server.all() << install.log();
    EXPECT_EQ(lines_after(server, "0x0438 ground skill"), 0u) << server.all();
    EXPECT_FALSE(install.logged("[CLICK-GROUND]")) << install.log();

    // Nothing aimed any more: the next Escape closes the chat line, and the one after opens
    // the menu.
    client.key("Escape");
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    EXPECT_FALSE(install.logged("[Window] game menu")) << install.log();
    client.key("Escape");
    EXPECT_TRUE(wait_for([&] { return install.logged("[Window] game menu opened"); })) << install.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

TEST_F(TargetingEndToEnd, AWarpDuringAGroundSkillChaseArrivesStanding)
{
    // The server turns every walk down: the chase never reaches its cell and walks again
    // every 300 ms, with the skill beside every walk, until something ends it.
    server.with_server([](LocalServer& s) {
        s.hold_monsters = true;
        s.refuse_walks = true;
    });
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    // Aimed at a free cell well beyond the skill's 9 cells (11.5 cells away or more, as the
    // chase measures its reach: a cell 10 cells away along a row lies within it), in the world's
    // part of the view where no window lies (the farthest cells in view lie some 12 cells away,
    // at its top): one click there, and the client picks that cell and chases it.
    Cell far;
    float sx = 0, sy = 0;
    const Cell spawn{sample_world::SPAWN_X, sample_world::SPAWN_Y};
    for (int dy = -16; dy <= 16 && far.x == 0; ++dy)
        for (int dx = -16; dx <= 16 && far.x == 0; ++dx) {
            const Cell c{spawn.x + dx, spawn.y + dy};
            bool free = false;
            server.with_server(
                [&](LocalServer& s) { free = s.cell_free(static_cast<uint16_t>(c.x), static_cast<uint16_t>(c.y)); });
            float px = 0, py = 0;
            if (dx * dx + dy * dy >= 132 && free && screen_point(spawn, c, 1280, 720, px, py) && px > 260 &&
                px < 1000 && py > 55 && py < 460 && !(px > 530 && px < 750 && py > 80 && py < 150)) {
                far = c; // (the box left out is where notices show)
                sx = px;
                sy = py;
            }
        }
    ASSERT_NE(far.x, 0) << "no free cell 11.5 cells away or more in view";
    ASSERT_TRUE(aim_ground_skill(server, install)) << install.log();
    client.move(static_cast<int>(sx), static_cast<int>(sy));
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    client.click(static_cast<int>(sx), static_cast<int>(sy));
    ASSERT_TRUE(wait_for([&] { return install.logged("[CLICK-GROUND] OUT OF RANGE"); })) << install.log();
    EXPECT_TRUE(install.logged("[CLICK-GROUND] skill=83 lv=5 target=(" + std::to_string(far.x) + "," +
                               std::to_string(far.y) + ") player=(" + std::to_string(spawn.x) + "," +
                               std::to_string(spawn.y) + ")"))
        << install.log();
    ASSERT_TRUE(wait_for([&] { return lines_after(server, "0x0438 ground skill") >= 2; })) << server.all();

    server.with_server([](LocalServer& s) {
        s.warp_all(sample_world::MAP2_NAME, sample_world::MAP2_SPAWN_X, sample_world::MAP2_SPAWN_Y);
    });
    ASSERT_TRUE(wait_for([&] { return server.has("0x007D map loaded map=sample2"); })) << server.all();
    const long arrived = server.index_of("0x007D map loaded map=sample2");
    const size_t repaths = count(install.log(), "[CHASE-REPATH]");
    // Long enough for several repaths of a chase that went on (one per 300 ms): frames of the
    // client over at least two seconds.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_for([&] {
        return client.wait_frames(1) && std::chrono::steady_clock::now() - start > std::chrono::seconds(2);
    })) << install.log();
    EXPECT_EQ(lines_after(server, "0x0363 walk to=", arrived), 0u) << server.all();
    EXPECT_EQ(lines_after(server, "0x0438 ground skill", arrived), 0u) << server.all();
    EXPECT_EQ(count(install.log(), "[CHASE-REPATH]"), repaths) << install.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
