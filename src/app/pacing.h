#pragma once

// The frame cap: a budget of 1000 / cap ms measured from the last in-game world update;
// the frame sleeps all but the last 2 ms of what is left and waits actively for the rest.

#include <cstdint>

struct FrameCapPlan {
    uint32_t budget_ms = 0; // 1000 / fps_limit (integer division); 0 = no cap
    uint32_t sleep_ms = 0;  // to sleep first (the remaining time minus 2 ms)
    bool wait = false;      // then wait actively until now - prev_frame_ms >= budget
};

// fps_limit <= 0: no cap. reference is prev_frame_ms, or now while that is 0.
FrameCapPlan frame_cap_plan(int fps_limit, uint32_t now_ms, uint32_t prev_frame_ms);

// Carries the plan out with the SDL tick clock (sleep, then spin).
void apply_frame_cap(int fps_limit, uint32_t prev_frame_ms);

// Whether a frame drawn between loading steps (a boot or a loading frame) is due at now_ms:
// the previous one ended at last_end_ms (0: none yet) and took last_cost_ms. Such frames
// come at most as often as they cost, so that at least half of a load's time goes to the
// load itself where a frame is slow to draw (a software rasteriser), and never closer than
// floor_ms apart; where a frame costs little only the floor counts.
bool loading_frame_due(uint32_t now_ms, uint32_t last_end_ms, uint32_t last_cost_ms, uint32_t floor_ms);
