// The settings panel as a player uses it: the game menu's Settings, the Shortcuts tab, a key
// that another action holds (the panel says so beside that row, which stays where it was, and
// keeps the old bind), a free key for the inventory, Apply (its click heard); the new key opens
// the inventory in game and still does after a restart.
#include "e2e_support.h"
#include "play_support.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

using namespace e2e;
using SettingsEndToEnd = Flow;

// Places on the 1280 x 720 window: the panel's Shortcuts tab, the column of its key buttons
// and its Apply button (the game menu's Settings is found by its colour: the title picture
// above the menu moves it).
constexpr int TAB_SHORTCUTS_X = 451, TAB_SHORTCUTS_Y = 124;
constexpr int KEY_BUTTONS_X = 621;
constexpr int APPLY_X = 458, APPLY_Y = 614;
// The top of the tab's content and the bottom of the row of the first key button.
constexpr int CONTENT_TOP = 140, FIRST_ROW_BOTTOM = 260;

bool blue(const ImageData& img, int x, int y)
{
    const uint8_t* p = &img.pixels[(static_cast<size_t>(y) * img.width + x) * 4];
    return p[2] > 90 && p[2] > p[0] + 40;
}

bool message_red(const ImageData& img, int x, int y)
{
    const uint8_t* p = &img.pixels[(static_cast<size_t>(y) * img.width + x) * 4];
    return p[0] > 200 && p[1] < 130 && p[2] < 130;
}

// The middle of the first key button (the Inventory's) in the last screenshot; -1 when none.
int inventory_button_y(const ImageData& img)
{
    for (int y = CONTENT_TOP; y < FIRST_ROW_BOTTOM; ++y)
        if (blue(img, KEY_BUTTONS_X, y))
            return y + 10;
    return -1;
}

size_t server_count(const ServerThread& server, const std::string& start)
{
    size_t n = 0;
    for (const std::string& line : server.lines())
        n += line.rfind(start, 0) == 0 ? 1 : 0;
    return n;
}

TEST_F(SettingsEndToEnd, AKeyRebindOpensTheInventoryAndHoldsAfterARestartAndAHeldKeyIsRefused)
{
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(client.wait_frames(2)) << install.log();

    // Escape, Settings, Shortcuts.
    ASSERT_TRUE(open_game_menu(client, install, &why) && click_game_menu(client, 1, &why)) << why;
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] settings opened"); })) << install.log();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    press(client, TAB_SHORTCUTS_X, TAB_SHORTCUTS_Y); // the pointer on the tab for a frame, then the click

    // A click on the Inventory's key button; the panel then waits for a key (no frame key may
    // be pressed until then: it would be taken).
    const std::string waits = "[Settings] press a key for \"Inventory\"";
    int row_y = -1; // the row's middle before the wait
    const auto start_capture = [&] {
        if (!client.frames(2))
            return false;
        const int y = row_y = inventory_button_y(client.last_screenshot());
        if (y < 0)
            return false;
        const size_t before = count(install.log(), waits);
        client.click(KEY_BUTTONS_X, y);
        return wait_for([&] { return count(install.log(), waits) > before; });
    };

    // F5 belongs to the first hotbar slot: refused, with the message beside the row, right of
    // its key button; no row moves.
    ASSERT_TRUE(start_capture()) << client.last_screenshot_path() << "\n" << install.log();
    client.key("F5");
    ASSERT_TRUE(wait_for([&] {
        return install.logged("[Settings] F5 is already bound to \"Bar 1 Slot 5\". Unbind it first.\n");
    })) << install.log();
    const auto message_pixels = [&] {
        const ImageData shot = client.last_screenshot();
        int red = 0;
        for (int y = std::max(CONTENT_TOP, row_y - 12); y < row_y + 60; ++y)
            for (int x = KEY_BUTTONS_X + 108; x < 1010; ++x)
                red += message_red(shot, x, y) ? 1 : 0;
        return red;
    };
    ASSERT_TRUE(client.frames(1)) << install.log();
    EXPECT_GT(message_pixels(), 100) << "no message beside the row: " << client.last_screenshot_path();
    EXPECT_EQ(inventory_button_y(client.last_screenshot()), row_y)
        << "the row moved: " << client.last_screenshot_path();
    // It goes after its three seconds.
    ASSERT_TRUE(wait_for([&] { return client.frames(1) && message_pixels() == 0; })) << client.last_screenshot_path();

    // P is free: it becomes the inventory's key when Apply is pressed.
    ASSERT_TRUE(start_capture()) << client.last_screenshot_path() << "\n" << install.log();
    client.key("p");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Settings] \"Inventory\" takes P\n"); })) << install.log();
    ASSERT_TRUE(client.wait_frames(1)) << install.log();
    client.click(APPLY_X, APPLY_Y);
    const std::filesystem::path settings = install.dir / "settings.ini";
    ASSERT_TRUE(wait_for([&] { return test_support::read_file(settings).find("bind_0=112,0\n") != std::string::npos; }))
        << test_support::read_file(settings);
    EXPECT_TRUE(wait_for([&] { return heard(install.log(), "assets/audio/ui/click.wav"); }))
        << "Apply clicks: " << install.log();

    // In game: P opens the inventory; Alt+E, its old key, does nothing any more.
    client.key("p");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] inventory opened"); })) << install.log();
    const size_t toggles = count(install.log(), "[Window] inventory");
    client.key("alt+e");
    ASSERT_TRUE(client.wait_frames(1)) << install.log();
    EXPECT_EQ(count(install.log(), "[Window] inventory"), toggles) << install.log();

    // After a restart the bind holds.
    ASSERT_EQ(client.quit(), 0) << install.log();
    std::filesystem::remove(install.dir / "keshClient.log");
    const size_t entries = server_count(server, "0x0065 char server entry");
    const size_t selects = server_count(server, "0x0066 select");
    ASSERT_TRUE(client.start(&why)) << why;
    ASSERT_TRUE(client.reach_login_screen(&why)) << why;
    ASSERT_TRUE(client.log_in("tester", "secret", &why)) << why;
    ASSERT_TRUE(wait_for([&] { return server_count(server, "0x0065 char server entry") > entries; })) << server.all();
    ASSERT_TRUE(client.choose_character([&] { return server_count(server, "0x0066 select") > selects; }, &why))
        << why << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("Map loaded: "); })) << install.log();
    client.key("p");
    EXPECT_TRUE(wait_for([&] { return install.logged("[Window] inventory opened"); })) << install.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
