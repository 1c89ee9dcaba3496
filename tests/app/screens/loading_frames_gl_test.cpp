// The loading frame of a map load, with the client's real window, GUI and screen filters
// (under Xvfb in CI), read back before it is presented: the colour-blind filter and the CRT
// over the interface reach it as they reach every frame of the game, so the correction does
// not drop out while a map loads; the CRT that spares the interface belongs to the world.
#include "app/game.h"
#include "app/phases.h"

#include "in_process_client.h"
#include "support/temp_dir.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

namespace {

using app_test::InProcessClient;

// The loading frames' clock in this test.
uint32_t s_ticks = 5000;

// The background the frame is cleared to, as bytes: (0.3, 0.5, 0.7).
constexpr std::array<int, 3> CLEARED = {77, 128, 179};

struct FilterCase {
    const char* what;
    int colorblind_mode;
    bool crt, crt_affect_ui;
    std::array<int, 3> corner; // the top-left pixel, where the CRT's curved screen ends
    std::array<int, 3> left;   // a pixel at the left edge half-way down
};

TEST(LoadingFramesGl, TheLoadingFrameGoesThroughTheScreenFilters)
{
    bool skip = false;
    const std::string why = test_support::probe_display(skip);
    if (skip)
        GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
    test_support::TempDir dir;
    InProcessClient client(dir.path(), dir / "client.log"); // no game data: no backdrop either
    Game& g = client.game();
    ASSERT_TRUE(client.gui());
    ASSERT_TRUE(g.world.screen_ready);

    // Tritanopia at full strength moves (0.3, 0.5, 0.7) to about (0.36, 0.45, 0.7).
    // clang-format off
    const FilterCase cases[] = {
        {"no filter",                    0, false, false, CLEARED,   CLEARED},
        {"colour-blind correction",      3, false, false, {91, 116, 179}, {91, 116, 179}},
        {"CRT over the interface",       0, true,  true,  {0, 0, 0}, {-1, -1, -1}},
        {"CRT that spares the interface", 0, true, false, CLEARED,   CLEARED},
    };
    // clang-format on
    // The frame's clock stands still while a frame draws and moves on a second between frames:
    // every frame is due, however long the last one took.
    g.frame.clock.ticks = [] { return s_ticks; };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.what);
        g.settings.colorblind_mode = c.colorblind_mode;
        g.settings.colorblind_strength = 1.0f;
        g.settings.crt_enabled = c.crt;
        g.settings.crt_affect_ui = c.crt_affect_ui;
        g.settings.crt_curvature = 1.0f;
        s_ticks += 1000;
        glClearColor(0.3f, 0.5f, 0.7f, 1.0f);
        // Without its window the renderer does not swap: the frame stays to be read back.
        SDL_Window* window = std::exchange(g.renderer.window, nullptr);
        render_loading_frame(g, "sample");
        g.renderer.window = window;
        EXPECT_EQ(g.frame.frame_ticks, s_ticks) << "the frame reads its time from the frame's clock";
        const int h = g.renderer.height;
        const auto at = [&](int x, int y) {
            uint8_t p[4] = {};
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glReadBuffer(GL_BACK);
            glReadPixels(x, h - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        const std::array<int, 3> corner = at(1, 1), left = at(2, h / 2);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(corner[k], c.corner[k], 4) << "corner channel " << k;
            if (c.left[k] >= 0) {
                EXPECT_NEAR(left[k], c.left[k], 4) << "left edge channel " << k;
            }
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
