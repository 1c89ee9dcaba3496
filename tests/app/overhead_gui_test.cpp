// The overhead drawing on a headless GUI: bubbles and room signs measured with the real
// font and stacked, the room sign's hover and click, and the overhead text drawn only while
// its stamp is young on the steady clock.
#include "app/overhead.h"

#include "support/gui_harness.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Draws speech bubbles, room signs and overhead text inside headless GUI frames and checks what
// they leave behind. speaker builds the entity and pass_on the pass, whose font comes from ImGui's
// current state, so the tests call it within gui.frame. Boxes are read back from
// OverheadState::overlay_boxes, which also carries the stacking from one draw to the next. The
// overhead text is judged by the vertices it adds to the draw list.
Entity speaker(const char* name)
{
    Entity e;
    // Leaves the array's last byte as Entity initialised it, so a name that fills the array needs
    // that byte to be zero.
    std::strncpy(e.name, name, sizeof e.name - 1);
    return e;
}

// The default pointer lies left of and above the window, so nothing is hovered unless a test
// passes a position.
OverheadPass pass_on(ImDrawList* draw, float mx = -100, float my = -100, bool clicked = false)
{
    OverheadPass p;
    p.draw = draw;
    p.font = ImGui::GetFont();
    p.font_size = ImGui::GetFontSize();
    p.mouse_x = mx;
    p.mouse_y = my;
    p.clicked = clicked;
    return p;
}

TEST(OverheadDrawing, BubblesAndSignsAreMeasuredAndStackedInPlacementOrder)
{
    test_support::GuiHarness gui;
    OverheadState state;
    gui.frame([&] {
        const OverheadPass pass = pass_on(ImGui::GetBackgroundDrawList());
        const OverheadAnchor a{400, 300, 250};
        const OverheadAnchor far{1000, 300, 250}; // same height, far to the right
        draw_speech_bubble(pass, state, speaker("Guard#gate"), {"Halt!", 0}, a);
        draw_speech_bubble(pass, state, speaker("Imp"), {"Boo", 0}, far);
        ChatRoomInfo room;
        room.title = "Trade";
        draw_own_room_sign(pass, state, room, 700, 250);
    });
    ASSERT_EQ(state.overlay_boxes.size(), 3u);
    const OverlayBox& first = state.overlay_boxes[0];
    const OverlayBox& second = state.overlay_boxes[1];
    const OverlayBox& sign = state.overlay_boxes[2];
    const float th = ImGui::GetFontSize();
    EXPECT_FLOAT_EQ(first.y1, 250.0f - 10.0f) << "above the sprite's top";
    EXPECT_NEAR(first.y1 - first.y0, th + 6.0f, 1.0f);
    EXPECT_GT(first.x1 - first.x0, 12.0f + 5 * 6.0f) << "\"Guard: Halt!\" measured";
    EXPECT_NEAR((first.x0 + first.x1) / 2, 400.0f, 0.5f);
    // Stacking follows placement order, not horizontal overlap. With a font 13 high the first box
    // spans about 221 to 240, so the second ends at 219 although its anchor is 600 to the right.
    EXPECT_FLOAT_EQ(second.y1, first.y0 - 2.0f) << "stacked although far apart";
    EXPECT_LE(sign.y1, second.y0 - 2.0f + 0.01f) << "the own sign goes above both";
}

TEST(OverheadDrawing, ARoomSignReactsToAClickOnlyWhenTheMouseIsOverItAndFree)
{
    test_support::GuiHarness gui;
    ChatRoomInfo open;
    open.title = "Open";
    open.is_public = true;
    ChatRoomInfo closed = open;
    closed.is_public = false;
    const OverheadAnchor a{640, 400, 300};
    // Where the sign lands: measured in a first pass.
    OverlayBox box;
    // The pointer stays outside here. The later frames reuse the same title, anchor and font, so
    // the box measured now tells where their signs will be.
    gui.frame([&] {
        OverheadState s;
        draw_room_sign(pass_on(ImGui::GetBackgroundDrawList()), s, open, a, false);
        box = s.overlay_boxes.at(0);
    });
    const float mx = (box.x0 + box.x1) / 2, my = (box.y0 + box.y1) / 2;
    struct Case {
        const ChatRoomInfo* room;
        float x, y;
        bool clicked, gui_mouse, in_room;
        RoomSignClick result;
    };
    // clang-format off
    const Case cases[] = {
        {&open,   mx,        my, true,  false, false, RoomSignClick::Join},
        {&closed, mx,        my, true,  false, false, RoomSignClick::AskPassword},
        {&open,   box.x1,    my, true,  false, false, RoomSignClick::Join},  // the edge counts
        {&open,   box.x1 + 2, my, true, false, false, RoomSignClick::None},
        {&open,   mx,        my, false, false, false, RoomSignClick::None},
        {&open,   mx,        my, true,  true,  false, RoomSignClick::None},  // a window has the mouse
        {&closed, mx,        my, true,  false, true,  RoomSignClick::None},  // already in a room
    };
    // clang-format on
    for (const Case& c : cases) {
        RoomSignClick got = RoomSignClick::None;
        gui.frame([&] {
            // A fresh state per case keeps the sign in its measured place; a box left from an
            // earlier case would push it higher.
            OverheadState s;
            OverheadPass p = pass_on(ImGui::GetBackgroundDrawList(), c.x, c.y, c.clicked);
            p.gui_wants_mouse = c.gui_mouse;
            got = draw_room_sign(p, s, *c.room, a, c.in_room);
        });
        EXPECT_EQ(got, c.result) << c.x << "," << c.y << " clicked=" << c.clicked << " gui=" << c.gui_mouse
                                 << " in_room=" << c.in_room << " public=" << c.room->is_public;
    }
}

TEST(OverheadDrawing, TheOverheadTextShowsWhileItsSteadyClockStampIsYoung)
{
    test_support::GuiHarness gui;
    Entity e = speaker("Sign");
    e.chat_bubble = "The gate opens at dawn";
    // Young means less than ten seconds: 9,000 ms after the stamp still shows, 10,000 ms does not.
    // A time before the stamp, 4,000, must count as old too.
    e.chat_bubble_ms = 5'000'000; // steady milliseconds, a clock far from the SDL ticks
    // clang-format off
    const struct { uint32_t now; bool shown; } cases[] = {
        {5'000'000, true}, {5'009'000, true}, {5'010'000, false}, {4'000, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        int added = 0;
        gui.frame([&] {
            ImDrawList* draw = ImGui::GetBackgroundDrawList();
            // The list may already hold vertices, so the difference isolates what this one call
            // draws.
            const int before = draw->VtxBuffer.Size;
            draw_overhead_text(pass_on(draw), e, {300, 300, 250}, c.now);
            added = draw->VtxBuffer.Size - before;
        });
        EXPECT_EQ(added > 0, c.shown) << c.now;
    }
}

} // namespace
