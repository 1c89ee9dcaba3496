// The entity pass run without GL (quads recorded), 3D entity model choices, guild emblems and
// ground items.
#include "app/world/entity_pass.h"
#include "app/world/world_points.h"
#include "fixtures/image_writer.h"
#include "net/kesh_net.h"
#include "render/camera.h"
#include "render/light_params.h"
#include "resources/altitude.h"
#include "services/log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <zlib.h>

namespace {

// Sends the log to a file in a temporary directory for as long as the object lives. The destructor
// body runs before the members are destroyed, so the log is closed before the directory that holds
// it goes away. text() reads the file while the log is still open and so sees what has reached the
// file by then.
class LogCapture {
  public:
    LogCapture() { log_open((dir_.path() / "test.log").string().c_str()); }
    ~LogCapture() { log_close(); }
    std::string text() const
    {
        std::ifstream in(dir_.path() / "test.log", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Searches again from one character after each match, so overlapping matches count separately.
    // Tests pass whole lines with their newline where the exact end of the line matters.
    size_t count(const std::string& needle) const
    {
        const std::string t = text();
        size_t n = 0;
        for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1))
            ++n;
        return n;
    }

  private:
    test_support::TempDir dir_;
};

// Builds n actions of the given number of frames, each frame with one layer of sprite 0 placed 10
// pixels above the foot. The delay of 100 is what lets the sound test step one animation frame by
// adding 100 to frame.now. With two frames, time 100000 is step 1000, an even one, so it shows
// frame 0.
Action one_layer_act(size_t n, size_t frames)
{
    Action act;
    act.actions.resize(n);
    for (ActAction& a : act.actions) {
        a.delay = 100.0f;
        a.frames.resize(frames);
        for (ActFrame& f : a.frames) {
            ActLayer layer;
            layer.sprite_index = 0;
            layer.y = -10;
            f.layers.push_back(layer);
        }
    }
    return act;
}

// ---- the pass with recorded quads -------------------------------------------------------

struct PassFixture : ::testing::Test {
    KeshNet net;
    EntityPassState state;
    EntitySpriteCache sprites;
    Camera camera;
    LightParams light;
    Altitude altitude;
    // Holds the quads of the latest run() alone, because run() clears it first. The chime counter
    // and the sound list below are not cleared, so they add up over all runs of a test.
    std::vector<ActQuad> quads;
    int chimes = 0;
    std::vector<std::string> sounds;
    EntityPassFrame frame;
    EntityPassTargets targets;

    static constexpr int16_t MONSTER_CLASS = 1002;
    static constexpr int16_t NPC_CLASS = 1001;

    void SetUp() override
    {
        altitude.width = altitude.height = 40;
        altitude.cells.resize(1600);
        float x = 0, y = 0, z = 0;
        // Aims the camera at the world point of cell (10, 10). The entities added below stand
        // within a few cells of it, which keeps their foot points projectable on the 800 by 600
        // screen.
        cell_to_world(altitude, 10, 10, x, y, z);
        camera.target[0] = x;
        camera.target[1] = y;
        camera.target[2] = z;
        camera.distance = 60;
        camera.aspect = 800.0f / 600.0f;
        for (int16_t cls : {MONSTER_CLASS, NPC_CLASS}) {
            auto sp = std::make_unique<EntitySprite>();
            // Texture 7 with a width of 10. The drawing test recognises sprite quads by the 7 and
            // divides the quad width by 10 to get the screen scale.
            sp->frames = {{7, 10, 20, 0}};
            sp->act = one_layer_act(8, 2);
            sp->act.sound_names = {"hit.wav"};
            // The event is an index into sound_names, so frame 1 plays "hit.wav" while frame 0
            // stays silent.
            sp->act.actions[0].frames[1].event = 0;
            sp->loaded = true;
            sprites.sprites[cls] = std::move(sp);
        }
        net.character_.entity_id = 999;
        add(999, 0, 0, 10, 10); // the own character: drawn elsewhere
        add(100, 5, MONSTER_CLASS, 10, 12);
        add(101, 1, NPC_CLASS, 11, 10);
        add(102, 2, 501, 10, 12); // a ground item on the monster's row
        add(103, 3, NPC_CLASS, 12, 12);
        add(104, 6, 45, 9, 9); // a warp portal class
        // Only this item gets a drop effect and the falling flag, so a single chime is expected
        // from the whole scene.
        net.world_.entities[102].drop_effect = 3;
        net.world_.entities[102].item_falling = 1;
        // This mark lies one cell from the item at (10, 12) and becomes its drop origin. The
        // second one, at (30, 30), is far outside the three cell limit and must be ignored.
        net.world_.recent_vanish.push_back(VanishMark{11.0f, 12.0f, 0});
        net.world_.recent_vanish.push_back(VanishMark{30.0f, 30.0f, 0});

        frame.camera = &camera;
        frame.altitude = &altitude;
        frame.light = &light;
        frame.screen_w = 800;
        frame.screen_h = 600;
        frame.now = 100000;
        // The two clocks hold different values on purpose of the checks: animation frames follow
        // now, while died_at, remove_at and vanish_at are set against now_steady. Mixing them up
        // would shift every death or fade by 400 seconds.
        frame.now_steady = 500000;
        frame.in_game = true;
        targets.sprites = SpriteOut(nullptr, &quads);
        targets.entity_sprites = &sprites;
        targets.item_icon = [](uint16_t, bool) -> uint32_t { return 77; };
        targets.rare_chime = [this] { ++chimes; };
        targets.play_sound = [this](const std::string& name, const float*, const float*) { sounds.push_back(name); };
    }

    void add(uint32_t id, uint8_t type, int16_t cls, uint16_t x, uint16_t y)
    {
        Entity e;
        e.id = id;
        e.type = type;
        e.job = cls;
        e.x = x;
        e.y = y;
        net.world_.entities[id] = e;
    }

    // Plays one frame of the pass. Only the quads are reset; state carries over, so repeated calls
    // behave like consecutive frames and can show what happens once and what happens again.
    void run()
    {
        quads.clear();
        run_entity_pass(state, net, frame, targets);
    }

    std::vector<uint32_t> hit_ids() const
    {
        std::vector<uint32_t> ids;
        for (const EntityHit& h : state.entity_hits)
            ids.push_back(h.id);
        return ids;
    }

    // Projects the foot point of a cell, lifted by 0.03 so that it matches the height at which the
    // pass places its sprites. A failing ASSERT leaves only this helper, and the calling test
    // carries on after it.
    void screen_of(float cx, float cy, float& sx, float& sy)
    {
        float p[3];
        cell_to_world(altitude, cx, cy, p[0], p[1], p[2]);
        p[1] += 0.03f;
        ASSERT_TRUE(world_to_screen(camera, p, 800, 600, sx, sy));
    }
};

TEST_F(PassFixture, DrawsEachEntityAtItsCellInRowOrderAndRecordsPickableOnes)
{
    run();
    // Rows back to front; the item sorts before the monster on its row. The own character,
    // object type 3 and the warp portal are not drawn.
    EXPECT_EQ(hit_ids(), (std::vector<uint32_t>{101, 102, 100}));
    ASSERT_EQ(quads.size(), 5u) << "sprites twice (colour, depth), the item icon once";
    // The quads follow the draw order: 0 and 1 are the NPC's colour and depth passes, 2 is the
    // item icon, 3 and 4 are the monster's two passes.
    EXPECT_EQ(quads[2].texture, 77u);
    EXPECT_TRUE(quads[2].flip_v);
    EXPECT_EQ(quads[3].texture, 7u);
    EXPECT_EQ(quads[4].x, quads[3].x) << "the depth pass draws the same layer";
    EXPECT_EQ(quads[4].h, quads[3].h);
    EXPECT_EQ(quads[4].r, 1.0f) << "in white";

    float sx = 0, sy = 0;
    screen_of(10, 12, sx, sy);
    const ActQuad& m = quads[3];
    EXPECT_NEAR(m.x + m.w / 2, sx, 0.01f) << "centred on the monster's foot";
    // The image is 10 pixels wide, so this is the number of screen pixels per sprite pixel. The
    // layer offset of -10 then puts the quad's centre 10 * scale above the foot.
    const float scale = m.w / 10.0f;
    EXPECT_NEAR(m.y + m.h / 2, sy - 10 * scale, 0.01f);
    EXPECT_GT(m.depth, 0.0f);
    EXPECT_LT(m.depth, 1.0f);
    // Index 2 is the monster, the last of the three hits. Its pick box has to equal the drawn
    // quad, so that the pointer hits what the player sees.
    const EntityHit& mh = state.entity_hits[2];
    EXPECT_EQ(mh.object_type, 5);
    EXPECT_TRUE(mh.has_box);
    EXPECT_FLOAT_EQ(mh.x0, m.x);
    EXPECT_FLOAT_EQ(mh.y1, m.y + m.h);

    const EntityHit& item = state.entity_hits[1];
    EXPECT_TRUE(item.has_box);
    EXPECT_NE(item.world[0], 0.0f) << "items carry their foot point";
    EXPECT_EQ(state.items.drop_origins.at(102).x, 11.0f) << "the drop origin within three cells";

    // The hover pick of the next frame reads these records.
    frame.mouse_x = sx;
    // Five pixels above the foot lies on the monster's sprite. The item shares the cell, yet the
    // monster is the one expected under the pointer.
    frame.mouse_y = sy - 5;
    entity_hover_pick(state, net, frame);
    EXPECT_EQ(state.hover.hover_entity_id, 100u);
    EXPECT_EQ(state.cursor_kind, 5);
    frame.ground_targeting = true;
    entity_hover_pick(state, net, frame);
    EXPECT_EQ(state.cursor_kind, 10);
}

TEST_F(PassFixture, RareChimeAndFrameSoundsOnceAndNoPickRecordWhileDying)
{
    run();
    // A second pass at the same time, with the state of the first, shows that seeing the item
    // again does not chime.
    run();
    EXPECT_EQ(chimes, 1) << "first sight only";
    // Both sprite entities show action 0 frame 0; frame 1 carries the sound.
    EXPECT_TRUE(sounds.empty());
    frame.now += 100; // frame 1
    run();
    run();
    frame.now += 100; // back to frame 0
    run();
    EXPECT_EQ(sounds, (std::vector<std::string>{"hit.wav", "hit.wav"}))
        << "once for each of the two entities, not again while the frame stays";
    frame.now += 100; // frame 1 comes round
    run();
    EXPECT_EQ(sounds.size(), 4u) << "again for each as the loop comes round";

    // Entity 100 is dying with its removal still 5 seconds ahead, and 101 has just begun to fade
    // out. Both are still in the entity map, so it is the pick record that must leave them out,
    // not their absence.
    net.world_.entities[100].remove_at = frame.now_steady + 5000;
    net.world_.entities[100].died_at = frame.now_steady;
    net.world_.entities[101].vanish_at = frame.now_steady;
    run();
    EXPECT_EQ(hit_ids(), (std::vector<uint32_t>{102})) << "dying and fading-out entities cannot be picked";
}

TEST_F(PassFixture, NoChimeWithTheSettingOff)
{
    // Switched off before the first run, because the chime belongs to the first sight of the item
    // and a later switch would prove nothing.
    frame.rare_drop_sound = false;
    run();
    EXPECT_EQ(chimes, 0);
}

TEST_F(PassFixture, StateOfEntitiesThatLeftIsPruned)
{
    run();
    // These entries are planted by hand, whereas the item's drop_start and drop_origins come from
    // the run above. The ASSERT below makes sure there is something to prune, or the later zero
    // counts would hold trivially.
    state.freeze_effects[100] = AttachedEffect{5, 0};
    state.ent_sound_state[100] = EntSoundState{3, 1};
    state.ent_sound_state[999] = EntSoundState{97, 0}; // the own character's, which the map need not list
    ASSERT_TRUE(state.items.drop_start.count(102));
    net.world_.entities.erase(100);
    net.world_.entities.erase(102);
    net.world_.entities.erase(999);
    // Opened just before the prune, so that the log holds the lines of this call and none from the
    // run.
    LogCapture log;
    prune_entity_state(state, net, nullptr, nullptr);
    EXPECT_EQ(state.freeze_effects.count(100), 0u);
    EXPECT_EQ(state.ent_sound_state.count(100), 0u);
    EXPECT_EQ(state.ent_sound_state.count(999), 1u) << "the own character's cast pose would chant every frame";
    EXPECT_EQ(state.items.drop_start.count(102), 0u);
    EXPECT_EQ(state.items.drop_origins.count(102), 0u);
    EXPECT_EQ(log.count("[Freeze] despawn aid=100\n"), 1u);
}

TEST_F(PassFixture, AimedAreaTintsEntitiesInsideAndOnlyWhileTargeting)
{
    run();
    // Green of the monster's and the NPC's colour passes without any tint, kept as the reference
    // for the later runs.
    const float plain = quads[3].g, npc = quads[0].g;
    frame.ground_targeting = true;
    frame.target_skill = 21; // side 5
    frame.target_level = 1;
    frame.mouse_cell_ok = true;
    // A side of 5 around (11, 11) covers cells 9 to 13 on both axes. The monster at (10, 12) and
    // the NPC at (11, 10) are both inside, so the NPC's unchanged colour comes from its type and
    // not from its place.
    frame.mouse_cell_x = 11;
    frame.mouse_cell_y = 11;
    run();
    EXPECT_EQ(state.aoe_size, 5);
    EXPECT_EQ(state.aoe_cell_x, 11);
    EXPECT_NEAR(quads[3].g, plain * 0.35f, 1e-5) << "the monster at (10, 12) is inside";
    EXPECT_NEAR(quads[0].g, npc, 1e-5) << "NPCs are never tinted";
    frame.mouse_cell_ok = false;
    run();
    EXPECT_EQ(state.aoe_cell_x, 11) << "a failed pick keeps the cell";
    // Leaving targeting, unlike a failed pick, resets the remembered area: size 0, cell -1, and
    // the monster's own colour again.
    frame.ground_targeting = false;
    run();
    EXPECT_EQ(state.aoe_size, 0);
    EXPECT_EQ(state.aoe_cell_x, -1);
    EXPECT_NEAR(quads[3].g, plain, 1e-5);
}

// ---- 3D entity models -------------------------------------------------------------------

std::vector<Gr2mAnim> clips(std::initializer_list<const char*> names)
{
    std::vector<Gr2mAnim> out;
    // The clips lie end to end in one run of frames, so the third starts at 20 and the fifth at
    // 40. Ten frames at 10 fps make each clip last one second.
    uint32_t first = 0;
    for (const char* n : names) {
        Gr2mAnim a;
        a.name = n;
        a.fps = 10.0f;
        a.frame_count = 10;
        a.first_frame = first;
        first += 10;
        out.push_back(a);
    }
    return out;
}

TEST(EntityModels, AnimationByStateWithFallbacks)
{
    const std::vector<Gr2mAnim> full = clips({"stand", "walk_loop", "attack01", "damage", "die"});
    // Has neither attack, damage nor death clips and uses other names for standing and walking,
    // which forces the fallbacks.
    const std::vector<Gr2mAnim> bare = clips({"idle", "run"});
    // "walk" finds "walk_loop", so the name need not match in full. The empty name matches the
    // first clip, and -1 means nothing matched.
    EXPECT_EQ(find_model_anim(full, "walk"), 1);
    EXPECT_EQ(find_model_anim(full, ""), 0);
    EXPECT_EQ(find_model_anim(full, "fly"), -1);
    ActTimers t;
    t.now = 1000;
    struct Case {
        const char* what;
        const std::vector<Gr2mAnim>* clips;
        ActTimers t;
        int anim;
    };
    ActTimers moving = t;
    moving.still_moving = true;
    ActTimers dying = t;
    dying.dying = true;
    ActTimers hurt = t;
    // The hurt window from 900 to 1100 contains now = 1000. The attack below counts as running
    // because its end at 1500 is still ahead.
    hurt.hurt_start = 900;
    hurt.hurt_end = 1100;
    ActTimers attack = t;
    attack.attack_end = 1500;
    const Case cases[] = {
        {"standing", &full, t, 0},
        {"walking", &full, moving, 1},
        {"attacking", &full, attack, 2},
        {"hurt", &full, hurt, 3},
        {"dying", &full, dying, 4},
        {"idle fallback", &bare, t, 0},
        {"run for walking", &bare, moving, 1},
        {"no death animation: 0", &bare, dying, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_model_anim(*c.clips, c.t).anim, c.anim) << c.what;
}

TEST(EntityModels, FramesLoopOrClamp)
{
    const std::vector<Gr2mAnim> full = clips({"stand", "walk", "attack", "damage", "die"});
    ActTimers t;
    t.now = 1250; // 12.5 frames at 10 fps: frame 2.5 of 10
    ModelAnimFrame f = choose_model_anim(full, t);
    // A result index is first_frame + 1 + the frame within the clip. Index 0 is therefore never
    // part of a clip and serves when nothing can be animated, as the fps 0 and empty list cases
    // below show.
    EXPECT_EQ(f.frame_a, 0 + 1 + 2);
    EXPECT_EQ(f.frame_b, 0 + 1 + 3);
    EXPECT_NEAR(f.blend, 0.5f, 1e-4);
    t.now = 1950; // frame 9.5: the next frame wraps to 0
    f = choose_model_anim(full, t);
    EXPECT_EQ(f.frame_a, 10);
    EXPECT_EQ(f.frame_b, 1);
    ActTimers dying;
    dying.dying = true;
    dying.now_steady = 1000;
    dying.death_time = 5000; // later than now: the first death frame
    f = choose_model_anim(full, dying);
    EXPECT_EQ(f.frame_a, 40 + 1);
    EXPECT_EQ(f.frame_b, 40 + 2);
    // 1000 ms at 10 fps is 10 frames, one past the last index 9. Both frames are held at 40 + 1 +
    // 9 = 50, where a looping clip would have gone back to 41.
    dying.death_time = 0; // long dead: the last frame, held
    f = choose_model_anim(full, dying);
    EXPECT_EQ(f.frame_a, 50);
    EXPECT_EQ(f.frame_b, 50);
    std::vector<Gr2mAnim> still = clips({"stand"});
    still[0].fps = 0;
    f = choose_model_anim(still, t);
    EXPECT_EQ(f.frame_a, 0);
    EXPECT_EQ(f.frame_b, 0);
    EXPECT_EQ(choose_model_anim({}, t).frame_a, 0);
}

TEST(EntityModels, MatrixTurnsByDirectionAndScalesAboutTheFoot)
{
    const float foot[3] = {5, 1, -7};
    float m[16];
    // Multiplies by the matrix in column-major order: m[0], m[4] and m[8] feed the first output,
    // and m[12] to m[14] hold the translation.
    auto apply = [&](float x, float y, float z, float out[3]) {
        for (int r = 0; r < 3; ++r)
            out[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
    };
    float p[3];
    entity_model_matrix(0, foot, m);
    // The model is scaled by 0.2, so 10 units become 2: the height goes from the foot's 1 to 3.
    // Because the scaling is about the foot, x and z stay at 5 and -7.
    apply(0, 0, 10, p); // model z is up
    EXPECT_NEAR(p[0], 5, 1e-5);
    EXPECT_NEAR(p[1], 3, 1e-5);
    EXPECT_NEAR(p[2], -7, 1e-5);
    apply(10, 0, 0, p);
    EXPECT_NEAR(p[0], 7, 1e-5);
    apply(0, 10, 0, p); // model y goes to -z
    EXPECT_NEAR(p[2], -9, 1e-5);
    entity_model_matrix(2, foot, m); // a quarter turn
    apply(10, 0, 0, p);
    EXPECT_NEAR(p[0], 5, 1e-5);
    // Only the length of the turned axis along z is checked, so a quarter turn in either sense
    // passes.
    EXPECT_NEAR(std::fabs(p[2] + 7), 2, 1e-5);
    entity_model_matrix(10, foot, m); // direction taken mod 8
    float q[3];
    apply(10, 0, 0, q);
    EXPECT_NEAR(q[0], p[0], 1e-5);
    EXPECT_NEAR(q[2], p[2], 1e-5);
}

// ---- guild emblems ----------------------------------------------------------------------

std::vector<uint8_t> small_bmp()
{
    fixtures::BmpFile f;
    f.width = 2;
    f.height = 2;
    f.bpp = 24;
    f.pixels.assign(12, 0x40);
    return fixtures::write_bmp(f);
}

std::vector<uint8_t> deflate(const std::vector<uint8_t>& in)
{
    // compressBound gives the worst-case size, so the buffer cannot be too small. compress then
    // stores the real length in len, and the vector is cut to it.
    uLongf len = compressBound(static_cast<uLong>(in.size()));
    std::vector<uint8_t> out(len);
    EXPECT_EQ(compress(out.data(), &len, in.data(), static_cast<uLong>(in.size())), Z_OK);
    out.resize(len);
    return out;
}

uint32_t s_uploads = 0;
// Gives a new non-zero id on each call, from 501 upwards. An emblem that returns the same id twice
// was therefore not uploaded twice.
uint32_t fake_upload(const uint8_t*, int, int) { return 500 + ++s_uploads; }

TEST(GuildEmblems, DecodesZlibOrPlainBmp)
{
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(decode_guild_emblem(deflate(small_bmp()), rgba, w, h, error)) << error;
    EXPECT_EQ(w, 2);
    EXPECT_EQ(rgba.size(), 16u);
    ASSERT_TRUE(decode_guild_emblem(small_bmp(), rgba, w, h, error)) << error;
    EXPECT_FALSE(decode_guild_emblem({0x78}, rgba, w, h, error)) << "one byte goes to the BMP decoder as it is";
    EXPECT_EQ(error.rfind("BMP: ", 0), 0u) << error;
    // 0x78 0x9C is a valid zlib header, so these bytes take the zlib path and fail there, with no
    // second try as a plain BMP.
    EXPECT_FALSE(decode_guild_emblem({0x78, 0x9C, 1, 2, 3}, rgba, w, h, error));
    EXPECT_EQ(error, "zlib decompress failed");
    // A stream that inflates to more than 20 times its size is refused, not followed.
    std::vector<uint8_t> huge = small_bmp();
    // Nearly two million zeros after the small image deflate to a tiny fraction of their size, far
    // beyond the factor of 20.
    huge.resize(2000000, 0);
    EXPECT_FALSE(decode_guild_emblem(deflate(huge), rgba, w, h, error));
    EXPECT_EQ(error, "zlib decompress failed");
}

TEST(GuildEmblems, FailureRememberedPerGuildUntilTheBytesChange)
{
    EmblemCache cache;
    GuildEmblem em;
    em.guild_id = 9;
    bool request = false;
    LogCapture log;
    EXPECT_EQ(emblem_texture(cache, 9, nullptr, request, fake_upload), 0u);
    EXPECT_TRUE(request) << "no bytes yet: ask";
    em.data = {0x78, 0x9C, 1, 2, 3};
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_EQ(emblem_texture(cache, 9, &em, request, fake_upload), 0u);
        // request is still true from the call without data, so this also shows that the call
        // writes false itself and does not leave the old value.
        EXPECT_FALSE(request);
    }
    EXPECT_EQ(log.count("[GUILD] emblem FAILED guild=9: zlib decompress failed\n"), 1u) << log.text();
    EXPECT_EQ(emblem_step(cache, 9, &em), EmblemStep::Skip);
    // Changing the bytes is enough to lift the remembered failure; the cache is not cleared here.
    em.data = deflate(small_bmp());
    const uint32_t tex = emblem_texture(cache, 9, &em, request, fake_upload);
    EXPECT_NE(tex, 0u) << "new bytes are decoded";
    EXPECT_EQ(emblem_texture(cache, 9, &em, request, fake_upload), tex) << "then drawn from the cache";
    EXPECT_EQ(log.count("[GUILD] emblem tex uploaded guild=9 2x2"), 1u) << log.text();
}

// ---- ground items -----------------------------------------------------------------------

TEST(GroundItems, FlyInArcsAndSlidesFromTheSide)
{
    const float size = 38;
    FlyIn odd = item_fly_in(0.0f, size, false, 0, 0, 100, 100, 7);
    EXPECT_NEAR(odd.dx, size * 0.3f, 1e-4) << "odd ids from the right";
    EXPECT_NEAR(odd.dy, 0.0f, 1e-4);
    FlyIn even = item_fly_in(0.0f, size, false, 0, 0, 100, 100, 8);
    EXPECT_NEAR(even.dx, -size * 0.3f, 1e-4);
    // 0.225 s is half of the 0.45 s flight. The height there is 0.75 * 38 * 1.8 = 51.3 pixels,
    // negative because screen y grows downwards.
    FlyIn mid = item_fly_in(0.225f, size, false, 0, 0, 100, 100, 7);
    EXPECT_NEAR(mid.dy, -1.0f * 0.75f * size * 1.8f, 1e-3) << "the top of the arc";
    // With a known origin the offset is origin minus target: 40 - 100 = -60 and 70 - 100 = -30.
    // The id no longer decides the side.
    FlyIn origin = item_fly_in(0.0f, size, true, 40, 70, 100, 100, 7);
    EXPECT_NEAR(origin.dx, -60, 1e-4);
    EXPECT_NEAR(origin.dy, -30, 1e-4);
    FlyIn done = item_fly_in(0.45f, size, true, 40, 70, 100, 100, 7);
    EXPECT_EQ(done.dx, 0.0f);
    EXPECT_EQ(done.dy, 0.0f);
}

TEST(GroundItems, BlinkFromFortySeconds)
{
    EXPECT_EQ(item_blink(39.9f, 5), 0.0f);
    // At 50 s: ramp 0.5, rate 2.3 per second, lit while the phase is below 0.45, intensity 0.75.
    int lit = 0;
    for (uint32_t id = 1; id <= 400; ++id) {
        // The product wraps at 32 bits and its upper 16 bits, divided by 65536, give a phase shift
        // from 0 up to 1. Items dropped together thus blink out of step, and the test repeats the
        // formula to predict each id.
        const uint32_t h = (id * 0x9E3779B1u) >> 16;
        const float phase = std::fmod(50.0f * (0.8f + 3.0f * 0.5f) + static_cast<float>(h) / 65536.0f, 1.0f);
        const float got = item_blink(50.0f, id);
        EXPECT_EQ(got, phase < 0.45f ? 0.75f : 0.0f) << id;
        lit += got > 0;
    }
    EXPECT_GT(lit, 400 * 0.35) << "lit during about 45 % of the period";
    EXPECT_LT(lit, 400 * 0.55);
    EXPECT_EQ(item_blink(70.0f, 1) == 0.0f || item_blink(70.0f, 1) == 1.0f, true) << "full strength from 60 s";
    float r = 0.5f, g = 0.5f, b = 0.5f;
    // Red moves 0.75 of the way from 0.5 to 1, giving 0.875. Green is multiplied by 1 - 0.7 * 0.75
    // = 0.475, giving 0.2375.
    apply_item_blink(0.75f, r, g, b);
    EXPECT_FLOAT_EQ(r, 0.875f);
    EXPECT_FLOAT_EQ(g, 0.5f * (1 - 0.525f));
}

TEST(GroundItems, GlowByTier)
{
    EXPECT_EQ(item_glow_params(0).sparkles, 0) << "common items do not glow";
    EXPECT_EQ(item_glow_params(1).g, 0.85f) << "tier 1 uses the green default";
    EXPECT_EQ(item_glow_params(2).sparkles, 10);
    EXPECT_EQ(item_glow_params(3).beam_height, 5.0f);
    EXPECT_EQ(item_glow_params(4).alpha, 0.45f);
    EXPECT_EQ(item_glow_params(9).r, 0.3f);
    const Sparkle s0 = item_sparkle(0, 0.0f, 100, 200, 10, 50);
    EXPECT_FLOAT_EQ(s0.x, 100.0f);
    EXPECT_FLOAT_EQ(s0.y, 200.0f);
    EXPECT_FLOAT_EQ(s0.alpha, 0.0f);
    const std::vector<uint8_t> disc = glow_disc_pixels();
    ASSERT_EQ(disc.size(), 128u * 128 * 4);
    // Four bytes per pixel, alpha last: this is the alpha of column 64 in row 64, and disc[3]
    // below is that of the first pixel.
    EXPECT_EQ(disc[(64 * 128 + 64) * 4 + 3], 254) << "the centre is nearly opaque";
    EXPECT_EQ(disc[3], 0) << "the corner lies outside the disc";
}

TEST(GroundItems, NearestOriginWithinThreeCells)
{
    const std::vector<VanishMark> marks = {{10, 10, 0}, {12, 10, 0}, {8, 10, 0}, {11, 13, 0}};
    DropOrigin o;
    ASSERT_TRUE(nearest_drop_origin(marks, 10, 10, o));
    EXPECT_EQ(o.x, 10);
    // From (10, 12) the mark (11, 13) is at squared distance 1 + 1 = 2, while (10, 10) is at 4, so
    // the later entry wins.
    ASSERT_TRUE(nearest_drop_origin(marks, 10.0f, 12.0f, o));
    EXPECT_EQ(o.y, 13) << "squared distance 2";
    ASSERT_TRUE(nearest_drop_origin(marks, 10.0f, 10.5f, o));
    EXPECT_EQ(o.x, 10);
    ASSERT_TRUE(nearest_drop_origin({{12, 10, 0}, {8, 10, 0}}, 10, 10, o));
    EXPECT_EQ(o.x, 12) << "the earliest wins ties";
    // The closest mark is again (11, 13), at squared distance 1 + 9 = 10, which exceeds the 9 of
    // three cells.
    EXPECT_FALSE(nearest_drop_origin(marks, 10, 16, o)) << "three cells away is too far";
}

} // namespace
