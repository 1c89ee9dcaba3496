/*
 * Draws the storage window from the network client's storage state and sends the player's
 * withdrawals and close requests back through it. A row's button either sends a single item at
 * once or files a stack in the xfer_ fields. After the table, draw() takes the filed transfer and
 * opens the amount dialog, which lives on those fields over the following frames. The open flag
 * follows the client's storage state, so a storage closed there also closes the window.
 */
#include "ui/windows/storage_window.h"

#include "net/kesh_net.h"
#include "ui/hud_layout.h"
#include "ui/imgui_compat.h"
#include "ui/ui_style.h"
#include "ui/windows/inventory_window.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

// Copies what the dialog needs instead of keeping a reference, since the stored list may change
// while the dialog is up. The pending flag carries the request out of the row loop to
// take_transfer_().
void StorageWindow::file_transfer_(const InventoryItem& item)
{
    xfer_pending_ = true;
    xfer_index_ = item.index;
    xfer_max_ = item.amount;
    xfer_amount_ = 1;
    const char* name = ui_style::item_name(item.item_id, item.identified);
    // The fallback keeps a null pointer away from %s, and snprintf cuts a long name to the buffer.
    std::snprintf(xfer_name_, sizeof xfer_name_, "%s", name ? name : "item");
}

StorageWindow::XferStep StorageWindow::take_transfer_()
{
    if (!xfer_pending_)
        return XferStep::None;
    // Cleared on the first take, so the popup is opened once and not again each frame. The other
    // xfer_ fields stay for the dialog.
    xfer_pending_ = false;
    return xfer_max_ < 2 ? XferStep::SendOne : XferStep::OpenDialog;
}

// A capacity of 0 gives an empty bar instead of a division by zero, and a count above the capacity
// gives a full one. 270 of 300 gives 0.9, where draw() turns the bar red.
float StorageWindow::capacity_ratio(uint16_t count, uint16_t capacity)
{
    if (capacity == 0)
        return 0.0f;
    return std::min(1.0f, static_cast<float>(count) / static_cast<float>(capacity));
}

void StorageWindow::draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, HudLayout& layout,
                         AppSettings*)
{
    if (!open)
        return;
    // The storage is already closed on the client's side, so no close request is sent here.
    if (!net.storage_.open) {
        open = false;
        return;
    }
    // Equal minimum and maximum widths fix the width at 440, leaving the height to the user.
    ImGui::SetNextWindowSizeConstraints(ImVec2(440, 200), ImVec2(440, 0.85f * h));
    ImGui::SetNextWindowSize(ImVec2(440, std::min(0.85f * h, 500.0f)), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowBgAlpha(0.92f);
    layout.begin_pos(HudLayout::STORAGE, ImVec2(0.5f * w - 220, 0.1f * h), ImVec2(0, 0));
    bool keep = open;
    const bool visible = ui_style::begin_window("Storage##stg_win", header_font, &keep, ImGuiWindowFlags_NoCollapse);
    layout.track(HudLayout::STORAGE);
    // The title bar's close button cleared keep. The rest of the frame still runs, so that End()
    // is reached; the next call returns at the top.
    if (!keep) {
        open = false;
        net.send_storage_close();
    }
    // End() is due even when the contents are hidden. The body font is pushed only after this
    // exit, so there is nothing to pop here.
    if (!visible) {
        ImGui::End();
        return;
    }
    if (body_font)
        ImGui::PushFont(body_font);

    const StorageState& stg = net.storage_;
    ImGui::TextColored(ui_style::COL_TEXT_DIM, "Capacity");
    ImGui::SameLine();
    ImGui::Text("%u / %u items", unsigned(stg.count), unsigned(stg.limit));
    const float ratio = capacity_ratio(stg.count, stg.limit);
    const ImVec4 bar = ratio >= 0.9f ? ui_style::COL_RED : ui_style::COL_GREEN;
    ui_style::stat_bar(ratio, bar, bar, ImVec2(-1, 6));
    ImGui::Separator();
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##stgsearch", "Search...", search_, sizeof search_);
    if (ImGui::BeginTabBar("##stgtabs", ImGuiTabBarFlags_NoCloseWithMiddleMouseButton)) {
        static const char* const TABS[] = {"All", "Use", "Equip", "Ammo", "Etc", "Cards"};
        for (int i = 0; i < 6; ++i)
            if (ImGui::BeginTabItem(TABS[i])) {
                // BeginTabItem is true for the selected tab, so the filter is refreshed before the
                // list below uses it. The tab's index is the filter value, which ties the order of
                // TABS to filter_passes.
                filter_ = static_cast<uint8_t>(i);
                ImGui::EndTabItem();
            }
        ImGui::EndTabBar();
    }

    if (stg.items.empty()) {
        ImGui::TextDisabled("Storage is empty.");
    } else if (item_rules::begin_item_table("##stglist")) {
        for (size_t i = 0; i < stg.items.size(); ++i) {
            const InventoryItem& item = stg.items[i];
            if (!item_rules::filter_passes(filter_, item.type))
                continue;
            // Falls back from the name with cards to the plain name, then to a placeholder, so the
            // search and the text output below have a string to work on.
            const char* name = ui_style::item_name_with_cards(item.item_id, item.cards, item.identified);
            if (!name)
                name = ui_style::item_name(item.item_id, item.identified);
            if (!name)
                name = "???";
            if (search_[0] && !item_rules::contains_folded(name, search_))
                continue;
            // Keyed by the stored entry, not the row: a press held while the list changes
            // cannot move the item that takes the row.
            ImGui::PushID(item.index);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ui_style::item_icon(item.item_id, 24.0f);
            ImGui::SameLine();
            const auto c = item_rules::name_colour(item, false);
            ImGui::PushStyleColor(ImGuiCol_Text, ui_style::themed(ImVec4(c[0], c[1], c[2], c[3])));
            ImGui::TextUnformatted(name);
            ImGui::PopStyleColor();
            ui_style::item_tooltip(item.item_id, item.identified, item.location, item.trade_flags);
            ImGui::TableSetColumnIndex(1);
            if (item.amount > 1)
                ImGui::Text("%d", item.amount);
            ImGui::TableSetColumnIndex(2);
            if (item.refine)
                ImGui::TextColored(ui_style::COL_GOLD, "+%u", unsigned(item.refine));
            ImGui::TableSetColumnIndex(3);
            if (ImGui::SmallButton("To Inv")) {
                // A stack is only filed here: ImGui derives popup ids from the id stack, and
                // OpenPopup inside this row's PushID would not match the BeginPopupModal below the
                // table.
                if (item.amount < 2)
                    net.send_storage_to_inv(item.index, 1);
                else
                    file_transfer_(item);
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }

    // Back at the window's own id level, where OpenPopup and BeginPopupModal give the same id for
    // the same label.
    switch (take_transfer_()) {
    case XferStep::SendOne:
        net.send_storage_to_inv(xfer_index_, 1);
        break;
    case XferStep::OpenDialog:
        ImGui::OpenPopup("Transfer##stg_xfer");
        break;
    case XferStep::None:
        break;
    }
    if (ImGui::BeginPopupModal("Transfer##stg_xfer", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::Text("Move %s to inventory:", xfer_name_);
        ImGui::SetNextItemWidth(200);
        ImGui::SliderInt("##xamt", &xfer_amount_, 1, xfer_max_, "%d");
        xfer_amount_ = item_rules::clamp_amount(xfer_amount_, xfer_max_); // Ctrl+click lets any number in
        ImGui::SameLine();
        ImGui::Text("/ %d", xfer_max_);
        const bool enter = imgui_compat::is_key_pressed(imgui_compat::Key::Enter, false);
        // The false argument ignores key repeat, so a held Enter does not confirm again.
        if (ImGui::Button("OK", ImVec2(90, 0)) || enter) {
            net.send_storage_to_inv(xfer_index_, item_rules::clamp_amount(xfer_amount_, xfer_max_));
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("All", ImVec2(60, 0))) {
            // Takes the whole amount recorded at filing, whatever the slider shows.
            net.send_storage_to_inv(xfer_index_, item_rules::clamp_amount(xfer_max_, xfer_max_));
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(90, 0)) || imgui_compat::is_key_pressed(imgui_compat::Key::Escape, false))
            ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }

    ImGui::Spacing();
    ImGui::Separator();
    if (ImGui::Button("Close Storage", ImVec2(-1, 0))) {
        net.send_storage_close();
        open = false;
    }
    // Has to test the same pointer as the push above, so that the font stack is balanced before
    // End().
    if (body_font)
        ImGui::PopFont();
    ImGui::End();
}
