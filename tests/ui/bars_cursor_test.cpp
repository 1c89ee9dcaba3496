/*
 * Checks two pieces of the HUD: the hit, spell and cast bars drawn under a character, and the
 * animated mouse cursor. The bar tests go from plain numbers to drawing: easing, colour and
 * rectangles need no GUI, while the draw test runs inside a GUI frame. The cursor tests share
 * cursor_files(), which builds a sprite sheet and its actions in memory; init() loads them from
 * there, set_kind() picks an action and quads() gives what to draw at a pointer position and time.
 * Time is passed in as milliseconds, so no test waits on a real clock.
 */
#include "ui/cursor.h"
#include "ui/hp_bar.h"

#include "data/fake_archive.h"
#include "data/log_capture.h"
#include "support/gl_context.h"
#include "support/gui_harness.h"
#include "support/sprite_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

// ---- HP tween and bars ---------------------------------------------------------------------

TEST(HpBar, TweenEasesTowardsTheTarget)
{
    // The tween keeps the shown fraction between calls, so these steps depend on their order: 0.5
    // moves 60 % of the remaining 0.5 towards 1.0, giving 0.8.
    HpBarTween t;
    EXPECT_FLOAT_EQ(hp_bar_tween(t, 50, 100, 1000), 0.5f);                // the first update is exact
    EXPECT_FLOAT_EQ(hp_bar_tween(t, 100, 100, 1100), 0.5f + 0.6f * 0.5f); // 100 ms: 60 % of the way
    EXPECT_FLOAT_EQ(hp_bar_tween(t, 0, 100, 1300), 0.0f);                 // 200 ms or more: there
    EXPECT_FLOAT_EQ(hp_bar_tween(t, 0, 100, 1300), 0.0f);                 // no time passed: stays
    // Fresh tweens take their first value without easing, which leaves only the clamping to see:
    // 250 of 100 gives 1, and a maximum of 0 gives 0 instead of a division by zero.
    HpBarTween over;
    EXPECT_FLOAT_EQ(hp_bar_tween(over, 250, 100, 5), 1.0f);
    HpBarTween none;
    EXPECT_FLOAT_EQ(hp_bar_tween(none, 10, 0, 5), 0.0f);
    EXPECT_FLOAT_EQ(hp_bar_tween(none, -10, 100, 10), 0.0f);
}

TEST(HpBar, ColoursAndRectangles)
{
    struct Case {
        float fraction;
        ImU32 colour;
    };
    const ImU32 green = IM_COL32(60, 200, 80, 235);
    const ImU32 yellow = IM_COL32(220, 200, 60, 235);
    const ImU32 red = IM_COL32(220, 60, 60, 235);
    // Each limit belongs to the lower colour: exactly 0.5 is already yellow and exactly 0.25
    // already red. Fractions outside 0..1 still get an end colour.
    const Case cases[] = {{1.5f, green}, {0.51f, green}, {0.5f, yellow}, {0.26f, yellow}, {0.25f, red}, {-1.0f, red}};
    for (const Case& c : cases)
        EXPECT_EQ(hp_bar_colour(c.fraction), c.colour) << c.fraction;

    // x is the bar's centre and y its top: width 50 around 100 spans 75 to 125. The outer
    // rectangle adds 1 px, so height 6 from 50 reaches 57. The fill is 50 x 0.4 = 20.
    const BarRects r = bar_rects(100, 50, 50, 6, 0.4f);
    EXPECT_EQ(r.inner_min.x, 75.0f);
    EXPECT_EQ(r.inner_max.x, 125.0f);
    EXPECT_EQ(r.outer_min.y, 49.0f);
    EXPECT_EQ(r.outer_max.y, 57.0f);
    EXPECT_FLOAT_EQ(r.fill_width, 20.0f);
    EXPECT_FLOAT_EQ(bar_rects(100, 50, 50, 6, 3.0f).fill_width, 50.0f);
    EXPECT_FLOAT_EQ(bar_rects(100, 50, 50, 6, -3.0f).fill_width, 0.0f);
}

// Each bar returns the y where the next one goes; a bar that draws nothing returns its own y, so
// it leaves no gap in the stack.
TEST(HpBar, DrawsReturnTheNextLine)
{
    test_support::GuiHarness gui;
    struct Case {
        const char* name;
        std::function<float(ImDrawList*)> draw;
        float next;
        bool draws;
    };
    const Case cases[] = {
        {"hp", [](ImDrawList* dl) { return hp_bar_draw(dl, 100, 50, 100, 0.7f, false); }, 58, true},
        {"hp large", [](ImDrawList* dl) { return hp_bar_draw(dl, 100, 50, 100, 0.7f, true); }, 62, true},
        {"hp no max", [](ImDrawList* dl) { return hp_bar_draw(dl, 100, 50, 0, 0.7f, false); }, 50, false},
        {"hp no list", [](ImDrawList*) { return hp_bar_draw(nullptr, 100, 50, 100, 0.7f, false); }, 50, false},
        {"cast", [](ImDrawList* dl) { return cast_bar_draw(dl, 100, 50, 0.3f); }, 57, true},
        {"sp", [](ImDrawList* dl) { return sp_bar_draw(dl, 100, 50, 40, 0.3f); }, 56, true},
        {"sp no max", [](ImDrawList* dl) { return sp_bar_draw(dl, 100, 50, 0, 0.3f); }, 50, false},
    };
    for (const Case& c : cases) {
        float next = 0.0f;
        int vertices = 0;
        gui.frame([&] {
            ImDrawList* dl = ImGui::GetForegroundDrawList();
            next = c.draw(dl);
            // Read inside the frame, while the list holds just what this case drew.
            vertices = dl->VtxBuffer.Size;
        });
        EXPECT_EQ(next, c.next) << c.name;
        EXPECT_EQ(vertices > 0, c.draws) << c.name;
    }
}

// ---- cursor ---------------------------------------------------------------------------------

namespace {

// A sheet of one 2 x 2 indexed frame and one 4 x 6 true-colour frame; action 0 shows
// the indexed frame at 150 ms per frame over three frames, action 1 the true-colour
// frame mirrored, scaled, offset and tinted, with a stored delay of 0.
FakeArchive cursor_files()
{
    test_support::SprFile spr;
    // Every pixel uses palette entry 1, which is set to white below.
    spr.indexed.push_back({2, 2, {1, 1, 1, 1}});
    spr.rgba.push_back({4, 6, std::vector<uint8_t>(4 * 6 * 4, 0xFF)});
    spr.palette = test_support::make_palette({{1, {255, 255, 255}}});
    test_support::ActFile act;
    test_support::ActFileLayer plain;
    // Stored delays count in steps of 25 ms, hence 6 for 150 ms.
    test_support::ActFileAction a0;
    a0.delay = 6.0f; // 150 ms
    for (int i = 0; i < 3; ++i)
        a0.frames.push_back({{plain}, -1, {}});
    test_support::ActFileLayer fancy;
    fancy.sprite_index = 0;
    fancy.sprite_type = 1; // the first true-colour frame
    fancy.mirror = 1;
    fancy.scale_x = 1.5f;
    fancy.scale_y = 0.5f;
    fancy.x = 3;
    fancy.y = -2;
    fancy.r = 128;
    // The sheet has no frame 9, so this layer must be dropped without losing the one beside it.
    test_support::ActFileLayer missing;
    missing.sprite_index = 9;
    test_support::ActFileAction a1;
    a1.delay = 0.0f;
    a1.frames.push_back({{fancy, missing}, -1, {}});
    test_support::ActFileAction a2; // no frames
    act.actions = {a0, a1, a2};
    FakeArchive files;
    files.files["data\\sprite\\cursors.spr"] = test_support::write_spr(spr);
    files.files["data\\sprite\\cursors.act"] = test_support::write_act(act);
    return files;
}

} // namespace

TEST(Cursor, FrameIndexOnAFakeClock)
{
    struct Case {
        float delay;
        size_t frames;
        uint32_t now;
        int frame;
    };
    // Time wraps over the frames: 450 / 150 = 3, back to 0. Delays of 0 and -5 act as 100 ms (250
    // / 100 gives 2), 1.5 counts as a whole 1 ms (3 / 1 gives 3), and no frames gives -1. The 1e30
    // delay is too large for an integer and has to stay on frame 0.
    const Case cases[] = {{150, 3, 0, 0},   {150, 3, 149, 0},   {150, 3, 150, 1}, {150, 3, 449, 2},
                          {150, 3, 450, 0}, {0, 4, 250, 2},     {1, 4, 399, 3},   {1.5f, 4, 3, 3},
                          {150, 0, 10, -1}, {1e30f, 2, 500, 0}, {-5, 2, 100, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(cursor_frame_index(c.delay, c.frames, c.now), c.frame) << c.delay << " " << c.now;
}

TEST(Cursor, MissingOrBrokenFilesLeaveItInactive)
{
    // Capturing starts before init() so its messages are caught. There is no GL context here, so
    // both failures must come before any texture is made.
    LogCapture log;
    FakeArchive files = cursor_files();
    files.files.erase("data\\sprite\\cursors.act");
    CursorOverlay cursor;
    EXPECT_FALSE(cursor.init(files.reader()));
    EXPECT_TRUE(log.contains("Cursor: cursors.spr/act missing in ZOTH\n"));
    // The file now exists but ends after three bytes, which takes the parse error path instead of
    // the missing file one.
    files.files["data\\sprite\\cursors.act"] = {'A', 'C', 2};
    EXPECT_FALSE(cursor.init(files.reader()));
    EXPECT_TRUE(log.contains("Cursor: parse failed: ")) << log.text();
    EXPECT_FALSE(cursor.active());
    EXPECT_TRUE(cursor.quads(10, 10, 0).empty());
}

TEST(Cursor, DrawsTheFramesOfItsKind)
{
    // Declared before the cursor, so it is destroyed after it and the textures still have their
    // context.
    test_support::GlContext gl;
    REQUIRE_GL_CONTEXT(gl);
    FakeArchive files = cursor_files();
    CursorOverlay cursor;
    ASSERT_TRUE(cursor.init(files.reader()));
    ASSERT_EQ(cursor.textures().size(), 2u);

    // The 2 x 2 frame is centred on the pointer, and its corner is rounded down to a whole pixel.
    auto quads = cursor.quads(100.5f, 50.0f, 0);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].texture, cursor.textures()[0].gl);
    EXPECT_EQ(quads[0].min.x, 99.0f); // floor(100.5 - 1)
    EXPECT_EQ(quads[0].min.y, 49.0f);
    EXPECT_EQ(quads[0].max.x, 101.0f);
    EXPECT_EQ(quads[0].uv_min.y, 1.0f); // stored bottom row first
    EXPECT_EQ(quads[0].tint, IM_COL32_WHITE);

    // The kind is the action's number. Action 1 has a single frame, so any time shows it, even
    // with its delay of 0.
    cursor.set_kind(1);
    quads = cursor.quads(100.0f, 50.0f, 12345);
    ASSERT_EQ(quads.size(), 1u);                          // the layer naming frame 9 is skipped
    EXPECT_EQ(quads[0].texture, cursor.textures()[1].gl); // true-colour index shifted past the indexed frame
    EXPECT_EQ(quads[0].max.x - quads[0].min.x, 6.0f);     // ceil(4 x 1.5)
    EXPECT_EQ(quads[0].max.y - quads[0].min.y, 3.0f);     // ceil(6 x 0.5)
    EXPECT_EQ(quads[0].min.x, 100.0f);                    // floor(100 + 3 - 3)
    EXPECT_EQ(quads[0].min.y, 46.0f);                     // floor(50 - 2 - 1.5)
    EXPECT_EQ(quads[0].uv_min.x, 1.0f);                   // mirrored
    EXPECT_EQ(quads[0].uv_max.x, 0.0f);
    EXPECT_EQ((quads[0].tint >> IM_COL32_R_SHIFT) & 0xFF, 128u);

    // An action without frames, one past the last action, and a negative one.
    for (CursorOverlay::Kind kind : {2, 3, -1}) {
        cursor.set_kind(kind);
        EXPECT_TRUE(cursor.quads(0, 0, 0).empty()) << kind;
    }
    EXPECT_TRUE(cursor.init(files.reader())); // already active: nothing reloaded
    cursor.shutdown();
    EXPECT_FALSE(cursor.active());
    // The loop above left the kind at -1, which is empty anyway; back on 0, the empty result comes
    // from the shutdown.
    cursor.set_kind(0);
    EXPECT_TRUE(cursor.quads(0, 0, 0).empty());
}
