// The overhead drawing on a headless GUI: bubbles and room signs measured with the real
// font and stacked, the room sign's hover and click, the overhead text drawn only while
// its stamp is young on the steady clock, and an emotion action or signboard picture that
// the game data lacks logged once.
#include "app/world/overhead.h"

#include "app/asset_reader.h" // EmotionSprite
#include "app/game.h"
#include "support/gui_harness.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

Entity speaker(const char* name)
{
    Entity e;
    std::strncpy(e.name, name, sizeof e.name - 1);
    return e;
}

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
            const int before = draw->VtxBuffer.Size;
            draw_overhead_text(pass_on(draw), e, {300, 300, 250}, c.now);
            added = draw->VtxBuffer.Size - before;
        });
        EXPECT_EQ(added > 0, c.shown) << c.now;
    }
}

// An emotion sprite of 90 one-frame actions; action i shows frame i % 2 (textures 11 and 12,
// the second mirrored, 20 x 10 px scaled 2 x 1) at (3, -4) from the anchor.
EmotionSprite emotion_sprite()
{
    EmotionSprite sprite;
    sprite.loaded = true;
    sprite.frames.resize(2);
    sprite.frames[0] = {11, 20, 10, 0.0f};
    sprite.frames[1] = {12, 20, 10, 0.0f};
    sprite.action.actions.resize(90);
    for (size_t i = 0; i < 90; ++i) {
        ActFrame f;
        ActLayer l;
        l.sprite_index = static_cast<int32_t>(i % 2);
        l.x = 3;
        l.y = -4;
        l.scale_x = 2.0f;
        l.mirror = i % 2 == 1;
        f.layers.push_back(l);
        sprite.action.actions[i].frames.push_back(f);
    }
    return sprite;
}

// What one call put on the draw list: the texture it drew with, the first vertex's
// position and colour alpha, and the vertex count.
struct Drawn {
    int vertices = 0;
    intptr_t texture = 0;
    ImVec2 min{0, 0}, max{0, 0};
    int alpha = 0;
    ImVec2 uv0{0, 0};
};

Drawn draw_and_read(test_support::GuiHarness& gui, const std::function<void(const OverheadPass&)>& body)
{
    Drawn out;
    gui.frame([&] {
        ImDrawList* draw = ImGui::GetBackgroundDrawList();
        const int before = draw->VtxBuffer.Size;
        body(pass_on(draw));
        out.vertices = draw->VtxBuffer.Size - before;
        if (out.vertices >= 4) {
            const ImDrawVert& v0 = draw->VtxBuffer[before];
            const ImDrawVert& v2 = draw->VtxBuffer[before + 2];
            out.min = v0.pos;
            out.max = v2.pos;
            out.uv0 = v0.uv;
            out.alpha = static_cast<int>((v0.col >> IM_COL32_A_SHIFT) & 0xFF);
            for (const ImDrawCmd& cmd : draw->CmdBuffer) // the last command that draws
                if (cmd.ElemCount > 0)
                    out.texture = reinterpret_cast<intptr_t>(cmd.TextureId);
        }
    });
    return out;
}

TEST(OverheadDrawing, QuestIconsAndEmotionBubblesPickTheirActionsAndFade)
{
    test_support::GuiHarness gui;
    const EmotionSprite sprite = emotion_sprite();
    const OverheadAnchor a{300, 400, 200};
    Entity e = speaker("Villager");

    // Quest effect 3 shows action 83 (frame 1: texture 12, mirrored) 40 px above the top.
    e.quest_effect = 3;
    Drawn quest = draw_and_read(gui, [&](const OverheadPass& p) { draw_quest_icon(p, sprite, e, a, 0); });
    EXPECT_EQ(quest.texture, 12);
    EXPECT_FLOAT_EQ(quest.min.x, 300 + 3 - 20);
    EXPECT_FLOAT_EQ(quest.min.y, 200 - 40 - 4 - 5);
    EXPECT_FLOAT_EQ(quest.max.x, 300 + 3 + 20);
    EXPECT_EQ(quest.uv0.x, 1.0f) << "mirrored";
    EXPECT_EQ(quest.alpha, 255);
    for (uint16_t none : {uint16_t{0xFFFF}, uint16_t{9999}}) {
        e.quest_effect = none;
        EXPECT_EQ(draw_and_read(gui, [&](const OverheadPass& p) { draw_quest_icon(p, sprite, e, a, 0); }).vertices, 0)
            << none;
    }

    // Emotion 4 (texture 11) 10 px above the top, fading after 2500 ms on the steady clock.
    e.emotion = 4;
    e.emotion_at = 1'000'000;
    // clang-format off
    const struct { uint32_t now_steady; int alpha; } cases[] = {
        {1'000'000, 255}, {1'002'500, 255}, {1'002'750, 127}, {1'003'000, -1},
    };
    // clang-format on
    for (const auto& c : cases) {
        const Drawn bubble =
            draw_and_read(gui, [&](const OverheadPass& p) { draw_emotion_bubble(p, sprite, e, a, 0, c.now_steady); });
        if (c.alpha < 0) {
            EXPECT_EQ(bubble.vertices, 0) << c.now_steady;
            continue;
        }
        EXPECT_EQ(bubble.texture, 11) << c.now_steady;
        EXPECT_FLOAT_EQ(bubble.min.y, 200 - 10 - 4 - 5) << c.now_steady;
        EXPECT_EQ(bubble.alpha, c.alpha) << c.now_steady;
    }
    EmotionSprite missing = sprite;
    missing.loaded = false;
    EXPECT_EQ(draw_and_read(gui, [&](const OverheadPass& p) { draw_emotion_bubble(p, missing, e, a, 0, 1'000'000); })
                  .vertices,
              0);
}

// A quest mark or emotion whose action the game's emotion sprite lacks is not drawn, and the
// miss is logged once, naming the action and the sheet, however often it is asked for.
TEST(OverheadDrawing, AnEmotionActionTheSheetLacksIsLoggedOnce)
{
    test_support::GuiHarness gui;
    EmotionSprite sprite = emotion_sprite();
    sprite.action.actions[85].frames.clear();
    const OverheadAnchor a{300, 400, 200};
    Entity e = speaker("Ferryman");
    test_support::LogCapture log;
    e.quest_effect = 20; // action 100 of 90
    e.emotion = 85;      // an action without frames
    e.emotion_at = 1'000'000;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(draw_and_read(gui, [&](const OverheadPass& p) { draw_quest_icon(p, sprite, e, a, 0); }).vertices, 0);
        EXPECT_EQ(draw_and_read(gui, [&](const OverheadPass& p) { draw_emotion_bubble(p, sprite, e, a, 0, 1'000'000); })
                      .vertices,
                  0);
    }
    EXPECT_EQ(log.count("EmotionSprite: action 100 not found in emotion.act (90 actions)\n"), 1u) << log.text();
    EXPECT_EQ(log.count("EmotionSprite: frames of action 85 not found in emotion.act\n"), 1u) << log.text();
    // An action that is there draws and logs nothing.
    e.quest_effect = 3;
    EXPECT_EQ(draw_and_read(gui, [&](const OverheadPass& p) { draw_quest_icon(p, sprite, e, a, 0); }).texture, 12);
    EXPECT_EQ(log.count("EmotionSprite: "), 2u) << log.text();
}

// A shop NPC's signboard picture missing from the game data: nothing drawn, the picture named
// in the log once; one that failed to decode was named by the loader and is not named again.
TEST(OverheadDrawing, AMissingSignboardPictureIsLoggedOnce)
{
    test_support::GuiHarness gui;
    auto g = std::make_unique<Game>();
    const OverheadAnchor a{300, 400, 200};
    Entity e = speaker("Merchant");
    test_support::LogCapture log;
    e.npc_icon = 1; // "over_store"
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(draw_and_read(gui, [&](const OverheadPass& p) { draw_signboard(p, *g, e, a); }).vertices, 0);
    EXPECT_EQ(log.count("Signboard: over_store.bmp not found in ZOTH\n"), 1u) << log.text();
    e.npc_icon = 2; // "over_weaponshop", which failed to decode at load
    g->data.signboards_missing_logged.insert("over_weaponshop");
    EXPECT_EQ(draw_and_read(gui, [&](const OverheadPass& p) { draw_signboard(p, *g, e, a); }).vertices, 0);
    // A loaded picture is drawn and nothing is logged.
    SignboardIcon icon;
    icon.texture = 77;
    icon.width = icon.height = 20;
    g->data.signboard_icons["over_guide"] = icon;
    e.npc_icon = 7; // "over_guide"
    EXPECT_EQ(draw_and_read(gui, [&](const OverheadPass& p) { draw_signboard(p, *g, e, a); }).texture, 77);
    EXPECT_EQ(log.count("Signboard: "), 1u) << log.text();
}

} // namespace
