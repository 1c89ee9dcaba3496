#pragma once

// Stand-ins for pieces other phases provide (the environment step, the sprite casters and
// reflected sprites, the audio players' place in the game): the smallest shapes the world
// passes and the map load use, with fixed values. Removed when those phases land.

#include "audio/bgm.h"
#include "audio/sfx.h"
#include "render/light_params.h"
#include "render/weather_renderer.h"
#include "resources/fog_table.h"

#include <cstdint>
#include <vector>

class WaterRenderer;
struct Game;

// What the world passes hand to the environment step each frame.
struct EnvironmentFrame {
    bool fixed_light = false;
    bool dungeon = false;
    bool town = false;
    const FogTable::Entry* fog = nullptr;
    WaterRenderer* water = nullptr;
    float frame_ms = 0;
    float world_time_ms = 0;
};

// The environment values the passes read (stand-in: a fixed midday).
struct EnvironmentState {
    float sun_dir[3] = {0, 1, 0};
    float sun_color[3] = {1, 1, 1};
    float sky_color[3] = {0, 0, 0};
    float sun_height = 0;
    float night_dim = 1;
    float weather_amount = 0;
    int32_t sky_biome_style = 0;
    float godray_strength = 0;
    float sun_screen[2] = {0.5f, 0.5f};
    float godray_color[3] = {1, 0.9f, 0.65f};
    WeatherRenderer weather;
};

struct SpriteShadowCasterRecord {
    uint32_t texture = 0;
    float x = 0, z = 0, y = 0;
    float w = 0, h = 0;
    uint8_t mirror = 0;
    float alpha = 1;
};

struct ReflSpr {
    float x = 0, y = 0, z = 0;
    uint32_t texture = 0;
    float width = 0, height = 0;
    float scale_x = 1, scale_y = 1;
    float offset_x = 0, offset_y = 0;
    uint8_t mirror = 0;
};

struct SpriteFrameLists {
    std::vector<SpriteShadowCasterRecord> sprite_shadow_casters;
    std::vector<ReflSpr> refl_sprites;
};

void update_environment(Game& g, LightParams& light, const EnvironmentFrame& frame);
void collect_sprite_casters(Game& g);
void collect_reflection_sprites(Game& g);
void draw_loading_backdrop(Game& g);
