// The attached-effects step's own CPU time against the 16.7 ms frame budget: 500 entities in
// view, frame after frame: high-level characters with auras, casters with their effects and
// circles (casts start and end as the frames go by), headgear loops, spirit spheres and status
// lists that change, a quarter of them walking. The effect players only hand out handles and
// keep the built-in effects per id, as the real ones do; drawing is measured by their own
// benchmarks. The step logs only when something starts or ends.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENMAR_BENCH=ON -DQUENMAR_TESTS=OFF
//   cmake --build build/bench --target bench_attached_effects && build/bench/bench/bench_attached_effects 2>/dev/null
#include "app/world/attached_effects.h"
#include "frame_budget.h"
#include "net/kesh_net.h"
#include "resources/altitude.h"

#include <chrono>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr uint32_t OWN = 2000001;

void BM_AttachedEffects500Entities(benchmark::State& state)
{
    KeshNet net;
    net.character_.entity_id = OWN;
    net.status_.base_level = 99;
    const auto steady = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < 500; ++i) {
        Entity& e = net.world_.entities[100000 + i];
        e.id = 100000 + i;
        e.type = i % 2 ? 5 : 0;
        e.base_level = static_cast<uint16_t>(i % 3 ? 99 : 50);
        e.x = static_cast<uint16_t>(10 + i % 50);
        e.y = static_cast<uint16_t>(10 + i / 10);
        if (i % 4 == 0) { // walking east
            e.moving = 1;
            e.path.count = 4;
            e.path.cells[0] = static_cast<int16_t>(e.x);
            e.path.cells[1] = static_cast<int16_t>(e.y);
            e.path.cells[2] = static_cast<int16_t>(e.x + 1);
            e.path.cells[3] = static_cast<int16_t>(e.y);
            e.path.start_x = e.x;
            e.path.start_y = e.y;
            e.path.started_at = steady;
        }
        if (i % 5 == 0)
            e.hat_effects = {500, 112};
        if (i % 7 == 0)
            e.spirits = 3;
        if (i % 3 == 0) {
            StatusIcon s;
            s.status_id = 8;
            e.statuses.push_back(s);
        }
    }
    Altitude altitude;
    altitude.width = altitude.height = 100;
    altitude.cells.resize(100 * 100);
    AttachedEffectsState st;
    uint32_t next_handle = 1;
    std::unordered_set<uint32_t> auras, spheres;
    std::unordered_map<uint32_t, uint8_t> circles;
    AttachedEffectPort port;
    port.str_spawn = [&](int32_t id, const float*, bool) { return id % 2 ? next_handle++ : 0u; };
    port.spr_spawn = [&](int32_t, const float*, bool) { return next_handle++; };
    port.str_spawn_path = [&](const char*, const float*, bool) { return next_handle++; };
    port.str_move = [](uint32_t, const float*) {};
    port.spr_move = [](uint32_t, const float*) {};
    port.str_remove = [](uint32_t) {};
    port.spr_remove = [](uint32_t) {};
    port.aura = [&](uint32_t id, const float*) { auras.insert(id); };
    port.prune_auras = [&](const std::vector<uint32_t>& keep) {
        if (keep.size() != auras.size())
            auras = std::unordered_set<uint32_t>(keep.begin(), keep.end());
    };
    port.spheres = [&](uint32_t id, int, const float*) { spheres.insert(id); };
    port.prune_spheres = [&](const std::vector<uint32_t>& keep) {
        if (keep.size() != spheres.size())
            spheres = std::unordered_set<uint32_t>(keep.begin(), keep.end());
    };
    port.has_cast_circle = [&](uint32_t id) { return circles.count(id) != 0; };
    port.spawn_cast_circle = [&](uint32_t id, uint8_t element, const float*) { circles[id] = element; };
    port.update_cast_circle = [&](uint32_t id, const float*, uint8_t element) { circles[id] = element; };
    port.despawn_cast_circle = [&](uint32_t id) { circles.erase(id); };

    uint32_t now = 100000, frame = 0;
    run_against_frame(state, [&] {
        // Every 30 frames a tenth of the entities start or stop casting and gain or lose a status.
        if (frame % 30 == 0) {
            const bool on = (frame / 30) % 2 == 0;
            for (uint32_t i = 0; i < 500; i += 10) {
                Entity& e = net.world_.entities[100000 + i];
                e.casting = on ? 1 : 0;
                e.cast_skill = 398;
                e.cast_time_ms = 1000;
                e.cast_started_at = now;
                if (on) {
                    StatusIcon s;
                    s.status_id = 1;
                    e.statuses.push_back(s);
                } else if (!e.statuses.empty()) {
                    e.statuses.pop_back();
                }
            }
        }
        AttachedFrame f{st, net, altitude, port, now, std::chrono::steady_clock::now(), 30.0f, 30.0f, true};
        run_attached_effects(f);
        now += 16;
        ++frame;
    });
    state.counters["hat_effects"] = static_cast<double>(st.hat_effects.size());
    state.counters["status_effects"] = static_cast<double>(st.buff_effects.size());
    state.counters["auras"] = static_cast<double>(auras.size());
}
BENCHMARK(BM_AttachedEffects500Entities)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
