// The world overlay pass over 500 entities in view (players with parties and guilds,
// monsters with levels, some bosses and some hurt, NPCs and ground items), followed by the
// screen overlays, measured against the 16.7 ms frame budget.
#include "app/game.h"
#include "app/hud/name_plates.h"
#include "app/hud/screen_overlays.h"
#include "frame_budget.h"
#include "headless_gui.h"
#include "support/kesh_net_probe.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstring>
#include <string>

namespace {

void BM_NamePlates(benchmark::State& state)
{
    ImGuiContext* ctx = headless_gui(1280, 720);
    // As the client's GL back end: more than 64K vertices a list (500 outlined plates) are drawn in parts.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;

    Game g;
    g.net = std::make_unique<KeshNet>();
    KeshNetProbe::set_state(*g.net, IN_GAME);
    g.frame.app_state = RENDERING;
    g.map.map_ready = 1;
    g.map.altitude.width = g.map.altitude.height = 60;
    g.map.altitude.cells.resize(3600);
    g.map.camera.aspect = 1280.0f / 720.0f;
    g.map.camera.distance = 90;
    g.map.camera.pitch = -0.75f;
    g.map.camera.target[0] = 30.5f;
    g.map.camera.target[2] = -30.5f;
    g.settings.show_item_labels = 0; // no classification request from a benchmark
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        Entity& e = g.net->world_.entities[1000 + i];
        e.id = 1000 + i;
        e.x = static_cast<uint16_t>(15 + i % 30);
        e.y = static_cast<uint16_t>(15 + (i / 30) % 30);
        const int kind = i % 4;
        e.type = kind == 0 ? 0 : kind == 1 ? 5 : kind == 2 ? 1 : 2;
        e.job = kind == 2 ? 47 : kind == 1 ? 1002 : 0;
        std::snprintf(e.name, sizeof e.name, "Entity %d#tag", i);
        if (kind == 0) {
            std::strcpy(e.party_name, "Party");
            std::strcpy(e.guild_name, "Guild");
        }
        e.base_level = static_cast<uint16_t>(1 + i % 99);
        e.boss = static_cast<uint8_t>(i % 50 == 1 ? 1 : 0);
        e.max_hp = 100;
        e.hp = i % 3 == 0 ? 40 : 100;
    }
    const auto frame = [&] {
        ImGui::NewFrame();
        world_overlay_pass(g);
        screen_overlays(g);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    };
    frame();
    run_against_frame(state, frame);
    state.counters["entities"] = count;
    g.net.reset();
    ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_NamePlates)->Arg(500)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
