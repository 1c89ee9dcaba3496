// A newcomer's first session on the sample world, as the README tells it: the world map shows
// the meadow where its table places it, a walk into the portal's ring (beside its centre)
// takes the player to the yard and unlocks "Through the Portal", and every command of the
// README is typed in the chat line (over two sessions, half in each), the line left open after
// each as it stays. Through all of it the client finds every asset it asks for: its log names
// none as missing.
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

// The lines the client writes when an asset it asks for is missing from the data: a sprite,
// sound, effect, texture, icon or table that is not there.
std::vector<std::string> missing_assets(const std::string& log)
{
    static const char* const SIGNS[] = {
        "not found",          "not in ZOTH",   "spawn_str_path FAIL",   "ItemIcons: MISS",
        "has empty resource", "not in ItemDb", "failed to load texture"};
    std::vector<std::string> out;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(start, end - start);
        for (const char* sign : SIGNS)
            if (line.find(sign) != std::string::npos) {
                out.push_back(line);
                break;
            }
        start = end + 1;
    }
    return out;
}

// A world-map pixel of the meadow's grass (the picture's JPEG colours vary a little, and the
// current map's pulsing frame tints it).
bool meadow_grass(const uint8_t* p) { return p[1] > 130 && p[1] > p[0] + 50 && p[1] > p[2] + 60; }

class ReadmeEndToEnd : public Flow {
  protected:
    // Types a line in the chat line (opening it when it is closed) and waits until the client
    // has sent it.
    // A window that opens (storage) takes the keyboard from the chat line, which stands open
    // without it: a line that did not go out is typed again in the line closed and reopened.
    bool command(const std::string& text)
    {
        const size_t sent = count(install.log(), "chat: Wanderer : " + text + "\n");
        const auto gone_out = [&] { return count(install.log(), "chat: Wanderer : " + text + "\n") > sent; };
        // The pointer over the chat panel's log (left of where the shop and storage open): the
        // open line has the keys there, whatever window an earlier command opened.
        client.move(150, 600);
        client.frames(2);
        say(client, text, !chat_open);
        chat_open = true; // the line stays open after a sent line
        if (wait_for(gone_out, 15000))
            return true;
        client.key("Escape");
        client.frames(2);
        say(client, text, true);
        return wait_for(gone_out);
    }
    // Each command typed in turn, the line left open between them, and the server's answer.
    void play(const std::vector<Command>& commands)
    {
        for (const Command& c : commands) {
            const long mark = static_cast<long>(server.lines().size());
            ASSERT_TRUE(command(c.typed)) << c.typed << "\n" << install.log();
            EXPECT_TRUE(wait_for([&] { return lines_after(server, c.answer, mark) > 0; })) << c.typed << "\n"
                                                                                           << server.all();
            if (std::string(c.typed) == "@aim") {
                ASSERT_TRUE(wait_for([&] { return install.logged("ground targeting on"); })) << install.log();
                client.key("Escape"); // the aim is left; the chat line stays open
                ASSERT_TRUE(client.frames(2));
            }
        }
    }
    void expect_no_missing_asset()
    {
        ASSERT_TRUE(client.frames(5));
        const std::vector<std::string> missing = missing_assets(install.log());
        std::string listed;
        for (const std::string& line : missing)
            listed += line + "\n";
        EXPECT_TRUE(missing.empty()) << listed;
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

    // Through the portal: the player is set down five cells east of it and clicks a cell of
    // its ring beside the centre.
    const int from_x = sample_world::WARP_X + 5, from_y = sample_world::WARP_Y;
    ASSERT_TRUE(command("@warp sample " + std::to_string(from_x) + " " + std::to_string(from_y))) << install.log();
    // A warp on the same map is acknowledged at once, with no map load.
    const auto meadow_loads = [&] {
        const std::vector<std::string> lines = server.lines();
        return std::count(lines.begin(), lines.end(), "0x007D map loaded map=" + std::string(sample_world::MAP_NAME));
    };
    ASSERT_TRUE(wait_for([&] { return meadow_loads() >= 2; })) << server.all();
    client.key("Escape"); // the chat line closes; the next command opens it again
    chat_open = false;
    const sample_world::Cell ring{static_cast<uint16_t>(sample_world::WARP_X + 2),
                                  static_cast<uint16_t>(sample_world::WARP_Y)};
    ASSERT_TRUE(sample_world::in_warp(ring.x, ring.y));
    std::vector<ImageData> settled; // the camera has come over the player's new cell
    ASSERT_TRUE(settled_pictures(client, 3, settled)) << client.last_screenshot_path();
    float sx = 0, sy = 0;
    ASSERT_TRUE(sample_map_on_screen(from_x, from_y, ring.x, ring.y, 1280, 720, sx, sy));
    client.move(static_cast<int>(sx), static_cast<int>(sy));
    ASSERT_TRUE(client.frames(1));
    client.click(static_cast<int>(sx), static_cast<int>(sy));
    ASSERT_TRUE(wait_for([&] { return server.has("warp to=sample2"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("Map loaded: sample2"); })) << install.log();
    EXPECT_TRUE(wait_for([&] { return install.logged("[Achv] unlocked 'Through the Portal'"); })) << install.log();
    ASSERT_TRUE(command("@warp sample 50 50")) << install.log();
    ASSERT_TRUE(wait_for([&] { return meadow_loads() >= 3; })) << server.all();
    // After the map's load the chat line stands open but takes no more letters: it is closed,
    // and the next command opens it again.
    client.key("Escape");
    chat_open = false;

    // The first half of the README's commands, in its order (the modal ones in a form that
    // opens no dialog: Pilgrim is invited, not inviting).
    ASSERT_NO_FATAL_FAILURE(play({
        {"@help", "chat command help"},
        {"@commands", "chat command commands"},
        {"@heal", "healed "},
        {"@route 45 45", "navigation sent sample 45,45"},
        {"@aim", "aim request skill="},
        {"@weather 2 40", "weather set 2 40 map=sample"},
        {"@party Meadow", "party created "},
        {"@invite Pilgrim", "party invite "},
        {"@levelup", "base level up "},
        {"@levelup job", "job level up "},
    }));
    // The level-up effects and chime, and the damage digits, were there.
    EXPECT_TRUE(install.logged("specialeffect 568 on aid=")) << install.log();
    EXPECT_TRUE(install.logged("specialeffect 158 on aid=")) << install.log();
    EXPECT_TRUE(install.logged("DamageSprites: loaded ")) << install.log();
    expect_no_missing_asset();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

// The second half of the README's commands, from the start of a session: the shop, storage,
// cart and garment with their items' icons, and a death at the end.
TEST_F(ReadmeEndToEnd, TheOtherCommandsFindEveryAsset)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    install.add_settings("weather_effects=0\ncamera_idle_sway=0\n");
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_NO_FATAL_FAILURE(play({
        {"@quest", "quest started "},
        {"@shop", "deal opened "},
        {"@storage", "storage opened "},
        {"@cart", "chat command cart"},
        {"@identify", "chat command identify"},
        {"@guild", "guild joined "},
        {"@progress 1", "progress sent 1s"},
        {"@digits 42", "digits sent 42"},
        {"@camera 150 90 -40", "camera sent "},
        {"@camera off", "camera off"},
        {"@buff", "status sent efst=36"},
        {"@debuff", "status sent efst=78"},
        {"@broadcast Lamps at dusk", "broadcast sent Lamps at dusk"},
        {"@broadcast #FF8000 Lamps at dusk", "broadcast sent #FF8000 Lamps at dusk"},
        {"@die", "player died "},
    }));
    // The announcements reached the client, the second in its colour.
    EXPECT_TRUE(install.logged("first handled 0x009A")) << install.log();
    EXPECT_TRUE(install.logged("0x01c3 BROADCAST2 color=0x00FF8000")) << install.log();
    expect_no_missing_asset();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
