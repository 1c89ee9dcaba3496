/*
 * Draws the escape menu as a modal popup, with the title logo glowing on the foreground list above
 * it. Each frame a pending open request becomes a popup, the window is begun, and the call then
 * ends early if it is not showing or should close, or else lays out the buttons. The request flags
 * are consumed here, while the open flag is only ever cleared here.
 */
#include "ui/esc_menu.h"

#include "ui/imgui_compat.h"
#include "ui/ui_style.h"

#include <GL/glew.h>

#include <cmath>

namespace {

// Blend functions for the logo glow, set while the foreground list is rendered.
void blend_additive(const ImDrawList*, const ImDrawCmd*) { glBlendFunc(GL_SRC_ALPHA, GL_ONE); }
// Adds the source colour unscaled, for a texture whose colour already carries its alpha.
void blend_premultiplied(const ImDrawList*, const ImDrawCmd*) { glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); }
void blend_standard(const ImDrawList*, const ImDrawCmd*) { glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }

// Needs the menu to be the current window, as it takes its place from it. With aspect 2 the logo
// is 175 high, so over a window at y 300 it spans 115 to 290.
void draw_logo(uint32_t texture, float aspect)
{
    const ImVec2 p = ImGui::GetWindowPos();
    const ImVec2 s = ImGui::GetWindowSize();
    const float h = 350.0f / aspect;
    const ImVec2 a(p.x + (s.x - 350.0f) * 0.5f, p.y - h - 10.0f);
    const ImVec2 b(a.x + 350.0f, a.y + h);
    // Swings between 0.2 and 1.0 by frame count, about 419 frames a pulse, so its pace follows the
    // frame rate.
    const float k = 0.6f + 0.4f * std::sin(static_cast<float>(ImGui::GetFrameCount()) * 0.015f);
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const ImTextureID id = imgui_compat::texture_id(texture);
    dl->AddCallback(blend_additive, nullptr);
    // Pairs of spread in pixels and peak alpha; the additive layers overlap, so the glow brightens
    // towards the logo.
    const float glow[5][2] = {{18, 18}, {13, 25}, {9, 30}, {5, 35}, {2, 40}};
    for (const auto& g : glow) {
        const int alpha = static_cast<int>(g[1] * k);
        dl->AddImage(id, ImVec2(a.x - g[0], a.y - g[0]), ImVec2(b.x + g[0], b.y + g[0]), ImVec2(0, 0), ImVec2(1, 1),
                     IM_COL32(60, 130, 255, alpha));
    }
    dl->AddCallback(blend_premultiplied, nullptr);
    dl->AddImage(id, a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
    // Later draws in this shared list would otherwise inherit the logo's blending.
    dl->AddCallback(blend_standard, nullptr);
}

} // namespace

float esc_menu_logo_drop(uint32_t logo_texture, float logo_aspect)
{
    // The negated test also turns away a NaN aspect.
    if (logo_texture == 0 || !(logo_aspect > 0.0f))
        return 0.0f;
    // Half of the logo's height plus its gap keeps logo and menu centred as a pair: aspect 2 gives
    // 92.5.
    return (350.0f / logo_aspect + 10.0f) * 0.5f;
}

int EscMenu::draw(ImFont* title_font, ImFont* body_font, float screen_w, float screen_h)
{
    if (open_request) {
        ImGui::OpenPopup("Menu##esc_modal");
        open_request = false;
    }
    const bool logo = logo_texture != 0 && logo_aspect > 0.0f;
    const float d = esc_menu_logo_drop(logo_texture, logo_aspect);
    ImGui::SetNextWindowPos(ImVec2(0.5f * screen_w, 0.5f * screen_h + d), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(300.0f, 0.0f), ImGuiCond_Always);
    ui_style::push_title_font(title_font);
    ImGui::PushStyleColor(ImGuiCol_TitleBgActive, ImVec4(1.0f, 0.698f, 0.251f, 0.9f));
    ImGui::PushStyleColor(ImGuiCol_TitleBg, ImVec4(1.0f, 0.698f, 0.251f, 0.9f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.1f, 0.1f, 0.1f, 1.0f)); // the title, dark on the gold bar
    const bool showing = ImGui::BeginPopupModal(
        "Menu##esc_modal", nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse);
    // Popped before any return, so the style stack stays balanced on each path.
    ImGui::PopStyleColor(3);
    ui_style::pop_title_font(title_font);
    // No EndPopup here, since the popup did not begin. Dropping the close request keeps it from
    // shutting the next opening.
    if (!showing) {
        open = false;
        close_request = false;
        return ESC_NONE;
    }
    // ImGui closes the current popup only from inside it, so the request waits until the window
    // has begun.
    if (close_request) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        open = false;
        close_request = false;
        return ESC_NONE;
    }
    ui_style::gold_top_strip();
    if (logo)
        draw_logo(logo_texture, logo_aspect);

    if (body_font)
        ImGui::PushFont(body_font);
    ImGui::Spacing();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 8));
    int result = ESC_NONE;
    const ImVec2 full(-1.0f, 0.0f);
    if (ImGui::Button("Resume", full))
        result = ESC_RESUME;
    ImGui::Spacing();
    if (ImGui::Button("Settings", full))
        result = ESC_SETTINGS;
    ImGui::Spacing();
    if (ImGui::Button("Character Select", full))
        result = ESC_CHARACTER_SELECT;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.55f, 0.1f, 0.1f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.75f, 0.15f, 0.15f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.45f, 0.05f, 0.05f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ui_style::dark::COL_TEXT); // light on the dark red in either theme
    if (ImGui::Button("Logout", full))
        result = ESC_LOGOUT;
    ImGui::Spacing();
    if (ImGui::Button("Quit to Desktop", full))
        result = ESC_QUIT;
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar();
    if (body_font)
        ImGui::PopFont();
    ImGui::Spacing();
    // Every choice closes the menu, Settings included.
    if (result != ESC_NONE) {
        ImGui::CloseCurrentPopup();
        open = false;
    }
    ImGui::EndPopup();
    return result;
}
