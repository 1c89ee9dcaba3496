// The full-screen frames drawn while loading: the boot frame ("##boot_load") between the
// game-data loader's large steps, and the throttled loading frame ("##loading") of the map
// load. Both show "Loading...", the caption and a spinner; the loading frame goes through the
// screen filters as the game's frames do, the boot frame does not.
#include "app/game.h"
#include "app/input.h"
#include "app/pacing.h"
#include "app/phases.h"
#include "ui/ui_style.h"

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

namespace {

// The last frame drawn between loading steps, of each kind: ticks after its swap and what it
// took (see loading_frame_due).
struct LastFrame {
    uint32_t end = 0;
    uint32_t cost = 0;
};
LastFrame s_last_boot_frame;
LastFrame s_last_loading_frame;

void begin_gui_frame(Game& g)
{
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    gui_pointer_to_frame(g);
    ImGui::NewFrame();
}

void end_gui_frame()
{
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

// The layout both windows share; dim_caption: the boot frame's caption colour, else the
// disabled text colour. The spinner turns with now_ms.
void loading_window(const char* id, const char* caption, ImFont* header, ImFont* body, float width, float height,
                    uint32_t now_ms, bool dim_caption)
{
    ImGui::SetNextWindowPos(ImVec2(width * 0.5f, height * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(360, 0), ImGuiCond_Always);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoNavInputs |
                                   ImGuiWindowFlags_NoNavFocus;
    ImGui::Begin(id, nullptr, flags);
    const float win_w = ImGui::GetWindowWidth();

    if (header)
        ImGui::PushFont(header);
    const char* title = "Loading...";
    ImGui::SetCursorPosX((win_w - ImGui::CalcTextSize(title).x) * 0.5f);
    ImGui::TextColored(ui_style::COL_GOLD, "%s", title);
    if (header)
        ImGui::PopFont();

    if (caption && *caption) {
        if (body)
            ImGui::PushFont(body);
        ImGui::SetCursorPosX((win_w - ImGui::CalcTextSize(caption).x) * 0.5f);
        if (dim_caption)
            ImGui::TextColored(ui_style::COL_TEXT_DIM, "%s", caption);
        else
            ImGui::TextDisabled("%s", caption);
        if (body)
            ImGui::PopFont();
    }

    // Spinner: three quarters of a circle in 32 pieces whose alpha grows toward the head.
    ImGui::Spacing();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const ImVec2 centre(cursor.x + win_w * 0.5f - ImGui::GetStyle().WindowPadding.x, cursor.y + 14 + 4);
    const float start = static_cast<float>(now_ms) * 0.006f;
    constexpr int PIECES = 32;
    constexpr float SWEEP = 4.712389f;
    for (int i = 1; i <= PIECES; ++i) {
        const float a0 = start + (static_cast<float>(i - 1) / PIECES) * SWEEP;
        const float a1 = start + (static_cast<float>(i) / PIECES) * SWEEP;
        const int alpha = static_cast<int>((static_cast<float>(i) / PIECES) * 230.0f) + 25;
        dl->PathArcTo(centre, 14.0f, a0, a1, 4);
        dl->PathStroke(IM_COL32(220, 190, 100, alpha), 0, 2.5f);
    }
    ImGui::Dummy(ImVec2(0, 36));
    ImGui::End();
}

} // namespace

void draw_loading_ui(const char* caption, ImFont* header, ImFont* body, float width, float height, uint32_t now_ms)
{
    loading_window("##loading", caption, header, body, width, height, now_ms, false);
}

void draw_boot_frame(Game& g, const char* caption)
{
    g.data.boot_status = caption;
    reread_frame_clock(g.frame);
    const uint32_t now = g.frame.frame_ticks;
    if (!g.gui_ready || !loading_frame_due(now, s_last_boot_frame.end, s_last_boot_frame.cost, 0))
        return;
    SDL_PumpEvents();
    g.renderer.begin_frame();
    g.login_bg.draw_loading(static_cast<float>(now), g.renderer.width, g.renderer.height);
    begin_gui_frame(g);
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    loading_window("##boot_load", caption, ui_font_header, ui_font_body, size.x, size.y, now, true);
    end_gui_frame();
    g.renderer.end_frame();
    s_last_boot_frame.end = g.frame.clock.ticks(); // what the frame took, in real time
    s_last_boot_frame.cost = s_last_boot_frame.end - now;
}

void render_loading_frame(Game& g, const char* caption)
{
    reread_frame_clock(g.frame);
    const uint32_t now = g.frame.frame_ticks;
    if (!loading_frame_due(now, s_last_loading_frame.end, s_last_loading_frame.cost, 15) || !g.gui_ready)
        return;
    SDL_PumpEvents();
    g.renderer.begin_frame();
    g.login_bg.draw_loading(static_cast<float>(now), g.renderer.width, g.renderer.height);
    begin_gui_frame(g);
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    draw_loading_ui(caption, ui_font_header, ui_font_body, size.x, size.y, now);
    end_gui_frame();
    screen_filters(g); // the CRT over the interface and the colour-blind filter, as every frame of the game
    g.renderer.end_frame();
    s_last_loading_frame.end = g.frame.clock.ticks(); // what the frame took, in real time
    s_last_loading_frame.cost = s_last_loading_frame.end - now;
}
