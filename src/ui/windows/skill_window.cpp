#include "ui/windows/skill_window.h"

#include "data/skill_db.h"
#include "data/skill_tree_db.h"
#include "net/kesh_net.h"
#include "services/log.h"
#include "ui/hud_layout.h"
#include "ui/ui_files.h"
#include "ui/ui_style.h"
#include "ui/windows/skill_tree_layout.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

bool is_passive(uint16_t id)
{
    const SkillInfo* info = g_skill_db.find(id);
    return info && info->target_type == 0;
}

} // namespace

void SkillWindow::draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, HudLayout& layout,
                       uint32_t cast_delay_end_ms)
{
    if (!open)
        return;
    float width = wanted_size_.x > 0 ? wanted_size_.x : 580.0f;
    width = std::max(std::min(width, 0.85f * w), 400.0f);
    float height = wanted_size_.y > 0 ? std::min(wanted_size_.y, 0.85f * h) : 0.85f * h;
    height = std::max(height, 200.0f);
    ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.92f);
    layout.begin_pos(HudLayout::SKILLS, ImVec2(w - width - 24, 80), ImVec2(0, 0));
    if (header_font)
        ImGui::PushFont(header_font);
    const bool shown =
        ImGui::Begin("Skills##skill_win", &open, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse);
    if (header_font)
        ImGui::PopFont();
    layout.track(HudLayout::SKILLS);
    if (shown) {
        ui_style::gold_top_strip();
        if (body_font)
            ImGui::PushFont(body_font);
        if (ImGui::BeginTabBar("##skill_tabs")) {
            if (ImGui::BeginTabItem("Learned")) {
                draw_learned_(net, cast_delay_end_ms);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Tree")) {
                draw_tree_(net);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Presets")) {
                draw_presets_(net);
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
        if (body_font)
            ImGui::PopFont();
    }
    ImGui::End();
}

void SkillWindow::draw_learned_(KeshNet& net, uint32_t cast_delay_end_ms)
{
    const std::vector<SkillEntry>& skills = net.skills_.list;
    const uint16_t points = net.status_.skill_points;
    size_t learned = 0;
    for (const SkillEntry& s : skills)
        if (s.level > 0)
            ++learned;
    if (points != 0)
        ImGui::TextColored(ui_style::COL_GREEN, "Skill Points: %u", static_cast<unsigned>(points));
    else
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "Skill Points: 0");
    ImGui::SameLine();
    ImGui::TextColored(ui_style::COL_TEXT_DIM, "    (%zu skills)", learned);
    ImGui::Spacing();
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##filter", "Filter by name...", search_, sizeof search_);
    ImGui::Spacing();
    ImGui::Separator();
    if (learned == 0) {
        ImGui::Spacing();
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "  No skills learned yet.");
        return;
    }
    const float top = ImGui::GetCursorPosY();
    if (!ImGui::BeginTable("##learned_tbl", 6,
                           ImGuiTableFlags_RowBg | ImGuiTableFlags_NoBordersInBody | ImGuiTableFlags_PadOuterX |
                               ImGuiTableFlags_ScrollY,
                           ImVec2(0, 0)))
        return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("##icon", ImGuiTableColumnFlags_WidthFixed, 24);
    ImGui::TableSetupColumn("Cast", ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableSetupColumn("Lv", ImGuiTableColumnFlags_WidthFixed, 90);
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("SP/Rng", ImGuiTableColumnFlags_WidthFixed, 90);
    ImGui::TableSetupColumn("##up", ImGuiTableColumnFlags_WidthFixed, 24);
    ImGui::TableHeadersRow();
    float widest = 0.0f;
    int rows = 0;
    const uint32_t now = SDL_GetTicks();
    for (const SkillEntry& s : skills) {
        if (s.level <= 0)
            continue;
        const char* desc = ui_style::skill_description(s.skill_id);
        const std::string name(s.name, strnlen(s.name, sizeof s.name));
        if (search_[0] && !skill_rules::contains_nocase(name, search_) &&
            !(desc && desc[0] && skill_rules::contains_nocase(desc, search_)))
            continue;
        ++rows;
        const bool passive = is_passive(s.skill_id);
        const skill_rules::Cooldown cd =
            skill_rules::cooldown_for(s.skill_id, net.skills_.cooldowns, cast_delay_end_ms, now);
        ImGui::PushID(s.skill_id);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        const ImVec2 icon_pos = ImGui::GetCursorScreenPos();
        ui_style::skill_icon(name.c_str(), 24);
        if (cd.remaining_ms > 0)
            ui_style::cooldown_overlay(ImGui::GetWindowDrawList(), icon_pos.x, icon_pos.y, 24, cd.fraction(),
                                       cd.seconds());
        if (!passive && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
            const std::array<uint8_t, 4> payload = skill_rules::hotbar_payload(s.skill_id);
            ImGui::SetDragDropPayload("HOTBAR_SLOT", payload.data(), payload.size());
            ui_style::skill_icon(name.c_str(), 24);
            ImGui::SameLine();
            ImGui::TextUnformatted(desc ? desc : name.c_str());
            ImGui::EndDragDropSource();
        }
        ui_style::skill_tooltip(s.skill_id, name.c_str());
        const int16_t shown =
            skill_rules::shown_level(s.level, cast_levels_.count(s.skill_id) ? cast_levels_[s.skill_id] : 0);
        ImGui::TableSetColumnIndex(1);
        if (passive) {
            ImGui::BeginDisabled();
            ImGui::Button("Passive", ImVec2(-1, 0));
            ImGui::EndDisabled();
            ImGui::TableSetColumnIndex(2);
            ImGui::TextColored(ui_style::COL_GOLD, "Lv.%d", s.level);
        } else {
            char label[32];
            if (cd.remaining_ms > 0) {
                std::snprintf(label, sizeof label, "%us##%u", cd.seconds(), static_cast<unsigned>(s.skill_id));
                ImGui::BeginDisabled();
                ImGui::Button(label, ImVec2(-1, 0));
                ImGui::EndDisabled();
            } else {
                std::snprintf(label, sizeof label, "Cast##%u", static_cast<unsigned>(s.skill_id));
                if (ImGui::Button(label, ImVec2(-1, 0))) {
                    switch (skill_rules::cast_route(s.target_type)) {
                    case skill_rules::CastRoute::Ground:
                        ground_skill_request = {s.skill_id, shown, 1};
                        break;
                    case skill_rules::CastRoute::Target:
                        target_skill_request = {s.skill_id, shown, 1};
                        break;
                    case skill_rules::CastRoute::Self:
                        net.send_use_skill(s.skill_id, shown);
                        break;
                    }
                }
            }
            ImGui::TableSetColumnIndex(2);
            if (s.level < 2) {
                ImGui::TextColored(ui_style::COL_GOLD, "Lv.%d", s.level);
            } else {
                std::snprintf(label, sizeof label, "-##lv%u", static_cast<unsigned>(s.skill_id));
                ImGui::BeginDisabled(shown <= 1);
                if (ImGui::SmallButton(label))
                    cast_levels_[s.skill_id] = static_cast<int16_t>(shown - 1);
                ImGui::EndDisabled();
                ImGui::SameLine(0, 2);
                ImGui::TextColored(ui_style::COL_GOLD, "Lv.%d", shown);
                ImGui::SameLine(0, 2);
                std::snprintf(label, sizeof label, "+##lv%u", static_cast<unsigned>(s.skill_id));
                ImGui::BeginDisabled(shown >= s.level);
                if (ImGui::SmallButton(label))
                    cast_levels_[s.skill_id] = static_cast<int16_t>(shown + 1);
                ImGui::EndDisabled();
            }
        }
        ImGui::TableSetColumnIndex(3);
        if (desc && desc[0]) {
            ImGui::TextUnformatted(desc);
            widest = std::max(widest, ImGui::CalcTextSize(desc).x);
            ImGui::SameLine();
            ImGui::TextColored(ui_style::COL_TEXT_DIM, "(%s)", name.empty() ? "?" : name.c_str());
        } else {
            const char* shown_name = name.empty() ? "(unnamed)" : name.c_str();
            ImGui::TextUnformatted(shown_name);
            widest = std::max(widest, ImGui::CalcTextSize(shown_name).x);
        }
        ui_style::skill_tooltip(s.skill_id, name.c_str());
        ImGui::TableSetColumnIndex(4);
        if (s.sp_cost > 0 || s.range > 0)
            ImGui::TextColored(ui_style::COL_TEXT_DIM, "sp:%d rng:%d", s.sp_cost, s.range);
        ImGui::TableSetColumnIndex(5);
        if (s.upgradable && points != 0 && ImGui::SmallButton("+"))
            net.send_skill_up(s.skill_id);
        ImGui::PopID();
    }
    ImGui::EndTable();
    wanted_size_.x = widest + 436;
    wanted_size_.y = 2 * ImGui::GetStyle().WindowPadding.y + ImGui::GetFrameHeight() + top +
                     static_cast<float>(rows + 1) * ImGui::GetFrameHeightWithSpacing();
}

void SkillWindow::draw_tree_(KeshNet& net)
{
    const skill_tree::Layout lay = skill_tree::build_layout(
        net.character_.job, net.skills_.list,
        [](int j) -> const std::vector<SkillTreeEntry>& { return g_skill_tree_db.for_job(j); }, &g_skill_db);
    if (lay.tiers.empty()) {
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "  No skill tree for job %d.", static_cast<int>(net.character_.job));
        return;
    }
    const uint16_t points = net.status_.skill_points;
    if (points > 0)
        ImGui::TextColored(ui_style::COL_GREEN, "Skill Points: %u", static_cast<unsigned>(points));
    else
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "Skill Points: 0");
    ImGui::Spacing();
    if (!ImGui::BeginChild("##tree", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar)) {
        ImGui::EndChild();
        return;
    }
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(lay.width, lay.height));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (size_t t = 0; t < lay.tiers.size(); ++t) {
        const float y = origin.y + lay.tiers[t].top;
        dl->AddRectFilled(ImVec2(origin.x, y), ImVec2(origin.x + lay.width, y + skill_tree::HEADER_H),
                          IM_COL32(60, 50, 30, 200));
        char head[96];
        std::snprintf(head, sizeof head, "%s  (%d/%d)", lay.tiers[t].name, lay.stats[t].spent, lay.stats[t].total);
        dl->AddText(ImVec2(origin.x + 4, y + 4), IM_COL32(255, 178, 64, 255), head);
    }
    for (uint16_t id : lay.order) {
        const skill_tree::Node& n = lay.nodes.at(id);
        for (uint16_t child : n.children) {
            const skill_tree::Node& c = lay.nodes.at(child);
            dl->AddLine(ImVec2(origin.x + n.x + skill_tree::NODE_W / 2, origin.y + n.y + skill_tree::NODE_H),
                        ImVec2(origin.x + c.x + skill_tree::NODE_W / 2, origin.y + c.y), IM_COL32(160, 160, 160, 160));
        }
    }
    const ImVec2 mouse = ImGui::GetMousePos();
    const bool hovered_win = ImGui::IsWindowHovered();
    for (uint16_t id : lay.order) {
        const skill_tree::Node& n = lay.nodes.at(id);
        const bool locked = lay.stats[static_cast<size_t>(n.tier)].locked;
        const ImVec2 a(origin.x + n.x, origin.y + n.y);
        const ImVec2 b(a.x + skill_tree::NODE_W, a.y + skill_tree::NODE_H);
        const ImU32 border = locked        ? IM_COL32(90, 60, 60, 255)
                             : n.level > 0 ? IM_COL32(255, 178, 64, 255)
                                           : IM_COL32(120, 120, 120, 255);
        dl->AddRectFilled(a, b, IM_COL32(30, 30, 36, 230), 4);
        dl->AddRect(a, b, border, 4);
        char text[64];
        std::snprintf(text, sizeof text, "%d/%d", n.level, n.max_level);
        dl->AddText(ImVec2(a.x + 28, a.y + 4), IM_COL32(255, 255, 255, 255), n.name);
        dl->AddText(ImVec2(a.x + 28, a.y + 22), IM_COL32(200, 200, 200, 255), text);
        if (skill_tree::can_raise(n, locked, points)) {
            const ImVec2 pa(b.x - 16, b.y - 16);
            const ImVec2 pb(b.x - 2, b.y - 2);
            const bool on = hovered_win && mouse.x >= pa.x && mouse.x < pb.x && mouse.y >= pa.y && mouse.y < pb.y;
            dl->AddRectFilled(pa, pb, on ? IM_COL32(80, 200, 80, 200) : IM_COL32(60, 160, 60, 160), 3);
            dl->AddText(ImVec2(pa.x + 3, pa.y), IM_COL32(255, 255, 255, 255), "+");
            if (on && ImGui::IsMouseClicked(ImGuiMouseButton_Left, false))
                net.send_skill_up(n.id);
        }
    }
    ImGui::EndChild();
    wanted_size_ = ImVec2(lay.width + 60, lay.height + 120);
}

void SkillWindow::draw_presets_(KeshNet& net)
{
    ImGui::Spacing();
    ImGui::TextColored(ui_style::COL_TEXT_DIM,
                       "Save the current skill levels as a named snapshot. Loading a preset spends remaining skill "
                       "points to upgrade matching skills toward the saved levels (one point per skill per click of "
                       "Apply).");
    ImGui::Spacing();
    ImGui::SetNextItemWidth(220);
    ImGui::InputTextWithHint("##new_preset", "Preset name...", new_preset_name_, sizeof new_preset_name_);
    ImGui::SameLine();
    if (ImGui::Button("Save Current") && new_preset_name_[0]) {
        capture_current_(net, new_preset_name_);
        new_preset_name_[0] = 0;
    }
    ImGui::Separator();
    if (presets_.empty()) {
        ImGui::Spacing();
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "  No presets saved.");
        return;
    }
    int delete_index = -1;
    for (size_t i = 0; i < presets_.size(); ++i) {
        const skill_rules::SkillPreset& p = presets_[i];
        // Presets may share a name: the row index keeps their widgets apart.
        ImGui::PushID(static_cast<int>(i));
        ImGui::TextColored(ui_style::COL_GOLD, "%s", p.name.c_str());
        ImGui::SameLine();
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "  (%zu skills)", p.levels.size());
        ImGui::SameLine();
        if (ImGui::SmallButton("Apply"))
            for (uint16_t id : skill_rules::apply_preset(p, net.skills_.list, net.status_.skill_points))
                net.send_skill_up(id);
        ImGui::SameLine();
        if (ImGui::SmallButton("Delete"))
            delete_index = static_cast<int>(i);
        ImGui::Indent(16);
        if (ImGui::TreeNode("levels")) {
            for (const skill_rules::PresetEntry& e : p.levels) {
                const SkillInfo* info = g_skill_db.find(e.id);
                const char* name = !info                        ? "?"
                                   : !info->description.empty() ? info->description.c_str()
                                                                : info->name.c_str();
                ImGui::Text("  %-20s  Lv. %u", name, static_cast<unsigned>(e.level));
            }
            ImGui::TreePop();
        }
        ImGui::Unindent(16);
        ImGui::Separator();
        ImGui::PopID();
    }
    if (delete_index >= 0) {
        presets_.erase(presets_.begin() + delete_index);
        save_presets_();
    }
    wanted_size_ = ImVec2(460, 300 + 60 * static_cast<float>(presets_.size()));
}

void SkillWindow::load_presets_()
{
    presets_loaded = true;
    presets_.clear();
    const std::optional<std::string> text = ui_files::read_text(presets_path);
    if (!text)
        return;
    presets_ = skill_rules::parse_presets(*text);
    log_write("[SkillWindow] loaded %zu presets from %s\n", presets_.size(), presets_path.string().c_str());
}

bool SkillWindow::save_presets_()
{
    return ui_files::replace_text(presets_path, skill_rules::format_presets(presets_), "[SkillWindow] ");
}

void SkillWindow::capture_current_(KeshNet& net, const std::string& name)
{
    if (skill_rules::capture_preset(presets_, name, net.skills_.list))
        save_presets_();
}

void SkillWindow::delete_preset_(const std::string& name)
{
    skill_rules::delete_preset(presets_, name);
    save_presets_();
}
