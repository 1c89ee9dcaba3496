#pragma once

// A GUI context without a window for the interface benchmarks: the default font's atlas
// built, no layout file, 60 frames a second on a screen of the given size.

#include <imgui.h>

inline ImGuiContext* headless_gui(float width, float height)
{
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->AddFontDefault();
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    return ctx;
}
