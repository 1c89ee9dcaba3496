// Every way a session ends, taken with real frames of the client in this process (a window
// and GL context, under Xvfb in CI): the game menu's Logout and Character Select, a network
// error in play, a map load that fails after a warp, and Escape on character select (as its
// "< Back" does) once the game menu's Character Select has brought the list with its figures.
// The player was aiming a ground skill the server asked for, the server had laid a route with
// its trail, the stylist was up, the character list had its figures, windows were open and a
// slot of character select highlighted. Whatever the road, none of that is left for the next
// session (the highlighted slot stays for a return to the account's own character select),
// and on the login screen the first Escape quits.
#include "app/game.h"
#include "app/hud/window_hosting.h"
#include "app/input.h"
#include "app/phases.h"

#include "in_process_client.h"
#include "sample_world.h"
#include "support/byte_writer.h"
#include "support/temp_dir.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using app_test::InProcessClient;

// The server asks for a route to cell (4, 5) of the second map (over the portal).
std::vector<uint8_t> route_request()
{
    fixtures::ByteWriter w;
    std::string map = sample_world::MAP2_NAME;
    map.resize(16, '\0');
    w.u16(0x08E2).u8(0).u8(0).u8(0).raw(map).u16(4).u16(5).u16(0);
    return w.bytes();
}

struct Road {
    const char* name;
    std::function<void(InProcessClient&)> take; // what starts it
    AppState state;                             // where the frames are once it is taken
    const char* status;                         // the status text then
    bool error;                                 // shown as an error
    bool net_kept;                              // the network client is still there
};

TEST(SessionEndGl, NothingOfASessionOutlivesAnyRoadOutOfIt)
{
    REQUIRE_DISPLAY();

    const Road roads[] = {
        {"Logout", [](InProcessClient& c) { act_on_menu_result(c.game(), ESC_LOGOUT); }, LOGIN, "", false, false},
        {"Character Select",
         [](InProcessClient& c) {
             act_on_menu_result(c.game(), ESC_CHARACTER_SELECT);
             c.feed(test_support::restart_ack_00b3(1).bytes());
         },
         CONNECTING, "Switching character...", false, true},
        {"a network error in play while a return to character select waits",
         [](InProcessClient& c) {
             act_on_menu_result(c.game(), ESC_CHARACTER_SELECT);
             KeshNetProbe::set_error(*c.game().net, "connection reset");
         },
         LOGIN, "Disconnected: connection reset", true, true},
        {"a warp to a map that cannot be loaded",
         [](InProcessClient& c) { c.feed(test_support::server_warp_0091("nowhere", 5, 5).bytes()); }, LOGIN,
         "Failed to load map \xE2\x80\x94 check keshClient.log", true, false},
        {"Escape on character select",
         [](InProcessClient& c) {
             Game& g = c.game();
             act_on_menu_result(g, ESC_CHARACTER_SELECT);
             c.feed(test_support::restart_ack_00b3(1).bytes());
             ASSERT_TRUE(c.frames(10, [&] { return g.frame.app_state == CONNECTING; }));
             c.character_list_in();
             ASSERT_TRUE(c.frames(10, [&] { return g.frame.app_state == CHAR_SELECT; }));
             g.charsel.previews[150001] = CharPreview{}; // this list's figures
             g.charsel.preview_failed.insert(150002);
             SDL_Event escape{};
             escape.type = SDL_KEYDOWN;
             escape.key.state = SDL_PRESSED;
             escape.key.keysym.sym = SDLK_ESCAPE;
             escape.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
             ASSERT_EQ(SDL_PushEvent(&escape), 1) << SDL_GetError();
         },
         LOGIN, "", false, false},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const app_test::SampleInstall install;
        InProcessClient client(install.folder, install.log);
        Game& g = client.game();
        auto log = [&] { return install.log_text(); };
        ASSERT_TRUE(client.gui());
        ASSERT_TRUE(client.load_map()) << log();

        // A route with its trail, a skill being aimed, the stylist up, the list's figures.
        client.feed(route_request());
        client.feed(app_test::aim_request());
        client.feed(test_support::npc_cutin_01b3("#stylist", 2).bytes());
        g.charsel.previews[150001] = CharPreview{};
        g.charsel.preview_failed.insert(150002);
        // Windows open, and the slot that was highlighted on character select.
        g.windows.inventory.open = true;
        g.windows.party.open = true;
        g.windows.world_map.open = 1;
        g.hud.emote_wheel.open = true;
        g.charsel.page = 1;
        g.charsel.selected = 4;
        ASSERT_TRUE(client.frames(2));
        ASSERT_EQ(g.data.navigation.state, Navigation::CROSS_MAP) << log();
        ASSERT_GT(g.world.nav_trail.vertex_count, 0);
        ASSERT_EQ(g.walking.frame.ground_target_mode, 1) << log();
        ASSERT_TRUE(g.npc_ui.stylist.stylist_open) << log();

        road.take(client);
        ASSERT_TRUE(client.frames(10, [&] { return g.frame.app_state != RENDERING && g.frame.app_state != LOADING; }));
        EXPECT_EQ(g.frame.app_state, road.state) << log();
        EXPECT_EQ(g.frame.status_text, road.status);
        EXPECT_EQ(g.frame.login_error_pending != 0, road.error);
        EXPECT_EQ(g.net != nullptr, road.net_kept);
        EXPECT_FALSE(g.map.map_ready);
        EXPECT_EQ(g.walking.frame.ground_target_mode, 0) << "the aim";
        EXPECT_EQ(g.data.navigation.state, Navigation::IDLE) << "the route";
        EXPECT_EQ(g.world.nav_trail.vertex_count, 0) << "its trail";
        EXPECT_TRUE(g.charsel.previews.empty() && g.charsel.preview_failed.empty()) << "the list's figures";
        EXPECT_FALSE(g.npc_ui.stylist.stylist_open) << "the stylist";
        EXPECT_EQ(g.frame.char_switch_pending, 0) << "no switch of a lost session later";
        EXPECT_FALSE(g.windows.inventory.open || g.windows.party.open || g.windows.world_map.open ||
                     g.hud.emote_wheel.open)
            << "the character's windows";
        if (road.state == LOGIN) {
            EXPECT_EQ(g.charsel.selected, -1) << "the highlighted slot, for the next login";
            EXPECT_EQ(g.charsel.page, 0);
        } else {
            EXPECT_EQ(g.charsel.selected, 4) << "the account's own character select";
        }
        if (g.net) {
            EXPECT_FALSE(g.net->npc_.dialog.open) << "the stylist's conversation";
        }
        if (road.state == LOGIN) {
            act_on_escape(g);
            EXPECT_EQ(g.frame.running, 0) << "the first Escape on the login screen quits";
        }
    }
}

} // namespace
