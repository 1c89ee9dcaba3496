// CPU cost of submitting the world passes, against the 16.7 ms frame budget.
//
// Under Mesa's software renderer only the submission (uniform uploads, buffer updates,
// draw calls) is meaningful, not the rasteriser; so every pass draws into a 1 x 1
// viewport, where no primitive covers more than one pixel, and frame_pct (see
// frame_budget.h) is the share of one frame the submission takes.
//
// BM_SpritePass: 300 entities of 5 sprite layers, each entity with its per-sprite state
// (foot, depth gradient, water line, additive light), drawn once for colour and once
// for depth; /textures:5 with a texture per layer, /textures:1 with one shared texture.
// Mesa's software renderer waits for its rasteriser threads whenever the bound texture
// changes between draws, so /textures:5 measures that wait (it grows with the machine's
// load); /textures:1 is the submission itself.
// BM_BareQuadDraws: the driver's floor for those 3,000 quads.
// BM_GroundAndModelPass: the main pass of a 200 x 200-cell ground in 8 texture groups
// and 500 static model groups of 60 triangles. BM_ShadowDepthPasses: the same
// geometry drawn depth-only, as the sun pass does.
//
// Needs an X display (Xvfb) and LIBGL_ALWAYS_SOFTWARE=1 for the software renderer.
#include "frame_budget.h"
#include "render/camera.h"
#include "render/ground_renderer.h"
#include "render/light_params.h"
#include "render/model_renderer.h"
#include "render/renderer.h"
#include "render/shadow_map.h"
#include "render/sprite_renderer.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// One window and context for the whole run.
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

GLuint texture(uint8_t shade)
{
    std::vector<uint8_t> px(32 * 32 * 4, shade);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

void BM_SpritePass(benchmark::State& state)
{
    if (!context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    constexpr int ENTITIES = 300, LAYERS = 5;
    SpriteRenderer sprites;
    sprites.init();
    sprites.set_projection(1280, 720);
    // One texture per layer, or one shared texture (as from an atlas).
    const int distinct = static_cast<int>(state.range(0));
    std::vector<GLuint> textures;
    for (int i = 0; i < distinct; ++i)
        textures.push_back(texture(static_cast<uint8_t>(40 * i + 20)));
    const LightParams light;
    glViewport(0, 0, 1, 1);
    auto pass = [&](bool depth_pass) {
        sprites.set_depth_pass(depth_pass);
        for (int e = 0; e < ENTITIES; ++e) {
            const float x = static_cast<float>(e % 30) * 40, y = static_cast<float>(e / 30) * 60 + 80;
            sprites.set_foot_world(x * 0.1f, 0, -y * 0.1f);
            sprites.set_depth_gradient(0.002f, y, 80);
            sprites.set_water_clip(-1);
            sprites.set_additive_light(0, 0, 0);
            for (int l = 0; l < LAYERS; ++l)
                sprites.draw(textures[l % distinct], x, y - 80, 40, 80, (e & 1) != 0, 1, 1, 1, 1, 0.5f, 30, false);
        }
    };
    run_against_frame(state, [&] {
        sprites.set_fog(light.fog_density, light.fog_color);
        sprites.set_shadow_env(light.light_vp, light.shadow_tex, light.shadow_intensity);
        sprites.set_torch(light.torch_pos, light.torch_color, light.torch_radius, light.torch_strength);
        sprites.set_cloud_shadow(light.cloud_strength, light.cloud_wind, light.time);
        pass(false);
        pass(true);
    });
    glFinish();
    for (GLuint t : textures)
        glDeleteTextures(1, &t);
    sprites.shutdown();
    state.counters["draws"] = ENTITIES * LAYERS * 2;
}
BENCHMARK(BM_SpritePass)->Unit(benchmark::kMillisecond)->ArgName("textures")->Arg(5)->Arg(1);

// The driver's floor for the sprite pass: the same 3,000 quads as bare buffer uploads
// and draw calls with the sprite program and one texture, no uniforms or other state.
void BM_BareQuadDraws(benchmark::State& state)
{
    if (!context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    SpriteRenderer sprites;
    sprites.init();
    sprites.set_projection(1280, 720);
    const GLuint tex = texture(128);
    glBindTexture(GL_TEXTURE_2D, tex);
    glViewport(0, 0, 1, 1);
    glUseProgram(sprites.shader.program);
    glBindVertexArray(sprites.vao);
    glBindBuffer(GL_ARRAY_BUFFER, sprites.vbo);
    float quad[24] = {0, 0, 0, 1, 40, 0, 1, 1, 0, 80, 0, 0, 40, 0, 1, 1, 40, 80, 1, 0, 0, 80, 0, 0};
    run_against_frame(state, [&] {
        for (int i = 0; i < 3000; ++i) {
            quad[0] = static_cast<float>(i % 30);
            glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_DYNAMIC_DRAW);
            glDrawArrays(GL_TRIANGLES, 0, 6);
        }
    });
    glFinish();
    glBindVertexArray(0);
    glDeleteTextures(1, &tex);
    sprites.shutdown();
}
BENCHMARK(BM_BareQuadDraws)->Unit(benchmark::kMillisecond);

// The map of the world-pass benchmarks: ground cells in texture groups and model groups.
struct WorldFixture {
    static constexpr int CELLS = 200, GROUND_TEXTURES = 8, MODEL_GROUPS = 500, MODEL_TRIANGLES = 60;
    ProgramCache programs;
    GroundRenderer ground;
    ModelRenderer models;
    std::vector<GLuint> textures;

    WorldFixture()
    {
        for (int i = 0; i < GROUND_TEXTURES; ++i)
            textures.push_back(texture(static_cast<uint8_t>(30 * i + 10)));
        ground.init(programs);
        models.init();
        std::vector<Ground::MeshGroup> groups(GROUND_TEXTURES);
        for (int i = 0; i < GROUND_TEXTURES; ++i)
            groups[i].texture = static_cast<uint16_t>(i);
        for (int y = 0; y < CELLS; ++y)
            for (int x = 0; x < CELLS; ++x) {
                Ground::MeshGroup& g = groups[(x / 8 + y / 8) % GROUND_TEXTURES];
                const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                for (int c : {0, 1, 2, 0, 2, 3}) {
                    GroundVertex v{};
                    v.position[0] = 2.0f * (static_cast<float>(x) + corners[c][0]);
                    v.position[2] = -2.0f * (static_cast<float>(y) + corners[c][1]);
                    v.normal[1] = 1;
                    v.uv[0] = corners[c][0];
                    v.uv[1] = corners[c][1];
                    for (auto& b : v.color)
                        b = 255;
                    g.vertices.push_back(v);
                }
            }
        ground.upload(groups, textures);
        ground.prepare(GroundReach{}); // the passes' light: no feature, no shadow slot
        std::unordered_map<int32_t, uint32_t> model_textures;
        for (int i = 0; i < GROUND_TEXTURES; ++i)
            model_textures[i] = textures[i];
        for (int m = 0; m < MODEL_GROUPS; ++m) {
            RsmMeshGroup g;
            g.texture = m % GROUND_TEXTURES;
            const float ox = static_cast<float>(m % 25) * 16, oz = -static_cast<float>(m / 25) * 16;
            for (int t = 0; t < MODEL_TRIANGLES * 3; ++t) {
                RsmVertex v{};
                v.position[0] = ox + static_cast<float>(t % 7);
                v.position[1] = static_cast<float>(t % 5);
                v.position[2] = oz - static_cast<float>(t % 3);
                v.normal[1] = 1;
                v.alpha = 1;
                g.vertices.push_back(v);
            }
            models.upload({g}, model_textures);
        }
        models.lm_cells[0] = models.lm_cells[1] = CELLS;
    }
    ~WorldFixture()
    {
        ground.shutdown();
        models.shutdown();
        for (GLuint t : textures)
            glDeleteTextures(1, &t);
    }
};

void BM_GroundAndModelPass(benchmark::State& state)
{
    if (!context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    WorldFixture world;
    Camera camera;
    camera.target[0] = 200;
    camera.target[2] = -200;
    LightParams light;
    light.num_point_lights = 8;
    for (int i = 0; i < 8; ++i) {
        light.pl_pos[i][0] = 180 + static_cast<float>(i) * 5;
        light.pl_range[i] = 20;
        light.pl_color[i][0] = 1;
    }
    glViewport(0, 0, 1, 1);
    run_against_frame(state, [&] {
        world.ground.draw(camera, light);
        world.models.draw(camera, light);
    });
    glFinish();
    state.counters["draws"] = static_cast<double>(world.ground.meshes.size() + world.models.meshes.size());
}
BENCHMARK(BM_GroundAndModelPass)->Unit(benchmark::kMillisecond);

void BM_ShadowDepthPasses(benchmark::State& state)
{
    if (!context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    WorldFixture world;
    ShadowMap sun;
    sun.init(1); // the submission is measured, not the rasteriser
    const float light_dir[3] = {0.6f, 0.8f, 0}, centre[3] = {200, 0, -200};
    run_against_frame(state, [&] {
        sun.begin_pass(light_dir, centre, 80);
        world.ground.draw_depth(sun.light_vp);
        world.models.draw_depth(sun.light_vp);
        sun.end_pass();
    });
    glFinish();
    sun.shutdown();
}
BENCHMARK(BM_ShadowDepthPasses)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
