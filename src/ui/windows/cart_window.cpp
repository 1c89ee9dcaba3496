#include "ui/windows/cart_window.h"

#include "net/kesh_net.h"
#include "ui/ui_style.h"
#include "ui/windows/inventory_window.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

void CartWindow::draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, HudLayout&, AppSettings*)
{
    if (!open)
        return;
    const PlayerStatus& st = net.status_;
    const bool has_cart = st.cart_limit != 0;
    if (has_cart) {
        ImGui::SetNextWindowSizeConstraints(ImVec2(420, 200), ImVec2(420, 0.85f * h));
        ImGui::SetNextWindowSize(ImVec2(420, std::min(0.85f * h, 400.0f)), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowPos(ImVec2(w - 430, 60), ImGuiCond_FirstUseEver, ImVec2(0, 0));
    } else {
        ImGui::SetNextWindowSize(ImVec2(260, 80), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowPos(ImVec2(0.5f * w - 130, 120), ImGuiCond_FirstUseEver);
    }
    bool keep = open;
    if (header_font)
        ImGui::PushFont(header_font);
    const bool visible = ImGui::Begin("Cart  [Alt+W]", &keep, ImGuiWindowFlags_NoCollapse);
    if (header_font)
        ImGui::PopFont();
    if (!keep)
        open = false;
    if (!visible) {
        ImGui::End();
        return;
    }
    ui_style::gold_top_strip();
    if (body_font)
        ImGui::PushFont(body_font);
    if (!has_cart) {
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "No cart equipped.");
    } else {
        const auto line = item_rules::weight_line(st.cart_weight, st.cart_max_weight);
        char cur[32];
        char lim[32];
        ui_style::fmt_comma(line.cur, cur, sizeof cur);
        ui_style::fmt_comma(line.lim, lim, sizeof lim);
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "Weight");
        ImGui::SameLine();
        ImGui::Text("%s / %s  (%.0f%%)", cur, lim, static_cast<double>(line.ratio * 100.0f));
        const ImVec4 bar = line.ratio >= 0.9f ? ui_style::COL_RED : ui_style::COL_GREEN;
        ui_style::stat_bar(line.ratio, bar, bar, ImVec2(-1, 6));
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "%u / %u items", unsigned(st.cart_count), unsigned(st.cart_limit));
        ImGui::Separator();
        ImGui::SetNextItemWidth(-1);
        ImGui::InputTextWithHint("##cartsearch", "Search...", search_, sizeof search_);
        if (net.cart_.empty()) {
            ImGui::TextDisabled("Cart is empty.");
        } else if (ImGui::BeginTable("##cartlist", 4,
                                     ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY,
                                     ImVec2(0, 0))) {
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn("Item", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("Qty", ImGuiTableColumnFlags_WidthFixed, 40);
            ImGui::TableSetupColumn("##ref", ImGuiTableColumnFlags_WidthFixed, 32);
            ImGui::TableSetupColumn("##act", ImGuiTableColumnFlags_WidthFixed, 80);
            ImGui::TableHeadersRow();
            for (size_t i = 0; i < net.cart_.size(); ++i) {
                const InventoryItem& item = net.cart_[i];
                const char* found = ui_style::item_name(item.item_id, item.identified);
                const char* name = found ? found : "???";
                if (search_[0] && !item_rules::contains_folded(name, search_))
                    continue;
                ImGui::PushID(static_cast<int>(i));
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                ui_style::item_icon(item.item_id, 24.0f);
                ImGui::SameLine();
                ImGui::TextUnformatted(name);
                ui_style::item_tooltip(item.item_id, item.identified, 0, item.trade_flags);
                ImGui::TableSetColumnIndex(1);
                ImGui::Text("%d", item.amount);
                ImGui::TableSetColumnIndex(2);
                if (item.refine)
                    ImGui::TextColored(ui_style::COL_GOLD, "+%u", unsigned(item.refine));
                ImGui::TableSetColumnIndex(3);
                char btn[32];
                std::snprintf(btn, sizeof btn, "To Inv##%zu", i);
                if (ImGui::SmallButton(btn))
                    net.send_cart_to_inv(item.index, item.amount);
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
    }
    if (body_font)
        ImGui::PopFont();
    ImGui::End();
}
