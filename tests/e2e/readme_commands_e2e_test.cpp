// A newcomer's first session on the sample world, as the README tells it: the world map shows
// the meadow where its table places it, a warp within the meadow sets the player down by the
// portal, and a walk into the portal's ring (beside its centre) takes the player to the yard
// and unlocks "Through the Portal". The README's commands that no other flow types are typed in
// the chat line (over two sessions), the line left open after each as it stays, and the server
// answers each; like every flow, the client finds every asset it asks for.
#include "play_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace e2e;

// A README command and the start of the server's report line that answers it.
struct Command {
    const char* typed;
    const char* answer;
};

// A world-map pixel of the meadow's grass (the picture's JPEG colours vary a little, and the
// current map's pulsing frame tints it).
bool meadow_grass(const uint8_t* p) { return p[1] > 130 && p[1] > p[0] + 50 && p[1] > p[2] + 60; }

class ReadmeEndToEnd : public Flow {
  protected:
    // Types a line in the chat line (opening it when it is closed) and waits until the client
    // has sent it. The pointer rests over the chat panel's log first (left of where the shop
    // opens): the open line has the keys there, whatever window an earlier command opened.
    bool command(const std::string& text)
    {
        client.move(150, 600);
        if (!client.wait_frames(2))
            return false;
        const bool opened = !chat_open;
        chat_open = true; // the line stays open after a sent line
        return say(client, text, opened);
    }
    // Each command typed in turn, the line left open between them, and the server's answer.
    void play(const std::vector<Command>& commands)
    {
        for (const Command& c : commands) {
            const long mark = static_cast<long>(server.lines().size());
            ASSERT_TRUE(command(c.typed)) << c.typed << "\n" << install.log();
            EXPECT_TRUE(wait_for([&] { return lines_after(server, c.answer, mark) > 0; })) << c.typed << "\n"
                                                                                           << server.all();
        }
    }
    bool chat_open = false;
};

TEST_F(ReadmeEndToEnd, TheWorldMapThePortalAndTheFirstCommandsFindEveryAsset)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    install.add_settings("weather_effects=0\ncamera_idle_sway=0\n");
    ASSERT_TRUE(start_on_map()) << why;

    // The world map (Alt+M): its picture, with the meadow's grass where the table places it.
    client.key("alt+m");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] world map opened"); })) << install.log();
    Patch meadow;
    EXPECT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        const ImageData shot = client.last_screenshot();
        // Its 90 picture pixels at the picture's fit to the window (the window's height, some
        // 0.6 of a picture pixel a screen pixel), around the head marker in its middle.
        for (const Patch& p : colour_patches(shot, 0, 0, shot.width, shot.height, meadow_grass, 500))
            if (p.width() > 40 && p.width() < 80 && p.height() > 40 && p.height() < 80)
                return meadow = p, true;
        return false;
    })) << client.last_screenshot_path()
        << "\n"
        << install.log();
    EXPECT_NEAR(meadow.width(), meadow.height(), 8) << client.last_screenshot_path();
    EXPECT_FALSE(install.logged("WorldMap: failed to load texture")) << install.log();
    client.key("alt+m");

    // A warp within the meadow sets the player down five cells east of the portal: a warp on
    // the same map is acknowledged at once, with no map load.
    const int from_x = sample_world::WARP_X + 5, from_y = sample_world::WARP_Y;
    ASSERT_TRUE(command("@warp sample " + std::to_string(from_x) + " " + std::to_string(from_y))) << install.log();
    const auto meadow_loads = [&] {
        const std::vector<std::string> lines = server.lines();
        return std::count(lines.begin(), lines.end(), "0x007D map loaded map=" + std::string(sample_world::MAP_NAME));
    };
    ASSERT_TRUE(wait_for([&] { return meadow_loads() >= 2; })) << server.all();

    // The README's commands of the first half that no other flow types, in its order.
    ASSERT_NO_FATAL_FAILURE(play({
        {"@help", "chat command help"},
        {"@commands", "chat command commands"},
        {"@route 45 45", "navigation sent sample 45,45"},
        {"@weather 2 40", "weather set 2 40 map=sample"},
        {"@party Meadow", "party created "},
        {"@levelup job", "job level up "},
    }));
    // The job level's effect and chime were there, and the damage digits' sprites.
    EXPECT_TRUE(wait_for([&] { return install.logged("specialeffect 158 on aid="); })) << install.log();
    EXPECT_TRUE(install.logged("DamageSprites: loaded ")) << install.log();

    // Through the portal: with the chat line closed, a click on a cell of its ring beside the
    // centre.
    client.key("Escape");
    const sample_world::Cell ring{static_cast<uint16_t>(sample_world::WARP_X + 2),
                                  static_cast<uint16_t>(sample_world::WARP_Y)};
    ASSERT_TRUE(sample_world::in_warp(ring.x, ring.y));
    std::vector<ImageData> settled; // the camera has come over the player's new cell
    ASSERT_TRUE(settled_pictures(client, 3, settled)) << client.last_screenshot_path();
    float sx = 0, sy = 0;
    ASSERT_TRUE(sample_map_on_screen(from_x, from_y, ring.x, ring.y, 1280, 720, sx, sy));
    client.move(static_cast<int>(sx), static_cast<int>(sy));
    ASSERT_TRUE(client.wait_frames(1));
    client.click(static_cast<int>(sx), static_cast<int>(sy));
    ASSERT_TRUE(wait_for([&] { return server.has("warp to=sample2"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("Map loaded: sample2"); })) << install.log();
    EXPECT_TRUE(wait_for([&] { return install.logged("[Achv] unlocked 'Through the Portal'"); })) << install.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

// The README's commands of the second half that no other flow types, from the start of a
// session: the shop, the cart, the announcements and a death at the end.
TEST_F(ReadmeEndToEnd, TheOtherCommandsFindEveryAsset)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    install.add_settings("weather_effects=0\ncamera_idle_sway=0\n");
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_NO_FATAL_FAILURE(play({
        {"@shop", "deal opened "},
        {"@cart", "chat command cart"},
        {"@broadcast Lamps at dusk", "broadcast sent Lamps at dusk"},
        {"@broadcast #FF8000 Lamps at dusk", "broadcast sent #FF8000 Lamps at dusk"},
        {"@die", "player died "},
    }));
    // The announcements reached the client, the second in its colour.
    EXPECT_TRUE(install.logged("first handled 0x009A")) << install.log();
    EXPECT_TRUE(install.logged("0x01c3 BROADCAST2 color=0x00FF8000")) << install.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
