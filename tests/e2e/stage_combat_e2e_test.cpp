// Combat, statuses and looks as a server plays them, in one session on the sample map. A buff
// typed for two seconds shows its icon and loses it when its time runs out. The ground skill
// is cast with its cast bar, falls and leaves a unit on its cell that goes after its time; a
// second cast is short of SP and fails. "@stylist" opens the stylist, and its Apply reaches
// the server, whose answer gives the player the chosen hair. Last, a stat raised in the character window comes back as
// that stat, its points and cost, not as the whole status: the new value shows and the next raise sees the points left.
#include "e2e_support.h"
#include "play_support.h"

#include "sample_world.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Aims the ground skill ("@aim": level 5) at a cell near the character standing on `at` and
// clicks it until the cast goes out; false when the aim or the cast never came.
bool cast_at(Client& client, const Install& install, Cell at, Cell cell)
{
    const size_t before = count(install.log(), "[AIM] skill=83 lv=5 ground targeting on");
    const size_t casts = count(install.log(), "0x0438 ground_skill skill=83");
    // After a click on the world the chat line takes the keyboard back within two frames.
    if (!client.frames(3))
        return false;
    say(client, "@aim", false);
    if (!wait_for([&] { return count(install.log(), "[AIM] skill=83 lv=5 ground targeting on") > before; }))
        return false;
    float x = 0, y = 0;
    for (int dx : {0, 1, -1}) {
        if (!screen_point(at, {cell.x + dx, cell.y}, 1280, 720, x, y))
            return false;
        client.move(static_cast<int>(x), static_cast<int>(y));
        client.frames(2);
        client.click(static_cast<int>(x), static_cast<int>(y));
        if (wait_for([&] { return count(install.log(), "0x0438 ground_skill skill=83") > casts; }, 5000))
            return true;
    }
    return false;
}

TEST_F(StageCombatEndToEnd, StatusesEndCastsFallOrFailTheStylistAppliesAndStatsRise)
{
    server.with_server([](LocalServer& s) {
        s.hold_monsters = true;
        s.cast_ms = 300;
        s.unit_ms = 1500;
    });
    install.add_settings("show_map_titles=0\n");
    ASSERT_TRUE(start_on_map()) << why; // the hero "Wanderer", account 2000001
    ASSERT_TRUE(wait_for([&] { return server.has("0x007D map loaded"); })) << server.all();
    ASSERT_TRUE(client.frames(2)) << install.log();

    // A buff of two seconds: on with its time, off at its end.
    say(client, "@buff 2", true);
    ASSERT_TRUE(wait_for([&] { return install.logged("0x0983 STATE_CHANGE3 aid=2000001 efst=36 flag=1"); }))
        << install.log();
    EXPECT_TRUE(wait_for([&] { return install.logged("0x0196 STATE_CHANGE aid=2000001 efst=36 flag=0"); }))
        << install.log();
    EXPECT_TRUE(server.has("status ended efst=36 to=2000001")) << server.all();

    // The ground skill aimed two cells up and left, with a short cast: it falls on the cell and
    // leaves its unit, which goes.
    const Cell at{sample_world::SPAWN_X, sample_world::SPAWN_Y};
    const Cell aimed{at.x - 2, at.y + 2};
    ASSERT_TRUE(cast_at(client, install, at, aimed)) << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x07fb CAST_START src=2000001 dst=0 skill=83"); }))
        << server.all() << install.log();
    ASSERT_TRUE(wait_for([&] { return install.logged("0x09ca SKILL_UNIT aid=1 unit=134"); }))
        << server.all() << install.log();
    EXPECT_TRUE(server.has("skill used skill=83 lv=5 at=")) << server.all();
    EXPECT_TRUE(wait_for([&] { return install.logged("0x0120 SKILL_DISAPPEAR aid=1"); })) << install.log();

    // 36 SP of the 60 went: the next cast is short of SP and fails at once, without a cast bar.
    const size_t bars = count(install.log(), "0x07fb CAST_START");
    ASSERT_TRUE(cast_at(client, install, at, aimed)) << install.log();
    EXPECT_TRUE(wait_for([&] { return install.logged("parsed: skill=83 cause=1"); })) << install.log();
    EXPECT_TRUE(server.has("skill used skill=83 lv=5 refused: not enough SP")) << server.all();
    EXPECT_EQ(count(install.log(), "0x07fb CAST_START"), bars) << install.log();

    // The stylist opens; its Apply (the left of the two buttons on its last row) sends the
    // hair, and the server's answer gives it to the player.
    ASSERT_TRUE(client.frames(3)) << install.log(); // the line takes the keyboard back after the failure's message
    say(client, "@stylist", false);
    ASSERT_TRUE(wait_for([&] { return install.logged("[Stylist] cutin '#stylist' detected"); })) << install.log();
    ASSERT_TRUE(client.frames(3)) << install.log();
    std::vector<Patch> buttons = colour_patches(client.last_screenshot(), 460, 216, 820, 700, button_blue, 200);
    ASSERT_GE(buttons.size(), 2u) << client.last_screenshot_path();
    const int last_row =
        std::max_element(buttons.begin(), buttons.end(), [](const Patch& a, const Patch& b) { return a.y < b.y; })->y;
    buttons.erase(
        std::remove_if(buttons.begin(), buttons.end(), [&](const Patch& p) { return std::abs(p.y - last_row) > 4; }),
        buttons.end());
    const Patch apply =
        *std::min_element(buttons.begin(), buttons.end(), [](const Patch& a, const Patch& b) { return a.x < b.x; });
    client.move(apply.x, apply.y);
    client.frames(1);
    client.click(apply.x, apply.y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x0B62 stylist style="); })) << server.all() << install.log();
    EXPECT_TRUE(wait_for([&] { return install.logged("0x01d7 SPRITE_CHANGE aid=2000001 type=1 val1="); }))
        << install.log();
    EXPECT_TRUE(wait_for([&] { return install.logged("0x01d7 SPRITE_CHANGE aid=2000001 type=6 val1=0"); }))
        << install.log();
    // STR raised in the character window: the stat's new value shows left of its "+", and the
    // next click sees the points the raise left (no whole status came to reset them).
    client.key("alt+a");
    ASSERT_TRUE(wait_for([&] { return install.logged("[Window] character opened"); })) << install.log();
    ASSERT_TRUE(client.frames(3)) << install.log();
    const ImageData before = client.last_screenshot();
    const std::vector<Patch> pluses = small_buttons(before);
    ASSERT_FALSE(pluses.empty()) << client.last_screenshot_path();
    const Patch str = pluses.front();
    client.move(str.x, str.y);
    client.frames(1);
    client.click(str.x, str.y);
    ASSERT_TRUE(wait_for([&] { return server.has("0x00BB stat up STR=6 points=8 cost=2"); }))
        << server.all() << install.log();
    int changed = 0;
    EXPECT_TRUE(wait_for([&] {
        if (!client.frames(1))
            return false;
        changed = changed_in(before, client.last_screenshot(), str.x0 - 60, str.y0, str.x0 - 2, str.y1 + 1);
        return changed > 5;
    })) << changed
        << " changed pixels; " << client.last_screenshot_path();
    client.click(str.x, str.y);
    EXPECT_TRUE(wait_for([&] { return install.logged("[StatUI] + button clicked: STR sp=13 cost=2 pts=8"); }))
        << install.log();
    ASSERT_TRUE(wait_for([&] { return server.has("0x00BB stat up STR=7 points=6 cost=2"); })) << server.all();

    EXPECT_EQ(client.quit(), 0) << install.log();
}

} // namespace
