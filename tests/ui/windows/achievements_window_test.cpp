// The achievements window: progress texts per trigger, the search, and choosing a title in
// the GUI (written to the bound character's progress file).
#include "ui/windows/achievements_window.h"

#include "data/achievements.h"
#include "net/kesh_net.h"
#include "support/gui_harness.h"
#include "support/temp_dir.h"
#include "ui/hud_layout.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Fills only what progress_text reads. The meaning of value depends on the trigger type, and extra
// carries the text that types 4 and 5 need: a map name or an item id.
AchievementDef def(int32_t type, int32_t value, std::string extra = "")
{
    AchievementDef d;
    d.id = 1;
    d.trigger_type = type;
    d.trigger_value = value;
    d.trigger_extra = std::move(extra);
    return d;
}

InventoryItem stack(uint16_t id, int16_t amount)
{
    InventoryItem it;
    it.item_id = id;
    it.amount = amount;
    return it;
}

TEST(AchievementRules, ProgressTextPerTrigger)
{
    PlayerStatus status;
    status.base_level = 12;
    status.job_level = 7;
    status.zeny = 1234567;
    // Item 501 lies in two stacks, so its progress must be the sum 3 + 4 = 7; the 909 between them
    // must not be counted.
    const std::vector<InventoryItem> inv = {stack(501, 3), stack(909, 9), stack(501, 4)};
    struct Case {
        AchievementDef d;
        const char* text;
    };
    // Types 0 and 99 have no progress text and give an empty string instead of an error.
    const Case cases[] = {
        {def(1, 50), "Base Lv 12 / 50"},
        {def(2, 10), "Job Lv 7 / 10"},
        {def(3, 10000000), "1,234,567 / 10,000,000 zeny"},
        {def(4, 0, "prontera"), "Visit prontera"},
        {def(5, 10, "501"), "7 / 10"},
        {def(5, 10, "potion"), "0 / 10"}, // not a number: item id 0
        {def(0, 0), ""},
        {def(99, 3), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(achievement_rules::progress_text(c.d, status, inv), c.text) << c.d.trigger_type;
    // A negative amount keeps its sign in front of the grouped digits.
    status.zeny = -5000;
    EXPECT_EQ(achievement_rules::progress_text(def(3, 10000), status, inv), "-5,000 / 10,000 zeny");
}

TEST(AchievementRules, SearchNameThenDescription)
{
    // The search text is tried against the name first and then the description, ignoring case.
    // "MANY" is found only in the description, and an empty search matches.
    AchievementDef d = def(1, 1);
    d.name = "Slayer";
    d.desc = "Defeat many";
    EXPECT_TRUE(achievement_rules::list_match(d, "SLAY"));
    EXPECT_TRUE(achievement_rules::list_match(d, "MANY"));
    EXPECT_FALSE(achievement_rules::list_match(d, "wolf"));
    EXPECT_TRUE(achievement_rules::list_match(d, ""));
    EXPECT_TRUE(achievement_rules::contains_folded("Poring Slayer", "slay"));
    EXPECT_FALSE(achievement_rules::contains_folded("", "x"));
}

// Equip in the Titles tab makes the title active and saves it; Clear Title clears it.
TEST(AchievementsWindowGui, EquipAndClearTitle)
{
    test_support::TempDir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    // The definitions and the progress file are reached by relative paths, so the working
    // directory is moved to keep the test's files inside the temporary one.
    std::filesystem::current_path(dir.path());
    std::filesystem::create_directories("assets/db");
    std::ofstream("assets/db/achievements.txt") << "[1]\nname=Novice\ndesc=Reach level 2\ntitle=Beginner\n"
                                                   "trigger_type=base_level\ntrigger_value=2\n"
                                                   "[2]\nname=Rich\ndesc=Hold money\ntitle=Tycoon\n"
                                                   "trigger_type=zeny\ntrigger_value=100000000\n";
    // The order matters: definitions first, then the character, then poll, which unlocks for the
    // bound character. Base level 5 meets the required 2, while the zeny goal stays out of reach,
    // so exactly one title can be equipped.
    g_achievements.load_defs(Achievements::DEF_PATHS, Achievements::DEF_PATH_COUNT);
    ASSERT_EQ(g_achievements.defs().size(), 2u);
    g_achievements.bind_character("tester");
    AchievementInputs in;
    in.base_level = 5;
    g_achievements.poll(in);
    ASSERT_TRUE(g_achievements.is_unlocked(1));
    ASSERT_FALSE(g_achievements.is_unlocked(2));

    test_support::GuiHarness gui;
    HudLayout layout;
    KeshNet net;
    AchievementsWindow win;
    win.open = true;
    auto body = [&] { win.draw(nullptr, nullptr, net, 1280, 720, layout); };
    gui.frame(body);
    gui.frame(body);
    ImGuiContext& ctx = *ImGui::GetCurrentContext();
    const ImGuiTabBar* bar = nullptr;
    // The pool can return null for a freed slot, so the loop goes on until it finds a bar.
    for (int i = 0; i < ctx.TabBars.GetMapSize() && !bar; ++i)
        bar = ctx.TabBars.TryGetMapData(i);
    ASSERT_NE(bar, nullptr);
    const ImGuiTabItem* titles = nullptr;
    for (const ImGuiTabItem& t : bar->Tabs)
        if (std::string(bar->GetTabName(&t)) == "Titles")
            titles = &t;
    ASSERT_NE(titles, nullptr);
    // A tab's Offset counts from the left edge of the bar, so the click lands in the middle of the
    // tab.
    gui.click(
        ImVec2(bar->BarRect.Min.x + titles->Offset + titles->Width / 2, (bar->BarRect.Min.y + bar->BarRect.Max.y) / 2),
        body);
    gui.frame(body);

    const ImGuiWindow* w = ImGui::FindWindowByName("Achievements##achv_win");
    ASSERT_NE(w, nullptr);
    // "Equip" of row 1 (the only unlocked title) inside the titles table of the tab.
    const ImGuiID table_id = ImHashStr("##titles", 0, titles->ID);
    // Must be an int: ImGui hashes the bytes of an integer id, and another width would give
    // another hash.
    const int row = 1;
    // Rebuilds the button's id the way ImGui does, each level seeding the next: tab, table, row,
    // label. If the window nests its ids differently, this has to change with it.
    const ImGuiID equip = ImHashStr("Equip", 0, ImHashData(&row, sizeof row, table_id));
    ImVec2 at;
    ASSERT_TRUE(gui.locate(equip, w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y), 6, body, &at));
    gui.click(at, body);
    EXPECT_EQ(g_achievements.active_title(), "Beginner");
    // Read back from disk, since the check above only covers the title held in memory.
    std::ifstream saved(Achievements::PROGRESS_FILE);
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Beginner"), std::string::npos) << "saved for the bound character: " << text;
    // Draws the window once with the title active before the clear button is looked for.
    gui.frame(body);
    // This button sits outside the table, so its id is seeded by the tab alone.
    const ImGuiID clear = ImHashStr("Clear Title", 0, titles->ID);
    ASSERT_TRUE(gui.locate(clear, w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y), 6, body, &at));
    gui.click(at, body);
    EXPECT_EQ(g_achievements.active_title(), "");

    // g_achievements is global, so its definitions are emptied for the tests that follow.
    g_achievements.load_defs(nullptr, 0);
    // Leaves the temporary directory before dir is destroyed at the end of the test.
    std::filesystem::current_path(before);
}

} // namespace
