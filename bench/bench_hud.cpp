// The chat panel's frame: tabs, the visible part of the log, the buttons and the input line
// over a chat log of 1,000, 5,000 and 10,000 lines, measured against the 16.7 ms frame budget.
#include "app/game.h"
#include "app/hud/chat_panel.h"
#include "frame_budget.h"
#include "headless_gui.h"
#include "support/kesh_net_probe.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

namespace {

void BM_ChatPanelFrame(benchmark::State& state)
{
    ImGuiContext* ctx = headless_gui(1280, 720);

    Game g;
    g.net = std::make_unique<KeshNet>();
    KeshNetProbe::set_state(*g.net, IN_GAME);
    g.frame.app_state = RENDERING;
    g.frame.chat_closed = 0;
    g.hud_layout = HudLayout("bench_hud_layout.ini");
    const int lines = static_cast<int>(state.range(0));
    for (int i = 0; i < lines; ++i) {
        ChatEntry e;
        e.type = static_cast<ChatEntry::Type>(i % 12);
        e.text = "Speaker " + std::to_string(i % 37) + " : a line of chat number " + std::to_string(i) +
                 (i % 5 == 0 ? " with #trade in it and a little more text to wrap" : "");
        if (e.type == ChatEntry::CHANNEL)
            e.channel = "#trade";
        g.net->chat_.log.push_back(std::move(e));
    }
    const auto frame = [&] {
        ImGui::NewFrame();
        draw_chat_panel(g);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    };
    for (int i = 0; i < 3; ++i) // the tab strip and the scroll settle
        frame();
    run_against_frame(state, frame);
    state.counters["lines"] = lines;
    g.net.reset();
    ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_ChatPanelFrame)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
