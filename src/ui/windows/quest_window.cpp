/*
 * Draws the quest log from the network client's quest list, with the rules for counts, filtering,
 * titles and times kept apart from the drawing. The window applies those rules afresh in each
 * frame it is shown, so it holds no copy of the quests. A click in the list stores just the
 * quest's id, and the details pane, drawn afterwards in the same frame, looks that id up again. A
 * quest that leaves the list therefore empties the pane instead of leaving a stale pointer behind.
 */
#include "ui/windows/quest_window.h"

#include "data/quest_db.h"
#include "net/kesh_net.h"
#include "ui/hud_layout.h"
#include "ui/imgui_compat.h"
#include "ui/ui_style.h"
#include "ui/windows/inventory_window.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

// =============================================================================================
// Rules
// =============================================================================================

namespace quest_rules {

uint8_t state_of(const QuestEntry& q) { return q.active; }

TabCounts tab_counts(const std::vector<QuestEntry>& quests)
{
    TabCounts c;
    // A quest in neither state 1 nor state 2 counts only towards the total: states 1, 1, 2 and 0
    // give 2 active, 1 complete and 4 in all.
    for (const QuestEntry& q : quests) {
        c.active += state_of(q) == 1;
        c.complete += state_of(q) == 2;
    }
    c.all = static_cast<int>(quests.size());
    return c;
}

bool in_tab(const QuestEntry& q, uint8_t tab)
{
    return tab == 2 || (tab == 0 && state_of(q) == 1) || (tab == 1 && state_of(q) == 2);
}

std::string display_title(uint32_t quest_id)
{
    // A null title means the table has none for this id. The fallback needs at most 17 characters,
    // so it fits the buffer.
    if (const char* t = g_quest_db.title(quest_id))
        return t;
    char buf[32];
    std::snprintf(buf, sizeof buf, "Quest #%u", quest_id);
    return buf;
}

bool matches_search(const std::string& title, const char* search)
{
    if (!search || !search[0])
        return true;
    return !title.empty() && item_rules::contains_folded(title.c_str(), search);
}

// Without the first test an objective that requires nothing would count as done, since 0 >= 0.
bool objective_done(const QuestObjective& o) { return o.required > 0 && o.count >= o.required; }

std::string objective_label(const QuestObjective& o)
{
    // The copy ends at the first null or after 23 characters, so a name that fills its field
    // without a terminator is not read past that length.
    if (o.target_name[0] != 0)
        return std::string(o.target_name, strnlen(o.target_name, 23));
    char buf[32];
    std::snprintf(buf, sizeof buf, "Target #%u", o.target_id);
    return buf;
}

ExpiryText expiry_text(uint32_t end_time, int64_t now, const char* formatted)
{
    // Signed 64-bit arithmetic lets a past time come out negative: an end of 1000 at time 1500
    // gives -500, where unsigned 32-bit subtraction would wrap to a huge remainder.
    const int64_t left = static_cast<int64_t>(end_time) - now;
    if (left <= 0)
        return {std::string(formatted) + "  (EXPIRED)", true};
    // With exactly 86400 seconds left the text is not yet red; one second later it is.
    return {formatted, left <= 86399};
}

std::string local_time_text(uint32_t unix_seconds)
{
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    // localtime_r fills the caller's tm instead of a shared static one. On failure the text is
    // empty.
    if (!localtime_r(&t, &tm))
        return "";
    char buf[64];
    // A return of 0 means the text did not fit and buf has no defined contents, so it must not be
    // returned.
    if (std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm) == 0)
        return "";
    return buf;
}

} // namespace quest_rules

// =============================================================================================
// Window
// =============================================================================================

void QuestWindow::draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, HudLayout& layout,
                       AppSettings* /*settings*/)
{
    if (!open)
        return;
    // Equal minimum and maximum widths fix the width at 580 and leave only the height to resize.
    // On a display 1080 high the limit is 918 and the first height 500; on one 500 high both are
    // 425. These calls apply to the next window begun, so they must come before begin_window.
    ImGui::SetNextWindowSizeConstraints(ImVec2(580, 250), ImVec2(580, 0.85f * h));
    ImGui::SetNextWindowSize(ImVec2(580, std::min(0.85f * h, 500.0f)), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowBgAlpha(0.92f);
    layout.begin_pos(HudLayout::QUESTS, ImVec2((w - 580) * 0.5f, (h - 500) * 0.5f), ImVec2(0, 0));
    // The close button writes to this copy, and open is changed only once the window has been
    // begun and the copy checked.
    bool open_copy = open;
    const bool shown =
        ui_style::begin_window("Quests##quest_win", header_font, &open_copy, ImGuiWindowFlags_NoCollapse);
    layout.track(HudLayout::QUESTS);
    // ImGui wants End after each Begin, whatever Begin returned. Both early returns come before
    // PushFont, so they have no font to pop.
    if (!open_copy) {
        open = false;
        ImGui::End();
        return;
    }
    if (!shown) {
        ImGui::End();
        return;
    }
    if (body_font)
        ImGui::PushFont(body_font);

    const std::vector<QuestEntry>& quests = net.quests_;
    const quest_rules::TabCounts counts = quest_rules::tab_counts(quests);
    if (ImGui::BeginTabBar("##qtabs", ImGuiTabBarFlags_NoCloseWithMiddleMouseButton)) {
        // The counts change; the ids after "###" do not, so the chosen tab stays chosen.
        char label[64];
        std::snprintf(label, sizeof label, "Active (%d)###qtab_active", counts.active);
        // BeginTabItem is true for the selected tab, so tab_ follows ImGui's choice and does not
        // steer it. Setting tab_ elsewhere would not switch the tab.
        if (ImGui::BeginTabItem(label)) {
            tab_ = 0;
            ImGui::EndTabItem();
        }
        std::snprintf(label, sizeof label, "Complete (%d)###qtab_complete", counts.complete);
        if (ImGui::BeginTabItem(label)) {
            tab_ = 1;
            ImGui::EndTabItem();
        }
        std::snprintf(label, sizeof label, "All (%d)###qtab_all", counts.all);
        if (ImGui::BeginTabItem(label)) {
            tab_ = 2;
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##qsearch", "Search...", search_, sizeof search_);
    ImGui::Spacing();

    // Measured after the tabs and the search field, so both panes get the same remaining height.
    const float height = ImGui::GetContentRegionAvail().y;
    imgui_compat::begin_child("##qlist", ImVec2(200, height), imgui_compat::ChildFlags_Borders);
    if (quests.empty()) {
        ImGui::TextDisabled("No quests.");
    } else {
        // Counts the rows that pass both filters, so a tab or search without a match shows the
        // same text as an empty log.
        int shown_count = 0;
        for (const QuestEntry& q : quests) {
            if (!quest_rules::in_tab(q, tab_))
                continue;
            const std::string title = quest_rules::display_title(q.quest_id);
            if (!quest_rules::matches_search(title, search_))
                continue;
            ++shown_count;
            // Keyed by quest id so that two quests with the same title remain separate rows to
            // ImGui.
            ImGui::PushID(static_cast<int>(q.quest_id));
            ImGui::PushStyleColor(ImGuiCol_Text,
                                  quest_rules::state_of(q) == 2 ? ui_style::COL_GOLD : ui_style::COL_TEXT);
            // Both sides are compared as 64-bit values. In 32 bits the -1 that stands for no
            // selection would convert to 4294967295 and equal that id.
            if (ImGui::Selectable(title.c_str(), static_cast<int64_t>(q.quest_id) == selected_quest_))
                selected_quest_ = static_cast<int32_t>(q.quest_id);
            ImGui::PopStyleColor();
            ImGui::PopID();
        }
        if (shown_count == 0)
            ImGui::TextDisabled("No quests.");
    }
    ImGui::EndChild();
    ImGui::SameLine();
    imgui_compat::begin_child("##qdetail", ImVec2(0, height), imgui_compat::ChildFlags_Borders);
    draw_details_(net);
    ImGui::EndChild();

    if (body_font)
        ImGui::PopFont();
    ImGui::End();
}

void QuestWindow::draw_details_(const KeshNet& net)
{
    const QuestEntry* q = nullptr;
    // The lookup runs over the full list, not the filtered one, so the details stay up when the
    // tab or search hides the selected row.
    if (selected_quest_ >= 0)
        for (const QuestEntry& e : net.quests_)
            if (static_cast<int64_t>(e.quest_id) == selected_quest_) {
                q = &e;
                break;
            }
    if (!q) {
        ImGui::TextDisabled("Select a quest.");
        return;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, ui_style::COL_GOLD);
    ImGui::TextWrapped("%s", quest_rules::display_title(q->quest_id).c_str());
    ImGui::PopStyleColor();
    ImGui::Spacing();
    switch (quest_rules::state_of(*q)) {
    case 2:
        ImGui::TextColored(ui_style::COL_GOLD, "Completed");
        break;
    case 1:
        ImGui::TextColored(ui_style::COL_GREEN, "Active");
        break;
    default:
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "Inactive");
        break;
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    if (q->objectives.empty()) {
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "No tracking objectives.");
    } else {
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "Objectives:");
        ImGui::Spacing();
        for (const QuestObjective& o : q->objectives) {
            const bool done = quest_rules::objective_done(o);
            ImGui::TextColored(done ? ui_style::COL_GOLD : ui_style::COL_TEXT, "  %s  %u / %u",
                               quest_rules::objective_label(o).c_str(), static_cast<unsigned>(o.count),
                               static_cast<unsigned>(o.required));
            // A requirement of 0 has no bar, which also keeps the division below from dividing by
            // zero.
            if (o.required != 0) {
                ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 16);
                // The bar stops at full while the text keeps the real numbers: 12 of 10 reads "12
                // / 10" with a fraction of 1.
                const float fraction = std::min(1.0f, static_cast<float>(o.count) / static_cast<float>(o.required));
                const ImVec4 colour = done ? ui_style::COL_GOLD : ui_style::COL_GREEN;
                // The cursor has already moved 16 to the right, so taking 16 off the remaining
                // width leaves an equal margin on the other side.
                ui_style::stat_bar(fraction, colour, colour, ImVec2(ImGui::GetContentRegionAvail().x - 16, 6));
            }
            ImGui::Spacing();
        }
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    // Zero stands for no time, and the line is left out.
    if (q->started_at != 0) {
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "Started:");
        ImGui::SameLine();
        ImGui::TextUnformatted(quest_rules::local_time_text(q->started_at).c_str());
    }
    if (q->expires_at != 0) {
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "Expires:");
        ImGui::SameLine();
        // The time left is measured against this machine's clock. The temporary string behind the
        // c_str() lives until the full expression ends, and by then expiry_text has copied it.
        const quest_rules::ExpiryText e =
            quest_rules::expiry_text(q->expires_at, static_cast<int64_t>(std::time(nullptr)),
                                     quest_rules::local_time_text(q->expires_at).c_str());
        if (e.red)
            ImGui::TextColored(ui_style::COL_RED, "%s", e.text.c_str());
        else
            ImGui::TextUnformatted(e.text.c_str());
    }
}
