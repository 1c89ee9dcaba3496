/*
 * Runs real ImGui frames through GuiHarness to check what the imgui_compat wrappers do for keys,
 * typed characters, auto-height children, progress bars and texture ids. Each test queues its
 * input on the harness first and then runs a frame, whose body reads the state or draws the
 * widgets. Results leave the body through captured locals and are checked after the frame, so what
 * a check sees is the state of the frame last run.
 */
#include "ui/imgui_compat.h"

#include "support/gui_harness.h"

#include <gtest/gtest.h>

#include <string>

using imgui_compat::Key;
using test_support::GuiHarness;

TEST(ImguiCompat, VersionIsTheOneBuilt)
{
    GuiHarness gui;
    EXPECT_EQ(std::string(imgui_compat::checked_version()), IMGUI_VERSION);
}

TEST(ImguiCompat, KeysPressRepeatAndRelease)
{
    GuiHarness gui;
    // With a delay of 0.25 s and a rate of 0.05 s, half a second held leaves 0.25 s for repeats,
    // about five of them. With the first press that is well above the 3 checked below.
    ImGui::GetIO().KeyRepeatDelay = 0.25f;
    ImGui::GetIO().KeyRepeatRate = 0.05f;
    int pressed = 0;
    int pressed_once = 0;
    bool down = false;
    bool released = false;
    // The two counters add up over all frames, while down and released keep only the last frame's
    // answer.
    auto body = [&] {
        pressed += imgui_compat::is_key_pressed(Key::F5);
        pressed_once += imgui_compat::is_key_pressed(Key::F5, false);
        down = imgui_compat::is_key_down(Key::F5);
        released = imgui_compat::is_key_released(Key::F5);
    };
    gui.key_down(Key::F5);
    gui.frame(body);
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(down);
    for (int i = 0; i < 30; ++i) // half a second held
        gui.frame(body);
    EXPECT_GT(pressed, 3);      // repeats after the delay
    EXPECT_EQ(pressed_once, 1); // not without repeat
    gui.key_up(Key::F5);
    gui.frame(body);
    EXPECT_FALSE(down);
    EXPECT_TRUE(released);

    // Modifier keys set the modifier state, either side counting.
    gui.key_down(Key::RightAlt);
    gui.frame(nullptr);
    EXPECT_TRUE(ImGui::GetIO().KeyAlt);
    EXPECT_FALSE(ImGui::GetIO().KeyShift);
    gui.key_up(Key::RightAlt);
    gui.frame(nullptr);
    EXPECT_FALSE(ImGui::GetIO().KeyAlt);
}

TEST(ImguiCompat, NamedKeysDriveWidgets)
{
    GuiHarness gui;
    char text[32] = "";
    bool entered = false;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("input", nullptr, ImGuiWindowFlags_NoSavedSettings);
        // With EnterReturnsTrue the call reports true just in the frame of the Enter press, so the
        // result is gathered with |= over the frames.
        entered |= ImGui::InputText("##t", text, sizeof text, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::End();
    };
    // The window has to exist before the click, which then gives the field the focus that typing
    // needs.
    gui.frame(body);
    const ImVec2 field(60, 45);
    gui.mouse_move(field.x, field.y);
    gui.mouse_down();
    gui.frame(body);
    gui.mouse_up();
    gui.frame(body);
    for (char c : std::string("hey"))
        imgui_compat::add_input_character(static_cast<unsigned char>(c));
    gui.frame(body);
    // Backspace takes the last letter off "hey", which leaves the "he" expected below.
    gui.key_down(Key::Backspace);
    gui.frame(body);
    gui.key_up(Key::Backspace);
    gui.key_down(Key::Enter);
    gui.frame(body);
    gui.key_up(Key::Enter);
    gui.frame(body);
    EXPECT_STREQ(text, "he");
    EXPECT_TRUE(entered);
}

TEST(ImguiCompat, AutoHeightChildFollowsItsContent)
{
    GuiHarness gui;
    float heights[3] = {};
    int lines = 2;
    auto body = [&](int frame) {
        ImGui::SetNextWindowSize(ImVec2(300, 500));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoSavedSettings);
        imgui_compat::begin_child("auto", ImVec2(0, 0),
                                  imgui_compat::ChildFlags_AutoResizeY | imgui_compat::ChildFlags_Borders);
        for (int i = 0; i < lines; ++i)
            ImGui::Text("line %d", i);
        // Read between begin_child and end_child, so it is the child's height and not the host's.
        heights[frame] = ImGui::GetWindowHeight();
        imgui_compat::end_child();
        ImGui::End();
    };
    gui.frame([&] { body(0); });
    gui.frame([&] { body(1); });
    lines = 6;
    gui.frame([&] { body(2); }); // a frame late, as the content is measured at its end
    gui.frame([&] { body(2); });
    EXPECT_GT(heights[1], 0.0f);
    // Four more lines add at least four line heights; asking for three leaves room for rounding.
    EXPECT_GT(heights[2], heights[1] + 3.0f * ImGui::GetTextLineHeight());
}

TEST(ImguiCompat, IndeterminateProgressBarDraws)
{
    GuiHarness gui;
    float width = 0.0f;
    int vertices = 0;
    gui.frame([&] {
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("progress", nullptr, ImGuiWindowFlags_NoSavedSettings);
        const int before = ImGui::GetWindowDrawList()->VtxBuffer.Size;
        const float x0 = ImGui::GetCursorScreenPos().x;
        imgui_compat::progress_bar(-1.0f, ImVec2(200, 0), "Loading");
        // With no spacing the cursor lands on the bar's right edge, so its distance from x0 is the
        // bar's width.
        ImGui::SameLine(0, 0);
        width = ImGui::GetCursorScreenPos().x - x0;
        vertices = ImGui::GetWindowDrawList()->VtxBuffer.Size - before;
        ImGui::End();
    });
    EXPECT_EQ(width, 200.0f);
    // A plain filled rectangle takes 4 vertices, so the bar must draw more than two of those.
    EXPECT_GT(vertices, 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(imgui_compat::texture_id(42u)), 42u);
    EXPECT_EQ(ImGuiCol_TabSelected, ImGuiCol_TabActive);
}
