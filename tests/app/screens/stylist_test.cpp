// The stylist and the draggable cut-in: style wrap and palette packing as plain rules, then
// the windows with a GL context (the own head is rebuilt into textures) against a fake map
// server: Apply sends the style, both palettes and the close in that order; the close box
// puts the opening look back and sends only the close; a draggable cut-in keeps the place the
// player dragged it to.

#include "appearance/player_paths.h"
#include "fixtures/image_writer.h"
#include "fixtures/sprite_writer.h"
#include "npc_windows_support.h"
#include "support/gl_context.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using npc_windows::window_named;

// =============================================================================================
// Decisions
// =============================================================================================

TEST(StylistStyle, ArrowsWrapAtBothEnds)
{
    const std::pair<int32_t, int32_t> prev[] = {{1, 42}, {2, 1}, {42, 41}, {0, 42}, {60, 42}};
    for (const auto& [from, want] : prev)
        EXPECT_EQ(stylist_prev_style(from), want) << "< from " << from;
    const std::pair<int32_t, int32_t> next[] = {{42, 1}, {41, 42}, {1, 2}, {0, 1}, {-5, 1}, {60, 1}};
    for (const auto& [from, want] : next)
        EXPECT_EQ(stylist_next_style(from), want) << "> from " << from;
}

BodyPalChannel channel(int32_t r, int32_t g, int32_t b, int32_t bright)
{
    BodyPalChannel c;
    c.off_r = r;
    c.off_g = g;
    c.off_b = b;
    c.off_bright = bright;
    return c;
}

TEST(StylistPalette, FirstTwelveChannelsCutToBytes)
{
    std::vector<BodyPalChannel> ch;
    for (int i = 0; i < 14; ++i)
        ch.push_back(channel(i, -i, 8 - i, i % 3));
    ch[1] = channel(300, -300, 0, 0); // far outside a byte: cut to its ends
    const Entity::Palette p = palette_from_channels(ch);
    EXPECT_EQ(p[0], (Entity::BodyPalCh{0, 0, 8, 0}));
    EXPECT_EQ(p[1], (Entity::BodyPalCh{127, -128, 0, 0}));
    EXPECT_EQ(p[11], (Entity::BodyPalCh{11, -11, -3, 2}));
    const Entity::Palette two = palette_from_channels({channel(1, 2, 3, 4), channel(-1, -2, -3, -4)});
    EXPECT_EQ(two[1], (Entity::BodyPalCh{-1, -2, -3, -4}));
    EXPECT_EQ(two[2], Entity::BodyPalCh{}) << "entries past the channels are 0";
}

TEST(StylistPalette, ResetLookComparesStyleAndColoursButNotBrightness)
{
    StylistState s;
    s.stylist_style = s.stylist_style_orig = 5;
    s.stylist_body_channels = s.stylist_body_orig = {channel(0, 0, 0, 0), channel(1, 1, 1, 1)};
    s.stylist_hair_channels = s.stylist_hair_orig = {channel(2, 0, 0, 0)};
    EXPECT_FALSE(stylist_look_changed(s));
    s.stylist_body_channels[1].off_bright = 5;
    EXPECT_FALSE(stylist_look_changed(s)) << "brightness is not compared";
    s.stylist_body_channels[1].off_g = 0;
    EXPECT_TRUE(stylist_look_changed(s));
    s.stylist_body_channels = s.stylist_body_orig;
    s.stylist_hair_channels[0].off_b = -1;
    EXPECT_TRUE(stylist_look_changed(s));
    s.stylist_hair_channels = s.stylist_hair_orig;
    s.stylist_style = 6;
    EXPECT_TRUE(stylist_look_changed(s));
    s.stylist_style = 5;
    s.stylist_hair_channels.push_back(channel(4, 4, 4, 4)); // a channel the opening did not have
    EXPECT_FALSE(stylist_look_changed(s));
}

bool overlaps(const StylistPlace& p, float h, const ScreenBox& b)
{
    return p.x < b.x1 && b.x0 < p.x + p.width && p.y < b.y1 && b.y0 < p.y + h;
}

// The window opens beside the character it recolours, on the display, at the sizes the
// settings offer and with the character off the middle; it narrows only where neither side
// has room for its whole width.
TEST(StylistPlacement, BesideTheCharacterAndOnTheDisplay)
{
    struct Case {
        const char* what;
        float w, h;
        CharacterBox box;
        float window_h;
        bool right;  // on the character's right
        float width; // the window's width; 0: narrower than 360
    };
    const Case cases[] = {
        {"1280 x 720, middle", 1280, 720, own_character_box(640, 400, 1.07f), 480, true, 360},
        {"1920 x 1080, middle", 1920, 1080, own_character_box(960, 580, 1.6f), 480, true, 360},
        {"800 x 600, middle", 800, 600, own_character_box(400, 330, 0.89f), 480, true, 0},
        {"800 x 600, at the right", 800, 600, own_character_box(700, 330, 0.89f), 480, false, 360},
        {"1280 x 720, at the right edge", 1280, 720, own_character_box(1250, 400, 1.0f), 0, false, 360},
        {"1280 x 720, not on the screen", 1280, 720, CharacterBox{}, 480, true, 360},
    };
    for (const Case& c : cases) {
        const StylistPlace p = stylist_place(c.w, c.h, c.window_h, c.box);
        const CharacterBox box = c.box.known ? c.box : own_character_box(c.w * 0.5f, c.h * 0.5f, 1.0f);
        EXPECT_FALSE(overlaps(p, c.window_h, box)) << c.what << ": at " << p.x << ", " << p.y << " " << p.width;
        EXPECT_EQ(p.x >= box.x1, c.right) << c.what;
        EXPECT_GE(p.x, 0.0f) << c.what;
        EXPECT_LE(p.x + p.width, c.w) << c.what;
        EXPECT_GE(p.y, 0.0f) << c.what;
        EXPECT_LE(p.y + c.window_h, c.h) << c.what;
        if (c.width > 0.0f) {
            EXPECT_EQ(p.width, 360.0f) << c.what;
        } else {
            EXPECT_LT(p.width, 360.0f) << c.what;
            EXPECT_GE(p.width, STYLIST_MIN_WIDTH) << c.what;
        }
    }
    // A display too narrow for the window beside the character keeps it whole and on the display.
    const StylistPlace narrow = stylist_place(640, 480, 400, own_character_box(320, 240, 1.0f));
    EXPECT_EQ(narrow.width, STYLIST_MIN_WIDTH);
    EXPECT_GE(narrow.x, 0.0f);
    EXPECT_LE(narrow.x + narrow.width, 640.0f);
}

// The launcher's box as the HUD draws it: one row of buttons centred at the top.
ScreenBox launcher_box(float display_w, float width, float height)
{
    return ScreenBox{true, 0.5f * (display_w - width), 8.0f, 0.5f * (display_w + width), 8.0f + height};
}

// Beside the character, the window opens below the launcher where it would reach under it,
// and stays whole on the display where the display is too short for both.
TEST(StylistPlacement, ClearOfTheLauncherWhereTheDisplayHasRoom)
{
    struct Case {
        const char* what;
        float w, h;
        CharacterBox box;
        ScreenBox launcher;
        float window_h;
        bool clear; // the window covers no part of the launcher
    };
    const Case cases[] = {
        {"1280 x 720, middle", 1280, 720, own_character_box(640, 400, 1.07f), launcher_box(1280, 760, 32), 620, true},
        {"1920 x 1080, middle", 1920, 1080, own_character_box(960, 580, 1.6f), launcher_box(1920, 760, 32), 900, true},
        {"1280 x 720, beside a narrow launcher", 1280, 720, own_character_box(200, 400, 1.0f),
         launcher_box(1280, 60, 32), 620, true},
        {"800 x 600, under a launcher of rows", 800, 600, own_character_box(400, 330, 0.89f),
         launcher_box(800, 276, 140), 560, false},
    };
    for (const Case& c : cases) {
        const StylistPlace p = stylist_place(c.w, c.h, c.window_h, c.box, c.launcher);
        EXPECT_FALSE(overlaps(p, c.window_h, c.box)) << c.what << ": over the character";
        EXPECT_EQ(!overlaps(p, std::max(c.window_h, 1.0f), c.launcher), c.clear)
            << c.what << ": at " << p.x << ", " << p.y << " " << p.width;
        EXPECT_GE(p.y, 0.0f) << c.what;
        EXPECT_LE(p.y + c.window_h, c.h) << c.what;
    }
    // Where the launcher is not above its place, the window stays centred on the box.
    for (const CharacterBox& box : {own_character_box(640, 600, 1.0f), own_character_box(200, 400, 1.0f)}) {
        const StylistPlace free = stylist_place(1280, 720, 300, box, launcher_box(1280, 60, 32));
        EXPECT_FLOAT_EQ(free.y, (box.y0 + box.y1) * 0.5f - 150.0f) << box.x0;
    }
}

// =============================================================================================
// The windows with GL against a fake map server
// =============================================================================================

constexpr uint32_t NPC = 5001;
constexpr uint32_t CHAR_ID = 150001;
constexpr uint32_t OWN_ID = 2000001;
constexpr uint8_t SEX = 1;
constexpr uint16_t STYLE = 2;
constexpr uint16_t COLOUR = 3;

// A 4 x 4 sheet of one indexed frame using the given indices, with the palette.
std::vector<uint8_t> sheet(std::vector<uint8_t> indices, std::vector<uint8_t> palette)
{
    fixtures::SprFile spr;
    indices.resize(16, 0);
    spr.indexed.emplace_back(4, 4, indices);
    spr.palette = std::move(palette);
    return fixtures::write_spr(spr);
}

std::vector<uint8_t> one_action()
{
    fixtures::ActFile act;
    fixtures::ActFileAction a;
    a.frames.push_back({});
    a.frames.back().layers.push_back({});
    act.actions.push_back(a);
    return fixtures::write_act(act);
}

class StylistWindow : public ::testing::Test, protected npc_windows::Session {
  protected:
    void SetUp() override
    {
        REQUIRE_GL_CONTEXT(gl);
        // Body: two channels (three reds, two blues); head: one brown channel.
        const std::string body = player_body_path(0, SEX), head = player_head_path(STYLE, SEX);
        files[body + ".spr"] = sheet({1, 2, 3, 10, 11, 1, 2, 3}, fixtures::make_palette({{1, {200, 40, 40}},
                                                                                         {2, {210, 50, 50}},
                                                                                         {3, {220, 60, 60}},
                                                                                         {10, {40, 40, 200}},
                                                                                         {11, {50, 50, 210}}}));
        files[body + ".act"] = one_action();
        files[head + ".spr"] = sheet({1, 2, 1, 2}, fixtures::make_palette({{1, {120, 80, 40}}, {2, {130, 90, 50}}}));
        files[head + ".act"] = one_action();
        files[hair_palette_path(STYLE, SEX, COLOUR)] = fixtures::make_palette({{1, {20, 20, 120}}, {2, {30, 30, 130}}});
        reader = [this](const std::string& path) -> std::optional<std::vector<uint8_t>> {
            auto it = files.find(path);
            if (it == files.end())
                return std::nullopt;
            return it->second;
        };

        ASSERT_TRUE(connect()) << net.error_text();
        net.account_.sex = SEX;
        net.character_.char_id = CHAR_ID;
        net.character_.entity_id = OWN_ID;
        net.character_.hair_style = STYLE;
        net.character_.hair_color = COLOUR;
        net.character_.body_pal_set = true;
        net.character_.body_pal[0] = {1, 2, 3, 0};
        net.character_.body_pal[1] = {-2, 0, 4, 1};
        net.character_.body_pal[5] = {7, 7, 7, 7}; // no such channel: not sent back
        net.character_.hair_pal_set = true;
        net.character_.hair_pal[0] = {3, 0, -3, 0};
        CharEntry own;
        own.char_id = CHAR_ID;
        own.hair_style = STYLE;
        own.hair_color = COLOUR;
        net.char_select_.chars.push_back(own);
        Entity me;
        me.id = OWN_ID;
        net.world_.entities[OWN_ID] = me;

        frame.reader = &reader;
        frame.game_data_loaded = true;
        frame.own_sprites = &own_sprites;
    }
    void TearDown() override
    {
        if (ImGui::GetCurrentContext()) {
            release_player_sprite_set(own_sprites);
            release_cutin(ui.cutin);
        }
    }

    // The server's "#stylist" cut-in during a conversation.
    void open_stylist_request()
    {
        net.npc_.dialog = NpcDialog{};
        net.npc_.dialog.open = 1;
        net.npc_.dialog.npc_id = NPC;
        net.npc_.dialog.text = "Sit down, please.";
        net.npc_.dialog.wait_next = 1;
        net.npc_.dialog.cutin_image = "#stylist";
        net.npc_.dialog.cutin_type = 2;
        net.npc_.dialog.stylist_open = 1;
        draw(2);
    }
    ImVec2 stylist_button(bool right) { return bottom_button("###stylist_panel", right); }

    test_support::GlContext gl;
    std::map<std::string, std::vector<uint8_t>> files;
    AssetReader reader;
    PlayerSpriteSet own_sprites; // the own sprite set the stylist recolours
};

TEST_F(StylistWindow, ApplySendsStyleBothPalettesAndCloseAndKeepsTheNewLook)
{
    open_stylist_request();
    StylistState& s = ui.stylist;
    ASSERT_TRUE(s.stylist_open);
    EXPECT_EQ(net.npc_.dialog.stylist_open, 0) << "the request is taken";
    ASSERT_EQ(s.stylist_body_channels.size(), 2u);
    ASSERT_EQ(s.stylist_hair_channels.size(), 1u);
    EXPECT_EQ(s.stylist_body_channels[1].off_b, 4) << "the own body palette's offsets";
    EXPECT_EQ(s.stylist_hair_channels[0].off_r, 3) << "the own hair palette's offsets";
    EXPECT_EQ(window_named("###npc_box"), nullptr) << "no conversation while the stylist is up";
    EXPECT_EQ(ui.cutin.cutin_name, "") << "no cut-in while the stylist is up";
    EXPECT_EQ(own_sprites.head_loaded, 1);
    ASSERT_EQ(own_sprites.head_frames.size(), 1u);
    EXPECT_NE(own_sprites.head_frames[0].texture, 0u);
    EXPECT_EQ(s.stylist_built_color, COLOUR) << "the first frame rebuilt the own head as it is";

    click(stylist_button(false)); // Apply
    std::string want = "62 0B 02 00 00 00 60 0B 01 02 03 00 FE 00 04 01";
    for (int i = 0; i < 40; ++i)
        want += " 00";
    want += " 63 0B 03 00 FD 00";
    for (int i = 0; i < 44; ++i)
        want += " 00";
    want += " 46 01 89 13 00 00";
    EXPECT_EQ(sent(6 + 50 + 50 + 6), want);

    EXPECT_FALSE(s.stylist_open);
    EXPECT_EQ(net.npc_.dialog.open, 0);
    EXPECT_EQ(net.character_.hair_style, STYLE);
    EXPECT_EQ(net.character_.hair_color, 0);
    EXPECT_EQ(net.char_select_.chars[0].hair_color, 0);
    EXPECT_EQ(net.char_select_.chars[0].body_pal_set, 1);
    EXPECT_EQ(net.char_select_.chars[0].hair_pal[0], (Entity::BodyPalCh{3, 0, -3, 0}));
    EXPECT_EQ(net.char_select_.palette_updated_chars, std::vector<uint32_t>{CHAR_ID});
    EXPECT_EQ(net.world_.entities[OWN_ID].body_pal[1], (Entity::BodyPalCh{-2, 0, 4, 1}));
    EXPECT_EQ(net.world_.entities[OWN_ID].body_pal[5], Entity::BodyPalCh{});
    EXPECT_EQ(s.stylist_built_color, 0) << "the own head was rebuilt without the colour in the Apply frame";
    EXPECT_EQ(s.stylist_color, 0);
}

TEST_F(StylistWindow, CloseBoxRestoresTheOpeningLookAndOnlyCloses)
{
    open_stylist_request();
    StylistState& s = ui.stylist;
    ASSERT_TRUE(s.stylist_open);
    s.stylist_style = 7; // picked a style whose head is missing: the own head stays
    s.stylist_hair_channels[0].off_g = 5;
    s.stylist_hair_dirty = true;
    draw(2);
    EXPECT_EQ(s.stylist_built_style, 7);
    EXPECT_EQ(own_sprites.head_frames.size(), 1u) << "a missing head leaves the own head as it was";
    release_player_sprite_set(own_sprites); // so the rebuild below shows

    ImGuiWindow* w = window_named("###stylist_panel");
    ASSERT_NE(w, nullptr);
    const ImGuiStyle& st = ImGui::GetStyle();
    click(ImVec2(w->Pos.x + w->Size.x - st.FramePadding.x - ImGui::GetFontSize() * 0.5f,
                 w->Pos.y + st.FramePadding.y + ImGui::GetFontSize() * 0.5f));
    EXPECT_EQ(sent(6), "46 01 89 13 00 00") << "no look is sent";
    EXPECT_FALSE(s.stylist_open);
    EXPECT_EQ(s.stylist_style, STYLE);
    EXPECT_EQ(s.stylist_color, COLOUR);
    EXPECT_EQ(s.stylist_built_style, STYLE);
    EXPECT_EQ(s.stylist_built_color, COLOUR);
    EXPECT_EQ(s.stylist_hair_channels[0].off_g, 0) << "opening channels back";
    EXPECT_EQ(own_sprites.head_loaded, 1) << "the own head was rebuilt in that frame";
    ASSERT_EQ(own_sprites.head_frames.size(), 1u);
    EXPECT_NE(own_sprites.head_frames[0].texture, 0u);
    EXPECT_EQ(net.character_.hair_color, COLOUR) << "the own look is unchanged";
}

// At both sizes the stylist opens beside the own character (not over it), whole on the
// display, and the player can drag it away and it stays there; opened on a character of hair
// style 0 its slider stands at the first style, which looks the same, with nothing to reset.
TEST_F(StylistWindow, OpensBesideTheCharacterAndCanBeDragged)
{
    ImGui::GetIO().ConfigWindowsMoveFromTitleBarOnly = true;
    net.character_.hair_style = 0;
    for (const ImVec2 display : {ImVec2(1280, 720), ImVec2(800, 600)}) {
        ImGui::GetIO().DisplaySize = display;
        frame.env.width = display.x;
        frame.env.height = display.y;
        frame.own_box = own_character_box(display.x * 0.5f, display.y * 0.4f, display.y / 670.0f);
        frame.launcher = launcher_box(display.x, 0.6f * display.x, 32);
        open_stylist_request();
        draw(2);
        StylistState& s = ui.stylist;
        ASSERT_TRUE(s.stylist_open);
        EXPECT_EQ(s.stylist_style, 1);
        EXPECT_FALSE(stylist_look_changed(s));
        ImGuiWindow* w = window_named("###stylist_panel");
        ASSERT_NE(w, nullptr);
        const CharacterBox& b = frame.own_box;
        const bool over =
            w->Pos.x < b.x1 && b.x0 < w->Pos.x + w->Size.x && w->Pos.y < b.y1 && b.y0 < w->Pos.y + w->Size.y;
        EXPECT_FALSE(over) << display.x << ": the window at (" << w->Pos.x << ", " << w->Pos.y << ") " << w->Size.x
                           << " x " << w->Size.y << ", the character " << b.x0 << ".." << b.x1;
        EXPECT_TRUE(w->Pos.x >= 0 && w->Pos.y >= 0 && w->Pos.x + w->Size.x <= display.x &&
                    w->Pos.y + w->Size.y <= display.y)
            << display.x << ": at (" << w->Pos.x << ", " << w->Pos.y << ") " << w->Size.x << " x " << w->Size.y;
        // Below the launcher, from its first opening on, when its height was not known yet.
        EXPECT_GE(w->Pos.y, frame.launcher.y1) << display.x << ": over the launcher";

        // The title bar dragged 150 px left and 60 up: the window goes there and stays.
        const ImVec2 before = w->Pos;
        const ImVec2 grip(w->Pos.x + 60, w->Pos.y + 8);
        gui.drag(grip, ImVec2(grip.x - 150, grip.y - 60), 5, [&] { run_npc_screens(ui, net, frame); });
        draw(3);
        w = window_named("###stylist_panel");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Pos.x, std::max(before.x - 150, 0.0f)) << display.x;
        EXPECT_EQ(w->Pos.y, std::max(before.y - 60, 0.0f)) << display.x;

        click(stylist_button(true)); // Cancel
        sent(6);
        ASSERT_FALSE(s.stylist_open);
        draw(2);
    }
}

TEST_F(StylistWindow, DraggedCutinOpensWhereItWasLeft)
{
    fixtures::BmpFile bmp;
    bmp.width = 32;
    bmp.height = 32;
    bmp.pixels.assign(32 * 32 * 3, 200);
    const std::string illust = "data\\texture\\\xC0\xAF\xC0\xFA\xC0\xCE\xC5\xCD\xC6\xE4\xC0\xCC\xBD\xBA\\illust\\";
    files[illust + "face.bmp"] = fixtures::write_bmp(bmp);

    net.npc_.dialog.open = 1;
    net.npc_.dialog.npc_id = NPC;
    net.npc_.dialog.cutin_image = "face";
    net.npc_.dialog.cutin_type = 3;
    draw(2);
    ASSERT_NE(ui.cutin.cutin_tex, 0u);
    ImGuiWindow* w = window_named("##cutin");
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(w->Pos.x, 640 - 16, 1.0f);
    EXPECT_NEAR(w->Pos.y, 720 * 0.33f - 16, 1.0f);

    const ImVec2 from(w->Pos.x + 16, w->Pos.y + 16);
    gui.drag(from, ImVec2(from.x + 100, from.y + 50), 5, [&] { run_npc_screens(ui, net, frame); });
    draw();
    EXPECT_NEAR(ui.cutin.drag_pos[0], 640 - 16 + 100, 1.0f);
    EXPECT_NEAR(ui.cutin.drag_pos[1], 720 * 0.33f - 16 + 50, 1.0f);

    // The picture goes, then another draggable one comes: it opens where the first was left.
    net.npc_.dialog.cutin_image = "";
    net.npc_.dialog.cutin_type = 255;
    draw(2);
    EXPECT_EQ(ui.cutin.cutin_tex, 0u);
    EXPECT_EQ(window_named("##cutin"), nullptr);
    net.npc_.dialog.cutin_image = "face";
    net.npc_.dialog.cutin_type = 3;
    draw(2);
    w = window_named("##cutin");
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(w->Pos.x, 640 - 16 + 100, 1.0f);
    EXPECT_NEAR(w->Pos.y, 720 * 0.33f - 16 + 50, 1.0f);

    // A bottom-right picture stands in the corner and cannot be moved.
    net.npc_.dialog.cutin_type = 2;
    draw(2);
    w = window_named("##cutin");
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(w->Pos.x, 1280 - 32, 1.0f);
    EXPECT_NEAR(w->Pos.y, 720 - 32, 1.0f);
}

} // namespace
