#pragma once

// The area of a ground-targeted skill while the player aims it: a textured decal of
// size + 2 cells across, centred on the middle of the aimed cell, draped over the
// terrain heights and turning once every 3 seconds. Drawn in the overlay state
// (render/overlay_state.h).

#include "render/shader.h"

#include <cstdint>
#include <vector>

struct Altitude;
struct Camera;

constexpr int AOE_MAX_QUADS = 32; // quads per side at most

// Five floats per vertex: position (x, y, z), texture coordinates (u, v); n × n quads
// with n = ceil(size + 2) clamped to 1..32. Empty when size ≤ 0, x or y is negative, or
// the grid has no cells.
std::vector<float> aoe_indicator_vertices(const Altitude& grid, int x, int y, int size, uint32_t tick);

class AoeIndicator {
  public:
    Shader shader;
    uint32_t vao = 0;
    uint32_t vbo = 0;
    uint32_t texture = 0; // 0 = none: nothing is drawn
    int32_t loc_mvp = -1;
    int32_t loc_color = -1;
    int32_t loc_tex = -1;

    AoeIndicator() = default;
    ~AoeIndicator(); // as shutdown
    AoeIndicator(const AoeIndicator&) = delete;
    AoeIndicator& operator=(const AoeIndicator&) = delete;

    // Program, vertex array and the 122,880-byte buffer. Throws the Shader errors.
    void init();
    // Decodes the picture and makes the decal texture (linear with mipmaps, repeat).
    // Bytes the decoder cannot read, or a picture without pixels, leave no texture.
    void load_texture(const std::vector<uint8_t>& bytes);
    // tick in milliseconds.
    void draw(const Camera& camera, const Altitude& grid, int x, int y, int size, uint32_t tick);
    void shutdown();
};
