// Stand-ins (see world_standins.h): a fixed midday on day-cycle maps and the map's own light
// on fixed-light maps; no sprite casters or reflected sprites; no backdrop.
#include "app/world_standins.h"

#include "app/game.h"
#include "render/skybox_renderer.h"
#include "render/water_renderer.h"

// Fills g.env and adjusts light for the frame, then passes matching values to the water if there
// is any. Fixed-light maps return early, leaving sun_color and sky_biome_style in g.env as they
// were.
void update_environment(Game& g, LightParams& light, const EnvironmentFrame& frame)
{
    EnvironmentState& e = g.env;
    const float up[3] = {0, 1, 0};
    // Only the fixed-light path keeps this upward direction; the other path overwrites it with the
    // light's own.
    std::copy(up, up + 3, e.sun_dir);
    if (frame.fixed_light) {
        light.shadow_intensity = 0;
        e.sun_height = 0;
        for (float& c : e.sky_color)
            c = 0;
        if (frame.water) {
            const float zero[3] = {0, 0, 0};
            frame.water->set_env(light.light_dir, zero, zero, light.env_light, 0, 0, nullptr, 0, 0);
        }
        return;
    }
    std::copy(light.light_dir, light.light_dir + 3, e.sun_dir);
    std::copy(light.diffuse, light.diffuse + 3, e.sun_color);
    e.sky_color[0] = 0.26f;
    e.sky_color[1] = 0.49f;
    e.sky_color[2] = 1.0f;
    e.sun_height = 1;
    e.sky_biome_style = sky_biome_index(static_cast<WeatherRenderer::Biome>(g.map.biome));
    light.shadow_intensity = 1;
    if (frame.water) {
        // The water's ambient adds half the diffuse light: ambient 0.4, diffuse 0.6 and env_light
        // 1 give 0.7.
        float ambient[3];
        for (int i = 0; i < 3; ++i)
            ambient[i] = (light.ambient[i] + 0.5f * light.diffuse[i]) * light.env_light[i];
        frame.water->set_env(e.sun_dir, e.sun_color, e.sky_color, ambient, 0, light.fog_density, light.fog_color,
                             light.fog_near, light.fog_far);
    }
}

void collect_sprite_casters(Game&) {}
void collect_reflection_sprites(Game&) {}
void draw_loading_backdrop(Game&) {}
