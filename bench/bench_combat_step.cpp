// The combat step's own CPU time against the 16.7 ms frame budget: 200 combat events a frame
// (monsters hitting the player, the player's plain and skill hits on many targets, misses,
// experience) over 100 monsters, frame after frame, so the popups, delayed sounds and
// projectiles reach their steady numbers. The outputs only count what they are asked for:
// archive reads, audio and effect players are measured by their own benchmarks. The step logs
// a few hundred lines a frame at this rate (sounds, skills, projectiles); the second run
// leaves the log file out to show the step's own share.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENMAR_BENCH=ON -DQUENMAR_TESTS=OFF
//   cmake --build build/bench --target bench_combat_step && build/bench/bench/bench_combat_step 2>/dev/null
#include "app/game.h"
#include "app/play/combat_step.h"
#include "frame_budget.h"
#include "net/kesh_net.h"
#include "resources/altitude.h"
#include "services/log.h"

#include <chrono>
#include <filesystem>

namespace {

constexpr uint32_t OWN = 2000001;

void BM_CombatStep200EventsAFrame(benchmark::State& state)
{
    const std::filesystem::path log = std::filesystem::temp_directory_path() / "quenmar_bench_combat.log";
    if (state.range(0))
        log_open(log.string().c_str()); // as in the client: every line flushed to the log file
    KeshNet net;
    net.character_.entity_id = OWN;
    net.character_.weapon = 11; // a bow: the player's shots fly
    net.walk_.pos_x = 50;
    net.walk_.pos_y = 50;
    for (uint32_t i = 0; i < 100; ++i) {
        Entity& e = net.world_.entities[5000 + i];
        e.id = 5000 + i;
        e.job = static_cast<int16_t>(i % 2 ? 1016 : 1002); // half of them archers
        e.x = static_cast<uint16_t>(40 + i % 20);
        e.y = static_cast<uint16_t>(40 + i / 5);
    }
    CombatState st;
    OwnCharacterState own;
    WalkingFrame walk;
    Altitude altitude;
    uint32_t next_handle = 1, spawned = 0;
    const std::vector<uint8_t> wav(64, 1);
    CombatIO io;
    io.effects.str_spawn = [&](int32_t, const float*) { return ++spawned % 2 ? next_handle++ : 0u; };
    io.effects.spr_spawn = [&](int32_t, const float*) { return next_handle++; };
    io.effects.str_spawn_path = [&](const char*, const float*) { return next_handle++; };
    io.effects.spr_spawn_path = [&](const char*, const float*) { return next_handle++; };
    io.effects.spr_move = [](uint32_t, const float*) {};
    io.effects.spr_angle = [](uint32_t, float) {};
    io.effects.spr_remove = [](uint32_t) {};
    io.read_asset = [&](const std::string&) -> std::optional<std::vector<uint8_t>> { return wav; };
    io.play_bytes = [](const std::string&, const std::vector<uint8_t>&, float) {};
    float view_projection[16] = {};
    view_projection[0] = 0.05f;
    view_projection[9] = -0.05f;
    view_projection[15] = 1.0f;
    uint32_t last_combat = 0, now = 100000;
    run_against_frame(state, [&] {
        std::vector<CombatEvent>& q = net.map_.combat_events;
        for (uint32_t i = 0; i < 200; ++i) {
            const uint32_t mob = 5000 + (i * 7) % 100;
            CombatEvent ev;
            ev.hits = 1;
            ev.source_motion_ms = 300;
            ev.target_motion_ms = 200;
            switch (i % 5) {
            case 0: // a monster hits the player
                ev.source_id = mob;
                ev.target_id = OWN;
                ev.value = 12;
                break;
            case 1: // the player's arrow
                ev.source_id = OWN;
                ev.target_id = mob;
                ev.value = 40;
                break;
            case 2: // a skill on many targets: hit, release and main effects, a projectile
                ev.kind = 1;
                ev.skill_id = 46;
                ev.source_id = OWN;
                ev.target_id = mob;
                ev.value = 90;
                ev.hits = 3;
                break;
            case 3: // a miss
                ev.source_id = mob;
                ev.target_id = OWN;
                ev.action = 11;
                break;
            default:
                ev.kind = 7;
                ev.value = 25;
                ev.action = 1;
                break;
            }
            q.push_back(ev);
        }
        CombatFrame f{st,
                      own,
                      walk,
                      net,
                      altitude,
                      io,
                      now,
                      std::chrono::steady_clock::now(),
                      50.0f,
                      50.0f,
                      view_projection,
                      1280.0f,
                      720.0f,
                      &last_combat,
                      true};
        run_combat_step(f);
        net.chat_.log.clear();
        now += 16;
    });
    state.counters["popups"] = static_cast<double>(st.popups.popups().size());
    state.counters["pending_sounds"] = static_cast<double>(st.deferred_sounds.size());
    state.counters["projectiles"] = static_cast<double>(st.projectiles.size());
    log_close();
    std::filesystem::remove(log);
}
// Argument 1: with the log file the client writes (each line flushed); 0: standard error only.
BENCHMARK(BM_CombatStep200EventsAFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
