// What the sample world gives a newcomer's run, as a player meets it (the music on the
// audio layer's null output where there is no sound device): the databases beside the
// program are read at start-up (nothing logged as missing), and the archive's skill help and
// the custom pack's item table with them; the login screen plays its tune;
// on the map the meadow's tune takes over, the arrival's achievement unlocks, and the camera
// follows the player across the meadow (after a walk of several cells the body still stands
// in the middle of the view); a warp to the yard (the client tears the meadow down, loads the
// yard and acknowledges it) brings its own tune and its clouds, drawn about it; back on the
// meadow, zoomed out on the corner of its walkable cells farthest up the view, the body stays in
// the middle half of the view.
#include "e2e_support.h"
#include "local_server.h"
#include "play_support.h"
#include "sample_view.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using namespace e2e;

using MusicCloudsEndToEnd = Flow;

// The music player's line for a track it found in the music folder and began to decode.
std::string playing(const char* track, const char* fade)
{
    return std::string("/") + sample_world::MUSIC_FOLDER + "/" + track + "  (fade " + fade + ")\n";
}

// The share of the view beyond the yard's edges (outside the interface) in the light grey and
// white of clouds. Without clouds the dark below the yard shows there, and the blue of its
// water far down.
double cloud_share(const ImageData& image)
{
    const int w = image.width, h = image.height;
    const Camera camera =
        camera_over(sample_world::MAP2_SPAWN_X, sample_world::MAP2_SPAWN_Y, w, h, sample_world::MAP2_NAME);
    // The yard's outline, a cell beyond its edge cells, on the screen.
    const int cells[4][2] = {{-1, -1},
                             {sample_world::MAP2_WIDTH, -1},
                             {sample_world::MAP2_WIDTH, sample_world::MAP2_HEIGHT},
                             {-1, sample_world::MAP2_HEIGHT}};
    float corner[4][2];
    for (int i = 0; i < 4; ++i)
        if (!cell_screen_point(camera, cells[i][0], cells[i][1], w, h, corner[i][0], corner[i][1],
                               sample_world::MAP2_NAME))
            return 0;
    const auto on_yard = [&](int x, int y) {
        int sides = 0;
        for (int i = 0; i < 4; ++i) {
            const float* a = corner[i];
            const float* b = corner[(i + 1) % 4];
            sides += (b[0] - a[0]) * (static_cast<float>(y) - a[1]) - (b[1] - a[1]) * (static_cast<float>(x) - a[0]) > 0
                         ? 1
                         : -1;
        }
        return sides == 4 || sides == -4;
    };
    // The interface at 1280 x 720: status, menu bar, minimap and debug panel, chat, hotbar, notices.
    const int ui[][4] = {{0, 0, 250, 180},   {290, 0, 990, 50},    {1025, 0, 1280, 720},
                         {0, 465, 575, 720}, {470, 635, 810, 720}, {540, 90, 740, 140}};
    int around = 0, light = 0;
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) {
            bool covered = on_yard(x, y);
            for (const auto& r : ui)
                covered = covered || (x >= r[0] && x < r[2] && y >= r[1] && y < r[3]);
            if (covered)
                continue;
            ++around;
            const uint8_t* p = pixel(image, x, y);
            const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
            light += lo > 110 && hi - lo < 40 ? 1 : 0;
        }
    return around > 0 ? static_cast<double>(light) / around : 0;
}

TEST_F(MusicCloudsEndToEnd, TunesDatabasesAFollowingCameraAndTheYardsClouds)
{
    // Still pictures: no rain drawn, no sway of an idle camera. The monsters and the wandering
    // player hold still, so the cell the walk goes to stays free.
    install.add_settings("weather_effects=0\ncamera_idle_sway=0\n");
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start() && client.reach_login_screen(&why)) << why;
    // The databases came from beside the program.
    for (const char* missing : {"SkillDb: no skill_db.yml found", "[SkillTreeDb] no skill_tree.txt found",
                                "[Achv] no definitions file found", "quest_db: could not open"})
        EXPECT_FALSE(install.logged(missing)) << install.log();
    // The skill database holds the tree's skills and those taught outside it, with their help
    // from the archive's description tables (the ground skill's from the level table); the
    // custom pack's item table is read over the archive's, naming one of its items anew.
    const std::string skills = std::to_string(sample_world::skill_db_skills().size());
    for (const std::string& loaded :
         {"SkillDb: loaded " + skills + " skills from ", std::string("[SkillTreeDb] loaded 4 rows across 1 jobs from "),
          std::string("[Achv] loaded 6 definitions"), std::string("quest_db: loaded 3 quest titles"),
          "SkillDb: loaded " + skills + " skill descriptions from skilldescript.lub\n",
          std::string("SkillDb: loaded 1 descriptions from skilldesctable.txt\n"),
          std::string("ItemDb: merged from vyn.tbx/itemInfo.lub (0 new entries, ")})
        EXPECT_TRUE(install.logged(loaded)) << loaded << "\n" << install.log();
    // The login screen's tune.
    ASSERT_TRUE(wait_for([&] { return install.logged(playing(sample_world::LOGIN_MUSIC, "1.5s")); })) << install.log();

    // On the meadow its own tune, and the first achievement.
    ASSERT_TRUE(client.log_in("tester", "secret", &why) && client.enter_map(server, &why)) << why;
    ASSERT_TRUE(wait_for([&] { return install.logged(playing(sample_world::MAP_MUSIC, "2.0s")); })) << install.log();
    EXPECT_TRUE(wait_for([&] { return install.logged("[Achv] unlocked 'Welcome to the Meadow' (id=1)"); }))
        << install.log();

    // A walk of several cells: the camera goes along, so the body stays in the middle of the view.
    ASSERT_TRUE(client.frames(3)) << install.log();
    const Patch before = body_patch(client.last_screenshot(), vivid_blue);
    ASSERT_GT(before.pixels, 0) << client.last_screenshot_path();
    // Six cells away, on the first side where the cell lies in the world's part of the view
    // (not where the interface may lie) and nothing stands on it: one click there.
    const int steps[][2] = {{6, 0}, {0, -6}, {-6, 0}, {0, 6}};
    std::string target;
    float sx = 0, sy = 0;
    for (const auto& step : steps) {
        const int x = sample_world::SPAWN_X + step[0], y = sample_world::SPAWN_Y + step[1];
        bool free = false;
        server.with_server(
            [&](LocalServer& s) { free = s.cell_free(static_cast<uint16_t>(x), static_cast<uint16_t>(y)); });
        if (free && sample_map_on_screen(sample_world::SPAWN_X, sample_world::SPAWN_Y, x, y, 1280, 720, sx, sy) &&
            sx >= 300 && sx <= 1000 && sy >= 120 && sy <= 460) {
            target = std::to_string(x) + "," + std::to_string(y);
            break;
        }
    }
    ASSERT_FALSE(target.empty()) << "no free cell six cells away in view";
    const long from = static_cast<long>(server.lines().size());
    client.move(static_cast<int>(sx), static_cast<int>(sy));
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    client.click(static_cast<int>(sx), static_cast<int>(sy));
    ASSERT_TRUE(wait_for([&] { return lines_after(server, "0x0363 walk to=", from) > 0; })) << server.all();
    ASSERT_EQ(server.lines().at(static_cast<size_t>(server.index_of("0x0363 walk to="))), "0x0363 walk to=" + target)
        << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("[WALK-DONE] at (" + target + ")"); })) << install.log();
    ASSERT_TRUE(client.frames(3)) << install.log();
    const Patch after = body_patch(client.last_screenshot(), vivid_blue);
    ASSERT_GT(after.pixels, 0) << client.last_screenshot_path();
    EXPECT_LT(std::abs(after.x - before.x), 30) << client.last_screenshot_path();
    EXPECT_LT(std::abs(after.y - before.y), 30) << client.last_screenshot_path();

    // The yard: its tune, and its clouds.
    server.with_server([](LocalServer& s) {
        s.warp_all(sample_world::MAP2_NAME, sample_world::MAP2_SPAWN_X, sample_world::MAP2_SPAWN_Y);
    });
    ASSERT_TRUE(wait_for([&] { return server.has("0x007D map loaded map=sample2"); })) << server.all();
    // The client tore the meadow down before it loaded the yard, loaded it whole, and
    // acknowledged it after the server's warp.
    const std::string warped = install.log();
    const size_t change = warped.find("Map change: tearing down renderers, reloading 'sample2'");
    ASSERT_NE(change, std::string::npos) << warped;
    EXPECT_LT(change, warped.find("Map loaded: sample2 (24x24 cells)")) << warped;
    EXPECT_EQ(warped.find("Load error"), std::string::npos) << warped;
    EXPECT_GT(server.index_of("0x007D map loaded map=sample2"), server.index_of("warp to=sample2")) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged(playing(sample_world::MAP2_MUSIC, "2.0s")); })) << install.log();
    EXPECT_TRUE(install.logged("[CloudEffect] activated profile id=" + std::to_string(sample_world::CLOUD_EFFECT_ID)))
        << install.log();
    // The pointer rests on the minimap, so no cell is highlighted; the clouds fill the view
    // around the yard (where a cloudless yard shows only the dark below it: share 0).
    client.move(1150, 140);
    ASSERT_TRUE(client.frames(3)) << install.log();
    EXPECT_GT(cloud_share(client.last_screenshot()), 0.5) << client.last_screenshot_path();
    EXPECT_FALSE(install.logged("[BGM] failed to load")) << install.log();
    EXPECT_FALSE(install.logged("[BGM] file not found")) << install.log();

    // Back on the meadow, on the corner of the cells one walks that lies farthest up the view,
    // zoomed out as far as the wheel goes: once the view rests, the body (smaller, further off)
    // stands in the middle half of it. (There the map's edge held the view with the body above
    // the top of the screen.)
    const uint16_t corner_x = sample_world::MAP_BORDER,
                   corner_y = sample_world::MAP_HEIGHT - 1 - sample_world::MAP_BORDER;
    ASSERT_TRUE(sample_world::walkable(corner_x, corner_y));
    ASSERT_FALSE(sample_world::walkable(corner_x - 1, corner_y + 1));
    const long back = static_cast<long>(server.lines().size());
    server.with_server([&](LocalServer& s) { s.warp_all(sample_world::MAP_NAME, corner_x, corner_y); });
    ASSERT_TRUE(wait_for([&] { return lines_after(server, "0x007D map loaded map=sample", back) > 0; }))
        << server.all();
    client.move(640, 360);
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    for (int notch = 0; notch < 3; ++notch)
        client.click(640, 360, 5); // the wheel toward the player: farther out
    client.move(1150, 140);
    std::vector<Patch> seen; // the body in the middle half of the last pictures
    const bool rests = wait_for([&] {
        if (!client.frames(1))
            return false;
        const std::vector<Patch> body = colour_patches(client.last_screenshot(), 320, 100, 960, 540, vivid_blue, 150);
        if (body.empty() || body.front().pixels > after.pixels * 3 / 4) {
            seen.clear();
            return false;
        }
        if (!seen.empty() &&
            (std::abs(body.front().x - seen.back().x) > 2 || std::abs(body.front().y - seen.back().y) > 2))
            seen.clear();
        seen.push_back(body.front());
        return seen.size() >= 3;
    });
    EXPECT_TRUE(rests) << client.last_screenshot_path();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
