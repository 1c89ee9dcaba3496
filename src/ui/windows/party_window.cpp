#include "ui/windows/party_window.h"

#include "net/kesh_net.h"
#include "ui/hud_layout.h"
#include "ui/ui_style.h"
#include "ui/windows/social_rules.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

void PartyWindow::draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, const HudLayout& layout)
{
    if (!open)
        return;
    const PartyState& party = net.party_;
    char title[64];
    if (party.in_party) {
        // The party's name is the window's: each party keeps a place of its own.
        std::snprintf(title, sizeof title, "%s  [Alt+P]", social_rules::field(party.list_name).c_str());
        ImGui::SetNextWindowSize(ImVec2(280, 200), ImGuiCond_FirstUseEver);
        layout.place_window(title, ImVec2(8, 200), ImVec2(0, 0), ImGuiCond_FirstUseEver);
    } else {
        std::snprintf(title, sizeof title, "Party  [Alt+P]");
        ImGui::SetNextWindowSize(ImVec2(260, 80), ImGuiCond_FirstUseEver);
        layout.place_window(title, ImVec2(w / 2 - 130, 100), ImVec2(0, 0), ImGuiCond_FirstUseEver);
    }
    ui_style::begin_window(title, header_font, &open, ImGuiWindowFlags_NoCollapse);
    if (body_font)
        ImGui::PushFont(body_font);
    if (!party.in_party) {
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "Not in a party.");
    } else {
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "%zu members", party.members.size());
        ImGui::Separator();
        // The members scroll above the button, which always shows.
        const ImGuiStyle& st = ImGui::GetStyle();
        const float below = ImGui::GetFrameHeight() + 2.0f * st.ItemSpacing.y; // the button's row
        const float list_top = ImGui::GetCursorPosY();
        ImGui::BeginChild("##party_members", ImVec2(0, -below));
        for (size_t i = 0; i < party.members.size(); ++i) {
            const PartyMember& m = party.members[i];
            // Keyed by the member, not the row: the menu opened on a member stays that member's
            // when the list changes under it.
            ImGui::PushID(static_cast<int>(m.account_id));
            ImGui::TextColored(social_rules::member_colour(m), "%s", social_rules::member_line(m).c_str());
            if (m.online) {
                const float fraction = social_rules::hp_fraction(m);
                if (fraction >= 0.0f) {
                    const ImVec4 c = social_rules::hp_colour(fraction);
                    ui_style::stat_bar(fraction, c, c, ImVec2(-1, 4));
                }
                ImGui::TextColored(ui_style::COL_TEXT_DIM, "%s", social_rules::map_text(m).c_str());
            }
            if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(1) &&
                !social_rules::is_own_row(m, net.account_.account_id))
                ImGui::OpenPopup("##party_ctx");
            if (ImGui::BeginPopup("##party_ctx")) {
                if (ImGui::MenuItem("Kick"))
                    net.send_party_kick(m.account_id, social_rules::field(m.name));
                ImGui::EndPopup();
            }
            ImGui::Spacing();
            ImGui::PopID();
        }
        const float rows = ImGui::GetCursorPosY() - st.ItemSpacing.y; // the members' height
        ImGui::EndChild();
        // The window grows until the list holds every member, as far as the display allows.
        const float fit = std::ceil(list_top + rows + below + st.WindowPadding.y);
        const float room = h - ImGui::GetWindowPos().y;
        if (ImGui::GetWindowHeight() < std::min(fit, room))
            ImGui::SetWindowSize(ImVec2(ImGui::GetWindowWidth(), std::min(fit, room)));
        ImGui::Spacing();
        if (ImGui::Button("Leave Party"))
            net.send_party_leave();
    }
    if (body_font)
        ImGui::PopFont();
    ImGui::End();
}

void PartyWindow::draw_invite_popup(KeshNet& net)
{
    const PartyState& party = net.party_;
    if (!party.invite_pending)
        return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // As high as its lines and buttons (in the interface's fonts too), so it never scrolls.
    ImGui::SetNextWindowSize(ImVec2(300, 0), ImGuiCond_Always);
    ImGui::SetNextWindowPos(ImVec2(0.5f * display.x, 0.3f * display.y), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::Begin("##party_invite", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoScrollbar);
    ui_style::gold_top_strip();
    ImGui::TextColored(ui_style::COL_GOLD, "Party Invite");
    ImGui::Text("Join \"%s\"?", social_rules::field(party.invite_name).c_str());
    ImGui::Spacing();
    const uint32_t id = party.invite_id;
    // The buttons are keyed by the invitation: one that comes while a button is held is not
    // answered by that button's release.
    ImGui::PushID(static_cast<int>(id));
    if (ImGui::Button("Accept", ImVec2(120, 0)))
        net.send_party_reply(id, true);
    ImGui::SameLine();
    if (ImGui::Button("Decline", ImVec2(120, 0)))
        net.send_party_reply(id, false);
    ImGui::PopID();
    ImGui::End();
}
