// Combat, statuses and looks as a server plays them, in one session on the sample map. A buff
// typed for two seconds shows its icon and loses it when its time runs out. The ground skill
// is cast with its cast bar, falls and leaves a unit on its cell that goes; aimed again a level
// higher (that one skill's level comes alone), it is short of SP and fails. A long walk across
// the meadow is cut short where a monster's blow finds the player. On the hunt ("@quest"), the
// bolt ("@aim 19 1") fells a monster with its damage, a click fells another, a second bolt is
// broken off by a monster's blow before it goes, and a click on the last monster ends the hunt,
// which leaves the quest list. "@stylist" opens the stylist, and its Apply reaches the server,
// whose answer gives the player the chosen hair. A stat raised in the character window comes
// back as that stat, its points and cost, not as the whole status: the point's sound plays, the
// new value shows and the next raise sees the points left. A second player comes onto the map and sees the blessing on
// the first as it comes into sight. The monsters' blows are heard where they strike: on the
// meadow fading with the distance, and last, down in the cave, echoing off its walls. Down in the
// cave its Sandcrawler is fought as the meadow's monsters are: struck with the knife, then felled
// by the bolt.
#include "e2e_support.h"
#include "play_support.h"

#include "audio/sfx.h"
#include "sample_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using StageCombatEndToEnd = Flow;

// The small "+" buttons of the character window's stats (it opens at a quarter of the width, a
// fifth of the height down), top first: squares of the buttons' blue, at most 24 pixels a side.
std::vector<Patch> small_buttons(const ImageData& image)
{
    std::vector<Patch> out;
    for (const Patch& p : colour_patches(image, image.width / 4, image.height / 6, image.width * 3 / 4,
                                         image.height * 5 / 6, button_blue, 40))
        if (p.width() <= 24 && p.height() <= 24)
            out.push_back(p);
    std::sort(out.begin(), out.end(), [](const Patch& a, const Patch& b) { return a.y < b.y; });
    return out;
}

// Aims the ground skill ("@aim 83 <level>": the server teaches that level) at a cell near the
// character standing on `at`, which nothing stands on (the server says; the monsters are held),
// and clicks it once; false when the aim or the cast never came.
bool cast_at(Client& client, const Install& install, ServerThread& server, Cell at, Cell cell, int level = 5)
{
    bool free = false;
    server.with_server(
        [&](LocalServer& s) { free = s.cell_free(static_cast<uint16_t>(cell.x), static_cast<uint16_t>(cell.y)); });
    if (!free)
        return false;
    const std::string aim = "[AIM] skill=83 lv=" + std::to_string(level) + " ground targeting on";
    const size_t before = count(install.log(), aim);
    const size_t casts = count(install.log(), "0x0438 ground_skill skill=83");
    // After a click on the world the chat line takes the keyboard back within two frames.
    if (!client.wait_frames(3))
        return false;
    if (!say(client, "@aim 83 " + std::to_string(level), false))
        return false;
    if (!wait_for([&] { return count(install.log(), aim) > before; }))
        return false;
    float x = 0, y = 0;
    if (!screen_point(at, cell, 1280, 720, x, y))
        return false;
    client.move(static_cast<int>(x), static_cast<int>(y));
    if (!client.wait_frames(2))
        return false;
    client.click(static_cast<int>(x), static_cast<int>(y));
    return wait_for([&] { return count(install.log(), "0x0438 ground_skill skill=83") > casts; });
}

// The sample monsters' patches in the world's part of a picture
// taken once the camera has come to rest over the player, largest first.
std::vector<Patch> monsters_in_view(Client& client)
{
    std::vector<ImageData> shots;
    if (!settled_pictures(client, 2, shots))
        return {};
    return colour_patches(shots.back(), 1280 / 5, 720 / 8, 1280 * 4 / 5, 720 * 5 / 6, monster_red, 100);
}

// A click on the largest monster in view; false when none was in view.
bool click_monster(Client& client)
{
    const std::vector<Patch> found = monsters_in_view(client);
    if (found.empty())
        return false;
    client.move(found[0].x, found[0].y);
    client.wait_frames(1);
    client.click(found[0].x, found[0].y);
    return true;
}

// The bolt aimed by "@aim 19 1" (taught at level 1 the first time) and a click on a monster in
// view: false when the aim never came, no monster was in view or the cast never started.
bool bolt_a_monster(Client& client, const Install& install, const ServerThread& server)
{
    const size_t aims = count(install.log(), "[AIM] skill=19 lv=1 entity targeting on");
    const size_t casts = count(server.all(), "cast started skill=19 by=2000001");
    if (!client.wait_frames(3)) // the chat line takes the keyboard back after a click on the world
        return false;
    return say(client, "@aim 19 1", false) &&
           wait_for([&] { return count(install.log(), "[AIM] skill=19 lv=1 entity targeting on") > aims; }) &&
           click_monster(client) &&
           wait_for([&] { return count(server.all(), "cast started skill=19 by=2000001") > casts; });
}

// A click on a monster in view: the player walks up and fells it. False when none fell.
bool fell_by_click(Client& client, const ServerThread& server)
{
    const size_t died = count(server.all(), "monster died ");
    return click_monster(client) && wait_for([&] { return count(server.all(), "monster died ") > died; });
}

// Whether the client's effect player has played the archive sound whose path ends in `file`:
// it writes each archive sound once, as it first plays it, into its folder (named in the log).
bool archive_sound_played(const std::string& log, const std::string& file)
{
    const std::string head = "[SFX] audio engine initialised, temp=";
    const size_t at = log.find(head);
    if (at == std::string::npos)
        return false;
    const size_t from = at + head.size();
    const std::string folder = log.substr(from, log.find('\n', from) - from);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= file.size() && name.compare(name.size() - file.size(), file.size(), file) == 0)
            return true;
    }
    return false;
}

// The client's line for the last positional sound of `name` it played: where it played, its
// distance from the listener (the player) of the sound's range, the gain that distance leaves
// it, and the echo taps queued after it.
struct Positional {
    bool found = false;
    float x = 0, y = 0, z = 0, distance = 0, range = 0, gain = 0, muffle = 0;
    unsigned taps = 0;
};

Positional positional(const std::string& log, const std::string& name)
{
    const std::string head = "[SFX] positional " + name + " at (";
    const size_t at = log.rfind(head);
    Positional p;
    if (at != std::string::npos)
        p.found = std::sscanf(log.c_str() + at + head.size(),
                              "%f, %f, %f): distance %f of %f, gain %f, muffle %f, echo taps %u", &p.x, &p.y, &p.z,
                              &p.distance, &p.range, &p.gain, &p.muffle, &p.taps) == 8;
    return p;
}

// A monster's snap heard from cell (x, y): there (the foot of the monster, as the client places
// it), fading with its distance from the player (the linear fall from full at one unit to none at
// the range), with `taps` echo taps after it.
void heard_from(const Positional& p, int x, int y, unsigned taps, const std::string& log)
{
    ASSERT_TRUE(p.found) << log;
    EXPECT_NEAR(p.x, static_cast<float>(x) + 0.5f, 0.6f) << log;
    EXPECT_NEAR(p.z, -(static_cast<float>(y) + 0.5f), 0.6f) << log;
    EXPECT_GT(p.distance, 1.0f) << log;
    EXPECT_LT(p.gain, 1.0f) << log;
    EXPECT_NEAR(p.gain, 1.0f - (p.distance - 1.0f) / (p.range - 1.0f), 0.01f) << log;
    EXPECT_EQ(p.taps, taps) << log;
}

TEST_F(StageCombatEndToEnd, StatusesEndCastsFallOrFailTheStylistAppliesAndStatsRise)
{
    server.with_server([](LocalServer& s) {
        s.hold_monsters = true;
        s.cast_ms = 300;
        s.unit_ms = 1500;
        s.combat_wait_ms = 600000;
    });
    install.add_settings("show_map_titles=0\n");
    ASSERT_TRUE(start_on_map()) << why; // the hero "Wanderer", account 2000001
    ASSERT_TRUE(wait_for([&] { return server.has("0x007D map loaded"); })) << server.all();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();

    // A buff of two seconds: on with its time, off at its end.
    ASSERT_TRUE(say(client, "@buff 2", true)) << client.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0983 STATE_CHANGE3 aid=2000001 efst=36 flag=1"); }))
        << install.log();
    EXPECT_TRUE(wait_for([&] { return install.logged("0x0196 STATE_CHANGE aid=2000001 efst=36 flag=0"); }))
        << install.log();
    EXPECT_TRUE(server.has("status ended efst=36 to=2000001")) << server.all();

    // The ground skill aimed two cells up and left, with a short cast: it falls on the cell and
    // leaves its unit, which goes.
    const Cell at{sample_world::SPAWN_X, sample_world::SPAWN_Y};
    const Cell aimed{at.x - 2, at.y + 2};
    ASSERT_TRUE(cast_at(client, install, server, at, aimed)) << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x07fb CAST_START src=2000001 dst=0 skill=83"); }))
        << server.all() << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x09ca SKILL_UNIT aid=1 unit=134"); }))
        << server.all() << install.log();
    EXPECT_TRUE(server.has("skill used skill=83 lv=5 at=")) << server.all();
    EXPECT_TRUE(wait_for([&] { return install.logged("0x0120 SKILL_DISAPPEAR aid=1"); })) << install.log();

    // 36 SP of the 60 went. The skill aimed a level higher: that level comes as the one skill's
    // update, and the cast (40 SP) is short of SP and fails at once, without a cast bar.
    const size_t bars = count(install.log(), "0x07fb CAST_START");
    ASSERT_TRUE(cast_at(client, install, server, at, aimed, 6)) << install.log();
    EXPECT_TRUE(install.logged("[KeshNet] first handled 0x07E1")) << install.log();
    EXPECT_TRUE(install.logged("0x07e1 SKILLINFO_UPDATE2 skill=83 lv=6")) << install.log();
    EXPECT_TRUE(wait_for([&] { return install.logged("parsed: skill=83 cause=1"); })) << install.log();
    EXPECT_TRUE(server.has("skill used skill=83 lv=6 refused: not enough SP")) << server.all();
    EXPECT_EQ(count(install.log(), "0x07fb CAST_START"), bars) << install.log();

    // A walk of eight cells west (1.2 s at the server's pace) cut short by a monster's blow as
    // soon as it goes out: the player stops where the walk has come to, as the server has it.
    const Cell far{at.x - 8, at.y};
    ASSERT_TRUE(sample_world::walkable(far.x, far.y));
    float fx = 0, fy = 0;
    ASSERT_TRUE(screen_point(at, far, 1280, 720, fx, fy));
    const long walks = static_cast<long>(server.lines().size());
    client.move(static_cast<int>(fx), static_cast<int>(fy));
    ASSERT_TRUE(client.wait_frames(1)) << install.log();
    client.click(static_cast<int>(fx), static_cast<int>(fy));
    ASSERT_TRUE(wait_for([&] { return lines_after(server, "0x0363 walk to=", walks) > 0; }))
        << server.all() << install.log();
    bool hit = false;
    server.with_server([&](LocalServer& s) { hit = s.monster_hits_player(0, 1); });
    ASSERT_TRUE(hit) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] first handled 0x0088"); }))
        << server.all() << install.log();
    const long cut = last_index_of(server, "walk cut 2000001 at=");
    ASSERT_GE(cut, 0) << server.all();
    const std::string cut_line = server.lines()[static_cast<size_t>(cut)];
    const std::string cell = cut_line.substr(cut_line.find("at=") + 3);
    EXPECT_TRUE(install.logged("0x0088 STOPMOVE aid=2000001 pos=(" + cell + ")")) << cut_line << "\n" << install.log();
    const std::string walk = server.lines()[static_cast<size_t>(last_index_of(server, "0x0363 walk to="))];
    EXPECT_NE(walk.substr(15), cell) << "short of the walk's end";
    // The blow's snap is heard where the monster stands (held on its first spot), fading with
    // its distance from the player, and without an echo on the open meadow.
    const std::string snap = std::string("data\\wav\\") + sample_world::MONSTER_ATTACK_SOUND;
    ASSERT_TRUE(wait_for([&] { return positional(install.log(), snap).found; })) << install.log();
    heard_from(positional(install.log(), snap), sample_world::MONSTER_SPOTS[0].x, sample_world::MONSTER_SPOTS[0].y, 0,
               install.log());

    // Character select straight after the blow is refused for the combat wait (ten minutes here,
    // so that the slowest build's frames stay inside it): the player is told and stays.
    const size_t selects = count(install.log(), "[Resources] character select: ");
    client.key("Escape"); // the chat line, left open after the command, closes first
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    ASSERT_TRUE(open_game_menu(client, install, &why) && click_game_menu(client, 2, &why)) << why;
    ASSERT_TRUE(wait_for([&] { return server.has("0x00B2 restart to character select refused: in combat"); }))
        << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] first handled 0x018B"); })) << install.log();
    EXPECT_TRUE(install.logged("0x018b DISCONNECT_ACK result=1")) << install.log();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    EXPECT_EQ(count(install.log(), "[Resources] character select: "), selects) << install.log();

    // The hunt for three: the bolt fells the first with its damage (12 SP of the 24 left).
    ASSERT_TRUE(say(client, "@quest", true)) << client.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x09f9 ADD_QUEST quest=1001"); })) << install.log();
    ASSERT_TRUE(bolt_a_monster(client, install, server)) << server.all() << install.log();
    ASSERT_TRUE(wait_for([&] { return server.has("quest progress 1001 1/3"); })) << server.all() << install.log();
    EXPECT_TRUE(server.has("skill used skill=19 lv=1 target=")) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] first handled 0x01DE"); })) << install.log();
    EXPECT_TRUE(install.logged("0x01de SKILL2 skill=19 src=2000001 dst=")) << install.log();
    // A click fells the second.
    ASSERT_TRUE(fell_by_click(client, server)) << server.all() << client.last_screenshot_path();
    ASSERT_TRUE(wait_for([&] { return server.has("quest progress 1001 2/3"); })) << server.all();
    // A second bolt at the last, for as long as it takes: it begins with its sound and the
    // hero's cast pose chants once; a monster's blow breaks it off; the bar goes, nothing
    // strikes and its 12 SP stay.
    const std::string chant =
        std::string("[Sound] ACT player: data\\wav\\") + sample_world::PLAYER_CAST_SOUND + " group=12 frame=0";
    const size_t chants = count(install.log(), chant);
    server.with_server([](LocalServer& s) { s.cast_ms = 600000; });
    ASSERT_TRUE(bolt_a_monster(client, install, server)) << server.all() << install.log();
    ASSERT_TRUE(wait_for([&] { return count(install.log(), chant) > chants; })) << install.log();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    EXPECT_EQ(count(install.log(), chant), chants + 1) << install.log();
    EXPECT_TRUE(archive_sound_played(install.log(), "ef_beginspell.wav")) << install.log();
    server.with_server([&](LocalServer& s) {
        hit = s.monster_hits_player(0, 1);
        s.cast_ms = 300;
    });
    ASSERT_TRUE(hit) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] first handled 0x01B9"); })) << install.log();
    EXPECT_TRUE(install.logged("0x01b9 CAST_CANCEL aid=2000001")) << install.log();
    EXPECT_TRUE(server.has("cast broken skill=19 by=2000001")) << server.all();
    EXPECT_EQ(count(server.all(), "skill used skill=19 lv=1 target="), 1u) << server.all();
    // A click fells the last: the hunt is done and leaves the quest list.
    ASSERT_TRUE(fell_by_click(client, server)) << server.all() << client.last_screenshot_path();
    ASSERT_TRUE(wait_for([&] { return install.logged("[KeshNet] first handled 0x02B4"); }))
        << server.all() << install.log();
    EXPECT_TRUE(install.logged("0x02b4 DEL_QUEST quest=1001")) << install.log();
    EXPECT_TRUE(server.has("quest done 1001")) << server.all();

    // Blessed for ten minutes, for the second player who comes at the end.
    ASSERT_TRUE(client.wait_frames(3)) << install.log(); // the line takes the keyboard back after the quest's message
    ASSERT_TRUE(say(client, "@buff 600", false)) << client.log();
    ASSERT_TRUE(wait_for([&] { return server.has("status sent efst=36 to=2000001 ms=600000"); })) << server.all();

    // The stylist opens beside the player (on the right of the middle of the screen, between
    // the launcher and the skill bar, left of the minimap); its Apply (the left of the two
    // buttons on its last row) sends the hair, and the server's answer gives it to the player.
    ASSERT_TRUE(say(client, "@stylist", false)) << client.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("[Stylist] cutin '#stylist' detected"); })) << install.log();
    ASSERT_TRUE(client.frames(3)) << install.log();
    std::vector<Patch> buttons = colour_patches(client.last_screenshot(), 660, 48, 1048, 640, button_blue, 200);
    ASSERT_GE(buttons.size(), 2u) << client.last_screenshot_path();
    const int last_row =
        std::max_element(buttons.begin(), buttons.end(), [](const Patch& a, const Patch& b) { return a.y < b.y; })->y;
    buttons.erase(
        std::remove_if(buttons.begin(), buttons.end(), [&](const Patch& p) { return std::abs(p.y - last_row) > 4; }),
        buttons.end());
    const Patch apply =
        *std::min_element(buttons.begin(), buttons.end(), [](const Patch& a, const Patch& b) { return a.x < b.x; });
    client.move(apply.x, apply.y);
    client.wait_frames(1);
    client.click(apply.x, apply.y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0B62 stylist style="); })) << server.all() << install.log();
    // Apply ends the stylist's conversation, and the server takes its close.
    EXPECT_TRUE(wait_for([&] { return server.has("0x0146 npc close (stylist) npc="); })) << server.all();
    EXPECT_TRUE(wait_for([&] { return install.logged("0x01d7 SPRITE_CHANGE aid=2000001 type=1 val1="); }))
        << install.log();
    EXPECT_TRUE(wait_for([&] { return install.logged("0x01d7 SPRITE_CHANGE aid=2000001 type=6 val1=0"); }))
        << install.log();
    // STR raised in the character window (13 status points: the hunt's experience brought base
    // level 2 and its three): the stat's new value shows left of its "+", and the next click sees
    // the points the raise left (no whole status came to reset them).
    client.key("alt+a");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] character opened"); })) << install.log();
    ASSERT_TRUE(client.frames(3)) << install.log();
    const ImageData before = client.last_screenshot();
    const std::vector<Patch> pluses = small_buttons(before);
    ASSERT_FALSE(pluses.empty()) << client.last_screenshot_path();
    const Patch str = pluses.front();
    client.move(str.x, str.y);
    client.wait_frames(1);
    client.click(str.x, str.y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x00BB stat up STR=6 points=11 cost=2"); }))
        << server.all() << install.log();
    EXPECT_TRUE(wait_for([&] { return heard(install.log(), "assets/audio/ui/stat_up.wav"); })) << install.log();
    int changed = 0;
    EXPECT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        changed = changed_in(before, client.last_screenshot(), str.x0 - 60, str.y0, str.x0 - 2, str.y1 + 1);
        return changed > 5;
    })) << changed
        << " changed pixels; " << client.last_screenshot_path();
    client.click(str.x, str.y);
    EXPECT_TRUE(wait_for([&] { return install.logged("[StatUI] + button clicked: STR sp=13 cost=2 pts=11"); }))
        << install.log();
    ASSERT_TRUE(wait_for([&] { return server.has("0x00BB stat up STR=7 points=9 cost=2"); })) << server.all();

    // A second player comes onto the map: the first comes into its sight blessed.
    SecondPlayer second(server, "show_map_titles=0\n");
    ASSERT_TRUE(second.on_map(server, "second", &why)) << why;
    Install& install2 = second.install;
    Client& client2 = second.client;
    ASSERT_TRUE(wait_for([&] { return install2.logged("[KeshNet] first handled 0x0984"); })) << install2.log();
    EXPECT_TRUE(install2.logged("0x0984 EFST_ENTER aid=2000001 efst=36")) << install2.log();

    EXPECT_EQ(client2.quit(), 0) << install2.log();

    // Down in the cave the Sandcrawler in its crevice snaps at the newcomer: its snap is heard
    // from the crevice, fading with the distance, and echoes off the walls (five taps after it).
    const size_t snaps = count(install.log(), "[SFX] positional " + snap);
    server.with_server([](LocalServer& s) {
        s.warp_all(sample_world::CAVE_NAME, sample_world::CAVE_SPAWN_X, sample_world::CAVE_SPAWN_Y);
    });
    ASSERT_TRUE(wait_for([&] { return install.logged("Map loaded: " + std::string(sample_world::CAVE_NAME)); }))
        << install.log();
    ASSERT_TRUE(wait_for([&] { return server.has("cave snap "); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return count(install.log(), "[SFX] positional " + snap) > snaps; })) << install.log();
    heard_from(positional(install.log(), snap), sample_world::CAVE_CRAWLER_X, sample_world::CAVE_CRAWLER_Y,
               static_cast<unsigned>(REVERB_TAPS.size()), install.log());
    EXPECT_EQ(client.quit(), 0) << install.log();
}

// Down in the cave ("@warp sample_cave", typed) the Sandcrawler in its crevice is fought as the
// meadow's monsters are. The hero puts the knife on (its row's "Equip" in the inventory) and goes
// down; a click on the Sandcrawler walks the hero up to the rock and strikes it with the knife
// (the server's blow only hurts it here): the attack is answered with the blow on it, and the
// knife's swing and hit are heard, not the fist's. Then the bolt ("@aim 19 1"), clicked on it:
// its cast begins with the cast-begin sound and the hero's chant, and it strikes and fells the
// Sandcrawler, which dies in the client's sight. Held: the server's lines (the snap, the blow, the
// cast, the death) and the client's log (the answers, the sounds).
TEST_F(StageCombatEndToEnd, TheCavesSandcrawlerIsStruckWithTheKnifeAndFelledByTheBolt)
{
    const std::string crawler = std::to_string(LocalServer::CAVE_CRAWLER_ID);
    server.with_server([](LocalServer& s) {
        s.hold_monsters = true;
        s.attack_damage = 20; // short of its HP: it stands
        s.cast_ms = 1500;
    });
    install.add_settings("show_map_titles=0\n");
    ASSERT_TRUE(start_on_map()) << why; // the hero "Wanderer", account 2000001
    ASSERT_TRUE(wait_for([&] { return server.has("0x007D map loaded"); })) << server.all();

    client.key("alt+e");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] inventory opened"); })) << install.log();
    ASSERT_TRUE(press_item_row(client, sample_world::KNIFE_ICON)) << client.last_screenshot_path();
    ASSERT_TRUE(wait_for([&] { return install.logged("Weapon 1201 hot-loaded"); })) << install.log();
    client.key("alt+e");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] inventory closed"); })) << install.log();

    ASSERT_TRUE(say(client, "@warp sample_cave", true)) << client.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("Map loaded: " + std::string(sample_world::CAVE_NAME)); }))
        << install.log();
    ASSERT_TRUE(wait_for([&] { return server.has("cave snap " + crawler); })) << server.all();

    // The knife on it: the blow comes back and lands on it, with the knife's sounds.
    ASSERT_TRUE(click_monster(client)) << client.last_screenshot_path();
    ASSERT_TRUE(wait_for([&] { return server.has("damage sent 2000001 -> " + crawler + " 20"); }))
        << server.all() << install.log();
    EXPECT_TRUE(wait_for([&] { return install.logged("0x08c8 ACT3 src=2000001 dst=" + crawler + " type=0"); }))
        << install.log();
    EXPECT_TRUE(wait_for([&] { return install.logged("[Sound] swing: weapon_view=1201 resolved_type=1"); }))
        << install.log();
    EXPECT_TRUE(wait_for([&] { return install.logged("[Sound] PLAY deferred: data\\wav\\attack_short_sword"); }))
        << install.log();
    EXPECT_TRUE(wait_for([&] { return install.logged("[Sound] PLAY deferred: data\\wav\\_hit_sword.wav"); }))
        << install.log();
    EXPECT_EQ(count(install.log(), "data\\wav\\attack_fist.wav"), 0u) << install.log();
    EXPECT_FALSE(server.has("monster died")) << server.all();

    // The bolt on it: the cast's sounds, then its blow fells it.
    const std::string chant =
        std::string("[Sound] ACT player: data\\wav\\") + sample_world::PLAYER_CAST_SOUND + " group=12 frame=0";
    ASSERT_TRUE(bolt_a_monster(client, install, server)) << server.all() << install.log();
    EXPECT_TRUE(wait_for([&] { return install.logged("0x07fb CAST_START src=2000001 dst=" + crawler + " skill=19"); }))
        << install.log();
    EXPECT_TRUE(wait_for([&] { return install.logged(chant); })) << install.log();
    EXPECT_TRUE(wait_for([&] { return archive_sound_played(install.log(), "ef_beginspell.wav"); })) << install.log();
    ASSERT_TRUE(wait_for([&] { return server.has("monster died " + crawler); })) << server.all() << install.log();
    EXPECT_TRUE(server.has("skill used skill=19 lv=1 target=" + crawler + " damage=60")) << server.all();
    EXPECT_TRUE(wait_for([&] { return install.logged("0x01de SKILL2 skill=19 src=2000001 dst=" + crawler); }))
        << install.log();
    EXPECT_TRUE(wait_for([&] { return install.logged("0x0080 VANISH aid=" + crawler + " reason=1"); }))
        << install.log();
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
