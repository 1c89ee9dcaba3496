#pragma once

// The route of the automatic walk: one quad per path cell, 0.15 above the terrain, with
// a pulse (alpha 0.15..0.55) running from the start toward the destination. Drawn in the
// overlay state (render/overlay_state.h).

#include "render/shader.h"

#include <cstdint>
#include <utility>
#include <vector>

struct Altitude;
struct Camera;

// Four floats per vertex: position, progress along the path (i / N for cell i of N).
// Cells outside the grid are left out without changing the others' progress.
std::vector<float> nav_trail_vertices(const std::vector<std::pair<int16_t, int16_t>>& path, const Altitude& grid);

class NavTrail {
  public:
    Shader shader;
    uint32_t vao = 0;
    uint32_t vbo = 0;
    int32_t vertex_count = 0; // 0 = nothing to draw
    int32_t loc_mvp = -1;
    int32_t loc_time = -1;

    NavTrail() = default;
    ~NavTrail(); // as shutdown
    NavTrail(const NavTrail&) = delete;
    NavTrail& operator=(const NavTrail&) = delete;

    // Program, vertex array and an empty buffer. Throws the Shader errors.
    void init();
    // Rebuilds the trail from a path of cells (x, y).
    void update(const std::vector<std::pair<int16_t, int16_t>>& path, const Altitude& grid);
    void clear() { vertex_count = 0; }
    // time in seconds.
    void draw(const Camera& camera, float time);
    void shutdown();
};
