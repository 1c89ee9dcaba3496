// CPU time of the entity pass (hover pick, pruning and the pass itself) for 0 to 500
// entities, against the 16.7 ms frame budget, with the quads recorded instead of drawn so GL
// is excluded; and the allocations of one frame in steady state (counter allocs_per_frame).
// Mix: a quarter players with three headgear and a garment, 40 % monsters (half of them
// walking), 15 % NPCs, 20 % ground items. Name plates and attached effects are separate
// phases and not run here.
#include "alloc_counter.h"
#include "app/world/entity_pass.h"
#include "app/world/world_points.h"
#include "frame_budget.h"
#include "net/kesh_net.h"
#include "render/camera.h"
#include "render/light_params.h"
#include "resources/altitude.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

// An act of n actions with `frames` frames of `layers` layers each.
Action make_act(size_t n, size_t frames, size_t layers)
{
    // Layer l of a frame names sprite l, so the texture list paired with this act needs at least
    // as many entries as layers; World pairs textures(3) with three layers and textures(2) with
    // two.
    Action act;
    act.actions.resize(n);
    for (ActAction& a : act.actions) {
        a.delay = 120.0f;
        a.frames.resize(frames);
        for (ActFrame& f : a.frames) {
            for (size_t l = 0; l < layers; ++l) {
                ActLayer layer;
                layer.sprite_index = static_cast<int32_t>(l);
                layer.x = static_cast<int32_t>(l);
                layer.y = -20;
                f.layers.push_back(layer);
            }
            // Added once per frame, outside the layer loop, however many layers the frame has.
            f.anchors.push_back({0, -30});
        }
    }
    return act;
}

std::vector<SpriteTex> textures(size_t n)
{
    // Ids start at 100 in every list, so the sheets share them; the quads are only recorded, and
    // no GL texture has to exist behind an id.
    std::vector<SpriteTex> t;
    for (size_t i = 0; i < n; ++i)
        t.push_back({static_cast<uint32_t>(100 + i), 40, 60, 0});
    return t;
}

// The frame and the targets point at sibling members and the look callbacks capture this, so a
// World must stay where it was constructed: a copy or a move would leave those pointers on the old
// object.
struct World {
    KeshNet net;
    EntityPassState state;
    EntitySpriteCache sprites;
    CachedSprite body, head, hat;
    Camera camera;
    LightParams light;
    Altitude altitude;
    std::vector<ActQuad> quads;
    EntityPassFrame frame;
    EntityPassTargets targets;

    explicit World(int count)
    {
        altitude.width = altitude.height = 64;
        altitude.cells.resize(64 * 64);
        float x = 0, y = 0, z = 0;
        // Cell (32, 32) is the middle of the 20 to 44 range the entities are placed in, so the
        // camera aims at the centre of the crowd.
        cell_to_world(altitude, 32, 32, x, y, z);
        camera.target[0] = x;
        camera.target[1] = y;
        camera.target[2] = z;
        camera.distance = 90;
        camera.aspect = 1280.0f / 720.0f;
        // These classes must cover the jobs given to monsters (1002 + i % 3) and NPCs (1003)
        // below, or their look-up in the cache finds no sheet.
        for (int cls : {1002, 1003, 1004}) {
            auto sp = std::make_unique<EntitySprite>();
            sp->frames = textures(3);
            sp->act = make_act(40, 6, 3);
            sp->loaded = true;
            sprites.sprites[cls] = std::move(sp);
        }
        for (CachedSprite* c : {&body, &head, &hat}) {
            c->frames = textures(2);
            c->act = make_act(104, 8, 2);
            c->loaded = true;
        }
        // Entity ids start at 1000, so none of them is the own character.
        net.character_.entity_id = 1;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            Entity e;
            e.id = 1000 + static_cast<uint32_t>(i);
            // Both coordinates depend only on i % 25, which gives 25 distinct cells: i = 1 stands
            // at (27, 33), i = 25 is back on (20, 20), and 500 entities stack 20 to a cell.
            e.x = static_cast<uint16_t>(20 + (i * 7) % 25);
            e.y = static_cast<uint16_t>(20 + (i * 13) % 25);
            e.dir = static_cast<uint8_t>(i % 8);
            // The shares are exact only for multiples of 20; a count of 50 gives 15 players, 21
            // monsters, 6 NPCs and 8 items.
            const int kind = i % 20;
            if (kind < 5) { // players with headgear
                e.type = 0;
                e.job = 4001;
                e.head_top = 5;
                e.head_mid = 6;
                e.head_bottom = 7;
                e.robe = 1;
                e.hair_style = 3;
            } else if (kind < 13) { // monsters, half walking
                e.type = 5;
                e.job = static_cast<int16_t>(1002 + i % 3);
                if (kind % 2) {
                    e.moving = 1;
                    // The count is in numbers, not cells: 32 cells of an x and a y each.
                    e.path.count = 64;
                    for (int c = 0; c < 32; ++c) {
                        e.path.cells[2 * c] = static_cast<int16_t>(e.x + c);
                        e.path.cells[2 * c + 1] = static_cast<int16_t>(e.y);
                    }
                    e.path.start_x = e.x;
                    e.path.start_y = e.y;
                    e.path.started_at = start;
                }
            } else if (kind < 16) { // NPCs
                e.type = 1;
                e.job = 1003;
            } else { // ground items
                e.type = 2;
                e.job = 501;
                // Kinds 16 to 19 yield 0, 1, 2 and 3, so each block of 20 has one item of each
                // value.
                e.drop_effect = static_cast<uint8_t>(i % 4);
            }
            net.world_.entities[e.id] = e;
        }
        frame.camera = &camera;
        frame.altitude = &altitude;
        frame.light = &light;
        frame.screen_w = 1280;
        frame.screen_h = 720;
        frame.in_game = true;
        frame.mouse_x = 640;
        frame.mouse_y = 360;
        // Room reserved up front keeps the recorder's own growth out of the allocation counter, up
        // to 8192 quads.
        quads.reserve(8192);
        targets.sprites = SpriteOut(nullptr, &quads);
        targets.entity_sprites = &sprites;
        // The callbacks hand out ready sheets whatever they are asked for, so no loading or
        // palette work enters the measurement.
        targets.looks.body = [this](const std::string&, const Entity::Palette*) -> const CachedSprite* {
            return &body;
        };
        targets.looks.head = [this](const std::string&, const std::string&, const Entity::Palette*,
                                    uint16_t) -> const CachedSprite* { return &head; };
        targets.looks.cached = [this](const std::string& path) -> const CachedSprite* {
            return path.empty() ? nullptr : &hat;
        };
        targets.item_icon = [](uint16_t, bool) -> uint32_t { return 9; };
    }

    // Runs the three steps on the shared state. The list is emptied just before the pass, so
    // afterwards it holds the quads of this frame alone.
    void one_frame(uint32_t tick)
    {
        frame.now = tick;
        frame.now_steady = tick;
        entity_hover_pick(state, net, frame);
        prune_entity_state(state, net, nullptr, nullptr);
        quads.clear();
        run_entity_pass(state, net, frame, targets);
    }
};

void BM_EntityPass(benchmark::State& state)
{
    World w(static_cast<int>(state.range(0)));
    uint32_t tick = 100000;
    for (int i = 0; i < 50; ++i) // steady state: looks resolved, first sights seen
        w.one_frame(tick += 16);
    // Read after the warm-up, so that first-time allocations are left out of the difference.
    const uint64_t before = s_allocations.load();
    uint64_t frames = 0;
    run_against_frame(state, [&] {
        w.one_frame(tick += 16);
        ++frames;
    });
    state.counters["allocs_per_frame"] =
        static_cast<double>(s_allocations.load() - before) / static_cast<double>(std::max<uint64_t>(1, frames));
    // Taken from the last frame, not summed over the run.
    state.counters["quads"] = static_cast<double>(w.quads.size());
    state.counters["hits"] = static_cast<double>(w.state.entity_hits.size());
}
// The case without entities shows the fixed cost of a frame.
BENCHMARK(BM_EntityPass)->Arg(0)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
