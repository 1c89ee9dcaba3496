// The quest window: its rules (tabs, titles, search, objectives, expiry) and, in the GUI,
// the chosen tab and the selection surviving changes of the list.
#include "ui/windows/quest_window.h"

#include "data/quest_db.h"
#include "net/kesh_net.h"
#include "support/gui_harness.h"
#include "ui/hud_layout.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Fills only the id and the state; the other fields keep QuestEntry's defaults. The tests below
// use state 1 for the Active tab, 2 for Complete and 0 for a quest that is listed under All alone.
QuestEntry quest(uint32_t id, uint8_t state)
{
    QuestEntry q;
    q.quest_id = id;
    q.active = state;
    return q;
}

QuestObjective objective(uint32_t target, const char* name, uint16_t count, uint16_t required)
{
    QuestObjective o;
    o.target_id = target;
    // Copies the letters without a terminator and at most as many as the array holds, so a name as
    // long as the array leaves no zero byte at its end. Code that reads target_name has to bound
    // its length itself.
    std::memcpy(o.target_name, name, std::min<size_t>(std::strlen(name), sizeof o.target_name));
    o.count = count;
    o.required = required;
    return o;
}

TEST(QuestRules, TabsCountAndFilterByState)
{
    // The quest in state 0 belongs to neither of the first two tabs but still counts in the total:
    // 2 + 1 + 1 = 4.
    const std::vector<QuestEntry> quests = {quest(1, 1), quest(2, 1), quest(3, 2), quest(4, 0)};
    const quest_rules::TabCounts c = quest_rules::tab_counts(quests);
    EXPECT_EQ(c.active, 2);
    EXPECT_EQ(c.complete, 1);
    EXPECT_EQ(c.all, 4);
    struct Case {
        uint8_t state, tab;
        bool shown;
    };
    const Case cases[] = {{1, 0, true},  {2, 0, false}, {0, 0, false}, {2, 1, true},
                          {1, 1, false}, {0, 2, true},  {2, 2, true}};
    for (const Case& k : cases)
        EXPECT_EQ(quest_rules::in_tab(quest(9, k.state), k.tab), k.shown) << int(k.state) << " in " << int(k.tab);
}

TEST(QuestRules, TitlesAndSearch)
{
    g_quest_db.load_text("  - Id: 7001\n    Title: Hunting Pests\n");
    EXPECT_EQ(quest_rules::display_title(7001), "Hunting Pests");
    EXPECT_EQ(quest_rules::display_title(7002), "Quest #7002");
    struct Case {
        const char* title;
        const char* search;
        bool match;
    };
    // An empty search matches, a match may run across a space, and case is folded for ASCII
    // letters only: the capital and small accented letters in the last row differ in their second
    // byte (0x89 and 0xA9), so they don't match.
    const Case cases[] = {
        {"Hunting Pests", "", true},
        {"Hunting Pests", "PEST", true},
        {"Hunting Pests", "ting p", true},
        {"Hunting Pests", "wolf", false},
        {"", "a", false},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9t", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quest_rules::matches_search(c.title, c.search), c.match) << c.title << " / " << c.search;
}

TEST(QuestRules, ObjectivesAndExpiry)
{
    // A count past the requirement (7 of 5) still counts as done.
    EXPECT_TRUE(quest_rules::objective_done(objective(1, "Poring", 7, 5)));
    EXPECT_FALSE(quest_rules::objective_done(objective(1, "Poring", 3, 5)));
    EXPECT_FALSE(quest_rules::objective_done(objective(1, "Poring", 3, 0))) << "required 0 is never done";
    EXPECT_EQ(quest_rules::objective_label(objective(1002, "", 0, 1)), "Target #1002");
    // The name has 24 letters and the label keeps 23, so the last one is dropped.
    EXPECT_EQ(quest_rules::objective_label(objective(1, "ABCDEFGHIJKLMNOPQRSTUVWX", 0, 1)), "ABCDEFGHIJKLMNOPQRSTUVW");

    // Small enough that now plus or minus a day still fits the 32 bits expiry_text takes.
    const int64_t now = 1'800'000'000;
    struct Case {
        int64_t left;
        const char* text;
        bool red;
    };
    // Both limits are tested from each side: exactly a day left (86400) is not yet red but one
    // second less is, and 0 seconds left already reads as expired.
    const Case cases[] = {
        {86400, "T", false}, {86399, "T", true}, {1, "T", true}, {0, "T  (EXPIRED)", true}, {-50, "T  (EXPIRED)", true},
    };
    for (const Case& c : cases) {
        const quest_rules::ExpiryText e = quest_rules::expiry_text(static_cast<uint32_t>(now + c.left), now, "T");
        EXPECT_EQ(e.text, c.text) << c.left;
        EXPECT_EQ(e.red, c.red) << c.left;
    }
    EXPECT_EQ(quest_rules::local_time_text(0).size(), 16u); // "YYYY-MM-DD HH:MM" in any zone
}

// ---- in the GUI ----

class QuestWindowGui : public ::testing::Test {
  protected:
    void draw()
    {
        gui.frame([&] { win.draw(nullptr, nullptr, net, 1280, 720, layout, nullptr); });
    }
    // Clicks the tab whose label starts with prefix.
    void click_tab(const char* prefix)
    {
        // Tab positions are only found in ImGui's internal state. The pool can have empty slots,
        // hence the null check. Labels are compared by prefix because they end in a count that
        // changes, as in "Complete (1)".
        ImGuiContext& ctx = *ImGui::GetCurrentContext();
        for (int i = 0; i < ctx.TabBars.GetMapSize(); ++i)
            if (const ImGuiTabBar* bar = ctx.TabBars.TryGetMapData(i))
                for (const ImGuiTabItem& t : bar->Tabs)
                    if (std::strncmp(bar->GetTabName(&t), prefix, std::strlen(prefix)) == 0) {
                        // A tab's Offset counts from the left edge of its bar, so adding half the
                        // width gives its middle.
                        gui.click(ImVec2(bar->BarRect.Min.x + t.Offset + t.Width / 2,
                                         (bar->BarRect.Min.y + bar->BarRect.Max.y) / 2),
                                  [&] { win.draw(nullptr, nullptr, net, 1280, 720, layout, nullptr); });
                        // The click has drawn new frames, which may have changed the tab list, so
                        // the loops must not go on over it.
                        return;
                    }
        ADD_FAILURE() << "no tab " << prefix;
    }
    test_support::GuiHarness gui;
    HudLayout layout;
    KeshNet net;
    QuestWindow win;
};

// ImGui normally derives a tab's identity from its label, so a label with a changing count could
// pass for a new tab and lose the choice.
TEST_F(QuestWindowGui, ChosenTabStaysWhenItsCountChanges)
{
    net.quests_ = {quest(1, 1), quest(2, 2)};
    win.open = true;
    draw();
    draw();
    click_tab("Complete");
    draw();
    // Without the tab really chosen first, the check at the end would prove nothing.
    ASSERT_EQ(win.tab(), 1);
    net.quests_.push_back(quest(3, 2)); // "Complete (1)" becomes "Complete (2)"
    for (int i = 0; i < 3; ++i)
        draw();
    EXPECT_EQ(win.tab(), 1);
}

TEST_F(QuestWindowGui, ClosingTheWindowClearsOpen)
{
    win.open = true;
    draw();
    draw();
    const ImGuiWindow* w = ImGui::FindWindowByName("Quests##quest_win");
    ASSERT_NE(w, nullptr);
    // The close button sits at the right end of the title bar.
    const ImRect title = w->TitleBarRect();
    // Aims at the centre of a button as wide as the font, set in from the right edge by the frame
    // padding.
    gui.click(ImVec2(title.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() * 0.5f,
                     (title.Min.y + title.Max.y) / 2),
              [&] { win.draw(nullptr, nullptr, net, 1280, 720, layout, nullptr); });
    EXPECT_FALSE(win.open);
}

} // namespace
