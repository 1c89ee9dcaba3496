#include "ui/window_homes.h"

#include "ui/hud_layout.h"

#include <imgui_internal.h>

void WindowHomes::frame_start(ImVec2 display, bool requested)
{
    const bool resized = display.x != last_display_.x || display.y != last_display_.y;
    const bool first = last_display_.x <= 0.0f && last_display_.y <= 0.0f;
    last_display_ = display;
    if (!(requested || (resized && !first)) || display.x <= 0.0f || display.y <= 0.0f)
        return;
    const int skip =
        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Popup;
    // Closed windows too: one closed while the display was small opens at its place from
    // before once the display has room again, and one closed on a larger display opens inside
    // a smaller one (and back at its place later).
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (w->Flags & skip)
            continue;
        ImVec2 from = w->Pos;
        const auto it = homes_.find(w->ID);
        if (it != homes_.end() && it->second.placed.x == w->Pos.x && it->second.placed.y == w->Pos.y)
            from = it->second.home;
        ImVec2 to = from;
        clamp_into_display(to.x, to.y, w->Size.x, w->Size.y, display.x, display.y);
        if (to.x != w->Pos.x || to.y != w->Pos.y)
            ImGui::SetWindowPos(w, to);
        if (to.x != from.x || to.y != from.y)
            homes_[w->ID] = Home{from, w->Pos};
        else
            homes_.erase(w->ID);
    }
}
