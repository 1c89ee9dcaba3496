// Sound file bytes as the game archives deliver them: the decoder may refuse them but
// must not crash, and what it accepts has one or two channels of whole frames; the mono
// decoder and the onset analysis run on the same bytes.
#include "audio/audio_engine.h"
#include "audio/audio_spikes.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    audio::Pcm pcm;
    std::string error;
    if (audio::decode_memory(data, size, &pcm, &error)) {
        if (pcm.channels != 1 && pcm.channels != 2)
            __builtin_trap();
        if (pcm.samples.size() % pcm.channels != 0 || pcm.sample_rate == 0)
            __builtin_trap();
    }
    std::vector<float> mono;
    if (audio::decode_memory_mono(data, size, 22050, &mono)) {
        for (const auto& [time, strength] : analyze_spike_samples(mono, 0.85f)) {
            if (!(time >= 0) || !(strength >= 0.85f) || !(strength <= 1.0f))
                __builtin_trap();
        }
    }
    return 0;
}
