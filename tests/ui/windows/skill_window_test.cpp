#include "ui/windows/skill_window.h"

#include "../../net/map_phase_fixture.h"
#include "support/gui_harness.h"
#include "support/temp_dir.h"
#include "ui/hud_layout.h"
#include "ui/ui_files.h"

#include <gtest/gtest.h>

namespace {

class SkillWindowTest : public net_test::MapPhase {
  protected:
    void SetUp() override
    {
        MapPhase::SetUp();
        win.presets_path = dir / "skill_presets.ini";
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
    EXPECT_EQ(ui_files::read_text(win.presets_path).value_or(""), "[Tank]\n5=3\n6=0\n\n[Heal]\n7=1\n\n");

    SkillWindow again;
    again.presets_path = win.presets_path;
    again.load_presets_();
    ASSERT_EQ(again.presets().size(), 2u);
    EXPECT_EQ(again.presets()[0].levels.size(), 1u); // the level-0 entry is dropped on reading
    again.delete_preset_("Tank");
    again.delete_preset_("none");
    EXPECT_EQ(ui_files::read_text(win.presets_path).value_or(""), "[Heal]\n7=1\n\n");
}

TEST_F(SkillWindowTest, UnwritableFileKeepsThePresetInMemory)
{
    win.presets_path = dir / "missing_folder" / "skill_presets.ini";
    net.skills_.list = {skill(5, 3)};
    win.capture_current_(net, "Tank");
    EXPECT_EQ(win.presets().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(win.presets_path));
}

TEST_F(SkillWindowTest, DrawsEveryTabWithoutRequests)
{
    enter_game();
    test_support::GuiHarness gui;
    HudLayout layout;
    win.open = true;
    net.skills_.list = {skill(5, 3), skill(6, 1)};
    net.status_.skill_points = 2;
    for (int i = 0; i < 3; ++i)
        gui.frame([&] { win.draw(nullptr, nullptr, net, 1280, 720, layout, 0); });
    EXPECT_TRUE(sent(20).empty());
}
