// The knife the server lists, worn and carried as a person does it: the equipment window's
// key shows it among the gear to wear, its Equip button sends the request and, once the
// server agrees, the weapon row shows it; the inventory's key shows it in the bag. Dragged
// from the bag onto the weapon row, it is worn too. "@identify" in the chat line, left open
// after it, offers a faded garment, and a click in the chooser identifies it.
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
using InventoryEndToEnd = Flow;

// Lines of text in the columns [x0, x1) above y_end: runs of rows holding light pixels,
// bottom to top, as their middle rows.
std::vector<int> text_lines_above(const ImageData& img, int x0, int x1, int y_end, int y_begin)
{
    std::vector<int> lines;
    int run_end = -1;
    for (int y = y_end - 1; y >= y_begin; --y) {
        bool light = false;
        for (int x = std::max(0, x0); x < std::min(x1, img.width) && !light; ++x) {
            const uint8_t* p = &img.pixels[(static_cast<size_t>(y) * img.width + x) * 4];
            light = p[0] > 150 && p[1] > 150 && p[2] > 150;
        }
        if (light && run_end < 0)
            run_end = y;
        if (!light && run_end >= 0) {
            if (run_end - y >= 5)
                lines.push_back((run_end + y + 1) / 2);
            run_end = -1;
        }
    }
    return lines;
}

TEST_F(InventoryEndToEnd, TheEquipButtonWearsTheKnifeTheInventoryKeyShowsItAndTheChooserIdentifiesTheGarment)
{
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(client.frames(3)) << install.log();
    ASSERT_TRUE(knife_icons(client.last_screenshot()).empty()) << client.last_screenshot_path();

    std::vector<Box> icons;
    const auto settled = [&](size_t count) { return knife_settled(client, count, icons); };

    // The equipment window's key: the knife stands in its list of gear to wear, below the
    // slot rows.
    client.key("alt+q");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] equipment opened"); })) << install.log();
    ASSERT_TRUE(settled(1)) << client.last_screenshot_path();
    const Box listed = icons[0];

    // Above the list, the slot rows' names in light text from the last up: four costume
    // rows, then ammunition, two accessories, footgear, garment, shield and weapon (the list's
    // gold title and the dim costume heading do not count).
    const ImageData shot = client.last_screenshot();
    const std::vector<int> lines = text_lines_above(shot, listed.x0, listed.x0 + 120, listed.y0 - 2, 0);
    ASSERT_GE(lines.size(), 11u) << client.last_screenshot_path();
    const int weapon_row = lines[10];

    // The knife's "Equip" button: the first blue run of the list row right of the name.
    int button_x = -1;
    for (int x = listed.x1 + 200, run = 0; x < shot.width && button_x < 0; ++x) {
        const uint8_t* p = &shot.pixels[(static_cast<size_t>(listed.cy()) * shot.width + x) * 4];
        run = p[2] > 90 && p[2] > p[0] + 40 ? run + 1 : 0;
        if (run == 12)
            button_x = x;
    }
    ASSERT_GE(button_x, 0) << client.last_screenshot_path();
    client.click(button_x, listed.cy());
    ASSERT_TRUE(wait_for([&] { return server.has("0x0998 equip"); })) << server.all() << client.last_screenshot_path();
    EXPECT_TRUE(server.has("0x0998 equip index=" + std::to_string(sample_world::KNIFE_INDEX) +
                           " positions=" + std::to_string(sample_world::KNIFE_POSITIONS)))
        << server.all();
    // Worn once the server agrees: the weapon row shows the knife, the list no longer does.
    ASSERT_TRUE(settled(1)) << client.last_screenshot_path();
    EXPECT_LE(icons[0].y0, weapon_row) << client.last_screenshot_path();
    EXPECT_GE(icons[0].y1, weapon_row) << client.last_screenshot_path();
    EXPECT_GT(icons[0].x0, listed.x0 + 100) << client.last_screenshot_path();

    // The inventory's key opens it (on top) with the knife in it.
    client.key("alt+e");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] inventory opened"); })) << install.log();
    EXPECT_TRUE(settled(2)) << client.last_screenshot_path();

    // "@identify" said in the chat line, which stays open after it: the server gives a faded
    // garment and offers it, and the chooser lists it. The pointer goes down the chooser's
    // middle until the client shows a row under it (the row takes the hovered tint); one click
    // there asks for it; the server identifies it and the client marks it so.
    ASSERT_TRUE(say(client, "@identify", true)) << client.log();
    ASSERT_TRUE(wait_for([&] { return server.has("identify offered items=1"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0177 ITEMIDENTIFY_LIST (1 items)"); })) << install.log();
    const int middle = 1280 / 2, centre = static_cast<int>(720 * 0.4f);
    const auto row_hovered = [&](const ImageData& picture, int y) {
        int tinted = 0; // the interface's orange over the window's dark ground, left of the pointer
        for (int x = middle - 120; x < middle - 40; ++x) {
            const uint8_t* p = pixel(picture, x, y);
            tinted += p[0] > p[2] + 30 && p[0] > 50 ? 1 : 0;
        }
        return tinted > 40;
    };
    int y = centre - 60;
    client.move(middle, y);
    ASSERT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        if (row_hovered(client.last_screenshot(), y))
            return true;
        y = y + 4 < centre + 20 ? y + 4 : centre - 60;
        client.move(middle, y);
        return false;
    })) << "no row of the chooser showed under the pointer: "
        << client.last_screenshot_path();
    EXPECT_FALSE(install.logged("-> 0x0178 identify")) << install.log();
    client.click(middle, y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0178 identify"); })) << server.all() << install.log();
    const std::string asked = server.lines()[static_cast<size_t>(server.index_of("0x0178 identify"))];
    EXPECT_NE(asked.find(" item=" + std::to_string(sample_world::GARMENT_ID)), std::string::npos) << server.all();
    const std::string index =
        asked.substr(asked.find("index=") + 6, asked.find(' ', asked.find("index=")) - asked.find("index=") - 6);
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0179 ITEMIDENTIFY success idx=" + index); })) << install.log();
    EXPECT_EQ(count(server.all(), "0x0178 identify"), 1u) << server.all();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

TEST_F(InventoryEndToEnd, TheKnifeDraggedFromTheBagOntoTheWeaponRowIsWorn)
{
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(client.frames(3)) << install.log();

    // The equipment window: the knife in its list, the weapon row above it.
    client.key("alt+q");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] equipment opened"); })) << install.log();
    std::vector<Box> icons;
    const auto settled = [&](size_t count) { return knife_settled(client, count, icons); };
    ASSERT_TRUE(settled(1)) << client.last_screenshot_path();
    const Box listed = icons[0];
    const std::vector<int> lines =
        text_lines_above(client.last_screenshot(), listed.x0, listed.x0 + 120, listed.y0 - 2, 0);
    ASSERT_GE(lines.size(), 11u) << client.last_screenshot_path();
    const int weapon_row = lines[10];

    // The bag: a second knife, the one that is not the list's.
    client.key("alt+e");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] inventory opened"); })) << install.log();
    ASSERT_TRUE(settled(2)) << client.last_screenshot_path();
    const Box bag = icons[0].x0 == listed.x0 && icons[0].y0 == listed.y0 ? icons[1] : icons[0];

    // Pressed on the bag's knife, moved over the weapon row in steps (a frame each, as the
    // GUI reads the pointer once a frame) and let go there.
    client.move(bag.cx(), bag.cy());
    ASSERT_TRUE(client.wait_frames(1));
    client.xdotool({"mousedown", "--window", client.window(), "1"});
    ASSERT_TRUE(client.wait_frames(1));
    const int to_x = listed.x0 + 30, to_y = weapon_row;
    for (int step = 1; step <= 6; ++step) {
        client.move(bag.cx() + (to_x - bag.cx()) * step / 6, bag.cy() + (to_y - bag.cy()) * step / 6);
        ASSERT_TRUE(client.wait_frames(1));
    }
    client.xdotool({"mouseup", "--window", client.window(), "1"});
    ASSERT_TRUE(wait_for([&] { return server.has("0x0998 equip"); })) << server.all() << client.last_screenshot_path();
    EXPECT_TRUE(server.has("0x0998 equip index=" + std::to_string(sample_world::KNIFE_INDEX) +
                           " positions=" + std::to_string(sample_world::KNIFE_POSITIONS)))
        << server.all();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
