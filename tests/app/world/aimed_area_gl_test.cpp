// The player's aim as the frames of the client in this process hand it to the entity pass
// (a window and GL context, under Xvfb in CI): the server asks for a ground skill to be aimed
// and the pointer rests on the ground. The pass works out the skill's area around the cell
// under the pointer (what the ground overlays draw and the monsters inside are tinted by) and
// the aiming cursor; once the aim ends, neither is left.
#include "app/game.h"
#include "app/input.h"
#include "app/play/walking.h"

#include "in_process_client.h"
#include "sample_world.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using app_test::InProcessClient;

TEST(AimedAreaGl, TheAimOfTheWalkingStateReachesThePassEachFrame)
{
    REQUIRE_DISPLAY();
    const app_test::SampleInstall install;
    InProcessClient client(install.folder, install.log);
    Game& g = client.game();
    auto log = [&] { return install.log_text(); };
    ASSERT_TRUE(client.gui());
    ASSERT_TRUE(client.load_map()) << log();

    // The pointer on the ground below the character, in the lower middle of the 320 x 240 view.
    // The warp is SDL's at once, but the display server's older pointer events can still come in
    // after it: the pointer counts as placed once the pass has read it there for three frames in
    // a row. The camera eases in after the map load, as long as that takes on this machine: the
    // cell under the pointer is compared once the view is at rest too (the same eye in those
    // frames).
    const int mx = 160, my = 170;
    SDL_WarpMouseInWindow(g.renderer.window, mx, my);
    const EntityPassFrame& seen = g.entity_state.frame;
    float eye[3] = {0, 0, 0}, last[3] = {1e9f, 0, 0};
    int steady = 0;
    ASSERT_TRUE(client.frames(2000, [&] {
        g.map.camera.get_eye_position(eye);
        const bool rest = eye[0] == last[0] && eye[1] == last[1] && eye[2] == last[2];
        std::copy(eye, eye + 3, last);
        steady = rest && seen.mouse_x == mx && seen.mouse_y == my ? steady + 1 : 0;
        return steady >= 3;
    }));
    ASSERT_GE(steady, 3) << "the pointer or the view never came to rest: " << seen.mouse_x << "," << seen.mouse_y;
    ASSERT_TRUE(client.frames(2));
    EXPECT_EQ(g.entity_state.aoe_size, 0) << "nothing aimed yet";
    EXPECT_NE(g.entity_state.cursor_kind, 10);

    client.feed(app_test::aim_request());
    ASSERT_TRUE(client.frames(2));
    ASSERT_EQ(g.walking.frame.ground_target_mode, 1) << log();
    ASSERT_EQ(seen.mouse_x, mx) << "the pointer moved";
    ASSERT_EQ(seen.mouse_y, my) << "the pointer moved";
    int cx = -1, cy = -1;
    ASSERT_TRUE(walking::pick_cell(g.map.camera, g.map.altitude, mx, my, g.renderer.width, g.renderer.height, cx, cy));
    EXPECT_EQ(g.entity_state.aoe_size, 7) << "skill 83 at the level learned (5): 7 cells a side";
    EXPECT_EQ(g.entity_state.aoe_cell_x, cx);
    EXPECT_EQ(g.entity_state.aoe_cell_y, cy);
    EXPECT_EQ(g.entity_state.cursor_kind, 10) << "the aiming cursor";

    // Escape ends the aim: no area, the cursor of the ground again.
    act_on_escape(g);
    ASSERT_TRUE(client.frames(2));
    EXPECT_EQ(g.entity_state.aoe_size, 0);
    EXPECT_EQ(g.entity_state.aoe_cell_x, -1);
    EXPECT_NE(g.entity_state.cursor_kind, 10);
}

} // namespace
