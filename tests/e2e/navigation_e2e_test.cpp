// The route the server asks for, as a player sees it: a request to a cell of the second map
// lays a pulsing trail on the ground from the character to the warp portal, and when the
// character walks the trail is laid again from where it stands.
#include "e2e_support.h"
#include "play_support.h"
#include "sample_view.h"

#include "local_server.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using NavigationEndToEnd = Flow;

TEST_F(NavigationEndToEnd, TheRouteTrailShowsOnTheGroundAndFollowsThePlayer)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    // A still picture apart from the trail: no sway of an idle camera, no weather, no glow
    // around bright pixels, no banner. At most 30 frames a second: frames apart are time apart.
    install.add_settings("camera_idle_sway=0\nweather_effects=0\nlightning_flash=0\nbloom_enabled=0\n"
                         "show_map_titles=0\nfps_limit=30\n");
    ASSERT_TRUE(start_on_map()) << why;
    server.with_server([](LocalServer& s) { s.send_weather(0, 0); });
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0b68 WEATHER type=0 int=0.00"); })) << install.log();

    Cell at{sample_world::SPAWN_X, sample_world::SPAWN_Y};
    auto settled_shots = [&](size_t n, std::vector<ImageData>& shots) { return settled_pictures(client, n, shots); };
    // Walks to a free cell by one click on it, as a person would: the pointer rests on the cell
    // for a frame, the click sends a walk to that cell and the character arrives there. The
    // camera is at rest over the character when it is called.
    auto walk_to = [&](Cell goal) {
        bool free = false;
        server.with_server(
            [&](LocalServer& s) { free = s.cell_free(static_cast<uint16_t>(goal.x), static_cast<uint16_t>(goal.y)); });
        float sx = 0, sy = 0;
        if (!free || !screen_point(at, goal, 1280, 720, sx, sy))
            return false;
        const long from = static_cast<long>(server.lines().size());
        client.move(static_cast<int>(sx), static_cast<int>(sy));
        if (!client.wait_frames(2))
            return false;
        client.click(static_cast<int>(sx), static_cast<int>(sy));
        const std::string walk = "0x0363 walk to=" + std::to_string(goal.x) + "," + std::to_string(goal.y);
        if (!wait_for([&] { return lines_after(server, "0x0363 walk to=", from) > 0; }) ||
            lines_after(server, walk, from) != 1 || lines_after(server, walk + " refused", from) != 0)
            return false;
        char done[64];
        std::snprintf(done, sizeof done, "[WALK-DONE] at (%d,%d)", goal.x, goal.y);
        if (!wait_for([&] { return install.logged(done); }))
            return false;
        at = goal;
        return true;
    };

    // The plain ground around the character on the spawn cell.
    std::vector<ImageData> plain;
    ASSERT_TRUE(settled_shots(2, plain)) << install.log();

    // The server asks for a cell of the second map: the route leads over the portal, west of
    // the character on its row.
    server.with_server([](LocalServer& s) { s.send_navigation(sample_world::MAP2_NAME, 9, 7); });
    ASSERT_TRUE(wait_for([&] { return install.logged("[Nav] Route has 1 portal steps\n"); })) << install.log();
    // The camera has not moved: the next picture shows the trail. Between the portal and the
    // character the ground turns bluer; behind the character not.
    ASSERT_TRUE(client.frames(1)) << install.log();
    const ImageData routed = client.last_screenshot();
    std::string text;
    const int row = sample_world::SPAWN_Y;
    const int ahead =
        trail_cells(plain.back(), routed, at, row, sample_world::WARP_X + 3, sample_world::SPAWN_X - 4, text);
    EXPECT_GE(ahead, 7) << text << "\n" << client.last_screenshot_path();
    text.clear();
    const int behind =
        trail_cells(plain.back(), routed, at, row, sample_world::SPAWN_X + 2, sample_world::SPAWN_X + 5, text);
    EXPECT_EQ(behind, 0) << text << "\n" << client.last_screenshot_path();

    // The character walks six cells toward the portal: the trail starts where it stands now,
    // and the ground it has left behind no longer pulses.
    const Cell near_portal{sample_world::SPAWN_X - 6, sample_world::SPAWN_Y};
    ASSERT_TRUE(walk_to(near_portal)) << server.all() << install.log();
    // Pictures of it with the camera at rest, six frames (a fifth of a second or more) apart:
    // the pulse, some two seconds long, runs on between them.
    std::vector<ImageData> walked;
    ASSERT_TRUE(settled_shots(1, walked)) << install.log();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(client.wait_frames(6) && client.frames(1)) << install.log();
        walked.push_back(client.last_screenshot());
    }
    text.clear();
    const int still_ahead = pulsing_cells(walked, at, row, sample_world::WARP_X + 5, near_portal.x - 2, text);
    EXPECT_GE(still_ahead, 2) << text << "\n" << client.last_screenshot_path();
    text.clear();
    const int left_behind = pulsing_cells(walked, at, row, near_portal.x + 2, sample_world::SPAWN_X - 1, text);
    EXPECT_EQ(left_behind, 0) << text << "\n" << client.last_screenshot_path();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
