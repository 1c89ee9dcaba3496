#pragma once

// How a frame of the world is drawn. Reference draws the same picture for more work: the
// composite and the terrain through the programs that hold every step and feature, every
// terrain triangle in view or not, the sky under the whole scene, the water reflection every
// frame, water in view or not, and the whole refraction snapshot. For comparisons: the picture
// tests and the frame bench. The world holds one mode and hands it to the draws that use it.
#include <cstdint>

enum class DrawMode : uint8_t {
    Normal,    // only the work the frame's picture needs
    Reference, // everything, as the frame was drawn before the work was cut
};
