// Windows and a change of display size: moved inside a smaller display, back at their places
// on a larger one, whether they were shown or closed when the size changed.
#include "ui/window_homes.h"

#include "support/gui_harness.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>

namespace {

using test_support::GuiHarness;

struct Scene {
    GuiHarness gui;
    WindowHomes homes;
    bool a_open = true;
    bool b_open = true;

    void window(const char* name, ImVec2 first_place)
    {
        ImGui::SetNextWindowPos(first_place, ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(200, 150), ImGuiCond_Always);
        ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::End();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            gui.frame(
                [&] {
                    if (a_open)
                        window("A", ImVec2(1000, 500));
                    if (b_open)
                        window("B", ImVec2(1000, 100));
                },
                [&] {
                    ImGui::NewFrame();
                    homes.frame_start(ImGui::GetIO().DisplaySize, false);
                });
    }
    void display(float w, float h)
    {
        ImGui::GetIO().DisplaySize = ImVec2(w, h);
        frames(2);
    }
    static ImVec2 place(const char* name) { return ImGui::FindWindowByName(name)->Pos; }
};

TEST(WindowHomes, ClosedWindowsComeBackToTheirPlacesToo)
{
    Scene s;
    s.frames(2);
    // B is closed on the large display; A is open when the display shrinks, then closed.
    s.b_open = false;
    s.frames(1);
    s.display(800, 600);
    EXPECT_EQ(Scene::place("A").x, 600.0f);
    EXPECT_EQ(Scene::place("A").y, 450.0f);
    s.a_open = false;
    s.b_open = true;
    s.frames(2);
    EXPECT_EQ(Scene::place("B").x, 600.0f) << "opened inside the smaller display";
    EXPECT_EQ(Scene::place("B").y, 100.0f);

    // The display grows back while A is closed and B open: both return to their places.
    s.display(1280, 720);
    EXPECT_EQ(Scene::place("B").x, 1000.0f);
    EXPECT_EQ(Scene::place("B").y, 100.0f);
    s.a_open = true;
    s.frames(2);
    EXPECT_EQ(Scene::place("A").x, 1000.0f) << "not at its squeezed place";
    EXPECT_EQ(Scene::place("A").y, 500.0f);
}

} // namespace
