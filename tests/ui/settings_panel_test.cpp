#include "ui/settings_panel.h"

#include "support/drawn_text.h"
#include "support/gui_harness.h"
#include "ui/ui_style.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using test_support::GuiHarness;

namespace {

std::vector<std::string> s_sounds;
void record_sound(const char* name) { s_sounds.push_back(name); }

} // namespace

TEST(SettingsPanelRules, FpsFieldCorrection)
{
    const int cases[][2] = {{5, 10}, {1, 10}, {9, 10}, {10, 10}, {900, 500}, {500, 500}, {-3, 0}, {0, 0}, {144, 144}};
    for (const auto& c : cases)
        EXPECT_EQ(fps_limit_corrected(c[0]), c[1]) << c[0];
}

TEST(SettingsPanelRules, OneHotbarSectionExpanded)
{
    struct Case {
        int open_bar, bar;
        bool header_open;
        int expected;
    };
    const Case cases[] = {
        {-1, 2, true, 2}, {0, 2, true, 2}, {2, 2, false, -1}, {0, 2, false, 0}, {-1, 4, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hotbar_section_after(c.open_bar, c.bar, c.header_open), c.expected)
            << c.open_bar << " " << c.bar << " " << c.header_open;
}

TEST(SettingsPanelRules, BindCapture)
{
    SettingsPanel p;
    p.open_with(AppSettings());
    p.bind_left_click_(3);
    EXPECT_EQ(p.capture_slot, 3);
    p.bind_left_click_(7); // moves the capture
    EXPECT_EQ(p.capture_slot, 7);
    p.bind_left_click_(7); // a second click stops it
    EXPECT_EQ(p.capture_slot, -1);
    p.bind_left_click_(7);
    ASSERT_NE(p.working.binds[2].key, 0);
    p.bind_right_click_(2); // unbinds another row and ends the capture
    EXPECT_EQ(p.working.binds[2].key, 0);
    EXPECT_EQ(p.working.binds[2].mods, 0);
    EXPECT_EQ(p.capture_slot, -1);
    p.bind_left_click_(4);
    p.reset_all_binds_();
    EXPECT_EQ(p.capture_slot, -1);
    EXPECT_EQ(p.working.binds[2].key, AppSettings().binds[2].key);
    // Closing the panel either way ends a capture: no key waits for a closed panel.
    AppSettings target;
    bool flag = false;
    p.bind_left_click_(4);
    p.cancel_(flag);
    EXPECT_EQ(p.capture_slot, -1);
    p.open_with(AppSettings());
    p.bind_left_click_(4);
    p.apply_(target, flag);
    EXPECT_EQ(p.capture_slot, -1);

    p.message_seconds = 0.05f;
    p.tick_message_(0.03f);
    EXPECT_GT(p.message_seconds, 0.0f);
    p.tick_message_(0.03f);
    EXPECT_LE(p.message_seconds, 0.0f);
}

TEST(SettingsPanel, ApplyAndCancelThroughDraw)
{
    GuiHarness gui;
    ui_style::ui_sound_fn = record_sound;
    s_sounds.clear();
    AppSettings live;
    live.gamma = 1.3f;
    SettingsPanel p;
    bool applied = true;
    bool cancelled = true;

    // Closed: nothing drawn, the flags keep their values.
    gui.frame([&] { p.draw(nullptr, nullptr, live, applied, cancelled, 1280, 720); });
    EXPECT_TRUE(applied);
    EXPECT_TRUE(cancelled);

    // Every tab draws over the working copy; edits stay in it.
    p.open_with(live);
    EXPECT_TRUE(p.focus_request);
    for (int tab = 0; tab < 5; ++tab) {
        p.tab_request = tab;
        for (int i = 0; i < 2; ++i)
            gui.frame([&] { p.draw(ui_font_header, ui_font_body, live, applied, cancelled, 1280, 720); });
        EXPECT_EQ(p.shown_tab, tab);
        EXPECT_FALSE(applied);
        EXPECT_FALSE(cancelled);
    }
    EXPECT_FALSE(p.focus_request);
    // With the optional rows on: colour-blind strength, a capturing row, an open hotbar section.
    p.working.colorblind_mode = 2;
    p.working.vsync = 0;
    p.capture_slot = hotbar_action(2, 1);
    p.open_bar = 2;
    // The conflict message shows on the Shortcuts tab (2) and counts down only while it shows.
    std::snprintf(p.message, sizeof p.message, "%s", "Already bound to Inventory");
    p.message_seconds = 3.0f;
    for (int tab : {3, 1, 2}) {
        p.tab_request = tab;
        gui.frame([&] { p.draw(nullptr, nullptr, live, applied, cancelled, 1280, 720); }); // selects it
        gui.frame([&] { p.draw(nullptr, nullptr, live, applied, cancelled, 1280, 720); });
        const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
        ASSERT_EQ(p.shown_tab, tab);
        if (tab == 2) {
            EXPECT_TRUE(test_support::find_drawn(texts, "Already bound to Inventory"))
                << test_support::drawn_lines(texts);
            EXPECT_LT(p.message_seconds, 3.0f);
        } else {
            EXPECT_FALSE(test_support::find_drawn(texts, "Already bound to Inventory"))
                << tab << "\n"
                << test_support::drawn_lines(texts);
            EXPECT_EQ(p.message_seconds, 3.0f) << "counted down on tab " << tab;
        }
    }
    EXPECT_EQ(p.open_bar, 2);

    p.tab_request = 1;
    gui.frame([&] { p.draw(nullptr, nullptr, live, applied, cancelled, 1280, 720); }); // selects it
    p.working.gamma = 2.0f;
    p.working.fps_limit = 5;
    gui.frame([&] { p.draw(nullptr, nullptr, live, applied, cancelled, 1280, 720); }); // Display tab
    EXPECT_EQ(p.working.fps_limit, 10);
    p.cancel_(cancelled);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(p.open);
    EXPECT_EQ(live.gamma, 1.3f); // untouched

    p.open_with(live);
    EXPECT_EQ(p.working.gamma, 1.3f); // starts again from the live settings
    p.working.bloom_intensity = 0.1f;
    p.apply_(live, applied);
    EXPECT_TRUE(applied);
    EXPECT_FALSE(p.open);
    EXPECT_TRUE(live == p.working);
    EXPECT_EQ(s_sounds, (std::vector<std::string>{"cancel", "click"}));
    ui_style::ui_sound_fn = nullptr;
}
