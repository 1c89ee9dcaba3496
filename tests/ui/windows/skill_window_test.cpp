#include "ui/windows/skill_window.h"

#include "../../net/map_phase_fixture.h"
#include "support/drawn_text.h"
#include "support/gui_harness.h"
#include "support/temp_dir.h"
#include "ui/hud_layout.h"
#include "ui/windows/skill_tree_layout.h"

#include "data/skill_db.h"
#include "data/skill_tree_db.h"
#include "ui/ui_style.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace {

class SkillWindowTest : public net_test::MapPhase {
  protected:
    void SetUp() override
    {
        MapPhase::SetUp();
        win.presets_path = dir / "skill_presets.ini";
    }
    // A click on the window's tab of that name, then a frame of the tab.
    static void click_tab(test_support::GuiHarness& gui, const char* name, const std::function<void()>& body)
    {
        ImGuiContext& ctx = *ImGui::GetCurrentContext();
        ImGuiTabBar* bar = ctx.TabBars.GetMapSize() > 0 ? ctx.TabBars.TryGetMapData(0) : nullptr;
        ASSERT_NE(bar, nullptr);
        const ImGuiTabItem* tab = nullptr;
        for (const ImGuiTabItem& t : bar->Tabs)
            if (std::string(bar->GetTabName(&t)) == name)
                tab = &t;
        ASSERT_NE(tab, nullptr) << name;
        gui.click(
            ImVec2(bar->BarRect.Min.x + tab->Offset + tab->Width / 2, (bar->BarRect.Min.y + bar->BarRect.Max.y) / 2),
            body);
        gui.frame(body);
    }
    SkillEntry skill(uint16_t id, int16_t level)
    {
        SkillEntry e;
        e.skill_id = id;
        e.level = level;
        return e;
    }
    test_support::TempDir dir;
    SkillWindow win;
};

} // namespace

TEST_F(SkillWindowTest, PresetsSurviveSaveAndLoad)
{
    win.load_presets_(); // no file: empty, loaded
    EXPECT_TRUE(win.presets_loaded);
    EXPECT_TRUE(win.presets().empty());

    net.skills_.list = {skill(5, 3), skill(6, 0)};
    win.capture_current_(net, "Tank");
    win.capture_current_(net, "");
    win.capture_current_(net, "Tank"); // replaces in place
    net.skills_.list = {skill(7, 1)};
    win.capture_current_(net, "Heal");
    EXPECT_EQ(test_support::read_file(win.presets_path), "[Tank]\n5=3\n6=0\n\n[Heal]\n7=1\n\n");

    SkillWindow again;
    again.presets_path = win.presets_path;
    again.load_presets_();
    ASSERT_EQ(again.presets().size(), 2u);
    EXPECT_EQ(again.presets()[0].levels.size(), 1u); // the level-0 entry is dropped on reading
    again.delete_preset_(0);
    again.delete_preset_(5); // no such row: nothing goes, the file is written all the same
    EXPECT_EQ(test_support::read_file(win.presets_path), "[Heal]\n7=1\n\n");
}

TEST_F(SkillWindowTest, UnwritableFileKeepsThePresetInMemory)
{
    win.presets_path = dir / "missing_folder" / "skill_presets.ini";
    net.skills_.list = {skill(5, 3)};
    win.capture_current_(net, "Tank");
    EXPECT_EQ(win.presets().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(win.presets_path));
}

// Each tab, chosen with a click on its name, shows what it is for (the points left and the
// learned skills with their levels; the tree, here none for the job; the presets, here none
// saved), and drawing them sends the server nothing.
TEST_F(SkillWindowTest, DrawsEveryTabWithoutRequests)
{
    enter_game();
    test_support::GuiHarness gui;
    HudLayout layout;
    win.open = true;
    net.character_.job = 4321; // a job with no tree
    net.skills_.list = {skill(5, 3), skill(6, 1)};
    std::snprintf(net.skills_.list[0].name, sizeof net.skills_.list[0].name, "%s", "Bash");
    std::snprintf(net.skills_.list[1].name, sizeof net.skills_.list[1].name, "%s", "Provoke");
    net.status_.skill_points = 2;
    const auto body = [&] { win.draw(nullptr, nullptr, net, 1280, 720, layout, 0, 0); };
    // The window takes the size of its rows in the second frame and its place for that size
    // in the third.
    for (int i = 0; i < 3; ++i)
        gui.frame(body);
    struct Case {
        const char* tab;
        std::vector<const char*> shown, hidden;
    };
    const Case cases[] = {
        {"Tree", {"No skill tree for job 4321."}, {"Bash", "No presets saved."}},
        {"Presets", {"Save Current", "No presets saved."}, {"Bash", "No skill tree"}},
        {"Learned", {"Skill Points: 2", "(2 skills)", "Bash", "Lv.3", "Provoke", "Lv.1"}, {"No skill tree"}},
    };
    for (const Case& c : cases) {
        click_tab(gui, c.tab, body);
        const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
        for (const char* want : c.shown)
            EXPECT_TRUE(test_support::find_drawn(texts, want)) << c.tab << ": " << want << " not shown in\n"
                                                               << test_support::drawn_lines(texts);
        for (const char* unwanted : c.hidden)
            EXPECT_FALSE(test_support::find_drawn(texts, unwanted)) << c.tab << ": " << unwanted << " shown in\n"
                                                                    << test_support::drawn_lines(texts);
    }
    EXPECT_TRUE(sent(20).empty());
}

// A preset's Delete removes the row it was clicked on: the second of two presets of one name
// (not the first of that name), and a nameless one too.
TEST_F(SkillWindowTest, DeleteRemovesThePresetOfItsRow)
{
    enter_game();
    {
        std::ofstream file(win.presets_path, std::ios::binary);
        file << "[Tank]\n1=1\n\n[]\n2=2\n\n[Tank]\n3=3\n\n[Heal]\n4=4\n\n";
    }
    win.load_presets_();
    ASSERT_EQ(win.presets().size(), 4u);
    test_support::GuiHarness gui;
    HudLayout layout;
    win.open = true;
    const auto body = [&] { win.draw(nullptr, nullptr, net, 1280, 720, layout, 0, 0); };
    for (int i = 0; i < 3; ++i)
        gui.frame(body);
    click_tab(gui, "Presets", body);
    for (int i = 0; i < 2; ++i)
        gui.frame(body); // the window takes the tab's size
    const auto click_delete = [&](size_t row) {
        const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
        const std::vector<test_support::DrawnMatch> deletes = test_support::find_all_drawn(texts, "Delete");
        ASSERT_EQ(deletes.size(), win.presets().size()) << test_support::drawn_lines(texts);
        gui.click(deletes[row].middle(), body);
        gui.frame(body);
    };
    click_delete(2); // the second "Tank"
    EXPECT_EQ(test_support::read_file(win.presets_path), "[Tank]\n1=1\n\n[]\n2=2\n\n[Heal]\n4=4\n\n");
    click_delete(1); // the nameless one
    EXPECT_EQ(test_support::read_file(win.presets_path), "[Tank]\n1=1\n\n[Heal]\n4=4\n\n");
    EXPECT_TRUE(sent(20).empty());
}

// The Tree tab: a click on "+" asks for one level (0x0112) however long the button is
// held; while the pointer rests on "+" no tooltip shows, on the rest of the box one does.
TEST_F(SkillWindowTest, TreePlusSendsOneLevelUpPerClick)
{
    {
        std::ofstream(dir / "skill_tree.txt") << "0,1,10,0,0,0,0,0,0,0,0,0,0\n"
                                                 "1,5,10,0,0,0,0,0,0,0,0,0,0\n"
                                                 "1,6,10,5,3,0,0,0,0,0,0,0,0\n";
        const std::string path = (dir / "skill_tree.txt").string();
        const char* paths[] = {path.c_str()};
        ASSERT_TRUE(g_skill_tree_db.load(paths, 1));
    }
    enter_game();
    net.character_.job = 1;
    net.skills_.list = {skill(1, 10), skill(5, 1)};
    net.skills_.list[1].upgradable = 1;
    net.status_.skill_points = 2;
    test_support::GuiHarness gui;
    HudLayout layout;
    win.open = true;
    auto frame = [&] { gui.frame([&] { win.draw(nullptr, nullptr, net, 1280, 720, layout, 0, 0); }); };
    // The window measures its contents over its first frames and, at its default place,
    // follows its width: the tab bar is read once it has settled.
    for (int i = 0; i < 4; ++i)
        frame();

    // The "Tree" tab, clicked where the tab bar shows it.
    ImGuiContext& ctx = *ImGui::GetCurrentContext();
    ASSERT_GT(ctx.TabBars.GetMapSize(), 0);
    ImGuiTabBar* bar = nullptr;
    for (int i = 0; i < ctx.TabBars.GetMapSize() && !bar; ++i)
        bar = ctx.TabBars.TryGetMapData(i);
    ASSERT_NE(bar, nullptr);
    const ImGuiTabItem* tree_tab = nullptr;
    for (const ImGuiTabItem& t : bar->Tabs)
        if (std::string(bar->GetTabName(&t)) == "Tree")
            tree_tab = &t;
    ASSERT_NE(tree_tab, nullptr);
    gui.mouse_move(bar->BarRect.Min.x + tree_tab->Offset + tree_tab->Width / 2,
                   (bar->BarRect.Min.y + bar->BarRect.Max.y) / 2);
    frame();
    gui.mouse_down(0);
    frame();
    gui.mouse_up(0);
    // The Tree tab has a width of its own: the window, at its default place, keeps its right
    // edge and settles over the next frames.
    for (int i = 0; i < 4; ++i)
        frame();

    const ImGuiWindow* child = nullptr;
    for (const ImGuiWindow* w : ctx.Windows)
        if (w->Active && std::strstr(w->Name, "##tree_scroll"))
            child = w;
    ASSERT_NE(child, nullptr) << "the Tree tab is shown";
    const skill_tree::Layout lay = skill_tree::build_layout(
        1, net.skills_.list, [](int j) -> const std::vector<SkillTreeEntry>& { return g_skill_tree_db.for_job(j); },
        nullptr);
    const skill_tree::Node& n = lay.nodes.at(5);
    const ImVec2 origin = child->DC.CursorStartPos;
    const ImVec2 plus(origin.x + n.x + skill_tree::NODE_W - 9, origin.y + n.y + skill_tree::NODE_H - 9);
    auto tooltip_shown = [&] {
        for (const ImGuiWindow* w : ctx.Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip))
                return true;
        return false;
    };

    gui.mouse_move(plus.x, plus.y);
    frame();
    frame();
    EXPECT_FALSE(tooltip_shown()) << "no tooltip over the + button";
    gui.mouse_down(0);
    for (int i = 0; i < 30; ++i) // held for half a second
        frame();
    gui.mouse_up(0);
    frame();
    EXPECT_EQ(sent_n(4), (std::vector<uint8_t>{0x12, 0x01, 5, 0}));
    EXPECT_TRUE(sent(200).empty()) << "holding the button sends nothing more";
    gui.mouse_down(0);
    frame();
    gui.mouse_up(0);
    frame();
    EXPECT_EQ(sent_n(4), (std::vector<uint8_t>{0x12, 0x01, 5, 0})) << "a second click, a second request";

    gui.mouse_move(origin.x + n.x + 30, origin.y + n.y + 10); // on the box, off the button
    frame();
    frame();
    EXPECT_TRUE(tooltip_shown());
    EXPECT_TRUE(sent(100).empty());
}

// A learned skill's row names it as the skill table shows it, with its internal name after it in
// dim brackets: in the client's fonts both are shown whole (the name column is as wide as its
// widest entry), and the skill's help shows over either of them.
TEST_F(SkillWindowTest, TheNameColumnShowsEachNameWholeWithItsHelpOverIt)
{
    test_support::write_file(dir / "skill_db.yml", "Header:\n  Type: SKILL_DB\n  Version: 3\nBody:\n"
                                                   "  - Id: 5\n    Name: MW_RALLY\n    Description: Rally\n"
                                                   "    TargetType: Self\n"
                                                   "  - Id: 46\n    Name: MW_REED_ARROW\n    Description: Reed Arrow\n"
                                                   "    TargetType: Attack\n");
    const std::string db_path = (dir / "skill_db.yml").string();
    const char* db_paths[] = {db_path.c_str()};
    ASSERT_TRUE(g_skill_db.load(db_paths, 1));
    struct ForgetSkills {
        ~ForgetSkills() { g_skill_db.load(nullptr, 0); } // the other tests' skills have no table
    } forget_skills;
    enter_game();
    test_support::GuiHarness gui{1280, 720, [] {
                                     ui_style::load_fonts(std::string(QUENMAR_TEST_BINARY_DIR) + "/src/");
                                     ui_style::apply(0);
                                 }};
    struct ForgetFonts {
        ~ForgetFonts() { ui_style::forget_fonts(); } // they go with the harness's atlas
    } forget_fonts;
    test_support::reveal_cut_glyphs(); // a name cut between two glyphs shows as cut
    HudLayout layout;
    win.open = true;
    net.skills_.list = {skill(5, 3), skill(46, 10)};
    std::snprintf(net.skills_.list[0].name, sizeof net.skills_.list[0].name, "%s", "MW_RALLY");
    std::snprintf(net.skills_.list[1].name, sizeof net.skills_.list[1].name, "%s", "MW_REED_ARROW");
    for (SkillEntry& s : net.skills_.list) {
        s.sp_cost = 10;
        s.range = 9;
    }
    const auto body = [&] { win.draw(ui_font_header, ui_font_body, net, 1280, 720, layout, 0, 0); };
    // The window takes the size of its rows in the second frame and its place for that size in
    // the third.
    for (int i = 0; i < 4; ++i)
        gui.frame(body);
    struct Case {
        const char* text; // a text of the name cell
        const char* help; // what the help over it says
    };
    const Case cases[] = {
        {"Rally", "MW_RALLY (ID 5)"},
        {"(MW_RALLY)", "MW_RALLY (ID 5)"},
        {"Reed Arrow", "MW_REED_ARROW (ID 46)"},
        {"(MW_REED_ARROW)", "MW_REED_ARROW (ID 46)"},
    };
    const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
    for (const Case& c : cases) {
        const test_support::DrawnText* found = nullptr;
        ImVec2 min, max;
        ASSERT_TRUE(test_support::find_drawn(texts, c.text, &min, &max, &found)) << c.text << " not shown in\n"
                                                                                 << test_support::drawn_lines(texts);
        EXPECT_TRUE(found->cut.empty()) << c.text << " is cut: \"" << found->text << "\"";
        gui.mouse_move((min.x + max.x) / 2, (min.y + max.y) / 2);
        for (int i = 0; i < 2; ++i)
            gui.frame(body);
        const std::vector<test_support::DrawnText> shown = test_support::drawn_texts();
        EXPECT_TRUE(test_support::find_drawn(shown, c.help)) << "no help over " << c.text << " in\n"
                                                             << test_support::drawn_lines(shown);
        gui.mouse_move(5, 5);
        gui.frame(body);
    }
    // The cost column starts after the widest name.
    ImVec2 arrow_min, arrow_max, cost_min;
    ASSERT_TRUE(test_support::find_drawn(texts, "(MW_REED_ARROW)", &arrow_min, &arrow_max));
    ASSERT_TRUE(test_support::find_drawn(texts, "sp:10", &cost_min));
    EXPECT_LT(arrow_max.x, cost_min.x);
    EXPECT_TRUE(sent(20).empty());
}
