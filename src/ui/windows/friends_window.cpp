#include "ui/windows/friends_window.h"

#include "net/kesh_net.h"
#include "ui/hud_layout.h"
#include "ui/ui_style.h"
#include "ui/windows/social_rules.h"

#include <imgui.h>

#include <cstring>

namespace {

// The name field's frame, a step from the window's background toward its text: the themes'
// frame colour lies too close to the dark window for an empty field to show.
void push_field_colours()
{
    const ImGuiStyle& st = ImGui::GetStyle();
    const ImVec4 bg = st.Colors[ImGuiCol_WindowBg], text = st.Colors[ImGuiCol_Text];
    const auto toward_text = [&](float t) {
        return ImVec4(bg.x + (text.x - bg.x) * t, bg.y + (text.y - bg.y) * t, bg.z + (text.z - bg.z) * t, 1.0f);
    };
    ImGui::PushStyleColor(ImGuiCol_FrameBg, toward_text(0.4f));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, toward_text(0.45f));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, toward_text(0.5f));
}

} // namespace

void FriendsWindow::draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float /*h*/,
                         const HudLayout& layout)
{
    if (!open)
        return;
    ImGui::SetNextWindowSize(ImVec2(260, 300), ImGuiCond_FirstUseEver);
    layout.place_window("Friends  [Alt+F]", ImVec2(w - 270, 100), ImVec2(0, 0), ImGuiCond_FirstUseEver);
    ui_style::begin_window("Friends  [Alt+F]", header_font, &open, ImGuiWindowFlags_NoCollapse);
    if (body_font)
        ImGui::PushFont(body_font);

    FriendsState& friends = net.friends_;
    int online = 0;
    for (const FriendEntry& f : friends.list)
        online += f.online;
    ImGui::TextColored(ui_style::COL_TEXT_DIM, "%d / %zu online", online, friends.list.size());
    ImGui::Separator();
    if (friends.list.empty()) {
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "No friends added yet.");
    } else {
        for (size_t i = 0; i < friends.list.size(); ++i) {
            const FriendEntry& f = friends.list[i];
            // Keyed by the friend, not the row: the menu opened on a friend stays that friend's
            // when the list changes under it.
            ImGui::PushID(static_cast<int>(f.account_id));
            ImGui::PushID(static_cast<int>(f.char_id));
            ImGui::TextColored(f.online ? ui_style::COL_GREEN : ui_style::COL_TEXT_DIM, "%s%s",
                               social_rules::field(f.name).c_str(), f.online ? "" : "  (offline)");
            if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(1))
                ImGui::OpenPopup("##friend_ctx");
            if (ImGui::BeginPopup("##friend_ctx")) {
                if (ImGui::MenuItem("Remove"))
                    net.send_friend_remove(f.account_id, f.char_id);
                ImGui::EndPopup();
            }
            ImGui::PopID();
            ImGui::PopID();
        }
    }

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::TextColored(ui_style::COL_TEXT_DIM, "Add friend:");
    ImGui::SetNextItemWidth(-60);
    push_field_colours();
    const bool entered = ImGui::InputText("##addname", add_name, sizeof add_name, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::PopStyleColor(3);
    ImGui::SameLine();
    const bool clicked = ImGui::Button("Add");
    if ((entered || clicked) && add_name[0] != 0) {
        net.send_friend_add(social_rules::field(add_name));
        add_name[0] = 0;
    }

    if (friends.request_pending) {
        ImGui::Separator();
        ImGui::TextColored(ui_style::COL_GOLD, "Friend Request");
        ImGui::Text("%s wants to be your friend.", social_rules::field(friends.request_name).c_str());
        bool answered = false;
        // The buttons are keyed by the request: one that comes while a button is held is not
        // answered by that button's release.
        ImGui::PushID(static_cast<int>(friends.request_account));
        ImGui::PushID(static_cast<int>(friends.request_char));
        if (ImGui::Button("Accept", ImVec2(100, 0))) {
            net.send_friend_reply(friends.request_account, friends.request_char, true);
            answered = true;
        }
        ImGui::SameLine();
        if (!answered && ImGui::Button("Decline", ImVec2(100, 0))) {
            net.send_friend_reply(friends.request_account, friends.request_char, false);
            answered = true;
        }
        ImGui::PopID();
        ImGui::PopID();
        if (answered) {
            // The request is answered from here whether or not the reply could go out.
            friends.request_pending = false;
            friends.request_account = 0;
            friends.request_char = 0;
            std::memset(friends.request_name, 0, sizeof friends.request_name);
        }
    }

    if (body_font)
        ImGui::PopFont();
    ImGui::End();
}
