/*
 * Draws the cart in one of two forms, chosen each frame by whether the player has one: a tall item
 * list, or a small notice. The list itself comes from item_rules::draw_cart_body, which gets this
 * window's own search_ buffer.
 */
#include "ui/windows/cart_window.h"

#include "net/kesh_net.h"
#include "ui/hud_layout.h"
#include "ui/ui_style.h"
#include "ui/windows/inventory_window.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

void CartWindow::draw(ImFont* header_font, ImFont* body_font, KeshNet& net, float w, float h, HudLayout& layout,
                      AppSettings*)
{
    if (!open)
        return;
    const PlayerStatus& st = net.status_;
    // A limit of zero is how the status says that there is no cart; the character window's footer
    // uses the same test.
    const bool has_cart = st.cart_limit != 0;
    if (has_cart) {
        ImGui::SetNextWindowSizeConstraints(ImVec2(420, 200), ImVec2(420, 0.85f * h));
        ImGui::SetNextWindowSize(ImVec2(420, std::min(0.85f * h, 400.0f)), ImGuiCond_FirstUseEver);
        layout.place_window("Cart  [Alt+W]", ImVec2(w - 430, 60), ImVec2(0, 0), ImGuiCond_FirstUseEver);
    } else {
        ImGui::SetNextWindowSize(ImVec2(260, 80), ImGuiCond_FirstUseEver);
        layout.place_window("Cart  [Alt+W]", ImVec2(0.5f * w - 130, 120), ImVec2(0, 0), ImGuiCond_FirstUseEver);
    }
    bool keep = open;
    const bool visible = ui_style::begin_window("Cart  [Alt+W]", header_font, &keep, ImGuiWindowFlags_NoCollapse);
    if (!keep)
        open = false;
    // End is due even when the body is skipped, so this early return makes the call itself.
    if (!visible) {
        ImGui::End();
        return;
    }
    if (body_font)
        ImGui::PushFont(body_font);
    if (!has_cart)
        ImGui::TextColored(ui_style::COL_TEXT_DIM, "No cart equipped.");
    else
        item_rules::draw_cart_body(net, search_, sizeof search_, "##cartsearch", "Search...", "##cartlist");
    if (body_font)
        ImGui::PopFont();
    ImGui::End();
}
