/*
 * Draws the skill window with its three tabs and turns clicks into level-up messages, casts or
 * cast requests. draw runs once per frame and calls the method of the selected tab, which leaves
 * its desired size in wanted_size_ for the next draw to read before the window opens. The tabs
 * read skills and points from the network client anew each frame, so a level changes on screen
 * only once that data does. Presets are kept in memory and written out after a capture or a
 * deletion.
 */
#include "ui/windows/skill_window.h"

#include "data/item_icons.h"
#include "data/skill_db.h"
#include "data/skill_tree_db.h"
#include "net/kesh_net.h"
#include "services/log.h"
#include "ui/hud_layout.h"
#include "ui/imgui_compat.h"
#include "ui/ui_files.h"
#include "ui/ui_style.h"
#include "ui/windows/skill_tree_draw.h"
#include "ui/windows/skill_tree_layout.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// A skill the database does not know counts as castable, so it keeps its Cast button.
bool is_passive(uint16_t id)
{
    const SkillInfo* info = g_skill_db.find(id);
    return info && info->target_type == 0;
}

} // namespace

void SkillWindow::draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, HudLayout& layout,
                       uint32_t cast_delay_end_ms, uint32_t now_ms)
{
    if (!open)
        return;
    // The 400 px minimum is applied last and wins over the 85 percent cap: on a display 400 px
    // wide the cap of 340 is raised to 400. 580 serves until a tab has asked for a width.
    float width = wanted_size_.x > 0 ? wanted_size_.x : 580.0f;
    width = std::max(std::min(width, 0.85f * w), 400.0f);
    // Until a tab has said how high it wants the window, the window fits the height of its
    // contents (200 px to 0.85 of the display): the GUI measures a new window of that kind in a
    // first frame that it does not show, so the window shows first at the size its tab asks
    // for, and is placed for that size.
    float height = 0.0f;
    if (wanted_size_.y > 0)
        height = std::max(std::min(wanted_size_.y, 0.85f * h), 200.0f);
    else
        ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 200.0f), ImVec2(FLT_MAX, std::max(0.85f * h, 200.0f)));
    // Size and opacity set here apply to the next window begun, so they must come before
    // begin_window.
    ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.92f);
    layout.begin_pos(HudLayout::SKILLS, ImVec2(w - width - 24, 80), ImVec2(0, 0));
    const bool shown = ui_style::begin_window("Skills##skill_win", header_font, &open,
                                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse);
    layout.track(HudLayout::SKILLS);
    if (shown) {
        if (body_font)
            ImGui::PushFont(body_font);
        // BeginTabItem is true only for the selected tab, so at most one tab method runs per frame
        // and only that tab sets the wanted size. EndTabItem and EndTabBar are due only after a
        // true result.
        if (ImGui::BeginTabBar("##skill_tabs")) {
            if (ImGui::BeginTabItem("Learned")) {
                draw_learned_(net, cast_delay_end_ms, now_ms);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Tree")) {
                draw_tree_(net, now_ms);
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
    // ImGui requires End after every Begin, even for a collapsed or clipped window, so it stands
    // outside the shown branch.
    ImGui::End();
}

void SkillWindow::draw_learned_(KeshNet& net, uint32_t cast_delay_end_ms, uint32_t now_ms)
{
    const std::vector<SkillEntry>& skills = net.skills_.list;
    const uint16_t points = net.status_.skill_points;
    // Entries at level 0 may sit in the list; they are left out of the count and of the table
    // alike.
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
    // Taken before the table opens, so that the wanted height can include the space used by the
    // lines above it.
    const float top = ImGui::GetCursorPosY();
    // EndTable must not be called when BeginTable returns false, hence the plain return.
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
    for (const SkillEntry& s : skills) {
        if (s.level <= 0)
            continue;
        const char* desc = ui_style::skill_description(s.skill_id);
        // The name is a fixed array; strnlen stops at its size, so a name that fills it without a
        // terminator is read no further.
        const std::string name(s.name, strnlen(s.name, sizeof s.name));
        // The filter accepts a match in the internal name or in the description. Skipped rows are
        // not counted, so the wanted height follows the filter.
        if (search_[0] && !skill_rules::contains_nocase(name, search_) &&
            !(desc && desc[0] && skill_rules::contains_nocase(desc, search_)))
            continue;
        ++rows;
        const bool passive = is_passive(s.skill_id);
        const skill_rules::Cooldown cd =
            skill_rules::cooldown_for(s.skill_id, net.skills_.cooldowns, cast_delay_end_ms, now_ms);
        ImGui::PushID(s.skill_id);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        // Read before the icon is drawn, since an item moves the cursor and the cooldown overlay
        // has to land on the same spot.
        const ImVec2 icon_pos = ImGui::GetCursorScreenPos();
        ui_style::skill_icon(name.c_str(), 24);
        if (cd.remaining_ms > 0)
            ui_style::cooldown_overlay(ImGui::GetWindowDrawList(), icon_pos.x, icon_pos.y, 24, cd.fraction(),
                                       cd.seconds());
        // Passive skills cannot be dragged. The flag allows a source item without an ImGui ID, and
        // SetDragDropPayload copies the bytes, so a local array is enough.
        if (!passive && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
            const std::array<uint8_t, 4> payload = skill_rules::hotbar_payload(s.skill_id);
            ImGui::SetDragDropPayload("HOTBAR_SLOT", payload.data(), payload.size());
            ui_style::skill_icon(name.c_str(), 24);
            ImGui::SameLine();
            ImGui::TextUnformatted(desc ? desc : name.c_str());
            ImGui::EndDragDropSource();
        }
        ui_style::skill_tooltip(s.skill_id, name.c_str());
        // 0 stands for no level chosen yet. count is asked first so that a mere look does not
        // insert an entry through the [] operator.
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
            // While the skill cools down, a disabled button shows the seconds left. The text after
            // ## only goes into the widget's ID and is not displayed.
            if (cd.remaining_ms > 0) {
                std::snprintf(label, sizeof label, "%us##%u", cd.seconds(), static_cast<unsigned>(s.skill_id));
                ImGui::BeginDisabled();
                ImGui::Button(label, ImVec2(-1, 0));
                ImGui::EndDisabled();
            } else {
                std::snprintf(label, sizeof label, "Cast##%u", static_cast<unsigned>(s.skill_id));
                if (ImGui::Button(label, ImVec2(-1, 0))) {
                    // The route follows the target type in the network entry. Only a Self skill is
                    // sent at once; the other two routes leave a request with the skill and the
                    // chosen level in a member, as they still need a place or a target.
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
            // With a single level there is nothing to choose, so the - and + controls are left
            // out.
            if (s.level < 2) {
                ImGui::TextColored(ui_style::COL_GOLD, "Lv.%d", s.level);
            } else {
                std::snprintf(label, sizeof label, "-##lv%u", static_cast<unsigned>(s.skill_id));
                // The two disabled states hold the chosen level between 1 and the learned level. A
                // click stores the new value, but shown was computed earlier, so the number
                // changes in the next frame.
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
        // The shown name and the internal one after it are one item: the help shows over
        // either, and the column is made as wide as the widest row's pair.
        ImGui::BeginGroup();
        if (desc && desc[0]) {
            ImGui::TextUnformatted(desc);
            ImGui::SameLine();
            ImGui::TextColored(ui_style::COL_TEXT_DIM, "(%s)", name.empty() ? "?" : name.c_str());
        } else {
            ImGui::TextUnformatted(name.empty() ? "(unnamed)" : name.c_str());
        }
        ImGui::EndGroup();
        widest = std::max(widest, ImGui::GetItemRectSize().x);
        ui_style::skill_tooltip(s.skill_id, name.c_str());
        ImGui::TableSetColumnIndex(4);
        if (s.sp_cost > 0 || s.range > 0)
            ImGui::TextColored(ui_style::COL_TEXT_DIM, "sp:%d rng:%d", s.sp_cost, s.range);
        ImGui::TableSetColumnIndex(5);
        // The button exists only while the entry is upgradable and points remain, since both
        // conditions are tested before SmallButton runs.
        if (s.upgradable && points != 0 && ImGui::SmallButton("+"))
            net.send_skill_up(s.skill_id);
        ImGui::PopID();
    }
    ImGui::EndTable();
    // The fixed columns take 24 + 56 + 90 + 90 + 24 = 284 of the 436 and the rest is left for
    // spacing. A widest name of 200 asks for 636. In the height, rows + 1 adds the header row.
    wanted_size_.x = widest + 436;
    wanted_size_.y = 2 * ImGui::GetStyle().WindowPadding.y + ImGui::GetFrameHeight() + top +
                     static_cast<float>(rows + 1) * ImGui::GetFrameHeightWithSpacing();
}

void SkillWindow::draw_tree_(KeshNet& net, uint32_t now_ms)
{
    using namespace skill_tree;
    // The lambda must name its reference return type: with a deduced type it would return a copy,
    // and the layout would keep pointers into a temporary.
    const Layout lay = build_layout(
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
    // EndChild is due whether or not BeginChild returned true, unlike the calls for tabs and
    // tables.
    if (!ImGui::BeginChild("##tree_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar)) {
        ImGui::EndChild();
        return;
    }
    // The cursor position already includes the scroll offset, so layout coordinates added to
    // origin land in the right place. Dummy reserves the full content size, because shapes in the
    // draw list alone would give the scrollbars no range.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(lay.width, lay.height));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 vis_min = ImGui::GetWindowPos();
    const ImVec2 vis_max(vis_min.x + ImGui::GetWindowWidth(), vis_min.y + ImGui::GetWindowHeight());
    const float font = ImGui::GetFontSize();
    // One cycle lasts two seconds: at now_ms = 2500 the phase is 0.25. Taking the remainder on the
    // integer first keeps the precision as the tick count grows.
    const float phase = static_cast<float>(now_ms % 2000) / 2000.0f;
    auto tier_locked = [&](const Node& n) {
        return n.tier >= 0 && static_cast<size_t>(n.tier) < lay.stats.size() &&
               lay.stats[static_cast<size_t>(n.tier)].locked;
    };

    // Tier header bands across the visible width; their texts scroll with the content.
    for (size_t t = 0; t < lay.tiers.size() && t < lay.stats.size(); ++t) {
        const float top = origin.y + lay.tiers[t].top;
        if (top > vis_max.y || top + HEADER_H < vis_min.y)
            continue;
        const TierStat& st = lay.stats[t];
        dl->AddRectFilled(ImVec2(vis_min.x, top), ImVec2(vis_max.x, top + HEADER_H),
                          st.locked ? IM_COL32(30, 15, 15, 220) : IM_COL32(20, 25, 45, 220));
        // Offset 23 is the last pixel row of the 24 px band, so the line closes the band from
        // inside.
        dl->AddLine(ImVec2(vis_min.x, top + 23), ImVec2(vis_max.x, top + 23),
                    st.locked ? IM_COL32(180, 60, 60, 120) : IM_COL32(255, 178, 64, 120), 1.0f);
        const ImVec2 name_at(origin.x + 8, top + (HEADER_H - font) / 2);
        dl->AddText(name_at, IM_COL32(255, 178, 64, 255), lay.tiers[t].name);
        char pts[48];
        std::snprintf(pts, sizeof pts, "(%d / %d pts)", st.spent, st.total);
        const ImVec2 pts_at(name_at.x + ImGui::CalcTextSize(lay.tiers[t].name).x + 10, name_at.y);
        dl->AddText(pts_at, st.total > st.spent ? IM_COL32(180, 180, 200, 160) : IM_COL32(255, 178, 64, 180), pts);
        if (st.locked && t > 0) {
            char req[80];
            std::snprintf(req, sizeof req, "Requires %d pts in %s", st.required, lay.tiers[t - 1].name);
            dl->AddText(ImVec2(pts_at.x + ImGui::CalcTextSize(pts).x + 10, name_at.y), IM_COL32(255, 90, 90, 255), req);
        }
    }

    // Dependency curves: dashes moving towards the prerequisite, green once it is met.
    for (uint16_t id : lay.order) {
        const Node& parent = lay.nodes.at(id);
        for (uint16_t child_id : parent.children) {
            const auto c = lay.nodes.find(child_id);
            if (c == lay.nodes.end())
                continue;
            const Node& child = c->second;
            // Runs from the bottom centre of the parent's box to the top centre of the child's.
            // Both inner control points sit at the middle height m, which makes the curve leave
            // and arrive vertically. The boxes are drawn afterwards and so lie over any curve that
            // passes beneath them.
            const ImVec2 p0(origin.x + parent.x + NODE_W / 2, origin.y + parent.y + NODE_H);
            const ImVec2 p3(origin.x + child.x + NODE_W / 2, origin.y + child.y);
            const float m = (p0.y + p3.y) / 2;
            ImVec2 pts[CURVE_SAMPLES];
            float lengths[CURVE_SAMPLES];
            sample_curve(p0, ImVec2(p0.x, m), ImVec2(p3.x, m), p3, pts, lengths);
            const ImU32 colour =
                link_satisfied(parent, child) ? IM_COL32(76, 230, 76, 220) : IM_COL32(200, 60, 60, 170);
            // The last cumulative length is the whole length of the curve. As the phase grows, the
            // dash positions shrink towards 0, which is the parent's end.
            for (const auto& [a, b] : dashes(lengths[CURVE_SAMPLES - 1], phase)) {
                const ImVec2 pa = point_at_length(lengths, pts, a), pb = point_at_length(lengths, pts, b);
                // The 4 px dark line under the 2 px coloured one leaves a rim of 1 px on each
                // side.
                dl->AddLine(pa, pb, IM_COL32(0, 0, 0, 140), 4.0f);
                dl->AddLine(pa, pb, colour, 2.0f);
            }
        }
    }

    // Skill boxes, the "+" buttons and the hovered node.
    const ImVec2 mouse = ImGui::GetMousePos();
    // False while another window lies over this one at the mouse, which keeps covered boxes from
    // lighting up or taking clicks.
    const bool window_hovered = ImGui::IsWindowHovered(0);
    // Swings between 0 and 1 once per phase cycle, as 6.2832 is about two pi: 0.5 at phase 0, 1 at
    // 0.25 and 0 at 0.75.
    const float pulse = 0.5f + 0.5f * std::sin(6.2832f * phase);
    const Node* tip = nullptr;
    for (uint16_t id : lay.order) {
        const Node& n = lay.nodes.at(id);
        const float x0 = origin.x + n.x, y0 = origin.y + n.y, x1 = x0 + NODE_W, y1 = y0 + NODE_H;
        if (y0 > vis_max.y || y1 < vis_min.y || x0 > vis_max.x || x1 < vis_min.x)
            continue;
        const bool locked = tier_locked(n);
        const bool hovered = window_hovered && mouse.x >= x0 && mouse.x < x1 && mouse.y >= y0 && mouse.y < y1;
        const BoxColours bc = box_colours(n, locked, hovered, pulse);
        dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), bc.fill, 4.0f);
        dl->AddRect(ImVec2(x0, y0), ImVec2(x1, y1), bc.border, 4.0f, 0, bc.thickness);
        const ImVec2 ia(x0 + 4, y0 + 10), ib(x0 + 24, y0 + 30);
        if (const uint32_t tex = g_item_icons.fetch_by_name(n.icon); tex != 0)
            dl->AddImage(imgui_compat::texture_id(tex), ia, ib);
        else
            dl->AddRectFilled(ia, ib, IM_COL32(60, 60, 80, 180), 2.0f);
        if (const ImU32 veil = icon_veil(n, locked); veil != 0)
            dl->AddRectFilled(ia, ib, veil, 2.0f);
        // The clip runs from 28 px in to 3 px before the right edge, 79 px in all, the same room
        // NAME_ROOM gives name_font_size; changing one means changing the other.
        dl->PushClipRect(ImVec2(x0 + 28, y0), ImVec2(x1 - 3, y1), false);
        dl->AddText(ImGui::GetFont(), name_font_size(ImGui::GetFont(), font, n.name), ImVec2(x0 + 28, y0 + 2),
                    name_colour(n, locked), n.name);
        dl->PopClipRect();
        char lv[16];
        std::snprintf(lv, sizeof lv, "Lv %d/%d", n.level, n.max_level);
        dl->AddText(ImVec2(x0 + 28, y1 - font - 2), level_colour(n, locked), lv);
        bool on_plus = false;
        // The + is made of drawn shapes, not an ImGui widget, so hover and click are tested by
        // hand against the same 14 px square. The false argument turns repeat off, so holding the
        // mouse button sends a single request.
        if (can_raise(n, locked, points)) {
            const ImVec2 pa(x1 - 16, y1 - 16), pb(x1 - 2, y1 - 2);
            on_plus = window_hovered && mouse.x >= pa.x && mouse.x < pb.x && mouse.y >= pa.y && mouse.y < pb.y;
            dl->AddRectFilled(pa, pb, on_plus ? IM_COL32(80, 200, 80, 200) : IM_COL32(60, 160, 60, 160), 3.0f);
            const ImVec2 ts = ImGui::CalcTextSize("+");
            dl->AddText(ImVec2(pa.x + (14 - ts.x) / 2, pa.y + (14 - ts.y) / 2), IM_COL32(255, 255, 255, 255), "+");
            if (on_plus && ImGui::IsMouseClicked(ImGuiMouseButton_Left, false))
                net.send_skill_up(n.id);
        }
        // tip points into lay, which is constant and lives to the end of the method. While the
        // mouse is on the +, no tooltip is chosen.
        if (hovered && !on_plus)
            tip = &n;
    }

    if (tip)
        draw_tree_tooltip_(net, lay, *tip);
    wanted_size_ = ImVec2(lay.width + 48, lay.height + 80);
    ImGui::EndChild();
}

void SkillWindow::draw_tree_tooltip_(const KeshNet& net, const skill_tree::Layout& lay, const skill_tree::Node& n)
{
    ImGui::BeginTooltip();
    const SkillInfo* info = g_skill_db.find(n.id);
    // The long description takes the place of the name line when the database has one; otherwise
    // the node's name is shown in gold.
    if (info && !info->long_description.empty()) {
        ui_style::text_with_codes(info->long_description.c_str(), ImVec4(0.878f, 0.878f, 0.878f, 1.0f), 360.0f);
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, ui_style::COL_GOLD);
        ImGui::TextUnformatted(n.name);
        ImGui::PopStyleColor(1);
    }
    ImGui::TextColored(ui_style::COL_TEXT_DIM, "%s  (ID: %u)", n.icon, static_cast<unsigned>(n.id));
    ImGui::Text("Level: %d / %d", n.level, n.max_level);
    if (n.learned) {
        if (n.learned->sp_cost > 0)
            ImGui::TextColored(ui_style::COL_BLUE, "SP: %d", static_cast<int>(n.learned->sp_cost));
        if (n.learned->range > 0)
            ImGui::TextColored(ui_style::COL_TEXT_DIM, "Range: %d", static_cast<int>(n.learned->range));
    }
    // The heading waits for the first slot that names a skill, so a row with only empty slots
    // shows no separator and no Requires line.
    bool first = true;
    if (n.row)
        for (const SkillTreePrereq& p : n.row->prereqs) {
            if (p.prereq_skill == 0)
                continue;
            if (first) {
                ImGui::Separator();
                ImGui::TextUnformatted("Requires:");
                first = false;
            }
            const SkillInfo* pre = g_skill_db.find(p.prereq_skill);
            const char* name = !pre ? "?" : !pre->description.empty() ? pre->description.c_str() : pre->name.c_str();
            // Stays 0 when the skill is not in the list. The first matching entry counts, the same
            // choice build_layout makes for prereqs_met.
            int have = 0;
            for (const SkillEntry& e : net.skills_.list)
                if (e.skill_id == p.prereq_skill) {
                    have = e.level;
                    break;
                }
            ImGui::TextColored(have >= p.prereq_level ? ui_style::COL_GREEN : ui_style::COL_RED, "  %s Lv %u (have %d)",
                               name, static_cast<unsigned>(p.prereq_level), have);
        }
    const size_t tier = n.tier >= 0 ? static_cast<size_t>(n.tier) : 0;
    const skill_tree::TierStat st = tier < lay.stats.size() ? lay.stats[tier] : skill_tree::TierStat{};
    const skill_tree::StatusLine line =
        skill_tree::status_line(n, st, tier > 0 && tier <= lay.tiers.size() ? lay.tiers[tier - 1].name : "");
    ImGui::TextColored(line.colour, "%s", line.text.c_str());
    if (n.upgradable && net.status_.skill_points != 0)
        ImGui::TextColored(ui_style::COL_GREEN, "Click [+] to upgrade");
    ImGui::EndTooltip();
}

void SkillWindow::draw_presets_(KeshNet& net)
{
    ImGui::Spacing();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ui_style::COL_TEXT_DIM,
                       "Save the current skill levels as a named snapshot. Loading a preset spends remaining skill "
                       "points to upgrade matching skills toward the saved levels (one point per skill per click of "
                       "Apply).");
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    ImGui::SetNextItemWidth(220);
    ImGui::InputTextWithHint("##new_preset", "Preset name...", new_preset_name_, sizeof new_preset_name_);
    ImGui::SameLine();
    // Button comes first in the condition so that it is drawn even while the name is empty; an
    // empty name only keeps the click from saving.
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
    // Remembers the clicked row until the loop is over; erasing inside it would shift the rows and
    // leave p referring to the wrong preset or to none.
    int delete_index = -1;
    for (size_t i = 0; i < presets_.size(); ++i) {
        const skill_rules::SkillPreset& p = presets_[i];
        // Presets may share a name: the row index keeps their widgets apart.
        ImGui::PushID(static_cast<int>(i));
        ImGui::TextColored(ui_style::COL_GOLD, "%s", p.name.c_str());
        ImGui::SameLine();
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "  (%zu skills)", p.levels.size());
        ImGui::SameLine();
        // apply_preset is evaluated once, before the first send, so the whole list of ids rests on
        // one state of skills and points.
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
    if (delete_index >= 0)
        delete_preset_(static_cast<size_t>(delete_index));
    // Three presets ask for a height of 300 + 180 = 480 px; the count is taken after a deletion.
    wanted_size_ = ImVec2(460, 300 + 60 * static_cast<float>(presets_.size()));
}

void SkillWindow::load_presets_()
{
    // Set before the file is opened, so a file that cannot be opened also counts as loaded, with
    // no presets.
    presets_loaded = true;
    presets_.clear();
    ui_files::LineReader lines(presets_path, "[SkillWindow] ");
    if (!lines.open())
        return;
    presets_ = skill_rules::parse_presets(lines);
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

void SkillWindow::delete_preset_(size_t row)
{
    // By row, not by name: presets may share a name, or have none, and the one clicked goes.
    if (row < presets_.size())
        presets_.erase(presets_.begin() + static_cast<std::ptrdiff_t>(row));
    save_presets_();
}
