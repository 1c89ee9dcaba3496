#pragma once

// The few calls and names that the interface code takes from newer Dear ImGui and
// that the 1.86 we build against lacks: the newer colour slot names, named keys with
// key repeat and input events, the texture id of a GL texture, bordered and
// auto-height child windows, and an indeterminate progress bar. Everything is inline,
// so that the tests' GUI harness can use it without the interface library.
//
// Keys are SDL scan codes (USB usage numbers), which is how the SDL back end of 1.86
// fills io.KeysDown.

#include <imgui.h>

#include <cmath>
#include <cstdint>

// =============================================================================================
// Colour slots by their newer names
// =============================================================================================

#if IMGUI_VERSION_NUM < 19000
inline constexpr ImGuiCol ImGuiCol_TabSelected = ImGuiCol_TabActive;
inline constexpr ImGuiCol ImGuiCol_TabDimmed = ImGuiCol_TabUnfocused;
inline constexpr ImGuiCol ImGuiCol_TabDimmedSelected = ImGuiCol_TabUnfocusedActive;
inline constexpr ImGuiCol ImGuiCol_NavCursor = ImGuiCol_NavHighlight;
// TabSelectedOverline, TabDimmedSelectedOverline and TextLink have no slot in 1.86.
#endif

namespace imgui_compat {

// The version of the library actually linked, after checking that our headers match
// its data layout (a mismatch stops in the library's own check).
inline const char* checked_version()
{
    IMGUI_CHECKVERSION();
    return ImGui::GetVersion();
}

// =============================================================================================
// Keys and input events
// =============================================================================================

// clang-format off
enum class Key : int {
    None = 0,
    A = 4, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num1 = 30, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9, Num0,
    Enter = 40, Escape = 41, Backspace = 42, Tab = 43, Space = 44,
    F1 = 58, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Insert = 73, Home = 74, PageUp = 75, Delete = 76, End = 77, PageDown = 78,
    RightArrow = 79, LeftArrow = 80, DownArrow = 81, UpArrow = 82,
    KeypadEnter = 88,
    LeftCtrl = 224, LeftShift = 225, LeftAlt = 226, RightCtrl = 228, RightShift = 229, RightAlt = 230,
};
// clang-format on

// Fills io.KeyMap as the SDL back end does (for a context without that back end).
inline void set_key_map(ImGuiIO& io)
{
    // clang-format off
    const int map[ImGuiKey_COUNT][2] = {
        {ImGuiKey_Tab, 43}, {ImGuiKey_LeftArrow, 80}, {ImGuiKey_RightArrow, 79}, {ImGuiKey_UpArrow, 82},
        {ImGuiKey_DownArrow, 81}, {ImGuiKey_PageUp, 75}, {ImGuiKey_PageDown, 78}, {ImGuiKey_Home, 74},
        {ImGuiKey_End, 77}, {ImGuiKey_Insert, 73}, {ImGuiKey_Delete, 76}, {ImGuiKey_Backspace, 42},
        {ImGuiKey_Space, 44}, {ImGuiKey_Enter, 40}, {ImGuiKey_Escape, 41}, {ImGuiKey_KeyPadEnter, 88},
        {ImGuiKey_A, 4}, {ImGuiKey_C, 6}, {ImGuiKey_V, 25}, {ImGuiKey_X, 27}, {ImGuiKey_Y, 28}, {ImGuiKey_Z, 29},
    };
    // clang-format on
    for (const auto& m : map)
        io.KeyMap[m[0]] = m[1];
}

inline bool is_key_down(Key key) { return ImGui::IsKeyDown(static_cast<int>(key)); }

// True on the frame the key went down, and with repeat also at the key-repeat rate
// while it is held.
inline bool is_key_pressed(Key key, bool repeat = true) { return ImGui::IsKeyPressed(static_cast<int>(key), repeat); }

inline bool is_key_released(Key key) { return ImGui::IsKeyReleased(static_cast<int>(key)); }

// A key going down or up; the Shift, Ctrl and Alt keys also set the modifier state.
inline void add_key_event(Key key, bool down)
{
    ImGuiIO& io = ImGui::GetIO();
    const int k = static_cast<int>(key);
    if (k > 0 && k < static_cast<int>(IM_ARRAYSIZE(io.KeysDown)))
        io.KeysDown[k] = down;
    io.KeyShift = io.KeysDown[static_cast<int>(Key::LeftShift)] || io.KeysDown[static_cast<int>(Key::RightShift)];
    io.KeyCtrl = io.KeysDown[static_cast<int>(Key::LeftCtrl)] || io.KeysDown[static_cast<int>(Key::RightCtrl)];
    io.KeyAlt = io.KeysDown[static_cast<int>(Key::LeftAlt)] || io.KeysDown[static_cast<int>(Key::RightAlt)];
}

inline void add_mouse_pos_event(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }

inline void add_mouse_button_event(int button, bool down)
{
    if (button >= 0 && button < ImGuiMouseButton_COUNT)
        ImGui::GetIO().MouseDown[button] = down;
}

inline void add_mouse_wheel_event(float wheel_x, float wheel_y)
{
    ImGui::GetIO().MouseWheelH += wheel_x;
    ImGui::GetIO().MouseWheel += wheel_y;
}

inline void add_input_character(unsigned int c) { ImGui::GetIO().AddInputCharacter(c); }

// =============================================================================================
// Textures
// =============================================================================================

inline ImTextureID texture_id(uint32_t gl_texture)
{
    return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(gl_texture));
}

// =============================================================================================
// Child windows
// =============================================================================================

enum ChildFlags : int {
    ChildFlags_None = 0,
    ChildFlags_Borders = 1 << 0,     // draw a border
    ChildFlags_AutoResizeY = 1 << 1, // height follows the content (of the previous frame)
};

namespace detail {
// Where the content height of an auto-height child is kept (the parent window's storage).
inline ImGuiID auto_height_key(ImGuiID child_id) { return child_id ^ 0x5A17C0DEu; }
// The open children of begin_child, innermost last: the id of an auto-height child, else 0.
inline ImVector<ImGuiID>& open_children()
{
    static ImVector<ImGuiID> s_open;
    return s_open;
}
} // namespace detail

// BeginChild with the newer child flags. With ChildFlags_AutoResizeY a height of 0 or
// less takes the content height that the child had in the previous frame (one line
// on its first frame). Always pair with end_child.
inline bool begin_child(const char* str_id, ImVec2 size = ImVec2(0, 0), int child_flags = ChildFlags_None,
                        ImGuiWindowFlags window_flags = 0)
{
    const ImGuiID id = ImGui::GetID(str_id);
    if (child_flags & ChildFlags_AutoResizeY) {
        if (size.y <= 0.0f) {
            const ImGuiStyle& style = ImGui::GetStyle();
            const float first = ImGui::GetFrameHeightWithSpacing() + style.WindowPadding.y * 2.0f;
            size.y = ImGui::GetStateStorage()->GetFloat(detail::auto_height_key(id), first);
        }
        window_flags |= ImGuiWindowFlags_NoScrollbar;
    }
    const bool open = ImGui::BeginChild(id, size, (child_flags & ChildFlags_Borders) != 0, window_flags);
    detail::open_children().push_back((child_flags & ChildFlags_AutoResizeY) ? id : 0);
    return open;
}

inline void end_child()
{
    ImVector<ImGuiID>& open = detail::open_children();
    const ImGuiID id = open.empty() ? 0 : open.back();
    if (!open.empty())
        open.pop_back();
    float height = 0.0f;
    if (id != 0)
        height = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + ImGui::GetStyle().WindowPadding.y;
    ImGui::EndChild();
    if (id != 0)
        ImGui::GetStateStorage()->SetFloat(detail::auto_height_key(id), height);
}

// =============================================================================================
// Progress bar
// =============================================================================================

// ProgressBar, where a negative fraction draws the newer indeterminate form: a block a
// fifth of the bar wide sliding back and forth with the GUI clock.
inline void progress_bar(float fraction, ImVec2 size = ImVec2(-1.0f, 0.0f), const char* overlay = nullptr)
{
    if (fraction >= 0.0f) {
        ImGui::ProgressBar(fraction, size, overlay);
        return;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float w = size.x > 0.0f ? size.x : ImGui::GetContentRegionAvail().x + (size.x < 0.0f ? size.x + 1.0f : 0.0f);
    const float h = size.y > 0.0f ? size.y : ImGui::GetFrameHeight();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + h), ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
    const float block = w * 0.2f;
    const double t = ImGui::GetTime();
    const float phase = static_cast<float>(std::fabs(std::fmod(t * 0.8, 2.0) - 1.0)); // 0..1..0
    const float x0 = pos.x + style.FrameBorderSize + (w - block - 2.0f * style.FrameBorderSize) * phase;
    dl->AddRectFilled(ImVec2(x0, pos.y), ImVec2(x0 + block, pos.y + h), ImGui::GetColorU32(ImGuiCol_PlotHistogram),
                      style.FrameRounding);
    if (overlay) {
        const ImVec2 ts = ImGui::CalcTextSize(overlay);
        dl->AddText(ImVec2(pos.x + (w - ts.x) * 0.5f, pos.y + (h - ts.y) * 0.5f), ImGui::GetColorU32(ImGuiCol_Text),
                    overlay);
    }
    ImGui::Dummy(ImVec2(w, h));
}

} // namespace imgui_compat
