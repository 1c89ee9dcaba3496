// The map load and the world passes against the 16.7 ms frame budget:
//  - the whole blocking load of a generated 400 x 400-cell map (200 placed models over 30
//    model files, 100 textures, 32 water frames, a walk grid, a lightmap), loading frames
//    included (the GUI back ends are up, so each throttled loading frame is drawn);
//  - the CPU time to submit one frame of the world passes on that map, with the sun and
//    point-light shadows and the water reflection on and off (GL work is finished outside
//    the measured time).
// Needs a display (Xvfb): DISPLAY=:N LIBGL_ALWAYS_SOFTWARE=1.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENMAR_BENCH=ON -DQUENMAR_TESTS=OFF
//   cmake --build build/bench --target bench_map_load && build/bench/bench/bench_map_load
#include "app/game.h"
#include "app/phases.h"
#include "app/world/map_load.h"
#include "app/world/world_passes.h"
#include "fixtures/image_writer.h"
#include "fixtures/map_writer.h"
#include "fixtures/model_writer.h"
#include "fixtures/zoth_writer.h"
#include "frame_budget.h"
#include "resources/tbx_crypto.h"
#include "services/log.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace {

constexpr int CELLS = 400;        // walk grid side
constexpr int GROUND = CELLS / 2; // ground cells per side
constexpr int GROUND_TEXTURES = 70;
constexpr int MODEL_FILES = 30; // each with a texture of its own: 100 textures in all
constexpr int MODEL_OBJECTS = 200;
constexpr int WATER_FRAMES = 32;

std::vector<uint8_t> bmp(int seed)
{
    fixtures::BmpFile b;
    b.width = 64;
    b.height = 64;
    b.bpp = 24;
    for (int i = 0; i < 64 * 64; ++i) {
        b.pixels.push_back(static_cast<uint8_t>(seed * 37 + i));
        b.pixels.push_back(static_cast<uint8_t>(seed * 11 + i / 64));
        b.pixels.push_back(static_cast<uint8_t>(seed * 5));
    }
    return fixtures::write_bmp(b);
}

std::vector<uint8_t> box_model(int n)
{
    return fixtures::write_rsm(
        fixtures::box_rsm("bench\\m" + std::to_string(n) + ".bmp", 3.0f + static_cast<float>(n % 5)));
}

fixtures::ZothDesc big_map()
{
    fixtures::ZothDesc desc;
    auto add = [&](std::string name, std::vector<uint8_t> content) {
        fixtures::ZothFileDesc f;
        f.name = std::move(name);
        f.content = std::move(content);
        desc.files.push_back(std::move(f));
    };
    fixtures::AltitudeFile gat;
    gat.width = gat.height = CELLS;
    gat.cells.resize(static_cast<size_t>(CELLS) * CELLS);
    for (int i = 0; i < CELLS * CELLS; ++i)
        gat.cells[static_cast<size_t>(i)].type = (i % 97) == 0 ? 3 : 0;
    add("data\\big.gat", fixtures::write_altitude(gat));

    fixtures::GroundFile gnd;
    gnd.width = gnd.height = GROUND;
    for (int i = 0; i < GROUND_TEXTURES; ++i) {
        gnd.texture_names.push_back("bench\\g" + std::to_string(i) + ".bmp");
        fixtures::GroundSurfaceRecord s;
        s.texture_slot = static_cast<uint16_t>(i);
        gnd.surfaces.push_back(s);
    }
    gnd.lightmap_count = 1;
    gnd.lightmap_bytes = fixtures::lightmap_tile(8, 8, 255, 0, 0, 0);
    for (int y = 0; y < GROUND; ++y)
        for (int x = 0; x < GROUND; ++x) {
            fixtures::GroundCellRecord c;
            c.top = (x / 8 + y / 8 * 7) % GROUND_TEXTURES;
            const float h = static_cast<float>((x * 13 + y * 7) % 9) * 0.5f;
            for (float& corner : c.heights)
                corner = h;
            gnd.cells.push_back(c);
        }
    add("data\\big.gnd", fixtures::write_ground(gnd));

    fixtures::WorldFile rsw;
    rsw.water_level = 2.0f;
    for (int i = 0; i < MODEL_OBJECTS; ++i) {
        fixtures::WorldModelRecord m;
        m.model_file = "bench\\box" + std::to_string(i % MODEL_FILES) + ".rsm";
        m.position[0] = static_cast<float>((i * 37) % 360 - 180) * 5.0f;
        m.position[2] = static_cast<float>((i * 53) % 360 - 180) * 5.0f;
        m.rotation[1] = static_cast<float>(i * 17 % 360);
        m.scale[0] = m.scale[1] = m.scale[2] = 1;
        rsw.objects.push_back(m);
    }
    for (int i = 0; i < 8; ++i) {
        fixtures::WorldLightRecord l;
        l.position[0] = static_cast<float>(i * 100 - 400);
        l.position[1] = -20;
        l.range = 60;
        rsw.objects.push_back(l);
    }
    add("data\\big.rsw", fixtures::write_world(rsw));
    for (int i = 0; i < GROUND_TEXTURES; ++i)
        add("data\\texture\\bench\\g" + std::to_string(i) + ".bmp", bmp(i));
    for (int i = 0; i < MODEL_FILES; ++i) {
        add("data\\model\\bench\\box" + std::to_string(i) + ".rsm", box_model(i));
        add("data\\texture\\bench\\m" + std::to_string(i) + ".bmp", bmp(100 + i));
    }
    for (int i = 0; i < WATER_FRAMES; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "data\\texture\\\xBF\xF6\xC5\xCD\\water0%02d.bmp", i);
        add(name, bmp(200 + i));
    }
    return desc;
}

// One client's state with a window, the GUI back ends and the big map's archive.
struct Bench {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "quenmar_bench_map_load";
    std::unique_ptr<Game> game = std::make_unique<Game>();
    bool ok = false;

    Bench()
    {
        std::filesystem::create_directories(dir);
        log_open((dir / "bench.log").string().c_str());
        fixtures::write_zoth(dir / "data.zoth", big_map());
        Game& g = *game;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        RendererConfig config;
        config.title = "bench";
        config.width = 640;
        config.height = 360;
        config.vsync = false;
        try {
            g.renderer.init(config);
        } catch (const std::exception&) {
            return;
        }
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui_ImplSDL2_InitForOpenGL(g.renderer.window, g.renderer.context);
        ImGui_ImplOpenGL3_Init("#version 330 core");
        g.gui_ready = true;
        init_screen_renderers(g);
        g.frame.view_settings = &g.settings;
        g.pack_key_material = tbx::default_key_material();
        resolve_archive_paths(g.archives, [folder = dir.string() + "/"](const char* name) { return folder + name; });
        ok = true;
    }

    ~Bench()
    {
        if (ok) {
            Game& g = *game;
            teardown_map(g);
            shutdown_screen_renderers(g);
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplSDL2_Shutdown();
            ImGui::DestroyContext();
            g.renderer.shutdown();
        }
        game.reset();
        log_close();
        std::filesystem::remove_all(dir);
    }

    bool load()
    {
        Game& g = *game;
        teardown_map(g);
        if (!g.net)
            g.net = std::make_unique<KeshNet>();
        g.net->character_.map_name = "big";
        g.net->walk_.pos_x = 200;
        g.net->walk_.pos_y = 200;
        g.frame.app_state = LOADING;
        run_map_load(g);
        return g.frame.app_state == RENDERING;
    }
};

Bench& bench()
{
    static Bench b;
    return b;
}

void BM_MapLoad400x400(benchmark::State& state)
{
    Bench& b = bench();
    if (!b.ok) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    b.game->settings.shadow_quality = 2;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        teardown_map(*b.game);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!b.load()) {
            state.SkipWithError("the map did not load (see bench.log)");
            return;
        }
        glFinish();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["frames"] = seconds / static_cast<double>(state.iterations()) / FRAME_SECONDS;
}
BENCHMARK(BM_MapLoad400x400)->Unit(benchmark::kMillisecond)->Iterations(3);

// Arguments: shadows on (quality 2) or off, reflection on (Full) or off (Sky Only).
void BM_WorldPassesSubmit(benchmark::State& state)
{
    Bench& b = bench();
    if (!b.ok) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    Game& g = *b.game;
    g.settings.shadow_quality = state.range(0) ? 2 : 0;
    g.settings.sky_reflection = state.range(1) ? 2 : 1;
    if (!b.load()) {
        state.SkipWithError("the map did not load (see bench.log)");
        return;
    }
    read_frame_clock(g.frame);
    world_passes(g); // the first frame makes the reflection and refraction targets
    glFinish();
    double seconds = 0;
    for (auto _ : state) {
        read_frame_clock(g.frame);
        const auto start = std::chrono::steady_clock::now();
        world_passes(g);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        seconds += std::chrono::duration<double>(end - start).count();
        glFinish(); // the rasteriser's work stays outside the measurement
    }
    state.counters["frame_pct"] = seconds / static_cast<double>(state.iterations()) / FRAME_SECONDS * 100.0;
}
BENCHMARK(BM_WorldPassesSubmit)
    ->ArgNames({"shadows", "reflection"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
