// What a key does in each state of the client, through the event loop with the interface drawn
// as the frame draws it: Escape, Enter, the screenshot key, a window key and a movement key in
// every app state, and in game with the chat line open, the settings panel open, the game menu
// open and a skill being aimed. Escape quits from the login screen, while connecting and while the
// game is being entered, goes back from character select, and does nothing while a map the game
// changed to loads.
#include "app/game.h"
#include "app/hud/settings_apply.h"
#include "app/hud/window_hosting.h"
#include "app/in_game_windows.h"
#include "app/input.h"
#include "app/phases.h"
#include "support/gl_context.h"
#include "support/gui_harness.h"
#include "support/temp_dir.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// The keys of the table's columns.
struct Key {
    const char* name;
    SDL_Scancode code;
    SDL_Keycode sym;
    uint16_t mods;
    const char* text; // the text the key types, or null
};
const Key ESCAPE = {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, nullptr};
const Key ENTER = {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, nullptr};
const Key F11 = {"F11", SDL_SCANCODE_F11, SDLK_F11, 0, nullptr};
const Key ALT_E = {"Alt+E", SDL_SCANCODE_E, SDLK_e, KMOD_LALT, "e"};
const Key W = {"W", SDL_SCANCODE_W, SDLK_w, 0, "w"};

class StateKeys : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        ASSERT_TRUE(app_test::in_game_for_windows(g, server, dir.path())) << g.net->error_text();
        g.map.map_ready = 1;
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

    // A frame: the event loop, then the interface of the state.
    void frame()
    {
        handle_events(g);
        gui.frame([&] {
            if (g.frame.app_state != RENDERING)
                return;
            draw_in_game_interface(g);
            draw_in_game_late(g);
            if (g.hud.settings_panel.open)
                run_settings_panel(g);
        });
    }
    void press(const Key& k)
    {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = k.code;
        e.key.keysym.sym = k.sym;
        e.key.keysym.mod = k.mods;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        if (k.text) {
            SDL_Event t;
            std::memset(&t, 0, sizeof t);
            t.type = SDL_TEXTINPUT;
            t.text.text[0] = k.text[0];
            ASSERT_EQ(SDL_PushEvent(&t), 1);
        }
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        for (uint32_t i = 0; i <= InputQueue::FOCUS_SETTLE_FRAMES; ++i)
            frame();
    }

    // Everything a key may have done, from a known start.
    void reset(AppState state)
    {
        for (uint32_t i = 0; i <= InputQueue::FOCUS_SETTLE_FRAMES; ++i)
            frame(); // nothing left over
        if (g.hud.settings_panel.open)
            cancel_settings_panel(g);
        g.frame.app_state = state;
        g.map.map_ready = 1; // (a map change tears it down)
        g.frame.loading_from_game = 0;
        g.frame.running = 1;
        g.frame.back_to_login = 0;
        g.frame.login_enter = 0;
        g.frame.charsel_enter = 0;
        g.frame.screenshot_request = 0;
        g.frame.chat_closed = 1;
        g.frame.chat_focus_request = 0;
        g.hud.chat.input[0] = 0;
        g.hud.chat.history.clear();
        g.hud.esc_menu.open = false;
        g.hud.esc_menu.close_request = true;
        g.windows.inventory.open = false;
        g.walking.frame.ground_target_mode = 0;
        g.net->walk_.request_pending = false;
        for (int i = 0; i < 3; ++i)
            frame(); // the menu and the panel closed, the line let go
        g.frame.key_w_held = 0;
    }

    // What the key did, as a player sees it.
    std::string outcome(bool menu_was_open, bool panel_was_open, bool aiming)
    {
        std::string out;
        const auto add = [&](const char* what) { out += (out.empty() ? "" : " + ") + std::string(what); };
        if (!g.frame.running)
            add("quits");
        if (g.frame.back_to_login)
            add("back to login");
        if (g.frame.login_enter)
            add("connects");
        if (g.frame.charsel_enter)
            add("enters the game");
        if (aiming && !g.walking.frame.ground_target_mode)
            add("leaves the aim");
        if (panel_was_open && !g.hud.settings_panel.open)
            add("closes the settings");
        if (menu_was_open != g.hud.esc_menu.open)
            add(g.hud.esc_menu.open ? "opens the menu" : "closes the menu");
        if (!g.hud.chat.history.empty())
            add("says the line");
        else if (g.frame.chat_closed == 0 && chat_was_closed_)
            add("opens the chat line");
        else if (g.frame.chat_closed == 1 && !chat_was_closed_)
            add("closes the chat line");
        if (g.frame.screenshot_request)
            add("screenshot");
        if (g.windows.inventory.open)
            add("inventory");
        if (g.net->walk_.request_pending)
            add("walks");
        return out.empty() ? "nothing" : out;
    }

    test_support::LeakCheckPause leaks; // SDL's events start the desktop bus, which keeps a buffer
    test_support::TempDir dir;
    test_support::GuiHarness gui;
    test_support::FakeGameServer server;
    Game g;
    bool chat_was_closed_ = true;
};

TEST_F(StateKeys, EachKeyDoesWhatItsStateGivesIt)
{
    struct Row {
        const char* state;
        AppState app_state;
        std::function<void()> set_up; // after the reset
        const char* escape;
        const char* enter;
        const char* f11;
        const char* alt_e;
        const char* w;
    };
    const auto nothing = [] {};
    // clang-format off
    const Row rows[] = {
        {"login", LOGIN, nothing,
         "quits", "connects", "screenshot", "nothing", "nothing"},
        {"connecting", CONNECTING, nothing,
         "quits", "nothing", "screenshot", "nothing", "nothing"},
        {"character select", CHAR_SELECT, nothing,
         "back to login", "enters the game", "screenshot", "nothing", "nothing"},
        {"loading, entering the game", CONNECTING,
         [&] {
             g.frame.loading_from_game = 1; // left from an earlier session's map change
             follow_connection(g);
             ASSERT_EQ(g.frame.app_state, LOADING);
         },
         "quits", "nothing", "screenshot", "nothing", "nothing"},
        {"loading a map the game changed to", RENDERING,
         [&] {
             g.net->map_.pending_map_change = true;
             in_game_events(g);
             ASSERT_EQ(g.frame.app_state, LOADING);
         },
         "nothing", "nothing", "screenshot", "nothing", "nothing"},
        {"in game", RENDERING, nothing,
         "opens the menu", "opens the chat line", "screenshot", "inventory", "walks"},
        {"in game, a line typed in the open chat line", RENDERING,
         [&] {
             g.frame.chat_closed = 0;
             g.frame.chat_focus_request = 1;
             for (int i = 0; i < 4; ++i)
                 frame();
             ImGui::GetIO().AddInputCharactersUTF8("hi");
             frame();
         },
         "closes the chat line", "says the line", "screenshot", "inventory", "nothing"},
        {"in game, the settings panel open", RENDERING, [&] { open_settings_panel(g); },
         "closes the settings", "opens the chat line", "screenshot", "inventory", "walks"},
        {"in game, the game menu open", RENDERING,
         [&] {
             g.hud.esc_menu.open = true;
             g.hud.esc_menu.open_request = true;
             frame();
         },
         "closes the menu", "opens the chat line", "screenshot", "inventory", "walks"},
        {"in game, a skill aimed at the ground", RENDERING, [&] { g.walking.frame.ground_target_mode = 1; },
         "leaves the aim", "opens the chat line", "screenshot", "inventory", "walks"},
    };
    // clang-format on
    for (const Row& row : rows) {
        const std::pair<const Key*, const char*> columns[] = {
            {&ESCAPE, row.escape}, {&ENTER, row.enter}, {&F11, row.f11}, {&ALT_E, row.alt_e}, {&W, row.w}};
        for (const auto& [key, want] : columns) {
            SCOPED_TRACE(std::string(row.state) + ", " + key->name);
            reset(row.app_state);
            row.set_up();
            const bool menu = g.hud.esc_menu.open, panel = g.hud.settings_panel.open,
                       aiming = g.walking.frame.ground_target_mode != 0;
            chat_was_closed_ = g.frame.chat_closed != 0;
            press(*key);
            EXPECT_EQ(outcome(menu, panel, aiming), want);
        }
    }
}

} // namespace
