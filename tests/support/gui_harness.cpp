/*
 * Drives a private Dear ImGui context with neither a window nor a renderer behind it. An input
 * call takes effect in the next frame, so each compound gesture is a run of input calls with
 * frames of the caller's body between them. The searches also read ImGui's internal context to
 * learn what is hovered or which popups are open.
 */
#include "support/gui_harness.h"

#include <imgui_internal.h>

namespace test_support {

GuiHarness::GuiHarness(float display_w, float display_h, const std::function<void()>& fonts)
{
    // Taken before the new context exists, so that the destructor can restore it. CreateContext
    // leaves an already current context in place, hence the explicit switch.
    previous_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(display_w, display_h);
    io.DeltaTime = 1.0f / 60.0f;
    imgui_compat::set_key_map(io);
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    if (fonts)
        fonts();
    else
        io.Fonts->AddFontDefault();
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h); // builds the atlas; no texture is made
    io.Fonts->SetTexID(FONT_TEXTURE);
    // Outside the display, so nothing is hovered until a test moves the pointer.
    io.MousePos = ImVec2(-1.0f, -1.0f);
}

GuiHarness::~GuiHarness()
{
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_);
}

void GuiHarness::frame(const std::function<void()>& body)
{
    frame(body, [] { ImGui::NewFrame(); });
}

void GuiHarness::frame(const std::function<void()>& body, const std::function<void()>& new_frame)
{
    ImGui::SetCurrentContext(context_);
    // Set before new_frame, which reads it to advance the clock, and set again each time in case a
    // body changed it.
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    new_frame();
    if (body)
        body();
    ImGui::Render();
}

void GuiHarness::mouse_move(float x, float y) { imgui_compat::add_mouse_pos_event(x, y); }
void GuiHarness::mouse_down(int button) { imgui_compat::add_mouse_button_event(button, true); }
void GuiHarness::mouse_up(int button) { imgui_compat::add_mouse_button_event(button, false); }
void GuiHarness::key_down(imgui_compat::Key key) { imgui_compat::add_key_event(key, true); }
void GuiHarness::key_up(imgui_compat::Key key) { imgui_compat::add_key_event(key, false); }

bool GuiHarness::locate(unsigned id, ImVec2 min, ImVec2 max, float step, const std::function<void()>& body, ImVec2* at)
{
    // Samples the middle of each cell: from 0 to 10 with step 4, the pointer visits 2 and 6. An
    // item smaller than step can be missed.
    for (float y = min.y + step / 2; y < max.y; y += step)
        for (float x = min.x + step / 2; x < max.x; x += step) {
            mouse_move(x, y);
            frame(body);
            if (context_->HoveredIdPreviousFrame == id || context_->HoveredId == id) {
                *at = ImVec2(x, y);
                return true;
            }
        }
    return false;
}

void GuiHarness::click(ImVec2 at, const std::function<void()>& body)
{
    // The pointer gets a frame of its own, so the item is already hovered when the press arrives.
    mouse_move(at.x, at.y);
    frame(body);
    mouse_down(0);
    frame(body);
    mouse_up(0);
    frame(body);
}

bool GuiHarness::right_click_down(float x, float y0, float y1, float step, const std::function<void()>& body,
                                  const std::function<bool()>& done)
{
    for (float y = y0; y < y1; y += step) {
        mouse_move(x, y);
        frame(body);
        mouse_down(1);
        frame(body);
        mouse_up(1);
        frame(body);
        // Tested before the Escape below, so a popup that done() was waiting for stays open.
        if (done())
            return true;
        if (!context_->OpenPopupStack.empty()) {
            key_down(imgui_compat::Key::Escape);
            frame(body);
            key_up(imgui_compat::Key::Escape);
            frame(body);
        }
    }
    // Also answers for an empty range, where no click was made.
    return done();
}

void GuiHarness::drag(ImVec2 from, ImVec2 to, int steps, const std::function<void()>& body)
{
    mouse_move(from.x, from.y);
    mouse_down(0);
    frame(body);
    for (int i = 1; i <= steps; ++i) {
        // Ends at exactly 1: from 0 to 100 in 4 steps gives 25, 50, 75, 100.
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        mouse_move(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
        frame(body);
    }
    mouse_up(0);
    frame(body);
}

} // namespace test_support
