#pragma once

// Upright, sun-facing sprite silhouettes drawn into the sun shadow map, so that 2D
// characters cast shadows on the 3D world. Used inside ShadowMap::begin_pass /
// end_pass: begin, one cast per shadow-casting sprite layer, end. Polygon offset fill
// is switched off between begin and end (it misbehaves on near-vertical quads seen
// from above) and restored by end; the silhouettes rely on the samplers' bias.
// The casts are gathered and end draws them: one buffer, one draw per texture (a depth
// map is the same whatever order its silhouettes are drawn in).

#include "render/shader.h"

#include <cstdint>
#include <vector>

class SpriteShadowCaster {
  public:
    Shader shader;    // silhouette program
    uint32_t vao = 0; // the silhouettes: 6 vertices each of (x, y, z, u, v, alpha)
    uint32_t vbo = 0; // refilled by every end
    int loc_mvp = -1;
    int loc_tex = -1;
    float light_vp[16] = {};    // given to begin
    float axis[3] = {1, 0, 0};  // horizontal unit vector across the quads
    bool active = false;        // between begin and end
    bool offset_was_on = false; // polygon offset fill was on at begin

    SpriteShadowCaster() = default;
    ~SpriteShadowCaster(); // as shutdown
    SpriteShadowCaster(const SpriteShadowCaster&) = delete;
    SpriteShadowCaster& operator=(const SpriteShadowCaster&) = delete;

    // Compiles the program and creates the quad buffer (releasing earlier ones). Throws
    // the Shader errors.
    void init();
    void begin(const float* light_vp, const float* light_dir);
    // A silhouette centred on (x, y, z), w wide across the light and h tall; texels
    // whose alpha times alpha is below 0.5 cast nothing. Ignored outside begin/end, for
    // texture 0 and for a size that is not positive.
    void cast(uint32_t texture, float x, float y, float z, float w, float h, bool mirror, float alpha);
    // Draws the silhouettes cast since begin.
    void end();
    void shutdown();

  private:
    std::vector<float> vertices_;    // the casts' vertices, in cast order
    std::vector<uint32_t> textures_; // each cast's texture
    std::vector<uint32_t> order_;    // casts by texture (end)
    std::vector<float> staging_;     // the vertices in that order
};
