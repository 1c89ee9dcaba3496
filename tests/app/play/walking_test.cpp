// Walking, chasing and targeting: turning, key steps, the chase's reach and goal, the ground
// pick, footsteps, bubbles, hotbar skills; and with a network client on a loopback pair, the
// requests a click on the ground or on a monster sends.
#include "app/game.h"
#include "app/input.h"
#include "app/phases.h"
#include "app/play/walking.h"
#include "app/startup.h"
#include "app/world/own_character.h"

#include "in_game_net.h"
#include "net/net_test_util.h"
#include "net/walk_path.h"
#include "render/camera.h"
#include "resources/altitude.h"
#include "support/gl_context.h"
#include "support/gui_harness.h"
#include "support/kesh_net_probe.h"
#include "support/log_capture.h"
#include "support/map_packets.h"
#include "support/temp_dir.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace walking;

TEST(Walking, FaceTowardACell)
{
    struct Case {
        int x, y;
        uint8_t own_body;
        uint8_t body, head;
    };
    // From (10, 10); 0 is south (decreasing y), 2 west, 4 north, 6 east.
    const Case cases[] = {
        {10, 5, 0, 0, 0},  {5, 10, 0, 2, 0}, {10, 15, 0, 4, 0},
        {15, 10, 0, 6, 0}, {8, 5, 0, 0, 1}, // between south and south-west: the head turns
        {8, 5, 1, 1, 2},                    // already facing the next direction: keep it, head the other way
        {12, 5, 3, 7, 0},                   // n = -1... an odd sector on the negative side
    };
    for (const Case& c : cases) {
        const Facing f = face_toward(10, 10, c.own_body, c.x, c.y);
        EXPECT_TRUE(f.send);
        if (c.x == 12) {
            // atan2(-2, 5) / (pi / 8) rounds to -1: the sector between 7 and 0.
            EXPECT_EQ(f.body, (f.head == 2) ? 0 : 7) << "(12,5)";
            continue;
        }
        EXPECT_EQ(f.body, c.body) << c.x << "," << c.y << " body " << int(c.own_body);
        EXPECT_EQ(f.head, c.head) << c.x << "," << c.y << " body " << int(c.own_body);
    }
    EXPECT_FALSE(face_toward(10, 10, 0, 10, 10).send) << "the own cell: nothing";
}

TEST(Walking, KeyStepsFollowTheCamera)
{
    struct Case {
        float yaw;
        int right, up, dx, dy;
    };
    const float half_pi = 1.5707964f;
    const Case cases[] = {
        {0, 0, 1, 0, 1}, {0, 0, -1, 0, -1},      {0, 1, 0, 1, 0},        {0, -1, 0, -1, 0},
        {0, 1, 1, 1, 1}, {half_pi, 0, 1, -1, 0}, {-half_pi, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        int dx = 9, dy = 9;
        wasd_step_dir(c.yaw, c.right, c.up, dx, dy);
        EXPECT_EQ(dx, c.dx) << c.yaw << " " << c.right << "," << c.up;
        EXPECT_EQ(dy, c.dy) << c.yaw << " " << c.right << "," << c.up;
        if (c.right || c.up) {
            EXPECT_EQ(DIR_DX[dir_of_step(dx, dy)], dx);
            EXPECT_EQ(DIR_DY[dir_of_step(dx, dy)], dy);
        }
    }
}

TEST(Walking, ChaseReachDistanceAndGoal)
{
    struct Dist {
        int dx, dy, want;
    };
    const Dist dists[] = {{1, 0, 0}, {1, 1, 1}, {2, 0, 1}, {0, 0, 0}, {3, 4, 4}};
    for (const Dist& d : dists)
        EXPECT_EQ(chase_distance(0, 0, d.dx, d.dy), d.want) << d.dx << "," << d.dy;
    EXPECT_EQ(chase_reach(CHASE_ATTACK, 0, 9), 1);
    EXPECT_EQ(chase_reach(CHASE_ATTACK, 3, 9), 3);
    EXPECT_EQ(chase_reach(CHASE_SKILL, 3, 9), 9);
    EXPECT_EQ(chase_reach(CHASE_PICKUP, 3, 9), 1);

    // Melee along a row: the goal is never an orthogonal neighbour; it stops two short.
    ChaseGoal g = chase_goal(CHASE_ATTACK, 0, 0, 5, 0, 1);
    EXPECT_EQ(g.x, 3);
    EXPECT_EQ(g.y, 0);
    EXPECT_FALSE(g.limited);
    // Twenty cells away: 14 cells along the way, marked limited.
    g = chase_goal(CHASE_ATTACK, 0, 0, 20, 0, 1);
    EXPECT_EQ(g.ideal_x, 18);
    EXPECT_EQ(g.x, 14);
    EXPECT_EQ(g.walk_distance, 18);
    EXPECT_TRUE(g.limited);
    // A pickup walks onto the item's cell.
    g = chase_goal(CHASE_PICKUP, 0, 0, 6, 2, 1);
    EXPECT_EQ(g.x, 6);
    EXPECT_EQ(g.y, 2);
    // The server's largest attack range with the target at the far end of the grid: the ring
    // search stays small (the unbounded one visits 4.3 billion offsets) and the walk heads
    // straight for the target, 14 cells at a time.
    g = chase_goal(CHASE_ATTACK, 0, 0, 60000, 0, INT16_MAX);
    EXPECT_EQ(g.ideal_x, 60000 - (MAX_RING_REACH + 1)); // ring distance trunc(65 - 0.0625) = 64
    EXPECT_EQ(g.ideal_y, 0);
    EXPECT_EQ(g.x, 14);
    EXPECT_EQ(g.y, 0);
    EXPECT_TRUE(g.limited);
}

TEST(Walking, FootstepsAndHotbarSkills)
{
    EXPECT_EQ(footstep_interval(150), 450u);
    EXPECT_EQ(footstep_interval(20), 80u);
    EXPECT_EQ(footstep_interval(300), 600u);
    EXPECT_EQ(footstep_interval(0), 80u);

    EXPECT_EQ(skill_use_of(0), SkillUse::SelfCast);
    EXPECT_EQ(skill_use_of(2 | 4), SkillUse::SelfCast);
    EXPECT_EQ(skill_use_of(2), SkillUse::GroundMode);
    EXPECT_EQ(skill_use_of(1), SkillUse::EntityMode);
    EXPECT_EQ(skill_use_of(0x10), SkillUse::EntityMode);
    EXPECT_EQ(skill_use_of(4), SkillUse::SelfCast);
}

TEST(Walking, ShakeAndSwayStayBounded)
{
    float x = 1, z = 1;
    shake_offset(50, 100, 200, x, z); // before the start counts as the start
    EXPECT_FLOAT_EQ(x, 0.0f);
    shake_offset(250, 100, 200, x, z);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(z, 0.0f);
    shake_offset(125, 100, 200, x, z);
    EXPECT_LE(std::fabs(x), 0.4f);
    float yaw = 1, pitch = 1;
    idle_sway(10.0f, 0.5f, 0.0f, yaw, pitch);
    EXPECT_EQ(yaw, 0.0f);
    idle_sway(10.0f, 1.0f, 1.0f, yaw, pitch);
    EXPECT_LE(std::fabs(yaw), 0.06f * 1.3f * 0.5f);
}

// A flat grid of walkable cells at height 0, with one raised block.
Altitude flat_grid(int w, int h)
{
    Altitude a;
    a.width = w;
    a.height = h;
    a.cells.resize(static_cast<size_t>(w * h));
    for (Altitude::Cell& c : a.cells)
        c.flags = 0x02;
    return a;
}

TEST(Walking, PickCellUnderTheScreenPoint)
{
    const Altitude a = flat_grid(20, 20);
    Camera cam;
    cam.target[0] = 10.5f;
    cam.target[2] = -7.5f;
    cam.distance = 60;
    cam.aspect = 1280.0f / 720.0f;
    int cx = -1, cy = -1;
    ASSERT_TRUE(pick_cell(cam, a, 640, 360, 1280, 720, cx, cy));
    EXPECT_EQ(cx, 10);
    EXPECT_EQ(cy, 7);
    // Up the screen is further north (larger y) with the camera at yaw 0.
    ASSERT_TRUE(pick_cell(cam, a, 640, 200, 1280, 720, cx, cy));
    EXPECT_GT(cy, 7);
    EXPECT_FALSE(pick_cell(cam, Altitude{}, 640, 360, 1280, 720, cx, cy)) << "no grid";
    cam.target[0] = 500; // looking far outside the grid
    EXPECT_FALSE(pick_cell(cam, a, 640, 360, 1280, 720, cx, cy));
}

// ---- with a network client on a loopback pair ----

class WalkingNet : public ::testing::Test {
  protected:
    void SetUp() override
    {
        g.net = std::make_unique<KeshNet>();
        app_test::enter_town(*g.net, pair);
        ASSERT_EQ(g.net->state(), IN_GAME);
        pair.take_sent_n(2 + 6 + 6);
        g.map.map_ready = 1;
        g.map.altitude = flat_grid(40, 40);
        g.frame.app_state = RENDERING;
        g.renderer.width = 1280;
        g.renderer.height = 720;
        g.map.camera.aspect = 1280.0f / 720.0f;
        g.map.camera.distance = 60;
        g.map.camera.target[0] = 10.5f;
        g.map.camera.target[2] = -10.5f;
        read_frame_clock(g.frame); // as the top of a frame does
    }
    void feed(const std::vector<uint8_t>& bytes) { app_test::feed(*g.net, bytes); }
    void add_monster(uint32_t id, uint16_t x, uint16_t y)
    {
        Entity m;
        m.id = id;
        m.type = 5;
        m.x = x;
        m.y = y;
        g.net->world_.entities[id] = m;
    }
    // A monster on cell (x, y) whose feet the frame drew at (ax, ay): its hit record.
    EntityHit monster_on_screen(uint32_t id, uint16_t x, uint16_t y, float ax, float ay)
    {
        add_monster(id, x, y);
        EntityHit hit;
        hit.id = id;
        hit.anchor_x = ax;
        hit.anchor_y = ay;
        hit.object_type = 5;
        return hit;
    }
    SDL_Event button(uint32_t type, int x, int y)
    {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        return e;
    }
    std::vector<uint8_t> walk_bytes(uint16_t x, uint16_t y)
    {
        std::vector<uint8_t> b = {0x63, 0x03, 0, 0, 0};
        pack_pos(x, y, b.data() + 2);
        return b;
    }
    test_support::GuiHarness gui; // the mouse goes to the world while the interface does not want it
    net_test::SocketPair pair;
    Game g;
};

TEST_F(WalkingNet, GroundClickWalksToTheCellUnderTheCursor)
{
    int cx = -1, cy = -1;
    ASSERT_TRUE(pick_cell(g.map.camera, g.map.altitude, 700, 300, 1280, 720, cx, cy));
    walking_mouse_event(g, button(SDL_MOUSEBUTTONDOWN, 700, 300));
    EXPECT_EQ(pair.take_sent_n(5), walk_bytes(static_cast<uint16_t>(cx), static_cast<uint16_t>(cy)));
    EXPECT_EQ(g.walking.frame.left_held, 1);
    walking_mouse_event(g, button(SDL_MOUSEBUTTONUP, 700, 300));
    EXPECT_EQ(g.walking.frame.left_held, 0);

    // On the own cell while standing: nothing.
    ASSERT_TRUE(pick_cell(g.map.camera, g.map.altitude, 640, 360, 1280, 720, cx, cy));
    g.net->walk_.pos_x = static_cast<uint16_t>(cx);
    g.net->walk_.pos_y = static_cast<uint16_t>(cy);
    walking_mouse_event(g, button(SDL_MOUSEBUTTONDOWN, 640, 360));
    EXPECT_TRUE(pair.take_sent(100).empty());
}

// The server's route request (0x08E2) to cell (x, y) of map.
std::vector<uint8_t> route_request(const std::string& map, uint16_t x, uint16_t y)
{
    std::vector<uint8_t> b(5 + 16 + 6, 0); // id, 3 bytes, the map's name in 16, (x, y), monster
    b[0] = 0xE2;
    b[1] = 0x08;
    std::copy_n(map.begin(), std::min<size_t>(map.size(), 16), b.begin() + 5);
    b[21] = static_cast<uint8_t>(x);
    b[22] = static_cast<uint8_t>(x >> 8);
    b[23] = static_cast<uint8_t>(y);
    b[24] = static_cast<uint8_t>(y >> 8);
    return b;
}

// A walk sounds its footsteps from the files beside the program, the first after its first
// 80 ms: on grass one of the three steps (by the tick), on a water cell the splash. The log
// says each file was heard.
TEST_F(WalkingNet, AWalkSoundsItsFootstepsFromBesideTheProgram)
{
    test_support::TempDir dir;
    for (const char* name : {"step_01", "step_02", "step_03", "water_01"}) {
        const std::filesystem::path path = dir / "assets/audio/step" / (std::string(name) + ".wav");
        std::filesystem::create_directories(path.parent_path());
        const std::vector<uint8_t> wav = placeholder_wav(800, 0.08f);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    }
    g.exe_folder = dir.path().string() + "/";
    audio::EngineConfig loopback;
    loopback.loopback = true;
    ASSERT_TRUE(g.sfx.init(loopback));
    test_support::LogCapture log;

    struct Case {
        const char* what;
        uint8_t flags; // of the cells walked
        const char* heard;
    };
    const Case cases[] = {{"on grass", 0x02, "assets/audio/step/step_0"},
                          {"on water", 0x02 | 0x04, "assets/audio/step/water_01.wav"}};
    for (const Case& c : cases) {
        for (int y = 10; y <= 13; ++y)
            g.map.altitude.cells[static_cast<size_t>(y * g.map.altitude.width + 10)].flags = c.flags;
        g.sfx.stop_all_oneshots();
        // A walk of three cells north from (10, 10) that starts this frame.
        OwnWalk& walk = g.net->walk_;
        walk.walking = true;
        walk.speed_ms = 150;
        walk.path = WalkPath{};
        const int16_t cells[] = {10, 10, 10, 11, 10, 12, 10, 13};
        std::copy(std::begin(cells), std::end(cells), walk.path.cells);
        walk.path.count = 8;
        walk.path.start_x = 10;
        walk.path.start_y = 10;
        walk.path.started_at = g.frame.frame_steady;
        g.walking.sp_x = g.walking.sp_y = 10;
        g.walking.frame.footsteps_were_walking = 0;
        walking_step(g);
        EXPECT_EQ(g.sfx.oneshot_count(), 0u) << c.what << ": not in the first 80 ms";
        g.frame.frame_ticks += 100;
        g.frame.frame_steady += std::chrono::milliseconds(100);
        walking_step(g);
        EXPECT_EQ(g.sfx.oneshot_count(), 1u) << c.what;
        EXPECT_TRUE(log.contains("[Sound] first play of " + g.exe_folder + c.heard)) << c.what << "\n" << log.text();
        walk.walking = false;
    }
}

TEST_F(WalkingNet, ARouteRequestThatFindsNoRouteTakesTheOldRoutesTrailAway)
{
    // One portal on the town leads to the field; no map leads to the cave.
    NaviLink link;
    link.map = "town01";
    link.id = 1;
    link.x = 30;
    link.y = 10;
    link.dest_map = "field01";
    g.data.navigation.graph.links[1] = link;
    g.data.navigation.graph.map_links["town01"] = {1};

    // A route to the field lays the trail from the player at (10, 10) to the portal.
    feed(route_request("field01", 5, 5));
    walking_after_poll(g);
    ASSERT_EQ(g.data.navigation.state, Navigation::CROSS_MAP);
    EXPECT_EQ(g.world.nav_trail.vertex_count, 21 * 6) << "a quad for each cell of (10,10)..(30,10)";

    // A route to the cave is refused: no guidance, and no trail of the last route.
    feed(route_request("cave01", 5, 5));
    walking_after_poll(g);
    EXPECT_EQ(g.data.navigation.state, Navigation::IDLE);
    EXPECT_EQ(g.world.nav_trail.vertex_count, 0);
    walking_after_poll(g);
    EXPECT_EQ(g.world.nav_trail.vertex_count, 0) << "nor on the next frame";
}

TEST_F(WalkingNet, APressOnARoomSignIsTheSignsAndDoesNotWalk)
{
    // The overhead pass drew a room sign around (700, 300) in the last frame.
    g.overhead.sign_boxes = {{660, 285, 760, 312}};
    walking_mouse_event(g, button(SDL_MOUSEBUTTONDOWN, 700, 300));
    EXPECT_TRUE(pair.take_sent(100).empty());
    EXPECT_EQ(g.walking.frame.left_held, 0);
    walking_mouse_event(g, button(SDL_MOUSEBUTTONUP, 700, 300));

    // Beside the sign the ground takes the press.
    int cx = -1, cy = -1;
    ASSERT_TRUE(pick_cell(g.map.camera, g.map.altitude, 700, 330, 1280, 720, cx, cy));
    walking_mouse_event(g, button(SDL_MOUSEBUTTONDOWN, 700, 330));
    EXPECT_EQ(pair.take_sent_n(5), walk_bytes(static_cast<uint16_t>(cx), static_cast<uint16_t>(cy)));
}

TEST_F(WalkingNet, AMonsterClickWalksFirstThenAttacksInReach)
{
    g.entity_state.entity_hits = {monster_on_screen(777, 20, 10, 900, 400)};
    walking_mouse_event(g, button(SDL_MOUSEBUTTONDOWN, 902, 398));
    EXPECT_EQ(g.walking.frame.chase_mode, CHASE_ATTACK);
    walking_step(g); // out of reach: walks to the nearest ring cell
    EXPECT_EQ(pair.take_sent_n(5), walk_bytes(18, 10));

    // In reach and standing: the attack goes out, and the chase ends.
    g.net->walk_.pos_x = 19;
    g.net->walk_.pos_y = 10;
    g.net->walk_.walking = false;
    walking_step(g);
    const std::vector<uint8_t> got = pair.take_sent_n(7);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0] | got[1] << 8, 0x0369);
    EXPECT_EQ(got[2] | got[3] << 8 | got[4] << 16 | got[5] << 24, 777);
    EXPECT_EQ(got[6], 7) << "continuous";
    EXPECT_EQ(g.walking.frame.chase_mode, CHASE_NONE);
}

TEST_F(WalkingNet, HotbarSelfCastAndCooldownRefusal)
{
    SkillEntry heal;
    heal.skill_id = 28;
    heal.level = 3;
    heal.target_type = 4; // self
    g.net->skills_.list = {heal};
    g.net->character_.entity_id = 2000001;
    g.settings.skill_slot_kind[0][0] = 1;
    g.settings.skill_slot[0][0] = 28;
    use_hotbar_slot(g, 0, 0);
    const std::vector<uint8_t> got = pair.take_sent_n(2);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0] | got[1] << 8, 0x083C) << "use skill on an id";
    pair.take_sent(100);
    g.net->skills_.cooldowns.push_back({28, g.frame.frame_ticks, 60000});
    const size_t lines = g.net->chat_.log.size();
    use_hotbar_slot(g, 0, 0);
    EXPECT_TRUE(pair.take_sent(100).empty());
    ASSERT_GT(g.net->chat_.log.size(), lines);
    EXPECT_EQ(g.net->chat_.log.back().text, "Skill is on cooldown.");
}

TEST_F(WalkingNet, AnOpenStylistKeepsThePlayerStandingUntilItCloses)
{
    int cx = -1, cy = -1;
    ASSERT_TRUE(pick_cell(g.map.camera, g.map.altitude, 700, 300, 1280, 720, cx, cy));
    g.settings.wasd_movement = 1;
    g.npc_ui.stylist.stylist_open = true;
    walking_mouse_event(g, button(SDL_MOUSEBUTTONDOWN, 700, 300));
    walking_mouse_event(g, button(SDL_MOUSEBUTTONUP, 700, 300));
    g.frame.key_d_held = 1;
    walking_key_down(g, SDLK_d);
    walking_step(g);
    EXPECT_TRUE(pair.take_sent(100).empty()) << "neither a click nor a held key walks";
    EXPECT_EQ(g.walking.frame.left_held, 0);

    // Closed again: the same click walks.
    g.frame.key_d_held = 0;
    g.npc_ui.stylist.stylist_open = false;
    walking_mouse_event(g, button(SDL_MOUSEBUTTONDOWN, 700, 300));
    EXPECT_EQ(pair.take_sent_n(5), walk_bytes(static_cast<uint16_t>(cx), static_cast<uint16_t>(cy)));
}

TEST_F(WalkingNet, AtZeroHpThePlayerDiesStopsAndNeitherWalksNorChasesUntilHpReturns)
{
    auto hp = [&](uint16_t param, int32_t value) { feed(fixtures::par_change_00b0(param, value).bytes()); };
    add_monster(777, 30, 10);
    g.net->own_.attack_target = 777;
    WalkingFrame& w = g.walking.frame;
    w.chase_mode = CHASE_ATTACK;
    w.chase_target_id = 777;
    w.left_held = 1;
    w.attack_press_target = 777;
    g.own.battle_stance_until = g.frame.frame_ticks + 60000;
    g.settings.wasd_movement = 1;
    hp(6, 500);
    hp(5, 0);
    in_game_events(g);
    EXPECT_EQ(g.frame.player_dead, 1);
    EXPECT_NE(g.frame.death_ticks, 0u);
    EXPECT_EQ(w.chase_mode, CHASE_NONE);
    EXPECT_EQ(w.left_held, 0);
    EXPECT_EQ(w.attack_press_target, 0u);
    EXPECT_EQ(g.net->own_.attack_target, 0u);
    EXPECT_EQ(g.own.battle_stance_until, 0u) << "the own action state is reset";

    // Dead: a ground click, a held key and a chase set afterwards send nothing.
    walking_mouse_event(g, button(SDL_MOUSEBUTTONDOWN, 700, 300));
    walking_mouse_event(g, button(SDL_MOUSEBUTTONUP, 700, 300));
    g.frame.key_d_held = 1;
    walking_key_down(g, SDLK_d);
    g.frame.key_d_held = 0;
    w.chase_mode = CHASE_ATTACK;
    w.chase_target_id = 777;
    walking_step(g);
    in_game_events(g);
    EXPECT_EQ(g.frame.player_dead, 1) << "once a death";
    EXPECT_TRUE(pair.take_sent(100).empty());

    // HP back: alive, and the same click walks.
    hp(5, 250);
    in_game_events(g);
    EXPECT_EQ(g.frame.player_dead, 0);
    EXPECT_EQ(g.frame.death_ticks, 0u);
    w.chase_mode = CHASE_NONE;
    int cx = -1, cy = -1;
    ASSERT_TRUE(pick_cell(g.map.camera, g.map.altitude, 700, 300, 1280, 720, cx, cy));
    walking_mouse_event(g, button(SDL_MOUSEBUTTONDOWN, 700, 300));
    EXPECT_EQ(pair.take_sent_n(5), walk_bytes(static_cast<uint16_t>(cx), static_cast<uint16_t>(cy)));
}

TEST_F(WalkingNet, EscapeLeavesAimingThenDropsTheChaseBeforeTheMenuOpens)
{
    WalkingFrame& w = g.walking.frame;
    struct Case {
        const char* what;
        uint8_t ground, entity;
        uint32_t chase;
        uint8_t ground_after, entity_after;
        uint32_t chase_after;
        bool menu;
    };
    // clang-format off
    const Case cases[] = {
        {"aiming at the ground: the aim and its ground chase end", 1, 0, CHASE_GROUND, 0, 0, CHASE_NONE, false},
        {"an attack chase outlives the ground aim",                1, 0, CHASE_ATTACK, 0, 0, CHASE_ATTACK, false},
        {"both aims: the ground one first",                        1, 1, CHASE_NONE,   0, 1, CHASE_NONE, false},
        {"aiming at an entity: the aim and its skill chase end",   0, 1, CHASE_SKILL,  0, 0, CHASE_NONE, false},
        {"a chase alone is dropped",                               0, 0, CHASE_PICKUP, 0, 0, CHASE_NONE, false},
        {"nothing going on: the game menu",                        0, 0, CHASE_NONE,   0, 0, CHASE_NONE, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        w.ground_target_mode = c.ground;
        w.entity_target_mode = c.entity;
        w.chase_mode = c.chase;
        w.chase_target_id = c.chase == CHASE_NONE || c.chase == CHASE_GROUND ? 0 : 777;
        g.hud.esc_menu.open = false;
        act_on_escape(g);
        EXPECT_EQ(w.ground_target_mode, c.ground_after) << c.what;
        EXPECT_EQ(w.entity_target_mode, c.entity_after) << c.what;
        EXPECT_EQ(w.chase_mode, c.chase_after) << c.what;
        EXPECT_EQ(g.hud.esc_menu.open, c.menu) << c.what;
    }
}

// ---- the frame's one-shot events and the camera's height ----

TEST_F(WalkingNet, TheFramesEventsDropRunOutCooldownsAndKeepTheOthersInOrder)
{
    const uint32_t now = g.frame.frame_ticks;
    g.net->skills_.cooldowns = {
        {1, now - 5000, 1000}, // ran out long ago
        {2, now, 60000},
        {3, now - 2000, 2000}, // runs out now
        {4, now, 30000},
    };
    in_game_events(g);
    EXPECT_EQ(g.net->skills_.cooldowns, (std::vector<SkillCooldown>{{2, now, 60000}, {4, now, 30000}}));
    EXPECT_TRUE(skill_on_cooldown(g, 2));
    EXPECT_FALSE(skill_on_cooldown(g, 1));
}

// The own cast holds every skill back until it ends; broken off by a blow (0x01B9), it holds
// nothing back any more, though its time has not run out.
TEST_F(WalkingNet, AnOwnCastHoldsSkillsBackUntilItEndsOrIsBrokenOff)
{
    g.net->character_.entity_id = 2000001;
    std::vector<uint8_t> cast = {0xFB, 0x07};
    cast.resize(25);
    const auto put32 = [&](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(cast, 2, 2000001);   // the caster
    put32(cast, 6, 110000001); // its target
    cast[14] = 83;             // the skill
    put32(cast, 20, 60000);    // a minute's cast
    feed(cast);
    ASSERT_TRUE(g.net->own_.casting);
    walking_after_poll(g);
    EXPECT_TRUE(skill_on_cooldown(g, 83));
    EXPECT_TRUE(skill_on_cooldown(g, 28)) << "every skill waits for the cast";

    std::vector<uint8_t> broken = {0xB9, 0x01, 0, 0, 0, 0};
    put32(broken, 2, 2000001);
    feed(broken);
    walking_after_poll(g);
    EXPECT_FALSE(skill_on_cooldown(g, 83));
    EXPECT_FALSE(skill_on_cooldown(g, 28));
}

TEST_F(WalkingNet, ANetworkErrorInPlayLeavesNoFrameTimeForTheNextSession)
{
    g.map.map_ready = 0; // nothing on the GPU to release here
    g.walking.frame.frame_dt_ms = 40.0f;
    g.walking.prev_frame_ms = g.frame.frame_ticks;
    KeshNetProbe::set_error(*g.net, "connection reset");
    in_game_events(g);
    EXPECT_EQ(g.frame.app_state, LOGIN);
    EXPECT_EQ(g.frame.status_text, "Disconnected: connection reset");
    EXPECT_EQ(g.walking.frame.frame_dt_ms, 0.0f);
    EXPECT_EQ(g.walking.prev_frame_ms, 0u) << "the next walk step starts from a zero frame time";
}

TEST_F(WalkingNet, WalkingMovesTheCameraAcrossTheGroundAndTheGroundHeightEasesItsHeight)
{
    // A slope rising toward larger x: corner heights grow downward, so the ground sinks.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            float* h = g.map.altitude.cells[static_cast<size_t>(y * 40 + x)].heights;
            h[0] = h[2] = 0.5f * static_cast<float>(x);
            h[1] = h[3] = 0.5f * static_cast<float>(x + 1);
        }
    g.map.camera.target[0] = 5.0f;
    g.map.camera.target[1] = 0.0f;
    g.own_sprites.camera_follow_y = 0.0f;
    g.walking.sp_x = g.walking.sp_y = 10.0f;
    g.walking.prev_frame_ms = g.frame.frame_ticks - 16;
    walking_step(g);
    EXPECT_EQ(g.map.camera.target[1], 0.0f) << "walking moves only x and z";
    EXPECT_GT(g.map.camera.target[0], 5.0f) << "toward the player";

    // The own character's step eases the height toward the ground under the player (-5),
    // also while no sprite of it is loaded.
    g.frame.prev_frame_ticks = 1000;
    g.frame.frame_ticks = 1016;
    draw_own_character(g);
    EXPECT_LT(g.map.camera.target[1], -0.5f);
    EXPECT_GT(g.map.camera.target[1], -4.0f) << "eased, not snapped";
    EXPECT_FLOAT_EQ(g.own_sprites.own_ground_y, -5.0f);
}

// The own walk animation's time advances by each walk step's frame time (the own character
// turns it into frames as it draws).
TEST_F(WalkingNet, EachWalkStepAdvancesTheOwnWalkAnimationTimeByTheFrameTime)
{
    g.own.own_frame_accum = 5.0f;
    g.walking.prev_frame_ms = g.frame.frame_ticks - 40;
    walking_step(g);
    EXPECT_FLOAT_EQ(g.own.own_frame_accum, 45.0f);
    walking_step(g); // no time has passed since
    EXPECT_FLOAT_EQ(g.own.own_frame_accum, 45.0f);
}

// Each walk step turns the chat lines that came since into speech bubbles, for five seconds.
TEST_F(WalkingNet, EachWalkStepTurnsTheNewChatLinesIntoSpeechBubbles)
{
    ChatEntry said;
    said.type = ChatEntry::PUBLIC;
    said.sender_id = 110000007;
    said.text = "Guard : Halt!";
    g.net->chat_.log.push_back(said);
    walking_step(g);
    ASSERT_EQ(g.overhead.chat_bubbles.count(110000007), 1u);
    EXPECT_EQ(g.overhead.chat_bubbles.at(110000007).text, "Halt!");
    EXPECT_EQ(g.overhead.chat_bubbles.at(110000007).expiry, g.frame.frame_ticks + 5000);
    EXPECT_EQ(g.overhead.chat_seen_count, g.net->chat_.log.size());
}

TEST_F(WalkingNet, OnSkyAndFixedLightMapsTheCameraTargetStaysOverTheMap)
{
    struct Case {
        const char* what;
        uint8_t sky, indoor;
        bool kept; // the target ends on the 40 x 40 map's north-east corner
    };
    const Case cases[] = {
        {"a sky map", 1, 0, true},
        {"a fixed-light map", 0, 1, true},
        {"another map: the world passes keep its whole view inside", 0, 0, false},
    };
    for (const Case& c : cases) {
        g.map.map_is_sky = c.sky;
        g.map.map_is_indoor = c.indoor;
        // The target far beyond the corner, easing toward the player on cell (10, 10).
        g.map.camera.target[0] = 1000.0f;
        g.map.camera.target[2] = 1000.0f;
        g.walking.prev_frame_ms = g.frame.frame_ticks - 16;
        walking_step(g);
        if (c.kept) {
            EXPECT_FLOAT_EQ(g.map.camera.target[0], 40.0f) << c.what;
            EXPECT_FLOAT_EQ(g.map.camera.target[2], 0.0f) << c.what;
        } else {
            EXPECT_GT(g.map.camera.target[0], 40.0f) << c.what;
            EXPECT_GT(g.map.camera.target[2], 0.0f) << c.what;
        }
    }
}

// ---- the event loop, with SDL's queue and the GUI's SDL back end on a hidden window ----

class WalkingEvents : public WalkingNet {
  protected:
    void SetUp() override
    {
        bool skip = false;
        const std::string why = test_support::probe_display(skip);
        if (skip)
            GTEST_SKIP() << why;
        ASSERT_EQ(why, "");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("walking events", 0, 0, 1280, 720, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        ASSERT_TRUE(ImGui_ImplSDL2_InitForOpenGL(window_, nullptr));
        backend_ = true;
        WalkingNet::SetUp();
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); // the window's own events
    }
    void TearDown() override
    {
        if (backend_)
            ImGui_ImplSDL2_Shutdown();
        if (window_)
            SDL_DestroyWindow(window_);
        SDL_Quit();
    }
    // Events of one frame, then the frame's event loop.
    void events(std::vector<SDL_Event> list)
    {
        for (SDL_Event& e : list)
            SDL_PushEvent(&e);
        handle_events(g);
    }
    static SDL_Event key(uint32_t type, SDL_Keycode sym, uint16_t mods = 0)
    {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        e.key.keysym.mod = mods;
        return e;
    }
    // Letters typed as a person types them: each pressed with its text, then released.
    static std::vector<SDL_Event> typed(const std::string& letters)
    {
        std::vector<SDL_Event> out;
        for (char c : letters) {
            out.push_back(key(SDL_KEYDOWN, c));
            SDL_Event text{};
            text.type = SDL_TEXTINPUT;
            text.text.text[0] = c;
            out.push_back(text);
            out.push_back(key(SDL_KEYUP, c));
        }
        return out;
    }
    static void append(std::vector<SDL_Event>& to, const std::vector<SDL_Event>& more)
    {
        to.insert(to.end(), more.begin(), more.end());
    }
    // One frame of the game loop: these events, then the GUI frame drawing body.
    void pass(std::vector<SDL_Event> list, const std::function<void()>& body)
    {
        events(std::move(list));
        gui.frame(body);
    }
    // Frames with nothing new: what the event loop holds for a later frame comes out.
    void settle(const std::function<void()>& body)
    {
        for (int i = 0; i < 4; ++i)
            pass({}, body);
    }
    // A click at (x, y) as the event loop and the GUI see it, with events after it in the same
    // frame; body draws the GUI.
    void click_then(int x, int y, std::vector<SDL_Event> after, const std::function<void()>& body)
    {
        std::vector<SDL_Event> list = {button(SDL_MOUSEBUTTONDOWN, x, y), button(SDL_MOUSEBUTTONUP, x, y)};
        append(list, after);
        gui.mouse_move(static_cast<float>(x), static_cast<float>(y));
        gui.mouse_down();
        events(list);
        gui.frame(body);
        gui.mouse_up();
        gui.frame(body);
    }
    // Where the field `label` of the window `title` lies, found by moving the pointer over the
    // window as a person looks for it.
    ImVec2 find_field(const char* title, const char* label, const std::function<void()>& body)
    {
        gui.frame(body);
        gui.frame(body); // a window that fits its contents takes its size in its second frame
        ImGuiWindow* w = ImGui::FindWindowByName(title);
        if (!w)
            return ImVec2(-1, -1);
        ImVec2 at(-1, -1);
        gui.locate(w->GetIDNoKeepAlive(label), w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y), 6, body,
                   &at);
        return at;
    }

    // A window whose whole face is a button, in the middle of the screen; the ground around it.
    static void go_panel(int& pressed)
    {
        ImGui::SetNextWindowPos(ImVec2(460, 400));
        ImGui::SetNextWindowSize(ImVec2(360, 160));
        ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
        if (ImGui::Button("Go", ImVec2(-1, -1)))
            ++pressed;
        ImGui::End();
    }
    // A frame as the game runs it: the event loop, the GUI frame with the dispatched pointer.
    void game_frame(std::vector<SDL_Event> list, const std::function<void()>& screen)
    {
        events(std::move(list));
        gui.frame(screen, [&] {
            gui_pointer_to_frame(g);
            ImGui::NewFrame();
        });
    }

    test_support::LeakCheckPause leaks_;
    SDL_Window* window_ = nullptr;
    bool backend_ = false;
};

TEST_F(WalkingEvents, APressIsTheWindowsWhereTheWindowIsAndTheWorldsBesideItWhereverThePointerWas)
{
    // The last frame: a window in the middle of the screen, the pointer out over the world, so
    // the GUI's own flag says it does not want the mouse.
    const auto chat_window = [] {
        ImGui::SetNextWindowPos(ImVec2(460, 400));
        ImGui::SetNextWindowSize(ImVec2(360, 160));
        ImGui::Begin("Chat");
        ImGui::TextUnformatted("a line of chat");
        ImGui::End();
    };
    gui.mouse_move(700, 300);
    gui.frame(chat_window);
    ASSERT_FALSE(ImGui::GetIO().WantCaptureMouse);
    int cx = -1, cy = -1;
    ASSERT_TRUE(pick_cell(g.map.camera, g.map.altitude, 640, 470, 1280, 720, cx, cy)) << "ground under the window";

    // Within one frame the pointer reaches the window and presses there: the window's click.
    events({button(SDL_MOUSEBUTTONDOWN, 640, 470), button(SDL_MOUSEBUTTONUP, 640, 470)});
    EXPECT_TRUE(pair.take_sent(100).empty()) << "the press walked";
    EXPECT_EQ(g.walking.frame.left_held, 0);
    events({}); // its release, in the next frame

    // The pointer rested on the window in the last frame, so the GUI's flag says it wants the
    // mouse; within one frame it leaves the window and presses on the ground: that walks.
    gui.mouse_move(640, 470);
    gui.frame(chat_window);
    ASSERT_TRUE(ImGui::GetIO().WantCaptureMouse);
    ASSERT_TRUE(pick_cell(g.map.camera, g.map.altitude, 700, 300, 1280, 720, cx, cy));
    events({button(SDL_MOUSEBUTTONDOWN, 700, 300), button(SDL_MOUSEBUTTONUP, 700, 300)});
    events({}); // the pointer is where it presses for a frame first
    EXPECT_EQ(pair.take_sent_n(5), walk_bytes(static_cast<uint16_t>(cx), static_cast<uint16_t>(cy)));
}

TEST_F(WalkingEvents, AReleaseEndsWhatItsPressOnTheWorldBeganWhereverThePointerIs)
{
    // The game menu, open over the world: the GUI wants the mouse wherever the pointer is.
    bool menu = false;
    const auto screen = [&] {
        if (menu && !ImGui::IsPopupOpen("Menu"))
            ImGui::OpenPopup("Menu");
        ImGui::SetNextWindowPos(ImVec2(540, 300));
        if (ImGui::BeginPopupModal("Menu", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::TextUnformatted("Resume");
            if (!menu)
                ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
    };
    const auto right = [this](uint32_t type, int x, int y) {
        SDL_Event e = button(type, x, y);
        e.button.button = SDL_BUTTON_RIGHT;
        return e;
    };
    gui.mouse_move(700, 300);
    gui.frame(screen);

    // The left button held on the ground walks; the menu opens; the button is let go over it.
    events({button(SDL_MOUSEBUTTONDOWN, 700, 300)});
    ASSERT_EQ(pair.take_sent(100).size(), 5u) << "the press walked";
    ASSERT_EQ(g.walking.frame.left_held, 1);
    menu = true;
    gui.frame(screen);
    gui.frame(screen);
    ASSERT_TRUE(ImGui::GetIO().WantCaptureMouse);
    events({button(SDL_MOUSEBUTTONUP, 640, 320)});
    EXPECT_EQ(g.walking.frame.left_held, 0) << "the walk toward the pointer goes on";
    // The menu closes with the pointer on new ground, long after: no walk follows it.
    menu = false;
    gui.frame(screen);
    gui.frame(screen);
    g.frame.frame_ticks += 1000;
    walking_hold_repeat(g);
    EXPECT_TRUE(pair.take_sent(100).empty());

    // The right button drags the camera; let go while the menu is open, the drag ends: the
    // pointer's moves once the menu has closed turn nothing.
    events({right(SDL_MOUSEBUTTONDOWN, 700, 300)});
    events({}); // the pointer is where it presses for a frame first
    ASSERT_EQ(g.walking.frame.cam_dragging, 1);
    menu = true;
    gui.frame(screen);
    gui.frame(screen);
    events({right(SDL_MOUSEBUTTONUP, 640, 320)});
    EXPECT_EQ(g.walking.frame.cam_dragging, 0);
    menu = false;
    gui.frame(screen);
    gui.frame(screen);
    ASSERT_FALSE(ImGui::GetIO().WantCaptureMouse);
    const float yaw = g.map.camera.yaw, pitch = g.map.camera.pitch;
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 900;
    move.motion.y = 200;
    events({move});
    EXPECT_EQ(g.map.camera.yaw, yaw);
    EXPECT_EQ(g.map.camera.pitch, pitch);
    EXPECT_EQ(g.walking.frame.cam_vel_yaw, 0.0f) << "nor eases it round (camera smoothing)";
    EXPECT_EQ(g.walking.frame.cam_vel_pitch, 0.0f);

    // A press the menu took is the menu's, and so is its release: the attack the server runs
    // goes on (no request to stop it).
    g.net->own_.attack_target = 4242;
    menu = true;
    gui.frame(screen);
    gui.frame(screen);
    events({button(SDL_MOUSEBUTTONDOWN, 600, 320), button(SDL_MOUSEBUTTONUP, 600, 320)});
    EXPECT_TRUE(pair.take_sent(100).empty());
}

TEST_F(WalkingEvents, EachClickIsJudgedWithThePointerAndTheModifiersOfItsOwnMoment)
{
    int go_pressed = 0;
    const auto frame = [&](std::vector<SDL_Event> list) { game_frame(std::move(list), [&] { go_panel(go_pressed); }); };
    const auto moved = [](int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        return e;
    };
    const auto wheel = [] {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = 1;
        return e;
    };
    const EntityHit hit = monster_on_screen(777, 20, 10, 900, 400);
    int cx = -1, cy = -1;
    ASSERT_TRUE(pick_cell(g.map.camera, g.map.altitude, 700, 300, 1280, 720, cx, cy));
    const std::vector<uint8_t> walk_to_ground = walk_bytes(static_cast<uint16_t>(cx), static_cast<uint16_t>(cy));

    struct Case {
        const char* what;
        std::vector<SDL_Event> within_a_frame;
        std::function<void()> check;
        bool attacking = false; // the server attacks the monster already
    };
    // clang-format off
    const Case cases[] = {
        {"Shift held for a click on the ground and let go at once: the player turns in place",
         {moved(700, 300), key(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT), button(SDL_MOUSEBUTTONDOWN, 700, 300),
          key(SDL_KEYUP, SDLK_LSHIFT), button(SDL_MOUSEBUTTONUP, 700, 300)},
         [&] {
             const std::vector<uint8_t> sent = pair.take_sent(100);
             ASSERT_EQ(sent.size(), 5u) << "one turn, no walk";
             EXPECT_EQ(sent[0] | sent[1] << 8, 0x0928);
         }},
        {"Ctrl held for a click on a monster and let go at once: the attack goes on after the release",
         {moved(902, 398), key(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL), button(SDL_MOUSEBUTTONDOWN, 902, 398),
          key(SDL_KEYUP, SDLK_LCTRL), button(SDL_MOUSEBUTTONUP, 902, 398)},
         [&] {
             EXPECT_TRUE(pair.take_sent(100).empty()) << "the release asked the attack to stop";
             EXPECT_EQ(g.walking.frame.chase_mode, CHASE_ATTACK);
         },
         true},
        {"a press on the ground, a move onto the button and the release: a walk, and no press of the button",
         {moved(700, 300), button(SDL_MOUSEBUTTONDOWN, 700, 300), moved(640, 480), button(SDL_MOUSEBUTTONUP, 640, 480)},
         [&] {
             EXPECT_EQ(pair.take_sent(100), walk_to_ground);
             EXPECT_EQ(go_pressed, 0);
         }},
        {"a press on the button, a move onto the ground and the release: the button's, and no walk",
         {moved(640, 480), button(SDL_MOUSEBUTTONDOWN, 640, 480), moved(700, 300), button(SDL_MOUSEBUTTONUP, 700, 300)},
         [&] {
             EXPECT_TRUE(pair.take_sent(100).empty());
             EXPECT_EQ(go_pressed, 0) << "let go beside the button";
         }},
        {"the wheel turned over the window the pointer has just reached: the window's",
         {moved(700, 300), moved(640, 480), wheel()},
         [&] {
             EXPECT_EQ(g.map.camera.distance, 60.0f);
             EXPECT_EQ(g.walking.frame.zoom_animating, 0);
         }},
        {"the wheel turned over the ground the pointer has just reached: the camera's",
         {moved(640, 480), moved(700, 300), wheel()},
         [&] { EXPECT_LT(g.map.camera.distance + g.walking.frame.zoom_target, 120.0f); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g.walking.frame = WalkingFrame{};
        g.map.camera.distance = 60;
        g.entity_state.entity_hits = {hit};
        g.net->own_.attack_target = c.attacking ? 777 : 0;
        go_pressed = 0;
        frame({moved(100, 100)});
        frame(c.within_a_frame);
        for (int i = 0; i < 4; ++i)
            frame({});
        c.check();
        pair.take_sent(100);
    }
}

TEST_F(WalkingEvents, TheSitKeySendsTheToggleAndEndsATemporaryPose)
{
    const uint32_t now = g.frame.frame_ticks;
    OwnCharacterState& own = g.own;
    own.own_attack_ms = now;
    own.own_attack_motion_ms = 300;
    own.own_hurt_start_ms = now;
    own.own_hurt_end_ms = now + 300;
    own.own_skill_pose_ms = now;
    own.own_skill_pose_until = now + 600;
    own.battle_stance_until = now + 5600;
    g.frame.pickup_pose_until = now + 400;

    const KeyBind sit = g.settings.binds[KA_SIT_STAND];
    ASSERT_NE(sit.key, 0);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.state = SDL_PRESSED;
    key.key.keysym.sym = sit.key;
    key.key.keysym.scancode = SDL_GetScancodeFromKey(sit.key);
    key.key.keysym.mod = sit.mods;
    events({key});

    const std::vector<uint8_t> sent = pair.take_sent_n(7);
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[0] | sent[1] << 8, 0x0369);
    EXPECT_EQ(sent[6], 2) << "sit";
    EXPECT_EQ(own.own_attack_ms, 0u);
    EXPECT_EQ(own.own_hurt_end_ms, 0u);
    EXPECT_EQ(own.own_skill_pose_until, 0u);
    EXPECT_EQ(own.battle_stance_until, 0u);
    EXPECT_EQ(g.frame.pickup_pose_until, 0u);
}

// ---- keys and who takes them ----

TEST_F(WalkingEvents, AWindowFieldTakesWhatIsTypedIntoItFromTheFrameItIsClicked)
{
    char name[32] = {};
    ImVec2 field(-1, -1);
    const auto item_sets = [&] {
        ImGui::SetNextWindowPos(ImVec2(400, 200));
        ImGui::SetNextWindowSize(ImVec2(300, 140));
        ImGui::Begin("Item Sets");
        ImGui::InputText("##set_name", name, sizeof name);
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        field = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
        ImGui::End();
    };
    struct Case {
        const char* what;
        bool on_field;        // the click hits the field (else the window beside it)
        bool keys_with_click; // typed in the frame of the click (else in the next one)
    };
    const Case cases[] = {
        {"the click and the name in one frame's events", true, true},
        {"the name typed in the first frame after the click", true, false},
        {"a click beside the field leaves the keys to the game: they walk", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing has the keyboard: a click on the world for the GUI alone.
        gui.mouse_move(100, 650);
        gui.mouse_down();
        gui.frame(item_sets);
        gui.mouse_up();
        gui.frame(item_sets);
        ASSERT_FALSE(ImGui::IsAnyItemActive());
        name[0] = 0; // (a field that has the keyboard writes its text back every frame)
        const int x = static_cast<int>(c.on_field ? field.x : 550.0f),
                  y = static_cast<int>(c.on_field ? field.y : 320.0f);
        click_then(x, y, c.keys_with_click ? typed("swd") : std::vector<SDL_Event>{}, item_sets);
        if (!c.keys_with_click)
            pass(typed("swd"), item_sets);
        settle(item_sets);

        const std::vector<uint8_t> sent = pair.take_sent(100);
        if (c.on_field) {
            EXPECT_STREQ(name, "swd");
            EXPECT_TRUE(sent.empty()) << "a walk went out for keys typed into the field";
        } else {
            EXPECT_STREQ(name, "");
            ASSERT_GE(sent.size(), 5u);
            EXPECT_EQ(sent[0] | sent[1] << 8, 0x0363);
        }
        EXPECT_EQ(g.frame.key_s_held + g.frame.key_w_held + g.frame.key_d_held, 0);
    }
}

TEST_F(WalkingEvents, EnterConfirmsTheFieldOrDialogThatHasTheKeyboardAndOpensNoChatLine)
{
    struct Case {
        const char* what;
        std::function<void()> body; // the window with its field or dialog
        const char* window;         // the window of the field to click; null: a dialog, no field
        const char* field;
        uint16_t request; // what Enter sends
    };
    const float w = 1280, h = 720;
    const Case cases[] = {
        {"Add friend", [&] { g.windows.friends.draw(nullptr, nullptr, *g.net, w, h, g.hud_layout); },
         "Friends  [Alt+F]", "##addname", 0x07EC},
        {"a chat room's title", [&] { g.hud.chat_room.draw_create_dialog(*g.net, w, h, g.hud_layout); },
         "Create Chat Room", "##cr_title", 0x00D5},
        {"the drop dialog",
         [&] { g.windows.inventory.draw(nullptr, nullptr, *g.net, w, h, g.hud_layout, &g.settings); }, nullptr, nullptr,
         0x0437},
    };
    g.windows.friends.open = true;
    g.hud.chat_room.open_create(*g.net);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.field) {
            const ImVec2 at = find_field(c.window, c.field, c.body);
            ASSERT_GE(at.x, 0.0f) << "no field " << c.field;
            click_then(static_cast<int>(at.x), static_cast<int>(at.y), typed("sword"), c.body);
        } else {
            // Five of an item dragged out of the bag: the dialog asks how many.
            g.windows.inventory.open = true;
            g.windows.inventory.drop_pending = true;
            g.windows.inventory.drop_index = 3;
            g.windows.inventory.drop_max = 5;
            gui.frame(c.body);
            gui.frame(c.body);
            ASSERT_NE(ImGui::GetTopMostPopupModal(), nullptr) << "no dialog";
        }
        settle(c.body);
        EXPECT_TRUE(pair.take_sent(100).empty()) << "typing sent something";
        pass({key(SDL_KEYDOWN, SDLK_RETURN), key(SDL_KEYUP, SDLK_RETURN)}, c.body);
        settle(c.body);
        const std::vector<uint8_t> sent = pair.take_sent(100);
        ASSERT_GE(sent.size(), 2u) << "Enter sent nothing";
        EXPECT_EQ(sent[0] | sent[1] << 8, c.request);
        if (c.field) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.data()) + (c.request == 0x00D5 ? 15 : 2), 5),
                      "sword");
        }
        EXPECT_EQ(g.frame.chat_closed, 1) << "Enter opened the chat line";
        EXPECT_EQ(g.frame.chat_focus_request, 0);
    }
}

TEST_F(WalkingEvents, AQuickAltWithALetterOpensItsWindowAndTakesNoStep)
{
    // Alt pressed and let go within one frame: by the time the event loop runs, Alt is up.
    struct Case {
        SDL_Keycode letter;
        const bool* open;
    };
    const Case cases[] = {
        {SDLK_a, &g.windows.character.open},
        {SDLK_s, &g.windows.skills.open},
        {SDLK_w, &g.windows.cart.open},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetKeyName(c.letter));
        ASSERT_FALSE(*c.open);
        pass({key(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT), key(SDL_KEYDOWN, c.letter, KMOD_LALT),
              key(SDL_KEYUP, c.letter, KMOD_LALT), key(SDL_KEYUP, SDLK_LALT)},
             nullptr);
        settle(nullptr);
        EXPECT_TRUE(*c.open);
        EXPECT_TRUE(pair.take_sent(100).empty()) << "a step went out";
    }
}

TEST_F(WalkingNet, CastInTheSkillWindowAimsTheSkillAtACellOrAtACharacter)
{
    struct Case {
        const char* what;
        bool ground;  // the window's ground request, else its target request
        bool in_game; // else the session has ended before the frame
    };
    const Case cases[] = {
        {"a ground skill", true, true},
        {"a skill aimed at a character or monster", false, true},
        {"out of game: dropped, nothing aimed", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WalkingFrame& w = g.walking.frame;
        w.ground_target_mode = w.entity_target_mode = 0;
        SkillCastRequest& request =
            c.ground ? g.windows.skills.ground_skill_request : g.windows.skills.target_skill_request;
        request = {83, 4, 1};
        std::unique_ptr<KeshNet> away;
        if (!c.in_game)
            away = std::move(g.net);
        walking_after_poll(g);
        if (away)
            g.net = std::move(away);
        EXPECT_EQ(request.pending, 0) << "the request outlived its frame";
        const bool ground_on = w.ground_target_mode != 0, entity_on = w.entity_target_mode != 0;
        EXPECT_EQ(ground_on, c.in_game && c.ground);
        EXPECT_EQ(entity_on, c.in_game && !c.ground);
        if (ground_on) {
            EXPECT_EQ(w.ground_target_skill, 83);
            EXPECT_EQ(w.ground_target_level, 4);
        }
        if (entity_on) {
            EXPECT_EQ(w.entity_target_skill, 83);
            EXPECT_EQ(w.entity_target_level, 4);
        }
    }
}

} // namespace

namespace {

TEST_F(WalkingNet, APressIsTheWorldsBesideEveryWindowAndRoomSignAndKeptWhileASkillIsAimed)
{
    test_support::GuiHarness harness;
    const auto window = [] {
        ImGui::SetNextWindowPos(ImVec2(460, 400));
        ImGui::SetNextWindowSize(ImVec2(360, 160));
        ImGui::Begin("Chat");
        ImGui::End();
    };
    harness.frame(window);
    harness.frame(window);
    g.overhead.sign_boxes = {{100, 100, 200, 130}};
    struct Case {
        const char* what;
        int x, y;
        AppState state;
        bool aiming;
        PressOwner owner;
    };
    // clang-format off
    const Case cases[] = {
        {"on the ground",                              700, 300, RENDERING,   false, PressOwner::World},
        {"on a window",                                640, 480, RENDERING,   false, PressOwner::Gui},
        {"on the ground with a skill aimed",           700, 300, RENDERING,   true,  PressOwner::WorldKept},
        {"on a window with a skill aimed",             640, 480, RENDERING,   true,  PressOwner::Gui},
        {"on a room sign, which the GUI frame reads",  150, 110, RENDERING,   false, PressOwner::Gui},
        {"on character select, where no world stands", 700, 300, CHAR_SELECT, false, PressOwner::Gui},
    };
    // clang-format on
    for (const Case& c : cases) {
        g.frame.app_state = c.state;
        g.walking.frame.ground_target_mode = c.aiming ? 1 : 0;
        EXPECT_EQ(press_owner(g, button(SDL_MOUSEBUTTONDOWN, c.x, c.y)), c.owner) << c.what;
    }
}

TEST_F(WalkingEvents, ClicksOnTheGroundGoInTheFrameTheyCameInAndAClickOnAWindowTakesItsFrames)
{
    int go_pressed = 0;
    const auto frame = [&](std::vector<SDL_Event> list) { game_frame(std::move(list), [&] { go_panel(go_pressed); }); };
    frame({});
    frame({});

    // Six clicks on the ground within one slow frame, each at another cell: each walks, in order,
    // in that frame, and the GUI sees no button down.
    const int points[][2] = {{700, 300}, {760, 320}, {820, 300}, {700, 260}, {640, 280}, {880, 330}};
    std::vector<SDL_Event> burst;
    std::vector<uint8_t> walks;
    for (const auto& p : points) {
        int cx = -1, cy = -1;
        ASSERT_TRUE(pick_cell(g.map.camera, g.map.altitude, p[0], p[1], 1280, 720, cx, cy));
        const std::vector<uint8_t> walk = walk_bytes(static_cast<uint16_t>(cx), static_cast<uint16_t>(cy));
        walks.insert(walks.end(), walk.begin(), walk.end());
        SDL_Event move{};
        move.type = SDL_MOUSEMOTION;
        move.motion.x = p[0];
        move.motion.y = p[1];
        burst.push_back(move);
        burst.push_back(button(SDL_MOUSEBUTTONDOWN, p[0], p[1]));
        burst.push_back(button(SDL_MOUSEBUTTONUP, p[0], p[1]));
    }
    frame(burst);
    EXPECT_EQ(g.input.queue.waiting(), 0u);
    EXPECT_EQ(pair.take_sent(100), walks);
    EXPECT_FALSE(ImGui::IsMouseDown(0));
    EXPECT_EQ(g.walking.frame.left_held, 0);

    // A click on the window's button and a click on the ground behind it, within one frame: the
    // GUI sees the press a frame and the release in the next; the ground's click then goes.
    frame({button(SDL_MOUSEBUTTONDOWN, 640, 480), button(SDL_MOUSEBUTTONUP, 640, 480),
           button(SDL_MOUSEBUTTONDOWN, 700, 300), button(SDL_MOUSEBUTTONUP, 700, 300)});
    EXPECT_GT(g.input.queue.waiting(), 0u) << "the window's click went in one frame";
    for (int i = 0; i < 4; ++i)
        frame({});
    EXPECT_EQ(go_pressed, 1);
    EXPECT_EQ(pair.take_sent(100).size(), 5u) << "one walk";
}

TEST_F(WalkingEvents, ClosingTheWindowOrEndingTheProcessQuitsAtOnceWhateverInputWaits)
{
    int go_pressed = 0;
    const auto screen = [&] { go_panel(go_pressed); };
    struct sigaction handler {};
    for (const int sig : {SIGTERM, SIGINT}) {
        ASSERT_EQ(sigaction(sig, nullptr, &handler), 0);
        ASSERT_NE(handler.sa_handler, SIG_DFL) << "the window library turns the signal into a quit event";
    }
    struct Case {
        const char* what;
        std::function<void()> ask;
        const char* line;
    };
    const Case cases[] = {
        {"the window's close button",
         [] {
             SDL_Event close{};
             close.type = SDL_WINDOWEVENT;
             close.window.event = SDL_WINDOWEVENT_CLOSE;
             SDL_PushEvent(&close);
         },
         "[Input] window closed: closing the client, 39 input events unread"},
        {"SIGTERM", [] { raise(SIGTERM); }, "[Input] quit requested: closing the client, 39 input events unread"},
        {"SIGINT", [] { raise(SIGINT); }, "[Input] quit requested: closing the client, 39 input events unread"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::LogCapture log;
        g.frame.running = 1;
        g.frame.quit_requested = 0;
        gui.frame(screen);
        gui.frame(screen);
        // Twenty clicks on the window's button, which take two frames each: the first press goes,
        // the rest waits; then the request.
        std::vector<SDL_Event> clicks;
        for (int i = 0; i < 20; ++i) {
            clicks.push_back(button(SDL_MOUSEBUTTONDOWN, 640, 480));
            clicks.push_back(button(SDL_MOUSEBUTTONUP, 640, 480));
        }
        events(clicks);
        gui.frame(screen);
        c.ask();
        events({});
        EXPECT_EQ(g.frame.running, 0);
        EXPECT_EQ(g.frame.quit_requested, 1);
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        g.input.queue = InputQueue{};
    }
}

} // namespace
