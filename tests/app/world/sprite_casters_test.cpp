// Sprite shadow casters and reflection records without GL: layer records, the foot lift,
// the action and frame an entity casts with, who casts at all, the own character's casters,
// the collection's shadow threshold, and the reflection collectors.
#include "app/world/sprite_casters.h"

#include "app/world/world_passes.h"
#include "appearance/entity_sprite.h"
#include "appearance/player_paths.h"
#include "sample_world.h"

#include "support/kesh_net_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <set>

namespace {

// Runs the CPU side of sprite shadows and water reflections on hand-built sprite sheets and
// compares the collected records with worked values. The first tests call the small functions
// directly: layers to records, foot lift, and the choice of action and frame. The later ones fill
// a Game with a scene and run the per-frame collectors, which read the network client's entities,
// the own sprite set and the sheet caches, and rebuild the lists in sprite_lists. Texture ids
// carry the source, action and frame, so a wrong choice shows up as a wrong id. The collectors
// need a client in the IN_GAME state before they gather anything.
constexpr float K = ACT_PIXEL_WORLD;
// Absolute tolerance for positions, sizes and alphas that go through float scaling by K; a plain
// equality check would fail on rounding.
constexpr float EPS = 1e-4f;

// Scale, mirror and alpha keep the defaults of ActLayer. The tests count on that: a layer made
// here is expected to cast with alpha 1 and without any scaling.
ActLayer layer(int32_t sprite, int32_t x = 0, int32_t y = 0)
{
    ActLayer l;
    l.sprite_index = sprite;
    l.x = x;
    l.y = y;
    return l;
}

ActFrame frame_of(std::vector<ActLayer> layers, std::vector<ActAnchor> anchors = {})
{
    ActFrame f;
    f.layers = std::move(layers);
    f.anchors = std::move(anchors);
    return f;
}

// A sheet whose action a has `frames` frames; frame f's single layer shows texture
// 100 * a + f + 1 (so a record's texture tells which action and frame were chosen).
struct Sheet {
    Action act;
    std::vector<SpriteTex> textures;
};
// The textures are numbered straight through all actions, while the id restarts at each action. In
// sheet(2, 6), frame 2 of action 1 uses texture index 8 and has id 103. The id stays unambiguous
// only up to 100 frames per action.
Sheet sheet(int actions, int frames, float delay = 100.0f)
{
    Sheet s;
    for (int a = 0; a < actions; ++a) {
        ActAction action;
        action.delay = delay;
        for (int f = 0; f < frames; ++f) {
            // The layer takes the current size of the texture list as its index, so it must be
            // made before the push below; after it, each layer would point one texture too far.
            action.frames.push_back(frame_of({layer(static_cast<int32_t>(s.textures.size()))}));
            // The + 1 keeps the first id off 0, which the collectors treat as no texture. The last
            // value moves the sprite's foot: a body 40 high with 0.25 stands (0.5 - 0.25) * 40 =
            // 10 pixels above its foot point.
            s.textures.push_back({static_cast<uint32_t>(100 * a + f + 1), 20, 40, 0.25f});
        }
        s.act.actions.push_back(action);
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// Layer records and the foot lift
// ---------------------------------------------------------------------------------------------

TEST(SpriteCasters, BodyLayersStandCentredOnTheFootPointAndBadLayersAreSkipped)
{
    ActLayer good = layer(0, 12, -30); // offsets are not used by body casters
    // The negative scale must give a positive width, 40 * 1.5 pixels, and must leave the mirror
    // flag as it was set.
    good.scale_x = -1.5f;
    good.scale_y = 2.0f;
    good.mirror = true;
    good.a = 0.5f;
    const std::vector<SpriteTex> textures = {{7, 40, 80, 0.1f}, {0, 40, 80, 0}, {9, 40, 0, 0}};
    // Only the first layer is usable. The others fail one check each, in the order -1 (negative),
    // 3 (past the three textures), 1 (texture 0) and 2 (height 0).
    const ActFrame frame = frame_of({good, layer(-1), layer(3), layer(1), layer(2)});
    std::vector<SpriteShadowCasterRecord> out;
    const float P[3] = {10, 2, -5};
    add_body_caster(out, frame, textures, P, 0.8f);
    ASSERT_EQ(out.size(), 1u) << "negative index, index past the textures, texture 0 and height 0 cast nothing";
    const SpriteShadowCasterRecord& r = out[0];
    EXPECT_EQ(r.texture, 7u);
    EXPECT_NEAR(r.w, 40 * 1.5f * K, EPS);
    EXPECT_NEAR(r.h, 80 * 2.0f * K, EPS);
    EXPECT_NEAR(r.x, 10, EPS);
    EXPECT_NEAR(r.z, -5, EPS);
    // The factor 0.4 is 0.5 minus the texture's own 0.1, and it applies to the scaled height, so a
    // taller scale also raises the centre.
    EXPECT_NEAR(r.y, 2 + 0.4f * r.h, EPS);
    EXPECT_EQ(r.mirror, 1);
    // Layer alpha times the caller's alpha: 0.5 * 0.8.
    EXPECT_NEAR(r.alpha, 0.4f, EPS);
    // Pins the record's size, so that a new field or added padding is noticed here.
    EXPECT_EQ(sizeof(SpriteShadowCasterRecord), 32u);
}

TEST(SpriteCasters, LayerCastersFollowTheBodyFrameAndTheAnchorCorrection)
{
    // Six frames make m = 6 / 3 = 2 frames for each of the three head directions. Standing,
    // direction 1 starts at frame 2; walking, body frame 8 gives 8 mod 6 = 2 as well, so both
    // cases reach the one frame that is prepared below.
    Sheet s = sheet(2, 6);
    s.act.actions[1].frames[2].layers[0].y = -20;
    // The correction is the body's anchor minus the layer's own, 10 - 4 = 6. With the layer at -20
    // that makes -14 pixels, and since layer offsets grow downward the record ends 14 pixels above
    // the foot point. The other frames have no anchor, so their cases expect no shift although a
    // body anchor is passed.
    s.act.actions[1].frames[2].anchors = {{0, 4}};
    const float P[3] = {1, 3, -1};
    struct Case {
        const char* what;
        int action, head_dir;
        bool walking;
        int body_frame;
        uint32_t texture;
        float y;
    };
    // clang-format off
    const Case cases[] = {
        {"walking: body frame mod count", 1, 2, true,  8, 103, 3 + 14 * K}, // dy = 10 - 4
        {"standing: head direction third", 1, 1, false, 0, 103, 3 + 14 * K}, // m = 2
        {"head direction past the end",    1, 9, false, 0, 106, 3},
        {"action past the count: action 0", 5, 0, false, 0, 1,   3},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::vector<SpriteShadowCasterRecord> out;
        add_layer_casters(out, s.act, s.textures, c.action, c.head_dir, c.walking, c.body_frame, 10.0f, P);
        // Head direction 9 would start at frame 18. It is held at the last frame, 5, which shows
        // texture 106; a wrap by the frame count would give 101 instead.
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_EQ(out[0].texture, c.texture) << c.what;
        EXPECT_NEAR(out[0].y, c.y, EPS) << c.what;
        EXPECT_NEAR(out[0].alpha, 1.0f, EPS) << c.what;
    }
}

TEST(SpriteCasters, FootLiftMovesTowardTheEyeByTheHeightOverTheLiftDivisor)
{
    const std::vector<SpriteTex> textures = {{5, 20, 100, 0.2f}};
    const ActFrame frame = frame_of({layer(0, 0, -10)});
    // The texture's 0.2 leaves 0.5 - 0.2 = 0.3 of its 100 pixels, and the layer's offset of -10 is
    // added: 20 pixels. Unlike the body caster's position, the lift does use the layer's y offset.
    const float L = (0.3f * 100 - 10) * K; // lift under a camera looking straight down
    struct Case {
        const char* what;
        float pitch;
        float eye_dx, eye_dz;
        float want_dx, want_dz;
    };
    // Negative pitch looks down, so minus a quarter of a full circle is the steepest view.
    const float down = -std::numbers::pi_v<float> / 2;
    // clang-format off
    const Case cases[] = {
        {"straight down: q = 1",           down,    3, 4, 0.6f * L,       0.8f * L},
        {"near the horizon: q = 0.05",     -0.01f,  3, 4, 0.6f * L * 20,  0.8f * L * 20},
        {"eye right above: no move",       down,    0, 0, 0,              0},
    };
    // clang-format on
    for (const Case& c : cases) {
        Camera cam;
        cam.pitch = c.pitch;
        // The divisor is taken from caster_clock and not written by hand, so the step from camera
        // pitch to lift_q is tested along with the lift.
        const CasterClock clock = caster_clock(cam, 0, 0);
        // The foot point starts at x = z = 0, so these are also the horizontal offsets to the eye.
        // The offset (3, 4) has length 5 and gives the direction (0.6, 0.8). With an offset of (0,
        // 0) there is no direction to normalise, and the point must stay where it is.
        const float eye[3] = {c.eye_dx, 50, c.eye_dz};
        float P[3] = {0, 1, 0};
        foot_lift(P, frame, textures, eye, clock.lift_q);
        // The looser tolerance allows for the near-horizon case, where dividing by 0.05 makes the
        // lift, and with it the rounding error, 20 times larger.
        EXPECT_NEAR(P[0], c.want_dx, 1e-3f) << c.what;
        EXPECT_NEAR(P[2], c.want_dz, 1e-3f) << c.what;
        EXPECT_FLOAT_EQ(P[1], 1.0f) << c.what;
    }
    // No usable first layer: no lift.
    float P[3] = {0, 0, 0};
    const float eye[3] = {3, 50, 4};
    // Index 4 lies past the single texture, so there is no height to derive a lift from.
    foot_lift(P, frame_of({layer(4)}), textures, eye, 1.0f);
    EXPECT_FLOAT_EQ(P[0], 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Entities
// ---------------------------------------------------------------------------------------------

TEST(SpriteCasters, EntityActionFrameAndDeathFade)
{
    // With eight directions the action is group * 8 + direction. The groups run idle 0, walking 1,
    // attacking 2, hurt 3, dying 4, so direction 3 gives 3, 11, 19, 27 and 35. With one direction
    // per group the action is the group number itself, whatever the direction.
    const Sheet big = sheet(40, 4);  // 8 directions per group
    const Sheet small = sheet(5, 4); // 1 direction per group
    const Sheet mid = sheet(16, 4);  // 8 directions, two groups
    Sheet empty_walk = sheet(16, 4);
    // Action 11 is walking in direction 3. The pick must then report action -1, so that nothing is
    // cast, and not fall back to another action.
    empty_walk.act.actions[11].frames.clear();
    struct Case {
        const char* what;
        const Sheet* s;
        EntityPose pose;
        // Two clocks are in play: walking, attacking and hurt frames follow ticks, while the death
        // fade follows steady. The dying cases therefore pass 0 for ticks.
        uint32_t ticks, steady;
        int action, frame;
        float alpha;
    };
    auto pose = [](uint8_t dir) {
        EntityPose p;
        p.dir8 = dir;
        return p;
    };
    EntityPose walking = pose(3);
    walking.moving = true;
    // Half speed doubles the sheet's delay of 100 ms to 200 ms: at tick 1250 that is step 6, and 6
    // mod 4 = frame 2.
    walking.walk_speed = 300;
    EntityPose attacking = pose(3);
    // The frame counts from the start of the attack: 1250 - 1000 = 250 ms at 100 ms each is frame
    // 2.
    attacking.attack_start = 1000, attacking.attack_end = 1400, attacking.attack_duration = 400;
    EntityPose hurt = pose(3);
    // The end is exclusive. At tick 1500 the entity is idle again, with frame 15 mod 4 = 3.
    hurt.hurt_start = 1000, hurt.hurt_end = 1500;
    EntityPose dying = pose(3);
    // Without a delay of its own the fade starts 800 ms after death and lasts 400 ms. At 5900 it
    // is 100 ms in, so alpha is 0.75; at 6300 it is over and alpha is 0. The animation does not
    // loop meanwhile but holds its last frame, 3.
    dying.dying = true, dying.died_at = 5000;
    EntityPose dying_late = dying;
    // Moves the start of the fade to 1000 ms after death, so 6100 is again 100 ms into it.
    dying_late.fade_delay = 1000;
    // clang-format off
    const Case cases[] = {
        {"idle",                    &big,        pose(3),    1250, 0,    3,  0, 1},   // (1250 / 100) mod 4
        {"walking, half speed",     &big,        walking,    1250, 0,    11, 2, 1},   // delay 200
        {"attacking",               &big,        attacking,  1250, 0,    19, 2, 1},   // 400 / 4 per frame
        {"hurt",                    &big,        hurt,       1250, 0,    27, 2, 1},
        {"hurt window over",        &big,        hurt,       1500, 0,    3,  3, 1},
        {"dying, before the fade",  &big,        dying,      0,    5700, 35, 3, 1},
        {"dying, fading",           &big,        dying,      0,    5900, 35, 3, 0.75f}, // 100 ms into 400
        {"dead past fade + 400",    &big,        dying,      0,    6300, 35, 3, 0},
        {"own fade delay",          &big,        dying_late, 0,    6100, 35, 3, 0.75f},
        {"one direction per group", &small,      walking,    0,    0,    1,  0, 1},
        {"attack, one direction",   &small,      attacking,  1250, 0,    2,  2, 1},
        {"attack past the count",   &mid,        attacking,  1250, 0,    3,  2, 1},   // 19 >= 16: b mod n
        {"action without frames",   &empty_walk, walking,    0,    0,    -1, 0, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        const CasterPick p = pick_entity_caster(c.s->act, c.pose, c.ticks, c.steady);
        EXPECT_EQ(p.action, c.action) << c.what;
        // With action -1 there is no frame to speak of, so only the action and the alpha are
        // checked.
        if (c.action >= 0) {
            EXPECT_EQ(p.frame, c.frame) << c.what;
        }
        EXPECT_NEAR(p.alpha, c.alpha, EPS) << c.what;
    }
}

TEST(SpriteCasters, OnlyMonstersNpcsAndObjectsCast)
{
    struct Case {
        uint32_t id;
        uint8_t type;
        int16_t job;
        bool casts;
    };
    // clang-format off
    const Case cases[] = {
        {1, 5, 1002, true},  // monster
        {2, 1, 50,   true},  // NPC
        {3, 0, 1002, false}, // another player character
        {4, 2, 501,  false}, // ground item
        {5, 3, 1002, false},
        {6, 4, 1002, false},
        {7, 6, 45,   false}, // warp portal
        {9, 5, 1002, false}, // the own character
    };
    // clang-format on
    for (const Case& c : cases) {
        Entity e;
        e.id = c.id;
        e.type = c.type;
        e.job = c.job;
        // Id 9 is passed as the own character. Its type and job would cast, but its casters are
        // added separately by add_own_casters, so letting it through here would cast its shadow
        // twice.
        EXPECT_EQ(entity_casts_shadow(e, 9), c.casts) << "id " << c.id << " type " << int(c.type);
    }
}

// ---------------------------------------------------------------------------------------------
// The own character
// ---------------------------------------------------------------------------------------------

TEST(SpriteCasters, OwnActionSitsOnlyWithASittingActionAndWalksOnlyWithWalkingActions)
{
    // Sitting uses 16 + direction and needs 24 actions; walking uses 8 + direction and needs 16.
    // With fewer, the standing action, the direction alone, is used. The camera octant is added to
    // the direction first and the sum wraps at 8, so direction 2 with octant 1 walks with 8 + 3 =
    // 11.
    struct Case {
        int n;
        uint8_t dir;
        int octant;
        bool sitting, walking;
        int action;
    };
    // clang-format off
    const Case cases[] = {
        {104, 2, 0, true,  false, 18}, // sitting frame
        {23,  2, 0, true,  false, 2},  // 16..23 actions: the standing frame
        {16,  2, 1, false, true,  11}, // walking, camera octant added
        {15,  2, 0, false, true,  2},
        {104, 7, 3, false, false, 2},  // (7 + 3) & 7
        {3,   5, 0, false, false, 0},  // out of range: action 0
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(own_caster_action(c.n, c.dir, c.octant, c.sitting, c.walking), c.action)
            << c.n << " actions, dir " << int(c.dir);
}

TEST(SpriteCasters, OwnCharacterCastsBodyHeadAndLoadedHeadgearAtItsCell)
{
    Altitude grid;
    grid.width = 8;
    grid.height = 8;
    grid.cells.resize(64);
    // Cells are stored row by row, so cell (4, 6) is index 6 * 8 + 4. All its heights are equal,
    // which makes the cell flat, and they are negative because heights grow downward.
    for (float& h : grid.cells[6 * 8 + 4].heights)
        h = -2.0f; // the cell stands 2 units up
    const Sheet body = sheet(24, 3);
    const Sheet head = sheet(24, 3);
    HatSprite hat;
    hat.act = head.act;
    hat.frames = head.textures;
    hat.loaded = true;
    // Same sheet, but not loaded. Worn as the garment, it must be left out even though its frames
    // are usable.
    HatSprite unloaded = hat;
    unloaded.loaded = false;

    OwnCasterView own;
    own.pos_x = 4, own.pos_y = 6;
    own.body_dir = 1;
    own.head_dir = 2;
    own.body_act = &body.act;
    own.body_textures = &body.textures;
    own.head_act = &head.act;
    own.head_textures = &head.textures;
    own.garment = &unloaded;
    own.hats[0] = &hat;
    CasterClock clock;
    // The eye stands over the centre of cell (4, 6), which is x = 4.5 and z = -6.5. With no
    // horizontal distance foot_lift moves nothing, and the positions below can be compared
    // directly.
    clock.eye[0] = 4.5f, clock.eye[1] = 100, clock.eye[2] = -6.5f; // right above: no lift
    std::vector<SpriteShadowCasterRecord> out;
    add_own_casters(out, own, clock, &grid);
    ASSERT_EQ(out.size(), 3u) << "body, head and the one loaded headgear";
    EXPECT_EQ(out[0].texture, 100u * 1 + 2 + 1) << "standing: action 1, frame = head direction";
    EXPECT_NEAR(out[0].x, 4.5f, EPS);
    EXPECT_NEAR(out[0].z, -6.5f, EPS);
    EXPECT_NEAR(out[0].y, 2 + 0.25f * 40 * K, EPS);
    EXPECT_EQ(out[1].texture, 100u * 1 + 2 + 1) << "head: frame 2 of 3 (m = 1)";
    // Head and headgear are placed by their layer offset alone, here 0, and so sit at the cell's
    // height; the share of the sprite height that raises the body is not applied to them.
    EXPECT_NEAR(out[1].y, 2.0f, EPS);

    own.walking = true;
    clock.ticks = 250; // frame (250 / 100) mod 3 = 2 of walking action 8 + 1
    out.clear();
    add_own_casters(out, own, clock, &grid);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].texture, 100u * 9 + 2 + 1);

    // The body is the condition for the whole set: without its textures the head and the loaded
    // headgear are dropped too.
    own.body_textures = nullptr;
    out.clear();
    add_own_casters(out, own, clock, &grid);
    EXPECT_TRUE(out.empty()) << "no body textures, no casters";
}

TEST(SpriteCasters, NothingIsCollectedAtOrBelowTheShadowThreshold)
{
    auto g = std::make_unique<Game>();
    const Sheet body = sheet(8, 1);
    OwnCasterView own;
    own.body_act = &body.act;
    own.body_textures = &body.textures;
    // Shows that the list is emptied even when the collector then stops early; otherwise old
    // shadows would stay on screen.
    g->sprite_lists.sprite_shadow_casters.push_back({}); // last frame's list

    collect_sprite_casters(*g, 0.5f, &own, nullptr);
    EXPECT_TRUE(g->sprite_lists.sprite_shadow_casters.empty()) << "no network client in game";
    g->net = std::make_unique<KeshNet>();
    KeshNetProbe::set_state(*g->net, IN_GAME);
    // The threshold is exclusive: exactly 0.01 still collects nothing, while 0.011 below collects
    // the body.
    collect_sprite_casters(*g, 0.01f, &own, nullptr);
    EXPECT_TRUE(g->sprite_lists.sprite_shadow_casters.empty());
    collect_sprite_casters(*g, 0.011f, &own, nullptr);
    EXPECT_EQ(g->sprite_lists.sprite_shadow_casters.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Reflection frames
// ---------------------------------------------------------------------------------------------

TEST(ReflectionFrames, CollectorsTakeUsableLayersWithTheirOffsetsAndAnchorCorrection)
{
    ActLayer a = layer(0, 5, -7);
    a.scale_x = 1.5f;
    a.mirror = true;
    const std::vector<SpriteTex> textures = {{11, 30, 60, 0}, {0, 30, 60, 0}};
    const float P[3] = {2, 1, -3};
    std::vector<ReflSpr> out;
    // The last two arguments are a shift in pixels added to the layer's offsets: 5 + 1 = 6 and -7
    // + 2 = -5. Of the other layers, 1 has texture 0, -2 is negative and 2 lies past the two
    // textures.
    collect_refl_frame(out, frame_of({a, layer(1), layer(-2), layer(2)}), textures, P, 1, 2);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].texture, 11u);
    // The size stays unscaled and the scale travels in its own field, unlike in shadow records,
    // where the width is already multiplied. The offsets also stay in pixels.
    EXPECT_FLOAT_EQ(out[0].width, 30);
    EXPECT_FLOAT_EQ(out[0].height, 60);
    EXPECT_FLOAT_EQ(out[0].scale_x, 1.5f);
    EXPECT_FLOAT_EQ(out[0].offset_x, 6);
    EXPECT_FLOAT_EQ(out[0].offset_y, -5);
    EXPECT_EQ(out[0].mirror, 1);
    EXPECT_FLOAT_EQ(out[0].z, -3);

    Sheet s = sheet(2, 3);
    s.act.actions[1].frames[1].anchors = {{3, 4}};
    // Reference anchor minus the frame's own: 10 - 3 = 7 and 20 - 4 = 16. Without a reference, as
    // in the call with nullptr below, no correction is made.
    const ActAnchor ref{10, 20};
    out.clear();
    collect_refl_action(out, s.act, s.textures, 1, 1, false, 0, &ref, P); // frame 1 (m = 1)
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].texture, 102u);
    EXPECT_FLOAT_EQ(out[0].offset_x, 7);
    EXPECT_FLOAT_EQ(out[0].offset_y, 16);
    out.clear();
    collect_refl_action(out, s.act, s.textures, 7, 0, true, 5, nullptr, P); // action 0, frame 5 mod 3
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].texture, 3u);
    EXPECT_FLOAT_EQ(out[0].offset_y, 0);

    HatSprite hat;
    hat.act = s.act;
    hat.frames = s.textures;
    out.clear();
    collect_refl_hat(out, hat, 1, 0, false, 0, &ref, P);
    EXPECT_EQ(out.size(), 1u);

    CachedSprite cached;
    cached.act = s.act;
    cached.frames = s.textures;
    out.clear();
    // A null sprite and one not yet loaded are both accepted and add nothing, so callers can pass
    // on a failed lookup as it is.
    collect_refl_cached(out, nullptr, 0, 0, false, 0, nullptr, P);
    collect_refl_cached(out, &cached, 0, 0, false, 0, nullptr, P); // not loaded
    EXPECT_TRUE(out.empty());
    cached.loaded = true;
    collect_refl_cached(out, &cached, 0, 0, false, 0, nullptr, P);
    EXPECT_EQ(out.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// The game's sources: what the sun shadow pass and the water reflection really collect
// ---------------------------------------------------------------------------------------------

// A sheet whose textures all lie at base + the sheet's own numbering, so each source's
// records can be told apart.
Sheet sheet_at(uint32_t base, int actions, int frames)
{
    Sheet s = sheet(actions, frames);
    for (SpriteTex& t : s.textures)
        t.texture += base;
    return s;
}

// The bases lie 100000 apart, and by_source counts in windows of that width. The largest sheet in
// the scene, 104 actions of 2 frames, reaches only base + 10302, so the sources cannot overlap.
constexpr uint32_t OWN_BODY = 100000, OWN_HEAD = 200000, OWN_HAT = 300000, MONSTER = 400000, NPC = 500000,
                   PLAYER = 600000, PLAYER_BODY = 700000, PLAYER_PAINTED = 800000, PLAYER_HEAD = 900000,
                   PLAYER_HAT = 1000000;

CachedSprite cached_sheet(Sheet s)
{
    CachedSprite c;
    c.act = std::move(s.act);
    c.frames = std::move(s.textures);
    c.loaded = true;
    return c;
}

// The sample world's scene: the own character (body, head, a top headgear) in its sprite
// set, three monsters, an NPC, another player (body with a palette of its own, head and a
// top headgear) and a warp portal, the monster and NPC sheets in the entity pass's cache
// and the other player's sheets behind its loaders.
struct SampleScene {
    std::unique_ptr<Game> g = std::make_unique<Game>();
    CachedSprite player_body = cached_sheet(sheet_at(PLAYER_BODY, 104, 2));
    CachedSprite player_painted = cached_sheet(sheet_at(PLAYER_PAINTED, 104, 2));
    CachedSprite player_head = cached_sheet(sheet_at(PLAYER_HEAD, 104, 2));
    CachedSprite player_hat = cached_sheet(sheet_at(PLAYER_HAT, 104, 2));

    SampleScene()
    {
        g->net = std::make_unique<KeshNet>();
        KeshNetProbe::set_state(*g->net, IN_GAME);
        KeshNet& net = *g->net;
        // Must match the id of the own character's entity below; this is how the collectors keep
        // it out of the entity path and take it from the own sprite set.
        net.character_.entity_id = 2000001;
        g->walking.sp_x = 20, g->walking.sp_y = 20;
        g->map.sprite_renderer_ready = 1;
        PlayerSpriteSet& set = g->own_sprites;
        // With 104 actions the sheets include the sitting ones, 16 to 23.
        Sheet body = sheet_at(OWN_BODY, 104, 2), head = sheet_at(OWN_HEAD, 104, 2), hat = sheet_at(OWN_HAT, 104, 2);
        set.body_action = body.act;
        set.body_frames = body.textures;
        set.head_action = head.act;
        set.head_frames = head.textures;
        set.head_loaded = 1;
        set.hat_top.act = hat.act;
        set.hat_top.frames = hat.textures;
        set.hat_top.loaded = true;
        // The own set has a ready flag of its own besides the map's. The shadow test clears only
        // the map's flag and expects that to be enough to hide the own character.
        set.sprite_renderer_ready = 1;
        add_sheet(1001, sheet_at(MONSTER, 40, 2));
        add_sheet(47, sheet_at(NPC, 8, 1));
        add_sheet(1002, sheet_at(PLAYER, 40, 2)); // the other player's class, were it a monster
        PlayerLookSource& looks = g->entity_looks.targets.looks;
        // The loaders capture this and return pointers to members, so a scene has to stay where it
        // was built; moved elsewhere, the lambdas would still refer to the old object. The sheet
        // returned depends on whether a palette is passed, which shows in the texture id.
        looks.body = [this](const std::string& path, const Entity::Palette* palette) -> const CachedSprite* {
            return path.empty() ? nullptr : palette ? &player_painted : &player_body;
        };
        looks.head = [this](const std::string& path, const std::string&, const Entity::Palette*,
                            uint16_t) -> const CachedSprite* { return path.empty() ? nullptr : &player_head; };
        looks.cached = [this](const std::string& path) -> const CachedSprite* {
            if (path.empty())
                return nullptr;
            // The path of the plain body, for job 1002 and sex 1, gives the unpainted sheet, just
            // as the body loader does without a palette. Other paths that are not empty give the
            // headgear sheet.
            return path == player_body_path(1002, 1) ? &player_body : &player_hat;
        };
        // clang-format off
        struct { uint32_t id; uint8_t type; int16_t job; uint16_t x, y; } entities[] = {
            {2000001,   0, 0,    20, 20}, // the own character
            {110000001, 5, 1001, 14, 12},
            {110000002, 5, 1001, 11, 15},
            {110000003, 5, 1001, 7,  32},
            {110000100, 6, 47,   23, 21},
            {2000002,   0, 1002, 18, 18}, // another player character
            {110000200, 6, 45,   30, 30}, // a warp portal
        };
        // clang-format on
        for (const auto& d : entities) {
            Entity e;
            e.id = d.id;
            e.type = d.type;
            e.job = d.job;
            e.x = d.x;
            e.y = d.y;
            net.world_.entities[e.id] = e;
        }
        // A reference into the map, taken after the loop has stored its copies, so these settings
        // reach the entity the collectors read.
        Entity& other = net.world_.entities[2000002];
        other.sex = 1;
        other.body_pal_set = 1; // its body recoloured in the entity pass
        other.head_top = sample_world::GOGGLES_VIEW;
    }
    // The cache is keyed by job and owns its sheets; a second sheet for the same job would replace
    // the first.
    void add_sheet(int job, Sheet s)
    {
        auto sprite = std::make_unique<EntitySprite>();
        sprite->act = std::move(s.act);
        sprite->frames = std::move(s.textures);
        sprite->loaded = true;
        g->entity_looks.entity_sprites.sprites[job] = std::move(sprite);
    }
};

// How many records show a texture of each source.
template <typename Record> std::vector<size_t> by_source(const std::vector<Record>& records)
{
    const uint32_t bases[] = {OWN_BODY, OWN_HEAD,    OWN_HAT,        MONSTER,     NPC,
                              PLAYER,   PLAYER_BODY, PLAYER_PAINTED, PLAYER_HEAD, PLAYER_HAT};
    std::vector<size_t> n(std::size(bases), 0);
    for (const Record& r : records)
        for (size_t i = 0; i < std::size(bases); ++i)
            if (r.texture > bases[i] && r.texture < bases[i] + 100000)
                ++n[i];
    return n;
}

TEST(SpriteCasters, TheShadowPassCollectsTheOwnCharacterAndTheMonstersAndNpcsOfTheScene)
{
    SampleScene scene;
    Game& g = *scene.g;
    collect_game_sprite_casters(g, 0.5f);
    const std::vector<size_t> n = by_source(g.sprite_lists.sprite_shadow_casters);
    EXPECT_EQ(n[0], 1u) << "the own body";
    EXPECT_EQ(n[1], 1u) << "the own head";
    EXPECT_EQ(n[2], 1u) << "the own headgear";
    EXPECT_EQ(n[3], 3u) << "three monsters";
    EXPECT_EQ(n[4], 1u) << "the NPC";
    EXPECT_EQ(n[5], 0u) << "other player characters cast no sprite shadow";
    EXPECT_EQ(g.sprite_lists.sprite_shadow_casters.size(), 7u) << "nothing else (no warp portal)";

    // Without the world's sprite renderer the own sprite set is not shown: the entities still cast.
    g.map.sprite_renderer_ready = 0;
    // This second run also shows that the list is rebuilt: the four entity casters are counted
    // once, not added to the seven from before.
    collect_game_sprite_casters(g, 0.5f);
    const std::vector<size_t> m = by_source(g.sprite_lists.sprite_shadow_casters);
    EXPECT_EQ(m[0] + m[1] + m[2], 0u);
    EXPECT_EQ(m[3] + m[4], 4u);
}

TEST(ReflectionFrames, TheReflectionCollectsTheOwnCharacterAndTheMonstersAndNpcsOfTheScene)
{
    SampleScene scene;
    Game& g = *scene.g;
    g.sprite_lists.refl_sprites.push_back({}); // last frame's list
    collect_frame_reflections(g);
    const std::vector<size_t> n = by_source(g.sprite_lists.refl_sprites);
    EXPECT_EQ(n[0], 1u) << "the own body";
    EXPECT_EQ(n[1], 1u) << "the own head";
    EXPECT_EQ(n[2], 1u) << "the own headgear";
    EXPECT_EQ(n[3], 3u) << "three monsters";
    EXPECT_EQ(n[4], 1u) << "the NPC";
    EXPECT_EQ(n[5], 0u) << "the other player is not reflected as a monster of its class";
    EXPECT_EQ(n[6], 1u) << "the other player's body, without its palette";
    EXPECT_EQ(n[7], 0u) << "not the body the entity pass recolours";
    EXPECT_EQ(n[8], 1u) << "the other player's head";
    EXPECT_EQ(n[9], 1u) << "the other player's headgear";
    // A reference to the list itself, so after each later collection it shows the new contents.
    const std::vector<ReflSpr>& list = g.sprite_lists.refl_sprites;
    EXPECT_EQ(list.size(), 10u) << "rebuilt, not appended to";
    // The own body and the other player's reflect at their cells; the other player's body
    // comes before what it wears.
    const auto at = [&](uint32_t base) {
        // Searches anew on each call, because a rebuild of the list makes earlier iterators
        // invalid.
        return std::find_if(list.begin(), list.end(),
                            [&](const ReflSpr& r) { return r.texture > base && r.texture < base + 100000; });
    };
    ASSERT_NE(at(OWN_BODY), list.end());
    EXPECT_NEAR(at(OWN_BODY)->x, 20.5f, EPS);
    EXPECT_NEAR(at(OWN_BODY)->z, -20.5f, EPS);
    ASSERT_NE(at(PLAYER_BODY), list.end());
    EXPECT_NEAR(at(PLAYER_BODY)->x, 18.5f, EPS);
    EXPECT_NEAR(at(PLAYER_BODY)->z, -18.5f, EPS);
    // Both are iterators into one vector, so less-than means earlier in the list.
    EXPECT_LT(at(PLAYER_BODY), at(PLAYER_HEAD));
    EXPECT_LT(at(PLAYER_HEAD), at(PLAYER_HAT));

    // Sitting (state 2), it shows the sitting action of its direction; without the loaders no
    // other player is reflected.
    g.net->world_.entities[2000002].state = 2;
    collect_frame_reflections(g);
    ASSERT_NE(at(PLAYER_BODY), list.end());
    EXPECT_EQ(at(PLAYER_BODY)->texture, PLAYER_BODY + 100 * 16 + 1) << "action 16, the idle frame 0";
    const PlayerLookSource loaders = g.entity_looks.targets.looks;
    g.entity_looks.targets.looks = PlayerLookSource{};
    // Looks found earlier are kept here per entity. Without clearing them the other player would
    // still be reflected from the stored sheets, and the missing loaders would go unnoticed.
    g.entity_state.player_looks.clear();
    collect_frame_reflections(g);
    // The other player's body, head and headgear are gone: 10 - 3 = 7.
    EXPECT_EQ(list.size(), 7u);
    // Collected so before the loaders are bound (a map's first frames), the other player's
    // looks are not taken as missing: bound, its sheets are found, for the water as for the
    // entity pass, which shares what was looked up.
    g.entity_looks.targets.looks = loaders;
    collect_frame_reflections(g);
    EXPECT_EQ(list.size(), 10u);
    EXPECT_NE(g.entity_state.player_looks[2000002].body, nullptr) << "the entity pass would draw it";
}

TEST(ReflectionFrames, ACharacterShowsItsSittingWalkingOrStandingFrame)
{
    // A delay of 0 in the first sheet brings in the 150 ms default: tick 450 is step 3, which
    // wraps to frame 0, and tick 160 is frame 1. The second sheet's own 40 ms gives 90 / 40 =
    // frame 2. It has 16 actions, enough for walking but not for sitting, so there the standing
    // action is used.
    Sheet many = sheet(104, 3, 0.0f), few = sheet(16, 3, 40.0f), eight = sheet(8, 3), empty = sheet(8, 0);
    struct Case {
        const char* what;
        const Sheet* body;
        uint8_t dir;
        bool sitting, moving;
        // Used for standing and sitting, where ticks have no effect. It is held at the last frame,
        // so 9 in a sheet of 3 frames shows frame 2; walking frames wrap instead.
        int idle;
        uint32_t ticks;
        bool valid;
        int action, frame;
    };
    // clang-format off
    const Case cases[] = {
        {"standing: the idle frame",               &many,  3, false, false, 2,  999, true, 3,  2},
        {"standing: the idle frame held",          &many,  3, false, false, 9,  0,   true, 3,  2},
        {"walking: frames by time, 150 ms each",   &many,  5, false, true,  0,  450, true, 13, 0},
        {"walking: the next frame",                &many,  5, false, true,  0,  160, true, 13, 1},
        {"walking: the action's own delay",        &few,   5, false, true,  0,  90,  true, 13, 2},
        {"sitting",                                &many,  2, true,  false, 1,  0,   true, 18, 1},
        {"sitting without a sitting action",       &few,   2, true,  false, 1,  0,   true, 2,  1},
        {"an action past the sheet: action 0",     &eight, 5, false, true,  0,  250, true, 0,  2},
        {"no frames",                              &empty, 1, false, false, 0,  0,   false, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Walking in direction 5 is action 13. The sheet with 8 actions does not have it, and the
        // pick goes to action 0, not to the standing action 5 that own_caster_action would choose.
        const ReflPick p = reflection_player_pick(c.body->act, c.dir, c.sitting, c.moving, c.idle, c.ticks);
        EXPECT_EQ(p.valid, c.valid) << c.what;
        // Without a valid pick, action and frame carry no meaning and are not compared.
        if (!c.valid)
            continue;
        EXPECT_EQ(p.action, c.action) << c.what;
        EXPECT_EQ(p.frame, c.frame) << c.what;
    }
}

} // namespace
