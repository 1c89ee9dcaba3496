#pragma once

// A headless Dear ImGui context for GUI tests: a font atlas built (the GUI library's own
// font, or the fonts a set-up adds), a fixed display size, no ini file and no renderer. The
// atlas carries a texture id, as a renderer's back end gives it, so the draw lists keep track
// of the font texture as in the client: text drawn where a window lost it trips the GUI
// library's assertion here too. Tests drive it with mouse and key input
// through the compatibility layer and run frames around the code under test, then
// look at the state the code keeps (positions, flags, files), not at pixels.
//
//   test_support::GuiHarness gui;         // 1280 x 720
//   gui.mouse_move(100, 100);
//   gui.frame([&] { ImGui::Begin("w"); ImGui::End(); });
//
// One harness at a time per thread; it makes its context current while it lives.

#include "ui/imgui_compat.h"

#include <imgui.h>

#include <cstdint>
#include <functional>

namespace test_support {

class GuiHarness {
  public:
    // The texture id the font atlas carries.
    static inline const ImTextureID FONT_TEXTURE = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1));

    // fonts, when given, adds the fonts to the new context's atlas in place of the GUI
    // library's own (the client's set-up, for tests that draw with the client's fonts).
    explicit GuiHarness(float display_w = 1280.0f, float display_h = 720.0f, const std::function<void()>& fonts = {});
    ~GuiHarness();
    GuiHarness(const GuiHarness&) = delete;
    GuiHarness& operator=(const GuiHarness&) = delete;

    // One frame: new frame, body, render (no draw data is consumed). Each frame
    // advances the GUI clock by 1/60 s.
    void frame(const std::function<void()>& body);
    // The same with new_frame in place of the GUI's new frame (it calls ImGui::NewFrame; the
    // client's own frame start, for tests of what it does).
    void frame(const std::function<void()>& body, const std::function<void()>& new_frame);

    // Input for the next frame.
    void mouse_move(float x, float y);
    void mouse_down(int button = 0);
    void mouse_up(int button = 0);
    void key_down(imgui_compat::Key key);
    void key_up(imgui_compat::Key key);

    // Presses the left button at from, moves in steps frames to to, then releases it,
    // running body every frame (steps + 2 frames in all).
    void drag(ImVec2 from, ImVec2 to, int steps, const std::function<void()>& body);

    // Right-clicks down the line x from y0 to y1, every step pixels, as a person looking
    // for a row would, running body every frame, until done() holds (true) or the line
    // ends (false). A popup a click opened (a table's column menu) is closed with Escape.
    bool right_click_down(float x, float y0, float y1, float step, const std::function<void()>& body,
                          const std::function<bool()>& done);

    // Finds where the item with this id is by moving the pointer over the rectangle
    // (min..max, every step pixels, row by row) until the GUI reports the item hovered;
    // body runs every frame. False when it is not found.
    bool locate(unsigned id, ImVec2 min, ImVec2 max, float step, const std::function<void()>& body, ImVec2* at);
    // A left click at the point: press in one frame, release in the next.
    void click(ImVec2 at, const std::function<void()>& body);

    ImGuiContext* context() const { return context_; }
    ImVec2 display_size() const { return ImGui::GetIO().DisplaySize; }

  private:
    ImGuiContext* context_ = nullptr;  // owned
    ImGuiContext* previous_ = nullptr; // the context current before this one
};

} // namespace test_support
