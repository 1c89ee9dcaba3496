// The HUD's places at every window size the settings offer: with no remembered places no
// element covers another, and after a change of size the elements still at their default
// places take the new size's defaults while one the player moved keeps its place. The Debug
// window goes with the rest of the interface when it is hidden. Each game window opens on the
// display and clear of the HUD where there is room.
#include "app/game.h"
#include "app/hud/hud_status.h"
#include "app/hud/settings_apply.h"
#include "app/hud/window_hosting.h"
#include "app/in_game_windows.h"
#include "app/phases.h"
#include "support/drawn_text.h"
#include "support/gui_harness.h"
#include "support/temp_dir.h"
#include "ui/ui_style.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

struct Rect {
    float x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    bool operator==(const Rect&) const = default;
};

std::string text(const Rect& r)
{
    char b[64];
    std::snprintf(b, sizeof b, "(%.0f, %.0f)-(%.0f, %.0f)", r.x0, r.y0, r.x1, r.y1);
    return b;
}

// The client in game against a fake map server, with its own fonts, a map and its minimap,
// the map's Debug window and three status icons, at a display size.
struct HudScene {
    HudScene(float w, float h)
        : gui(w, h, [this] {
              g.exe_folder = std::string(QUENMAR_TEST_BINARY_DIR) + "/src/";
              init_gui_fonts(g);
          })
    {
        connected = app_test::in_game_for_windows(g, server, dir.path());
        g.hud.chat_window.tab_file_path.clear();
        g.map.map_ready = true;
        g.map.minimap_texture = 7; // a stand-in: nothing is uploaded
        g.map.minimap_w = g.map.minimap_h = 64;
        g.map.altitude.width = g.map.altitude.height = 64;
        g.walking.sp_x = g.walking.sp_y = 32;
        Entity own;
        own.id = g.net->character_.entity_id;
        for (uint16_t id : {36, 38, 67}) {
            StatusIcon icon;
            icon.status_id = id;
            icon.total_ms = icon.remaining_ms = 60000;
            own.statuses.push_back(icon);
        }
        g.net->world_.entities[own.id] = own;
    }
    ~HudScene() { ui_style::forget_fonts(); } // the fonts go with this context's atlas

    // Frames of the game loop's interface phases in their order.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            gui.frame(
                [&] {
                    state_screens(g);
                    draw_in_game_interface(g);
                    const ImVec2 display = ImGui::GetIO().DisplaySize;
                    g.hud_layout.draw_overlay(display.x, display.y);
                    draw_in_game_late(g);
                },
                [&] { gui_new_frame(g); });
    }
    // Settings -> another window size -> Apply, and the frames after it.
    void apply_size(float w, float h)
    {
        ImGui::GetIO().DisplaySize = ImVec2(w, h);
        g.frame.window_clamp_request = 1; // what Apply leaves for the next frame
        frames(4);
    }

    Game g;
    test_support::TempDir dir;
    test_support::FakeGameServer server;
    test_support::GuiHarness gui;
    bool connected = false;
};

// A window of the last frame by name; the rectangle of none when it was not drawn.
Rect rect_of(const char* name)
{
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w && w->Active ? Rect{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y} : Rect{};
}

struct Element {
    const char* what;
    const char* window;
    bool hud_slot; // placed by the HUD layout (follows a change of size while not moved)
};
const Element ELEMENTS[] = {
    {"status panel", "##hud", true},
    {"chat panel", "##chat", true},
    {"skill bar", "##skillbar", true},
    {"launcher", "##launcher", true},
    {"minimap", "##minimap", true},
    {"status icons", "##buffstrip", false},
    {"Debug window", "Debug##env_debug", true},
};

// The rectangles of the elements; a failure names those that lie off the display or cover
// another, with every rectangle.
std::map<std::string, Rect> check_places(float w, float h, const char* when)
{
    std::map<std::string, Rect> rects;
    std::string listing;
    for (const Element& e : ELEMENTS) {
        rects[e.what] = rect_of(e.window);
        listing += "\n  " + std::string(e.what) + " " + text(rects[e.what]);
    }
    for (const Element& e : ELEMENTS) {
        const Rect& r = rects[e.what];
        EXPECT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= w && r.y1 <= h)
            << w << " x " << h << " " << when << ": " << e.what << " not whole on the display" << listing;
    }
    for (size_t i = 0; i < std::size(ELEMENTS); ++i)
        for (size_t j = i + 1; j < std::size(ELEMENTS); ++j) {
            const Rect& a = rects[ELEMENTS[i].what];
            const Rect& b = rects[ELEMENTS[j].what];
            const bool overlap = a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
            EXPECT_FALSE(overlap) << w << " x " << h << " " << when << ": " << ELEMENTS[i].what << " and "
                                  << ELEMENTS[j].what << listing;
        }
    return rects;
}

// With no remembered places, at every window size of the settings (800 x 600 to
// 2560 x 1440), each element lies whole on the display and none covers another: each one's
// controls can be reached (the launcher's last buttons, the chat's Send).
TEST(HudPlaces, NoElementCoversAnotherAtAnyWindowSize)
{
    for (const auto& size : WINDOW_SIZES) {
        const float w = static_cast<float>(size[0]), h = static_cast<float>(size[1]);
        HudScene s(w, h);
        ASSERT_TRUE(s.connected);
        s.frames(4);
        check_places(w, h, "at start");
    }
}

// The rectangles of every element at each size with no remembered places.
std::map<int, std::map<std::string, Rect>> fresh_places(const std::vector<ImVec2>& sizes)
{
    std::map<int, std::map<std::string, Rect>> fresh; // by display width
    for (const ImVec2 size : sizes) {
        HudScene s(size.x, size.y);
        EXPECT_TRUE(s.connected);
        s.frames(4);
        fresh[static_cast<int>(size.x)] = check_places(size.x, size.y, "at start");
    }
    return fresh;
}

// In game at 1280 x 720, the window grows to 1920 x 1080, then shrinks to 800 x 600: after
// each change every element lies whole on the display, none covers another, and each stands
// where it stands when the game starts at that size (the Debug window too: not at its place
// for the size before, in the middle of the world or under the minimap).
TEST(HudPlaces, NoElementCoversAnotherAfterAChangeOfSize)
{
    const std::vector<ImVec2> sizes = {ImVec2(1920, 1080), ImVec2(800, 600)};
    std::map<int, std::map<std::string, Rect>> fresh = fresh_places(sizes);
    HudScene s(1280, 720);
    ASSERT_TRUE(s.connected);
    s.frames(4);
    check_places(1280, 720, "at start");
    for (const ImVec2 size : sizes) {
        s.apply_size(size.x, size.y);
        const std::map<std::string, Rect> rects = check_places(size.x, size.y, "after the change of size");
        for (const Element& e : ELEMENTS)
            EXPECT_EQ(rects.at(e.what), fresh[static_cast<int>(size.x)].at(e.what))
                << size.x << " x " << size.y << ": " << e.what << " at " << text(rects.at(e.what)) << ", not at "
                << text(fresh[static_cast<int>(size.x)].at(e.what));
    }
}

// 1280 x 720, the player moves the status panel, then the window grows to 1920 x 1080, shrinks
// to 800 x 600 and comes back to 1280 x 720: each time the other elements stand where they
// stand at that size with no remembered places, and the moved panel keeps its place (inside
// the smaller display while it is small).
TEST(HudPlaces, DefaultsFollowAChangeOfSizeAndAMovedPanelStays)
{
    std::map<int, std::map<std::string, Rect>> fresh =
        fresh_places({ImVec2(1920, 1080), ImVec2(800, 600), ImVec2(1280, 720)});

    HudScene s(1280, 720);
    ASSERT_TRUE(s.connected);
    s.frames(4);
    // The status panel dragged 300 right and 200 down by its body.
    s.gui.drag(ImVec2(40, 100), ImVec2(340, 300), 6, [&] {
        state_screens(s.g);
        draw_in_game_interface(s.g);
        s.g.hud_layout.draw_overlay(1280, 720);
        draw_in_game_late(s.g);
    });
    s.frames(2);
    const Rect moved = rect_of("##hud");
    ASSERT_EQ(moved.x0, fresh[1280]["status panel"].x0 + 300) << text(moved);
    ASSERT_EQ(moved.y0, fresh[1280]["status panel"].y0 + 200) << text(moved);

    for (const ImVec2 size : {ImVec2(1920, 1080), ImVec2(800, 600), ImVec2(1280, 720)}) {
        s.apply_size(size.x, size.y);
        const std::map<std::string, Rect>& want = fresh[static_cast<int>(size.x)];
        for (const Element& e : ELEMENTS) {
            if (!e.hud_slot || std::string(e.what) == "status panel")
                continue;
            EXPECT_EQ(rect_of(e.window), want.at(e.what))
                << size.x << " x " << size.y << ": " << e.what << " at " << text(rect_of(e.window)) << ", not at "
                << text(want.at(e.what));
        }
        Rect status = moved;
        if (status.y1 > size.y) {
            status.y0 -= status.y1 - size.y;
            status.y1 = size.y;
        }
        EXPECT_EQ(rect_of("##hud"), status)
            << size.x << " x " << size.y << ": the moved panel at " << text(rect_of("##hud"));
    }
}

// 1280 x 720: the player drags the Inventory and the Debug window (by their titles) and the
// status panel (by its body) toward the bottom-right corner. 800 x 600 pushes each of
// them inside the display; back at 1280 x 720 each stands where the player put it again, and
// "hud_layout.ini" keeps those places throughout.
TEST(HudPlaces, AMovedWindowReturnsToItsPlaceAfterASmallerDisplay)
{
    HudScene s(1280, 720);
    ASSERT_TRUE(s.connected);
    s.g.windows.inventory.open = true;
    s.frames(4);
    struct Moved {
        const char* what;
        const char* window;
        ImVec2 grab; // the point taken, from the window's top-left corner
        ImVec2 to;   // where the player drops the window's corner
    };
    const Moved table[] = {
        {"Inventory", "Inventory", ImVec2(60, 8), ImVec2(520, 250)}, // first: it covers the Debug window's title
        {"Debug window", "Debug##env_debug", ImVec2(40, 8), ImVec2(1020, 300)},
        {"status panel", "##hud", ImVec2(40, 100), ImVec2(760, 520)},
    };
    std::map<std::string, Rect> placed;
    for (const Moved& m : table) {
        const Rect r = rect_of(m.window);
        ASSERT_NE(r, Rect{}) << m.what;
        const ImVec2 from(r.x0 + m.grab.x, r.y0 + m.grab.y);
        s.gui.drag(from, ImVec2(m.to.x + m.grab.x, m.to.y + m.grab.y), 6, [&] {
            state_screens(s.g);
            draw_in_game_interface(s.g);
            s.g.hud_layout.draw_overlay(1280, 720);
            draw_in_game_late(s.g);
        });
        s.frames(2);
        placed[m.what] = rect_of(m.window);
        ASSERT_EQ(placed[m.what].x0, m.to.x) << m.what << " at " << text(placed[m.what]);
        ASSERT_EQ(placed[m.what].y0, m.to.y) << m.what << " at " << text(placed[m.what]);
    }
    const std::string file = test_support::read_file(s.dir.path() / "hud_layout.ini");

    s.apply_size(800, 600);
    for (const Moved& m : table) {
        const Rect r = rect_of(m.window);
        EXPECT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= 800 && r.y1 <= 600) << m.what << " at " << text(r);
        EXPECT_NE(r, placed[m.what]) << m.what << ": the test wants a place that 800 x 600 pushes";
    }
    s.apply_size(1280, 720);
    for (const Moved& m : table)
        EXPECT_EQ(rect_of(m.window), placed[m.what])
            << m.what << " at " << text(rect_of(m.window)) << ", put at " << text(placed[m.what]);
    EXPECT_EQ(test_support::read_file(s.dir.path() / "hud_layout.ini"), file);
    EXPECT_EQ(s.g.hud_layout.format(), file);
}

// Nine status icons (two rows) with their timers in the client's body font: every text of the
// strip, each timer's whole line, lies inside the strip window's clip rectangle, and a timer of
// the first row ends above the second row's icons.
TEST(HudPlaces, StatusIconTimersLieWholeInsideTheirWindow)
{
    HudScene s(1280, 720);
    ASSERT_TRUE(s.connected);
    std::vector<StatusIcon>& icons = s.g.net->world_.entities[s.g.net->character_.entity_id].statuses;
    icons.clear();
    for (uint16_t id : {29, 30, 31, 32, 33, 34, 36, 38, 39}) {
        StatusIcon icon;
        icon.status_id = id;
        icon.total_ms = icon.remaining_ms = 72000; // "1:12", as long as a timer gets
        icon.received_at = SDL_GetTicks();
        icons.push_back(icon);
    }
    s.frames(3);
    ASSERT_NE(ui_font_body, nullptr);
    const float line_h = ui_font_body->FontSize;
    const ImGuiWindow* strip = ImGui::FindWindowByName("##buffstrip");
    ASSERT_TRUE(strip && strip->Active);
    const float second_row_top = buff_cell(8, 9, 1280, line_h).y;
    int timers = 0;
    for (const test_support::DrawnText& t : test_support::drawn_texts()) {
        if (test_support::window_of(t.list) != strip)
            continue;
        // The text's rectangle: from its first glyph's pen to its last glyph's advance, one
        // line of the font at the size it is drawn at high.
        const test_support::DrawnGlyph& a = t.glyphs.front();
        const test_support::DrawnGlyph& b = t.glyphs.back();
        const ImRect text(a.pen_x, a.pen_y, b.pen_x + b.advance, a.pen_y + line_h * a.scale);
        const ImRect clip(a.clip.x, a.clip.y, a.clip.z, a.clip.w);
        EXPECT_TRUE(clip.Contains(text)) << t.text << " at (" << text.Min.x << ", " << text.Min.y << ")-(" << text.Max.x
                                         << ", " << text.Max.y << ") cut by the clip (" << clip.Min.x << ", "
                                         << clip.Min.y << ")-(" << clip.Max.x << ", " << clip.Max.y << ")";
        EXPECT_TRUE(strip->Rect().Contains(clip)) << "the clip reaches past the window";
        if (t.text.find(':') != std::string::npos || t.text.back() == 's') {
            ++timers;
            if (text.Min.y < second_row_top) {
                EXPECT_LE(text.Max.y, second_row_top) << t.text << ": a first-row timer over the second row";
            }
        }
    }
    EXPECT_EQ(timers, 9) << test_support::drawn_lines(test_support::drawn_texts());
}

// A row of status icons whose timers run from seconds to 596 hours, drawn in the client's body
// font: each timer lies under its own icon, no wider than it, and two neighbouring timers keep
// apart ("15:00" beside "11:47" read as one smudge, and "35791:1" ran over its neighbours).
TEST(HudPlaces, StatusIconTimersOfAnyLengthFitTheirCells)
{
    HudScene s(1280, 720);
    ASSERT_TRUE(s.connected);
    struct Timer {
        uint32_t remaining_ms;
        const char* text;
    };
    const Timer table[] = {
        {5000, "5s"},      {59999, "59s"},     {380000, "6:20"}, {708000, "11:48"},
        {900000, "15:00"}, {5999999, "99:59"}, {7200000, "2h"},  {2147483647, "25d"},
    };
    std::vector<StatusIcon>& icons = s.g.net->world_.entities[s.g.net->character_.entity_id].statuses;
    icons.clear();
    for (const Timer& t : table) {
        StatusIcon icon;
        icon.status_id = 36;
        icon.total_ms = icon.remaining_ms = t.remaining_ms;
        icon.received_at = s.g.frame.frame_ticks; // the frames' clock stands still
        icons.push_back(icon);
    }
    s.frames(3);
    ASSERT_NE(ui_font_body, nullptr);
    const ImGuiWindow* strip = ImGui::FindWindowByName("##buffstrip");
    ASSERT_TRUE(strip && strip->Active);
    std::map<std::string, const test_support::DrawnText*> drawn;
    const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
    for (const test_support::DrawnText& t : texts)
        if (test_support::window_of(t.list) == strip)
            drawn[t.text] = &t;
    float last_ink = -1.0f; // the right edge of the ink of the timer before
    for (size_t i = 0; i < std::size(table); ++i) {
        const auto it = drawn.find(table[i].text);
        ASSERT_NE(it, drawn.end()) << table[i].text << " not drawn:\n" << test_support::drawn_lines(texts);
        const test_support::DrawnText& t = *it->second;
        const BuffCell c =
            buff_cell(static_cast<int>(i), static_cast<int>(std::size(table)), 1280, buff_timer_line_h());
        // From its first glyph's pen to its last glyph's advance, and its ink, inside the icon's width.
        const float from = t.glyphs.front().pen_x, to = t.glyphs.back().pen_x + t.glyphs.back().advance;
        EXPECT_GE(from, c.x - 0.01f) << t.text;
        EXPECT_LE(to, c.x + BUFF_ICON + 0.01f) << t.text;
        EXPECT_GE(t.min.x, c.x - 1.0f) << t.text << ": its ink reaches left of its icon";
        EXPECT_LE(t.max.x, c.x + BUFF_ICON + 1.0f) << t.text << ": its ink reaches right of its icon";
        EXPECT_NEAR((from + to) * 0.5f, c.x + BUFF_ICON * 0.5f, 1.0f) << t.text << ": centred under its icon";
        EXPECT_GE(t.min.y, c.timer_y - 0.01f) << t.text;
        if (last_ink >= 0.0f) {
            EXPECT_GE(t.min.x - last_ink, 2.0f) << t.text << " touches the timer before it";
        }
        last_ink = t.max.x;
    }
}

// At every window size of the settings, the Debug window's texts are whole: none runs past its
// right edge (its light line "Shadow | Fog | Clouds" did at 1920 x 1080), and that line shows.
TEST(HudPlaces, TheDebugWindowsTextsAreWholeAtEveryWindowSize)
{
    for (const auto& size : WINDOW_SIZES) {
        const float w = static_cast<float>(size[0]), h = static_cast<float>(size[1]);
        HudScene s(w, h);
        ASSERT_TRUE(s.connected);
        test_support::reveal_cut_glyphs(); // a text cut between two glyphs shows as cut
        s.frames(3);
        const ImGuiWindow* debug = ImGui::FindWindowByName("Debug##env_debug");
        ASSERT_TRUE(debug && debug->Active);
        const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
        bool light_line = false;
        for (const test_support::DrawnText& t : texts) {
            const ImGuiWindow* in = test_support::window_of(t.list);
            if (!in || in->RootWindow != debug)
                continue;
            EXPECT_TRUE(t.cut.empty()) << w << " x " << h << ": \"" << t.text << "\" cut by the window's edge";
            light_line = light_line || t.text.rfind("Shadow", 0) == 0;
        }
        if (h >= 1080) {
            EXPECT_TRUE(light_line) << w << " x " << h << ": the light line not in sight\n"
                                    << test_support::drawn_lines(texts);
        }
    }
}

// Alt+Z hides the interface: the Debug window goes with the HUD and comes back with it.
TEST(HudPlaces, TheDebugWindowHidesWithTheInterface)
{
    HudScene s(1280, 720);
    ASSERT_TRUE(s.connected);
    s.frames(3);
    ASSERT_NE(rect_of("Debug##env_debug"), Rect{});
    s.g.frame.hide_ui = 1;
    s.frames(2);
    EXPECT_EQ(rect_of("Debug##env_debug"), Rect{});
    EXPECT_EQ(rect_of("##launcher"), Rect{});
    s.g.frame.hide_ui = 0;
    s.frames(2);
    EXPECT_NE(rect_of("Debug##env_debug"), Rect{});
}

// ---- game windows opened ------------------------------------------------------------------

// The window of the last frame that the GUI showed (not a frame it measured the window in
// without showing it) whose name holds `part`; the rectangle of none when there is none.
Rect shown_rect(const char* part)
{
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && !w->Hidden && !(w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Tooltip)) &&
            std::string(w->Name).find(part) != std::string::npos)
            return Rect{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
    return Rect{};
}

struct Opened {
    const char* what;
    const char* window; // a part of its name
    std::function<void(HudScene&)> open;
    bool clear_at_1280; // the HUD leaves room for it at 1280 x 720
    bool clear_at_800;  // and at 800 x 600
};

void join_party(HudScene& s)
{
    s.g.net->party_.in_party = true;
    std::snprintf(s.g.net->party_.list_name, sizeof s.g.net->party_.list_name, "%s", "Walkers");
}
void join_guild(HudScene& s)
{
    s.g.net->guild_.in_guild = true;
    std::snprintf(s.g.net->guild_.name, sizeof s.g.net->guild_.name, "%s", "Ferrymen");
}
void learn_heal(HudScene& s)
{
    SkillEntry heal;
    heal.skill_id = 28;
    heal.level = 3;
    std::snprintf(heal.name, sizeof heal.name, "%s", "AL_HEAL");
    s.g.net->skills_.list = {heal};
}

// The room the HUD leaves: at 1280 x 720 about 784 x 432 between the status panel, the launcher,
// the chat panel and the Debug window, and 464 x 605 between the chat panel and the Debug window;
// at 800 x 600 no more than 328 x 193. A window larger than both has none.
// clang-format off
const Opened OPENED[] = {
    {"inventory",                 "Inventory",              [](HudScene& s) { s.g.windows.inventory.open = true; },                         true,  false},
    {"character",                 "Character##char_win",    [](HudScene& s) { s.g.windows.character.toggle_to_(CharacterWindow::Primary); },   false, false},
    {"equipment",                 "Character##char_win",    [](HudScene& s) { s.g.windows.character.toggle_to_(CharacterWindow::Equipment); }, false, false},
    {"skills",                    "Skills##skill_win",      [](HudScene& s) { learn_heal(s); s.g.windows.skills.open = true; },              true,  false},
    {"skills, none learned",      "Skills##skill_win",      [](HudScene& s) { s.g.windows.skills.open = true; },                             true,  false},
    {"quests",                    "Quests##quest_win",      [](HudScene& s) { s.g.windows.quest.open = true; },                              false, false},
    {"party, in none",            "Party  [Alt+P]",         [](HudScene& s) { s.g.windows.party.open = true; },                              true,  true},
    {"party",                     "Walkers  [Alt+P]",       [](HudScene& s) { join_party(s); s.g.windows.party.open = true; },               true,  false},
    {"friends",                   "Friends  [Alt+F]",       [](HudScene& s) { s.g.windows.friends.open = true; },                            true,  false},
    {"guild, in none",            "Guild  [Alt+G]",         [](HudScene& s) { s.g.windows.guild.open = true; },                              true,  true},
    {"guild",                     "Ferrymen  [Alt+G]",      [](HudScene& s) { join_guild(s); s.g.windows.guild.open = true; },               true,  false},
    {"cart, none fitted",         "Cart  [Alt+W]",          [](HudScene& s) { s.g.windows.cart.open = true; },                               true,  true},
    {"cart",                      "Cart  [Alt+W]",          [](HudScene& s) { s.g.net->status_.cart_limit = 100; s.g.windows.cart.open = true; }, true, false},
    {"storage",                   "Storage##stg_win",       [](HudScene& s) { s.g.net->storage_.open = true; },                              true,  false},
    {"world map",                 "World Map##wm_win",      [](HudScene& s) { s.g.windows.world_map.open = true; },                          false, false},
    {"chat shortcuts",            "##shortcut_win",         [](HudScene& s) { s.g.hud.shortcuts = ShortcutWindow(s.dir / "shortcuts.ini"); s.g.hud.shortcuts.open = true; }, true, false},
    {"chat-room creation dialog", "Create Chat Room",       [](HudScene& s) { s.g.hud.chat_room.create_open = true; },                       true,  false},
    {"chat room",                 "###chatroom",            [](HudScene& s) { s.g.net->chat_rooms_.current.in_room = true; s.g.net->chat_rooms_.current.title = "Hangout"; }, true, false},
    {"database",                  "Database##db_win",       [](HudScene& s) { s.g.windows.database.toggle(); },                              false, false},
    {"achievements",              "Achievements##achv_win", [](HudScene& s) { s.g.windows.achievements.open = true; },                       false, false},
    {"shop",                      "Shop",                   [](HudScene& s) { s.g.net->shop_.open = s.g.net->shop_.buy_ready = true; },     false, false},
};
// clang-format on

// With the HUD up at 1280 x 720 and at 800 x 600, each game window is opened for the first
// time: the first frame it shows in lies whole on the display (the Inventory's reached past the
// display's right and bottom edges) and, where the HUD leaves room for it, covers no element of
// the HUD (the Inventory and the skills opened over the minimap and the Debug window, the
// friends and the cart over the minimap, the storage, the guild, the chat shortcuts and the
// chat-room dialogs over the chat panel); in the frames after it, as its contents settle its
// size, it stays whole on the display.
TEST(HudPlaces, EveryWindowOpensOnTheDisplayAndClearOfTheHud)
{
    for (const ImVec2 size : {ImVec2(1280, 720), ImVec2(800, 600)}) {
        for (const Opened& o : OPENED) {
            const std::string at = std::to_string(static_cast<int>(size.x)) + " x " +
                                   std::to_string(static_cast<int>(size.y)) + ", " + o.what + ": ";
            HudScene s(size.x, size.y);
            ASSERT_TRUE(s.connected);
            s.frames(4);
            o.open(s);
            Rect first;
            for (int i = 0; i < 4 && first == Rect{}; ++i) {
                s.frames(1);
                first = shown_rect(o.window);
            }
            ASSERT_NE(first, Rect{}) << at << "not shown";
            std::string listing;
            for (const Element& e : ELEMENTS)
                listing += "\n  " + std::string(e.what) + " " + text(rect_of(e.window));
            EXPECT_TRUE(first.x0 >= 0 && first.y0 >= 0 && first.x1 <= size.x && first.y1 <= size.y)
                << at << "its first frame at " << text(first) << " not whole on the display";
            if (size.x == 1280 ? o.clear_at_1280 : o.clear_at_800) {
                for (const Element& e : ELEMENTS) {
                    const Rect r = rect_of(e.window);
                    const bool overlap = first.x0 < r.x1 && r.x0 < first.x1 && first.y0 < r.y1 && r.y0 < first.y1;
                    EXPECT_FALSE(overlap)
                        << at << "its first frame at " << text(first) << " covers the " << e.what << listing;
                }
            }
            for (int i = 0; i < 3; ++i) {
                s.frames(1);
                const Rect r = shown_rect(o.window);
                EXPECT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= size.x && r.y1 <= size.y)
                    << at << "frame " << i + 2 << " at " << text(r) << " not whole on the display";
            }
        }
    }
}

} // namespace
