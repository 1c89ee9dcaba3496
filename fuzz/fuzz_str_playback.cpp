// Plays the input as a keyframed effect file: every layer is evaluated at frames across
// and beyond the file's length, and each visible layer's quad is built, so that
// hostile key-frame values (huge, negative, not-a-number) reach the playback maths.
#include "render/str_renderer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    std::optional<StrFile> file;
    try {
        file = load_str(bytes);
    } catch (const std::out_of_range&) {
        return 0;
    }
    if (!file)
        return 0;
    const float position[3] = {1, 2, 3};
    const float right[3] = {1, 0, 0};
    const float up[3] = {0, 1, 0};
    float vertices[54];
    const float times[] = {-5.0f, 0.0f, 16.7f, 500.0f, 1.0e6f, 3.0e9f};
    for (float ms : times)
        for (bool loop : {false, true}) {
            float f = 0;
            if (!str_effect_frame(file->fps, file->max_key, loop, ms, f))
                continue;
            for (const StrLayer& layer : file->layers) {
                const StrLayerPose pose = evaluate_str_layer(layer, f);
                if (!pose.visible)
                    continue;
                if (pose.texture_index < 0 || static_cast<size_t>(pose.texture_index) >= layer.textures.size())
                    __builtin_trap();
                str_layer_vertices(pose, position, right, up, vertices);
            }
        }
    return 0;
}
