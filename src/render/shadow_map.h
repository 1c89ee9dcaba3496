#pragma once

// Depth maps from the sun (ShadowMap) and from up to four point lights
// (PointLightShadow). A pass saves the viewport and framebuffer binding, binds its map,
// clears depth, turns depth test and writes on, polygon offset fill on (2, 4) and colour
// writes off; its end turns colour writes on and polygon offset fill off and restores
// the framebuffer, the viewport and the polygon offset values.
//
// Depth textures: 32-bit float depth, linear filtering with depth comparison (one
// lookup is a 2 x 2 filtered comparison, less-or-equal), clamped to a border of depth
// 1, so lookups outside the map read as lit.

#include <cstdint>

// Sun shadow map size by the shadow quality setting 0..4; quality 0 means no map.
constexpr int32_t SHADOW_SIZES[5] = {0, 512, 1024, 2048, 4096};

class ShadowMap {
  public:
    uint32_t fbo = 0;               // framebuffer with only the depth attachment
    uint32_t depth_tex = 0;         // the depth texture
    int32_t size = 2048;            // texels per side
    int32_t saved_viewport[4] = {}; // saved by begin_pass
    int32_t saved_fbo = 0;          // saved by begin_pass
    float light_vp[16] = {};        // view-projection of the last pass

    ShadowMap() = default;
    ~ShadowMap(); // deletes what is left
    ShadowMap(const ShadowMap&) = delete;
    ShadowMap& operator=(const ShadowMap&) = delete;

    // Creates texture and framebuffer of size x size, releasing earlier ones.
    void init(int size);
    // The orthographic view of a square of 2 * radius around centre, looking along
    // -light_dir from 150 units away (near 1, far 400); binds the map for the pass.
    void begin_pass(const float* light_dir, const float* centre, float radius);
    void end_pass();
    void shutdown();

  private:
    float saved_offset_[2] = {}; // polygon offset factor and units saved by begin_pass
};

// light_vp of ShadowMap::begin_pass, without GL.
void sun_light_view_projection(const float* light_dir, const float* centre, float radius, float out[16]);

class PointLightShadow {
  public:
    static constexpr int SLOTS = 4;
    static constexpr int SIZE = 512;

    uint32_t fbo[SLOTS] = {};
    uint32_t depth_tex[SLOTS] = {};
    float vp[SLOTS][16] = {}; // view-projection of each slot's last pass
    int32_t saved_viewport[4] = {};
    int32_t saved_fbo = 0;

    PointLightShadow() = default;
    ~PointLightShadow(); // as shutdown
    PointLightShadow(const PointLightShadow&) = delete;
    PointLightShadow& operator=(const PointLightShadow&) = delete;

    // Creates the four textures and framebuffers (releasing earlier ones).
    void init();
    // A wide perspective view (2.27 radians) straight down from the light, far plane at
    // range; binds the slot's map for the pass. A slot outside 0..3 does nothing (and
    // neither does the end_pass that follows it).
    void begin_pass(int slot, const float* light_pos, float range);
    void end_pass();
    void shutdown();

  private:
    bool in_pass_ = false;       // between a begin_pass that bound a map and its end_pass
    float saved_offset_[2] = {}; // polygon offset factor and units saved by begin_pass
};

// vp of PointLightShadow::begin_pass, without GL.
void point_light_view_projection(const float* light_pos, float range, float out[16]);
