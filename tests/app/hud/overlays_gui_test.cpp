// The world and screen overlay passes of one in-game frame on a headless GUI, with a network
// client on a loopback pair: plates, bars and labels are placed where the rules say, a cast
// that ran out ends, the classification is asked for once, and the own bars continue under
// the own plate.
#include "app/game.h"
#include "app/hud/name_plates.h"
#include "app/hud/screen_overlays.h"

#include "in_game_net.h"
#include "net/net_test_util.h"
#include "render/camera.h"
#include "resources/altitude.h"
#include "services/http.h"
#include "support/gui_harness.h"
#include "support/kesh_net_probe.h"
#include "support/map_packets.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

class OverlayPasses : public ::testing::Test {
  protected:
    void SetUp() override
    {
        g.net = std::make_unique<KeshNet>();
        app_test::enter_town(*g.net, pair);
        ASSERT_EQ(g.net->state(), IN_GAME);
        g.net->character_.entity_id = 2000001;
        std::strcpy(g.net->character_.name, "Ada");
        g.map.map_ready = 1;
        g.map.altitude.width = g.map.altitude.height = 40;
        g.map.altitude.cells.resize(1600);
        g.frame.app_state = RENDERING;
        g.map.camera.aspect = 1280.0f / 720.0f;
        g.map.camera.distance = 60;
        g.map.camera.pitch = -0.75f;
        g.map.camera.target[0] = 10.5f;
        g.map.camera.target[2] = -10.5f;
        // Nothing leaves the machine: the classification goes to a closed loopback port.
        g.settings.api_base_url = "http://127.0.0.1:9";
        read_frame_clock(g.frame); // as the top of a frame does
        // As at the client's start: the library's shutdown then waits for running transfers.
        http::global_init();
    }
    void TearDown() override
    {
        // A request still running ends, and its worker lets go of the library (its TLS state
        // with it), before the client does: the library's shutdown waits for both, as at the
        // client's end.
        http::global_shutdown();
    }
    void feed(const std::vector<uint8_t>& bytes) { app_test::feed(*g.net, bytes); }
    Entity& add(uint32_t id, uint8_t type, uint16_t x, uint16_t y, const char* name)
    {
        Entity& e = g.net->world_.entities[id];
        e.id = id;
        e.type = type;
        e.x = x;
        e.y = y;
        std::strncpy(e.name, name, sizeof e.name - 1);
        return e;
    }
    void frame()
    {
        gui.frame([&] {
            world_overlay_pass(g);
            screen_overlays(g);
        });
    }
    test_support::GuiHarness gui;
    net_test::SocketPair pair;
    Game g;
};

TEST_F(OverlayPasses, PlatesBarsLabelsAndTheOwnStack)
{
    Entity& imp = add(900, 5, 12, 10, "Imp#den");
    imp.job = 1002;
    imp.base_level = 13;
    imp.boss = 2;
    imp.hp = 10;
    imp.max_hp = 50;
    imp.casting = 1;
    imp.cast_skill = 28;
    imp.cast_started_at = g.frame.frame_ticks - 5000; // ran out
    imp.cast_time_ms = 1000;
    Entity& item = add(901, 2, 8, 10, "");
    item.job = 1201;
    item.identified = 0;
    g.settings.show_pc_name = 1;
    g.net->status_.hp = 40;
    g.net->status_.max_hp = 100;
    g.net->status_.sp = 10;
    g.net->status_.max_sp = 10;
    g.own.own_on_screen = 1;
    g.own.own_sx = 640;
    g.own.own_sy = 400;
    g.own.own_scale = 1;

    frame();
    EXPECT_EQ(imp.casting, 0) << "a cast that ran out ends";
    EXPECT_EQ(g.screen.hp_tweens.count(900), 1u) << "a hurt monster shows its bar (bars_mobs 1)";
    EXPECT_EQ(g.screen.hp_tweens.count(901), 0u) << "ground items have no bar";
    EXPECT_TRUE(g.plates.item_classify_request || g.plates.item_classify_done)
        << "an unidentified item in view asks for the classification";
    // The own plate: "Ada" at 1.3 F under the foot point, then the own HP bar (HP 40 of 100).
    ASSERT_EQ(g.plates.own_plate_shown, 1);
    const float s = 1.3f * ImGui::GetFontSize();
    EXPECT_NEAR(g.plates.own_running_y, 400 + 4 + 6 + s + 2, 2.0f);
    EXPECT_EQ(g.screen.hp_tweens.count(2000001), 1u);
    EXPECT_EQ(g.screen.sp_tweens.count(2000001), 0u) << "full SP: no bar with bars_self 1";

    // The monster leaves: its tween goes, the own one stays.
    g.net->world_.entities.erase(900);
    frame();
    EXPECT_EQ(g.screen.hp_tweens.count(900), 0u);
    EXPECT_EQ(g.screen.hp_tweens.count(2000001), 1u);

    // The own plate setting 0: the bars start right under the foot point's label top.
    g.settings.show_pc_name = 0;
    frame();
    EXPECT_FLOAT_EQ(g.plates.own_running_y, 410);
}

// A shop NPC's signboard stands on its name plate: drawn with the plate (NPC names on, or on
// hover while hovered), not without it.
TEST_F(OverlayPasses, AShopSignboardIsDrawnOnlyOverADrawnNamePlate)
{
    Entity& merchant = add(902, 1, 12, 10, "Merchant");
    merchant.job = 47;     // an NPC class
    merchant.npc_icon = 1; // "over_store"
    SignboardIcon icon;
    icon.texture = 77;
    icon.width = icon.height = 32;
    g.data.signboard_icons["over_store"] = icon;
    struct Case {
        int32_t show_npc_names;
        bool hovered;
        bool drawn;
    };
    for (const Case c : {Case{1, false, true}, Case{0, false, false}, Case{2, false, false}, Case{2, true, true}}) {
        g.settings.show_npc_names = c.show_npc_names;
        g.entity_state.hover.hover_entity_id = c.hovered ? 902 : 0;
        bool signboard = false;
        gui.frame([&] {
            world_overlay_pass(g);
            for (const ImDrawCmd& cmd : ImGui::GetBackgroundDrawList()->CmdBuffer)
                signboard |= cmd.ElemCount > 0 && cmd.TextureId == reinterpret_cast<ImTextureID>(intptr_t{77});
        });
        EXPECT_EQ(signboard, c.drawn) << "show_npc_names " << c.show_npc_names << (c.hovered ? ", hovered" : "");
    }
}

TEST_F(OverlayPasses, OutsideTheMapNothingIsPlacedAndTheToastEnds)
{
    g.frame.app_state = CHAR_SELECT;
    g.own.own_on_screen = 1;
    g.frame.screenshot_ticks = g.frame.frame_ticks - 2500;
    frame();
    EXPECT_EQ(g.plates.own_plate_shown, 0);
    EXPECT_EQ(g.frame.screenshot_ticks, 0u) << "the toast ended after 2 s";
}

} // namespace
