// CPU cost of the effect players per frame, against the 16.7 ms frame budget: 50 active
// effects of 8 layers each.
//
// BM_KeyframedUpdate: key-frame evaluation and quad building of 50 keyframed effects of
// 8 layers (no GL). BM_KeyframedRender: the same effects through
// StrEffectRenderer::render, with its two draws per layer; /textures:2 alternates two
// textures between layers, /textures:1 shares one. Mesa's software renderer waits for its
// rasteriser threads whenever the bound texture changes between draws, so /textures:2
// measures that wait and /textures:1 the submission itself. BM_SpriteEffectUpdate: timing
// and quad building of 50 sprite effects whose action frames have 8 layers (their GL
// submission is the keyframed player's: one upload and two draws per quad).
//
// The render cases need an X display (Xvfb) and LIBGL_ALWAYS_SOFTWARE=1; they draw into a
// 1 x 1 viewport so that Mesa's software rasteriser costs next to nothing and frame_pct
// (see frame_budget.h) is the share of a frame that update and submission take.

#include "frame_budget.h"
#include "render/renderer.h"
#include "render/spr_effect_renderer.h"
#include "render/str_renderer.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int EFFECTS = 50;
constexpr int LAYERS = 8;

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

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putf(std::vector<uint8_t>& out, float f)
{
    uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    put32(out, v);
}

// A keyframed effect file of LAYERS layers, each with two textures and a base key with a
// delta key that moves and fades it, and an end key at frame 60.
std::vector<uint8_t> effect_file(int textures = 2)
{
    std::vector<uint8_t> out = {'S', 'T', 'R', 'M'};
    put32(out, 148);
    put32(out, 30);
    put32(out, 60);
    put32(out, LAYERS);
    out.resize(out.size() + 16, 0);
    for (int l = 0; l < LAYERS; ++l) {
        put32(out, 2);
        for (int t = 0; t < 2; ++t) {
            std::string name = "bench" + std::to_string(textures == 1 ? 0 : t) + ".bmp";
            name.resize(128, '\0');
            out.insert(out.end(), name.begin(), name.end());
        }
        put32(out, 3);
        const int32_t frames[3] = {0, 0, 60};
        const uint32_t types[3] = {0, 1, 0};
        for (int k = 0; k < 3; ++k) {
            put32(out, static_cast<uint32_t>(frames[k]));
            put32(out, types[k]);
            const bool delta = types[k] == 1;
            putf(out, delta ? 0.5f : 320.0f);
            putf(out, delta ? 0.2f : 320.0f);
            for (int i = 0; i < 8; ++i)
                putf(out, static_cast<float>(i & 1));
            const float xy[8] = {-20, 20, 20, -20, -20, -20, 20, 20};
            for (float v : xy)
                putf(out, delta ? 0.1f : v);
            putf(out, delta ? 0.05f : 0.0f); // aniframe
            put32(out, 3);                   // cycle
            putf(out, 1.0f);                 // delay
            putf(out, delta ? 2.0f : 0.0f);  // angle
            for (int c = 0; c < 4; ++c)
                putf(out, delta ? -1.0f : 255.0f);
            put32(out, 5);
            put32(out, 2);
            put32(out, 0);
        }
    }
    return out;
}

// A 4 x 4 32-bit BMP.
std::vector<uint8_t> small_bmp()
{
    std::vector<uint8_t> out = {'B', 'M'};
    put32(out, 54 + 64);
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, 4);
    put32(out, 4);
    out.push_back(1);
    out.push_back(0);
    out.push_back(32);
    out.push_back(0);
    put32(out, 0);
    put32(out, 64);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    out.resize(out.size() + 64, 200);
    return out;
}

AssetReader bench_reader()
{
    static std::map<std::string, std::vector<uint8_t>> files = {
        {"data\\texture\\effect\\bench.str", effect_file()},
        {"data\\texture\\effect\\bench_one.str", effect_file(1)},
        {"data\\texture\\effect\\bench0.bmp", small_bmp()},
        {"data\\texture\\effect\\bench1.bmp", small_bmp()},
    };
    return [](const std::string& path) -> std::optional<std::vector<uint8_t>> {
        auto it = files.find(path);
        if (it == files.end())
            return std::nullopt;
        return it->second;
    };
}

const float VIEW[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1};
const float PROJ[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -1, 0, 0, -0.2f, 0};

void BM_KeyframedUpdate(benchmark::State& state)
{
    const std::optional<StrFile> file = load_str(effect_file());
    if (!file) {
        state.SkipWithError("effect file rejected");
        return;
    }
    const float position[3] = {0, 0, 0};
    const float right[3] = {1, 0, 0};
    const float up[3] = {0, 1, 0};
    float vertices[54];
    float tick = 0;
    run_against_frame(state, [&] {
        tick += 16.667f;
        float sum = 0;
        for (int e = 0; e < EFFECTS; ++e) {
            float f = 0;
            if (!str_effect_frame(file->fps, file->max_key, true, tick + static_cast<float>(e) * 37, f))
                continue;
            for (const StrLayer& layer : file->layers) {
                const StrLayerPose pose = evaluate_str_layer(layer, f);
                if (!pose.visible)
                    continue;
                str_layer_vertices(pose, position, right, up, vertices);
                sum += vertices[0];
            }
        }
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_KeyframedUpdate)->Unit(benchmark::kMicrosecond);

void BM_KeyframedRender(benchmark::State& state)
{
    if (!context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    StrEffectRenderer str(bench_reader());
    for (int e = 0; e < EFFECTS; ++e)
        if (str.spawn_str_path(state.range(0) == 1 ? "data\\texture\\effect\\bench_one.str"
                                                   : "data\\texture\\effect\\bench.str",
                               static_cast<float>(e % 10) - 5.0f, 0, static_cast<float>(e / 10), true) == 0) {
            state.SkipWithError("effect did not start");
            return;
        }
    glViewport(0, 0, 1, 1);
    uint32_t tick = 1000;
    run_against_frame(state, [&] {
        tick += 16;
        str.render(VIEW, PROJ, tick, nullptr);
    });
    glFinish();
    str.shutdown();
}
BENCHMARK(BM_KeyframedRender)->Unit(benchmark::kMillisecond)->ArgName("textures")->Arg(2)->Arg(1);

// 50 sprite effects with 8-layer action frames, built directly (the table's sprite rows
// name archive sprites that a bench cannot hold).
std::vector<SprEffectRenderer::ActiveEffect> sprite_effects(uint32_t texture)
{
    std::vector<SprEffectRenderer::ActiveEffect> out(EFFECTS);
    for (int n = 0; n < EFFECTS; ++n) {
        SprEffectRenderer::ActiveEffect& e = out[static_cast<size_t>(n)];
        e.row = SprEffectRenderer::find_row(47);
        e.x = static_cast<float>(n % 10);
        e.loop = true;
        e.frame_textures.assign(LAYERS, texture);
        e.frame_widths.assign(LAYERS, 32);
        e.frame_heights.assign(LAYERS, 32);
        e.frame_count = LAYERS;
        e.has_action = true;
        e.action.actions.resize(1);
        e.action.actions[0].frames.resize(4);
        for (ActFrame& frame : e.action.actions[0].frames)
            for (int l = 0; l < LAYERS; ++l) {
                ActLayer layer;
                layer.sprite_index = l;
                layer.x = l;
                frame.layers.push_back(layer);
            }
        SprEffectRenderer::add_instances(e);
    }
    return out;
}

void BM_SpriteEffectUpdate(benchmark::State& state)
{
    std::vector<SprEffectRenderer::ActiveEffect> effects = sprite_effects(1);
    std::vector<SprQuad> quads;
    std::vector<float> vertices(54);
    const float right[3] = {1, 0, 0};
    const float up[3] = {0, 1, 0};
    uint32_t now = 1000;
    run_against_frame(state, [&] {
        now += 16;
        for (auto& e : effects) {
            quads.clear();
            SprEffectRenderer::step(e, now, quads);
            for (const SprQuad& q : quads)
                spr_quad_vertices(q, right, up, vertices.data());
        }
        benchmark::DoNotOptimize(vertices.data());
    });
}
BENCHMARK(BM_SpriteEffectUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
