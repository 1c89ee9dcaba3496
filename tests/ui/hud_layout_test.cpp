#include "ui/hud_layout.h"

#include "data/log_capture.h"
#include "support/gui_harness.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using test_support::GuiHarness;
using test_support::read_file;
using test_support::TempDir;

namespace {

struct Window {
    int id;
    ImVec2 default_pos;
    ImVec2 size;
    ImVec2 pivot = ImVec2(0, 0);
};

// One GUI frame's worth of HUD windows as the game loop draws them, then the overlay.
struct Hud {
    HudLayout& layout;
    std::vector<Window> windows;
    int overlay_vertices = 0; // foreground vertices after draw_overlay

    void operator()()
    {
        for (Window& w : windows) {
            layout.begin_pos(w.id, w.default_pos, w.pivot);
            ImGui::SetNextWindowSize(w.size, ImGuiCond_Always);
            const std::string name = "hud" + std::to_string(w.id);
            ImGui::Begin(name.c_str(), nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoTitleBar);
            layout.track(w.id);
            ImGui::End();
        }
        const ImVec2 d = ImGui::GetIO().DisplaySize;
        layout.draw_overlay(d.x, d.y);
        overlay_vertices = ImGui::GetForegroundDrawList()->VtxBuffer.Size;
    }
};

// Presses at from, moves to to in steps frames; the button stays down.
void press_and_move(GuiHarness& gui, Hud& hud, ImVec2 from, ImVec2 to, int steps)
{
    gui.mouse_move(from.x, from.y);
    gui.mouse_down();
    gui.frame(std::ref(hud));
    for (int i = 1; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        gui.mouse_move(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
        gui.frame(std::ref(hud));
    }
}

void release(GuiHarness& gui, Hud& hud)
{
    gui.mouse_up();
    gui.frame(std::ref(hud));
}

} // namespace

TEST(HudLayout, DefaultsThenTheFileIsWrittenWhenADragEnds)
{
    GuiHarness gui;
    TempDir dir;
    HudLayout layout(dir / "hud_layout.ini");
    layout.load(); // no file: nothing changes
    Hud hud{layout,
            {{HudLayout::CHAT, ImVec2(20, 500), ImVec2(300, 150)},
             {HudLayout::MINIMAP, ImVec2(5000, 5000), ImVec2(200, 200), ImVec2(1, 1)}}};
    gui.mouse_move(1000, 10);
    gui.frame(std::ref(hud));
    gui.frame(std::ref(hud));
    EXPECT_EQ(layout.slot(HudLayout::CHAT).x, 20.0f);
    EXPECT_EQ(layout.slot(HudLayout::CHAT).y, 500.0f);
    EXPECT_EQ(layout.slot(HudLayout::MINIMAP).x, 1280.0f - 200.0f); // default clamped to the corner
    EXPECT_EQ(layout.slot(HudLayout::MINIMAP).y, 720.0f - 200.0f);
    EXPECT_LT(layout.slot(HudLayout::STATUS).x, 0.0f);

    press_and_move(gui, hud, ImVec2(50, 520), ImVec2(150, 480), 5);
    EXPECT_TRUE(layout.slot(HudLayout::CHAT).dragging);
    EXPECT_TRUE(layout.save_pending());
    EXPECT_FALSE(std::filesystem::exists(dir / "hud_layout.ini")); // not while the button is down
    release(gui, hud);
    EXPECT_FALSE(layout.slot(HudLayout::CHAT).dragging);
    EXPECT_FALSE(layout.save_pending());
    EXPECT_EQ(layout.slot(HudLayout::CHAT).x, 120.0f);
    EXPECT_EQ(layout.slot(HudLayout::CHAT).y, 460.0f);
    // The minimap, still at its default, is not written: it keeps following its default.
    EXPECT_EQ(read_file(dir / "hud_layout.ini"), "hud_1=120.0,460.0\n");

    // A new layout reads it back; the window opens there.
    HudLayout again(dir / "hud_layout.ini");
    again.load();
    EXPECT_EQ(again.slot(HudLayout::CHAT).x, 120.0f);
    EXPECT_EQ(again.slot(HudLayout::CHAT).y, 460.0f);
    EXPECT_LT(again.slot(HudLayout::MINIMAP).x, 0.0f);
}

TEST(HudLayout, FileLines)
{
    HudLayout layout("unused.ini");
    layout.parse("hud_16=1,1\nhud_-1=2,2\nhud_3=1,1\nhud_3=12.34,40\nhud_4=-5,10\nhud_2=nan,5\nhud_6=7,inf\n"
                 "hud_5=1\nhud_7=8,9" +
                 std::string(200, ' ') + "\ngarbage\nhud_15=30,40.5\n");
    EXPECT_FLOAT_EQ(layout.slot(3).x, 12.34f);
    EXPECT_FLOAT_EQ(layout.slot(3).y, 40.0f);
    EXPECT_EQ(layout.slot(4).x, -5.0f); // read, but counts as no position
    for (int id : {0, 1, 2, 5, 6, 14})
        EXPECT_LT(layout.slot(id).x, 0.0f) << id;
    EXPECT_EQ(layout.slot(7).x, 8.0f);
    EXPECT_EQ(layout.slot(HudLayout::DEBUG).y, 40.5f); // the Debug window, the last id
    EXPECT_EQ(layout.format(), "hud_3=12.3,40.0\nhud_7=8.0,9.0\nhud_15=30.0,40.5\n");
    EXPECT_EQ(HudLayout::filter_flags(4 | 1 | 64), 1 | 64);
}

TEST(HudLayout, DragsStayInsideTheDisplay)
{
    GuiHarness gui;
    TempDir dir;
    HudLayout layout(dir / "hud_layout.ini");
    Hud hud{layout, {{HudLayout::INVENTORY, ImVec2(100, 100), ImVec2(300, 200)}}};
    gui.frame(std::ref(hud));
    press_and_move(gui, hud, ImVec2(200, 150), ImVec2(1250, 700), 6);
    release(gui, hud);
    EXPECT_EQ(layout.slot(HudLayout::INVENTORY).x, 1280.0f - 300.0f);
    EXPECT_EQ(layout.slot(HudLayout::INVENTORY).y, 720.0f - 200.0f);
    press_and_move(gui, hud, ImVec2(1000, 600), ImVec2(10, 10), 6);
    release(gui, hud);
    EXPECT_EQ(layout.slot(HudLayout::INVENTORY).x, 0.0f);
    EXPECT_EQ(layout.slot(HudLayout::INVENTORY).y, 0.0f);

    // A window larger than the display is held at (0, 0) while dragged.
    Hud big{layout, {{HudLayout::DATABASE, ImVec2(0, 0), ImVec2(1500, 900)}}};
    gui.frame(std::ref(big));
    press_and_move(gui, big, ImVec2(600, 300), ImVec2(700, 400), 4);
    EXPECT_EQ(layout.slot(HudLayout::DATABASE).drag_x, 0.0f);
    EXPECT_EQ(layout.slot(HudLayout::DATABASE).drag_y, 0.0f);
    release(gui, big);
    EXPECT_EQ(layout.slot(HudLayout::DATABASE).x, 0.0f);
    EXPECT_EQ(layout.slot(HudLayout::DATABASE).y, 0.0f);
}

TEST(HudLayout, SnapToEdges)
{
    HudLayout layout("unused.ini");
    layout.slot(5) = {300, 200, 0, 0, 100, 100, 0, 0}; // edges x 300/400, y 200/300
    layout.slot(6) = {408, 600, 0, 0, 50, 50, 0, 0};   // edges x 408/458, y 600/650
    layout.slot(7) = {-1, -1, 0, 0, 500, 500, 0, 0};   // no position: no edges
    layout.slot(8) = {700, 100, 0, 0, 0, 0, 0, 0};     // no size: no edges
    struct Case {
        float x, y, w, h;
        float want_x, want_y;
        bool snap_x, snap_y;
        float guide_x;
    };
    // clang-format off
    const Case cases[] = {
        {9.9f, 500, 50, 50,   0, 500,  true, false, 0},      // left screen edge
        {10, 500, 50, 50,     10, 500, false, false, 0},     // exactly 10 px: no snap
        {1225, 500, 50, 50,   1230, 500, true, false, 1280}, // right edge to the display's
        {4, 500, 50, 50,      0, 500,  true, false, 0},      // tie between 0 and nothing else
        {404, 500, 50, 50,    400, 500, true, false, 400},   // tie 400 / 408: the lower id wins
        {295, 500, 10, 50,    300, 500, true, false, 300},   // near and far edge tie: near wins
        {703, 105, 20, 20,    703, 105, false, false, 0},    // a window without size gives no edges
        {600, 296, 50, 50,    600, 300, false, true, 0},     // top to another window's bottom
        {600, 655, 50, 60,    600, 660, false, true, 0},     // bottom to the display's bottom
    };
    // clang-format on
    for (const Case& c : cases) {
        float x = c.x;
        float y = c.y;
        layout.snap_to_edges(9, 1280, 720, x, y, c.w, c.h);
        EXPECT_FLOAT_EQ(x, c.want_x) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(y, c.want_y) << c.x << "," << c.y;
        EXPECT_EQ(layout.snap_x_active(), c.snap_x) << c.x << "," << c.y;
        EXPECT_EQ(layout.snap_y_active(), c.snap_y) << c.x << "," << c.y;
        if (c.snap_x) {
            EXPECT_FLOAT_EQ(layout.guide_x(), c.guide_x) << c.x;
        }
    }
    // A slot's own edges are no candidates.
    float x = 305;
    float y = 500;
    layout.snap_to_edges(5, 1280, 720, x, y, 20, 20);
    EXPECT_FALSE(layout.snap_x_active());
}

TEST(HudLayout, ShiftDragSnapsAndDrawsTheGrid)
{
    GuiHarness gui;
    TempDir dir;
    HudLayout layout(dir / "hud_layout.ini");
    Hud hud{layout,
            {{HudLayout::STATUS, ImVec2(400, 100), ImVec2(200, 100)},
             {HudLayout::LAUNCHER, ImVec2(700, 400), ImVec2(100, 100)}}};
    gui.frame(std::ref(hud));
    // Without Shift: no grid, no snap.
    press_and_move(gui, hud, ImVec2(750, 450), ImVec2(660, 400), 4);
    EXPECT_EQ(hud.overlay_vertices, 0);
    gui.key_down(imgui_compat::Key::LeftShift);
    gui.mouse_move(655, 400); // left edge now at 605: within 10 px of the status panel's right edge
    gui.frame(std::ref(hud));
    gui.frame(std::ref(hud));
    EXPECT_GT(hud.overlay_vertices, 0);
    EXPECT_TRUE(layout.snap_x_active());
    EXPECT_EQ(layout.guide_x(), 600.0f);
    release(gui, hud);
    gui.key_up(imgui_compat::Key::LeftShift);
    EXPECT_EQ(layout.slot(HudLayout::LAUNCHER).x, 600.0f);
    EXPECT_EQ(read_file(dir / "hud_layout.ini"), "hud_3=600.0,350.0\n");
    gui.frame(std::ref(hud));
    EXPECT_EQ(hud.overlay_vertices, 0); // the grid goes with the drag
}

TEST(HudLayout, ResizeKeepsTheAnchoredEdge)
{
    GuiHarness gui;
    TempDir dir;
    HudLayout layout(dir / "hud_layout.ini");
    Hud hud{layout, {{HudLayout::CHAT, ImVec2(20, 500), ImVec2(300, 170)}}};
    gui.frame(std::ref(hud));
    gui.frame(std::ref(hud));

    layout.adjust_for_resize(HudLayout::CHAT, 170.3f, 1.0f); // under half a pixel: nothing
    EXPECT_EQ(layout.slot(HudLayout::CHAT).y, 500.0f);
    EXPECT_FALSE(layout.slot(HudLayout::CHAT).force_position);

    layout.adjust_for_resize(HudLayout::CHAT, 240.0f, 1.0f);
    hud.windows[0].size.y = 240.0f;
    gui.frame(std::ref(hud));
    EXPECT_EQ(layout.slot(HudLayout::CHAT).y, 430.0f);
    EXPECT_EQ(layout.slot(HudLayout::CHAT).y + layout.slot(HudLayout::CHAT).h, 670.0f);
    EXPECT_FALSE(layout.slot(HudLayout::CHAT).force_position);

    layout.adjust_for_resize(HudLayout::CHAT, 170.0f, 0.0f); // anchor 0 keeps the top
    hud.windows[0].size.y = 170.0f;
    gui.frame(std::ref(hud));
    EXPECT_EQ(layout.slot(HudLayout::CHAT).y, 430.0f);

    layout.adjust_for_resize(HudLayout::STATUS, 300.0f, 1.0f); // no position yet: nothing
    EXPECT_LT(layout.slot(HudLayout::STATUS).y, 0.0f);
}

TEST(HudLayout, UnwritableFileIsLoggedAndTheLayoutKept)
{
    GuiHarness gui;
    TempDir dir;
    LogCapture log;
    const auto path = dir / "missing" / "hud_layout.ini";
    HudLayout layout(path);
    Hud hud{layout, {{HudLayout::SHOP, ImVec2(100, 100), ImVec2(200, 200)}}};
    gui.frame(std::ref(hud));
    press_and_move(gui, hud, ImVec2(150, 150), ImVec2(250, 150), 3);
    release(gui, hud);
    EXPECT_FALSE(layout.save_pending());
    EXPECT_EQ(layout.slot(HudLayout::SHOP).x, 200.0f);
    EXPECT_TRUE(log.contains("[HUD] cannot write " + path.string())) << log.text();
}

// Windows at their defaults follow the display when its size changes, larger or smaller, and
// in the next run; a window the player moved keeps its place. A window whose size changes
// while at its default is placed by the default again (a top-right window grown wider keeps
// its right edge).
TEST(HudLayout, DefaultsFollowTheDisplayAndMovedWindowsStay)
{
    GuiHarness gui;
    TempDir dir;
    HudLayout layout(dir / "hud_layout.ini");
    Hud hud{layout,
            {{HudLayout::CHAT, ImVec2(), ImVec2(300, 150), ImVec2(0, 1)},
             {HudLayout::MINIMAP, ImVec2(), ImVec2(200, 200), ImVec2(1, 0)},
             {HudLayout::SKILL_BAR, ImVec2(), ImVec2(300, 60), ImVec2(0.5f, 1)}}};
    // The callers' defaults for the display: bottom-left, top-right, bottom centre.
    auto defaults = [&] {
        const ImVec2 d = ImGui::GetIO().DisplaySize;
        hud.windows[0].default_pos = ImVec2(8, d.y - 8);
        hud.windows[1].default_pos = ImVec2(d.x - 8, 8);
        hud.windows[2].default_pos = ImVec2(d.x * 0.5f, d.y - 8);
    };
    auto frames = [&](int n) {
        defaults();
        for (int i = 0; i < n; ++i)
            gui.frame(std::ref(hud));
    };
    auto place = [&](int id) {
        const std::string name = "hud" + std::to_string(id);
        const ImGuiWindow* w = ImGui::FindWindowByName(name.c_str());
        return w ? w->Pos : ImVec2(-1, -1);
    };
    frames(3);
    EXPECT_EQ(place(HudLayout::MINIMAP).x, 1072.0f);
    EXPECT_EQ(place(HudLayout::SKILL_BAR).x, 490.0f);
    // The player moves the chat panel.
    press_and_move(gui, hud, ImVec2(50, 600), ImVec2(150, 500), 5);
    release(gui, hud);
    frames(2);
    const ImVec2 chat = place(HudLayout::CHAT);
    EXPECT_EQ(chat.x, 108.0f);
    EXPECT_EQ(chat.y, 720.0f - 8 - 150 - 100);

    struct Size {
        float w, h;
    };
    // At 800 x 600 the moved panel is kept inside the display, and back at 1280 x 720 it is
    // where the player put it again; the file keeps that place meanwhile.
    for (const Size size : {Size{1920, 1080}, Size{800, 600}, Size{1280, 720}}) {
        ImGui::GetIO().DisplaySize = ImVec2(size.w, size.h);
        frames(2);
        EXPECT_EQ(place(HudLayout::MINIMAP).x, size.w - 208) << size.w;
        EXPECT_EQ(place(HudLayout::MINIMAP).y, 8.0f) << size.w;
        EXPECT_EQ(place(HudLayout::SKILL_BAR).x, size.w * 0.5f - 150) << size.w;
        EXPECT_EQ(place(HudLayout::SKILL_BAR).y, size.h - 68) << size.w;
        EXPECT_EQ(place(HudLayout::CHAT).x, chat.x) << size.w << ": the moved panel stays";
        EXPECT_EQ(place(HudLayout::CHAT).y, std::min(chat.y, size.h - 150)) << size.w;
        EXPECT_EQ(layout.format(), "hud_1=108.0,462.0\n") << size.w;
    }
    // Grown wider at its default, the minimap keeps its right edge.
    ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
    hud.windows[1].size.x = 260;
    frames(2);
    EXPECT_EQ(place(HudLayout::MINIMAP).x, 1280.0f - 8 - 260);
    // The file holds the moved panel alone; the next run at 1920 x 1080 puts the others at
    // that display's defaults.
    EXPECT_EQ(read_file(dir / "hud_layout.ini"), "hud_1=108.0,462.0\n");
    layout = HudLayout(dir / "hud_layout.ini");
    layout.load();
    GuiHarness wide(1920, 1080);
    defaults();
    for (int i = 0; i < 3; ++i)
        wide.frame(std::ref(hud));
    EXPECT_EQ(place(HudLayout::MINIMAP).x, 1920.0f - 8 - 260);
    EXPECT_EQ(place(HudLayout::SKILL_BAR).y, 1080.0f - 68);
    EXPECT_EQ(place(HudLayout::CHAT).x, 108.0f);
    EXPECT_EQ(place(HudLayout::CHAT).y, 462.0f);
}

// A window whose size follows the display (the Debug window) takes each new default size, and
// its place for it inside the display, until the player resizes it; then it keeps the
// player's size, and a change of display size only keeps it inside the display.
TEST(HudLayout, ADefaultSizeHoldsUntilThePlayerResizesTheWindow)
{
    GuiHarness gui;
    TempDir dir;
    HudLayout layout(dir / "hud_layout.ini");
    const auto window = [] { return ImGui::FindWindowByName("sized"); };
    const auto xy = [](ImVec2 v) { return std::pair(v.x, v.y); };
    // Below the top-right corner, down to 8 px above the display's bottom.
    const auto frame = [&] {
        const ImVec2 d = ImGui::GetIO().DisplaySize;
        layout.begin_size(HudLayout::DEBUG, ImVec2(240, d.y - 330));
        layout.begin_pos(HudLayout::DEBUG, ImVec2(d.x - 248, 322), ImVec2(0, 0));
        ImGui::Begin("sized", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse);
        layout.track(HudLayout::DEBUG);
        ImGui::End();
        layout.draw_overlay(d.x, d.y);
    };
    struct Size {
        float w, h;
    };
    for (int i = 0; i < 2; ++i)
        gui.frame(frame);
    for (const Size d : {Size{1920, 1080}, Size{800, 600}, Size{1280, 720}}) {
        ImGui::GetIO().DisplaySize = ImVec2(d.w, d.h);
        gui.frame(frame);
        EXPECT_EQ(xy(window()->Pos), xy(ImVec2(d.w - 248, 322))) << d.w;
        EXPECT_EQ(xy(window()->Size), xy(ImVec2(240, d.h - 330))) << d.w;
    }

    // The player pulls its bottom-right corner 40 px left and 60 px up.
    const ImVec2 corner(window()->Pos.x + window()->Size.x - 2, window()->Pos.y + window()->Size.y - 2);
    gui.drag(corner, ImVec2(corner.x - 40, corner.y - 60), 4, frame);
    gui.frame(frame);
    const ImVec2 resized = window()->Size;
    ASSERT_EQ(xy(resized), xy(ImVec2(200, 720 - 330 - 60)));
    EXPECT_EQ(xy(window()->Pos), xy(ImVec2(1280 - 248, 322))) << "a resize by the corner moves nothing";
    for (const Size d : {Size{1920, 1080}, Size{800, 600}}) {
        ImGui::GetIO().DisplaySize = ImVec2(d.w, d.h);
        gui.frame(frame);
        gui.frame(frame);
        EXPECT_EQ(xy(window()->Size), xy(resized)) << d.w;
        EXPECT_LE(window()->Pos.x + window()->Size.x, d.w) << d.w;
        EXPECT_LE(window()->Pos.y + window()->Size.y, d.h) << d.w;
    }
}

// A window at its default that takes a new place for a new size while the left button is held
// for something else (a drag elsewhere on the screen) is not dragged along: it keeps its
// anchored edge, does not follow the pointer, and stays out of the file.
TEST(HudLayout, APlaceForANewSizeWhileTheButtonIsHeldIsNoDrag)
{
    GuiHarness gui;
    TempDir dir;
    HudLayout layout(dir / "hud_layout.ini");
    Hud hud{layout, {{HudLayout::LAUNCHER, ImVec2(640, 8), ImVec2(300, 40), ImVec2(0.5f, 0)}}};
    gui.frame(std::ref(hud));
    gui.frame(std::ref(hud));
    ASSERT_EQ(layout.slot(HudLayout::LAUNCHER).x, 490.0f);
    // The button goes down far from it and the pointer moves; meanwhile the window grows a
    // little every frame (as one that lays itself out anew does).
    press_and_move(gui, hud, ImVec2(200, 600), ImVec2(300, 650), 2);
    for (int i = 1; i <= 4; ++i) {
        hud.windows[0].size.x = 300.0f + 40.0f * static_cast<float>(i);
        gui.mouse_move(300.0f + 30.0f * static_cast<float>(i), 650);
        gui.frame(std::ref(hud));
    }
    gui.frame(std::ref(hud));
    release(gui, hud);
    gui.frame(std::ref(hud));
    EXPECT_EQ(layout.slot(HudLayout::LAUNCHER).x, 640.0f - 230.0f) << "centred again for its new width";
    EXPECT_EQ(layout.slot(HudLayout::LAUNCHER).y, 8.0f);
    EXPECT_FALSE(layout.slot(HudLayout::LAUNCHER).dragging);
    EXPECT_FALSE(std::filesystem::exists(dir / "hud_layout.ini")) << read_file(dir / "hud_layout.ini");
}

// The place of a window of a size, as near to where it is asked for as can be, inside the
// display (1280 x 720) and clear of the rectangles where there is room; where there is none,
// only inside the display.
TEST(HudLayout, PlaceClearOf)
{
    struct Case {
        const char* what;
        ScreenRect window; // asked for: top-left corner and far corner
        std::vector<ScreenRect> keep_clear;
        float want_x, want_y;
    };
    const ScreenRect left{0, 0, 400, 720}, right{800, 0, 1280, 720};
    // clang-format off
    const Case table[] = {
        {"clear: stays",                          {100, 100, 300, 200},      {{0, 0, 50, 50}},           100, 100},
        {"touching an edge is clear",             {50, 0, 150, 100},         {{0, 0, 50, 50}},           50, 0},
        {"over a panel: off its nearest edge",    {300, 300, 500, 400},      {{250, 250, 600, 420}},     300, 420},
        {"past the corner: inside and clear",     {1200, 650, 1500, 850},    {{1056, 8, 1272, 264}},     980, 520},
        {"pulled inside onto a panel: below it",  {1200, 100, 1500, 300},    {{1056, 8, 1272, 264}},     980, 264},
        {"nearer beside it than below it",        {900, 200, 1100, 400},     {{1056, 8, 1272, 264}},     856, 200},
        {"between two panels: into the gap",      {300, 100, 600, 300},      {left, right},              400, 100},
        {"a gap as wide as the window: in it",    {1200, 700, 1600, 900},    {left, right},              400, 520},
        {"no room: only inside",                  {1200, 700, 1620, 900},    {left, right},              860, 520},
        {"larger than the display: at 0, 0",      {50, 50, 1450, 850},       {{0, 0, 50, 50}},           0, 0},
    };
    // clang-format on
    for (const Case& c : table) {
        float x = c.window.x0, y = c.window.y0;
        place_clear_of(x, y, c.window.x1 - c.window.x0, c.window.y1 - c.window.y0, 1280, 720, c.keep_clear);
        EXPECT_EQ(x, c.want_x) << c.what;
        EXPECT_EQ(y, c.want_y) << c.what;
    }
}

// A game window opens at its default, at the size given for it before begin_pos or, for one
// that fits its contents, at the size the GUI measured it at in the first frame that it does
// not show: its first shown frame lies clear of the HUD's elements and inside the display. A
// HUD element is not moved off another: it keeps its default, inside the display.
TEST(HudLayout, AGameWindowOpensClearOfTheHud)
{
    GuiHarness gui;
    TempDir dir;
    HudLayout layout(dir / "hud_layout.ini");
    // The minimap at the top-right corner, and a launcher whose default covers its left part.
    Hud hud{layout,
            {{HudLayout::MINIMAP, ImVec2(1272, 8), ImVec2(216, 256), ImVec2(1, 0)},
             {HudLayout::LAUNCHER, ImVec2(1100, 8), ImVec2(200, 40), ImVec2(0, 0)}}};
    for (int i = 0; i < 2; ++i)
        gui.frame(std::ref(hud));
    EXPECT_EQ(layout.slot(HudLayout::LAUNCHER).x, 1080.0f) << "inside the display, over the minimap";

    // One with its size given, whose default reaches past the display over the minimap; one
    // that fits its contents, whose default covers the minimap too.
    bool contents = false;
    const auto windows = [&] {
        hud();
        ImGui::SetNextWindowSize(ImVec2(460, 460), ImGuiCond_FirstUseEver);
        layout.begin_pos(HudLayout::INVENTORY, ImVec2(874, 200), ImVec2(0, 0));
        ImGui::Begin("given", nullptr, ImGuiWindowFlags_NoSavedSettings);
        layout.track(HudLayout::INVENTORY);
        ImGui::End();
        if (!contents)
            return;
        layout.begin_pos(HudLayout::CHARACTER, ImVec2(1000, 100), ImVec2(0, 0));
        ImGui::Begin("fitted", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize);
        ImGui::Dummy(ImVec2(300, 200));
        layout.track(HudLayout::CHARACTER);
        ImGui::End();
    };
    const auto shown = [](const char* name) {
        const ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w && w->Active && !w->Hidden ? std::optional<ImRect>(w->Rect()) : std::nullopt;
    };
    const ImRect minimap(1056, 8, 1272, 264);
    gui.frame(windows);
    ASSERT_TRUE(shown("given"));
    const auto xy = [](ImVec2 v) { return std::pair(v.x, v.y); };
    EXPECT_EQ(xy(shown("given")->Min), xy(ImVec2(596, 200))) << "left of the minimap, at its default's height";
    EXPECT_EQ(xy(shown("given")->Max), xy(ImVec2(1056, 660)));
    contents = true;
    gui.frame(windows);
    EXPECT_FALSE(shown("fitted")) << "measured first";
    gui.frame(windows);
    ASSERT_TRUE(shown("fitted"));
    EXPECT_FALSE(shown("fitted")->Overlaps(minimap));
    EXPECT_EQ(shown("fitted")->Min.y, 264.0f) << "below the minimap";
    EXPECT_EQ(shown("fitted")->Max.x, 1280.0f) << "inside the display";
}
