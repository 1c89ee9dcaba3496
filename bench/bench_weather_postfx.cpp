// Weather particles and the post-processing composite, against the 16.7 ms frame budget.
//
// BM_WeatherUpdate: one frame of the weather state machine and particle motion at the
// particle cap (rain at full intensity, 1,500 particles); pure CPU.
// BM_WeatherDraw: rebuilding and uploading the 9,000 particle vertices and the draw call,
// into a 1 x 1 viewport so that only the submission counts under Mesa's software renderer.
// BM_Composite: the composite pass at 1280 x 720 with one effect switched on (the
// argument picks it; 0 is every effect off), CPU time of the submission. The glow and
// distance-blur arguments include their blur passes.
//
// Needs an X display (Xvfb) and LIBGL_ALWAYS_SOFTWARE=1 for the software renderer.
#include "frame_budget.h"
#include "render/camera.h"
#include "render/post_fx.h"
#include "render/renderer.h"
#include "render/weather_renderer.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

Renderer* context()
{
    static std::unique_ptr<Renderer> renderer = [] {
        auto r = std::make_unique<Renderer>();
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        RendererConfig config;
        config.width = 64;
        config.height = 64;
        config.vsync = false;
        try {
            r->init(config);
        } catch (const std::exception&) {
            return std::unique_ptr<Renderer>();
        }
        return r;
    }();
    return renderer.get();
}

void heavy_rain(WeatherRenderer& w)
{
    std::srand(1);
    w.auto_cycle = false;
    w.type = WeatherRenderer::Rain;
    w.intensity = w.target_intensity = 1.0f;
    w.rebuild_particles(WeatherRenderer::Rain);
}

void BM_WeatherUpdate(benchmark::State& state)
{
    WeatherRenderer w;
    heavy_rain(w);
    const float cam[3] = {100, 0, -100};
    run_against_frame(state, [&] {
        w.update(1.0f / 60.0f, cam, 1.0f);
        benchmark::DoNotOptimize(w.particles.data());
    });
    state.counters["particles"] = static_cast<double>(w.particles.size());
}
BENCHMARK(BM_WeatherUpdate);

void BM_WeatherDraw(benchmark::State& state)
{
    if (!context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    WeatherRenderer w;
    w.init();
    heavy_rain(w);
    Camera camera;
    glViewport(0, 0, 1, 1);
    glEnable(GL_DEPTH_TEST);
    run_against_frame(state, [&] { w.draw(camera); });
    glFinish();
    state.counters["vertices"] = static_cast<double>(w.vertices().size() / 6);
    w.shutdown();
}
BENCHMARK(BM_WeatherDraw)->Unit(benchmark::kMicrosecond);

void BM_Composite(benchmark::State& state)
{
    if (!context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    constexpr int W = 1280, H = 720;
    static ProgramCache programs;
    static PostFx post; // one set of buffers for every argument
    if (post.programs == nullptr)
        post.init(W, H, programs);
    const int which = static_cast<int>(state.range(0));
    static const char* const NAMES[] = {"all off", "fxaa",       "glow",         "depth of field", "vignette",
                                        "grading", "lens",       "ssao",         "outline",        "tilt-shift",
                                        "motion",  "underwater", "light shafts", "lightning",      "heat haze"};
    state.SetLabel(NAMES[which]);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    PostFxEffects fx;
    switch (which) {
    case 5:
        fx.contrast = 1.1f, fx.saturation = 0.9f, fx.temperature = 0.2f;
        break;
    case 6:
        fx.chromatic = 0.5f, fx.grain = 0.05f;
        break;
    case 7:
        fx.ssao = 1;
        break;
    case 8:
        fx.outline = 1;
        break;
    case 9:
        fx.tilt_strength = 1, fx.tilt_focus = 0.5f;
        break;
    case 10:
        fx.motion_blur = 1, fx.prev_vp = identity;
        break;
    case 11:
        fx.underwater = 1;
        break;
    default:
        break;
    }
    PostFxFrame frame;
    frame.width = W;
    frame.height = H;
    frame.fxaa = which == 1;
    frame.vignette = which == 4;
    frame.vignette_strength = 0.5f;
    frame.time = 1;
    frame.heat_haze = which == 14 ? 0.0015f : 0.0f;
    frame.lightning = which == 13 ? 1.0f : 0.0f;
    frame.godrays = which == 12 ? 1.0f : 0.0f;
    frame.far_plane = 1000;
    frame.bloom_strength = which == 2 ? 1.0f : 0.0f;
    frame.light_vp = frame.inv_vp = identity;
    frame.dof_strength = which == 3 ? 1.0f : 0.0f;
    frame.effects = fx;
    post.prepare({PostFx::composite_steps(frame)}, 0, 0); // as the map load does
    post.bind_scene_fbo();
    const auto composite = [&] { post.render(frame); };
    // The driver builds its code for a program at the first draw: not part of a frame.
    composite();
    glFinish();
    run_against_frame(state, composite);
    glFinish();
}
BENCHMARK(BM_Composite)->DenseRange(0, 14)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
