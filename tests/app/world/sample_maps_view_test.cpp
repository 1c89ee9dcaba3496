// The hero stays in view on the sample maps: on every walkable cell of each, with the camera a
// map load gives at the default display size (its zoom, angles and limits) kept over the map
// as the world passes keep it, the hero's figure lies whole on the screen and under no element
// of the HUD at its default places (as the interface draws them in game at that size). The
// meadow and the yard keep a border of cells no one walks, wide enough for it.
#include "app/game.h"
#include "app/hud/settings_apply.h"
#include "app/hud/window_hosting.h"
#include "app/in_game_windows.h"
#include "app/phases.h"
#include "app/world/act_draw.h"
#include "app/world/map_load.h"
#include "app/world/world_passes.h"
#include "app/world/world_points.h"
#include "render/weather_renderer.h"
#include "resources/altitude.h"
#include "sample_world.h"
#include "support/gui_harness.h"
#include "support/temp_dir.h"
#include "ui/settings.h"
#include "ui/ui_style.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool overlaps(const Rect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// The HUD's elements as the interface draws them in game at a display size, with nothing
// moved: the status panel, the chat panel, the skill bar, the launcher, the minimap, the
// map's Debug window and a row of status icons.
std::vector<std::pair<std::string, Rect>> default_hud(float w, float h)
{
    Game g;
    test_support::TempDir dir;
    test_support::FakeGameServer server;
    std::vector<std::pair<std::string, Rect>> out;
    test_support::GuiHarness gui(w, h, [&] {
        g.exe_folder = std::string(QUENMAR_TEST_BINARY_DIR) + "/src/";
        init_gui_fonts(g);
    });
    EXPECT_TRUE(app_test::in_game_for_windows(g, server, dir.path()));
    g.hud.chat_window.tab_file_path.clear();
    g.map.map_ready = true;
    g.map.minimap_texture = 7; // drawn with no picture uploaded
    g.map.minimap_w = g.map.minimap_h = 100;
    g.map.altitude.width = g.map.altitude.height = 100;
    g.walking.sp_x = g.walking.sp_y = 50;
    Entity own;
    own.id = g.net->character_.entity_id;
    StatusIcon icon;
    icon.status_id = 36;
    icon.total_ms = icon.remaining_ms = 60000;
    own.statuses.push_back(icon);
    g.net->world_.entities[own.id] = own;
    for (int i = 0; i < 4; ++i)
        gui.frame(
            [&] {
                state_screens(g);
                draw_in_game_interface(g);
                draw_in_game_late(g);
            },
            [&] { gui_new_frame(g); });
    for (const char* name :
         {"##hud", "##chat", "##skillbar", "##launcher", "##minimap", "##buffstrip", "Debug##env_debug"}) {
        const ImGuiWindow* win = ImGui::FindWindowByName(name);
        EXPECT_TRUE(win && win->Active) << name << " not drawn";
        if (win && win->Active)
            out.emplace_back(name, Rect{win->Pos.x, win->Pos.y, win->Pos.x + win->Size.x, win->Pos.y + win->Size.y});
    }
    ui_style::forget_fonts();
    return out;
}

// The sample hero's figure in sprite pixels: its body (24 x 44, standing on its feet) and its
// head on top of it.
constexpr float HERO_W = 24, HERO_H = 60;

TEST(SampleMapsView, TheHeroIsInViewAndUnderNoHudElementOnEveryWalkableCell)
{
    int w = 0, h = 0;
    window_size_for(AppSettings{}.res_index, &w, &h);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const std::vector<std::pair<std::string, Rect>> hud = default_hud(fw, fh);
    ASSERT_EQ(hud.size(), 7u);

    const fixtures::ZothDesc world = sample_world::describe();
    for (const char* name : {sample_world::MAP_NAME, sample_world::MAP2_NAME, sample_world::CAVE_NAME}) {
        SCOPED_TRACE(name);
        Altitude altitude;
        for (const fixtures::ZothFileDesc& f : world.files)
            if (f.name == std::string("data\\") + name + ".gat")
                altitude.load(f.content);
        ASSERT_GT(altitude.width, 0);
        const MapClass kind = classify_map(name, WeatherRenderer::classify_biome(name));
        int walkable = 0;
        std::vector<std::string> faults;
        for (int y = 0; y < altitude.height; ++y)
            for (int x = 0; x < altitude.width; ++x) {
                if (!sample_world::walkable_on(name, x, y))
                    continue;
                ++walkable;
                // The camera of a map load over the hero, kept over the map as the world passes
                // keep it (fixed-light and sky maps keep only the target over the map, where the
                // hero always stands).
                CameraSetup setup;
                cell_to_world(altitude, static_cast<float>(x), static_cast<float>(y), setup.target[0], setup.target[1],
                              setup.target[2]);
                setup.aspect = fw / fh;
                setup.indoor = kind.indoor;
                setup.dungeon = kind.dungeon;
                Camera camera;
                set_up_camera(camera, setup);
                const float own[2] = {setup.target[0], setup.target[2]};
                if (!kind.indoor && !kind.sky)
                    clamp_camera_to_map(camera, altitude.width, altitude.height, own);
                // The figure, drawn at the scale the own character's is.
                float sx = 0, sy = 0, rx = 0, ry = 0;
                float view[16];
                camera.get_view_matrix(view);
                const float right[3] = {setup.target[0] + view[0], setup.target[1] + view[4],
                                        setup.target[2] + view[8]};
                const bool front = world_to_screen(camera, setup.target, fw, fh, sx, sy) &&
                                   world_to_screen(camera, right, fw, fh, rx, ry);
                const float scale = ACT_PIXEL_WORLD * std::hypot(rx - sx, ry - sy);
                const Rect hero{sx - HERO_W * scale / 2, sy - HERO_H * scale, sx + HERO_W * scale / 2, sy};
                std::string why;
                if (!front || hero.x0 < 0 || hero.y0 < 0 || hero.x1 > fw || hero.y1 > fh)
                    why = " off the screen";
                for (const auto& [element, r] : hud)
                    if (hero.overlaps(r))
                        why += " under " + element;
                if (!why.empty()) {
                    char line[160];
                    std::snprintf(line, sizeof line, "(%d, %d) at (%.0f, %.0f)-(%.0f, %.0f):", x, y, hero.x0, hero.y0,
                                  hero.x1, hero.y1);
                    faults.push_back(line + why);
                }
            }
        EXPECT_GT(walkable, 0);
        std::string listing;
        for (size_t i = 0; i < faults.size() && i < 20; ++i)
            listing += "\n  " + faults[i];
        EXPECT_TRUE(faults.empty()) << faults.size() << " of " << walkable << " walkable cells:" << listing;
    }
}

} // namespace
