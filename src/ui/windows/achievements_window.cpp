/*
 * Turns an achievement's trigger into progress text and draws the window around it. On each frame
 * draw() counts the unlocked entries, shows the active title and passes the open tab on to
 * draw_list_ or draw_titles_. Both walk g_achievements.defs() again and filter it with the shared
 * search_ text, so no list is cached and a change shows on the next frame. Progress is likewise
 * computed from the live status and inventory while a locked row is being drawn. The buttons of
 * the Titles tab are the one place that changes state, through set_active_title.
 */
#include "ui/windows/achievements_window.h"

#include "data/achievements.h"
#include "net/kesh_net.h"
#include "ui/hud_layout.h"
#include "ui/ui_style.h"
#include "ui/windows/inventory_window.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// =============================================================================================
// Rules
// =============================================================================================

namespace achievement_rules {

// Values are printed as they stand, without a cap at the goal, so a count can exceed it. The map
// trigger has no number to compare and names its destination instead.
std::string progress_text(const AchievementDef& def, const PlayerStatus& status,
                          const std::vector<InventoryItem>& inventory)
{
    char buf[96];
    switch (def.trigger_type) {
    case AchievementDef::TRIGGER_BASE_LEVEL:
        std::snprintf(buf, sizeof buf, "Base Lv %u / %d", static_cast<unsigned>(status.base_level), def.trigger_value);
        return buf;
    case AchievementDef::TRIGGER_JOB_LEVEL:
        std::snprintf(buf, sizeof buf, "Job Lv %u / %d", static_cast<unsigned>(status.job_level), def.trigger_value);
        return buf;
    // Both numbers are formatted before the line is put together, so each needs a buffer of its
    // own.
    case AchievementDef::TRIGGER_ZENY: {
        char have[32], goal[32];
        ui_style::fmt_comma(status.zeny, have, sizeof have);
        ui_style::fmt_comma(def.trigger_value, goal, sizeof goal);
        std::snprintf(buf, sizeof buf, "%s / %s zeny", have, goal);
        return buf;
    }
    case AchievementDef::TRIGGER_MAP:
        return "Visit " + def.trigger_extra;
    case AchievementDef::TRIGGER_ITEM: {
        // For this trigger trigger_extra holds the item id as decimal text. Text that doesn't
        // start with a number parses as 0.
        const long id = std::strtol(def.trigger_extra.c_str(), nullptr, 10);
        // Amounts are summed over all rows with the id, as an item may fill several: rows of 30
        // and 12 against a goal of 50 give "42 / 50".
        int64_t count = 0;
        for (const InventoryItem& it : inventory)
            if (static_cast<long>(it.item_id) == id)
                count += it.amount;
        std::snprintf(buf, sizeof buf, "%lld / %d", static_cast<long long>(count), def.trigger_value);
        return buf;
    }
    default:
        return "";
    }
}

bool contains_folded(const std::string& text, const char* search)
{
    // Uses the matching rule from item_rules rather than a second one here, so a change there
    // changes this search too.
    return item_rules::contains_folded(text.c_str(), search);
}

bool list_match(const AchievementDef& def, const char* search)
{
    return contains_folded(def.name, search) || contains_folded(def.desc, search);
}

} // namespace achievement_rules

// =============================================================================================
// Window
// =============================================================================================

void AchievementsWindow::draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, HudLayout& layout)
{
    if (!open)
        return;
    // Equal minimum and maximum widths pin the window at 560; only the height can vary, from 200
    // up to 85% of the display.
    ImGui::SetNextWindowSizeConstraints(ImVec2(560, 200), ImVec2(560, 0.85f * h));
    // Set on every frame, so the height follows the display: h = 600 gives 510, while h = 1080
    // gives the cap of 540.
    ImGui::SetNextWindowSize(ImVec2(560, std::min(0.85f * h, 540.0f)), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.92f);
    // The default centres a full 560 by 540 window: a display of 1920 by 1080 puts it at 680, 270.
    layout.begin_pos(HudLayout::ACHIEVEMENTS, ImVec2((w - 560) / 2, (h - 540) / 2), ImVec2(0, 0));
    const bool shown =
        ui_style::begin_window("Achievements##achv_win", header_font, &open, ImGuiWindowFlags_NoCollapse);
    layout.track(HudLayout::ACHIEVEMENTS);
    if (shown) {
        if (body_font)
            ImGui::PushFont(body_font);
        const std::vector<AchievementDef>& defs = g_achievements.defs();
        // Counted over all definitions, regardless of the search text, so the progress line
        // doesn't change while the player types.
        int unlocked = 0;
        for (const AchievementDef& d : defs)
            unlocked += g_achievements.is_unlocked(d.id);
        ImGui::TextUnformatted("Progress: ");
        ImGui::SameLine();
        ImGui::TextColored(ui_style::COL_GOLD, "%d / %d", unlocked, static_cast<int>(defs.size()));
        ImGui::SameLine(0, 24);
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "Active title:");
        ImGui::SameLine();
        // An empty title stands for no title at all; Clear Title in draw_titles_ sets exactly
        // that.
        if (g_achievements.active_title().empty())
            ImGui::TextColored(ui_style::COL_TEXT_DIM, "(none)");
        else
            ImGui::TextColored(ui_style::COL_GOLD, "%s", g_achievements.active_title().c_str());
        ImGui::Spacing();
        ImGui::SetNextItemWidth(280);
        // Sits above the tab bar because the three tabs share the text: it stays in force when the
        // player switches between them.
        ImGui::InputTextWithHint("##filter", "Search...", search_, sizeof search_);
        ImGui::Spacing();
        // BeginTabItem returns true for the selected tab alone, so one list is built per frame.
        // EndTabItem belongs inside that branch.
        if (ImGui::BeginTabBar("##achv_tabs")) {
            if (ImGui::BeginTabItem("Unlocked")) {
                draw_list_(net, true);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Locked")) {
                draw_list_(net, false);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Titles")) {
                draw_titles_();
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
        if (body_font)
            ImGui::PopFont();
    }
    // Outside the test on purpose: Dear ImGui wants an End for every Begin, even when the window
    // is not shown.
    ImGui::End();
}

void AchievementsWindow::draw_list_(const KeshNet& net, bool unlocked)
{
    // A false result means there is nothing to draw and EndTable must not be called. The fixed
    // height of 380 makes the table scroll by itself, which keeps the search box and tabs in view.
    if (!ImGui::BeginTable("##achv_list", 3,
                           ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY,
                           ImVec2(0, 380)))
        return;
    ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("title", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableSetupColumn("status", ImGuiTableColumnFlags_WidthFixed, 130);
    for (const AchievementDef& d : g_achievements.defs()) {
        const bool is_unlocked = g_achievements.is_unlocked(d.id);
        // Comparing the two flags lets one function serve both tabs: each achievement passes for
        // exactly one of them, then has to match the search.
        if (is_unlocked != unlocked || !achievement_rules::list_match(d, search_))
            continue;
        ImGui::PushID(d.id);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        if (is_unlocked)
            ImGui::TextColored(ui_style::COL_GOLD, "%s", d.name.c_str());
        else
            ImGui::TextUnformatted(d.name.c_str());
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "%s", d.desc.c_str());
        ImGui::TableSetColumnIndex(1);
        if (d.title.empty())
            ImGui::TextColored(ui_style::COL_TEXT_DIM, "(no title)");
        else
            ImGui::TextColored(ui_style::COL_GOLD, "%s", d.title.c_str());
        ImGui::TableSetColumnIndex(2);
        // The temporary string from progress_text lives until the call ends, so passing its
        // c_str() directly is fine. Triggers without progress text leave the cell blank.
        if (is_unlocked)
            ImGui::TextColored(ui_style::COL_GOLD, "Unlocked");
        else
            ImGui::TextColored(ui_style::COL_TEXT_DIM, "%s",
                               achievement_rules::progress_text(d, net.status_, net.inventory_.items).c_str());
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void AchievementsWindow::draw_titles_()
{
    // Kept above the table, so it stays reachable however far the titles are scrolled.
    if (ImGui::SmallButton("Clear Title"))
        g_achievements.set_active_title("");
    ImGui::Spacing();
    if (!ImGui::BeginTable("##titles", 2,
                           ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY,
                           ImVec2(0, 380)))
        return;
    ImGui::TableSetupColumn("title", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("act", ImGuiTableColumnFlags_WidthFixed, 90);
    for (const AchievementDef& d : g_achievements.defs()) {
        // Here the search looks at the title alone, unlike list_match, which looks at the
        // achievement's name and description.
        if (d.title.empty() || !g_achievements.is_unlocked(d.id) ||
            !achievement_rules::contains_folded(d.title, search_))
            continue;
        // Every button in the rows is labelled "Equip"; the pushed id is what keeps them apart for
        // Dear ImGui.
        ImGui::PushID(d.id);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextColored(ui_style::COL_GOLD, "%s", d.title.c_str());
        ImGui::SameLine();
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "  from %s", d.name.c_str());
        ImGui::TableSetColumnIndex(1);
        // The active title is recognised by its text, so two achievements granting the same title
        // would both read "Active".
        if (g_achievements.active_title() == d.title)
            ImGui::TextColored(ui_style::COL_GOLD, "Active");
        else if (ImGui::SmallButton("Equip"))
            g_achievements.set_active_title(d.title);
        ImGui::PopID();
    }
    ImGui::EndTable();
}
