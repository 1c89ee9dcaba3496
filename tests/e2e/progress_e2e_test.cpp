// A player's progress on the sample map, played as a person plays it. The skill window opens
// and closes with its sounds. In the skill window's tree the first skill's "+" spends a point
// (the server reports the raise, the point's sound plays) and the pointer on its box shows its
// help from the archive's description table; the raise opens the self skill below it; its "+"
// learns it, and its Cast in the Learned tab heals (the server reports the cast, the client
// takes the heal). "@quest" typed in the chat line starts the hunting quest, which the quest
// window shows with its title and its objective; a monster felled by a click counts in the
// objective and gives experience. "@levelup" brings the level-up cue and, with base level 2, the
// achievement for it, kept in achievements.ini. Logged out to the login screen and in again with
// the same name, the character comes back with its level, its skills and its quest.
#include "e2e_support.h"
#include "play_support.h"

#include "sample_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using ProgressEndToEnd = Flow;

// In the 1280 x 720 window of a fresh install: the skill window's tabs (the window opens at
// (476, 80), left of the minimap), and the quest window's first entry, its details' title line
// and its first objective's row.
constexpr int TREE_TAB_X = 581, TREE_TAB_Y = 130;
constexpr int LEARNED_TAB_X = 520, LEARNED_TAB_Y = 130;
constexpr int CAST_X = 550, CAST_Y = 272; // the second row's Cast
constexpr int QUEST_ENTRY_X = 450, QUEST_ENTRY_Y = 229;
constexpr int QUEST_TITLE_X0 = 576, QUEST_TITLE_Y0 = 220, QUEST_TITLE_X1 = 900, QUEST_TITLE_Y1 = 240;
constexpr int OBJECTIVE_X0 = 576, OBJECTIVE_Y0 = 305, OBJECTIVE_X1 = 910, OBJECTIVE_Y1 = 340;

// The tree's "+" buttons in the skill window, not under the pointer: small squares of their own
// green (the boxes' borders and some icons are greener), top first.
bool plus_green(const uint8_t* p)
{
    return p[1] >= 95 && p[1] <= 125 && p[0] >= 35 && p[0] <= 55 && p[2] >= 35 && p[2] <= 70;
}
std::vector<Patch> plus_buttons(const ImageData& image)
{
    std::vector<Patch> out;
    for (const Patch& g : colour_patches(image, 480, 170, 875, 560, plus_green, 60))
        if (g.width() <= 20 && g.height() <= 20)
            out.push_back(g);
    std::sort(out.begin(), out.end(), [](const Patch& a, const Patch& b) { return a.y < b.y; });
    return out;
}

// The letters of a skill's highest level in its help (sample_world::SKILL_LEVEL_COLOUR).
bool help_violet(const uint8_t* p)
{
    const uint8_t* c = sample_world::SKILL_LEVEL_COLOUR;
    return std::abs(p[0] - c[0]) < 35 && std::abs(p[1] - c[1]) < 35 && std::abs(p[2] - c[2]) < 35;
}

// The quest title's gold letters.
bool gold(const uint8_t* p) { return p[0] > 200 && p[1] > 130 && p[1] < 210 && p[2] < 120; }

// The pixels of a region, to see whether it changed.
std::vector<uint8_t> region(const ImageData& image, int x0, int y0, int x1, int y1)
{
    std::vector<uint8_t> out;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
            out.insert(out.end(), p, p + 3);
        }
    return out;
}

TEST_F(ProgressEndToEnd, ASkillLearnedInTheTreeIsCastAndTheQuestAndTheLevelFollowWhatThePlayerDoes)
{
    server.with_server([](LocalServer& s) { s.hold_monsters = true; });
    ASSERT_TRUE(start_on_map()) << why;
    ASSERT_TRUE(wait_for([&] { return install.logged("0x010f ZC_SKILLINFO_LIST (4 skills)"); })) << install.log();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();

    // The tree: only the first skill may take a point.
    client.key("alt+s");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] skills opened"); })) << install.log();
    EXPECT_TRUE(wait_for([&] { return heard(install.log(), "assets/audio/ui/open.wav"); })) << install.log();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    client.click(TREE_TAB_X, TREE_TAB_Y);
    std::vector<Patch> plus;
    ASSERT_TRUE(wait_for([&] {
        plus = client.frames(1) ? plus_buttons(client.last_screenshot()) : std::vector<Patch>{};
        return plus.size() == 1;
    })) << client.last_screenshot_path();
    client.move(plus[0].x, plus[0].y);
    ASSERT_TRUE(client.wait_frames(1)) << install.log();
    client.click(plus[0].x, plus[0].y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0112 skill up skill=1 lv=1 points=2"); }))
        << server.all() << install.log();
    EXPECT_TRUE(wait_for([&] { return heard(install.log(), "assets/audio/ui/skill_up.wav"); })) << install.log();
    // The pointer on the skill's box, off its "+": the tooltip shows the skill's help, its
    // highest level in the help's colour.
    const int box_x = plus[0].x - 60, box_y = plus[0].y - 12;
    const auto help_pixels = [&] {
        return pixels_of(client.last_screenshot(), box_x - 40, box_y - 200, box_x + 460, box_y + 220, help_violet);
    };
    ASSERT_TRUE(client.frames(1)) << install.log();
    const int without = help_pixels();
    client.move(box_x, box_y);
    int with = 0;
    EXPECT_TRUE(wait_for([&] {
        with = client.frames(1) ? help_pixels() : 0;
        return with > without + 15;
    })) << without
        << " then " << with << " pixels of the help's colour: " << client.last_screenshot_path();
    client.move(TREE_TAB_X, TREE_TAB_Y); // off the tree

    // Its level opens the self skill below it: its "+" learns it.
    const bool two = wait_for(
        [&] {
            plus = client.frames(1) ? plus_buttons(client.last_screenshot()) : std::vector<Patch>{};
            return plus.size() == 2;
        },
        20000);
    ASSERT_TRUE(two) << plus.size();
    client.move(plus[1].x, plus[1].y);
    ASSERT_TRUE(client.wait_frames(1)) << install.log();
    client.click(plus[1].x, plus[1].y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0112 skill up skill=28 lv=1 points=1"); }))
        << server.all() << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x010e ZC_SKILLINFO_UPDATE skill=28 lv=1"); })) << install.log();

    // Cast in the Learned tab (the self skill's row, under the first skill's): it heals.
    client.click(LEARNED_TAB_X, LEARNED_TAB_Y);
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    client.click(CAST_X, CAST_Y);
    ASSERT_TRUE(wait_for([&] { return server.has("skill used skill=28 lv=1 heal=30"); }))
        << server.all() << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x09cb SKILL_NODAMAGE skill=28"); })) << install.log();
    client.key("alt+s");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] skills closed"); })) << install.log();
    EXPECT_TRUE(wait_for([&] { return heard(install.log(), "assets/audio/ui/close.wav"); })) << install.log();

    // "@quest" in the chat line; the quest window lists the quest, and its entry shows the
    // title (gold) and the objective.
    ASSERT_TRUE(say(client, "@quest", true)) << client.log();
    ASSERT_TRUE(wait_for([&] { return server.has("quest started 1001"); })) << server.all() << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x09fa UPDATE_MISSION_HUNT"); })) << install.log();
    client.key("alt+j");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] quest opened"); })) << install.log();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    client.click(QUEST_ENTRY_X, QUEST_ENTRY_Y);
    ASSERT_TRUE(client.frames(2)) << install.log();
    EXPECT_GT(colour_patches(client.last_screenshot(), QUEST_TITLE_X0, QUEST_TITLE_Y0, QUEST_TITLE_X1, QUEST_TITLE_Y1,
                             gold, 1)
                  .size(),
              10u)
        << client.last_screenshot_path();
    const std::vector<uint8_t> objective_before =
        region(client.last_screenshot(), OBJECTIVE_X0, OBJECTIVE_Y0, OBJECTIVE_X1, OBJECTIVE_Y1);
    client.key("alt+j");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] quest closed"); })) << install.log();

    // A click on the first monster fells it: experience, and the objective counts it.
    const sample_world::Cell first = sample_world::MONSTER_SPOTS[0];
    ASSERT_TRUE(click_monster_on(client, {first.x, first.y})) << client.last_screenshot_path();
    ASSERT_TRUE(wait_for([&] { return server.has("quest progress 1001 1/3"); })) << server.all() << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x07f6 EXP_GAIN aid=2000001 amount=60 type=1"); }))
        << install.log();
    client.key("alt+j");
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    client.click(QUEST_ENTRY_X, QUEST_ENTRY_Y);
    ASSERT_TRUE(client.frames(2)) << install.log();
    EXPECT_NE(region(client.last_screenshot(), OBJECTIVE_X0, OBJECTIVE_Y0, OBJECTIVE_X1, OBJECTIVE_Y1),
              objective_before)
        << client.last_screenshot_path();
    client.key("alt+j");
    ASSERT_TRUE(wait_for([&] { return count(install.log(), "[Window] quest closed") == 2; })) << install.log();
    ASSERT_TRUE(client.wait_frames(2)) << install.log();

    // "@levelup": base level 2 with its cue, and the achievement for it, kept.
    // The line is still open after the quest's line: window keys and clicks on the world leave it so.
    ASSERT_TRUE(say(client, "@levelup", false)) << client.log();
    ASSERT_TRUE(wait_for([&] { return server.has("base level up 2000001 lv=2"); })) << server.all();
    ASSERT_TRUE(wait_for([&] { return install.logged("par_change param=11 value=2"); })) << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("[Effect] specialeffect 568 on aid=2000001"); })) << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("[Achv] unlocked 'Growing Up' (id=3)"); })) << install.log();
    // The client writes the file after the line (a whole new file renamed over the old).
    std::string kept;
    const auto unlocked_three = [&] {
        std::ifstream in(install.folder / "achievements.ini");
        std::stringstream text;
        text << in.rdbuf();
        kept = text.str();
        bool three = false;
        for (std::string line; std::getline(text, line);)
            if (line.rfind("unlocked=", 0) == 0)
                three = three || ("," + line.substr(9) + ",").find(",3,") != std::string::npos;
        return three;
    };
    EXPECT_TRUE(wait_for(unlocked_three)) << kept;

    // Logout through the game menu (Escape first closes the chat line, open since the sent
    // line), then the same login again: the map load brings the level, the learned skills and the
    // quest as the player left them.
    client.key("Escape");
    ASSERT_TRUE(client.wait_frames(2)) << install.log();
    ASSERT_TRUE(open_game_menu(client, install, &why) && click_game_menu(client, 3, &why)) << why; // Logout
    ASSERT_TRUE(wait_for([&] { return install.logged("[Resources] logout: "); })) << install.log();
    ASSERT_TRUE(wait_for([&] { return server.has("player left Wanderer"); })) << server.all();
    const long mark = static_cast<long>(server.lines().size());
    const size_t level_two = count(install.log(), "par_change param=11 value=2");
    const size_t skill_lists = count(install.log(), "0x010f ZC_SKILLINFO_LIST");
    ASSERT_TRUE(client.log_in("tester", "secret", &why) &&
                client.enter_map([&](const std::string& start) { return lines_after(server, start, mark) > 0; },
                                 [&] { return server.all(); }, &why))
        << why;
    ASSERT_TRUE(wait_for([&] { return count(install.log(), "par_change param=11 value=2") > level_two; }))
        << install.log();
    ASSERT_TRUE(wait_for([&] { return count(install.log(), "0x010f ZC_SKILLINFO_LIST") > skill_lists; }))
        << install.log();
    const std::string log = install.log();
    const size_t list_at = log.rfind("0x010f ZC_SKILLINFO_LIST");
    const std::string skills = log.substr(list_at, log.find('\n', list_at) - list_at);
    EXPECT_NE(skills.find("[1:1,"), std::string::npos) << skills;
    EXPECT_NE(skills.find(",28:1"), std::string::npos) << skills;
    EXPECT_NE(log.substr(log.rfind("ALL_QUEST_LIST3")).rfind("ALL_QUEST_LIST3 quests=1", 0), std::string::npos)
        << "the hunt goes on";
    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
