#include "ui/settings_panel.h"

#include "support/drawn_text.h"
#include "support/gui_harness.h"
#include "ui/ui_style.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <map>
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

namespace {

// The panel drawn over a harness, opened on a tab, as the game loop draws it.
struct PanelScene {
    PanelScene()
    {
        p.open_with(live);
        draw_frames(2);
    }
    void draw_frames(int n)
    {
        for (int i = 0; i < n; ++i)
            gui.frame([&] { draw(); });
    }
    void draw() { p.draw(nullptr, nullptr, live, applied, cancelled, 1280, 720); }
    void show_tab(int tab)
    {
        p.tab_request = tab;
        draw_frames(2);
    }
    // The scrolling region of the tab shown.
    ImGuiWindow* region() const
    {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_ChildWindow) && std::strstr(w->Name, "##tabs_scroll"))
                return w;
        return nullptr;
    }
    // The wheel turned over the tab by notches (down when negative), a frame a notch.
    void wheel(int notches)
    {
        const ImRect r = region()->Rect();
        gui.mouse_move(r.GetCenter().x, r.GetCenter().y);
        for (int i = 0; i < std::abs(notches); ++i) {
            imgui_compat::add_mouse_wheel_event(0, notches < 0 ? -1.0f : 1.0f);
            draw_frames(1);
        }
        draw_frames(1);
    }

    GuiHarness gui;
    AppSettings live;
    SettingsPanel p;
    bool applied = false;
    bool cancelled = false;
};

// Where each text of the panel's own window stands (the first place of each).
std::map<std::string, ImVec2> panel_texts()
{
    std::map<std::string, ImVec2> at;
    for (const test_support::DrawnText& t : test_support::drawn_texts()) {
        const ImGuiWindow* w = test_support::window_of(t.list);
        if (w && std::strcmp(w->RootWindow->Name, "Settings") == 0)
            at.emplace(t.text, t.min);
    }
    return at;
}

} // namespace

// A key refused for a row, a row of the general binds and one of the third skill bar's far below
// them: while the message shows, no row has moved (the pointer still rests on the row it was on),
// and the message stands right of that row's key button, on its line, inside the visible part
// of the tab.
TEST(SettingsPanel, ARefusalShowsBesideItsRowAndMovesNoRow)
{
    struct Case {
        const char* what;
        int row;
        int open_bar; // the hotbar section to expand
    };
    const Case cases[] = {
        {"a general bind", KA_WORLD_MAP, -1},
        {"a skill-bar key below the general binds", hotbar_action(2, 1), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PanelScene s;
        s.show_tab(2);
        s.p.open_bar = c.open_bar;
        s.draw_frames(2);
        // The player scrolls until the row is in sight, and clicks its key button.
        const std::string label = key_action_label(c.row);
        const ImRect visible = s.region()->Rect();
        ImVec2 label_at;
        for (int i = 0; i < 40; ++i) {
            ImVec2 at;
            if (test_support::find_drawn(test_support::drawn_texts(), label, &at) && at.y > visible.Min.y + 10 &&
                at.y < visible.Max.y - 40) {
                label_at = at;
                break;
            }
            s.wheel(-1);
        }
        ASSERT_GT(label_at.y, 0.0f) << label << " never came in sight";
        s.gui.click(ImVec2(s.region()->Pos.x + 350, label_at.y + 6), [&] { s.draw(); });
        ASSERT_EQ(s.p.capture_slot, c.row);
        const std::map<std::string, ImVec2> before = panel_texts();

        // What the key handling leaves for a key that another action holds.
        std::snprintf(s.p.message, sizeof s.p.message, "%s",
                      "Alt+E is already bound to \"Inventory\". Unbind it first.");
        s.p.message_seconds = 3.0f;
        s.p.capture_slot = -1;
        s.draw_frames(2);

        const std::map<std::string, ImVec2> after = panel_texts();
        int compared = 0;
        for (const auto& [text, at] : before) {
            const auto it = after.find(text);
            if (it == after.end())
                continue; // the waiting button's text
            ++compared;
            EXPECT_EQ(it->second.y, at.y) << "\"" << text << "\" moved";
        }
        EXPECT_GT(compared, 10);
        const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
        ImVec2 min, max;
        ASSERT_TRUE(test_support::find_drawn(texts, "Alt+E is already", &min, &max))
            << test_support::drawn_lines(texts);
        const ImRect region = s.region()->Rect();
        EXPECT_TRUE(region.Contains(ImRect(min, max))) << "outside the tab's visible part";
        const float row_top = label_at.y - 4, row_bottom = label_at.y + ImGui::GetFrameHeight();
        EXPECT_LT(min.y, row_bottom) << "the message starts below its row";
        EXPECT_GT(max.y, row_top) << "the message ends above its row";
        EXPECT_GT(min.x, s.region()->Pos.x + 240 + 200) << "the message over the key buttons";
    }
}

// A tab scrolled down stays where the player left it, and the others open at their own place:
// Display at its top, "Window & Resolution" in sight, after the Shortcuts were scrolled far down.
TEST(SettingsPanel, EachTabKeepsItsOwnScrollPosition)
{
    PanelScene s;
    s.show_tab(2);
    s.p.open_bar = 4; // the last hotbar section open: the tab is long
    s.draw_frames(2);
    s.wheel(-12);
    const float shortcuts_scroll = s.region()->Scroll.y;
    ASSERT_GT(shortcuts_scroll, 100.0f) << "the Shortcuts tab did not scroll";

    s.show_tab(1);
    EXPECT_EQ(s.region()->Scroll.y, 0.0f);
    const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
    ImVec2 min, max;
    ASSERT_TRUE(test_support::find_drawn(texts, "Window & Resolution", &min, &max)) << test_support::drawn_lines(texts);
    EXPECT_TRUE(s.region()->Rect().Contains(ImRect(min, max))) << "the Display tab opened scrolled past its top";

    s.show_tab(2);
    EXPECT_EQ(s.region()->Scroll.y, shortcuts_scroll) << "the Shortcuts tab lost its place";
}

// A tab shown for the first time has its region's full height from its first frame on (it was
// one row high for a frame or two), and Apply and Cancel take their place under it in that frame:
// the window has the height of the tab it shows in the frame it shows it, shorter (Display after
// Sound) or taller (HUD after Display).
TEST(SettingsPanel, ATabShowsAtItsHeightFromItsFirstFrame)
{
    PanelScene s;
    for (const int tab : {1, 4, 2, 3, 1, 0}) {
        s.p.tab_request = tab;
        for (int i = 0; i < 3 && s.p.shown_tab != tab; ++i)
            s.draw_frames(1);
        ASSERT_EQ(s.p.shown_tab, tab);
        ASSERT_NE(s.region(), nullptr) << tab;
        const float first_h = s.region()->Size.y;
        const std::map<std::string, ImVec2> first = panel_texts();
        s.draw_frames(3);
        EXPECT_EQ(first_h, s.region()->Size.y) << "tab " << tab << ": the region's height in its first frame";
        EXPECT_GT(first_h, 4.0f * ImGui::GetFrameHeightWithSpacing()) << "tab " << tab;
        const std::map<std::string, ImVec2> later = panel_texts();
        for (const char* button : {"Apply", "Cancel"}) {
            ASSERT_TRUE(later.count(button)) << button;
            ASSERT_TRUE(first.count(button)) << "tab " << tab << ": " << button << " not drawn in its first frame";
            EXPECT_EQ(first.at(button).y, later.at(button).y) << "tab " << tab << ": " << button << " moved";
        }
    }
}
