/*
 * Draws the guild panel from the network client's guild state on each frame while open, keeping no
 * copy between frames and changing nothing in it. Membership decides first: it picks the title,
 * size and position, then either a single line or the full panel of level, EXP, notice, members
 * and leave button. Names and notice texts pass through social_rules::field before they are shown.
 * The font push and pop, and the begin and end of the window, have to stay paired.
 */
#include "ui/windows/guild_window.h"

#include "net/kesh_net.h"
#include "ui/hud_layout.h"
#include "ui/ui_style.h"
#include "ui/windows/social_rules.h"

#include <imgui.h>

#include <cstdio>

void GuildWindow::draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float /*h*/,
                       const HudLayout& layout)
{
    if (!open)
        return;
    const GuildInfo& g = net.guild_;
    char title[64];
    // ImGui knows a window by its title, so the guild's window and the guildless one are two
    // windows, each with its own remembered place. That is why both branches give a size and
    // position, which count only the first time that title is used.
    if (g.in_guild) {
        std::snprintf(title, sizeof title, "%s  [Alt+G]", social_rules::field(g.name).c_str());
        ImGui::SetNextWindowSize(ImVec2(340, 400), ImGuiCond_FirstUseEver);
        layout.place_window(title, ImVec2(w / 2 - 170, 80), ImVec2(0, 0), ImGuiCond_FirstUseEver);
    } else {
        std::snprintf(title, sizeof title, "Guild  [Alt+G]");
        ImGui::SetNextWindowSize(ImVec2(260, 80), ImGuiCond_FirstUseEver);
        layout.place_window(title, ImVec2(w / 2 - 130, 120), ImVec2(0, 0), ImGuiCond_FirstUseEver);
    }
    ui_style::begin_window(title, header_font, &open, ImGuiWindowFlags_NoCollapse);
    if (body_font)
        ImGui::PushFont(body_font);
    if (!g.in_guild) {
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "Not in a guild.");
    } else {
        ImGui::TextColored(ui_style::COL_GOLD, "Level %u", g.level);
        ImGui::SameLine();
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "  Master: %s", social_rules::field(g.master).c_str());
        // A next_exp of zero would mean a division by zero, so bar and text are left out then.
        // With 250 of 1000 the bar fills to 0.25 and the text reads "250 / 1000".
        if (g.next_exp != 0) {
            char text[48];
            std::snprintf(text, sizeof text, "%u / %u", g.exp, g.next_exp);
            ui_style::stat_bar(static_cast<float>(g.exp) / static_cast<float>(g.next_exp), ui_style::COL_BLUE,
                               ui_style::COL_BLUE, ImVec2(-1, 4));
            ImGui::TextColored(ui_style::COL_TEXT_DIM, "EXP: %s", text);
        }
        const std::string subject = social_rules::field(g.notice_subject);
        const std::string body = social_rules::field(g.notice_body);
        if (!subject.empty() || !body.empty()) {
            ImGui::Separator();
            if (!subject.empty())
                ImGui::TextWrapped("%s", subject.c_str());
            if (!body.empty())
                ImGui::TextColored(ui_style::COL_TEXT_DIM, "%s", body.c_str());
        }
        ImGui::Separator();
        int online = 0;
        for (const GuildMember& m : g.members)
            online += m.online;
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "%d / %zu members online", online, g.members.size());
        // The table scrolls above the button, which always shows.
        const float footer = ImGui::GetFrameHeight() + 2.0f * ImGui::GetStyle().ItemSpacing.y;
        // The negative height leaves that much room below: a frame height of 20 and a spacing of 4
        // give a footer of 28. EndTable stays inside the branch, as ImGui forbids it after a
        // BeginTable that returned false.
        if (ImGui::BeginTable("##guildmembers", 4,
                              ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY,
                              ImVec2(0, -footer))) {
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("Level", ImGuiTableColumnFlags_WidthFixed, 40);
            ImGui::TableSetupColumn("Position", ImGuiTableColumnFlags_WidthFixed, 80);
            ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 50);
            ImGui::TableHeadersRow();
            for (size_t i = 0; i < g.members.size(); ++i) {
                const GuildMember& m = g.members[i];
                ImGui::PushID(static_cast<int>(i));
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                // Master is tested before online, so an offline master still shows in gold; the
                // Status column tells the difference.
                const ImVec4 colour = social_rules::is_master(g, m) ? ui_style::COL_GOLD
                                      : m.online                    ? ui_style::COL_TEXT
                                                                    : ui_style::COL_TEXT_DIM;
                ImGui::TextColored(colour, "%s", social_rules::field(m.name).c_str());
                ImGui::TableSetColumnIndex(1);
                ImGui::Text("%u", static_cast<unsigned>(m.level));
                ImGui::TableSetColumnIndex(2);
                ImGui::TextColored(ui_style::COL_TEXT_DIM, "%s", social_rules::position_text(g, m.position).c_str());
                ImGui::TableSetColumnIndex(3);
                if (m.online)
                    ImGui::TextColored(ui_style::COL_GREEN, "On");
                else
                    ImGui::TextColored(ui_style::COL_TEXT_DIM, "Off");
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        ImGui::Spacing();
        // A click only sends the request. g is read-only here, so the panel stays as it is until
        // net's guild state changes.
        if (ImGui::Button("Leave Guild"))
            net.send_guild_leave();
    }
    if (body_font)
        ImGui::PopFont();
    ImGui::End();
}
