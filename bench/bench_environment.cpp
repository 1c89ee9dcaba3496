// The environment step and the sprite shadow casters against the frame budget (16.7 ms at
// 60 frames per second):
//   - one environment step of a day-cycle map at night in rain (light, fog blend, ambience
//     choice, thunder and owl scheduling), with the players disabled;
//   - the frame's caster collection for 500 monsters of 40-action sheets, half of them walking,
//     with the own character.
//
// frame_pct: the mean time of one call as a share of one frame budget, in percent.

#include "app/world/environment.h"
#include "app/world/sprite_casters.h"
#include "appearance/entity_sprite.h"
#include "frame_budget.h"
#include "support/kesh_net_probe.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

void BM_EnvironmentStep(benchmark::State& state)
{
    auto g = std::make_unique<Game>();
    g->env.weather.on_map_change(WeatherRenderer::Temperate);
    g->env.weather.auto_cycle = false;
    g->env.weather.type = WeatherRenderer::Rain;
    g->env.weather.intensity = 0.7f;
    g->env.time_of_day = 23.0f;
    FogTable::Entry fog;
    fog.factor = 5;
    EnvironmentFrame frame;
    frame.fog = &fog;
    frame.frame_ms = 16.7f;
    run_against_frame(state, [&] {
        frame.world_time_ms += 16.7f;
        LightParams light;
        update_environment(*g, light, frame);
        benchmark::DoNotOptimize(light);
    });
}
BENCHMARK(BM_EnvironmentStep);

// A sheet of 40 actions with 4 frames each, one layer a frame, with anchors.
std::unique_ptr<EntitySprite> monster_sheet()
{
    auto s = std::make_unique<EntitySprite>();
    for (int a = 0; a < 40; ++a) {
        ActAction action;
        for (int f = 0; f < 4; ++f) {
            ActFrame frame;
            ActLayer layer;
            layer.sprite_index = static_cast<int32_t>(s->frames.size());
            layer.y = -20;
            frame.layers.push_back(layer);
            frame.anchors.push_back({0, -40});
            action.frames.push_back(frame);
            s->frames.push_back({static_cast<uint32_t>(s->frames.size() + 1), 60, 80, 0.1f});
        }
        s->act.actions.push_back(action);
    }
    s->loaded = true;
    return s;
}

void BM_CollectSpriteCasters(benchmark::State& state)
{
    auto g = std::make_unique<Game>();
    g->net = std::make_unique<KeshNet>();
    KeshNetProbe::set_state(*g->net, IN_GAME);
    g->map.altitude.width = g->map.altitude.height = 200;
    g->map.altitude.cells.resize(200 * 200);
    g->map.camera.pitch = -0.75f;
    EntitySpriteCache cache;
    cache.sprites[1002] = monster_sheet();
    for (uint32_t i = 0; i < static_cast<uint32_t>(state.range(0)); ++i) {
        Entity e;
        e.id = 1000 + i;
        e.type = 5;
        e.job = 1002;
        e.x = static_cast<uint16_t>(10 + i % 150);
        e.y = static_cast<uint16_t>(10 + i / 150 * 7);
        if (i % 2 == 0) { // walking three cells east
            e.moving = 1;
            e.path.count = 8;
            for (int c = 0; c < 4; ++c) {
                e.path.cells[2 * c] = static_cast<int16_t>(e.x + c);
                e.path.cells[2 * c + 1] = static_cast<int16_t>(e.y);
            }
            e.path.start_x = e.x, e.path.start_y = e.y;
            e.path.started_at = std::chrono::steady_clock::now();
        }
        g->net->world_.entities[e.id] = e;
    }
    const auto own_sheet = monster_sheet();
    OwnCasterView own;
    own.pos_x = 50, own.pos_y = 50;
    own.body_act = &own_sheet->act;
    own.body_textures = &own_sheet->frames;
    run_against_frame(state, [&] {
        collect_sprite_casters(*g, 0.8f, &own, &cache);
        benchmark::DoNotOptimize(g->sprite_lists.sprite_shadow_casters.data());
    });
    state.counters["casters"] = static_cast<double>(g->sprite_lists.sprite_shadow_casters.size());
}
BENCHMARK(BM_CollectSpriteCasters)->Arg(500);

} // namespace

BENCHMARK_MAIN();
