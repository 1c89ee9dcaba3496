// The software rasteriser's work in the client's whole frame: process CPU per frame, every
// thread of the process counted (Mesa's rasteriser threads do most of it), of the real
// Quenmar frame (run_frame, set up as in bench_crowd_frame.cpp through client_frame.h:
// 1280 x 720 window, the sample map in its first weather, logged in through the local game
// server, N monsters holding still, N = 3 and 500), with the default settings and with every
// effect, shadow and reflection switched off (the sky stays on).
//
// A loaded machine stretches every figure alike, so each is also given as a ratio against
// two units measured in the same run, in turn with the frames:
//   unit_s      one full-screen textured pass at 1280 x 720 that the bench draws itself (a
//               1280 x 720 texture through a plain copy program): the rasteriser's speed
//   ref_cpu_s   the same frame drawn the reference way (DrawMode::Reference: the
//               composite and the terrain through the programs that hold every step and
//               feature, the sky drawn under the whole scene, the water reflection every
//               frame, water in view or not), as the frame was drawn before these were cut
//
// Counters per frame (means over the measured frames):
//   cpu_s        process CPU seconds of the frame (user + system, all threads), less the
//                local server's thread
//   ref_cpu_s    the same of the frame drawn the reference way
//   vs_ref       cpu_s / ref_cpu_s
//   units        cpu_s / unit_s, and ref_units = ref_cpu_s / unit_s
//   wall_s       wall-clock seconds of the frame
// Targets: at 3 monsters with the default settings cpu_s <= 0.35 against 0.96 the
// reference way (vs_ref <= 0.36); at 500 cpu_s <= 0.45 against 1.07 (vs_ref <= 0.42).
//
// Needs an X display (Xvfb) and LIBGL_ALWAYS_SOFTWARE=1 for Mesa's software rasteriser, and
// the rasteriser running as a player's would (never LP_NO_RAST). Run:
//   build/bench/bench/bench_raster_frame --benchmark_counters_tabular=true
// With QUENMAR_BENCH_PROGRESS set each measured frame's figures go to standard error.
#include "client_frame.h"

#include "render/shader.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using client_frame::HEIGHT;
using client_frame::WIDTH;

constexpr int WARM_FRAMES = 4;     // sprites loaded, looks resolved, every program of both paths made
constexpr int MEASURED_FRAMES = 6; // per case, each way (a frame takes seconds on a busy machine)
constexpr int UNIT_PASSES = 10;    // full-screen passes per unit measurement

enum Settings { DEFAULTS = 0, ALL_OFF = 1 };

double process_cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Every effect, shadow and reflection of the settings panel off; the sky stays.
void switch_all_off(AppSettings& s)
{
    s.fxaa = 0;
    s.vignette = 0;
    s.low_hp_pulse = 0;
    s.godrays = 0;
    s.weather_effects = 0;
    s.heat_haze = 0;
    s.underwater_fx = 0;
    s.lightning_flash = 0;
    s.bloom_enabled = 0;
    s.dof_strength = 0;
    s.chromatic_aberration = 0;
    s.film_grain = 0;
    s.edge_outline = 0;
    s.ssao_enabled = 0;
    s.tilt_shift = 0;
    s.motion_blur_enabled = 0;
    s.crt_enabled = 0;
    s.shadow_quality = 0;
    s.sky_reflection = 1;
}

// The unit of the rasteriser's speed: a 1280 x 720 texture copied full-screen into a target of
// the same size by a plain program.
class UnitPass {
  public:
    bool init()
    {
        std::vector<uint32_t> texels(static_cast<size_t>(WIDTH) * HEIGHT);
        uint32_t x = 12345;
        for (uint32_t& t : texels)
            t = (x = x * 1664525u + 1013904223u) | 0xFF000000u;
        glGenTextures(2, tex_);
        glBindTexture(GL_TEXTURE_2D, tex_[0]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, WIDTH, HEIGHT, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, tex_[1]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, WIDTH, HEIGHT, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex_[1], 0);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glGenVertexArrays(1, &vao_);
        try {
            copy_.compile(R"(#version 330 core
out vec2 v_uv;
void main()
{
    vec2 uv = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = uv;
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
)",
                          R"(#version 330 core
in vec2 v_uv;
out vec4 frag_color;
uniform sampler2D u_source;
void main() { frag_color = vec4(texture(u_source, v_uv).rgb, 1.0); }
)");
        } catch (const std::exception&) {
            return false;
        }
        return complete;
    }
    // Process CPU seconds of one pass (the mean of UNIT_PASSES, drawn and finished).
    double measure()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glViewport(0, 0, WIDTH, HEIGHT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glUseProgram(copy_.program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex_[0]);
        glBindVertexArray(vao_);
        glFinish();
        const double cpu0 = process_cpu_seconds();
        for (int i = 0; i < UNIT_PASSES; ++i)
            glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
        const double cpu = process_cpu_seconds() - cpu0;
        glBindVertexArray(0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glEnable(GL_DEPTH_TEST);
        return cpu / UNIT_PASSES;
    }
    void shutdown()
    {
        glDeleteFramebuffers(1, &fbo_);
        glDeleteTextures(2, tex_);
        glDeleteVertexArrays(1, &vao_);
        copy_.destroy();
    }

  private:
    uint32_t tex_[2] = {0, 0};
    uint32_t fbo_ = 0;
    uint32_t vao_ = 0;
    Shader copy_;
};

void BM_RasterFrame(benchmark::State& state)
{
    const int monsters = static_cast<int>(state.range(0));
    const auto settings = static_cast<Settings>(state.range(1));
    const std::filesystem::path folder = client_frame::make_run_folder();
    std::error_code ec;
    if (folder.empty() || (std::filesystem::current_path(folder, ec), ec)) {
        state.SkipWithError("no run folder");
        return;
    }
    sample_world::write(folder);
    ServerThread server(monsters, true);
    std::string why;
    if (!server.start(why)) {
        state.SkipWithError(("server: " + why).c_str());
        return;
    }
    auto g = std::make_unique<Game>();
    if (!client_frame::start_client(*g, folder, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    if (settings == ALL_OFF)
        switch_all_off(g->settings);
    UnitPass unit;
    if (!unit.init()) {
        state.SkipWithError("the unit pass could not be made");
        shutdown(*g);
        return;
    }
    if (!client_frame::enter_map(*g, server.port(), static_cast<size_t>(monsters), why)) {
        state.SkipWithError(why.c_str());
        unit.shutdown();
        shutdown(*g);
        return;
    }
    // One frame of the client drawn one way or the reference way: process CPU (less the server's
    // thread) and wall seconds.
    auto frame = [&](bool reference, double& cpu, double& wall) {
        g->world.draw_mode = reference ? DrawMode::Reference : DrawMode::Normal;
        const double server0 = server.cpu_seconds();
        const double cpu0 = process_cpu_seconds();
        const auto wall0 = std::chrono::steady_clock::now();
        const bool running = run_frame(*g);
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        cpu = process_cpu_seconds() - cpu0 - (server.cpu_seconds() - server0);
        return running;
    };
    double cpu = 0, wall = 0;
    for (int i = 0; i < WARM_FRAMES; ++i)
        frame(i % 2 == 0, cpu, wall);
    unit.measure(); // the driver builds the unit's code at its first draw

    double sum_cpu = 0, sum_ref = 0, sum_unit = 0, sum_wall = 0, water = 0;
    for (auto _ : state) {
        const double unit_s = unit.measure();
        double ref_cpu = 0, ref_wall = 0;
        // the process was asked to end (the window library turns signals into a quit)
        if (!frame(true, ref_cpu, ref_wall) || !frame(false, cpu, wall)) {
            state.SkipWithError("quit");
            break;
        }
        sum_unit += unit_s;
        sum_ref += ref_cpu;
        sum_cpu += cpu;
        sum_wall += wall;
        water += static_cast<double>(g->world.water_on_screen.size());
        if (std::getenv("QUENMAR_BENCH_PROGRESS"))
            std::fprintf(stderr, "monsters %d, %s: cpu %.3f s, reference %.3f s, unit %.4f s, wall %.2f s\n", monsters,
                         settings == DEFAULTS ? "defaults" : "all off", cpu, ref_cpu, unit_s, wall);
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["cpu_s"] = sum_cpu / n;
    state.counters["ref_cpu_s"] = sum_ref / n;
    state.counters["vs_ref"] = sum_ref > 0 ? sum_cpu / sum_ref : 0;
    state.counters["unit_s"] = sum_unit / n;
    state.counters["units"] = sum_unit > 0 ? sum_cpu / sum_unit : 0;
    state.counters["ref_units"] = sum_unit > 0 ? sum_ref / sum_unit : 0;
    state.counters["wall_s"] = sum_wall / n;
    state.counters["water_rects"] = water / n;
    unit.shutdown();
    shutdown(*g);
    g.reset();
    server.stop();
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_RasterFrame)
    ->ArgNames({"monsters", "all_off"})
    ->Args({3, DEFAULTS})
    ->Args({500, DEFAULTS})
    ->Args({3, ALL_OFF})
    ->Args({500, ALL_OFF})
    ->Iterations(MEASURED_FRAMES)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
