#pragma once

// The sound-effect player's audio objects, shared by its two source files.

#include "audio/audio_engine.h"
#include "audio/sfx.h"

#include <memory>
#include <string>
#include <vector>

struct SfxEngine {
    audio::AudioEngine engine;             // first, so that it outlives every sound below
    std::vector<ActiveSound> oneshots;     // voices freed when they end
    std::vector<EchoTap> echo_queue;       // taps waiting for their start time
    std::unique_ptr<audio::Sound> loop[2]; // the ambient (0) and weather (1) loops
    std::string loop_path[2];              // the paths they were made from
    std::string loop_failed[2]; // per slot, the last path that made no loop: not tried again until the slot stops
    std::vector<std::unique_ptr<audio::Sound>> map_sounds; // by the index handed to the game loop
    audio::LowPassNode lofi;                               // initialised exactly while the filter is ready
};

inline constexpr double SFX_LOFI_CUTOFF_HZ = 4000.0;
