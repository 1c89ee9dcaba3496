// Player and entity looks per frame, and the cold load of one large player sheet.
//
// BM_WarmFrame is one frame of the game loop's sprite lookups with every sheet already
// cached: 300 players in two passes (body, head, three headgear and a garment each:
// the paths built and the cache probed, palette lookups hashing their palette) and 300
// entities of the entity sprite cache. Counters: ns_lookup (mean time per lookup, path
// building included), allocs_frame (heap allocations per frame) and frame_pct (share
// of the 16.7 ms frame budget). It needs a GL context for the first loads, so it runs
// under an X display (Xvfb) and reports an error without one.
//
// BM_ColdSheet prepares a 200-frame sheet of 100 × 120 palette pixels for upload with
// a body recolour, as a first sight of a character does (decode, channel detection,
// recolour, re-decode, premultiplied alpha, feet rows), without the upload.
// BM_MemcpySheet copies the same 9.6 MB of RGBA output: the floor for any loader that
// writes its frames once.
#include "alloc_counter.h"
#include "appearance/entity_sprite.h"
#include "appearance/player_paths.h"
#include "appearance/player_sprites.h"
#include "appearance/sprite_names.h"
#include "appearance/sprite_sheet.h"
#include "data/entity_db.h"
#include "frame_budget.h"
#include "support/byte_writer.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------
// Fixtures
// ---------------------------------------------------------------------------------

// A version 2.1 sheet of frames × (width × height) palette pixels: a blob of a few
// related colours (one body channel) on a transparent border.
std::vector<uint8_t> make_sheet(int frames, int width, int height)
{
    test_support::ByteWriter w;
    w.raw("SP").u8(1).u8(2).u16(static_cast<uint16_t>(frames)).u16(0);
    for (int f = 0; f < frames; ++f) {
        std::vector<uint8_t> block;
        for (int y = 0; y < height; ++y) {
            int run = 0;
            for (int x = 0; x < width; ++x) {
                const int dx = x - width / 2, dy = y - height / 2;
                const bool inside = dx * dx * 4 + dy * dy * 3 < width * width;
                if (!inside) {
                    ++run;
                    continue;
                }
                for (; run > 0; run -= std::min(run, 255))
                    block.insert(block.end(), {0, static_cast<uint8_t>(std::min(run, 255))});
                block.push_back(static_cast<uint8_t>(1 + (x + y + f) % 6));
            }
            for (; run > 0; run -= std::min(run, 255))
                block.insert(block.end(), {0, static_cast<uint8_t>(std::min(run, 255))});
        }
        w.u16(static_cast<uint16_t>(width)).u16(static_cast<uint16_t>(height)).u16(static_cast<uint16_t>(block.size()));
        w.raw(block);
    }
    std::vector<uint8_t> palette(1024, 0);
    for (int i = 1; i <= 6; ++i) {
        palette[i * 4] = static_cast<uint8_t>(120 + i * 4);
        palette[i * 4 + 1] = static_cast<uint8_t>(90 + i * 3);
        palette[i * 4 + 2] = static_cast<uint8_t>(60 + i * 2);
    }
    w.raw(palette);
    return w.take();
}

// A version 2.0 action file: 8 actions of frames frames, one layer each.
std::vector<uint8_t> make_act(int frames)
{
    test_support::ByteWriter w;
    w.raw("AC").u8(0).u8(2).u16(8);
    for (int i = 0; i < 10; ++i)
        w.u8(0);
    for (int a = 0; a < 8; ++a) {
        w.u32(static_cast<uint32_t>(frames));
        for (int f = 0; f < frames; ++f) {
            for (int i = 0; i < 32; ++i)
                w.u8(0);
            w.u32(1).i32(0).i32(0).i32(f).u32(0).u8(255).u8(255).u8(255).u8(255).f32(1.0f).i32(0).i32(0);
            w.i32(-1);
        }
    }
    return w.take();
}

// A hidden window with a GL 3.3 core context, made once.
bool gl_ready()
{
    static const bool ready = [] {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return false;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window || !SDL_GL_CreateContext(window))
            return false;
        glewExperimental = GL_TRUE;
        return glewInit() == GLEW_OK;
    }();
    return ready;
}

// One player's look, as the network client keeps it.
struct Look {
    uint16_t job;
    uint8_t sex;
    uint16_t hair_style;
    uint16_t hair_color;
    uint16_t hats[3];
    uint16_t robe;
    bool has_body_palette;
    bool has_hair_palette;
    Entity::Palette body_palette;
    Entity::Palette hair_palette;
};

// The lookups of one player in one pass, as the game loop makes them.
int look_up(PlayerSpriteCache& cache, const Look& p, bool entity_pass)
{
    int lookups = 0;
    const std::string body = player_body_path(p.job, p.sex);
    CachedSprite* b = entity_pass && p.has_body_palette ? cache.get_body_sprite(body, &p.body_palette)
                                                        : cache.get_cached_sprite(body);
    ++lookups;
    benchmark::DoNotOptimize(b);
    const std::string head = player_head_path(p.hair_style, p.sex);
    const std::string palette = p.hair_color != 0 ? hair_palette_path(p.hair_style, p.sex, p.hair_color) : "";
    CachedSprite* h = p.has_hair_palette  ? cache.get_head_sprite(head, palette, &p.hair_palette, p.hair_style)
                      : p.hair_color != 0 ? cache.get_sprite_with_palette(head, palette)
                                          : cache.get_cached_sprite(head);
    ++lookups;
    benchmark::DoNotOptimize(h);
    for (const uint16_t hat : p.hats) {
        benchmark::DoNotOptimize(cache.get_cached_sprite(hat_path(hat, p.sex)));
        ++lookups;
    }
    benchmark::DoNotOptimize(cache.get_cached_sprite(robe_path(p.robe, p.job, p.sex)));
    return lookups + 1;
}

// ---------------------------------------------------------------------------------
// Benchmarks
// ---------------------------------------------------------------------------------

void BM_WarmFrame(benchmark::State& state)
{
    if (!gl_ready()) {
        state.SkipWithError("no GL context (run under an X display)");
        return;
    }
    // Every sheet the players ask for: one small sheet and its actions.
    static const std::vector<uint8_t> SPR = make_sheet(4, 24, 32);
    static const std::vector<uint8_t> ACT = make_act(4);
    static const std::vector<uint8_t> PAL(1024, 40);
    AssetReader reader = [](const std::string& path) -> std::optional<std::vector<uint8_t>> {
        if (path.ends_with(".spr"))
            return SPR;
        if (path.ends_with(".act"))
            return ACT;
        return PAL;
    };
    for (uint16_t id = 1; id <= 40; ++id)
        custom_hat_overrides()[id] = "_hat" + std::to_string(id);

    const uint16_t JOBS[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 4008, 4010, 4012, 4016, 4020};
    std::vector<Look> players(300);
    for (size_t i = 0; i < players.size(); ++i) {
        Look& p = players[i];
        p.job = JOBS[i % std::size(JOBS)];
        p.sex = static_cast<uint8_t>(i % 2);
        p.hair_style = static_cast<uint16_t>(i % 13);
        p.hair_color = static_cast<uint16_t>(i % 9);
        p.hats[0] = static_cast<uint16_t>(i % 41);
        p.hats[1] = static_cast<uint16_t>((i * 7) % 41);
        p.hats[2] = 0;
        p.robe = i % 3 == 0 ? 1 : i % 3 == 1 ? 999 : 0;
        p.has_body_palette = i % 3 == 0;
        p.has_hair_palette = i % 4 == 0;
        p.body_palette = {};
        p.body_palette[0] = {static_cast<int8_t>(i % 5), 0, 0, 0};
        p.hair_palette = {};
        p.hair_palette[0] = {0, static_cast<int8_t>(i % 7), 0, 0};
    }
    std::vector<int> entities;
    for (const auto& [id, name] : EntityDb::all()) {
        if (entities.size() == 50)
            break;
        if (!EntityDb::sprite_path(id).empty())
            entities.push_back(id);
    }

    PlayerSpriteCache cache;
    cache.init(reader);
    EntitySpriteCache entity_cache;
    entity_cache.reader = reader;

    int lookups = 0;
    auto frame = [&] {
        lookups = 0;
        for (const bool entity_pass : {true, false})
            for (const Look& p : players)
                lookups += look_up(cache, p, entity_pass);
        for (size_t i = 0; i < 300; ++i) {
            benchmark::DoNotOptimize(entity_cache.fetch(entities[i % entities.size()]));
            ++lookups;
        }
    };
    frame(); // the cold frame: every sheet loaded once
    const uint64_t before = s_allocations.load();
    run_against_frame(state, frame);
    const double frames = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["allocs_frame"] = static_cast<double>(s_allocations.load() - before) / frames;
    state.counters["lookups_frame"] = lookups;
    state.counters["ns_lookup"] = state.counters["frame_pct"] * FRAME_SECONDS / 100.0 / lookups * 1e9;
    cache.shutdown();
    entity_cache.clear();
    custom_hat_overrides().clear();
}
BENCHMARK(BM_WarmFrame)->Unit(benchmark::kMicrosecond);

constexpr int COLD_FRAMES = 200, COLD_W = 100, COLD_H = 120;
constexpr size_t COLD_BYTES = size_t{COLD_FRAMES} * COLD_W * COLD_H * 4;

void BM_ColdSheet(benchmark::State& state)
{
    const std::vector<uint8_t> spr = make_sheet(COLD_FRAMES, COLD_W, COLD_H);
    const std::vector<uint8_t> act = make_act(COLD_FRAMES / 8);
    Entity::Palette palette{};
    palette[0] = {3, -2, 1, 1};
    SheetRecolour recolour;
    recolour.kind = SheetRecolour::BODY;
    recolour.channels = &palette;
    for (auto _ : state) {
        PreparedSheet sheet = prepare_sheet(spr, act, recolour, true);
        benchmark::DoNotOptimize(sheet.frames.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(COLD_BYTES));
}
BENCHMARK(BM_ColdSheet)->Unit(benchmark::kMillisecond);

void BM_MemcpySheet(benchmark::State& state)
{
    std::vector<uint8_t> src(COLD_BYTES, 1), dst(COLD_BYTES);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), COLD_BYTES);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(COLD_BYTES));
}
BENCHMARK(BM_MemcpySheet)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
