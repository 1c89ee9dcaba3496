// The in-game interface driven through the GUI harness with a network client in game against
// a fake map server: a skill dragged onto the skill bar lands in the hotbar file, an item let
// go over no window opens the drop dialog and is dropped, a chat line with a complete command
// is sent, and the settings panel's Apply and Cancel reach the window, the file, the audio players,
// the shadow map and the preview, without undoing what changed elsewhere while it was open;
// the game menu shows the login screen's logo and its Quit to Desktop says so in the log; the
// emote wheel lies over every window and opens with no category out.
#include "app/game.h"
#include "app/hud/chat_panel.h"
#include "app/hud/settings_apply.h"
#include "app/hud/window_hosting.h"
#include "app/in_game_windows.h"
#include "app/input.h"
#include "app/phases.h"
#include "app/world/environment.h"
#include "audio/audio_test_util.h"
#include "data/item_icons.h"
#include "platform/time.h"
#include "render/shadow_map.h"
#include "services/api_client.h"
#include "services/http.h"
#include "support/drawn_text.h"
#include "support/gl_context.h"
#include "support/gui_harness.h"
#include "support/http_server.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/emote_wheel.h"
#include "ui/item_detail.h"
#include "ui/ui_style.h"
#include "ui/windows/shop_rules.h"
#include "ui/windows/window_test_util.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>

namespace {

class HudGui : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(app_test::in_game_for_windows(g, server, dir.path())) << g.net->error_text();
        ImGuiIO& io = ImGui::GetIO();
        io.ConfigWindowsMoveFromTitleBarOnly = true; // a missed drag must not move a window
        io.MouseDoubleClickTime = 0.0f;              // nor count as a double click
    }
    void TearDown() override
    {
        // Nothing of SDL's video outlives a test: a later test in the same process would be
        // handed it, on whatever driver it got, in place of the X11 one it starts.
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the test left SDL's video running";
    }

    // The interface of one in-game frame, as frame.cpp orders it.
    void draw()
    {
        draw_in_game_interface(g);
        draw_in_game_late(g);
        run_settings_panel(g);
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            gui.frame([&] { draw(); });
    }
    ImRect window_rect(const char* name)
    {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w ? w->Rect() : ImRect();
    }
    // Drags from points down a column of a window until done() holds.
    bool drag_from_column(const char* window, float dx, ImVec2 to, const std::function<bool()>& done)
    {
        for (float dy = 24; dy < 260 && !done(); dy += 5) {
            const ImRect r = window_rect(window);
            gui.drag(ImVec2(r.Min.x + dx, r.Min.y + dy), to, 4, [&] { draw(); });
        }
        return done();
    }
    // Clicks down a column of a window from its bottom edge until done() holds.
    bool click_up_column(const char* window, float fx, const std::function<bool()>& done)
    {
        for (float dy = 4; dy < 80 && !done(); dy += 3) {
            const ImRect r = window_rect(window);
            gui.mouse_move(r.Min.x + r.GetWidth() * fx, r.Max.y - dy);
            frames(1);
            gui.mouse_down(0);
            frames(1);
            gui.mouse_up(0);
            frames(1);
        }
        return done();
    }
    // Heal learned at level 3, the skill window open.
    void learn_heal_and_open_skills()
    {
        SkillEntry heal;
        heal.skill_id = 28;
        heal.level = 3;
        std::snprintf(heal.name, sizeof heal.name, "%s", "AL_HEAL");
        g.net->skills_.list = {heal};
        g.windows.skills.open = true;
    }
    std::vector<uint8_t> received(size_t n)
    {
        test_support::pump_until([] {}, [&] { return server.received(0).size() >= n; });
        return server.received(0);
    }

    test_support::TempDir dir;
    test_support::GuiHarness gui;
    test_support::FakeGameServer server;
    Game g;
};

TEST_F(HudGui, SkillDraggedOntoTheBarIsSavedAndRightClickClearsIt)
{
    learn_heal_and_open_skills();
    g.settings.visible_skill_bars = 1;
    frames(3);
    // Bar 0, slot 2: the bar is 328 x 67 above the bottom edge, centred; content at (10, 10).
    const ImRect bar = window_rect("##skillbar");
    ASSERT_FLOAT_EQ(bar.GetHeight(), 67);
    const ImVec2 slot2(bar.Min.x + 10 + 62 + 14, bar.Min.y + 10 + 6 + 14);
    ASSERT_TRUE(drag_from_column("Skills##skill_win", 20, slot2, [&] { return g.settings.skill_slot[0][2] != 0; }));
    EXPECT_EQ(g.settings.skill_slot[0][2], 28);
    EXPECT_EQ(g.settings.skill_slot_kind[0][2], 1);
    AppSettings read;
    hotbar_load(read, 42, dir.path());
    EXPECT_EQ(read.skill_slot[0][2], 28);
    EXPECT_EQ(read.skill_slot_kind[0][2], 1);

    // A right click on the slot clears it and writes the file again.
    gui.mouse_move(slot2.x, slot2.y);
    frames(1);
    gui.mouse_down(1);
    frames(1);
    gui.mouse_up(1);
    frames(1);
    EXPECT_EQ(g.settings.skill_slot[0][2], 0);
    hotbar_load(read, 42, dir.path());
    EXPECT_EQ(read.skill_slot[0][2], 0);
    EXPECT_EQ(read.skill_slot_kind[0][2], 0);
}

// The skill window holds a skill back until the after-cast delay the server last reported has
// run out, whatever the own cast is doing.
TEST_F(HudGui, SkillWindowWaitsOutTheAfterCastDelay)
{
    learn_heal_and_open_skills();
    struct Case {
        const char* what;
        uint32_t delay_started_at, delay_ms, own_cast_end_ms;
        bool held; // the button shows the seconds left in place of "Cast"
    };
    const Case cases[] = {
        {"no delay reported yet, a cast running", 0, 0, 25000, false},
        {"1.5 s of a 2 s delay left", 18500, 2000, 0, true},
        {"a delay that ran out", 15000, 2000, 0, false},
    };
    for (const Case& c : cases) {
        g.net->skills_.delay_started_at = c.delay_started_at;
        g.net->skills_.delay_ms = c.delay_ms;
        g.walking.frame.own_cast_end_ms = c.own_cast_end_ms;
        g.frame.frame_ticks = 19000;
        frames(2);
        const std::vector<test_support::DrawnText> texts = test_support::drawn_texts();
        // "Cast" heads the column and labels the button of a skill that can be cast.
        EXPECT_EQ(test_support::find_all_drawn(texts, "Cast").size(), c.held ? 1u : 2u)
            << c.what << "\n"
            << test_support::drawn_lines(texts);
        EXPECT_EQ(test_support::find_drawn(texts, "2s"), c.held) << c.what;
    }
}

TEST_F(HudGui, BarButtonsShowMoreOrFewerBarsWithinOneToFive)
{
    g.settings.visible_skill_bars = 1;
    frames(2);
    const auto click = [&](float x, float y) {
        gui.mouse_move(x, y);
        frames(1);
        gui.mouse_down(0);
        frames(1);
        gui.mouse_up(0);
        frames(1);
    };
    // With one bar the content starts at (bar x + 10, bar y + 10) and is 47 high: "+" at
    // (286, 0) and "-" at (286, 25) from there, 22 x 22 each.
    const ImRect bar = window_rect("##skillbar");
    click(bar.Min.x + 10 + 297, bar.Min.y + 10 + 36);
    EXPECT_EQ(g.settings.visible_skill_bars, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.ini")) << "nothing changed, nothing saved";
    click(bar.Min.x + 10 + 297, bar.Min.y + 10 + 11);
    EXPECT_EQ(g.settings.visible_skill_bars, 2);
    EXPECT_EQ(settings_load(dir / "settings.ini").visible_skill_bars, 2);
    frames(1);
    EXPECT_FLOAT_EQ(window_rect("##skillbar").GetHeight(), 47 * 2 - 6 + 20);
}

TEST_F(HudGui, ItemLetGoOverNoWindowOpensTheDropDialogAndDropsIt)
{
    g.net->inventory_.items = {window_test::item({3, 501, 0, 5})};
    g.windows.inventory.open = true;
    frames(3);
    const ImVec2 nowhere(420, 320); // over no window
    ASSERT_TRUE(drag_from_column("Inventory", 120, nowhere, [&] { return g.windows.inventory.drop_pending; }));
    EXPECT_EQ(g.windows.inventory.drop_index, 3);
    EXPECT_EQ(g.windows.inventory.drop_max, 5);
    EXPECT_EQ(g.windows.inventory.drop_amount, 1);
    EXPECT_STREQ(g.windows.inventory.drop_name, "Red Potion");
    frames(2); // the dialog opens
    gui.key_down(imgui_compat::Key::Enter);
    frames(1);
    gui.key_up(imgui_compat::Key::Enter);
    frames(1);
    window_test::expect_repeats(received(6), {0x37, 0x04, 0x03, 0x00, 0x01, 0x00});
}

TEST_F(HudGui, EnterSendsACompleteCommandAndCompletesAStart)
{
    g.frame.chat_closed = 0;
    g.frame.chat_focus_request = 1;
    // "/lo" is the start of "/love": Enter completes it and sends nothing.
    for (int i = 0; i < 10 && !ImGui::GetIO().WantTextInput; ++i)
        frames(1); // the focus request takes the keyboard within a few frames
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    ImGui::GetIO().AddInputCharactersUTF8("/lo");
    frames(2);
    gui.key_down(imgui_compat::Key::Enter);
    frames(1);
    gui.key_up(imgui_compat::Key::Enter);
    frames(2);
    EXPECT_STREQ(g.hud.chat.input, "/love");
    EXPECT_TRUE(server.received(0).empty());
    // The whole command is sent with Enter, not completed again.
    gui.key_down(imgui_compat::Key::Enter);
    frames(1);
    gui.key_up(imgui_compat::Key::Enter);
    frames(1);
    EXPECT_EQ(received(3), (std::vector<uint8_t>{0xBF, 0x00, 64}));
    EXPECT_STREQ(g.hud.chat.input, "");
    ASSERT_FALSE(g.hud.chat.history.empty());
    EXPECT_EQ(g.hud.chat.history.front(), "/love");

    // An Enter pressed and released within one frame, through the event loop's queue, sends
    // too (and once).
    frames(1);
    for (int i = 0; i < 10 && !ImGui::GetIO().WantTextInput; ++i)
        frames(1);
    ImGui::GetIO().AddInputCharactersUTF8("/ok");
    frames(1);
    InputQueue queue;
    const InputQueue::Dispatch to_gui = [](const SDL_Event& e) {
        imgui_compat::add_key_event(static_cast<imgui_compat::Key>(e.key.keysym.scancode), e.type == SDL_KEYDOWN);
    };
    SDL_Event tap[2] = {};
    tap[0].type = SDL_KEYDOWN;
    tap[1].type = SDL_KEYUP;
    tap[0].key.keysym.scancode = tap[1].key.keysym.scancode = SDL_SCANCODE_RETURN;
    for (const SDL_Event& e : tap)
        queue.push(e);
    for (int i = 0; i < 3; ++i) {
        queue.run_frame(to_gui);
        frames(1);
    }
    EXPECT_EQ(received(6), (std::vector<uint8_t>{0xBF, 0x00, 64, 0xBF, 0x00, 24}));
    EXPECT_STREQ(g.hud.chat.input, "");
}

// The channel list by the chat line opens with "Normal" in sight, whichever channel is current
// and however many named channels the chat window knows.
TEST_F(HudGui, TheChannelListOpensWithNormalInSight)
{
    struct Case {
        const char* what;
        int32_t channel;
        const char* named;
        int known; // named channels the chat window knows
    };
    const Case cases[] = {
        {"Whisper, no named channels", CH_WHISPER, "", 0},
        {"Guild, a few named channels", CH_GUILD, "", 3},
        {"the last of many named channels", CH_NAMED, "#ch11", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g.hud.chat_window.known_channels.clear();
        for (int i = 0; i < c.known; ++i)
            g.hud.chat_window.known_channels.insert("#ch" + std::to_string(i));
        g.hud.chat.channel = c.channel;
        g.hud.chat.named_channel = c.named;
        frames(2);
        ImGuiWindow* chat = ImGui::FindWindowByName("##chat");
        ASSERT_NE(chat, nullptr);
        ImVec2 at;
        ASSERT_TRUE(gui.locate(
            chat->GetIDNoKeepAlive("##chat_ch"), chat->Pos,
            ImVec2(chat->Pos.x + chat->Size.x, chat->Pos.y + chat->Size.y), 4, [&] { draw(); }, &at));
        gui.click(at, [&] { draw(); });
        frames(3);
        const ImGuiWindow* list = nullptr;
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && std::strncmp(w->Name, "##Combo_", 8) == 0)
                list = w;
        ASSERT_NE(list, nullptr) << "the list did not open";
        EXPECT_EQ(list->Scroll.y, 0.0f) << "Normal, the first row, is scrolled out of sight";
        // Closed again by a click on the world.
        gui.click(ImVec2(700, 200), [&] { draw(); });
        frames(2);
    }
}

// The chat line left open after a sent line, as players leave it, holding the keyboard: a
// window lying over the chat panel's place keeps its clicks (the shop's "Purchase" buys), and
// a dialog a click opens stays and works (storage's "To Inv" on a stack: the amount dialog's
// "All" takes the whole stack).
TEST_F(HudGui, WithTheChatLineOpenWindowsOverThePanelAndDialogsKeepTheirClicks)
{
    g.frame.chat_closed = 0;
    g.frame.chat_focus_request = 1;
    for (int i = 0; i < 10 && !ImGui::GetIO().WantTextInput; ++i)
        frames(1);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the chat line holds the keyboard";
    const auto window_named = [](const char* part) {
        for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && !w->ParentWindow && std::strstr(w->Name, part))
                return w->Rect();
        return ImRect();
    };

    // The shop, where the player put it before: its foot, with "Purchase", lies over the chat
    // panel at 1280 x 720.
    g.hud_layout.parse("hud_12=370.0,108.0\n");
    g.net->status_.zeny = 10000;
    g.net->shop_.open = true;
    g.net->shop_.npc_id = 77;
    g.net->shop_.buy_ready = true;
    g.net->shop_.buy_list = {{501, 50, 40, 0}};
    frames(3);
    ASSERT_TRUE(shop_rules::buy_cart_add(g.windows.shop.session(), 501, 2, 40));
    frames(1);
    const window_test::TabButton purchase = window_test::tab_button("Buy", "Purchase");
    ASSERT_NE(purchase.id, 0u);
    const ImRect shop = window_named("Shop");
    ImVec2 at;
    ASSERT_TRUE(gui.locate(
        purchase.id, shop.Min, shop.Max, 8, [&] { draw(); }, &at));
    ASSERT_TRUE(window_rect("##chat").Contains(at)) << "Purchase at " << at.x << "," << at.y;
    gui.click(at, [&] { draw(); });
    const std::vector<uint8_t> purchase_sent = {0xC8, 0x00, 8, 0, 2, 0, 0xF5, 0x01};
    EXPECT_EQ(received(purchase_sent.size()), purchase_sent) << window_test::hex(received(purchase_sent.size()));
    g.net->shop_.open = false;
    frames(2);

    // The storage with a stack of 30: its row's "To Inv", in the window's last column.
    g.net->storage_.open = true;
    g.net->storage_.count = 1;
    g.net->storage_.limit = 600;
    g.net->storage_.items = {window_test::item({2, 909, 3, 30})};
    frames(3);
    const ImRect storage = window_named("Storage");
    ASSERT_GT(storage.GetWidth(), 0.0f);
    for (float dy = 100; dy < 240 && g.windows.storage.xfer_index() != 2; dy += 4)
        for (float dx = 100; dx >= 30 && g.windows.storage.xfer_index() != 2; dx -= 14)
            gui.click(ImVec2(storage.Max.x - dx, storage.Min.y + dy), [&] { draw(); });
    ASSERT_EQ(g.windows.storage.xfer_index(), 2) << "no \"To Inv\" found";
    frames(3);
    const ImGuiWindow* dialog = ImGui::GetTopMostPopupModal();
    ASSERT_NE(dialog, nullptr) << "the amount dialog closed itself";
    EXPECT_NE(std::strstr(dialog->Name, "Transfer"), nullptr) << dialog->Name;
    const ImGuiID all = ImHashStr("All", 0, dialog->ID);
    const ImRect box = dialog->Rect();
    ASSERT_TRUE(gui.locate(
        all, box.Min, box.Max, 6, [&] { draw(); }, &at));
    gui.click(at, [&] { draw(); });
    const std::vector<uint8_t> take = {0x64, 0x03, 2, 0, 30, 0, 0, 0};
    const std::vector<uint8_t> got = received(purchase_sent.size() + take.size());
    ASSERT_EQ(got.size(), purchase_sent.size() + take.size()) << window_test::hex(got);
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + static_cast<std::ptrdiff_t>(purchase_sent.size()), got.end()), take)
        << window_test::hex(got);
}

TEST_F(HudGui, ApplyChangesTheWindowModeAndWritesTheSettings)
{
    bool skip = false;
    const std::string why = test_support::probe_display(skip);
    if (skip)
        GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
    test_support::LeakCheckPause leaks;
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // The window and the video this test starts end with it.
    struct Started {
        Game& g;
        ~Started()
        {
            if (g.renderer.window)
                SDL_DestroyWindow(std::exchange(g.renderer.window, nullptr));
            SDL_Quit();
        }
    } started{g};
    g.renderer.window = SDL_CreateWindow("hud apply", 0, 0, 1280, 720, SDL_WINDOW_HIDDEN);
    ASSERT_NE(g.renderer.window, nullptr) << SDL_GetError();

    g.settings.window_mode = 1; // maximized
    open_settings_panel(g);
    g.hud.settings_panel.working.window_mode = 0;
    g.hud.settings_panel.working.res_index = 0;
    g.hud.settings_panel.working.ui_theme = 1;
    frames(3);
    ASSERT_TRUE(click_up_column("Settings", 0.25f, [&] { return !g.hud.settings_panel.open; }));
    EXPECT_EQ(g.settings.window_mode, 0);
    int w = 0, h = 0;
    SDL_GetWindowSize(g.renderer.window, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    const AppSettings saved = settings_load(dir / "settings.ini");
    EXPECT_EQ(saved.window_mode, 0);
    EXPECT_EQ(saved.res_index, 0);
    EXPECT_EQ(saved.ui_theme, 1);
    ui_style::apply(0);
}

TEST_F(HudGui, CancelRestoresThePreview)
{
    g.settings.dungeon_darkness = 0.5f;
    g.settings.night_darkness = 1.0f;
    open_settings_panel(g);
    g.hud.settings_panel.working.dungeon_darkness = 0.9f;
    g.hud.settings_panel.working.night_darkness = 0.2f;
    frames(3);
    EXPECT_FLOAT_EQ(g.settings.dungeon_darkness, 0.9f); // previewed live
    EXPECT_FLOAT_EQ(g.settings.night_darkness, 0.2f);
    ASSERT_TRUE(click_up_column("Settings", 0.75f, [&] { return !g.hud.settings_panel.open; }));
    EXPECT_FLOAT_EQ(g.settings.dungeon_darkness, 0.5f);
    EXPECT_FLOAT_EQ(g.settings.night_darkness, 1.0f);
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.ini"));

    // Escape closes it the same way.
    open_settings_panel(g);
    g.hud.settings_panel.working.dungeon_darkness = 0.7f;
    frames(1);
    EXPECT_FLOAT_EQ(g.settings.dungeon_darkness, 0.7f);
    cancel_settings_panel(g);
    EXPECT_FALSE(g.hud.settings_panel.open);
    EXPECT_FLOAT_EQ(g.settings.dungeon_darkness, 0.5f);
}

TEST_F(HudGui, ApplyKeepsWhatChangedElsewhereWhileThePanelWasOpen)
{
    open_settings_panel(g);
    SettingsPanel& p = g.hud.settings_panel;
    p.working.gamma = 1.7f;
    p.working.binds[KA_INVENTORY] = {SDLK_p, 0};
    p.working.visible_skill_bars = 4;
    frames(3);
    // Meanwhile: a skill dropped on the bar, an item locked, the chat font changed, a bar
    // added with "+" (the panel changed that one too: its value wins).
    g.settings.skill_slot[0][3] = 28;
    g.settings.skill_slot_kind[0][3] = 1;
    g.settings.locked_items.insert(501);
    g.settings.chat_font_scale = 1.5f;
    g.settings.visible_skill_bars = 2;
    ASSERT_TRUE(click_up_column("Settings", 0.25f, [&] { return !p.open; }));

    EXPECT_FLOAT_EQ(g.settings.gamma, 1.7f);
    EXPECT_EQ(g.settings.binds[KA_INVENTORY].key, SDLK_p);
    EXPECT_EQ(g.settings.visible_skill_bars, 4);
    EXPECT_EQ(g.settings.skill_slot[0][3], 28);
    EXPECT_EQ(g.settings.skill_slot_kind[0][3], 1);
    EXPECT_EQ(g.settings.locked_items, (std::set<uint16_t>{501}));
    EXPECT_FLOAT_EQ(g.settings.chat_font_scale, 1.5f);
    const AppSettings saved = settings_load(dir / "settings.ini");
    EXPECT_FLOAT_EQ(saved.gamma, 1.7f);
    EXPECT_EQ(saved.binds[KA_INVENTORY].key, SDLK_p);
    EXPECT_EQ(saved.locked_items, (std::set<uint16_t>{501}));
    EXPECT_FLOAT_EQ(saved.chat_font_scale, 1.5f);
}

TEST_F(HudGui, ThePanelsSoundSettingsReachTheAudioPlayers)
{
    test_support::write_wav(dir / "music.wav", test_support::sine(300, 1.0, 0.5f, RATE), 1, RATE);
    test_support::write_wav(dir / "wind.wav", test_support::sine(1000, 1.0, 0.5f, RATE), 1, RATE);
    ASSERT_TRUE(g.bgm.init(loopback_config()));
    ASSERT_TRUE(g.sfx.init(loopback_config()));
    g.settings.bgm_volume = 1.0f;
    g.settings.sfx_volume = 1.0f;
    g.bgm.add_search_path(dir.path().string());
    g.bgm.play("music.wav", 0.0f);
    g.bgm.update(1.0f);
    g.sfx.set_ambient((dir / "wind.wav").string(), 1.0f);
    // The levels of the music's and the effects' tones in the next 100 ms of each engine.
    const auto music = [&] { return amplitude_at(channel(render_streams(*g.bgm.engine(), 0.1), 0), 300); };
    const auto effects = [&] { return amplitude_at(channel(render(*g.sfx.engine(), 0.1), 0), 1000); };
    ASSERT_TRUE(wait_for([&] { return music() > 0.45; })); // the stream fills on its worker
    const double music_full = music(), effects_full = effects();
    ASSERT_GT(effects_full, 0.45);

    // The preview follows the sliders and the mute box.
    open_settings_panel(g);
    SettingsPanel& p = g.hud.settings_panel;
    p.working.bgm_volume = 0.5f;
    p.working.sfx_volume = 0.25f;
    frames(1);
    EXPECT_NEAR(music() / music_full, 0.5, 0.05);
    EXPECT_NEAR(effects() / effects_full, 0.25, 0.03);
    p.working.sfx_muted = 1;
    frames(1);
    EXPECT_LT(effects(), 0.01 * effects_full);
    // Cancel: the live volumes again.
    cancel_settings_panel(g);
    EXPECT_NEAR(music() / music_full, 1.0, 0.05);
    EXPECT_NEAR(effects() / effects_full, 1.0, 0.05);

    // Apply: the volume stays; echo, pitch, muffling and lo-fi reach the players.
    open_settings_panel(g);
    p.working.sfx_volume = 0.25f;
    p.working.reverb_enabled = 0;
    p.working.reverb_strength = 0.5f;
    p.working.sfx_pitch_rand = 0;
    p.working.sfx_distance_lpf = 0;
    frames(3);
    ASSERT_TRUE(click_up_column("Settings", 0.25f, [&] { return !p.open; }));
    frames(1);
    EXPECT_NEAR(effects() / effects_full, 0.25, 0.03);
    EXPECT_FALSE(g.sfx.echo_enabled);
    EXPECT_FLOAT_EQ(g.sfx.echo_gain, 0.5f);
    EXPECT_FALSE(g.sfx.pitch_variation);
    EXPECT_FALSE(g.sfx.distance_muffle);
    open_settings_panel(g);
    p.working.lofi_audio = 1;
    frames(1);
    EXPECT_TRUE(g.sfx.lofi()); // previewed
    EXPECT_TRUE(g.bgm.lofi());
    ASSERT_TRUE(click_up_column("Settings", 0.25f, [&] { return !p.open; }));
    EXPECT_TRUE(g.sfx.lofi());
    EXPECT_TRUE(g.bgm.lofi());
    EXPECT_EQ(g.settings.lofi_audio, 1);
}

TEST_F(HudGui, AShadowQualityChangeRebuildsTheMapsShadowMap)
{
    test_support::GlContext gl;
    bool skip = false;
    const std::string why = gl.create(skip);
    if (skip)
        GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
    g.map.map_ready = 1;
    g.settings.shadow_quality = 4;
    g.world.shadow_map.init(SHADOW_SIZES[4]);
    struct Step {
        int32_t quality;
        int32_t size; // the map's size afterwards; 0: no map
    };
    for (const Step& s : {Step{1, 512}, Step{3, 2048}, Step{0, 0}, Step{2, 1024}}) {
        SCOPED_TRACE(s.quality);
        open_settings_panel(g);
        g.hud.settings_panel.working.shadow_quality = s.quality;
        frames(3);
        ASSERT_TRUE(click_up_column("Settings", 0.25f, [&] { return !g.hud.settings_panel.open; }));
        if (s.size == 0) {
            EXPECT_EQ(g.world.shadow_map.fbo, 0u);
            EXPECT_EQ(g.world.shadow_map.depth_tex, 0u);
        } else {
            EXPECT_NE(g.world.shadow_map.fbo, 0u);
            EXPECT_EQ(g.world.shadow_map.size, s.size);
        }
    }
    g.world.shadow_map.shutdown();
    g.map.map_ready = 0;
}

TEST_F(HudGui, TheItemDetailJudgesTheRequiredLevelByThePlayersOwnLevel)
{
    http::global_init();
    ui_style::reset_item_cache();
    test_support::HttpServer web([](const test_support::HttpRequest&) {
        return test_support::HttpResponse::text(200, R"({"item":{"name":"Old Blade","equip_level_min":50}})",
                                                "application/json");
    });
    const std::string base_before = api::base_url();
    api::set_base_url(web.base_url());
    ui_style::open_item_detail(1301, nullptr);
    const uint64_t start = platform::steady_ms();
    while (ui_style::item_cache_state(1301) == 1 && platform::steady_ms() - start < 30000) {
        ui_style::poll_item_cache();
        platform::sleep_ms(2);
    }
    ASSERT_EQ(ui_style::item_cache_state(1301), 2);

    // Vertices of one in-game frame in the "too high" red; the frame hands the interface the
    // player's status at its start.
    const ImU32 red = ImGui::ColorConvertFloat4ToU32(ui_style::COL_RED);
    const auto red_vertices = [&](uint16_t level) {
        g.net->status_.base_level = level;
        gui.frame([&] {
            hand_player_stats_to_ui(g);
            draw();
        });
        int n = 0;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; data && i < data->CmdListsCount; ++i)
            for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
                n += v.col == red ? 1 : 0;
        return n;
    };
    red_vertices(10); // the window sizes itself
    const int too_low = red_vertices(10);
    const int high_enough = red_vertices(60);
    EXPECT_GT(too_low, high_enough) << "\"Required Level\" 50 is red for a level 10 player only";

    g.net.reset();
    hand_player_stats_to_ui(g);
    EXPECT_EQ(ui_style::player_stats(), nullptr) << "no stale status without a client";
    ui_style::reset_item_cache();
    api::set_base_url(base_before);
}

// The game menu hangs the login screen's title logo above itself: the menu moves down by half
// the logo's height and more, and the logo is drawn with its glow.
TEST_F(HudGui, TheGameMenuShowsTheLoginScreensLogoAboveItself)
{
    struct NotAGlTexture {
        LoginBg& bg;
        ~NotAGlTexture() { bg.logo_tex = 0; } // nothing for the login background to delete
    } forget{g.login_bg};
    g.login_bg.logo_tex = 4242;
    g.login_bg.logo_aspect = 3.5f;
    toggle_game_menu(g);
    frames(3);
    const ImGuiWindow* menu = ImGui::FindWindowByName("Menu##esc_modal");
    ASSERT_TRUE(menu && menu->Active);
    EXPECT_NEAR(menu->Pos.y + menu->Size.y * 0.5f, 360.0f + (350.0f / 3.5f + 10.0f) * 0.5f, 1.0f);
    int logo_draws = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; i < data->CmdListsCount; ++i)
        for (const ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer)
            logo_draws += !cmd.UserCallback && cmd.TextureId == imgui_compat::texture_id(4242) ? 1 : 0;
    EXPECT_GE(logo_draws, 1) << "the logo and its glow are drawn";
}

// The buff strip lies under every window: under a minimap the player moved over it and under the
// Inventory put where its close button lies over the strip, whatever the order they came in;
// a click on that close button closes the Inventory.
TEST_F(HudGui, TheBuffStripLiesUnderTheWindowsOverIt)
{
    struct NotAGlTexture {
        MapState& map;
        ~NotAGlTexture() { map.minimap_texture = 0; } // nothing for the map to delete
    } forget{g.map};
    g.map.map_ready = 1;
    g.map.minimap_texture = 4243;
    g.map.minimap_w = g.map.minimap_h = 10;
    g.map.altitude.width = g.map.altitude.height = 10;
    g.map.altitude.cells.resize(100);
    g.hud_layout.slot(HudLayout::MINIMAP).x = 1280 - 8 - 216; // dragged down over the strip's place
    g.hud_layout.slot(HudLayout::MINIMAP).y = 200;
    g.windows.inventory.open = true;
    frames(2); // the windows first, then a status arrives
    const ImRect inventory = window_rect("Inventory");
    ASSERT_GT(inventory.GetArea(), 0);
    // The Inventory's top-right corner by the strip's icon (as high as the Inventory leaves it).
    HudLayout::Slot& slot = g.hud_layout.slot(HudLayout::INVENTORY);
    slot.x = 1280 - 10 - inventory.GetWidth();
    slot.y = 276;
    slot.force_position = 1;
    g.net->world_.entities[2000001].statuses.push_back(StatusIcon{36, 60000, 60000, SDL_GetTicks(), 0});
    frames(2);
    const ImRect minimap = window_rect("##minimap"), strip = window_rect("##buffstrip");
    const ImGuiWindow* inv = ImGui::FindWindowByName("Inventory");
    ASSERT_TRUE(minimap.GetArea() > 0 && strip.GetArea() > 0 && inv);
    const ImRect title = inv->TitleBarRect();
    const ImVec2 close(title.Max.x - 12, title.Max.y - 3); // the close button's lower part
    EXPECT_TRUE(minimap.Overlaps(strip)) << "the places overlap";
    EXPECT_TRUE(strip.Contains(close)) << "the Inventory's close button lies over the strip";
    const ImVector<ImGuiWindow*>& order = GImGui->Windows; // back to front
    int minimap_at = -1, strip_at = -1, inventory_at = -1;
    for (int i = 0; i < order.Size; ++i) {
        minimap_at = std::strcmp(order[i]->Name, "##minimap") == 0 ? i : minimap_at;
        strip_at = std::strcmp(order[i]->Name, "##buffstrip") == 0 ? i : strip_at;
        inventory_at = std::strcmp(order[i]->Name, "Inventory") == 0 ? i : inventory_at;
    }
    EXPECT_LT(strip_at, minimap_at) << "the strip is drawn under the minimap";
    EXPECT_LT(strip_at, inventory_at) << "the strip is drawn under the Inventory";

    gui.mouse_move(close.x, close.y);
    frames(1);
    gui.mouse_down(0);
    frames(1);
    gui.mouse_up(0);
    frames(1);
    EXPECT_FALSE(g.windows.inventory.open) << "the close button was not clicked";
}

// The emote wheel lies over every window while it is open: at 1280 x 720 with the inventory, the
// Debug window and the skill bar shown, each category and each emote of the longest list (Games,
// whose Dice 5 and 6 reach down beside the skill bar) is what the pointer finds there. Closed and
// opened again, it shows no category's list until the pointer picks one.
TEST_F(HudGui, TheEmoteWheelLiesOverEveryWindowAndOpensWithNoCategoryOut)
{
    g.windows.inventory.open = true;
    const auto body = [&] {
        draw_environment_debug(g);
        draw();
    };
    for (int i = 0; i < 3; ++i)
        gui.frame(body);
    for (const char* name : {"##skillbar", "Debug##env_debug"})
        ASSERT_NE(ImGui::FindWindowByName(name), nullptr) << name;
    ASSERT_TRUE(g.windows.inventory.open);

    EmoteWheel& wheel = g.hud.emote_wheel;
    toggle_emote_wheel(g);
    const EmoteWheelLayout panel = emote_wheel_layout(1280, 720, -1);
    const auto front_window = [&](float x, float y) {
        gui.mouse_move(x, y);
        gui.frame(body);
        gui.frame(body);
        const ImGuiWindow* hovered = GImGui->HoveredWindow;
        return std::string(hovered ? hovered->RootWindow->Name : "(none)");
    };
    for (int c = 0; c < EMOTE_CATEGORY_COUNT; ++c)
        EXPECT_EQ(front_window(panel.x0 + 80, panel.y0 + 34.0f * static_cast<float>(c) + 17), "##emote_menu")
            << CATEGORIES[c].name;
    const int games = EMOTE_CATEGORY_COUNT - 1;
    front_window(panel.x0 + 80, panel.y0 + 34.0f * games + 17);
    ASSERT_EQ(wheel.selected_category, games);
    const EmoteWheelLayout list = emote_wheel_layout(1280, 720, games);
    for (int e = 0; e < CATEGORIES[games].count; ++e)
        for (float x : {list.sub_x + 4, list.sub_x + 120, list.sub_x + 236}) {
            EXPECT_EQ(front_window(x, list.sub_y + 36.0f * static_cast<float>(e) + 18), "##emote_menu")
                << CATEGORIES[games].entries[e].label << " at x " << x;
            EXPECT_EQ(wheel.hovered_entry, e) << CATEGORIES[games].entries[e].label;
            EXPECT_EQ(wheel.selected_category, games);
        }

    // Closed with the list out and opened again: no list until a category is hovered.
    toggle_emote_wheel(g);
    gui.frame(body);
    toggle_emote_wheel(g);
    ASSERT_TRUE(wheel.open);
    EXPECT_EQ(wheel.selected_category, -1);
    front_window(panel.x0 + 80, panel.y0 + 272 + 40); // below the panel
    EXPECT_EQ(wheel.selected_category, -1);
    EXPECT_EQ(wheel.hovered_entry, -1);
    EXPECT_TRUE(wheel.open);
}

// "Quit to Desktop" ends the frame loop and says so in the log.
TEST_F(HudGui, QuitToDesktopEndsTheLoopAndSaysSo)
{
    test_support::LogCapture log;
    g.frame.running = 1;
    act_on_menu_result(g, ESC_QUIT);
    EXPECT_EQ(g.frame.running, 0);
    EXPECT_TRUE(log.contains("Quit to Desktop: closing the client\n")) << log.text();
}

TEST_F(HudGui, CharacterSelectFromTheGameMenuAsksTheServerAndSaysSo)
{
    act_on_menu_result(g, ESC_CHARACTER_SELECT);
    EXPECT_EQ(received(3), (std::vector<uint8_t>{0xB2, 0x00, 1}));
    EXPECT_EQ(g.frame.status_text, "Returning to character select...");
    EXPECT_EQ(g.frame.char_switch_pending, 1);
}

} // namespace
