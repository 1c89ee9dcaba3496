// Damage numbers of a busy fight against the 16.7 ms frame budget.
//
// One frame of the overlay as the game loop runs it: anchors for every entity on
// screen, tick, then draw into the GUI's foreground list (text with its eight-fold
// outline), in a headless GUI context with the built-in font. BM_DamagePopups/N keeps
// N texts alive (a mix of plain hits, criticals, multi-hit totals and experience);
// frame_pct is the share of one frame's budget.
#include "ui/damage_popup.h"

#include "frame_budget.h"
#include "headless_gui.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdint>

namespace {

void BM_DamagePopups(benchmark::State& state)
{
    ImGuiContext* ctx = headless_gui(1920, 1080);

    const int count = static_cast<int>(state.range(0));
    const uint32_t entities = 40;
    DamagePopups popups;
    uint32_t now = 100000;
    for (int i = 0; i < count; ++i) {
        DamagePopup p;
        p.entity_id = static_cast<uint32_t>(i) % entities;
        p.value = 1000 + i;
        p.start_ms = now - static_cast<uint32_t>(i % 7) * 100;
        p.delay_steps = i % 4;
        p.critical = i % 5 == 0;
        p.exp = i % 11 == 0;
        popups.push(p);
        if (i % 9 == 0)
            popups.push_multi_hit(p.entity_id, 300, now, false);
    }
    run_against_frame(state, [&] {
        ImGui::NewFrame();
        for (uint32_t e = 0; e < entities; ++e)
            popups.update_anchor(e, 100.0f + 40.0f * static_cast<float>(e), 600.0f);
        popups.tick(now);
        popups.draw(ImGui::GetForegroundDrawList(), ImGui::GetFont(), ImGui::GetFont(), nullptr, now + 700);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    });
    ImGui::DestroyContext(ctx);
}

} // namespace

BENCHMARK(BM_DamagePopups)->Arg(50)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
