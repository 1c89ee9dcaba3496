/*
 * Plans and carries out the wait that holds a frame to its cap, and spaces out the frames drawn
 * during loading. The two deciding functions work only on the tick values passed in;
 * apply_frame_cap alone reads the clock and blocks.
 */
#include "app/pacing.h"

#include <SDL2/SDL.h>

FrameCapPlan frame_cap_plan(int fps_limit, uint32_t now_ms, uint32_t prev_frame_ms)
{
    FrameCapPlan plan;
    if (fps_limit <= 0)
        return plan;
    // A cap of 60 gives 16 ms: with 6 elapsed, 10 remain, 8 slept and 2 spun. A cap above 1000
    // gives 0 and no wait.
    plan.budget_ms = 1000u / static_cast<uint32_t>(fps_limit);
    const uint32_t reference = prev_frame_ms != 0 ? prev_frame_ms : now_ms;
    const uint32_t elapsed = now_ms - reference;
    if (elapsed >= plan.budget_ms)
        return plan;
    const uint32_t remaining = plan.budget_ms - elapsed;
    plan.sleep_ms = remaining > 2 ? remaining - 2 : 0;
    plan.wait = true;
    return plan;
}

void apply_frame_cap(int fps_limit, uint32_t prev_frame_ms)
{
    const FrameCapPlan plan = frame_cap_plan(fps_limit, SDL_GetTicks(), prev_frame_ms);
    if (!plan.wait)
        return;
    if (plan.sleep_ms > 0)
        SDL_Delay(plan.sleep_ms);
    // Before the first world update the reference is "now": the sleep alone holds the frame.
    if (prev_frame_ms == 0)
        return;
    while (SDL_GetTicks() - prev_frame_ms < plan.budget_ms) {
    }
}

bool loading_frame_due(uint32_t now_ms, uint32_t last_end_ms, uint32_t last_cost_ms, uint32_t floor_ms)
{
    if (last_end_ms == 0)
        return true;
    const uint32_t gap = now_ms - last_end_ms;
    return gap > floor_ms && gap >= last_cost_ms;
}
