#pragma once

// The procedural sky behind the world: one full-screen triangle whose fragment program
// paints a horizon-to-zenith gradient tinted by the climate and the weather, a haze
// band, stars and a moon at night, the sun by day, drifting clouds, and below the
// horizon a mountain silhouette or black. Mode 0 is the black void of indoor maps.
//
// draw switches the depth test, depth writes and face culling off for the sky and
// restores all three; it leaves its program in use and vertex array 0.

#include "render/shader.h"
#include "render/weather_renderer.h"

#include <cstdint>

struct Camera;

// The sky's climate index of a weather biome: 0 temperate, 1 desert, 2 cold,
// 3 rainforest, 4 tropical, 5 volcanic.
int sky_biome_index(WeatherRenderer::Biome biome);

class SkyboxRenderer {
  public:
    int32_t mode = 1;          // 0 = indoor void (black), any other value = outdoor sky
    bool black_ground = false; // below the horizon fade to black instead of mountains
    Shader shader;
    uint32_t vao = 0; // empty vertex array
    int loc_inv_vp = -1, loc_cam_pos = -1, loc_sky = -1, loc_fog = -1, loc_time = -1, loc_mode = -1, loc_sun_dir = -1,
        loc_sun_color = -1, loc_sun_elev = -1, loc_weather = -1, loc_biome = -1, loc_night_dim = -1,
        loc_black_ground = -1;

    SkyboxRenderer() = default;
    ~SkyboxRenderer(); // as shutdown
    SkyboxRenderer(const SkyboxRenderer&) = delete;
    SkyboxRenderer& operator=(const SkyboxRenderer&) = delete;

    // Compiles the program (throws the Shader errors) and makes the vertex array; a
    // repeated call releases the previous vertex array first.
    void init();
    // sky, fog, sun_dir, sun_color: 3 floats each; sun_elev > 0 by day; weather 0..1;
    // time in seconds; night_dim multiplies the result. Nothing when the camera's
    // view-projection cannot be inverted.
    void draw(const Camera& camera, const float* sky, const float* fog, const float* sun_dir, const float* sun_color,
              float sun_elev, float weather, int biome, float time, float night_dim);
    void shutdown();
};
